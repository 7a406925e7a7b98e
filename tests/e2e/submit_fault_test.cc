// Writes that fail as on a full disk: the server's fault points (debug
// builds) make the N-th write of one kind fail with ENOSPC. Whatever write
// fails, a change is there whole or not at all, the failure is reported
// with the system's words, the archives verify, and the checkpoint plus
// the journal replay to the live tables.

#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

const char kFull[] = "No space left on device";

class SubmitFaultTest : public DepotTest {
 protected:
  void TearDown() override {
    unsetenv("QX_FAIL_AT");
    DepotTest::TearDown();
  }

  void RestartFailing(const std::string& at) {
    KillServer();
    if (at.empty()) unsetenv("QX_FAIL_AT");
    else setenv("QX_FAIL_AT", at.c_str(), 1);
    RestartServer();
  }

  // depot file -> "#rev change" of each revision, newest first.
  std::map<std::string, std::vector<std::string>> Revisions() {
    std::map<std::string, std::vector<std::string>> out;
    EachRevision([&](const DmrRev& r) {
      out[r.REdfile.Text()].push_back("#" + std::to_string(r.RErev) + " " +
                                      std::to_string(r.REchange));
    });
    return out;
  }

  std::string Print(const std::string& file) {
    QxResult r = Qx({"print", "-q", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // a.txt in change 1, then the checkpoint ExpectConsistent starts from.
  void FirstChangeAndCheckpoint() {
    WriteFile("ws/a.txt", "alpha\n");
    ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "first"}).status, 0);
    ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  }

  // The archives verify and the checkpoint taken at the start plus the
  // journal give the live tables again.
  // pending: a failed submit left its change pending, whose archives of
  // new files no revision names yet: verify names them, and nothing else.
  void ExpectConsistent(const std::string& tag, bool pending = false) {
    QxResult v = Qx({"verify", "-q", "//..."});
    EXPECT_EQ(v.status, 0) << tag << ": " << v.out << v.err;
    std::string said = v.out + v.err, other;
    for (size_t at = 0, nl; at < said.size(); at = nl + 1) {
      nl = said.find('\n', at);
      if (nl == std::string::npos) nl = said.size();
      const std::string line = said.substr(at, nl - at);
      if (!pending || line.find(" - archive of no revision: ") == std::string::npos) other += line;
    }
    EXPECT_EQ(other, "") << tag;
    // A new root each time: a restore runs onto no tables.
    const std::string replayed = Path("replayed-" + tag + "." + std::to_string(++replays));
    mkdir(replayed.c_str(), 0755);
    std::string saved = root;
    root = replayed;
    QxResult r = QxdMode({"-jr", saved + "/checkpoint.1", saved + "/journal"});
    root = saved;
    ASSERT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
    EXPECT_EQ(Dump(replayed, Path("replayed-" + tag + ".dump")),
              Dump(root, Path("live-" + tag + ".dump")))
        << tag;
  }

  // Runs attempt with the N-th write of kind failing, for N = 1, 2, ...
  // until an attempt meets no fault (it succeeds) or afterFailure, which
  // checks what a failed one left, finds the work done. Returns the number
  // of faults met. Every failure is undone: none stops the server's writes.
  int EachFault(const std::string& kind, const std::function<QxResult()>& attempt,
                const std::function<bool(const QxResult&, const std::string&)>& afterFailure) {
    const int kMost = 40;
    for (int n = 1; n <= kMost; ++n) {
      const std::string at = kind + ":" + std::to_string(n);
      RestartFailing(at);
      QxResult r = attempt();
      RestartFailing("");
      if (r.status == 0) return n - 1;
      const size_t said = r.err.find(kFull);
      EXPECT_NE(said, std::string::npos) << at << ": " << r.out << r.err;
      if (said != std::string::npos) {
        EXPECT_EQ(r.err.find(kFull, said + 1), std::string::npos) << at << ", told twice: " << r.err;
      }
      EXPECT_EQ(r.err.find("Partner exited"), std::string::npos) << at << ": " << r.err;
      EXPECT_FALSE(Exists("root/db.halt")) << at << ": " << ReadFile("root/db.halt");
      const bool done = afterFailure(r, at);
      ExpectConsistent(kind + std::to_string(n), !done);
      if (done || HasFailure()) return n;
    }
    ADD_FAILURE() << kind << " still failing after " << kMost << " faults";
    return kMost;
  }

