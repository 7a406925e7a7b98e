// Writers at once on one qxd: each pair is made to overlap on purpose. The
// first is held inside its commit (its redo file in place) by a hold point,
// the second started then; what each was told, and what the depot and each
// workspace hold after, are what a run of the two one after the other
// gives. The hold points exist in debug builds only.

#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "tests/e2e/e2edepot.h"

namespace {

#ifdef QX_CRASH_POINTS

// The writers, each in a workspace of its own user, on files of its own.
enum Kind { kSubmit, kResolveTheirs, kLabelIn, kChangeIn, kTag, kLabelsync, kShelve, kTakeBranch, kTakeDelete };

struct Writer {
  Kind kind;
  const char* name;
  const char* user;
  std::vector<std::string> command;
  std::string input;
  // A command whose output shows the writer's work stood, and that output.
  std::vector<std::string> check;
  const char* holds;
};

const Writer kWriters[] = {
    {kSubmit, "submit", "alice", {"submit", "-d", "held"}, "", {"print", "-q", "//depot/a.txt"}, "alice's\n"},
    {kResolveTheirs, "resolve -at", "bob", {"resolve", "-at", "b.txt"}, "", {"resolve", "-n"}, ""},
    {kLabelIn, "label -i", "carol", {"label", "-i"}, "Label: rel\nOwner: carol\nView:\n\t//depot/...\n",
     {"labels"}, "Label rel "},
    {kChangeIn, "change -i", "carol", {"change", "-i"}, "", {"changes", "-l", "-s", "pending"}, "\trenamed\n"},
    {kTag, "tag", "carol", {"tag", "-l", "tagged", "//depot/c.txt"}, "", {"files", "//depot/...@tagged"},
     "//depot/c.txt#1"},
    {kLabelsync, "labelsync", "carol", {"labelsync", "-l", "synced", "//depot/c.txt"}, "",
     {"files", "//depot/...@synced"}, "//depot/c.txt#1"},
    {kShelve, "shelve", "dave", {"shelve", "-c", "CHANGE"}, "", {"describe", "-S", "-s", "CHANGE"},
     "//depot/d.txt#1 edit"},
    // A branch or a delete decision of bob's, theirs taken.
    {kTakeBranch, "resolve -at of a branch", "bob", {"resolve", "-at", "e.txt"}, "", {"resolve", "-n"}, ""},
    {kTakeDelete, "resolve -at of a delete", "bob", {"resolve", "-at", "e.txt"}, "", {"resolve", "-n"}, ""},
};

const char kRefused[] = "Changes not made";

// How many times a run was told its commit waits for another's, within
// the bound.
int ToldItWaits(const QxResult& r, int seconds) {
  const std::string told = "Waiting for another command to finish writing its changes (db.redo) before this "
                           "one's are written: at most " + std::to_string(seconds) + " seconds.\n";
  const std::string all = r.out + r.err;
  int n = 0;
  for (size_t at = all.find(told); at != std::string::npos; at = all.find(told, at + told.size())) ++n;
  return n;
}

class ConcurrencyTest : public DepotTest {
 protected:
  void SetUp() override {
    hold = dir.path() + "/hold";
    ASSERT_EQ(mkdir(hold.c_str(), 0700), 0);
    setenv("QX_HOLD_DIR", hold.c_str(), 1);
    DepotTest::SetUp();
    for (const char* file : {"//depot/a.txt", "//depot/b.txt", "//depot/c.txt", "//depot/d.txt"})
      Submit(file, "one\n");
  }
  void TearDown() override {
    DepotTest::TearDown();
    unsetenv("QX_HOLD_DIR");
  }

  QxOptions Of(const Writer& w) {
    QxOptions o = In(std::string("ws-") + w.user);
    o.user = w.user;
    o.input = w.input;
    return o;
  }
  std::vector<std::string> Command(const std::vector<std::string>& c) {
    std::vector<std::string> out;
    for (const std::string& word : c) out.push_back(word == "CHANGE" ? change : word);
    return out;
  }
  QxResult Ok(const std::vector<std::string>& command, const QxOptions& o) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  std::string NewChange(const QxOptions& o, const char* description) {
    QxOptions form = o;
    form.input = std::string("Change:\tnew\n\nDescription:\n\t") + description + "\n";
    QxResult r = Ok({"change", "-i"}, form);
    const size_t at = r.out.find("Change ");
    return at == std::string::npos ? "" : std::to_string(std::atoi(r.out.c_str() + at + 7));
  }

