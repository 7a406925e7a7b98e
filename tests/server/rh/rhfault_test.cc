// "dm-FaultFile": a caching intermediary that was handed a revision to
// deliver asks for its content on demand. The peer announces itself as a
// proxy, runs a populating sync, and answers the delivery it is given with
// the fault callback, as sent or altered.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhexternal.h"
#include "server/rh/rhpack.h"
#include "support/error.h"
#include "support/maptable.h"
#include "tests/server/rh/rhtest.h"

namespace {

// How the peer answers a delivery: the variables it leaves out of its
// callback, and those it sets or replaces; none answers nothing.
struct Answer {
  bool fault = true;
  std::vector<std::string> drop;
  Vars set;
};
Answer answer;

void Deliver(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  if (!answer.fault) return;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    std::string name(var.Text(), static_cast<size_t>(var.Length()));
    bool dropped = name == "func";
    for (const std::string& d : answer.drop) dropped = dropped || d == name;
    for (const auto& s : answer.set) dropped = dropped || s.first == name;
    if (!dropped) rpc->SetVar(var, val);
  }
  // Packed rows hold NULs: the values go by their length.
  for (const auto& s : answer.set)
    rpc->SetVar(StrRef(s.first.c_str()),
                StrRef(s.second.data(), static_cast<int>(s.second.size())));
  rpc->Invoke("dm-FaultFile");
}

// The texts of the messages the peer was told, a line each.
std::string MessageLines(const std::vector<Seen>& got) {
  std::string lines;
  for (const Seen& s : got)
    if (s.func == "client-Message") lines += MessageText(s) + "\n";
  return lines;
}

const RpcDispatch kPeerTable[] = {
    {"px-DeliverFile", Deliver},     {"client-Ack", RhRecord},
    {"client-OpenFile", RhRecord},   {"client-WriteFile", RhRecord},
    {"client-CloseFile", RhRecord},  {nullptr, nullptr}};

// Server side: whether the message's "func2" is the signature of the
// callback named in "as".
void SignedProbe(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  StrPtr* as = rh->GetVar("as");
  Error ce;
  rh->CheckSignedFunc2(as ? as->Text() : "", &ce);
  rh->SetVar("accepted", ce.Test() ? "no" : "yes");
  rh->Invoke("state");
  rh->Release();
}

// Server side: a revision row as a client would send it back, packed in
// this connection's revision format: the stored row of the file and
// revision named, or a made-up one, with the archive named when given.
void PackProbe(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  DmrRev rev;
  rev.REdfile = *rh->GetVar("dfile");
  rev.RErev = rh->GetVar("rev")->Atoi();
  rh->GetDm()->GetRev(rev, e);
  if (StrPtr* afile = rh->GetVar("afile")) rev.REafile = *afile;
  if (StrPtr* arev = rh->GetVar("arev")) rev.REarev = *arev;
  if (StrPtr* atype = rh->GetVar("atype")) rev.REatype = atype->Atoi();
  StrBuf packed;
  {
    StrBufDict out;
    PackRecordVar(&out, "revRec", rh->RevisionFormat(), &rev);
    packed = *out.GetVar("revRec");
  }
  rh->SetVar("revRec", packed);
  rh->Invoke("state");
  rh->Release();
}

const RpcDispatch kProbes[] = {
    {"test-signed", SignedProbe}, {"test-pack", PackProbe}, {nullptr, nullptr}};

class RhFaultTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    answer = Answer();
    clientTables.push_back(kPeerTable);
    extraTables.push_back(kProbes);
    Workspace();
    AddDepot();
    WholeDepotView();
    StoreRevision("//depot/f", 1, "one\n");
    StoreRevision("//depot/secret", 1, "hidden\n");
  }

  // The populating sync of arg, whose delivery the peer answers.
  std::vector<Seen> Sync(const std::string& arg = "//depot/f") {
    return Call("user-sync",
                CommandVars("alice", {{"func", "user-sync"}, {"", "-p"}, {"", arg}}));
  }

  // Whether the server takes sig as the signature of name.
  bool Signed(const std::string& sig, const std::string& name) {
    std::vector<Seen> got = Call("test-signed", {{"func2", sig}, {"as", name}});
    const Seen* s = FindSeen(got, "state");
    return s && s->Var("accepted") == "yes";
  }

  // atype -1: the stored row's.
  std::string Packed(const std::string& dfile, int rev, const std::string& afile = "",
                     const std::string& arev = "", int atype = -1) {
    Vars vars = {{"dfile", dfile}, {"rev", std::to_string(rev)}};
    if (!afile.empty()) vars.push_back({"afile", afile});
    if (!arev.empty()) vars.push_back({"arev", arev});
    if (atype >= 0) vars.push_back({"atype", std::to_string(atype)});
    std::vector<Seen> got = Call("test-pack", vars);
    const Seen* s = FindSeen(got, "state");
    return s ? s->Var("revRec") : "";
  }

  // alice may write everything but read nothing below //depot/secret,
  // which she may still list.
  void ListOnlySecret() {
    DmContext dm(DmtTableList());
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    struct Line {
      int perm, mapflag;
      const char* path;
    } lines[] = {{0x1F, 0, "//..."}, {0x02, MapFlagUnmap, "//depot/secret"}};
    int seq = 0;
    for (const Line& l : lines) {
      DmrProtect p;
      p.PRseq = seq++;
      p.PRuser = "alice";
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.perm);
      p.PRmapflag = l.mapflag;
      p.PRdfile = l.path;
      rows.Add(reinterpret_cast<char*>(&p));
    }
    Error e;
    dm.PutProtections(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  void ExpectRefused(const std::vector<Seen>& got, const std::string& what) {
    EXPECT_FALSE(FindSeen(got, "client-OpenFile")) << what;
    EXPECT_FALSE(FindSeen(got, "client-WriteFile")) << what;
    EXPECT_FALSE(FindSeen(got, "client-Ack")) << what;
    const std::string messages = MessageLines(got);
    EXPECT_NE(messages.find("Illegal command usage."), std::string::npos)
        << what << ": " << messages;
  }
};

