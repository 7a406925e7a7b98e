// The command base inside a routed command, over a fresh local qxd.

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "rpc/rpcbuffer.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/routes.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "tests/sandbox/broker/rawclient.h"
#include "tests/sandbox/cmd/probetest.h"

namespace {

// Served as help and info are.
struct ProbeForAll : ProbeCommand {};
// Says who asked, from where.
struct Echo {
  static void Handle(Sand::Broker& b) {
    Cmd::Base base(&b, true);
    b.Report(MsgBroker::Text, base.UserName() + "@" + base.ClientName() + " in '" + base.Cwd() + "'");
  }
};

}  // namespace

template <>
struct Sand::RoutedCommand<ProbeForAll> {
  static constexpr bool checksClient = false;
};

namespace {

template <class C>
void RouteProbe(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<C>();
}

const RpcDispatch kProbeRoute[] = {{"user-t-forall", RouteProbe<ProbeForAll>},
                                   {"user-t-echo", RouteProbe<Echo>},
                                   {nullptr, nullptr}};

class BaseTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    service.Dispatcher(kProbeRoute);
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

TEST_F(BaseTest, ConnectionsServiceClientAndLookups) {
  Workspace("ws", "alice");
  StartBroker();
  bool ran = false;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    EXPECT_EQ(base.UserName(), "alice");
    EXPECT_EQ(base.ClientName(), "ws");
    EXPECT_EQ(base.CommandName(), "t-probe");
    EXPECT_EQ(base.UserConn().get(), base.UserConn().get());
    EXPECT_EQ(base.ServiceConn().get(), base.ServiceConn().get());
    EXPECT_NE(base.OpenServiceConn().get(), base.OpenServiceConn().get());
    API::PDict svc = base.LocalSpec("client", "qxsandbox-client");
    EXPECT_EQ(svc.Get("Owner"), "qxsandbox");
    EXPECT_EQ(svc.Get("Options"), "noallwrite noclobber nocompress locked nomodtime normdir");
    EXPECT_EQ(svc.Get("Root"), b.SandboxServerRoot() + "/qxsandbox-client");
    EXPECT_EQ(base.ServiceUser(), "");
    EXPECT_EQ(base.LocalDepotAddress("nosuchdepot"), "");
    EXPECT_EQ(base.StreamParent("//nosuch/stream"), "");
    const struct {
      const char* path;
      int kind;
    } paths[] = {{"//ws", 2}, {"//ws/a/b", 2}, {"//wsx/a", 1}, {"//depot/a", 1},
                 {"a/b", 3},  {"/tmp/a", 3}};
    for (const auto& p : paths) EXPECT_EQ(base.ClassifyPath(p.path), p.kind) << p.path;
    EXPECT_FALSE(base.HasLocalOrClientPath({}));
    EXPECT_TRUE(base.HasLocalOrClientPath({"//depot/a", "a/b"}));
    base.SetCounter("c1", "0");
    EXPECT_EQ(base.GetCounter("c1"), "0");
    Sand::WriteCounter(base.ServiceConn(), "c1", "");
    EXPECT_EQ(base.GetCounter("c1"), "0");
    base.DeleteCounter("c1");
    base.DeleteCounter("c1");
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(BaseTest, AServiceClientRootWithAHashIsEscaped) {
  StartBroker();
  RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Conn::PConnection conn = base.ServiceConn();
    Cmd::CreateServiceClient(conn, "/tmp/a#b");
    EXPECT_EQ(conn->FetchSpec("client", "qxsandbox-client").Get("Root"),
              "/tmp/a%23b/qxsandbox-client");
  });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST_F(BaseTest, SpecsAreReadOnceInACommandAndAClientAnewAfterASwitch) {
  Workspace("ws", "alice");
  StartBroker();
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Conn::PConnection conn = base.ServiceConn();
    API::PDict depot(API::PDict::NewDict), main(API::PDict::NewDict), dev(API::PDict::NewDict);
    depot.Set("Type", "stream").Set("Map", "s/...");
    conn->WriteSpec("depot", "s", depot, "");
    main.Set("Type", "mainline").Set("Parent", "none").Set("Paths0", "share ...");
    conn->WriteSpec("stream", "//s/main", main, "");
    dev.Set("Type", "development").Set("Parent", "//s/main").Set("Paths0", "share ...");
    conn->WriteSpec("stream", "//s/dev", dev, "");
    conn->Run("counter", "mark", "1");

    for (int i = 0; i < 100; ++i) ASSERT_EQ(base.LocalStreamSpec("//s/dev").Get("Parent"), "//s/main");
    EXPECT_EQ(base.StreamParent("//s/dev"), "//s/main");
    EXPECT_EQ(base.StreamParent("//s/main"), "");

    // The client as the cache holds it and as its user sees it, before and
    // after each switch.
    const struct {
      const char* stream;  // null: before any switch
      const char* atChange;
    } steps[] = {{nullptr, ""}, {"//s/dev", "//s/dev"}, {"//s/main@3", "//s/main@3"}};
    for (const auto& s : steps) {
      if (s.stream) base.SwitchClientToStream("ws", s.stream);
      const std::string plain = s.stream ? std::string(s.stream).substr(0, std::string(s.stream).find('@')) : "";
      EXPECT_EQ(base.LocalSpec("client", "ws").Get("Stream"), plain) << s.atChange;
      EXPECT_EQ(base.CurrentStreamAtChange(), s.atChange);
    }
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  const auto lines = LinesAfter("qx counter mark 1", "sand_p");
  EXPECT_EQ(Count(lines, "qx -ztag stream -o //s/dev"), 1u) << Joined(lines);
  // Once before the switches, once after each, and once before the switch
  // to a stream without a change, to see whether the client is there.
  EXPECT_EQ(Count(lines, "qx -ztag client -o ws"), 4u) << Joined(lines);
  // The user's own view of the client, read once for its stream and change.
  const auto asUser = LinesAfter("qx counter mark 1", "sand_u");
  EXPECT_EQ(Count(asUser, "qx -ztag client -o"), 3u) << Joined(asUser);
}

// The local server in the client's mode, plain or unicode.
class SandboxInfoTest : public BaseTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    BaseTest::SetUp();
    if (!GetParam()) return;
    KillServer();
    const QxResult r = QxdMode({"-xi"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RestartServer();
  }
  RawClient::Vars ClientMode() const {
    return GetParam() ? RawClient::Vars{{"unicode", ""}} : RawClient::Vars{};
  }
};

TEST_P(SandboxInfoTest, InfoIsFetchedOnceAndUnicodeAnnouncedOnlyWhenTheServerIs) {
  const bool unicode = GetParam();
  Workspace("ws", "alice");
  StartBroker();
  bool ran = false;
  std::string announced;
  const auto seen = SeenByProbe(
      [&](Sand::Broker& b) {
        const API::PDict first = b.SandboxInfo();
        EXPECT_EQ(b.SandboxInfo().get(), first.get());
        EXPECT_EQ(b.IsSandboxUnicode(), unicode);
        EXPECT_EQ(b.SandboxServerRoot(), root);
        // What the broker announces to its clients as its own protocol,
        // read while this broker serves: once the connection ends, the
        // serving thread's next broker takes the service over.
        RpcRecvBuffer published;
        published.GetBuffer()->Set(service.GetProtocolVars()->GetBuffer());
        Error e;
        published.Parse(&e);
        EXPECT_FALSE(e.Test());
        StrRef var, val;
        for (int i = 0; published.GetVars()->GetVar(i, var, val); ++i)
          announced += std::string(var.Text()) + "=" + std::string(val.Text(), val.Length()) + " ";
        ran = true;
      },
      ClientMode());
  EXPECT_TRUE(ran);
  EXPECT_NE(announced.find("server2=32 "), std::string::npos) << announced;
  EXPECT_EQ(announced.find("unicode=1 ") != std::string::npos, unicode) << announced;
  EXPECT_EQ(announced.find("unicode="), announced.find("unicode=1 ")) << announced;
  // The local server announces no "nocase", and neither does the broker:
  // a client takes the word alone for a server that folds case.
  EXPECT_EQ(announced.find("nocase"), std::string::npos) << announced;
  // The client itself heard the local server's mode.
  bool heardUnicode = false;
  for (const auto& m : seen)
    for (const auto& v : m.vars) heardUnicode = heardUnicode || (m.func == "protocol" && v.first == "unicode");
  EXPECT_EQ(heardUnicode, unicode);
  EXPECT_EQ(Count(LinesAfter("", "sand_p"), "qx -ztag info"), 1u) << Audit();
}

TEST_P(SandboxInfoTest, AClientOfTheOtherModeIsRefusedButByHelpAndInfo) {
  const bool unicode = GetParam();
  Workspace("ws", "alice");
  StartBroker();
  const RawClient::Vars other = unicode ? RawClient::Vars{} : RawClient::Vars{{"unicode", ""}};
  const ErrorId& wanted =
      unicode ? MsgBroker::UnicodeServerNeedsClient : MsgBroker::UnicodeClientNeedsServer;
  EXPECT_EQ(wanted.Severity(), E_FAILED);
  EXPECT_EQ(wanted.Generic(), 1);
  EXPECT_EQ(wanted.Subsystem(), 13);
  EXPECT_EQ(wanted.SubCode(), unicode ? 334 : 333);

  // A command refused with the broker's own message, before anything runs.
  bool ran = false;
  const auto refused = SeenByProbe([&](Sand::Broker&) { ran = true; }, other);
  EXPECT_FALSE(ran);
  std::vector<std::string> codes;
  for (const auto& m : refused)
    if (m.func == "client-Message") codes.push_back(m.Get("code0"));
  EXPECT_EQ(codes, std::vector<std::string>{std::to_string(wanted.code)});

  // Help and info run; a central connection is refused them the same way.
  int code = 0;
  const auto shown = RawClient::Messages(SeenByProbe(
      [&](Sand::Broker& b) {
        Cmd::Base help(&b, false);
        ran = true;
        try {
          b.ConnectCentral(port, "alice");
        } catch (const PError& e) {
          code = e->GetId(0)->code;
        }
      },
      other, "user-t-forall"));
  EXPECT_TRUE(ran) << (shown.empty() ? "" : shown[0]);
  EXPECT_EQ(code, wanted.code);
  EXPECT_TRUE(shown.empty()) << shown[0];
}

INSTANTIATE_TEST_SUITE_P(Modes, SandboxInfoTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Unicode" : "Plain";
                         });

