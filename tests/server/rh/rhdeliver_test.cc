/*
 * Drives the server's file delivery code through a test-only command, "user-deliver", and checks
 * the messages that reach the client. DeliverCommand builds a revision from the variables of the
 * incoming message, runs the one operation named by "op", and the replies come back as recorded
 * messages. A test sets up a workspace with option bits, connects at a chosen protocol level,
 * delivers, compares the variables and calls Finish before it connects again. The last fixture
 * needs no connection: it reads archives directly through the keyword wrapper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhexternal.h"
#include "support/error.h"
#include "support/tunable.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// The default applies only when the variable is absent; one that is present goes through Atoi64,
// even when its value is empty.
long long Num(Rh* rh, const char* name, long long dflt = 0) {
  StrPtr* v = rh->GetVar(name);
  return v ? v->Atoi64() : dflt;
}

// Server side: starts a command in the client "ws" and runs "op" on a
// revision described by the message.
void DeliverCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmrRev rev;
  rev.REdfile = "//depot/f";
  // These defaults are what the tests lean on: with no "rev" the revision is 3, which is where the
  // expected "#3" comes from, and the size of 10 is too small for "fileSize" to be sent.
  rev.RErev = static_cast<int>(Num(rh, "rev", 3));
  rev.REtype = static_cast<int>(Num(rh, "ftype"));
  rev.REatype = static_cast<int>(Num(rh, "atype", 1));
  rev.REsize = Num(rh, "size", 10);
  rev.REdate = 1000000;
  rev.REafile = "//depot/f";
  rev.REarev = "1.3";
  // Only the presence of "digest" matters, not its value. Setting the last of the 16 bytes makes
  // the digest print as thirty zeros followed by AB.
  if (rh->GetVar("digest")) rev.REdigest[15] = 0xAB;
  // The client's type follows the revision's unless a test sets it, so a case such as ftype
  // 1048576 with clientType 0 describes a type change between the client's file and the new
  // revision.
  int clientType = static_cast<int>(Num(rh, "clientType", rev.REtype));
  int override = static_cast<int>(Num(rh, "override"));
  int force = static_cast<int>(Num(rh, "force"));
  std::string op = Text(*rh->GetVar("op"));
  StrRef path("/home/ws/f");
  if (op == "send") {
    rh->SendFile(override, force, path, "sync", rev, clientType, 18, e);
    if (e->Test()) return;
  } else if (op == "vars") {
    rh->SetDeliveryVars(override, force, path, rev, clientType);
  } else if (op == "delete") {
    rh->SendDeleteFile(override, path, "sync", rev.REtype);
  } else if (op == "transfer") {
    // TransferType changes the revision in place, so the type and archive type are sent back only
    // after the call.
    rh->TransferType(rev);
    rh->SetVar("ftype", rev.REtype);
    rh->SetVar("atype", rev.REatype);
  } else if (op == "cacheable") {
    rh->SetVar("cacheable", rh->ProxyCacheable(rev));
  } else if (op == "fault") {
    rh->SetFaultFileVars(rev, e);
  } else if (op == "audit") {
    rh->AuditFileAccess(rev, static_cast<int>(Num(rh, "kind")), static_cast<int>(Num(rh, "proxy")));
  }
  // Sending and deleting produce their own client messages. The other operations leave at most
  // variables behind, so "state" is invoked to carry them; this also gives Deliver the single
  // message it insists on.
  if (op != "delete" && op != "send") rh->Invoke("state");
  rh->EndCommand(e);
}

const RpcDispatch kDeliverTable[] = {{"user-deliver", DeliverCommand}, {nullptr, nullptr}};
const RpcDispatch kDeleteTable[] = {
    {"client-DeleteFile", RhRecord}, {"client-OpenFile", RhRecord},
    {"client-WriteFile", RhRecord},  {"client-CloseFile", RhRecord},
    {nullptr, nullptr}};

class RhDeliverTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    RhInstallExternal();
    extraTables.push_back(kDeliverTable);
    clientTables.push_back(kDeleteTable);
  }
  // One test turns lbr.verify.out off. Unsetting it here restores the default even when that test
  // stops early, so later tests still see digests.
  void TearDown() override {
    RhServerTest::TearDown();
    qxtunable.Unset("lbr.verify.out");
  }

  // The messages the command sent.
  std::vector<Seen> DeliverAll(Vars more) {
    return Call("user-deliver", CommandVars("alice", more));
  }

  // The one message the command sent.
  Seen Deliver(Vars more) {
    std::vector<Seen> got = DeliverAll(more);
    // A wrong count is reported and an empty message returned, so the caller's checks fail
    // normally instead of indexing a vector that may be empty.
    if (got.size() != 1) {
      ADD_FAILURE() << got.size() << " messages";
      return Seen();
    }
    return got[0];
  }
};

// What a delivery tells the client: "perms", "noclobber", "time",
// "fileSize" and "digest", as "-" when absent.
std::string Summary(const Seen& s) {
  // A variable that is present but empty adds nothing between its separators. "ro  - - -", with
  // two spaces, therefore means that noclobber was sent, while "ro - - - -" means it was not.
  std::string out;
  for (const char* name : {"perms", "noclobber", "time", "fileSize", "digest"}) {
    if (!out.empty()) out += " ";
    out += s.Has(name) ? s.Var(name) : "-";
  }
  return out;
}

TEST_F(RhDeliverTest, DeliveriesCarryTheVariablesOfTheirTypeAndWorkspace) {
  const std::string digest = "000000000000000000000000000000AB";
  // Option 0x04 makes files writable, 0x02 lifts the clobber protection and 0x01 asks for the
  // revision's time. Many cases set 0x02 only to keep noclobber out of the summary. Size is tested
  // on both sides of its threshold: 32768 is sent, 32767 is not, and the unicode and utf16 cases
  // send none even at 104857600.
  struct Case {
    const char* what;
    int options;
    Vars vars;
    std::string want;
  } cases[] = {
      {"writable", 0, {{"ftype", "1048576"}}, "rw - - - -"},
      {"plain text", 0, {{"ftype", "0"}}, "ro  - - -"},
      {"writable over a read-only file", 0, {{"ftype", "1048576"}, {"clientType", "0"}},
       "rw  - - -"},
      {"overridden", 0, {{"ftype", "0"}, {"override", "1"}}, "ro - - - -"},
      {"forced", 0, {{"ftype", "0"}, {"force", "1"}}, "rw  - - -"},
      {"allwrite", 0x04, {{"ftype", "0"}}, "rw - - - -"},
      {"clobber", 0x02, {{"ftype", "0"}}, "ro - - - -"},
      {"modtime option", 0x01 | 0x02, {{"ftype", "0"}}, "ro - 1000000 - -"},
      {"modtime type", 0x02, {{"ftype", "2097152"}}, "ro - 1000000 - -"},
      {"digest", 0x02, {{"digest", ""}}, "ro - - - " + digest},
      {"keywords keep no digest", 0x02, {{"digest", ""}, {"ftype", "32"}}, "ro - - - -"},
      {"size at the low mark", 0x02, {{"size", "32768"}}, "ro - - 32768 -"},
      {"size under it", 0x02, {{"size", "32767"}}, "ro - - - -"},
      {"unknown size", 0x02, {{"size", "-1"}}, "ro - - - -"},
      {"unicode", 0x02, {{"ftype", "524288"}, {"size", "104857600"}}, "ro - - - -"},
      {"utf16", 0x02, {{"ftype", "17301504"}, {"size", "104857600"}}, "ro - - - -"},
  };
  for (auto& c : cases) {
    Workspace(c.options);
    Connect({{"client", "80"}});
    Vars v = c.vars;
    v.push_back({"op", "vars"});
    Seen s = Deliver(v);
    EXPECT_EQ(s.Var("path"), "/home/ws/f") << c.what;
    EXPECT_EQ(Summary(s), c.want) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
  // Unverified deliveries carry no digest.
  qxtunable.Set("lbr.verify.out=0");
  Workspace(0);
  Connect({{"client", "80"}});
  EXPECT_FALSE(Deliver({{"op", "vars"}, {"digest", ""}}).Has("digest"));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhDeliverTest, ARevisionReachesTheClientFileWithItsKeywordsExpanded) {
  env.Update("QXAUDIT", "audit");
  AddDepot();
  StoreArchive("//depot/f", "1.3", "a $Id$ b\n");
  Workspace(0);
  Connect({{"client", "80"}});
  std::vector<Seen> got =
      DeliverAll({{"op", "send"}, {"ftype", std::to_string(kFtKeywordAll)}, {"digest", ""}});
  // This must stop the test on a mismatch, because the lines below index all three messages.
  ASSERT_EQ(Funcs(got),
            (std::vector<std::string>{"client-OpenFile", "client-WriteFile", "client-CloseFile"}))
      << (got.empty() ? "" : MessageText(got[0]));
  EXPECT_EQ(got[0].Var("path"), "/home/ws/f");
  EXPECT_EQ(got[0].Var("handle"), "sync");
  // No digest is expected although one was requested: keyword expansion changes the bytes, so the
  // stored digest would not match what the client writes.
  EXPECT_EQ(Summary(got[0]), "ro  - - -");
  EXPECT_EQ(got[1].Var("data"), "a $Id: //depot/f#3 $ b\n");
  EXPECT_TRUE(got[2].Has("commit"));

  // A revision whose archive is missing: the client file is closed
  // without a commit and the delivery fails with the archive's name.
  got = DeliverAll({{"op", "send"}, {"atype", "3"}});
  ASSERT_EQ(Funcs(got),
            (std::vector<std::string>{"client-OpenFile", "client-CloseFile", "client-Message"}));
  // The open has already gone out when the archive turns out to be missing, so the client must
  // still get a close. Leaving out "commit" is what tells this close from a successful one.
  EXPECT_FALSE(got[1].Has("commit"));
  EXPECT_NE(MessageText(got[2]).find("Librarian checkout depot/f failed."), std::string::npos)
      << MessageText(got[2]);
  EXPECT_EQ(Finish(), 0);
  EXPECT_NE(Contents("audit").find(" sync //depot/f#3\n"), std::string::npos) << Contents("audit");
}

TEST_F(RhDeliverTest, OlderClientsGetUtf16AsUnicode) {
  struct Case {
    const char* level;
    int sent;
  } cases[] = {
      {"60", ((kFtUtf16 | kFtExec | kFtWritable) & 0x720000) | kFtUnicode},
      {"61", kFtUtf16 | kFtExec | kFtWritable},
  };
  Workspace(0);
  for (auto& c : cases) {
    Connect({{"client", c.level}});
    Seen s = Deliver({{"op", "vars"}, {"ftype", std::to_string(kFtUtf16 | kFtExec | kFtWritable)}});
    unsigned options = 0;
    // The expected text comes from the same formatter the types are meant for, so the check is on
    // which type was sent and not on how it is spelled.
    EXPECT_EQ(s.Var("type"), Text(DmtFmtClientFileType(&c.sent, &options, 0, 0))) << c.level;
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhDeliverTest, DeletionsAskTheClientByItsLevel) {
  // Level 7 is the first to get noclobber, and the allwrite option 0x04 removes it again. Option
  // 0x40 adds rmdir.
  struct Case {
    const char* level;
    int options;
    bool noclobber;
    bool rmdir;
  } cases[] = {
      {"6", 0, false, false},
      {"7", 0, true, false},
      {"7", 0x40, true, true},
      {"7", 0x04, false, false},
  };
  for (auto& c : cases) {
    Workspace(c.options);
    Connect({{"client", c.level}});
    Seen s = Deliver({{"op", "delete"}});
    EXPECT_EQ(s.func, "client-DeleteFile");
    EXPECT_EQ(s.Var("path"), "/home/ws/f");
    EXPECT_EQ(s.Var("handle"), "sync");
    EXPECT_EQ(s.Has("noclobber"), c.noclobber) << c.level << " " << c.options;
    EXPECT_EQ(s.Has("rmdir"), c.rmdir) << c.level << " " << c.options;
    EXPECT_TRUE(s.Has("type"));
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhDeliverTest, CompressedBinariesTravelCompressedToNewerClients) {
  const int binaryC = kFtBinary | kFtStorageCompress;
  // The type gains kFtFlag22 and the archive type goes from 3 to 7 only when everything fits:
  // client level 57 or later, no proxy or a new enough one, a compressed binary, and archive type
  // 3. Each other row breaks one condition and expects both values back untouched.
  struct Case {
    Vars protocol;
    int type;
    int atype;
    int wantType;
    int wantAtype;
  } cases[] = {
      {{{"client", "57"}}, binaryC, 3, binaryC | kFtFlag22, 7},
      {{{"client", "56"}}, binaryC, 3, binaryC, 3},
      {{{"client", "57"}, {"proxy", "3"}}, binaryC, 3, binaryC, 3},
      {{{"client", "57"}, {"proxy", "6"}}, binaryC, 3, binaryC | kFtFlag22, 7},
      {{{"client", "57"}}, kFtText | kFtStorageCompress, 3, kFtText | kFtStorageCompress, 3},
      {{{"client", "57"}}, binaryC, 1, binaryC, 1},
  };
  Workspace(0);
  for (auto& c : cases) {
    Connect(c.protocol);
    Seen s = Deliver({{"op", "transfer"}, {"ftype", std::to_string(c.type)},
                      {"atype", std::to_string(c.atype)}});
    EXPECT_EQ(s.Var("ftype"), std::to_string(c.wantType));
    EXPECT_EQ(s.Var("atype"), std::to_string(c.wantAtype));
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhDeliverTest, WhatAProxyOrReplicaCaches) {
  // In mode 2 size decides: with a limit of 100, a file of 101 is cached even with keywords, and
  // one of exactly 100 is not. Archive type 8 is refused for proxy and replica alike, and a plain
  // client never gets a cacheable answer.
  struct Case {
    const char* what;
    Vars protocol;
    Vars rev;
    const char* cacheable;
  } cases[] = {
      {"mode 1 never caches keywords", {{"proxy", "1"}}, {{"ftype", "32"}, {"size", "-1"}}, "0"},
      {"mode 1 caches other files", {{"proxy", "1"}}, {{"size", "-1"}}, "1"},
      {"over the limit", {{"proxy", "2"}, {"fileSize", "100"}}, {{"ftype", "32"}, {"size", "101"}},
       "1"},
      {"within the limit", {{"proxy", "2"}, {"fileSize", "100"}}, {{"size", "100"}}, "0"},
      {"archive triggers", {{"proxy", "2"}}, {{"size", "-1"}, {"atype", "8"}}, "0"},
      {"a replica", {{"replica", "1"}}, {{"size", "5"}}, "1"},
      {"a replica and archive triggers", {{"replica", "1"}}, {{"atype", "8"}}, "0"},
      {"a client", {}, {{"size", "-1"}}, "0"},
  };
  Workspace(0);
  for (auto& c : cases) {
    Vars protocol = c.protocol;
    protocol.push_back({"client", "80"});
    Connect(protocol);
    Vars v = c.rev;
    v.push_back({"op", "cacheable"});
    EXPECT_EQ(Deliver(v).Var("cacheable"), c.cacheable) << c.what;
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhDeliverTest, AFaultCarriesWhatTheProxyFetchesWith) {
  Workspace(0x01);
  Connect({{"client", "80"}, {"proxy", "1"}});
  Seen s = Deliver({{"op", "fault"}, {"atype", "3"}});
  EXPECT_EQ(s.Var("lbrFile"), "//depot/f");
  EXPECT_EQ(s.Var("lbrRev"), "1.3");
  EXPECT_EQ(s.Var("lbrType"), "3");
  EXPECT_EQ(s.Var("revtime"), "1000000");
  // "time" is expected along with "revtime" because the workspace was made with the modtime
  // option, 0x01.
  EXPECT_EQ(s.Var("time"), "1000000");
  EXPECT_EQ(s.Var("client"), "ws");
  EXPECT_EQ(s.Var("user"), "alice");
  EXPECT_TRUE(s.Has("revRec"));
  EXPECT_EQ(s.Var("func2").size(), 64u);
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhDeliverTest, ContentAccessIsAudited) {
  env.Update("QXAUDIT", "audit");
  Workspace(0);
  struct Case {
    const char* kind;
    const char* proxy;
    const char* line;  // null: none
  } cases[] = {
      {"18", "0", " alice@ws 127.0.0.1 sync //depot/f#3\n"},
      {"8", "1", " alice@ws 127.0.0.1 print-proxy //depot/f#3\n"},
      {"4", "0", nullptr},
  };
  // The audit log grows over the whole loop, so the length seen after the previous case marks
  // where this case's text starts.
  std::string before;
  for (auto& c : cases) {
    Connect({{"client", "80"}});
    Deliver({{"op", "audit"}, {"kind", c.kind}, {"proxy", c.proxy}});
    EXPECT_EQ(Finish(), 0);
    std::string log = Contents("audit");
    std::string added = log.substr(before.size());
    before = log;
    if (!c.line) {
      EXPECT_EQ(added, "") << c.kind;
      continue;
    }
    // yyyy/mm/dd hh:mm:ss, then the rest.
    ASSERT_GT(added.size(), 19u) << c.kind;
    EXPECT_EQ(added[4], '/');
    EXPECT_EQ(added.substr(19), c.line) << c.kind;
  }
}

using RhKeywordTest = LbrRoot;

TEST_F(RhKeywordTest, ClientsReadKeywordsExpandedOrContracted) {
  DmrRev rev;
  rev.REdfile = "//depot/f";
  rev.RErev = 3;
  struct Case {
    int type;
    int kind;
    const char* stored;
    const char* read;
  } cases[] = {
      {kFtKeywordAll, kRhArchiveExpanded, "a $Id$ b\n", "a $Id: //depot/f#3 $ b\n"},
      {kFtKeywordAll, kRhArchiveExpanded, "$Revision$\n", "$Revision: #3 $\n"},
      // Old-style keywords know only Id and Header.
      {kFtKeywordOld, kRhArchiveExpanded, "$Revision$ $Header$\n",
       "$Revision$ $Header: //depot/f#3 $\n"},
      {kFtKeywordAll, kRhArchiveContracted, "$Id: //depot/g#9 $\n", "$Id$\n"},
      {kFtKeywordAll, kRhArchiveAsStored, "$Id$\n", "$Id$\n"},
      {kFtText, kRhArchiveExpanded, "$Id$\n", "$Id$\n"},
  };
  int n = 0;
  for (auto& c : cases) {
    // Each case stores under its own revision, 1.1, 1.2 and so on, so no case reads text left by
    // an earlier one.
    std::string rcs = "1." + std::to_string(++n);
    Error e;
    Store(Make(LbrKindBinary, "depot/f", rcs.c_str()).get(), c.stored, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    rev.REtype = c.type;
    // Ownership is released because RhKeywordArchive may return this same object or a wrapper
    // around it. The result goes into one unique_ptr; keeping a second owner here would delete the
    // object twice.
    Lbr* plain = Make(LbrKindBinary, "depot/f", rcs.c_str()).release();
    std::unique_ptr<Lbr> a(RhKeywordArchive(plain, rev, c.kind, nullptr, nullptr, nullptr));
    // No wrapper is made when the type has no keyword bits or the text is wanted as stored; the
    // pointer comparison pins that down, since the text read would look the same either way.
    EXPECT_EQ(a.get() == plain, !(c.type & kFtKeywordMask) || c.kind == kRhArchiveAsStored);
    EXPECT_EQ(Fetch(a.get(), &e), c.read) << c.stored;
    EXPECT_FALSE(e.Test()) << Text(e);
  }
}

}  // namespace
