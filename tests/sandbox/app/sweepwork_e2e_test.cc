// The kill-point sweep's rows for the commands that move the user's work
// and the mirrors (tests/sandbox/harness/sweeptest.h): the first mirror
// (integ from the remote, whole and less some paths), pull, mergedown, copyup, switch and a submit
// into a local stream, each cut at its own steps by the four victims. CI
// runs each row's few picked cuts over a small tree; "QXSANDBOX_SWEEP=all"
// (or a comma list of these rows' names) runs every cut (docs/qxsandbox.md).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>

#include "tests/sandbox/harness/schedulercycle.h"
#include "tests/sandbox/harness/sweeptest.h"
#include "tests/support/faultshared.h"
#include "tests/support/scratch_dir.h"

namespace {

using Victim = SweepTest::Victim;
using Damage = SweepTest::Damage;

class WorkSweep : public SweepTest {
 public:
  static const char* const kMirror;
  // Central's //depot/main holding the tree, the sandbox beside it with
  // its remote depot; no mirror yet.
  void CentralAndSandbox() {
    CentralStream();
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(CentralTree(), true));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    Ok({"remote", "-p", port});
  }
  // The tree in a classic central depot "classic" instead (a mirror of
  // a central stream takes all of it), the sandbox beside it.
  void ClassicCentralAndSandbox() {
    CentralOk({"depot", "-i"}, "Depot: classic\nType: local\nMap: classic/...\n");
    mkdir(Path("cls").c_str(), 0700);
    CentralOk({"client", "-i"},
              "Client: cls\nOwner: alice\nRoot: " + Path("cls") + "\nView:\n\t//classic/... //cls/...\n", "cls");
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(CentralTree(), true, "cls"));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    Ok({"remote", "-p", port});
  }
  // And the mirror //streams/main of it, with its child //streams/dev
  // populated, the workspace on dev.
  void MirrorAndDev() {
    ASSERT_NO_FATAL_FAILURE(CentralAndSandbox());
    Ok({"integ", "//remote/depot/main/...", std::string(kMirror) + "/..."});
    Ok({"populate", std::string(kMirror) + "/...", "//streams/dev/..."});
    Ok({"switch", "//streams/dev"});
  }
  // Every central file edited in one central change the mirror has not
  // pulled.
  void CentralMoves() {
    for (const auto& f : SweepFiles(FileCount(), "central")) CentralOk({"edit", f.first});
    for (const auto& f : SweepFiles(FileCount(), "moved on central")) WriteTree("cws/" + f.first, f.second);
    CentralOk({"submit", "-d", "central moves"});
  }
  // Every other central file deleted, the rest edited, in one change.
  void CentralDeletesHalf() {
    const Files files = SweepFiles(FileCount(), "central");
    for (size_t i = 0; i < files.size(); ++i) CentralOk({i % 2 ? "edit" : "delete", files[i].first});
    for (size_t i = 1; i < files.size(); i += 2) WriteTree("cws/" + files[i].first, "moved on central\n");
    CentralOk({"submit", "-d", "central deletes"});
  }
  // Every file of dev opened for edit and changed in the workspace.
  void EditAllInDev() {
    Ok({"edit", "//streams/dev/d..."});
    for (const auto& f : SweepFiles(FileCount(), "edited in dev")) WriteTree("ws/" + f.first, f.second);
  }
  static std::string Same(const std::string& depotFile) { return depotFile; }
  // The workspace on //streams/dev with every file edited and twenty
  // added, //streams/dev2 beside it: the switch row's state.
  void EditedAndAddedInDev() {
    ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
    Ok({"populate", std::string(kMirror) + "/...", "//streams/dev2/..."});
    Ok({"switch", "//streams/dev"});
    EditAllInDev();
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < 20; ++i) {
      add.push_back("added/a" + std::to_string(i) + ".txt");
      WriteTree("ws/" + add.back(), "added " + std::to_string(i) + "\n");
    }
    Ok(add);
  }
  // Whether every edit and add holds the user's text.
  void ExpectTheUsersWorkBack() {
    for (const auto& f : SweepFiles(FileCount(), "edited in dev")) EXPECT_EQ(ReadFile("ws/" + f.first), f.second);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(ReadFile("ws/added/a" + std::to_string(i) + ".txt"), "added " + std::to_string(i) + "\n");
  }
  // A half-made first mirror keeps its record until the integ every
  // contact names finishes it; the note of the central clients a first
  // mirror made stays for the next first mirror or delete, which remove
  // one central did not let go (nothing of the user's is in them).
  static std::vector<Row::Kept> HalfMadeMirror() {
    return {{"qxsandbox.firstmirror.", "was left half made when its first copy was cut short; 'qx integ "},
            {"counter qxsandbox_central_clients_made", ""}};
  }
  // The retry of a row: the command again, as the user would type it.
  static std::function<QxResult(SweepTest&)> Again(const std::vector<std::string>& command) {
    return [command](SweepTest& t) { return t.Sandboxed(command); };
  }
  // A pending copy change of the service client into the mirror, as a
  // pull's pass makes it (straight on the local server, as alice); its
  // number, empty when it was not made.
  std::string NewCopyChange() { return NewServiceChange(std::string("Copy central to mirror stream ") + kMirror + "."); }
  // A pending change of the service client with the description.
  std::string NewServiceChange(const std::string& description) {
    QxOptions o;
    o.client = "alice-ws";
    o.input = "Change: new\nClient: qxsandbox-client\nUser: qxsandbox\nStatus: new\nDescription:\n\t" + description +
              "\n";
    o.dir = "ws";
    const QxResult r = ViaLocal({"change", "-f", "-i"}, o);
    EXPECT_EQ(r.out.rfind("Change ", 0), 0u) << r.out << r.err;
    return r.out.rfind("Change ", 0) == 0 ? r.out.substr(7, r.out.find(' ', 7) - 7) : std::string();
  }
  // A start whose broker is killed at the first step (a request's or the
  // settle's own, "root:...") of that name; *reached: whether it was.
  QxResult StartKilledAt(const std::string& step, bool after, bool* reached) {
    QxResult first;
    return CutWhile(
        [&] {
          StartSeam(&first);
          return first;
        },
        1, step, step.substr(0, step.find(':')), Where::Request, after, 0, Victim::Broker, reached);
  }
  // What a settle that takes work back says is told at the next start
  // when the start that settled was killed at each of the cuts: before the
  // take-back, once it was done but before its words were kept, or once
  // they were kept in the record and not yet told. leave makes the state
  // the take-back is of, with the record (below the sandbox root) on a
  // sandbox whose broker is down; told is what the settle says of it; back
  // checks that the work was taken back.
  struct TakeBackCut {
    const char* step;
    bool after;
  };
  void ExpectTakeBackToldAfterKilledStarts(const std::vector<TakeBackCut>& cuts, const std::string& record,
                                           const std::function<void()>& leave,
                                           const std::function<std::string()>& told,
                                           const std::function<void()>& back) {
    const std::string path = sbRoot + "/" + record;
    for (const TakeBackCut& cut : cuts) {
      SCOPED_TRACE(std::string(cut.step) + (cut.after ? " after" : " before"));
      ASSERT_NO_FATAL_FAILURE(Restore());
      ASSERT_NO_FATAL_FAILURE(leave());
      ASSERT_EQ(access(path.c_str(), F_OK), 0);
      const std::string words = told();
      bool reached = false;
      const QxResult cutStart = StartKilledAt(cut.step, cut.after, &reached);
      ASSERT_TRUE(reached) << cutStart.out << cutStart.err;
      ASSERT_TRUE(WaitRefuses(brokerPort));
      EXPECT_FALSE(Contains(cutStart.out + cutStart.err, words)) << cutStart.out << cutStart.err;
      QxResult next;
      ASSERT_TRUE(StartSeam(&next)) << next.out << next.err;
      EXPECT_TRUE(Contains(next.out + next.err, words)) << next.out << next.err;
      EXPECT_NE(access(path.c_str(), F_OK), 0) << ReadFile(path.substr(scratch.size() + 1));
      back();
    }
  }
  // The command cut before its first resolve, the broker killed.
  std::function<void()> CutBeforeItsResolve(const std::string& command) {
    return [this, command] {
      bool reached = false;
      const QxResult cut = CutCommand({command}, 1, "sand_u:resolve", "sand_u", false, Victim::Broker, &reached);
      ASSERT_TRUE(reached) << cut.out << cut.err;
    };
  }
  // Nothing open in the workspace (the contact may first tell words kept
  // for her).
  void ExpectNothingOpen() {
    const std::string opened = Ok({"opened"}).out;
    EXPECT_FALSE(Contains("\n" + opened, "\n//")) << opened;
  }
  // A pull after central moved on as central does, with its picks.
  static Row PullRow(const std::string& name, void (WorkSweep::*central)(), std::vector<Row::Pick> picks) {
    Row row;
    row.name = name;
    row.prepare = [central](SweepTest& t) {
      WorkSweep& s = static_cast<WorkSweep&>(t);
      ASSERT_NO_FATAL_FAILURE(s.MirrorAndDev());
      (s.*central)();
    };
    row.command = {"pull"};
    row.retry = Again(row.command);
    row.workspaceOf = Same;
    row.routed = {"pull"};
    row.ciCuts = std::move(picks);
    return row;
  }
};

