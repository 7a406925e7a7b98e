// The kill-point sweep: a sandbox command cut short at each of its own
// steps. A row of the sweep's table names a command and the state it
// starts from, to which the sweep adds a pending numbered change of the
// user's own that the command does not touch (an edit of mine.txt, or its
// add where the stream has none, described "Merge"); the sweep builds that
// state once and keeps a copy of the whole scratch folder (central server,
// local server, workspace, home), runs the command uncut to learn its
// steps and what it ends in, and then for each cut restores the copy,
// runs the command until it is cut there, lets it go on and then makes one
// contact of each kind ("start", "info", "opened", the row's routed
// command; the first one by turns). The steps, as the seam broker counts
// them (tests/sandbox/app/qxsandbox_seam.cc), are every request any broker
// process sends a server, each workspace file the broker's own client
// changes after one (the k-th file of that request), and each file call of
// the local server's processes (its qxd's fault layer, support/iofault.h,
// counting them all in one count). A cut is a request (before it leaves or
// after its reply) or a workspace file (just before or just after it
// changes) at which the seam stops the process for the victim (kill -9 of
// the broker's process group, kill -9 of the local server, central stopped
// with SIGTERM, central killed with SIGKILL; a reply after which a server
// went is taken as lost), or a call of the local server at which the
// process making it is killed (the fault layer's KILL, the victim "local
// call killed"). It checks:
//  (a) each workspace file holds what it held before the command or what
//      the uncut run left, byte for byte; for a command that moves the
//      workspace to another stream, all of them what they held on the
//      stream it is on now (a temporary the client library wrote beside a
//      file and had not yet renamed over it or removed is noted apart, and
//      must be a process's the case killed, holding nothing but the start
//      of what a workspace file holds or held, or a revision's whole text,
//      an empty one a client's the case killed; after the retry too);
//  (b) central holds the whole change or none of it, and after the first
//      contact nothing of the sandbox's is opened (or locked) there and
//      no change of its is pending but a twin holding the whole shelf;
//  (c) every change central accepted, and every twin's shelf, holds the
//      user's content;
//  (d) the command run again (the row's retry) succeeds and ends as the
//      uncut run ended;
//  (e) what the cut command and the contacts said is true;
//  (f) after the first contact, and after them all, the local server
//      holds no pending change (but one of the user's own with the
//      description her command gave, which a cut submit leaves), opened
//      (in the user's workspace: in any of her changes, locked or not) or
//      locked file or counter, and the sandbox root no record (a file
//      "qxsandbox.*" but a log or an empty lock, or one that is empty in
//      both) that neither the state before the command nor the uncut
//      run's end holds, but what the row may keep (Row::mayKeep) and,
//      after a start alone, the record of what the start said for the
//      owner's next contact;
//  (g) the user's own change comes through the cut, the first contact,
//      the others and the retry byte for byte: its number, description,
//      files and their workspace content.
// Each case is a line of the table (row, step, phase, victim, what the cut
// command said, invariants) on standard output, and in the file
// QXSANDBOX_SWEEP_TABLE names. Without QXSANDBOX_SWEEP the rows run their
// few CI cuts over a tree of 12 files; QXSANDBOX_SWEEP=all runs every cut
// of every row over QXSANDBOX_SWEEP_FILES files (300 unless set), a comma
// list of row names only those rows whole: every request before and after
// (after a read left out) by the four victims; of each request that
// changes workspace files the first, second, middle and last file before,
// and the last after, by the four victims (QXSANDBOX_SWEEP_EVERY_FILE=1:
// every file before); of each request's calls of the local server the
// first, middle and last (QXSANDBOX_SWEEP_CALLS=n: n spread over them,
// "all" every one; QXSANDBOX_SWEEP_WHERE, a comma list of "request",
// "file", "call", only those kinds). QXSANDBOX_SWEEP_SHARD=i/n runs the
// i-th (0-based) of n shares of the cuts, chosen by a hash of each cut's
// name, so that n processes can share a sweep, and
// QXSANDBOX_SWEEP_CUT="step phase victim", as the table names a cut ("70
// before local server killed", "25f3 before broker killed",
// "sand_u:submit#1/write:db.revpx#11 kill local call
// killed"), that cut alone (a name that matches no cut of the row fails
// it). A call of the local server is named by its
// step (the step's name and which of that name it is) and its kind (its op
// and file below the scratch folder, a run of digits that differs from run
// to run as '*', and which of that kind in the step it is), and cut by
// that name: as the step begins the seam marks the count (for the first
// request on a connection made for it, as that connection is made: the
// server's work as a connection starts comes before the request or after
// it as the load has it), and the fault layer kills the k-th call of the
// kind after it, whatever its number in that run ("c1234", its number in
// the uncut run, still names it too).
//
// The settle cut too: QXSANDBOX_SWEEP_SETTLE=1 takes each cut the run
// makes (every one, or the CI's picks) and, when it leaves a record in the
// root, learns the steps of the first contact after it uncut (the
// requests sent while the settle's lock is held, and the local server's
// calls in them), then for each cut of those steps (as a whole sweep cuts
// a command's, by the same victims) makes the first cut again, cuts the
// first contact there, makes the others and checks (a) to (g), those
// checked after the first contact after the second, which must settle
// what the second fault left (a cut start is followed by another). The
// settle's own steps on its records are steps too ("root:answer",
// "root:tell", "root:remove"); the broker killed kills a start that
// settles; the victim SecondUser has bob contact while the settle is held,
// and his command must say what it says with nothing left. Those
// cuts are made by turns over the first cuts. Each is a line of the table
// named "first then second" ("... then 12 cent:revert before broker
// killed"), which QXSANDBOX_SWEEP_CUT takes. A CI pick names its settle
// cuts in Pick::then.
//
// The records a cut leaves are damaged too: QXSANDBOX_SWEEP_DAMAGE=1 (or a
// pick's damage) damages each record new to the root before any contact
// (a link in its place, cut to half its bytes, its lines naming a change
// taken out) and checks that every contact names each with its cure, that
// each is kept as it is and that nothing it names is settled; then puts
// them back whole, and the contacts and checks (a) to (g) follow. Its
// fourth way (Damage::Fields) damages each record by field and by line,
// one damage after another, a contact after each, which must keep the
// record as it is and name it or settle it, the user's own change byte
// for byte; a record that stays whole (a half-made first mirror's) may be
// kept unnamed only when the contact says exactly what it says of the
// whole one.

