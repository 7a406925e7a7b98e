// Submits to the central server that race or are cut off, as the
// sandbox's user meets them: two sandboxes on one central //depot/main
// copying up edits of one file at the same moment, and one sandbox killed
// at three points of a large submit. Nothing acknowledged may be lost,
// and whatever was cut off can be retried.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

// One sandbox beside the central server: its workspace folder (relative
// to the scratch folder), broker port and client.
struct Box {
  std::string ws;
  int broker = 0;
  std::string client;
};

const char* const kMergeMessage = "//streams/dev - must merge from parent stream before this operation.";
const char* const kNothingReached = "Nothing reached the central server; run copyup and submit again.";

class SubmitRaceEndToEnd : public SandboxTest {
 protected:
  QxResult Via(const Box& box, const std::vector<std::string>& command, bool tagged = false,
               const std::string& input = "") {
    QxOptions o;
    o.client = box.client;
    o.dir = box.ws;
    o.streams = true;
    o.tagged = tagged;
    o.input = input;
    const std::string saved = port;
    port = "localhost:" + std::to_string(box.broker);
    QxResult r = Qx(command, o);
    port = saved;
    return r;
  }
  void Ok(const Box& box, const std::vector<std::string>& command) {
    const QxResult r = Via(box, command);
    ASSERT_EQ(r.status, 0) << box.ws << " " << command[0] << ": " << r.out << r.err;
  }
  // The command started through the box's broker, its output going to
  // the file outRel of the scratch folder.
  pid_t StartVia(const Box& box, const std::vector<std::string>& command, const std::string& outRel) {
    std::vector<std::string> argv = {QXRUN_PROGRAM, "-p", "localhost:" + std::to_string(box.broker),
                                     "-u", "alice", "-c", box.client, "-s"};
    argv.insert(argv.end(), command.begin(), command.end());
    return StartIn(argv, box.ws, outRel);
  }

  Box First() { return Box{"ws", brokerPort, "alice-ws"}; }
  // A second sandbox in ws2 through the same central server.
  bool InitSecond(Box& box) {
    box.ws = "ws2";
    box.client = "alice-ws2";
    moreRoots.push_back(Path("ws2/.qxsandbox"));
    for (int attempt = 0; attempt < 3; ++attempt) {
      box.broker = FreeLocalPort();
      last = Sandbox({"init", "-p", std::to_string(box.broker), "-R", Path("ws2"), "-u", "alice", "-c",
                      "alice-ws2", "-P", port, "-l", Path("list2.xml")},
                     "ws2");
      if (last.status == 0) return WaitAccepts(box.broker);
      if (!Contains(last.out, "already in use")) return false;
    }
    return false;
  }
  // The central //depot/main mirrored as //streams/main, dev below it,
  // the client on dev.
  void Mirror(const Box& box) {
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"remote", "-p", port}));
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"integ", "//remote/depot/main/...", "//streams/main/..."}));
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"populate", "//streams/main/...", "//streams/dev/..."}));
  }
  // The files edited in dev, submitted there and copied up.
  void EditAndCopyUp(const Box& box, const Files& files) {
    std::vector<std::string> edit = {"edit"};
    for (const auto& f : files) edit.push_back(f.first);
    ASSERT_NO_FATAL_FAILURE(Ok(box, edit));
    for (const auto& f : files) WriteTree(box.ws + "/" + f.first, f.second);
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"submit", "-d", "dev work"}));
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"copyup"}));
  }
  // The loser takes the winner's file into dev, as a user merging down
  // and keeping the central side would.
  void TakeCentral(const Box& box) {
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"merge", "//streams/main/...", "//streams/dev/..."}));
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"resolve", "-at"}));
    ASSERT_NO_FATAL_FAILURE(Ok(box, {"submit", "-d", "merged down"}));
  }
  std::string CentralHead(const std::string& file) { return Central({"print", "-q", "//depot/main/" + file}).out; }
  size_t CentralSubmitted() { return CountOf(Central({"changes", "-s", "submitted", "//depot/main/..."}).out, "Change "); }
  std::string CentralPending() { return Central({"changes", "-s", "pending"}).out; }
  size_t CentralOpened() { return CountOf(Central({"opened", "-a"}).out, " - edit "); }
  std::vector<std::string> Values(const std::string& tagged, const std::string& field) {
    std::vector<std::string> out;
    const std::string key = "... " + field + " ";
    for (size_t at = tagged.find(key); at != std::string::npos; at = tagged.find(key, at + 1)) {
      const size_t from = at + key.size();
      out.push_back(tagged.substr(from, tagged.find('\n', from) - from));
    }
    return out;
  }

  // Waits (bounded) for the condition; false when it never held.
  template <class F>
  static bool WaitFor(F condition, int seconds = 90) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  static void SignalAll(int signal, bool localServerOnly) {
    for (pid_t pid : SandboxProcesses()) {
      char buf[4096];
      const std::string link = "/proc/" + std::to_string(pid) + "/exe";
      const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
      const std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
      if (localServerOnly && exe.find("qxsandbox-qxd") == std::string::npos) continue;
      kill(pid, signal);
    }
  }
};

