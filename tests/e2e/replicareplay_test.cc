// A replica (the fixture's qxd) pulling from a scripted central server in
// this process: what it replays of each chunk, where it keeps its place,
// and what a rotation notice makes it do.

#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "tests/e2e/e2ejournal.h"
#include "tests/e2e/e2etest.h"

namespace {

using Message = std::map<std::string, std::string>;

// Non-null only while Pull runs. GotRequest is a plain function with no object to write to, so it
// reaches Pull's local map through this pointer, on the serving thread.
Message* request = nullptr;

// Copies each variable by its length until GetVar finds no more. If a name came twice, the later
// value would replace the earlier one.
void GotRequest(Rpc* rpc, Error*) {
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i)
    (*request)[std::string(var.Text(), var.Length())] = std::string(val.Text(), val.Length());
}

const RpcDispatch kCentralSide[] = {
    {"rmt-Journal", GotRequest},
    {nullptr, nullptr},
};

// A chunk of journal text with its digest.
Message Chunk(const std::string& data) { return {{"data", data}, {"digest", Md5Hex(data)}}; }

// Marks the last chunk of an answer and gives the position the replica should store, as journal
// number, slash, offset. The offset is scripted, not computed from the data, so a test can choose
// any value it will recognise later.
Message Complete(const std::string& data, const std::string& pos) {
  Message m = Chunk(data);
  m["complete"] = "1";
  m["pos"] = pos;
  return m;
}

// Returns one journal record as text. Pending and target buffer are joined so that the row is
// complete whichever of the two holds it.
std::string CounterRow(const char* name, const char* value) {
  DmrCounters c;
  c.COname = name;
  c.COvalue = value;
  StrBuf text;
  Error e;
  DbJournalStrBuf j(&text);
  j.PutRecord("db.counters", DmtTableList()[kDmtTabCounters].schema, DbJnlPv, Rec(&c), &e);
  return std::string(j.Pending().Text(), j.Pending().Length()) + text.Text();
}

std::string UserRow(const DmrUser& u) {
  StrBuf text;
  Error e;
  DbJournalStrBuf j(&text);
  j.PutRecord("db.user", DmtTableList()[kDmtTabUser].schema, DbJnlPv, CRec(&u), &e);
  return std::string(j.Pending().Text(), j.Pending().Length()) + text.Text();
}

// These bracket one transaction and carry the same numbers in both lines. Rows that follow kBegin
// stay unapplied until kEnd arrives.
const std::string kBegin = "@mx@ 9 1600000000\n";
const std::string kEnd = "@ex@ 9 1600000000\n";

class ReplicaReplayTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    Error e;
    // Port 0 lets the system choose a free port, so the real address can be read back only after
    // Listen, and only then given to the replica as its target.
    central.SetEndpoint("127.0.0.1:0", &e);
    central.Listen(&e);
    ASSERT_FALSE(e.Test());
    central.Dispatcher(kCentralSide);
    StrPtr* a = central.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
    ASSERT_TRUE(a);
    std::string address = a->Text();
    InRoot([&](DmContext& dm, Error& e) {
      const StrRef any("any");
      dm.SetConfig(any, StrRef("QXTARGET"), StrRef(address.c_str()), &e);
      if (!e.Test()) dm.SetConfig(any, StrRef("db.replication"), StrRef("readonly"), &e);
      if (!e.Test()) dm.SetConfig(any, StrRef("lbr.replication"), StrRef("readonly"), &e);
      DmrUser alice;
      alice.USuser = "alice";
      if (!e.Test()) dm.PutUser(alice, 1, 1, &e);
    });
  }

  // One "pull" on the replica, the central side answering its request
  // with the messages given; the request it sent.
  Message Pull(const std::vector<Message>& answer, QxResult* result = nullptr) {
    Message asked;
    request = &asked;
    // The pull command waits for its answers, so the central side has to run on a thread of its
    // own while Qx blocks below.
    std::thread serve([&] {
      Error ce;
      Rpc d(&central);
      d.Connect(&ce);
      if (ce.Test()) return;
      // Stops once GotRequest has filled the map, the link drops, or five dispatches have passed,
      // so a silent replica cannot keep this loop going for good.
      for (int i = 0; i < 5 && asked.empty() && !d.Dropped(); ++i)
        d.DispatchOne(central.GetDispatcher());
      for (const Message& m : answer) {
        for (const auto& [k, v] : m) d.SetVar(k.c_str(), v.c_str());
        d.Invoke("rpl-JournalXfer");
      }
      d.Release();
      d.FlushTransport();
      // Keeps serving the connection after the last answer, so that d is not destroyed while the
      // replica may still be replaying; again five dispatches at most.
      for (int i = 0; i < 5 && !d.Dropped(); ++i) d.DispatchOne(central.GetDispatcher());
    });
    QxResult r = Qx({"pull"});
    // The join must come before request is cleared and asked is returned, since the serving thread
    // writes to both the map and through the pointer.
    serve.join();
    request = nullptr;
    if (result) *result = r;
    return asked;
  }

  // "0" when the counter is not set.
  std::string Counter(const char* name) {
    std::string value;
    InRoot([&](DmContext& dm, Error& e) {
      StrBuf v;
      dm.GetCounter(StrRef(name), v, 0, &e);
      value = v.Text();
    });
    return value;
  }

  std::string State() { return FirstLine(root + "/state"); }

  RpcService central;
};

