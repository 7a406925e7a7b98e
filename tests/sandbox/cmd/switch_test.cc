// The switch command through the broker as qxrun sends it, over a local qxd
// with streams.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

class SwitchTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
  }
  bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(SwitchTest, WorkInProgressGoesAsideAndComesBackIntoItsChanges) {
  // The child stream made through the broker, which hands it on.
  Run({"stream", "-d", "//streams/dev"});
  QxOptions form = Alice();
  form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
               "Type: development\nPaths:\n\tshare ...\n";
  ASSERT_EQ(Sandbox({"stream", "-i"}, form).status, 0);
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  const int five = NewChange("five");
  const int six = NewChange("six");
  Run({"edit", "-c", std::to_string(five), Path("ws/a.c")});
  WriteFile("ws/a.c", "one\nedited\n");
  WriteFile("ws/b.c", "bee\n");
  Run({"add", "-c", std::to_string(six), Path("ws/b.c")});

  QxResult r = Sandbox({"switch", "dev"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched to //streams/dev.\n")) << Said(r);
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  EXPECT_FALSE(Exists("ws/b.c"));
  EXPECT_TRUE(Opened().empty());
  const std::vector<int> pending = PendingChanges();
  ASSERT_EQ(pending.size(), 3u);
  const int shelf = pending.front();
  EXPECT_EQ(Description(shelf), "Shelved files from stream //streams/local.\n\n[" + std::to_string(five) +
                                    "]\n//streams/local/a.c\n[" + std::to_string(six) +
                                    "]\n//streams/local/b.c\n");
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"describe", "-S", "-s", std::to_string(shelf)}), "depotFile0"),
            std::vector<std::string>{"//streams/local/a.c"});
  EXPECT_TRUE(Has(Audit(), "rm " + Path("ws/b.c") + "\n"));

  r = Sandbox({"switch", "//streams/local"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched.\n")) << Said(r);
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited\n");
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\n");
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//streams/local/a.c " + std::to_string(five) + " edit",
                                                "//streams/local/b.c " + std::to_string(six) + " add"}));
  EXPECT_EQ(PendingChanges(), (std::vector<int>{six, five}));
}

TEST_F(SwitchTest, TheCommandLineAndThePositionsItNames) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  // The usage is told before the workspace is read.
  EXPECT_EQ(Said(Sandbox({"switch", "dev", "local"})), "Usage: qx switch [streamname]\n");
  EXPECT_TRUE(LinesAfter("user qx switch dev local", "sand_u").empty());
  const struct {
    std::vector<std::string> command;
    std::string said;
  } refused[] = {
      {{"switch", "nosuch"}, "Stream 'nosuch' not found.\n"},
      {{"switch", "streams/dev"}, "Stream 'streams/dev' not found.\n"},
      {{"switch", "local"}, "Client alice-ws not changed.\n"},
      {{"switch", "//streams/local"}, "Client alice-ws not changed.\n"},
  };
  for (const auto& c : refused) EXPECT_EQ(Said(Sandbox(c.command)), c.said);
  EXPECT_TRUE(Has(Said(Sandbox({"switch", "-x"})), "Unable to parse arguments."));
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/local");

  // A second "@" and what follows it are not read.
  QxResult r = Sandbox({"switch", "dev@1@x"});
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched to //streams/dev.\n")) << Said(r);
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("StreamAtChange"), "1");
  EXPECT_EQ(Said(Sandbox({"switch"})), "On stream //streams/dev@1\n");
  // The head of the stream is another position.
  r = Sandbox({"switch", "//streams/dev"});
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched.\n")) << Said(r);
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("StreamAtChange"), "");

  r = Sandbox({"switch"}, Alice(true));
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Said(r), "... Stream //streams/dev\n... Parent //streams/local\n... Name dev\n"
                     "... ShortName dev\n... Depot streams\n\n");
}