// Each round both sandboxes copy up their own text of one file and submit
// at once: one wins, the other is refused and told to merge down, and the
// central file holds the winner's text, never a text that was overwritten.
TEST_F(SubmitRaceEndToEnd, TwoSandboxesSubmittingOneFileAtOnceLoseNoAcknowledgedEdit) {
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"shared.txt", "base\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  Box boxes[2] = {First(), Box()};
  ASSERT_TRUE(InitSecond(boxes[1])) << last.out << last.err;
  for (const Box& box : boxes) ASSERT_NO_FATAL_FAILURE(Mirror(box));

  const int rounds = 5;
  for (int round = 0; round < rounds; ++round) {
    std::string text[2];
    for (int i = 0; i < 2; ++i) {
      text[i] = boxes[i].ws + " round " + std::to_string(round) + "\n";
      ASSERT_NO_FATAL_FAILURE(EditAndCopyUp(boxes[i], {{"shared.txt", text[i]}}));
    }
    const size_t before = CentralSubmitted();
    pid_t pids[2];
    for (int i = 0; i < 2; ++i)
      pids[i] = StartVia(boxes[i], {"submit", "-d", "race " + std::to_string(round)}, boxes[i].ws + ".out");
    int status[2];
    for (int i = 0; i < 2; ++i) status[i] = WaitExit(pids[i], 120);
    const std::string said[2] = {ReadFile("ws.out"), ReadFile("ws2.out")};

    int winners = 0, winner = -1;
    for (int i = 0; i < 2; ++i)
      if (status[i] == 0) ++winners, winner = i;
    ASSERT_EQ(winners, 1) << "round " << round << "\n" << said[0] << "\n" << said[1];
    const int loser = 1 - winner;
    EXPECT_TRUE(Contains(said[loser], kMergeMessage)) << said[loser];
    EXPECT_EQ(CentralHead("shared.txt"), text[winner]) << "round " << round;
    EXPECT_EQ(CentralSubmitted(), before + 1);
    EXPECT_EQ(CentralPending(), "");
    // The loser's mirror was brought up to date; it keeps the central text.
    ASSERT_NO_FATAL_FAILURE(TakeCentral(boxes[loser]));
    EXPECT_EQ(TaggedField(Via(boxes[loser], {"client", "-o"}, true).out, "Stream"), "//streams/dev");
  }
}

