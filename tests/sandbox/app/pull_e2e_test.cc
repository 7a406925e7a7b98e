// Pulling central changes into a mirror as a sandbox's user meets it: a real
// broker and its local server beside the central qxd, whose //depot/main the
// mirror //mirrors/main follows; and the broker's scheduler doing the same
// with nobody connected.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "tests/sandbox/harness/flockheld.h"
#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

// The journal's records in text: a value may hold a newline, so a record
// ends at a newline outside its values (each '@' opens or closes one; an
// '@' doubled inside a value stands for itself and so closes nothing).
std::vector<std::string> JournalRecords(const std::string& text) {
  std::vector<std::string> records;
  std::string record;
  bool inValue = false;
  for (char c : text) {
    if (c == '@') inValue = !inValue;
    if (c == '\n' && !inValue) {
      records.push_back(record);
      record.clear();
    } else {
      record += c;
    }
  }
  if (!record.empty()) records.push_back(record);
  return records;
}

class PullEndToEnd : public SandboxTest {
 protected:
  // The mirror //mirrors/main of //depot/main made by the user with integ,
  // from a first central file. The workspace stays on //streams/local,
  // which keeps its file and so is not given up for the mirror.
  void SandboxWithMirror() {
    ASSERT_NO_FATAL_FAILURE(CentralStream());
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first\n"}}, true));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
    ASSERT_EQ(Print("//mirrors/main/first.txt"), "first\n");
  }
  std::string Print(const std::string& file) { return Sandboxed({"print", "-q", file}).out; }
  std::string Submitted() { return Sandboxed({"changes", "-l", "//mirrors/..."}).out; }
  std::string ReadRootFile(const std::string& name) const {
    std::ifstream in(sbRoot + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The commands the broker asked past that much of its audit log on the
  // connections of a name (central's "cent", the local server's as the
  // service user "sand_p"), each as "qx ..." .
  std::vector<std::string> Asked(size_t from, const std::string& name = "cent") const {
    std::vector<std::string> asked;
    for (const std::string& line : API::StrOps::Split(ReadRootFile("qxsandbox.audit.log").substr(from), '\n'))
      if (line.rfind(name + " ", 0) == 0 && line.find(" qx ") != std::string::npos)
        asked.push_back(line.substr(line.find(" qx ") + 1));
    return asked;
  }
};

TEST_F(PullEndToEnd, CentralChangesReachTheMirrorOnceAndTheClientHearsWhatCame) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "alpha\n"}, {"b.txt", "beta\nbeta\n"}, {"sub/c.txt", "gamma\n"}};
  mkdir(Path("cws/sub").c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));

  // Argument errors and a workspace on a local stream that no mirror tops.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"a", "b"}, "Usage: qx pull [-a | streamname]"},
      {{"-x"}, "Usage: qx pull [-a | streamname]"},
      {{"//mirrors/none"}, "Stream '//mirrors/none' not found."},
      {{}, "Cannot pull stream '//streams/local' because it has not been mapped from a branch."},
  };
  for (const auto& c : refused) {
    std::vector<std::string> command = {"pull"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const QxResult r = Sandboxed(command);
    EXPECT_TRUE(Contains(r.err, c.error)) << command.size() << ": " << r.out << r.err;
  }
  const std::string made = Submitted();

  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Copying 3 files from '//remote/depot/main/...' to '//mirrors/main'."))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "//mirrors/main/a.txt#1 - import from //remote/depot/main/a.txt#1.")) << r.out;
  EXPECT_TRUE(Contains(r.out, "//mirrors/main pulled.")) << r.out;
  for (const auto& f : files) EXPECT_EQ(Print("//mirrors/main/" + f.first), f.second) << f.first;
  EXPECT_NE(Submitted(), made);
  EXPECT_TRUE(Contains(Submitted(), "\tCopy central to mirror stream //mirrors/main.\n")) << Submitted();
  // The service client keeps no change open.
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");

  // Nothing new: a warning, no "pulled"; -a reaches the mirror once. It
  // takes no change number, not even for a change it would throw away.
  const std::string changeCounter = Sandboxed({"counter", "change"}).out;
  ASSERT_FALSE(changeCounter.empty());
  r = Sandboxed({"pull", "-a"});
  EXPECT_EQ(Sandboxed({"counter", "change"}).out, changeCounter);
  EXPECT_TRUE(Contains(r.out, "//mirrors/main - all revision(s) already integrated.")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "pulled.")) << r.out;
  EXPECT_EQ(CountOf(r.out, "already integrated"), 1u) << r.out << r.err;
  EXPECT_TRUE(Contains(ReadRootFile("qxsandbox.audit.log"), "user qx pull -a"));

  // A child of the mirror leads to the mirror, with a note when named.
  ASSERT_EQ(Sandboxed({"stream", "-i"}, "Stream: //mirrors/dev\nOwner: alice\nName: dev\nParent: //mirrors/main\n"
                                    "Type: development\nPaths:\n\tshare ...\n")
                .status,
            0);
  r = Sandboxed({"pull", "//mirrors/dev"});
  EXPECT_TRUE(Contains(r.out, "Pulling mirror stream '//mirrors/main' rather than requested child stream "
                              "'//mirrors/dev'."))
      << r.out << r.err;
  EXPECT_EQ(CountOf(r.out, "already integrated"), 1u) << r.out << r.err;
  r = Sandboxed({"pull", "-a"});
  EXPECT_EQ(CountOf(r.out, "//mirrors/main - all revision(s) already integrated."), 1u) << r.out << r.err;
  // A workspace on no stream has nothing to pull.
  QxOptions noStream;
  noStream.client = "plain-ws";
  noStream.input = "Client: plain-ws\nOwner: alice\nRoot: " + ws + "\nView:\n\t//streams/local/... //plain-ws/...\n";
  ASSERT_EQ(ViaSandbox({"client", "-i"}, noStream).status, 0);
  noStream.input.clear();
  r = ViaSandbox({"pull"}, noStream);
  EXPECT_TRUE(Contains(r.err, "Not currently in a stream.")) << r.out << r.err;

  // A tagged client gets the copied rows themselves and no preview.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha two\n"}}, false));
  r = Sandboxed({"pull", "//mirrors/main"}, "", true);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "Copying ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "... depotFile //mirrors/main/a.txt")) << r.out;
  EXPECT_EQ(Print("//mirrors/main/a.txt"), "alpha two\n");
  const std::string afterTagged = Sandboxed({"counter", "change"}).out;
  r = Sandboxed({"pull", "//mirrors/main"}, "", true);
  EXPECT_TRUE(Contains(r.out, "//mirrors/main - all revision(s) already integrated.")) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"counter", "change"}).out, afterTagged);
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");

  // A local submit that fails leaves no change behind and says why.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha three\n"}}, false));
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers + "\trefuse change-submit //mirrors/... false\n").status, 0);
  r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
  EXPECT_TRUE(Contains(r.err, "Integration from central server failed; please try again after fixing the above "
                              "problem(s)."))
      << r.out << r.err;
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
  EXPECT_EQ(Print("//mirrors/main/a.txt"), "alpha two\n");
  r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_EQ(Print("//mirrors/main/a.txt"), "alpha three\n") << r.out << r.err;

  // A file open in the mirror stops its pull.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", "beta two\n"}}, false));
  ASSERT_EQ(Sandboxed({"switch", "//mirrors/main"}).status, 0);
  // The broker opens no file of a mirror for a workspace on it; one with a
  // view of its own may.
  QxOptions classic;
  classic.client = "alice-classic";
  classic.dir = "classic";
  classic.input = "Client: alice-classic\nOwner: alice\nRoot: " + Path("classic") +
                  "\nView:\n\t//mirrors/main/... //alice-classic/...\n";
  ASSERT_EQ(ViaSandbox({"client", "-i"}, classic).status, 0);
  classic.input.clear();
  ASSERT_EQ(ViaSandbox({"sync", "-k"}, classic).status, 0);
  ASSERT_EQ(ViaSandbox({"edit", "-k", "b.txt"}, classic).status, 0);
  r = Sandboxed({"pull"});
  EXPECT_TRUE(Contains(r.err, "Cannot pull stream '//mirrors/main' because it has files opened.")) << r.err;
  EXPECT_EQ(Print("//mirrors/main/b.txt"), "beta\nbeta\n");
  ASSERT_EQ(ViaSandbox({"revert", "-k", "//..."}, classic).status, 0);

  // The central server down: the mirror stays as it was.
  const std::string before = Submitted();
  KillServer();
  r = Sandboxed({"pull"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "Central server for remote depot 'remote' at address '" + port +
                                  "' is not currently accessible."))
      << r.out << r.err;
  EXPECT_EQ(Submitted(), before);
  EXPECT_EQ(Print("//mirrors/main/b.txt"), "beta\nbeta\n");
  RestartServer();
}