const char* const WorkSweep::kMirror = "//streams/main";

TEST_F(WorkSweep, FirstMirror) {
  Row row;
  row.name = "first mirror";
  row.prepare = [](SweepTest& t) { static_cast<WorkSweep&>(t).CentralAndSandbox(); };
  row.command = {"integ", "//remote/depot/main/...", std::string(kMirror) + "/..."};
  row.retry = Again(row.command);
  row.workspaceOf = Same;
  row.mayKeep = HalfMadeMirror();
  row.ciCuts = {
      {"cent:client", true, Victim::CentralStopped},
      // The mirror's stream written, its branch not yet.
      {"sand_p:branch", false, Victim::Broker},
      // Its record then damaged by field and by line: the settle has only
      // the record's own fields to judge it by.
      {"sand_p:branch", false, Victim::Broker, 0, {}, Damage::Fields},
      {"sand_p:populate", false, Victim::Broker},
      // Its record, the mirror's branch and stream written, damaged by
      // field and by line.
      {"sand_p:populate", false, Victim::Broker, 0, {}, Damage::Fields},
      {"sand_p:populate", false, Victim::LocalServer},
      {"cent:client#2", false, Victim::CentralKilled},
      // The populate's last call, inside the change it makes itself.
      {"sand_p:populate#2", false, Victim::LocalCall, -1},
  };
  RunRow(row);
}

// The same copy leaving a file and a folder out: its note and branch carry
// the paths, so a cut one is finished without them.
TEST_F(WorkSweep, FirstMirrorLessSomePaths) {
  Row row;
  row.name = "first mirror less some paths";
  row.prepare = [](SweepTest& t) { static_cast<WorkSweep&>(t).ClassicCentralAndSandbox(); };
  row.command = {"copy", "//remote/classic/...", std::string(kMirror) + "/classic/...",
                 "-//remote/classic/d00/f003.txt", "-//remote/classic/d01/..."};
  row.retry = Again(row.command);
  row.workspaceOf = Same;
  row.mayKeep = HalfMadeMirror();
  // The branch with the paths written, the mirror's stream not yet: the
  // same copy again was refused, the name taken by the branch.
  row.ciCuts = {
      {"sand_p:stream#2", false, Victim::Broker},
      // Its record then damaged by field and by line (cut between the
      // paths it leaves out among them).
      {"sand_p:stream#2", false, Victim::Broker, 0, {}, Damage::Fields},
      {"sand_p:populate", false, Victim::LocalServer},
      {"cent:client#2", false, Victim::CentralStopped},
      {"cent:client#3", true, Victim::CentralKilled},
      // The populate's last call, inside the change it makes itself.
      {"sand_p:populate#2", false, Victim::LocalCall, -1},
      // A local server's process killed about the writes of the mirror's
      // stream and of the client on it: the clean-up found no stream and
      // dropped the record, leaving the branch, and the same copy again
      // was refused, the stream's name taken by the branch.
      {"sand_p:client#2", false, Victim::LocalCall},
      // A local server's process killed in the commit of the branch: the
      // clean-up read before the local server's next write completed it,
      // found no branch, and dropped the record; the branch then came.
      {"sand_p:client#2", false, Victim::LocalCall, 2},
      {"sand_p:client#2", false, Victim::LocalCall, 5},
      {"sand_p:client#2", false, Victim::LocalCall, 8},
  };
  RunRow(row);
}

