// Copies, integrations, merges and populates between a central server and a
// sandbox as the sandbox's user meets them: a real broker and its local
// server beside the central qxd, whose //depot/main the user mirrors with
// "integ" and works on in a development child; the change goes up into the
// mirror and central changes come down through it. One sandbox for each
// story, as each stage builds on the last.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/file.h"
#include "tests/sandbox/harness/sandboxtest.h"

namespace {


class IntegEndToEnd : public SandboxTest {
 protected:
  IntegEndToEnd() { serverOptions = {"-C0"}; }
  // The first mirrors' lock files the sandbox root holds, by name.
  std::vector<std::string> FirstMirrorLocks() {
    std::vector<std::string> locks;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(sbRoot, ignored)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("qxsandbox.firstmirror.", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".lock")
        locks.push_back(name);
    }
    return locks;
  }
  QxResult LocalOk(const std::vector<std::string>& command, const std::string& input = "") {
    const QxResult r = Sandboxed(command, input);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  // The central streams depot "depot" with //depot/main and its workspace
  // cws, and the classic depot "classic" with its workspace cls.
  void CentralDepots() {
    CentralStream();
    CentralOk({"depot", "-i"}, "Depot: classic\nType: local\nMap: classic/...\n");
    mkdir(Path("cls").c_str(), 0700);
    CentralOk({"client", "-i"},
              "Client: cls\nOwner: alice\nRoot: " + Path("cls") + "\nView:\n\t//classic/... //cls/...\n",
              "cls");
  }
  // A central stream of //depot with its own workspace <name>-ws holding
  // the files.
  void CentralStreamWith(const std::string& name, const Files& files) {
    const std::string client = name + "-ws";
    CentralOk({"stream", "-i"}, "Stream: //depot/" + name + "\nOwner: alice\nName: " + name +
                                    "\nParent: none\nType: mainline\nPaths:\n\tshare ...\n");
    mkdir(Path(client).c_str(), 0700);
    CentralOk(
        {"client", "-i"},
        "Client: " + client + "\nOwner: alice\nRoot: " + Path(client) + "\nStream: //depot/" + name + "\n",
        client);
    CentralSubmit(files, true, client);
  }
  // The "View" lines of a local branch.
  std::string BranchView(const std::string& branch) {
    const std::string form = Sandboxed({"branch", "-o", branch}).out;
    const size_t at = form.find("\nView:\n");
    if (at == std::string::npos) return "";
    std::string view = form.substr(at + 7);
    while (view.size() > 1 && view.compare(view.size() - 2, 2, "\n\n") == 0) view.pop_back();
    return view;
  }
  std::string Said(const QxResult& r) { return r.out + r.err; }
  std::string Print(const std::string& file) { return Sandboxed({"print", "-q", file}).out; }
  std::string CentralPrint(const std::string& file) { return Central({"print", "-q", file}).out; }
  std::string ClientStream() { return TaggedField(Sandboxed({"client", "-o"}, "", true).out, "Stream"); }
  std::string StreamField(const std::string& stream, const std::string& field) {
    return TaggedField(Sandboxed({"stream", "-o", stream}, "", true).out, field);
  }
  // A new numbered pending change of the workspace.
  std::string NewChange() {
    const std::string made = LocalOk({"change", "-i"},
                                     "Change: new\nClient: alice-ws\nUser: alice\n"
                                     "Status: new\nDescription:\n\tup\n")
                                 .out;
    EXPECT_EQ(made.rfind("Change ", 0), 0u) << made;
    return made.substr(7, made.find(' ', 7) - 7);
  }
  std::string Counter(const std::string& name) {
    return TaggedField(Sandboxed({"counter", name}, "", true).out, "value");
  }

  // A mirror of //depot/main, a development child populated from it, the
  // child's work copied up and a central change merged down.
  void StreamMirrorStory() {
    const Files files = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"sub/c.txt", "gamma\n"}};
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
    // The mirror follows the central stream and holds its files.
    QxResult r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(StreamField("//streams/main", "Owner"), "qxsandbox");
    EXPECT_EQ(StreamField("//streams/main", "Type"), "mainline");
    for (const auto& f : files)
      EXPECT_EQ(Print("//streams/main/" + f.first), CentralPrint("//depot/main/" + f.first)) << f.first;
    // The empty first stream gave way, and the user is told what next.
    EXPECT_EQ(Sandboxed({"streams", "//streams/local"}).out, "");
    EXPECT_TRUE(Contains(r.out, "//streams/local held no files and was deleted; the clients on it are on no stream "
                                "now. To work on the mirror, make a development stream of it: qx populate "
                                "//streams/main/... //streams/dev/..."))
        << r.out << r.err;