TEST_F(PullEndToEnd, APullWithNothingNewWritesNothingOnTheLocalServer) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first two\n"}}, false));
  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(Print("//mirrors/main/first.txt"), "first two\n");

  // Every spec and counter the pull reads or could write, and the tables
  // of the records the journal gains, where any write of the local server
  // lands (the have list of a copy pass too).
  auto state = [&] {
    std::string text = Sandboxed({"counters"}).out + Sandboxed({"changes", "-s", "pending"}).out +
                       Sandboxed({"changes", "-l"}).out + Sandboxed({"streams"}).out;
    for (const std::string& line : API::StrOps::Split(Sandboxed({"branches"}).out, '\n')) {
      const std::vector<std::string> words = API::StrOps::Words(line);
      if (words.size() > 1) text += Sandboxed({"branch", "-o", words[1]}).out;
    }
    // A client's view is made again when its stream changed in the second
    // it was last made, which stamps the client with the time; nothing else
    // of it may change.
    for (const std::string& line : API::StrOps::Split(Sandboxed({"clients"}).out, '\n')) {
      const std::vector<std::string> words = API::StrOps::Words(line);
      if (words.size() < 2) continue;
      for (const std::string& field : API::StrOps::Split(Sandboxed({"client", "-o", words[1]}).out, '\n'))
        if (field.rfind("Update:", 0) != 0 && field.rfind("Access:", 0) != 0) text += field + "\n";
    }
    return text;
  };
  const std::string journal = sbRoot + "/journal";
  ASSERT_TRUE(std::filesystem::exists(journal));
  const std::string before = state();
  const size_t journalBefore = ReadRootFile("journal").size();
  for (int i = 0; i < 2; ++i) {
    r = Sandboxed({"pull", "//mirrors/main"});
    // Nothing new is no failure.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "//mirrors/main - all revision(s) already integrated.")) << r.out << r.err;
  }
  const std::string after = ReadRootFile("journal");
  ASSERT_GE(after.size(), journalBefore);
  std::set<std::string> written;
  for (const std::string& record : JournalRecords(after.substr(journalBefore))) {
    const std::vector<std::string> words = API::StrOps::Words(record);
    if (words.size() > 2 && words[0] != "@ex@") written.insert(words[2]);
  }
  // Each command through the broker logs its user in, which rewrites her;
  // a client stamped again is checked, less its times, by state().
  written.erase("@db.user@");
  written.erase("@db.domain@");
  EXPECT_TRUE(written.empty()) << API::StrOps::Join(" ", {written.begin(), written.end()});
  EXPECT_EQ(state(), before);

  // A later central change is still seen, and only once.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first three\n"}}, false));
  r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_TRUE(Contains(r.out, "//mirrors/main pulled.")) << r.out << r.err;
  EXPECT_EQ(Print("//mirrors/main/first.txt"), "first three\n");
  r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_TRUE(Contains(r.out, "already integrated.")) << r.out << r.err;
}

// The files of the mirror and of the central stream, each with its head
// action and content ("" for a deleted one), keyed by the name under it.
std::map<std::string, std::string> Heads(const std::string& filesOut, const std::string& root,
                                         const std::function<std::string(const std::string&)>& print) {
  std::map<std::string, std::string> out;
  for (const std::string& line : API::StrOps::Split(filesOut, '\n')) {
    const size_t hash = line.find('#');
    if (line.compare(0, root.size(), root) != 0 || hash == std::string::npos) continue;
    const std::string file = line.substr(0, hash);
    const bool deleted = line.find(" - delete ") != std::string::npos ||
                         line.find(" - move/delete ") != std::string::npos;
    out[file.substr(root.size())] = deleted ? "" : print(file);
  }
  return out;
}

// Edits, a delete, a move and an add on central reach the mirror file for
// file, whether the pull names the changed files to its copy or, with more
// changed files than it names, compares the whole mirror; neither sets the
// service client's have list for the files the changes left alone. Many
// changes since the last pull, each of a file, are still named.
struct ChangedFiles {
  int bulk;     // files added beside the changes below
  int changes;  // the changes they are added in
};

class PullChangedFiles : public PullEndToEnd, public ::testing::WithParamInterface<ChangedFiles> {};

TEST_P(PullChangedFiles, ReachTheMirrorWholeWithoutAHaveListOfTheMirror) {
  const int bulk = GetParam().bulk;
  const int changes = GetParam().changes;
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  Files kept;
  for (int i = 0; i < 20; ++i) kept.push_back({"keep/k" + std::to_string(i) + ".txt", "kept\n"});
  mkdir(Path("cws/keep").c_str(), 0700);
  mkdir(Path("cws/sub").c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(kept, true));
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"d.txt", "d\n"}}, true));
  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Copying 23 files from '//remote/depot/main/...' to '//mirrors/main'.")) << r.out;

  // Central changes between pulls: an edit, a delete, a move, an add,
  // then an edit in a folder of its own (and the bulk's adds).
  CentralOk({"edit", "a.txt"});
  WriteTree("cws/a.txt", "a two\n");
  CentralOk({"delete", "b.txt"});
  CentralOk({"edit", "d.txt"});
  CentralOk({"move", "d.txt", "e.txt"});
  WriteTree("cws/f.txt", "f\n");
  CentralOk({"add", "f.txt"});
  CentralOk({"submit", "-d", "several actions"});
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"sub/c.txt", "c\n"}}, true));
  if (bulk) {
    mkdir(Path("cws/big").c_str(), 0700);
    for (int c = 0; c < changes; ++c) {
      std::vector<std::string> add = {"add"};
      for (int i = c; i < bulk; i += changes) {
        const std::string name = "big/f" + std::to_string(i) + ".txt";
        WriteTree("cws/" + name, "file " + std::to_string(i) + "\n");
        add.push_back(name);
      }
      CentralOk(add);
      CentralOk({"submit", "-d", "many files"});
    }
  }

  const size_t journalBefore = ReadRootFile("journal").size();
  const size_t auditBefore = ReadRootFile("qxsandbox.audit.log").size();
  r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Copying " + std::to_string(6 + bulk) +
                                  " files from '//remote/depot/main/...' to '//mirrors/main'."))
      << r.out;
  // The copy (-v) needs none of the files on the have list first: the
  // delete, the move and the add below arrive all the same.
  const std::string audit = ReadRootFile("qxsandbox.audit.log").substr(auditBefore);
  // Only the pass of the whole mirror clears the have list first.
  EXPECT_EQ(Contains(audit, "qx -ztag sync -k //...#none"), bulk > 500) << audit;
  // The bulk's contents are compared in one print a side.
  const auto unlessBulk = [](const std::function<std::string(const std::string&)>& print) {
    return [print](const std::string& f) { return Contains(f, "/big/") ? std::string() : print(f); };
  };
  const auto central = Heads(Central({"files", "//depot/main/..."}).out, "//depot/main/",
                             unlessBulk([&](const std::string& f) { return Central({"print", "-q", f}).out; }));
  const auto mirror = Heads(Sandboxed({"files", "//mirrors/main/..."}).out, "//mirrors/main/",
                            unlessBulk([&](const std::string& f) { return Print(f); }));
  EXPECT_EQ(mirror, central);
  EXPECT_EQ(Print("//mirrors/main/big/..."), Central({"print", "-q", "//depot/main/big/..."}).out);
  ASSERT_EQ(central.count("e.txt"), 1u);
  EXPECT_EQ(central.at("e.txt"), "d\n");
  EXPECT_EQ(central.count("big/f" + std::to_string(bulk - 1) + ".txt"), bulk ? 1u : 0u);
  // The service client's have list was set for the changed files only,
  // not for the twenty the changes left alone.
  const std::string journal = ReadRootFile("journal").substr(journalBefore);
  std::vector<std::string> haveRows;
  std::vector<std::string> keptRows;
  for (const std::string& line : API::StrOps::Split(journal, '\n')) {
    if (!Contains(line, "@db.have@")) continue;
    haveRows.push_back(line);
    if (Contains(line, "/keep/")) keptRows.push_back(line);
  }
  EXPECT_FALSE(haveRows.empty());
  EXPECT_TRUE(keptRows.empty()) << keptRows.size() << " rows, the first: " << keptRows.front();
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
  r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_TRUE(Contains(r.out, "already integrated.")) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(NamedOrWhole, PullChangedFiles,
                         ::testing::Values(ChangedFiles{0, 0}, ChangedFiles{600, 1}, ChangedFiles{70, 70}),
                         [](const ::testing::TestParamInfo<ChangedFiles>& p) {
                           return p.param.bulk > 500      ? std::string("WholeMirror")
                                  : p.param.changes > 1 ? std::string("NamedFilesOfManyChanges")
                                                        : std::string("NamedFiles");
                         });

