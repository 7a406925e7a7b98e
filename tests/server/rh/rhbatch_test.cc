// The per-file acknowledgements of a command: signed rows handed to the
// client come back through its callbacks into the batches, which are
// written in short lock sets.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhbatch.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

// The refusal text shared by the forged, misdirected and late acknowledgements below. Tests
// compare it whole, so it has to match the server's message to the letter, two spaces included.
const char kIllegal[] = "Illegal command usage.  Try 'qx help' for info.";

// A missing variable and an empty one both come back as an empty string. Callers that must tell
// them apart, as for the flags "tag" or "flush", ask GetVar for null instead.
std::string V(Rpc* rpc, const char* name) {
  StrPtr* p = rpc->GetVar(name);
  return p ? std::string(p->Text(), p->Length()) : std::string();
}

// The row's user is a parameter so that a test can have the server sign a row owned by someone
// other than the caller. File i is "//ws/f<i>" on the client and "//depot/f<i>" in the depot.
DmrWorking OpenedRow(int i, const char* client = "ws", const char* user = "alice") {
  DmrWorking w;
  w.WOcfile << "//" << client << "/f" << i;
  w.WOdfile << "//depot/f" << i;
  w.WOclient = client;
  w.WOuser = user;
  w.WOwrev = 1;
  w.WOaction = DmtActAdd;
  return w;
}

// A file of shelf 5 whose content digest is all `digest` bytes.
DmrWorking ShelvedRow(int i, int digest) {
  DmrWorking w;
  w.WOcfile << "//5/depot/f" << i;
  w.WOdfile << "//depot/f" << i;
  w.WOclient = "5";
  w.WOuser = "bob";
  w.WOwrev = 1;
  w.WOaction = DmtActEdit;
  // The digest is the one field tests vary: a stored row filled with 2 differs from the row filled
  // with 1 that AckCommand signs, which stands for a shelf changed during the transfer.
  memset(w.WOdigest, digest, sizeof w.WOdigest);
  return w;
}

// Server side. Hands the client "files" signed acknowledgements for the
// callback "ack" and reads the answers; "flush" flushes the batches at the
// end. Reports the rows still waiting in the batches.
void AckCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // With "files" missing or "0" the loop below sends nothing, yet the rest of the command still
  // runs; the replay test needs just that.
  int files = atoi(V(rh, "files").c_str());
  std::string ack = V(rh, "ack");
  std::string owner = rh->GetVar("owner") ? V(rh, "owner") : "alice";
  // Offsets the file numbers, so a later run on the same tables can name new files: first 5 with
  // one file gives f5 alone.
  int first = atoi(V(rh, "first").c_str());
  bool nodm = rh->GetVar("nodm") != nullptr;
  bool tag = rh->GetVar("tag") != nullptr;
  bool flush = rh->GetVar("flush") != nullptr;
  for (int i = first; i < first + files; ++i) {
    if (ack == "dm-TookFile") {
      DmrHave h;
      h.HAcfile << "//ws/f" << i;
      h.HAdfile << "//depot/f" << i;
      h.HArev = 3;
      PackSignedRecordVar(rh, "haveRec", RhTableSchema(kDmtTabHave), &h);
      rh->SetSignedVar("action", StrRef(V(rh, "action").c_str()));
    } else if (ack == "dm-UnshelveFile") {
      // Signed with digest 1 whatever the file number, so whether the file is opened depends on
      // the digest a test stored for it.
      DmrWorking shelved = ShelvedRow(i, 1);
      PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &shelved);
      StrBuf cfile;
      cfile << "//ws/f" << i;
      rh->SetSignedVar("clientFile", cfile);
      rh->SetSignedVar("change", StrRef("default"));
      rh->SetSignedVar("client", StrRef("ws"));
      rh->SetSignedVar("user", StrRef("alice"));
    } else {
      DmrWorking w = OpenedRow(i, "ws", owner.c_str());
      PackSignedRecordVar(rh, "workRec", RhTableSchema(kDmtTabWorking), &w);
      rh->SetVar("type", "text+x");
      if (nodm) rh->SetVar("nodm", "");
      if (tag) rh->SetVar("tag", "");
    }
    // The callback's name goes out twice, in the signed function entry and in the plain "confirm"
    // that the client obeys. Changing "confirm" alone makes the two disagree.
    rh->SetSignedFunc2(ack.c_str(), 0, nullptr);
    rh->SetVar("confirm", ack.c_str());
    rh->InvokeDuplex("client-Ack");
  }
  // A client that sends something of its own meanwhile gets its turn here.
  if (rh->GetVar("replay")) rh->InvokeDuplex("client-Replay");
  // Waits for the answers still under way. Without it the flushes and the count below could run
  // before the last rows had reached their batches.
  rh->FlushDuplex();
  if (flush) {
    // Mode 2 is the one RhBatchFlushMode gives from the forced count on: it waits for the tables
    // instead of giving up, so no row is left behind because of a busy table.
    rh->FlushOpenBatch(2, e);
    rh->FlushSyncBatch(2, e);
    rh->FlushUnshelveBatch(2, e);
  }
  // A separate error, so that looking for a batch cannot change the outcome of the command held in
  // e.
  Error none;
  RhBatch<RhOpenRec>* open = RhFindBatch<RhOpenRec>(rh, kRhOpenBatch, 0, &none);
  RhBatch<RhSyncRec>* sync = RhFindBatch<RhSyncRec>(rh, kRhSyncBatch, 0, &none);
  // A batch that was not found counts as no rows. The unshelve batch is not part of the sum.
  rh->SetVar("pending", static_cast<int>((open ? open->recs.size() : 0) +
                                         (sync ? sync->recs.size() : 0)));
  rh->Invoke("state");
  rh->EndCommand(e);
}

