// The local server's tables put back from an older copy (the workspace
// folder whole, or only the sandbox root) while the sandbox was stopped:
// the start names it with the cure, nothing settles, and pull, merge down,
// copy up and submit are refused until the newer copy is back or the user
// deletes the file that names it. What the broker last saw of the tables
// put back older instead, or gone, is no fault.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

namespace fs = std::filesystem;

class TablesRestore : public SandboxTest {
 protected:
  QxResult Stop() { return Sandbox({"stop", "-r", sbRoot, "-l", listPath}); }
  QxResult Start() { return Sandbox({"start", "-r", sbRoot, "-l", listPath}); }
  void Copy(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  std::string Marks() const { return Path("qxsandbox-marks"); }
  bool HasMark() const { return fs::is_directory(Marks()) && !fs::is_empty(Marks()); }
  std::string Behind() const { return sbRoot + "/qxsandbox.tables.behind"; }
  // Her files and their text, but the root's.
  std::string WorkspaceFiles() {
    std::vector<std::string> files;
    ListFiles(ws, &files, sbRoot);
    std::string all;
    for (const std::string& f : files) all += f + "\n" + ReadFile(f.substr(scratch.size() + 1)) + "\n";
    return all;
  }
  std::string MarkText() {
    for (const auto& e : fs::directory_iterator(Marks())) return ReadFile(e.path().string().substr(scratch.size() + 1));
    return std::string();
  }
  // The broker and its local server killed as a crash would: no stop.
  void Crash() {
    const pid_t broker = BrokerGroup();
    ASSERT_GT(broker, 0);
    const std::vector<pid_t> all = SandboxProcesses();
    kill(-broker, SIGKILL);
    KillLocalServerProcesses();
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
    // Their files closed before the folder is copied or put back.
    ASSERT_EQ(WaitServedEnded(std::set<pid_t>(all.begin(), all.end())), 0);
  }
};

enum class Put { Nothing, Workspace, RootOnly };
enum class Mark { Kept, Older, Gone };

TEST_F(TablesRestore, OlderTablesAreNamedAndHoldWorkUntilSettled) {
  const struct {
    const char* name;
    Put put;
    Mark mark;
    bool named;
  } rows[] = {
      {"workspace folder put back older", Put::Workspace, Mark::Kept, true},
      {"sandbox root put back older", Put::RootOnly, Mark::Kept, true},
      {"the broker's mark put back older, tables newer", Put::Nothing, Mark::Older, false},
      {"no mark (a sandbox of an older broker)", Put::Nothing, Mark::Gone, false},
  };
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  CentralStream();
  CentralSubmit({{"c.txt", "central\n"}}, true);
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  ASSERT_TRUE(fs::is_directory(Marks()));
  Copy(ws, Path("ws.old"));
  Copy(Marks(), Path("marks.old"));

  // Her work since: a change submitted on her local stream, an open edit.
  ASSERT_EQ(Start().status, 0);
  ASSERT_TRUE(WaitAccepts(brokerPort));
  WriteFile("ws/dev.txt", "dev\n");
  ASSERT_EQ(Sandboxed({"add", "dev.txt"}).status, 0);
  ASSERT_EQ(Sandboxed({"submit", "-d", "dev work"}).status, 0);
  ASSERT_EQ(Sandboxed({"edit", "local.txt"}).status, 0);
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  Copy(ws, Path("ws.new"));
  Copy(Marks(), Path("marks.new"));

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Copy(Path("ws.new"), ws);
    Copy(Path("marks.new"), Marks());
    if (row.put == Put::Workspace) Copy(Path("ws.old"), ws);
    if (row.put == Put::RootOnly) Copy(Path("ws.old/.qxsandbox"), sbRoot);
    if (row.mark == Mark::Older) Copy(Path("marks.old"), Marks());
    if (row.mark == Mark::Gone) fs::remove_all(Marks());

    const std::string before = WorkspaceFiles();
    QxResult r = Start();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    const std::string cure = "delete " + Behind() + ".";
    EXPECT_EQ(Contains(r.out, "The local server's tables in " + sbRoot + " are older than this sandbox last saw them"),
              row.named)
        << r.out;
    EXPECT_EQ(Contains(r.out, cure), row.named) << r.out;
    EXPECT_EQ(fs::exists(Behind()), row.named);
    // What the broker had seen is named in the root; its mark follows the
    // tables, so that deleting the file is the word to carry on from them.
    const std::string seen =
        ReadFile("marks.new/" + fs::directory_iterator(Path("marks.new"))->path().filename().string());
    if (row.named) EXPECT_EQ(ReadFile("ws/.qxsandbox/qxsandbox.tables.behind"), seen);
    else EXPECT_EQ(MarkText(), seen);
    EXPECT_EQ(WorkspaceFiles(), before) << "the start wrote her files";

    const std::vector<std::vector<std::string>> moves = {
        {"pull"}, {"submit", "-d", "more"}, {"mergedown"}, {"copyup"}};
    for (const auto& move : moves) {
      r = Sandboxed(move);
      EXPECT_EQ(Contains(r.err, "Refused: the local server's tables in " + sbRoot + " are older"), row.named)
          << move[0] << ": " << r.out << r.err;
    }
    if (row.named) {
      // Named again at each start until it is settled.
      ASSERT_EQ(Stop().status, 0);
      ASSERT_TRUE(WaitRefuses(localPort));
      r = Start();
      EXPECT_TRUE(Contains(r.out, cure)) << r.out;
      EXPECT_TRUE(fs::exists(Behind()));
    }
    ASSERT_EQ(Stop().status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
  }
}

// Both ways out: the newer tables put back (the start says so and work
// goes on), or the file deleted to carry on from the older ones.
TEST_F(TablesRestore, SettledByTheNewerTablesOrByTheUsersWord) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  Copy(sbRoot, Path("root.old"));
  ASSERT_EQ(Start().status, 0);
  ASSERT_TRUE(WaitAccepts(brokerPort));
  WriteFile("ws/dev.txt", "dev\n");
  ASSERT_EQ(Sandboxed({"add", "dev.txt"}).status, 0);
  ASSERT_EQ(Sandboxed({"submit", "-d", "dev work"}).status, 0);
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  // Only the tables: the named file stays in the root when the newer ones
  // come back.
  fs::create_directories(Path("db.new"));
  for (const auto& e : fs::directory_iterator(sbRoot)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db.", 0) != 0 && name.rfind("journal", 0) != 0) continue;
    fs::copy(e.path(), Path("db.new/" + name), fs::copy_options::overwrite_existing);
    fs::copy(Path("root.old/" + name), e.path(), fs::copy_options::overwrite_existing);
  }
  // A start serving in the foreground looks too.
  const pid_t foreground = StartIn({Program(), "start", "-r", sbRoot, "-f", "-l", listPath}, "ws", "fg.out");
  // Its port listens before the look: the look's file is the sign.
  for (int i = 0; i < 600 && !fs::exists(Behind()); ++i) usleep(100000);
  EXPECT_TRUE(fs::exists(Behind())) << ReadFile("fg.out");
  ASSERT_TRUE(WaitAccepts(brokerPort)) << ReadFile("fg.out");
  for (int i = 0; i < 600 && !Contains(ReadFile("fg.out"), "last saw them"); ++i) usleep(100000);
  EXPECT_TRUE(Contains(ReadFile("fg.out"), "are older than this sandbox last saw them")) << ReadFile("fg.out");
  ASSERT_EQ(Stop().status, 0);
  EXPECT_EQ(WaitExit(foreground), 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  QxResult r = Start();
  ASSERT_TRUE(Contains(r.out, "are older than this sandbox last saw them")) << r.out;
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  for (const auto& e : fs::directory_iterator(Path("db.new")))
    fs::copy(e.path(), sbRoot + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
  r = Start();
  EXPECT_TRUE(Contains(r.out, "The local server's tables in " + sbRoot +
                                  " hold again what this sandbox last saw of them: " + Behind() + " is removed"))
      << r.out;
  EXPECT_FALSE(fs::exists(Behind()));
  WriteFile("ws/more.txt", "more\n");
  ASSERT_EQ(Sandboxed({"add", "more.txt"}).status, 0);
  r = Sandboxed({"submit", "-d", "more"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // Older again, and her word to carry on from them.
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  for (const auto& e : fs::directory_iterator(Path("db.new")))
    fs::copy(Path("root.old/" + e.path().filename().string()), sbRoot + "/" + e.path().filename().string(),
             fs::copy_options::overwrite_existing);
  r = Start();
  ASSERT_TRUE(fs::exists(Behind())) << r.out;
  r = Sandboxed({"submit", "-d", "refused"});
  EXPECT_TRUE(Contains(r.err, "Refused: the local server's tables")) << r.out << r.err;
  // Damaged, the file is no word to go on: kept as it is and named.
  const std::string whole = ReadFile("ws/.qxsandbox/qxsandbox.tables.behind");
  WriteFile("ws/.qxsandbox/qxsandbox.tables.behind", whole.substr(0, whole.size() / 2));
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  r = Start();
  EXPECT_TRUE(Contains(r.out, Behind() + " cannot be read")) << r.out;
  EXPECT_EQ(ReadFile("ws/.qxsandbox/qxsandbox.tables.behind"), whole.substr(0, whole.size() / 2));
  r = Sandboxed({"submit", "-d", "refused"});
  EXPECT_TRUE(Contains(r.err, "Refused: the local server's tables")) << r.out << r.err;
  fs::remove(Behind());
  WriteFile("ws/again.txt", "again\n");
  ASSERT_EQ(Sandboxed({"add", "again.txt"}).status, 0);
  r = Sandboxed({"submit", "-d", "again"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(Stop().status, 0);
  ASSERT_TRUE(WaitRefuses(localPort));
  r = Start();
  EXPECT_FALSE(Contains(r.out, "older than this sandbox")) << r.out;
  EXPECT_FALSE(fs::exists(Behind()));
}

// The mark follows the work, not only starts and stops: a sandbox that
// was never stopped (a crash, or only init) and is then put back from a
// copy older than her last command is named; one put back as it was at
// that command is not.
TEST_F(TablesRestore, TheMarkFollowsEachCommandThroughACrash) {
  enum class Work { Submits, Pull };
  enum class Back { Older, AsLeft };
  const struct {
    const char* name;
    Work work;
    Back back;
    bool named;
  } rows[] = {
      {"crash after submits, put back older", Work::Submits, Back::Older, true},
      {"crash after a pull, put back older", Work::Pull, Back::Older, true},
      {"crash after submits, put back as the last command left it", Work::Submits, Back::AsLeft, false},
  };
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  CentralStream();
  CentralSubmit({{"c.txt", "central\n"}}, true);
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  // Written by init itself: never started again, the sandbox has one.
  EXPECT_TRUE(HasMark());
  ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(Crash());
  Copy(ws, Path("ws.base"));
  Copy(Marks(), Path("marks.base"));

  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string i = std::to_string(++n);
    Copy(Path("ws.base"), ws);
    Copy(Path("marks.base"), Marks());
    r = Start();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    ASSERT_FALSE(Contains(r.out, "older than this sandbox")) << r.out;
    const std::string started = MarkText();
    if (row.work == Work::Submits) {
      for (const char* f : {"a", "b"}) {
        WriteFile(std::string("ws/dev") + f + i + ".txt", "dev\n");
        ASSERT_EQ(Sandboxed({"add", std::string("dev") + f + i + ".txt"}).status, 0);
        r = Sandboxed({"submit", "-d", std::string("dev work ") + f});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
      }
    } else {
      CentralSubmit({{"c" + i + ".txt", "central " + i + "\n"}}, true);
      r = Sandboxed({"pull", "//mirrors/main"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_NE(MarkText(), started) << "the command's end left the mark behind its work";
    ASSERT_NO_FATAL_FAILURE(Crash());
    if (row.back == Back::Older) Copy(Path("ws.base"), ws);

    r = Start();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    EXPECT_EQ(Contains(r.out, "The local server's tables in " + sbRoot + " are older than this sandbox last saw them"),
              row.named)
        << r.out;
    EXPECT_EQ(fs::exists(Behind()), row.named);
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(Contains(r.err, "Refused: the local server's tables in " + sbRoot + " are older"), row.named)
        << r.out << r.err;
    ASSERT_EQ(Stop().status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
  }
}

// The sandbox's newest submitted change obliterated, through the broker
// or straight on the local server: the tables no longer hold the change
// the mark names, yet nothing was put back, and the next start says
// nothing of it and refuses no work.
TEST_F(TablesRestore, AnObliteratedNewestChangeIsNoRestore) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  CentralStream();
  CentralSubmit({{"c.txt", "central\n"}}, true);
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
  ASSERT_TRUE(AliceTicketForLocalPort());
  const struct {
    const char* name;
    bool straight;  // to the local server's port, the broker not told
  } rows[] = {{"through the broker", false}, {"straight on the local server", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = std::string("gone") + (row.straight ? "2" : "1") + ".txt";
    WriteFile("ws/" + file, "gone\n");
    ASSERT_EQ(Sandboxed({"add", file}).status, 0);
    QxResult r = Sandboxed({"submit", "-d", "to be obliterated"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string marked = MarkText();
    // "tables <counter> <change>@...": the change the mark names.
    const std::string change = marked.substr(marked.find(' ', 7) + 1, marked.find('@') - marked.find(' ', 7) - 1);
    // Its files obliterated, then the change itself, left empty, deleted.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"obliterate", "-y", file}, std::vector<std::string>{"change", "-d", "-f", change}}) {
      r = row.straight ? ViaLocal(command) : Sandboxed(command);
      ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    }
    ASSERT_FALSE(Contains(Sandboxed({"changes", "-m1", "-s", "submitted"}).out, "Change " + change + " "));
    // The broker's commands take the mark with them.
    EXPECT_EQ(MarkText() != marked, !row.straight) << MarkText();
    ASSERT_EQ(Stop().status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
    r = Start();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    EXPECT_FALSE(Contains(r.out + r.err, "The local server's tables in")) << r.out << r.err;
    EXPECT_FALSE(fs::exists(Behind()));
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// A deleted sandbox's mark goes with it, once its root is gone; another
// sandbox's mark beside it stays.
TEST_F(TablesRestore, ADeleteRemovesOnlyItsOwnMark) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_TRUE(HasMark());
  const fs::path own = fs::directory_iterator(Marks())->path();
  const fs::path other = fs::path(Marks()) / "0123456789abcdef";
  fs::copy_file(own, other);
  const QxResult r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(sbRoot));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));
}

// A mark that cannot be written is no failure of the command whose end
// writes it: the command says nothing of it, and the root's log names it.
TEST_F(TablesRestore, AMarkNotWrittenIsLoggedNotTheCommandsFailure) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_TRUE(HasMark());
  const std::string mark = fs::directory_iterator(Marks())->path().string();
  // A folder with a file in it: no file is renamed over it, whoever runs.
  fs::remove(mark);
  fs::create_directories(mark + "/held");
  WriteFile("ws/dev.txt", "dev\n");
  ASSERT_EQ(Sandboxed({"add", "dev.txt"}).status, 0);
  const QxResult r = Sandboxed({"submit", "-d", "dev work"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, mark)) << r.out << r.err;
  EXPECT_TRUE(Contains(ReadFile("ws/.qxsandbox/qxsandbox.audit.log"),
                       "What this sandbox saw of its local server's tables was not recorded in " + mark + ": "))
      << ReadFile("ws/.qxsandbox/qxsandbox.audit.log");
  fs::remove_all(mark);
}

}  // namespace
