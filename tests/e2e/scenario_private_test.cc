// What one user may not see stays hidden from him, and what the server
// keeps stays out of reach of the programs it starts and of the other
// users of its machine.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/scenario.h"

namespace {

class PrivateStory : public ScenarioTest {
 protected:
  // alice may do anything; bob reads //depot/... except //depot/secret/....
  void Protected() {
    Depot("depot");
    Ok({"protect", "-i"}, At("alice", "admin",
                              "Protections:\n\tsuper user alice * //...\n"
                              "\tread user bob * //...\n"
                              "\tread user bob * -//depot/secret/...\n"));
    Client("alice-ws", "alice", "//depot/... //alice-ws/...");
    Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  }

  // Every file and folder under dir whose mode lets anyone but the owner in.
  static std::string OpenToOthers(const std::string& dir) {
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (!d) return dir + " (unreadable)\n";
    while (dirent* ent = readdir(d)) {
      std::string name = ent->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (st.st_mode & 077) found += path + "\n";
      if (S_ISDIR(st.st_mode)) found += OpenToOthers(path);
    }
    closedir(d);
    return found;
  }
};

TEST_F(PrivateStory, SyncNeverWritesThroughALinkInTheWorkspace) {
  Depot("depot");
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  // bob's view lays two trees over one another: a link of the first
  // takes the name of a folder of the second, and is synced before it.
  Client("bob-ws", "bob", "//depot/a/... //bob-ws/...\n\t+//depot/b/... //bob-ws/...");
  QxOptions alice = At("alice", "alice-ws");
  WriteFile("alice-ws/b/tools/run.sh", "echo run\n");
  WriteFile("alice-ws/b/docs/readme", "read me\n");
  WriteFile("alice-ws/b/zlast.txt", "after the others\n");
  ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("alice-ws/a").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("alice-ws/a/tools").c_str()), 0);
  Ok({"add", "b/tools/run.sh", "b/docs/readme", "b/zlast.txt"}, alice);
  Ok({"add", "-t", "symlink", "a/tools"}, alice);
  Ok({"submit", "-d", "files and a link"}, alice);

  // And bob has made a link of his own where the docs go.
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("bob-ws/docs").c_str()), 0);

  QxResult r = Qx({"sync"}, At("bob", "bob-ws"));
  EXPECT_NE(r.status, 0) << r.out;
  for (const char* dir : {"tools", "docs"})
    EXPECT_TRUE(Has(r.err, "File " + Path("bob-ws/" + std::string(dir)) + "/") &&
                Has(r.err, " refused: " + Path("bob-ws/" + std::string(dir)) +
                               " is a symbolic link inside the client root."))
        << r.err;
  for (const char* dir : {"outside", "elsewhere"}) {
    DIR* d = opendir(Path(dir).c_str());
    ASSERT_TRUE(d) << dir;
    int names = 0;
    while (dirent* ent = readdir(d)) {
      const std::string name = ent->d_name;
      names += name != "." && name != "..";
    }
    closedir(d);
    EXPECT_EQ(names, 0) << dir;
  }
  // The rest of the sync went on.
  EXPECT_EQ(ReadFile("bob-ws/zlast.txt"), "after the others\n");
}

