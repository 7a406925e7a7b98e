// The store of one connection: its list limits, its connection checks and
// announcements, its files and paths, the sandbox it may start and the
// stream lists of stream depots.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/sandboxexecutor.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

TEST(StashLimitsTest, ANegativeLimitIsStoredAsZeroAndTheModeDecidesTheFetchCount) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  EXPECT_EQ(stash.specListFetchMode(), 2);
  EXPECT_EQ(stash.listFetchCount(), 100);
  EXPECT_EQ(stash.maxChangelistFileCount(), 1000);

  // The setters clamp instead of refusing: -5 and -1 both read back as 0. Callers that read the
  // limits therefore need no test for negative values.
  stash.setMaxSpecListFetchCount(-5);
  stash.setMaxChangelistFileCount(-1);
  EXPECT_EQ(stash.maxSpecListFetchCount(), 0);
  EXPECT_EQ(stash.maxChangelistFileCount(), 0);
  // Settings reach the limits through the properties.
  ASSERT_TRUE(stash.setProperty("maxSpecListFetchCount", 250));
  // Mode 0 gives 0, mode 1 gives 1, and the other modes tried give the stored limit. Mode 7 stands
  // for a value outside the usual ones and ends up at 250, just like mode 2.
  const struct {
    int mode;
    int count;
  } cases[] = {{0, 0}, {1, 1}, {2, 250}, {7, 250}};
  for (const auto& c : cases) {
    stash.setSpecListFetchMode(c.mode);
    EXPECT_EQ(stash.listFetchCount(), c.count) << c.mode;
  }
  // With the limit clamped to 0 again, mode 2 gives the same count as mode 0. Mode 1 does not look
  // at the limit, so it still gives 1 below.
  stash.setMaxSpecListFetchCount(-5);
  for (int mode : {0, 2}) {
    stash.setSpecListFetchMode(mode);
    EXPECT_EQ(stash.listFetchCount(), 0) << mode;
  }
  stash.setSpecListFetchMode(1);
  EXPECT_EQ(stash.listFetchCount(), 1);
}

namespace {

// Leaves the client unset. Tests that need a workspace call setClient on the returned copy before
// they hand it to the stash.
Op::Configuration Config(const QString& port, const QString& user = "alice") {
  Op::Configuration c;
  c.setPort(port);
  c.setUser(user);
  return c;
}

TEST(StashConnectionTest, TheFileManagerHearsWhetherThePortChanged) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  Ptr<Obj::File> local = stash.createFile("/ws/a.c");
  Obj::FileState* before = stash.fileManager()->fileStateFromKey("/ws/a.c");
  ASSERT_NE(before, nullptr);
  // Planting a depot path by hand gives the port change something to clear. Without it the check
  // for an empty depotPath at the end would hold even if nothing had been reset.
  before->depotPath = "//depot/a.c";
  const struct {
    const char* port;
    bool changed;
  } steps[] = {{"127.0.0.1:1", false}, {"127.0.0.1:1", false}, {"127.0.0.1:2", true}, {"", true}};
  // The steps build on each other, so their order matters. Going from no port to the first one
  // does not count as a change, and neither does setting the same port again, but moving to
  // another port or back to an empty one does.
  for (const auto& step : steps) {
    stash.setConfiguration(Config(step.port));
    EXPECT_EQ(stash.fileManager()->lastPortChanged(), step.changed) << step.port;
    EXPECT_EQ(stash.configuration().port(), step.port);
  }
  // A local record keeps its path and loses what the workspace said.
  const Obj::FileState* after = stash.fileManager()->fileStateFromKey("/ws/a.c");
  // The record was looked up again by its key rather than read through the earlier pointer, so the
  // test does not depend on it staying at the same address across port changes.
  EXPECT_EQ(after->localPath, "/ws/a.c");
  EXPECT_TRUE(after->depotPath.isEmpty());
  EXPECT_EQ(after->disposition, Op::FileDisp_NotInDepot);
}