// A pull with nothing new asks central what it must, once each: its
// identity (its info and the newest change seen, by number), which also
// proves the central user's login; the central client, read once and
// written once over what was read (its description moved); the stream;
// the mark. No command is asked twice, and nothing copies.
TEST_F(PullEndToEnd, ANoOpPullAsksCentralEachThingOnce) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_EQ(Sandboxed({"pull", "//mirrors/main"}).status, 0);
  const size_t auditBefore = ReadRootFile("qxsandbox.audit.log").size();
  const QxResult r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_TRUE(Contains(r.out, "already integrated.")) << r.out << r.err;
  std::vector<std::string> asked = Asked(auditBefore);
  std::string client;
  for (std::string& command : asked) {
    const std::string read = "qx -ztag client -o ";
    if (command.rfind(read, 0) != 0) continue;
    client = command.substr(read.size());
    command = read + "NAME";
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"qx -ztag info", "qx -ztag changes -m1 @1,@1", "qx -ztag client -o NAME",
                                             "qx -ztag stream -o //depot/main", "qx -ztag stream -ov //depot/main",
                                             "qx -ztag changes -m 64 -s submitted //depot/main/...",
                                             "qx client -i"}));
  // Of the local server: the sandbox's mark never read (the broker's
  // start read it), the depots listed (no spec read for a depot that is
  // not the mirror's).
  const std::vector<std::string> local = Asked(auditBefore, "sand_p");
  EXPECT_EQ(std::count(local.begin(), local.end(), "qx -ztag counter qxsandbox_self"), 0)
      << ::testing::PrintToString(local);
  EXPECT_EQ(std::count(local.begin(), local.end(), "qx -ztag depot -o streams"), 0) << ::testing::PrintToString(local);
  // The client written is the mirror's, its Root the user's workspace.
  ASSERT_FALSE(client.empty());
  const auto rows = CentralRecords({"clients"});
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const std::map<std::string, std::string>& c) { return c.count("client") && c.at("client") == client; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ(it->at("Root"), ws);
}

// More changed files than a pass names: the whole mirror is compared, and
// every one of them arrives.
TEST_F(PullEndToEnd, MoreCentralChangesThanArePassedByNameAllArrive) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const int count = 600;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < count; ++i) {
    const std::string name = "big/f" + std::to_string(i) + ".txt";
    WriteTree("cws/" + name, "file " + std::to_string(i) + "\n");
    add.push_back(name);
  }
  CentralOk(add);
  CentralOk({"submit", "-d", "many files"});
  const QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Copying " + std::to_string(count) + " files from")) << r.out;
  const std::string mirrored = Sandboxed({"files", "//mirrors/main/big/..."}).out;
  EXPECT_EQ(CountOf(mirrored, "\n"), static_cast<size_t>(count));
  EXPECT_EQ(Print("//mirrors/main/big/f599.txt"), "file 599\n");
}

// What the sandbox takes of central changed under it: another server at
// central's address (with a server id of its own, or none and a history of
// its own, the same file names with other text and a file of its own), or
// central restored from a checkpoint older than what the sandbox pulled,
// two new changes reusing the numbers it saw. Each contact that would copy
// from central (a pull; a merge down and a copy up, which pull first) is
// refused with the reason and the cure; the mirror, the development stream
// and the workspace stay as they were, her submitted edit with them.
// Restored older too for a sandbox whose remote depot was made before it
// recorded central's identity (its record taken away here): the mirror's
// pull mark names the change central no longer holds. Restored older than
// her own submit through the sandbox (central's change 4, which no pull
// brought), another user's change taking its number; restored older than
// the pulled change 3, two pending changes taking 2 and 3 and a submit 4.
// And central moved to another address, where another server answers,
// the remote depot's Address edited to follow it.
enum class CentralChange {
  OtherWithId,
  OtherWithoutId,
  RestoredOlder,
  RestoredOlderUnrecorded,
  RestoredOlderThanHers,
  RestoredUnderPending,
  MovedToAnother,
  MovedToAnotherOlderRecord,
};