TEST_F(SwitchTest, AWorkspaceOffStreamsKeepsItsViewUnlessForced) {
  Client("alice-ws", "");
  const struct {
    std::vector<std::string> command;
    bool tagged;
    std::string said;
  } cases[] = {
      {{"switch"}, false, "Not on a stream.\n"},
      {{"switch"}, true, "... Stream none\n\n"},
      {{"switch", "local"}, false,
       "Client 'alice-ws' has a static view that will be overwritten; use -f to force switch.\n"},
      // The stream has no files yet.
      {{"switch", "-f", "local"}, false, "Client alice-ws switched to //streams/local.\nNo such file(s).\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Said(Sandbox(c.command, Alice(c.tagged))), c.said);
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/local");
  // Shelved off a stream, the change names the workspace.
  Client("alice-ws", "");
  WriteFile("ws/n.c", "n\n");
  Run({"add", Path("ws/n.c")});
  Sandbox({"switch", "-f", "dev"});
  ASSERT_EQ(PendingChanges().size(), 1u);
  EXPECT_EQ(Description(PendingChanges().front()),
            "Shelved files from client alice-ws.\n\n[default]\n//streams/local/n.c\n");
}

TEST_F(SwitchTest, AShortNameIsLookedUpInTheCurrentDepotFirst) {
  Form("depot", "Depot: aaa\nType: stream\nMap: aaa/...\n");
  StreamSpec("//aaa/dev", "mainline", "none");
  StreamSpec("//aaa/main", "mainline", "none");
  const struct {
    const char* from;
    const char* name;
    const char* to;
  } cases[] = {
      {"//streams/local", "dev", "//streams/dev"},
      {"//aaa/main", "dev", "//aaa/dev"},
      {"//aaa/main", "local", "//streams/local"},
  };
  for (const auto& c : cases) {
    Client("alice-ws", c.from);
    const QxResult r = Sandbox({"switch", c.name});
    EXPECT_EQ(Said(r), "Client alice-ws switched to " + std::string(c.to) + ".\nNo such file(s).\n") << c.from;
    EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), c.to);
  }
}

TEST_F(SwitchTest, AMirrorsFilesAreRevertedAndUnopenedEditsShelvedWhereAllWrite) {
  StreamSpec("//streams/mirror", "mainline", "none", Const::ServiceUser);
  Client("alice-ws", "//streams/mirror");
  Submit({{"m.c", "mirror\n"}});
  Run({"edit", Path("ws/m.c")});
  EXPECT_EQ(Sandbox({"switch", "local"}).status, 0);
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(PendingChanges().empty());
  EXPECT_FALSE(Has(Audit(), "reconcile"));

  Client("alice-ws", "//streams/local", "ws", "allwrite noclobber");
  Submit({{"w.c", "one\n"}});
  WriteFile("ws/w.c", "changed unopened\n");
  QxResult r = Sandbox({"switch", "dev"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Audit(), "qx -ztag reconcile -ed " + Path("ws") + "/...\n"));
  ASSERT_EQ(PendingChanges().size(), 1u);
  EXPECT_EQ(Description(PendingChanges().front()),
            "Shelved files from stream //streams/local.\n\n[default]\n//streams/local/w.c\n");
  r = Sandbox({"switch", "local"});
  EXPECT_EQ(ReadFile("ws/w.c"), "changed unopened\n");
  EXPECT_EQ(Opened(), std::vector<std::string>{"//streams/local/w.c default edit"});
}

TEST_F(SwitchTest, WorkComesBackOnlyToTheSamePositionInTheSameWorkspace) {
  Submit({{"a.c", "one\n"}});
  Run({"client", "-f", "-s", "-S", "//streams/local@1", "alice-ws"});
  Run({"edit", Path("ws/a.c")});
  WriteFile("ws/a.c", "one\nat 1\n");
  EXPECT_EQ(Sandbox({"switch", "dev"}).status, 0);
  ASSERT_EQ(PendingChanges().size(), 1u);
  const int shelf = PendingChanges().front();
  EXPECT_EQ(Description(shelf), "Shelved files from stream //streams/local@1.\n\n[default]\n//streams/local/a.c\n");

  // Another workspace of the user at that position has no work there.
  Client("bob-ws", "//streams/dev", "bob");
  QxOptions bob = Alice();
  bob.client = "bob-ws";
  bob.dir = "bob";
  EXPECT_TRUE(Has(Said(Sandbox({"switch", "local@1"}, bob)), "Client bob-ws switched to //streams/local.\n"));
  EXPECT_TRUE(Opened("bob-ws").empty());
  // Nor has the head of the stream.
  EXPECT_EQ(Sandbox({"switch", "local"}).status, 0);
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(PendingChanges(), std::vector<int>{shelf});

  EXPECT_EQ(Sandbox({"switch", "dev"}).status, 0);
  EXPECT_EQ(Sandbox({"switch", "local@1"}).status, 0);
  EXPECT_EQ(Opened(), std::vector<std::string>{"//streams/local/a.c default edit"});
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nat 1\n");
  EXPECT_TRUE(PendingChanges().empty());
}