TEST(StashConnectionTest, AConfigurationChangeChecksThenAnnounces) {
  FakeContext context;
  // The script has to be in place before setConfiguration, because the check runs inside that call
  // and sends its commands there.
  context.scriptServer("srv:1", "");
  Obj::Stash stash(QString(), &context);
  QStringList events;
  // Three signals write into one list, so the test can compare the order between commands, status
  // and announcement and not just whether each one came.
  QObject::connect(&context, &Op::Context::schedulingOperation,
                   [&](const Op::Operation& op) { events << FakeContext::CommandLine(op); });
  QObject::connect(&stash, &Obj::Stash::configurationChanged,
                   [&](const Op::Configuration& now, const Op::Configuration& old) {
                     events << "changed " + now.port() + " from " + old.port();
                   });
  QObject::connect(&stash, &Obj::Stash::connectionStatusChanged,
                   [&](Op::ConnectionStatus s, const Op::Message&) { events << "status " + QString::number(s); });
  stash.setConfiguration(Config("127.0.0.1:1"));
  // The check is complete, status included, before the change is announced, so a listener to
  // configurationChanged already finds the new status. The text ends in "from " because the store
  // had no port before.
  EXPECT_EQ(events, QStringList({"info", "protects -m", "status 0", "changed 127.0.0.1:1 from "}));
  EXPECT_EQ(stash.lastStatus(), Op::CS_Normal);

  // Without checks after changes only the announcement comes.
  events.clear();
  stash.setCheckConnectionAfterConfigChange(false);
  // Only the user differs, which is why both ports in the announcement are the same:
  // configurationChanged does not depend on a new port. No info, protects or status entry may
  // appear.
  stash.setConfiguration(Config("127.0.0.1:1", "bob"));
  EXPECT_EQ(events, QStringList({"changed 127.0.0.1:1 from 127.0.0.1:1"}));
}

TEST(StashConnectionTest, ACheckInsideACheckReturnsZero) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  stash.setConfiguration(Config("127.0.0.1:1"));
  // Starts at a value the check is not expected to return, so the 0 at the end proves that the
  // inner call really ran.
  int nested = -1;
  // The signal comes while the outer check is sending its info command, so this call re-enters
  // checkConnection. An inner check that sent its own info would come back into this lambda again
  // and again; returning 0 at once ends that, and the outer check still finishes with CCS_Ok.
  QObject::connect(&context, &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() == "info") nested = stash.checkConnection();
  });
  EXPECT_EQ(stash.checkConnection(), Op::CCS_Ok);
  EXPECT_EQ(nested, 0);
}

TEST(StashConnectionTest, BackToNormalChecksFirstAndUnavailableOnlyAnnounces) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  stash.setConfiguration(Config("127.0.0.1:1"));
  QStringList events;
  QObject::connect(&context, &Op::Context::schedulingOperation,
                   [&](const Op::Operation& op) { events << FakeContext::CommandLine(op); });
  // The second part is only a marker for a non-empty message, so "status 8 " with its trailing
  // space means that the status came without one.
  QObject::connect(&stash, &Obj::Stash::connectionStatusChanged,
                   [&](Op::ConnectionStatus s, const Op::Message& m) {
                     events << QString("status %1 %2").arg(s).arg(m.isEmpty() ? "" : "message");
                   });
  context.scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  EXPECT_EQ(events, QStringList({"status 8 "}));
  events.clear();
  // Two status announcements are expected here. The check sends its two commands and reports 0
  // without text, then the scheduler's own change follows with its message. Listeners must cope
  // with hearing the same status twice.
  context.scheduler()->setStatus(Op::CS_Normal, FakeContext::Failure("back"));
  EXPECT_EQ(events, QStringList({"info", "protects -m", "status 0 ", "status 0 message"}));
  events.clear();
  // Switched off: nothing.
  stash.setCheckConnectionAfterStatusChange(false);
  // This switch silences the announcements along with the check, for both directions. The switch
  // for configuration changes differs: with it off, the change is still announced.
  context.scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  context.scheduler()->setStatus(Op::CS_Normal, Op::Message());
  EXPECT_TRUE(events.isEmpty());
}

TEST(StashFilesTest, FlushingWithNoTimeLeftFailsAtOnce) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  // Nothing was queued by this test, so the failure comes from the time limit of zero alone and
  // not from work left over.
  EXPECT_FALSE(stash.flushQueues(0));
  // Without a limit it waits once and then finds nothing left.
  EXPECT_TRUE(stash.flushQueues(-1));
}

