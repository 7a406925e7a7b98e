// The integrate family's classification, strategy base and direction inside
// a routed command of alice, over a local qxd with streams: //streams/local
// (a mainline), its children //streams/dev and //streams/other, and
// //streams/feat below dev.

#include <functional>
#include <string>
#include <vector>

#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/integdispatcher.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

using Args = std::vector<std::string>;

void RouteProbe(Rpc* rpc, Error*) { static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<ProbeCommand>(); }

// The five commands run the probe, so that its command base has their verb.
const RpcDispatch kIntegRoutes[] = {{"user-integ", RouteProbe},  {"user-integrate", RouteProbe},
                                    {"user-copy", RouteProbe},   {"user-merge", RouteProbe},
                                    {"user-populate", RouteProbe}, {nullptr, nullptr}};

// A strategy that does nothing itself, for the shared operations.
class BareInteg : public Cmd::Integ {
 public:
  using Cmd::Integ::Integ;
  void Run() override {}
  using Cmd::Integ::IntegParentToChild;
  using Cmd::Integ::IntegToNewLocal;
  using Cmd::Integ::Preview;
  using Cmd::Integ::PreviewArgs;
  using Cmd::Integ::PreviewFirst;
  using Cmd::Integ::ThrowIfMirrorOption;
};

Cmd::StreamTypeInfo Side(Cmd::StreamType type, const std::string& depot, const std::string& stream) {
  Cmd::StreamTypeInfo info;
  info.type = type;
  info.depot = depot;
  info.stream = stream;
  return info;
}

Cmd::IntegDirection Direction(const Cmd::StreamTypeInfo& from, const Cmd::StreamTypeInfo& to) {
  Cmd::IntegDirection d;
  d.from = from;
  d.to = to;
  return d;
}

// Each message of the error in the order it was set, a line each.
std::string InOrder(const Error& e) {
  std::string text;
  for (int i = 1; i <= e.GetErrorCount(); ++i) {
    StrBuf line;
    e.Fmt(i, line);
    text += std::string(line.Text()) + "\n";
  }
  return text;
}

// The text of what body threw as a PError, "" when it threw nothing.
std::string Thrown(const std::function<void()>& body) {
  try {
    body();
  } catch (const PError& e) {
    return InOrder(*e);
  }
  return std::string();
}

class IntegTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StreamSpec("//streams/other", "development", "//streams/local");
    StreamSpec("//streams/feat", "development", "//streams/dev");
    service.Dispatcher(kIntegRoutes);
    StartBroker();
  }
  // The body run by the command as alice sends it through the broker.
  QxResult AsCommand(const Args& command, std::function<void(Sand::Broker&)> body) {
    probeBody = body;
    return Sandbox(command);
  }
  static Args ClientArgs(Sand::Broker& b) { return API::Util::RpcArgs(b.ClientRpc()); }
  std::string StreamOfClient() { return Tagged({"client", "-o"}).front().Get("Stream"); }
  std::string AtChangeOfClient() { return Tagged({"client", "-o"}).front().Get("StreamAtChange"); }
  bool StreamExists(const std::string& path) { return !Tagged({"streams", path}).empty(); }
};