TEST_F(SwitchTest, AChangeThatIsGoneGivesItsFilesToTheDefaultChange) {
  Submit({{"a.c", "one\n"}});
  const int five = NewChange("five");
  Run({"edit", "-c", std::to_string(five), Path("ws/a.c")});
  EXPECT_EQ(Sandbox({"switch", "dev"}).status, 0);
  Run({"change", "-d", std::to_string(five)});
  const QxResult r = Sandbox({"switch", "local"});
  EXPECT_TRUE(Has(Said(r), "Pending change " + std::to_string(five) +
                               " not found. Unshelving to default pending changelist.\n")) << Said(r);
  EXPECT_EQ(Opened(), std::vector<std::string>{"//streams/local/a.c default edit"});
  EXPECT_TRUE(PendingChanges().empty());
}

TEST_F(SwitchTest, AFileThatDidNotComeBackKeepsTheAutoShelveChange) {
  Submit({{"a.c", "one\n"}});
  const std::string kept = " keeps its shelved files: not every file could be unshelved.\n";
  // A warning: a file the shelf no longer holds.
  Run({"edit", Path("ws/a.c")});
  WriteFile("ws/b.c", "bee\n");
  Run({"add", Path("ws/b.c")});
  Sandbox({"switch", "dev"});
  int shelf = PendingChanges().front();
  Run({"shelve", "-d", "-c", std::to_string(shelf), "//streams/local/b.c"});
  QxResult r = Sandbox({"switch", "local"});
  EXPECT_TRUE(Has(Said(r), "Change " + std::to_string(shelf) + kept)) << Said(r);
  EXPECT_EQ(Opened(), std::vector<std::string>{"//streams/local/a.c default edit"});
  EXPECT_EQ(PendingChanges(), std::vector<int>{shelf});

  // A failure: the added file's name taken in the workspace meanwhile.
  Run({"shelve", "-d", "-c", std::to_string(shelf)});
  Run({"change", "-d", std::to_string(shelf)});
  WriteFile("ws/b.c", "bee\n");
  Run({"add", Path("ws/b.c")});
  Sandbox({"switch", "dev"});
  shelf = PendingChanges().front();
  WriteFile("ws/b.c", "another\n");
  r = Sandbox({"switch", "local"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r), "Change " + std::to_string(shelf) + kept)) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Can't clobber writable file " + Path("ws/b.c"))) << Said(r);
  EXPECT_EQ(ReadFile("ws/b.c"), "another\n");
  EXPECT_EQ(PendingChanges(), std::vector<int>{shelf});
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"describe", "-S", "-s", std::to_string(shelf)}), "depotFile1"),
            std::vector<std::string>{"//streams/local/b.c"});
}

TEST_F(SwitchTest, ASwitchForAnotherCommandTellsOnlyWhatTheUserMustKnow) {
  Submit({{"a.c", "one\n"}});
  const int five = NewChange("five");
  Run({"edit", "-c", std::to_string(five), Path("ws/a.c")});
  std::string mark;
  const auto there = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    mark = Mark(base, "there");
    base.EnsureCurrentStream("//streams/local");
  });
  EXPECT_TRUE(there.empty()) << there[0];
  for (const std::string& line : LinesAfter(mark, "sand_p")) EXPECT_FALSE(Has(line, "client -f")) << line;
  EXPECT_FALSE(Has(Audit(), "sand_u qx switch"));

  const auto away = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.EnsureCurrentStream("//streams/dev");
  });
  EXPECT_TRUE(away.empty()) << away[0];
  EXPECT_TRUE(Has(Audit(), "sand_u qx switch //streams/dev\n"));
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/dev");
  Run({"change", "-d", std::to_string(five)});
  const auto back = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.EnsureCurrentStream("//streams/local");
  });
  EXPECT_EQ(back, std::vector<std::string>{"Pending change " + std::to_string(five) +
                                           " not found. Unshelving to default pending changelist."});
  EXPECT_EQ(Opened(), std::vector<std::string>{"//streams/local/a.c default edit"});
}

