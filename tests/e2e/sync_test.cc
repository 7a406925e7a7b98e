// sync against a running qxd, as a user runs it: the revisions are written
// straight into the server root's tables and archives, the workspace is
// what the client leaves on disk.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/e2e/e2edepot.h"

namespace {

class SyncTest : public DepotTest {
 protected:
  // Kills the client pid as soon as path is there (or it has ended).
  void KillOnceThere(pid_t pid, const char* path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Exists(path) && std::chrono::steady_clock::now() < deadline) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return;
      std::this_thread::yield();
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // The stored view of ws, one "flag depot client" per line.
  std::vector<std::string> StoredView() {
    std::vector<std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabView].schema);
      dm.GetViewRows(StrRef("ws"), nullptr, rows, &e);
      for (int i = 0; i < rows.Count(); ++i) {
        const DmrView& v = *reinterpret_cast<const DmrView*>(rows.Get(i));
        out.push_back(std::to_string(v.VImapflag) + " " + v.VIdfile.Text() + " " +
                      v.VIvfile.Text());
      }
    });
    return out;
  }

  // Opens file (under //depot/ and //ws/) for edit at revision rev, or
  // reverts it when rev is 0.
  void OpenForEdit(const std::string& file, int rev) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = ("//ws/" + file).c_str();
      w.WOdfile = ("//depot/" + file).c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOaction = DmtActEdit;
      w.WOhrev = rev;
      w.WOwrev = rev;
      if (rev)
        dm.PutWorking(w, &e);
      else
        dm.DeleteWorking(w, 0, &e);
    });
  }
};

