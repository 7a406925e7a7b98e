// The server's storage under file faults (support/iofault.h): a command on
// a full disk either commits or is undone and says so, a table write that
// fails or is cut by a kill after the journal took it is completed from the
// journal, a stop of writes keeps its reason and its cure works when
// followed, and a table created on a full disk opens afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "tests/e2e/e2econnection.h"
#include "tests/e2e/e2edepot.h"
#include "tests/e2e/e2efaults.h"
#include "tests/e2e/e2ejournal.h"
#include "tests/support/faultlayer.h"

namespace {

const char kUndone[] = "None of this command's changes took effect";

class StorageFaultTest : public DepotTest {
 protected:
  // The root and the workspace copied aside with the server stopped, and
  // put back as they were.
  void Snapshot() {
    namespace fs = std::filesystem;
    KillServer();
    for (const char* d : {"root", "ws"}) {
      fs::remove_all(Path(std::string("snap-") + d));
      fs::copy(Path(d), Path(std::string("snap-") + d), fs::copy_options::recursive);
    }
  }
  void RestoreSnapshot() {
    namespace fs = std::filesystem;
    KillServer();
    for (const char* d : {"root", "ws"}) {
      fs::remove_all(Path(d));
      fs::copy(Path(std::string("snap-") + d), Path(d), fs::copy_options::recursive);
    }
  }
  // Starts the server again with its connections' file calls failing as
  // the fault says (support/iofault.h), or without faults for an empty one.
  // A trace ("0") starts once the harness's look at the port has ended,
  // as a cut by kind counts (RestartCutAt): the calls the first opener of
  // the tables and journal makes (a table made, synced, the journal's mode
  // set) are that look's in both, never the command's in one alone.
  void RestartWith(const std::string& fault) {
    RestartServerWithFaults(fault);
    if (fault != "0" || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(WaitServerIdle());
    unlink(Path("fault.log").c_str());
  }
  // The same with the traced run's call n cut: named by its kind and
  // which of that kind it is (another run numbers its calls otherwise, as
  // its scheduling goes), meeting fault's first fault, its others counted
  // from it.
  void RestartCutAt(const std::vector<FaultCall>& traced, long n, const std::string& fault) {
    cut = KindCutOf(traced, n);
    cutFull = fault.find(":FULL") != std::string::npos && fault.find(":FULL") < fault.find(',');
    ASSERT_GT(cut.nth, 0) << "no call " << n << " traced";
    RestartServerWithFaultOfKind(cut.kind, cut.nth, fault);
  }
  // What the fault log says when the cut last asked for did not land (its
  // call never came, or the first fault fired at another kind of call),
  // else "".
  std::string CutMissed() {
    // A connection closes its tables (syncing them) after its reply.
    WaitConnectionsEnded();
    const std::string log = ReadFile("fault.log");
    const std::string missed = CutNotLanded(cut, Path("fault.calls"), log, cutFull);
    return missed.empty() ? "" : missed + "; faults:\n" + log;
  }
  KindCut cut;
  bool cutFull = false;
  // A fault at the traced call at: "EIO" there, or "+:EIO" from there on.
  static std::string FaultAt(long at, const char* kind) {
    return std::to_string(at) + (*kind == '+' ? "" : ":") + kind;
  }

  // The checkpoint taken at the start plus the journal give the live
  // tables, and every table validates.
  void ExpectTablesAsJournaled(const std::string& tag) {
    QxResult v = QxdMode({"-xv"});
    EXPECT_EQ(v.status, 0) << tag << ": " << v.out << v.err;
    const std::string replayed = Path("replayed-" + tag);
    std::filesystem::remove_all(replayed);
    mkdir(replayed.c_str(), 0755);
    const std::string saved = root;
    root = replayed;
    QxResult r = QxdMode({"-jr", saved + "/checkpoint.1", saved + "/journal"});
    root = saved;
    ASSERT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
    EXPECT_EQ(Dump(replayed, Path("replayed-" + tag + ".dump")), Dump(root, Path("live-" + tag + ".dump")))
        << tag;
  }

  // The calls of the connection that made the most of them in the fault
  // log.
  using Call = FaultCall;
  std::vector<Call> Calls() {
    WaitConnectionsEnded();
    return FaultCalls(ReadFile("fault.log"));
  }
  // The first call of the op on the file after the call after, or 0.
  long First(const std::vector<Call>& calls, const std::string& op, const std::string& file,
             long after = 0) {
    return FirstCall(calls, [&](const Call& c) { return c.op == op && c.file == file; }, after);
  }

  // The tables restored from the newest checkpoint and the journals after
  // it, as an administrator restores them, against the live ones; and no
  // temporary left in the root.
  void ExpectNewestRestoreIsLive(const std::string& tag) {
    namespace fs = std::filesystem;
    int newest = 0;
    std::vector<int> rotated;
    for (const auto& f : fs::directory_iterator(Path("root"))) {
      const std::string n = f.path().filename();
      if (!n.rfind("tmp.", 0) || n.find(".new.") != std::string::npos)
        ADD_FAILURE() << tag << ": left in the root: " << n;
      const char* digits = nullptr;
      if (!n.rfind("checkpoint.", 0)) digits = n.c_str() + 11;
      else if (!n.rfind("journal.", 0)) digits = n.c_str() + 8;
      if (!digits || std::string(digits).find_first_not_of("0123456789") != std::string::npos)
        continue;
      if (n[0] == 'c') newest = std::max(newest, std::atoi(digits));
      else rotated.push_back(std::atoi(digits));
    }
    std::sort(rotated.begin(), rotated.end());
    std::vector<std::string> args{"-jr", root + "/checkpoint." + std::to_string(newest)};
    for (int k : rotated)
      if (k >= newest) args.push_back(root + "/journal." + std::to_string(k));
    args.push_back(root + "/journal");
    const std::string into = Path("newest-" + tag);
    fs::remove_all(into);
    QxResult r = QxdModeIn(into, args);
    ASSERT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
    // But for the counter a restore sets to say it restored.
    auto tables = [](std::string dump) {
      std::string out;
      std::istringstream in(dump);
      for (std::string line; std::getline(in, line);)
        if (line.find("@lastCheckpointAction@") == std::string::npos) out += line + "\n";
      return out;
    };
    EXPECT_EQ(tables(Dump(into, into + ".dump")), tables(Dump(root, Path("live-" + tag + ".dump"))))
        << tag;
    QxResult v = QxdMode({"-xv"});
    EXPECT_EQ(v.status, 0) << tag << ": " << v.out << v.err;
  }

  // Ten files submitted, shelved in change 3 and edited again in the
  // workspace (with more, ten files more/mN.txt opened for add beside
  // them); checkpoint.1 is then the one the replay check starts from, and
  // the snapshot holds it all.
  void TenShelvedAndSnapshot(bool more) {
    ASSERT_NO_FATAL_FAILURE(Seed());
    std::vector<std::string> add = {"add"}, edit = {"edit", "-c", "3"}, added = {"add"};
    for (int i = 0; i < kShelved; ++i) {
      const std::string f = "ten/f" + std::to_string(i) + ".txt";
      WriteFile("ws/" + f, "submitted " + std::to_string(i) + "\n");
      add.push_back(f);
      edit.push_back(f);
    }
    ASSERT_EQ(Qx(add).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "ten"}).status, 0);
    QxOptions form;
    form.input = "Change:\tnew\n\nDescription:\n\tshelf\n";
    ASSERT_NE(Qx({"change", "-i"}, form).out.find("Change 3 created"), std::string::npos);
    ASSERT_EQ(Qx(edit).status, 0);
    for (int i = 0; i < kShelved; ++i)
      WriteFile("ws/ten/f" + std::to_string(i) + ".txt", "shelved " + std::to_string(i) + "\n");
    ASSERT_EQ(Qx({"shelve", "-c", "3"}).status, 0);
    for (int i = 0; i < kShelved; ++i) {
      WriteFile("ws/ten/f" + std::to_string(i) + ".txt", "shelved again " + std::to_string(i) + "\n");
      if (!more) continue;
      const std::string f = "more/m" + std::to_string(i) + ".txt";
      WriteFile("ws/" + f, "more " + std::to_string(i) + "\n");
      added.push_back(f);
    }
    if (more) {
      ASSERT_EQ(Qx(added).status, 0);
    }
    ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
    KillServer();
    std::filesystem::remove(Path("root/checkpoint.1"));
    std::filesystem::copy_file(Path("root/checkpoint.2"), Path("root/checkpoint.1"));
    unlink(Path("root/checkpoint.1.md5").c_str());
    Snapshot();
  }
  // Each file of change 3's shelf whose printed content is not what the
  // digest its record gives names; with whole, a shelf without every file
  // too.
  std::string ShelfDisagrees(bool whole) {
    std::string out;
    std::vector<std::string> digests;
    std::istringstream rows(Qx({"fstat", "-Ol", "//depot/ten/...@=3"}).out);
    for (std::string line; std::getline(rows, line);)
      if (!line.rfind("... digest ", 0)) digests.push_back(line.substr(11));
    if (whole && static_cast<int>(digests.size()) != kShelved) return "not every file shelved\n";
    for (size_t i = 0; i < digests.size(); ++i) {
      const std::string file = "//depot/ten/f" + std::to_string(i) + ".txt@=3";
      const std::string text = Qx({"print", "-q", file}).out;
      if (Md5Hex(text) != digests[i]) out += file + " prints " + text + " under " + digests[i] + "\n";
    }
    return out;
  }
  static constexpr int kShelved = 10;