// The lines of the text that hold part, in order; with prefix, only the
// lines starting with it, taken without it.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part,
                                   const std::string& prefix = "") {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) || line.find(part) == std::string::npos) continue;
    out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// A switch writes the whole workspace, its files made while the next ones
// arrive: the user reads each file's line in the server's order, the audit
// log holds the same lines in the same order, and a file the switch cannot
// write (a file where its folder goes, a file changed behind the switch)
// fails the switch, named, with its content left as it was, while every
// other file is written whole.
TEST_F(SwitchTest, EachFilesLineIsRelayedAndLoggedInOrderAndAFileNotWrittenFailsTheSwitch) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i % 3)) + "/f" + std::to_string(10 + i);
    files.push_back({name, name + std::string(100 * i, '.') + "\n"});
  }
  files.push_back({"changed", "as submitted\n"});
  files.push_back({"taken/under", "under a folder\n"});
  Submit(files);
  ASSERT_EQ(Sandbox({"switch", "dev"}).status, 0);
  ASSERT_FALSE(Exists("ws/a/f10"));
  WriteFile("ws/changed", "written behind the switch\n");
  // The switch away may leave the emptied folder.
  std::remove(Path("ws/taken").c_str());
  WriteFile("ws/taken", "a file where a folder goes\n");

  const QxResult r = Sandbox({"switch", "local"});
  EXPECT_NE(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(r.err, "Can't clobber writable file " + Path("ws/changed"))) << Said(r);
  EXPECT_TRUE(Has(r.err, "can't create directory for " + Path("ws/taken/under"))) << Said(r);
  EXPECT_EQ(ReadFile("ws/changed"), "written behind the switch\n");
  EXPECT_EQ(ReadFile("ws/taken"), "a file where a folder goes\n");

  std::vector<std::string> depotFiles;
  for (const auto& f : files) depotFiles.push_back("//streams/local/" + f.first + "#1 - ");
  std::sort(depotFiles.begin(), depotFiles.end());
  const std::vector<std::string> told = LinesWith(r.out, "#1 - ");
  const std::string audit = Audit();
  const std::vector<std::string> logged =
      LinesWith(audit.substr(audit.rfind("user qx switch local")), "#1 - ", "resp ");
  EXPECT_EQ(told, logged);
  // Each failure is logged in its place: right after its own file's line.
  const std::vector<std::string> replies =
      LinesWith(audit.substr(audit.rfind("user qx switch local")), "", "resp ");
  for (const auto& failed : {std::make_pair("changed", "Can't clobber writable file "),
                             std::make_pair("taken/under", "can't create directory for ")}) {
    const std::string own = "//streams/local/" + std::string(failed.first) + "#1 - ";
    const auto at = std::find_if(replies.begin(), replies.end(),
                                 [&](const std::string& line) { return line.compare(0, own.size(), own) == 0; });
    ASSERT_TRUE(at != replies.end() && at + 1 != replies.end()) << failed.first;
    EXPECT_TRUE(Has(*(at + 1), failed.second + Path("ws/" + std::string(failed.first)))) << *(at + 1);
  }
  ASSERT_EQ(told.size(), depotFiles.size()) << r.out;
  for (size_t i = 0; i < told.size(); ++i)
    EXPECT_EQ(told[i].compare(0, depotFiles[i].size(), depotFiles[i]), 0) << told[i];
  for (const auto& f : files) {
    if (f.first == "changed" || f.first == "taken/under") continue;
    EXPECT_TRUE(ReadFile("ws/" + f.first) == f.second) << f.first;
  }
  // The files not written have no have row; a switch once they can be
  // written brings them.
  const std::vector<std::string> have = API::Util::ValuesOf(Tagged({"have"}), "depotFile");
  EXPECT_EQ(have.size(), files.size() - 2);
  EXPECT_FALSE(API::Util::Contains(have, std::string("//streams/local/changed")));
  std::remove(Path("ws/taken").c_str());
  std::remove(Path("ws/changed").c_str());
  EXPECT_EQ(Sandbox({"sync"}).status, 0);
  EXPECT_EQ(ReadFile("ws/changed"), "as submitted\n");
  EXPECT_EQ(ReadFile("ws/taken/under"), "under a folder\n");
}

}  // namespace

