// The kill-point sweep's table (tests/sandbox/harness/sweeptest.h): one
// test a row, each a sandbox command that changes state, cut at its own
// steps by the four victims. CI runs each row's few picked cuts over a
// small tree; "QXSANDBOX_SWEEP=all" runs every cut (docs/qxsandbox.md).

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/file.h"
#include "tests/sandbox/harness/sweeptest.h"

namespace {

using Victim = SweepTest::Victim;
using Damage = SweepTest::Damage;

class KillPointSweep : public SweepTest {
 public:
  // Central's //depot/main holding the tree, mirrored as //streams/main,
  // whose child //streams/dev has every file edited and submitted, and
  // copied up: the files open in the mirror, the workspace on it.
  void CopiedUp() {
    CentralStream();
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(CentralTree(), true));
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    Ok({"remote", "-p", port});
    Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
    Ok({"populate", "//streams/main/...", "//streams/dev/..."});
    Ok({"edit", "//streams/dev/d..."});
    for (const auto& f : SweepFiles(FileCount(), "edited in dev")) WriteTree("ws/" + f.first, f.second);
    Ok({"submit", "-d", "dev work"});
    Ok({"copyup"});
  }
  // The workspace file a central file of //depot/main stands for.
  static std::string UnderMain(const std::string& depotFile) {
    const std::string main = "//depot/main/";
    return depotFile.rfind(main, 0) == 0 ? depotFile.substr(main.size()) : depotFile;
  }
  // The copied-up state kept, and restored with the seam broker.
  void Prepared() {
    ASSERT_NO_FATAL_FAILURE(CopiedUp());
    ASSERT_TRUE(AliceTicketForLocalPort());
    ASSERT_NO_FATAL_FAILURE(Snapshot());
    ASSERT_NO_FATAL_FAILURE(Restore());
  }
  // The copied files moved into a numbered change; its number.
  std::string InAChange() {
    const QxResult made = Ok({"change", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\n"
                                              "Description:\n\tshelved work\n");
    const size_t at = made.out.find("Change ");
    if (at == std::string::npos) return "";
    const std::string change = made.out.substr(at + 7, made.out.find(' ', at + 7) - at - 7);
    Ok({"reopen", "-c", change, "//..."});
    return change;
  }
  // A contact of the kind: a command forwarded or served by the broker, or
  // a start.
  QxResult Contact(const std::string& kind) {
    QxResult r;
    if (kind == "start")
      EXPECT_TRUE(StartSeam(&r)) << r.out << r.err;
    else if (kind == "fstat")
      r = Sandboxed({"fstat", "-m1", "//..."});
    else
      r = Sandboxed({kind});
    return r;
  }
  // The record of alice's shelve through alice-ws.
  std::string ShelveRecord() const { return sbRoot + "/qxsandbox.shelve.alice@alice-ws.note"; }
  // A shelve of the change cut (the broker's group killed) once its
  // callback has opened the first file in the twin.
  void CutShelveInItsCentralEdit(const std::string& change, QxResult* cut) {
    bool reached = false;
    *cut = CutCommand({"shelve", "-c", change}, 1, "cent:edit", "cent", true, Victim::Broker, &reached);
    ASSERT_TRUE(reached) << cut->out << cut->err;
  }
  // Prepared, the files in a change, and its shelve cut so.
  void ShelveOfAChangeCut(std::string* change, QxResult* cut) {
    ASSERT_NO_FATAL_FAILURE(Prepared());
    *change = InAChange();
    ASSERT_FALSE(change->empty());
    ASSERT_NO_FATAL_FAILURE(CutShelveInItsCentralEdit(*change, cut));
  }
  // The change shelved again, forced: one twin of it on central.
  void ExpectShelvedAgainWithOneTwin(const std::string& change) {
    const QxResult again = Ok({"shelve", "-f", "-c", change});
    EXPECT_TRUE(Contains(again.out, "shelved")) << again.out << again.err;
    size_t twins = 0;
    for (const auto& r : CentralRecords({"changes", "-s", "pending"}))
      twins += r.count("client") && r.at("client").rfind("qxsandbox-", 0) == 0;
    EXPECT_EQ(twins, 1u);
  }
  // Whether the local server holds the counter.
  bool LocalCounter(const std::string& name) {
    for (const auto& r : LocalRecords({"counters"}))
      if (r.count("counter") && r.at("counter") == name) return true;
    return false;
  }
  bool OnMirrorWithFilesOpen() {
    const auto client = LocalRecords({"client", "-o"});
    return !client.empty() && client.front().count("Stream") && client.front().at("Stream") == "//streams/main" &&
           !LocalRecords({"opened"}).empty();
  }
};

TEST_F(KillPointSweep, SubmitToCentral) {
  Row row;
  row.name = "submit";
  row.prepare = [](SweepTest& t) { static_cast<KillPointSweep&>(t).CopiedUp(); };
  row.command = {"submit", "-d", "up from dev"};
  row.retry = [](SweepTest& t) {
    KillPointSweep& s = static_cast<KillPointSweep&>(t);
    // A refused submit left the files in its numbered change, as the
    // local server says: that change is submitted again.
    for (const auto& c : s.LocalRecords({"changes", "-s", "pending", "-c", "alice-ws"}))
      if (c.count("change") && !s.LocalRecords({"opened", "-c", c.at("change")}).empty())
        return s.Sandboxed({"submit", "-c", c.at("change")});
    if (!s.OnMirrorWithFilesOpen()) {
      const QxResult up = s.Sandboxed({"copyup"});
      if (up.status != 0) return up;
    }
    return s.Sandboxed({"submit", "-d", "up from dev"});
  };
  row.workspaceOf = UnderMain;
  // The workspace is on the mirror, where nothing is opened by hand.
  row.ownClient = "alice-ws2";
  row.ownStream = "//streams/dev";
  row.ciCuts = {
      {"cent:change#2", true, Victim::CentralKilled},
      {"cent:edit", true, Victim::CentralStopped},
      {"cent:edit", true, Victim::Broker},
      {"cent:submit", true, Victim::CentralKilled},
      {"fwd:submit", false, Victim::LocalServer},
      {"sand_p:merge", false, Victim::LocalServer},
      // The local submit's own work, its trigger waiting on central.
      {"fwd:submit", false, Victim::LocalCall},
      // A cut with the copy's files open on central, then a second as the
      // start's settle takes them back: central killed there.
      {"cent:edit", true, Victim::Broker, 0, {{"cent:revert", false, Victim::CentralKilled}}},
      // A cut once central committed the copy, then a second in the
      // start's settle: the local server killed in the pull that brings
      // the change down, the settle killed before it tells what it
      // found, a second user's contact while it merges down.
      {"cent:submit", true, Victim::Broker, 0,
       {{"sand_p:copy", false, Victim::LocalServer},
        {"root:tell", false, Victim::Broker},
        {"sand_p:merge", false, Victim::SecondUser}}},
      // Central's reply to the copy's submit lost, then central stopped as
      // the settle that finds the change submitted pulls it: nothing may
      // say the sandbox is up to date until the pull has brought it.
      {"cent:submit", true, Victim::CentralKilled, 0, {{"sand_p:stream", false, Victim::CentralStopped}}},
      // The submit's record the cut with the copy's files open on central
      // left, unreadable before the settle: kept and named, nothing of it
      // settled, until it can be read.
      {"cent:edit", true, Victim::Broker, 0, {}, Damage::Unreadable},
      // That record damaged by field and by line, one damage at a time:
      // each kept and named or settled, the user's change untouched.
      {"cent:edit", true, Victim::Broker, 0, {}, Damage::Fields},
      // Central's reply to the submit lost with central killed: the record
      // of the central change to check, damaged by field and by line.
      {"cent:submit", true, Victim::CentralKilled, 0, {}, Damage::Fields},
  };
  row.secondUser = true;
  RunRow(row);
}

TEST_F(KillPointSweep, ShelveToCentral) {
  Row row;
  row.name = "shelve";
  row.prepare = [](SweepTest& t) {
    KillPointSweep& s = static_cast<KillPointSweep&>(t);
    s.CopiedUp();
    // The copied files in a change of their own, as a user shelves them.
    const QxResult made = s.Ok({"change", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\n"
                                                  "Description:\n\tshelved work\n");
    const size_t at = made.out.find("Change ");
    ASSERT_NE(at, std::string::npos) << made.out;
    s.values["change"] = made.out.substr(at + 7, made.out.find(' ', at + 7) - at - 7);
    s.Ok({"reopen", "-c", s.values["change"], "//..."});
  };
  row.command = {"shelve", "-c", "{change}"};
  row.retry = [](SweepTest& t) { return t.Sandboxed(t.Filled({"shelve", "-f", "-c", "{change}"})); };
  row.workspaceOf = UnderMain;
  // The workspace is on the mirror, where nothing is opened by hand.
  row.ownClient = "alice-ws2";
  row.ownStream = "//streams/dev";
  row.ciCuts = {
      {"cent:change#2", true, Victim::CentralStopped},
      {"cent:edit", true, Victim::Broker},
      // The record that cut left damaged by field and by line, one damage
      // at a time: each kept and named or settled.
      {"cent:edit", true, Victim::Broker, 0, {}, Damage::Fields},
      {"cent:shelve", true, Victim::CentralKilled},
      {"cent:revert", false, Victim::CentralStopped},
      {"fwd:shelve", true, Victim::Broker},
      // The twin's number put on the local change.
      {"sand_u:change", true, Victim::LocalServer},
      {"sand_u:change#2", false, Victim::LocalCall},
  };
  RunRow(row);
}

// A shelve to central cut while its twin has the files open (the broker's
// group killed): the twin is taken back at the start, nothing of the
// sandbox's stays open on central, and the submit the user makes after
// tidying the change sends the content the workspace holds, the edit.
TEST_F(KillPointSweep, AShelveCutWhileItsTwinHoldsOpenFilesLeavesTheEditToSubmit) {
  std::string change;
  QxResult cut;
  ASSERT_NO_FATAL_FAILURE(ShelveOfAChangeCut(&change, &cut));
  EXPECT_NE(cut.status, 0);
  QxResult started;
  ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
  EXPECT_EQ(CentralLeft(), "");
  Sandboxed({"shelve", "-d", "-c", change});
  Ok({"reopen", "-c", "default", "//..."});
  Ok({"change", "-d", change});
  const QxResult submitted = Ok({"submit", "-d", "after the cut shelve"});
  EXPECT_TRUE(Contains(submitted.out, "submitted.")) << submitted.out << submitted.err;
  for (const auto& f : SweepFiles(FileCount(), "edited in dev")) {
    EXPECT_EQ(ReadFile("ws/" + f.first), f.second);
    EXPECT_EQ(Central({"print", "-q", "//depot/main/" + f.first}).out, f.second) << f.first;
  }
  EXPECT_EQ(CentralLeft(), "");
}

// A shelve to central cut (the broker's group killed) once its callback
// has told the user's command that the copy began: what the two told each
// other is in the shelve's record alone, naming the change and the mirror,
// and the local server keeps nothing of it; the start and the next contact
// take the twin back and the record goes.
TEST_F(KillPointSweep, AShelveCutOnceItsCallbackToldTheCopyLeavesItsRecordOnly) {
  std::string change;
  QxResult cut;
  ASSERT_NO_FATAL_FAILURE(ShelveOfAChangeCut(&change, &cut));
  EXPECT_FALSE(LocalCounter("qxsandbox_shelve_alice_alice-ws")) << "left on the local server";
  std::ifstream in(ShelveRecord());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(Contains(text.str(), "\nlocal " + change + "\n")) << text.str();
  EXPECT_TRUE(Contains(text.str(), "\nmirror //streams/main\n")) << text.str();
  ASSERT_NE(CentralLeft(), "");
  QxResult started;
  ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
  Contact("opened");
  EXPECT_EQ(CentralLeft(), "");
  EXPECT_FALSE(API::File::Exists(ShelveRecord()));
}

// An older broker kept what a shelve and its callback told each other in a
// counter of the local server. One a cut shelve left, beside the older
// mark or alone, is read once into the shelve's record by the start and
// deleted; the next contact takes the twin back, and nothing of it stays.
TEST_F(KillPointSweep, AnOlderBrokersShelveCounterIsSettledOnce) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  const std::string change = InAChange();
  ASSERT_FALSE(change.empty());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  const std::string counter = "qxsandbox_shelve_alice_alice-ws";
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "with the older mark" : "alone");
    ASSERT_NO_FATAL_FAILURE(Restore());
    QxResult cut;
    ASSERT_NO_FATAL_FAILURE(CutShelveInItsCentralEdit(change, &cut));
    ASSERT_NE(CentralLeft(), "");
    // As the older broker left it: its counter, its mark or none.
    ASSERT_EQ(unlink(ShelveRecord().c_str()), 0);
    if (marked) std::ofstream(sbRoot + "/qxsandbox.submit.alice@alice-ws.shelve") << "alice\nalice-ws\n";
    const QxResult set = ViaLocal({"counter", counter, "act_none - //streams/main -c " + change});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    QxResult started;
    ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
    EXPECT_FALSE(LocalCounter(counter)) << "the start left the older counter";
    Contact("opened");
    EXPECT_EQ(CentralLeft(), "");
    EXPECT_FALSE(LocalCounter(counter));
    EXPECT_FALSE(API::File::Exists(ShelveRecord()));
    EXPECT_FALSE(API::File::Exists(sbRoot + "/qxsandbox.submit.alice@alice-ws.shelve"));
    ExpectShelvedAgainWithOneTwin(change);
  }
}