  // What the writer needs before it runs.
  void Ready(const Writer& w) {
    QxOptions o = UserWorkspace(std::string("ws-") + w.user, w.user);
    switch (w.kind) {
      case kSubmit:
        Ok({"sync", "//depot/a.txt"}, o);
        Ok({"edit", "a.txt"}, o);
        WriteFile("ws-alice/a.txt", "alice's\n");
        break;
      case kResolveTheirs:
        Ok({"sync", "//depot/b.txt"}, o);
        Ok({"edit", "b.txt"}, o);
        WriteFile("ws-bob/b.txt", "bob's\n");
        Submit("//depot/b.txt", "theirs\n");
        Ok({"sync", "//depot/b.txt"}, o);
        break;
      case kChangeIn: {
        change = NewChange(o, "first");
        ASSERT_FALSE(change.empty());
        input = "Change:\t" + change + "\n\nClient:\tws-carol\n\nUser:\tcarol\n\nStatus:\tpending\n\n"
                "Description:\n\trenamed\n";
        break;
      }
      case kLabelsync: {
        QxOptions form = o;
        form.input = "Label: synced\nOwner: carol\nView:\n\t//depot/...\n";
        Ok({"label", "-i"}, form);
        Ok({"sync", "//depot/c.txt"}, o);
        break;
      }
      case kTag:
        Ok({"sync", "//depot/c.txt"}, o);
        break;
      case kShelve:
        Ok({"sync", "//depot/d.txt"}, o);
        change = NewChange(o, "shelf");
        ASSERT_FALSE(change.empty());
        Ok({"edit", "-c", change, "d.txt"}, o);
        WriteFile("ws-dave/d.txt", "dave's\n");
        break;
      case kTakeBranch:
      case kTakeDelete:
        Decision(w.kind == kTakeBranch, decisionType, o);
        break;
      case kLabelIn:
        break;
    }
  }
  // bob's e.txt opened at #1 and changed; #2, theirs (a delete for the
  // delete decision), and the decision to make, as integrate leaves one.
  void Decision(bool branch, int type, const QxOptions& o) {
    Submit("//depot/e.txt", "one\n", type);
    Ok({"sync", "//depot/e.txt"}, o);
    Submit("//depot/e.txt", branch ? "theirs\n" : nullptr, type);
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = "//ws-bob/e.txt";
      w.WOdfile = "//depot/e.txt";
      w.WOclient = "ws-bob";
      w.WOuser = "bob";
      w.WOaction = branch ? DmtActInteg : DmtActEdit;
      w.WOhrev = w.WOwrev = 1;
      dm.PutWorking(w, &e);
      if (e.Test()) return;
      DmrResolve r;
      r.Init(StrRef("//depot/e.txt"), StrRef("//ws-bob/e.txt"));
      r.RSsfrev = 1;
      r.RSefrev = 2;
      r.RSstate = branch ? 16 : 64;  // the branch or the delete to decide
      r.RSbfile = "//depot/e.txt";
      r.RSbrev = 1;
      dm.PutResolve(r, &e);
    });
    // Read-only, as sync left it: theirs may replace it.
    chmod(Path("ws-bob/e.txt").c_str(), 0644);
    WriteFile("ws-bob/e.txt", "bob's\n");
    chmod(Path("ws-bob/e.txt").c_str(), 0444);
  }
  QxOptions Run(const Writer& w) {
    QxOptions o = Of(w);
    if (w.kind == kChangeIn) o.input = input;
    return o;
  }
  void ExpectStood(const Writer& w, const QxResult& r) {
    EXPECT_EQ(r.status, 0) << w.name << ": " << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(kRefused), std::string::npos) << w.name << ": " << r.out << r.err;
    QxResult c = Qx(Command(w.check), Of(w));
    EXPECT_NE(c.out.find(w.holds), std::string::npos) << w.name << " left: " << c.out << c.err;
    if (w.kind == kResolveTheirs) {
      EXPECT_EQ(c.out + c.err, "No file(s) to resolve.\n");
      EXPECT_EQ(ReadFile("ws-bob/b.txt"), "theirs\n");
    }
  }

  // The first writer readied, started and held inside its commit, then
  // the second readied and started.
  struct Started {
    std::future<QxResult> first, second;
  };
  Started StartHeld(const Writer& a, const Writer& b) {
    Ready(a);
    Ready(b);
    Started s;
    const QxOptions runA = Run(a), runB = Run(b);
    WriteFile("hold/hold.redo", "");
    s.first = std::async(std::launch::async, [this, c = Command(a.command), runA] { return Qx(c, runA); });
    EXPECT_TRUE(AppearsWithin("hold/held.redo", 60)) << a.name << " did not reach its commit";
    s.second = std::async(std::launch::async, [this, c = Command(b.command), runB] { return Qx(c, runB); });
    return s;
  }

  std::string hold, change, input;
  int decisionType = 0;  // the file type of a branch or delete decision's file
};