    // A development child made and entered by populate.
    r = Sandboxed({"populate", "//streams/main/...", "//streams/dev/..."});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(StreamField("//streams/dev", "Type"), "development");
    EXPECT_EQ(StreamField("//streams/dev", "Parent"), "//streams/main");
    EXPECT_EQ(ClientStream(), "//streams/dev");
    for (const auto& f : files) EXPECT_EQ(Print("//streams/dev/" + f.first), f.second) << f.first;

    // The child's work copied up waits, opened on the mirror, for the submit.
    LocalOk({"edit", "a.txt"});
    chmod(Path("ws/a.txt").c_str(), 0644);
    WriteFile("ws/a.txt", "alpha dev\n");
    LocalOk({"submit", "-d", "dev work"});
    r = Sandboxed({"copy", "//streams/dev/...", "//streams/main/..."});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ClientStream(), "//streams/main");
    EXPECT_TRUE(Contains(Sandboxed({"opened"}).out, "//streams/main/a.txt#1 - integrate default change"))
        << Sandboxed({"opened"}).out;
    EXPECT_EQ(Counter("qxsb_task_streams_main"), "//streams/dev");
    LocalOk({"revert", "//..."});
    LocalOk({"switch", "//streams/dev"});

    // A central change comes down: the merge pulls the mirror first.
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", "beta central\n"}}, false));
    r = Sandboxed({"merge", "//streams/main/...", "//streams/dev/..."});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Print("//streams/main/b.txt"), "beta central\n");
    EXPECT_EQ(ClientStream(), "//streams/dev");
    EXPECT_TRUE(Contains(Sandboxed({"opened"}).out, "//streams/dev/b.txt#1 - integrate default change"))
        << Sandboxed({"opened"}).out;
    LocalOk({"resolve", "-am"});
    LocalOk({"submit", "-d", "merged down"});
    EXPECT_EQ(Print("//streams/dev/b.txt"), "beta central\n");

    // A copy up into a numbered change that leaves a file to resolve is
    // undone: only the files it opened are reverted, and the change goes
    // only when that leaves it empty. A client with its own work open on
    // the mirror stays there, as leaving would revert that work.
    LocalOk({"edit", "b.txt"});
    chmod(Path("ws/b.txt").c_str(), 0644);
    WriteFile("ws/b.txt", "beta dev\n");
    LocalOk({"submit", "-d", "dev again"});
    LocalOk({"switch", "//streams/main"});
    std::string change = NewChange();
    // The broker refuses edits in a mirror; work still comes to be open
    // there when a client opens it on the local server itself.
    ASSERT_TRUE(AliceTicketForLocalPort());
    QxResult opened = ViaLocal({"edit", "-c", change, "sub/c.txt"});
    ASSERT_EQ(opened.status, 0) << Said(opened);
    r = Sandboxed({"integrate", "-f", "-c", change, "//streams/dev/...", "//streams/main/..."});
    EXPECT_TRUE(Contains(Said(r), "//streams/main - Manual resolve intervention required.")) << Said(r);
    EXPECT_EQ(ClientStream(), "//streams/main");
    EXPECT_EQ(Sandboxed({"opened", "-a"}).out,
              "//streams/main/sub/c.txt#1 - edit change " + change + " (text) by alice@alice-ws\n");
    LocalOk({"revert", "//..."});
    LocalOk({"change", "-d", change});
    LocalOk({"switch", "//streams/dev"});

    change = NewChange();
    r = Sandboxed({"integrate", "-f", "-c", change, "//streams/dev/...", "//streams/main/..."});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(Said(r), "//streams/main - Manual resolve intervention required.")) << Said(r);
    EXPECT_EQ(Counter("qxsandbox_prev_copy_changelist"), change);
    EXPECT_EQ(ClientStream(), "//streams/dev");
    EXPECT_EQ(Sandboxed({"opened", "-a"}).out, "");
    EXPECT_FALSE(Contains(Sandboxed({"changes", "-s", "pending"}).out, "Change " + change + " ")) << change;

    // Refusals that leave the sandbox as it was.
    const struct {
      std::vector<std::string> command;
      std::string said;
    } refused[] = {
        {{"integ", "//remote/depot/main/a/...", "//streams/new/..."},
         "Central server stream path must be three elements followed by ...: //remote/depot/stream/..."},
        {{"integ", "//remote/depot/none/...", "//streams/new/..."},
         "Central server stream //depot/none not found."},
        {{"integ", "//remote/depot/main/...", "//streams/new/sub/..."},
         "Mirror stream path must be two elements followed by ...: //streams/mirror/..."},
        {{"integ", "//remote/depot/main/...", "//streams/dev/..."},
         "Direct integration to or from remote depot prohibited\nexcept to create a new mirror stream."},
        {{"integ", "//remote/classic/...", "//streams/main/..."},
         "Mirror stream '//streams/main' cannot be modified: it is already associated with a central server "
         "stream."},
        {{"integ", "//remote/depot/main/...", "//streams/main/..."},
         "Cannot add a central server stream to an existing mirror stream."},
        {{"copy", "-r", "-S", "//streams/main", "-P", "//remote/depot"},
         "Usage: qx copy [-b branch | remote_path mirror_path]"},
    };
    for (const auto& c : refused) {
      r = Sandboxed(c.command);
      EXPECT_NE(r.status, 0) << c.command[1];
      EXPECT_TRUE(Contains(Said(r), c.said)) << c.command[1] << " " << c.command.back() << "\n" << Said(r);
    }
    EXPECT_EQ(Sandboxed({"streams", "//streams/new"}).out, "");
  }

  // Classic mirrors made and widened, a mirror of case twins and one of a
  // stream only its central owner may submit to.
  void ClassicMirrorStory() {
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"x/a.txt", "xa\n"}, {"y/b.txt", "yb\n"}}, true, "cls"));
    ASSERT_NO_FATAL_FAILURE(CentralStreamWith("twins", {{"Doc.txt", "upper\n"}, {"doc.txt", "lower\n"}}));
    ASSERT_NO_FATAL_FAILURE(CentralStreamWith("owned", {{"o.txt", "owned\n"}}));
    // Only its owner may submit there now.
    CentralOk({"stream", "-f", "-i"},
              "Stream: //depot/owned\nOwner: bob\nName: owned\nParent: none\n"
              "Type: mainline\nOptions: ownersubmit unlocked notoparent nofromparent\n"
              "Paths:\n\tshare ...\n");
    // A new classic mirror's paths are each a file or a folder and one
    // wildcard, the target ending as the source does, the form its record
    // of a cut run holds: others are refused before anything is made.
    const struct {
      std::vector<std::string> paths;
      std::string said;
    } refused[] = {
        {{"//remote/classic/x/...a", "//classic/main/x/..."}, "Central server path of a new mirror must be"},
        {{"//remote/classic/*/...", "//classic/main/x/..."}, "Central server path of a new mirror must be"},
        {{"//remote/classic/x/a.txt", "//classic/main/x/..."}, "Mirror stream path of a new mirror must be"},
        {{"//remote/classic/x/...", "//classic/main/x/...a"}, "Mirror stream path of a new mirror must be"},
        {{"//remote/classic/x/...", "//classic/main/%%1/..."}, "Mirror stream path of a new mirror must be"},
        {{"//remote/classic/x/*", "//classic/main/x/..."}, "Mirror stream path of a new mirror must be"},
    };
    for (const auto& c : refused) {
      const QxResult no = Sandboxed({"integ", c.paths[0], c.paths[1]});
      EXPECT_NE(no.status, 0) << c.paths[0] << " " << c.paths[1];
      EXPECT_TRUE(Contains(Said(no), c.said)) << c.paths[0] << " " << c.paths[1] << "\n" << Said(no);
    }
    EXPECT_EQ(Sandboxed({"depots"}).out.find("Depot classic "), std::string::npos);
    // A classic mirror in a depot the sandbox does not have yet.
    QxResult r = Sandboxed({"integ", "//remote/classic/x/...", "//classic/main/x/..."});
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_EQ(TaggedField(Sandboxed({"depot", "-o", "classic"}, "", true).out, "Type"), "stream");
    EXPECT_TRUE(Contains(Sandboxed({"client", "-o", "qxsandbox-client"}).out, "//classic/"))
        << Sandboxed({"client", "-o", "qxsandbox-client"}).out;
    EXPECT_EQ(StreamField("//classic/main", "Owner"), "qxsandbox");
    EXPECT_EQ(ClientStream(), "//classic/main");
    EXPECT_EQ(BranchView("classic_main"), "\t//remote/classic/x/... //classic/main/x/...\n");
    EXPECT_EQ(Print("//classic/main/x/a.txt"), "xa\n");
    EXPECT_EQ(Print("//classic/main/y/b.txt"), "");

    // A further central path joins the mirror; the same one again changes
    // nothing in its view.
    r = Sandboxed({"integ", "//remote/classic/y/...", "//classic/main/y/..."});
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_EQ(Print("//classic/main/y/b.txt"), "yb\n");
    const std::string view = BranchView("classic_main");
    EXPECT_EQ(
        view,
        "\t//remote/classic/x/... //classic/main/x/...\n\t//remote/classic/y/... //classic/main/y/...\n");
    r = Sandboxed({"integ", "//remote/classic/y/...", "//classic/main/y/..."});
    EXPECT_EQ(BranchView("classic_main"), view) << Said(r);

    // Names that differ only in case: one is taken, the other is named.
    LocalOk({"counter", "-f", "qxsandbox_force_case_check", "true"});
    // The warnings give qxrun a failing status; the mirror is made all the same.
    r = Sandboxed({"integ", "//remote/depot/twins/...", "//streams/twins/..."});
    EXPECT_TRUE(Contains(r.err, "Case conflict: file copied  - //depot/twins/Doc.txt\n")) << Said(r);
    EXPECT_TRUE(Contains(r.err, "Case conflict: file skipped - //depot/twins/doc.txt\n")) << Said(r);
    // Only what is copied is counted.
    EXPECT_TRUE(Contains(r.out, "Copying 1 files from '//remote/depot/twins/...' to '//streams/twins'.")) << Said(r);
    EXPECT_EQ(Print("//streams/twins/Doc.txt"), "upper\n");
    const std::string mirrored = Sandboxed({"files", "//streams/twins/..."}).out;
    EXPECT_EQ(mirrored.rfind("//streams/twins/Doc.txt#1 - ", 0), 0u) << mirrored;
    EXPECT_EQ(std::count(mirrored.begin(), mirrored.end(), '\n'), 1) << mirrored;

    // A mirror of a stream only its central owner may submit to says so.
    r = Sandboxed({"integ", "//remote/depot/owned/...", "//streams/owned/..."});
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_TRUE(
        Contains(Said(r), "User 'alice' is not allowed to submit to central parent stream '//depot/owned'."))
        << Said(r);
    EXPECT_EQ(Print("//streams/owned/o.txt"), "owned\n");
  }
};

