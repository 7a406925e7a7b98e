// A sandbox folder copied, restored beside the original, or moved, as a
// user would with the file manager: a start of the copy is refused (it
// names the original's ports and central clients) and its delete removes
// the copy alone; a start of the moved one follows it. Both for a sandbox
// that recorded where it was made and for one made before it did.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

class CopiedOrMoved : public SandboxTest {
 protected:
  // The sandbox in ws with a mirror of //depot/main, whose central client
  // is the sandbox's on central; then stopped.
  void StoppedSandboxWithMirror(bool older) {
    if (!centralMade) {
      ASSERT_NO_FATAL_FAILURE(CentralStream());
      ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first\n"}}, true));
      centralMade = true;
    }
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    // The sandbox's floor of free space is no part of this; a shared test
    // machine may have less.
    ASSERT_EQ(ViaSandbox({"configure", "set", "filesys.QXROOT.min=1M"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
    ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
    // A sandbox of an older broker kept no record of its root.
    ASSERT_TRUE(fs::exists(sbRoot + "/qxsandbox.madein"));
    if (older) {
      ASSERT_TRUE(fs::remove(sbRoot + "/qxsandbox.madein"));
    }
  }
  std::vector<std::string> CentralClients() {
    std::vector<std::string> names;
    for (const auto& c : CentralRecords({"clients"})) names.push_back(c.at("client") + " " + c.at("Root"));
    return names;
  }
  std::string Listed() { return Sandbox({"list", "-a", "-l", listPath}, ".").out; }
  bool centralMade = false;
};

TEST_F(CopiedOrMoved, ACopyOrARestoreBesideTheOriginalIsNotStartedAndItsDeleteLeavesTheOriginals) {
  const struct {
    const char* name;
    bool older;
    bool workspaceToo;  // else the root alone, as a backup restored elsewhere
  } cases[] = {{"copy", false, true}, {"copy of an older sandbox", true, true}, {"restore", false, false},
               {"restore of an older sandbox", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StoppedSandboxWithMirror(c.older));
    const std::string copy = c.workspaceToo ? Path("copy/.qxsandbox") : Path("restored");
    fs::create_directories(Path("copy"));
    ASSERT_EQ(system(("cp -a '" + (c.workspaceToo ? ws + "/." : sbRoot) + "' '" +
                      (c.workspaceToo ? Path("copy") : copy) + "'")
                         .c_str()),
              0);
    const std::vector<std::string> clients = CentralClients();
    ASSERT_FALSE(clients.empty());
    const std::string listed = Listed();

    QxResult r = Sandbox({"start", "-r", copy, "-l", listPath});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "The sandbox in " + copy + " is a copy of the sandbox in " + sbRoot +
                                            ": it names that one's ports and central clients, so it is not "
                                            "started."))
        << r.out << r.err;
    EXPECT_TRUE(WaitRefuses(brokerPort));
    EXPECT_TRUE(WaitRefuses(localPort));
    EXPECT_EQ(Listed(), listed);

    r = Sandbox({"delete", "-y", "-r", copy, "-l", listPath});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, copy + " is a copy of the sandbox in " + sbRoot +
                                            ": the central clients it names are that one's"))
        << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "deleted.")) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "client -d")) << r.out << r.err;
    // Never listed, it is told so, not a failure to update the list.
    EXPECT_TRUE(Contains(r.out + r.err, "Deleted QXSandbox server directory '" + copy +
                                            "', which the QXSandbox server list did not name."))
        << r.out << r.err;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(CentralClients(), clients);
    EXPECT_EQ(Listed(), listed);

    // The original works on, in its own folder.
    r = Sandbox({"start", "-r", sbRoot, "-l", listPath});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    const QxResult info = Sandboxed({"info"});
    EXPECT_TRUE(Contains(info.out, "Client root: " + ws + "\n")) << info.out << info.err;
    r = Sandbox({"delete", "-y", "-r", sbRoot, "-l", listPath});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    fs::remove_all(Path("copy"));
    fs::remove_all(ws);
    fs::create_directories(ws);
    if (HasFailure()) break;
  }
}

