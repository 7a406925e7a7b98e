// The integrate dispatcher's case table, its steps before the table and the
// strategies between local streams and into or out of a mirror, run as alice
// with qxrun through the broker's own routes, over a local qxd with streams:
// //streams/local (a mainline), its children //streams/dev and
// //streams/other, //streams/mirror (owned by qxsandbox) and its child
// //streams/mdev.

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox/cmd/integdispatcher.h"
#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

using Args = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kRemote =
    "Direct integration to or from remote depot prohibited\nexcept to create a new mirror stream.";
const std::string kMirrors =
    "Direct integration between mirror streams prohibited.\nIntegrate between local streams to transfer "
    "change across multiple mirrors.";
const std::string kDestination = "Destination must be a stream.";
const std::string kFromMirror = "Integration from mirror stream must be to a local stream.";
const std::string kFromLocal =
    "Integration from a local stream must be to another local stream,\nor a mirror stream.";
const std::string kNoSource = "Integration source must exist.";
// A row that neither refuses nor names a strategy.
const std::string kForward = "forward";

std::string Outcome(const Cmd::IntegDispatcherRow& row) {
  if (row.refusal) {
    Error e;
    e.Set(*row.refusal);
    StrBuf text;
    e.Fmt(&text);
    std::string s = text.Text();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  return row.className ? row.className : kForward;
}

TEST(IntegDispatcherTable, EachKindOfRequestFindsItsRow) {
  using namespace Cmd;
  const int any = FTR_UNKNOWN;
  const struct {
    StreamType from;
    StreamType to;
    int relation;
    std::string outcome;
  } cases[] = {
      {ST_CENTRAL, ST_NONEXIST, any, "IntegCentralToNewMirror"},
      {ST_CENTRAL, ST_MIRROR, FTR_UNRELATED, "IntegCentralToMirror"},
      {ST_CENTRAL, ST_EMPTY, any, kDestination},
      // Rows 1 to 3 do not match an existing local stream.
      {ST_CENTRAL, ST_LOCAL, FTR_UNRELATED, kRemote},
      {ST_CENTRAL, ST_CENTRAL, FTR_SAME, kRemote},
      {ST_LOCAL, ST_CENTRAL, FTR_UNRELATED, kRemote},
      {ST_UNKNOWN, ST_CENTRAL, any, kRemote},
      {ST_MIRROR, ST_MIRROR, FTR_UNRELATED, kMirrors},
      {ST_MIRROR, ST_MIRROR, FTR_SAME, kMirrors},
      {ST_MIRROR, ST_LOCAL, FTR_PARENT_TO_CHILD, "IntegMirrorToLocal"},
      {ST_MIRROR, ST_NONEXIST, any, "IntegMirrorToNewLocal"},
      {ST_MIRROR, ST_EMPTY, any, kDestination},
      {ST_MIRROR, ST_UNKNOWN, any, kFromMirror},
      {ST_LOCAL, ST_MIRROR, FTR_CHILD_TO_PARENT, "IntegLocalToMirror"},
      {ST_LOCAL, ST_NONEXIST, any, "IntegLocalToNewLocal"},
      {ST_LOCAL, ST_LOCAL, FTR_SAME, "IntegLocalToLocalSame"},
      {ST_LOCAL, ST_LOCAL, FTR_PARENT_TO_CHILD, "IntegLocalToLocalParentToChild"},
      {ST_LOCAL, ST_LOCAL, FTR_CHILD_TO_PARENT, "IntegLocalToLocalChildToParent"},
      {ST_LOCAL, ST_LOCAL, FTR_UNRELATED, "IntegLocalToLocalUnrelated"},
      {ST_LOCAL, ST_LOCAL, FTR_UNKNOWN, kForward},
      {ST_LOCAL, ST_EMPTY, any, kDestination},
      {ST_LOCAL, ST_UNKNOWN, any, kFromLocal},
      {ST_NONEXIST, ST_LOCAL, FTR_UNRELATED, kNoSource},
      {ST_NONEXIST, ST_NONEXIST, any, kNoSource},
      // A depot of another type falls through to the last row.
      {ST_UNKNOWN, ST_LOCAL, FTR_UNRELATED, kForward},
      {ST_EMPTY, ST_LOCAL, FTR_UNRELATED, kForward},
      {ST_UNKNOWN, ST_MIRROR, any, kForward},
  };
  for (const auto& c : cases) {
    IntegDirection d;
    d.from.type = c.from;
    d.to.type = c.to;
    d.relation = static_cast<FromToRelation>(c.relation);
    EXPECT_EQ(Outcome(IntegDispatcher::FindRow(d)), c.outcome)
        << StreamTypeToString(c.from) << " -> " << StreamTypeToString(c.to) << " " << c.relation;
  }
  ASSERT_EQ(integDispatcherTableSize, 21u);
  // No row both refuses and names a class, and the last matches anything.
  for (size_t i = 0; i < integDispatcherTableSize; ++i)
    EXPECT_FALSE(integDispatcherTable[i].refusal && integDispatcherTable[i].className) << i;
  const IntegDispatcherRow& last = integDispatcherTable[integDispatcherTableSize - 1];
  EXPECT_TRUE(last.from == -1 && last.to == -1 && last.relation == -1);
}

class DispatchTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StreamSpec("//streams/other", "development", "//streams/local");
    Stream("//streams/mirror", "mainline", "none", "qxsandbox");
    Stream("//streams/mdev", "development", "//streams/mirror", "alice");
    StartBroker();
  }
  // A stream that merges and copies with its parent.
  void Stream(const std::string& path, const std::string& type, const std::string& parent,
              const std::string& owner) {
    const std::string name = path.substr(path.rfind('/') + 1);
    Form("stream", "Stream: " + path + "\nOwner: " + owner + "\nName: " + name + "\nParent: " + parent +
                       "\nType: " + type + "\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n");
  }
  std::string StreamOfClient() { return Tagged({"client", "-o"}).front().Get("Stream"); }
  std::string CounterValue(const std::string& name) {
    const VDict got = Tagged({"counter", name});
    return got.empty() ? std::string() : got.front().Get("value");
  }
  // Files in //streams/local and //streams/dev, dev a branch of local.
  void LocalAndDev() {
    Submit({{"a.c", "one\n"}});
    Run({"populate", "-r", "-S", "//streams/dev"});
  }
  void EditInLocal() {
    Run({"edit", Path("ws/a.c")});
    WriteFile("ws/a.c", "two\n");
    Run({"submit", "-d", "two"});
  }
};

