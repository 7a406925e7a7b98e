// Submitting a child's work from a mirror to the central server as the
// sandbox's user meets it: a real broker and its local server beside the
// central qxd, whose //depot/main the user mirrors as //streams/main and
// works on in //streams/dev. One sandbox for the whole story, as each stage
// builds on the last.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox/strops.h"
#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/sandbox/harness/schedulercycle.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

class SubmitEndToEnd : public SandboxTest {
 protected:
  // The next contact: a pull, or (byStart) a start alone of the sandbox
  // of two users whose broker was killed, a settle with no user or client.
  void CentralChangeLeftByACentralStop(bool olderFile, bool byStart = false);
  void SweepFailingAfterTheCentralCommit(bool olderBroker);
  // Through a submit whose sweep's merge down a trigger refuses: the
  // triggers as they were, and what the submit said.
  void SubmitWithItsSweepRefused(std::string* triggers, QxResult* submitted);
  std::string SweepRecordLeft();
  std::string SubmitRecordPath() const { return sbRoot + "/qxsandbox.submit.alice@alice-ws.note"; }
  bool SubmitRecordThere() const { return access(SubmitRecordPath().c_str(), F_OK) == 0; }
  // The records of central changes left unchecked in the root.
  std::vector<std::string> LeftRecords() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sbRoot, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qxsandbox.centralleft.", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".note")
        found.push_back(e.path().string());
    }
    return found;
  }
  void LocalOk(const std::vector<std::string>& command, const std::string& input = "") {
    const QxResult r = Sandboxed(command, input);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
  void EditOnTheLocalServer(const std::string& file) {
    ASSERT_TRUE(AliceTicketForLocalPort());
    const QxResult r = ViaLocal({"edit", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Edits (or adds) files in dev and submits them there.
  void DevSubmit(const Files& files, bool add, const std::string& description) {
    for (const auto& f : files) {
      if (!add) {
        ASSERT_NO_FATAL_FAILURE(LocalOk({"edit", f.first}));
      }
      WriteTree("ws/" + f.first, f.second);
      if (add) {
        ASSERT_NO_FATAL_FAILURE(LocalOk({"add", f.first}));
      }
    }
    ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", description}));
  }
  void CopyUp() { ASSERT_NO_FATAL_FAILURE(LocalOk({"copy", "//streams/dev/...", "//streams/main/..."})); }
  // Central's stream holding files, a sandbox whose first mirror of it is
  // //streams/main, and //streams/dev populated from the mirror.
  void MirrorAndChild(const Files& files) {
    CentralStream();
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    ASSERT_NO_FATAL_FAILURE(LocalOk({"remote", "-p", port}));
    ASSERT_NO_FATAL_FAILURE(LocalOk({"integ", "//remote/depot/main/...", "//streams/main/..."}));
    ASSERT_NO_FATAL_FAILURE(LocalOk({"populate", "//streams/main/...", "//streams/dev/..."}));
  }
  std::string Print(const std::string& file) { return Sandboxed({"print", "-q", file}).out; }
  std::string CentralPrint(const std::string& file) { return Central({"print", "-q", file}).out; }
  std::string ClientStream() { return TaggedField(Sandboxed({"client", "-o"}, "", true).out, "Stream"); }
  std::string ReadAudit() const {
    std::ifstream in(sbRoot + "/qxsandbox.audit.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A local trigger line that submits "beta late" to central's b.txt when a
  // change goes into the mirror, once: the sweep's own submits into the
  // mirror run it too.
  std::string LateCentralEdit() {
    const std::string qx = std::string(QXRUN_PROGRAM) + " -p " + port + " -u alice -c cws -s ";
    WriteFile("late.sh", "[ -e " + Path("late.done") + " ] && exit 0\n: > " + Path("late.done") +
                             "\nexport ASAN_OPTIONS=detect_leaks=0\ncd " + Path("cws") + " || exit 1\n" + qx +
                             "edit b.txt >/dev/null || exit 1\nprintf 'beta late\\n' > b.txt\n" + qx +
                             "submit -d late >/dev/null || exit 1\n");
    return "\tlate change-commit //streams/main/... \"/bin/sh " + Path("late.sh") + "\"\n";
  }
  // kill.sh: kill -9 of every process of the built programs, again until
  // none is left (a process may fork after the list is read), then the
  // file "killed" says it is done.
  void WriteSandboxKiller() {
    WriteFile("kill.sh", "n=0\nwhile [ $n -lt 100 ]; do\n  left=\n  for p in /proc/[0-9]*; do\n    case $(readlink $p/exe) in " +
                             BinDir() + "/*) kill -9 ${p#/proc/}; left=1;; esac\n  done\n  [ -z \"$left\" ] && break\n"
                             "  n=$((n + 1))\ndone\n: > " + Path("killed") + "\n");
  }
  // Until the killer has run and no process of the sandbox is left, its
  // ports closed.
  void WaitSandboxKilled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((access(Path("killed").c_str(), F_OK) != 0 || !SandboxProcesses().empty()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(access(Path("killed").c_str(), F_OK), 0);
    ASSERT_TRUE(SandboxProcesses().empty());
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
  }
  std::string LocalPending() { return Sandboxed({"changes", "-s", "pending"}).out; }
  std::string CentralPending() { return Central({"changes", "-s", "pending"}).out; }
};

TEST_F(SubmitEndToEnd, AChildsWorkGoesUpThroughTheMirrorOrIsRefusedWithNothingLeft) {
  const Files files = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"sub/c.txt", "gamma\n"}};
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild(files));
  ASSERT_EQ(ClientStream(), "//streams/dev");

  // An edit and an add go up: the central change carries the description
  // and dev's files, the mirror change names it, the client is back on dev.
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"sub/new.txt", "new file\n"}}, true, "add new"));
  // Submits into a local stream leave no note.
  EXPECT_FALSE(SubmitRecordThere());
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string preview = "qx -ztag copy -nm1 -b ";
  const std::string pass = "qx -ztag copy -v -c ";
  const std::string mergePreview = "qx -ztag merge -nm1 -r -S //streams/dev";
  const size_t previews = CountOf(ReadAudit(), preview);
  const size_t passes = CountOf(ReadAudit(), pass);
  const size_t mergePreviews = CountOf(ReadAudit(), mergePreview);
  QxResult r = Sandboxed({"submit", "-d", "Fix parser"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Central had nothing new since the mirror was filled and got only this
  // change: neither the check before the copy nor the pull after it
  // compares the mirror's files. Neither stream took a change since the
  // copy's preview of the merge down, so the submit does not repeat it.
  EXPECT_EQ(CountOf(ReadAudit(), preview), previews) << ReadAudit();
  EXPECT_EQ(CountOf(ReadAudit(), pass), passes) << ReadAudit();
  EXPECT_EQ(CountOf(ReadAudit(), mergePreview), mergePreviews) << ReadAudit();
  // Nor does either process that reads the submitted change look at every
  // file of every depot for it.
  EXPECT_FALSE(Contains(ReadAudit(), "qx -ztag filelog -m1 //...@=")) << ReadAudit();
  // The callbacks and the submit told each other through the record
  // alone: no counter of the local server.
  EXPECT_FALSE(Contains(ReadAudit(), "qxsandbox_submit_alice_alice-ws")) << ReadAudit();
  // The record named the change the local server committed under its own
  // number, so its commit trigger had nothing to renumber and called
  // nobody; the record went once the sweep was done.
  EXPECT_FALSE(Contains(ReadAudit(), "sand_t qx trigger-change-commit -c ")) << ReadAudit();
  EXPECT_FALSE(SubmitRecordThere());
  const std::string centralChanges = Central({"changes", "-l", "//depot/main/..."}).out;
  EXPECT_TRUE(Contains(centralChanges, "\tFix parser\n")) << centralChanges;
  for (const char* f : {"a.txt", "b.txt", "sub/c.txt", "sub/new.txt"}) {
    EXPECT_EQ(CentralPrint(std::string("//depot/main/") + f), Print(std::string("//streams/dev/") + f)) << f;
    EXPECT_EQ(CentralPrint(std::string("//depot/main/") + f), Print(std::string("//streams/main/") + f)) << f;
  }
  EXPECT_EQ(CentralPrint("//depot/main/sub/new.txt"), "new file\n");
  const std::string mirrorChanges = Sandboxed({"changes", "-l", "//streams/main/..."}).out;
  EXPECT_TRUE(Contains(mirrorChanges, "CentralChangelist:")) << mirrorChanges;
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
  EXPECT_EQ(Sandboxed({"counter", "qxsb_task_streams_main"}).out, "0\n");
  // The copy keeps no have list of the whole stream: the mirror's central
  // client holds the copied files only (b.txt and sub/c.txt were not
  // touched); the merge down leaves no file in the service client's folder.
  std::string centralClient;
  std::istringstream clients(Central({"clients"}).out);
  for (std::string word; clients >> word;)
    if (word.rfind("qxsandbox-", 0) == 0) centralClient = word;
  ASSERT_FALSE(centralClient.empty()) << Central({"clients"}).out;
  const QxResult centralHave = Central({"have"}, "", centralClient);
  EXPECT_TRUE(Contains(centralHave.out, "//depot/main/a.txt#")) << centralHave.out << centralHave.err;
  EXPECT_FALSE(Contains(centralHave.out, "//depot/main/b.txt#")) << centralHave.out;
  EXPECT_FALSE(Contains(centralHave.out, "//depot/main/sub/c.txt#")) << centralHave.out;
  std::vector<std::string> left;
  ListFiles(sbRoot + "/qxsandbox-client", &left);
  EXPECT_TRUE(left.empty()) << left.front();

  // A forged callback without the trigger secret copies nothing.
  const std::string centralAfter = Central({"changes", "//depot/main/..."}).out;
  r = Sandboxed({"trigger-change-content", "-c", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "Vostrell password (QXPASSWD) invalid or unset.")) << r.out << r.err;
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralAfter);

  // A file edited in the mirror itself is refused before any note is left;
  // one integrated into after it was opened is refused after, and the note
  // cleans up.
  const std::string mirrorMessage = "The current stream is a 'mirror', cannot directly open file(s) in //streams/main.";
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/main"}));
  // The broker refuses edits in a mirror, so the file is opened on the
  // local server itself, as a client could; the submit must still refuse.
  ASSERT_NO_FATAL_FAILURE(EditOnTheLocalServer("b.txt"));
  WriteTree("ws/b.txt", "beta in the mirror\n");
  r = Sandboxed({"submit", "-d", "Straight in"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, mirrorMessage)) << r.out << r.err;
  EXPECT_FALSE(SubmitRecordThere());
  const std::string refused = TaggedField(Sandboxed({"changes", "-s", "pending"}, "", true).out, "change");
  ASSERT_FALSE(refused.empty());
  // That change is still there, and the local server's hint names it.
  EXPECT_TRUE(Contains(r.out + r.err, "use 'qx submit -c " + refused + "'")) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(LocalOk({"revert", "//..."}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"change", "-d", refused}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/dev"}));
  // A file opened for edit in the mirror that the child's change is then
  // integrated into.
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha again\n"}, {"b.txt", "beta again\n"}}, false, "edit a and b"));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/main"}));
  ASSERT_NO_FATAL_FAILURE(EditOnTheLocalServer("b.txt"));
  // A copy refuses open files; an integrate does not.
  ASSERT_NO_FATAL_FAILURE(LocalOk({"integ", "//streams/dev/...", "//streams/main/..."}));
  ASSERT_TRUE(Contains(Sandboxed({"opened"}).out, "//streams/main/b.txt#1 - edit")) << Sandboxed({"opened"}).out;
  r = Sandboxed({"submit", "-d", "Mixed"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, mirrorMessage)) << r.out << r.err;
  // The note's clean-up took the change back and put the client back.
  EXPECT_FALSE(SubmitRecordThere());
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralAfter);

  // With a central change after the copy up the submit is refused, the mirror change
  // goes and the mirror is brought up to date.
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha twice\n"}}, false, "edit a twice"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", "beta central\n"}}, false));
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  r = Sandboxed({"submit", "-d", "Too late"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "//streams/dev - must merge from parent stream before this operation."))
      << r.out << r.err;
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
  EXPECT_EQ(Print("//streams/main/b.txt"), "beta central\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");

  // The central server stopped: refused, nothing pending on either side.
  ASSERT_NO_FATAL_FAILURE(LocalOk({"merge", "//streams/main/...", "//streams/dev/..."}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"resolve", "-at"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "merged down"}));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  KillServer();
  r = Sandboxed({"submit", "-d", "Nobody home"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  RestartServer();
  EXPECT_EQ(CentralPending(), "");
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
}

// Files a merge down brings in stay read-only, as synced files are: the
// copy up, the submit's sweep and a switch after it meet nothing writable
// in their way, and the submit says only that its change went in.
TEST_F(SubmitEndToEnd, FilesMergedDownStayReadOnlySoTheStepsAfterGoOn) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"n.txt", "new\n"}, {"sub/m.txt", "m\n"}}, true));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"pull", "-a"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"mergedown"}));
  auto writable = [&](const std::string& rel) {
    struct stat st;
    return stat((ws + "/" + rel).c_str(), &st) == 0 && (st.st_mode & 0222);
  };
  for (const char* f : {"n.txt", "sub/m.txt"}) {
    EXPECT_EQ(Print(std::string("//streams/dev/") + f), CentralPrint(std::string("//depot/main/") + f)) << f;
    EXPECT_FALSE(writable(f)) << f;
  }
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const QxResult r = Sandboxed({"submit", "-d", "up"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  for (const char* f : {"a.txt", "n.txt", "sub/m.txt"}) EXPECT_FALSE(writable(f)) << f;
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/main"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/dev"}));
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
}