// A shelve to central cut once its twin is made and before a file is in
// it, by a central stop or a broker kill: the next contact, whichever kind
// it is, takes the empty twin back, and the shelve run again gets one twin.
TEST_F(KillPointSweep, AShelveCutBeforeItsTwinHoldsAFileLeavesNoTwinAfterTheNextContact) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  const std::string change = InAChange();
  ASSERT_FALSE(change.empty());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  struct Case {
    Victim victim;
    const char* contact;
  };
  const Case cases[] = {{Victim::CentralStopped, "opened"}, {Victim::CentralKilled, "info"}, {Victim::Broker, "start"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VictimName(c.victim)) + ", then " + c.contact);
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    // A new change's form, then the change made.
    const QxResult cut = CutCommand({"shelve", "-c", change}, 2, "cent:change", "cent", true, c.victim, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    ASSERT_NE(CentralLeft(), "");
    Contact(c.contact);
    EXPECT_EQ(CentralLeft(), "");
    ExpectShelvedAgainWithOneTwin(change);
  }
}

// A submit cut after the central server committed its copy, the reply lost
// with the central server (killed): the user is told what is known, and the
// next contact of any kind finds the change in, pulls it and merges it down
// as the sweep would, so the next copy up is not refused.
TEST_F(KillPointSweep, ALostCentralReplyIsToldAsSuchAndTheNextContactFinishesTheSubmit) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  for (const char* contact : {"opened", "info", "switch"}) {
    SCOPED_TRACE(contact);
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    const QxResult cut =
        CutCommand({"submit", "-d", "up from dev"}, 1, "cent:submit", "cent", true, Victim::CentralKilled, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    EXPECT_NE(cut.status, 0);
    EXPECT_TRUE(Contains(cut.err, " may have been submitted; the next contact will check.")) << cut.out << cut.err;
    EXPECT_FALSE(Contains(cut.out + cut.err, "it will be removed")) << cut.out << cut.err;
    const QxResult r = Contact(contact);
    EXPECT_TRUE(Contains(r.out + r.err, " was submitted to the central server; the sandbox has been brought up to date."))
        << r.out << r.err;
    for (const auto& f : SweepFiles(FileCount(), "edited in dev"))
      ASSERT_EQ(Central({"print", "-q", "//depot/main/" + f.first}).out, f.second) << f.first;
    EXPECT_EQ(CentralLeft(), "");
    // Merged down: dev's parent brings nothing, and a copy up finds dev in
    // step with it.
    EXPECT_EQ(LocalRecords({"merge", "-n", "-r", "-S", "//streams/dev"}).size(), 0u);
    const QxResult up = Sandboxed({"copyup"});
    EXPECT_FALSE(Contains(up.out + up.err, "must merge from parent stream")) << up.out << up.err;
  }
}

