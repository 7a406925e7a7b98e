// A sweep of file faults over the writing commands: each command runs with
// the N-th of its file calls failing (ENOSPC or EIO once, a full disk from
// there on, or the process ended there by a kill, an exit status or an
// abort; support/iofault.h), then the
// server is killed and started again, and what the client was told is held
// against what the tables and the journal hold: a command told done is
// there whole, one told "None of this command's changes took effect" is
// not there at all, a killed one is one or the other; a stop of writes
// names its cure, which works when followed; then every table validates,
// the checkpoint and journals replay to the live tables, the archives
// verify, and the server writes again. A shelve is also looked at right
// after its cut, before its cure: the shelf is whole or absent as it was
// told, both workspaces are as they were, and a shelf that did not stand
// left no archive behind.
//
// CI runs a few cuts per command, at its first and last journal append,
// its first one after content reached the depot, first table page, first
// record of pages in flight, last lock's first page of tiny.db and middle
// call, and a few rows at a call named by its operation and file
// (kCallCuts). Each cut names its call to the fault layer by its kind
// (op and file, and which of that kind: support/iofault.h's shared file),
// never by a number from the traced run, and a run whose cut did not land
// fails, naming it; each row prints how many landed. QX_IO_SWEEP=whole
// runs every call (every k-th of the big commands) with every kind of fault
// and prints a table per command; QX_IO_SWEEP_ONLY=name runs one command.
// The rows run a second time with the memory bound of held table pages at
// its least (SmallBound): the pages a write-back keeps then wait in spill
// files, and CI cuts the first write of one too. Each row is named for
// what of it must wait there, and fails when none did: most rows'
// transactions hold too few pages for a held page to go (the pages the
// write-back keeps go); the submit of many files, run with that bound
// alone, must have held pages of its own transaction and its lists wait
// there (CI cuts a list's first write too), and CI fills the disk from
// db.working's first record of pages in flight after a batch of its rows
// was journaled.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbckpfile.h"
#include "tests/e2e/e2edepot.h"
#include "tests/e2e/e2efaults.h"

namespace {

namespace fs = std::filesystem;

const char kUndone[] = "None of this command's changes took effect";
// A submit or shelve undone tells where its change waits.
const char kSubmitAborted[] = "Submit aborted -- fix problems then use";
const char kShelveAborted[] = "Shelve aborted -- fix problems then use";
// A checkpoint that could not give its number back says so.
const char kNumberKept[] = "No checkpoint was made and the journal was not rotated";
// A checkpoint killed after it counted its number leaves the number used,
// and one killed before its rotation the checkpoint made.
const char kCounter[] = "counter ";
const char kNewCheckpoint[] = "checkpoint.2";
// A command done whose follow-up (an old archive's removal) failed says so.
const char kFollowUp[] = "The changes stand; what followed them failed";
// A rotation that stands though the new journal's first records failed:
// done, and the mode's status says what followed failed.
const char kRotatedStands[] = "The journal was rotated, but what follows the rotation failed";
const char kHalt[] = "root/db.halt";
// The call a torn journal's cut is for: the first truncate of the journal
// once the command begins.
const std::string kTornCut = "truncate journal";

// What says a command's work stands, whatever its status: told beside
// one that says it was undone, it is told both.
const char* const kMade[] = {"The changes were made", kFollowUp, kRotatedStands};
// The line a command ends with when its work stands, by the row's name
// (none for the commands that say so file by file).
const char* DoneLine(const std::string& row) {
  static const struct {
    const char* prefix;
    const char* line;
  } kLines[] = {{"submit", " submitted."},       {"shelve-delete", nullptr},
                {"shelve", " files shelved."},   {"counter", "Counter builds set."},
                {"label-i", " saved."},          {"typemap-i", " saved."},
                {"protect-i", "Protections saved."}};
  for (const auto& l : kLines)
    if (!row.rfind(l.prefix, 0)) return l.line;
  return nullptr;
}

// The faults that end the process at their call: a signal, an exit
// status, an abort; whichever, what the command leaves must be the same.
bool EndsTheProcess(const std::string& fault) { return fault == "KILL" || fault == "EXIT" || fault == "ABORT"; }

// One call of a command as the trace gave it.
struct Call {
  std::string op, file;
};

struct Cut {
  long call;  // its number in the traced run, which the later faults count from
  std::string kind;  // ENOSPC, EIO, FULL, KILL, EXIT, ABORT or SHORT
  // Faults at later calls, in the clean-up after the first: ",N:KIND...".
  std::string then = "";
  // The journal ends in what a writer killed inside its append left, when
  // the command begins (the call counted so).
  bool torn = false;
  // The call as the run names it to the fault layer: its kind ("op file")
  // and which of that kind it is, whatever number it gets in this run.
  KindCut at = {};
  std::string Fault() const { return std::to_string(call) + ":" + kind + then; }
  std::string Name() const {
    std::string n = std::to_string(call) + kind + then + (torn ? "-torn" : "");
    std::replace(n.begin(), n.end(), ',', '_');
    std::replace(n.begin(), n.end(), ':', '-');
    return n;
  }
};

class IoSweepTest;

struct SweepCommand;
void PrintTo(const SweepCommand& c, std::ostream* os);

struct SweepCommand {
  const char* name;
  // Run before the snapshot, without faults, after the common seed.
  std::function<void(IoSweepTest&)> setup;
  std::function<QxResult(IoSweepTest&)> run;
  // What the command changes, as text: equal before and after it when it
  // is undone.
  std::function<std::string(IoSweepTest&)> observe;
  int every;     // the whole sweep's step between calls
  bool offline;  // a maintenance mode of qxd: run with the server stopped
  // What a killed run may leave beside before and after: from any of these
  // texts to the end of its line, taken out of all three before they are
  // compared.
  std::vector<std::string> killedMayLeave;
  // A command whose failure leaves its work for itself to complete (a
  // restore): after a failure it is run again, without faults, and must
  // then be done.
  bool runAgain = false;
  // What must be as before the command or as after it right after a cut,
  // before anything is run again: as before when told undone, as after
  // when told done.
  std::function<std::string(IoSweepTest&)> between = nullptr;
  // What is run again in its place after a failure (the command itself
  // when none; a restore run again so is into a root emptied of the tables
  // it began, one with its own again into the root as the cut left it).
  std::function<QxResult(IoSweepTest&)> again = nullptr;
  // Run once the state before the command is observed, after the
  // checkpoint the replay check starts from, before the saved root is
  // taken: changes after that checkpoint, or what a writer killed inside
  // its commit leaves for the next start to complete.
  std::function<void(IoSweepTest&)> leave = nullptr;
  // A kind of call the command must make (the asynchronous page writes,
  // "aiowrite"): the sweep reaches it, and CI cuts its first one.
  const char* reaches = nullptr;
  // Whether, with the least bound of held pages, its run must put pages a
  // table's write-back keeps for its record of pages in flight in a spill
  // file (one that writes no table page has none).
  bool spills = true;
  // Whether its transaction holds more table pages than the cache lets go
  // (a submit of many files): with the least bound some wait in the spill
  // file themselves, which it must show; it runs with that bound alone,
  // and CI cuts it only there and at its middle call.
  bool holdsMany = false;
  // Whether, with the least bound, a list of its own (a submit's files,
  // the names of the archives it writes) must wait in a spill file.
  bool spillsLists = false;
  // Whether the state before the command is what its leave left, as a use
  // completes it: a table a killed writer left behind its journal is
  // completed at its first lock, so that is read from the saved root, not
  // before the leave.
  bool beforeIsLeft = false;
};

void PrintTo(const SweepCommand& c, std::ostream* os) { *os << c.name; }

// What one command's sweep met, for the table: each cut counted once, a
// fault before a kill, a kill before a stop of writes, that before done,
// done before undone (a restore told failed and run again among them).
struct Tally {
  long calls = 0;
  int cuts = 0, landed = 0, done = 0, undone = 0, killed = 0, halted = 0, faults = 0;
};

class IoSweepTest : public DepotTest, public ::testing::WithParamInterface<SweepCommand> {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    WholeDepotWorkspace("ws2", "bob");
    fs::create_directories(Path("ws2"));
  }
  void TearDown() override {
    ClearFault();
    DepotTest::TearDown();
  }

 public:
  using QxdTest::KillServer;
  using QxdTest::Qx;
  using QxdTest::QxdMode;
  using QxdTest::RestartServer;
  using QxdTest::WriteFile;
  using QxdTest::Path;
  using QxdTest::ReadFile;

  // The common seed: three files in change 1, and the checkpoint the
  // replay check starts from.
  void Seed() {
    WriteFile("ws/main/a.txt", "alpha\n");
    WriteFile("ws/main/b.txt", "beta\n");
    WriteFile("ws/main/c.txt", "gamma\n");
    Ok({"add", "main/a.txt", "main/b.txt", "main/c.txt"});
    Ok({"submit", "-d", "seed"});
  }