  void Seed() {
    WriteFile("ws/a.txt", "alpha\n");
    ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "seed"}).status, 0);
    ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  }

  void TearDown() override {
    for (auto it = environment.begin(); it != environment.end();)
      it = it->rfind("QX_IO_FAULT", 0) == 0 ? environment.erase(it) : it + 1;
    DepotTest::TearDown();
  }
};

// The disk fills up with a command's first journal append: what that
// append took was all the space left. Each command here writes in more than
// one lock set, and none may leave a part of it behind.
TEST_F(StorageFaultTest, ACommandOnAFullDiskLeavesNothingOfItWhenToldSo) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  struct Case {
    const char* name;
    // Run once to find the calls, then under the full disk: the same work
    // each time (a new label, a typemap replaced).
    std::vector<std::string> traced, command;
    const char* tracedInput;
    const char* input;
    std::vector<std::string> look;  // what shows the command's work
    long past;  // the disk full from this many calls past that append
  } cases[] = {
      {"tag", {"tag", "-l", "tagT", "//depot/a.txt"}, {"tag", "-l", "tag02", "//depot/a.txt"}, "", "",
       {"labels"}, 0},
      {"tag", {"tag", "-l", "tagU", "//depot/a.txt"}, {"tag", "-l", "tag03", "//depot/a.txt"}, "", "",
       {"labels"}, 1},
      {"typemap", {"typemap", "-i"}, {"typemap", "-i"}, "TypeMap:\n\ttext //depot/....t\n",
       "TypeMap:\n\tbinary //depot/....bin\n", {"typemap", "-o"}, 0},
      {"typemap", {"typemap", "-i"}, {"typemap", "-i"}, "TypeMap:\n\ttext //depot/....u\n",
       "TypeMap:\n\tbinary //depot/....bim\n", {"typemap", "-o"}, 1},
      {"label", {"label", "-i"}, {"label", "-i"}, "Label:\tlabT\nOwner:\talice\nView:\n\t//depot/...\n",
       "Label:\tlab1\nOwner:\talice\nView:\n\t//depot/...\n", {"labels"}, 0},
      {"label", {"label", "-i"}, {"label", "-i"}, "Label:\tlabU\nOwner:\talice\nView:\n\t//depot/...\n",
       "Label:\tlab2\nOwner:\talice\nView:\n\t//depot/...\n", {"labels"}, 1},
  };
  QxOptions typemap;
  typemap.input = "TypeMap:\n\tbinary //depot/....x\n";
  ASSERT_EQ(Qx({"typemap", "-i"}, typemap).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " full from " + std::to_string(c.past) + " past its append");
    RestartWith("0");
    QxOptions o;
    o.input = c.tracedInput;
    ASSERT_EQ(Qx(c.traced, o).status, 0);
    const std::vector<Call> traced = Calls();
    const long append = First(traced, "write", "journal");
    ASSERT_GT(append, 0);
    const std::string before = Qx(c.look).out;
    const long full = append + c.past;
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, full, std::to_string(full) + ":FULL"));
    o.input = c.input;
    QxResult r = Qx(c.command, o);
    EXPECT_EQ(CutMissed(), "");
    RestartWith("");
    const std::string told = r.out + r.err;
    if (r.status == 0) {
      EXPECT_EQ(told.find(kUndone), std::string::npos) << told;
      EXPECT_NE(Qx(c.look).out, before) << "told done: " << told;
    } else {
      EXPECT_NE(told.find(kUndone), std::string::npos) << told;
      EXPECT_EQ(Qx(c.look).out, before) << "told undone: " << told;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(c.name));
    // With space again it goes through.
    QxResult again = Qx(c.command, o);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(Qx(c.look).out, before);
  }
}

// The first write of a table page (or of its record of pages in flight)
// after the journal took the change fails, or the writer is killed there:
// the change stands (the journal holds it), no write is refused, and the
// table is completed from the journal before anyone reads it.
TEST_F(StorageFaultTest, ATableLeftBehindItsJournalIsCompletedFromIt) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_EQ(Qx({"counter", "builds", "1"}).status, 0);
  // Where the counter's write goes after its journal append.
  RestartWith("0");
  ASSERT_EQ(Qx({"counter", "builds", "2"}).status, 0);
  long afterJournal = 0, page = 0, record = 0;
  {
    std::istringstream log(ReadFile("fault.log"));
    std::string pid, op, file, fault, first;
    long n;
    while (log >> pid >> n >> op >> file >> fault) {
      if (first.empty() && file == "db.counters") first = pid;
      if (pid != first) continue;
      if (op == "write" && file == "journal" && !afterJournal) afterJournal = n;
      if (afterJournal && n > afterJournal && op == "write" && !record && file == "db.counters.inflight")
        record = n;
      if (afterJournal && n > afterJournal && op == "write" && !page && file == "db.counters") page = n;
    }
  }
  ASSERT_GT(afterJournal, 0);
  ASSERT_GT(record, 0);
  ASSERT_GT(page, 0);
  const std::vector<Call> traced = Calls();
  struct Case {
    long at;
    const char* fault;
    bool killed;
  } cases[] = {
      {record, "EIO", false}, {page, "ENOSPC", false}, {page, "+:EIO", false},
      {record, "KILL", true}, {page, "KILL", true},
  };
  int value = 2;
  for (const Case& c : cases) {
    const std::string fault = FaultAt(c.at, c.fault);
    SCOPED_TRACE(fault);
    ++value;
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, c.at, fault));
    QxResult r = Qx({"counter", "builds", std::to_string(value)});
    EXPECT_EQ(CutMissed(), "");
    if (!c.killed) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Counter builds set."), std::string::npos) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("The changes were made and journaled"), std::string::npos)
          << r.out << r.err;
    }
    RestartWith("");
    EXPECT_FALSE(Exists("root/db.halt")) << ReadFile("root/db.halt");
    EXPECT_EQ(Qx({"counter", "builds"}).out, std::to_string(value) + "\n");
    ASSERT_EQ(Qx({"counter", "probe", std::to_string(value)}).status, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(fault));
  }
}

// A journal write that fails after a replay's earlier part reached the
// journal and the tables stops writes: the journal's buffer is tiny here,
// so the pages a replay may hold for its one append are too, and each
// record of an import goes on its own (a
// command's own transaction stays whole: its pages wait in the spill
// file). On a full disk, where db.halt is made but cannot take its text,
// the writers refused are still told why and the cure, which works: a
// checkpoint taken while db.halt stands, then db.halt removed.
TEST_F(StorageFaultTest, AStopOfWritesKeepsItsReasonOnAFullDiskAndItsCureWorks) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  serverOptions = {"-v", "dbjournal.bufsize=1"};
  RestartWith("");
  QxOptions rows;
  rows.input = "@pv@ 1 @db.counters@ @x1@ @1@ \n@pv@ 1 @db.counters@ @x2@ @2@ \n"
               "@pv@ 1 @db.counters@ @x3@ @3@ \n";
  // One batch: the tables it makes are there for the two after it, whose
  // calls then come in the same order.
  const std::vector<std::string> import = {"admin", "import"};
  ASSERT_EQ(Qx(import, rows).status, 0);
  RestartWith("0");
  ASSERT_EQ(Qx(import, rows).status, 0);
  // The second append of the import's replay.
  long second = 0;
  {
    std::istringstream log(ReadFile("fault.log"));
    std::string pid, op, file, fault, writer;
    long n;
    int appends = 0;
    while (log >> pid >> n >> op >> file >> fault) {
      if (op == "write" && file == "journal" && writer.empty()) writer = pid;
      if (pid == writer && op == "write" && file == "journal" && ++appends == 2) second = n;
    }
  }
  ASSERT_GT(second, 0) << ReadFile("fault.log");
  ASSERT_NO_FATAL_FAILURE(RestartCutAt(Calls(), second, std::to_string(second) + ":FULL"));
  QxResult r = Qx(import, rows);
  EXPECT_EQ(CutMissed(), "");
  EXPECT_NE(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(Exists("root/db.halt"));
  // The same connection's server is refused with the reason it kept.
  QxResult refused = Qx({"counter", "probe", "1"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("(qxd -jc) and remove db.halt"), std::string::npos) << refused.err;

  // Space again: every writer is told the cure, which works in its order.
  RestartWith("");
  refused = Qx({"counter", "probe", "2"});
  EXPECT_NE(refused.err.find("(qxd -jc) and remove db.halt"), std::string::npos) << refused.err;
  KillServer();
  QxResult jc = QxdMode({"-jc"});
  EXPECT_EQ(jc.status, 0) << jc.out << jc.err;
  ASSERT_EQ(unlink(Path("root/db.halt").c_str()), 0);
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  RestartServer();
  EXPECT_EQ(Qx({"counter", "probe", "3"}).status, 0);
  EXPECT_EQ(Qx({"counter", "probe"}).out, "3\n");
}

// The first submit of a root makes the tables of descriptions, jobs and
// fixes. The disk fills up at any write of one's making (its meta page or
// its root): once there is space, no table is left damaged, and the
// submit goes through.
TEST_F(StorageFaultTest, ATableMadeOnAFullDiskOpensOnceThereIsSpace) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"submit", "-d", "first"}).status, 0);
  const std::vector<Call> traced = Calls();
  std::vector<long> making;
  for (const Call& c : traced)
    if (c.op == "write" && c.file == "db.desc") making.push_back(c.n);
  ASSERT_GE(making.size(), 2u) << "db.desc was not made by the first submit";
  making.resize(2);
  for (long n : making) {
    SCOPED_TRACE("full from call " + std::to_string(n));
    RestoreSnapshot();
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, n, std::to_string(n) + ":FULL"));
    QxResult r = Qx({"submit", "-d", "first"});
    EXPECT_EQ(CutMissed(), "");
    RestartWith("");
    QxResult v = QxdMode({"-xv"});
    EXPECT_EQ(v.status, 0) << r.out << r.err << v.out << v.err;
    EXPECT_EQ((v.out + v.err).find("corrupt"), std::string::npos) << v.out << v.err;
    if (r.status != 0) {
      QxResult again = Qx({"submit", "-c", "1"});
      if (again.status != 0) again = Qx({"submit", "-d", "first"});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
    }
    EXPECT_EQ(Qx({"files", "//..."}).out, "//depot/a.txt#1 - add change 1 (text)\n");
    EXPECT_EQ(QxdMode({"-xv"}).status, 0);
  }
}