// The central server tells names apart by case, unlike the sandbox's. The two
// stories have a sandbox each, so that they run side by side.
TEST_F(IntegEndToEnd, StreamMirrorsAreMadeWorkedOnAndKeptInStepWithTheCentralServer) {
  ASSERT_NO_FATAL_FAILURE(CentralDepots());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  ASSERT_NO_FATAL_FAILURE(StreamMirrorStory());
}

TEST_F(IntegEndToEnd, ClassicMirrorsCaseTwinsAndOwnerOnlyStreams) {
  ASSERT_NO_FATAL_FAILURE(CentralDepots());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  ASSERT_NO_FATAL_FAILURE(ClassicMirrorStory());
}

// A first mirror of a central stream with more files than any buffer on the
// way holds: every case twin among them is still named, the mirror holds
// the others, and the switch into it names each file it brings.
TEST_F(IntegEndToEnd, AMirrorOfManyFilesNamesEveryTwinAndItsSwitchEveryFile) {
  ASSERT_NO_FATAL_FAILURE(CentralDepots());
  const int kFiles = 2000, kTwinEvery = 400;
  CentralOk({"stream", "-i"}, "Stream: //depot/many\nOwner: alice\nName: many\nParent: none\n"
                              "Type: mainline\nPaths:\n\tshare ...\n");
  mkdir(Path("many-ws").c_str(), 0700);
  CentralOk({"client", "-i"},
            "Client: many-ws\nOwner: alice\nRoot: " + Path("many-ws") + "\nStream: //depot/many\n", "many-ws");
  std::vector<std::string> add = {"add"};
  std::vector<std::pair<std::string, std::string>> twins;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%04d.txt", i / 100, i);
    add.push_back(name);
    WriteTree("many-ws/" + add.back(), "file " + std::to_string(i) + "\n");
    if (i % kTwinEvery) continue;
    std::string twin = name;
    twin[4] = 'F';
    add.push_back(twin);
    WriteTree("many-ws/" + twin, "twin " + std::to_string(i) + "\n");
    twins.emplace_back(twin, name);
  }
  CentralOk(add, "", "many-ws");
  CentralOk({"submit", "-d", "many"}, "", "many-ws");

  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  LocalOk({"counter", "-f", "qxsandbox_force_case_check", "true"});
  QxResult r = Sandboxed({"integ", "//remote/depot/many/...", "//streams/many/..."});
  // The count is of the files the mirror takes: one of each pair of twins.
  EXPECT_TRUE(Contains(r.out, "Copying " + std::to_string(kFiles) +
                                  " files from '//remote/depot/many/...' to '//streams/many'.\n"))
      << Said(r);
  EXPECT_EQ(CountOf(r.out, "Copying "), 1u) << Said(r);
  EXPECT_EQ(CountOf(r.err, "Case conflict: file copied  - "), twins.size()) << Said(r);
  EXPECT_EQ(CountOf(r.err, "Case conflict: file skipped - "), twins.size()) << Said(r);
  // Of each pair one is taken, the other named as left out.
  std::vector<std::string> taken, left;
  for (const auto& t : twins) {
    const bool firstTaken = Contains(r.err, "Case conflict: file copied  - //depot/many/" + t.first + "\n");
    taken.push_back(firstTaken ? t.first : t.second);
    left.push_back(firstTaken ? t.second : t.first);
    EXPECT_TRUE(Contains(r.err, "Case conflict: file copied  - //depot/many/" + taken.back() + "\n")) << t.first;
    EXPECT_TRUE(Contains(r.err, "Case conflict: file skipped - //depot/many/" + left.back() + "\n")) << t.first;
  }
  const std::string mirrored = Sandboxed({"files", "//streams/many/..."}).out;
  EXPECT_EQ(CountOf(mirrored, "\n"), static_cast<size_t>(kFiles));

  r = Sandboxed({"switch", "//streams/many"});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(CountOf(r.out, " - added as "), static_cast<size_t>(kFiles)) << r.err;
  EXPECT_TRUE(Contains(r.out, "//streams/many/d19/f1999.txt#1 - added as " + Path("ws/d19/f1999.txt") + "\n"));
  // The audit log has each file the switch told, in the order told, after
  // the switch's own entry and before the next command's.
  ASSERT_EQ(Sandboxed({"info"}).status, 0);
  const std::string audit = API::File::ReadText(sbRoot + "/qxsandbox.audit.log");
  size_t at = audit.rfind("user qx switch //streams/many");
  ASSERT_NE(at, std::string::npos) << audit.substr(audit.size() > 2000 ? audit.size() - 2000 : 0);
  const size_t next = audit.find("user qx info", at);
  ASSERT_NE(next, std::string::npos);
  size_t logged = 0;
  std::istringstream told(r.out);
  for (std::string line; std::getline(told, line);) {
    if (!Contains(line, " - added as ")) continue;
    at = audit.find("\nresp " + line + "\n", at);
    ASSERT_LT(at, next) << line;
    ++logged;
  }
  EXPECT_EQ(logged, static_cast<size_t>(kFiles));
  for (size_t i = 0; i < twins.size(); ++i) {
    EXPECT_EQ(access(Path("ws/" + taken[i]).c_str(), F_OK), 0) << taken[i];
    EXPECT_NE(access(Path("ws/" + left[i]).c_str(), F_OK), 0) << left[i];
  }
}

