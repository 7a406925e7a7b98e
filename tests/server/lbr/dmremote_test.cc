// The server-to-server connection against a scripted remote in a thread of
// this process: what each request carries, and how the remote's answers and
// failures become the request's result.

#include "server/lbr/dmremote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Str(const StrPtr* s) { return s ? std::string(s->Text(), s->Length()) : "<none>"; }

std::string Msgs(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The scripted remote: its protocol variables, and per request what it
// does before it releases the connection.
struct Remote {
  std::map<std::string, std::string> protocol;
  std::function<void(Rpc*)> answer;
  std::vector<std::map<std::string, std::string>> requests;
};
Remote* script = nullptr;

void Request(Rpc* rpc, Error*) {
  std::map<std::string, std::string> vars;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) vars[Str(&var)] = Str(&val);
  script->requests.push_back(vars);
  if (vars["func"] == "rmt-ServerID") {
    rpc->SetVar("serverAddress", "me:1");
    rpc->Invoke("rpl-ServerID");
    rpc->FlushTransport();
    return;
  }
  if (script->answer) script->answer(rpc);
  rpc->Release();
  rpc->FlushTransport();
}

void Done(Rpc* rpc, Error*) { rpc->SetEndDispatch(); }

const RpcDispatch kRemote[] = {{"funcHandler", Request}, {"release2", Done}, {nullptr, nullptr}};

class DmRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantServer);
    qxtunable.Set("net.maxwait=10");
    DmvInstallTypes();
    script = &remote;
  }
  void TearDown() override {
    if (peer.joinable()) peer.join();
    script = nullptr;
  }

  // The remote listens afresh with its protocol variables and serves one
  // connection in its own thread.
  void Serve() {
    service = std::make_unique<RpcService>();
    service->Dispatcher(kRemote);
    for (auto& p : remote.protocol)
      service->SetProtocol(StrRef(p.first.c_str()), StrRef(p.second.c_str()));
    Error e;
    service->SetEndpoint("127.0.0.1:0", &e);
    service->Listen(&e);
    ASSERT_FALSE(e.Test());
    address = Str(service->GetEndPoint()->GetListenAddress(NetTransport::AF_PORT));
    peer = std::thread([this] {
      Rpc r(service.get());
      Error ce;
      r.Connect(&ce);
      if (!ce.Test()) r.Dispatch(Rpc::DfComplete, service->GetDispatcher());
    });
  }

  std::string Request(size_t i, const char* var) {
    if (i >= remote.requests.size() || !remote.requests[i].count(var)) return "<none>";
    return remote.requests[i][var];
  }

  Remote remote;
  std::unique_ptr<RpcService> service;
  std::string address;
  std::thread peer;
  DmServer settings;
};

TEST_F(DmRemoteTest, AnOldRemotesErrorSaysItIsTooOld) {
  remote.answer = [](Rpc* r) {
    r->SetVar("data", "anything");
    r->Invoke("client-OutputError");
  };
  Serve();
  {
    DmRemoteServer server(StrRef("rdepot"), StrRef(address.c_str()), 0, &settings);
    DbArray rows(DmtTableList()[kDmtTabRev].schema);
    Error e;
    EXPECT_EQ(server.DbPipe(&DmtTableList()[kDmtTabRev], 0, 0, nullptr, nullptr, &rows, &e), 0);
    EXPECT_EQ(Msgs(e),
              "Remote depot 'rdepot' database access failed.\n"
              "Remote server is too old to support remote access.  Install a new server.");
  }
}

// A counter the remote could not update leaves no change number to go on
// with: the failure ends the command.
TEST_F(DmRemoteTest, AFailedRemoteCounterUpdateIsFatal) {
  remote.answer = [](Rpc* r) {
    r->SetVar("data", "no counter here");
    r->Invoke("client-OutputError");
  };
  Serve();
  {
    DmRemoteServer server(StrRef("changeServer"), StrRef(address.c_str()), 0, &settings);
    StrBuf value;
    Error e;
    server.Sequence(StrRef("change"), 0, value, &e);
    EXPECT_EQ(Msgs(e),
              "Remote 'change' counter update failed.\n"
              "Remote server is too old to support remote access.  Install a new server.");
    EXPECT_TRUE(e.IsFatal());
  }
}