// The sweep after the central server took the change fails (a trigger of
// the local server refuses its merge down): the submit has succeeded and
// says so, with what went wrong and how it ends; its note stays, and the
// next command finishes the sweep once the trigger is gone.
void SubmitEndToEnd::SubmitWithItsSweepRefused(std::string* triggers, QxResult* submitted) {
  // The note must be there until the next command: no scheduler of the
  // sandbox settles it first.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  // A central change of b lands while the submit runs, so the sweep brings
  // b to the workspace.
  *triggers = Sandboxed({"triggers", "-o"}).out;
  WriteFile("refuse.sh", "echo merge down refused\nexit 1\n");
  ASSERT_EQ(Sandboxed({"triggers", "-i"},
                      *triggers + LateCentralEdit() +
                          "\trefuse change-submit //streams/dev/... \"/bin/sh " + Path("refuse.sh") + "\"\n")
                .status,
            0);
  *submitted = Sandboxed({"submit", "-d", "Up, not down"});
}

void SubmitEndToEnd::SweepFailingAfterTheCentralCommit(bool olderBroker) {
  std::string triggers;
  QxResult r;
  ASSERT_NO_FATAL_FAILURE(SubmitWithItsSweepRefused(&triggers, &r));
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
  // A warning: the change went in, the sweep's trouble and its cure are said.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "merge down refused")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "was submitted to the central server, but bringing the sandbox up to date failed "
                              "(above); fix the cause, and the next command through this workspace finishes it."))
      << r.out << r.err;
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  ASSERT_TRUE(SubmitRecordThere());
  if (olderBroker) {
    // As a broker before the record held the note left it: the note in a
    // counter of the local server, the record without it.
    std::ifstream in(SubmitRecordPath());
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string older, mirr, cent;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
      // Nor did it count the record's lines.
      if (line.rfind("note ", 0) == 0 || line.rfind("end ", 0) == 0) continue;
      if (line.rfind("local ", 0) == 0) mirr = line.substr(6);
      if (line.rfind("central ", 0) == 0) cent = line.substr(line.rfind(' ') + 1);
      older += line + "\n";
    }
    ASSERT_FALSE(mirr.empty()) << record;
    ASSERT_FALSE(cent.empty()) << record;
    // Straight to the local server: a command through the broker would
    // settle the record first.
    ASSERT_TRUE(AliceTicketForLocalPort());
    const QxResult set = ViaLocal({"counter", "qxsandbox_submit_alice_alice-ws", "sweep " + mirr + " " + cent});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    std::ofstream(SubmitRecordPath(), std::ios::trunc) << older;
  }

  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_FALSE(SubmitRecordThere());
  EXPECT_EQ(Sandboxed({"counter", "qxsandbox_submit_alice_alice-ws"}).out, "0\n");
  EXPECT_EQ(Print("//streams/dev/b.txt"), "beta late\n");
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha fixed\n");
  const std::string mirrorChanges = Sandboxed({"changes", "-l", "//streams/main/..."}).out;
  EXPECT_TRUE(Contains(mirrorChanges, "CentralChangelist:")) << mirrorChanges;
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
}

TEST_F(SubmitEndToEnd, ASweepFailingAfterTheCentralCommitIsFinishedByTheNextCommand) {
  SweepFailingAfterTheCentralCommit(false);
}

// A sandbox made before the record held the note settles the note an older
// broker left in its counter once, and the counter goes.
TEST_F(SubmitEndToEnd, ASweepAnOlderBrokerLeftInItsCounterIsFinishedByTheNextCommand) {
  SweepFailingAfterTheCentralCommit(true);
}