struct Pair {
  Kind first;   // held inside its commit
  Kind second;  // started then
};

// Writers of tables apart: the second reaches its commit while the first's
// is in db.redo, and waits for it.
const Pair kPairs[] = {
    {kSubmit, kLabelIn},        {kSubmit, kTag},    {kSubmit, kLabelsync},
    {kResolveTheirs, kLabelIn}, {kResolveTheirs, kChangeIn}, {kShelve, kLabelIn},
    {kLabelsync, kResolveTheirs},
};

class OverlapTest : public ConcurrencyTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(OverlapTest, TheSecondWriterWaitsForTheFirstsCommit) {
  const Writer& a = kWriters[GetParam().first];
  const Writer& b = kWriters[GetParam().second];
  Started started = StartHeld(a, b);
  std::future<QxResult>& first = started.first;
  std::future<QxResult>& second = started.second;
  // The second meets the first's redo file, or ends: it must not end.
  struct stat st;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool met = false;
  while (!(met = stat(Path("hold/at.redo-wait").c_str(), &st) == 0) &&
         second.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
  }
  const bool ended = second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  WriteFile("hold/go.redo", "");
  const QxResult ra = first.get(), rb = second.get();
  EXPECT_FALSE(ended) << b.name << " did not wait: " << rb.out << rb.err;
  EXPECT_TRUE(met) << b.name << " did not meet " << a.name << "'s commit";
  ExpectStood(a, ra);
  ExpectStood(b, rb);
  // The one that waited is told so, once.
  EXPECT_EQ(ToldItWaits(rb, 60), 1) << rb.out << rb.err;
}

// The first writer held until the second has met its redo file; then
// ended as ends says (killed, or let go once the second is told).
struct Overlap {
  QxResult first, second;
};

class RedoWaitTest : public ConcurrencyTest {
 protected:
  void TearDown() override {
    ConcurrencyTest::TearDown();
    unsetenv("QX_WAIT_BOUND");
  }
  Overlap Held(Kind firstKind, Kind secondKind, bool kill) {
    Started started = StartHeld(kWriters[firstKind], kWriters[secondKind]);
    std::future<QxResult>& first = started.first;
    std::future<QxResult>& second = started.second;
    EXPECT_TRUE(AppearsWithin("hold/at.redo-wait", 60));
    if (kill) {
      const pid_t holder = std::atoi(ReadFile("hold/held.redo").c_str());
      EXPECT_GT(holder, 0);
      if (holder > 0) ::kill(holder, SIGKILL);
    }
    Overlap o;
    o.second = second.get();
    WriteFile("hold/go.redo", "");
    o.first = first.get();
    return o;
  }
};

// A writer killed inside its commit: the one that waited for it is told
// its own changes were not made; the next command completes the dead
// writer's group (the redo file goes), and the refused one, run again,
// stands.
TEST_F(RedoWaitTest, AWriterKilledInsideItsCommitIsCompletedByTheNextCommand) {
  const Overlap o = Held(kSubmit, kLabelIn, true);
  EXPECT_NE(o.first.status, 0);
  EXPECT_EQ(o.second.status, 1);
  EXPECT_NE(o.second.err.find("Changes not made: db.redo holds the commit of a writer that stopped, which "
                              "the next command completes, so nothing of this one was written. Run the "
                              "command again."),
            std::string::npos)
      << o.second.out << o.second.err;
  struct stat st;
  EXPECT_EQ(stat(Path("root/db.redo").c_str(), &st), 0) << "the dead writer's group is not left";
  const Writer& b = kWriters[kLabelIn];
  EXPECT_EQ(Qx(b.check, Of(b)).out, "");
  EXPECT_NE(stat(Path("root/db.redo").c_str(), &st), 0) << "the dead writer's group is not completed";
  ExpectStood(b, Qx(b.command, Run(b)));
}

