// The sniffers of a context and what the context answers from them. The
// operations here are only announced and their signals emitted by the test,
// as a running task would emit them; nothing runs.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/context.h"
#include "desktop/op/infosniffer.h"
#include "desktop/op/operation.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/op/taskwaiter.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace Op;

// A default protocol and level 30 are both below the limit and level 31 is the first at it, so
// moving the limit either way fails here. Setting the Unicode flag alone must already make two
// protocols differ.
TEST(ServerProtocolTest, StreamsFromLevel31AndEqualityOfEveryField) {
  ServerProtocol p;
  EXPECT_FALSE(p.isStreamCapable());
  EXPECT_EQ(p, ServerProtocol());
  p.setServerVersion(30);
  EXPECT_FALSE(p.isStreamCapable());
  p.setServerVersion(31);
  EXPECT_TRUE(p.isStreamCapable());
  ServerProtocol unicode;
  unicode.setIsUnicode(true);
  EXPECT_NE(unicode, ServerProtocol());
}

// The result is the server's offset minus this machine's, in seconds. "-0730" against UTC gives
// -(7 * 3600 + 30 * 60) = -27000. A POSIX zone string counts west as positive, so "EET-2" lies two
// hours east and a server at +0000 comes out as 0 - 7200 = -7200. A date without a zone, with a
// three-digit zone or with no text at all gives 0.
TEST(InfoSnifferTest, TheServersZoneAgainstThisMachines) {
  struct Case {
    const char* zone;  // of this machine
    const char* date;
    int offset;
  } cases[] = {
      {"UTC0", "2012/06/30 14:05:00 -0730 XYZ", -27000},
      {"UTC0", "2012/06/30 14:05:00 +0530 IST", 19800},
      {"EET-2", "2012/06/30 14:05:00 +0000 UTC", -7200},
      {"UTC0", "2012/06/30 14:05:00", 0},
      {"UTC0", "2012/06/30 14:05:00 -070 XYZ", 0},
      {"UTC0", "", 0},
  };
  for (const Case& c : cases) {
    // Must stay in scope during the call below, since the expected offset holds only for this
    // machine's zone of the case.
    ScopedZone zone(c.zone);
    EXPECT_EQ(InfoSniffer::CalculateTimeZoneOffset(c.date), c.offset) << c.zone << " " << c.date;
  }
}

// Plays the running task against one context: Announce makes an operation known, then Tagged and
// Say emit its rows and messages by hand. A test reads the effect back from the context directly
// afterwards.
class SnifferTest : public ::testing::Test {
 protected:
  // Also called by hand inside a test, to return to this starting configuration between cases.
  void SetUp() override {
    Configure("ssl:central:1666", "bob", "ws", "");
  }
  // Starts from an empty Configuration each time, so nothing from an earlier call remains except
  // what the four arguments repeat.
  void Configure(const QString& port, const QString& user, const QString& client,
                 const QString& charset) {
    Configuration c;
    c.setPort(port);
    c.setUser(user);
    c.setClient(client);
    c.setCharset(charset);
    context.setConfiguration(c);
  }

  // An operation as the context announces it to its sniffers.
  Operation* Announce(OperationType type, const QStringList& args = {}) {
    Operation* op = Operation::Create(type);
    // The arguments go in before the signal below, so that its listeners see the complete command.
    // Tests rely on this, because "-m" or "-o other" changes what the context takes from the
    // operation.
    op->addArgs(args);
    // ops owns the operation from here on; the returned pointer is only borrowed and stays valid
    // until the fixture is destroyed.
    ops.emplace_back(op);
    emit context.schedulingOperation(*op);
    return op;
  }
  void Tagged(Operation* op, const TagDict& d) { emit op->taggedData(*op, d); }
  void Say(Operation* op, const ErrorId& id, const char* arg = nullptr) {
    Error e = MakeError(id, arg);
    emit op->message(*op, Op::Message(&e, StringTranslator(true)));
  }

  Context context;
  // Declared after context and therefore destroyed before it, so the operations go away while the
  // context that heard about them still exists.
  std::vector<std::unique_ptr<Operation>> ops;
};

