// The command base's central side against two real qxds: the test's own as
// the sandbox's local server, a second one as the central server behind a
// remote depot of the local server.

#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "server/dm/dmcontext.h"
#include "support/debug.h"
#include "support/msgos.h"
#include "support/msgrpc.h"
#include "tests/sandbox/cmd/centraltest.h"
#include "tests/support/freeport.h"

namespace {

std::vector<std::string> Texts(const VDict& list) { return API::Util::MessageTexts(list); }

std::string Unreachable(const std::string& depot, const std::string& address) {
  return "Central server for remote depot '" + depot + "' at address '" + address +
         "' is not currently accessible.";
}

std::string Moved(const std::string& depot) {
  return "If the central server now answers at another address, move the remote depot there with 'qx remote -p "
         "<address> -B " + depot + "' through the sandbox, which checks first that the server there is its central "
         "server (or change the Address in 'qx depot -o " + depot + "' and give the form back to 'qx depot -i'; the "
         "next contact checks it before anything is copied).";
}

// No record of the list holds a message of a failed connection.
bool HoldsConnectFailure(const VDict& list) {
  for (const API::PDict& d : list)
    if (API::Util::HasAnyCode(d, Cmd::CentralUnavailableCodes())) return true;
  return false;
}

TEST_F(CentralTest, OneConnectionAndCachePerPortAndUser) {
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    // No port (a stream that is no mirror here): said, never a null that a
    // caller would go on through.
    for (const auto& ask : std::vector<std::function<void()>>{[&] { base.Central("", "svc"); },
                                                             [&] { base.CentralAsServiceUser(""); },
                                                             [&] { base.CentralConn("", "svc"); }}) {
      try {
        ask();
        ADD_FAILURE() << "no throw for an empty port";
      } catch (const PError& e) {
        EXPECT_TRUE(Cmd::ErrorHasAnyCode(*e, {MsgBroker::CentralNotKnown.code}));
      }
    }
    Conn::PSpecs svc = base.Central(central, "svc");
    ASSERT_TRUE(svc);
    EXPECT_EQ(base.Central(central, "svc").get(), svc.get());
    EXPECT_EQ(base.CentralAsServiceUser(central).get(), svc.get());
    EXPECT_EQ(base.CentralConn(central, "svc").get(), svc->Conn().get());
    Conn::PSpecs bob = base.Central(central, "bob");
    EXPECT_NE(bob.get(), svc.get());
    EXPECT_NE(bob->Conn().get(), svc->Conn().get());
    for (const char* type : {"client", "depot", "stream"})
      EXPECT_EQ(svc->Get(type)->CacheMode(), 2) << type;
    EXPECT_EQ(svc->Get("user")->CacheMode(), 0);

    // Each works on the central server as its user, its errors tagged with
    // the port.
    bob->Conn()->Run(1, "user -o");
    EXPECT_EQ(bob->Conn()->Tagged().Get("User"), "bob");
    try {
      svc->Conn()->Run("change -o 999");
      ADD_FAILURE() << "a missing change";
    } catch (const API::PDict& d) {
      EXPECT_EQ(d.Get(Const::Var::ErrCentral.c_str()), central);
    }
    // A copy shares what was opened before it.
    Cmd::Base copy(base);
    EXPECT_EQ(copy.Central(central, "svc").get(), svc.get());

    // An unreachable port throws each time and keeps nothing.
    for (int i = 0; i < 2; ++i) {
      try {
        base.Central(deadPort, "svc");
        ADD_FAILURE() << "a connection to nothing";
      } catch (const PError& e) {
        EXPECT_TRUE(Cmd::ErrorHasAnyCode(*e, {MsgRpc::TcpConnect.code}));
        EXPECT_EQ(API::StrOps::FromStrPtr(e->GetDict()->GetVar("_ErrCentral")), deadPort);
      }
    }
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(LinesAfter("", "cent"),
            (std::vector<std::string>{"qx -ztag user -o", "qx change -o 999"}));
}

TEST_F(CentralTest, TheLoginCheckThrowsTheUnreachableListLast) {
  LocalRemoteDepot("remote", central);
  LocalRemoteDepot("gone", deadPort);
  // The login error the central server gives the service user once it has
  // a password.
  ASSERT_EQ(QxCentral({"counters"}, As("svc")).status, 0);
  const QxResult set = QxCentral({"passwd"}, As("svc", "Svc-pw-123\nSvc-pw-123\n"));
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  const std::string refusal = QxCentral({"user", "-o"}, As("svc")).err;
  ASSERT_FALSE(refusal.empty());

  const struct {
    const char* what;
    const char* depot;
    bool throws;
    bool loginError;
    bool connects;
  } cases[] = {
      {"no remote depot", "", false, false, false},
      {"a depot without Address", "depot", false, false, false},
      {"central server stopped", "gone", true, false, false},
      {"service user not logged in", "remote", true, true, true},
  };
  for (const auto& c : cases) {
    const size_t before = CentralLines();
    VDict thrown;
    bool threw = false;
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      try {
        base.ThrowIfCentralNotLoggedIn(c.depot);
      } catch (const VDict& list) {
        threw = true;
        thrown = list;
      }
    });
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown[0];
    EXPECT_EQ(threw, c.throws) << c.what;
    // A connection asks central of its identity first (its info and its
    // first changes, which the refusal leaves unanswered), then probes.
    EXPECT_EQ(CentralLines(), before + (c.connects ? 3 : 0)) << c.what;
    if (!c.throws) continue;
    const std::string address = c.loginError ? central : deadPort;
    ASSERT_FALSE(thrown.empty()) << c.what;
    EXPECT_EQ(API::Util::MessageText(thrown.back()), Unreachable(c.depot, address)) << c.what;
    EXPECT_FALSE(HoldsConnectFailure(thrown)) << c.what;
    const std::vector<std::string> texts = Texts(thrown);
    if (c.loginError) {
      ASSERT_EQ(texts.size(), 2u) << c.what;
      EXPECT_EQ(texts[0] + "\n", refusal) << c.what;
      EXPECT_EQ(thrown[0].Get("_ErrCentral"), central) << c.what;
    } else {
      // Nothing answered: how to follow a moved central, then the failure.
      ASSERT_EQ(texts.size(), 2u) << c.what;
      EXPECT_EQ(texts[0], Moved(c.depot)) << c.what;
    }
  }

  // What the user of a command that checks is told.
  const QxResult r = QxProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.ThrowIfCentralNotLoggedIn("gone");
  });
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out + r.err,
            "Message from central server " + deadPort + "\n" + Moved("gone") + "\n" + Unreachable("gone", deadPort) + "\n");
}

