// The integrate family's classification, strategy base and direction inside
// a routed command of alice, over a local qxd with streams: //streams/local
// (a mainline), its children //streams/dev and //streams/other, and
// //streams/feat below dev.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/integdispatcher.h"
#include "sandbox/cmd/integstrategies.h"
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
  bool StreamExists(const std::string& path) {
    return static_cast<bool>(API::Util::FindWithValue(Tagged({"streams"}), "Stream", path.c_str()));
  }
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
    // A wildcard in the name matches streams on the server, but names none.
    for (const char* wild : {"//streams/loc*/...", "//streams/d.../a.c", "//streams/%%1/a.c"})
      for (bool useCache : {false, true})
        EXPECT_EQ(Cmd::ClassifyStream(base, wild, useCache).type, Cmd::ST_NONEXIST) << wild << useCache;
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

TEST_F(IntegTest, TheStreamFormAndTheTwoArgumentFormNameTheirStreams) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const Cmd::StreamType L = Cmd::ST_LOCAL;
    const struct {
      Args argv;
      std::string from;
      Cmd::StreamType fromType;
      std::string to;
      Cmd::StreamType toType;
      Cmd::FromToRelation relation;
      std::string thrown;
    } cases[] = {
        {{"-S", "//streams/dev"}, "//streams/dev", L, "//streams/local", L, Cmd::FTR_CHILD_TO_PARENT, ""},
        {{"-r", "-S", "//streams/dev"}, "//streams/local", L, "//streams/dev", L, Cmd::FTR_PARENT_TO_CHILD, ""},
        {{"-S", "//streams/dev", "-P", "//streams/other"}, "//streams/dev", L, "//streams/other", L,
         Cmd::FTR_UNRELATED, ""},
        {{"-S", "//streams/dev", "x", "y"}, "//streams/dev", L, "//streams/local", L, Cmd::FTR_CHILD_TO_PARENT, ""},
        {{"-S", "//streams/local"}, "", L, "", L, Cmd::FTR_UNKNOWN, "Stream 'none' not found.\n"},
        {{"-S", "//streams/nosuch"}, "", L, "", L, Cmd::FTR_UNKNOWN, "Stream '//streams/nosuch' not found.\n"},
        {{"-S", "//streams/dev", "-P", "streams/other"}, "", L, "", L, Cmd::FTR_UNKNOWN,
         "Stream 'streams/other' not found.\n"},
        // A path in the client's syntax or a local path is the client's stream.
        {{"//streams/dev/...", "//alice-ws/..."}, "//streams/dev", L, "//streams/local", L,
         Cmd::FTR_CHILD_TO_PARENT, ""},
        {{Path("ws/a.c"), "//streams/other/a.c"}, "//streams/local", L, "//streams/other", L,
         Cmd::FTR_PARENT_TO_CHILD, ""},
        {{"//streams/feat/...", "//streams/local/..."}, "//streams/feat", L, "//streams/local", L,
         Cmd::FTR_UNRELATED, ""},
        {{"//streams/dev/...", "//streams/other/..."}, "//streams/dev", L, "//streams/other", L,
         Cmd::FTR_UNRELATED, ""},
        {{"//streams/local/a/...", "//streams/local/b/..."}, "//streams/local", L, "//streams/local", L,
         Cmd::FTR_SAME, ""},
        {{"//streams/dev/...", "//streams/gone/..."}, "//streams/dev", L, "//streams/gone", Cmd::ST_NONEXIST,
         Cmd::FTR_UNRELATED, ""},
        {{"//streams/...", "//streams/dev/..."}, "", Cmd::ST_EMPTY, "//streams/dev", L, Cmd::FTR_UNRELATED, ""},
        {{"//bad@d/x/...", "//streams/dev/..."}, "", L, "", L, Cmd::FTR_UNKNOWN, "Invalid depot 'bad@d'.\n"},
    };
    for (const auto& c : cases) {
      const std::string what = ::testing::PrintToString(c.argv);
      Cmd::IntegDispatcher dispatcher(base, c.argv);
      Cmd::IntegDirection d;
      EXPECT_EQ(Thrown([&] { d = dispatcher.CalcDirection(); }), c.thrown) << what;
      if (!c.thrown.empty()) continue;
      EXPECT_EQ(d.from.StreamPath(), c.from) << what;
      EXPECT_EQ(d.from.type, c.fromType) << what;
      EXPECT_EQ(d.to.StreamPath(), c.to) << what;
      EXPECT_EQ(d.to.type, c.toType) << what;
      EXPECT_EQ(d.relation, c.relation) << what << "\n" << d;
    }
    Cmd::IntegDispatcher dispatcher(base, {});
    // A mainline names no parent, and still is the same as itself.
    EXPECT_EQ(dispatcher.CalcRelation("//streams/local", "//streams/local"), Cmd::FTR_SAME);
    EXPECT_EQ(dispatcher.CalcRelation("//streams/gone", "//streams/gone"), Cmd::FTR_UNRELATED);
    EXPECT_EQ(dispatcher.CalcRelation("//streams/dev/x", "//streams/local"), Cmd::FTR_UNRELATED);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(IntegTest, OtherFormsAskTheLocalServerThroughAPreview) {
  Submit({{"a.c", "one\n"}});
  Form("branch", "Branch: rel\nView:\n\t//streams/local/... //streams/dev/...\n");
  const struct {
    Args command;
    std::string conn;
    std::string line;
    bool found;
    std::string thrown;
  } cases[] = {
      {{"integrate", "-b", "rel"}, "sand_p", "qx -ztag integrate -b rel -f -m 1 -n", true, ""},
      {{"integ", "-b", "rel"}, "sand_p", "qx -ztag integrate -b rel -f -m 1 -n", true, ""},
      // The client's -f is not carried into these previews.
      {{"copy", "-f", "-b", "rel"}, "sand_p", "qx -ztag copy -b rel -m 1 -n", true, ""},
      {{"merge", "-f", "-b", "rel"}, "sand_p", "qx -ztag merge -b rel -m 1 -n", true, ""},
      // A populate preview's rows name their source file, as the others do.
      {{"populate", "-b", "rel", "-m", "9"}, "sand_p", "qx -ztag populate -b rel -m 1 -n -o", true, ""},
      {{"integrate", "//streams/dev/a.c"}, "sand_p", "qx -ztag integrate -f -m 1 -n //streams/dev/a.c", false, ""},
      {{"integrate", "//streams/local/a.c", "//streams/local/b.c", "//streams/dev/..."}, "sand_p",
       "qx -ztag integrate -f -m 1 -n //streams/local/a.c //streams/local/b.c //streams/dev/...", false, ""},
      // A local path needs the user's own connection.
      {{"integrate", "-b", "rel", Path("ws/a.c")}, "sand_u",
       "qx -ztag integrate -b rel -f -m 1 -n " + Path("ws/a.c"), false, ""},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.command);
    std::string mark;
    Cmd::IntegDirection direction;
    bool found = false;
    std::string refused;
    const QxResult r = AsCommand(c.command, [&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      Cmd::IntegDispatcher dispatcher(base, ClientArgs(b));
      EXPECT_EQ(dispatcher.NeedsUserConnection(), c.conn == "sand_u") << what;
      mark = Mark(base, "direction");
      try {
        refused = Thrown([&] { direction = dispatcher.CalcDirection(); });
        found = refused.empty();
      } catch (const VDict& said) {
        EXPECT_FALSE(said.empty()) << what;
      }
    });
    EXPECT_EQ(r.status, 0) << what << Said(r);
    EXPECT_EQ(found, c.found) << what;
    EXPECT_EQ(refused, c.thrown) << what;
    const Args lines = LinesAfter(mark, c.conn);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << what << "\n"
                                                                          << API::StrOps::Join("\n", lines);
    if (!c.found) continue;
    EXPECT_EQ(direction.from, Side(Cmd::ST_LOCAL, "streams", "local")) << what;
    EXPECT_EQ(direction.to, Side(Cmd::ST_LOCAL, "streams", "dev")) << what;
    EXPECT_EQ(direction.relation, Cmd::FTR_PARENT_TO_CHILD) << what;
  }
  EXPECT_TRUE(Tagged({"files", "//streams/dev/..."}).empty());
  EXPECT_TRUE(Opened().empty());
}