class CentralTrust : public PullEndToEnd, public ::testing::WithParamInterface<CentralChange> {
 protected:
  // Central at the same port over another root; the test's root is
  // given back before the teardown.
  void OtherRoot(const std::string& name) {
    KillServer();
    saved = root;
    root = Path(name);
    mkdir(root.c_str(), 0700);
  }
  bool Restored() const {
    return GetParam() == CentralChange::RestoredOlder || GetParam() == CentralChange::RestoredOlderUnrecorded ||
           GetParam() == CentralChange::RestoredOlderThanHers || GetParam() == CentralChange::RestoredUnderPending;
  }
  bool WithId() const {
    return GetParam() == CentralChange::OtherWithId || Moved();
  }
  bool Moved() const {
    return GetParam() == CentralChange::MovedToAnother || GetParam() == CentralChange::MovedToAnotherOlderRecord;
  }
  // A mirror that pulled central's changes 2 and 3, a development stream
  // below it and her edit of b.txt submitted there (and, restored older
  // than hers, copied up and submitted to central as its change 4).
  void Prepare() {
    if (WithId()) {
      KillServer();
      ASSERT_EQ(QxdMode({"-xD", "central-one"}).status, 0);
      ASSERT_NO_FATAL_FAILURE(RestartServer());
    }
    ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
    if (Restored() && GetParam() != CentralChange::RestoredOlderThanHers) CentralOk({"admin", "checkpoint"});
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "a\n"}, {"b.txt", "b\n"}}, true));
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "a two\n"}}, false));
    ASSERT_EQ(Sandboxed({"pull", "//mirrors/main"}).status, 0);
    ASSERT_EQ(Print("//mirrors/main/a.txt"), "a two\n");
    ASSERT_EQ(Sandboxed({"populate", "//mirrors/main/...", "//mirrors/dev/..."}).status, 0);
    ASSERT_EQ(Sandboxed({"switch", "//mirrors/dev"}).status, 0);
    ASSERT_EQ(Sandboxed({"edit", "b.txt"}).status, 0);
    chmod((ws + "/b.txt").c_str(), 0644);
    WriteFile("ws/b.txt", "hers\n");
    ASSERT_EQ(Sandboxed({"submit", "-d", "her edit"}).status, 0);
    if (GetParam() != CentralChange::RestoredOlderThanHers) return;
    CentralOk({"admin", "checkpoint"});
    QxResult r = Sandboxed({"copyup"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = Sandboxed({"submit", "-d", "her edit for central"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(CentralRecords({"changes", "-m1"}).at(0).at("change"), "4");
    ASSERT_EQ(Sandboxed({"switch", "//mirrors/dev"}).status, 0);
    // And more of hers for the next copy up.
    ASSERT_EQ(Sandboxed({"edit", "b.txt"}).status, 0);
    chmod((ws + "/b.txt").c_str(), 0644);
    WriteFile("ws/b.txt", "hers again\n");
    ASSERT_EQ(Sandboxed({"submit", "-d", "her edit again"}).status, 0);
  }
  // What the judge compares: the mirror, the development stream, the
  // workspace and what is open.
  std::string State() {
    std::string text = Sandboxed({"changes", "-l", "//mirrors/..."}).out + Sandboxed({"opened"}).out;
    for (const std::string& f : files)
      text += Print("//mirrors/main/" + f) + Print("//mirrors/dev/" + f) + ReadFile("ws/" + f);
    return text;
  }
  // Central changed under the sandbox as the parameter says; what the
  // refusal names.
  std::string ChangeCentral() {
    if (GetParam() == CentralChange::RestoredOlderUnrecorded) {
      for (const auto& c : Records(Sandboxed({"counters"}, "", true).out))
        if (c.count("counter") && c.at("counter").rfind("qxsandbox_central_identity_", 0) == 0) {
          EXPECT_EQ(Sandboxed({"counter", "-d", c.at("counter")}).status, 0);
        }
      EXPECT_FALSE(Contains(Sandboxed({"counters"}).out, "qxsandbox_central_identity_"));
    }
    // The mark of a pull knows a change by its number and time: the
    // changes made after the restore come a second after the one they
    // renumber.
    const long pulledAt = std::atol(CentralRecords({"changes", "-m1"}).at(0).at("time").c_str());
    for (int i = 0; i < 400 && std::time(nullptr) <= pulledAt; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Restored()) {
      OtherRoot("restored");
      std::filesystem::copy(saved + "/depot", root + "/depot", std::filesystem::copy_options::recursive);
      std::string checkpoint;
      for (const auto& e : std::filesystem::directory_iterator(saved))
        if (e.path().filename().string().rfind("checkpoint.", 0) == 0 && e.path().extension() != ".md5")
          checkpoint = e.path().string();
      EXPECT_FALSE(checkpoint.empty());
      const QxResult replay = QxdMode({"-jr", checkpoint});
      EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
      RestartServer();
      // New changes take the numbers the sandbox saw.
      if (GetParam() == CentralChange::RestoredUnderPending) {
        for (const char* d : {"pending two", "pending three"})
          CentralOk({"change", "-i"}, std::string("Change: new\nClient: cws\nUser: alice\nDescription:\n\t") + d + "\n");
      } else if (GetParam() == CentralChange::RestoredOlderThanHers) {
        CentralSubmit({{"a.txt", "after the restore\n"}}, false);
      } else {
        WriteTree("cws/a.txt", "after the restore\n");
        CentralOk({"add", "a.txt"});
        CentralOk({"submit", "-d", "after the restore"});
      }
      WriteTree("cws/c.txt", "c\n");
      CentralOk({"add", "c.txt"});
      CentralOk({"submit", "-d", "after the restore too"});
      // A record taken from the pull marks alone knows no description.
      if (GetParam() == CentralChange::RestoredOlderUnrecorded) return "no longer holds change 3 as this sandbox took it";
      return GetParam() == CentralChange::RestoredOlderThanHers
                 ? "no longer holds change 4 (her edit for central) as this sandbox took it"
                 : "no longer holds change 3 (central work) as this sandbox took it";
    }
    if (Moved()) {
      // An older broker kept the record per address.
      if (GetParam() == CentralChange::MovedToAnotherOlderRecord) {
        const std::string depotRecord = "qxsandbox_central_identity_depot_" + API::StrOps::Md5Hex("remote").substr(0, 16);
        std::string value = Sandboxed({"counter", depotRecord}).out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        EXPECT_NE(value, "0");
        EXPECT_EQ(Sandboxed({"counter", "-d", depotRecord}).status, 0);
        EXPECT_EQ(Sandboxed({"counter", "-f", "qxsandbox_central_identity_" + API::StrOps::Md5Hex(port).substr(0, 16),
                             value})
                      .status,
                  0);
      }
      // The old address answers no more; the depot follows the new one.
      KillServer();
      const std::string other = Path("moved-root");
      mkdir(other.c_str(), 0700);
      EXPECT_EQ(QxdModeIn(other, {"-xD", "central-two"}).status, 0);
      savedPort = port;
      port = StartOtherServer(other);
      // The remote command refuses to take the depot there.
      const QxResult moved = Sandboxed({"remote", "-p", port, "-B", "remote"});
      EXPECT_NE(moved.status, 0) << moved.out << moved.err;
      EXPECT_TRUE(Contains(moved.out + moved.err, "answers with server id 'central-two'")) << moved.out << moved.err;
      EXPECT_TRUE(Contains(Sandboxed({"depot", "-o", "remote"}).out, savedPort));
      std::string form = Sandboxed({"depot", "-o", "remote"}).out;
      const size_t at = form.find(savedPort);
      EXPECT_NE(at, std::string::npos) << form;
      if (at != std::string::npos) form.replace(at, savedPort.size(), port);
      const QxResult r = Sandboxed({"depot", "-i"}, form);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    } else {
      OtherRoot("other-root");
      if (GetParam() == CentralChange::OtherWithId) {
        EXPECT_EQ(QxdMode({"-xD", "central-two"}).status, 0);
      }
      RestartServer();
    }
    CentralOk({"user", "-f", "-i"}, "User: alice\nEmail: alice@central.example\nFullName: Alice\n");
    CentralStream();
    for (const std::string& f : files) WriteTree("cws/" + f, "other " + f + "\n");
    WriteTree("cws/other/only.txt", "only\n");
    CentralOk({"add", "first.txt", "a.txt", "b.txt", "other/only.txt"});
    CentralOk({"submit", "-d", "another server"});
    return WithId() ? "answers with server id 'central-two', but this sandbox mirrors the central server 'central-one'"
                    : "is not the central server this sandbox mirrors: its change 1 is not the one";
  }
  void TearDown() override {
    if (!saved.empty()) {
      KillServer();
      root = saved;
    }
    if (!savedPort.empty()) port = savedPort;
    PullEndToEnd::TearDown();
  }
  const std::vector<std::string> files = {"first.txt", "a.txt", "b.txt"};
  std::string saved;
  std::string savedPort;
};

TEST_P(CentralTrust, NothingIsCopiedEitherWayAndTheReasonIsNamed) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string before = State();
  const std::string reason = ChangeCentral();
  for (const char* command : {"pull", "mergedown", "copyup"}) {
    SCOPED_TRACE(command);
    const QxResult r = Sandboxed({command});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, reason)) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "nothing was copied either way")) << r.out << r.err;
    EXPECT_EQ(State(), before);
    EXPECT_EQ(Print("//mirrors/main/other/only.txt"), "");
  }
}

// Her copy up open on the mirror when central changes: neither its shelve
// nor its submit reaches the server that answers now, which holds nothing
// of hers after; the shelve leaves her files open where they are, the
// refused submit takes its copy up back, her work staying submitted in the
// development stream.
TEST_P(CentralTrust, ACopyUpOpenOnTheMirrorIsNeitherSubmittedNorShelvedThere) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  QxResult r = Sandboxed({"copyup"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // In a change of its own, so that neither command asks for a form.
  std::string form = Sandboxed({"change", "-o"}).out;
  const std::string blank = "<enter description here>";
  ASSERT_NE(form.find(blank), std::string::npos) << form;
  form.replace(form.find(blank), blank.size(), "hers up");
  r = Sandboxed({"change", "-i"}, form);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string change = API::StrOps::Words(r.out).size() > 1 ? API::StrOps::Words(r.out)[1] : std::string();
  const std::string before = State();
  ASSERT_TRUE(Contains(before, "//mirrors/main/b.txt")) << before;
  const std::string mirrored = Print("//mirrors/main/b.txt");
  const std::string developed = Print("//mirrors/dev/b.txt");
  ASSERT_NE(mirrored, developed);
  const std::string reason = ChangeCentral();
  const std::string centralBefore = Central({"changes"}).out + Central({"changes", "-s", "shelved"}).out;
  const std::string submitted = Sandboxed({"changes", "-s", "submitted", "//mirrors/..."}).out;
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"shelve", "-c", change}, {"submit", "-c", change}}) {
    SCOPED_TRACE(command[0]);
    r = Sandboxed(command);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, reason)) << r.out << r.err;
    EXPECT_EQ(Central({"changes"}).out + Central({"changes", "-s", "shelved"}).out, centralBefore);
    if (command[0] == "shelve") {
      EXPECT_EQ(State(), before);
    }
    EXPECT_EQ(Sandboxed({"changes", "-s", "submitted", "//mirrors/..."}).out, submitted);
    EXPECT_EQ(Print("//mirrors/main/b.txt"), mirrored);
    EXPECT_EQ(Print("//mirrors/dev/b.txt"), developed);
  }
}