TEST_F(CentralTest, TheReachabilityProbeRunsOnlyForAMirrorWithACentralServer) {
  LocalRemoteDepot("remote", central);
  LocalRemoteDepot("gone", deadPort);
  LocalBranch("up_main", "//remote/main/... //depot/up/...");
  LocalBranch("down_main", "//gone/main/... //depot/down/...");
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    // The service user has no password there: logged in as far as it needs.
    base.ThrowIfCentralNotLoggedIn("remote");
    base.StoreRemoteDepotName("//up/main", "remote");
    base.StoreRemoteDepotName("//down/main", "gone");
    EXPECT_EQ(base.CentralPortOfStream("//up/main"), central);
    EXPECT_EQ(base.CentralPortOfStream("//down/main"), deadPort);
    EXPECT_EQ(base.CentralPortOfStream("//local/main"), "");
    base.ThrowIfCentralUnreachable("//local/main");
    base.ThrowIfCentralUnreachable("//up/main");
    // A connection that cannot even open says so itself.
    try {
      base.ThrowIfCentralUnreachable("//down/main");
      ADD_FAILURE() << "no central server at " << deadPort;
    } catch (const PError& e) {
      EXPECT_TRUE(Cmd::ErrorHasAnyCode(*e, {MsgRpc::TcpConnect.code}));
    }
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  // Central's identity is asked for once, at the first contact with the
  // address, and recorded; its answer to the service user proves the
  // login, which is then not probed apart.
  EXPECT_EQ(LinesAfter("", "cent"),
            (std::vector<std::string>{"qx -ztag info", "qx -ztag changes -s submitted @1,@20", "qx help simple"}));
}

// The identity check of a contact costs central's info and the newest
// change the sandbox saw, asked by number: held as it was, its first
// change is not asked again.
TEST_F(CentralTest, AContactChecksCentralByItsInfoAndTheNewestChangeSeen) {
  ASSERT_NO_FATAL_FAILURE(CentralChanges({"first", "second"}));
  LocalRemoteDepot("remote", central);
  auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.RecordCentralIdentity("remote", central);
    base.NoteCentralChangeSeen("remote", "2");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  const size_t before = CentralLines();
  shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.ThrowIfCentralNotItself(central);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  const std::vector<std::string> lines = LinesAfter("", "cent");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
            (std::vector<std::string>{"qx -ztag info", "qx -ztag changes -m1 @2,@2"}));
}