// A first mirror sets aside a file the sandbox cannot hold and counts only
// the files it copies.
TEST_F(IntegEndToEnd, AFirstMirrorCountsOnlyTheFilesItCopies) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  WriteTree("cws/a.txt", "alpha\n");
  WriteTree("cws/b.txt", "beta\n");
  WriteTree("cws/m.res", "resource\n");
  CentralOk({"add", "a.txt", "b.txt"});
  CentralOk({"add", "-t", "resource", "m.res"});
  CentralOk({"submit", "-d", "with a resource file"});
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  const QxResult r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
  EXPECT_TRUE(Contains(Said(r), "Skipping file type 'apple' or 'resource' - ")) << Said(r);
  EXPECT_TRUE(Contains(r.out, "Copying 2 files from '//remote/depot/main/...' to '//streams/main'.")) << Said(r);
  const std::string mirrored = Sandboxed({"files", "//streams/main/..."}).out;
  EXPECT_EQ(std::count(mirrored.begin(), mirrored.end(), '\n'), 2) << mirrored;
}

// A first copy into a new mirror that fails (here a central archive the
// central server cannot read) leaves no half-made mirror behind: no stream,
// branch or central client, the user's client back where it was. The very
// same integ then succeeds once the central server is whole again.
TEST_F(IntegEndToEnd, AFailedFirstCopyLeavesNoMirrorAndTheSameIntegRunsAgain) {
  ASSERT_NO_FATAL_FAILURE(CentralDepots());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"x/a.txt", "xa\n"}}, true, "cls"));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  const struct {
    const char* source;
    const char* target;
    const char* stream;
    const char* archive;  // of the central file, under its root
    const char* file;
    const char* text;
    bool entered;  // a classic mirror puts the client on it
  } mirrors[] = {
      {"//remote/depot/main/...", "//streams/main/...", "//streams/main", "depot/main/a.txt,v",
       "//streams/main/a.txt", "alpha\n", false},
      {"//remote/classic/x/...", "//classic/main/x/...", "//classic/main", "classic/x/a.txt,v",
       "//classic/main/x/a.txt", "xa\n", true},
  };
  for (const auto& m : mirrors) {
    SCOPED_TRACE(m.stream);
    const std::string clientBefore = ClientStream();
    const std::string branchesBefore = Sandboxed({"branches"}).out;
    const std::string centralClientsBefore = Central({"clients"}).out;
    const std::string archive = root + "/" + m.archive;
    ASSERT_EQ(rename(archive.c_str(), (archive + ".away").c_str()), 0) << archive;
    QxResult r = Sandboxed({"integ", m.source, m.target});
    EXPECT_NE(r.status, 0) << Said(r);
    EXPECT_TRUE(Contains(Said(r), "archive access failed")) << Said(r);
    EXPECT_EQ(Sandboxed({"streams", m.stream}).out, "");
    EXPECT_EQ(Sandboxed({"branches"}).out, branchesBefore);
    EXPECT_EQ(Central({"clients"}).out, centralClientsBefore);
    EXPECT_EQ(ClientStream(), clientBefore);
    // Undone, the mirror's lock goes with its record.
    EXPECT_EQ(FirstMirrorLocks(), std::vector<std::string>());
    ASSERT_EQ(rename((archive + ".away").c_str(), archive.c_str()), 0) << archive;

    r = Sandboxed({"integ", m.source, m.target});
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_EQ(FirstMirrorLocks(), std::vector<std::string>());
    EXPECT_EQ(Print(m.file), m.text);
    if (m.entered) {
      EXPECT_EQ(ClientStream(), m.stream);
    }
    EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
    // The next mirror's failure must take the client back here.
    if (!m.entered) LocalOk({"populate", "//streams/main/...", "//streams/dev/..."});
  }
}