TEST_F(WorkSweep, Pull) {
  RunRow(PullRow("pull", &WorkSweep::CentralMoves,
                 {
                     {"sand_p:copy", true, Victim::Broker},
                     {"sand_p:submit", false, Victim::LocalServer},
                     {"cent:changes", false, Victim::CentralStopped},
                     {"cent:client#2", false, Victim::CentralKilled},
                     // Inside the copy change's submit to the mirror.
                     {"sand_p:submit", false, Victim::LocalCall},
                     // A local server's process killed in the commit of the
                     // change the copy goes in (the cut run's calls come a
                     // little earlier than the uncut one's): a settle that
                     // read before that commit was completed found no change,
                     // and the record went while the change stayed pending.
                     {"sand_p:copy", false, Victim::LocalCall, 35},
                     {"sand_p:copy", false, Victim::LocalCall, 36},
                 }));
}

// A pull of central deletions: before its submit the pass asks central for
// the files it would delete by name, so that it tells files central
// deleted from ones its protections hide, and a cut there leaves nothing.
TEST_F(WorkSweep, PullOfCentralDeletes) {
  RunRow(PullRow("pull of deletes", &WorkSweep::CentralDeletesHalf,
                 {
                     {"cent:files#2", false, Victim::CentralKilled},
                     {"cent:files#2", true, Victim::Broker},
                     {"sand_p:copy", false, Victim::LocalServer},
                     {"cent:changes", false, Victim::CentralStopped},
                     {"sand_p:submit", false, Victim::LocalCall},
                     // Killed in the commit of the change the copy goes in
                     // (as in the pull).
                     {"sand_p:copy", false, Victim::LocalCall, 31},
                     {"sand_p:copy", false, Victim::LocalCall, 35},
                 }));
}

// A merge down of every file central moved, into dev.
SweepTest::Row MergeDownRow() {
  SweepTest::Row row;
  row.name = "mergedown";
  row.prepare = [](SweepTest& t) {
    WorkSweep& s = static_cast<WorkSweep&>(t);
    ASSERT_NO_FATAL_FAILURE(s.MirrorAndDev());
    s.CentralMoves();
  };
  row.command = {"mergedown"};
  // A file in place whose line in the merge's log was not yet written is
  // kept open in the default change, in doubt, and named: she looks at it
  // and reverts it (here it holds the merge's text), then merges again.
  row.mayKeep = {{"opened //streams/dev/", "may hold what the cut merge down was writing into it"}};
  row.retry = [](SweepTest& t) {
    if (t.Sandboxed({"opened", "-c", "default"}).out.find("//streams/dev/") != std::string::npos)
      t.Sandboxed({"revert", "-c", "default", "//..."});
    return t.Sandboxed({"mergedown"});
  };
  row.workspaceOf = WorkSweep::Same;
  return row;
}

// The cuts at a call the local server makes as a connection starts (its
// log opened, a table's first creation), counted from the connection's
// making.
const std::vector<SweepTest::Row::Pick> kConnectionStartCuts = {
    {"sand_p:login#5/create:qxd.log#1", false, Victim::LocalCall},
    {"sand_u:fstat#3/create:qxd.log#1", false, Victim::LocalCall},
    {"sand_p:counter#5", false, Victim::Broker, 0, {{"sand_p:users#1/create:db.depot#1", false, Victim::LocalCall}}},
};

TEST_F(WorkSweep, MergeDown) {
  Row row = MergeDownRow();
  row.ciCuts = {
      {"sand_u:resolve", false, Victim::Broker},
      // Its resolve's second file in place, its line in the log not yet
      // written.
      {"sand_u:resolve", true, Victim::Broker, 2},
      // Its resolve's second file written, and its last.
      {"sand_u:resolve", false, Victim::Broker, 2},
      {"sand_u:resolve", false, Victim::LocalServer, -1},
      {"cent:files", false, Victim::CentralStopped},
      {"cent:client#2", true, Victim::CentralKilled},
      {"sand_u:submit", false, Victim::LocalCall},
      // The local server's last calls of the merge, once it had replied: a
      // server lost is no stop of the merge's own, so its files are not
      // given to the default change (the fault shows over 300 files,
      // QXSANDBOX_SWEEP_FILES=300).
      {"fwd:merge", false, Victim::LocalCall, -1},
      {"fwd:merge", false, Victim::LocalCall, -6},
      // A cut in the resolve, then a second in the settle that takes the
      // merge's change back.
      {"sand_u:resolve", false, Victim::Broker, 2,
       {{"sand_u:revert", false, Victim::Broker}, {"sand_u:revert", false, Victim::LocalCall}}},
      // The submit's callback losing the local server: the submit fails in
      // its trigger, and the merge down is put back to be run again. (The
      // same with the callback's connection reset as it logs in, and as it
      // reads the change's files, is among kConnectionStartCuts, added
      // below: the trigger says the read failed, not that its partner
      // exited.)
      {"sand_p:change#3/create:db.working#1", false, Victim::LocalCall},
      // The record of the cut in the resolve without the line naming its
      // change: kept and named, its change left to the user, until whole.
      {"sand_u:resolve", false, Victim::Broker, 2, {}, Damage::LinesMissing},
      // That record damaged by field and by line, one damage at a time:
      // each kept and named or settled, the user's change untouched.
      {"sand_u:resolve", false, Victim::Broker, 2, {}, Damage::Fields},
  };
  // Among them the nested pull cut once its copy change holds the files,
  // then the start's connection to the local server lost as its settle asks
  // who uses the sandbox: the start, or the contact after it, takes the copy
  // back and says so.
  row.ciCuts.insert(row.ciCuts.end(), kConnectionStartCuts.begin(), kConnectionStartCuts.end());
  RunRow(row);
}

// On a loaded machine the server's work as a connection starts may come
// before the mark of the connection's first request or after it; the mark
// made late puts it before, and each such cut must still land where named.
TEST_F(WorkSweep, ACallAsAConnectionStartsIsCutWhereNamedHoweverLateTheFirstRequestIsMarked) {
  EnvGuard saved({"QXSANDBOX_SEAM_LATE_MARK"});
  setenv("QXSANDBOX_SEAM_LATE_MARK", "1", 1);
  Row row = MergeDownRow();
  row.name = "mergedown-late-mark";
  row.ciCuts = kConnectionStartCuts;
  RunRow(row);
  // The marks were late where the row needs them, none given up on.
  const std::string marks = ReadFile("cuts/latemarks");
  EXPECT_TRUE(Contains(marks, " sand_p waited ")) << marks;
  EXPECT_TRUE(Contains(marks, " sand_u waited ")) << marks;
  EXPECT_FALSE(Contains(marks, "timed out")) << marks;
}