TEST_F(SyncTest, AWorkspaceFollowsTheRevisionsAsked) {
  Submit("//depot/a.txt", "one\n");
  Submit("//depot/a.txt", "two\n");
  Submit("//depot/d/b.bin", "\1\2binary\n");
  Submit("//depot/d/c.txt", "cee\n");
  std::string ws = Path("ws");

  QxResult r = Qx({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#2 - added as " + ws + "/a.txt\n" +
                       "//depot/d/b.bin#1 - added as " + ws + "/d/b.bin\n" +
                       "//depot/d/c.txt#1 - added as " + ws + "/d/c.txt\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "two\n");
  EXPECT_EQ(ReadFile("ws/d/b.bin"), "\1\2binary\n");
  EXPECT_EQ(ReadFile("ws/d/c.txt"), "cee\n");
  EXPECT_FALSE(Writable("ws/a.txt"));
  EXPECT_EQ(Have(), (std::map<std::string, std::string>{{"//ws/a.txt", "//depot/a.txt#2"},
                                                        {"//ws/d/b.bin", "//depot/d/b.bin#1"},
                                                        {"//ws/d/c.txt", "//depot/d/c.txt#1"}}));

  r = Qx({"sync"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File(s) up-to-date.\n");

  r = Qx({"sync", "//depot/a.txt#1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#1 - updating " + ws + "/a.txt\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "one\n");

  // A refresh puts back what the user changed, still read-only.
  chmod(Path("ws/a.txt").c_str(), 0644);
  WriteFile("ws/a.txt", "changed\n");
  r = Qx({"sync", "-f", "//depot/a.txt#1"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - refreshing " + ws + "/a.txt\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "one\n");
  EXPECT_FALSE(Writable("ws/a.txt"));

  r = Qx({"sync", "//...#none"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#1 - deleted as " + ws + "/a.txt\n" +
                       "//depot/d/b.bin#1 - deleted as " + ws + "/d/b.bin\n" +
                       "//depot/d/c.txt#1 - deleted as " + ws + "/d/c.txt\n");
  EXPECT_FALSE(Exists("ws/a.txt"));
  EXPECT_FALSE(Exists("ws/d/c.txt"));
  EXPECT_TRUE(Have().empty());

  // A head that deletes the file removes it from the workspace.
  Qx({"sync"});
  Submit("//depot/d/c.txt", nullptr);
  r = Qx({"sync"});
  EXPECT_EQ(r.out, "//depot/d/c.txt#1 - deleted as " + ws + "/d/c.txt\n");
  EXPECT_FALSE(Exists("ws/d/c.txt"));
}

// A view moved to another branch: a file whose content the workspace
// already holds is not written again, yet the have list names the new
// branch's revision; a file that differs is replaced.
TEST_F(SyncTest, AViewMovedToAnIdenticalBranchWritesOnlyTheFilesThatDiffer) {
  Submit("//depot/a/same.txt", "same\n");
  Submit("//depot/a/other.txt", "old\n");
  Submit("//depot/b/same.txt", "same\n");
  Submit("//depot/b/other.txt", "new\n");
  View({{"//depot/a/...", "//ws/..."}});
  ASSERT_EQ(Qx({"sync", "-q"}).status, 0);
  struct stat before;
  ASSERT_EQ(stat(Path("ws/same.txt").c_str(), &before), 0);
  View({{"//depot/b/...", "//ws/..."}});
  const std::string ws = Path("ws");
  QxResult r = Qx({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/b/other.txt#1 - replacing " + ws + "/other.txt\n" +
                       "//depot/b/same.txt#1 - replacing " + ws + "/same.txt\n");
  struct stat after;
  ASSERT_EQ(stat(Path("ws/same.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(ReadFile("ws/other.txt"), "new\n");
  EXPECT_EQ(Have(), (std::map<std::string, std::string>{{"//ws/other.txt", "//depot/b/other.txt#1"},
                                                        {"//ws/same.txt", "//depot/b/same.txt#1"}}));
  // Nothing is left to do.
  r = Qx({"sync"});
  EXPECT_EQ(r.err, "File(s) up-to-date.\n");
}

// A workspace moved to a branch of the same files and back, as a switch
// between streams does, over more files than one write of the have list
// holds: only the file that differs is written, each file is reported
// replaced, and the journal replays to the have list the server holds. The
// branch names differ in length too, so each have row is rewritten both
// with the same length and with another.
TEST_F(SyncTest, MovesBetweenIdenticalBranchesWriteOnlyWhatDiffersAndTheJournalReplays) {
  const int kSame = 150;
  auto name = [](int i) { return "f" + std::to_string(1000 + i) + ".txt"; };
  for (int i = 0; i < kSame; ++i)
    for (const char* branch : {"a", "b", "cc"})
      Submit(std::string("//depot/") + branch + "/" + name(i), ("text " + std::to_string(i) + "\n").c_str());
  Submit("//depot/a/z.txt", "old\n");
  Submit("//depot/b/z.txt", "new\n");
  Submit("//depot/cc/z.txt", "newer\n");
  View({{"//depot/a/...", "//ws/..."}});
  ASSERT_EQ(Qx({"sync", "-q"}).status, 0);
  auto stamps = [&] {
    std::vector<std::pair<ino_t, long>> out;
    for (int i = 0; i < kSame; ++i) {
      struct stat st;
      if (stat(Path("ws/" + name(i)).c_str(), &st)) return std::vector<std::pair<ino_t, long>>();
      out.emplace_back(st.st_ino, static_cast<long>(st.st_mtim.tv_nsec) + st.st_mtime * 1000000000L);
    }
    return out;
  };
  const auto before = stamps();
  ASSERT_EQ(before.size(), static_cast<size_t>(kSame));

  const struct {
    const char* branch;
    const char* z;
  } moves[] = {{"b", "new\n"}, {"cc", "newer\n"}, {"a", "old\n"}};
  const std::string ws = Path("ws");
  for (const auto& m : moves) {
    SCOPED_TRACE(m.branch);
    const std::string depot = std::string("//depot/") + m.branch + "/";
    View({{(depot + "...").c_str(), "//ws/..."}});
    QxResult r = Qx({"sync"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want;
    for (int i = 0; i < kSame; ++i) want += depot + name(i) + "#1 - replacing " + ws + "/" + name(i) + "\n";
    want += depot + "z.txt#1 - replacing " + ws + "/z.txt\n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(ReadFile("ws/z.txt"), m.z);
    EXPECT_EQ(stamps(), before);
    const auto have = Have();
    EXPECT_EQ(have.size(), static_cast<size_t>(kSame + 1));
    for (const auto& h : have) EXPECT_EQ(h.second.compare(0, depot.size(), depot), 0) << h.second;
  }

  // A fresh root from the journal alone: the have rows come out the same.
  const std::string replayed = Path("replayed");
  ASSERT_EQ(mkdir(replayed.c_str(), 0700), 0);
  const std::string saved = root;
  root = replayed;
  QxResult replay = QxdMode({"-jr", saved + "/journal"});
  root = saved;
  ASSERT_EQ(replay.status, 0) << replay.err << replay.out;
  auto haveLines = [](const std::string& dump) {
    std::string out;
    size_t at = 0;
    while (at < dump.size()) {
      size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      const std::string line = dump.substr(at, end - at);
      if (line.find("@db.have@") != std::string::npos) out += line + "\n";
      at = end + 1;
    }
    return out;
  };
  const std::string served = haveLines(Dump(root, Path("served.ckp")));
  EXPECT_EQ(std::count(served.begin(), served.end(), '\n'), kSame + 1);
  EXPECT_EQ(haveLines(Dump(replayed, Path("replayed.ckp"))), served);
}

TEST_F(SyncTest, FlagsThatDoNotGoTogetherAreRefused) {
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"sync", "-s", "-p"}, "Usage: sync [ -n -q -s ] [-m max] [files...]\n"},
      {{"update", "-f"}, "Usage: sync [ -n -q -s ] [-m max] [files...]\n"},
      {{"sync", "-p", "-k"}, "Usage: sync [ -n -p -q ] [-m max] [files...]\n"},
      {{"refresh", "-p"}, "Usage: sync [ -n -p -q ] [-m max] [files...]\n"},
      {{"sync", "-x"}, "Usage: sync [ -f -k -n -p -q -s ] [-m max] [files...]\nInvalid option: -x.\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 1) << c.command[1];
    EXPECT_EQ(r.err, c.err) << c.command[1];
  }
}

TEST_F(SyncTest, PreviewMaxAndFlushLeaveTheWorkspaceAsAsked) {
  for (const char* f : {"//depot/x", "//depot/y", "//depot/z"}) {
    Submit(f, "1\n");
    Submit(f, "2\n");
  }
  std::string ws = Path("ws");
  ASSERT_EQ(Qx({"sync", "//...#1"}).status, 0);

  QxResult r = Qx({"sync", "-n"});
  EXPECT_EQ(r.out, "//depot/x#2 - updating " + ws + "/x\n//depot/y#2 - updating " + ws +
                       "/y\n//depot/z#2 - updating " + ws + "/z\n");
  EXPECT_EQ(ReadFile("ws/x"), "1\n");
  EXPECT_EQ(Have()["//ws/x"], "//depot/x#1");

  r = Qx({"sync", "-m", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/x#2 - updating " + ws + "/x\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile("ws/x"), "2\n");
  EXPECT_EQ(ReadFile("ws/y"), "1\n");

  // flush moves the have list and leaves the files alone.
  r = Qx({"flush", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile("ws/y"), "1\n");
  EXPECT_EQ(Have()["//ws/y"], "//depot/y#2");

  r = Qx({"sync", "-q", "//...#1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile("ws/z"), "1\n");
}

TEST_F(SyncTest, ASafeSyncLeavesModifiedFilesAlone) {
  Submit("//depot/upd", "u1\n");
  Submit("//depot/upd", "u2\n");
  Submit("//depot/del", "d1\n");
  Submit("//depot/gone", "g1\n");
  Submit("//depot/keep", "k1\n");
  Submit("//depot/keep", "k2\n");
  Submit("//depot/rep", "r1\n");
  std::string ws = Path("ws");
  ASSERT_EQ(Qx({"sync", "//...#1"}).status, 0);
  Submit("//depot/alt/rep", "other\n");
  // //ws/rep now comes from another depot file.
  View({{"//depot/...", "//ws/..."}, {"//depot/alt/rep", "//ws/rep"}});
  Submit("//depot/del", nullptr);
  Submit("//depot/gone", nullptr);
  Submit("//depot/new", "n1\n");
  Submit("//depot/same", "s1\n");
  // The user edits upd and del, removes gone, and makes new and same.
  for (const char* f : {"ws/upd", "ws/del", "ws/rep"}) {
    chmod(Path(f).c_str(), 0644);
    WriteFile(f, "edited\n");
  }
  unlink(Path("ws/gone").c_str());
  WriteFile("ws/new", "mine\n");
  WriteFile("ws/same", "s1\n");

  QxResult r = Qx({"update"});
  EXPECT_EQ(r.out, "//depot/del#1 - can't delete modified file " + ws + "/del\n" +
                       "//depot/gone#1 - deleted as " + ws + "/gone\n" +
                       "//depot/keep#2 - updating " + ws + "/keep\n" +
                       "//depot/new#1 - can't overwrite existing file " + ws + "/new\n" +
                       "//depot/alt/rep#1 - can't replace modified file " + ws + "/rep\n" +
                       "//depot/same#1 - added as " + ws + "/same\n" +
                       "//depot/upd#2 - can't update modified file " + ws + "/upd\n")
      << r.err;
  EXPECT_EQ(ReadFile("ws/upd"), "edited\n");
  EXPECT_EQ(ReadFile("ws/del"), "edited\n");
  EXPECT_EQ(ReadFile("ws/new"), "mine\n");
  EXPECT_EQ(ReadFile("ws/keep"), "k2\n");
  std::map<std::string, std::string> have = Have();
  EXPECT_EQ(have["//ws/upd"], "//depot/upd#1");
  EXPECT_EQ(have["//ws/del"], "//depot/del#1");
  EXPECT_EQ(have["//ws/same"], "//depot/same#1");
  EXPECT_EQ(have["//ws/rep"], "//depot/rep#1");
  EXPECT_EQ(ReadFile("ws/rep"), "edited\n");
  EXPECT_EQ(have.count("//ws/gone"), 0u);
  EXPECT_EQ(have.count("//ws/new"), 0u);
}

TEST_F(SyncTest, AnInterruptedSyncLeavesCompleteFilesAndAMatchingHaveList) {
  // Enough content that the client is still taking files when it dies.
  const int files = 200;
  std::string block(64 * 1024, 'x');
  for (int i = 0; i < files; ++i) {
    std::string content = std::to_string(i) + block;
    Submit("//depot/f" + std::to_string(1000 + i), content.c_str());
  }
  pid_t pid = QxStart({"sync"});
  ASSERT_GT(pid, 0);
  // Kill the client once the first files are there.
  KillOnceThere(pid, "ws/f1005");

  // Every have row names a file that is on disk, whole; no file under a
  // workspace name is partly written.
  int present = 0;
  std::map<std::string, std::string> have;
  // Rows come only with the client's acknowledgement, after the file.
  have = Have();
  for (int i = 0; i < files; ++i) {
    std::string name = "f" + std::to_string(1000 + i);
    std::string content = std::to_string(i) + block;
    bool onDisk = Exists("ws/" + name);
    if (onDisk) {
      ++present;
      EXPECT_TRUE(ReadFile("ws/" + name) == content) << name << " is not whole";
    }
    if (have.count("//ws/" + name)) {
      EXPECT_TRUE(onDisk) << name;
    }
  }
  EXPECT_GT(present, 0);

  QxResult r = Qx({"sync", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Have().size(), static_cast<size_t>(files));
  for (int i = 0; i < files; i += 37)
    EXPECT_TRUE(ReadFile("ws/f" + std::to_string(1000 + i)) == std::to_string(i) + block) << i;
}

// A sync makes its new files while the next ones arrive, a quiet one and
// one that prints a line a file, in a second workspace: each is still
// written whole with its mode, whatever its size, folders are made as
// needed, and a file that cannot be made or whose content is not what its
// digest says is reported in its turn and gets no have row (nor a file)
// while the others go on; the printed lines keep the server's order.
TEST_F(SyncTest, ASyncWritesEachNewFileWholeAndReportsOnesThatCannotBeMade) {
  const size_t held = 1 << 20;  // the most content a file waits with
  struct Case {
    std::string file;
    std::string content;
    int type;
    bool made;
  } cases[] = {
      {"a/empty", "", 0, true},
      {"a/one", "x", 0, true},
      {"a/held", std::string(held, 'h'), 0x10000, true},
      {"a/past", std::string(held + 1, 'p'), 0x10000, true},
      {"a/writable", "w\n", 0x100000, true},
      {"b", "a file named like a folder\n", 0, true},
      {"b/under", "under a file\n", 0, false},
      {"c/d/e/deep", "in new folders\n", 0, true},
      {"y", "bad on the server\n", 0, false},
      {"z", "after the refusals\n", 0, true},
  };
  int yChange = 0;
  for (const Case& c : cases) {
    const int change = SubmitBytes("//depot/" + c.file, c.content, c.type);
    if (c.file == "y") yChange = change;
  }
  // y's archive no longer holds what its digest says.
  const std::string archive = root + "/depot/y,d/1." + std::to_string(yChange);
  {
    std::ifstream in(archive, std::ios::binary);
    std::string was((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(was, "bad on the server\n") << archive;
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << "BAD ON THE SERVER\n";
  }

  WholeDepotWorkspace("ws2");
  mkdir(Path("ws2").c_str(), 0755);
  for (const bool quiet : {true, false}) {
    const std::string ws = quiet ? "ws" : "ws2";
    const QxResult r = Qx(quiet ? std::vector<std::string>{"sync", "-q"} : std::vector<std::string>{"sync"},
                          In(ws));
    EXPECT_NE(r.status, 0) << ws;
    EXPECT_NE(r.err.find("can't create directory for " + Path(ws + "/b/under")), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(Path(ws + "/y") + " corrupted during transfer"), std::string::npos) << r.err;
    std::map<std::string, std::string> have = Have();
    std::vector<std::string> lines;
    for (const Case& c : cases) {
      lines.push_back("//depot/" + c.file + "#1 - added as " + Path(ws + "/" + c.file));
      EXPECT_EQ(have.count("//" + ws + "/" + c.file), c.made ? 1u : 0u) << c.file;
      if (!c.made) continue;
      EXPECT_TRUE(ReadFile(ws + "/" + c.file) == c.content) << c.file;
      EXPECT_EQ(Writable(ws + "/" + c.file), c.type == 0x100000) << c.file;
    }
    std::sort(lines.begin(), lines.end());
    if (quiet) {
      EXPECT_EQ(r.out, "");
    } else {
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      EXPECT_EQ(r.out, all);
    }
    EXPECT_FALSE(Exists(ws + "/b/under"));
    EXPECT_FALSE(Exists(ws + "/y"));
  }
}

// Killed in the middle of a sync, whose files are made while the next ones
// arrive (a quiet one, and one that prints a line a file in a second
// workspace): every have row still names a whole file, no file is partly
// there under its name, and nothing else is left in the folder.
TEST_F(SyncTest, ASyncKilledMidwayLeavesWholeFilesAndAMatchingHaveList) {
  const int files = 300;
  std::string block(32 * 1024, 'q');
  for (int i = 0; i < files; ++i)
    Submit("//depot/q" + std::to_string(1000 + i), (std::to_string(i) + block).c_str());
  WholeDepotWorkspace("ws2");
  mkdir(Path("ws2").c_str(), 0755);
  for (const bool quiet : {true, false}) {
    const std::string ws = quiet ? "ws" : "ws2";
    const std::vector<std::string> sync =
        quiet ? std::vector<std::string>{"sync", "-q"} : std::vector<std::string>{"sync"};
    pid_t pid = QxStart(sync, In(ws));
    ASSERT_GT(pid, 0);
    KillOnceThere(pid, (ws + "/q1005").c_str());
    std::map<std::string, std::string> have = Have();
    int present = 0;
    for (int i = 0; i < files; ++i) {
      std::string name = "q" + std::to_string(1000 + i);
      bool onDisk = Exists(ws + "/" + name);
      if (onDisk) {
        ++present;
        EXPECT_TRUE(ReadFile(ws + "/" + name) == std::to_string(i) + block) << name << " is not whole";
      }
      if (have.count("//" + ws + "/" + name)) {
        EXPECT_TRUE(onDisk) << name;
      }
    }
    EXPECT_GT(present, 0) << ws;
    // No temporary beside the files.
    DIR* d = opendir(Path(ws).c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent* de = readdir(d))
      if (de->d_name[0] != '.') ++entries;
    closedir(d);
    EXPECT_EQ(entries, present) << ws;

    QxResult r = Qx(sync, In(ws));
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(Have().size(), static_cast<size_t>(2 * files));
}

TEST_F(SyncTest, AWholeWorkspaceSyncDropsTheHavemapLinesOnceTheyHaveServed) {
  Submit("//depot/a/x", "x\n");
  Submit("//depot/b/y", "y\n");
  Submit("//depot/b/z", "z\n");
  // Every file synced, then the view narrowed to a/: the havemap lines keep
  // b/ in reach until a sync has removed those files.
  auto narrow = [&] {
    View({{"//depot/...", "//ws/..."}});
    ASSERT_EQ(Qx({"sync", "-q"}).status, 0);
    View({{"//depot/a/...", "//ws/a/..."},
          {"$//depot/b/y", "//ws/b/y"},
          {"$//depot/b/z", "//ws/b/z"}});
  };
  narrow();
  const std::vector<std::string> narrowed = StoredView();
  ASSERT_EQ(narrowed.size(), 3u);

  struct Case {
    const char* name;
    std::vector<std::string> command;
    bool opened;
  } keeps[] = {
      {"preview", {"sync", "-n"}, false},
      {"a path", {"sync", "//ws/..."}, false},
      {"a revision", {"sync", "#head"}, false},
      // The file left behind would be out of every later sync's reach.
      {"cut short by -m", {"sync", "-m", "1"}, false},
      {"an opened file", {"sync"}, true},
  };
  for (const Case& c : keeps) {
    SCOPED_TRACE(c.name);
    narrow();
    if (c.opened) OpenForEdit("a/x", 1);
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StoredView(), narrowed);
    if (c.opened) OpenForEdit("a/x", 0);
  }

  narrow();
  QxResult r = Qx({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/b/y#1 - deleted as " + Path("ws") + "/b/y\n" +
                       "//depot/b/z#1 - deleted as " + Path("ws") + "/b/z\n");
  EXPECT_FALSE(Exists("ws/b/z"));
  EXPECT_EQ(StoredView(), std::vector<std::string>{"0 //depot/a/... //ws/a/..."});
  EXPECT_EQ(Have(), (std::map<std::string, std::string>{{"//ws/a/x", "//depot/a/x#1"}}));
}

TEST_F(SyncTest, TaggedRowsCarryTheTotalsOnceAndRefusalsSurviveQuiet) {
  Submit("//depot/a", "aaa\n");
  Submit("//depot/b", "bb\n");
  Submit("//depot/o", "o1\n");
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"sync", "//depot/..."}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string ws = Path("ws");
  auto row = [&](const char* file, int size, int change) {
    return std::string("... depotFile //depot/") + file + "\n... clientFile " + ws + "/" + file +
           "\n... rev 1\n... action added\n... fileSize " + std::to_string(size) + "\n" +
           (change ? "... totalFileSize 10\n... totalFileCount 3\n... change 3\n" : "") + "\n";
  };
  EXPECT_EQ(r.out, row("a", 4, 3) + row("b", 3, 0) + row("o", 3, 0));

  // Opened for edit, o cannot be deleted; that says so even when quiet.
  OpenForEdit("o", 1);
  r = Qx({"sync", "-q", "//...#none"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/o#1 - is opened for edit and can't be deleted\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Exists("ws/a"));
  EXPECT_TRUE(Exists("ws/o"));
  EXPECT_EQ(Have(), (std::map<std::string, std::string>{{"//ws/o", "//depot/o#1"}}));
}

TEST_F(SyncTest, AnArgumentThatChangesNothingSaysWhy) {
  Submit("//depot/a", "aaa\n");
  Submit("//depot/out/b", "bbb\n");
  View({{"//depot/...", "//ws/..."}, {"-//depot/out/...", "//ws/out/..."}});
  ASSERT_EQ(Qx({"sync", "//depot/a"}).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"sync", "//depot/a"}, "//depot/a - file(s) up-to-date.\n"},
      {{"sync", "//depot/nosuch"}, "//depot/nosuch - no such file(s).\n"},
      {{"sync", "//ws/nosuch"}, "//ws/nosuch - no such file(s).\n"},
      {{"sync", "//depot/out/b"}, "//depot/out/b - file(s) not in client view.\n"},
      {{"sync", "-q", "//depot/nosuch"}, ""},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.out, "") << c.command.back();
    EXPECT_EQ(r.err, c.err) << c.command.back();
  }
}

// A refresh onto names taken by things that are not plain files: a FIFO
// nobody reads fails at once instead of waiting for a reader, and the rest
// of the sync goes on; one that is read, and a link to a device, take the
// content as they always did.
TEST_F(SyncTest, ARefreshOntoAFifoWithoutAReaderFailsAndTheRestLands) {
  struct Case {
    std::string file;
    enum { Plain, Fifo, ReadFifo, LinkToNull } kind;
  } cases[] = {
      {"a", Case::Fifo},          {"b.txt", Case::Plain},       {"c/fifo", Case::Fifo},
      {"r", Case::ReadFifo},      {"n", Case::LinkToNull},      {"z", Case::Plain},
  };
  for (const Case& c : cases) Submit("//depot/" + c.file, (c.file + " content\n").c_str());
  ASSERT_EQ(Qx({"sync"}).status, 0);

  int reader = -1;
  for (const Case& c : cases) {
    const std::string at = Path("ws/" + c.file);
    if (c.kind == Case::Plain) {
      chmod(at.c_str(), 0644);
      WriteFile("ws/" + c.file, "changed\n");
      continue;
    }
    ASSERT_EQ(unlink(at.c_str()), 0) << at;
    if (c.kind == Case::LinkToNull) {
      ASSERT_EQ(symlink("/dev/null", at.c_str()), 0) << at;
      continue;
    }
    ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
    if (c.kind == Case::ReadFifo) {
      reader = open(at.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0) << at;
    }
  }

  QxResult r = Qx({"sync", "-f", "//..."});
  EXPECT_EQ(r.err.find("[killed"), std::string::npos) << r.err;
  EXPECT_NE(r.status, 0) << r.err;
  std::string failures;
  for (const Case& c : cases)
    if (c.kind == Case::Fifo)
      failures += "open for write: " + Path("ws/" + c.file) + ": No such device or address\n";
  EXPECT_EQ(r.err, failures);
  for (const Case& c : cases) {
    const std::string at = Path("ws/" + c.file);
    const std::string content = c.file + " content\n";
    struct stat st;
    ASSERT_EQ(lstat(at.c_str(), &st), 0) << at;
    switch (c.kind) {
      case Case::Fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << at;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << at;
        break;
      case Case::ReadFifo: {
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << at;
        char buf[256];
        const ssize_t n = read(reader, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), content) << at;
        break;
      }
      case Case::LinkToNull:
      case Case::Plain:
        // The link is replaced by the file, /dev/null left as it was.
        EXPECT_TRUE(S_ISREG(st.st_mode)) << at;
        EXPECT_EQ(ReadFile("ws/" + c.file), content) << at;
        break;
    }
  }
  if (reader >= 0) close(reader);
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

}  // namespace

// A relative root stored before such roots were refused stays readable,
// but no file goes outside a workspace through it: the preview refuses
// each file as the real write does, and neither lists a path it makes.
TEST_F(SyncTest, ARelativeStoredRootIsRefusedByThePreviewAsByTheWrite) {
  Submit("//depot/passwd", "root::0:0\n");
  Submit("//depot/sub/hosts", "127.0.0.1\n");
  InRoot([&](DmContext& dm, Error& e) {
    DmrDomain c;
    ASSERT_TRUE(dm.GetDomain('c', StrRef("ws"), c, 1, &e));
    c.DOmount = "../../etc";
    dm.PutDomain(c, 1, &e);
  });
  const std::string refused =
      "File ../../etc/passwd refused: client root ../../etc is not an absolute path.\n"
      "File ../../etc/sub/hosts refused: client root ../../etc is not an absolute path.\n";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"sync", "-n"}, {"sync"}, {"sync", "-f", "-n"}}) {
    SCOPED_TRACE(command.size());
    QxResult r = Qx(command);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refused);
  }
  EXPECT_EQ(Qx({"have"}).out, "");
  EXPECT_FALSE(Exists("../etc/passwd"));
  // The list alone, no file written, goes through the root as before.
  QxResult r = Qx({"sync", "-k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Qx({"have"}).out.find("//depot/passwd#1"), std::string::npos);
}

namespace {

// carol opens a file (for edit, for delete, or moves it away) and alice
// deletes it and submits: carol's sync says the open file is not changed,
// and it is not: her have revision stays until she resolves or reverts,
// her submit is refused, and a revert brings back what she had.
TEST_F(SyncTest, AHeadDeletedUnderAnOpenFileLeavesItsHaveRevision) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> open;  // carol's commands
    const char* told;     // what her sync says, after the depot file
    const char* refused;  // what her submit says
  } cases[] = {
      {"e.txt", {{"edit", "e.txt"}}, "#1 - is opened for edit - not changed\n",
       "//depot/e.txt - edit of deleted file; must"},
      {"d.txt", {{"delete", "d.txt"}}, "#1 - is opened for delete - not changed\n",
       "//depot/d.txt - must resolve #2\n"},
      {"m.txt", {{"edit", "m.txt"}, {"move", "m.txt", "moved.txt"}},
       "#1 - is opened for move/delete - not changed\n", "//depot/moved.txt - move/add of deleted file; must"},
  };
  WholeDepotWorkspace("carol-ws", "carol");
  QxOptions carol = In("carol-ws");
  carol.user = "carol";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string depot = std::string("//depot/") + c.name;
    WriteFile(std::string("ws/") + c.name, "had\n");
    ASSERT_EQ(Qx({"add", c.name}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "add"}).status, 0);
    ASSERT_EQ(Qx({"sync", c.name}, carol).status, 0);
    for (const std::vector<std::string>& command : c.open) {
      QxResult r = Qx(command, carol);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    ASSERT_EQ(Qx({"delete", c.name}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "delete"}).status, 0);

    const QxResult before = Qx({"opened"}, carol);
    for (int round = 0; round < 2; ++round) {
      QxResult r = Qx({"sync"}, carol);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(depot + c.told), std::string::npos) << r.out;
      EXPECT_EQ(Qx({"have", depot}, carol).out, depot + "#1 - " + Path("carol-ws/") + c.name + "\n");
      EXPECT_NE(Qx({"fstat", depot}, carol).out.find("... haveRev 1\n"), std::string::npos);
      EXPECT_EQ(Qx({"opened"}, carol).out, before.out);
    }
    QxResult r = Qx({"submit", "-d", "carol's"}, carol);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.refused), std::string::npos) << r.out;
    EXPECT_EQ(Qx({"files", depot}).out.rfind(depot + "#2 - delete change ", 0), 0u);

    ASSERT_EQ(Qx({"revert", "//..."}, carol).status, 0);
    EXPECT_EQ(ReadFile(std::string("carol-ws/") + c.name), "had\n");
    r = Qx({"sync"}, carol);
    EXPECT_EQ(r.out, depot + "#1 - deleted as " + Path("carol-ws/") + c.name + "\n");
  }
}

}  // namespace

namespace {

// On a server that folds case, a file opened for add under one spelling is
// the file another user submits under another: sync leaves it as it is,
// writes no second copy beside it and records no revision of it.
TEST_F(SyncTest, AFileOpenedUnderAnotherSpellingIsNotDeliveredBesideIt) {
  WholeDepotWorkspace("bob-ws", "bob");
  QxOptions bob = In("bob-ws");
  bob.user = "bob";
  WriteFile("ws/d/c.txt", "alice's\n");
  ASSERT_EQ(Qx({"add", "d/c.txt"}).status, 0);
  WriteFile("bob-ws/D/c.txt", "bob's\n");
  ASSERT_EQ(Qx({"add", "D/c.txt"}, bob).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "bob's"}, bob).status, 0);

  QxResult r = Qx({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" - is opened for add and can't be replaced\n"), std::string::npos) << r.out;
  EXPECT_FALSE(Exists("ws/D/c.txt"));
  EXPECT_EQ(ReadFile("ws/d/c.txt"), "alice's\n");
  EXPECT_EQ(Qx({"have"}).err, "File(s) not on client.\n");
  EXPECT_EQ(Qx({"opened"}).out, "//depot/d/c.txt#1 - add default change (text)\n");
}

}  // namespace
