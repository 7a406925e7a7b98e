// The client changes files only inside its workspace, never through a
// link between the workspace root and the file: a folder of the workspace
// replaced by a link to elsewhere must not let "edit" change the mode of,
// nor "add" or "reconcile" read, a file outside.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbr.h"
#include "tests/e2e/e2edepot.h"

namespace {

class ConfinementTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    if (HasFatalFailure()) return;
    WriteFile("ws/d/f.c", "inside\n");
    ASSERT_EQ(Qx({"add", "d/f.c"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "f"}).status, 0);
    LinkFolder("ws/d", "f.c", "outside", "outside\n");
  }
  // The folder, holding only file, becomes a link to the folder outside,
  // which holds a read-only file of the same name with content.
  void LinkFolder(const std::string& folder, const std::string& file, const std::string& outside,
                  const std::string& content) {
    WriteFile(outside + "/" + file, content);
    ASSERT_EQ(chmod(Path(outside + "/" + file).c_str(), 0444), 0);
    ASSERT_EQ(chmod(Path(folder + "/" + file).c_str(), 0644), 0);
    ASSERT_EQ(unlink(Path(folder + "/" + file).c_str()), 0);
    ASSERT_EQ(rmdir(Path(folder).c_str()), 0);
    ASSERT_EQ(symlink(Path(outside).c_str(), Path(folder).c_str()), 0);
  }
  mode_t OutsideMode() {
    struct stat st;
    EXPECT_EQ(stat(Path("outside/f.c").c_str(), &st), 0);
    return st.st_mode & 0777;
  }
};