// An older broker's submit cut while it wrote its first note to the local
// server (a process of that server killed in the counter's write) left
// its record with no note beside it: the next contact removes it, and the
// submit after goes up as any other.
TEST_F(SubmitEndToEnd, ARecordAnOlderBrokerLeftWithoutItsNoteGoesAtTheNextContact) {
  // Nor may the scheduler take the record away before the contact does.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  std::ofstream(SubmitRecordPath()) << "command submit\nuser alice\nclient alice-ws\nlocal 9\n";
  ASSERT_TRUE(SubmitRecordThere());
  Sandboxed({"opened"});
  EXPECT_FALSE(SubmitRecordThere());
  const QxResult r = Sandboxed({"submit", "-d", "after the older record"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_FALSE(SubmitRecordThere());
}

std::string Slurped(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Written(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
  chmod(path.c_str(), 0600);
}

// A submit whose sweep's merge down a trigger refused (a central change
// of b landed meanwhile, which the sweep brings down): its record (note
// sweep) is left for the next contact, the workspace on the mirror. The
// trigger goes straight through the local server, so that no contact
// settles the record; its text.
std::string SubmitEndToEnd::SweepRecordLeft() {
  std::string triggers;
  QxResult up;
  SubmitWithItsSweepRefused(&triggers, &up);
  if (HasFatalFailure()) return "";
  EXPECT_TRUE(Contains(up.err, "merge down refused")) << up.out << up.err;
  EXPECT_TRUE(AliceTicketForLocalPort());
  QxOptions o;
  o.input = triggers;
  const QxResult back = ViaLocal({"triggers", "-i"}, o);
  EXPECT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_TRUE(SubmitRecordThere());
  return Slurped(SubmitRecordPath());
}

// A submit's record left beside another command's record, damaged, that
// its settle would have to go through (the service client's pull of what
// central has since, its merge
// into the child, the workspace's own switch back to its stream): the
// damaged one is kept and named, and the submit's is kept as it is, named
// as waiting for it, nothing of it done (no answer written into it, no
// merge into the child); once that one is seen to, the next contact
// settles the submit.
TEST_F(SubmitEndToEnd, ASubmitsRecordBesideADamagedRecordInItsWayWaitsAsItIs) {
  const std::string whole = SweepRecordLeft();
  ASSERT_FALSE(whole.empty());
  ASSERT_TRUE(Contains(whole, "note sweep\n")) << whole;
  // Central has a change more, for the settle's pull to bring.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"c.txt", "gamma\n"}}, true));
  struct Beside {
    const char* what;
    std::string file;
    std::string text;
  };
  const std::string service = "qxsandbox@qxsandbox-client.note";
  const std::vector<Beside> besides = {
      {"pull naming nothing", "pull." + service,
       "command pull\nuser qxsandbox\nclient qxsandbox-client\nlocal 99999\nend 4\n"},
      {"pull cut in a line", "pull." + service, "command pull\nuser qxsandbox\nclient qxsandbox-client\nlo"},
      {"merge into a child naming nothing", "childmerge." + service,
       "command childmerge\nuser qxsandbox\nclient qxsandbox-client\nstream //streams/dev\nlocal 99999\nend 5\n"},
      {"merge into a child cut in a line", "childmerge." + service,
       "command childmerge\nuser qxsandbox\nclient qxsandbox-cl"},
      {"switch of the workspace cut in a line", "switch.alice@alice-ws.note",
       "command switch\nuser alice\nclient alice-ws\nfrom //streams/main\nto //streams/d"},
  };
  const std::string devChanges = ViaLocal({"changes", "//streams/dev/..."}).out;
  for (const Beside& b : besides) {
    SCOPED_TRACE(b.what);
    const std::string path = sbRoot + "/qxsandbox." + b.file;
    Written(SubmitRecordPath(), whole);
    Written(path, b.text);
    const QxResult contact = Sandboxed({"opened"});
    const std::string said = contact.out + contact.err;
    EXPECT_EQ(Slurped(path), b.text);
    EXPECT_TRUE(Contains(said, path + " of a ") && Contains(said, "To see to it by hand: ")) << said;
    EXPECT_EQ(Slurped(SubmitRecordPath()), whole) << said;
    EXPECT_TRUE(Contains(said, "The record " + SubmitRecordPath() + " of a submit cut short waits for the record " +
                                   path + " (said above)"))
        << said;
    EXPECT_EQ(ViaLocal({"changes", "//streams/dev/..."}).out, devChanges);
    unlink(path.c_str());
  }
  const QxResult settled = Sandboxed({"opened"});
  EXPECT_FALSE(SubmitRecordThere()) << settled.out << settled.err;
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha fixed\n");
  EXPECT_EQ(Print("//streams/dev/b.txt"), "beta late\n");
  EXPECT_EQ(Print("//streams/dev/c.txt"), "gamma\n");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
}

// A submit's record whose mirror names a stream that is no mirror of a
// remote depot here (none at all, or a stream of the sandbox's own, as a
// mirror or its remote depot deleted after the record was written) is
// kept and named, by the settle of a contact and by the user's own submit
// after it, which is refused; the connection serving either is not lost.
TEST_F(SubmitEndToEnd, ASubmitsRecordWhoseMirrorIsNoneIsKeptAndNamed) {
  const std::string swept = SweepRecordLeft();
  ASSERT_TRUE(Contains(swept, "note sweep\nlocal 4\nmirror //streams/main\n") && Contains(swept, "\nsweep 4\nend 10\n"))
      << swept;
  // And a clean-up's, its mirror change still pending: its settle asks
  // central whether the copy went in.
  QxOptions o;
  o.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\tpending up\n";
  const std::string made = ViaLocal({"change", "-i"}, o).out;
  ASSERT_TRUE(Contains(made, "Change ")) << made;
  const std::string pending = made.substr(7, made.find(' ', 7) - 7);
  const auto replaced = [](std::string text, const std::string& part, const std::string& by) {
    return text.replace(text.find(part), part.size(), by);
  };
  const std::string cleanup = replaced(replaced(swept, "note sweep\nlocal 4\n", "note cleanup\nlocal " + pending + "\n"),
                                       "\nsweep 4\nend 10\n", "\nend 9\n");
  const std::string devChanges = ViaLocal({"changes", "//streams/dev/..."}).out;
  for (const auto& c : {std::make_pair("sweep", swept), std::make_pair("cleanup", cleanup)})
  for (const char* other : {"//streams/gone", "//streams/dev"}) {
    SCOPED_TRACE(std::string(c.first) + ", mirror " + other);
    const std::string text = replaced(c.second, "mirror //streams/main\n", std::string("mirror ") + other + "\n");
    Written(SubmitRecordPath(), text);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"opened"}, {"submit", "-d", "again"}}) {
      const QxResult r = Sandboxed(command);
      const std::string said = r.out + r.err;
      EXPECT_TRUE(Contains(said, "The record " + SubmitRecordPath() +
                                     " of a submit cut short is damaged (its field mirror holds no value its command "
                                     "writes)"))
          << command[0] << ": " << said;
      EXPECT_FALSE(Contains(said, "Partner exited")) << command[0] << ": " << said;
      EXPECT_EQ(Slurped(SubmitRecordPath()), text) << command[0];
    }
    EXPECT_EQ(ViaLocal({"changes", "//streams/dev/..."}).out, devChanges);
  }
}

// The record's text with its field set to value (added when it has none),
// its count line made to match.
std::string WithField(const std::string& record, const std::string& field, const std::string& value) {
  std::istringstream in(record);
  std::vector<std::string> lines;
  bool set = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("end ", 0) == 0) continue;
    if (line.rfind(field + " ", 0) == 0) {
      line = field + " " + value;
      set = true;
    }
    lines.push_back(line);
  }
  if (!set) lines.push_back(field + " " + value);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + "end " + std::to_string(lines.size()) + "\n";
}

// A submit's record that reads whole but holds a value its command never
// writes, in each field the settle trusts (the stream it came from, the
// answer central gave, the note, the sweep, the change it names), is kept
// byte for byte and named, by the settle of a contact and by the user's
// own submit after it; the record as it was written is then settled.
TEST_F(SubmitEndToEnd, ASubmitsRecordNotTrueInAFieldIsKeptAndNamed) {
  const std::string swept = SweepRecordLeft();
  ASSERT_TRUE(Contains(swept, "\nnote sweep\n") && Contains(swept, "\nlocal 4\n") && Contains(swept, "\nsweep 4\n") &&
              Contains(swept, "\nstream //streams/dev\n"))
      << swept;
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string damage;  // what the settle says of it
  };
  const auto field = [](const char* name) { return std::string("its field ") + name + " holds no value its command writes"; };
  const std::vector<Row> rows = {
      {"a stream that is none", {{"stream", "//streams/gone"}}, field("stream")},
      {"an answer of no kind", {{"answer", "maybe"}}, field("answer")},
      {"central holding change 0", {{"answer", "central 0"}}, field("answer")},
      {"central holding no number", {{"answer", "central 4x"}}, field("answer")},
      {"a note of no kind", {{"note", "resting"}}, field("note")},
      {"a sweep of another change", {{"sweep", "5"}}, field("sweep")},
      {"a sweep beside a clean-up's note", {{"note", "cleanup"}}, field("sweep")},
      {"a change past the counter", {{"local", "99999"}, {"sweep", "99999"}},
       "change 99999 it names is not one its command made"},
  };
  const std::string devChanges = ViaLocal({"changes", "//streams/dev/..."}).out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text = swept;
    for (const auto& f : row.fields) text = WithField(text, f.first, f.second);
    Written(SubmitRecordPath(), text);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"opened"}, {"submit", "-d", "again"}}) {
      const QxResult r = Sandboxed(command);
      const std::string said = r.out + r.err;
      EXPECT_TRUE(Contains(said, "The record " + SubmitRecordPath() + " of a submit cut short is damaged (" + row.damage +
                                     ")"))
          << command[0] << ": " << said;
      EXPECT_EQ(Slurped(SubmitRecordPath()), text) << command[0];
    }
    EXPECT_EQ(ViaLocal({"changes", "//streams/dev/..."}).out, devChanges);
  }
  Written(SubmitRecordPath(), swept);
  const QxResult settled = Sandboxed({"opened"});
  EXPECT_FALSE(SubmitRecordThere()) << settled.out << settled.err;
}