TEST_F(SnifferTest, AnInfoRecordIsKeptUntilAnotherServerOrUserOrClient) {
  ScopedZone zone("UTC0");
  Tagged(Announce(OP_INFO), {{"clientHost", "deskhost"},
                             {"serverAddress", "10.0.0.5:1666"},
                             {"serverDate", "2012/06/30 14:05:00 -0730 XYZ"},
                             {"replica", "master:1666"},
                             {"qxsandboxBrokerVersion", "QXSANDBOX/1"}});
  EXPECT_EQ(context.host(), "deskhost");
  EXPECT_EQ(context.info().value("serverAddress"), "10.0.0.5:1666");
  // The lookup is static and gets just the port string, so the address from the info row must be
  // found by port and without this context. The configured port has to match the string used here.
  EXPECT_EQ(Context::PortStringToServerAddress("ssl:central:1666"), "10.0.0.5:1666");
  EXPECT_EQ(context.serverTimeZoneOffset(), -27000);
  EXPECT_TRUE(context.isSandbox());
  EXPECT_TRUE(context.isTalkingToReplica());

  // A second context starts with an empty record and offset 0: the info row belongs to the context
  // that saw it.
  Context fresh;
  EXPECT_TRUE(fresh.info().isEmpty());
  EXPECT_EQ(fresh.serverTimeZoneOffset(), 0);
}

TEST_F(SnifferTest, TheOffsetReachesScheduledOperations) {
  ScopedZone zone("UTC0");
  // Nothing listens there: the command fails at once.
  Configure("127.0.0.1:1", "bob", "ws", "");
  Tagged(Announce(OP_INFO), {{"serverDate", "2012/06/30 14:05:00 +0100 BST"}});
  Operation* op = Operation::Create(OP_FILES);
  int offset = 0;
  // The value is read during schedulingOperation, so the context must put the offset on the
  // operation before it emits that signal. offset starts at 0 and +0100 against UTC is 3600, so a
  // value that was not set yet would show.
  QObject::connect(&context, &Context::schedulingOperation,
                   [&](const Operation& o) { offset = o.serverTimeZoneOffset(); });
  context.scheduleTask(op);
  EXPECT_EQ(offset, 3600);
  // The lambda above refers to a local, while context is a fixture member and outlives this
  // function. Ending the work here means that no operation is still being scheduled once offset is
  // gone.
  context.shutdown(10000);
}

TEST_F(SnifferTest, OnlyAChangeOfServerUserOrClientForgetsTheRecord) {
  struct Case {
    const char* what;
    QString port, user, client, charset;
    // Whether the record must survive the change from the starting configuration to the one in
    // this row.
    bool kept;
  } cases[] = {
      {"charset only", "ssl:central:1666", "bob", "ws", "utf8", true},
      {"client", "ssl:central:1666", "bob", "other", "", false},
      {"user", "ssl:central:1666", "eve", "ws", "", false},
  };
  for (const Case& c : cases) {
    // Each case has to begin from the same configuration. Without this the "user" case would start
    // with the client "other" left by the case before, and would change client and user together.
    SetUp();
    Tagged(Announce(OP_INFO), {{"clientHost", "deskhost"}, {"serverDate", "2012/06/30 14:05:00 +0100 BST"}});
    Configure(c.port, c.user, c.client, c.charset);
    EXPECT_EQ(!context.info().isEmpty(), c.kept) << c.what;
  }
  // Any message of an info command drops it too.
  Operation* info = Announce(OP_INFO);
  // The row comes first, so that the empty record checked below is the work of the message and not
  // of a command that reported nothing.
  Tagged(info, {{"clientHost", "deskhost"}});
  Say(info, MsgDm::NoPerms);
  EXPECT_TRUE(context.info().isEmpty());
}

// An unrecognised value such as "odd" is handled like a missing one: the protocol decides, and as
// that is unknown here the answer is false.
TEST_F(SnifferTest, CaseHandlingAsReportedElseAsTheProtocolSays) {
  EXPECT_FALSE(context.isServerCaseSenstive());  // nothing reported, protocol unknown
  const std::pair<const char*, bool> cases[] = {{"sensitive", true}, {"insensitive", false}, {"odd", false}};
  for (const auto& c : cases) {
    Tagged(Announce(OP_INFO), {{"caseHandling", c.first}});
    EXPECT_EQ(context.isServerCaseSenstive(), c.second) << c.first;
  }
  // This record has no caseHandling at all, which leads to the protocol again.
  Tagged(Announce(OP_INFO), {{"clientHost", "h"}});
  EXPECT_FALSE(context.isServerCaseSenstive());
  // Spec names are compared by the same rule, so on a server that is not case sensitive "WS" and
  // "ws" are equal.
  EXPECT_EQ(context.compareSpecNames("WS", "ws"), 0);
}