#ifndef QX_TESTS_SANDBOX_HARNESS_SWEEPTEST_H
#define QX_TESTS_SANDBOX_HARNESS_SWEEPTEST_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

class SweepTest : public SandboxTest {
 public:
  // SecondUser kills nothing: while the cut holds its process, a second
  // user of the sandbox (bob) makes a contact of his own.
  enum class Victim { Broker, LocalServer, CentralStopped, CentralKilled, LocalCall, SecondUser };
  static const char* VictimName(Victim victim);
  // What is done to the records a cut left before anything settles them.
  // Fields: each record damaged by field (each made empty, undecodable,
  // with a line end, naming nothing, naming the user's own change, naming
  // another client's) and by line (cut at each line boundary and in the
  // middle of each line), one after the other.
  enum class Damage { None, Unreadable, CutShort, LinesMissing, Fields };
  static const char* DamageName(Damage damage);
  // Where a cut is made: at a request, at a workspace file after it, at a
  // call of the local server.
  enum class Where { Request, File, Call };

  // One request of a command, as the seam counted it.
  struct Step {
    long number = 0;
    std::string conn;     // "cent", "sand_p", "sand_u", "fwd", ...
    std::string command;  // its command word
    std::string Name() const { return conn + ":" + command; }
    // Which request of that name it is, from 1: the step as a later run
    // finds it again ("sand_p:change#2").
    int occurrence = 1;
    std::string Named() const { return Name() + "#" + std::to_string(occurrence); }
    // Sent by a process holding the settle's lock: the settle's own.
    bool settling = false;
    // The workspace files the broker changed after it, in order.
    std::vector<std::string> files;
    // The local server's calls from its start: those numbered after
    // callsFrom, up to callsTo, were made before the next request began.
    long long callsFrom = 0;
    long long callsTo = 0;
    // The first request on a connection made for it (since the request
    // before began): which connection of conn it was in the run, from 1
    // (else 0), and the count as it was made. The server's work as a
    // connection starts (its log opened, its first tables) comes before
    // the request's mark or after it as the machine's load has it, so a
    // call of such a step is named and counted from the connection's
    // making.
    int connectNth = 0;
    long long connectCalls = 0;
    // Where its calls are counted from.
    long long CountedFrom() const { return connectNth ? connectCalls : callsFrom; }
  };