TEST_F(PrivateStory, AProtectedPathIsAnsweredAsAMissingOne) {
  Protected();
  QxOptions alice = At("alice", "alice-ws"), bob = At("bob", "bob-ws");
  WriteFile("alice-ws/secret/plan.txt", "the plan\n");
  WriteFile("alice-ws/pub/a.txt", "public\n");
  Ok({"add", "secret/plan.txt", "pub/a.txt"}, alice);
  Ok({"submit", "-d", "both"}, alice);
  Ok({"integrate", "//depot/pub/...", "//depot/dev/..."}, alice);
  Ok({"submit", "-d", "branched"}, alice);
  WriteFile("alice-ws/pub/b.txt", "more\n");
  Ok({"add", "pub/b.txt"}, alice);
  Ok({"submit", "-d", "more public"}, alice);

  // A pending change of alice's holding a file of each kind.
  Ok({"change", "-i"}, At("alice", "alice-ws", "Change:\tnew\nDescription:\n\topen work\n"));
  Ok({"edit", "-c", "4", "secret/plan.txt", "pub/a.txt"}, alice);
  std::string form = Ok({"change", "-o", "4"}, bob);
  EXPECT_TRUE(Has(form, "//depot/pub/a.txt")) << form;
  EXPECT_FALSE(Has(form, "secret")) << form;
  // Her own view of it is whole.
  EXPECT_TRUE(Has(Ok({"change", "-o", "4"}, alice), "//depot/secret/plan.txt"));

  // Each command answers bob about the protected tree exactly as about a
  // tree that does not exist.
  struct Case {
    std::vector<std::string> command;  // "TREE" stands for the tree asked about
  } cases[] = {
      {{"diff2", "//depot/TREE/plan.txt", "//depot/pub/a.txt"}},
      {{"diff2", "//depot/pub/a.txt", "//depot/TREE/plan.txt"}},
      {{"diff2", "//depot/TREE/...", "//depot/pub/..."}},
      {{"diff2", "//depot/TREE/plan.txt", "//depot/TREE/other.txt"}},
      {{"diff2", "-q", "//depot/TREE/...", "//depot/TREE/..."}},
      {{"interchanges", "//depot/TREE/...", "//depot/dev/..."}},
      {{"interchanges", "//depot/pub/...", "//depot/TREE/..."}},
      {{"interchanges", "-f", "//depot/TREE/plan.txt", "//depot/dev/a.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> secret, missing;
    for (const std::string& w : c.command) {
      secret.push_back(Replaced(w, "TREE", "secret"));
      missing.push_back(Replaced(w, "TREE", "nothere"));
    }
    QxResult s = Qx(secret, bob), m = Qx(missing, bob);
    EXPECT_EQ(s.status, m.status) << Line(secret);
    EXPECT_EQ(Replaced(s.out + "|" + s.err, "secret", "nothere"), m.out + "|" + m.err)
        << Line(secret);
    // The check means something: alice, who may look, is answered.
    EXPECT_NE(Qx(secret, alice).out + Qx(secret, alice).err, m.out + "|" + m.err) << Line(secret);
  }
}

TEST_F(PrivateStory, ATriggerInheritsOnlyTheStandardStreams) {
  Depot("depot");
  // ls reads the folder through one descriptor of its own: any other
  // besides 0, 1 and 2 came from the server.
  Ok({"triggers", "-i"},
     At("alice", "admin", "Triggers:\n\tfds form-out job \"ls -l /proc/self/fd\"\n"));
  std::string out = Ok({"job", "-o"}, At("alice", "admin"));
  std::set<std::string> fds;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string target = line.substr(arrow + 4);
    if (target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
        target.compare(target.size() - 3, 3, "/fd") == 0)
      continue;
    size_t name = line.rfind(' ', arrow - 1);
    fds.insert(line.substr(name + 1, arrow - name - 1) + " -> " + target);
  }
  ASSERT_FALSE(fds.empty()) << out;
  for (const std::string& fd : fds)
    EXPECT_TRUE(fd.rfind("0 ", 0) == 0 || fd.rfind("1 ", 0) == 0 || fd.rfind("2 ", 0) == 0)
        << fd;
  EXPECT_EQ(fds.size(), 3u) << out;
}

TEST_F(PrivateStory, LogsAndArchivesAreTheOwnersWhateverTheUmask) {
  const mode_t old = umask(0);
  ASSERT_EQ(QxdMode({"-c", "set QXAUDIT=" + Path("logs/audit.log")}).status, 0);
  KillServer();
  RestartServer();
  Depot("depot");
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  QxOptions alice = At("alice", "alice-ws");
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {{"deep/in/text.txt", "text"}, {"deep/bin.dat", "binary"}, {"full.txt", "text+F"}};
  for (const Case& c : cases) {
    WriteFile(std::string("alice-ws/") + c.file, "content\n");
    Ok({"add", "-t", c.type, c.file}, alice);
  }
  Ok({"submit", "-d", "private"}, alice);
  Ok({"sync", "-f"}, alice);
  umask(old);

  EXPECT_EQ(OpenToOthers(root + "/depot"), "");
  struct stat st;
  for (const std::string& log : {Path("qxd.log"), Path("logs/audit.log"), Path("logs")}) {
    ASSERT_EQ(stat(log.c_str(), &st), 0) << log;
    EXPECT_EQ(st.st_mode & 077, 0u) << log;
  }
}

}  // namespace