TEST_F(DispatchTest, StepsBeforeTheTableRefuseOrForwardAndLeaveTheirTrace) {
  Form("depot", "Depot: remote\nType: remote\nAddress: localhost:1\nMap: //...\n");
  Form("depot", "Depot: plain\nType: local\nMap: plain/...\n");
  LocalAndDev();
  const struct {
    Args command;
    std::string said;
    bool dispatched;
  } cases[] = {
      // -s is forwarded before any classification: the server answers.
      {{"integrate", "-s", "//streams/nosuch/...", "//streams/mirror/..."}, "", false},
      {{"integ", "//remote/...", "//streams/x/..."},
       "Integration source must specify at least one subdirectory under //remote/...", false},
      {{"integ", "//remote", "//streams/x/..."},
       "Integration source must specify at least one subdirectory under //remote", false},
      {{"integ", "-Q", "//streams/dev/..."}, "Unable to parse arguments.", false},
      {{"copy", "//streams/mirror/...", "//plain/x/..."}, kFromMirror, true},
      {{"copy", "//streams/dev/...", "//plain/x/..."}, kFromLocal, true},
      {{"merge", "//streams/mirror/...", "//streams/mirror/x/..."}, kMirrors, true},
      {{"merge", "//streams/dev/...", "//streams/..."}, kDestination, true},
      {{"merge", "//streams/gone/...", "//streams/dev/..."}, kNoSource, true},
      {{"integ", "//remote/depot/main/...", "//streams/dev/..."}, kRemote, true},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.command);
    const size_t before = Count(Audit(), "integ dispatch");
    const QxResult r = Sandbox(c.command);
    if (!c.said.empty()) {
      EXPECT_TRUE(Has(Said(r), c.said)) << what << "\n" << Said(r);
      EXPECT_NE(r.status, 0) << what;
    }
    // The verb's word, so integ is logged as integrate.
    std::string line = "user qx " + std::string(c.command[0] == "integ" ? "integrate" : c.command[0]);
    for (size_t i = 1; i < c.command.size(); ++i) line += " " + c.command[i];
    EXPECT_TRUE(Has(Audit(), line + "\n")) << what;
    EXPECT_EQ(Count(Audit(), "integ dispatch"), before + (c.dispatched ? 1 : 0)) << what;
  }
  // The forwarded -s request was the server's, and it opened nothing.
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(Has(Audit(), "integ dispatch\nfrom=mirror  "));
}