INSTANTIATE_TEST_SUITE_P(EachWay, CentralTrust,
                         ::testing::Values(CentralChange::OtherWithId, CentralChange::OtherWithoutId,
                                           CentralChange::RestoredOlder, CentralChange::RestoredOlderUnrecorded,
                                           CentralChange::RestoredOlderThanHers, CentralChange::RestoredUnderPending,
                                           CentralChange::MovedToAnother,
                                           CentralChange::MovedToAnotherOlderRecord));

// Central moved to another address, the same server over the same root:
// the pull says how to follow it, and once the remote depot names the new
// address (moved by the remote command, which checks the server there
// first, or by the depot's own form) the sandbox knows it as its own (its
// record followed the depot) and pulls what came there, nothing of the
// mirror lost.
TEST_F(PullEndToEnd, TheSameCentralMovedIsFollowedOnceTheDepotNamesItsAddress) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  int n = 0;
  for (const bool byRemote : {true, false}) {
    SCOPED_TRACE(byRemote ? "remote -p" : "depot -i");
    const std::string file = "f" + std::to_string(++n) + ".txt";
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{file, "f\n"}}, true));
    ASSERT_EQ(Sandboxed({"pull", "//mirrors/main"}).status, 0);
    const std::string was = port;
    KillServer();
    port = StartOtherServer(root);
    ASSERT_FALSE(port.empty());
    QxResult r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "move the remote depot there with 'qx remote -p <address> -B remote'"))
        << r.out << r.err;
    if (byRemote) {
      // Where nothing answers (a port bound, never listening): the depot
      // stays, said so with the command that moves it once it answers.
      const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof(at);
      ASSERT_TRUE(silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
                  getsockname(silent, reinterpret_cast<sockaddr*>(&at), &size) == 0);
      const std::string nowhere = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
      r = Sandboxed({"remote", "-p", nowhere, "-B", "remote"});
      close(silent);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "Remote depot 'remote' stays at " + was + ": nothing answers at " + nowhere))
          << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "run 'qx remote -p " + nowhere + " -B remote' through the sandbox again"))
          << r.out << r.err;
      EXPECT_FALSE(Contains(r.out + r.err, "already exists")) << r.out << r.err;
      EXPECT_TRUE(Contains(Sandboxed({"depot", "-o", "remote"}).out, was));
      const size_t auditBefore = ReadRootFile("qxsandbox.audit.log").size();
      r = Sandboxed({"remote", "-p", port, "-B", "remote"});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      // The server there is asked its info once, by the check itself.
      const std::vector<std::string> asked = Asked(auditBefore);
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "qx -ztag info"), 1) << ::testing::PrintToString(asked);
      EXPECT_TRUE(Contains(r.out + r.err, "Remote depot 'remote' now reaches its central server at " + port +
                                              " (it was at " + was + ")"))
          << r.out << r.err;
    } else {
      std::string form = Sandboxed({"depot", "-o", "remote"}).out;
      ASSERT_NE(form.find(was), std::string::npos) << form;
      form.replace(form.find(was), was.size(), port);
      r = Sandboxed({"depot", "-i"}, form);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_TRUE(Contains(Sandboxed({"depot", "-o", "remote"}).out, port));
    const std::string next = "g" + std::to_string(n) + ".txt";
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{next, "g\n"}}, true));
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out, "delete from")) << r.out;
    EXPECT_EQ(Print("//mirrors/main/first.txt"), "first\n");
    EXPECT_EQ(Print("//mirrors/main/" + file), "f\n");
    EXPECT_EQ(Print("//mirrors/main/" + next), "g\n");
    // Back at the test's own port, and the depot with it.
    KillOtherServer(port);
    port = was;
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    r = Sandboxed({"remote", "-p", port, "-B", "remote"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (HasFailure()) break;
  }
}

// Central's server id edited in place, or gone (its root replayed into
// another without its server.id), its history the one the sandbox saw: the
// pull names the new id and copies nothing; the create form again, to the
// depot's address, takes it, and the pull goes on. Another history under
// another id stays refused (CentralTrust).
TEST_F(PullEndToEnd, ANewServerIdOnTheSameHistoryIsNamedAndTakenByTheUsersWord) {
  // Written in place, as an administrator's editor would.
  const auto setId = [&](const std::string& id) {
    WriteFile("renamed.id", id + "\n");
    std::filesystem::rename(Path("renamed.id"), root + "/server.id");
  };
  KillServer();
  setId("central-one");
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  std::string recorded = "central-one";
  for (const std::string& id : {std::string("central-renamed"), std::string()}) {
    SCOPED_TRACE("id '" + id + "'");
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"n" + std::to_string(id.size()) + ".txt", "n\n"}}, true));
    ASSERT_EQ(Sandboxed({"pull", "//mirrors/main"}).status, 0);
    const std::string before = Submitted();
    KillServer();
    if (id.empty()) {
      ASSERT_TRUE(std::filesystem::remove(root + "/server.id"));
    } else {
      setId(id);
    }
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"after" + std::to_string(id.size()) + ".txt", "after\n"}}, true));
    QxResult r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "answers with server id '" + id +
                                            "' where this sandbox recorded '" + recorded +
                                            "', though it holds the changes the sandbox saw there: nothing was "
                                            "copied either way"))
        << r.out << r.err;
    EXPECT_EQ(Submitted(), before);
    r = Sandboxed({"remote", "-p", port, "-B", "remote"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "The sandbox takes server id '" + id + "'")) << r.out << r.err;
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Print("//mirrors/main/after" + std::to_string(id.size()) + ".txt"), "after\n");
    // Taken once: the same again is the depot that exists.
    r = Sandboxed({"remote", "-p", port, "-B", "remote"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "Depot 'remote' already exists.")) << r.out << r.err;
    recorded = id;
  }
}

// Two sandboxes of one user on one host: an administrator deletes the
// first one's central client and the second, made then, takes its name.
// Neither writes nor deletes the other's: the first one's next pull gives
// its mirror a central client of its own, named, and its delete leaves the
// second one's client as it is.
TEST_F(PullEndToEnd, ACentralClientAnotherSandboxTookIsNeitherWrittenNorDeleted) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const auto rootOf = [&](const std::string& client) {
    for (const auto& c : CentralRecords({"clients"}))
      if (c.count("client") && c.at("client") == client) return c.at("Root");
    return std::string();
  };
  std::string name;
  for (const auto& c : CentralRecords({"clients"}))
    if (c.count("client") && c.at("client").rfind("qxsandbox-alice", 0) == 0) name = c.at("client");
  ASSERT_FALSE(name.empty());
  CentralOk({"client", "-d", "-f", name});

  moreRoots.push_back(Path("ws2/.qxsandbox"));
  const int other = FreeLocalPort();
  QxResult r = Sandbox({"init", "-p", std::to_string(other), "-R", Path("ws2"), "-u", "alice", "-c", "alice-ws2",
                        "-P", port, "-l", Path("list2.xml")},
                       "ws2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(other));
  const auto second = [&](const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "alice-ws2";
    o.dir = "ws2";
    o.streams = true;
    const std::string saved = port;
    port = "localhost:" + std::to_string(other);
    const QxResult result = Qx(command, o);
    port = saved;
    EXPECT_EQ(result.status, 0) << command[0] << ": " << result.out << result.err;
  };
  second({"remote", "-p", port});
  second({"integ", "//remote/depot/main/...", "//mirrors/main/..."});
  const std::string secondRoot = rootOf(name);
  ASSERT_EQ(secondRoot, Path("ws2"));

  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "a\n"}}, true));
  r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Central client " + name + " on central server " + port +
                                          " is another sandbox's now: it is left as it is"))
      << r.out << r.err;
  EXPECT_EQ(Print("//mirrors/main/a.txt"), "a\n");
  EXPECT_EQ(rootOf(name), secondRoot);
  std::string own;
  for (const auto& c : CentralRecords({"clients"}))
    if (c.count("Root") && c.at("Root") == ws) own = c.at("client");
  EXPECT_FALSE(own.empty());
  EXPECT_NE(own, name);

  r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Client " + own + " deleted.")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "Client " + name + " deleted.")) << r.out << r.err;
  EXPECT_EQ(rootOf(name), secondRoot);
  EXPECT_EQ(rootOf(own), "");
}