  int replays = 0;
};

class SubmitFaultKindTest : public SubmitFaultTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(SubmitFaultKindTest, EveryFailedWriteLeavesTheChangeWhollyInOrOut) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  const std::string kind = GetParam();
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b.bin", std::string("\x01\x02 binary\n", 10));
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  ASSERT_EQ(Qx({"add", "-t", "binary", "b.bin"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "first"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);

  // The change under faults: a new revision of an existing text archive
  // and of a binary one, and two new archives.
  ASSERT_EQ(Qx({"edit", "a.txt", "b.bin"}).status, 0);
  WriteFile("ws/a.txt", "alpha\nsecond\n");
  WriteFile("ws/b.bin", std::string("\x03\x04 binary 2\n", 12));
  WriteFile("ws/c.txt", "gamma\n");
  WriteFile("ws/d/e.txt", "epsilon\n");
  ASSERT_EQ(Qx({"add", "c.txt", "d/e.txt"}).status, 0);
  const auto before = Revisions();

  std::string pending;  // the number a failed submit left the change with
  int faults = EachFault(
      kind,
      [&] { return pending.empty() ? Qx({"submit", "-d", "second"}) : Qx({"submit", "-c", pending}); },
      [&](const QxResult& r, const std::string& at) {
        // A write after the commit may fail: the change is in, whole.
        if (Revisions() != before) {
          EXPECT_NE(r.out.find("submitted."), std::string::npos) << at << ": " << r.out;
          return true;
        }
        EXPECT_EQ(r.out.find("submitted."), std::string::npos) << at << ": " << r.out;
        QxResult o = Qx({"opened"});
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 4) << at << ": " << o.out;
        size_t c = o.out.find(" change ");
        if (c != std::string::npos && isdigit(static_cast<unsigned char>(o.out[c + 8])))
          pending = std::to_string(std::atoi(o.out.c_str() + c + 8));
        return false;
      });
  EXPECT_GT(faults, 0) << "no write of kind " << kind << " was made";

  auto revs = Revisions();
  EXPECT_EQ(revs["//depot/a.txt"].size(), 2u);
  EXPECT_EQ(revs["//depot/b.bin"].size(), 2u);
  EXPECT_EQ(revs["//depot/c.txt"].size(), 1u);
  EXPECT_EQ(revs["//depot/d/e.txt"].size(), 1u);
  EXPECT_EQ(Print("//depot/a.txt"), "alpha\nsecond\n");
  EXPECT_EQ(Print("//depot/a.txt#1"), "alpha\n");
  EXPECT_EQ(Print("//depot/b.bin"), std::string("\x03\x04 binary 2\n", 12));
  EXPECT_EQ(Print("//depot/c.txt"), "gamma\n");
  EXPECT_EQ(Print("//depot/d/e.txt"), "epsilon\n");
  EXPECT_EQ(Qx({"opened"}).out, "");
  ExpectConsistent(kind + "-done");
}

INSTANTIATE_TEST_SUITE_P(Writes, SubmitFaultKindTest,
                         ::testing::Values("archive", "rename", "redo", "journal", "sync"));