// Every temporary a case leaves in the workspace is accounted for, the
// retry's as the cut's: one of a process the case did not kill, one holding
// what no file held, an empty one of no client the case killed, each fails
// its case; an empty one of a client the case killed stays, explained.
TEST_F(WorkSweep, EveryTemporaryTheRetryLeavesIsAccountedForAsTheCutsAre) {
  EnvGuard saved({"QXSANDBOX_SWEEP", "QXSANDBOX_SWEEP_CUT", "QXSANDBOX_SWEEP_SHARD", "QXSANDBOX_SWEEP_DAMAGE",
                  "QXSANDBOX_SWEEP_SETTLE", "QXSANDBOX_SWEEP_TABLE"});
  for (const char* name : {"QXSANDBOX_SWEEP", "QXSANDBOX_SWEEP_CUT", "QXSANDBOX_SWEEP_SHARD", "QXSANDBOX_SWEEP_DAMAGE",
                           "QXSANDBOX_SWEEP_SETTLE"})
    unsetenv(name);
  // Beside the copy, which each case restores.
  setenv("QXSANDBOX_SWEEP_TABLE", Path("cuts/table").c_str(), 1);
  enum class Writer { NotKilled, KilledClient, KilledServer };
  struct Plant {
    Row::Pick cut;
    Writer writer;
    bool empty;       // else a workspace file's text, or, of a killed client, no file's
    const char* finding;  // "" when the case holds
  };
  const std::vector<Plant> plants = {
      {{"sand_u:resolve", false, Victim::Broker}, Writer::NotKilled, false, "of a process the case did not kill"},
      {{"sand_u:resolve", true, Victim::Broker, 2}, Writer::KilledClient, false, "holds what no file holds or held"},
      {{"sand_u:resolve", false, Victim::LocalServer, -1}, Writer::KilledServer, true,
       "is empty and of no client the case killed"},
      {{"sand_u:resolve", false, Victim::Broker, 2}, Writer::KilledClient, true, ""},
  };
  Row row = MergeDownRow();
  row.name = "mergedown-retry-temporaries";
  for (const Plant& p : plants) row.ciCuts.push_back(p.cut);
  const auto retry = row.retry;
  size_t turn = 0;
  row.retry = [&](SweepTest& t) {
    const QxResult again = retry(t);
    if (turn >= plants.size()) return again;
    const Plant& p = plants[turn++];
    const std::vector<pid_t> killed = KilledSoFar(p.writer == Writer::KilledClient);
    EXPECT_TRUE(p.writer == Writer::NotKilled || !killed.empty()) << "the case killed none to name";
    const pid_t writer = p.writer == Writer::NotKilled ? getpid() : killed.empty() ? 0 : killed.front();
    const std::string text = p.empty ? "" : p.writer == Writer::NotKilled ? ReadFile("ws/d00/f000.txt") : "no file's\n";
    WriteTree("ws/d00/tmp." + std::to_string(writer) + "." + std::to_string(turn), text);
    return again;
  };
  EXPECT_NONFATAL_FAILURE(RunRow(row), "cuts that broke an invariant");
  std::vector<std::string> lines;
  std::istringstream table(ReadFile("cuts/table"));
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), plants.size()) << ReadFile("cuts/table");
  for (size_t i = 0; i < plants.size(); ++i) {
    const std::string& line = lines[i];
    if (*plants[i].finding)
      EXPECT_TRUE(Contains(line, "after the retry: stray temporary d00/tmp.") && Contains(line, plants[i].finding))
          << line;
    else
      EXPECT_TRUE(Contains(line, " | ok | ok | ok | ok | ok | ok | ok |")) << line;
  }
}

TEST_F(WorkSweep, CopyUp) {
  Row row;
  row.name = "copyup";
  row.prepare = [](SweepTest& t) {
    WorkSweep& s = static_cast<WorkSweep&>(t);
    ASSERT_NO_FATAL_FAILURE(s.MirrorAndDev());
    s.EditAllInDev();
    s.Ok({"submit", "-d", "dev work"});
  };
  row.command = {"copyup"};
  row.retry = Again(row.command);
  row.workspaceOf = Same;
  // The copy's way to the mirror puts every file opened in the workspace
  // aside.
  row.ownClient = "alice-ws2";
  row.ciCuts = {
      // The copy's own process, its workspace on the way to the mirror.
      {"sand_u:sync", false, Victim::Broker},
      {"sand_u:resolve", false, Victim::LocalServer},
      // Its workspace's third file on the way to the mirror, and the
      // copy's last file written.
      {"sand_u:sync", false, Victim::Broker, 3},
      {"sand_u:copy#2", true, Victim::LocalServer, -1},
      {"cent:changes", false, Victim::CentralStopped},
      {"cent:client#2", false, Victim::CentralKilled},
      {"sand_u:copy#2", false, Victim::LocalCall},
      // The copy's record, its workspace on the way to the mirror, damaged
      // by field and by line.
      {"sand_u:sync", false, Victim::Broker, 0, {}, Damage::Fields},
  };
  RunRow(row);
}

TEST_F(WorkSweep, Switch) {
  Row row;
  row.name = "switch";
  row.prepare = [](SweepTest& t) { static_cast<WorkSweep&>(t).EditedAndAddedInDev(); };
  row.command = {"switch", "//streams/dev2"};
  row.retry = Again(row.command);
  row.workspaceOf = Same;
  // A switch puts every file opened in the workspace aside.
  row.ownClient = "alice-ws2";
  row.ciCuts = {
      // The auto-shelve change made, its files moved into it by its form,
      // its number not yet noted.
      {"sand_u:change#2", true, Victim::Broker},
      {"sand_u:shelve", true, Victim::Broker},
      {"sand_u:sync", false, Victim::LocalServer},
      // Inside the revert: some workspace files back at the depot's text.
      {"sand_u:revert", false, Victim::Broker, 3},
      {"sand_u:revert", false, Victim::LocalServer, -3},
      {"sand_u:revert", false, Victim::LocalCall},
      // An added file of the shelf removed by the broker itself.
      {"sand_u:where", false, Victim::Broker, 5},
      {"trig:trigger-shelve-submit", false, Victim::CentralStopped},
      {"sand_u:revert", false, Victim::CentralKilled, 2},
      // The local server's last calls after the move, which at 300 files
      // (QXSANDBOX_SWEEP_FILES=300) still complete its tables: killed
      // there, it left the client's view on dev2 and its stream on dev,
      // so no file of the shelf could come back. When these calls come is
      // set by when the broker's connections close, not by any request.
      {"sand_u:changes#2", false, Victim::LocalCall, -5, {}, Damage::None, true},
      {"sand_u:changes#2", false, Victim::LocalCall, -8, {}, Damage::None, true},
      // A cut in the revert, then a second in the start's settle of it:
      // the broker killed as it puts the shelf back, and a local server's
      // call killed there; a second user's contact while it does; the
      // settle cut once it wrote what it found into the record, and
      // before it told it.
      {"sand_u:revert", false, Victim::Broker, 3,
       {{"sand_u:unshelve", false, Victim::Broker},
        {"sand_u:unshelve", false, Victim::LocalCall},
        {"sand_u:unshelve", false, Victim::SecondUser},
        {"root:answer", true, Victim::Broker},
        {"root:tell", false, Victim::LocalServer}}},
      // The record the cut in the revert left, cut short before the
      // settle: kept and named, nothing of it settled, until it is whole.
      {"sand_u:revert", false, Victim::Broker, 3, {}, Damage::CutShort},
      // Damaged by field and by line, one damage at a time: each kept and
      // named or settled, the user's change untouched.
      {"sand_u:revert", false, Victim::Broker, 3, {}, Damage::Fields},
  };
  row.secondUser = true;
  RunRow(row);
}

