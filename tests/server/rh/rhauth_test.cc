#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rpc/rpcservice.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmusers.h"
#include "server/rh/rh.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/strdict.h"
#include "tests/server/rh/rhtest.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

std::string Md5(const std::string& a, const std::string& b = "") {
  MD5 m;
  m.Update(StrRef(a.c_str()));
  m.Update(StrRef(b.c_str()));
  StrBuf out;
  m.Final(out);
  return Text(out);
}

// The client's answer with a password: the digest of the challenge and
// the password's digest, bound to the address when one is sent.
std::string PasswordAnswer(const std::string& token, const std::string& password,
                           const std::string& boundTo = "") {
  std::string a = Md5(token, Md5(password));
  return boundTo.empty() ? a : Md5(a, boundTo);
}

// Server side: the prologue, then what it left.
void AuthCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  rh->SetVar("clientAddress", rh->ClientAddress());
  rh->SetVar("own", rh->GetAddress(2) ? *rh->GetAddress(2) : StrRef(""));
  rh->Invoke("state");
  rh->EndCommand(e);
}

// The same, with the prologue asked to keep what it proved for the next.
void KeptAuthCommand(Rpc* rpc, Error* e) {
  static_cast<Rh*>(rpc)->AllowStartReuse();
  AuthCommand(rpc, e);
}

const RpcDispatch kAuthTable[] = {{"user-testauth", AuthCommand},
                                  {"user-testkeep", KeptAuthCommand},
                                  {"user-passwd", AuthCommand},
                                  {nullptr, nullptr}};

// The client's answers to "client-Crypto": each list of variables is sent
// as one "crypto" message, in turn.
std::function<std::vector<Vars>(const std::string& token)> answers;
std::vector<std::string> tokensSeen;

void Challenge(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  StrPtr* t = rpc->GetVar("token");
  std::string token = t ? Text(*t) : "";
  tokensSeen.push_back(token);
  if (!answers) return;
  for (auto& vars : answers(token)) {
    for (auto& v : vars) rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
    rpc->Invoke("crypto");
  }
}

const RpcDispatch kChallengeTable[] = {{"client-Crypto", Challenge}, {nullptr, nullptr}};

// "ok <clientAddress>" for a command that ran, else its refusal.
std::string Outcome(const std::vector<Seen>& got) {
  for (auto& s : got) {
    if (s.func == "state") return "ok " + s.Var("clientAddress");
    if (s.func == "client-Message") return MessageText(s);
  }
  return "<nothing>";
}

constexpr const char* kTicket = "0123456789ABCDEF0123456789ABCDEF";

class RhAuthTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kAuthTable);
    clientTables.push_back(kChallengeTable);
    tokensSeen.clear();
    answers = nullptr;
  }
  void TearDown() override {
    answers = nullptr;
    RhServerTest::TearDown();
  }

  // A user whose ticket, and nothing else, is set; expiry 0: none.
  void AddTicketUser(const char* name, int type, long long expiry) {
    if (!service) StartService();
    DmrUser u;
    u.USuser = name;
    u.UStype = type;
    DmtSetPassword(u.USticket, StrRef(kTicket), u.USuser, settings->ServerKey());
    StoreUser(u);
    // A new row starts without an expiry; the second write keeps it.
    u.USenddate = static_cast<int>(expiry);
    StoreUser(u);
  }

  // What a forwarder that is service user svr sends for hop 0, having
  // connected to daddr0 from the peer host.
  std::string HopDigest(const std::string& svr, const std::string& token,
                        const std::string& daddr0) {
    const StrPtr& key = settings->ServerKey();
    StrBuf scrambled;
    Mangle m;
    Error e;
    m.In(StrRef(kTicket), StrRef(key.Text(), key.Length() < 8 ? key.Length() : 8), scrambled,
         &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::string bound = Md5(Text(scrambled), "127.0.0.1");
    return Md5(svr + bound + token, daddr0);
  }
};

TEST_F(RhAuthTest, TheAnswerIsCheckedAgainstTheLevelAndTheChain) {
  struct Case {
    const char* what;
    const char* mimcheck;
    const char* security;
    int strength;
    const char* daddr;  // null: none; "own": the server's address
    std::string want;
  } cases[] = {
      {"level 1 ignores a differing daddr", "1", "0", 0, "10.1.1.1:1666", "ok 127.0.0.1"},
      {"level 2 refuses it", "2", "0", 0, "10.1.1.1:1666",
       "Problem with TCP connections between client and server"},
      {"level 2 takes the right one", "2", "0", 0, "own", "ok 127.0.0.1"},
      {"level 3 takes no daddr", "3", "0", 0, nullptr, "ok 127.0.0.1"},
      {"level 4 needs daddr", "4", "0", 0, nullptr,
       "Problem with TCP connections between client and server"},
      {"security 3 takes no password", "1", "3", 1, nullptr,
       "Password not allowed at this server security level, use 'qx login'."},
      {"security 2 takes a strong one", "1", "2", 1, nullptr, "ok 127.0.0.1"},
  };
  for (auto& c : cases) {
    Config("net.mimcheck", c.mimcheck);
    Config("security", c.security);
    AddUser("bob", "secret", kDmUserStandard, c.strength);
    std::string own;
    answers = [&](const std::string& token) {
      Vars v;
      std::string bound;
      if (c.daddr) {
        bound = std::string(c.daddr) == "own" ? address : c.daddr;
        v.push_back({"daddr", bound});
      }
      v.push_back({"token", PasswordAnswer(token, "secret", bound)});
      return std::vector<Vars>{v};
    };
    Connect({{"client", "80"}});
    EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))), c.want) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

