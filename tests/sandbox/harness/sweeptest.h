// The kill-point sweep: a sandbox command cut short at each of its own
// steps. A row of the sweep's table names a command and the state it
// starts from; the sweep builds that state once and keeps a copy of the
// whole scratch folder (central server, local server, workspace, home),
// runs the command uncut to learn its steps (every request any broker
// process sends a server, counted by the seam broker, see
// tests/sandbox/app/qxsandbox_seam.cc) and what it ends in, and then for
// each cut (step, before or after its reply, victim) restores the copy,
// runs the command until the seam stops it there, does the victim (kill -9
// of the broker's process group, kill -9 of the local server, central
// stopped with SIGTERM, central killed with SIGKILL; a reply after which
// a server went is taken as lost), lets it go on and then makes one
// contact of each kind ("start", "info", "opened", the row's routed
// command; the first one by turns). It checks:
//  (a) each workspace file holds what it held before the command or what
//      the uncut run left, byte for byte;
//  (b) central holds the whole change or none of it, and after the first
//      contact nothing of the sandbox's is opened (or locked) there and
//      no change of its is pending but a twin holding the whole shelf;
//  (c) every change central accepted, and every twin's shelf, holds the
//      user's content;
//  (d) the command run again (the row's retry) succeeds and ends as the
//      uncut run ended;
//  (e) what the cut command and the contacts said is true.
// Each case is a line of the table (row, step, request, phase, victim,
// invariants) on standard output, and in the file QXSANDBOX_SWEEP_TABLE
// names. Without QXSANDBOX_SWEEP the rows run their few CI cuts over a
// tree of 12 files; QXSANDBOX_SWEEP=all runs every cut of every row over
// QXSANDBOX_SWEEP_FILES files (300 unless set), a comma list of row names
// only those rows whole; QXSANDBOX_SWEEP_SHARD=i/n runs every n-th cut
// from the i-th (0-based), so that processes can share a sweep, and
// QXSANDBOX_SWEEP_CUT="step phase victim", as the table names a cut, that
// cut alone.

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
  enum class Victim { Broker, LocalServer, CentralStopped, CentralKilled };
  static const char* VictimName(Victim victim);

  // One request of a command, as the seam counted it.
  struct Step {
    long number = 0;
    std::string conn;     // "cent", "sand_p", "sand_u", "fwd", ...
    std::string command;  // its command word
    std::string Name() const { return conn + ":" + command; }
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
    // The CI's cuts: the first step of that name ("name#n": the n-th), the
    // phase, the victim.
    struct Pick {
      std::string step;
      bool after;
      Victim victim;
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

  // Through the broker, asserting success.
  QxResult Ok(const std::vector<std::string>& command, const std::string& input = "");
  // The seam broker started on the sandbox root; true once it accepts.
  bool StartSeam(QxResult* said = nullptr);
  // Runs the command through the (seam) broker until the seam stops it at
  // the step (with a name "conn:command", its step-th request of that name;
  // conn the step's connection), does the victim, lets the command go on
  // and waits for its end; central is started again after a central
  // victim. *reached tells whether the cut was reached.
  QxResult CutCommand(const std::vector<std::string>& command, long step, const std::string& name,
                      const std::string& conn, bool after, Victim victim, bool* reached = nullptr);
  // A copy of the whole scratch folder with everything stopped, and the
  // state of that copy again with the seam broker started.
  void Snapshot();
  void Restore();

 protected:
  void SetUp() override;
  // Runs the row's cuts; a failed invariant fails the test.
  void RunRow(const Row& row);

 private:
  struct Cut {
    Step step;
    bool after = false;
    Victim victim = Victim::Broker;
  };
  std::vector<Cut> CutsOf(const Row& row, const std::vector<Step>& steps) const;
  // The scratch folder's entries the copy holds.
  std::vector<std::string> CopiedEntries() const;
  void KillSandbox();
  // With a name ("conn:command"), step counts the requests of that name.
  void Arm(long step, bool after, bool lose, const std::string& name = "");
  void Disarm();
  std::vector<Step> Steps();
  World Capture();
  // The central files, shelves and sandbox's opened files only.
  World CaptureCentral();
  // What failed of (c): each accepted central change and each twin holds
  // the user's content.
  std::string CheckContent(const Row& row, const World& before);
  // A failure of (e) in what was said, or empty.
  std::string CheckSaid(const std::string& said, int status, const World& now, bool cut);
  // One case: the invariants' findings, in order (a) to (e).
  std::vector<std::string> RunCut(const Row& row, const Cut& cut, int index, QxResult* said);
  void Report(const Row& row, const Cut& cut, const std::vector<std::string>& findings, const QxResult& said);
  std::string TablePath() const;

  World before;
  World finished;
  std::string newestCentralBefore;
  // The central server's newest submitted change when the copy was made.
  int centralNewest = 0;
};

#endif