  // What a user and the two servers hold, numbers left out.
  struct World {
    std::map<std::string, std::string> workspace;  // path below the workspace: content
    std::map<std::string, std::string> central;    // depot file: head digest or "deleted"
    std::map<std::string, std::string> local;      // the same on the local server
    std::set<std::string> localOpened;             // "file action default|numbered"
    std::set<std::string> localShelved;            // "file digest" of every pending change
    std::set<std::string> localPending;            // "client: description" of every pending change
    std::set<std::string> twins;                   // "file digest" of the sandbox's central shelves
    int centralPending = 0;                        // the sandbox's pending central changes
    std::set<std::string> centralOpened;           // "file client" opened by a sandbox's client
    int centralPendingEmpty = 0;                   // the sandbox's pending central changes with no shelf
    std::string emptyPending;                      // their numbers and descriptions, for the table
    std::string stream;                            // the workspace's stream
    int toMergeDown = 0;                           // files its parent would merge into it
    // "opened file client action default|numbered[ locked]" of every
    // client, "counter name" of each of the local server's counters.
    std::set<std::string> localLeft;
    std::set<std::string> rootRecords;  // "name" or "name (empty)"
    std::string own;                    // the user's own change, as it stands
    // The parts that differ from other, briefly; empty when none does.
    std::string Differences(const World& other) const;
  };

  // A row: one command in one state.
  struct Row {
    std::string name;
    // Builds the state the command starts from on the fresh sandbox.
    std::function<void(SweepTest&)> prepare;
    std::vector<std::string> command;
    // What the user runs to try again when a cut command has not ended as
    // the uncut one did; its last result.
    std::function<QxResult(SweepTest&)> retry;
    // The workspace path (below the workspace) whose content, before the
    // command, a file of a central change must hold.
    std::function<std::string(const std::string& depotFile)> workspaceOf;
    // The routed command among the contacts.
    std::vector<std::string> routed = {"switch"};
    // The client the user's own change is made in, when it is not the
    // workspace (the command takes every file opened there, or the
    // workspace is on a mirror), and its stream (the workspace's when
    // empty).
    std::string ownClient;
    std::string ownStream;
    // What (f) lets stay after the contacts when they said what finishes
    // it: the start of a record's name or of "counter name".
    struct Kept {
      std::string left;
      std::string said;
    };
    std::vector<Kept> mayKeep;
    // A second user of the sandbox (bob, in bob-ws on the workspace's
    // stream) is made with the row's state: the victim SecondUser needs him.
    bool secondUser = false;
    // The CI's cuts: the first step of that name ("name#n": the n-th), the
    // phase, the victim; with nth, the nth workspace file the broker
    // changed after that request (negative: counted from the last), or,
    // for the victim LocalCall, the nth call of the local server in that
    // step (0: the middle one), or the call the step names after a '/' by
    // its kind, "op:file#k", the k-th call of that op on that file (as the
    // uncut run's log names it, below the scratch folder) in the step
    // ("sand_p:client#2/write:db.view.inflight#3"). Each call cut is made by
    // its kind, so that another run cuts at the same call. With then, the
    // cut is made and then each of those cuts inside the settle of the
    // first contact after it (its steps as an uncut first contact after
    // the same cut makes them); the cut must leave a record to settle.
    // With damage, the records the cut left are damaged so before the
    // contacts (see RunCut).
    struct Pick {
      std::string step;
      bool after;
      Victim victim;
      int nth = 0;
      std::vector<Pick> then = {};
      Damage damage = Damage::None;
      // A call the local server makes as its connections close, which a
      // run may make before the step, after it or not at all: a run
      // without it has no cut there, and is noted, not failed.
      bool mayMiss = false;
    };
    std::vector<Pick> ciCuts;
  };