const RpcDispatch kAckServer[] = {{"user-acks", AckCommand}, {nullptr, nullptr}};

// Client side: answers each acknowledgement with its callback, after the
// test's change to it, and keeps the last one it sent.
std::string tamperVar, tamperValue;
// Name and value pairs as last sent, after any change. Each acknowledgement replaces the list, so
// a run of several files leaves that of the last one.
Vars lastAck;
Vars replayAck;

// Copies the message's variables into lastAck, applies the test's change on the way, then sends
// the copy to the callback named by "confirm".
void ClientAck(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  lastAck.clear();
  bool tamperedSeen = false;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    std::string name(var.Text(), var.Length());
    std::string value(val.Text(), val.Length());
    // The function name travels as a variable too; Invoke below supplies the one for the answer.
    if (name == "func") continue;
    if (name == tamperVar) {
      tamperedSeen = true;
      // "-" means leave the variable out. It is already marked as seen, so the step after the loop
      // does not add it again.
      if (tamperValue == "-") continue;
      value = tamperValue;
    }
    lastAck.push_back({name, value});
  }
  // A variable the server did not send is added, so a change cannot silently come to nothing.
  if (!tamperVar.empty() && !tamperedSeen && tamperValue != "-")
    lastAck.push_back({tamperVar, tamperValue});
  // Values go back with their lengths, since a packed row is binary and may hold zero bytes.
  for (auto& v : lastAck)
    rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.data(), static_cast<int>(v.second.size())));
  // Read from the changed list and not from the message, so that a changed "confirm" really sends
  // the row to another callback.
  std::string confirm;
  for (auto& v : lastAck)
    if (v.first == "confirm") confirm = v.second;
  rpc->Invoke(confirm.c_str());
}

// Sends an acknowledgement kept from an earlier command.
void ClientReplay(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  std::string func;
  for (auto& v : replayAck) {
    if (v.first == "func") continue;
    rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
    if (v.first == "confirm") func = v.second;
  }
  rpc->Invoke(func.c_str());
}

const RpcDispatch kAckClient[] = {
    {"client-Ack", ClientAck}, {"client-Replay", ClientReplay}, {"client-FstatInfo", RhRecord},
    {nullptr, nullptr}};

class RhBatchTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    // Both tables must be in place before Connect, which starts the server the test talks to.
    extraTables.push_back(kAckServer);
    clientTables.push_back(kAckClient);
    // The change is kept in globals shared by the tests of this process; one left over would spoil
    // the next test's acknowledgements.
    tamperVar.clear();
    tamperValue.clear();
  }
  void TearDown() override {
    RhServerTest::TearDown();
    // Tunables belong to the process, not to the fixture, so the small flush counts must not
    // outlive their test.
    qxtunable.Unset("dm.flushtry");
    qxtunable.Unset("dm.flushforce");
  }

  // The messages of one run of the command, with the rows still batched.
  std::vector<Seen> Acks(Vars vars, std::string* pending = nullptr) {
    // The caller is alice in every run; "owner" changes the row's user, not who runs the command.
    // The pending count is left untouched when no "state" message came back.
    Vars all = CommandVars("alice", vars);
    std::vector<Seen> got = Call("user-acks", all);
    for (auto& s : got)
      if (s.func == "state" && pending) *pending = s.Var("pending");
    return got;
  }

  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    // A new context for each call reads the tables as they stand now, after the server process has
    // written them.
    DmContext dm(DmtTableList());
    for (const DmrWorking& w : AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking))
      out.push_back(std::string(w.WOcfile.Text()) + " " + DmtFmtFileTypeText(w.WOtype));
    return out;
  }
  static std::string DmtFmtFileTypeText(int type) { return std::to_string(type); }

  std::vector<std::string> Errors(const std::vector<Seen>& got) {
    std::vector<std::string> out;
    for (auto& s : got)
      if (s.func == "client-Message") out.push_back(MessageText(s));
    return out;
  }
};