// A submit cut with its copy's files open on central, by a central stop
// (the user's command outlives it) or a broker kill (a start is the next
// contact): every kind of contact, forwarded or the broker's own, takes the
// copy back, so that another user's lock of those files goes through.
TEST_F(KillPointSweep, EveryContactTakesBackWhatACutSubmitLeftOnCentral) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  const std::string file = "//depot/main/" + SweepFiles(1, "").front().first;
  struct Case {
    const char* contact;
    Victim victim;
  };
  const Case cases[] = {{"start", Victim::Broker},
                        {"changes", Victim::CentralStopped},
                        {"info", Victim::CentralKilled},
                        {"fstat", Victim::CentralStopped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contact);
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    const QxResult cut =
        CutCommand({"submit", "-d", "up from dev"}, 1, "cent:edit", "cent", true, c.victim, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    ASSERT_NE(CentralLeft(), "") << cut.out << cut.err;
    Contact(c.contact);
    EXPECT_EQ(CentralLeft(), "");
    const QxResult locked = Central({"edit", file});
    EXPECT_EQ(locked.status, 0) << locked.out << locked.err;
    const QxResult lock = Central({"lock", file});
    EXPECT_EQ(lock.status, 0) << lock.out << lock.err;
    EXPECT_FALSE(Contains(lock.out + lock.err, "already locked")) << lock.out << lock.err;
    Central({"revert", file});
  }
}