// Small revisions are rows of tiny.db, written outside the journal, beside
// those of shelves. A submit of one more, or a shelve -f replacing a
// shelved one, is cut at each of its tiny.db writes (the write fails, or
// the process is killed there): every revision submitted before still
// prints byte for byte before anything writes tiny.db again, verify and
// -xv pass, and the new content stands readable or not at all, as the
// client was told. -xv looks at tiny.db too.
TEST_F(StorageFaultTest, ACutWriteOfTinyDbLeavesEveryStoredRevisionReadable) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  // A few rows and their edits, all in one leaf with room to spare: a row
  // put there goes to the far half of the page, which a cut write of it
  // leaves as it was under the new first half.
  auto text = [](int i, int rev, size_t size) {
    std::string s;
    for (int line = 0; s.size() < size; ++line)
      s += "file " + std::to_string(i) + " rev " + std::to_string(rev) + " line " + std::to_string(line) + "\n";
    return s;
  };
  const int files = 6;
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "t/t%03d.txt", i);
    names.push_back(name);
    WriteFile("ws/" + names.back(), text(i, 1, 60));
  }
  std::vector<std::string> add = {"add", "-t", "ttext"};
  add.insert(add.end(), names.begin(), names.end());
  ASSERT_EQ(Qx(add).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "small files"}).status, 0);
  std::vector<std::string> edit = {"edit"};
  for (int i = 0; i < files; i += 2) edit.push_back(names[i]);
  ASSERT_EQ(Qx(edit).status, 0);
  for (int i = 0; i < files; i += 2) WriteFile("ws/" + names[i], text(i, 2, 80));
  ASSERT_EQ(Qx({"submit", "-d", "edits"}).status, 0);
  // Change 4 shelves t003.txt, edited again since; the default change adds
  // t002a.txt.
  QxOptions form;
  form.input = "Change:\tnew\n\nDescription:\n\tshelf\n";
  ASSERT_NE(Qx({"change", "-i"}, form).out.find("Change 4 created"), std::string::npos);
  ASSERT_EQ(Qx({"edit", "-c", "4", "t/t003.txt"}).status, 0);
  const std::string shelvedContent = text(3, 3, 90), reshelvedContent = text(3, 4, 120);
  WriteFile("ws/t/t003.txt", shelvedContent);
  ASSERT_EQ(Qx({"shelve", "-c", "4"}).status, 0);
  WriteFile("ws/t/t003.txt", reshelvedContent);
  const std::string newContent = text(9, 1, 100);
  WriteFile("ws/t/t002a.txt", newContent);
  ASSERT_EQ(Qx({"add", "-t", "ttext", "t/t002a.txt"}).status, 0);
  const std::string committed = Qx({"print", "//depot/t/...@2"}).out + Qx({"print", "//depot/t/...@3"}).out;
  ASSERT_NE(committed.find(text(5, 1, 60)), std::string::npos);
  ASSERT_NE(committed.find(text(4, 2, 80)), std::string::npos);

  Snapshot();
  const std::string kShelf = "//depot/t/t003.txt@=4";
  auto shelved = [&] { return Qx({"print", "-q", kShelf}).out; };
  struct Case {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"submit", {"submit", "-d", "one more"}},
      {"shelve -f", {"shelve", "-f", "-c", "4"}},
  };
  for (const Case& c : cases) {
    RestoreSnapshot();
    unlink(Path("fault.log").c_str());
    RestartWith("0");
    ASSERT_EQ(Qx(c.command).status, 0) << c.name;
    const std::vector<Call> traced = Calls();
    std::vector<std::pair<long, std::string>> cuts;
    for (const Call& call : traced) {
      if (call.op != "write") continue;
      if (call.file == "tiny.db")
        for (const char* kind : {"ENOSPC", "EIO", "KILL"}) cuts.emplace_back(call.n, kind);
      else if (call.file == "tiny.db.inflight")
        cuts.emplace_back(call.n, "EIO");
    }
    ASSERT_GE(cuts.size(), 6u) << c.name << " wrote no page of tiny.db";
    for (const auto& at : cuts) {
      const std::string cut = std::to_string(at.first) + ":" + at.second;
      SCOPED_TRACE(std::string(c.name) + " cut at " + cut);
      RestoreSnapshot();
      ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, at.first, cut));
      QxResult r = Qx(c.command);
      EXPECT_EQ(CutMissed(), "");
      const bool killed = at.second == "KILL";
      const std::string told = r.out + r.err;
      // The server stopped at once, and started again: no other
      // connection has written tiny.db before it is read.
      KillServer();
      RestartWith("");
      EXPECT_EQ(Qx({"print", "//depot/t/...@2"}).out + Qx({"print", "//depot/t/...@3"}).out, committed)
          << told;
      QxResult verify = Qx({"verify", "-q", "//..."});
      EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
      EXPECT_EQ(verify.out, "");
      QxResult v = QxdMode({"-xv"});
      EXPECT_EQ(v.status, 0) << v.out << v.err;
      if (c.command[0] == "submit") {
        const bool there = Qx({"files", "//depot/t/t002a.txt"}).out.find("#1") != std::string::npos;
        if (r.status == 0) {
          EXPECT_TRUE(there) << "told done: " << told;
        } else if (!killed) {
          EXPECT_FALSE(there) << "told failed: " << told;
        }
        if (there) {
          EXPECT_EQ(Qx({"print", "-q", "//depot/t/t002a.txt"}).out, newContent) << told;
        } else {
          // The change waits for its submit again, which goes through.
          const size_t at = told.find("Submitting change ");
          ASSERT_NE(at, std::string::npos) << told;
          const std::string n = std::to_string(std::atoi(told.c_str() + at + 18));
          QxResult again = Qx({"submit", "-c", n});
          EXPECT_EQ(again.status, 0) << told << again.out << again.err;
          EXPECT_EQ(Qx({"print", "-q", "//depot/t/t002a.txt"}).out, newContent);
        }
      } else {
        const std::string now = shelved();
        if (r.status == 0) {
          EXPECT_EQ(now, reshelvedContent) << "told done: " << told;
        } else if (!killed) {
          EXPECT_EQ(now, shelvedContent) << "told failed: " << told;
        } else {
          EXPECT_TRUE(now == shelvedContent || now == reshelvedContent) << now;
        }
        QxResult again = Qx(c.command);
        EXPECT_EQ(again.status, 0) << told << again.out << again.err;
        EXPECT_EQ(shelved(), reshelvedContent);
      }
      EXPECT_EQ(Qx({"print", "//depot/t/...@2"}).out + Qx({"print", "//depot/t/...@3"}).out, committed);
      EXPECT_EQ(QxdMode({"-xv"}).status, 0);
    }
  }

  // Damage no record stands for: -xv names it.
  RestoreSnapshot();
  {
    std::fstream tiny(Path("root/tiny.db"), std::ios::in | std::ios::out | std::ios::binary);
    tiny.seekp(2 * 8192 - 1024);
    tiny.write(std::string(1024, '\x5a').data(), 1024);
  }
  QxResult damaged = QxdMode({"-xv"});
  EXPECT_NE(damaged.status, 0) << damaged.out << damaged.err;
  EXPECT_NE((damaged.out + damaged.err).find("tiny.db"), std::string::npos) << damaged.out << damaged.err;
}