TEST_F(RhAuthTest, AChallengeTakesOneAnswerAndAProofLastsForItsConnection) {
  AddUser("bob", "secret");
  // A wrong answer first, the right one after it: only the first counts.
  answers = [](const std::string& token) {
    return std::vector<Vars>{{{"token", std::string(32, '0')}},
                             {{"token", PasswordAnswer(token, "secret")}}};
  };
  Connect({{"client", "80"}});
  EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))),
            "Vostrell password (QXPASSWD) invalid or unset.");

  // An answer that fitted one challenge does not fit the next.
  std::string first;
  answers = [&first](const std::string& token) {
    if (first.empty()) first = PasswordAnswer(token, "secret");
    return std::vector<Vars>{{{"token", first}}};
  };
  EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))), "ok 127.0.0.1");
  // The connection stays proven: no challenge for its next command.
  EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))), "ok 127.0.0.1");
  EXPECT_EQ(tokensSeen.size(), 2u);
  EXPECT_EQ(Finish(), 0);
  Connect({{"client", "80"}});
  EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))),
            "Vostrell password (QXPASSWD) invalid or unset.");
  EXPECT_EQ(Finish(), 0);
  ASSERT_EQ(tokensSeen.size(), 3u);
  EXPECT_NE(tokensSeen[1], tokensSeen[2]);
  EXPECT_EQ(tokensSeen[1].size(), 32u);
}