TEST_F(BaseTest, CountersWriteZeroAndAnEmptyValueOnlyReads) {
  StartBroker();
  RunProbe([&](Sand::Broker& b) {
    Conn::PConnection conn = b.ConnectSandboxAsService();
    const struct {
      long written;
      const char* text;  // null: WriteCounter with an empty value
      const char* after;
    } steps[] = {{7, "7", "7"}, {0, "0", "0"}, {0, nullptr, "0"}};
    for (const auto& s : steps) {
      if (s.text) Sand::WriteCounterInt(conn, "n", s.written);
      else Sand::WriteCounter(conn, "n", "");
      std::string value;
      EXPECT_TRUE(Sand::ReadCounter(conn, "n", value));
      EXPECT_EQ(value, s.after) << (s.text ? s.text : "(empty)");
      long n = 99;
      Sand::ReadCounterInt(conn, "n", n);
      EXPECT_EQ(std::to_string(n), s.after);
    }
  });
  const auto lines = LinesAfter("", "sand_p");
  EXPECT_EQ(Count(lines, "qx counter n 0"), 1u) << Joined(lines);
  EXPECT_EQ(Count(lines, "qx counter n"), 1u) << Joined(lines);
}

TEST_F(BaseTest, AReportFillsAnIntegerInAsItsDecimalText) {
  StartBroker();
  const int counts[] = {3, 0, 1234567, -2};
  const auto shown = RunProbe([&](Sand::Broker& b) {
    for (int n : counts) b.Report(MsgBroker::CopyingFiles, n, "//depot/a", std::string("//s/main"));
  });
  std::vector<std::string> wanted;
  for (int n : counts)
    wanted.push_back("Copying " + std::to_string(n) + " files from '//depot/a' to '//s/main'.");
  EXPECT_EQ(shown, wanted);
}