// The local server fails the mirror's commit after the central server
// took the copy (a trigger of its own after the sandbox's): the mirror
// change is taken back rather than left for a second submit, the mirror
// pulled and merged down, the user told that the change went in, and the
// next copy up and submit go up as any other.
TEST_F(SubmitEndToEnd, AMirrorCommitFailingAfterCentralTookTheCopyEndsAsASubmit) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  // Once: the sweep's own submit into the mirror runs it too.
  WriteFile("after.sh", "[ -e " + Path("after.done") + " ] && exit 0\n: > " + Path("after.done") + "\nexit 1\n");
  ASSERT_EQ(Sandboxed({"triggers", "-i"},
                      triggers + "\tafter change-content //streams/main/... \"/bin/sh " + Path("after.sh") + "\"\n")
                .status,
            0);
  const QxResult r = Sandboxed({"submit", "-d", "Up, then refused"});
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_TRUE(Contains(r.out + r.err, "was submitted to the central server; the sandbox has been brought up to date."))
      << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "qx submit -c")) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha fixed\n");
  EXPECT_EQ(Print("//streams/main/a.txt"), "alpha fixed\n");

  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"b.txt", "beta fixed\n"}}, false, "edit b"));
  const QxResult up = Sandboxed({"copyup"});
  EXPECT_EQ(up.status, 0) << up.out << up.err;
  const QxResult again = Sandboxed({"submit", "-d", "Up again"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(CentralPrint("//depot/main/b.txt"), "beta fixed\n");
  EXPECT_EQ(LocalPending(), "");
}

// The sandbox (broker and local server) is killed with kill -9 once the
// central server has committed the copy, by a local trigger at two points:
// the mirror change just committed, and the sweep's merge down into dev
// (a central change landed meanwhile, so there is one). After a start the
// user's first command finds the client back on dev, the mirror change
// naming its central change, the edit in dev and once in central, and the
// next submit goes up as any other.
TEST_F(SubmitEndToEnd, ASandboxKilledAfterTheCentralCommitIsFinishedByTheFirstCommandAfterAStart) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  WriteSandboxKiller();
  struct Point {
    const char* name;
    const char* trigger;
    bool centralMoves;
  };
  const Point points[] = {
      {"mirror change committed", "change-commit //streams/main/...", false},
      {"merge down into dev", "change-submit //streams/dev/...", true},
  };
  int round = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    const std::string text = "alpha " + std::to_string(++round) + "\n";
    ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", text}}, false, "edit a"));
    ASSERT_NO_FATAL_FAILURE(CopyUp());
    ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers + (point.centralMoves ? LateCentralEdit() : "") + "\tkill " +
                                                point.trigger + " \"/bin/sh " + Path("kill.sh") + "\"\n")
                  .status,
              0);
    const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
    unlink(Path("killed").c_str());
    const QxResult killed = Sandboxed({"submit", "-d", "killed " + std::to_string(round)});
    EXPECT_NE(killed.status, 0);
    ASSERT_NO_FATAL_FAILURE(WaitSandboxKilled());
    const std::string centralAfter = Central({"changes", "//depot/main/..."}).out;
    ASSERT_EQ(CountOf(centralAfter, "Change "), CountOf(centralBefore, "Change ") + (point.centralMoves ? 2 : 1))
        << centralAfter;
    // The copy's central change; a central change landing after it is newer.
    std::istringstream lines(centralAfter);
    std::string cent;
    for (int skip = point.centralMoves ? 1 : 0; skip >= 0; --skip) std::getline(lines, cent);
    cent = cent.substr(7, cent.find(' ', 7) - 7);

    const QxResult started = Sandbox({"start", "-r", sbRoot});
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    const QxResult synced = Sandboxed({"sync"});
    EXPECT_TRUE(Contains(synced.out, "Change " + cent + " was submitted to the central server; the sandbox has been "
                                                  "brought up to date."))
        << synced.out << synced.err;
    EXPECT_EQ(ClientStream(), "//streams/dev");
    EXPECT_EQ(ReadFile("ws/a.txt"), text);
    EXPECT_EQ(Print("//streams/dev/a.txt"), text);
    EXPECT_EQ(CentralPrint("//depot/main/a.txt"), text);
    EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralAfter);
    if (point.centralMoves) {
      EXPECT_EQ(ReadFile("ws/b.txt"), "beta late\n");
      EXPECT_EQ(Print("//streams/dev/b.txt"), "beta late\n");
    }
    const std::string mirrorChanges = Sandboxed({"changes", "-l", "//streams/main/..."}).out;
    EXPECT_TRUE(Contains(mirrorChanges, "killed " + std::to_string(round) + "\n\t\n\t[qxsandbox]\n\t"
                                        "CentralChangelist:" + cent + "\n"))
        << cent << "\n" << mirrorChanges;
    EXPECT_EQ(LocalPending(), "");
    EXPECT_EQ(CentralPending(), "");
    EXPECT_FALSE(SubmitRecordThere());
    ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
  }
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha after\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const QxResult r = Sandboxed({"submit", "-d", "after the kills"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha after\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
}

// The sandbox killed in the sweep's merge down into dev leaves that merge's
// change pending on the local server. The first command after a start,
// whoever sends it, takes the change back; the submitter's next command
// still finishes the sweep.
TEST_F(SubmitEndToEnd, AMergeDownCutShortLeavesNoPendingChangeAfterTheNextContact) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  WriteSandboxKiller();
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha cut\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers + LateCentralEdit() +
                                              "\tkill change-submit //streams/dev/... \"/bin/sh " + Path("kill.sh") +
                                              "\"\n")
                .status,
            0);
  EXPECT_NE(Sandboxed({"submit", "-d", "cut"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(WaitSandboxKilled());

  const QxResult started = Sandbox({"start", "-r", sbRoot});
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  ASSERT_TRUE(AliceTicketForLocalPort());
  // A command the broker serves itself from another workspace of the
  // user's, which holds no note of that submit (the start's scheduler may
  // come first); then straight to the local server.
  QxOptions other;
  other.client = "alice-other";
  ViaSandbox({"status"}, other);
  const QxResult left = ViaLocal({"changes", "-s", "pending"});
  EXPECT_EQ(left.status, 0) << left.out << left.err;
  EXPECT_EQ(left.out, "") << left.err;
  // Nor do the merge's files stay in the service client's folder.
  std::vector<std::string> files;
  ListFiles(sbRoot + "/qxsandbox-client", &files);
  EXPECT_TRUE(files.empty()) << files.front();

  const QxResult synced = Sandboxed({"sync"});
  EXPECT_TRUE(Contains(synced.out, "was submitted to the central server; the sandbox has been brought up to date."))
      << synced.out << synced.err;
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha cut\n");
  EXPECT_EQ(Print("//streams/dev/b.txt"), "beta late\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
}

// The central server stops while the copy's submit holds its files locked:
// the user is told what is known (the submit was sent, so central may have
// it), not that nothing reached central, and the next contact with central
// takes it back, so another user's submit of those files goes on.
// A sandbox of an older broker kept the change in a sandbox-wide file
// instead of the workspace's record: read once, it settles alike.
void SubmitEndToEnd::CentralChangeLeftByACentralStop(bool olderFile, bool byStart) {
  // The record is read before the contact: no scheduler takes the change
  // back first.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}, {"b.txt", "beta fixed\n"}}, false, "edit both"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  WriteFile("die.sh", "#!/bin/sh\nkill -9 -" + std::to_string(ServerPid()) + "\n");
  ASSERT_EQ(chmod(Path("die.sh").c_str(), 0755), 0);
  SetTrigger("die", 0, "//depot/...", Path("die.sh"));
  const QxResult r = Sandboxed({"submit", "-d", "central stops"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, " may have been submitted; the next contact will check.")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "Nothing reached")) << r.out << r.err;
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  KillServer();
  SetTrigger("die", 0, "//depot/...", "");
  RestartServer();
  const std::string left = CentralPending();
  ASSERT_NE(left, "");
  ASSERT_EQ(left.compare(0, 7, "Change "), 0) << left;
  EXPECT_TRUE(Contains(r.out + r.err, "Central change " + left.substr(7, left.find(' ', 7) - 7) + " may have"))
      << r.out << r.err;
  // The workspace's record names it; nothing else does.
  const std::vector<std::string> records = LeftRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Contains(records[0], ".centralleft.alice@")) << records[0];
  const std::string olderPath = sbRoot + "/qxsandbox.central.left";
  EXPECT_FALSE(fs::exists(olderPath));
  if (olderFile) {
    std::ifstream in(records[0]);
    std::string row;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("left ", 0) == 0) row = line.substr(5);
    ASSERT_TRUE(Contains(row, " " + left.substr(7, left.find(' ', 7) - 7) + " ")) << row;
    ASSERT_EQ(unlink(records[0].c_str()), 0);
    std::ofstream(olderPath) << row << "\n";
  }

  // A pull is the next contact, or the start. Taking the central change
  // back leaves the workspace and its have list as they were: dev's files,
  // up to date; and the user hears that her work never reached central.
  QxResult contact;
  if (byStart) {
    // A second user of the sandbox: the start knows of no one it could be.
    ASSERT_TRUE(AliceTicketForLocalPort());
    QxOptions form;
    form.input = "User: bob\nEmail: bob@here\nFullName: Bob\n";
    const QxResult made = ViaLocal({"user", "-f", "-i"}, form);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // Killed, not stopped: a stop is a contact of its own.
    WriteBrokerGroupKiller("kill.sh");
    ASSERT_EQ(system(("/bin/sh " + Path("kill.sh")).c_str()), 0);
    ASSERT_TRUE(WaitBrokerGroupKilled("kill.sh"));
    ASSERT_EQ(LeftRecords().size(), 1u);
    contact = Sandbox({"start", "-r", sbRoot});
    ASSERT_EQ(contact.status, 0) << contact.out << contact.err;
  } else {
    contact = Sandboxed({"pull", "-a"});
  }
  EXPECT_TRUE(Contains(contact.out + contact.err,
                       "Central change " + left.substr(7, left.find(' ', 7) - 7) +
                           " was not submitted and has been taken back; run copyup and submit again."))
      << contact.out << contact.err;
  EXPECT_EQ(CentralPending(), "");
  if (byStart) {
    // What the start said is alice's: her next contact hears it, and
    // nothing of it is kept after.
    const QxResult told = Sandboxed({"opened"});
    EXPECT_TRUE(Contains(told.out + told.err, "Central change " + left.substr(7, left.find(' ', 7) - 7) +
                                                  " was not submitted and has been taken back"))
        << told.out << told.err;
  }
  EXPECT_TRUE(LeftRecords().empty());
  EXPECT_FALSE(fs::exists(olderPath));
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
  EXPECT_EQ(ReadFile("ws/a.txt"), "alpha fixed\n");
  EXPECT_EQ(ReadFile("ws/b.txt"), "beta fixed\n");
  const QxResult changed = Sandboxed({"diff", "-se", "//streams/dev/..."});
  EXPECT_EQ(changed.out, "") << changed.err;
  EXPECT_TRUE(Contains(Sandboxed({"sync"}).err, "up-to-date")) << Sandboxed({"sync"}).out;
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha central\n"}}, false));
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha central\n");
}