TEST_F(ReplicaReplayTest, ATransactionSplitOverChunksIsAppliedOnlyWhenItEnds) {
  std::string row = CounterRow("split", "41");
  // The stream stops after the transaction's first half.
  Message asked = Pull({Chunk(kBegin), Chunk(row)});
  EXPECT_EQ(asked["counter"], "0");
  EXPECT_EQ(asked["sequence"], "0");
  EXPECT_EQ(asked["token"], "0");
  EXPECT_EQ(Counter("split"), "0");
  EXPECT_EQ(State(), "");

  // Asked again from the same place, the whole transaction comes and
  // lands, and the position moves past it.
  asked = Pull({Chunk(kBegin), Chunk(row), Complete(kEnd, "0/120")});
  EXPECT_EQ(asked["sequence"], "0");
  EXPECT_EQ(Counter("split"), "41");
  EXPECT_EQ(State(), "0/120");

  // An empty answer changes nothing; this pull only shows where the replica resumes. The stored
  // "0/120" comes back as offset 120 in both sequence and token.
  asked = Pull({});
  EXPECT_EQ(asked["sequence"], "120");
  EXPECT_EQ(asked["token"], "120");
}

TEST_F(ReplicaReplayTest, ACorruptedChunkChangesNothingAndStopsTheRequest) {
  // A whole transaction with a final position, so the wrong digest alone is the reason for
  // refusing it.
  Message bad = Chunk(kBegin + CounterRow("bad", "1") + kEnd);
  bad["digest"] = "0123456789ABCDEF0123456789ABCDEF";
  bad["complete"] = "1";
  bad["pos"] = "0/80";
  QxResult r;
  Pull({bad, Complete(kBegin + CounterRow("after", "2") + kEnd, "0/160")}, &r);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("journal data corrupted during transfer 0123456789ABCDEF0123456789ABCDEF vs "),
            std::string::npos)
      << r.err << r.out;
  EXPECT_EQ(Counter("bad"), "0");
  EXPECT_EQ(Counter("after"), "0") << "a chunk after a failed one is ignored";
  EXPECT_EQ(State(), "");
}

TEST_F(ReplicaReplayTest, ARotationNoticeRotatesOrRunsTheScheduledCheckpoint) {
  // A message with a counter and no data is the rotation notice. The replica moves to the start of
  // that journal, hence "1/0", and with no schedule file present it writes no checkpoint.
  Pull({{{"counter", "1"}}});
  EXPECT_EQ(State(), "1/0");
  EXPECT_EQ(Counter("journal"), "1");
  struct stat st;
  EXPECT_NE(stat((root + "/checkpoint.1").c_str(), &st), 0);

  // The schedule is planted by hand. With it in place the next notice also produces checkpoint.2
  // and removes the file.
  FILE* f = fopen((root + "/stateCKP").c_str(), "w");
  ASSERT_TRUE(f);
  fputs("Checkpoint scheduled at 1700000000 (2023/11/14 22:13:20 UTC ); opts:\n", f);
  fclose(f);
  Pull({{{"counter", "2"}}});
  EXPECT_EQ(State(), "2/0");
  EXPECT_EQ(stat((root + "/stateCKP").c_str(), &st), -1) << "the schedule is used up";
  EXPECT_EQ(stat((root + "/checkpoint.2").c_str(), &st), 0);
}

TEST_F(ReplicaReplayTest, ReplicatedUsersKeepTheReplicasLoginsUnlessThePasswordChanged) {
  // The replica's own login of carol.
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabUserRp, 2);
    if (!q.LockAll(&e)) return;
    DmrUser local;
    local.USuser = "carol";
    local.USaccess = 2000;
    local.USticket = "LOCALTICKET";
    local.USenddate = 1900000000;
    // Equal to the password date in the central row below, so the first pull counts as no password
    // change.
    local.USpassdate = 100;
    t->Put(Rec(&local), &e);
  });
  auto localRow = [&]() {
    DmrUser got;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabUserRp, 1);
      if (!q.LockAll(&e)) return;
      got.USuser = "carol";
      t->Get(Rec(&got), &e);
    });
    return got;
  };

  // This local hides the fixture's member of the same name; Pull still uses the listening service.
  DmrUser central;
  central.USuser = "carol";
  central.USemail = "carol@central";
  central.USaccess = 1000;
  central.USticket = "CENTRALTICKET";
  central.USenddate = 1800000000;
  central.USpassdate = 100;
  Pull({Complete(kBegin + UserRow(central) + kEnd, "0/300")});
  DmrUser mine = localRow();
  EXPECT_EQ(std::string(mine.USemail.Text()), "carol@central");
  EXPECT_EQ(mine.USaccess, 2000);
  EXPECT_EQ(std::string(mine.USticket.Text()), "LOCALTICKET");
  EXPECT_EQ(mine.USenddate, 1900000000);

  // A new password on the central server ends the replica's login.
  central.USpassdate = 200;
  // Differs from both 1000 and 2000, so finding it afterwards proves that the second central row
  // was taken over.
  central.USaccess = 3000;
  Pull({Complete(kBegin + UserRow(central) + kEnd, "0/600")});
  mine = localRow();
  EXPECT_EQ(mine.USaccess, 3000);
  // Empty rather than "CENTRALTICKET": the local login is cleared, and the central server's ticket
  // and end date are not adopted in its place.
  EXPECT_EQ(std::string(mine.USticket.Text()), "");
  EXPECT_EQ(mine.USenddate, 0);
}

}  // namespace