TEST_F(IntegTest, StreamPathsAreClassifiedByDepotTypeAndStreamOwner) {
  Form("depot", "Depot: central\nType: remote\nAddress: localhost:1\nMap: //...\n");
  Form("depot", "Depot: plain\nType: local\nMap: plain/...\n");
  StreamSpec("//streams/mirror", "mainline", "none", "qxsandbox");
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const struct {
      std::string path;
      Cmd::StreamType type;
      std::string depot;
      std::string stream;
      std::string thrown;
    } cases[] = {
        {"", Cmd::ST_UNKNOWN, "", "", "Stream name is empty.\n"},
        {"d/x", Cmd::ST_UNKNOWN, "", "", "Depot syntax required here: 'd/x'\n"},
        {"//bad@depot/x", Cmd::ST_UNKNOWN, "", "", "Invalid depot 'bad@depot'.\n"},
        {"//d/...", Cmd::ST_EMPTY, "d", "", ""},
        {"//d", Cmd::ST_EMPTY, "d", "", ""},
        {"//streams/*/a.c", Cmd::ST_EMPTY, "streams", "", ""},
        // No stream is looked up in a remote depot.
        {"//central/nosuch/...", Cmd::ST_CENTRAL, "central", "nosuch", ""},
        {"//streams/mirror", Cmd::ST_MIRROR, "streams", "mirror", ""},
        {"//streams/local/a/...", Cmd::ST_LOCAL, "streams", "local", ""},
        {"//streams/missing/...", Cmd::ST_NONEXIST, "streams", "missing", ""},
        {"//nodepot/main", Cmd::ST_NONEXIST, "nodepot", "main", ""},
        {"//plain/main", Cmd::ST_UNKNOWN, "plain", "main", ""},
    };
    for (bool useCache : {false, true}) {
      for (const auto& c : cases) {
        Cmd::StreamTypeInfo info;
        EXPECT_EQ(Thrown([&] { info = Cmd::ClassifyStream(base, c.path, useCache); }), c.thrown) << c.path;
        if (!c.thrown.empty()) continue;
        EXPECT_EQ(info, Side(c.type, c.depot, c.stream)) << c.path << " cache " << useCache << ": " << info;
      }
    }
    // A stream made after the cache read it is seen only without the cache.
    base.CreateDevelopmentStream("//streams/late", "//streams/local", "...");
    EXPECT_EQ(Cmd::ClassifyStream(base, "//streams/late", false).type, Cmd::ST_LOCAL);

    const struct {
      std::function<void()> check;
      std::string thrown;
    } names[] = {
        {[] { Cmd::ThrowIfBadName("branch", ""); }, "Invalid branch ''.\n"},
        {[] { Cmd::ThrowIfBadName("branch", "a,b"); }, "Invalid branch 'a,b'.\n"},
        {[] { Cmd::ThrowIfBadName("branch", "rel-1"); }, ""},
        {[] { Cmd::ThrowIfBadDepotName("d*"); }, "Invalid depot 'd*'.\n"},
        {[] { Cmd::ThrowIfNotStreamPath("//d/s"); }, ""},
        {[] { Cmd::ThrowIfNotStreamPath("//d/s/x"); },
         "Stream '//d/s/x' is not the correct format of '//depotname/string' \n"},
        {[] { Cmd::ThrowIfNotStreamPath("//d"); }, "Stream '//d' is not the correct format of '//depotname/string' \n"},
        {[] { Cmd::ThrowIfNotStreamPath(""); }, "Stream '' is not the correct format of '//depotname/string' \n"},
    };
    for (const auto& n : names) EXPECT_EQ(Thrown(n.check), n.thrown);
    EXPECT_EQ(Cmd::TaskCounterName("depot_mirror"), "qxsb_task_depot_mirror");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(IntegTest, PreviewsRunTheClientsOwnCommandAsPreviews) {
  Submit({{"a.c", "one\n"}});
  // An integrate opens only files of the client's view.
  Client("alice-ws", "//streams/dev");
  Run({"sync"});
  const struct {
    std::string verb;
    std::string flags;
  } verbs[] = {{"integrate", "-n"}, {"copy", "-n"}, {"merge", "-n"}, {"populate", "-n -o"}};
  const Cmd::IntegDirection localToDev =
      Direction(Side(Cmd::ST_LOCAL, "streams", "local"), Side(Cmd::ST_LOCAL, "streams", "dev"));
  for (const auto& v : verbs) {
    std::string mark;
    const QxResult r = AsCommand({v.verb, "//streams/local/...", "//streams/dev/..."}, [&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      BareInteg integ(base, Cmd::IntegArgs::Parse(ClientArgs(b)), localToDev);
      EXPECT_EQ(integ.FromStreamPath(), "//streams/local");
      EXPECT_EQ(integ.ToStreamPath(), "//streams/dev");
      EXPECT_EQ(integ.SecondOfTwoArgs(), "//streams/dev/...");
      mark = Mark(base, "preview-" + v.verb);
      const API::PDict first = integ.PreviewFirst();
      ASSERT_TRUE(first) << v.verb;
      EXPECT_EQ(first.Get("depotFile"), "//streams/dev/a.c") << v.verb;
      const VDict all = integ.Preview();
      EXPECT_TRUE(API::Util::FindWithValue(all, "depotFile", "//streams/dev/a.c")) << v.verb;
      // The preview changes nothing it was given.
      EXPECT_EQ(integ.PreviewArgs().m, "");

      // A refusal below fatal comes back as records.
      BareInteg missing(base, Cmd::IntegArgs::Parse({"//streams/gone/...", "//streams/dev/..."}), localToDev);
      EXPECT_FALSE(missing.PreviewFirst()) << v.verb;
      EXPECT_FALSE(API::Util::AtLeastSeverity(E_WARN, missing.Preview()).empty()) << v.verb;

      EXPECT_EQ(Thrown([&] { integ.ThrowIfMirrorOption(false, "-d"); }), "");
      EXPECT_EQ(Thrown([&] { integ.ThrowIfMirrorOption(true, "-d"); }),
                "-d not permitted when specifying mirror stream.\nUsage: qx " + v.verb +
                    " [-b branch | remote_path mirror_path]\n");
    });
    EXPECT_EQ(r.status, 0) << Said(r);
    const Args lines = LinesAfter(mark, "sand_u");
    ASSERT_GE(lines.size(), 2u) << v.verb;
    EXPECT_EQ(lines[0], "qx -ztag " + v.verb + " -m 1 " + v.flags + " //streams/local/... //streams/dev/...");
    EXPECT_EQ(lines[1], "qx -ztag " + v.verb + " " + v.flags + " //streams/local/... //streams/dev/...");
  }
  // Nothing was opened by any preview.
  EXPECT_TRUE(Opened().empty());
}

TEST_F(IntegTest, ParentToChildLeavesTheClientWhereTheWorkIs) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  const std::string first = Tagged({"changes", "-m1", "//streams/local/..."}).front().Get("change");
  ASSERT_EQ(Sandbox({"switch", "local@" + first}).status, 0);
  const Cmd::IntegDirection localToDev =
      Direction(Side(Cmd::ST_LOCAL, "streams", "local"), Side(Cmd::ST_LOCAL, "streams", "dev"));
  auto parentToChild = [&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    BareInteg integ(base, Cmd::IntegArgs::Parse(ClientArgs(b)), localToDev);
    integ.IntegParentToChild();
  };
  const Args command = {"integrate", "//streams/local/...", "//streams/dev/..."};

  // Nothing to integrate: the server says so, the client is back where it was.
  QxResult r = AsCommand(command, parentToChild);
  EXPECT_NE(Said(r).find("already integrated"), std::string::npos) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/local");
  EXPECT_EQ(AtChangeOfClient(), first);

  ASSERT_EQ(Sandbox({"switch", "local"}).status, 0);
  Run({"edit", Path("ws/a.c")});
  WriteFile("ws/a.c", "two\n");
  Run({"submit", "-d", "two"});
  r = AsCommand(command, parentToChild);
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/dev");
  EXPECT_EQ(Opened(), Args{"//streams/dev/a.c default integrate"});
}