TEST_F(CopiedOrMoved, AMovedSandboxIsFollowedByItsStart) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older sandbox" : "a sandbox that recorded its root");
    ASSERT_NO_FATAL_FAILURE(StoppedSandboxWithMirror(older));
    const std::string moved = Path("moved");
    fs::rename(ws, moved);
    const std::string movedRoot = moved + "/.qxsandbox";

    // Run beside the folders: where the workspace was stays gone.
    QxResult r = Sandbox({"start", "-r", movedRoot, "-l", listPath}, ".");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "The sandbox made in " + sbRoot + " is now in " + movedRoot + ":"))
        << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    const std::string listed = Listed();
    EXPECT_TRUE(Contains(listed, movedRoot)) << listed;
    EXPECT_FALSE(Contains(listed, sbRoot)) << listed;

    // The workspace is where its files went, and nothing is written where
    // they were.
    QxOptions there;
    there.dir = "moved";
    const QxResult info = ViaSandbox({"info"}, there);
    EXPECT_TRUE(Contains(info.out, "Client root: " + moved + "\n")) << info.out << info.err;
    WriteFile("moved/new.txt", "new\n");
    r = ViaSandbox({"add", "new.txt"}, there);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = ViaSandbox({"revert", "//..."}, there);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile("moved/local.txt"), "local\n");
    EXPECT_FALSE(fs::exists(ws));
    // Started again, it is at home.
    ASSERT_EQ(Sandbox({"stop", "-r", movedRoot}, ".").status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    r = Sandbox({"start", "-r", movedRoot, "-l", listPath}, ".");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "is now in")) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    r = Sandbox({"delete", "-y", "-r", movedRoot, "-l", listPath}, ".");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    fs::remove_all(moved);
    fs::create_directories(ws);
    if (HasFailure()) break;
  }
}

// The sandbox folder moved while it runs, and one of its commands run
// there (its broker may go with it): whatever the user does next knows its
// local server by the tables and journal it runs on, not by the path it
// names. A start stops it and starts it from the moved folder, as after a
// stopped move (on its port, or on another that -p names); a stop, by the
// moved root or of every listed sandbox, stops it; a delete (whose cleanup
// start does the same) removes it. No second server ever
// runs on the tables, and nothing is left running when a stop is done.
TEST_F(CopiedOrMoved, ASandboxMovedWhileItRunsIsStoppedOrStartedAsItsOwn) {
  const struct {
    const char* name;
    bool start;
    bool all;
    bool otherPort;
    bool remove;
  } cases[] = {{"start", true, false, false, false},
               {"start -p", true, false, true, false},
               {"stop", false, false, false, false},
               {"stop -a", false, true, false, false},
               {"delete", false, false, false, true}};
  if (!centralMade) {
    ASSERT_NO_FATAL_FAILURE(CentralStream());
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"first.txt", "first\n"}}, true));
    centralMade = true;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    ASSERT_EQ(ViaSandbox({"configure", "set", "filesys.QXROOT.min=1M"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(RemoteAndMirror());
    const std::string moved = Path("moved");
    const std::string movedRoot = moved + "/.qxsandbox";
    moreRoots.push_back(movedRoot);
    fs::rename(ws, moved);
    QxOptions there;
    there.dir = "moved";
    ViaSandbox({"info"}, there);

    QxResult r;
    if (c.start) {
      std::vector<std::string> words = {"start", "-r", movedRoot, "-l", listPath};
      if (c.otherPort) {
        brokerPort = FreeLocalPort();
        words.push_back("-p");
        words.push_back(std::to_string(brokerPort));
      }
      r = Sandbox(words, ".");
    } else if (c.remove) {
      r = Sandbox({"delete", "-y", "-r", movedRoot, "-l", listPath}, ".");
    } else {
      r = c.all ? Sandbox({"stop", "-a", "-l", listPath}, ".") : Sandbox({"stop", "-r", movedRoot}, ".");
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "Another server, not this sandbox's local server")) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "another journal")) << r.out << r.err;
    if (c.start) {
      ASSERT_TRUE(WaitAccepts(brokerPort));
      // One local server, on the moved folder's tables, the broker's.
      const auto info = LocalRecords({"info"});
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(info.front().at("serverRoot"), movedRoot);
      const QxResult client = ViaSandbox({"info"}, there);
      EXPECT_TRUE(Contains(client.out, "Client root: " + moved + "\n")) << client.out << client.err;
      EXPECT_EQ(ReadFile("moved/local.txt"), "local\n");
      r = Sandbox({"stop", "-r", movedRoot}, ".");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    } else if (c.all) {
      EXPECT_TRUE(Contains(r.out + r.err, "was moved to " + movedRoot + " while it ran")) << r.out << r.err;
    }
    EXPECT_TRUE(WaitRefuses(brokerPort));
    EXPECT_TRUE(WaitRefuses(localPort));
    if (c.remove) {
      // Its central client went with it, as a delete of a stopped one's.
      EXPECT_FALSE(fs::exists(movedRoot));
      EXPECT_TRUE(Contains(r.out + r.err, "deleted.")) << r.out << r.err;
    } else {
      r = Sandbox({"delete", "-y", "-r", movedRoot, "-l", listPath}, ".");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    fs::remove_all(moved);
    fs::create_directories(ws);
    moreRoots.clear();
    if (HasFailure()) break;
  }
}

}  // namespace