// What admin checkpoint could not write it says, and the checkpoint
// still stands: its digest file (the temporary one full, its rename
// failing), or the counter that names it, whose change then stands in the
// table and the journal both (its table write failing after the journal
// took it) or in neither (the journal full).
TEST_F(StorageFaultTest, ACheckpointTellsWhatItCouldNotWrite) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  const std::string named = Qx({"counter", "lastCheckpointAction"}).out;
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  const std::vector<Call> calls = Calls();
  const long made = First(calls, "rename", "checkpoint.2");
  const long digestWrite =
      FirstCall(calls, [](const Call& c) { return c.op == "write" && !c.file.rfind("tmp.", 0); }, made);
  const long digestRename = First(calls, "rename", "checkpoint.2.md5");
  long action = 0;
  for (const Call& c : calls)
    if (c.op == "write" && c.file == "journal") action = c.n;
  const long actionTable = First(calls, "write", "db.counters.inflight", action);
  ASSERT_GT(made, 0);
  ASSERT_GT(digestWrite, 0);
  ASSERT_GT(digestRename, 0);
  ASSERT_GT(actionTable, 0);
  struct Case {
    const char* name;
    long at;
    const char* fault;
    const char* said;
    bool digest;
  } cases[] = {
      {"the digest's temporary file full", digestWrite, "ENOSPC",
       "its digest file checkpoint.2.md5 could not be written", false},
      {"the digest's rename failing", digestRename, "EIO", "its digest file checkpoint.2.md5 could not be written",
       false},
      {"the counter's journal record full", action, "ENOSPC", "the counter lastCheckpointAction could not be set",
       true},
      {"the counter's table write failing", actionTable, "EIO", "the counter lastCheckpointAction could not be set",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot();
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, c.at, FaultAt(c.at, c.fault)));
    QxResult r = Qx({"admin", "checkpoint"});
    EXPECT_EQ(CutMissed(), "");
    RestartWith("");
    const std::string told = r.out + r.err;
    EXPECT_NE(told.find(c.said), std::string::npos) << r.status << ": " << told;
    EXPECT_TRUE(Exists("root/checkpoint.2")) << told;
    EXPECT_EQ(Exists("root/checkpoint.2.md5"), c.digest);
    // The counter as the journal has it last, or as it was when the
    // journal has none of it.
    const std::string live = Qx({"counter", "lastCheckpointAction"}).out;
    const std::string journal = ReadFile("root/journal");
    const size_t at = journal.rfind("@lastCheckpointAction@ @");
    if (at == std::string::npos) {
      EXPECT_EQ(live, named) << journal;
    } else {
      const size_t from = at + 24;
      EXPECT_EQ(live, journal.substr(from, journal.find("@ \n", from) - from) + "\n") << journal;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNewestRestoreIsLive(std::to_string(&c - cases)));
  }
}

// An admin checkpoint killed on its way, or whose file calls fail from its
// rename on (the clean-up's too): the next start finishes its rotation,
// when its checkpoint is whole and the journal ends where it stopped, or
// takes back what it made, and says which; no temporary is left; the
// newest checkpoint and the journals after it restore the live tables; and
// the next checkpoint works.
TEST_F(StorageFaultTest, ACheckpointStoppedOnItsWayIsFinishedOrRetiredAtTheNextStart) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  const std::vector<Call> calls = Calls();
  const long writing =
      FirstCall(calls, [](const Call& c) { return c.op == "write" && !c.file.rfind("tmp.", 0); });
  const long made = First(calls, "rename", "checkpoint.2");
  const long digest = First(calls, "rename", "checkpoint.2.md5");
  const long rotated = First(calls, "rename", "journal.1");
  ASSERT_GT(writing, 0);
  ASSERT_GT(made, 0);
  ASSERT_GT(digest, 0);
  ASSERT_GT(rotated, 0);
  struct Case {
    const char* name;
    long at;
    const char* fault;
    const char* said;  // at the start
  } cases[] = {
      {"killed writing the checkpoint", writing + 1, "KILL",
       "what it made is removed and the journal counter given back to 1"},
      {"killed before its digest", made + 1, "KILL", "the rotation is made now (journal to journal.1)"},
      {"killed before the rotation", digest + 1, "KILL", "the rotation is made now (journal to journal.1)"},
      {"killed after the rotation", rotated + 1, "KILL", "stopped after the journal was rotated to journal.1"},
      {"every call failing from its rename on", made, "+:EIO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot();
    const std::string fault = FaultAt(c.at, c.fault);
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, c.at, fault));
    QxResult r = Qx({"admin", "checkpoint"});
    EXPECT_EQ(CutMissed(), "");
    unlink(Path("qxd.log").c_str());
    RestartWith("");
    const std::string log = ReadFile("qxd.log");
    if (*c.said) {
      EXPECT_NE(log.find(c.said), std::string::npos) << r.out << r.err << log << "faults:\n" << ReadFile("fault.log");
    }
    const std::string tag = std::to_string(&c - cases);
    ASSERT_NO_FATAL_FAILURE(ExpectNewestRestoreIsLive(tag));
    ASSERT_EQ(Qx({"counter", "after", tag}).status, 0);
    QxResult again = Qx({"admin", "checkpoint"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    ASSERT_NO_FATAL_FAILURE(ExpectNewestRestoreIsLive(tag + "-again"));
  }
}

// Commands run one after another on one connection, as a program on the
// client library runs them: what each was told, with " [dropped]" when the
// connection was gone after it.
std::vector<std::string> OnOneConnection(const std::string& port,
                                         const std::vector<std::vector<std::string>>& commands) {
  OneConnection connection(port);
  std::vector<std::string> told;
  for (const std::vector<std::string>& c : commands) told.push_back(connection.Run(c));
  return told;
}

// A table a connection reads as it starts (the trigger table) made anew on
// a full disk: the connection stays. Its command says why it could not
// run, or runs once the table is made, and the next command on the same
// connection is served.
TEST_F(StorageFaultTest, AConnectionWhoseStartMeetsAFullDiskStaysForItsNextCommand) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  auto dropTriggers = [this] {
    KillServer();
    unlink(Path("root/db.trigger").c_str());
    unlink(Path("root/db.trigger.inflight").c_str());
  };
  dropTriggers();
  RestartWith("0");
  // The fixture's look at the server made it: made anew by the next
  // connection, as in the cuts below.
  unlink(Path("root/db.trigger").c_str());
  unlink(Path("root/db.trigger.inflight").c_str());
  OnOneConnection(port, {{"counter", "first", "1"}});
  // The first write of the connection that made it. Every connection's
  // start makes the same calls in the same order.
  long made = 0;
  std::string kind;
  {
    std::istringstream log(ReadFile("fault.log"));
    std::string pid, op, file, fault;
    long n;
    while (log >> pid >> n >> op >> file >> fault)
      if (op == "write" && !file.rfind("db.trigger", 0) && (!made || n < made)) {
        made = n;
        kind = FaultCallKind(op, file);
      }
  }
  ASSERT_GT(made, 0) << "no connection made the trigger table";
  struct Case {
    const char* kind;
    bool firstRuns;  // the command makes the table itself once the start could not
  } cases[] = {{"ENOSPC", true}, {"FULL", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    dropTriggers();
    // Named once the fixture's look has ended, which may have made the
    // table: made anew, its first write is the next connection's.
    cut = KindCut{kind, 1};
    cutFull = !std::strcmp(c.kind, "FULL");
    ASSERT_NO_FATAL_FAILURE(RestartServerWithFaultOfKind(kind, 1, std::to_string(made) + ":" + c.kind));
    unlink(Path("root/db.trigger").c_str());
    unlink(Path("root/db.trigger.inflight").c_str());
    const std::vector<std::string> told =
        OnOneConnection(port, {{"counter", "one", "1"}, {"counter", "two", "2"}});
    EXPECT_EQ(CutMissed(), "");
    RestartWith("");
    ASSERT_EQ(told.size(), 2u);
    for (const std::string& t : told) EXPECT_EQ(t.find("[dropped]"), std::string::npos) << t;
    if (c.firstRuns) {
      EXPECT_EQ(told[0], "Counter one set.\n");
      EXPECT_EQ(told[1], "Counter two set.\n");
    } else {
      EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];
      EXPECT_NE(told[1].find("No space left on device"), std::string::npos) << told[1];
    }
    // With space again, it serves.
    EXPECT_EQ(OnOneConnection(port, {{"counter", "three", "3"}})[0], "Counter three set.\n");
  }
}

}  // namespace

namespace {

// A commit's journal append went in whole, its sync failed, and each try
// to cut it back off the journal failed too: the journal holds it, so it
// stands, in the tables as well, and the client is told the sync failed;
// it is never told undone while the journal keeps it.
TEST_F(StorageFaultTest, ACommitWhoseSyncFailedAndStaysInTheJournalStands) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"submit", "-d", "traced"}).status, 0);
  // The commit's append is the submit's last journal write; its sync the
  // call after it.
  const std::vector<Call> calls = Calls();
  long append = 0;
  for (const Call& c : calls)
    if (c.op == "write" && c.file == "journal") append = c.n;
  ASSERT_GT(append, 0);
  const long sync = append + 1;
  ASSERT_EQ(First(calls, "fdatasync", "-", append), sync) << "the commit's journal sync";
  RestoreSnapshot();
  std::string fault = std::to_string(sync) + ":EIO";
  for (long k = sync + 1; k <= sync + 3; ++k) fault += "," + std::to_string(k) + ":EIO";
  ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, sync, fault));
  QxResult r = Qx({"submit", "-d", "unsynced"});
  EXPECT_EQ(CutMissed(), "");
  RestartWith("");
  const std::string told = r.out + r.err;
  EXPECT_EQ(r.status, 0) << told;
  EXPECT_EQ(told.find("Submit aborted"), std::string::npos) << told;
  EXPECT_NE(told.find("the journal could not be synced"), std::string::npos) << told;
  EXPECT_NE(Qx({"files", "//depot/b.txt"}).out.find("#1 - add change"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled("unsynced"));
}

}  // namespace

namespace {

// What follows a submit once the journal holds it (its redo file's
// removal, the log of the command, the release of its server locks) undoes
// none of it: when that fails the submit stands and says so, and its
// status says it stands.
TEST_F(StorageFaultTest, AFailureAfterASubmitIsJournaledLeavesItsStatusDone) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"submit", "-d", "traced"}).status, 0);
  // The commit's redo file removed, the last one of the submit.
  long removed = 0;
  const std::vector<Call> calls = Calls();
  for (const Call& c : calls)
    if (c.op == "unlink" && c.file == "db.redo") removed = c.n;
  ASSERT_GT(removed, 0);
  RestoreSnapshot();
  std::string fault = std::to_string(removed) + ":EIO";
  for (long k = removed + 1; k <= removed + 3; ++k) fault += "," + std::to_string(k) + ":EIO";
  ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, removed, fault));
  QxResult r = Qx({"submit", "-d", "follow-up fails"});
  EXPECT_EQ(CutMissed(), "");
  RestartWith("");
  const std::string told = r.out + r.err;
  EXPECT_NE(told.find("Change 2 submitted."), std::string::npos) << told;
  EXPECT_EQ(r.status, 0) << told;
  EXPECT_NE(Qx({"files", "//depot/b.txt"}).out.find("#1 - add change"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled("follow-up"));
}