TEST_F(RhAuthTest, AnUnsetSecretIsNeverMatched) {
  // A user with a ticket but no password: bound to the address, the
  // missing password's answer must not become a value anyone can compute.
  AddTicketUser("tina", kDmUserStandard, 0);
  answers = [](const std::string&) {
    return std::vector<Vars>{{{"daddr", "10.1.1.1:1666"}, {"token", Md5("", "10.1.1.1:1666")}},
    };
  };
  Connect({{"client", "80"}});
  std::string got = Outcome(Call("user-testauth", CommandVars("tina")));
  EXPECT_NE(got.substr(0, 2), "ok") << got;
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhAuthTest, OnlyAProvenForwarderSetsTheClientAddress) {
  AddUser("bob", "secret");
  AddTicketUser("fwd", kDmUserService, 0);
  AddTicketUser("old", kDmUserService, DateTime::Now() - 60);
  struct Case {
    const char* what;
    const char* mimcheck;
    const char* svrname;  // null: no hop
    int goodDigest;
    std::string want;
  } cases[] = {
      {"a direct client's caddr is ignored", "1", nullptr, 0, "ok 127.0.0.1"},
      {"a proven forwarder's is taken", "1", "fwd", 1, "ok 10.9.9.9"},
      {"a forwarder with a wrong digest is not believed", "1", "fwd", 0, "ok 127.0.0.1"},
      {"nor one whose ticket expired", "1", "old", 1, "ok 127.0.0.1"},
      {"level 5 refuses the wrong digest", "5", "fwd", 0,
       "Problem with TCP connections between client and server"},
      {"level 5 refuses the expired ticket", "5", "old", 1,
       "Problem with TCP connections between client and server"},
      {"level 5 takes the proven forwarder", "5", "fwd", 1, "ok 10.9.9.9"},
  };
  for (auto& c : cases) {
    Config("net.mimcheck", c.mimcheck);
    answers = [&](const std::string& token) {
      Vars v = {{"caddr", "10.9.9.9"}, {"daddr", "10.5.5.5:1666"}};
      if (c.svrname) {
        std::string dhash = c.goodDigest ? HopDigest(c.svrname, token, address) : Md5("x");
        v.push_back({"daddr0", address});
        v.push_back({"svrname0", c.svrname});
        v.push_back({"dhash0", dhash});
      }
      v.push_back({"token", PasswordAnswer(token, "secret", "10.5.5.5:1666")});
      return std::vector<Vars>{v};
    };
    Connect({{"client", "80"}});
    EXPECT_EQ(Outcome(Call("user-testauth", CommandVars("bob"))), c.want) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

// A connection that proved its user goes on checking the ticket and the
// password each command: what ends between two commands (the clock passing
// a deadline, a super user's change) is refused as on a new connection.
TEST_F(RhAuthTest, AProofOnAConnectionEndsWithTheTicketOrPasswordItRestsOn) {
  constexpr int kPassTimeout = 3600;
  struct Case {
    const char* what;
    const char* func;
    bool byTicket;      // the client answers with its ticket, else its password
    int ticketLeft;     // seconds; 0: no ticket
    int passwordLeft;   // seconds to the password's expiry; 0: none
    const char* later;  // between the commands: "clock" (past the deadlines),
                        // "delete" the user, "passwd" set by a super user
    std::string want;   // of the second command
    size_t challenges;
  } cases[] = {
      {"a ticket that is still good", "user-testauth", true, 3600, 0, "clock", "ok 127.0.0.1", 1},
      {"a ticket that ends", "user-testauth", true, 2, 0, "clock",
       "Your session has expired, please login again.", 2},
      {"a ticket that ends, start kept", "user-testkeep", true, 2, 0, "clock",
       "Your session has expired, please login again.", 2},
      {"a password that expires", "user-testauth", false, 0, 2, "clock",
       "Your password has expired, please change your password.", 2},
      {"a password that expires, start kept", "user-testkeep", false, 0, 2, "clock",
       "Your password has expired, please change your password.", 2},
      {"an expired password may still be changed", "user-passwd", false, 0, 2, "clock",
       "ok 127.0.0.1", 2},
      // Kept with no time left: the start must not be kept past it.
      {"a password in its last second, start kept", "user-testkeep", false, 0, 1, "clock",
       "Your password has expired, please change your password.", 2},
      {"a password that expires, proved by ticket", "user-testauth", true, 3600, 2, "clock",
       "Your password has expired, please change your password.", 2},
      {"a user deleted", "user-testauth", false, 0, 0, "delete",
       "Password must be set before access can be granted.", 1},
      {"a user deleted, start kept", "user-testkeep", true, 3600, 0, "delete",
       "Password must be set before access can be granted.", 1},
      {"a password a super user set", "user-testauth", true, 3600, 0, "passwd",
       "Vostrell password (QXPASSWD) invalid or unset.", 2},
      {"a password a super user set, start kept", "user-testkeep", false, 0, 0, "passwd",
       "Vostrell password (QXPASSWD) invalid or unset.", 2},
  };
  Config("security", "1");
  for (auto& c : cases) {
    // A case whose first command must fall in a given second tries again
    // when the clock turned under it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(c.what);
      if (c.passwordLeft == 1) {
        const long long from = DateTime::Now();
        while (DateTime::Now() == from) usleep(2000);
      }
      const int now = static_cast<int>(DateTime::Now());
      AddUser("bob", "secret");
      DmrUser u;
      {
        DmContext dm(DmtTableList());
        DbArray rows(DmtTableList()[kDmtTabGroup].schema),
            none(DmtTableList()[kDmtTabGroup].schema);
        DmrGroup g;
        g.GRuser = "bob";
        g.GRgroup = "staff";
        g.GRtype = kDmtGroupUser;
        g.GRtimeout = 43200;
        g.GRpasstimeout = kPassTimeout;
        rows.Add(reinterpret_cast<char*>(&g));
        Error e;
        dm.PutGroup(rows, c.passwordLeft ? rows : none, &e);
        ASSERT_EQ(dm.GetUser(StrRef("bob"), u, &e), 1) << Messages(e);
      }
      // Expired once the clock is a second past its end.
      u.USpassdate = c.passwordLeft ? now - kPassTimeout + c.passwordLeft - 1 : now;
      if (c.ticketLeft) {
        DmtSetPassword(u.USticket, StrRef(kTicket), u.USuser, settings->ServerKey());
        u.USenddate = now + c.ticketLeft;
      }
      StoreUser(u);
      tokensSeen.clear();
      answers = [&c](const std::string& token) {
        return std::vector<Vars>{
            {{"token", PasswordAnswer(token, c.byTicket ? kTicket : "secret")}}};
      };
      Connect({{"client", "80"}});
      const std::string first = Outcome(Call(c.func, CommandVars("bob")));
      if (first != "ok 127.0.0.1" && c.passwordLeft == 1 && DateTime::Now() != now && attempt < 2) {
        EXPECT_EQ(Finish(), 0);
        continue;
      }
      EXPECT_EQ(first, "ok 127.0.0.1");
      if (!strcmp(c.later, "clock")) {
        // Past every short deadline of the cases.
        while (DateTime::Now() < now + 2) usleep(20000);
      } else {
        DmContext dm(DmtTableList());
        Error e;
        if (!strcmp(c.later, "delete")) {
          dm.DeleteUser(u, &e);
        } else {
          DmtSetPassword(u.USpassword, StrRef("other"), u.USuser, settings->ServerKey());
          dm.PutUser(u, 1, 0, &e);
        }
        ASSERT_FALSE(e.Test()) << Messages(e);
      }
      EXPECT_EQ(Outcome(Call(c.func, CommandVars("bob"))), c.want);
      EXPECT_EQ(tokensSeen.size(), c.challenges);
      EXPECT_EQ(Finish(), 0);
      break;
    }
  }
}

}  // namespace