TEST_F(RhFaultTest, TheContentGoesToThePathUnderTheFaultHandle) {
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  answer.set = {{"noclobber", ""}, {"trans", "no"}};
  std::vector<Seen> got = Sync();
  const Seen* px = FindSeen(got, "px-DeliverFile");
  ASSERT_TRUE(px);
  EXPECT_FALSE(px->Has("confirm"));
  const Seen* open = FindSeen(got, "client-OpenFile");
  ASSERT_TRUE(open) << Funcs(got).size();
  EXPECT_EQ(open->Var("handle"), "fault");
  EXPECT_EQ(open->Var("path"), "/home/ws/f");
  EXPECT_EQ(open->Var("lbrFile"), "//depot/f");
  EXPECT_EQ(open->Var("lbrRev"), "1.1");
  EXPECT_EQ(open->Var("depotName"), "depot");
  EXPECT_TRUE(open->Has("lbrType"));
  EXPECT_TRUE(open->Has("revtime"));
  EXPECT_TRUE(open->Has("noclobber"));
  EXPECT_EQ(open->Var("trans"), "no");
  EXPECT_FALSE(open->Has("output"));
  const Seen* write = FindSeen(got, "client-WriteFile");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Var("data"), "one\n");
  EXPECT_EQ(write->Var("handle"), "fault");
  // Without "confirm" nothing asks the peer to answer.
  EXPECT_FALSE(FindSeen(got, "client-Ack"));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhFaultTest, TheConfirmNamesTheCallbackTheAcknowledgementIsSignedFor) {
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  struct Case {
    const char* confirm;  // null: none sent
    const char* signedAs;
    const char* notAs;
  } cases[] = {
      {nullptr, nullptr, nullptr},
      {"dm-ResolvedFile", "dm-ResolvedFile", "dm-Transfer"},
      {"dm-TookFile", "dm-Transfer", "dm-TookFile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm ? c.confirm : "no confirm");
    answer = Answer();
    if (c.confirm) answer.set = {{"confirm", c.confirm}};
    std::vector<Seen> got = Sync();
    ASSERT_TRUE(FindSeen(got, "client-WriteFile"));
    const Seen* ack = FindSeen(got, "client-Ack");
    if (!c.confirm) {
      EXPECT_FALSE(ack);
      continue;
    }
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Var("confirm"), c.confirm);
    EXPECT_EQ(ack->Var("handle"), "fault");
    EXPECT_EQ(ack->Var("path"), "/home/ws/f");
    EXPECT_TRUE(ack->Has("revRec"));
    EXPECT_TRUE(Signed(ack->Var("func2"), c.signedAs));
    EXPECT_FALSE(Signed(ack->Var("func2"), c.notAs));
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhFaultTest, ACallbackWithoutItsSignatureOrRevisionIsRefused) {
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  struct Case {
    const char* what;
    std::vector<std::string> drop;
    Vars set;
  } cases[] = {
      {"forged func2", {}, {{"func2", std::string(32, 'a')}}},
      {"a state added", {}, {{"state", "1"}}},
  };
  for (const Case& c : cases) {
    answer = Answer();
    answer.drop = c.drop;
    answer.set = c.set;
    ExpectRefused(Sync(), c.what);
  }
  // Variables the callback must have: nothing is sent without them.
  for (const char* missing : {"func2", "revRec"}) {
    answer = Answer();
    answer.drop = {missing};
    std::vector<Seen> got = Sync();
    EXPECT_FALSE(FindSeen(got, "client-OpenFile")) << missing;
    EXPECT_FALSE(FindSeen(got, "client-Ack")) << missing;
    EXPECT_TRUE(FindSeen(got, "client-Message")) << missing;
  }
  EXPECT_EQ(Finish(), 0);
}

// The revision row arrives from the peer: only a revision this server
// holds, with its own archive, is sent.
TEST_F(RhFaultTest, ARevisionNotHeldIsRefused) {
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  struct Case {
    const char* what;
    std::string dfile;
    int rev;
    std::string afile, arev;
    int atype;  // -1: the stored row's
  } cases[] = {
      {"no such revision", "//depot/f", 7, "//depot/f", "1.7", -1},
      {"another file's archive", "//depot/f", 1, "//depot/secret", "1.1", -1},
      {"another revision's archive", "//depot/f", 1, "//depot/f", "1.2", -1},
      // Read as another storage, an archive file could show what its
      // revisions do not.
      {"another storage", "//depot/f", 1, "", "", 0},
      {"no such file", "//depot/none", 1, "//depot/none", "1.1", -1},
  };
  for (const Case& c : cases) {
    answer = Answer();
    answer.set = {{"revRec", Packed(c.dfile, c.rev, c.afile, c.arev, c.atype)}};
    ExpectRefused(Sync(), c.what);
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhFaultTest, ARevisionTheUserMayNotReadIsRefused) {
  ListOnlySecret();
  Connect({{"client", "80"}, {"proxy", "2"}, {"fileSize", "0"}});
  answer.set = {{"revRec", Packed("//depot/secret", 1)}};
  ExpectRefused(Sync(), "listed only");
  // A stored row of a file she may read is sent, whichever the command
  // delivered.
  answer.set = {{"revRec", Packed("//depot/f", 1)}};
  std::vector<Seen> got = Sync();
  const Seen* write = FindSeen(got, "client-WriteFile");
  ASSERT_TRUE(write) << MessageLines(got);
  EXPECT_EQ(write->Var("data"), "one\n");
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