// A submit to central cut with its copy's files open there (the broker's
// group killed) leaves the submit's record; one whose central change could
// not be checked (central killed with the reply to its submit) leaves the
// workspace's record of central changes left. Either put out of reach (a
// link in its place), the record is kept and named with its cure at every
// contact, and nothing it names is settled: the copy stays on central, the
// mirror change pending, and no answer is told. Whole again, the next
// contact settles it and says what became of the submit.
TEST_F(KillPointSweep, ASubmitsRecordOutOfReachIsKeptAndNamedAndNothingOfItSettled) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  struct Case {
    const char* name;
    const char* step;
    Victim victim;
    const char* record;
    const char* cure;
    const char* answer;
  };
  const Case cases[] = {
      {"the submit's record", "cent:edit", Victim::Broker, "qxsandbox.submit.alice@alice-ws.note",
       "To see to it by hand: a submit of workspace alice-ws may have left its change pending",
       "Nothing reached the central server; run copyup and submit again."},
      {"its central changes left", "cent:submit", Victim::CentralKilled, "qxsandbox.centralleft.alice@alice-ws.note",
       "To see to it by hand: central changes of submits of workspace alice-ws were left to be checked",
       " was submitted to the central server; the sandbox has been brought up to date."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    const QxResult cut = CutCommand({"submit", "-d", "up from dev"}, 1, c.step, "cent", true, c.victim, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    const std::string record = sbRoot + "/" + c.record;
    const std::string whole = ReadFile("ws/.qxsandbox/" + std::string(c.record));
    ASSERT_NE(whole, "") << cut.out << cut.err;
    WriteFile("record.copy", whole);
    ASSERT_EQ(unlink(record.c_str()), 0);
    ASSERT_EQ(symlink(Path("record.copy").c_str(), record.c_str()), 0);
    const World atCut = Capture();
    const std::string centralAtCut = CentralLeft();
    std::vector<QxResult> contacts;
    if (c.victim == Victim::Broker) {
      QxResult started;
      ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
      contacts.push_back(started);
    }
    contacts.push_back(Contact("opened"));
    contacts.push_back(Contact("info"));
    for (const QxResult& r : contacts) {
      const std::string said = r.out + r.err;
      EXPECT_TRUE(Contains(said, record + " of a submit cut short cannot be read (")) << said;
      EXPECT_TRUE(Contains(said, c.cure)) << said;
      EXPECT_FALSE(Contains(said, c.answer)) << said;
    }
    struct stat now;
    ASSERT_EQ(lstat(record.c_str(), &now), 0) << "the record is gone";
    EXPECT_TRUE(S_ISLNK(now.st_mode));
    EXPECT_EQ(Capture().Differences(atCut), "");
    EXPECT_EQ(CentralLeft(), centralAtCut);
    ASSERT_EQ(unlink(record.c_str()), 0);
    WriteFile("ws/.qxsandbox/" + std::string(c.record), whole);
    const QxResult settled = Contact("opened");
    EXPECT_TRUE(Contains(settled.out + settled.err, c.answer)) << settled.out << settled.err;
    EXPECT_EQ(CentralLeft(), "");
    EXPECT_NE(access(record.c_str(), F_OK), 0);
  }
}

// A submit cut once its copy opened a file on central leaves its record
// naming that central change; the record made to name instead a central
// change that is no copy of the sandbox's (another client's holding a
// file, the sandbox's central client's twin of a shelf) is damaged: kept
// as it is and named at the start and the next contact, that change left
// pending as it was, nothing said of it as submitted or taken back.
TEST_F(KillPointSweep, ASubmitsRecordNamingACentralChangeNotItsCopyIsNamedAndTheChangeLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  bool reached = false;
  const QxResult cut = CutCommand({"submit", "-d", "up from dev"}, 1, "cent:edit", "cent", true, Victim::Broker, &reached);
  ASSERT_TRUE(reached) << cut.out << cut.err;
  const std::string name = "qxsandbox.submit.alice@alice-ws.note";
  const std::string record = sbRoot + "/" + name;
  const std::string whole = ReadFile("ws/.qxsandbox/" + name);
  const size_t line = whole.find("\ncentral ");
  ASSERT_NE(line, std::string::npos) << whole;
  const size_t number = whole.find(' ', whole.find(' ', line + 1) + 1) + 1;
  const std::string copy = whole.substr(number, whole.find('\n', number) - number);
  std::string sandboxClient;
  for (const auto& c : CentralRecords({"changes", "-s", "pending"}))
    if (c.at("change") == copy) sandboxClient = c.at("client");
  ASSERT_NE(sandboxClient, "") << whole;
  bool started = false;
  for (const NotOwnCopy& c : NotOwnCopies(sandboxClient)) {
    SCOPED_TRACE(c.name);
    const std::string change = MakeCentralChange(c, "d00/f000.txt");
    ASSERT_NE(change, "");
    const std::string text = whole.substr(0, number) + change + whole.substr(whole.find('\n', number));
    WriteFile("ws/.qxsandbox/" + name, text);
    std::vector<QxResult> contacts;
    ASSERT_TRUE(StartSeamOnce(&started, &contacts)) << contacts.back().out << contacts.back().err;
    contacts.push_back(Contact("opened"));
    for (const QxResult& r : contacts) {
      const std::string said = r.out + r.err;
      EXPECT_TRUE(Contains(said, record + " of a submit cut short is damaged (change " + change +
                                     " it names is not one its command made)"))
          << said;
      EXPECT_FALSE(Contains(said, "Central change " + change)) << said;
      EXPECT_FALSE(Contains(said, "submitted to the central server")) << said;
    }
    EXPECT_EQ(ReadFile("ws/.qxsandbox/" + name), text);
    const auto held = CentralRecords({"describe", "-s", change});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].at("status"), "pending");
    EXPECT_EQ(held[0].at("client"), c.client);
    if (c.client == "cws") {
      EXPECT_TRUE(Contains(Central({"opened", "-c", change}).out, "//depot/main/d00/f000.txt"));
    }
  }
}