TEST_F(RhBatchTest, OpenedFilesAreRecordedOnlyAsTheServerSignedThem) {
  AddUser("alice");
  AddUser("mallory");
  Connect();
  std::string pending;
  std::vector<Seen> got = Acks({{"files", "3"}, {"ack", "dm-OpenFile"}, {"flush", ""}}, &pending);
  EXPECT_EQ(Errors(got), std::vector<std::string>{});
  EXPECT_EQ(pending, "0");
  ASSERT_EQ(Opened().size(), 3u);
  {
    DmContext dm(DmtTableList());
    EXPECT_EQ(AllRows<DmrLocks>(dm.Tables(), kDmtTabLocks).size(), 3u);
  }

  // A row for another user, well signed, is refused all the same.
  got = Acks({{"files", "1"}, {"first", "10"}, {"owner", "mallory"}, {"ack", "dm-OpenFile"},
              {"flush", ""}});
  // The signature holds here, so the refusal comes from the row's user, mallory, not being the
  // caller, alice.
  EXPECT_EQ(Errors(got), std::vector<std::string>{kIllegal});

  DmrWorking forged = OpenedRow(21);
  StrBuf packed;
  // Packed with the table's own schema, the forged row is well formed. It names f21 while the
  // server signed f20, so nothing but the signature tells them apart.
  RhTableSchema(kDmtTabWorking)->Put(CRec(&forged), packed);
  struct Case {
    const char* what;
    std::string var, value;
  } cases[] = {
      {"row changed", "workRec", std::string(packed.Text(), packed.Length())},
      {"signed list dropped", "signed", "-"},
      {"row dropped", "workRec", "-"},
      {"sent to another callback", "confirm", "dm-IntegFile"},
  };
  for (auto& c : cases) {
    tamperVar = c.var;
    tamperValue = c.value;
    got = Acks({{"files", "1"}, {"first", "20"}, {"ack", "dm-OpenFile"}, {"flush", ""}});
    std::vector<std::string> errors = Errors(got);
    ASSERT_EQ(errors.size(), 1u) << c.what;
    // Two answers are accepted: the general refusal, or a message naming "workRec" as the missing
    // variable when the row itself was dropped.
    EXPECT_TRUE(errors[0] == kIllegal || errors[0].find("workRec") != std::string::npos)
        << c.what << ": " << errors[0];
  }
  tamperVar.clear();
  // Still the three files of the first run: neither mallory's row nor any of the changed ones was
  // stored.
  EXPECT_EQ(Opened().size(), 3u);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhBatchTest, AnAcknowledgementOfAnEarlierCommandIsRefused) {
  AddUser("alice");
  Connect();
  // "nodm" keeps the first run from opening its file, so the check for no opened files at the end
  // speaks for the replays alone.
  Acks({{"files", "1"}, {"ack", "dm-OpenFile"}, {"nodm", ""}});
  replayAck = lastAck;
  ASSERT_FALSE(replayAck.empty());
  // Outside a command it is no acknowledgement at all.
  std::vector<Seen> got = Call("dm-OpenFile", replayAck);
  EXPECT_EQ(Errors(got), std::vector<std::string>{kIllegal});
  // Inside a later command its signature no longer holds.
  got = Acks({{"files", "0"}, {"ack", "dm-OpenFile"}, {"replay", ""}, {"flush", ""}});
  EXPECT_EQ(Errors(got), std::vector<std::string>{kIllegal});
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhBatchTest, NodmOnlyReportsAndTagShowsTheFile) {
  AddUser("alice");
  Connect();
  std::vector<Seen> got =
      Acks({{"files", "2"}, {"ack", "dm-OpenFile"}, {"nodm", ""}, {"flush", ""}});
  EXPECT_TRUE(Opened().empty());
  got = Acks({{"files", "1"}, {"ack", "dm-OpenFile"}, {"tag", ""}, {"flush", ""}});
  std::vector<std::string> rows;
  for (auto& s : got)
    if (s.func == "client-FstatInfo")
      rows.push_back(s.Var("depotFile") + " " + s.Var("action") + " " + s.Var("type"));
  // The type sent as "text+x" is shown in its other spelling, "xtext", so the answer was formatted
  // from a parsed type and not echoed.
  EXPECT_EQ(rows, std::vector<std::string>{"//depot/f0 add xtext"});
  EXPECT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Finish(), 0);
}