TEST_F(SnifferTest, TheHighestPermissionFollowsProtectsAndRefusals) {
  QList<MaxPerm> signalled;
  // Collects the signalled values in order, which lets the test tell a change from a repeated
  // report.
  QObject::connect(&context, &Context::maxPermChanged, [&](MaxPerm p) { signalled << p; });
  Operation* protects = Announce(OP_PROTECTS, {"-m"});
  Tagged(protects, {{"permMax", "admin"}});
  // The same value a second time must not signal again; the list checked below has one entry for
  // two rows.
  Tagged(protects, {{"permMax", "admin"}});
  EXPECT_EQ(context.maximumPermission(), MaxPermAdmin);
  EXPECT_EQ(signalled, QList<MaxPerm>{MaxPermAdmin});

  Tagged(Announce(OP_PROTECTS, {"-m"}), {{"permMax", "super"}});
  // A refusal counts on an ordinary command too, not just on protects, and it replaces the "super"
  // reported just before.
  Say(Announce(OP_FILES), MsgDm::NoPerms);
  EXPECT_EQ(context.maximumPermission(), MaxPermNone);
  Say(Announce(OP_FILES), MsgDm::ProtectsEmpty);
  EXPECT_EQ(context.maximumPermission(), MaxPermEmptyTable);
  // Without -m the rows are not read, the messages are.
  Operation* plain = Announce(OP_PROTECTS);
  // Reading "write" here would replace the empty-table state, so the unchanged value shows that
  // the row was ignored.
  Tagged(plain, {{"permMax", "write"}});
  EXPECT_EQ(context.maximumPermission(), MaxPermEmptyTable);
  Say(plain, MsgDm::NoProtect, "bob");
  EXPECT_EQ(context.maximumPermission(), MaxPermNone);

  // Another user: unknown again, without a signal; then the next report.
  signalled.clear();
  // The permission belongs to the user, so a new one makes it unknown. Listeners hear nothing
  // until a protects report for the new user arrives.
  Configure("ssl:central:1666", "eve", "ws", "");
  EXPECT_EQ(context.maximumPermission(), MaxPermUnknown);
  EXPECT_TRUE(signalled.isEmpty());
  Tagged(Announce(OP_PROTECTS, {"-m"}), {{"permMax", "review"}});
  EXPECT_EQ(signalled, QList<MaxPerm>{MaxPermReview});
}

TEST_F(SnifferTest, TheClientViewComesFromTheCurrentWorkspacesSpec) {
  QTemporaryDir root, moved;
  QList<ClientChangeEvent> events;
  QStringList flags;
  // clientChanged is overloaded, so qOverload has to pick the signature: this one carries the old
  // and new state in an event, the one below three flags.
  QObject::connect(&context, qOverload<const ClientChangeEvent&>(&Context::clientChanged),
                   [&](const ClientChangeEvent& e) { events << e; });
  // Each flag is written as 1 or 0, so "100" means that only the first was set. The first spec
  // gives "100" and a change of root alone gives "010".
  QObject::connect(&context, qOverload<bool, bool, bool>(&Context::clientChanged),
                   [&](bool c, bool r, bool v) { flags << QString("%1%2%3").arg(c).arg(r).arg(v); });
  const TagDict spec = {{"Client", "ws"}, {"Root", root.path()}, {"View0", "//depot/... //ws/..."}};
  // Four variables are there before a view is known; the same call gives five once the spec has
  // been read.
  EXPECT_EQ(context.querySubstitutionVariables().size(), 4);

  // Another workspace's spec, and a listing, are not watched.
  Tagged(Announce(OP_CLIENT, {"-o", "other"}), spec);
  Tagged(Announce(OP_CLIENTS), spec);
  EXPECT_TRUE(context.clientView().isNull());

  // "-o" without a name stands for the configured client, here "ws", so this spec is taken. Naming
  // "ws" outright, as done further down, is taken as well.
  Tagged(Announce(OP_CLIENT, {"-o"}), spec);
  ASSERT_FALSE(context.clientView().isNull());
  EXPECT_EQ(context.clientView().rootDirectory(), root.path());
  // Commands run from the new root.
  EXPECT_EQ(context.scheduler()->connectionPool()->rootDirectory(), root.path());
  ASSERT_EQ(events.size(), 1);
  // No workspace was known before, so the event has no old name to give.
  EXPECT_TRUE(events[0].oldClientName.isEmpty());
  EXPECT_EQ(events[0].newView, QStringList{"//depot/... //ws/..."});
  EXPECT_EQ(flags, QStringList{"100"});
  const QHash<QString, QVariant> vars = context.querySubstitutionVariables();
  EXPECT_EQ(vars.size(), 5);
  EXPECT_EQ(vars.value("QXCLIENT").toString(), "ws");
  EXPECT_EQ(vars.value("QXUSER").toString(), "bob");

  // The same spec again changes nothing.
  Tagged(Announce(OP_CLIENT, {"-o", "ws"}), spec);
  EXPECT_EQ(events.size(), 1);

  // A new root: the event, and the three-flag form for a non-empty root.
  TagDict movedSpec = spec;
  // Client and View0 stay as copied, so the root is the sole difference that can cause the next
  // event.
  movedSpec["Root"] = moved.path();
  Tagged(Announce(OP_CLIENT, {"-o"}), movedSpec);
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[1].oldRootDirectory, root.path());
  EXPECT_EQ(context.scheduler()->connectionPool()->rootDirectory(), moved.path());
  EXPECT_EQ(flags, QStringList({"100", "010"}));

  // A change of user, then the same workspace read again: no event.
  Configure("ssl:central:1666", "eve", "ws", "");
  // The view is dropped with the user, yet what it was compared against is not: reading the same
  // spec again restores the view without a third event.
  EXPECT_TRUE(context.clientView().isNull());
  Tagged(Announce(OP_CLIENT, {"-o"}), movedSpec);
  EXPECT_EQ(events.size(), 2);
  EXPECT_FALSE(context.clientView().isNull());
  // A change of charset alone keeps the view.
  Configure("ssl:central:1666", "eve", "ws", "utf8");
  EXPECT_FALSE(context.clientView().isNull());
  context.resetClientView();
  EXPECT_TRUE(context.clientView().isNull());

  // Without a configured client no spec is watched.
  Configure("ssl:central:1666", "eve", "", "");
  // With an empty client name, "-o" has no workspace to stand for, so the row must not produce a
  // view.
  Tagged(Announce(OP_CLIENT, {"-o"}), spec);
  EXPECT_TRUE(context.clientView().isNull());
}