TEST_F(WorkSweep, LocalSubmit) {
  Row row;
  row.name = "local submit";
  row.prepare = [](SweepTest& t) {
    WorkSweep& s = static_cast<WorkSweep&>(t);
    ASSERT_NO_FATAL_FAILURE(s.MirrorAndDev());
    s.EditAllInDev();
  };
  row.command = {"submit", "-d", "dev work"};
  // A submit cut short leaves its files in a numbered change: that one is
  // submitted again.
  row.retry = [](SweepTest& t) {
    // Not the user's own change beside it.
    for (const auto& c : t.LocalRecords({"changes", "-s", "pending", "-c", "alice-ws"}))
      if (c.count("change") && c.at("change") != t.values["own"]) return t.Sandboxed({"submit", "-c", c.at("change")});
    return t.Sandboxed({"submit", "-d", "dev work"});
  };
  row.workspaceOf = Same;
  row.ciCuts = {
      {"fwd:submit", true, Victim::LocalServer},
      {"fwd:submit", true, Victim::Broker},
      {"trig:trigger-change-content", false, Victim::CentralStopped},
      {"trig:trigger-change-content", false, Victim::CentralKilled},
      {"fwd:submit", false, Victim::LocalCall},
  };
  RunRow(row);
}

// A switch of the tree's edits and twenty adds cut inside its revert (the
// broker killed at its third file) leaves its record. Damaged before the
// start (cut to its first three lines, to half its bytes, without its
// local and kept lines, a link in its place, unreadable), the record is
// kept as it is and named with its cure at the start and at every contact
// after, and nothing it names is settled as if it were whole: the
// workspace, the shelf and what is open stay as the cut left them. Whole
// again, the next contact puts every file back.
TEST_F(WorkSweep, ADamagedRecordIsKeptAndNamedAndNothingOfItSettled) {
  ASSERT_NO_FATAL_FAILURE(EditedAndAddedInDev());
  ASSERT_TRUE(AliceTicketForLocalPort());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  ASSERT_NO_FATAL_FAILURE(Restore());
  bool reached = false;
  const QxResult cut = CutAt({"switch", "//streams/dev2"}, 1, "sand_u:revert", "sand_u", Where::File, false, 3,
                             Victim::Broker, &reached);
  ASSERT_TRUE(reached) << cut.out << cut.err;
  const std::string record = sbRoot + "/qxsandbox.switch.alice@alice-ws.note";
  const std::string whole = ReadFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note");
  ASSERT_NE(whole, "");
  std::vector<std::string> lines;
  for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1)
    lines.push_back(whole.substr(at, whole.find('\n', at) - at + 1));
  ASSERT_TRUE(Contains(whole, "\nlocal ")) << whole;
  std::string firstThree, withoutShelf;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < 3) firstThree += lines[i];
    if (lines[i].rfind("local ", 0) != 0 && lines[i].rfind("kept ", 0) != 0) withoutShelf += lines[i];
  }
  const World atCut = Capture();
  const std::string copy = Path("record.copy");
  WriteFile("record.copy", whole);
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  std::vector<Damage> damages = {
      {"cut to its first three lines", [&] { WriteFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note", firstThree); }},
      {"cut to half its bytes",
       [&] { WriteFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note", whole.substr(0, whole.size() / 2)); }},
      {"without its local and kept lines",
       [&] { WriteFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note", withoutShelf); }},
      {"a link in its place",
       [&] {
         unlink(record.c_str());
         ASSERT_EQ(symlink(copy.c_str(), record.c_str()), 0);
       }},
  };
  // Its owner cannot read it (a super user still could).
  if (geteuid() != 0)
    damages.push_back({"unreadable", [&] {
                         WriteFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note", whole);
                         ASSERT_EQ(chmod(record.c_str(), 0), 0);
                       }});
  bool started = false;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    unlink(record.c_str());
    ASSERT_NO_FATAL_FAILURE(d.apply());
    struct stat was;
    ASSERT_EQ(lstat(record.c_str(), &was), 0);
    const std::string held = S_ISLNK(was.st_mode) || !(was.st_mode & S_IRUSR) ? "" : ReadFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note");
    std::vector<QxResult> contacts;
    ASSERT_TRUE(StartSeamOnce(&started, &contacts)) << contacts.back().out << contacts.back().err;
    contacts.push_back(Sandboxed({"opened"}));
    contacts.push_back(Sandboxed({"info"}));
    for (const QxResult& c : contacts) {
      const std::string said = c.out + c.err;
      EXPECT_TRUE(Contains(said, record + " of a switch cut short is damaged (") ||
                  Contains(said, record + " of a switch cut short cannot be read ("))
          << said;
      EXPECT_TRUE(Contains(said, "To see to it by hand: the files the workspace had open may be shelved in one of its pending changes (qx changes -s pending -c alice-ws)")) << said;
      EXPECT_FALSE(Contains(said, "was cut short; its open files are back")) << said;
    }
    struct stat now;
    ASSERT_EQ(lstat(record.c_str(), &now), 0) << "the damaged record is gone";
    EXPECT_EQ(now.st_mode, was.st_mode);
    if (!held.empty()) {
      EXPECT_EQ(ReadFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note"), held);
    }
    EXPECT_EQ(Capture().Differences(atCut), "");
  }
  // Whole again: settled at the next contact.
  unlink(record.c_str());
  WriteFile("ws/.qxsandbox/qxsandbox.switch.alice@alice-ws.note", whole);
  chmod(record.c_str(), 0600);
  const QxResult settled = Sandboxed({"opened"});
  EXPECT_TRUE(Contains(settled.out + settled.err, "The switch of workspace alice-ws to //streams/dev2 was cut short; "
                                                  "its open files are back in their changes"))
      << settled.out << settled.err;
  ExpectTheUsersWorkBack();
  EXPECT_NE(access(record.c_str(), F_OK), 0);
}

// A pass cut short left its copy change and its record; the scheduler's
// own pull, which takes them back before it copies, has no one to tell:
// the next contact, whoever's, says so.
TEST_F(WorkSweep, ACutPassTheSchedulersPullTakesBackIsToldAtTheNextContact) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  // Central moved on: the pull has a pass to make.
  CentralMoves();
  ASSERT_TRUE(AliceTicketForLocalPort());
  const std::string copy = NewCopyChange();
  ASSERT_NE(copy, "");
  const std::string record = sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.note";
  WriteFile(record.substr(scratch.size() + 1),
            "command pull\nuser qxsandbox\nclient qxsandbox-client\nlocal " + copy + "\nend 4\n");
  chmod(record.c_str(), 0600);
  // The scheduler's cycle in this process (the broker's is held off),
  // its pull due, its settle left out so that the pull meets the record.
  RunPullingSchedulerCycle("localhost:" + std::to_string(localPort), sbRoot, Path("scheduler.log"));
  ASSERT_NE(access(record.c_str(), F_OK), 0) << "the scheduler's pull did not take the record back: "
                                             << ReadFile("scheduler.log");
  const QxResult next = Sandboxed({"opened"});
  EXPECT_TRUE(Contains(next.out + next.err, "A pull cut short left its copy into a mirror in change " + copy +
                                                "; the change was taken back"))
      << next.out << next.err;
  const QxResult after = Sandboxed({"opened"});
  EXPECT_FALSE(Contains(after.out + after.err, "A pull cut short")) << after.out << after.err;
}

// A switch cut once its revert gave the edits the depot's text back
// leaves its record; the start's settle of it is killed once every file
// is back in its change: with the shelf still there, with the shelf gone
// and its change left, and with both gone before the settle wrote what it
// found into the record.
// The next start tells the switch's fate all the same; how many files the
// dead settle wrote again is not known, so no count is said.
TEST_F(WorkSweep, ASwitchsFateIsToldAfterAStartKilledInItsSettleOnceTheFilesAreBack) {
  ASSERT_NO_FATAL_FAILURE(EditedAndAddedInDev());
  ASSERT_TRUE(AliceTicketForLocalPort());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  const std::string record = sbRoot + "/qxsandbox.switch.alice@alice-ws.note";
  const struct {
    const char* step;
    bool after;
  } cuts[] = {
      {"sand_u:shelve", false},
      {"sand_u:shelve", true},
      {"root:answer", false},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(std::string(cut.step) + (cut.after ? " after" : " before"));
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    const QxResult switched =
        CutCommand({"switch", "//streams/dev2"}, 1, "sand_u:revert", "sand_u", true, Victim::Broker, &reached);
    ASSERT_TRUE(reached) << switched.out << switched.err;
    ASSERT_EQ(access(record.c_str(), F_OK), 0);
    const QxResult cutStart = StartKilledAt(cut.step, cut.after, &reached);
    ASSERT_TRUE(reached) << cutStart.out << cutStart.err;
    ASSERT_TRUE(WaitRefuses(brokerPort));
    // The files were back before the kill, and the record outlived it.
    ExpectTheUsersWorkBack();
    ASSERT_EQ(access(record.c_str(), F_OK), 0);
    EXPECT_FALSE(Contains(cutStart.out + cutStart.err, "was cut short")) << cutStart.out << cutStart.err;

    QxResult next;
    ASSERT_TRUE(StartSeam(&next)) << next.out << next.err;
    EXPECT_TRUE(Contains(next.out + next.err, "The switch of workspace alice-ws to //streams/dev2 was cut short; "
                                              "its open files are back in their changes."))
        << next.out << next.err;
    ExpectTheUsersWorkBack();
    EXPECT_NE(access(record.c_str(), F_OK), 0);
    // Her next contact says it again, as the start's words are kept for
    // her.
    const std::string where = Ok({"switch"}).out;
    EXPECT_TRUE(where.size() >= 24 && where.compare(where.size() - 24, 24, "On stream //streams/dev\n") == 0)
        << where;
    for (const auto& c : LocalRecords({"changes", "-s", "pending"}))
      EXPECT_FALSE(c.count("desc") && c.at("desc").rfind("Shelved files from", 0) == 0) << c.at("desc");
  }
}

// A pull's pass cut short left its copy change, and a merge of the mirror
// into its child its merge change: the start's settle takes each back and
// says so, its words told though a start was killed before or after the
// take-back or before the words were told.
TEST_F(WorkSweep, ACutServiceChangeTakenBackIsToldAfterAStartKilledInItsSettle) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  ASSERT_TRUE(AliceTicketForLocalPort());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  const struct {
    const char* kind;
    std::string description;  // its change's
    std::vector<std::string> fields;  // the record's own, before its change
    std::string told;  // what is said of its change, up to its number
  } kinds[] = {
      {"pull", std::string("Copy central to mirror stream ") + kMirror + ".", {},
       "A pull cut short left its copy into a mirror in change "},
      {"childmerge", "Merge mirror to local.", {"stream //streams/dev"},
       "A merge of a mirror into its child cut short left its change "},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const std::string name = std::string("qxsandbox.") + k.kind + ".qxsandbox@qxsandbox-client.note";
    const std::string record = sbRoot + "/" + name;
    // A change of the service client (made while the broker runs), and the
    // command's record naming it, written once the sandbox is down.
    const auto leave = [&](bool gone) {
      const std::string change = NewServiceChange(k.description);
      EXPECT_NE(change, "");
      if (gone) {
        QxOptions o;
        o.client = "alice-ws";
        o.dir = "ws";
        const QxResult d = ViaLocal({"change", "-d", "-f", change}, o);
        EXPECT_EQ(d.status, 0) << d.out << d.err;
      }
      const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
      EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
      EXPECT_TRUE(WaitRefuses(brokerPort));
      EXPECT_TRUE(WaitRefuses(localPort));
      std::string text = std::string("command ") + k.kind + "\nuser qxsandbox\nclient qxsandbox-client\n";
      for (const std::string& f : k.fields) text += f + "\n";
      text += "local " + change + "\nend " + std::to_string(4 + k.fields.size()) + "\n";
      WriteFile(record.substr(scratch.size() + 1), text);
      chmod(record.c_str(), 0600);
      return change;
    };
    std::string change;
    ExpectTakeBackToldAfterKilledStarts(
        {{"sand_p:revert", false}, {"root:answer", false}, {"root:answer", true}, {"root:taken", false},
         {"root:taken", true}},
        name, [&] { change = leave(false); }, [&] { return k.told + change + "; the change was taken back"; },
        [&] {
          for (const auto& c : LocalRecords({"changes", "-s", "pending", "-c", "qxsandbox-client"}))
            EXPECT_NE(c.at("change"), change);
        });
    // A change the record names that was gone before any settle took it
    // back is not told as taken back.
    ASSERT_NO_FATAL_FAILURE(Restore());
    change = leave(true);
    QxResult start;
    ASSERT_TRUE(StartSeam(&start)) << start.out << start.err;
    EXPECT_FALSE(Contains(start.out + start.err, k.told)) << start.out << start.err;
    EXPECT_NE(access(record.c_str(), F_OK), 0);
  }
}

// A copy up cut with the workspace on the mirror: the start's settle
// takes the workspace back to its stream.
TEST_F(WorkSweep, ACutCopyUpsWayBackIsToldAfterAStartKilledInItsSettle) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  EditAllInDev();
  Ok({"submit", "-d", "dev work"});
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  ExpectTakeBackToldAfterKilledStarts(
      {{"sand_u:sync", false}, {"root:answer", false}, {"root:answer", true}}, "qxsandbox.copy.alice@alice-ws.note",
      CutBeforeItsResolve("copyup"),
      [] {
        return std::string("The copy of //streams/dev into //streams/main was cut short: nothing of it is left "
                           "open, and the workspace is back on //streams/dev; copy up again.");
      },
      [&] {
        const std::string where = Ok({"switch"}).out;
        EXPECT_TRUE(Contains(where, "On stream //streams/dev\n")) << where;
        ExpectNothingOpen();
      });
}

// A merge down cut in its resolve: the start's settle reverts its change
// and deletes it.
TEST_F(WorkSweep, ACutMergeDownsChangeTakenBackIsToldAfterAStartKilledInItsSettle) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  CentralMoves();
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  ExpectTakeBackToldAfterKilledStarts(
      {{"sand_u:revert", false}, {"sand_u:revert", true}, {"root:answer", false}, {"root:answer", true}},
      "qxsandbox.mergedown.alice@alice-ws.note", CutBeforeItsResolve("mergedown"),
      [] {
        return std::string("The merge down into //streams/dev was cut short: the files it had opened were "
                           "reverted; merge down again.");
      },
      [&] {
        ExpectNothingOpen();
        for (const auto& c : LocalRecords({"changes", "-s", "pending"}))
          EXPECT_FALSE(c.count("desc") && c.at("desc").rfind("Merge down", 0) == 0) << c.at("desc");
      });
}

// A merge down that branched in two files central added, cut between its
// resolve's third file in place and that file's line in the log; the
// user then types into the first file the resolve wrote and into one of
// the branched files. The start's settle takes back what the merge alone
// wrote (the second resolved file, the other branched one), keeps each
// file she changed, and the third (in doubt: the log does not name it),
// open in the default change as it is, and names each in its words; so
// does the start after one killed once it had moved them there.
TEST_F(WorkSweep, ACutMergeDownKeepsAFileSheChangedSinceItWroteIt) {
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  for (const char* f : {"added/b0.txt", "added/b1.txt"}) {
    WriteTree(std::string("cws/") + f, std::string(f) + " from central\n");
    CentralOk({"add", f});
  }
  CentralMoves();
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  for (const bool killedAfterTheMove : {false, true}) {
    SCOPED_TRACE(killedAfterTheMove ? "a start killed once her files were moved" : "one start");
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    const QxResult cut = CutAt({"mergedown"}, 1, "sand_u:resolve", "sand_u", Where::File, true, 3, Victim::Broker,
                               &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    // The files the resolve wrote: central's text in the workspace.
    std::vector<std::string> written;
    std::map<std::string, std::string> central;
    for (const auto& f : SweepFiles(FileCount(), "moved on central")) {
      central[f.first] = f.second;
      if (ReadFile("ws/" + f.first) == f.second) written.push_back(f.first);
    }
    ASSERT_EQ(written.size(), 3u);
    ASSERT_EQ(ReadFile("ws/added/b0.txt"), "added/b0.txt from central\n");
    ASSERT_EQ(ReadFile("ws/added/b1.txt"), "added/b1.txt from central\n");
    const std::string hers = written[0];
    const std::string mergeOnly = written[1];
    const std::string inDoubt = written[2];
    // Her change of the first keeps its size, and she gives it its old
    // modification time again: what tells it is its change time alone.
    std::string typed = ReadFile("ws/" + hers);
    typed[0] = typed[0] == 'X' ? 'Y' : 'X';
    struct stat was;
    ASSERT_EQ(stat(Path("ws/" + hers).c_str(), &was), 0);
    WriteTree("ws/" + hers, typed);
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("ws/" + hers).c_str(), times, 0), 0);
    WriteTree("ws/added/b0.txt", "added/b0.txt from central\nher line\n");
    if (killedAfterTheMove) {
      const QxResult killed = StartKilledAt("sand_u:reopen", true, &reached);
      ASSERT_TRUE(reached) << killed.out << killed.err;
      ASSERT_TRUE(WaitRefuses(brokerPort));
    }
    QxResult started;
    ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
    const std::string said = started.out + started.err;
    const std::string changed =
        " - changed since the cut merge down wrote it: kept open in the default change as it is.";
    EXPECT_TRUE(Contains(said, Path("ws/" + hers) + changed)) << said;
    EXPECT_TRUE(Contains(said, Path("ws/added/b0.txt") + changed)) << said;
    EXPECT_TRUE(Contains(said, Path("ws/" + inDoubt) +
                                   " - may hold what the cut merge down was writing into it, or a change of yours "
                                   "since: kept open in the default change as it is."))
        << said;
    EXPECT_FALSE(Contains(said, mergeOnly + " - ")) << said;
    EXPECT_FALSE(Contains(said, "b1.txt - ")) << said;
    EXPECT_EQ(ReadFile("ws/" + hers), typed);
    EXPECT_EQ(ReadFile("ws/added/b0.txt"), "added/b0.txt from central\nher line\n");
    EXPECT_EQ(ReadFile("ws/" + inDoubt), central[inDoubt]);
    // What the merge alone wrote went back with the rest.
    const Files had = SweepFiles(FileCount(), "central");
    const auto merged = std::find_if(had.begin(), had.end(), [&](const auto& f) { return f.first == mergeOnly; });
    ASSERT_NE(merged, had.end()) << mergeOnly;
    EXPECT_EQ(ReadFile("ws/" + merged->first), merged->second);
    EXPECT_NE(access(Path("ws/added/b1.txt").c_str(), F_OK), 0);
    const std::string opened = Ok({"opened"}).out;
    for (const std::string& file : {hers, inDoubt})
      EXPECT_TRUE(Contains(opened, "//streams/dev/" + file + "#1 - integrate default change")) << opened;
    EXPECT_TRUE(Contains(opened, "//streams/dev/added/b0.txt#")) << opened;
    EXPECT_EQ(CountOf("\n" + opened, "\n//"), 3u) << opened;
    EXPECT_NE(access((sbRoot + "/qxsandbox.mergedown.alice@alice-ws.note").c_str(), F_OK), 0);
    EXPECT_NE(access((sbRoot + "/qxsandbox.mergedown.alice@alice-ws.note.wrote").c_str(), F_OK), 0);
  }
}