TEST_F(BaseTest, ABrokerConnectionIsRoutedAgainAsTheClientsUser) {
  Workspace("ws", "alice");
  // A second broker serves the connection back, as another child would.
  RpcService other;
  other.Dispatcher(Sand::brokerDispatch);
  other.Dispatcher(kProbeRoute);
  Error e;
  other.SetEndpoint("127.0.0.1:0", &e);
  if (!e.Test()) other.Listen(&e);
  ASSERT_FALSE(e.Test());
  listen = other.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT)->Text();
  std::thread second([&] {
    Sand::Broker b(&other, port, scratch, listen, audit);
    Error ce;
    b.Connect(&ce);
    if (!ce.Test()) b.Run();
  });
  StartBroker();
  std::vector<std::string> echoed;
  std::string user;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Conn::PConnection conn = b.ConnectBrokerAsUser();
    conn->Run("t-echo");
    echoed = API::Util::MessageTexts(conn->Dicts());
    conn->Run(1, "user -o");
    user = conn->Tagged().Get("User");
  });
  second.join();
  EXPECT_TRUE(shown.empty()) << shown[0];
  // Routed like any client's command, in the client's folder.
  EXPECT_EQ(echoed, std::vector<std::string>{"alice@ws in '" + scratch + "'"});
  EXPECT_EQ(user, "alice");
}

}  // namespace