TEST_F(SubmitEndToEnd, ACentralChangeLeftByACentralStopIsTakenBackAtTheNextContact) {
  CentralChangeLeftByACentralStop(false);
}

TEST_F(SubmitEndToEnd, ACentralChangeInAnOlderBrokersFileIsTakenBackAtTheNextContact) {
  CentralChangeLeftByACentralStop(true);
}

TEST_F(SubmitEndToEnd, ACentralChangeLeftByACentralStopIsTakenBackByAStartAlone) {
  CentralChangeLeftByACentralStop(false, true);
}

// A record of central changes left whose row names a central change that
// is no copy of the sandbox's (another client's, or the sandbox's central
// client's twin of a shelf) is damaged: kept as it is and named, the
// change left pending as it was, nothing told as taken back.
TEST_F(SubmitEndToEnd, ACentralChangeLeftThatIsNoCopyOfTheSandboxsIsNamedAndLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  std::string sandboxClient;
  for (const auto& c : CentralRecords({"clients"}))
    if (c.at("client") != "cws") sandboxClient = c.at("client");
  ASSERT_NE(sandboxClient, "");
  const std::string record = sbRoot + "/qxsandbox.centralleft.alice@alice-ws.note";
  for (const NotOwnCopy& c : NotOwnCopies(sandboxClient)) {
    SCOPED_TRACE(c.name);
    const std::string change = MakeCentralChange(c, "a.txt");
    ASSERT_NE(change, "");
    const std::string text =
        "command submit\nuser alice\nclient alice-ws\nleft //streams/main " + change + " //streams/dev\nend 4\n";
    WriteFile(record.substr(scratch.size() + 1), text);
    chmod(record.c_str(), 0600);
    for (int contact = 0; contact < 2; ++contact) {
      const QxResult r = Sandboxed({"opened"});
      EXPECT_TRUE(Contains(r.out + r.err, record + " of a submit cut short is damaged (change " + change +
                                              " it names is not one its command made)"))
          << r.out << r.err;
      EXPECT_FALSE(Contains(r.out + r.err, "taken back")) << r.out << r.err;
    }
    EXPECT_EQ(ReadFile(record.substr(scratch.size() + 1)), text);
    const auto held = CentralRecords({"describe", "-s", change});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].at("status"), "pending");
    EXPECT_EQ(held[0].at("client"), c.client);
    if (c.client == "cws") {
      EXPECT_TRUE(Contains(Central({"opened", "-c", change}).out, "//depot/main/a.txt")) << Central({"opened"}).out;
    }
    unlink(record.c_str());
  }
}

// The central server refuses the sandbox's user the write: the submit says
// so, and does not send her back to copyup and submit as if it might pass.
TEST_F(SubmitEndToEnd, ACentralPermissionRefusalIsNamed) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha dev\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  QxOptions admin;
  admin.user = "admin";
  admin.input = "Protections:\n\tsuper user admin * //...\n\tlist user alice * //...\n\tread user alice * //...\n";
  ASSERT_EQ(Qx({"protect", "-i"}, admin).status, 0);
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  const QxResult r = Sandboxed({"submit", "-d", "Not allowed"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "permission")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "run copyup and submit again")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The central server refused the submit")) << r.out << r.err;
  admin.input = "Protections:\n\tsuper user admin * //...\n\tsuper user alice * //...\n";
  ASSERT_EQ(Qx({"protect", "-i"}, admin).status, 0);
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
  EXPECT_EQ(ClientStream(), "//streams/dev");
}

// Central refusals that no copy up cures: a path central's protections
// keep from the user, and a login central asks for again. The submit names
// the cure for the cause, not "run copyup and submit again", and leaves
// nothing behind; once the cause is mended the same submit goes up.
TEST_F(SubmitEndToEnd, ACentralRefusalNoCopyUpCuresNamesItsCure) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  QxOptions admin;
  admin.user = "admin";
  const std::string open = "Protections:\n\tsuper user admin * //...\n\tsuper user alice * //...\n";
  const struct {
    const char* name;
    std::string protections;  // empty: alice gets a password on central
    const char* cure;
  } cases[] = {
      {"a file central keeps from the user's writes", open + "\t=write user alice * -//depot/main/a.txt\n",
       "The central server refused the submit: //depot/main/a.txt - no permission to lock file"},
      {"a login asked for again", "", "asks user alice to log in again"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "alpha " + std::to_string(++round) + "\n";
    ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", text}}, false, "edit a"));
    ASSERT_NO_FATAL_FAILURE(CopyUp());
    const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
    if (!c.protections.empty()) {
      admin.input = c.protections;
      ASSERT_EQ(Qx({"protect", "-i"}, admin).status, 0);
    } else {
      const QxResult set = Qx({"passwd", "-P", "secret1A", "alice"}, admin);
      ASSERT_EQ(set.status, 0) << set.out << set.err;
    }
    const QxResult r = Sandboxed({"submit", "-d", "refused " + std::to_string(round)});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.out + r.err, c.cure)) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "run copyup and submit again")) << r.out << r.err;
    // Mended: the password goes, the protections open again.
    if (c.protections.empty()) {
      const QxResult unset = Qx({"passwd", "-P", "", "alice"}, admin);
      ASSERT_EQ(unset.status, 0) << unset.out << unset.err;
    }
    admin.input = open;
    ASSERT_EQ(Qx({"protect", "-i"}, admin).status, 0);
    EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
    EXPECT_EQ(LocalPending(), "");
    EXPECT_EQ(CentralPending(), "");
    EXPECT_EQ(ClientStream(), "//streams/dev");
    ASSERT_NO_FATAL_FAILURE(CopyUp());
    const QxResult again = Sandboxed({"submit", "-d", "mended " + std::to_string(round)});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(CentralPrint("//depot/main/a.txt"), text);
  }
}

// A copy up is refused for a merge from the parent only when the mirror
// holds a change the stream's view takes that the stream lacks: a central
// change outside the stream's paths, which its own pull brings, lets it
// go; one inside them is refused.
TEST_F(SubmitEndToEnd, ACopyUpIsRefusedOnlyForACentralChangeTheStreamsPathsTake) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a/x.txt", "ax\n"}, {"b/y.txt", "by\n"}}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"stream", "-i"},
                                  "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/main\n"
                                  "Type: development\nOptions: allsubmit unlocked toparent fromparent\n"
                                  "Paths:\n\tshare a/...\n"));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/dev"}));
  const struct {
    const char* central;  // the file central changes before the copy up
    bool refused;
  } cases[] = {{"b/y.txt", false}, {"a/x.txt", true}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.central);
    const std::string n = std::to_string(++round);
    ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a/x.txt", "ax dev " + n + "\n"}}, false, "dev " + n));
    // Central's own workspace up to what the copy ups sent.
    Central({"sync", "-q"});
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{c.central, "central " + n + "\n"}}, false));
    const QxResult r = Sandboxed({"copyup"});
    EXPECT_EQ(Contains(r.out + r.err, "//streams/dev - must merge from parent stream before this operation."),
              c.refused)
        << r.out << r.err;
    EXPECT_EQ(r.status != 0, c.refused) << r.out << r.err;
    EXPECT_EQ(ClientStream(), c.refused ? "//streams/dev" : "//streams/main");
    if (!c.refused) {
      ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "up " + n}));
      EXPECT_EQ(CentralPrint("//depot/main/a/x.txt"), "ax dev " + n + "\n");
      ASSERT_NO_FATAL_FAILURE(LocalOk({"switch", "//streams/dev"}));
    }
  }
}