  QxResult Ok(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << Join(command) << ": " << r.out << r.err;
    return r;
  }
  // A new pending change of the workspace; its number.
  std::string NewChange(const QxOptions& o = QxOptions()) {
    QxOptions form = o;
    form.input = "Change:\tnew\n\nDescription:\n\tsweep\n";
    QxResult r = Ok({"change", "-i"}, form);
    const size_t at = r.out.find("Change ");
    return at == std::string::npos ? "" : std::to_string(std::atoi(r.out.c_str() + at + 7));
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) s += (s.empty() ? "" : " ") + w;
    return s;
  }
  std::string Out(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(command, o);
    return r.out + r.err;
  }
  // The opened files without the change they are in (a failed submit
  // leaves its files in a numbered change).
  std::string OpenedFiles(const QxOptions& o = QxOptions()) {
    std::istringstream in(Out({"opened"}, o));
    std::string line, out;
    while (std::getline(in, line)) {
      const size_t c = line.find(" change ");
      const size_t d = line.find(" default change");
      const size_t type = line.find(" (");
      out += line.substr(0, std::min(c, d)) + (type == std::string::npos ? "" : line.substr(type)) + "\n";
    }
    return out;
  }
  std::string Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Path(dir))) names.insert(e.path().filename());
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
  }
  // The checkpoints, journals and the journal counter of the root (not the
  // digest files: one that cannot be written is only logged).
  std::string Rotations() {
    std::string out;
    for (const std::string& n : SplitNames(Names("root")))
      if ((!n.rfind("checkpoint.", 0) && n.find(".md5") == std::string::npos) || !n.rfind("journal.", 0))
        out += n + "\n";
    return out + "counter " + Out({"counter", "journal"});
  }
  // A restore of the root's checkpoint and journal into the root "fresh".
  QxResult RestoreFresh() {
    fs::create_directories(Path("fresh"));
    const std::string saved = root;
    root = Path("fresh");
    QxResult r = QxdMode({"-jr", saved + "/checkpoint.1", saved + "/journal"});
    root = saved;
    return r;
  }
  // Every row of the root "fresh", or "none" without it, or "refused"
  // while a restore into it has not finished.
  std::string FreshTables() {
    if (!Exists("fresh/db.counters")) return "none\n";
    if (Exists("fresh/db.restore")) return "refused\n";
    return FreshRows();
  }
  // The rows of "fresh"; "none" when it has none (a restore that failed
  // before its first row leaves empty tables, as good as none).
  std::string FreshRows() {
    const std::string rows = Dump(Path("fresh"), Path("fresh.dump"));
    return rows.empty() ? "none\n" : rows;
  }
  // A restore of the root's checkpoint, its rotated journals and the live
  // one into "fresh", with a page cache of a few pages, so that its pages
  // leave through the queue of asynchronous writes.
  QxResult RestoreJournalsFresh() {
    fs::create_directories(Path("fresh"));
    std::vector<std::string> args = {"-v", "dbopen.cache=4", "-jr", root + "/checkpoint.1"};
    for (const std::string& j : RotatedJournals(1)) args.push_back(root + "/" + j);
    args.push_back(root + "/journal");
    const std::string saved = root;
    root = Path("fresh");
    QxResult r = QxdMode(args);
    root = saved;
    return r;
  }
  // Right after a restore's cut: "none" while "fresh" holds no table, and
  // also while its tables are refused, naming the restore again as the
  // cure, until that restore finishes; else its rows.
  std::string FreshServed() {
    if (!Exists("fresh/db.counters")) return "none\n";
    const std::string saved = root;
    root = Path("fresh");
    QxResult v = QxdMode({"-xv"});
    root = saved;
    if (v.status != 0 && (v.out + v.err).find("-jr") != std::string::npos) return "none\n";
    if (v.status != 0) return "-xv: " + v.out + v.err;
    return FreshRows();
  }
  // The server started with its start's own calls under the fault (a
  // start that completes what a writer killed left), what it serves looked
  // at (served) once it answers, and then it is killed: status 0 when it
  // came up; what it said on its standard error and in its log meanwhile.
  QxResult StartAndServe(const std::function<std::string(IoSweepTest&)>& look) {
    const size_t logged = ReadFile("qxd.log").size();
    unlink(Path("qxd.err").c_str());
    environment.push_back("QX_IO_FAULT_START=1");
    bool up = TryRestartServer();
    environment.pop_back();
    QxResult r;
    served.clear();
    // One that stops once it listens (a start that cannot write its
    // journal's header) did not come up.
    if (up) {
      const std::string seen = look(*this);
      up = Running(ServerPid());
      if (up) served = seen;
      KillServer();
    }
    r.status = up ? 0 : 1;
    const std::string log = ReadFile("qxd.log");
    r.err = ReadFile("qxd.err") + (log.size() > logged ? log.substr(logged) : "");
    return r;
  }
  // Two new files opened for add.
  void AddTwo() {
    WriteFile("ws/main/k1.txt", "killed one\n");
    WriteFile("ws/main/k2.txt", "killed two\n");
    Ok({"add", "main/k1.txt", "main/k2.txt"});
  }
  // Whether the process runs (not ended, nor a zombie).
  static bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }
  // What the last StartAndServe served ("" when it did not come up).
  std::string served;
  // Leaves what a writer killed inside command at the crash point
  // (QX_CRASH_AT, server/db/dbcrashpoint.h) leaves; the server is stopped
  // then.
  void LeaveKilled(const std::string& crashAt, const std::vector<std::string>& command) {
    KillServer();
    environment.push_back("QX_CRASH_AT=" + crashAt);
    RestartServer();
    environment.pop_back();
    QxResult r = Qx(command);
    EXPECT_NE(r.status, 0) << "not killed at " << crashAt << ": " << r.out << r.err;
    KillServer();
  }
  // Files of the roots whose mode is not what it must be: a checkpoint,
  // its digest and a rotated journal are read-only once whole; nothing is
  // writable by the group or others.
  std::string WrongModes() {
    std::string out;
    for (const char* dir : {"root", "fresh"}) {
      if (!fs::exists(Path(dir))) continue;
      for (const auto& f : fs::recursive_directory_iterator(Path(dir))) {
        struct stat st;
        if (lstat(f.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string n = f.path().filename();
        const bool whole = IsRotatedName(n);
        const mode_t bad = whole ? 0222 : 0022;
        if (!(st.st_mode & bad)) continue;
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        out += fs::relative(f.path(), Path("")).string() + " " + mode + "\n";
      }
    }
    return out;
  }
  // "journal.N", "checkpoint.N", "checkpoint.N.md5" (and ".gz").
  static bool IsRotatedName(const std::string& n) {
    for (const char* prefix : {"journal.", "checkpoint."}) {
      if (n.rfind(prefix, 0)) continue;
      std::string rest = n.substr(std::strlen(prefix));
      for (const char* suffix : {".md5", ".gz"})
        if (rest.size() > std::strlen(suffix) &&
            rest.compare(rest.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
          rest.erase(rest.size() - std::strlen(suffix));
      return !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    }
    return false;
  }
  // The rotated journals of the root, in their order.
  std::vector<std::string> RotatedJournals(int from) {
    std::vector<int> numbers;
    for (const std::string& n : SplitNames(Names("root")))
      if (!n.rfind("journal.", 0) && n.find_first_not_of("0123456789", 8) == std::string::npos &&
          std::atoi(n.c_str() + 8) >= from)
        numbers.push_back(std::atoi(n.c_str() + 8));
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    for (int k : numbers) out.push_back("journal." + std::to_string(k));
    return out;
  }
  // A workspace file's text and its permission bits.
  std::string FileAndMode(const std::string& rel) {
    struct stat st;
    if (stat(Path(rel).c_str(), &st) < 0) return rel + " missing\n";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return rel + " " + mode + "\n" + ReadFile(rel);
  }
  // The first lines of a long text, for a failure's message.
  static std::string Clip(const std::string& text) {
    const int kLines = 24;
    size_t at = 0;
    for (int i = 0; i < kLines && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return at == std::string::npos ? text : text.substr(0, at + 1) + "...\n";
  }
  static std::vector<std::string> SplitNames(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;) v.push_back(w);
    return v;
  }

  void RunSweep();

 protected:
  // The least bound of held pages (IoSweepSmallBoundTest).
  bool smallBound = false;

 private:
  void ClearFault() {
    for (auto it = environment.begin(); it != environment.end();)
      it = it->rfind("QX_IO_FAULT", 0) == 0 ? environment.erase(it) : it + 1;
  }
  void SetFault(const std::string& fault) {
    ClearFault();
    environment.push_back("QX_IO_FAULT=" + fault);
    environment.push_back("QX_IO_FAULT_LOG=" + Path("fault.log"));
    unlink(Path("fault.log").c_str());
  }
  // The lines of the fault log: "pid call op file fault".
  std::vector<std::vector<std::string>> FaultLog() {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(ReadFile("fault.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(SplitNames(line));
    return lines;
  }

  // The calls of the command's own process in the fault log of a run
  // without faults: the one that made the most of them (the harness's
  // probe of the port is a connection too).
  std::vector<Call> CommandCalls() {
    const auto log = FaultLog();
    std::map<std::string, int> perPid;
    for (const auto& l : log) ++perPid[l[0]];
    std::string pid;
    for (const auto& p : perPid)
      if (pid.empty() || p.second > perPid[pid]) pid = p.first;
    std::vector<Call> calls;
    for (const auto& l : log)
      if (l.size() >= 4 && l[0] == pid) calls.push_back(Call{l[2], l[3]});
    return calls;
  }

  void TakeSnapshot() {
    KillServer();
    fs::remove_all(Path("snap"));
    fs::create_directories(Path("snap"));
    for (const char* d : {"root", "ws", "ws2"})
      fs::copy(Path(d), Path(std::string("snap/") + d), fs::copy_options::recursive);
  }
  void RestoreSnapshot() {
    for (const char* d : {"root", "ws", "ws2"}) {
      fs::remove_all(Path(d));
      fs::copy(Path(std::string("snap/") + d), Path(d), fs::copy_options::recursive);
    }
    for (const char* d : {"fresh", "replayed", "newest"}) fs::remove_all(Path(d));
  }

  // Runs the command once with the fault given; the server is stopped
  // before and after.
  // With torn, the journal ends in a part of a block once the server
  // runs, as a connection killed inside its append leaves it. A rotating
  // command runs beside two other holders of the journal, opened before
  // it: one that only closes after it, and one that appends after it.
  // With at, its call is named by its kind, counted once the command's
  // server serves (or from the start of an offline one's process), and
  // fault's first fault meets it.
  QxResult RunWith(const SweepCommand& c, const std::string& fault, bool torn = false, const KindCut* at = nullptr) {
    SetFault(fault);
    if (at) {
      EXPECT_TRUE(MakeSharedFaultFile(SharedFile()));
      environment.push_back("QX_IO_FAULT_SHARED=" + SharedFile());
    }
    JournalHolders held(*this, HoldsJournal(c));
    if (c.offline) {
      if (at) {
        EXPECT_TRUE(NameSharedFaultKind(SharedFile(), at->kind, at->nth, 0));
      }
      if (torn) TearJournal();
      QxResult r = c.run(*this);
      ClearFault();
      held.After();
      return r;
    }
    const long long before = torn ? JournalSize() : 0;
    RestartServer();
    ClearFault();
    if (at) NameFaultKindOnceIdle(SharedFile(), at->kind, at->nth);
    if (torn) {
      // The server listens before its start's header reaches the journal:
      // torn after that, the command's append is the next.
      for (int i = 0; i < 3000 && !(JournalSize() > before && JournalEndsWhole()); ++i) usleep(10000);
      EXPECT_TRUE(JournalSize() > before && JournalEndsWhole()) << "no start header";
      TearJournal();
    }
    QxResult r = c.run(*this);
    // The connection's close (its tables' syncs) is part of the command's
    // calls: killed before it, a cut there would land in one run and not
    // in the next.
    EXPECT_TRUE(WaitConnectionsEnded()) << "the command's connection did not end";
    KillServer();
    held.After();
    return r;
  }
  std::string SharedFile() { return Path("fault.calls"); }
  long long JournalSize() {
    struct stat st;
    return stat(Path("root/journal").c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  // Whether the journal ends with a transaction marker.
  bool JournalEndsWhole() {
    const std::string j = ReadFile("root/journal");
    if (j.empty() || j.back() != '\n') return false;
    const size_t from = j.rfind('\n', j.size() - 2);
    const std::string last = j.substr(from == std::string::npos ? 0 : from + 1);
    return !last.rfind("@ex@ ", 0) || !last.rfind("@mx@ ", 0);
  }
  // Whether the row rotates the journal.
  static bool HoldsJournal(const SweepCommand& c) {
    const std::string n = c.name;
    return n == "admin-checkpoint" || n == "admin-journal" || n == "jc";
  }
  // What a writer killed inside its append leaves: whole records of its
  // block and part of the next, no marker after them.
  void TearJournal() {
    std::ofstream(Path("root/journal"), std::ios::app | std::ios::binary)
        << "@pv@ 1 @db.counters@ @sweep-torn@ @1@ \n@pv@ 1 @db.counters@ @sweep-to";
  }
  // Other processes' handles on the journal, as connections hold it: this
  // process's own, opened in the root.
  class JournalHolders {
   public:
    JournalHolders(IoSweepTest& s, bool on) : sweep(s) {
      if (!on) return;
      InRoot([&] {
        const StrBuf path(StrRef((sweep.Path("root") + "/journal").c_str()));
        Error e;
        closing.reset(new DmContext(DmtTableList()));
        closing->OpenJournal(&path, &e);
        appending.reset(new DmContext(DmtTableList()));
        appending->OpenJournal(&path, &e);
      });
    }
    // The first closes; the second appends, then closes. A write the
    // journal or a stop of writes refuses is no failure of the command.
    void After() {
      if (!appending) return;
      InRoot([&] {
        closing.reset();
        Error e;
        appending->SetCounter(StrRef("sweep-held"), StrRef("2"), 0, 0, &e);
        appending.reset();
      });
    }
    ~JournalHolders() { After(); }

   private:
    template <class F>
    void InRoot(F f) {
      char cwd[4096];
      if (!getcwd(cwd, sizeof cwd) || chdir(sweep.Path("root").c_str()) != 0) return;
      f();
      if (chdir(cwd) != 0) ADD_FAILURE() << "chdir " << cwd;
    }
    IoSweepTest& sweep;
    std::unique_ptr<DmContext> closing, appending;
  };

  // Follows the cure the stop of writes names, step by step; false when it
  // names none this knows.
  bool Cure(const std::string& why, std::string* steps);
  // One cut: its faults as failures of the test; whether all held.
  bool Check(const SweepCommand& c, const Cut& cut, Tally* t);
  bool ReplayMatches(const std::string& tag, std::string* why);

  // The traced number of the first change of mode of the rotated journal
  // j in the traced run, or 0.
  long SealCall(const std::string& j) const {
    for (size_t k = 0; k < tracedCalls.size(); ++k)
      if ((tracedCalls[k].op == "chmod" || tracedCalls[k].op == "fchmod") && tracedCalls[k].file == j)
        return static_cast<long>(k) + 1;
    return 0;
  }

  std::string before, after;
  std::string betweenBefore, betweenAfter;
  // The calls of the run without faults.
  std::vector<Call> tracedCalls;
};

bool IoSweepTest::Cure(const std::string& why, std::string* steps) {
  if (why.find("(qxd -jc)") != std::string::npos) {
    QxResult jc = QxdMode({"-jc"});
    *steps += "-jc:" + std::to_string(jc.status) + " ";
    if (jc.status != 0) *steps += jc.out + jc.err;
  } else if (why.find("(qxd -jr)") != std::string::npos) {
    // From the last checkpoint, every journal after it and the live one.
    std::vector<std::string> args = {"-jr"};
    int last = 0;
    for (const std::string& n : SplitNames(Names("root")))
      if (!n.rfind("checkpoint.", 0) && n.find(".md5") == std::string::npos)
        last = std::max(last, std::atoi(n.c_str() + 11));
    args.push_back("checkpoint." + std::to_string(last));
    for (const std::string& j : RotatedJournals(last)) args.push_back(j);
    args.push_back("journal");
    QxResult jr = QxdMode(args);
    *steps += "-jr:" + std::to_string(jr.status) + " ";
    if (jr.status != 0) *steps += jr.out + jr.err;
  } else {
    return false;
  }
  if (why.find("remove db.halt") != std::string::npos) unlink(Path(kHalt).c_str());
  return true;
}

bool IoSweepTest::ReplayMatches(const std::string& tag, std::string* why) {
  fs::remove_all(Path("replayed"));
  fs::create_directories(Path("replayed"));
  std::vector<std::string> args = {"-jr", root + "/checkpoint.1"};
  for (const std::string& j : RotatedJournals(1)) args.push_back(root + "/" + j);
  args.push_back(root + "/journal");
  const std::string saved = root;
  root = Path("replayed");
  QxResult r = QxdMode(args);
  root = saved;
  if (r.status != 0) {
    *why = "replay failed: " + r.out + r.err;
    return false;
  }
  const std::string replayed = Dump(Path("replayed"), Path("replayed-" + tag + ".dump"));
  const std::string live = Dump(root, Path("live-" + tag + ".dump"));
  if (replayed != live) {
    *why = "the checkpoint and journals replay to other tables than the live ones";
    return false;
  }
  // From the newest checkpoint too, as an administrator restores: every
  // journal after it holds what came after it, none of it in one rotated
  // before (the counter a restore sets to say so aside).
  int newest = 1;
  for (const std::string& n : SplitNames(Names("root")))
    if (!n.rfind("checkpoint.", 0) && n.find_first_not_of("0123456789", 11) == std::string::npos)
      newest = std::max(newest, std::atoi(n.c_str() + 11));
  if (newest == 1) return true;
  fs::remove_all(Path("newest"));
  fs::create_directories(Path("newest"));
  args = {"-jr", root + "/checkpoint." + std::to_string(newest)};
  for (const std::string& j : RotatedJournals(newest)) args.push_back(root + "/" + j);
  args.push_back(root + "/journal");
  root = Path("newest");
  r = QxdMode(args);
  root = saved;
  if (r.status != 0) {
    *why = "replay from checkpoint." + std::to_string(newest) + " failed: " + r.out + r.err;
    return false;
  }
  auto tables = [](const std::string& dump) {
    std::string out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
      if (line.find("@lastCheckpointAction@") == std::string::npos) out += line + "\n";
    return out;
  };
  if (tables(Dump(Path("newest"), Path("newest-" + tag + ".dump"))) == tables(live)) return true;
  *why = "checkpoint." + std::to_string(newest) +
         " and the journals after it replay to other tables than the live ones";
  return false;
}

bool IoSweepTest::Check(const SweepCommand& c, const Cut& cut, Tally* t) {
  const std::string at = std::string(c.name) + " at " + cut.at.kind + " #" + std::to_string(cut.at.nth) +
                         " (traced call " + std::to_string(cut.call) + ") " + cut.kind + cut.then +
                         (cut.torn ? " with the journal torn" : "");
  RestoreSnapshot();
  const std::vector<std::string> rotatedBefore = RotatedJournals(0);
  QxResult r = RunWith(c, cut.Fault(), cut.torn, &cut.at);
  std::string fired;
  bool killedThere = false;
  for (const auto& l : FaultLog()) {
    if (l.size() >= 5 && fired.empty()) fired = l[2] + " " + l[3];
    if (l.size() >= 5 && EndsTheProcess(l[4])) killedThere = true;
  }
  const std::string told = r.out + r.err;
  std::vector<std::string> faults;
  ++t->cuts;
  // A run that cut something else says nothing of this cut.
  const std::string missed = CutNotLanded(cut.at, SharedFile(), ReadFile("fault.log"), cut.kind == "FULL");
  if (missed.empty()) ++t->landed;
  else faults.push_back(missed);
  // Right after the command, before any start seals them: each rotated
  // journal is read-only, but one whose rotation the cut stopped before it
  // could make it so (a fault at a call on it, a kill before its change of
  // mode).
  if (HoldsJournal(c))
    for (const std::string& j : RotatedJournals(0)) {
      struct stat st;
      if (stat(Path("root/" + j).c_str(), &st) != 0 || !(st.st_mode & 0222)) continue;
      bool stopped = false;
      for (const auto& l : FaultLog())
        if (l.size() >= 5 && l[4] != "-" && l[3] == j) stopped = true;
      const long sealed = SealCall(j);
      if (killedThere && (!sealed || cut.call <= sealed)) stopped = true;
      if (std::find(rotatedBefore.begin(), rotatedBefore.end(), j) != rotatedBefore.end() || !stopped) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        faults.push_back(j + " is left writable (" + std::string(mode) + ") right after the command");
      }
    }

  const bool killed = killedThere;
  const bool undone =
      told.find(kUndone) != std::string::npos || told.find(kSubmitAborted) != std::string::npos ||
      told.find(kShelveAborted) != std::string::npos || told.find(kNumberKept) != std::string::npos;
  const bool done = (r.status == 0 || told.find(kRotatedStands) != std::string::npos) && !undone;
  // A restore's refusal, an aborted shelve or a kill leaves the work to the
  // command run again; any other failure must still say what it left.
  const bool redone = c.runAgain && r.status != 0 && (c.offline || undone || killed);
  if (!killed && !done && !undone && !redone)
    faults.push_back("told it failed, not that none of it took effect");
  // Told both, at any status: none of it took effect (or the checkpoint
  // not made) beside what says it was made; a submit or shelve that waits
  // to be run again (a part of it, its change or its marks, may stand)
  // beside its done line.
  const char* line = DoneLine(c.name);
  const bool saysDone = r.status == 0 || (line && told.find(line) != std::string::npos);
  bool saysMade = saysDone;
  for (const char* m : kMade) saysMade = saysMade || told.find(m) != std::string::npos;
  const bool saysNone = told.find(kUndone) != std::string::npos || told.find(kNumberKept) != std::string::npos;
  if ((saysNone && saysMade) || (undone && saysDone)) faults.push_back("told both done and undone");

  const bool halted = Exists(kHalt);
  if (halted) {
    const std::string why = ReadFile(kHalt);
    std::string steps;
    if (why.empty()) faults.push_back("db.halt is empty");
    if (!Cure(why, &steps)) faults.push_back("db.halt names no cure: " + why);
    else if (Exists(kHalt)) faults.push_back("the cure left db.halt");
    if (steps.find(":0 ") == std::string::npos && !steps.empty())
      faults.push_back("the cure failed: " + steps);
  }
  QxResult v = QxdMode({"-xv"});
  if (v.status != 0) faults.push_back("-xv after the cure: " + v.out + v.err);

  RestartServer();
  // What a killed run may leave, an undone submit that waits for "submit
  // -c" leaves too (its files locked), as does a checkpoint that keeps its
  // number and a command whose follow-up failed.
  const bool numberKept = told.find(kNumberKept) != std::string::npos;
  const bool waits = told.find(kSubmitAborted) != std::string::npos;
  const bool followUp = told.find(kFollowUp) != std::string::npos;
  // A clean-up made to fail too may leave what a kill leaves (an archive
  // whose removal failed), never a record.
  const bool cleanUpFailed = !cut.then.empty();
  auto drop = [&](std::string text) {
    if (!killed && !numberKept && !waits && !followUp && !cleanUpFailed) return text;
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      bool dropped = false;
      for (const std::string& may : c.killedMayLeave) {
        // A number kept leaves the counter, never a part-written file.
        if ((numberKept || cleanUpFailed) && !killed && may == kNewCheckpoint) continue;
        const size_t at = line.find(may);
        if (at != std::string::npos) {
          line.erase(at);
          dropped = true;
        }
      }
      if (!dropped || !line.empty()) out += line + "\n";
    }
    return out;
  };
  if (c.between) {
    const std::string now = drop(c.between(*this));
    if (done && now != drop(betweenAfter))
      faults.push_back("told done, but right after it:\n" + Clip(now));
    else if (undone && now != drop(betweenBefore))
      faults.push_back("told undone, but right after it:\n" + Clip(now));
    else if (now != drop(betweenBefore) && now != drop(betweenAfter))
      faults.push_back("right after it, neither as before nor as after:\n" + Clip(now));
  }
  if (redone) {
    // The cure of a failed restore is the restore again, into a root
    // emptied of the tables it began, as its refusal of them says; that of
    // a shelve aborted is the shelve again.
    if (Exists("fresh") && !c.again)
      for (const auto& f : fs::directory_iterator(Path("fresh")))
        if (f.path().filename().string().rfind("db.", 0) == 0) fs::remove(f.path());
    // A killed run the next process completed needs no cure.
    if (!killed || c.observe(*this) != after) {
      QxResult again = c.again ? c.again(*this) : c.run(*this);
      if (again.status != 0) faults.push_back("run again, it failed: " + again.out + again.err);
    }
  }
  const std::string got = c.observe(*this);
  if ((done || redone) && got != after) faults.push_back("told done, but it is not there:\n" + Clip(got));
  if (undone && !redone && drop(got) != drop(before))
    faults.push_back("told undone, but it is there:\n" + Clip(got));
  if (!done && !undone && !redone && drop(got) != drop(before) && drop(got) != drop(after))
    faults.push_back("neither done nor undone:\n" + Clip(got));
  QxResult probe = Qx({"counter", "sweep-probe", std::to_string(cut.call)});
  if (probe.status != 0) faults.push_back("the server does not write again: " + probe.err);
  QxResult vf = Qx({"verify", "-q", "//..."});
  if (!vf.out.empty() || vf.status != 0) faults.push_back("verify: " + vf.out + vf.err);
  KillServer();
  std::string why;
  if (!ReplayMatches(cut.Name(), &why)) faults.push_back(why);
  const std::string modes = WrongModes();
  if (!modes.empty()) faults.push_back("files left with the wrong mode:\n" + modes);
  // A rotated journal ends with the header its rotation wrote: nothing
  // reaches it after that.
  for (const std::string& j : RotatedJournals(0))
    if (!DbJournalEndsWithHeader(StrRef((root + "/" + j).c_str()), 3))
      faults.push_back(j + " does not end with its rotation's header");

  if (faults.empty()) {
    if (killed) ++t->killed;
    else if (halted) ++t->halted;
    else if (done) ++t->done;
    else ++t->undone;
    return true;
  }
  ++t->faults;
  if (const char* keep = getenv("QX_IO_SWEEP_KEEP")) {
    // The root as the fault and the checks left it, to look at.
    const std::string to = std::string(keep) + "/" + c.name + "-" + cut.Name();
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(Path("root"), to + "/root", fs::copy_options::recursive);
    fs::copy(Path("snap/root"), to + "/before", fs::copy_options::recursive);
    // With the faults that fired and the server's log.
    for (const char* f : {"fault.log", "qxd.log"})
      if (Exists(f)) fs::copy_file(Path(f), to + "/" + f);
  }
  std::string text = at + " (" + (fired.empty() ? "no fault fired" : fired) + "): status " +
                     std::to_string(r.status) + ", told:\n" + told;
  for (const std::string& f : faults) text += "\n  - " + f;
  ADD_FAILURE() << text;
  return false;
}

// Faults at the calls from the one given, as many as a clean-up tries
// one (three), for a Cut's then.
std::string CleanUpFails(long from) {
  std::string then;
  for (long k = from; k < from + 3; ++k) then += "," + std::to_string(k) + ":EIO";
  return then;
}

// A cut CI makes in one command's run, at the first call of op on file:
// where a fault once met a told that disagreed with what stayed.
struct CallCut {
  const char* command;
  const char* op;
  const char* file;
  const char* kind;
  bool cleanUpFails;  // and the three calls after it fail too
};

const CallCut kCallCuts[] = {
    // A table opened at the command's start, and one its commit opens once
    // its change is numbered: nothing done, or the change waits.
    {"submit-adds", "create", "db.protect", "ENOSPC", false},
    {"submit-adds", "create", "db.resolve", "EIO", false},
    // A table open of the checkpoint's lock of every table.
    {"jc", "create", "db.revdx", "EIO", false},
    // The rotated journal's mode change killed, or failing each time.
    {"jc", "chmod", "journal.1", "KILL", false},
    {"admin-journal", "chmod", "journal.1", "EIO", true},
    // A table the command's own work opens first, before any of it is
    // journaled: nothing done, said so.
    {"integrate", "create", "db.integed", "ENOSPC", false},
    {"resolve", "create", "db.rev", "EIO", false},
    // A start completing a killed submit's commit from db.redo, refused
    // part way: some tables hold the commit and others not yet, which the
    // next start completes; a validation meanwhile tells it so.
    {"start-redo", "write", "db.rev.inflight", "ENOSPC", false},
};

void IoSweepTest::RunSweep() {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  const SweepCommand& c = GetParam();
  if (c.holdsMany && !smallBound) GTEST_SKIP() << c.name << " is for the least bound of held pages";
  const char* only = getenv("QX_IO_SWEEP_ONLY");
  if (only && *only && std::string(only) != c.name) GTEST_SKIP() << "QX_IO_SWEEP_ONLY=" << only;
  const char* mode = getenv("QX_IO_SWEEP");
  const bool whole = mode && std::string(mode) == "whole";

  Seed();
  c.setup(*this);
  Ok({"admin", "checkpoint"});
  if (HasFailure()) return;
  before = c.observe(*this);
  if (c.between) betweenBefore = c.between(*this);
  if (c.leave) {
    c.leave(*this);
    if (HasFailure()) return;
  }
  TakeSnapshot();
  if (c.beforeIsLeft) {
    RestoreSnapshot();
    RestartServer();
    before = c.observe(*this);
    KillServer();
  }

  // Once without faults, counting: the calls, and what the command leaves.
  RestoreSnapshot();
  QxResult traced = RunWith(c, "0");
  ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
  const std::vector<Call> calls = CommandCalls();
  tracedCalls = calls;
  RestartServer();
  after = c.observe(*this);
  if (c.between) betweenAfter = c.between(*this);
  KillServer();
  ASSERT_FALSE(calls.empty()) << "the command made no file call";
  ASSERT_NE(before, after) << "the command changes nothing the sweep sees";
  const auto reached = [&](const char* op) {
    for (long k = 0; k < static_cast<long>(calls.size()); ++k)
      if (calls[static_cast<size_t>(k)].op == op) return k + 1;
    return 0L;
  };
  if (c.reaches) {
    ASSERT_GT(reached(c.reaches), 0) << "the command made no " << c.reaches << " call";
  }
  // The writes of what waits out of memory: a table's held pages (its
  // ".held.spill"), the pages its write-back keeps for its record of pages
  // in flight (its ".spill", tiny.db's too), and a command's lists (a
  // word's: "submit-rows.spill"). With the least bound
  // a row that spilled none of what its name says it runs for did not
  // meet it.
  int pageSpills = 0, listSpills = 0, heldSpills = 0;
  long firstHeld = 0, firstList = 0;
  for (long k = 1; k <= static_cast<long>(calls.size()); ++k) {
    const Call& x = calls[static_cast<size_t>(k - 1)];
    if (x.op != "write" || x.file.size() <= 6 || x.file.compare(x.file.size() - 6, 6, ".spill")) continue;
    if (x.file.find(".held.spill") != std::string::npos) {
      if (!heldSpills++) firstHeld = k;
    } else if (!x.file.rfind("db.", 0) || !x.file.rfind("tiny.db", 0)) {
      ++pageSpills;
    } else if (!listSpills++) {
      firstList = k;
    }
  }
  if (smallBound && c.spills) {
    ASSERT_GT(pageSpills, 0) << c.name << ": with the least bound of held pages, no page a write-back kept was spilled";
  }
  if (smallBound && c.spillsLists) {
    ASSERT_GT(listSpills, 0) << c.name << ": with the least bound of held pages, no list of the command's was spilled";
  }
  if (c.holdsMany) {
    ASSERT_GT(heldSpills, 0) << c.name << ": no held table page waited in the spill file";
  }

  std::vector<Cut> cuts;
  const long n = static_cast<long>(calls.size());
  auto journalWrite = [](const Call& x) {
    return x.op == "write" && x.file.find("journal") != std::string::npos;
  };
  // Each journal write cut short, its writer killed at the next call: what
  // it left of its block stands nowhere, unless its group is completed
  // whole from db.redo.
  auto shortThenKilled = [&]() {
    for (long k = 1; k <= n; ++k)
      if (journalWrite(calls[static_cast<size_t>(k - 1)]))
        cuts.push_back(Cut{k, "SHORT", "," + std::to_string(k + 1) + ":KILL"});
  };
  // The journal torn when the command begins (a writer killed inside its
  // append): its first append cuts the torn part off first, the call that
  // its first journal write had, and a failure of that cut alone refuses
  // the append, which must not follow what stays. The whole sweep counts
  // again with the torn journal to see that it is that call.
  long firstAppend = 0;
  for (long k = 1; k <= n && !firstAppend; ++k)
    if (calls[static_cast<size_t>(k - 1)].op == "write" && calls[static_cast<size_t>(k - 1)].file == "journal")
      firstAppend = k;
  auto tornCuts = [&](std::initializer_list<const char*> kinds) {
    // A row that makes no append (a restore into another root) has none.
    if (!firstAppend) return;
    for (const char* kind : kinds) cuts.push_back(Cut{firstAppend, kind, "", true});
  };
  auto tornTraced = [&]() {
    if (!firstAppend) return;
    RestoreSnapshot();
    const QxResult tornTrace = RunWith(c, "0", true);
    EXPECT_EQ(tornTrace.status, 0) << "with the journal torn: " << tornTrace.out << tornTrace.err;
    bool cuts = false;
    for (const Call& x : CommandCalls()) cuts = cuts || x.op + " " + x.file == kTornCut;
    EXPECT_TRUE(cuts) << "with the journal torn, no " << kTornCut;
  };
  if (const char* only = getenv("QX_IO_SWEEP_CUTS")) {
    // "N:KIND,N:KIND...": just these, to look at one fault again; a
    // second fault follows its first after "&" ("31:SHORT&33:EIO").
    std::istringstream list(only);
    for (std::string one; std::getline(list, one, ',');) {
      const size_t amp = one.find('&');
      std::string then = amp == std::string::npos ? "" : one.substr(amp);
      std::replace(then.begin(), then.end(), '&', ',');
      one = one.substr(0, amp);
      cuts.push_back(Cut{std::atol(one.c_str()), one.substr(one.find(':') + 1), then});
    }
  } else if (whole) {
    const char* kinds[] = {"ENOSPC", "FULL", "EIO", "KILL", "EXIT", "ABORT"};
    for (long k = 1; k <= n; k += c.every) {
      for (const char* kind : kinds) cuts.push_back(Cut{k, kind});
      // A second fault: the calls of the clean-up after the first fail,
      // as often as a clean-up tries one, and then the disk is well again.
      cuts.push_back(Cut{k, "EIO", CleanUpFails(k + 1)});
      const std::string& op = calls[static_cast<size_t>(k - 1)].op;
      if (op != "write" && op != "aiowrite") continue;
      // A write cut short (the call after it fails), alone and with its
      // clean-up failing after that.
      cuts.push_back(Cut{k, "SHORT"});
      cuts.push_back(Cut{k, "SHORT", CleanUpFails(k + 2)});
    }
    shortThenKilled();
    tornTraced();
    tornCuts({"EIO", "KILL", "ENOSPC"});
  } else if (c.holdsMany) {
    // A held page's write to the spill file refused, cut short, or its
    // writer killed there: the page stays in memory, or nothing of the
    // transaction stands.
    for (const char* kind : {"ENOSPC", "SHORT", "KILL"}) cuts.push_back(Cut{firstHeld, kind});
    // The first write of its lists' spill file: refused, the entries stay
    // in memory; its writer killed there, nothing of the submit stands.
    if (c.spillsLists)
      for (const char* kind : {"ENOSPC", "KILL"}) cuts.push_back(Cut{firstList, kind});
    // db.working's first write-back of a batch's rows, once their content
    // is in the depot and the journal took them, the disk full from its
    // record on: the table is left behind its journal, and its completion
    // at the next use, short of the same room, must keep the mark for a
    // later one (a failed completion once wrote the part it had put in
    // and ended the mark).
    long behind = 0;
    for (long k = 1, content = 0, appended = 0; k <= n && !behind; ++k) {
      const Call& x = calls[static_cast<size_t>(k - 1)];
      if (!content && x.file.rfind("depot/", 0) == 0) content = k;
      else if (content && !appended && journalWrite(x)) appended = k;
      else if (appended && x.op == "write" && x.file == "db.working.inflight") behind = k;
    }
    ASSERT_GT(behind, 0) << c.name << ": no write-back of db.working followed a batch's journal append";
    cuts.push_back(Cut{behind, "FULL"});
    cuts.push_back(Cut{(n + 1) / 2, "KILL"});
    cuts.push_back(Cut{(n + 1) / 2, "EXIT"});
  } else {
    auto first = [&](const std::function<bool(const Call&)>& f) -> long {
      for (long k = 0; k < n; ++k)
        if (f(calls[static_cast<size_t>(k)])) return k + 1;
      return 0;
    };
    auto table = [](const std::string& f) {
      return f.rfind("db.", 0) == 0 && f.find(".inflight") == std::string::npos && f != "db.redo" &&
             f != "db.halt";
    };
    const long journal = first(journalWrite);
    const long page = first([&](const Call& x) { return x.op == "write" && table(x.file); });
    const long record = first([](const Call& x) { return x.op == "write" && x.file.find(".inflight") != std::string::npos; });
    long lastJournal = 0;
    for (long k = 0; k < n; ++k)
      if (journalWrite(calls[static_cast<size_t>(k)])) lastJournal = k + 1;
    if (journal) cuts.push_back(Cut{journal, "ENOSPC"});
    // The same append cut short, and its cut-back failing each time it is
    // tried: the next append must not follow what is left of it.
    if (journal)
      cuts.push_back(Cut{journal, "SHORT", "," + std::to_string(journal + 2) + "+:EIO"});
    // What a command journals once content reached the depot (a transfer's
    // own records, after the first lock set's).
    long content = 0;
    for (long k = first([](const Call& x) { return x.file.rfind("depot/", 0) == 0; }); k && k < n; ++k)
      if (journalWrite(calls[static_cast<size_t>(k)])) {
        content = k + 1;
        break;
      }
    if (content > journal) cuts.push_back(Cut{content, "ENOSPC"});
    // What a command journals after its first lock set (a second one, an
    // archive's removal) meets a disk full from there.
    if (lastJournal > journal) cuts.push_back(Cut{lastJournal, "FULL"});
    if (page) cuts.push_back(Cut{page, "FULL"});
    if (record) cuts.push_back(Cut{record, "EIO"});
    // tiny.db has no journal: its last lock's first page after its record
    // (a kill there tore rows that only a writable lock completes).
    long tiny = 0;
    for (long k = 1; k < n; ++k)
      if (calls[static_cast<size_t>(k)].op == "write" && calls[static_cast<size_t>(k)].file == "tiny.db" &&
          calls[static_cast<size_t>(k - 1)].file == "tiny.db.inflight")
        tiny = k + 1;
    if (tiny) cuts.push_back(Cut{tiny, "KILL"});
    for (const CallCut& x : kCallCuts) {
      if (std::string(x.command) != c.name) continue;
      const long k = first([&](const Call& y) { return y.op == x.op && y.file == x.file; });
      ASSERT_GT(k, 0) << "the command made no " << x.op << " of " << x.file;
      cuts.push_back(Cut{k, x.kind, x.cleanUpFails ? CleanUpFails(k + 1) : ""});
    }
    if (const long k = c.reaches ? reached(c.reaches) : 0) {
      cuts.push_back(Cut{k, "ENOSPC"});
      cuts.push_back(Cut{k, "SHORT", "," + std::to_string(k + 2) + "+:EIO"});
    }
    // The first write of what waits out of memory (pages past the bound,
    // a submit's lists): a spill file that cannot take it leaves it in
    // memory, and a process killed there leaves nothing of it.
    const long spill = first([](const Call& x) {
      return x.op == "write" && x.file.size() > 6 && !x.file.compare(x.file.size() - 6, 6, ".spill");
    });
    if (spill) {
      cuts.push_back(Cut{spill, "ENOSPC"});
      cuts.push_back(Cut{spill, "SHORT"});
      cuts.push_back(Cut{spill, "KILL"});
    }
    cuts.push_back(Cut{(n + 1) / 2, "KILL"});
    // The same call with the process ending by an exit status.
    cuts.push_back(Cut{(n + 1) / 2, "EXIT"});
    shortThenKilled();
    tornCuts({"EIO", "KILL"});
  }
  // QX_IO_SWEEP_SHARD="I/N": the I-th of N shares of the cuts (from 0), for
  // runs side by side.
  if (const char* shard = getenv("QX_IO_SWEEP_SHARD")) {
    const long i = std::atol(shard), of = std::atol(std::strchr(shard, '/') ? std::strchr(shard, '/') + 1 : "1");
    std::vector<Cut> mine;
    for (size_t k = 0; k < cuts.size(); ++k)
      if (of > 0 && static_cast<long>(k) % of == i) mine.push_back(cuts[k]);
    cuts.swap(mine);
  }

  // Each cut named by its kind: the traced call's, or a torn journal's
  // truncate.
  std::vector<FaultCall> numbered;
  for (long k = 1; k <= n; ++k)
    numbered.push_back(FaultCall{k, calls[static_cast<size_t>(k - 1)].op, calls[static_cast<size_t>(k - 1)].file});
  for (Cut& cut : cuts) {
    cut.at = cut.torn ? KindCut{kTornCut, 1} : KindCutOf(numbered, cut.call);
    ASSERT_GT(cut.at.nth, 0) << c.name << ": no call " << cut.call << " traced";
  }

  Tally t;
  t.calls = n;
  for (const Cut& cut : cuts) {
    Check(c, cut, &t);
    // The whole sweep counts every fault for its table.
    if (t.faults >= 10 && !whole) break;
  }
  {
    std::printf("%-22s calls %4ld  cuts %4d  landed %4d  done %4d  undone %4d  killed %4d  halted %3d  faults %3d"
                "  spilled %d+%d\n",
                c.name, t.calls, t.cuts, t.landed, t.done, t.undone, t.killed, t.halted, t.faults,
                pageSpills + heldSpills, listSpills);
    if (heldSpills) std::printf("%-22s held pages spilled %d\n", c.name, heldSpills);
    if (whole) {
      std::printf("  calls:");
      for (long k = 0; k < n; ++k)
        std::printf(" %ld:%s:%s", k + 1, calls[static_cast<size_t>(k)].op.c_str(),
                    calls[static_cast<size_t>(k)].file.c_str());
      std::printf("\n");
    }
    std::fflush(stdout);
  }
}

TEST_P(IoSweepTest, WhatTheClientIsToldIsWhatStays) { RunSweep(); }

// The same with a journal buffer of one byte: 512 bytes of held pages in
// memory (less than a page), a journal transaction's text appended as its
// pages pass that, a write-back's kept pages and a submit's lists in spill
// files from their first, in every qxd the sweep runs.
class IoSweepSmallBoundTest : public IoSweepTest {
 protected:
  void SetUp() override {
    environment.push_back("QXDEBUG=dbjournal.bufsize=1");
    smallBound = true;
    IoSweepTest::SetUp();
  }
};

TEST_P(IoSweepSmallBoundTest, WhatTheClientIsToldIsWhatStays) { RunSweep(); }

QxOptions Bob() {
  QxOptions o;
  o.user = "bob";
  o.client = o.dir = "ws2";
  return o;
}

// A submit killed after it locked its files leaves them locked in its
// change, for "submit -c" to go on with.
const char kLocked[] = " *locked*";
// rel branched from main, then a.txt edited on each side: an integrate
// from main has a merge to resolve.
void BranchEditedOnBothSides(IoSweepTest& s) {
  s.Ok({"integrate", "//depot/main/...", "//depot/rel/..."});
  s.Ok({"submit", "-d", "branch"});
  s.Ok({"edit", "main/a.txt"});
  s.WriteFile("ws/main/a.txt", "alpha\nmain edit\n");
  s.Ok({"submit", "-d", "main edit"});
  s.Ok({"edit", "rel/a.txt"});
  s.WriteFile("ws/rel/a.txt", "rel edit\nalpha\n");
  s.Ok({"submit", "-d", "rel edit"});
}

// Change 2 of an edit, an add and a delete, and bob's workspace synced.
void EditAddDelete(IoSweepTest& s) {
  s.Ok({"sync", "//depot/..."}, Bob());
  const std::string n = s.NewChange();
  s.Ok({"edit", "-c", n, "main/b.txt"});
  s.WriteFile("ws/main/b.txt", "beta\nshelved\n");
  s.WriteFile("ws/main/n.txt", "new\n");
  s.Ok({"add", "-c", n, "main/n.txt"});
  s.Ok({"delete", "-c", n, "main/c.txt"});
}

// The same change shelved.
void Shelved(IoSweepTest& s) {
  EditAddDelete(s);
  s.Ok({"shelve", "-c", "2"});
}

// The same change shelved, then b.txt and n.txt edited further.
void ShelvedThenEdited(IoSweepTest& s) {
  Shelved(s);
  s.WriteFile("ws/main/b.txt", "beta\nshelved again\n");
  s.WriteFile("ws/main/n.txt", "new\nagain\n");
}

// Change 2 shelving b.txt as ttext, whose content is a row of tiny.db, then
// b.txt edited further.
void TinyShelvedThenEdited(IoSweepTest& s) {
  const std::string n = s.NewChange();
  s.Ok({"edit", "-c", n, "-t", "ttext", "main/b.txt"});
  s.WriteFile("ws/main/b.txt", "beta\nshelved\n");
  s.Ok({"shelve", "-c", n});
  s.WriteFile("ws/main/b.txt", "beta\nshelved again\n");
}

QxResult ShelveChange2(IoSweepTest& s) { return s.Qx({"shelve", "-c", "2"}); }
QxResult ShelveChange2Forced(IoSweepTest& s) { return s.Qx({"shelve", "-f", "-c", "2"}); }

// Change 2's shelf as its listings show it, and its content.
std::string ShelfRecords(IoSweepTest& s) {
  return s.Out({"files", "//...@=2"}) + s.Out({"describe", "-s", "-S", "2"});
}
std::string Shelf(IoSweepTest& s) { return ShelfRecords(s) + s.Out({"print", "//...@=2"}); }

// Every file under dir, each on a line of the given head, with its
// content (whole, or its hash).
std::string TreeOf(IoSweepTest& s, const std::string& dir, const std::string& head, bool whole) {
  std::map<std::string, std::string> files;
  for (const auto& f : fs::recursive_directory_iterator(s.Path(dir)))
    if (f.is_regular_file())
      files[fs::relative(f.path(), s.Path(dir)).string()] =
          s.ReadFile(fs::relative(f.path(), s.Path("")).string());
  std::string out;
  for (const auto& f : files)
    out += head + f.first +
           (whole ? "\n" + f.second : " " + std::to_string(std::hash<std::string>()(f.second)) + "\n");
  return out;
}

// A shelve killed leaves what it wrote into the archives for a shelve run
// again to write over.
const char kArchive[] = "archive ";

// Right after a cut of a shelve: the shelf, what both users hold, and,
// when no shelf stands, the depot's archives (none written for it stays).
std::string Held(IoSweepTest& s, const std::string& shelf) {
  const bool none = s.Out({"files", "//...@=2"}).find('#') == std::string::npos;
  return shelf + s.OpenedFiles() + TreeOf(s, "ws", "== ", true) + s.OpenedFiles(Bob()) +
         s.Out({"have"}, Bob()) + TreeOf(s, "ws2", "== ", true) +
         (none ? TreeOf(s, "root/depot", kArchive, false) : "");
}
// The shelf's records with the content each file prints: a shelve -f cut
// anywhere leaves the old records over the old content or the new over
// the new, never one over the other.
std::string ShelfAndWorkspaces(IoSweepTest& s) { return Held(s, Shelf(s)); }

// Enough files that a restore's tables outgrow a small page cache.
const int kManyFiles = 300;
std::string ManyFile(int i) { return "main/many/f" + std::to_string(i) + ".txt"; }

// Those files opened for add.
void ManyAdded(IoSweepTest& s) {
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kManyFiles; ++i) {
    s.WriteFile("ws/" + ManyFile(i), "file " + std::to_string(i) + "\n");
    add.push_back(ManyFile(i));
  }
  s.Ok(add);
}

void ManyFiles(IoSweepTest& s) {
  ManyAdded(s);
  s.Ok({"submit", "-d", "many"});
}

// After the checkpoint: every one of those files edited (a replay then
// changes rows in place all over the tables it made), the journal rotated,
// and one more change.
void ChangesAcrossARotation(IoSweepTest& s) {
  std::vector<std::string> edit = {"edit"};
  for (int i = 0; i < kManyFiles; ++i) edit.push_back(ManyFile(i));
  s.Ok(edit);
  for (int i = 0; i < kManyFiles; ++i) s.WriteFile("ws/" + ManyFile(i), "edited " + std::to_string(i) + "\n");
  s.Ok({"submit", "-d", "edited"});
  s.Ok({"admin", "journal"});
  s.Ok({"edit", "main/a.txt"});
  s.WriteFile("ws/main/a.txt", "alpha\nafter the rotation\n");
  s.Ok({"submit", "-d", "after"});
}

std::string FilesAndOpened(IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles(); }
std::string Builds(IoSweepTest& s) { return s.Out({"counter", "builds"}); }

// A start run again without faults, and the server started for the checks
// that follow.
QxResult StartAgain(IoSweepTest& s) {
  s.KillServer();
  QxResult r = s.StartAndServe([](IoSweepTest&) { return std::string(); });
  s.RestartServer();
  return r;
}

const SweepCommand kCommands[] = {
    {"submit-adds",
     [](IoSweepTest& s) {
       s.WriteFile("ws/main/n1.txt", "new one\n");
       s.WriteFile("ws/main/sub/n2.txt", "new two\n");
       s.WriteFile("ws/main/n3.bin", std::string("\x01\x02\x03", 3));
       s.Ok({"add", "main/n1.txt", "main/sub/n2.txt"});
       s.Ok({"add", "-t", "binary", "main/n3.bin"});
     },
     [](IoSweepTest& s) { return s.Qx({"submit", "-d", "adds"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles(); }, 3, false, {kLocked}, false},
    {"submit-edits",
     [](IoSweepTest& s) {
       s.Ok({"edit", "main/a.txt", "main/b.txt"});
       s.WriteFile("ws/main/a.txt", "alpha\nsecond\n");
       s.WriteFile("ws/main/b.txt", "beta\nsecond\n");
     },
     [](IoSweepTest& s) { return s.Qx({"submit", "-d", "edits"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles(); }, 3, false, {kLocked}, false},
    // Small revisions: rows of tiny.db, which has no journal.
    {"submit-tiny",
     [](IoSweepTest& s) {
       s.WriteFile("ws/main/t1.txt", "tiny one\n");
       s.WriteFile("ws/main/t2.txt", "tiny two\n");
       s.Ok({"add", "-t", "ttext", "main/t1.txt", "main/t2.txt"});
       s.Ok({"edit", "-t", "ttext", "main/b.txt"});
       s.WriteFile("ws/main/b.txt", "beta\ntiny\n");
     },
     [](IoSweepTest& s) { return s.Qx({"submit", "-d", "tiny"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles() + s.Out({"print", "//depot/main/..."}); },
     2, false, {kLocked}, false},
    // A transaction of many pages: with the least bound, held pages wait
    // in the spill file.
    {"submit-many", ManyAdded, [](IoSweepTest& s) { return s.Qx({"submit", "-d", "many"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles(); }, 50, false, {kLocked}, false, nullptr,
     nullptr, nullptr, nullptr, true, true, true},
    {"submit-deletes", [](IoSweepTest& s) { s.Ok({"delete", "main/c.txt"}); },
     [](IoSweepTest& s) { return s.Qx({"submit", "-d", "deletes"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.OpenedFiles(); }, 2, false, {kLocked}, false},
    {"integrate", BranchEditedOnBothSides,
     [](IoSweepTest& s) { return s.Qx({"integrate", "//depot/main/...", "//depot/rel/..."}); },
     [](IoSweepTest& s) { return s.OpenedFiles() + s.Out({"resolve", "-n"}); }, 1, false, {}, false},
    {"resolve",
     [](IoSweepTest& s) {
       BranchEditedOnBothSides(s);
       s.Ok({"integrate", "//depot/main/...", "//depot/rel/..."});
     },
     [](IoSweepTest& s) { return s.Qx({"resolve", "-am"}); },
     // The workspace file too: a resolve undone leaves it as it was.
     [](IoSweepTest& s) {
       return s.Out({"resolve", "-n"}) + s.Out({"resolved"}) + s.FileAndMode("ws/rel/a.txt");
     },
     // A resolve cut short is run again: a file that is exactly the
     // merge's result (the server stopped before its record) is accepted.
     1, false, {}, true},
    {"submit-integration",
     [](IoSweepTest& s) {
       s.Ok({"integrate", "//depot/main/...", "//depot/rel/..."});
       s.Ok({"submit", "-d", "branch"});
       s.Ok({"edit", "main/a.txt"});
       s.WriteFile("ws/main/a.txt", "alpha\nmain edit\n");
       s.Ok({"submit", "-d", "main edit"});
       s.Ok({"integrate", "//depot/main/...", "//depot/rel/..."});
       s.Ok({"resolve", "-am"});
     },
     [](IoSweepTest& s) { return s.Qx({"submit", "-d", "merge"}); },
     [](IoSweepTest& s) {
       return s.Out({"files", "//..."}) + s.OpenedFiles() + s.Out({"integrated", "//depot/rel/..."});
     },
     2, false, {kLocked}, false},
    {"shelve",
     [](IoSweepTest& s) {
       const std::string n = s.NewChange();
       s.Ok({"edit", "-c", n, "main/b.txt"});
       s.WriteFile("ws/main/b.txt", "beta\nshelved\n");
     },
     [](IoSweepTest& s) { return s.Qx({"shelve", "-f", "-c", "2"}); },
     [](IoSweepTest& s) { return s.Out({"files", "//...@=2"}) + s.Out({"describe", "-s", "-S", "2"}); },
     2, false, {}, true},
    // A first shelve of several files: its cure, the same shelve, finishes
    // what a cut stopped.
    {"shelve-first", EditAddDelete, ShelveChange2, Shelf, 1, false, {kArchive}, true,
     ShelfAndWorkspaces},
    // The same, finished by a shelve with -f instead.
    {"shelve-first-f", EditAddDelete, ShelveChange2, Shelf, 2, false, {kArchive}, true,
     ShelfAndWorkspaces, ShelveChange2Forced},
    // A shelf replaced by newer content of its files.
    {"shelve-replace", ShelvedThenEdited, ShelveChange2Forced, Shelf, 1, false, {kArchive}, true,
     ShelfAndWorkspaces},
    {"shelve-replace-tiny", TinyShelvedThenEdited, ShelveChange2Forced, Shelf, 1, false, {kArchive},
     true, ShelfAndWorkspaces},
    {"shelve-delete", Shelved, [](IoSweepTest& s) { return s.Qx({"shelve", "-d", "-c", "2"}); },
     Shelf, 1, false, {kArchive}, true, ShelfAndWorkspaces},
    {"unshelve",
     [](IoSweepTest& s) {
       const std::string n = s.NewChange();
       s.Ok({"edit", "-c", n, "main/b.txt"});
       s.WriteFile("ws/main/b.txt", "beta\nshelved\n");
       s.Ok({"shelve", "-c", n});
       s.Ok({"sync", "//depot/..."}, Bob());
     },
     [](IoSweepTest& s) { return s.Qx({"unshelve", "-s", "2"}, Bob()); },
     [](IoSweepTest& s) { return s.OpenedFiles(Bob()); }, 1, false, {}, false},
    {"tag", [](IoSweepTest&) {},
     [](IoSweepTest& s) { return s.Qx({"tag", "-l", "tag02", "//depot/main/a.txt", "//depot/main/b.txt"}); },
     [](IoSweepTest& s) { return s.Out({"labels"}) + s.Out({"files", "//...@tag02"}); }, 1, false, {}, false},
    {"label-i", [](IoSweepTest&) {},
     [](IoSweepTest& s) {
       QxOptions o;
       o.input = "Label:\tlab1\nOwner:\talice\nView:\n\t//depot/main/...\n";
       return s.Qx({"label", "-i"}, o);
     },
     [](IoSweepTest& s) {
       // Without the times of day its form shows.
       std::istringstream form(s.Out({"label", "-o", "lab1"}));
       std::string out = s.Out({"labels"});
       for (std::string line; std::getline(form, line);)
         if (line.rfind("Update:", 0) && line.rfind("Access:", 0)) out += line + "\n";
       return out;
     },
     1, false, {}, false},
    {"typemap-i", [](IoSweepTest&) {},
     [](IoSweepTest& s) {
       QxOptions o;
       o.input = "TypeMap:\n\tbinary //depot/....bin\n\ttext+k //depot/....c\n";
       return s.Qx({"typemap", "-i"}, o);
     },
     [](IoSweepTest& s) { return s.Out({"typemap", "-o"}); }, 1, false, {}, false},
    {"protect-i", [](IoSweepTest&) {},
     [](IoSweepTest& s) {
       QxOptions o;
       o.input = "Protections:\n\twrite user * * //...\n\tsuper user alice * //...\n\tread user bob * //depot/main/...\n";
       return s.Qx({"protect", "-i"}, o);
     },
     [](IoSweepTest& s) { return s.Out({"protect", "-o"}); }, 1, false, {}, false},
    {"counter", [](IoSweepTest& s) { s.Ok({"counter", "builds", "1"}); },
     [](IoSweepTest& s) { return s.Qx({"counter", "builds", "5"}); },
     [](IoSweepTest& s) { return s.Out({"counter", "builds"}); }, 1, false, {}, false},
    {"obliterate",
     [](IoSweepTest& s) {
       s.WriteFile("ws/gone/x.txt", "to go\n");
       s.WriteFile("ws/gone/y.txt", "to go too\n");
       s.Ok({"add", "gone/x.txt", "gone/y.txt"});
       s.Ok({"submit", "-d", "doomed"});
     },
     [](IoSweepTest& s) { return s.Qx({"obliterate", "-y", "//depot/gone/..."}); },
     [](IoSweepTest& s) { return s.Out({"files", "//..."}) + s.Out({"have"}); }, 1, false, {}, false},
    {"admin-checkpoint", [](IoSweepTest&) {},
     [](IoSweepTest& s) { return s.Qx({"admin", "checkpoint"}); },
     [](IoSweepTest& s) { return s.Rotations(); }, 2, false, {kCounter, kNewCheckpoint}, false},
    {"admin-journal", [](IoSweepTest&) {},
     [](IoSweepTest& s) { return s.Qx({"admin", "journal"}); },
     [](IoSweepTest& s) { return s.Rotations(); }, 1, false, {kCounter, kNewCheckpoint}, false},
    {"jr", [](IoSweepTest&) {}, [](IoSweepTest& s) { return s.RestoreFresh(); },
     [](IoSweepTest& s) { return s.FreshTables(); }, 2, true, {}, true},
    {"jc", [](IoSweepTest&) {}, [](IoSweepTest& s) { return s.QxdMode({"-jc"}); },
     [](IoSweepTest& s) { return s.Rotations(); }, 2, true, {kCounter, kNewCheckpoint}, false},
    // A restore of the checkpoint, a rotated journal and the live one, with
    // a page cache of a few pages so that its pages leave through the
    // asynchronous queue. One cut anywhere leaves a root that is refused,
    // naming the same restore as the cure, until that restore run again
    // over it finishes it.
    {"jr-journals", ManyFiles, [](IoSweepTest& s) { return s.RestoreJournalsFresh(); },
     [](IoSweepTest& s) { return s.FreshTables(); }, 10, true, {}, true,
     [](IoSweepTest& s) { return s.FreshServed(); },
     [](IoSweepTest& s) { return s.RestoreJournalsFresh(); }, ChangesAcrossARotation, "aiowrite"},
    // The start after a submit was killed inside its commit, once the
    // journal held it (its redo file stays, a table written back): the
    // start completes it before it serves, or refuses to serve and the next
    // start does; it never serves the tables without it.
    {"start-redo", [](IoSweepTest& s) { s.AddTwo(); },
     [](IoSweepTest& s) { return s.StartAndServe(FilesAndOpened); }, FilesAndOpened, 1, true, {}, true,
     [](IoSweepTest& s) { return s.served; }, StartAgain,
     [](IoSweepTest& s) { s.LeaveKilled("table:1", {"submit", "-d", "killed"}); }},
    // The start after a counter's write was killed inside a page write of
    // its table, after the journal took it: the start's own calls (its
    // journal's header); the table is completed at its next use, after
    // the start serves (the next row).
    {"start-inflight", [](IoSweepTest&) {},
     [](IoSweepTest& s) { return s.StartAndServe(Builds); }, Builds, 1, true, {}, true,
     [](IoSweepTest& s) { return s.served; }, StartAgain,
     [](IoSweepTest& s) { s.LeaveKilled("page:2", {"counter", "builds", "7"}); }, nullptr, false},
    // The first use after that kill: a start completes nothing of the
    // table, so the use's first lock puts its pages in flight back, its
    // rows in from the journal, and frees the pages the stopped writer
    // left outside the tree, before the use's own change.
    {"use-inflight", [](IoSweepTest&) {}, [](IoSweepTest& s) { return s.Qx({"counter", "builds", "8"}); }, Builds,
     1, false, {}, false, nullptr, nullptr,
     [](IoSweepTest& s) { s.LeaveKilled("page:2", {"counter", "builds", "7"}); }, nullptr, true, false, false, true},
};

std::string SweepName(const ::testing::TestParamInfo<SweepCommand>& p) {
  std::string n = p.param.name;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

// A row of the least bound is named for what of it must wait in spill
// files, which it checks: its transaction's held pages, the pages a
// write-back keeps, its own lists, or none (a start's).
std::string SmallBoundName(const ::testing::TestParamInfo<SweepCommand>& p) {
  const SweepCommand& c = p.param;
  std::string n = SweepName(p);
  if (c.holdsMany) n += "_held";
  if (c.spills) n += "_writeback";
  n += c.holdsMany || c.spills ? "_pages" : "_nothing_spilled";
  if (c.spillsLists) n += "_and_lists";
  return n;
}

INSTANTIATE_TEST_SUITE_P(Commands, IoSweepTest, ::testing::ValuesIn(kCommands), SweepName);
INSTANTIATE_TEST_SUITE_P(SmallBound, IoSweepSmallBoundTest, ::testing::ValuesIn(kCommands), SmallBoundName);

}  // namespace