TEST_F(IntegTest, APreviewThatFindsNothingHandsOnWhatTheServerSaid) {
  Submit({{"a.c", "one\n"}});
  Form("branch", "Branch: rel\nView:\n\t//streams/local/... //streams/dev/...\n");
  Client("alice-ws", "//streams/dev");
  Run({"sync"});
  Run({"integrate", "-b", "rel"});
  Run({"submit", "-d", "branched"});
  VDict said;
  // Without -f, which an integrate preview carries, history counts.
  const QxResult r = AsCommand({"merge", "-b", "rel"}, [&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Cmd::IntegDispatcher dispatcher(base, ClientArgs(b));
    try {
      ADD_FAILURE() << "nothing to merge\n" << dispatcher.CalcDirection();
    } catch (const VDict& thrown) {
      said = thrown;
    }
  });
  EXPECT_EQ(r.status, 0) << Said(r);
  // The same preview straight on the server, as the service user does it.
  Conn::PConnection direct = Conn::Connection::Create(
      Conn::Connection::FromArgs("test").Port(port).User("qxsandbox").Client("qxsandbox-client"));
  direct->NoThrow();
  direct->Run(1, "merge -b rel -m 1 -n");
  const Args texts = API::Util::MessageTexts(said);
  EXPECT_EQ(texts, API::Util::MessageTexts(direct->Dicts()));
  EXPECT_EQ(said.size(), direct->Dicts().size());
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.front().find("already integrated"), std::string::npos) << texts.front();
}