// A copy up whose central server does not answer: it says so, names that
// server and the retry, and does not send the user to merge down, which
// would not help; nothing is left open. Central back, the copy up goes.
TEST_F(SubmitEndToEnd, ACopyUpWithCentralDownNamesCentralAndTheRetry) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha dev\n"}}, false, "edit a"));
  KillServer();
  QxResult r = Sandboxed({"copyup"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "at address '" + port + "' is not currently accessible")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "copy up again once it answers")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "must merge from parent stream")) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_TRUE(Contains(Sandboxed({"opened"}).err, "not opened"));
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  r = Sandboxed({"copyup"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/main");
}

// A copy up whose refresh of the mirror central refuses (the mirror's
// central client locked by another user) names central's refusal and why
// nothing was copied, not a merge down, which would not help; unlocked,
// the copy up goes.
TEST_F(SubmitEndToEnd, ACopyUpWhosePullCentralRefusesNamesTheRefusal) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha dev\n"}}, false, "edit a"));
  const std::string client = TaggedField(Sandboxed({"remotes"}, "", true).out, "Client");
  ASSERT_FALSE(client.empty());
  const std::string spec = Central({"client", "-o", client}).out;
  const auto with = [&](const std::string& owner, const std::string& lock) {
    std::string text;
    for (const std::string& line : API::StrOps::Split(spec, '\n')) {
      if (line.rfind("Owner:", 0) == 0) text += "Owner:\t" + owner + "\n";
      else if (line.rfind("Options:", 0) == 0) text += "Options:\tallwrite noclobber nocompress " + lock + " nomodtime normdir\n";
      else text += line + "\n";
    }
    return text;
  };
  CentralOk({"client", "-f", "-i"}, with("bob", "locked"));
  QxResult r = Sandboxed({"copyup"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "Nothing was copied into //streams/main: its pull from the central server was refused"))
      << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, client)) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "must merge from parent stream")) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/dev");
  CentralOk({"client", "-f", "-i"}, with("alice", "unlocked"));
  r = Sandboxed({"copyup"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/main");
}

// A file renamed in the child reaches the central server as a rename, so
// its history follows it there: copyup pairs the move, the central copy
// moves the file and central's filelog shows move/delete and move/add.
TEST_F(SubmitEndToEnd, AFileMovedInTheChildReachesCentralAsAMove) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_EQ(ClientStream(), "//streams/dev");

  // A plain rename, and one into a new folder with an edit on the way.
  ASSERT_NO_FATAL_FAILURE(LocalOk({"edit", "a.txt", "b.txt"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"move", "a.txt", "renamed.txt"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"move", "b.txt", "sub/b2.txt"}));
  WriteTree("ws/sub/b2.txt", "beta edited\n");
  ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "renames"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"copyup"}));
  const std::string opened = Sandboxed({"opened"}).out;
  EXPECT_TRUE(Contains(opened, "//streams/main/a.txt#1 - move/delete")) << opened;
  EXPECT_TRUE(Contains(opened, "//streams/main/renamed.txt#1 - move/add")) << opened;
  EXPECT_TRUE(Contains(opened, "//streams/main/sub/b2.txt#1 - move/add")) << opened;
  const QxResult r = Sandboxed({"submit", "-d", "Renames go up"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const struct {
    const char* file;
    const char* action;
    const char* record;
  } moves[] = {
      {"a.txt", "move/delete", "moved into //depot/main/renamed.txt#1"},
      {"renamed.txt", "move/add", "moved from //depot/main/a.txt#1"},
      {"b.txt", "move/delete", "moved into //depot/main/sub/b2.txt#1"},
      {"sub/b2.txt", "move/add", "moved from //depot/main/b.txt#1"},
  };
  for (const auto& m : moves) {
    const std::string log = Central({"filelog", std::string("//depot/main/") + m.file}).out;
    EXPECT_TRUE(Contains(log, std::string(" ") + m.action + " on ")) << m.file << ":\n" << log;
    EXPECT_TRUE(Contains(log, m.record)) << m.file << ":\n" << log;
  }
  EXPECT_EQ(CentralPrint("//depot/main/renamed.txt"), "alpha\n");
  EXPECT_EQ(CentralPrint("//depot/main/sub/b2.txt"), "beta edited\n");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
}

// A numbered mirror change that the local server renumbers at its commit
// (a later change took the next number meanwhile) is swept under its new
// number: the commit callback's rewrite of the note is what tells the
// user's command which change went in.
TEST_F(SubmitEndToEnd, AMirrorChangeRenumberedAtItsCommitIsSweptUnderItsNewNumber) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  auto newChange = [&](const std::string& description) {
    const std::string said = Sandboxed({"change", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\n"
                                                       "Description:\n\t" + description + "\n").out;
    const size_t at = said.find("Change ");
    return at == std::string::npos ? std::string() : said.substr(at + 7, said.find(' ', at + 7) - at - 7);
  };
  const std::string copy = newChange("Renumbered");
  ASSERT_FALSE(copy.empty());
  ASSERT_NO_FATAL_FAILURE(LocalOk({"reopen", "-c", copy, "//..."}));
  const std::string later = newChange("Later");
  ASSERT_FALSE(later.empty());
  const QxResult r = Sandboxed({"submit", "-c", copy});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "renamed")) << r.out;
  EXPECT_TRUE(Contains(ReadAudit(), "sand_t qx trigger-change-commit -c ")) << ReadAudit();
  const std::string submitted = Sandboxed({"changes", "-m1", "-l", "//streams/main/..."}).out;
  EXPECT_FALSE(Contains(submitted, "Change " + copy + " ")) << submitted;
  EXPECT_TRUE(Contains(submitted, "Renumbered")) << submitted;
  EXPECT_TRUE(Contains(submitted, "CentralChangelist:")) << submitted;
  EXPECT_TRUE(Contains(Central({"changes", "-l", "//depot/main/..."}).out, "\tRenumbered\n"));
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(TaggedField(Sandboxed({"changes", "-s", "pending"}, "", true).out, "change"), later);
  EXPECT_EQ(CentralPending(), "");
  EXPECT_FALSE(SubmitRecordThere());
}

// The central server renumbers the copy's change at its submit (a change
// made meanwhile took the next number) and writes every change's
// description its own way (a form trigger), and the sandbox is killed
// before the submit's reply reaches it. The settle asks central for the
// change the copy made by that change's own number: it was submitted, and
// the sandbox says so and brings the mirror and the child up to date, and
// nobody is sent to copy up and submit the same work again.
TEST_F(SubmitEndToEnd, ACentralSubmitRenumberedWithItsReplyLostIsKnownByItsNumber) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha renumbered\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  WriteSandboxKiller();
  WriteFile("tag.sh", "sed -i '/^Description:/{n;s/^\\t/\\t[T-1] /;}' \"$1\"\n");
  WriteFile("decoy.form", "Change: new\nDescription:\n\tdecoy\n");
  WriteFile("decoy.sh", "[ -e " + Path("decoy.done") + " ] && exit 0\n: > " + Path("decoy.done") +
                            "\nexport ASAN_OPTIONS=detect_leaks=0\n" + QXRUN_PROGRAM + " -p " + port +
                            " -u alice -c cws -s -i " + Path("decoy.form") + " change -i >/dev/null\n");
  CentralOk({"triggers", "-i"}, "Triggers:\n\ttag form-in change \"/bin/sh " + Path("tag.sh") +
                                    " %formfile%\"\n\tdecoy change-submit //depot/... \"/bin/sh " + Path("decoy.sh") +
                                    "\"\n\tkill change-commit //depot/... \"/bin/sh " + Path("kill.sh") + "\"\n");
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  const QxResult killed = Sandboxed({"submit", "-d", "killed renumbered"});
  EXPECT_NE(killed.status, 0) << killed.out << killed.err;
  ASSERT_NO_FATAL_FAILURE(WaitSandboxKilled()) << killed.out << killed.err;
  CentralOk({"triggers", "-i"}, "Triggers:\n");
  ASSERT_EQ(access(Path("decoy.done").c_str(), F_OK), 0);
  const std::vector<std::map<std::string, std::string>> in = CentralRecords({"changes", "-l", "//depot/main/..."});
  ASSERT_EQ(in.size(), static_cast<size_t>(CountOf(centralBefore, "Change ") + 1)) << centralBefore;
  const std::map<std::string, std::string> copy = in.front();
  ASSERT_TRUE(copy.count("oldChange") && copy.count("change") && copy.count("desc")) << Central({"changes"}).out;
  ASSERT_TRUE(Contains(copy.at("desc"), "[T-1] killed renumbered")) << copy.at("desc");

  // No scheduler settles behind the test: its lock is held from before the
  // broker starts (a scheduler that cannot take it does not run), so only
  // the start's own settle comes before the one the test stands for below.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  const QxResult started = Sandbox({"start", "-r", sbRoot});
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  // The sandbox's own settle (its scheduler's) holds the settle lock as the
  // user's next command comes: that command waits for it and settles the
  // cut submit of its workspace before it runs, not after.
  QxResult synced;
  const bool waited = WaitedForHeldSettle([&] { return Sandboxed({"sync"}); }, &synced);
  EXPECT_TRUE(waited) << "the sync did not wait for the settle: " << synced.out << synced.err;
  const std::string said = started.out + started.err + synced.out + synced.err;
  EXPECT_TRUE(Contains(said, "Change " + copy.at("change") +
                                 " was submitted to the central server; the sandbox has been brought up to date."))
      << said;
  EXPECT_FALSE(Contains(said, "run copyup and submit again")) << said;
  EXPECT_FALSE(Contains(said, "Nothing reached")) << said;
  EXPECT_EQ(Print("//streams/main/a.txt"), "alpha renumbered\n");
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha renumbered\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "alpha renumbered\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralRecords({"changes", "//depot/main/..."}).size(), in.size());
}