// The central server stops right after it made a first mirror's central
// client (a trigger stops it there): the mirror fails and its clean-up
// cannot reach central. The client it made is removed at the next contact:
// the retry's mirror is then the sandbox's one central client, and the
// sandbox's delete, with or without a retry first, leaves none.
TEST_F(IntegEndToEnd, AFirstMirrorCutOffFromCentralLeavesNoCentralClientBehind) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  const auto sandboxClients = [this] {
    std::vector<std::string> names;
    std::istringstream lines(Central({"clients"}).out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Client qxsandbox-alice-", 0) == 0) names.push_back(line.substr(7, line.find(' ', 7) - 7));
    return names;
  };
  const std::vector<std::string> before = sandboxClients();
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retried" : "deleted at once");
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    LocalOk({"remote", "-p", port});
    WriteFile("cut.sh", "#!/bin/sh\nkill -TERM " + std::to_string(ServerPid()) + "\n");
    ASSERT_EQ(chmod(Path("cut.sh").c_str(), 0755), 0);
    CentralOk({"triggers", "-i"}, "Triggers:\n\tcut form-commit client \"" + Path("cut.sh") + "\"\n");
    QxResult r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
    EXPECT_NE(r.status, 0) << Said(r);
    EXPECT_EQ(WaitServerExit(), 0);
    // A central connection stopped inside its trigger may keep the form
    // file it gave the trigger: central's own matter, not the sandbox's.
    std::error_code ignored;
    for (const auto& left : std::filesystem::directory_iterator(TempOf("qxd"), ignored))
      std::filesystem::remove_all(left.path(), ignored);
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    CentralOk({"triggers", "-i"}, "Triggers:\n");
    EXPECT_EQ(sandboxClients().size(), before.size() + 1) << Central({"clients"}).out;

    if (retry) {
      r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
      ASSERT_EQ(r.status, 0) << Said(r);
      EXPECT_EQ(Print("//streams/main/a.txt"), "alpha\n");
      const std::vector<std::string> after = sandboxClients();
      ASSERT_EQ(after.size(), before.size() + 1) << Central({"clients"}).out;
      EXPECT_TRUE(Contains(Sandboxed({"remotes"}).out, after.back())) << Sandboxed({"remotes"}).out;
    }
    r = Sandbox({"delete", "-y", "-r", sbRoot});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(sandboxClients(), before) << Central({"clients"}).out;
  }
}