TEST_F(SnifferTest, AShutDownContextAnswersNoViewAndDeletesWhatItIsGiven) {
  QTemporaryDir root;
  Tagged(Announce(OP_CLIENT, {"-o"}), {{"Client", "ws"}, {"Root", root.path()}});
  ASSERT_TRUE(context.isClientValid());
  // Losing the connection hides the view without forgetting it. After workConnected it is valid
  // again though no spec was read in between.
  context.workDisconnected();
  EXPECT_FALSE(context.isClientValid());
  context.workConnected();
  EXPECT_TRUE(context.isClientValid());

  EXPECT_TRUE(context.shutdown(1000));
  EXPECT_EQ(context.status(), CS_Shutdown);
  EXPECT_FALSE(context.isClientValid());
  EXPECT_EQ(context.errorPrompter(), nullptr);
  // The second call does not wait.
  EXPECT_TRUE(context.shutdown(1));

  int scheduling = 0;
  QObject::connect(&context, &Context::schedulingOperation, [&] { ++scheduling; });
  Operation* op = Operation::Create(OP_FILES);
  // Attached before the call, since the operation may not emit anything on its way out and no
  // longer exists when the lines are checked.
  SignalLog log(op);
  QPointer<Operation> guard(op);
  // Ownership passes to the context even after shutdown. It deletes the operation inside this
  // call, as no events are processed before guard is checked, and neither schedules it nor lets it
  // emit start or done.
  context.scheduleTask(op);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(scheduling, 0);
  EXPECT_TRUE(log.lines.isEmpty());
}

}  // namespace