// The -S form reads each side's owner once per request: a stream handed
// to or taken from the service user between two requests is a mirror or a
// local stream accordingly, on either side, and a parent typed with -P is
// the one classified.
TEST_F(DispatchTest, TheStreamFormClassifiesEachSideAsItStandsAtEachRequest) {
  const struct {
    std::string childOwner;
    std::string parentOwner;
    Args extra;
    std::string direction;
  } cases[] = {
      {"alice", "qxsandbox", {}, "from=local    d=streams  s=mdev                \n  to=mirror   d=streams  s=mirror"},
      {"alice", "alice", {}, "from=local    d=streams  s=mdev                \n  to=local    d=streams  s=mirror"},
      {"qxsandbox", "alice", {}, "from=mirror   d=streams  s=mdev                \n  to=local    d=streams  s=mirror"},
      {"qxsandbox", "qxsandbox", {}, "from=mirror   d=streams  s=mdev                \n  to=mirror   d=streams  s=mirror"},
      {"alice", "qxsandbox", {"-P", "//streams/local"}, "  to=local    d=streams  s=local"},
  };
  for (const auto& c : cases) {
    Stream("//streams/mirror", "mainline", "none", c.parentOwner);
    Stream("//streams/mdev", "development", "//streams/mirror", c.childOwner);
    Args copy = {"copy", "-n"};
    copy.insert(copy.end(), c.extra.begin(), c.extra.end());
    copy.insert(copy.end(), {"-S", "//streams/mdev"});
    Sandbox(copy);
    const std::string audit = Audit();
    const size_t last = audit.rfind("integ dispatch\n");
    ASSERT_NE(last, std::string::npos);
    const std::string block = audit.substr(last, audit.find(" rel=", last) - last);
    EXPECT_TRUE(Has(block, c.direction)) << c.childOwner << " " << c.parentOwner << "\n" << block;
  }
}

TEST_F(DispatchTest, TheServiceUserIsRefusedBetweenTwoStreamsUnlessPreviewing) {
  LocalAndDev();
  EditInLocal();
  const struct {
    Args argv;
    bool refused;
  } cases[] = {
      {{"//streams/local/...", "//streams/dev/..."}, true},
      {{"-n", "//streams/local/...", "//streams/dev/..."}, false},
      {{"//streams/local/a.c", "//streams/local/b.c"}, false},
  };
  for (const auto& c : cases) {
    const auto shown = AsAlice(
        [&](Sand::Broker& b) {
          Cmd::Base base(&b, true);
          Cmd::IntegDispatcher::Run(base, API::VerbMerge, c.argv);
        },
        {{"user", "qxsandbox"}});
    const std::string all = API::StrOps::Join("\n", shown);
    EXPECT_EQ(Has(all, "User 'qxsandbox' is reserved, cannot run this command."), c.refused)
        << ::testing::PrintToString(c.argv) << "\n" << all;
  }
}