// The central server stops at the very end of a first mirror (a trigger
// stops it at the central client's second write, once the mirror holds
// every file): the failure names the central server, not the sandbox's,
// and says that the same integ finishes the mirror; run again once central
// is back, it does, the empty first stream and the case twins' report as
// an uncut first mirror leaves them.
TEST_F(IntegEndToEnd, AFirstMirrorCutAtItsEndByACentralStopIsFinishedByTheSameInteg) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}, {"d/README", "upper\n"}, {"d/readme", "lower\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  LocalOk({"counter", "-f", "qxsandbox_force_case_check", "true"});
  CentralOk({"triggers", "-i"}, "Triggers:\n\tcut form-commit client \"" + WriteCentralStopAtSecondRun("cut.sh") + "\"\n");
  QxResult r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
  EXPECT_NE(r.status, 0) << Said(r);
  EXPECT_EQ(WaitServerExit(), 0);
  EXPECT_TRUE(Contains(Said(r), "from central server " + port)) << Said(r);
  EXPECT_FALSE(Contains(Said(r), "QXSandbox server")) << Said(r);
  EXPECT_TRUE(Contains(Said(r), "'qx integ //remote/depot/main/... //streams/main/...' again finishes it.")) << Said(r);
  std::error_code ignored;
  for (const auto& left : std::filesystem::directory_iterator(TempOf("qxd"), ignored))
    std::filesystem::remove_all(left.path(), ignored);
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  CentralOk({"triggers", "-i"}, "Triggers:\n");
  // The cut came once the mirror held its files.
  EXPECT_EQ(Print("//streams/main/a.txt"), "alpha\n");
  // Until it is finished, a contact says so and names the integ.
  const std::string unfinished =
      "Mirror stream //streams/main was left half made when its first copy was cut short; "
      "'qx integ //remote/depot/main/... //streams/main/...' finishes it.";
  for (const char* contact : {"info", "switch", "opened"}) {
    const QxResult told = Sandboxed({contact});
    EXPECT_TRUE(Contains(Said(told), unfinished)) << contact << ": " << Said(told);
  }

  r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
  EXPECT_TRUE(Contains(r.err, "Case conflict: file copied  - //depot/main/d/")) << Said(r);
  EXPECT_TRUE(Contains(r.err, "Case conflict: file skipped - //depot/main/d/")) << Said(r);
  EXPECT_TRUE(Contains(Said(r), "//streams/local held no files and was deleted")) << Said(r);
  EXPECT_EQ(Sandboxed({"streams", "//streams/local"}).out, "");
  EXPECT_EQ(ClientStream(), "");
  EXPECT_EQ(Print("//streams/main/a.txt"), "alpha\n");
  EXPECT_EQ(FirstMirrorLocks(), std::vector<std::string>());
  // Finished, it is a mirror like any other: the same integ is refused,
  // and nothing is said of it any more.
  r = Sandboxed({"integ", "//remote/depot/main/...", "//streams/main/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(Said(r), "Cannot add a central server stream to an existing mirror stream.")) << Said(r);
  EXPECT_FALSE(Contains(Said(Sandboxed({"info"})), "half made"));
}

// A first mirror cut after its record went, before its lock did, leaves
// the lock alone in the root: the next contact's settle removes it, but
// never while another process holds it (that one's command runs).
TEST_F(IntegEndToEnd, AFirstMirrorsLockLeftAloneGoesAtTheNextSettleUnlessHeld) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  LocalOk({"integ", "//remote/depot/main/...", "//streams/main/..."});
  EXPECT_EQ(FirstMirrorLocks(), std::vector<std::string>());
  const std::string name = "qxsandbox.firstmirror.qxsandbox@streams_main.lock";
  const std::string lock = sbRoot + "/" + name;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    if (held) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }
    const QxResult r = Sandboxed({"info"});
    EXPECT_EQ(r.status, 0) << Said(r);
    close(fd);
    EXPECT_EQ(FirstMirrorLocks(), held ? std::vector<std::string>{name} : std::vector<std::string>()) << Said(r);
  }
}