TEST(StashFilesTest, RevisionsJoinPathAndRevisionAndRootsAreCleaned) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  Op::Configuration c = Config("127.0.0.1:1");
  c.setClient("ws");
  stash.setConfiguration(c);
  // Looking a revision up does not create it, so the result is null until createFileRevision has
  // run. Creation takes the joined form "//depot/a#3", while the lookup takes "//depot/a" and "3"
  // apart; both must lead to the same object.
  EXPECT_FALSE(stash.findFileRevision("//depot/a", "3"));
  const Ptr<Obj::FileRevision> r = stash.createFileRevision("//depot/a#3");
  ASSERT_TRUE(r);
  EXPECT_EQ(stash.findFileRevision("//depot/a", "3"), r);
  EXPECT_EQ(r->path(), "//depot/a#3");
  EXPECT_EQ(r->stash(), &stash);

  EXPECT_EQ(stash.clientRootPath(), "//ws/");
  // The bare "//" counts as a root besides the workspace's own path, with or without its final
  // slash. "//depot" has the same depth as "//ws" but is no root, so the name is compared and not
  // just the number of parts.
  const struct {
    const char* path;
    bool root;
  } cases[] = {{"//", true}, {"//ws", true}, {"//ws/", true}, {"//ws/a", false}, {"//depot", false}};
  for (const auto& x : cases) EXPECT_EQ(stash.isRootPath(x.path), x.root) << x.path;
}

TEST(StashFilesTest, TheWorkspaceRootMatchesWithATrailingSeparator) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  FakeContext context;
  context.scriptServer(QString(), QString());
  context.script("info", FakeContext::Answer{{{{"userName", "alice"}, {"clientName", "ws"}}}, {}});
  // This row is the one place where the temporary directory's path reaches the stash, so the root
  // checks below depend on the client answer being read.
  context.script("client -o", FakeContext::Answer{{{{"Client", "ws"},
                                                     {"Root", root.path()},
                                                     {"View0", "//depot/... //ws/..."}}},
                                                   {}});
  Obj::Stash stash(QString(), &context);
  Op::Configuration c = Config("127.0.0.1:1");
  c.setClient("ws");
  // Checks after a change stay on in this test, unlike in its neighbours, since the workspace root
  // has to be fetched from the scripted server.
  stash.setConfiguration(c);
  ASSERT_EQ(stash.rootDirectoryPath(), root.path());
  // QTemporaryDir gives its path without a final separator, so this is the form that needs
  // cleaning before it is compared. A directory below the root must still not match.
  EXPECT_TRUE(stash.isRootPath(root.path() + "/"));
  EXPECT_TRUE(stash.isRootPath(root.path()));
  EXPECT_FALSE(stash.isRootPath(root.path() + "/sub"));
  EXPECT_EQ(stash.rootDirectory()->path(), root.path());
}

// Notes what the store asked of the sandbox program.
class RecordingExecutor : public Obj::SandboxExecutor {
 public:
  // Takes the place of the current executor and keeps the former one for the destructor to put
  // back. Objects of this class must therefore be destroyed in the reverse order of their
  // creation, as locals are.
  RecordingExecutor() { previous = SetInstance(this); }
  ~RecordingExecutor() override { SetInstance(previous); }

  // Fills in the record for whatever port is asked but reports success for 1666 alone. A caller
  // that went by the record instead of the return value would start a sandbox for port 1667, which
  // the last check of the test rules out.
  bool sandboxByPort(const QString& program, int port, Obj::SandboxRecord* out) override {
    calls << QString("list %1 %2").arg(program).arg(port);
    out->port = port;
    out->root = "/sandboxes/one";
    return port == 1666;
  }
  bool start(const QString& program, const Obj::SandboxRecord& sandbox, QString*) override {
    calls << QString("start %1 %2").arg(program, sandbox.root);
    return true;
  }

  QStringList calls;

 private:
  SandboxExecutor* previous;
};