// A writer that stays inside its commit past the bound: the one waiting
// is told so, and nothing of it is written.
TEST_F(RedoWaitTest, AWaitPastItsBoundIsTold) {
  // The bound of the wait for another's commit, shortened.
  KillServer();
  setenv("QX_WAIT_BOUND", "3", 1);
  RestartServer();
  const Overlap o = Held(kSubmit, kLabelIn, false);
  ExpectStood(kWriters[kSubmit], o.first);
  EXPECT_EQ(o.second.status, 1);
  EXPECT_NE(o.second.err.find("Changes not made: another writer's commit held db.redo for more than 3 "
                              "seconds, so nothing of this one was written. Run the command again."),
            std::string::npos)
      << o.second.out << o.second.err;
  EXPECT_EQ(ToldItWaits(o.second, 3), 1) << o.second.out << o.second.err;
  const Writer& b = kWriters[kLabelIn];
  EXPECT_EQ(Qx(b.check, Of(b)).out, "");
}

// Two workspaces open one exclusive (+l) file at once, by edit, unshelve
// or integrate: the first is held after its decision, before it writes; the
// second opens it then. One holds it, the other is refused as it would be
// after the first, and its file is not left writable.
enum OpenKind { kEdit, kUnshelve, kIntegrate };

struct OpenWay {
  const char* name;
  const char* point;   // the hold point before its write
  const char* action;  // the action it opens the file for
};

const OpenWay kOpenWays[] = {
    {"edit", "open-write", "edit"}, {"unshelve", "unshelve-write", "edit"}, {"integrate", "integ-write", "integrate"}};

struct OpenPair {
  OpenKind first, second;
};

class ExclusiveOpenTest : public ConcurrencyTest, public ::testing::WithParamInterface<OpenPair> {
 protected:
  void SetUp() override {
    ConcurrencyTest::SetUp();
    const int kExclusive = 0x40;
    Submit("//depot/x.txt", "one\n", kExclusive);
    Submit("//depot/src/x.txt", "source\n", kExclusive);
  }
  // The user's workspace ready to open x.txt the way kind says.
  QxOptions Ready(OpenKind kind, const char* user) {
    QxOptions o = UserWorkspace(std::string("ws-") + user, user);
    Ok({"sync", "//depot/x.txt"}, o);
    if (kind == kUnshelve && shelf.empty()) {
      QxOptions c = UserWorkspace("ws-carol", "carol");
      Ok({"sync", "//depot/x.txt"}, c);
      shelf = NewChange(c, "shelf");
      Ok({"edit", "-c", shelf, "x.txt"}, c);
      WriteFile("ws-carol/x.txt", "carol's\n");
      Ok({"shelve", "-c", shelf}, c);
      Ok({"revert", "x.txt"}, c);
    }
    return o;
  }
  std::vector<std::string> Open(OpenKind kind) {
    if (kind == kEdit) return {"edit", "x.txt"};
    if (kind == kIntegrate) return {"integrate", "-i", "//depot/src/x.txt", "//depot/x.txt"};
    return {"unshelve", "-s", shelf};
  }
  std::string shelf;
};