// With the default settings 99 rows give 0, 100 give a try (1), and 10000 a flush that waits (2).
// Past the forced count the step still applies: 10100 gives 2 but 10101 gives 0.
TEST_F(RhBatchTest, FlushesTryEverySoManyRowsAndWaitFromTheForcedCount) {
  struct Case {
    int count;
    int mode;
  } cases[] = {{1, 0}, {99, 0}, {100, 1}, {200, 1}, {9999, 0}, {10000, 2}, {10100, 2}, {10101, 0}};
  for (auto& c : cases) EXPECT_EQ(RhBatchFlushMode(c.count), c.mode) << c.count;
}

// While another process writes db.working, the periodic flushes give up and
// keep their rows; the command still ends at once, and the rows wait for
// the flush that may wait.
TEST_F(RhBatchTest, ATriedFlushKeepsItsRowsWhileTheTablesAreBusy) {
  // Set before Connect so that the server process starts with them.
  qxtunable.Set("dm.flushtry=2");
  qxtunable.Set("dm.flushforce=1000");
  AddUser("alice");
  Connect();
  std::string pending;
  {
    DmContext other(DmtTableList());
    DbQuery busy(other.Tables());
    // Held for writing until the end of this block, so the server's attempts at rows 2 and 4 both
    // fail and all five rows stay.
    busy.GetDb(kDmtTabWorking, 2);
    Error e;
    ASSERT_TRUE(busy.LockAll(&e)) << Messages(e);
    // No "flush" here: its waiting mode would wait for a lock this process holds until Acks
    // returns, and neither side would go on.
    Acks({{"files", "5"}, {"ack", "dm-OpenFile"}}, &pending);
    EXPECT_EQ(pending, "5");
  }
  // Free again: the next periodic flush takes everything.
  Acks({{"files", "1"}, {"first", "5"}, {"ack", "dm-OpenFile"}}, &pending);
  // The batch outlives the command on its connection: the sixth row makes the count even again,
  // and that try writes all six.
  EXPECT_EQ(pending, "0");
  EXPECT_EQ(Opened().size(), 6u);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhBatchTest, TakenFilesAddAndRemoveHaveRows) {
  AddUser("alice");
  Connect();
  Acks({{"files", "3"}, {"ack", "dm-TookFile"}, {"action", "add"}, {"flush", ""}});
  {
    DmContext dm(DmtTableList());
    EXPECT_EQ(AllRows<DmrHave>(dm.Tables(), kDmtTabHave).size(), 3u);
  }
  std::vector<Seen> got =
      Acks({{"files", "2"}, {"ack", "dm-TookFile"}, {"action", "delete"}, {"flush", ""}});
  EXPECT_EQ(Errors(got), std::vector<std::string>{});
  DmContext dm(DmtTableList());
  std::vector<DmrHave> left = AllRows<DmrHave>(dm.Tables(), kDmtTabHave);
  // Files f0 and f1 were taken away by the delete, which leaves f2 of the three added.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_STREQ(left[0].HAcfile.Text(), "//ws/f2");
  EXPECT_EQ(Finish(), 0);
}

// A shelved file that changed while it was being sent is not opened; the
// others of the batch are, with the shelf's resolves moved onto them.
TEST_F(RhBatchTest, AnUnshelvedFileChangedInTransitIsNotOpened) {
  AddUser("alice");
  {
    DmContext dm(DmtTableList());
    Error e;
    // File 0 is stored with digest 1, as the server will sign it; file 1 with digest 2, so its
    // signed row no longer matches the shelf.
    dm.PutWorkingX(ShelvedRow(0, 1), &e);
    dm.PutWorkingX(ShelvedRow(1, 2), &e);
    DmrResolve r;
    r.RStfile = "//5/depot/f0";
    r.RSffile = "//depot/g";
    r.RSefrev = 3;
    dm.PutResolveX(r, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  Connect();
  std::vector<Seen> got = Acks({{"files", "2"}, {"ack", "dm-UnshelveFile"}, {"flush", ""}});
  EXPECT_EQ(Errors(got), std::vector<std::string>{
                             "//depot/f1 - warning: shelved file was modified during transfer!"});
  DmContext dm(DmtTableList());
  std::vector<DmrWorking> opened = AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_STREQ(opened[0].WOcfile.Text(), "//ws/f0");
  EXPECT_STREQ(opened[0].WOclient.Text(), "ws");
  EXPECT_STREQ(opened[0].WOuser.Text(), "alice");
  std::vector<DmrResolve> resolves = AllRows<DmrResolve>(dm.Tables(), kDmtTabResolve);
  ASSERT_EQ(resolves.size(), 1u);
  // The target was "//5/depot/f0", the shelf's path; it now names the file in the workspace, while
  // the source file stays as it was.
  EXPECT_STREQ(resolves[0].RStfile.Text(), "//ws/f0");
  EXPECT_STREQ(resolves[0].RSffile.Text(), "//depot/g");
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