// A submit to central cut once central committed its copy (the broker's
// group killed with the reply in), then the settle of its record cut by
// the local server killed as it brings the sandbox up to date (the pull's
// copy, the merge down, the switch back; and two of them one settle after
// the other): whichever contact settles next finds what central holds in
// the record, not in the mirror change the first settle had taken, tells
// the user that the change was submitted, and ends with the workspace back
// on dev and no change of it left pending.
TEST_F(KillPointSweep, ASettleCutAfterItFoundTheAnswerStillTellsItAndEndsAsTheSubmit) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  struct Case {
    const char* name;
    std::vector<const char*> cuts;  // a step of a settle each, in turn
  };
  const Case cases[] = {
      {"in the pull", {"sand_p:copy"}},
      {"in the merge down", {"sand_p:merge"}},
      {"in the switch back", {"sand_u:sync"}},
      {"in the pull, then in the merge down", {"sand_p:copy", "sand_p:merge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restore());
    bool reached = false;
    QxResult cut = CutCommand({"submit", "-d", "up from dev"}, 1, "cent:submit", "cent", true, Victim::Broker, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    std::string said;
    for (const char* step : c.cuts) {
      // The first settle of the record, whichever contact makes it.
      const auto contacts = [&] {
        QxResult started, opened;
        StartSeam(&started);
        opened = Sandboxed({"opened"});
        said += started.out + started.err + opened.out + opened.err;
        return opened;
      };
      const std::string name = step;
      reached = false;
      CutWhile(contacts, 1, name, name.substr(0, name.find(':')), Where::Request, false, 0, Victim::LocalServer,
               &reached);
      ASSERT_TRUE(reached) << step << ": " << said;
    }
    for (int i = 0; i < 2; ++i) {
      QxResult started;
      ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
      const QxResult opened = Sandboxed({"opened"});
      said += started.out + started.err + opened.out + opened.err;
    }
    EXPECT_TRUE(Contains(said, " was submitted to the central server; the sandbox has been brought up to date.")) << said;
    for (const auto& f : SweepFiles(FileCount(), "edited in dev"))
      ASSERT_EQ(Central({"print", "-q", "//depot/main/" + f.first}).out, f.second) << f.first;
    const auto client = LocalRecords({"client", "-o"});
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(client.front().count("Stream") ? client.front().at("Stream") : "", "//streams/dev");
    EXPECT_TRUE(LocalRecords({"changes", "-s", "pending"}).empty());
    EXPECT_EQ(LocalRecords({"merge", "-n", "-r", "-S", "//streams/dev"}).size(), 0u);
    EXPECT_EQ(CentralLeft(), "");
    for (const std::string& r : RootRecords()) EXPECT_EQ(r.find(".note"), std::string::npos) << r;
  }
}

// With a second user in the sandbox the start knows of no user it could
// be, and still settles every record as the workspace it names: a submit
// and a shelve of alice's cut with their copies on central (the broker's
// group killed) are taken back by the start alone. Bob's contacts after
// say what they say without her; what the start did is said to her at her
// next contact, and then nothing of it is kept.
TEST_F(KillPointSweep, AStartSettlesEveryRecordWhateverUsersTheSandboxHas) {
  ASSERT_NO_FATAL_FAILURE(CopiedUp());
  ASSERT_TRUE(AliceTicketForLocalPort());
  ASSERT_NO_FATAL_FAILURE(AddSecondUser("//streams/dev"));
  const QxResult bobBefore = AsBob({"opened"});
  ASSERT_EQ(bobBefore.status, 0) << bobBefore.out << bobBefore.err;
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  struct Case {
    const char* name;
    bool shelve;
    const char* said;
  };
  const Case cases[] = {{"a submit", false, "Nothing reached the central server; run copyup and submit again."},
                        {"a shelve", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Restore());
    std::vector<std::string> command = {"submit", "-d", "up from dev"};
    std::string change;
    if (c.shelve) {
      change = InAChange();
      ASSERT_FALSE(change.empty());
      command = {"shelve", "-c", change};
    }
    bool reached = false;
    const QxResult cut = CutCommand(command, 1, "cent:edit", "cent", true, Victim::Broker, &reached);
    ASSERT_TRUE(reached) << cut.out << cut.err;
    ASSERT_NE(CentralLeft(), "");
    QxResult started;
    ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
    EXPECT_EQ(CentralLeft(), "") << started.out << started.err;
    EXPECT_TRUE(Contains(started.out + started.err, c.said)) << started.out << started.err;
    // Only what the start said, kept for alice.
    for (const std::string& r : RootRecords())
      EXPECT_TRUE(r.find(".note") == std::string::npos || r == "qxsandbox.tell.alice@alice-ws.note") << r;
    const QxResult bob = AsBob({"opened"});
    EXPECT_EQ(bob.out, bobBefore.out);
    EXPECT_EQ(bob.err, bobBefore.err);
    const QxResult told = Sandboxed({"opened"});
    EXPECT_TRUE(Contains(told.out + told.err, c.said)) << told.out << told.err;
    for (const std::string& r : RootRecords()) EXPECT_EQ(r.find(".note"), std::string::npos) << r;
    // Only the change alice was shelving is pending, hers.
    const auto pending = LocalRecords({"changes", "-s", "pending"});
    EXPECT_EQ(pending.size(), c.shelve ? 1u : 0u);
    if (c.shelve && !pending.empty()) {
      EXPECT_EQ(pending.front().at("change"), change);
    }
  }
}

// A submit whose central reply was lost (central killed) cannot write the
// record that would have its central change checked later (a link in the
// place of that record's lock): the submit refuses as any record's write
// does, naming the root, rather than promise a check nothing records; its
// own record, which names the change, stays, and the next contact finds
// the change submitted, says so and brings the sandbox up to date.
TEST_F(KillPointSweep, ACentralChangeLeftThatCannotBeRecordedIsSaidAndTheSubmitsRecordKept) {
  ASSERT_NO_FATAL_FAILURE(Prepared());
  const std::string lock = sbRoot + "/qxsandbox.centralleft.alice@alice-ws.lock";
  ASSERT_EQ(symlink(Path("nowhere").c_str(), lock.c_str()), 0);
  bool reached = false;
  const QxResult cut =
      CutCommand({"submit", "-d", "up from dev"}, 1, "cent:submit", "cent", true, Victim::CentralKilled, &reached);
  ASSERT_TRUE(reached) << cut.out << cut.err;
  EXPECT_NE(cut.status, 0);
  EXPECT_TRUE(Contains(cut.out + cut.err, "The qxsandbox directory " + sbRoot + " cannot be written")) << cut.out << cut.err;
  EXPECT_FALSE(Contains(cut.out + cut.err, "the next contact will check")) << cut.out << cut.err;
  EXPECT_EQ(access((sbRoot + "/qxsandbox.submit.alice@alice-ws.note").c_str(), F_OK), 0);
  const QxResult next = Contact("opened");
  EXPECT_TRUE(Contains(next.out + next.err, " was submitted to the central server; the sandbox has been brought up to date."))
      << next.out << next.err;
  for (const auto& f : SweepFiles(FileCount(), "edited in dev"))
    ASSERT_EQ(Central({"print", "-q", "//depot/main/" + f.first}).out, f.second) << f.first;
  EXPECT_EQ(LocalRecords({"merge", "-n", "-r", "-S", "//streams/dev"}).size(), 0u);
  EXPECT_EQ(CentralLeft(), "");
  for (const std::string& r : RootRecords()) EXPECT_EQ(r.find(".note"), std::string::npos) << r;
}

}  // namespace