// Once the journal holds a change, it is made: a table file that cannot
// be written back then is no failure of the submit (db.redo completes the
// tables at the next write), so a user never submits the change twice.
TEST_F(SubmitFaultTest, ATableWriteBackFailedAfterTheJournalIsNoFailedSubmit) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(FirstChangeAndCheckpoint());
  ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  WriteFile("ws/a.txt", "alpha\nsecond\n");
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);

  RestartFailing("writeback:1");
  QxResult r = Qx({"submit", "-d", "second"});
  RestartFailing("");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Change 2 submitted.\nThe changes were made and journaled, but the table "
                       "files could not all be written (write: db."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(kFull), std::string::npos) << r.out;

  // The next writer completes the tables; the change is there once.
  ASSERT_EQ(Qx({"counter", "builds", "1"}).status, 0);
  EXPECT_FALSE(Exists("root/db.redo"));
  EXPECT_EQ(Qx({"opened"}).out, "");
  QxResult c = Qx({"changes"});
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 2) << c.out;
  EXPECT_EQ(c.out.find("*pending*"), std::string::npos) << c.out;
  EXPECT_EQ(Print("//depot/a.txt"), "alpha\nsecond\n");
  EXPECT_EQ(Print("//depot/b.txt"), "beta\n");
  ExpectConsistent("writeback");
}