// A 200-file submit killed (broker and local server, kill -9) at three
// points: the central change just made, every file opened in it, and the
// central change committed but not the local one. The first command after
// a start, whatever it is (here a forwarded "changes"), tells which
// happened and settles it; at the end each edit reached the central server
// in exactly one change, and a central shelf made before is there.
TEST_F(SubmitRaceEndToEnd, ASubmitKilledAtThreePointsIsRetriedIntoExactlyOneCentralChange) {
  CentralStream();
  Files files;
  for (int i = 0; i < 200; ++i) files.push_back({"f/" + std::to_string(i) + ".txt", "base\n"});
  files.push_back({"shelf.txt", "shelf base\n"});
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
  files.pop_back();
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const Box box = First();
  ASSERT_NO_FATAL_FAILURE(Mirror(box));

  // A shelf of the mirror with its central twin, its open files reverted.
  ASSERT_NO_FATAL_FAILURE(EditAndCopyUp(box, {{"shelf.txt", "shelved\n"}}));
  const QxResult made = Via(box, {"change", "-i"}, false,
                            "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\tkept shelf\n");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string shelf = Values(Via(box, {"changes", "-s", "pending"}, true).out, "change").front();
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"reopen", "-c", shelf, "//..."}));
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"shelve", "-c", shelf}));
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"revert", "//..."}));
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"switch", "//streams/dev"}));
  // Dev goes back to the central text, so that no later copy up carries
  // the shelved one.
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"edit", "shelf.txt"}));
  WriteTree("ws/shelf.txt", "shelf base\n");
  ASSERT_NO_FATAL_FAILURE(Ok(box, {"submit", "-d", "dev back"}));
  const std::string twins = CentralPending();
  ASSERT_EQ(CountOf(twins, "Change "), 1u) << twins;
  const std::string twin = twins.substr(7, twins.find(' ', 7) - 7);

  enum Point { kCentralChangeMade, kFilesOpened, kCentralCommitted };
  for (Point point : {kCentralChangeMade, kFilesOpened, kCentralCommitted}) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    Files edited;
    for (const auto& f : files) edited.push_back({f.first, "point " + std::to_string(point) + "\n"});
    ASSERT_NO_FATAL_FAILURE(EditAndCopyUp(box, edited));
    const size_t before = CentralSubmitted();
    const pid_t pid = StartVia(box, {"submit", "-d", "big " + std::to_string(point)}, "submit.out");
    if (point == kCentralChangeMade) {
      ASSERT_TRUE(WaitFor([&] { return CountOf(CentralPending(), "Change ") > 1; }));
    } else {
      ASSERT_TRUE(WaitFor([&] { return CentralOpened() >= files.size(); }));
    }
    bool committed = true;
    if (point == kCentralCommitted) {
      // The local server held still: the copy goes on to the central
      // commit but cannot tell the local server.
      SignalAll(SIGSTOP, true);
      committed = WaitFor([&] { return CentralSubmitted() > before; });
    }
    SignalAll(SIGKILL, false);
    ASSERT_TRUE(committed);
    WaitExit(pid, 60);
    ASSERT_TRUE(WaitFor([] { return SandboxProcesses().empty(); }, 30));

    QxResult r = Sandbox({"start", "-r", sbRoot});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(box.broker));
    r = Via(box, {"changes", "-s", "pending"});
    if (CentralSubmitted() == before) {
      EXPECT_TRUE(Contains(r.out + r.err, kNothingReached)) << r.out << r.err;
      EXPECT_EQ(TaggedField(Via(box, {"client", "-o"}, true).out, "Stream"), "//streams/dev");
      ASSERT_NO_FATAL_FAILURE(Ok(box, {"copyup"}));
      r = Via(box, {"submit", "-d", "big again"});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "was submitted to the central server; the sandbox has been brought up to date."))
          << r.out << r.err;
    }
    EXPECT_EQ(CentralSubmitted(), before + 1);
    EXPECT_EQ(CentralPending(), twins);
    EXPECT_EQ(CentralHead("f/0.txt"), edited.front().second);
    EXPECT_EQ(CentralHead("f/199.txt"), edited.back().second);
    EXPECT_EQ(Values(Via(box, {"changes", "-s", "pending"}, true).out, "change"), std::vector<std::string>{shelf});
    EXPECT_EQ(TaggedField(Via(box, {"client", "-o"}, true).out, "Stream"), "//streams/dev");
    EXPECT_EQ(Via(box, {"print", "-q", "//streams/main/f/7.txt"}).out, edited[7].second);
  }
  // The shelf's twin still holds its file.
  EXPECT_TRUE(Contains(Central({"describe", "-S", "-s", twin}).out, "//depot/main/shelf.txt")) << twin;
}

}  // namespace