// Central's stream edited to leave paths out under the sandbox's work: a
// file she has open there and one she submitted in the development stream
// and has not copied up. The pull names the paths and both files; while
// one is open the mirror keeps the paths, so that she can still submit or
// shelve it; once nothing is open the paths leave the mirror, named again.
TEST_F(PullEndToEnd, PathsCentralLeavesOutAreNamedWithTheWorkUnderThem) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(
      {{"src/f051.txt", "f051\n"}, {"src/f053.txt", "f053\n"}, {"src/keep.txt", "keep\n"}}, true));
  ASSERT_EQ(Sandboxed({"pull", "//mirrors/main"}).status, 0);
  ASSERT_EQ(Sandboxed({"populate", "//mirrors/main/...", "//mirrors/dev/..."}).status, 0);
  ASSERT_EQ(Sandboxed({"switch", "//mirrors/dev"}).status, 0);
  for (const char* f : {"src/f053.txt", "src/f051.txt"}) {
    ASSERT_EQ(Sandboxed({"edit", f}).status, 0);
    chmod((ws + "/" + f).c_str(), 0644);
    WriteFile(std::string("ws/") + f, std::string("hers ") + f + "\n");
    if (std::string(f) == "src/f053.txt") {
      ASSERT_EQ(Sandboxed({"submit", "-d", "her f053"}).status, 0);
    }
  }
  CentralOk({"stream", "-i"}, "Stream: //depot/main\nOwner: alice\nName: main\nParent: none\n"
                              "Type: mainline\nPaths:\n\tshare ...\n\texclude src/f05*\n");
  const std::string paths = Sandboxed({"stream", "-o", "//mirrors/main"}).out;

  QxResult r = Sandboxed({"pull"});
  const std::string said = r.out + r.err;
  EXPECT_TRUE(Contains(said, "Central stream //depot/main now leaves out //mirrors/main/src/f05*")) << said;
  EXPECT_TRUE(Contains(said, "//mirrors/dev/src/f051.txt - opened in alice-ws, under a path central now leaves out."))
      << said;
  EXPECT_TRUE(Contains(said, "//mirrors/dev/src/f053.txt - differs from //mirrors/main")) << said;
  EXPECT_TRUE(Contains(said, "//mirrors/main keeps the paths central stream //depot/main now leaves out")) << said;
  EXPECT_EQ(Sandboxed({"stream", "-o", "//mirrors/main"}).out, paths);
  // Hers to submit where she is.
  EXPECT_TRUE(Contains(Sandboxed({"opened"}).out, "//mirrors/dev/src/f051.txt")) ;
  r = Sandboxed({"submit", "-d", "her f051"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Print("//mirrors/dev/src/f051.txt"), "hers src/f051.txt\n");

  r = Sandboxed({"pull"});
  const std::string after = r.out + r.err;
  EXPECT_TRUE(Contains(after, "Central stream //depot/main now leaves out //mirrors/main/src/f05*")) << after;
  EXPECT_TRUE(Contains(after, "//mirrors/dev/src/f051.txt - differs from //mirrors/main")) << after;
  EXPECT_FALSE(Contains(after, "keeps the paths")) << after;
  EXPECT_TRUE(Contains(Sandboxed({"stream", "-o", "//mirrors/main"}).out, "exclude src/f05*"));
  EXPECT_EQ(Print("//mirrors/main/src/keep.txt"), "keep\n");
}

// A pass's record that reads whole line by line but holds a field its
// command never writes (a change number that is none, a field missing)
// is kept and named by the contact's settle; the pull that follows does
// not take it as settled, nor write its own record over it.
TEST_F(PullEndToEnd, ADamagedPassRecordIsNeverWrittenOverByTheNextPass) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const std::string record = sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.note";
  const std::vector<std::vector<std::string>> damaged = {
      {"command pull", "user qxsandbox", "client qxsandbox-client", "local 0"},
      {"command pull", "user qxsandbox", "client qxsandbox-client", "making x"},
      {"command pull", "user qxsandbox", "client qxsandbox-client", "making -5"},
      {"command pull", "user qxsandbox", "local 12"},
  };
  int round = 0;
  for (const auto& lines : damaged) {
    SCOPED_TRACE(lines.back());
    const std::string file = "d" + std::to_string(++round) + ".txt";
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{file, file + "\n"}}, true));
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    text += "end " + std::to_string(lines.size()) + "\n";
    WriteFile(record.substr(home.size() + 1), text);
    chmod(record.c_str(), 0600);
    const QxResult r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_TRUE(Contains(r.out + r.err, record + " of a pull cut short is damaged")) << r.out << r.err;
    EXPECT_EQ(ReadFile(record.substr(home.size() + 1)), text) << r.out << r.err;
    EXPECT_EQ(Print("//mirrors/main/" + file), "") << r.out << r.err;
    unlink(record.c_str());
  }
}

// A pass's record copied in from another sandbox (whole, its mark that
// sandbox's) is named by the contact's settle and refused by the pull,
// which neither takes it as settled nor writes over it.
TEST_F(PullEndToEnd, APassRecordOfAnotherSandboxIsNeverTakenByTheNextPass) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"new.txt", "new\n"}}, true));
  const std::string record = sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.note";
  const std::string counter = Sandboxed({"counter", "change"}).out;
  const std::string text = "command pull\nuser qxsandbox\nclient qxsandbox-client\nmaking " +
                           counter.substr(0, counter.find('\n')) +
                           "\nsandbox 0123456789abcdef0123456789abcdef\nend 5\n";
  WriteFile(record.substr(home.size() + 1), text);
  chmod(record.c_str(), 0600);
  const QxResult r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CountOf(r.out + r.err, record + " of a pull was written by another sandbox"), 1u) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The record " + record + " of an earlier pull")) << r.out << r.err;
  EXPECT_EQ(ReadFile(record.substr(home.size() + 1)), text) << r.out << r.err;
  EXPECT_EQ(Print("//mirrors/main/new.txt"), "") << r.out << r.err;
}

// A record whose lock another process holds when the pass looks for it
// (a settle elsewhere) is not taken, and is still there once the pass has
// its lock: the pass leaves it as it is rather than write its own over it.
TEST_F(PullEndToEnd, APassNeverWritesOverARecordItFindsOnceItHoldsItsLock) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"new.txt", "new\n"}}, true));
  const std::string record = sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.note";
  const std::string lock = sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.lock";
  const std::string text = "command pull\nuser qxsandbox\nclient qxsandbox-client\nmaking x\nend 4\n";
  WriteFile(record.substr(home.size() + 1), text);
  chmod(record.c_str(), 0600);
  const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  QxResult r;
  std::atomic<bool> done(false);
  std::thread run([&] {
    r = Sandboxed({"pull", "//mirrors/main"});
    done = true;
  });
  // The limit only ends a pull that hangs; neither outcome bets on it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool waited = false;
  while (!(waited = FlockWaitedFor(lock)) && !done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  close(held);
  run.join();
  EXPECT_TRUE(waited) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "The record " + record + " of an earlier pull")) << r.out << r.err;
  EXPECT_EQ(ReadFile(record.substr(home.size() + 1)), text) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending", "-c", "qxsandbox-client"}).out, "");
}