// A disk that stays full, with the journal elsewhere, at every room from
// too little for anything to enough: each submit's status says whether
// its change was made. One made while the tables wait for db.redo
// succeeds, what fails after it for want of the same space (the next lock
// set completing the tables) told as a warning; one not made says why and
// leaves its files opened.
TEST_F(SubmitFaultTest, OnADiskThatStaysFullTheStatusSaysWhetherTheChangeIsMade) {
  // Needs a small file system of its own: a tmpfs over the root.
  KillServer();
  const std::string before = root + "-before";
  ASSERT_EQ(rename(root.c_str(), before.c_str()), 0);
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=16m") != 0) {
    ASSERT_EQ(rmdir(root.c_str()), 0);
    ASSERT_EQ(rename(before.c_str(), root.c_str()), 0);
    RestartServer();
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{root};
  ASSERT_EQ(system(("cp -a " + before + "/. " + root + "/").c_str()), 0);
  // The archives and the journal on the disk that has room.
  ASSERT_EQ(mkdir(Path("archives").c_str(), 0755), 0);
  ASSERT_EQ(system(("rm -rf " + root + "/depot " + root + "/journal").c_str()), 0);
  ASSERT_EQ(symlink(Path("archives").c_str(), (root + "/depot").c_str()), 0);
  serverOptions = {"-J", Path("journal")};
  for (const char* fs : {"QXROOT", "QXJOURNAL", "QXLOG", "TEMP", "depot"})
    ASSERT_EQ(QxdMode({"-J", Path("journal"), "-c",
                       std::string("set filesys.") + fs + ".min=0"}).status, 0);
  RestartServer();

  std::vector<std::string> add = {"add"}, added = {"add"};
  for (int i = 0; i < 40; ++i) {
    WriteFile("ws/f" + std::to_string(i), "file " + std::to_string(i) + "\n");
    add.push_back("f" + std::to_string(i));
  }
  ASSERT_EQ(Qx(add).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "first"}).status, 0);
  ASSERT_EQ(Qx({"edit", "//..."}).status, 0);
  for (int i = 0; i < 40; ++i) WriteFile("ws/f" + std::to_string(i), "again " + std::to_string(i) + "\n");
  for (int i = 0; i < 20; ++i) {
    WriteFile("ws/n" + std::to_string(i), "new\n");
    added.push_back("n" + std::to_string(i));
  }
  ASSERT_EQ(Qx(added).status, 0);
  // The disk full but for a little more each time until the submit is
  // made.
  const std::string filler = root + "/filler";
  auto fillLeaving = [&](off_t leave) {
    unlink(filler.c_str());
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    off_t size = 0;
    while (size < (64 << 20) && write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block))
      size += sizeof block;
    const bool cut = ftruncate(fd, size > leave ? size - leave : 0) == 0;
    close(fd);
    return cut;
  };
  QxResult r;
  std::string told;
  std::string change;  // pending once an attempt was undone
  for (off_t leave = 8 << 10; leave <= (512 << 10); leave += 4 << 10) {
    ASSERT_TRUE(fillLeaving(leave));
    r = change.empty() ? Qx({"submit", "-d", "second"}) : Qx({"submit", "-c", change});
    told = r.out + r.err;
    if (r.out.find("submitted.") != std::string::npos) break;
    // Not made, and said so: the files wait, in the change the form made
    // when it was saved.
    ASSERT_NE(r.status, 0) << told;
    ASSERT_NE(told.find(kFull), std::string::npos) << told;
    ASSERT_FALSE(Exists("root/db.halt")) << told;
    ASSERT_EQ(Print("//depot/f7"), "file 7\n") << told;
    const std::string o = Qx({"opened", "//depot/f0"}).out;
    const size_t at = o.find(" change ");
    change = at != std::string::npos && isdigit(static_cast<unsigned char>(o[at + 8]))
                 ? std::to_string(std::atoi(o.c_str() + at + 8))
                 : "";
  }
  EXPECT_NE(r.out.find("Change 2 submitted."), std::string::npos) << told;
  EXPECT_EQ(r.status, 0) << told;

  // Once there is room, the next writer completes the tables.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  QxResult next = Qx({"counter", "builds", "1"});
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n");
  QxResult c = Qx({"changes"});
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 2) << c.out;
  EXPECT_EQ(c.out.find("*pending*"), std::string::npos) << c.out;
  EXPECT_EQ(Print("//depot/f7"), "again 7\n");
  EXPECT_EQ(Print("//depot/n3"), "new\n");
  QxResult v = QxdMode({"-J", Path("journal"), "-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  // Gone before its file system is.
  KillServer();
}

// A description larger than the journal's buffer, which a plain lock set
// would write in several blocks: whichever write fails, the change is made
// whole or not at all, and the connection reports why.
TEST_F(SubmitFaultTest, AChangeFormOnAFullDiskIsSavedWhollyOrNotAtAll) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  std::string desc;
  for (int i = 0; i < 800; ++i) desc += "\tline " + std::to_string(i) + " of a long description\n";
  QxOptions form;
  form.input = "Change:\tnew\n\nDescription:\n" + desc;
  int faults = EachFault(
      "journal", [&] { return Qx({"change", "-i"}, form); },
      [&](const QxResult& r, const std::string& at) {
        EXPECT_EQ(Qx({"changes"}).out, "") << at << ": reported failed, yet made: " << r.out << r.err;
        return false;
      });
  EXPECT_GT(faults, 0);
  QxResult c = Qx({"changes", "-l"});
  EXPECT_NE(c.out.find("line 799 of a long description"), std::string::npos) << c.out << c.err;
  QxResult d = Qx({"describe", "-s", "1"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("line 799 of a long description"), std::string::npos) << d.out;
}

// A command whose lock set ends with a failed journal write, seen by no
// one inside the command, still fails with the system's words, and its
// change is undone.
TEST_F(SubmitFaultTest, AJournalFailureAtTheEndOfALockSetFailsTheCommand) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_EQ(Qx({"counter", "builds", "1"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  int faults = EachFault(
      "journal", [&] { return Qx({"counter", "builds", "2"}); },
      [&](const QxResult& r, const std::string& at) {
        EXPECT_EQ(Qx({"counter", "builds"}).out, "1\n") << at << ": " << r.out << r.err;
        return false;
      });
  EXPECT_GT(faults, 0);
  EXPECT_EQ(Qx({"counter", "builds"}).out, "2\n");
}

// A name the depot's file system cannot hold with the archive's suffix is
// refused when the file is opened, not found out at the submit.
TEST_F(SubmitFaultTest, ANameTooLongForTheArchiveIsRefusedAtAdd) {
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{252, true}, {254, false}, {255, false}};
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  for (const Case& c : cases) {
    const std::string name(c.length, 'n');
    WriteFile("ws/" + name, "long\n");
    QxResult r = Qx({"add", name});
    if (c.fits) {
      EXPECT_EQ(r.status, 0) << c.length << ": " << r.err;
      continue;
    }
    EXPECT_NE(r.status, 0) << c.length;
    EXPECT_NE(r.err.find("//depot/" + name + " - name too long"), std::string::npos)
        << c.length << ": " << r.err;
  }
  QxResult r = Qx({"submit", "-d", "names"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Print("//depot/a.txt"), "alpha\n");
  EXPECT_EQ(Print("//depot/" + std::string(252, 'n')), "long\n");
  QxResult v = Qx({"verify", "-q", "//..."});
  EXPECT_EQ(v.out + v.err, "");
}

}  // namespace

namespace {

// Work that a failed journal write undid is never reported done: a saved
// spec is not said to be saved, and a command that streamed its per-file
// lines ends with an error saying none of them took effect, failing.
TEST_F(SubmitFaultTest, WorkAFailedJournalWriteUndidIsNotReportedDone) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  QxOptions form;
  form.input = "Label:\tlab1\nOwner:\t" + form.user + "\nView:\n\t//depot/...\n";
  int faults = EachFault(
      "journal", [&] { return Qx({"label", "-i"}, form); },
      [&](const QxResult& r, const std::string& at) {
        EXPECT_NE(r.status, 0) << at;
        EXPECT_EQ(r.out.find("saved."), std::string::npos) << at << ": " << r.out << r.err;
        EXPECT_EQ(Qx({"labels"}).out, "") << at;
        // The undo put the tables' checksums back with their pages.
        QxResult v = QxdMode({"-xv"});
        EXPECT_EQ(v.status, 0) << at << ": " << v.out << v.err;
        EXPECT_EQ((v.out + v.err).find("Checksum mismatch"), std::string::npos) << at << ": " << v.out << v.err;
        return false;
      });
  EXPECT_GT(faults, 0);
  EXPECT_NE(Qx({"labels"}).out.find("lab1"), std::string::npos);

  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 20; ++i) {
    WriteFile("ws/f" + std::to_string(i) + ".txt", "file\n");
    add.push_back("f" + std::to_string(i) + ".txt");
  }
  faults = EachFault(
      "journal", [&] { return Qx(add); },
      [&](const QxResult& r, const std::string& at) {
        EXPECT_NE(r.status, 0) << at;
        const std::string opened = Qx({"opened"}).out;
        if (opened.empty()) {
          EXPECT_NE(r.err.find("None of this command's changes took effect"), std::string::npos) << at << ": " << r.err;
        }
        if (!opened.empty()) {
          Qx({"revert", "//..."});
        }
        return false;
      });
  EXPECT_GT(faults, 0);
  const std::string opened = Qx({"opened"}).out;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 20) << opened;
}