TEST_F(IntegTest, ANewLocalStreamIsCheckedThenMadePopulatedAndEntered) {
  Submit({{"a.c", "one\n"}, {"src/b.c", "bee\n"}});
  const Cmd::StreamTypeInfo local = Side(Cmd::ST_LOCAL, "streams", "local");
  const Cmd::StreamTypeInfo fresh = Side(Cmd::ST_NONEXIST, "streams", "new");
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const struct {
      Args argv;
      Cmd::StreamTypeInfo to;
      std::string requiredType;
      std::string thrown;
    } refused[] = {
        {{"//streams/local/a/...", "//streams/new/b/..."}, fresh, "",
         "Streams does not permit remapping paths between streams.\n"},
        {{"//streams/local/...", "//other/new/..."}, Side(Cmd::ST_NONEXIST, "other", "new"), "",
         "Source and destination streams must be in the same depot.\n"},
        {{"//streams/dev/...", "//streams/new/..."}, fresh, "", "Source must be a stream.\n"},
        // A stream whose name only begins like the source's.
        {{"//streams/localx/...", "//streams/new/..."}, fresh, "", "Source must be a stream.\n"},
        {{"//streams/local/...", "//streams/newer/..."}, fresh, "", "Destination must be a stream.\n"},
        {{"//streams/local/..."}, fresh, "", "Source must be a stream.\n"},
        {{"//streams/local/...", "//streams/new/..."}, fresh, "development",
         "Stream '//streams/local' type must be 'development', not 'mainline'.\n"},
    };
    for (const auto& c : refused) {
      BareInteg integ(base, Cmd::IntegArgs::Parse(c.argv), Direction(local, c.to));
      EXPECT_EQ(Thrown([&] { integ.IntegToNewLocal(c.requiredType); }), c.thrown) << c.argv[0];
    }
    EXPECT_EQ(base.CurrentStreamName(), "//streams/local");

    BareInteg whole(base, Cmd::IntegArgs::Parse({"//streams/local/...", "//streams/new/..."}),
                    Direction(local, fresh));
    whole.IntegToNewLocal("mainline");
    EXPECT_EQ(base.CurrentStreamName(), "//streams/new");
    BareInteg part(base, Cmd::IntegArgs::Parse({"//streams/new/src/...", "//streams/part/src/..."}),
                   Direction(Side(Cmd::ST_LOCAL, "streams", "new"), Side(Cmd::ST_NONEXIST, "streams", "part")));
    part.IntegToNewLocal("");
    EXPECT_EQ(base.CurrentStreamName(), "//streams/part");
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  EXPECT_FALSE(StreamExists("//streams/newer"));
  EXPECT_FALSE(StreamExists("//other/new"));

  const struct {
    std::string stream;
    std::string parent;
    std::string paths;
    Args files;
  } made[] = {{"//streams/new", "//streams/local", "share ...", {"//streams/new/a.c", "//streams/new/src/b.c"}},
              {"//streams/part", "//streams/new", "share src/...", {"//streams/part/src/b.c"}}};
  for (const auto& m : made) {
    const VDict spec = Tagged({"stream", "-o", m.stream});
    ASSERT_EQ(spec.size(), 1u) << m.stream;
    EXPECT_EQ(spec.front().Get("Parent"), m.parent);
    EXPECT_EQ(spec.front().Get("Type"), "development");
    EXPECT_EQ(spec.front().Get("Owner"), "alice");
    EXPECT_EQ(spec.front().Get("Paths0"), m.paths);
    EXPECT_EQ(API::Util::ValuesOf(Tagged({"files", m.stream + "/..."}), "depotFile"), m.files);
  }
  // The workspace holds the new stream's files.
  EXPECT_EQ(StreamOfClient(), "//streams/part");
  EXPECT_EQ(ReadFile("ws/src/b.c"), "bee\n");
}