TEST_F(IntegTest, OnAUnicodeServerTheCharacterSetsAreTheCommandsOwnAgainAfterwards) {
  KillServer();
  const QxResult mode = QxdMode({"-xi"});
  ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
  RestartServer();
  const auto shown = AsAlice(
      [&](Sand::Broker& b) {
        ASSERT_TRUE(b.IsSandboxUnicode());
        API::SetCharset(API::StrOps::CharsetOf("iso8859-1"));
        API::SetCommandCharset(API::StrOps::CharsetOf("iso8859-1"));
        const int charset = API::GetCharset(), commandCharset = API::GetCommandCharset();
        ASSERT_NE(charset, API::StrOps::CharsetOf("utf8"));
        Cmd::Base base(&b, true);
        Cmd::IntegDispatcher stream(base, {"-S", "//streams/dev"});
        EXPECT_EQ(stream.CalcDirection().relation, Cmd::FTR_CHILD_TO_PARENT);
        EXPECT_EQ(API::GetCharset(), charset);
        EXPECT_EQ(API::GetCommandCharset(), commandCharset);
        // Also when the classification refuses a side.
        Cmd::IntegDispatcher bad(base, {"//streams/dev/...", "//bad@d/x/..."});
        EXPECT_EQ(Thrown([&] { bad.CalcDirection(); }), "Invalid depot 'bad@d'.\n");
        EXPECT_EQ(API::GetCharset(), charset);
        EXPECT_EQ(API::GetCommandCharset(), commandCharset);
      },
      {{"unicode", ""}});
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(IntegTest, ANewLocalStreamThatDiffersOnlyInCaseIsRefused) {
  Submit({{"a.c", "one\n"}});
  Run({"counter", "qxsandbox_force_case_check", "true"});
  std::string thrown;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    BareInteg integ(base, Cmd::IntegArgs::Parse({"//streams/local/...", "//streams/LOCAL/..."}),
                    Direction(Side(Cmd::ST_LOCAL, "streams", "local"), Side(Cmd::ST_NONEXIST, "streams", "LOCAL")));
    thrown = Thrown([&] { integ.IntegToNewLocal(""); });
  });
  EXPECT_EQ(thrown, "Case conflicts - cannot continue.\n");
  EXPECT_EQ(shown, Args{"Case conflict: file skipped - //streams/LOCAL"});
  EXPECT_FALSE(StreamExists("//streams/LOCAL"));
  EXPECT_EQ(StreamOfClient(), "//streams/local");
}

TEST_F(IntegTest, CentralRequestsAreCheckedBeforeTheCentralServerIsAsked) {
  const Cmd::IntegDirection intoMirror =
      Direction(Side(Cmd::ST_CENTRAL, "remote", "depot"), Side(Cmd::ST_MIRROR, "streams", "main"));
  const std::string usage = "Usage: qx integrate [-b branch | remote_path mirror_path]\n";
  const struct {
    Args command;
    std::string thrown;
  } cases[] = {
      {{"integ", "//remote/depot/main/..."}, usage},
      {{"integ", "//remote/depot/main/...", "//streams/main/...", "//streams/main/x/..."}, usage},
      {{"integ", "-n", "-m", "5", "//remote/depot/main/...", "//streams/main/..."},
       "-n not permitted when specifying mirror stream.\n" + usage},
      {{"integ", "-m", "5", "//remote/depot/main/...", "//streams/main/..."},
       "-m not permitted when specifying mirror stream.\n" + usage},
  };
  for (const auto& c : cases) {
    std::string thrown;
    const QxResult r = AsCommand(c.command, [&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      Cmd::IntegCentralToMirror integ(base, Cmd::IntegArgs::Parse(ClientArgs(b)), intoMirror);
      thrown = Thrown([&] { integ.Run(); });
    });
    EXPECT_EQ(thrown, c.thrown) << ::testing::PrintToString(c.command) << Said(r);
  }
  // A branch form is the local server's own, whatever its file arguments.
  const QxResult r = AsCommand({"integ", "-b", "nosuch", "//remote/depot/main/..."}, [&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Cmd::IntegCentralToMirror integ(base, Cmd::IntegArgs::Parse(ClientArgs(b)), intoMirror);
    integ.Run();
  });
  EXPECT_NE(Said(r).find("//remote/depot/main/... - must refer to client 'alice-ws'."), std::string::npos) << Said(r);
  EXPECT_EQ(Said(r).find("Usage"), std::string::npos) << Said(r);
}