TEST_F(ConfinementTest, OpenChangesAndReadsNothingThroughALinkUnderTheRoot) {
  // A file new to the depot, outside, reached through the linked folder.
  WriteFile("outside/new.c", "outside new\n");
  struct Case {
    std::vector<std::string> args;
    bool deletedElsewhere;  // the depot's head a delete the workspace did not sync
  };
  const Case cases[] = {
      {{"edit", "d/f.c"}, false},
      {{"add", "d/new.c"}, false},
      // The type known ahead, the client need not look at the file.
      {{"add", "-t", "text", "d/new.c"}, false},
      {{"add", "d/f.c"}, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& args = c.args;
    if (c.deletedElsewhere) Submit("//depot/d/f.c", nullptr);
    for (bool tagged : {false, true}) {
      QxOptions o;
      o.tagged = tagged;
      QxResult r = Qx(args, o);
      EXPECT_EQ(OutsideMode(), 0444u) << args[0] << r.out << r.err;
      EXPECT_NE(r.err.find(Path("ws/d")), std::string::npos) << args[0] << r.out << r.err;
      // What the client refused is neither announced nor recorded.
      EXPECT_EQ(r.out, "") << args[0] << " " << tagged;
      EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n")
          << args[0] << " " << tagged;
      EXPECT_EQ(Qx({"resolved"}).out, "") << args[0] << " " << tagged;
    }
  }
}

// The file itself, not a folder above it, is the link out of the root.
TEST_F(ConfinementTest, EditOfAFileThatIsALinkOutOfTheRootChangesAndRecordsNothing) {
  WriteFile("ws/p.c", "inside p\n");
  ASSERT_EQ(Qx({"add", "p.c"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "p"}).status, 0);
  ASSERT_EQ(chmod(Path("ws/p.c").c_str(), 0644), 0);
  ASSERT_EQ(unlink(Path("ws/p.c").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside/f.c").c_str(), Path("ws/p.c").c_str()), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"edit", "p.c"},
      {"edit", "-t", "binary", "p.c"},
      {"open", "//depot/p.c"},
  };
  for (const std::vector<std::string>& args : commands) {
    for (bool tagged : {false, true}) {
      QxOptions o;
      o.tagged = tagged;
      QxResult r = Qx(args, o);
      EXPECT_EQ(OutsideMode(), 0444u) << args[1] << r.out << r.err;
      EXPECT_NE(r.err.find("out of the client root"), std::string::npos) << r.out << r.err;
      EXPECT_EQ(r.out, "") << args[1] << " " << tagged;
      EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n") << args[1];
    }
  }
  EXPECT_EQ(ReadFile("outside/f.c"), "outside\n");
}

// A file opened before it became such a link cannot be compared or put
// back, but its open record can always be dropped.
TEST_F(ConfinementTest, AFileBecomeALinkOutOfTheRootIsRevertedWithKeep) {
  WriteFile("ws/p.c", "inside p\n");
  ASSERT_EQ(Qx({"add", "p.c"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "p"}).status, 0);
  ASSERT_EQ(Qx({"edit", "p.c"}).status, 0);
  ASSERT_EQ(unlink(Path("ws/p.c").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside/f.c").c_str(), Path("ws/p.c").c_str()), 0);
  for (const std::vector<std::string>& refused :
       std::vector<std::vector<std::string>>{{"revert", "p.c"}, {"revert", "-a"}}) {
    QxResult r = Qx(refused);
    EXPECT_NE(r.err.find("out of the client root"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Qx({"opened"}).out, "//depot/p.c#1 - edit default change (text)\n") << refused[1];
  }
  QxResult kept = Qx({"revert", "-k", "p.c"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, "//depot/p.c#1 - was edit, cleared\n") << kept.err;
  EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n");
  EXPECT_EQ(ReadFile("outside/f.c"), "outside\n");
  EXPECT_EQ(OutsideMode(), 0444u);
  struct stat st;
  ASSERT_EQ(lstat(Path("ws/p.c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Files of a shelf or a branch the client must write or remove through
// the linked folder: refused there, so neither announced nor opened.
TEST_F(ConfinementTest, UnshelveAndIntegrateAnnounceNothingTheClientRefused) {
  WholeDepotWorkspace("ws2");
  WriteFile("ws2/d/g.c", "g\n");
  ASSERT_EQ(Qx({"add", "d/g.c"}, In("ws2")).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "g"}, In("ws2")).status, 0);
  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  ASSERT_EQ(Qx({"edit", "d/f.c"}, In("ws2")).status, 0);
  WriteFile("ws2/d/f.c", "shelved\n");
  WriteFile("ws2/d/new.c", "new\n");
  ASSERT_EQ(Qx({"add", "d/new.c"}, In("ws2")).status, 0);
  ASSERT_EQ(Qx({"delete", "d/g.c"}, In("ws2")).status, 0);
  QxOptions form = In("ws2");
  form.input =
      "Change: new\nClient: ws2\nUser: alice\nStatus: new\nDescription:\n\tshelf\nFiles:\n"
      "\t//depot/d/f.c\n\t//depot/d/new.c\n\t//depot/d/g.c\n";
  QxResult shelved = Qx({"shelve", "-i"}, form);
  ASSERT_EQ(shelved.status, 0) << shelved.err;
  const size_t at = shelved.out.find("Change ");
  ASSERT_NE(at, std::string::npos) << shelved.out;
  const std::string shelf = std::to_string(std::atoi(shelved.out.c_str() + at + 7));
  // A second linked folder as the branch's target.
  ASSERT_EQ(mkdir(Path("outside2").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("outside2").c_str(), Path("ws/e").c_str()), 0);

  const std::vector<std::vector<std::string>> commands = {
      {"unshelve", "-s", shelf, "-f"},
      {"integ", "//depot/d/...", "//depot/e/..."},
  };
  for (const std::vector<std::string>& args : commands) {
    for (bool tagged : {false, true}) {
      QxOptions o;
      o.tagged = tagged;
      QxResult r = Qx(args, o);
      EXPECT_NE(r.err.find("is a symbolic link inside the client root"), std::string::npos)
          << args[0] << r.out << r.err;
      EXPECT_EQ(r.out, "") << args[0] << " " << tagged;
      EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n") << args[0];
      EXPECT_EQ(Qx({"resolved"}).out, "") << args[0];
    }
  }
  EXPECT_EQ(ReadFile("outside/f.c"), "outside\n");
  EXPECT_EQ(OutsideMode(), 0444u);
  struct stat st;
  EXPECT_NE(stat(Path("outside/g.c").c_str(), &st), 0);
  EXPECT_NE(stat(Path("outside/new.c").c_str(), &st), 0);
  EXPECT_NE(stat(Path("outside2/f.c").c_str(), &st), 0);
  // With the folders real again, both go through and say so.
  ASSERT_EQ(unlink(Path("ws/d").c_str()), 0);
  ASSERT_EQ(unlink(Path("ws/e").c_str()), 0);
  ASSERT_EQ(Qx({"sync", "-f"}).status, 0);
  QxResult unshelved = Qx({"unshelve", "-s", shelf, "-f"});
  EXPECT_EQ(unshelved.out,
            "//depot/d/f.c#1 - unshelved, opened for edit\n"
            "//depot/d/f.c - also opened by alice@ws2\n"
            "//depot/d/g.c#1 - unshelved, opened for delete\n"
            "//depot/d/g.c - also opened by alice@ws2\n"
            "//depot/d/new.c#none - unshelved, opened for add\n"
            "//depot/d/new.c - also opened by alice@ws2\n")
      << unshelved.err;
  QxResult branched = Qx({"integ", "//depot/d/...", "//depot/e/..."});
  EXPECT_EQ(branched.out,
            "//depot/e/f.c#1 - branch/sync from //depot/d/f.c#1\n"
            "//depot/e/g.c#1 - branch/sync from //depot/d/g.c#1\n")
      << branched.err;
}

// Targets the workspace has at head need nothing written by the integrate,
// but the resolve writes them: each is opened only once the client has
// checked its path as an edit's would be.
class IntegAtHeadTest : public ConfinementTest {
 protected:
  static constexpr const char* kSources[] = {"src/a/f.c", "src/b/g.c", "src/c/h.c"};
  void SetUp() override {
    ConfinementTest::SetUp();
    if (HasFatalFailure()) return;
    WholeDepotWorkspace("ws2");
    for (const char* f : kSources) WriteFile(std::string("ws/") + f, "1\n");
    ASSERT_EQ(Qx({"add", kSources[0], kSources[1], kSources[2]}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "src"}).status, 0);
    ASSERT_EQ(Qx({"integ", "//depot/src/...", "//depot/dst/..."}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "dst"}).status, 0);
    ASSERT_EQ(Qx({"edit", "src/..."}).status, 0);
    for (const char* f : kSources) WriteFile(std::string("ws/") + f, "2\n");
    ASSERT_EQ(Qx({"submit", "-d", "src 2"}).status, 0);
    ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  }
  // ws/dst/a becomes a link to a folder outside holding its file, and
  // ws/dst/b/g.c a link to a file outside.
  void Link() {
    LinkFolder("ws/dst/a", "f.c", "outside/a", "1\n");
    ASSERT_EQ(chmod(Path("ws/dst/b/g.c").c_str(), 0644), 0);
    ASSERT_EQ(unlink(Path("ws/dst/b/g.c").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside/f.c").c_str(), Path("ws/dst/b/g.c").c_str()), 0);
  }
  void Unlink() {
    ASSERT_EQ(unlink(Path("ws/dst/a").c_str()), 0);
    ASSERT_EQ(unlink(Path("ws/dst/b/g.c").c_str()), 0);
    ASSERT_EQ(Qx({"sync", "-f", "//depot/dst/..."}).status, 0);
  }
  std::string Opened(const char* client) {
    QxResult r = Qx({"opened"}, In(client));
    return r.out + r.err;
  }
  // Nothing outside changed, nor in the other workspace of alice.
  void ExpectUntouched() {
    EXPECT_EQ(ReadFile("outside/a/f.c"), "1\n");
    EXPECT_EQ(ReadFile("outside/f.c"), "outside\n");
    EXPECT_EQ(OutsideMode(), 0444u);
    for (const char* f : {"ws2/dst/a/f.c", "ws2/dst/b/g.c", "ws2/dst/c/h.c"}) {
      struct stat st;
      ASSERT_EQ(stat(Path(f).c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0444u) << f;
      EXPECT_EQ(ReadFile(f), "1\n") << f;
    }
    EXPECT_EQ(Opened("ws2"), "File(s) not opened on this client.\n");
  }
};

TEST_F(IntegAtHeadTest, ATargetTheClientRefusesIsNeitherOpenedNorAnnounced) {
  Link();
  const std::string opened = "//depot/dst/c/h.c#1 - integrate default change (text)\n";
  // -v changes nothing for a target the client has at head.
  const std::vector<std::vector<std::string>> commands = {
      {"integ", "//depot/src/...", "//depot/dst/..."},
      {"integ", "-v", "//depot/src/...", "//depot/dst/..."},
  };
  struct Case {
    size_t command;
    bool tagged;
  };
  for (const Case& c : {Case{0, false}, Case{0, true}, Case{1, false}}) {
    const bool tagged = c.tagged;
    QxOptions o;
    o.tagged = tagged;
    QxResult r = Qx(commands[c.command], o);
    EXPECT_NE(r.err.find("File " + Path("ws/dst/a/f.c") + " refused: " + Path("ws/dst/a") +
                         " is a symbolic link inside the client root."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.err.find("File " + Path("ws/dst/b/g.c") +
                         " refused: a symbolic link leads it out of the client root"),
              std::string::npos)
        << r.out << r.err;
    if (tagged) {
      EXPECT_NE(r.out.find("... depotFile //depot/dst/c/h.c\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("dst/a"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("dst/b"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "//depot/dst/c/h.c#1 - integrate from //depot/src/c/h.c#2\n") << r.err;
    }
    EXPECT_EQ(Opened("ws"), opened) << tagged;
    QxResult resolves = Qx({"resolve", "-n"});
    EXPECT_EQ(resolves.out.find("dst/a"), std::string::npos) << resolves.out;
    EXPECT_EQ(resolves.out.find("dst/b"), std::string::npos) << resolves.out;
    ExpectUntouched();
    ASSERT_EQ(Qx({"revert", "//depot/dst/..."}).status, 0);
  }

  // A preview asks the client nothing, opens nothing and says what the
  // procedure decided.
  QxResult preview = Qx({"integ", "-n", "//depot/src/...", "//depot/dst/..."});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.err, "");
  EXPECT_EQ(preview.out,
            "//depot/dst/a/f.c#1 - integrate from //depot/src/a/f.c#2\n"
            "//depot/dst/b/g.c#1 - integrate from //depot/src/b/g.c#2\n"
            "//depot/dst/c/h.c#1 - integrate from //depot/src/c/h.c#2\n");
  EXPECT_EQ(Opened("ws"), "File(s) not opened on this client.\n");
  ExpectUntouched();

  // With the links gone, every target is opened and said so.
  Unlink();
  QxResult r = Qx({"integ", "//depot/src/...", "//depot/dst/..."});
  EXPECT_EQ(r.out,
            "//depot/dst/a/f.c#1 - integrate from //depot/src/a/f.c#2\n"
            "//depot/dst/b/g.c#1 - integrate from //depot/src/b/g.c#2\n"
            "//depot/dst/c/h.c#1 - integrate from //depot/src/c/h.c#2\n")
      << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Opened("ws"),
            "//depot/dst/a/f.c#1 - integrate default change (text)\n"
            "//depot/dst/b/g.c#1 - integrate default change (text)\n" + opened);
  QxResult resolved = Qx({"resolve", "-am"});
  EXPECT_EQ(resolved.status, 0) << resolved.out << resolved.err;
  EXPECT_EQ(ReadFile("ws/dst/a/f.c"), "2\n");
}

// Opened before its folder became a link: the resolve is refused, and
// the record can always be dropped.
TEST_F(IntegAtHeadTest, ATargetOpenedBeforeItsFolderBecameALinkIsRevertedWithKeep) {
  ASSERT_EQ(Qx({"integ", "//depot/src/a/...", "//depot/dst/a/..."}).status, 0);
  Link();
  QxResult resolve = Qx({"resolve", "-at", "//depot/dst/a/..."});
  EXPECT_NE(resolve.err.find(Path("ws/dst/a")), std::string::npos) << resolve.out << resolve.err;
  QxResult kept = Qx({"revert", "-k", "//depot/dst/a/..."});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, "//depot/dst/a/f.c#1 - was integrate, cleared\n") << kept.err;
  EXPECT_EQ(Opened("ws"), "File(s) not opened on this client.\n");
  ExpectUntouched();
}

TEST_F(ConfinementTest, RevertRestoresNothingThroughALinkUnderTheRootAndSaysSo) {
  WriteFile("ws/x/g.c", "g\n");
  ASSERT_EQ(Qx({"add", "x/g.c"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "g"}).status, 0);
  ASSERT_EQ(Qx({"edit", "x/g.c"}).status, 0);
  // The folder becomes a link to another folder of the workspace holding
  // the same file.
  ASSERT_EQ(rename(Path("ws/x").c_str(), Path("ws/y").c_str()), 0);
  ASSERT_EQ(symlink(Path("ws/y").c_str(), Path("ws/x").c_str()), 0);
  WriteFile("ws/y/g.c", "changed\n");
  for (bool tagged : {false, true}) {
    QxOptions o;
    o.tagged = tagged;
    QxResult r = Qx({"revert", "x/g.c"}, o);
    EXPECT_NE(r.err.find(Path("ws/x")), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out, "") << tagged;
    EXPECT_EQ(ReadFile("ws/y/g.c"), "changed\n");
    EXPECT_EQ(Qx({"opened"}).out, "//depot/x/g.c#1 - edit default change (text)\n") << tagged;
  }
}

TEST_F(ConfinementTest, ReconcileReadsNoFileThroughALinkUnderTheRoot) {
  QxResult r = Qx({"reconcile", "-e", "//depot/..."});
  EXPECT_EQ(r.out.find("opened for edit"), std::string::npos) << r.out << r.err;
  QxResult opened = Qx({"opened"});
  EXPECT_EQ(opened.out.find("f.c"), std::string::npos) << opened.out;
}

TEST_F(ConfinementTest, NoFileIsReadThroughALinkLeadingOutOfTheRoot) {
  WriteFile("outside/new.c", "outside new\n");
  WriteFile("ws/t.c", "inside t\n");
  ASSERT_EQ(Qx({"add", "t.c"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "t"}).status, 0);
  // Added through the linked folder, and a text file become a link to a
  // file outside: neither is read.
  QxResult add = Qx({"add", "d/new.c"});
  ASSERT_EQ(Qx({"edit", "t.c"}).status, 0);
  ASSERT_EQ(chmod(Path("ws/t.c").c_str(), 0644), 0);
  ASSERT_EQ(unlink(Path("ws/t.c").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside/new.c").c_str(), Path("ws/t.c").c_str()), 0);
  QxResult submit = Qx({"submit", "-d", "through links"});
  EXPECT_NE(submit.status, 0) << submit.out;
  EXPECT_NE((add.err + submit.err).find(Path("ws/t.c")), std::string::npos)
      << add.out << add.err << submit.out << submit.err;
  QxResult print = Qx({"print", "-q", "//depot/..."});
  EXPECT_EQ(print.out.find("outside"), std::string::npos) << print.out;
  EXPECT_EQ(Qx({"print", "-q", "//depot/t.c"}).out, "inside t\n");
  EXPECT_EQ(Qx({"opened"}).out.find("new.c"), std::string::npos);
  // A link to a file outside, added as a link, is read as the link itself.
  ASSERT_EQ(symlink(Path("outside/new.c").c_str(), Path("ws/l").c_str()), 0);
  QxResult link = Qx({"add", "l"});
  EXPECT_EQ(link.out, "//depot/l#1 - opened for add\n") << link.err;
  EXPECT_EQ(Qx({"submit", "-d", "a link"}).status, 0);
  EXPECT_EQ(Qx({"print", "-q", "//depot/l"}).out, Path("outside/new.c") + "\n");
}

// Files placed while the disk under the workspace changes during one
// command, the server held by an archive trigger at the read of one file
// (so the moment is certain).
class PlacedTest : public DepotTest {
 protected:
  // Each entry below the scratch folder dir (lstat), with mode and content.
  std::string Tree(const std::string& dir) {
    const QxResult r = RunIn({"/bin/sh", "-c",
                              "cd '" + Path(dir) + "' && find . | LC_ALL=C sort | while read f; do "
                              "stat -c '%n %a %F' \"$f\"; [ -f \"$f\" ] && md5sum < \"$f\"; done"},
                             "");
    return r.out;
  }
  // Removes a scratch entry, a link as itself.
  void Remove(const std::string& rel) {
    struct stat st;
    if (lstat(Path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      unlink(Path(rel).c_str());
    else
      RunIn({"/bin/rm", "-rf", Path(rel)}, "");
  }
};

// d/1.txt (4 MB, so that the client has opened it before the server goes
// on) to d/9.txt; the server held at the read of d/5.txt while d is made
// a link to a folder outside (or the root itself swapped for one); then
// let go. sync of new files, sync -f and revert through qxrun: nothing
// outside is written, each of 5.txt to 9.txt is refused by name, and
// none of them gets a have row of the revision sent.
TEST_F(PlacedTest, AFolderMadeALinkWhileACommandIsHeldTakesNoLaterFileOutside) {
  const std::string big(4 << 20, 'b');
  SubmitBytes("//depot/d/1.txt", big);
  for (int i = 2; i <= 9; ++i) Submit("//depot/d/" + std::to_string(i) + ".txt", (std::to_string(i) + "\n").c_str());
  // d/5.txt kept by the trigger program, which holds its read when armed.
  const std::string hold = Path("arch.sh");
  WriteFile("arch.sh",
            "#!/bin/sh\n"
            "case \"$1\" in\n"
            "  read)\n"
            "    if [ -e " + Path("armed") + " ]; then\n"
            "      rm -f " + Path("armed") + "; touch " + Path("entered") + "; i=0\n"
            "      while [ ! -e " + Path("go") + " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
            "      rm -f " + Path("go") + "\n"
            "    fi\n"
            "    printf '5\\n' ;;\n"
            "  *) cat > /dev/null ;;\n"
            "esac\n");
  chmod(hold.c_str(), 0755);
  InRoot([&](DmContext& dm, Error& e) {
    DmrRev rev;
    rev.REdfile = "//depot/d/5.txt";
    rev.RErev = 1;
    dm.GetRev(rev, &e);
    rev.REtype = kFtBinary | kFtStorageTrigger;
    rev.REatype = LbrKindScript;
    dm.PutRev(rev, 0, &e);
  });
  SetTrigger("arch", kTriggerArchive, "//depot/...", hold + " %op%");

  enum Change { kLink, kRoot };
  const struct {
    const char* name;
    Change change;
  } changes[] = {{"folder made a link", kLink}, {"root swapped", kRoot}};
  const struct {
    const char* name;
    std::vector<std::string> before;  // what the workspace has done first
    std::vector<std::string> command;
  } commands[] = {
      {"sync new", {}, {"sync", "//depot/d/..."}},
      {"sync -f", {"sync"}, {"sync", "-f", "//depot/d/..."}},
      {"revert", {"sync", "edit"}, {"revert", "//depot/d/..."}},
  };
  for (const auto& change : changes) {
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(change.name) + ", " + c.name);
      // A fresh workspace holding nothing.
      ASSERT_EQ(Qx({"revert", "//depot/..."}).status, 0);
      ASSERT_EQ(Qx({"sync", "//depot/...#none"}).status, 0);
      for (const char* rel : {"ws", "ws-was", "outside"}) Remove(rel);
      for (int i = 1; i <= 9; ++i) {
        const std::string name = "outside/d/" + std::to_string(i) + ".txt";
        WriteFile(name, "VICTIM" + std::to_string(i) + "\n");
        chmod(Path(name).c_str(), 0600);
      }
      mkdir(Path("ws").c_str(), 0755);
      for (const std::string& step : c.before) {
        if (step == "sync") {
          const QxResult s = Qx({"sync", "//depot/d/..."});
          ASSERT_EQ(s.status, 0) << s.out << s.err;
        }
        if (step == "edit") {
          ASSERT_EQ(Qx({"edit", "//depot/d/..."}).status, 0);
          // Changed, so that revert sends each file back.
          for (int i = 1; i <= 9; ++i) WriteFile("ws/d/" + std::to_string(i) + ".txt", "changed\n");
        }
      }
      mkdir(Path("ws/d").c_str(), 0755);
      const std::string before = Tree("outside");

      unlink(Path("entered").c_str());
      WriteFile("armed", "");
      std::future<QxResult> held = std::async(std::launch::async, [this, &c] { return Qx(c.command); });
      ASSERT_TRUE(AppearsWithin("entered", 60));
      if (change.change == kLink) {
        ASSERT_EQ(rename(Path("ws/d").c_str(), Path("ws/d-was").c_str()), 0);
        ASSERT_EQ(symlink(Path("outside/d").c_str(), Path("ws/d").c_str()), 0);
      } else {
        ASSERT_EQ(rename(Path("ws").c_str(), Path("ws-was").c_str()), 0);
        ASSERT_EQ(symlink(Path("outside").c_str(), Path("ws").c_str()), 0);
      }
      WriteFile("go", "");
      const QxResult r = held.get();

      EXPECT_EQ(Tree("outside"), before);
      EXPECT_NE(r.status, 0);
      for (int i = 5; i <= 9; ++i) {
        const std::string file = Path("ws/d/" + std::to_string(i) + ".txt");
        EXPECT_NE(r.err.find("File " + file + " refused: "), std::string::npos) << file << "\n" << r.err;
      }
      // The files refused keep the have rows they had: none, or #1 with
      // the file (revert: opened still).
      for (const char* rel : {"ws", "ws-was"}) Remove(rel);
      mkdir(Path("ws").c_str(), 0755);
      const QxResult have = Qx({"have", "//depot/d/..."});
      const QxResult opened = Qx({"opened", "//depot/d/..."});
      for (int i = 5; i <= 9; ++i) {
        const std::string depot = "//depot/d/" + std::to_string(i) + ".txt";
        const bool had = !c.before.empty();
        EXPECT_EQ(have.out.find(depot + "#1"), had ? have.out.find(depot) : std::string::npos) << have.out;
        EXPECT_EQ(had, have.out.find(depot) != std::string::npos) << have.out;
        if (std::string(c.name) == "revert") {
          EXPECT_NE(opened.out.find(depot), std::string::npos) << opened.out;
        }
      }
    }
  }
}

}  // namespace