TEST_F(PullEndToEnd, AChangeOnlyUnderACentralImportIsPulledIntoTheImportStream) {
  // //depot/main imports //depot/lib, whose files come through the import
  // branch into the sandbox's import stream.
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  CentralOk({"stream", "-i"}, "Stream: //depot/lib\nOwner: alice\nName: lib\nParent: none\n"
                              "Type: mainline\nPaths:\n\tshare ...\n");
  mkdir(Path("lws").c_str(), 0700);
  CentralOk({"client", "-i"}, "Client: lws\nOwner: alice\nRoot: " + Path("lws") + "\nStream: //depot/lib\n", "lws");
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"x.txt", "lib one\n"}}, true, "lws"));
  CentralOk({"stream", "-i"}, "Stream: //depot/main\nOwner: alice\nName: main\nParent: none\n"
                              "Type: mainline\nPaths:\n\tshare ...\n\timport lib/... //depot/lib/...\n");
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"own.txt", "own\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  QxResult r = ViaSandbox({"remote", "-p", port});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string imported = Sandboxed({"files", "//import/..."}).out;
  ASSERT_TRUE(Contains(imported, "/x.txt#1")) << imported << Sandboxed({"branches"}).out;
  const std::string xFile = imported.substr(0, imported.find('#'));

  r = Sandboxed({"pull", "//streams/main"});
  EXPECT_TRUE(Contains(r.out, "//streams/main - all revision(s) already integrated.")) << r.out << r.err;
  // Nothing under the mirror's own paths moves.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"x.txt", "lib two\n"}}, false, "lws"));
  r = Sandboxed({"pull", "//streams/main"});
  EXPECT_TRUE(Contains(r.out, "//streams/main pulled.")) << r.out << r.err;
  EXPECT_EQ(Print(xFile), "lib two\n") << xFile;
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
}

// A case-sensitive central server holding case twins beside a sandbox
// that is not: the sandbox holds one of them, names the other as set
// aside, counts only what it copies, and a later pull with nothing else
// new counts nothing.
class PullCaseTwins : public PullEndToEnd {
 protected:
  PullCaseTwins() { serverOptions = {"-C0"}; }
};

// Twins at each level of a path (the file's own name, its folder, the
// folder above): of each pair the mirror holds one with its own text, and
// the other is named by central's path, as the first mirror names it.
TEST_F(PullCaseTwins, EachTwinSetAsideIsNamedAndOnlyCopiedFilesAreCounted) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"d/README", "d/readme"}, {"E/x.txt", "e/x.txt"}, {"g/H/y.txt", "g/h/y.txt"}};
  Files files = {{"b.txt", "b\n"}};
  for (const auto& p : pairs) {
    files.push_back({p.first, p.first + "\n"});
    files.push_back({p.second, p.second + "\n"});
  }
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
  const std::string skipped = "Case conflict: file skipped - ";
  // The twins' warnings leave the pull a success.
  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CountOf(r.out + r.err, skipped), pairs.size()) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Copying 4 files from '//remote/depot/main/...' to '//mirrors/main'.")) << r.out;
  EXPECT_TRUE(Contains(r.out, "//mirrors/main pulled.")) << r.out;
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.second);
    // The one named is central's file the mirror lacks.
    const bool firstNamed = Contains(r.out + r.err, skipped + "//depot/main/" + p.first + "\n");
    const bool secondNamed = Contains(r.out + r.err, skipped + "//depot/main/" + p.second + "\n");
    ASSERT_NE(firstNamed, secondNamed) << r.out << r.err;
    const std::string held = firstNamed ? p.second : p.first;
    EXPECT_EQ(Print("//mirrors/main/" + held), held + "\n");
  }
  EXPECT_EQ(Print("//mirrors/main/b.txt"), "b\n");

  for (int i = 0; i < 2; ++i) {
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_FALSE(Contains(r.out, "Copying ")) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "//mirrors/main - all revision(s) already integrated.")) << r.out << r.err;
  }
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
}

// A twin set aside stays set aside, and named at every pull while central
// holds it: an edit of the twin, a third spelling added later (which the
// local server takes for the file it holds, and does not copy) and its
// edits, a pull that brings nothing; the file the mirror holds keeps its
// own text.
TEST_F(PullCaseTwins, ATwinSetAsideStaysSetAsideAtEveryPull) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"README", "upper\n"}, {"readme", "lower\n"}}, true));
  const std::string skipped = "Case conflict: file skipped - //depot/main/";
  QxResult r = Sandboxed({"pull", "//mirrors/main"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(CountOf(r.out + r.err, skipped), 1u) << r.out << r.err;
  // Which of the two the mirror holds is its first copy's choice.
  const std::string held = Contains(r.out + r.err, skipped + "readme") ? "README" : "readme";
  const std::string text = Print("//mirrors/main/" + held);
  ASSERT_EQ(text, held == "README" ? "upper\n" : "lower\n");
  const std::string twin = held == "README" ? "readme" : "README";

  const struct {
    std::vector<std::pair<std::string, std::string>> files;  // none: a pull with nothing new
    bool add;
    std::vector<std::string> named;
  } rounds[] = {
      {{}, false, {twin}},
      {{{"Readme", "third\n"}}, true, {twin, "Readme"}},
      {{{twin, "twin edited\n"}}, false, {twin, "Readme"}},
      {{{"Readme", "third edited\n"}, {twin, "twin again\n"}}, false, {twin, "Readme"}},
      {{}, false, {twin, "Readme"}},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.named.back() + " " + std::to_string(round.files.size()));
    if (!round.files.empty()) {
      ASSERT_NO_FATAL_FAILURE(CentralSubmit(round.files, round.add));
    }
    r = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(CountOf(r.out + r.err, skipped), round.named.size()) << r.out << r.err;
    for (const std::string& name : round.named)
      EXPECT_EQ(CountOf(r.out + r.err, skipped + name + "\n"), 1u) << name << "\n" << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "integrate from")) << r.out << r.err;
    EXPECT_EQ(Print("//mirrors/main/" + held), text);
    EXPECT_EQ(Central({"print", "-q", "//depot/main/" + held}).out, text);
    EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
  }
}

TEST_F(PullEndToEnd, TheSchedulerPullsWhenItsIntervalHasPassed) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  mkdir(Path("cws").c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"s.txt", "scheduled\n"}}, true));
  const long long twoHoursAgo =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      7200;
  ASSERT_EQ(Sandboxed({"counter", "-f", "qxsandbox_schedule_copy", "1"}).status, 0);
  ASSERT_EQ(Sandboxed({"counter", "-f", "qxsandbox_schedule_copy_last", std::to_string(twoHoursAgo)}).status, 0);

  QxResult r = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitRefuses(brokerPort));
  r = Sandbox({"start", "-r", sbRoot});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));

  // The first cycle runs as soon as the scheduler starts. Its log says
  // when the pull begins, which is cheap to watch; each print is a
  // command through the broker, so they wait for that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         !Contains(ReadRootFile("qxsandbox.scheduler.log"), "sand_u qx pull -a"))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string printed;
  while (std::chrono::steady_clock::now() < deadline) {
    printed = Print("//mirrors/main/s.txt");
    if (printed == "scheduled\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(printed, "scheduled\n");
  const std::string log = ReadRootFile("qxsandbox.scheduler.log");
  EXPECT_TRUE(Contains(log, "start operation qxsandbox_schedule_copy")) << log;
  EXPECT_TRUE(Contains(log, "sand_u qx pull -a")) << log;
  EXPECT_NE(Sandboxed({"counter", "qxsandbox_schedule_copy_last"}).out, std::to_string(twoHoursAgo) + "\n");
  // The scheduled pull may still run (its shelf sweep) when the teardown
  // stops the sandbox: cut short, it leaves no temporary file behind.
}

// The broker's process group killed (kill -9) in the copy of a pull into
// the mirror, by a trigger of the local server as the copy's change goes
// in: the client's own pull, and the pull a merge down runs first. The
// copy's change, left pending with the mirror's files open, blocks no
// later pull: the next contact takes it back, said as it goes, and the
// pull run again (the merge down too) brings the central change.
TEST_F(PullEndToEnd, APullKilledInItsCopyLeavesNothingThatBlocksTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_EQ(Sandboxed({"populate", "//mirrors/main/...", "//mirrors/dev/..."}).status, 0);
  ASSERT_EQ(Sandboxed({"switch", "//mirrors/dev"}).status, 0);
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  WriteBrokerGroupKiller("kill.sh");
  // The copy's submit fails too, as it would with no broker to answer
  // its content trigger.
  WriteFile("cut.sh", "/bin/sh " + Path("kill.sh") + "\nexit 1\n");
  const struct {
    const char* name;
    std::vector<std::string> command;
  } cuts[] = {
      {"pull", {"pull"}},
      {"mergedown", {"mergedown"}},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string file = "cut" + std::to_string(++round) + ".txt";
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{file, "central " + file + "\n"}}, true));
    ASSERT_EQ(Sandboxed({"triggers", "-i"},
                        triggers + "\tcut change-submit //mirrors/main/... \"/bin/sh " + Path("cut.sh") + "\"\n")
                  .status,
              0);
    EXPECT_NE(Sandboxed(cut.command).status, 0);
    ASSERT_TRUE(WaitBrokerGroupKilled("kill.sh"));
    QxResult r = Sandbox({"start", "-r", sbRoot});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);

    r = Sandboxed(cut.command);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Print("//mirrors/main/" + file), "central " + file + "\n");
    if (std::string(cut.name) == "mergedown") {
      EXPECT_EQ(Print("//mirrors/dev/" + file), "central " + file + "\n");
      EXPECT_EQ(ReadFile("ws/" + file), "central " + file + "\n");
    }
    EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
    EXPECT_TRUE(Contains(Sandboxed({"opened", "-a"}).err, "not opened")) << Sandboxed({"opened", "-a"}).out;
    EXPECT_FALSE(std::filesystem::exists(sbRoot + "/qxsandbox.pull.mark"));
  }
}