// A sandbox deleted while central cannot remove its mirror's central
// client says why the client stays, and only where following it loses
// nothing, how to remove it: central out of reach (the plain delete
// refuses while the client holds work, and works once central is back);
// a shelf or opened files there, which keep the client and are kept; a
// refusal for a right, in central's words. Never a forced delete, never a
// shelf's removal.
class CentralClientLeftByDelete;
struct LeftClientCase {
  const char* name;
  // Run with the mirror's central client's name, the sandbox whole.
  void (*prepare)(CentralClientLeftByDelete& t, const std::string& client);
  const char* told;  // after "Central client <client> of mirror stream //streams/main "
  // What central holds afterwards, checked with the client's name.
  void (*after)(CentralClientLeftByDelete& t, const std::string& client);
};

class CentralClientLeftByDelete : public IntegEndToEnd, public testing::WithParamInterface<LeftClientCase> {
 public:
  using SandboxTest::Central;
  using SandboxTest::CentralOk;
  using SandboxTest::KillServer;
  using SandboxTest::RestartServer;
  using SandboxTest::WriteTree;
  using SandboxTest::port;
  using SandboxTest::Qx;
  using SandboxTest::Contains;
  // A command on central as alice in the sandbox's central client, in the
  // sandbox workspace's folder, its Root.
  QxResult InClient(const std::vector<std::string>& command, const std::string& client) {
    QxOptions opts;
    opts.client = client;
    opts.dir = "ws";
    opts.streams = true;
    return Qx(command, opts);
  }
  bool Listed(const std::string& client) { return Contains(Central({"clients"}).out, "Client " + client + " "); }
};