namespace {

// A switch of many files, their names as long as the depot takes (the file
// system's 255 bytes less what its archive adds) so that the audit lines
// held back during the sync pass the hold's limit: in each direction the
// user reads every file's line once, in the server's order, and the audit
// log holds each of them twice, as relayed ("resp ") and in the sync's
// result summary, with the same text and in the same order.
TEST_F(SwitchTest, ManyFilesLinesReachTheUserAndTheAuditLogOnceAsRelayedAndOnceSummarized) {
  const int kFiles = 160;
  const size_t kNameMax = 252;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string number = std::to_string(1000 + i);
    files.push_back({"d/" + std::string(kNameMax - number.size(), 'n') + number, number + "\n"});
  }
  Submit(files);
  std::vector<std::string> depotFiles;
  for (const auto& f : files) depotFiles.push_back("//streams/local/" + f.first + "#1 - ");
  std::sort(depotFiles.begin(), depotFiles.end());

  struct Case {
    const char* stream;
    const char* said;
    bool filesThere;
  };
  for (const Case& c : {Case{"dev", "deleted as ", false}, Case{"local", "added as ", true}}) {
    SCOPED_TRACE(c.stream);
    const QxResult r = Sandbox({"switch", c.stream});
    ASSERT_EQ(r.status, 0) << Said(r);
    const std::vector<std::string> told = LinesWith(r.out, "#1 - ");
    ASSERT_EQ(told.size(), depotFiles.size()) << r.out;
    for (size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].compare(0, depotFiles[i].size(), depotFiles[i]), 0) << told[i];
      EXPECT_TRUE(Has(told[i], c.said)) << told[i];
    }
    const std::string audit = Audit();
    const std::string entry = audit.substr(audit.rfind("user qx switch " + std::string(c.stream)));
    EXPECT_EQ(LinesWith(entry, "#1 - ", "resp "), told);
    // The sync's summary: its first line, then the files' lines.
    const std::string header =
        "\n" + std::to_string(kFiles) + " responses {msg x" + std::to_string(kFiles) + "} ";
    const size_t summary = entry.find(header);
    ASSERT_NE(summary, std::string::npos) << entry.substr(0, 2000);
    std::istringstream after(entry.substr(entry.find('\n', summary + 1) + 1));
    std::vector<std::string> summarized;
    for (std::string line; summarized.size() < told.size() && std::getline(after, line);)
      summarized.push_back(line);
    EXPECT_EQ(summarized, told);
    // Nowhere else in the entry, but as relayed.
    EXPECT_EQ(LinesWith(entry, "#1 - ").size(), 2 * told.size());
    EXPECT_EQ(Exists("ws/" + files[0].first), c.filesThere);
  }
  EXPECT_EQ(ReadFile("ws/" + files.back().first), std::to_string(1000 + kFiles - 1) + "\n");
}

}  // namespace