// The log of what a merge down wrote cannot take a line (its first write
// refused, or cut short and the rest refused): the merge down fails and
// says why, before its resolve writes anything, and leaves what the merge
// had opened, the files it branched in with central's text, in the
// default change; no record is left.
TEST_F(WorkSweep, AMergeDownWhoseLogRefusesALineFailsAndLeavesItsFilesOpen) {
  if (!IoFaultBuiltIn()) GTEST_SKIP() << "no fault layer in this build";
  ASSERT_NO_FATAL_FAILURE(MirrorAndDev());
  WriteTree("cws/added/b0.txt", "added/b0.txt from central\n");
  CentralOk({"add", "added/b0.txt"});
  CentralMoves();
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  const std::string shared = Path("cuts/calls");
  const std::string record = sbRoot + "/qxsandbox.mergedown.alice@alice-ws.note";
  for (const char* fault : {"ENOSPC", "SHORT"}) {
    SCOPED_TRACE(fault);
    ASSERT_NO_FATAL_FAILURE(Restore());
    const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
    ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_TRUE(WaitRefuses(localPort));
    const std::vector<std::string> saved = environment;
    environment.push_back("QXSANDBOX_IO_FAULT=1");
    seamFault = fault;
    QxResult started;
    const bool up = StartSeam(&started);
    environment = saved;
    seamFault = "KILL";
    ASSERT_TRUE(up) << started.out << started.err;
    ASSERT_TRUE(MakeSharedFaultFile(shared));
    ASSERT_TRUE(NameSharedFaultKind(shared, "write qxsandbox.mergedown.alice@alice-ws.note.wrote", 1, 0));
    const QxResult r = Sandboxed({"mergedown"});
    const std::string said = r.out + r.err;
    EXPECT_GE(SharedFaultWord(shared, kIoSharedKindSeen), 1) << "the log's write was not refused: " << said;
    EXPECT_NE(r.status, 0) << said;
    EXPECT_TRUE(Contains(said, "cannot be written: No space left on device.")) << said;
    EXPECT_EQ(ReadFile("ws/added/b0.txt"), "added/b0.txt from central\n");
    for (const auto& f : SweepFiles(FileCount(), "central")) EXPECT_EQ(ReadFile("ws/" + f.first), f.second);
    const std::string opened = Ok({"opened"}).out;
    EXPECT_TRUE(Contains(opened, "//streams/dev/added/b0.txt#1 - branch default change")) << opened;
    EXPECT_TRUE(Contains(opened, "//streams/dev/d00/f000.txt#1 - integrate default change")) << opened;
    EXPECT_NE(access(record.c_str(), F_OK), 0);
    EXPECT_NE(access((record + ".wrote").c_str(), F_OK), 0);
    EXPECT_NO_FATAL_FAILURE(StopSandboxes());
  }
}