TEST_F(DmRemoteTest, TheUserSentDependsOnTheServiceUserAndTheRemotesLevel) {
  struct Case {
    const char* serviceUser;
    const char* level;
    const char* user;
    int serverIdAsked;
  } cases[] = {
      {"", "40", "remote", 0},
      {"svc", "29", "remote", 1},
      {"svc", "30", "svc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    remote.requests.clear();
    remote.protocol = {{"server2", c.level}};
    Error e;
    settings.SetConfigurable(StrRef("serviceUser"), StrRef(c.serviceUser), &e);
    Serve();
    {
      DmRemoteServer server(StrRef("rdepot"), StrRef(address.c_str()), 0, &settings);
      MapTable map;
      map.Insert(StrRef("//r/a/..."), StrRef("//depot/a/..."));
      map.Insert(StrRef("//r/a/x/..."), StrRef("//depot/a/x/..."), MapFlagUnmap);
      map.Insert(StrRef("//r/b/..."), StrRef("//depot/b/..."));
      DbArray rows(DmtTableList()[kDmtTabRev].schema);
      server.DbPipe(&DmtTableList()[kDmtTabRev], 2, 0, &map, nullptr, &rows, &e);
      EXPECT_FALSE(e.Test()) << Msgs(e);
    }
    peer.join();
    size_t pipe = c.serverIdAsked ? 1 : 0;
    ASSERT_EQ(remote.requests.size(), pipe + 1);
    if (c.serverIdAsked) {
      EXPECT_EQ(Request(0, "func"), "rmt-ServerID");
    }
    EXPECT_EQ(Request(pipe, "func"), "rmt-DbPipe");
    EXPECT_EQ(Request(pipe, "user"), c.user);
    // Exclusions are left out and the numbering stays dense.
    EXPECT_EQ(Request(pipe, "remoteMap0"), "//depot/a/...");
    EXPECT_EQ(Request(pipe, "remoteMap1"), "//depot/b/...");
    EXPECT_EQ(Request(pipe, "remoteMap2"), "<none>");
    EXPECT_EQ(Request(pipe, "remoteRange"), "2");
    EXPECT_EQ(Request(pipe, "table"), "db.rev");
  }
}

TEST_F(DmRemoteTest, AnOldRemoteOfTheOtherCaseRuleFailsEvenWithRows) {
  // This server keeps case; the old remote folds it.
  int caseUse = StrPtr::caseUse;
  StrPtr::caseUse = StrPtr::ST_UNIX;
  remote.protocol = {{"server2", "7"}, {"nocase", "1"}};
  remote.answer = [](Rpc* r) {
    DmrRev rev;
    rev.REdfile = "//depot/a";
    rev.RErev = 1;
    StrBuf packed;
    DmtTableList()[kDmtTabRev].schema->Put(reinterpret_cast<char*>(&rev), packed);
    r->SetVar("data", packed);
    r->Invoke("dmr-DbPipe");
  };
  Serve();
  DmRemoteServer server(StrRef("rdepot"), StrRef(address.c_str()), 0, &settings);
  DbArray rows(DmtTableList()[kDmtTabRev].schema);
  Error e;
  EXPECT_EQ(server.DbPipe(&DmtTableList()[kDmtTabRev], 0, 0, nullptr, nullptr, &rows, &e), 0);
  EXPECT_EQ(rows.Count(), 1);
  EXPECT_EQ(Msgs(e),
            "Remote depot 'rdepot' database access failed.\n"
            "Remote depot access is not supported between UNIX and NT prior to 99.2.");
  StrPtr::caseUse = caseUse;
}

TEST_F(DmRemoteTest, AChallengeIsAnsweredWithTheTicketOfTheAddressDialled) {
  ScratchDir dir;
  std::string tickets = dir.path() + "/tickets";
  Error e;
  settings.SetConfigurable(StrRef("QXTICKETS"), StrRef(tickets.c_str()), &e);
  settings.SetConfigurable(StrRef("serviceUser"), StrRef("svc"), &e);
  remote.protocol = {{"server2", "40"}};
  std::string seenAnswer = "<unset>", seenAddr;
  remote.answer = [&](Rpc* r) {
    r->SetVar("token", "challenge");
    r->SetVar("confirm", "answer");
    r->SetVar("serverAddress", "elsewhere:1");
    r->Invoke("client-Crypto");
    r->FlushTransport();
    RpcDispatcher one;
    static std::string* answer;
    static std::string* addr;
    answer = &seenAnswer;
    addr = &seenAddr;
    static const RpcDispatch kAnswer[] = {
        {"answer",
         [](Rpc* q, Error*) {
           *answer = Str(q->GetVar("token"));
           *addr = Str(q->GetVar("daddr"));
         }},
        {nullptr, nullptr}};
    one.Add(kAnswer);
    r->DispatchOne(&one);
  };
  // The address is known once the remote listens, so the cases name it.
  struct Case {
    bool ticketHere;  // else a ticket for an address the remote names
    bool dialByName;
    bool answered;
  } cases[] = {
      // A ticket for the address the remote names itself is not used.
      {false, false, false},
      {true, false, true},
      // Dialled by name, the ticket a login filed under the numeric address.
      {true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ticket here " << c.ticketHere << ", by name " << c.dialByName);
    seenAnswer = "<unset>";
    Serve();
    const std::string dial = c.dialByName ? "localhost" + address.substr(address.rfind(':')) : address;
    std::ofstream(tickets) << (c.ticketHere ? address + "=svc:T2\n" : "elsewhere:1=svc:T1\n");
    {
      DmRemoteServer server(StrRef("rdepot"), StrRef(dial.c_str()), 0, &settings);
      DbArray rows(DmtTableList()[kDmtTabRev].schema);
      server.DbPipe(&DmtTableList()[kDmtTabRev], 0, 0, nullptr, nullptr, &rows, &e);
    }
    peer.join();
    if (!c.answered) {
      EXPECT_EQ(seenAnswer, "");
      continue;
    }
    MD5 first;
    first.Update(StrRef("challenge"));
    first.Update(StrRef("T2"));
    StrBuf inner;
    first.Final(inner);
    MD5 bound;
    bound.Update(inner);
    bound.Update(StrRef(seenAddr.c_str()));
    StrBuf want;
    bound.Final(want);
    EXPECT_EQ(seenAnswer, want.Text());
    EXPECT_EQ(seenAddr, address);
  }
}

// Fetches of revisions asked for ahead: each content reaches the fetch
// that asked for it, a failure stays with its own revision, a fetch out of
// line still gets its own content, and the requests go out before the
// answers come back once one fetch was answered without a challenge.
TEST_F(DmRemoteTest, FetchesAskedForAheadEachGetTheirOwnContent) {
  remote.protocol = {{"server2", "40"}};
  remote.answer = [&](Rpc* r) {
    const std::string file = Str(r->GetVar("lbrFile"));
    if (file == "//depot/bad") {
      Error m;
      m.Set(MsgDm::NoPerms);
      m.Marshall1(*r);
      r->Invoke("client-Message");
      return;
    }
    const std::string content = "content of " + file + "#" + Str(r->GetVar("lbrRev"));
    r->SetVar("data", content.c_str());
    r->Invoke(Str(r->GetVar("confirm")).c_str());
  };
  const int limit = DmFetchSink::memoryLimit;
  struct Case {
    int memoryLimit;  // a small limit sends every content to a temporary file
  } cases[] = {{limit}, {8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memoryLimit);
    DmFetchSink::memoryLimit = c.memoryLimit;
    remote.requests.clear();
    Serve();
    std::vector<std::string> got, errors;
    std::vector<int> inFlight;
    {
      DmRemoteServer server(StrRef("rdepot"), StrRef(address.c_str()), 0, &settings);
      const std::vector<std::string> files = {"//depot/a", "//depot/b", "//depot/bad",
                                              "//depot/c", "//depot/d", "//depot/e"};
      for (const std::string& f : files)
        server.Prefetch(StrRef(f.c_str()), StrRef("1.1"), StrRef("0"));
      // In line, then one asked for out of line, then one more in line.
      for (const char* f : {"//depot/a", "//depot/b", "//depot/bad", "//depot/c", "//depot/z",
                            "//depot/d"}) {
        DmFetchSink sink;
        Error e;
        server.FileFetch(StrRef(f), StrRef("1.1"), StrRef("0"), &sink, &e);
        errors.push_back(e.Test() ? Msgs(e) : "");
        char buf[256];
        int n = e.Test() ? 0 : sink.Read(buf, sizeof buf, &e);
        got.push_back(std::string(buf, n > 0 ? n : 0));
        EXPECT_EQ(sink.InMemory(), c.memoryLimit == limit || e.Test());
        inFlight.push_back(server.InFlight());
      }
    }
    peer.join();
    EXPECT_EQ(got, (std::vector<std::string>{"content of //depot/a#1.1", "content of //depot/b#1.1",
                                             "", "content of //depot/c#1.1",
                                             "content of //depot/z#1.1", "content of //depot/d#1.1"}));
    Error want;
    want.Set(MsgDm::NoPerms);
    want.Set(MsgDm::ArchiveFailed) << "rdepot";
    EXPECT_EQ(errors[2], Msgs(want));
    for (size_t i : {0, 1, 3, 4, 5}) EXPECT_EQ(errors[i], "") << i;
    // The first fetch went alone; once it was answered, the rest went out
    // with the second; the one out of line dropped the answers ahead of it.
    EXPECT_EQ(inFlight, (std::vector<int>{0, 4, 3, 2, 0, 0}));
    // Every request was answered, the dropped ones too: a, b, bad, c, d, e,
    // z and d again.
    EXPECT_EQ(remote.requests.size(), 8u);
  }
  DmFetchSink::memoryLimit = limit;
}

// Many more revisions than a window, fetched in the order asked for: each
// gets its own content, the remote sees them in that order, and once going
// the remote always has at least half a window ahead to answer.
TEST_F(DmRemoteTest, AWindowOfFetchesIsRefilledBeforeItRunsDry) {
  remote.protocol = {{"server2", "40"}};
  remote.answer = [&](Rpc* r) {
    const std::string content = "content of " + Str(r->GetVar("lbrFile"));
    r->SetVar("data", content.c_str());
    r->Invoke(Str(r->GetVar("confirm")).c_str());
  };
  Serve();
  const int files = 3 * DmRemoteServer::kWindow + 7;
  std::vector<std::string> names, got;
  for (int i = 0; i < files; ++i) names.push_back("//depot/f" + std::to_string(i));
  std::vector<int> inFlight;
  {
    DmRemoteServer server(StrRef("rdepot"), StrRef(address.c_str()), 0, &settings);
    for (const std::string& f : names) server.Prefetch(StrRef(f.c_str()), StrRef("1.1"), StrRef("0"));
    for (const std::string& f : names) {
      DmFetchSink sink;
      Error e;
      server.FileFetch(StrRef(f.c_str()), StrRef("1.1"), StrRef("0"), &sink, &e);
      EXPECT_FALSE(e.Test()) << f << ": " << Msgs(e);
      char buf[256];
      int n = e.Test() ? 0 : sink.Read(buf, sizeof buf, &e);
      got.push_back(std::string(buf, n > 0 ? n : 0));
      inFlight.push_back(server.InFlight());
    }
  }
  peer.join();
  std::vector<std::string> want, asked;
  for (const std::string& f : names) want.push_back("content of " + f);
  EXPECT_EQ(got, want);
  for (size_t i = 0; i < remote.requests.size(); ++i)
    if (Request(i, "func") == "rmt-FileFetch") asked.push_back(Request(i, "lbrFile"));
  EXPECT_EQ(asked, names);
  EXPECT_EQ(*std::max_element(inFlight.begin(), inFlight.end()), DmRemoteServer::kWindow - 1);
  // Past the first, alone, until the last window's tail.
  for (int i = 1; i < files - DmRemoteServer::kWindow; ++i)
    EXPECT_GE(inFlight[i], DmRemoteServer::kWindow / 2) << i;
}

}  // namespace