TEST(StashSandboxTest, OnlyALocalhostPortInRangeAsksForItsSandbox) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString program = scratch.path() + "/qxsandbox";
  // The file has to exist, because ensureQXSandbox passes over a missing program. It is not run,
  // as the recording executor only notes the calls.
  ASSERT_TRUE(WriteFile(program, "#!/bin/sh\n"));
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  // Until the sandbox executor is built the default finds no sandbox.
  Obj::SandboxRecord none;
  EXPECT_FALSE(Obj::SandboxExecutor::Instance()->sandboxByPort(program, 1666, &none));
  RecordingExecutor executor;
  // Each port fails for a reason of its own: no number, zero, a value above 65535, an upper-case
  // host, nothing after the colon, a sign before the digits, and a numeric address in place of the
  // name localhost.
  for (const char* port : {"localhost:abc", "localhost:0", "localhost:70000", "LOCALHOST:1666",
                           "localhost:", "localhost:+1666", "127.0.0.1:1666"}) {
    stash.setConfiguration(Config(port));
    stash.ensureQXSandbox(program);
    EXPECT_TRUE(executor.calls.isEmpty()) << port;
  }
  stash.setConfiguration(Config("localhost:1666"));
  // Only an existing program named by an absolute path is run.
  stash.ensureQXSandbox("qxsandbox");
  stash.ensureQXSandbox(scratch.path() + "/missing");
  EXPECT_TRUE(executor.calls.isEmpty());
  stash.ensureQXSandbox(program);
  EXPECT_EQ(executor.calls, QStringList({"list " + program + " 1666", "start " + program + " /sandboxes/one"}));
  executor.calls.clear();
  stash.setConfiguration(Config("localhost:1667"));
  stash.ensureQXSandbox(program);
  EXPECT_EQ(executor.calls, QStringList({"list " + program + " 1667"}));
}

// A stream list that notes the fetch mode its refresh ran with.
int sModeSeen = -1;
// Kept outside the test because MakeStreamList is passed as a plain function pointer, which cannot
// capture the test's locals.
int sRefreshes = 0;

class ModeObject : public Obj::Testing::CountingObject {
 public:
  explicit ModeObject(Obj::Stash* stash) : CountingObject(Obj::STREAM, stash) {}
  // Has to mark itself valid, since the time without another refresh is counted from that moment.
  void performUpdate(Obj::Stash* stash) override {
    ++sRefreshes;
    sModeSeen = stash->specListFetchMode();
    markValid(true);
  }
};

Ptr<Obj::Object> MakeStreamList(Obj::Stash* stash, const QString&) { return Ptr<Obj::Object>(new ModeObject(stash)); }

TEST(StashStreamDepotTest, AStreamDepotsListRefreshesWithoutALimitAndLeavesTheModeAlone) {
  ManualClock clock;
  Obj::Server::SetStreamListMaker(&MakeStreamList);
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  stash.setCheckConnectionAfterConfigChange(false);
  stash.setConfiguration(Config("127.0.0.1:1"));
  Ptr<Obj::Form> depot(new Obj::Form(Obj::DEPOT, &stash));
  depot->setName("streams");
  for (int mode : {0, 2}) {
    stash.setSpecListFetchMode(mode);
    sRefreshes = 0;
    const Ptr<Obj::Object> list = stash.refreshStreamDepot(depot);
    ASSERT_TRUE(list);
    // Mode 2 is the telling round: the refresh must see 0 while the stash has 2 again afterwards.
    // In the round with mode 0 both checks would hold without any switching.
    EXPECT_EQ(sModeSeen, 0);
    EXPECT_EQ(stash.specListFetchMode(), mode);
    // Within two seconds of becoming valid it is not refreshed again.
    clock.advance(1000);
    EXPECT_EQ(stash.refreshStreamDepot(depot), list);
    EXPECT_EQ(sRefreshes, 1) << mode;
    // Together with the first 1000 this is 3000 since the list became valid, past the two seconds,
    // so the next round's call refreshes again and sRefreshes reaches 1 there too.
    clock.advance(2000);
  }
  // The maker is set for the whole class and outlives this test's stash, so it is taken out again
  // before other tests run.
  Obj::Server::SetStreamListMaker(nullptr);
  EXPECT_FALSE(stash.refreshStreamDepot(Ptr<Obj::Form>()));
}

}  // namespace