// A switch cut once its revert gave the edits the depot's text back (the
// broker killed with the reply in), the edits' first folder a small file
// system of its own, full when the start settles: the settle cannot write
// those files back from the shelf, keeps the shelf and its record, and
// says so. With room again, the next contact puts every file back,
// deletes the shelf, and says that it did.
TEST_F(WorkSweep, ASettleOnAFullDiskKeepsTheShelfAndOnceThereIsRoomSaysItPutTheWorkBack) {
  mkdir(Path("ws").c_str(), 0700);
  ASSERT_EQ(mkdir(Path("ws/d00").c_str(), 0700), 0);
  TestMount disk(Path("ws/d00"), TestMount::SmallTmpfs);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a file system";
  ASSERT_NO_FATAL_FAILURE(EditedAndAddedInDev());
  ASSERT_TRUE(AliceTicketForLocalPort());
  const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
  QxResult started;
  ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
  bool reached = false;
  const QxResult cut = CutCommand({"switch", "//streams/dev2"}, 1, "sand_u:revert", "sand_u", true, Victim::Broker, &reached);
  ASSERT_TRUE(reached) << cut.out << cut.err;
  ASSERT_EQ(ReadFile("ws/d00/f000.txt"), "central 0\n");
  ASSERT_TRUE(disk.Fill());
  ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
  EXPECT_TRUE(Contains(started.out + started.err, " keeps its shelved files: not every file could be unshelved."))
      << started.out << started.err;
  const std::string record = sbRoot + "/qxsandbox.switch.alice@alice-ws.note";
  EXPECT_EQ(access(record.c_str(), F_OK), 0) << "the record went while the shelf holds the work";
  ASSERT_EQ(unlink(Path("ws/d00/filler").c_str()), 0);
  const QxResult next = Sandboxed({"opened"});
  EXPECT_TRUE(Contains(next.out + next.err, "The switch of workspace alice-ws to //streams/dev2 was cut short; its "
                                            "open files are back in their changes"))
      << next.out << next.err;
  ExpectTheUsersWorkBack();
  EXPECT_NE(access(record.c_str(), F_OK), 0);
  EXPECT_EQ(Sandboxed({"opened"}).err, "");
  // Nothing pending but the changes the files came from: the shelf went.
  for (const auto& c : LocalRecords({"changes", "-s", "pending"}))
    EXPECT_FALSE(c.count("desc") && c.at("desc").rfind("Shelved files from", 0) == 0) << c.at("desc");
  EXPECT_NO_FATAL_FAILURE(StopSandboxes());
}

}  // namespace