namespace {

using namespace Op;

// These tests run real commands against a ScriptedPeer: Connect ties the fixture's context to a
// peer and Finish ends the exchange.
class ClientSpecTest : public PeerContextTest {};

// Runs one operation against the peer to its end; what it announced.
QStringList RunOne(Context& context, OperationType type, const QStringList& args) {
  Operation* op = Operation::Create(type);
  op->addArgs(args);
  op->setIsTagged(true);
  // The log must be attached before the waiter, whose construction runs the operation to its end.
  // The lines are complete when it returns, and op must not be used after that.
  SignalLog log(op);
  TaskWaiter waiter(op, &context);
  return log.lines;
}

// Keeps just the message lines, in their order, so that the tables need not list start, rows and
// done.
QStringList Messages(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    if (l.startsWith("message:")) out << l;
  return out;
}

// The peer sends "after" behind the spec row, and the workspace's problem still comes last: it is
// added once the command's own output is through. "deskhost" matches "DeskHost", so hosts are
// compared without regard to case. IsUnloaded "0" counts as loaded, so the value matters and not
// just the presence of the key.
TEST_F(ClientSpecTest, ProblemsOfTheWorkspaceBecomeMessagesOfTheCommandThatReadIt) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  struct Case {
    const char* what;
    ScriptedPeer::Vars spec;
    QStringList messages;
    bool viewNull;
  } cases[] = {
      {"locked to another host", {{"Client", "ws"}, {"Host", "elsewhere"}, {"Root", root}},
       {"message:after", "message:Client 'ws' can only be used from host 'elsewhere'."}, true},
      {"this host in other letters", {{"Client", "ws"}, {"Host", "deskhost"}, {"Root", root}},
       {"message:after"}, false},
      {"no usable root", {{"Client", "ws"}, {"Root", "relative"}},
       {"message:after", "message:Client 'ws' has no root usable from host 'DeskHost'."}, true},
      {"unloaded", {{"Client", "ws"}, {"Root", root}, {"IsUnloaded", "1"}},
       {"message:after", "message:Client ws has been unloaded, and must be reloaded to be used."}, true},
      {"loaded", {{"Client", "ws"}, {"Root", root}, {"IsUnloaded", "0"}}, {"message:after"}, false},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    peer.On("info").Send("client-FstatInfo", {{"clientHost", "DeskHost"}});
    peer.On("client").Send("client-FstatInfo", c.spec).Send("client-OutputInfo", {{"data", "after"}});
    Connect(peer);
    // Must run before the client command: it tells the context that this host is "DeskHost", which
    // the host check and the message about the root both use.
    RunOne(context, OP_INFO, {});
    EXPECT_EQ(Messages(RunOne(context, OP_CLIENT, {"-o"})), c.messages) << c.what;
    EXPECT_EQ(context.clientView().isNull(), c.viewNull) << c.what;
    Finish();
  }
}

TEST_F(ClientSpecTest, SavingTheCurrentWorkspaceReadsItBack) {
  // A save that shows no error dialog reads back without one too: the
  // read-back's failure is the save's news.
  struct Case {
    const char* type;
    const char* name;
    bool quiet;
    // The commands in the order they are scheduled. A read-back follows only if the saved spec is
    // of type "Client" and has the name of the current workspace.
    QStringList scheduled;
  } cases[] = {
      {"Client", "ws", false, {"qx client -i tagged=0 quiet=0", "qx client -o tagged=1 quiet=0"}},
      {"Client", "ws", true, {"qx client -i tagged=0 quiet=1", "qx client -o tagged=1 quiet=1"}},
      {"Client", "other", false, {"qx client -i tagged=0 quiet=0"}},
      {"Label", "ws", false, {"qx client -i tagged=0 quiet=0"}},
  };
  for (const Case& c : cases) {
    Error saved;
    // Type and name fill the server's message about the save. This message is what leads to the
    // read-back, since the command line is the same "client -i" in all cases.
    saved.Set(MsgDm::DomainSave) << c.type << c.name;
    ScriptedPeer peer;
    peer.On("client").Send("client-Message", ErrorVars(saved));
    Connect(peer);
    // The peer serves one connection: the read-back waits for the save's
    // link instead of opening a second one the peer never answers.
    context.setOnlyOneConnection(true);
    QStringList scheduled;
    // Both commands pass through this signal, the read-back as well, though the test schedules
    // only the save.
    auto watch = QObject::connect(&context, &Context::schedulingOperation, [&](const Operation& op) {
      scheduled << op.commandLine() +
                       QString(" tagged=%1 quiet=%2").arg(op.isTagged()).arg(op.suppressErrorDialog());
    });
    Operation* op = Operation::Create(OP_CLIENT);
    op->addArg("-i");
    // Set before scheduling, because the read-back takes this setting over from the save.
    op->setSuppressErrorDialog(c.quiet);
    QxTest::CapturedWarnings debugOutput(QtDebugMsg);
    context.scheduleTask(op);
    // Returns once the save and the read-back it causes have ended, so that scheduled is complete
    // when compared.
    ASSERT_TRUE(context.wait(20000));
    EXPECT_EQ(scheduled, c.scheduled) << c.type << " " << c.name << " " << c.quiet;
    // The lambda refers to this round's list, but the context goes on to the next round, so the
    // connection has to be cut here.
    QObject::disconnect(watch);
    Finish();
  }
}

}  // namespace