// Someone else's central change that lands while the submit runs, after its
// copy reached central (a trigger of the local server's commit sends it),
// comes into the mirror and down into the child with the submit's sweep.
TEST_F(SubmitEndToEnd, ACentralChangeLandingDuringTheSubmitReachesTheChildWithItsSweep) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers + LateCentralEdit()).status, 0);
  const QxResult r = Sandboxed({"submit", "-d", "Up while central moves"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(access(Path("late.done").c_str(), F_OK), 0);
  EXPECT_EQ(CentralPrint("//depot/main/b.txt"), "beta late\n");
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha fixed\n");
  EXPECT_EQ(Print("//streams/main/b.txt"), "beta late\n");
  EXPECT_EQ(Print("//streams/dev/b.txt"), "beta late\n");
  EXPECT_EQ(Print("//streams/dev/a.txt"), "alpha fixed\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_EQ(LocalPending(), "");
  EXPECT_EQ(CentralPending(), "");
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
}

// The mirror's central client takes the workspace's line ends and options
// as they are at each submit: ones the user changed since the last submit
// reach it with the next.
TEST_F(SubmitEndToEnd, TheCentralClientTakesTheWorkspaceSettingsChangedSinceTheLastSubmit) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  auto centralClient = [&] {
    std::istringstream clients(Central({"clients"}).out);
    for (std::string word; clients >> word;)
      if (word.rfind("qxsandbox-", 0) == 0) return Central({"client", "-o", word}).out;
    return std::string();
  };
  const struct {
    const char* lineEnd;
    const char* options;
  } rounds[] = {{"local", "noallwrite"}, {"win", "allwrite"}, {"unix", "noallwrite"}};
  int round = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.lineEnd);
    std::string form = Sandboxed({"client", "-o"}).out;
    const size_t lineEnd = form.find("\nLineEnd:\t");
    const size_t options = form.find("\nOptions:\t");
    ASSERT_NE(lineEnd, std::string::npos) << form;
    ASSERT_NE(options, std::string::npos) << form;
    form.replace(lineEnd + 10, form.find('\n', lineEnd + 1) - lineEnd - 10, r.lineEnd);
    const size_t write = form.find("allwrite", options);
    ASSERT_NE(write, std::string::npos) << form;
    const size_t from = form[write - 1] == 'o' ? write - 2 : write;
    form.replace(from, write + 8 - from, r.options);
    ASSERT_NO_FATAL_FAILURE(LocalOk({"client", "-i"}, form));
    ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha " + std::to_string(++round) + "\n"}}, false, "edit a"));
    ASSERT_NO_FATAL_FAILURE(CopyUp());
    ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "up"}));
    const std::string central = centralClient();
    EXPECT_TRUE(Contains(central, std::string("\nLineEnd:\t") + r.lineEnd + "\n")) << central;
    EXPECT_TRUE(Contains(central, std::string("\nOptions:\t") + r.options + " ")) << central;
    EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha " + std::to_string(round) + "\n");
  }
}

// A mirror submit refused after the copy's clean-up took the mirror change
// away: the user is told what to do next, never the local server's hint to
// submit that change again, which no longer exists. The other lines of the
// refusal (the trigger's own reason) stay.
TEST_F(SubmitEndToEnd, ARefusedMirrorSubmitNamesNoChangeTheCleanUpDeleted) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}));
  enum Refusal { kCentralAhead, kCentralDown };
  const struct {
    Refusal refusal;
    bool tagged;
    const char* said;
  } cases[] = {
      {kCentralAhead, false, "\n//streams/dev - must merge from parent stream"},
      {kCentralDown, false, "Nothing reached the central server; run copyup and submit again."},
      {kCentralDown, true, "Nothing reached the central server; run copyup and submit again."},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string text = "alpha " + std::to_string(++round) + "\n";
    ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", text}}, false, "edit a"));
    ASSERT_NO_FATAL_FAILURE(CopyUp());
    if (c.refusal == kCentralAhead) {
      ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", text}}, false));
    } else {
      KillServer();
    }
    const QxResult r = Sandboxed({"submit", "-d", "refused"}, "", c.tagged);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.out + r.err, c.said)) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "qx submit -c")) << r.out << r.err;
    EXPECT_EQ(LocalPending(), "");
    EXPECT_EQ(ClientStream(), "//streams/dev");
    if (c.refusal == kCentralDown) {
      RestartServer();
    } else {
      ASSERT_NO_FATAL_FAILURE(LocalOk({"merge", "//streams/main/...", "//streams/dev/..."}));
      ASSERT_NO_FATAL_FAILURE(LocalOk({"resolve", "-at"}));
      ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "merged down"}));
    }
  }
}

// A submit to central that central's lock refuses (the file's type takes
// one open at a time, and another workspace there has it open): she is
// told which file and who has it open, in the sandbox's words, not by the
// name of the sandbox's own trigger; nothing reached central, and her
// change stays to submit again.
TEST_F(SubmitEndToEnd, ASubmitACentralLockRefusesNamesTheFileAndWhoHoldsIt) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  CentralOk({"edit", "-t", "text+l", "a.txt"});
  CentralOk({"submit", "-d", "exclusive"});
  ASSERT_NO_FATAL_FAILURE(LocalOk({"pull"}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"mergedown"}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  CentralOk({"edit", "a.txt"});
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  const QxResult r = Sandboxed({"submit", "-d", "up"});
  const std::string said = r.out + r.err;
  EXPECT_NE(r.status, 0) << said;
  EXPECT_TRUE(Contains(said, "//streams/main/a.txt - cannot be submitted: alice@cws has it open on the central "
                             "server, and its type (text+l) lets one workspace at a time have it open."))
      << said;
  EXPECT_FALSE(Contains(said, "trigger-00")) << said;
  EXPECT_FALSE(Contains(said, "validation failed")) << said;
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha\n");
}

// A trigger of hers on the local server that refuses a submit is named
// in the refusal, however like the broker's own its name is: only the
// triggers the broker wrote go unnamed.
TEST_F(SubmitEndToEnd, HerTriggerNamedLikeTheSandboxsOwnIsNamedInItsRefusal) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  WriteFile("refuse.sh", "echo refused by hers\nexit 1\n");
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  ASSERT_TRUE(Contains(triggers, "trigger-00 ")) << triggers;
  for (const char* name : {"trigger-04", "trigger-010", "trigger-0"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(LocalOk(
        {"triggers", "-i"}, triggers + "\t" + name + " change-submit //streams/dev/... \"/bin/sh " + Path("refuse.sh") + "\"\n"));
    ASSERT_NO_FATAL_FAILURE(LocalOk({"edit", "a.txt"}));
    WriteTree("ws/a.txt", "alpha hers\n");
    const QxResult r = Sandboxed({"submit", "-d", "refused by her trigger"});
    const std::string said = r.out + r.err;
    EXPECT_NE(r.status, 0) << said;
    EXPECT_TRUE(Contains(said, std::string("'") + name + "' validation failed: refused by hers")) << said;
    ASSERT_NO_FATAL_FAILURE(LocalOk({"triggers", "-i"}, triggers));
    // Her refused change keeps nothing open for the next name's.
    ASSERT_NO_FATAL_FAILURE(LocalOk({"revert", "//..."}));
  }
}

// The mark of the submitter's note cannot be made (a folder holds its name,
// which no record can be read from): the submit into the mirror is refused
// before anything was noted or reached the central server, the folder
// named with its cure.
TEST_F(SubmitEndToEnd, AMirrorSubmitWhoseNoteCannotBeMarkedIsRefusedUntouched) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string mark = sbRoot + "/qxsandbox.submit.alice@alice-ws.note";
  ASSERT_EQ(mkdir(mark.c_str(), 0700), 0);
  const std::string centralBefore = Central({"changes", "//depot/main/..."}).out;
  const QxResult r = Sandboxed({"submit", "-d", "unmarked"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "qxsandbox.submit.alice@alice-ws.note of a submit cut short cannot be read"))
      << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "of an earlier submit of workspace alice-ws is left")) << r.out << r.err;
  EXPECT_EQ(Central({"changes", "//depot/main/..."}).out, centralBefore);
  EXPECT_EQ(CentralPending(), "");
  rmdir(mark.c_str());
  EXPECT_FALSE(SubmitRecordThere());
}

// The local server's triggers call the broker that started that server, as
// its environment names it: the broker's address among the local server's
// configurables, which its super user may change, sends them nowhere else.
TEST_F(SubmitEndToEnd, TheTriggersCallTheBrokerThatStartedTheirServer) {
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string elsewhere = "localhost:" + std::to_string(FreeLocalPort());
  ASSERT_NO_FATAL_FAILURE(LocalOk({"configure", "set", "QXSANDBOX#QXPORT=" + elsewhere}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"new.txt", "new\n"}}, true, "add new"));
  EXPECT_TRUE(Contains(ReadAudit(), "sand_t qx trigger-change-content -c ")) << ReadAudit();
  // The callback reads the change's spec once.
  EXPECT_EQ(CountOf(ReadAudit(), "-ztag change -o "), 1u) << ReadAudit();
  EXPECT_EQ(LocalPending(), "");
  // Stopping the sandbox reads the broker's address there.
  ASSERT_NO_FATAL_FAILURE(LocalOk({"configure", "set", "QXSANDBOX#QXPORT=localhost:" + std::to_string(brokerPort)}));
}