TEST_F(DispatchTest, ParentToChildMovesTheClientOnlyWhenSomethingIsMerged) {
  LocalAndDev();
  const Args merge = {"merge", "//streams/local/...", "//streams/dev/..."};
  QxResult r = Sandbox(merge);
  EXPECT_TRUE(Has(Said(r), "already integrated")) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/local");

  EditInLocal();
  r = Sandbox(merge);
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/dev");
  EXPECT_EQ(Opened(), Args{"//streams/dev/a.c default integrate"});

  // Child to parent: the client goes to the parent with the work.
  Run({"resolve", "-am"});
  Run({"submit", "-d", "merged"});
  Run({"edit", Path("ws/a.c")});
  WriteFile("ws/a.c", "three\n");
  Run({"submit", "-d", "three"});
  r = Sandbox({"integrate", "//streams/dev/...", "//streams/local/..."});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/local");
  EXPECT_EQ(Opened(), Args{"//streams/local/a.c default integrate"});
}

TEST_F(DispatchTest, UnrelatedStreamsSwitchOnlyForDepotSyntax) {
  LocalAndDev();
  ASSERT_EQ(Sandbox({"switch", "other"}).status, 0);

  // A local path names the client's own stream: no switch, a warning.
  QxResult r = Sandbox({"integrate", "//streams/dev/...", Path("ws") + "/..."});
  EXPECT_TRUE(Has(Said(r), "Non-depot syntax prevents automatic switch to //streams/other.")) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/other");
  // The local server ran it where the client is.
  EXPECT_EQ(Opened(), Args{"//streams/other/a.c default branch"});
  Run({"revert", "//..."});

  ASSERT_EQ(Sandbox({"switch", "local"}).status, 0);
  r = Sandbox({"integrate", "//streams/dev/...", "//streams/other/..."});
  EXPECT_FALSE(Has(Said(r), "Non-depot syntax")) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/other");
  EXPECT_EQ(Opened(), Args{"//streams/other/a.c default branch"});
}

TEST_F(DispatchTest, ASameStreamCopyStopsAtCaseTwinsWhenCaseIsChecked) {
  // The local server folds case; a folder twin is what it lets through.
  Submit({{"x/sub/a.c", "one\n"}, {"y/SUB/b.c", "twin\n"}});
  const Args copy = {"copy", "//streams/local/x/...", "//streams/local/y/..."};
  Run({"counter", "qxsandbox_force_case_check", "true"});
  QxResult r = Sandbox(copy);
  EXPECT_TRUE(Has(Said(r), "Case conflict: file skipped - //streams/local/y/sub/a.c")) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Case conflicts - cannot continue.")) << Said(r);
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(StreamOfClient(), "//streams/local");

  // Without the check the copy runs.
  Run({"counter", "qxsandbox_force_case_check", "false"});
  r = Sandbox(copy);
  EXPECT_EQ(r.status, 0) << Said(r);
  // A copy makes the target the source's twin: its own file goes.
  EXPECT_EQ(Opened(), (Args{"//streams/local/y/sub/a.c default branch", "//streams/local/y/SUB/b.c default delete"}));
}

}  // namespace