TEST_P(ExclusiveOpenTest, OneOfTwoOpeningAtOnceHoldsIt) {
  const OpenPair p = GetParam();
  const QxOptions a = Ready(p.first, "alice"), b = Ready(p.second, "bob");
  const std::vector<std::string> openA = Open(p.first), openB = Open(p.second);
  const std::string point = kOpenWays[p.first].point;
  WriteFile("hold/hold." + point, "");
  std::future<QxResult> first = std::async(std::launch::async, [&] { return Qx(openA, a); });
  ASSERT_TRUE(AppearsWithin("hold/held." + point, 60)) << openA[0] << " did not reach its write";
  const QxResult second = Qx(openB, b);
  WriteFile("hold/go." + point, "");
  const QxResult r = first.get();

  const QxResult opened = Qx({"opened", "-a", "//depot/x.txt"}, a);
  EXPECT_EQ(opened.out, std::string("//depot/x.txt#1 - ") + kOpenWays[p.second].action +
                           " default change (text+l) by bob@ws-bob *exclusive*\n")
      << opened.out << opened.err;
  const std::string refused =
      std::string("//depot/x.txt - can't ") + kOpenWays[p.first].action + " exclusive file already opened";
  EXPECT_NE((r.out + r.err).find(refused), std::string::npos) << r.out << r.err;
  EXPECT_EQ((second.out + second.err).find("can't"), std::string::npos) << second.out << second.err;
  struct stat st;
  ASSERT_EQ(stat(Path("ws-alice/x.txt").c_str(), &st), 0);
  // The refused one's file is what its workspace has.
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the refused open left x.txt writable";
  EXPECT_EQ(ReadFile("ws-alice/x.txt"), "one\n");
  EXPECT_EQ(Qx({"have", "//depot/x.txt"}, a).out.substr(0, 17), "//depot/x.txt#1 -");
}