// A table the check of a command's rights reads cannot be opened (a failing
// disk): the command is refused for that failure, named, not for a want of
// permission the user does not lack.
TEST_F(StorageFaultTest, ATableTheRightsCheckCannotOpenIsNamedNotTakenForNoPermission) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  struct Case {
    std::vector<std::string> traced, command;
  } cases[] = {
      {{"counter", "x", "1"}, {"counter", "x", "2"}},
      {{"files", "//depot/..."}, {"files", "//depot/..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    RestartWith("0");
    ASSERT_EQ(Qx(c.traced).status, 0);
    const std::vector<Call> calls = Calls();
    // The client's view is read for the check of rights.
    const long open = First(calls, "create", "db.view");
    ASSERT_GT(open, 0) << ReadFile("fault.log");
    for (const char* kind : {"EIO", "ENOSPC"}) {
      SCOPED_TRACE(kind);
      ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, open, std::to_string(open) + ":" + kind));
      QxResult r = Qx(c.command);
      EXPECT_EQ(CutMissed(), "");
      RestartWith("");
      const std::string told = r.out + r.err;
      EXPECT_NE(r.status, 0) << told;
      EXPECT_EQ(told.find("You don't have permission"), std::string::npos) << told;
      EXPECT_NE(told.find("db.view"), std::string::npos) << told;
    }
  }
}

}  // namespace

namespace {

// A writer whose journal append is cut short (half its bytes reach the
// journal) and which is killed at the call after the failed rest, its
// cut-back: what it left of its block is in no journal once the next
// append cuts it, so none of it may stand in the tables either, unless
// its group is completed whole from db.redo. Cut at each of its appends,
// neither an obliterate of ten files nor a shelve -f replacing ten shelved
// files leaves part of itself in the tables; the shelf serves each file's
// content under the digest its record gives, both on the server that saw
// the writer killed and after a start; and the checkpoint and journal
// replay to the live tables.
TEST_F(StorageFaultTest, AWriterKilledAfterAShortJournalAppendLeavesNothingOfItInTheTables) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(TenShelvedAndSnapshot(false));

  auto shelfDisagrees = [&]() { return ShelfDisagrees(true); };
  struct Case {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"obliterate", {"obliterate", "-y", "//depot/ten/..."}},
      {"shelve -f", {"shelve", "-f", "-c", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot();
    unlink(Path("fault.log").c_str());
    RestartWith("0");
    ASSERT_EQ(Qx(c.command).status, 0);
    // Each of its journal appends (the shelve's marks, its group, the
    // marks' removal).
    const std::vector<Call> traced = Calls();
    std::vector<long> appends;
    for (const Call& k : traced)
      if (k.op == "write" && k.file == "journal") appends.push_back(k.n);
    ASSERT_FALSE(appends.empty());
    for (long append : appends) {
      const std::string tag = std::string(c.command[0]) + "-" + std::to_string(append);
      SCOPED_TRACE(tag);
      RestoreSnapshot();
      ASSERT_NO_FATAL_FAILURE(
          RestartCutAt(traced, append, std::to_string(append) + ":SHORT," + std::to_string(append + 2) + ":KILL"));
      QxResult r = Qx(c.command);
      EXPECT_EQ(CutMissed(), "");
      EXPECT_NE(r.status, 0) << "not killed: " << r.out << r.err;
      // Served by the server that saw its connection killed, and by the
      // next start.
      EXPECT_EQ(shelfDisagrees(), "");
      RestartWith("");
      EXPECT_EQ(shelfDisagrees(), "");
      ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(tag));
      // And once the next append has cut what the writer left.
      ASSERT_EQ(Qx({"counter", "after", "1"}).status, 0);
      EXPECT_EQ(shelfDisagrees(), "");
      ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(tag + "-after"));
    }
  }
}

}  // namespace

namespace {

// A submit killed while it makes its redo file (at its write, its sync or
// the link that names it db.redo) leaves the file it was writing beside
// its name: the next start removes it, as it does the checkpoints'
// temporaries, and the submit is done or undone whole.
TEST_F(StorageFaultTest, ARedoFileLeftHalfMadeIsRemovedAtTheNextStart) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"submit", "-d", "traced"}).status, 0);
  const std::vector<Call> calls = Calls();
  const long link = First(calls, "link", "db.redo");
  ASSERT_GT(link, 0) << ReadFile("fault.log");
  // The redo file's own calls before its link: its write and its sync.
  std::vector<long> cuts;
  for (const Call& c : calls)
    if (c.n < link && c.file == "db.redo" && (c.op == "write" || c.op == "fdatasync")) cuts.push_back(c.n);
  cuts.push_back(link);
  ASSERT_GE(cuts.size(), 2u);
  auto left = [&]() {
    std::string names;
    for (const auto& f : std::filesystem::directory_iterator(Path("root"))) {
      const std::string n = f.path().filename();
      if (!n.rfind("db.redo", 0)) names += n + " ";
    }
    return names;
  };
  for (long at : cuts) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    RestoreSnapshot();
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, at, std::to_string(at) + ":KILL"));
    QxResult r = Qx({"submit", "-d", "killed"});
    EXPECT_EQ(CutMissed(), "");
    EXPECT_NE(r.status, 0) << r.out << r.err;
    RestartWith("");
    EXPECT_EQ(left(), "");
    const std::string files = Qx({"files", "//depot/b.txt"}).out;
    EXPECT_TRUE(files.empty() || files.find("#1 - add change") != std::string::npos) << files;
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled("redo-" + std::to_string(at)));
  }
}

}  // namespace

namespace {

// The two writes that start the new journal after a rotation (its header,
// then the journal counter) fail, or the first is cut short: the rotation
// and the checkpoint stand, and admin checkpoint, admin journal and
// qxd -jc each say that what followed the rotation failed and exit
// non-zero; the newest checkpoint and the journals after it restore the
// live tables, and the next checkpoint works.
TEST_F(StorageFaultTest, ARotationWhoseNewJournalCannotStartSaysSoAndFails) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_EQ(Qx({"counter", "c", "1"}).status, 0);
  Snapshot();
  const char kSaid[] = "The journal was rotated, but what follows the rotation failed";
  struct Command {
    const char* name;
    std::vector<std::string> args;
    bool offline;
    bool checkpoint;
  } commands[] = {
      {"admin checkpoint", {"admin", "checkpoint"}, false, true},
      {"admin journal", {"admin", "journal"}, false, false},
      {"qxd -jc", {"-jc"}, true, true},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    std::vector<Call> calls;
    // The call named by its kind (the numbers differ from run to run),
    // online counted once the server serves, offline from the start.
    auto run = [&](const std::string& fault, long at) {
      RestoreSnapshot();
      if (c.offline && at) {
        cut = KindCutOf(calls, at);
        cutFull = false;
        const std::string shared = Path("fault.calls");
        EXPECT_TRUE(MakeSharedFaultFile(shared) && NameSharedFaultKind(shared, cut.kind, cut.nth, 0));
        const QxResult r = QxdModeIn(root, c.args, fault, "fault.log", shared);
        EXPECT_EQ(CutMissed(), "");
        return r;
      }
      if (c.offline) return QxdModeIn(root, c.args, fault, fault.empty() ? "" : "fault.log");
      if (at) RestartCutAt(calls, at, fault);
      else RestartWith(fault);
      QxResult r = Qx(c.args);
      if (at) {
        EXPECT_EQ(CutMissed(), "");
      }
      RestartWith("");
      return r;
    };
    unlink(Path("fault.log").c_str());
    ASSERT_EQ(run("0", 0).status, 0);
    calls = Calls();
    const long rotated = First(calls, "rename", "journal.1");
    const long header = First(calls, "write", "journal", rotated);
    const long counter = First(calls, "write", "journal", header);
    ASSERT_GT(rotated, 0) << ReadFile("fault.log");
    ASSERT_GT(header, 0);
    ASSERT_GT(counter, 0);
    const std::string h = std::to_string(header), k = std::to_string(counter);
    for (const std::string& fault : {h + ":ENOSPC", h + ":EIO", h + ":SHORT", k + ":ENOSPC", k + ":EIO"}) {
      SCOPED_TRACE(fault);
      QxResult r = run(fault, std::atol(fault.c_str()));
      const std::string told = r.out + r.err;
      EXPECT_NE(r.status, 0) << told;
      EXPECT_NE(told.find(kSaid), std::string::npos) << told;
      EXPECT_EQ(told.find(kUndone), std::string::npos) << told;
      EXPECT_TRUE(Exists("root/journal.1"));
      EXPECT_EQ(Exists("root/checkpoint.2"), c.checkpoint);
      if (c.offline) RestartWith("");
      EXPECT_EQ(Qx({"counter", "c"}).out, "1\n");
      ASSERT_NO_FATAL_FAILURE(ExpectNewestRestoreIsLive(std::string(c.name) + "-" + fault));
      QxResult next = Qx({"admin", "checkpoint"});
      EXPECT_EQ(next.status, 0) << next.out << next.err;
    }
  }
}

}  // namespace