namespace {

class MirrorDispatchTest : public DispatchTest {
 protected:
  // a.c in the mirror, //streams/mdev branched from it and a.c edited there;
  // alice-ws ends on mdev. The central side has nothing new.
  void MirrorAndChild() {
    // The mirror's central side: an empty depot of this same server.
    Form("depot", "Depot: empty\nType: local\nMap: empty/...\n");
    Form("depot", "Depot: here\nType: remote\nAddress: " + port + "\nMap: //...\n");
    Form("branch", "Branch: streams_mirror\nView:\n\t//here/empty/... //streams/mirror/...\n");
    Run({"configure", "set", "any#serviceUser=alice"});
    Client("alice-ws", "//streams/mirror");
    Submit({{"a.c", "one\n"}});
    Run({"populate", "-r", "-S", "//streams/mdev"});
    Client("alice-ws", "//streams/mdev");
    Run({"sync"});
    Run({"edit", Path("ws/a.c")});
    WriteFile("ws/a.c", "dev\n");
    Run({"submit", "-d", "dev"});
  }
  const std::string task = "qxsb_task_streams_mirror";
};

TEST_F(MirrorDispatchTest, ACopyIntoAMirrorIsRefusedBeforeItTouchesAnything) {
  MirrorAndChild();
  const struct {
    Args command;
    std::string said;
  } cases[] = {
      {{"populate", "//streams/mdev/...", "//streams/mirror/..."},
       "Populate to a mirror stream is allowed only from a central server."},
      {{"copy", "//streams/local/...", "//streams/mirror/..."},
       "Stream '//streams/local' type must be 'development', not 'mainline'."},
  };
  for (const auto& c : cases) {
    const QxResult r = Sandbox(c.command);
    EXPECT_NE(r.status, 0) << c.command[0];
    EXPECT_TRUE(Has(Said(r), c.said)) << c.command[0] << "\n" << Said(r);
  }
  EXPECT_EQ(StreamOfClient(), "//streams/mdev");
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(CounterValue(task), "0");
}

TEST_F(MirrorDispatchTest, APendingCopyFromAnotherStreamBlocksOnlyWhileItsFilesAreOpen) {
  MirrorAndChild();
  // Another workspace holds a file of the mirror open for a copy from B.
  Client("alice-m", "//streams/mirror", "ws/m");
  Run({"sync"}, "alice-m");
  Run({"edit", Path("ws/m/a.c")}, "alice-m");
  Run({"counter", task, "//streams/B"});
  const Args copy = {"copy", "-v", "//streams/mdev/...", "//streams/mirror/..."};
  QxResult r = Sandbox(copy);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r),
                  "Pending changes from stream '//streams/B' into mirror '//streams/mirror' must be\n"
                  "reverted or submitted before copying from stream '//streams/mdev'."))
      << Said(r);
  EXPECT_EQ(CounterValue(task), "//streams/B");
  EXPECT_EQ(StreamOfClient(), "//streams/mdev");

  // Once nothing is open there the stale record goes. The mirror is then
  // brought up to date from the central side first, which leaves the child
  // behind its parent: the copy stops before it changes anything.
  Run({"revert", "//streams/mirror/..."}, "alice-m");
  const int change = NewChange("up");
  r = Sandbox({"copy", "-v", "-c", std::to_string(change), "//streams/mdev/...", "//streams/mirror/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r), "//streams/mdev - must merge from parent stream before this operation."))
      << Said(r);
  EXPECT_EQ(CounterValue(task), "0");
  EXPECT_EQ(CounterValue("qxsandbox_prev_copy_changelist"), "0");
  EXPECT_EQ(StreamOfClient(), "//streams/mdev");
  EXPECT_TRUE(Opened().empty());
}

TEST_F(MirrorDispatchTest, AMergeDownFromAMirrorOnAnotherSubPathIsForwardedOnTheChild) {
  Client("alice-ws", "//streams/mirror");
  Submit({{"a/x.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/mdev"});
  Run({"edit", Path("ws/a/x.c")});
  WriteFile("ws/a/x.c", "two\n");
  Run({"submit", "-d", "two"});
  const QxResult r = Sandbox({"integrate", "//streams/mirror/a/...", "//streams/mdev/b/..."});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(StreamOfClient(), "//streams/mdev");
  EXPECT_EQ(Opened(), Args{"//streams/mdev/b/x.c default branch"});
}

}  // namespace