void AddInCentralClient(CentralClientLeftByDelete& t, const std::string& client) {
  t.WriteTree("ws/central-only.txt", "opened on central\n");
  const QxResult r = t.InClient({"add", "central-only.txt"}, client);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

const LeftClientCase kLeftClientCases[] = {
    {"CentralDown",
     [](CentralClientLeftByDelete& t, const std::string&) { t.KillServer(); },
     "is left on central server %P, which could not be reached; once it answers, remove it there with "
     "'qx -p %P client -d %C'",
     [](CentralClientLeftByDelete& t, const std::string& client) {
       ASSERT_NO_FATAL_FAILURE(t.RestartServer());
       EXPECT_TRUE(t.Listed(client));
       t.CentralOk({"client", "-d", client});
       EXPECT_FALSE(t.Listed(client));
     }},
    {"ShelfThere",
     [](CentralClientLeftByDelete& t, const std::string& client) {
       QxOptions opts;
       opts.client = client;
       opts.dir = "ws";
       opts.streams = true;
       opts.input = "Change: new\nClient: " + client + "\nUser: alice\nStatus: new\nDescription:\n\ttwin\n";
       QxResult r = t.Qx({"change", "-i"}, opts);
       ASSERT_EQ(r.out.rfind("Change ", 0), 0u) << r.out << r.err;
       const std::string change = r.out.substr(7, r.out.find(' ', 7) - 7);
       t.WriteTree("ws/central-only.txt", "shelved on central\n");
       r = t.InClient({"add", "-c", change, "central-only.txt"}, client);
       ASSERT_EQ(r.status, 0) << r.out << r.err;
       r = t.InClient({"shelve", "-c", change}, client);
       ASSERT_EQ(r.status, 0) << r.out << r.err;
       r = t.InClient({"revert", "//..."}, client);
       ASSERT_EQ(r.status, 0) << r.out << r.err;
     },
     "is kept on central server %P: it holds shelved change ",
     [](CentralClientLeftByDelete& t, const std::string& client) {
       EXPECT_TRUE(t.Listed(client));
       const QxResult shelves = t.Central({"changes", "-s", "shelved", "-c", client});
       EXPECT_TRUE(t.Contains(shelves.out, "Change ")) << shelves.out;
       const QxResult files = t.Central({"files", "//depot/main/central-only.txt@=" +
                                                     shelves.out.substr(7, shelves.out.find(' ', 7) - 7)});
       EXPECT_TRUE(t.Contains(files.out, "central-only.txt")) << files.out << files.err;
     }},
    {"FilesOpenedThere", AddInCentralClient,
     "is kept on central server %P: it holds opened files or pending change default there",
     [](CentralClientLeftByDelete& t, const std::string& client) {
       EXPECT_TRUE(t.Listed(client));
       EXPECT_TRUE(t.Contains(t.Central({"opened", "-a"}).out, "central-only.txt"));
     }},
    {"NoRightThere",
     [](CentralClientLeftByDelete& t, const std::string&) {
       t.CentralOk({"protect", "-i"}, "Protections:\n\tsuper user admin * //...\n");
     },
     "is left on central server %P, which refused to delete it: ",
     [](CentralClientLeftByDelete& t, const std::string& client) {
       QxOptions admin = As("admin");
       admin.input = "Protections:\n\tsuper user * * //...\n";
       const QxResult opened = t.Qx({"protect", "-i"}, admin);
       ASSERT_EQ(opened.status, 0) << opened.out << opened.err;
       EXPECT_TRUE(t.Listed(client));
     }},
};

TEST_P(CentralClientLeftByDelete, SaysWhyAndAdvisesOnlyWhatLosesNothing) {
  const LeftClientCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});
  LocalOk({"integ", "//remote/depot/main/...", "//streams/main/..."});
  const std::string remotes = LocalOk({"remotes"}).out;
  const size_t at = remotes.find("qxsandbox-alice-");
  ASSERT_NE(at, std::string::npos) << remotes;
  const std::string client = remotes.substr(at, remotes.find_first_of(" \n", at) - at);
  ASSERT_NO_FATAL_FAILURE(c.prepare(*this, client));

  const QxResult r = Sandbox({"delete", "-y", "-r", sbRoot});
  const std::string said = r.out + r.err;
  const std::string told = "Central client " + client + " of mirror stream //streams/main " +
                           Replaced(Replaced(c.told, "%P", port), "%C", client);
  EXPECT_TRUE(Contains(said, told)) << said;
  EXPECT_FALSE(Contains(said, "client -d -f")) << said;
  EXPECT_FALSE(Contains(said, "shelve -d")) << said;
  if (std::string(c.name) != "CentralDown") {
    EXPECT_FALSE(Contains(said, "could not be reached")) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(sbRoot));
  ASSERT_NO_FATAL_FAILURE(c.after(*this, client));
}

INSTANTIATE_TEST_SUITE_P(EachWay, CentralClientLeftByDelete, testing::ValuesIn(kLeftClientCases),
                         [](const testing::TestParamInfo<LeftClientCase>& info) { return info.param.name; });

}  // namespace