// A pull cut while the local server submits its copy, by a kill of the
// broker's process group or of the local server itself: whatever the
// submit had reached, the start takes the copy back by the number its
// record names and says so, or the submit went in; nothing of it stays
// pending or open, and the next pull copies what is missing.
TEST_F(PullEndToEnd, APullCutWhileItsCopyIsSubmittedLeavesNothingPending) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  const std::string triggers = Sandboxed({"triggers", "-o"}).out;
  WriteBrokerGroupKiller("kill.sh");
  WriteLocalServerKiller("killqxd.sh");
  const struct {
    const char* name;
    const char* script;  // run by the copy's change-submit trigger
  } cuts[] = {
      {"the broker's group killed", "kill.sh"},
      {"the local server killed", "killqxd.sh"},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string file = "cut" + std::to_string(++round) + ".txt";
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{file, "central " + file + "\n"}}, true));
    ASSERT_EQ(Sandboxed({"triggers", "-i"},
                        triggers + "\tcut change-submit //mirrors/main/... \"/bin/sh " + Path(cut.script) + "\"\n")
                  .status,
              0);
    EXPECT_NE(Sandboxed({"pull", "//mirrors/main"}).status, 0);
    // The pull ends once the process serving it is gone; the script may
    // still be on its way to the rest.
    if (std::string(cut.script) == "kill.sh") {
      ASSERT_TRUE(WaitBrokerGroupKilled("kill.sh"));
    } else {
      ASSERT_TRUE(WaitLocalServerKilled("killqxd.sh"));
    }
    const QxResult started = Sandbox({"start", "-r", sbRoot});
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    ASSERT_TRUE(AliceTicketForLocalPort());
    // No contact yet: the start settled it, and said so.
    EXPECT_TRUE(Contains(started.out, "; the change was taken back, and the next pull copies what it held."))
        << started.out;
    EXPECT_EQ(ViaLocal({"changes", "-s", "pending", "-c", "qxsandbox-client"}).out, "") << started.out;
    EXPECT_TRUE(Contains(ViaLocal({"opened", "-a"}).err, "not opened")) << ViaLocal({"opened", "-a"}).out;
    ASSERT_EQ(Sandboxed({"triggers", "-i"}, triggers).status, 0);
    const QxResult pulled = Sandboxed({"pull", "//mirrors/main"});
    EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
    EXPECT_EQ(Print("//mirrors/main/" + file), "central " + file + "\n");
    EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
  }
}

// An older broker's pass or merge into a child left a mark that names no
// change, written just before it made its one: that change, by number, is
// taken back at the next contact; another of the service client made
// before the mark, though its description reads like the command's, is
// left as it is. The mark is read once.
TEST_F(PullEndToEnd, AnOlderServiceMarkTakesBackOnlyTheChangeMadeAfterIt) {
  // The contact is the settle: a scheduler's meanwhile would read the mark
  // first, or hold the settle while the contact goes on without it.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(SandboxWithMirror());
  ASSERT_TRUE(AliceTicketForLocalPort());
  // The service client is its user's alone, as the command used it.
  QxOptions service;
  service.user = "qxsandbox";
  service.answers = Sand::ReadSecrets(sbRoot).servicePassword + "\n";
  const QxResult login = ViaLocal({"login"}, service);
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  service.answers.clear();
  service.client = "qxsandbox-client";
  auto make = [&](const std::string& description) {
    service.input = "Change: new\nDescription:\n\t" + description + "\n";
    const QxResult r = ViaLocal({"change", "-i"}, service);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out.size() > 7 ? std::atoi(r.out.c_str() + 7) : 0;
  };
  auto timeOf = [&](int change) {
    QxOptions tagged;
    tagged.tagged = true;
    const QxResult r = ViaLocal({"describe", "-s", std::to_string(change)}, tagged);
    const size_t at = r.out.find("... time ");
    return at == std::string::npos ? 0LL : std::atoll(r.out.c_str() + at + 9);
  };
  auto pending = [&] { return ViaLocal({"changes", "-s", "pending", "-c", "qxsandbox-client"}).out; };
  const struct {
    const char* mark;
    const char* description;
    const char* record;
    const char* told;  // what the contact says of the change taken back, after its number
  } marks[] = {
      {"qxsandbox.pull.mark", "Copy central to mirror stream //mirrors/main.", "pull",
       "; the change was taken back"},
      {"qxsandbox.mergedown.mark", "Merge mirror to local.", "childmerge", "; the change was taken back"},
  };
  for (const auto& m : marks) {
    SCOPED_TRACE(m.mark);
    const int before = make(m.description);
    ASSERT_GT(before, 0);
    const long long made = timeOf(before);
    ASSERT_GT(made, 0);
    // The mark a second after that change, the command's change from then on.
    const std::string mark = sbRoot + "/" + m.mark;
    WriteFile(std::string("ws/.qxsandbox/") + m.mark, ".");
    const struct timespec times[2] = {{made + 1, 0}, {made + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
    for (int i = 0; i < 300 && std::time(nullptr) <= made; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int cut = make(m.description);
    ASSERT_GT(cut, before);
    ASSERT_GE(timeOf(cut), made + 1);

    const QxResult contact = Sandboxed({"info"});
    EXPECT_EQ(contact.status, 0) << contact.out << contact.err;
    EXPECT_TRUE(Contains(contact.out + contact.err, "change " + std::to_string(cut) + m.told))
        << contact.out << contact.err;
    const std::string left = pending();
    EXPECT_TRUE(Contains(left, "Change " + std::to_string(before) + " ")) << left;
    EXPECT_FALSE(Contains(left, "Change " + std::to_string(cut) + " ")) << left;
    EXPECT_FALSE(std::filesystem::exists(mark));
    EXPECT_FALSE(std::filesystem::exists(sbRoot + "/qxsandbox." + m.record + ".qxsandbox@qxsandbox-client.note"));
    // Read once: a second contact leaves the older change alone too.
    Sandboxed({"info"});
    EXPECT_TRUE(Contains(pending(), "Change " + std::to_string(before) + " "));
    // Gone before the next row, whose settle would take it otherwise.
    ViaLocal({"change", "-d", std::to_string(before)}, service);
    ASSERT_FALSE(Contains(pending(), "Change " + std::to_string(before) + " "));
  }
}

}  // namespace