// A full disk at any page write of a submit: the connection lives to tell
// the client once, naming the table file, and what it is told is what the
// journal holds; once there is space again every table validates and the
// checkpoint plus the journal give the live tables.
TEST_F(SubmitFaultTest, AFullDiskAtAnyTablePageWriteOfASubmitLeavesNoDamagedTable) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(FirstChangeAndCheckpoint());
  int faults = 0, halts = 0;
  std::string pending;
  for (int n = 1, round = 0; n < 400; ++n) {
    const std::string at = "page:" + std::to_string(n);
    SCOPED_TRACE(at);
    if (pending.empty()) {
      ++round;
      ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
      WriteFile("ws/a.txt", "alpha " + std::to_string(round) + "\n");
      const std::string added = "n" + std::to_string(round) + ".txt";
      WriteFile("ws/" + added, "new\n");
      ASSERT_EQ(Qx({"add", added}).status, 0);
    }
    const auto before = Revisions();
    RestartFailing(at);
    QxResult r = pending.empty() ? Qx({"submit", "-d", "change"}) : Qx({"submit", "-c", pending});
    RestartFailing("");
    const size_t said = r.out.find(kFull) != std::string::npos ? r.out.find(kFull) : r.err.find(kFull);
    const std::string told = r.out + r.err;
    EXPECT_EQ(told.find("Partner exited"), std::string::npos) << told;
    if (said != std::string::npos) {
      ++faults;
      EXPECT_EQ(told.find(kFull, told.find(kFull) + 1), std::string::npos) << "told twice: " << told;
      EXPECT_NE(told.find("db."), std::string::npos) << "the table file is not named: " << told;
    }
    const bool submitted = r.out.find("submitted.") != std::string::npos;
    EXPECT_EQ(r.status == 0, submitted) << told;
    if (Exists("root/db.halt")) {
      // A table left behind the journal outside the commit: writes stop
      // until the administrator restores the tables, as the message says.
      ++halts;
      EXPECT_FALSE(submitted) << told;
      EXPECT_NE(r.err.find("restore the tables from the last checkpoint and the journal (qxd -jr)"),
                std::string::npos)
          << told;
      // Every writer is told why, and the cure.
      QxResult refused = Qx({"counter", "-f", "builds", "1"});
      EXPECT_NE(refused.err.find("(qxd -jr)"), std::string::npos) << refused.err;
      KillServer();
      ASSERT_EQ(system(("rm -f " + root + "/db.*").c_str()), 0);
      QxResult jr = QxdMode({"-jr", "checkpoint.1", "journal"});
      ASSERT_EQ(jr.status, 0) << jr.out << jr.err;
      RestartServer();
    }
    // What the client heard is what the tables hold once completed.
    EXPECT_EQ(Revisions() != before, submitted) << told;
    QxResult v = QxdMode({"-xv"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    if (HasFailure()) return;
    pending.clear();
    if (!submitted) {
      const std::string o = Qx({"opened"}).out;
      ASSERT_EQ(std::count(o.begin(), o.end(), '\n'), 2) << o;
      const size_t c = o.find(" change ");
      if (c != std::string::npos && isdigit(static_cast<unsigned char>(o[c + 8])))
        pending = std::to_string(std::atoi(o.c_str() + c + 8));
      continue;
    }
    if (said == std::string::npos) break;
  }
  EXPECT_GT(faults, 5);
  EXPECT_LT(halts, faults) << "every fault halted: none fell in the commit";
  EXPECT_EQ(Qx({"opened"}).out, "");
  ExpectConsistent("page");
}

}  // namespace