namespace {

// A counter's journal write fails (cut short, its clean-up failing too,
// or refused): it says only what is true, that none of it took effect,
// not also that the counter was set or that its change was journaled, and
// the counter keeps its value.
TEST_F(StorageFaultTest, ACounterWhoseJournalWriteFailsIsToldOnlyThatItWasUndone) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_EQ(Qx({"counter", "c", "1"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  Snapshot();
  RestartWith("0");
  ASSERT_EQ(Qx({"counter", "c", "2"}).status, 0);
  const std::vector<Call> traced = Calls();
  const long append = First(traced, "write", "journal");
  ASSERT_GT(append, 0);
  const std::string a = std::to_string(append);
  const std::string after1 = std::to_string(append + 1), after2 = std::to_string(append + 2);
  for (const std::string& fault :
       {a + ":SHORT," + after2 + "+:EIO", a + ":SHORT", a + ":ENOSPC", a + ":EIO," + after1 + "+:EIO"}) {
    SCOPED_TRACE(fault);
    RestoreSnapshot();
    ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, append, fault));
    QxResult r = Qx({"counter", "c", "2"});
    EXPECT_EQ(CutMissed(), "");
    RestartWith("");
    const std::string told = r.out + r.err;
    EXPECT_NE(r.status, 0) << told;
    EXPECT_NE(told.find(kUndone), std::string::npos) << told;
    EXPECT_EQ(told.find("Counter c set."), std::string::npos) << told;
    EXPECT_EQ(told.find("The changes were made"), std::string::npos) << told;
    EXPECT_EQ(Qx({"counter", "c"}).out, "1\n");
    ASSERT_NO_FATAL_FAILURE(ExpectNewestRestoreIsLive(fault));
  }
}

}  // namespace

namespace {

// A serving child that ends before its command's end, whichever way it
// ends (a signal, an exit status, an abort), is settled by the server that
// keeps listening before it serves the next command, as a restart would:
// a shelve -f replacing ten shelved files, an obliterate of them and a
// submit of ten new ones, each ended so at calls from its first archive or
// redo file work to its last archive rename or removal, leave a shelf that serves each
// file's content under the digest its record gives, no archive temporary
// that verify meets, and tables the journal replays to. The listening
// server logs how the child ended. CI ends each at the first, middle and
// last of those calls; QX_IO_SWEEP=whole at every one.
TEST_F(StorageFaultTest, EveryWayAServingChildEndsIsSettledByTheListeningServer) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(TenShelvedAndSnapshot(true));

  // An obliterate that stood leaves no shelf.
  auto shelfDisagrees = [&]() { return ShelfDisagrees(false); };
  // Archive temporaries under the depot (tmp.PID.N).
  auto temporaries = [&]() {
    std::string out;
    for (const auto& f : std::filesystem::recursive_directory_iterator(Path("root/depot")))
      if (f.path().filename().string().rfind("tmp.", 0) == 0) out += f.path().string() + "\n";
    return out;
  };
  const char* mode = getenv("QX_IO_SWEEP");
  const bool whole = mode && std::string(mode) == "whole";
  const struct {
    const char* kind;
    const char* logged;  // how the listening server logs the end
  } kEnds[] = {{"KILL", "exited on a signal 9!"}, {"EXIT", "exited with status 1!"},
               {"ABORT", "exited on a signal 6!"}};
  struct Case {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"shelve -f", {"shelve", "-f", "-c", "3"}},
      {"obliterate", {"obliterate", "-y", "//depot/ten/..."}},
      {"submit", {"submit", "-d", "more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot();
    unlink(Path("fault.log").c_str());
    RestartWith("0");
    ASSERT_EQ(Qx(c.command).status, 0);
    const std::vector<Call> traced = Calls();
    // From the first call on an archive or the redo file to the last
    // rename (or removal) of an archive.
    auto archive = [](const Call& k) { return k.file.rfind("depot/", 0) == 0 || k.file.find("/depot/") != std::string::npos; };
    long from = 0, to = 0;
    for (const Call& k : traced) {
      if (!from && (archive(k) || k.file.find("db.redo") != std::string::npos)) from = k.n;
      if ((k.op == "rename" || k.op == "unlink") && archive(k)) to = k.n;
    }
    ASSERT_GT(from, 0) << "no archive call";
    ASSERT_GE(to, from) << "no archive renamed or removed";
    std::vector<long> at;
    for (const Call& k : traced)
      if (k.n >= from && k.n <= to && (whole || k.n == from || k.n == to || k.n == (from + to) / 2))
        at.push_back(k.n);
    for (long n : at) {
      for (const auto& end : kEnds) {
        const std::string tag = std::string(c.command[0]) + "-" + std::to_string(n) + "-" + end.kind;
        SCOPED_TRACE(tag);
        RestoreSnapshot();
        ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, n, std::to_string(n) + ":" + end.kind));
        const size_t logged = ReadFile("qxd.log").size();
        QxResult r = Qx(c.command);
        EXPECT_EQ(CutMissed(), "");
        EXPECT_NE(r.status, 0) << "not ended: " << r.out << r.err;
        // The client is told the connection ended only once the listening
        // server has collected the child and settled: the next command, at
        // once, meets settled state.
        const std::vector<FiredFault> fired = FaultsFired(ReadFile("fault.log"));
        ASSERT_FALSE(fired.empty());
        EXPECT_FALSE(std::filesystem::exists("/proc/" + fired[0].pid))
            << "the client was told before the ended child was collected";
        EXPECT_EQ(shelfDisagrees(), "");
        QxResult v = Qx({"verify", "-q", "//..."});
        EXPECT_TRUE(v.status == 0 && v.out.empty()) << v.out << v.err;
        EXPECT_EQ(temporaries(), "");
        const std::string log = ReadFile("qxd.log");
        EXPECT_NE(log.find("Process " + fired[0].pid + " " + end.logged, logged), std::string::npos)
            << "not logged";
        ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(tag));
      }
    }
  }
}

}  // namespace

namespace {

// A workspace form saved with client -i goes in whole or not at all: its
// view, Root, Options and Description together. Ended at each of its calls
// (a kill, an exit status), the form then shown, by the server that saw
// its connection end and after a start, is the old one or the new one
// whole, and the tables replay as journaled.
TEST_F(StorageFaultTest, AClientFormEndedAtAnyCallIsSavedWholeOrNotAtAll) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  // checkpoint.1, the one the replay check starts from.
  ASSERT_NO_FATAL_FAILURE(Seed());
  // The form as shown, without its times of day.
  auto shown = [&]() {
    std::istringstream form(Qx({"client", "-o"}).out);
    std::string out;
    for (std::string line; std::getline(form, line);)
      if (line.rfind("Update:", 0) && line.rfind("Access:", 0) && line.rfind("#", 0)) out += line + "\n";
    return out;
  };
  const std::string old = shown();
  // A view long enough to take pages of its own, a new root, options and
  // description.
  std::string input = "Client:\tws\nOwner:\talice\nRoot:\t" + Path("elsewhere") +
                      "\nOptions:\tallwrite noclobber nocompress unlocked nomodtime normdir\n"
                      "Description:\n\tmoved elsewhere\nView:\n";
  for (int i = 0; i < 200; ++i)
    input += "\t//depot/d" + std::to_string(i) + "/... //ws/d" + std::to_string(i) + "/...\n";
  QxOptions form;
  form.input = input;
  Snapshot();

  RestoreSnapshot();
  unlink(Path("fault.log").c_str());
  RestartWith("0");
  QxResult saved = Qx({"client", "-i"}, form);
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  const std::string now = shown();
  ASSERT_NE(now, old);
  ASSERT_NE(now.find("allwrite"), std::string::npos) << now;
  const std::vector<Call> traced = Calls();
  // From the workspace's own lock on (the calls before it are the
  // connection's start, as every command's): each ended by a kill; the
  // journal append, the redo file's name and the first table write also
  // by an exit status (QX_IO_SWEEP=whole: every call so).
  const long from = FirstCall(traced, [](const Call& k) { return k.file.rfind("server.locks/", 0) == 0; });
  ASSERT_GT(from, 0) << "the workspace was not locked";
  const long append = First(traced, "write", "journal"), named = First(traced, "link", "db.redo");
  const long written = FirstCall(traced, [](const Call& k) { return k.op == "write" && k.file == "db.view"; }, append);
  ASSERT_GT(append, 0);
  ASSERT_GT(written, 0);
  const char* mode = getenv("QX_IO_SWEEP");
  const bool whole = mode && std::string(mode) == "whole";
  for (const Call& k : traced) {
    if (k.n < from) continue;
    for (const char* end : {"KILL", "EXIT"}) {
      if (!whole && *end == 'E' && k.n != append && k.n != named && k.n != written) continue;
      const std::string tag = "client-" + std::to_string(k.n) + "-" + end;
      SCOPED_TRACE(tag + " (" + k.op + " " + k.file + ")");
      RestoreSnapshot();
      ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, k.n, std::to_string(k.n) + ":" + end));
      QxResult r = Qx({"client", "-i"}, form);
      EXPECT_EQ(CutMissed(), "");
      const std::string live = shown();
      // Ended after its reply, it was told saved.
      if (r.status == 0) {
        EXPECT_EQ(live, now) << r.out;
      }
      EXPECT_TRUE(live == old || live == now) << live;
      RestartWith("");
      const std::string started = shown();
      EXPECT_TRUE(started == old || started == now) << started;
      EXPECT_EQ(started, live);
      ASSERT_NO_FATAL_FAILURE(ExpectTablesAsJournaled(tag));
      if (HasFailure()) return;
    }
  }
}

}  // namespace