// Central stopped (SIGSTOP): it takes connections and never answers. Each
// command that needs it ends, with the broker's bound (the sandbox's
// QXSANDBOX#net.maxwait, small here) naming central's address, and the
// next one after central wakes works as before.
TEST_F(SubmitEndToEnd, EachCommandMeetingASilentCentralEndsNamingIt) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}}));
  ASSERT_NO_FATAL_FAILURE(LocalOk({"configure", "set", "QXSANDBOX#net.maxwait=2"}));
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, false, "edit a"));
  const std::string told = "Central server " + port + " did not answer for 2 seconds";
  struct Silent {
    const char* name;
    std::function<void()> awake;  // what comes first, central answering
    std::vector<std::string> command;
  };
  const std::vector<Silent> cases = {
      {"pull", nullptr, {"pull"}},
      {"copy up", nullptr, {"copyup"}},
      // Its own pull of the mirror goes first: central silent there ends it.
      {"merge down", nullptr, {"mergedown"}},
      {"submit through the mirror", [this] { CopyUp(); }, {"submit", "-d", "up"}},
  };
  const pid_t group = ServerPid();
  struct Woken {
    pid_t group;
    ~Woken() { kill(-group, SIGCONT); }
  } woken{group};
  for (const Silent& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.awake) {
      ASSERT_NO_FATAL_FAILURE(c.awake());
    }
    ASSERT_EQ(kill(-group, SIGSTOP), 0);
    const QxResult r = Sandboxed(c.command);
    ASSERT_EQ(kill(-group, SIGCONT), 0);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, told)) << r.out << r.err;
    // A merge down stopped before its merge leaves no change of its own.
    if (c.command.front() == "mergedown") {
      EXPECT_EQ(LocalPending(), "");
    }
  }
  // The scheduler's cycle, its pull due: no one to tell, its log names
  // the server.
  RunPullingSchedulerCycle("localhost:" + std::to_string(localPort), sbRoot, Path("scheduler.log"),
                           [&] { ASSERT_EQ(kill(-group, SIGSTOP), 0); }, [&] { ASSERT_EQ(kill(-group, SIGCONT), 0); });
  // Said by the scheduler ("resp"), not only in the connection's trace.
  EXPECT_TRUE(Contains(ReadFile("scheduler.log"), "resp " + told)) << ReadFile("scheduler.log");
  // Nothing of the submit reached central, nor stays in the mirror.
  EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha\n");
  EXPECT_EQ(CentralPending(), "");
  const QxResult pulled = Sandboxed({"pull"});
  EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
}

}  // namespace

// Central's protections keep a folder of the mirror from the sandbox's
// central user, whose listings then leave its files out as if central had
// deleted them. Copy up, a submit to central and pull each fail with
// central's own refusal of the file, not a call to merge down; a merge
// down, whose pull of the mirror only goes before it, says the refusal
// and merges what the mirror holds. Each leaves the workspace, the local
// server and central as they were; once the administrator lifts the
// protection the same command works. Another user, whom the protections
// let read the folder, goes on meanwhile.
TEST_F(SubmitEndToEnd, FilesCentralProtectionsHideAreNamedAndNothingChanges) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndChild({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"sub/c.txt", "gamma\n"}}));
  QxOptions admin;
  admin.user = "admin";
  const std::string open = "Protections:\n\tsuper user admin * //...\n\tsuper user alice * //...\n"
                           "\twrite user bob * //...\n";
  auto protect = [&](const std::string& lines) {
    admin.input = lines;
    const QxResult set = Qx({"protect", "-i"}, admin);
    ASSERT_EQ(set.status, 0) << set.out << set.err;
  };
  // What the user and the two servers hold, change numbers left out.
  auto workspace = [&]() {
    std::vector<std::string> paths;
    ListFiles(ws, &paths, sbRoot);
    std::string out;
    for (const std::string& path : paths) out += path + ": " + ReadFile(path.substr(Path("").size())) + "\n";
    return out;
  };
  auto local = [&]() {
    return Sandboxed({"files", "//streams/..."}).out + Sandboxed({"opened"}).out + LocalPending() + ClientStream();
  };
  auto central = [&]() { return Qx({"files", "//depot/..."}, admin).out; };
  // Central's answer for the file: a path it keeps from the user is
  // refused by name; one it lists but will not let her read, by a print,
  // which refuses it for want of permission.
  const std::string refused = "//depot/main/sub/c.txt - protected namespace - access denied.";
  const std::string unreadable = "//depot/main/sub/c.txt - no permission for operation on file(s).";
  // A pull or merge down has central's newer change of news to bring:
  // of a file central lets the user read, or of the one it lists but
  // will not let her read.
  const struct {
    const char* command;
    const char* protection;
    const std::string& said;
    bool fails;
    const char* news;
  } cases[] = {
      {"copyup", "\tread user alice * -//depot/main/sub/...\n", refused, true, ""},
      {"submit", "\tread user alice * -//depot/main/sub/...\n", refused, true, ""},
      {"pull", "\tread user alice * -//depot/main/sub/...\n", refused, true, "b.txt"},
      {"mergedown", "\tread user alice * -//depot/main/sub/...\n", refused, false, "b.txt"},
      {"copyup", "\twrite user alice * -//depot/main/sub/c.txt\n", refused, true, ""},
      {"submit", "\twrite user alice * -//depot/main/sub/c.txt\n", refused, true, ""},
      {"pull", "\t=read user alice * -//depot/main/sub/...\n", unreadable, true, "sub/c.txt"},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string n = std::to_string(++round);
    SCOPED_TRACE(std::string(c.command) + " with" + c.protection);
    // The hidden file's change is central's newest one the mirror holds.
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"sub/c.txt", "gamma " + n + "\n"}}, false));
    ASSERT_NO_FATAL_FAILURE(LocalOk({"pull"}));
    ASSERT_NO_FATAL_FAILURE(LocalOk({"mergedown"}));
    const std::string command = c.command;
    const std::string news = c.news;
    if (!news.empty()) {
      ASSERT_NO_FATAL_FAILURE(CentralSubmit({{news, "news " + n + "\n"}}, false));
    } else {
      ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha " + n + "\n"}}, false, "edit a " + n));
    }
    const std::string workspaceBefore = workspace();
    // A submit into the mirror that fails takes its copy up back, as it
    // always has: the user is where the copy up found her.
    const std::string localBefore = local();
    if (command == "submit") {
      ASSERT_NO_FATAL_FAILURE(LocalOk({"copyup"}));
    }
    const std::vector<std::string> words =
        command == "submit" ? std::vector<std::string>{"submit", "-d", "up " + n} : std::vector<std::string>{command};
    const std::string centralBefore = central();
    ASSERT_NO_FATAL_FAILURE(protect(open + c.protection));
    const QxResult r = Sandboxed(words);
    EXPECT_EQ(r.status != 0, c.fails) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, c.said)) << r.out << r.err;
    EXPECT_EQ(CountOf(r.out + r.err, "Message from central server "), 1u) << r.out << r.err;
    if (c.fails) {
      EXPECT_TRUE(Contains(r.out + r.err, "will not let user alice read 1 file(s) that //streams/main holds"))
          << r.out << r.err;
    }
    // The refused submit took its copy up back: that is the cure's first step.
    if (command == "submit") {
      EXPECT_TRUE(Contains(r.out + r.err, "copy up and submit again")) << r.out << r.err;
    }
    EXPECT_FALSE(Contains(r.out + r.err, "must merge from parent stream")) << r.out << r.err;
    ASSERT_NO_FATAL_FAILURE(protect(open));
    EXPECT_EQ(workspace(), workspaceBefore);
    EXPECT_EQ(local(), localBefore);
    EXPECT_EQ(central(), centralBefore);
    EXPECT_EQ(CentralLeft(), "");

    // Lifted, the command works as it would have.
    if (!news.empty()) {
      ASSERT_NO_FATAL_FAILURE(LocalOk(words));
      if (command == "pull") {
        ASSERT_NO_FATAL_FAILURE(LocalOk({"mergedown"}));
      }
      EXPECT_EQ(Print("//streams/dev/" + news), "news " + n + "\n");
    } else {
      if (command == "submit") {
        ASSERT_NO_FATAL_FAILURE(LocalOk({"copyup"}));
      }
      ASSERT_NO_FATAL_FAILURE(LocalOk(words));
      if (command == "copyup") {
        EXPECT_EQ(ClientStream(), "//streams/main");
        ASSERT_NO_FATAL_FAILURE(LocalOk({"submit", "-d", "up " + n}));
      }
      EXPECT_EQ(CentralPrint("//depot/main/a.txt"), "alpha " + n + "\n");
    }
    if (news != "sub/c.txt") {
      EXPECT_EQ(Print("//streams/main/sub/c.txt"), "gamma " + n + "\n");
    }
    EXPECT_EQ(ClientStream(), "//streams/dev");
  }

  // Bob's sandbox beside it: the folder hidden from alice is his to read
  // and write, so his pull, copy up and submit go on.
  moreRoots.push_back(Path("ws2/.qxsandbox"));
  const int bobPort = FreeLocalPort();
  const QxResult made = Sandbox({"init", "-p", std::to_string(bobPort), "-R", Path("ws2"), "-u", "bob", "-c",
                                 "bob-ws", "-P", port, "-l", Path("list2.xml")},
                                "ws2");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ASSERT_TRUE(WaitAccepts(bobPort));
  auto bob = [&](const std::vector<std::string>& command) {
    QxOptions o;
    o.user = "bob";
    o.client = "bob-ws";
    o.dir = "ws2";
    o.streams = true;
    const std::string saved = port;
    port = "localhost:" + std::to_string(bobPort);
    const QxResult r = Qx(command, o);
    port = saved;
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  };
  bob({"remote", "-p", port});
  bob({"integ", "//remote/depot/main/...", "//streams/main/..."});
  bob({"populate", "//streams/main/...", "//streams/dev/..."});
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"sub/c.txt", "gamma central\n"}}, false));
  ASSERT_NO_FATAL_FAILURE(protect(open + "\tread user alice * -//depot/main/sub/...\n"));
  EXPECT_TRUE(Contains(bob({"pull"}).out, "//streams/main pulled."));
  bob({"mergedown"});
  bob({"edit", "sub/c.txt"});
  WriteTree("ws2/sub/c.txt", "gamma bob\n");
  bob({"submit", "-d", "bob's edit"});
  bob({"copyup"});
  bob({"submit", "-d", "bob up"});
  EXPECT_EQ(Qx({"print", "-q", "//depot/main/sub/c.txt"}, admin).out, "gamma bob\n");
  EXPECT_EQ(CentralLeft(), "");
}