namespace {

// Two streams that share most of their files, as a development stream and
// its parent do: the sync of a switch between them replaces each shared
// file (the same content or not), and only the files one stream lacks are
// told. The user reads those alone, in the server's order; the audit log's
// summary of the sync still holds every file's line, the replaced ones in
// their places; and a file that cannot be written fails the switch, named,
// with the files after it still written.
TEST_F(SwitchTest, OnlyTheFilesOneStreamLacksAreToldAndTheSummaryKeepsEveryLine) {
  Submit({{"a/same", "same\n"}, {"b/edited", "as populated\n"}, {"e/same", "same too\n"}});
  Run({"populate", "//streams/local/...", "//streams/dev/..."});
  Client("alice-dev", "//streams/dev");
  Submit({{"d/devonly", "dev only\n"}}, "alice-dev");
  std::remove(Path("ws/d/devonly").c_str());
  std::remove(Path("ws/d").c_str());
  Run({"edit", Path("ws/b/edited")});
  WriteFile("ws/b/edited", "edited on local\n");
  Run({"submit", "-d", "edit"});
  Submit({{"c/localonly", "local only\n"}});

  struct Row {
    const char* file;
    const char* toDev;    // what the switch to dev tells; null when dropped
    const char* toLocal;  // and the switch back
  };
  const Row rows[] = {
      {"a/same", nullptr, nullptr},
      {"b/edited", nullptr, nullptr},
      {"c/localonly", " - deleted as ", " - added as "},
      {"d/devonly", " - added as ", " - deleted as "},
      {"e/same", nullptr, nullptr},
  };
  struct Way {
    const char* stream;
    bool toDev;
    bool clobbered;  // b/edited left writable before the switch
  };
  for (const Way& way : {Way{"dev", true, false}, Way{"local", false, true}}) {
    SCOPED_TRACE(way.stream);
    if (way.clobbered) {
      ASSERT_EQ(chmod(Path("ws/b/edited").c_str(), 0644), 0);
    }
    const QxResult r = Sandbox({"switch", way.stream});
    const std::string clobber = "Can't clobber writable file " + Path("ws/b/edited");
    EXPECT_EQ(r.status != 0, way.clobbered) << Said(r);
    EXPECT_EQ(Has(r.err, clobber), way.clobbered) << Said(r);
    EXPECT_TRUE(Has(r.out, "switched")) << Said(r);

    const std::string audit = Audit();
    const std::string entry = audit.substr(audit.rfind("user qx switch " + std::string(way.stream)));
    const size_t sync = entry.find(" qx sync\n");
    ASSERT_NE(sync, std::string::npos) << entry.substr(0, 2000);
    // The sync's summary: its first line, then a line a record to the
    // empty line that ends it.
    const std::string kinds = way.clobbered ? "\n6 responses {msg x6} " : "\n5 responses {msg x5} ";
    const size_t header = entry.find(kinds, sync);
    ASSERT_NE(header, std::string::npos) << entry.substr(sync, 2000);
    std::istringstream in(entry.substr(entry.find('\n', header + 1) + 1));
    std::vector<std::string> summary, told, replies;
    for (std::string line; std::getline(in, line) && !line.empty();) summary.push_back(line);
    ASSERT_EQ(summary.size(), way.clobbered ? 6u : 5u) << entry.substr(sync, 2000);
    for (const std::string& line : summary) {
      if (Has(line, clobber)) {
        // In its place: right after its own file's line.
        ASSERT_FALSE(replies.empty());
        EXPECT_TRUE(Has(replies.back(), "/b/edited#")) << replies.back();
        replies.push_back(line);
        continue;
      }
      const Row* row = nullptr;
      for (const Row& r : rows)
        if (Has(line, "/" + std::string(r.file) + "#")) row = &r;
      ASSERT_TRUE(row) << line;
      const char* said = way.toDev ? row->toDev : row->toLocal;
      EXPECT_TRUE(Has(line, said ? said : " - replacing ")) << line;
      replies.push_back(line);
      if (said) told.push_back(line);
    }
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(LinesWith(r.out, "#"), told) << Said(r);
    // Relayed: the told lines and the failure, in the summary's order.
    std::vector<std::string> relayed;
    for (const std::string& line : replies)
      if (!Has(line, " - replacing ")) relayed.push_back(line);
    EXPECT_EQ(LinesWith(entry.substr(sync, header - sync), "", "resp "), relayed);
    EXPECT_EQ(Exists("ws/d/devonly"), way.toDev);
    EXPECT_EQ(Exists("ws/c/localonly"), !way.toDev);
    // Back on local it is the file that could not be written.
    EXPECT_EQ(ReadFile("ws/b/edited"), "as populated\n");
    EXPECT_EQ(ReadFile("ws/e/same"), "same too\n");
  }
}

}  // namespace