namespace {

// A mode switch (qxd -xi, the server's id by -xD) says it switched only
// when the switch was kept: a file call of its own write failing (the
// change undone at the end of its lock set), or every read of any one
// table or file, it ends with that failure and a non-zero status instead,
// and leaves nothing of the switch.
TEST_F(StorageFaultTest, AModeSwitchSaysItSwitchedOnlyWhenItWasKept) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  Snapshot();
  struct Mode {
    std::vector<std::string> args;
    const char* said;
    std::function<bool()> kept;
    bool readsTables;  // it reads every table (checking its text)
    std::function<bool()> asBefore;  // nothing of the switch was kept
  } modes[] = {
      {{"-xi"},
       "Server switched to Unicode mode.",
       [&]() {
         unlink(Path("config.ckp").c_str());
         QxResult d = QxdModeIn(root, {"-jd", Path("config.ckp"), "db.config"});
         EXPECT_EQ(d.status, 0) << d.out << d.err;
         return ReadFile("config.ckp").find("@unicode@ @1@") != std::string::npos;
       },
       true, [] { return true; }},
      {{"-xD", "central"}, "central", [&]() { return ReadFile("root/server.id") == "central"; }, false,
       [&]() { return !Exists("root/server.id"); }},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.args[0]);
    RestoreSnapshot();
    QxResult traced = QxdModeIn(root, m.args, "0", "xi.log");
    ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
    ASSERT_NE((traced.out + traced.err).find(m.said), std::string::npos) << traced.out << traced.err;
    ASSERT_TRUE(m.kept());
    // The calls of the switch's own writes (a table's, the journal's, the
    // id's file), each failed; and every read of one table file.
    std::vector<std::pair<std::string, std::string>> faults;
    for (const Call& k : FaultCalls(ReadFile("xi.log")))
      if (!k.file.rfind("db.", 0) || k.file == "journal" || k.file == "server.id" ||
          !k.file.rfind("tmp.", 0))
        for (const char* kind : {"EIO", "ENOSPC"}) faults.push_back({std::to_string(k.n) + ":" + kind, ""});
    for (const auto& f : std::filesystem::directory_iterator(Path("snap-root")))
      if (!f.path().filename().string().rfind("db.", 0)) faults.push_back({"", "1+ " + f.path().filename().string()});
    // One read alone of the table the switch writes, at each of its first.
    for (int n = 1; n <= 6; ++n) faults.push_back({"", std::to_string(n) + " db.config"});
    ASSERT_GT(faults.size(), 3u);
    int readsFailed = 0;
    for (const auto& [fault, read] : faults) {
      SCOPED_TRACE(fault + read);
      RestoreSnapshot();
      readFault = read;
      QxResult r = QxdModeIn(root, m.args, fault, "xi.log");
      readFault.clear();
      const std::vector<FiredFault> fired = FaultsFired(ReadFile("xi.log"));
      // A table this mode never reads meets no read fault.
      if (fired.empty() && !read.empty()) continue;
      ASSERT_FALSE(fired.empty()) << "the cut did not happen";
      if (!read.empty()) ++readsFailed;
      const std::string told = r.out + r.err;
      if (told.find(m.said) != std::string::npos) {
        EXPECT_EQ(r.status, 0) << told;
        EXPECT_TRUE(m.kept()) << told;
      } else {
        EXPECT_NE(r.status, 0) << told;
        // Nothing of it is left (a part of an id would refuse the next -xD).
        EXPECT_TRUE(m.kept() || m.asBefore()) << told;
        // A read refused is told as the system's error, not as damage.
        if (!read.empty()) {
          EXPECT_NE(told.find("read: " + fired[0].file + ": Bad file descriptor"), std::string::npos) << told;
        }
      }
    }
    if (m.readsTables) {
      EXPECT_GT(readsFailed, 0) << "no read failed";
    }
  }
}

}  // namespace

namespace {

// A submit large enough that its held journal text waits in the spill
// file, whose first write there is refused: the failure names the spill
// file, not the journal (which took nothing), and is told once, with the
// submit's fate once.
TEST_F(StorageFaultTest, ASpillFileRefusedIsNamedAsItself) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  environment.push_back("QXDEBUG=dbjournal.bufsize=1");
  ASSERT_NO_FATAL_FAILURE(Seed());
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 600; ++i) {
    const std::string f = "many/f" + std::to_string(i) + ".txt";
    WriteFile("ws/" + f, "file " + std::to_string(i) + "\n");
    add.push_back(f);
  }
  ASSERT_EQ(Qx(add).status, 0);
  Snapshot();
  RestoreSnapshot();
  unlink(Path("fault.log").c_str());
  RestartWith("0");
  ASSERT_EQ(Qx({"submit", "-d", "many"}).status, 0);
  const std::vector<Call> traced = Calls();
  const long spill = First(traced, "write", "journal.spill");
  ASSERT_GT(spill, 0) << "the journal's text did not spill";
  RestoreSnapshot();
  ASSERT_NO_FATAL_FAILURE(RestartCutAt(traced, spill, std::to_string(spill) + ":ENOSPC"));
  QxResult r = Qx({"submit", "-d", "many"});
  EXPECT_EQ(CutMissed(), "");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("write: journal.spill: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("write: journal:"), std::string::npos) << r.err;
  // One report: the spill's failure and the submit's fate, once each.
  auto times = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(times("write: journal.spill: No space left on device"), 1u) << r.err;
  EXPECT_EQ(times("Submit aborted -- fix problems then use 'qx submit -c 2'."), 1u) << r.err;
}

}  // namespace

namespace {

// An administrator's command that tells of a change to the server's tables
// (plain or tagged) tells it only when the change was kept: a write of its
// journal or of a table it changes refused (the change undone at the end
// of its lock set), or every read of one of those tables failing, it ends
// with that failure and a non-zero status, and what shows the change is as
// it was told.
TEST_F(StorageFaultTest, AnAdminCommandSaysItChangedOnlyWhatWasKept) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_EQ(Qx({"counter", "gone", "1"}).status, 0);
  Snapshot();
  QxOptions tagged;
  tagged.tagged = true;
  auto form = [](const std::string& text) {
    QxOptions o;
    o.input = text;
    return o;
  };
  const struct Case {
    const char* name;
    std::vector<std::string> command;
    QxOptions options;
    std::vector<std::string> look;  // what shows the change
  } cases[] = {
      {"counter", {"counter", "c", "2"}, QxOptions(), {"counter", "c"}},
      {"counter tagged", {"counter", "c", "2"}, tagged, {"counter", "c"}},
      {"counter -d", {"counter", "-d", "gone"}, QxOptions(), {"counters"}},
      {"configure set", {"configure", "set", "net.maxwait=7"}, QxOptions(), {"configure", "show"}},
      {"configure set tagged", {"configure", "set", "net.maxwait=7"}, tagged, {"configure", "show"}},
      {"protect -i", {"protect", "-i"}, form("Protections:\n\tsuper user alice * //...\n\twrite user bob * //...\n"),
       {"protect", "-o"}},
      {"typemap -i", {"typemap", "-i"}, form("TypeMap:\n\tbinary //....bin\n"), {"typemap", "-o"}},
      {"depot -i", {"depot", "-i"}, form("Depot:\tother\nType:\tlocal\nMap:\tother/...\n"), {"depots"}},
      {"group -i", {"group", "-i"}, form("Group:\tdev\nUsers:\n\talice\n"), {"groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot();
    RestartWith("");
    const std::string before = Qx(c.look).out;
    unlink(Path("fault.log").c_str());
    RestartWith("0");
    const QxResult traced = Qx(c.command, c.options);
    ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
    ASSERT_FALSE(traced.out.empty());
    const std::vector<Call> calls = Calls();
    RestartWith("");
    const std::string after = Qx(c.look).out;
    ASSERT_NE(after, before);
    // From its first journal write on: each write and sync of the journal
    // and of the tables, refused; and every read of each table it wrote.
    const long from = First(calls, "write", "journal");
    ASSERT_GT(from, 0);
    std::vector<std::pair<long, std::string>> faults;
    std::set<std::string> tables;
    for (const Call& k : calls) {
      const bool table = !k.file.rfind("db.", 0) && k.file.find('.', 3) == std::string::npos;
      if (k.n < from || (!table && k.file != "journal")) continue;
      if (k.op != "write" && k.op != "aiowrite" && k.op != "fsync" && k.op != "fdatasync") continue;
      faults.push_back({k.n, ""});
      if (table && tables.insert(k.file).second) faults.push_back({0, "1+ " + k.file});
    }
    ASSERT_FALSE(tables.empty());
    for (const auto& [at, read] : faults) {
      const std::string tag = at ? std::to_string(at) + ":EIO" : read;
      SCOPED_TRACE(tag);
      RestoreSnapshot();
      if (at) {
        ASSERT_NO_FATAL_FAILURE(RestartCutAt(calls, at, tag));
      } else {
        readFault = read;
        RestartWith("");
        readFault.clear();
        unlink(Path("fault.log").c_str());
      }
      const QxResult r = Qx(c.command, c.options);
      if (at) {
        EXPECT_EQ(CutMissed(), "");
      } else {
        WaitConnectionsEnded();
        const std::vector<FiredFault> fired = FaultsFired(ReadFile("fault.log"));
        EXPECT_TRUE(!fired.empty() && fired[0].op == "read") << "no read failed";
      }
      RestartWith("");
      const QxResult look = Qx(c.look);
      const std::string shown = look.out + look.err;
      // Told changed (perhaps with a notice that a table takes its rows
      // from the journal later), it was; else it failed.
      if (r.out.find(traced.out) != std::string::npos) {
        EXPECT_EQ(shown, after) << "told changed, not kept: " << r.out << r.err;
      } else {
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(shown == before || shown == after) << shown << "before:\n" << before << "after:\n" << after << r.out << r.err;
      }
    }
  }
}

}  // namespace

namespace {

// A command whose start meets a read error of a table it must read (the
// first read of the file fails with EIO) fails with that error; it says
// none of its changes took effect only when it is one that may change the
// tables: a command that only reads has none to undo.
TEST_F(StorageFaultTest, OnlyACommandThatMayWriteSaysItsChangesWereUndoneAfterAReadErrorInItsStart) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "b"}).status, 0);
  ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  Snapshot();
  const struct {
    std::vector<std::string> command;
    bool mayWrite;
  } cases[] = {
      {{"print", "//depot/a.txt"}, false},
      {{"annotate", "//depot/a.txt"}, false},
      {{"files", "//..."}, false},
      {{"fstat", "//depot/a.txt"}, false},
      {{"describe", "1"}, false},
      {{"filelog", "//..."}, false},
      {{"changes"}, false},
      {{"opened"}, false},
      {{"have"}, false},
      {{"counters"}, false},
      {{"submit", "-d", "x"}, true},
      {{"edit", "b.txt"}, true},
      {{"sync", "-f"}, true},
      {{"revert", "//..."}, true},
      {{"counter", "c", "2"}, true},
  };
  // The tables every command's start reads.
  for (const char* table : {"db.user", "db.protect", "db.group", "db.domain"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command[0] + " with " + table + " unreadable");
      RestoreSnapshot();
      readFault = std::string("1:EIO ") + table;
      RestartWith("");
      readFault.clear();
      unlink(Path("fault.log").c_str());
      const QxResult r = Qx(c.command);
      WaitConnectionsEnded();
      const std::vector<FiredFault> fired = FaultsFired(ReadFile("fault.log"));
      ASSERT_FALSE(fired.empty()) << "no read failed";
      EXPECT_EQ(fired[0].file, table);
      const std::string told = r.out + r.err;
      EXPECT_NE(r.status, 0) << told;
      EXPECT_NE(told.find(std::string("read: ") + table + ": Input/output error"), std::string::npos) << told;
      EXPECT_EQ(told.find(kUndone) != std::string::npos, c.mayWrite) << told;
    }
  }
}

}  // namespace