TEST_F(IntegTest, TheSandboxsFirstStreamGivesWayOnlyWhenItHoldsNothing) {
  const Cmd::IntegDirection fresh =
      Direction(Side(Cmd::ST_CENTRAL, "remote", "depot"), Side(Cmd::ST_NONEXIST, "mirrors", "main"));
  auto remove = [&](const std::string& depot) {
    return AsAlice([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      Cmd::IntegCentralToNewMirror integ(base, Cmd::IntegArgs::Parse({"//remote/depot/main/...", "//mirrors/main/..."}),
                                         fresh);
      integ.RemoveDefaultLocalStream(depot);
    });
  };
  Submit({{"a.c", "one\n"}});
  auto shown = remove("mirrors");
  ASSERT_TRUE(shown.empty()) << shown[0];
  EXPECT_TRUE(StreamExists("//streams/local"));

  // Empty, with its children gone: the stream goes, the client leaves it,
  // and the depot goes too when the mirror lives elsewhere.
  Run({"obliterate", "-y", "//streams/local/..."});
  for (const char* child : {"//streams/feat", "//streams/other", "//streams/dev"})
    Run({"stream", "-d", "-f", child});
  shown = remove("mirrors");
  ASSERT_TRUE(shown.empty()) << shown[0];
  EXPECT_FALSE(StreamExists("//streams/local"));
  EXPECT_EQ(StreamOfClient(), "");
  EXPECT_FALSE(API::Util::FindWithValue(Tagged({"depots"}), "name", "streams"));
}

TEST_F(IntegTest, AMirrorTakesCentralPathsFromOneCentralServerOnly) {
  Form("depot", "Depot: plain\nType: local\nMap: plain/...\n");
  Form("client", "Client: alice-plain\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//plain/... //alice-plain/...\n");
  Submit({{"p.c", "pee\n"}}, "alice-plain");
  // Both remote depots lead back to this server, under two addresses.
  Form("depot", "Depot: here\nType: remote\nAddress: " + port + "\nMap: //...\n");
  Form("depot", "Depot: there\nType: remote\nAddress: localhost:1\nMap: //...\n");
  Form("depot", "Depot: alias\nType: remote\nAddress: " + port + "\nMap: //...\n");
  // Their central user, as the remote that makes one sets it.
  Run({"configure", "set", "any#serviceUser=alice"});
  StreamSpec("//streams/main", "mainline", "none", "qxsandbox");
  const Cmd::IntegDirection intoMirror =
      Direction(Side(Cmd::ST_CENTRAL, "here", "plain"), Side(Cmd::ST_MIRROR, "streams", "main"));
  const std::string refusal = "Cannot connect mirror stream to more than one central server.\n";
  const struct {
    std::string mapped;
    bool refused;
  } cases[] = {
      {"//there/plain/x/... //streams/main/x/...", true},
      // Equal addresses pass the check and the line is added.
      {"//alias/plain/x/... //streams/main/x/...", false},
  };
  for (const auto& c : cases) {
    Form("branch", "Branch: streams_main\nView:\n\t" + c.mapped + "\n");
    std::string thrown;
    const QxResult r = AsCommand({"integ", "//here/plain/...", "//streams/main/..."}, [&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      Cmd::IntegCentralToMirror integ(base, Cmd::IntegArgs::Parse(ClientArgs(b)), intoMirror);
      thrown = Thrown([&] { integ.Run(); });
    });
    EXPECT_EQ(thrown == refusal, c.refused) << c.mapped << thrown << Said(r);
    const VDict view = Tagged({"branch", "-o", "streams_main"});
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view.front().Get("View1"), c.refused ? "" : "//here/plain/... //streams/main/...") << c.mapped;
  }
}

}  // namespace