  using SandboxTest::Central;
  using SandboxTest::CentralLeft;
  using SandboxTest::CentralRecords;
  using SandboxTest::LocalRecords;
  using SandboxTest::Sandboxed;
  using SandboxTest::ViaLocal;
  using SandboxTest::WriteTree;

  // Words a row's prepare names, put for "{name}" in its commands.
  std::map<std::string, std::string> values;
  std::vector<std::string> Filled(const std::vector<std::string>& words) const;

  // The number of files the rows' trees hold.
  static int FileCount();
  // n files in folders of ten, "d00/f000.txt" on, each "<text> <i>\n".
  static Files SweepFiles(int n, const std::string& text);
  // What the rows' central server starts with: the FileCount() files,
  // "central <i>", and "mine.txt", which only the user's own change edits
  // (the rows' commands and edits name "d...").
  static Files CentralTree();

  // Through the broker, asserting success.
  QxResult Ok(const std::vector<std::string>& command, const std::string& input = "");
  // The seam broker started on the sandbox root; true once it accepts.
  bool StartSeam(QxResult* said = nullptr);
  // What the call the shared fault file names meets in the processes
  // StartSeam starts (support/iofault.h's kinds).
  std::string seamFault = "KILL";
  // The first time (*started false), StartSeam with what it said added to
  // contacts, and *started set; after that nothing. False if it failed.
  bool StartSeamOnce(bool* started, std::vector<QxResult>* contacts);
  // Runs the command through the (seam) broker until the seam stops it at
  // the step (with a name "conn:command", its step-th request of that name;
  // conn the step's connection), does the victim, lets the command go on
  // and waits for its end; central is started again after a central
  // victim. *reached tells whether the cut was reached.
  QxResult CutCommand(const std::vector<std::string>& command, long step, const std::string& name,
                      const std::string& conn, bool after, Victim victim, bool* reached = nullptr);
  // The same at the file-th workspace file changed after the step (after:
  // once it changed), or, with the victim LocalCall, at the local server's
  // call numbered file (step and name unused).
  QxResult CutAt(const std::vector<std::string>& command, long step, const std::string& name, const std::string& conn,
                 Where where, bool after, long file, Victim victim, bool* reached = nullptr);
  // The local server's process killed at the nth call of the kind ("op
  // file", the file as the log names it below the scratch folder) once
  // the step-th request of the name ("conn:command") has begun (with the
  // name "conn:connect", once the step-th connection of conn is about to be
  // made), while run runs; *killed is the call that was, "number op file",
  // empty when none.
  QxResult CutCallOfKind(const std::function<QxResult()>& run, long step, const std::string& name,
                         const std::string& kind, long nth, std::string* killed);
  // The user's own change made in the client (the workspace when empty):
  // mine.txt edited, or added where its stream has none, in a change
  // described "Merge".
  void MakeOwnChange(const std::string& client = "", const std::string& stream = "");
  // A copy of the whole scratch folder with everything stopped, and the
  // state of that copy again with the seam broker started.
  void Snapshot();
  void Restore();