TEST_F(IntegTest, AStreamRestorerSwitchesBackOnceUnlessDismissed) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    {
      Cmd::Base::StreamRestorer restorer(&base, "//streams/dev");
      restorer.Restore();
      EXPECT_EQ(base.CurrentStreamName(), "//streams/dev");
      base.EnsureCurrentStream("//streams/local");
      restorer.Restore();
      EXPECT_EQ(base.CurrentStreamName(), "//streams/local");
    }
    EXPECT_EQ(base.CurrentStreamName(), "//streams/local");
    {
      Cmd::Base::StreamRestorer restorer(&base, "//streams/dev");
      restorer.Dismiss();
    }
    { Cmd::Base::StreamRestorer nothing(&base, ""); }
    EXPECT_EQ(base.CurrentStreamName(), "//streams/local");
    // The failure that ended the scope is the one that gets out.
    EXPECT_EQ(Thrown([&] {
                Cmd::Base::StreamRestorer restorer(&base, "//streams/nosuch");
                Err::ThrowId(MsgBroker::IntegRemap);
              }),
              "Streams does not permit remapping paths between streams.\n");
    { Cmd::Base::StreamRestorer restorer(&base, "//streams/other"); }
    EXPECT_EQ(base.CurrentStreamName(), "//streams/other");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

}  // namespace