// A file made exclusive (+l) by a submit while one opens it (held after
// its look, before it writes), and opened then by another: the re-check
// before the write takes the new head's type, so one alone holds it.
TEST_F(ConcurrencyTest, AFileMadeExclusiveDuringAnOpenIsHeldByOne) {
  const QxOptions a = UserWorkspace("ws-alice", "alice"), b = UserWorkspace("ws-bob", "bob"),
                  c = UserWorkspace("ws-carol", "carol");
  for (const QxOptions* o : {&a, &b, &c}) Ok({"sync", "//depot/a.txt"}, *o);
  WriteFile("hold/hold.open-write", "");
  std::future<QxResult> first = std::async(std::launch::async, [&] { return Qx({"edit", "a.txt"}, a); });
  ASSERT_TRUE(AppearsWithin("hold/held.open-write", 60)) << "the edit did not reach its write";
  Ok({"edit", "-t", "text+l", "a.txt"}, c);
  Ok({"submit", "-d", "exclusive from now"}, c);
  Ok({"sync", "//depot/a.txt"}, b);
  Ok({"edit", "a.txt"}, b);
  WriteFile("hold/go.open-write", "");
  const QxResult r = first.get();
  EXPECT_NE((r.out + r.err).find("//depot/a.txt - can't edit exclusive file already opened"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(Qx({"opened", "-a", "//depot/a.txt"}, a).out,
            "//depot/a.txt#2 - edit default change (text+l) by bob@ws-bob *exclusive*\n");
  struct stat st;
  ASSERT_EQ(stat(Path("ws-alice/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the refused open left a.txt writable";
}

// A shelf shelved again while one unshelves it (held before it writes):
// the unshelve of the changed file is refused, and the workspace file goes
// back to the revision the workspace has.
TEST_F(ConcurrencyTest, AFileReshelvedDuringAnUnshelveIsPutBack) {
  QxOptions c = UserWorkspace("ws-carol", "carol");
  Ok({"sync", "//depot/c.txt"}, c);
  const std::string shelf = NewChange(c, "shelf");
  Ok({"edit", "-c", shelf, "c.txt"}, c);
  WriteFile("ws-carol/c.txt", "carol's\n");
  Ok({"shelve", "-c", shelf}, c);
  QxOptions a = UserWorkspace("ws-alice", "alice");
  Ok({"sync", "//depot/c.txt"}, a);

  WriteFile("hold/hold.unshelve-write", "");
  std::future<QxResult> unshelve = std::async(std::launch::async, [&] { return Qx({"unshelve", "-s", shelf}, a); });
  ASSERT_TRUE(AppearsWithin("hold/held.unshelve-write", 60));
  WriteFile("ws-carol/c.txt", "carol's again\n");
  Ok({"shelve", "-f", "-c", shelf}, c);
  WriteFile("hold/go.unshelve-write", "");
  const QxResult r = unshelve.get();
  EXPECT_NE((r.out + r.err).find("//depot/c.txt - warning: shelved file was modified during transfer!"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(ReadFile("ws-alice/c.txt"), "one\n");
  EXPECT_EQ(Qx({"opened"}, a).out, "");
  struct stat st;
  ASSERT_EQ(stat(Path("ws-alice/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

const OpenPair kOpenPairs[] = {{kEdit, kEdit},      {kEdit, kUnshelve},      {kUnshelve, kEdit},
                                {kUnshelve, kUnshelve}, {kIntegrate, kEdit},   {kEdit, kIntegrate}};

std::string OpenPairName(const ::testing::TestParamInfo<OpenPair>& p) {
  return std::string(kOpenWays[p.param.first].name) + "_then_" + kOpenWays[p.param.second].name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ExclusiveOpenTest, ::testing::ValuesIn(kOpenPairs), OpenPairName);

// A resolve -at refused (the writer it waited for died in its commit)
// leaves the workspace file as it was, and the resolve to do.
TEST_F(RedoWaitTest, ARefusedAcceptTheirsLeavesTheFileAsItWas) {
  const Overlap o = Held(kLabelsync, kResolveTheirs, true);
  EXPECT_EQ(o.second.status, 1) << o.second.out << o.second.err;
  EXPECT_NE(o.second.err.find("Changes not made"), std::string::npos) << o.second.out << o.second.err;
  EXPECT_EQ(ReadFile("ws-bob/b.txt"), "bob's\n");
  const Writer& b = kWriters[kResolveTheirs];
  EXPECT_NE(Qx({"resolve", "-n"}, Of(b)).out.find("b.txt - merging //depot/b.txt#2"), std::string::npos);
  // Run again, it stands.
  ExpectStood(b, Qx(b.command, Run(b)));
}

// A branch or delete decision refused (the writer it waited for died in
// its commit) leaves the workspace file as it was, and the decision to
// make; made again, it stands.
class RefusedDecisionTest : public RedoWaitTest,
                            public ::testing::WithParamInterface<std::tuple<Kind, const char*>> {};

TEST_P(RefusedDecisionTest, LeavesTheFileAsItWas) {
  const Writer& b = kWriters[std::get<0>(GetParam())];
  Error te;
  DmtScanFileType(decisionType, StrRef(std::get<1>(GetParam())), &te);
  ASSERT_FALSE(te.Test());
  const bool branch = b.kind == kTakeBranch;
  const std::string kind = branch ? "branch" : "delete";
  const Overlap o = Held(kLabelsync, b.kind, true);
  EXPECT_EQ(o.second.status, 1) << o.second.out << o.second.err;
  EXPECT_NE(o.second.err.find("Changes not made"), std::string::npos) << o.second.out << o.second.err;
  struct stat st;
  EXPECT_EQ(ReadFile("ws-bob/e.txt"), "bob's\n");
  ASSERT_EQ(stat(Path("ws-bob/e.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_NE(Qx({"resolve", "-n"}, Of(b)).out.find("e.txt - resolving " + kind + " from //depot/e.txt#2"),
            std::string::npos);
  QxResult r = Qx(b.command, Run(b));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("e.txt - " + kind + " from //depot/e.txt"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(Qx({"resolve", "-n"}, Of(b)).err, "No file(s) to resolve.\n");
  if (branch) {
    EXPECT_EQ(ReadFile("ws-bob/e.txt"), "theirs\n");
    ASSERT_EQ(stat(Path("ws-bob/e.txt").c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, (decisionType & kFtExec) != 0);
  } else {
    EXPECT_FALSE(Exists("ws-bob/e.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Decisions, RefusedDecisionTest,
                         ::testing::Combine(::testing::Values(kTakeBranch, kTakeDelete),
                                            ::testing::Values("text", "text+x", "binary")),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, const char*>>& p) {
                           std::string n = std::string(std::get<0>(p.param) == kTakeBranch ? "Branch" : "Delete") +
                                           "_" + std::get<1>(p.param);
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

std::string PairName(const ::testing::TestParamInfo<Pair>& p) {
  std::string n = std::string(kWriters[p.param.first].name) + "_then_" + kWriters[p.param.second].name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Pairs, OverlapTest, ::testing::ValuesIn(kPairs), PairName);

#endif

}  // namespace