 protected:
  void SetUp() override;
  // Waits until the processes that sent the run's requests, and the local
  // server's connections they had, have ended: each connection closes its
  // tables a moment after the command it served, with file calls of its
  // own (the writes and syncs of what it kept), which are that command's
  // last step's calls, and would otherwise be counted, or cut, or not as
  // the race goes.
  void WaitConnectionsEnded();
  // The cut of CutAt made while run runs (a start, several contacts).
  QxResult CutWhile(const std::function<QxResult()>& run, long step, const std::string& name,
                    const std::string& conn, Where where, bool after, long file, Victim victim, bool* reached);
  // Runs the row's cuts; a failed invariant fails the test.
  void RunRow(const Row& row);
  // The root's records, and what the user and the servers hold.
  std::set<std::string> RootRecords() const;
  World Capture();
  // The central files, shelves and sandbox's opened files only.
  World CaptureCentral();
  // What (f) and (g) look at: the local server's pending changes, opened
  // files and counters, the root's records, the user's own change.
  void CaptureLeft(World& w);
  // The processes the case being made has killed so far: the clients
  // among them (the broker's program), or the others.
  std::vector<pid_t> KilledSoFar(bool clients) const;

 private:
  struct Cut {
    Cut() = default;
    Cut(const Step& s, Where w, bool a, long n, Victim v) : step(s), where(w), after(a), nth(n), victim(v) {}
    Step step;
    Where where = Where::Request;
    bool after = false;
    long nth = 0;  // the file's number after the step, or the call's in the uncut run
    Victim victim = Victim::Broker;
    // A call's kind, "op file", and which of that kind it is in its step.
    std::string callKind;
    long callNth = 0;
    // The cuts inside the settle after this one, picked.
    std::vector<Row::Pick> then;
    Damage damage = Damage::None;
    bool mayMiss = false;  // as its pick's
    // Made by QXSANDBOX_SWEEP_DAMAGE for a cut that may leave no record,
    // which is then only noted.
    bool damageSwept = false;
    // As the table and QXSANDBOX_SWEEP_CUT name it: "70", "25f3", a call
    // by its kind in its step "sand_u:submit#1/write:db.revpx#11".
    std::string Id() const;
    // A call's number in the uncut run, "c1234", which QXSANDBOX_SWEEP_CUT
    // takes too; the others' Id().
    std::string NumberId() const;
    std::string Phase() const;
    // "id phase victim".
    std::string Named() const;
    bool Is(const std::string& name) const;
  };
  // What a first contact after a cut did uncut: whether the cut left a
  // record to settle, and the contact's steps and calls.
  struct SettleRun {
    bool recordLeft = false;
    std::vector<Step> steps;
    std::map<long long, std::string> calls;
  };
  std::vector<Cut> CutsOf(const Row& row, const std::vector<Step>& steps) const;
  // Every cut of the steps a whole sweep makes (QXSANDBOX_SWEEP_WHERE and
  // the rest), and the picked ones; calls are those the steps made.
  std::vector<Cut> AllCuts(const std::vector<Step>& steps, const std::map<long long, std::string>& calls) const;
  std::vector<Cut> PickedCuts(const std::string& row, const std::vector<Row::Pick>& picks,
                              const std::vector<Step>& steps, const std::map<long long, std::string>& calls) const;
  // The cut at the local server's call numbered call of the step, named by
  // its kind.
  Cut CallCut(const Step& step, long long call, const std::map<long long, std::string>& calls) const;
  // The call the fault layer killed, "number op file", or empty.
  std::string KilledCall();
  // A logged call's "op file", the file below the scratch folder.
  std::string KindOf(const std::string& logged) const;
  // Makes the cut while run runs.
  QxResult MakeCut(const std::function<QxResult()>& run, const Cut& cut, bool* reached, std::string* finding);
  // The scratch folder's entries the copy holds.
  std::vector<std::string> CopiedEntries() const;
  void KillSandbox();
  // With a name ("conn:command"), step counts the requests of that name.
  void Arm(long step, const std::string& phase, bool lose, const std::string& name = "", long file = 0);
  void Disarm();
  // The local server's call count and the call that is killed (0: each
  // one logged; negative: none).
  void SetCalls(long long count, long long killed);
  long long CallCount();
  std::vector<Step> Steps();
  // What the uncut run's calls of the local server were: "op name".
  std::map<long long, std::string> CallsLogged();
  // The user's own change as it stands, with its client.
  std::string OwnChange();
  // What w holds of those that neither before nor finished does, briefly;
  // empty when nothing. What the row may keep counts only when said says
  // its cure; after a start alone, the cut submit's local side of the
  // user's workspace is its next command's.
  std::string LeftOver(World w, const Row& row, const std::string& said, bool onlyStarted) const;
  // What failed of (a), or empty; the client library's temporaries new in
  // now are taken out of it and, with count, counted; with count or
  // without, each must be a process's the case killed (an unkilled one
  // removes its own) holding nothing but the start of what a workspace
  // file holds or held, or a revision's whole text; an empty one, a
  // client's the case killed.
  std::string CheckWorkspace(World& now, bool count = true);
  // Whether a temporary's name "tmp.<pid>.<n>" names a process the case
  // killed (with client, one of the broker's program, not the local
  // server).
  bool KilledWriter(const std::string& name, bool client = false) const;
  // What failed of (c): each accepted central change and each twin holds
  // the user's content.
  std::string CheckContent(const Row& row, const World& before);
  // A failure of (e) in what was said, or empty.
  std::string CheckSaid(const std::string& said, int status, const World& now, bool cut);
  // One case: the invariants' findings, in order (a) to (e).
  // With settle, the first contact is cut there too, and the checks made
  // after the first contact wait for the second; with learn, the first
  // contact runs uncut and is learnt, and nothing is checked.
  std::vector<std::string> RunCut(const Row& row, const Cut& cut, int index, QxResult* said,
                                  const Cut* settle = nullptr, SettleRun* learn = nullptr);
  void Report(const Row& row, const Cut& cut, const std::vector<std::string>& findings, const QxResult& said,
              const Cut* settle = nullptr);
  std::string TablePath() const;