namespace {

// A table a command must read to judge its work (the triggers that pass a
// submit, a form or a password; the protections and groups that limit a
// caller) whose reads the system refuses, once at each of its reads in
// turn and from each on: the command either read it whole (every trigger
// it was to run ran; the caller got no more than the table gives) or
// fails naming the table's error, never doing the work as if the table
// were empty.
TEST_F(StorageFaultTest, ACommandWhoseJudgingTableCannotBeReadNeverSucceedsWithoutIt) {
  QX_SKIP_WITHOUT_FAULT_LAYER();
  WriteFile("mark.sh", "#!/bin/sh\necho ran > \"$1\"\nexit 0\n");
  WriteFile("refuse.sh", "#!/bin/sh\necho ran > \"$1\"\nexit 1\n");
  for (const char* f : {"mark.sh", "refuse.sh"}) ASSERT_EQ(chmod(Path(f).c_str(), 0755), 0);
  auto trigger = [&](const std::string& kind, const std::string& path, const std::string& script) {
    return "\tt-" + kind + " " + kind + " " + path + " \"" + Path(script) + " " + Path("ran." + kind) + "\"\n";
  };
  QxOptions changeForm;
  changeForm.input = "Change:\tnew\n\nDescription:\n\tformed\n";
  const struct Case {
    const char* name;
    std::string table;        // what the rows of `table` say
    std::string tableName;    // db.trigger, db.protect or db.group
    std::vector<std::string> command;
    QxOptions options;
    std::vector<std::string> ran;  // the triggers that ran when it succeeds
    std::string shows;             // a text its output never has ("" none)
  } cases[] = {
      {"submit", "Triggers:\n" + trigger("change-submit", "//depot/...", "mark.sh") +
                     trigger("change-content", "//depot/...", "mark.sh") +
                     trigger("change-commit", "//depot/...", "mark.sh"),
       "db.trigger", {"submit", "-d", "b"}, QxOptions(), {"change-submit", "change-content", "change-commit"}, ""},
      {"change -i", "Triggers:\n" + trigger("form-in", "change", "mark.sh") + trigger("form-save", "change", "mark.sh"),
       "db.trigger", {"change", "-i"}, changeForm, {"form-in", "form-save"}, ""},
      {"protections", "", "db.protect", {"print", "//depot/a.txt"}, As("bob"), {}, "alpha"},
      {"groups", "", "db.group", {"print", "//depot/a.txt"}, As("bob"), {}, "alpha"},
      // The trigger refuses every password: no login passes without it.
      {"auth-check", "Triggers:\n" + trigger("auth-check", "auth", "refuse.sh"), "db.trigger", {"login"},
       As("alice", "Any12345\n"), {"never"}, "not necessary"},
  };
  ASSERT_NO_FATAL_FAILURE(Seed());
  QxOptions group;
  group.input = "Group:\tlocked\nUsers:\n\tbob\n";
  ASSERT_EQ(Qx({"group", "-i"}, group).status, 0);
  QxOptions protect;
  protect.input = "Protections:\n\tsuper user alice * //...\n\twrite user bob * //...\n"
                  "\t=read group locked * -//depot/a.txt\n";
  ASSERT_EQ(Qx({"protect", "-i"}, protect).status, 0);
  ASSERT_EQ(Qx({"print", "//depot/a.txt"}, As("bob")).out.find("alpha"), std::string::npos);
  WriteFile("ws/b.txt", "b\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serverOptions.clear();
    RestoreSnapshot();
    RestartWith("");
    // Each case's table in place of the last one's (the refusing password
    // trigger comes last).
    QxOptions in;
    in.input = c.table.empty() ? "Triggers:\n" : c.table;
    ASSERT_EQ(Qx({"triggers", "-i"}, in).status, 0);
    Snapshot();
    // Each connection in a process of its own, and all served by the
    // listening process itself (-f), whose state outlives a connection.
    for (const bool inline_ : {false, true}) {
      SCOPED_TRACE(inline_ ? "served inline (-f)" : "a process for each connection");
      serverOptions.clear();
      if (inline_) serverOptions.push_back("-f");
      RestoreSnapshot();
      RestartWith("");
      const QxResult plain = Qx(c.command, c.options);
      ASSERT_EQ(plain.status == 0, c.ran.empty() || c.ran[0] != "never") << plain.out << plain.err;
      for (const std::string& k : c.ran) {
        if (k != "never") {
          ASSERT_TRUE(Exists("ran." + k)) << k << " never ran";
        }
      }
      int fired = 0;
      for (int n = 1;; ++n) {
        bool any = false;
        for (const char* from : {"", "+"}) {
          const std::string plan = std::to_string(n) + from + ":EIO " + c.tableName;
          SCOPED_TRACE(plan);
          RestoreSnapshot();
          for (const std::string& k : c.ran) unlink(Path("ran." + k).c_str());
          KillServer();
          unlink(Path("fault.log").c_str());
          unlink(Path("qxd.err").c_str());
          const size_t logged = ReadFile("qxd.log").size();
          environment.push_back("QX_IO_FAULT_READ=" + plan);
          environment.push_back("QX_IO_FAULT_LOG=" + Path("fault.log"));
          const bool up = TryRestartServer();
          environment.resize(environment.size() - 2);
          if (!up) {
            // Inline, the listening process reads the table as it starts:
            // one it cannot read it names, and it does not serve.
            const std::string said = ReadFile("qxd.err") + ReadFile("qxd.log").substr(logged);
            EXPECT_TRUE(inline_) << said;
            EXPECT_NE(said.find("read: " + c.tableName + ": Input/output error"), std::string::npos) << said;
            any = true;
            continue;
          }
          // The harness's look at the port is a connection of its own
          // (which counts its reads apart, or, inline, the first of them).
          ASSERT_NO_FATAL_FAILURE(WaitServerIdle());
          unlink(Path("fault.log").c_str());
          const QxResult r = Qx(c.command, c.options);
          WaitConnectionsEnded();
          if (FaultsFired(ReadFile("fault.log")).empty()) continue;
          any = true;
          ++fired;
          const std::string told = r.out + r.err;
          if (!c.shows.empty()) {
            EXPECT_EQ(r.out.find(c.shows), std::string::npos) << told;
          }
          if (c.ran == std::vector<std::string>{"never"}) {
            EXPECT_NE(r.status, 0) << told;
          } else if (r.status == 0) {
            for (const std::string& k : c.ran) EXPECT_TRUE(Exists("ran." + k)) << k << " did not run: " << told;
          } else if (!c.ran.empty()) {
            EXPECT_NE(told.find("read: " + c.tableName + ": Input/output error"), std::string::npos) << told;
            EXPECT_EQ(told.find("BTree"), std::string::npos) << told;
          }
        }
        if (!any) break;
      }
      EXPECT_GT(fired, 1) << "no read failed";
    }
  }
  serverOptions.clear();
}

}  // namespace