namespace {

// A submit large enough that its lock sets each journal more than the
// journal's buffer holds: a failed journal write at any of them fails that
// submit alone, undone, and no one's writes stop; "submit -c" then takes
// the change in.
TEST_F(SubmitFaultTest, AFailedJournalWriteOfALargeSubmitStopsNoOnesWrites) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  FirstChangeAndCheckpoint();
  const int kFiles = 300;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kFiles; ++i) {
    WriteFile("ws/big/f" + std::to_string(i) + ".txt", "file\n");
    add.push_back("big/f" + std::to_string(i) + ".txt");
  }
  QxResult added = Qx(add);
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string aborted = "Submit aborted -- fix problems then use 'qx submit -c ";
  const std::string undone = "None of this command's changes took effect";
  std::string waiting;  // the change an aborted submit left, once one did
  int faults = 0;
  for (int n = 1; n <= 40; ++n) {
    const std::string at = "journal:" + std::to_string(n);
    RestartFailing(at);
    QxResult r = waiting.empty() ? Qx({"submit", "-d", "big"}) : Qx({"submit", "-c", waiting});
    RestartFailing("");
    const size_t told = r.err.find(aborted);
    if (told == std::string::npos && r.err.find(undone) == std::string::npos) {
      EXPECT_EQ(r.status, 0) << at << ": " << r.out << r.err;
      break;
    }
    ++faults;
    if (told != std::string::npos) waiting = std::to_string(std::atoi(r.err.c_str() + told + aborted.size()));
    EXPECT_NE(r.status, 0) << at << ": told undone, yet status 0: " << r.err;
    EXPECT_NE(r.err.find(kFull), std::string::npos) << at << ": " << r.err;
    EXPECT_FALSE(Exists("root/db.halt")) << at << ": " << ReadFile("root/db.halt");
    EXPECT_EQ(Qx({"files", "//depot/big/..."}).out, "") << at;
    ExpectConsistent("big" + std::to_string(n), true);
    if (HasFailure()) return;
  }
  EXPECT_GT(faults, 1);
  QxResult files = Qx({"files", "//depot/big/..."});
  EXPECT_EQ(std::count(files.out.begin(), files.out.end(), '\n'), kFiles) << files.err;
  ExpectConsistent("whole");
}

}  // namespace