  World before;
  World finished;
  std::map<long long, std::string> calls;  // the uncut run's
  std::string ownClient;                   // the row's, "alice-ws" by default
  std::string ownDir = "ws";               // its root, below the scratch folder
  // The descriptions the row's command gives its own change ("-d").
  std::set<std::string> userDescriptions;
  int strayTemporaries = 0;
  // Those of them that were empty.
  int emptyTemporaries = 0;
  // The processes the case killed: a temporary of theirs stays; and those
  // of them that were clients (the broker's program).
  std::set<pid_t> killedPids;
  std::set<pid_t> killedClients;
  std::string newestCentralBefore;
  // The number of the call each cut of the case by a call's kind killed:
  // the table shows it beside the uncut run's.
  std::map<const Cut*, std::string> killedAt;
  // The central server's newest submitted change when the copy was made.
  int centralNewest = 0;
  // The second user's contact with nothing left, and what his contact in
  // a settle said ("" when none was made).
  QxResult secondUncut;
  std::string secondSaid;
  bool secondUserRow = false;
  // The records a cut left damaged and the contacts after, checked: kept
  // as they are, named by every contact, nothing they name settled; then
  // put back whole. Findings into findings.
  void DamagePhase(const Row& row, Damage damage, std::vector<std::string>& kinds,
                   std::vector<std::string>& findings);
  // Damage::Fields: after each damage of a record one contact, which must
  // keep it as it is and name it, or settle it; the user's own change
  // comes through each byte for byte. Then each is put back whole.
  void FieldDamagePhase(const std::vector<std::string>& kinds, std::vector<std::string>& findings);
};

#endif