// The counters of the identity record: the depot's own, and the one an
// older broker kept per address.
std::string DepotRecordName(const std::string& depot) {
  return "qxsandbox_central_identity_depot_" + API::StrOps::Md5Hex(depot).substr(0, 16);
}
std::string AddressRecordName(const std::string& address) {
  return "qxsandbox_central_identity_" + API::StrOps::Md5Hex(address).substr(0, 16);
}

class CentralIdentity : public CentralTest {
 protected:
  void SetUp() override {
    CentralTest::SetUp();
    ASSERT_EQ(QxCentral({"serverid", "central-one"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(CentralChanges({"first"}));
    LocalRemoteDepot("remote", central);
    // The record as a remote depot made now writes it.
    RunProbe([&](Sand::Broker& b) { Cmd::Base(&b, true).RecordCentralIdentity("remote", central); });
    made = Counter(DepotRecordName("remote"));
    ASSERT_NE(made, "0");
  }
  std::string Counter(const std::string& name) {
    std::string value = Qx({"counter", name}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  void SetCounter(const std::string& name, const std::string& value) {
    if (value.empty()) {
      Qx({"counter", "-d", name});
    } else {
      ASSERT_EQ(Qx({"counter", "-f", name, value}).status, 0);
    }
  }
  // The record kinds: the depot's own, an older broker's per address (the
  // depot's then none), the depot's own with nothing yet (written when
  // central did not answer as the depot was made), none at all.
  enum Kind { kOwn, kOlder, kNoneYet, kNone };
  void Record(Kind kind) {
    SetCounter(DepotRecordName("remote"), kind == kOwn ? made : kind == kNoneYet ? "- - -" : "");
    SetCounter(AddressRecordName(central), kind == kOlder ? made : "");
  }
  // Central refuses the service user everything but info.
  void RefuseService(bool refuse) {
    QxOptions o;
    o.input = refuse ? "Protections:\n\tsuper user alice * //...\n" : "Protections:\n\tsuper user * * //...\n";
    const QxResult r = QxCentral({"protect", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string made;
};

// A remote depot moved to an address with `remote -p`: the server there
// must be checked whole against the depot's record before the Address
// moves. A check cut short (a command refused there) refuses the move,
// naming what failed; nothing answering there is no server to move to;
// another server is refused as such. A depot without a record, or one
// with nothing yet, has nothing to check against: the depot exists.
TEST_F(CentralIdentity, ADepotMovesOnlyToAServerCheckedWholeAsItsCentral) {
  const std::string other = StartOtherServer(Path("other"));
  ASSERT_FALSE(other.empty());
  enum Outcome { kMoves, kExists, kNotMoved, kOtherServer };
  const struct {
    const char* what;
    Kind kind;
    bool refused;
    std::string at;
    Outcome outcome;
  } cases[] = {
      {"own record, the same central", kOwn, false, central, kMoves},
      {"older record, the same central", kOlder, false, central, kMoves},
      {"own record, changes refused", kOwn, true, central, kNotMoved},
      {"older record, changes refused", kOlder, true, central, kNotMoved},
      {"own record, nothing answers", kOwn, false, deadPort, kExists},
      {"older record, nothing answers", kOlder, false, deadPort, kExists},
      {"own record, another server", kOwn, false, other, kOtherServer},
      {"older record, another server", kOlder, false, other, kOtherServer},
      {"nothing yet, changes refused", kNoneYet, true, central, kExists},
      {"no record, the same central", kNone, false, central, kExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Record(c.kind);
    ASSERT_NO_FATAL_FAILURE(RefuseService(c.refused));
    const std::string own = Counter(DepotRecordName("remote"));
    bool moves = false;
    PError refusal;
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      try {
        moves = base.CentralAtIsTheDepots("remote", c.at);
      } catch (const PError& e) {
        refusal = e;
      }
    });
    ASSERT_NO_FATAL_FAILURE(RefuseService(false));
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_EQ(moves, c.outcome == kMoves);
    const ErrorId* said = c.outcome == kNotMoved      ? &MsgBroker::RemoteNotMoved
                          : c.outcome == kOtherServer ? &MsgBroker::CentralOtherServerId
                                                      : nullptr;
    EXPECT_EQ(refusal && said && Cmd::ErrorHasAnyCode(*refusal, {said->code}), said != nullptr)
        << (refusal ? API::Util::ErrorText(*refusal) : std::string("no refusal"));
    if (c.outcome == kNotMoved && refusal) {
      const std::string text = API::Util::ErrorText(*refusal);
      EXPECT_NE(text.find("Remote depot 'remote' stays at " + central), std::string::npos) << text;
      // What failed, as central said it.
      EXPECT_NE(text.find("'changes"), std::string::npos) << text;
      EXPECT_NE(text.find("has not been enabled"), std::string::npos) << text;
    }
    // Taken over from the older record only by a check made whole.
    EXPECT_EQ(Counter(DepotRecordName("remote")), c.kind == kOlder && c.outcome == kMoves ? made : own);
    EXPECT_EQ(Counter(AddressRecordName(central)), c.kind == kOlder ? made : "0");
  }
}

// A depot made while central refuses the service user (or asks for a
// login) gets a record of its own that says nothing yet: the record kept
// for the address, another depot's there, stays, and is not taken for
// the new depot's. The first contact answered then records central as it
// is.
TEST_F(CentralIdentity, ANewDepotCentralRefusedHasARecordOfItsOwnAndLeavesTheAddresssOne) {
  const std::string anothers = "1@1@0123456789ab - central-gone";
  SetCounter(AddressRecordName(central), anothers);
  ASSERT_NO_FATAL_FAILURE(RefuseService(true));
  auto shown = RunProbe([&](Sand::Broker& b) { Cmd::Base(&b, true).RecordCentralIdentity("remote", central); });
  ASSERT_NO_FATAL_FAILURE(RefuseService(false));
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(Counter(AddressRecordName(central)), anothers);
  EXPECT_EQ(Counter(DepotRecordName("remote")), "- - -");
  shown = RunProbe([&](Sand::Broker& b) { Cmd::Base(&b, true).ThrowIfCentralNotItself(central); });
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(Counter(DepotRecordName("remote")), made);
  EXPECT_EQ(Counter(AddressRecordName(central)), anothers);
}

// A change seen while the check was passed over (the remote command's own
// contact) goes into the record the check reads: an older broker's, kept
// per address, is carried over with its server id, so that a new id at
// the next contact is still named, never taken silently.
TEST_F(CentralIdentity, AChangeSeenCarriesTheOlderRecordsServerId) {
  QxOptions o = As("svc");
  o.client = "cws";
  o.dir = "cws";
  ASSERT_EQ(QxCentral({"edit", "f.txt"}, o).status, 0);
  ASSERT_EQ(QxCentral({"submit", "-d", "second"}, o).status, 0);
  Record(kOlder);
  auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.SkipCentralIdentityCheck(central);
    base.NoteCentralChangeSeen("remote", "2");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  const std::vector<std::string> words = API::StrOps::Words(Counter(DepotRecordName("remote")));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], API::StrOps::Words(made).at(0));
  EXPECT_EQ(words[1].substr(0, 2), "2@");
  EXPECT_EQ(words[2], "central-one");

  // Its id edited while it is stopped, as an administrator would.
  KillOtherServer(central);
  WriteFile("central/server.id", "central-two\n");
  const int number = std::atoi(central.substr(central.rfind(':') + 1).c_str());
  ASSERT_EQ(StartOtherServer(centralRoot, number), central);
  PError refusal;
  shown = RunProbe([&](Sand::Broker& b) {
    try {
      Cmd::Base(&b, true).ThrowIfCentralNotItself(central);
    } catch (const PError& e) {
      refusal = e;
    }
  });
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(Cmd::ErrorHasAnyCode(*refusal, {MsgBroker::CentralNewServerId.code})) << API::Util::ErrorText(*refusal);
}

// A check reads what the sandbox holds of central once: the depot's
// record, each older one it falls back on, and the streams scanned for
// the depot's mirrors, whichever kind of record there is and whichever
// asks (a contact's check, a move's).
TEST_F(CentralIdentity, ACheckReadsTheRecordAndScansTheMirrorsOnce) {
  const struct {
    const char* what;
    Kind kind;
    bool move;
  } cases[] = {
      {"a contact, own record", kOwn, false},     {"a contact, older record", kOlder, false},
      {"a contact, no record yet", kNoneYet, false}, {"a contact, no record", kNone, false},
      {"a move, own record", kOwn, true},         {"a move, older record", kOlder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Record(c.kind);
    const size_t before = LinesAfter("", "sand_p").size();
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      if (c.move)
        EXPECT_TRUE(base.CentralAtIsTheDepots("remote", central));
      else
        base.ThrowIfCentralNotItself(central);
    });
    EXPECT_TRUE(shown.empty()) << shown[0];
    const std::vector<std::string> lines = LinesAfter("", "sand_p");
    std::map<std::string, int> reads;
    for (size_t i = before; i < lines.size(); ++i) {
      const std::vector<std::string> words = API::StrOps::Words(lines[i]);
      if (words.size() >= 3 && words[words.size() - 2] == "counter") ++reads["counter " + words.back()];
      if (std::find(words.begin(), words.end(), "streams") != words.end()) ++reads["streams"];
    }
    EXPECT_EQ(reads["counter " + DepotRecordName("remote")], 1);
    for (const auto& read : reads) EXPECT_EQ(read.second, 1) << read.first;
    // The older record is read only where the depot has none of its own.
    EXPECT_EQ(reads.count("counter " + AddressRecordName(central)), c.kind == kOwn || c.kind == kNoneYet ? 0u : 1u);
  }
}

// A record that is not one the broker writes (cut, edited, a description
// that is no hex) is kept and named by the contact, never taken for none,
// which would record whatever answers; what it said before stays.
TEST_F(CentralIdentity, ARecordThatCannotBeReadIsKeptAndNamed) {
  const std::vector<std::string> words = API::StrOps::Words(made);
  ASSERT_EQ(words.size(), 3u);
  // The depot's own record, or an older broker's kept per address where
  // the depot has none.
  for (const std::string& name : {DepotRecordName("remote"), AddressRecordName(central)})
  for (const std::string& value :
       {std::string("garbage"), words[0] + " " + words[1], made + " 6865 extra", made + " 68x5", made + " 686"}) {
    SCOPED_TRACE(name + " " + value);
    SetCounter(DepotRecordName("remote"), "");
    SetCounter(name, value);
    PError refusal;
    const auto shown = RunProbe([&](Sand::Broker& b) {
      try {
        Cmd::Base(&b, true).ThrowIfCentralNotItself(central);
      } catch (const PError& e) {
        refusal = e;
      }
    });
    EXPECT_TRUE(shown.empty()) << shown[0];
    ASSERT_TRUE(refusal);
    const std::string text = API::Util::ErrorText(*refusal);
    EXPECT_TRUE(Cmd::ErrorHasAnyCode(*refusal, {MsgBroker::CentralRecordUnread.code})) << text;
    EXPECT_NE(text.find("counter " + name), std::string::npos) << text;
    EXPECT_EQ(Counter(name), value);
  }
}

TEST_F(CentralTest, TheHistoryLosesItsConnectFailuresAndEndsWithTheUnreachableMessage) {
  LocalRemoteDepot("remote", central);
  const std::string tcp = std::to_string(MsgRpc::TcpConnect.code);
  API::PDict connect(API::PDict::NewDict), other(API::PDict::NewDict), bare(API::PDict::NewDict);
  connect.Set("code0", tcp).Set("fmt0", MsgRpc::TcpConnect.fmt).Set("host", "c:1");
  other = API::Util::ErrorIdToDict(MsgBroker::CentralClientsNotDeleted);
  bare.Set("code0", tcp).Set("fmt0", MsgRpc::TcpConnect.fmt);
  const struct {
    const char* what;
    VDict history;
    size_t size;
  } cases[] = {{"mixed", {connect, API::PDict(), other}, 4}, {"only failures", {bare}, 2}};
  for (const auto& c : cases) {
    VDict thrown;
    RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      try {
        base.ThrowCentralNotAvailableRDepot("remote", c.history);
      } catch (const VDict& list) {
        thrown = list;
      }
    });
    ASSERT_EQ(thrown.size(), c.size) << c.what;
    EXPECT_EQ(API::Util::MessageText(thrown.back()), Unreachable("remote", central)) << c.what;
    // A connection that failed: how to follow a moved central, before it.
    EXPECT_EQ(API::Util::MessageText(thrown[thrown.size() - 2]), Moved("remote")) << c.what;
    if (c.size == 4) {
      EXPECT_EQ(thrown[0].Count(), 1);
      EXPECT_EQ(thrown[0].Get("host"), "c:1");
      EXPECT_EQ(Texts({thrown[1]}), std::vector<std::string>{"Unable to delete Central client(s)."});
    }
  }
}

TEST_F(CentralTest, NewCentralClientNamesAreNumberedPastTheTakenOnesAndCut) {
  const std::string bob = "qxsandbox-bob-ws1";
  const std::string longHost(1016, 'h');
  const std::string longName = "qxsandbox-bob-" + longHost;  // 1030 bytes
  const struct {
    const char* what;
    std::string host;
    std::vector<std::string> add;  // clients made on the central server first
    std::string want;
  } cases[] = {
      {"none taken", "ws1", {}, bob},
      {"only others", "ws1", {bob + "x", "qxsandbox-carol-ws1"}, bob},
      {"name and name2 taken", "ws1", {bob, bob + "2"}, bob + "3"},
      {"too long", longHost, {}, longName.substr(0, 1024)},
      // Cut before a character whose two bytes would straddle the limit.
      {"too long inside a character", std::string(1009, 'h') + "\xc3\xa9", {},
       "qxsandbox-bob-" + std::string(1009, 'h')},
      {"too long and the cut name taken", longHost, {longName.substr(0, 1024)},
       longName.substr(0, 1021) + "2"},
  };
  for (const auto& c : cases) {
    for (const std::string& name : c.add) CentralClient(name);
    std::string got, plain, odd;
    const auto shown = RunProbe(
        [&](Sand::Broker& b) {
          Cmd::Base base(&b, true);
          got = base.CalcNewCentralServerClientName(central, "bob");
          plain = base.DefaultClientName("bob");
          odd = base.DefaultClientName("b o/b");
        },
        {{"host", c.host}});
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown[0];
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_LE(got.size(), 1024u) << c.what;
    if (c.host == "ws1") {
      EXPECT_EQ(plain, bob);
      EXPECT_EQ(odd, "qxsandbox-b_o_b-ws1");
    }
  }
  // The configured service user's listing, under the service user's name.
  std::string asService;
  RunProbe([&](Sand::Broker& b) { asService = Cmd::Base(&b, true).CalcNewCentralClientName(central); },
           {{"host", "ws1"}});
  EXPECT_EQ(asService, "qxsandbox-svc-ws1");
  const auto lines = LinesAfter("", "cent");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "qx -ztag clients -e " + bob + "*");
  EXPECT_EQ(lines.back(), "qx -ztag clients -e qxsandbox-svc-ws1*");
}

TEST_F(CentralTest, TheRecordOfAMirrorLivesInItsBranchAfterTheMarker) {
  LocalBranch("central_main", "//depot/main/... //depot/mirror/...");
  LocalRemoteDepot("rdepot2", central);
  LocalBranch("other_main", "");
  LocalBranch("other_main_import", "\"//rdepot2/x y/...\" //depot/imp/...");
  std::string description;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    EXPECT_EQ(base.DomainBranchName("//central/main"), "central_main");
    EXPECT_EQ(base.DomainBranchName("//central/dev"), "");
    EXPECT_EQ(Cmd::Base::ImportBranchName("//central/dev"), "central_dev_import");

    // Only the free text, before anything is stored.
    const API::PDict before = base.FetchExtraInfo("//central/main");
    EXPECT_EQ(before.Count(), 1);
    EXPECT_EQ(before.Get("_ExtraInfoPre"), "Made by hand.");
    EXPECT_FALSE(base.HasCentralStreamName("//central/main"));

    base.StoreRemoteDepotName("//central/main", "remote");
    base.StoreCentralStreamName("//central/main", "//depot/main");
    base.StoreCentralClientName("//central/main", "qxsandbox-alice-h");
    EXPECT_EQ(base.FetchRemoteDepotName("//central/main"), "remote");
    EXPECT_EQ(base.FetchCentralStreamName("//central/main"), "//depot/main");
    EXPECT_EQ(base.FetchCentralClientName("//central/main"), "qxsandbox-alice-h");
    EXPECT_TRUE(base.HasCentralStreamName("//central/main"));
    EXPECT_EQ(base.RemoteDepotOfMirror("//central/main"), "remote");
    description = base.ServiceConn()->FetchSpec("branch", "central_main").Get("Description");

    // No branch: an empty record, not a null one.
    const API::PDict none = base.FetchExtraInfo("//nobranch/main");
    EXPECT_TRUE(static_cast<bool>(none));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(base.HasCentralStreamName("//nobranch/main"));
    EXPECT_EQ(base.RemoteDepotOfMirror("//nobranch/main"), "");

    // No record and no view of its own: the import branch's first line.
    EXPECT_EQ(base.RemoteDepotOfMirror("//other/main"), "rdepot2");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(description,
            "Made by hand.\n\n[qxsandbox]\nRemoteDepot:remote\nCentralStream:"
            "//depot/main\nCentralClient:qxsandbox-alice-h\n");
}

TEST_F(CentralTest, LocalTypeChecksAndTheCentralDepotKind) {
  Spec(false, "depot", "Depot: s\nType: stream\nMap: s/...\n");
  Spec(false, "stream", "Stream: //s/main\nOwner: alice\nName: main\nType: mainline\nParent: none\nPaths:\n\tshare ...\n");
  Spec(false, "stream", "Stream: //s/dev\nOwner: alice\nName: dev\nType: development\nParent: //s/main\nPaths:\n\tshare ...\n");
  Spec(true, "depot", "Depot: cs\nType: stream\nMap: cs/...\n");
  LocalRemoteDepot("remote", central);
  std::string trace;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const struct {
      bool stream;
      const char* name;
      const char* type;
      const char* error;  // null: passes
    } checks[] = {
        {true, "//s/main", "mainline", nullptr},
        {true, "//s/dev", "mainline", "Stream '//s/dev' type must be 'mainline', not 'development'."},
        {true, "//s/dev", "Development", "Stream '//s/dev' type must be 'Development', not 'development'."},
        {true, "//s/none", "mainline", "Stream '//s/none' not found."},
        {false, "s", "stream", nullptr},
        {false, "remote", "remote", nullptr},
        {false, "s", "remote", "Depot 's' type must be 'remote', not 'stream'."},
        {false, "nodepot", "stream", "Depot 'nodepot' not found."},
    };
    for (const auto& c : checks) {
      std::string error;
      try {
        if (c.stream) base.ThrowIfStreamNotOfType(c.name, c.type);
        else base.ThrowIfDepotNotOfType(c.name, c.type);
      } catch (const PError& e) {
        error = API::Util::ErrorText(*e);
        EXPECT_EQ(e->GetSeverity(), E_FAILED);
      }
      EXPECT_EQ(error, c.error ? c.error : "") << c.name << " " << c.type;
    }

    const std::string log = dir.path() + "/debug.log";
    Log::SetDebugLogFile(log.c_str());
    qxdebug.SetLevel("ob=3");
    const struct {
      const char* depot;
      const char* stream;
      bool streams;
    } kinds[] = {{"remote", "cs", true},     {"remote", "depot", false}, {"remote", "nosuch", false},
                 {"remote", "", false},      {"s", "cs", false}};
    for (const auto& k : kinds) {
      Cmd::StreamTypeInfo info;
      info.type = Cmd::ST_CENTRAL;
      info.depot = k.depot;
      info.stream = k.stream;
      EXPECT_EQ(base.IsCentralDepotStreams(info), k.streams) << k.depot << " " << k.stream;
    }
    qxdebug.SetLevel("ob=0");
    Log::SetDebugLogFile("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    trace = text.str();
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  const std::string missing = "Base::IsCentralDepotStreams() !exists, returning false\n";
  size_t lines = 0;
  for (size_t at = trace.find(missing); at != std::string::npos; at = trace.find(missing, at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << trace;
}

TEST_F(CentralTest, CharsetScopesRestoreTheProcessSetsOnEveryPath) {
  const int utf8 = API::StrOps::CharsetOf("utf8");
  const int latin = API::StrOps::CharsetOf("iso8859-1");
  ASSERT_GE(utf8, 0);
  ASSERT_GE(latin, 0);
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    API::SetCharset(latin);
    API::SetCommandCharset(latin);
    {
      Cmd::Base::CentralCharsetGuard guard(base, central, "svc", "utf8", "utf8", true);
      EXPECT_EQ(API::GetCharset(), utf8);
      EXPECT_EQ(API::GetCommandCharset(), utf8);
      base.CentralConn(central, "svc")->Run(1, "info");
      {
        Cmd::CharsetGuard inner(&base, "nosuchset", "", true);
        EXPECT_EQ(API::GetCharset(), -1);
      }
      EXPECT_EQ(API::GetCharset(), utf8);
    }
    EXPECT_EQ(API::GetCharset(), latin);
    EXPECT_EQ(API::GetCommandCharset(), latin);
    // Disabled: nothing changes and nothing is opened, not even a port
    // that cannot be reached.
    {
      Cmd::Base::CentralCharsetGuard off(base, deadPort, "svc", "utf8", "utf8", false);
      Cmd::CharsetGuard plainOff(&base, "utf8", "utf8", false);
      EXPECT_EQ(API::GetCharset(), latin);
    }
    // A central server that cannot be reached leaves the sets as they were.
    try {
      Cmd::Base::CentralCharsetGuard guard(base, deadPort, "svc", "utf8", "utf8", true);
      ADD_FAILURE() << "no central server at " << deadPort;
    } catch (const PError&) {
    }
    EXPECT_EQ(API::GetCharset(), latin);
    EXPECT_EQ(API::GetCommandCharset(), latin);
    API::SetCharset(-2);
    API::SetCommandCharset(-2);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(CentralTest, DepotFilesAreReportedOneMessageEach) {
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    API::PDict a(API::PDict::NewDict), none(API::PDict::NewDict);
    a.Set("depotFile", "//depot/a").Set("type", "apple");
    base.ReportDepotFiles(MsgBroker::CentralStreamMissing, {a, none});
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"Central server stream //depot/a missing.",
                                             "Central server stream  missing."}));
}

TEST_F(CentralTest, AMirrorsCentralClientIsMadeRecordedAndKeptInStep) {
  LocalRemoteDepot("remote", central);
  Spec(false, "depot", "Depot: mirrors\nType: stream\nMap: mirrors/...\n");
  LocalBranch("mirrors_dev", "//remote/Proj/main/... //mirrors/dev/...");
  Spec(true, "depot", "Depot: Proj\nType: stream\nMap: Proj/...\n");
  Spec(true, "stream", "Stream: //Proj/main\nOwner: svc\nName: main\nParent: none\nType: mainline\n"
                       "Paths:\n\tshare ...\n");
  const std::string name = "qxsandbox-svc-ws1";
  std::vector<std::string> descriptions;
  std::string mark;
  size_t writesWhenInStep = 0;
  const auto shown = RunProbe(
      [&](Sand::Broker& b) {
        Cmd::Base base(&b, true);
        base.StoreRemoteDepotName("//mirrors/dev", "remote");
        base.StoreCentralClientName("//mirrors/dev", "none");
        base.UpdateCentralClient("//mirrors/dev", false);
        EXPECT_EQ(base.FetchCentralClientName("//mirrors/dev"), name);
        Conn::PSpecListAccess clients = base.CentralAsServiceUser(central)->Clients();
        API::PDict made = clients->One(name);
        EXPECT_EQ(made.Get("Owner"), "svc");
        EXPECT_EQ(made.Get("Root"), Path("ws"));
        EXPECT_EQ(API::PDict::ListValues(made, "View"), std::vector<std::string>{"//Proj/main/... //" + name + "/..."});
        EXPECT_EQ(made.Get("Stream"), "");
        EXPECT_EQ(API::StrOps::FromStrBuf(clients->Conn()->Client().GetClient()), name);

        mark = base.SandboxMark();
        for (int i = 0; i < 2; ++i) {
          base.UpdateCentralClient("//mirrors/dev", true);
          descriptions.push_back(clients->One(name).Get("Description"));
        }
        base.UpdateCentralClient("//mirrors/dev", false);
        for (const std::string& line : LinesAfter("", "cent"))
          if (line.find("client -i") != std::string::npos) ++writesWhenInStep;

        // On a recorded central stream the client works on it, its view
        // the one the central server makes of the stream.
        base.StoreCentralStreamName("//mirrors/dev", "//Proj/main");
        base.WriteCentralClient("//mirrors/dev", name, false, false);
        const API::PDict onStream = clients->One(name);
        EXPECT_EQ(onStream.Get("Stream"), "//Proj/main");
        EXPECT_EQ(onStream.Get("View0"), "//Proj/main/... //" + name + "/...");
      },
      {{"host", "ws1"}});
  EXPECT_TRUE(shown.empty()) << shown[0];
  // Forced writes alternate, so each changes the spec.
  // Each carries the sandbox's mark, made once.
  EXPECT_EQ(mark.size(), 32u);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"Client for QXSandbox operations.\nQXSandbox: " + mark + "_\n",
                                                    "Client for QXSandbox operations.\nQXSandbox: " + mark + "\n"}));
  // The creation and the two forced updates write once each; the update in
  // step writes nothing.
  EXPECT_EQ(writesWhenInStep, 3u);
}

}  // namespace
