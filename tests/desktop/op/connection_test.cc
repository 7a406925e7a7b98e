/*
 * Drives Op::Connection against a scripted peer on a local port and checks which messages arrive,
 * what the connection learns from the answers and when its link opens or closes. The fixture hands
 * a ConnectionState to the connection, runs a command through it and counts the signals; the
 * peer's record of received messages is compared afterwards. A link is closed, by the test or by
 * the behaviour under test, before the peer is joined. The state class and the net.maxwait counter
 * used by sync also have tests that need no peer.
 */
#include "desktop/op/connection.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTextCodec>
#include <atomic>
#include <thread>

#include "client/clientapi.h"
#include "desktop/op/message.h"
#include "desktop/settings/platform.h"
#include "support/msgrpc.h"
#include "support/tunable.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using Op::Configuration;
using Op::ConnectionState;

Configuration Config(const std::string& port, const QString& user = "bob",
                     const QString& client = QString(), const QString& charset = QString()) {
  Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser(user);
  c.setClient(client);
  c.setCharset(charset);
  return c;
}

// Each case starts from the same configured state and changes at most one field. A new port, user
// or charset asks for a reset; a new client does not, yet it still clears the root directory.
TEST(ConnectionStateTest, ConfigurationChangesThatResetLinks) {
  Op::ServerProtocol known;
  known.setServerVersion(40);
  known.setIsUnicode(true);
  struct Case {
    const char* what;
    Configuration next;
    bool reset;
    bool rootKept;
    // 0 means the protocol was forgotten. Only the case with another port expects that: with a new
    // user or charset the server is still the same, so version 40 stays.
    int version;
    int charsetIndex;
  } cases[] = {
      {"same", Config("h:1", "bob", "ws", "utf8"), false, true, 40, 1},
      {"client", Config("h:1", "bob", "other", "utf8"), false, false, 40, 1},
      {"user", Config("h:1", "eve", "ws", "utf8"), true, false, 40, 1},
      {"port", Config("h:2", "bob", "ws", "utf8"), true, false, 0, 1},
      {"charset", Config("h:1", "bob", "ws", "shiftjis"), true, false, 40, 4},
      {"no charset", Config("h:1", "bob", "ws"), true, false, 40, -1},
      {"unknown charset", Config("h:1", "bob", "ws", "klingon"), true, false, 40, -1},
  };
  for (const Case& c : cases) {
    ConnectionState s;
    EXPECT_TRUE(s.setConfiguration(Config("h:1", "bob", "ws", "utf8")));
    // Protocol and root are set after the first configuration, because a change of port clears the
    // version and a change of client or user clears the root.
    s.setProtocol(known);
    s.setRootDirectory("/ws");
    EXPECT_EQ(s.setConfiguration(c.next), c.reset) << c.what;
    EXPECT_EQ(s.rootDirectory().isEmpty(), !c.rootKept) << c.what;
    EXPECT_EQ(s.protocol().serverVersion(), c.version) << c.what;
    // The charset counts only while the server speaks Unicode.
    Op::ServerProtocol unicode = s.protocol();
    unicode.setIsUnicode(true);
    s.setProtocol(unicode);
    EXPECT_EQ(s.charsetIndex(), c.charsetIndex) << c.what;
    unicode.setIsUnicode(false);
    s.setProtocol(unicode);
    EXPECT_EQ(s.charsetIndex(), -1) << c.what;
    EXPECT_EQ(s.configuration(), c.next) << c.what;
  }
}

// setFrom takes over the whole state in every case; its result only tells whether an open link can
// still serve it. With a new client or root it can, with a new port or protocol it cannot.
TEST(ConnectionStateTest, SetFromTellsWhatNeedsANewLink) {
  ConnectionState base;
  base.setConfiguration(Config("h:1", "bob", "ws"));
  ConnectionState client = base, root = base, port = base, proto = base;
  client.setConfiguration(Config("h:1", "bob", "other"));
  root.setRootDirectory("/else");
  port.setConfiguration(Config("h:9", "bob", "ws"));
  Op::ServerProtocol p;
  p.setSecurityLevel(2);
  proto.setProtocol(p);
  for (auto c : {std::make_pair(&client, false), std::make_pair(&root, false),
                 std::make_pair(&port, true), std::make_pair(&proto, true)}) {
    ConnectionState s = base;
    EXPECT_EQ(s.setFrom(*c.first), c.second);
    EXPECT_EQ(s.configuration(), c.first->configuration());
    EXPECT_EQ(s.rootDirectory(), c.first->rootDirectory());
    EXPECT_EQ(s.protocol(), c.first->protocol());
  }
}

// A user that records what the command delivered, and can tell the test
// when the command has begun.
class User : public RecordingUser {
 public:
  // Runs in the middle of the command, so it sees the net.maxwait in force then, which is undone
  // by the time run returns. The value is stored before the release, so whoever acquires the
  // semaphore finds it set.
  int OutputInfo(char level, char* data) override {
    maxWaitDuring = qxtunable.Get(TUN_NET_MAXWAIT);
    started.release();
    return RecordingUser::OutputInfo(level, data);
  }
  QSemaphore started;
  int maxWaitDuring = -1;
};

class ConnectionTest : public ClientEnvTest {
 protected:
  // A connection to the peer with the user, client and protocol given.
  void Point(const Configuration& c, const Op::ServerProtocol& p = Op::ServerProtocol()) {
    // The state is replaced whole, protocol included. The default protocol equals what a peer that
    // names none leaves behind, so repeated calls keep the link; a different one closes it, and
    // the next run opens another.
    ConnectionState s;
    s.setConfiguration(c);
    s.setProtocol(p);
    conn.setState(s);
  }

  bool Run(const QString& cmd, const QStringList& args = {}, bool keepProtocol = false) {
    error.Clear();
    return conn.run(cmd, args, primitive::LocalPath(), tagged, streams, lockTime, results, scanRows,
                    &user, "tester", keepProtocol, &error);
  }

  // "info" on a connection of its own to the peer.
  bool RunInfoOn(Op::Connection& other, const ScriptedPeer& peer, Error* e) {
    ConnectionState s;
    s.setConfiguration(Config(peer.Port()));
    other.setState(s);
    return other.run("info", {}, primitive::LocalPath(), false, false, -1, -1, -1, &user, "tester",
                     false, e);
  }

  void SetUp() override {
    ClientEnvTest::SetUp();
    QObject::connect(&conn, &Op::Connection::connected, [this] { ++connects; });
    QObject::connect(&conn, &Op::Connection::disconnected, [this] { ++disconnects; });
    QObject::connect(&conn, &Op::Connection::unicodeEnabled, [this](bool on) { unicodeSignals << on; });
  }

  Op::Connection conn;
  User user;
  Error error;
  bool tagged = false;
  bool streams = false;
  int lockTime = -1, results = -1, scanRows = -1;
  // Atomic because the handlers are connected without a receiver object and so run in the thread
  // that emits, which in the cancel tests can be the worker.
  std::atomic<int> connects{0}, disconnects{0};
  QList<bool> unicodeSignals;
};

std::vector<std::string> Values(const ScriptedPeer::Message& m, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& v : m.vars)
    if (v.first == name) out.push_back(v.second);
  return out;
}

TEST_F(ConnectionTest, EveryCommandCarriesClientLimitsAndFlags) {
  ScriptedPeer peer;
  peer.Start();
  // An unset client goes out as a fixed marker for files but as the host name for populate. The
  // name is asked of the client library, so the expectation fits the machine it runs on.
  const std::string host = [] {
    ClientApi api;
    return std::string(api.GetHost().Text());
  }();
  struct Case {
    const char* command;
    QString client;
    bool tagged, streams;
    int lockTime, results, scanRows;
    std::string sentClient;
  } cases[] = {
      {"files", QString(), false, false, -1, -1, -1, "_____CLIENT_UNSET_____"},
      {"populate", QString(), true, true, 5, 100, -1, host},
      {"populate", "ws", false, true, -1, 0, 7, "ws"},
      {"changes", "ws", true, false, 0, -1, 3, "ws"},
  };
  for (const Case& c : cases) {
    Point(Config(peer.Port(), "bob", c.client));
    tagged = c.tagged;
    streams = c.streams;
    lockTime = c.lockTime;
    results = c.results;
    scanRows = c.scanRows;
    ASSERT_TRUE(Run(c.command, {"-a", "//depot/..."})) << RecordingUser::Text(&error);
  }
  conn.dropConnection();
  peer.Join();

  std::vector<ScriptedPeer::Message> sent;
  for (const auto& m : peer.Received())
    if (m.func.compare(0, 5, "user-") == 0) sent.push_back(m);
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) {
    const Case& c = cases[i];
    const ScriptedPeer::Message& m = sent[i];
    EXPECT_EQ(m.func, std::string("user-") + c.command);
    EXPECT_EQ(m.connection, 1) << "one link carries every command";
    EXPECT_EQ(m.Get("client"), c.sentClient) << i;
    EXPECT_EQ(m.Get("user"), "bob");
    EXPECT_EQ(m.Has("tag"), c.tagged) << i;
    EXPECT_EQ(m.Has("enableStreams"), c.streams) << i;
    // -1 means no limit was given and is sent as 0, the same as an explicit 0. In the second case
    // the lock time 5 goes out as 5 and the scan rows -1 as 0.
    auto limit = [](int v) { return std::to_string(v == -1 ? 0 : v); };
    EXPECT_EQ(m.Get("maxLockTime"), limit(c.lockTime)) << i;
    EXPECT_EQ(m.Get("maxResults"), limit(c.results)) << i;
    EXPECT_EQ(m.Get("maxScanRows"), limit(c.scanRows)) << i;
    // The program with the version, then the program alone.
    const std::vector<std::string> prog = Values(m, "prog");
    ASSERT_EQ(prog.size(), 2u);
    EXPECT_EQ(prog[0].compare(0, 7, "tester/"), 0) << prog[0];
    EXPECT_EQ(prog[1], "tester");
    EXPECT_EQ(m.args, (std::vector<std::string>{"-a", "//depot/..."}));
  }
  // The link announced the engine's protocol when it opened.
  const auto protocol = peer.Received("protocol");
  ASSERT_FALSE(protocol.empty());
  EXPECT_EQ(protocol[0].Get("specstring"), "yes");
  EXPECT_EQ(protocol[0].Get("api"), "72");
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(disconnects, 1);
}

// The plain argument follows the server: its last letter is the single byte e9 of the Latin-1
// locale for a server without Unicode, and the two bytes c3 a9 once the server is known to be
// Unicode. The file after -o has c3 a9 on both links.
TEST_F(ConnectionTest, TextsGoInTheServersEncodingAndPrintOutputFilesInUtf8) {
  QTextCodec* before = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  ScriptedPeer peer;
  peer.Start(2);
  {
    // Where names are UTF-8 on disk, the output file of print is sent so.
    QxTest::ScopedPlatformID windows(2);
    Point(Config(peer.Port()));
    ASSERT_TRUE(Run("print", {"-o", "caf\u00e9.txt", "caf\u00e9"}));
    Op::ServerProtocol unicode;
    unicode.setServerVersion(40);
    unicode.setIsUnicode(true);
    Point(Config(peer.Port()), unicode);  // a new link
    ASSERT_TRUE(Run("print", {"-o", "caf\u00e9.txt", "caf\u00e9"}));
    conn.dropConnection();
  }
  peer.Join();
  QTextCodec::setCodecForLocale(before);
  const auto sent = peer.Received("user-print");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].args, (std::vector<std::string>{"-o", "caf\xc3\xa9.txt", "caf\xe9"}));
  EXPECT_EQ(sent[1].args, (std::vector<std::string>{"-o", "caf\xc3\xa9.txt", "caf\xc3\xa9"}));
}

// The level is checked after the command was answered, so a server of level 24 receives its info
// and the level is remembered, but run fails. A server that names no level is known as 0 and still
// accepted: 0 does not count as older than 25.
TEST_F(ConnectionTest, ServersBelowLevel25AreRefusedAfterTheCommand) {
  struct Case {
    const char* level;  // null: the server names none
    bool ok;
    int known;
  } cases[] = {{"24", false, 24}, {"25", true, 25}, {nullptr, true, 0}};
  for (const Case& c : cases) {
    ScriptedPeer peer;
    if (c.level) peer.SetProtocol("server2", c.level);
    peer.Start();
    Op::Connection fresh;
    Error e;
    const bool ok = RunInfoOn(fresh, peer, &e);
    EXPECT_EQ(ok, c.ok) << c.level;
    EXPECT_EQ(fresh.state().protocol().serverVersion(), c.known);
    if (!c.ok) {
      EXPECT_TRUE(e.CheckId(Op::MsgQXQt::ServerTooOld));
      EXPECT_EQ(e.GetSeverity(), E_FATAL);
      EXPECT_EQ(RecordingUser::Text(&e), "Only 2008.1 or later servers supported by " +
                                             Str(Platform::ApplicationName()) + ".");
    }
    // The command itself was sent and answered.
    fresh.dropConnection();
    peer.Join();
    EXPECT_EQ(peer.Received("user-info").size(), 1u);
  }
}

// The server says 40 while the state says 30. With keepProtocol the state stays as it was; the
// second command, without it, takes over 40 and security level 3 on the same link, as the single
// connect shows.
TEST_F(ConnectionTest, AKnownProtocolIsKeptWhenTheTaskAsks) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "40");
  peer.SetProtocol("security", "3");
  peer.SetProtocol("nocase", "");
  peer.Start();
  Op::ServerProtocol old;
  old.setServerVersion(30);
  Point(Config(peer.Port()), old);
  ASSERT_TRUE(Run("users", {}, true));
  EXPECT_EQ(conn.state().protocol(), old);
  ASSERT_TRUE(Run("files", {}, false));
  EXPECT_EQ(conn.state().protocol().serverVersion(), 40);
  EXPECT_EQ(conn.state().protocol().securityLevel(), 3);
  // Case handling is learned only with the first version.
  EXPECT_FALSE(conn.state().protocol().isCaseSensitive());
  EXPECT_EQ(connects, 1);
  conn.dropConnection();
  peer.Join();
}

// Each round uses a connection that knows no version yet, since that is when case handling is
// learned. A peer that names nocase makes it insensitive, one that does not makes it sensitive.
TEST_F(ConnectionTest, CaseHandlingComesFromTheFirstAnswer) {
  for (bool nocase : {false, true}) {
    ScriptedPeer peer;
    peer.SetProtocol("server2", "40");
    if (nocase) peer.SetProtocol("nocase", "");
    peer.Start();
    Op::Connection fresh;
    Error e;
    ASSERT_TRUE(RunInfoOn(fresh, peer, &e));
    EXPECT_EQ(fresh.state().protocol().isCaseSensitive(), !nocase);
    fresh.dropConnection();
    peer.Join();
  }
}

TEST_F(ConnectionTest, ACancelWithoutTheUserEndsTheCommandQuietly) {
  ScriptedPeer peer;
  // One row tells the test that the command has begun; then the peer waits for a message nobody
  // sends, so the command cannot end before the cancel.
  peer.On("hang").Send("client-OutputInfo", {{"data", "working"}}).Await("never-sent");
  peer.Start(2);
  Point(Config(peer.Port()));
  bool ok = false;
  std::thread worker([&] { ok = Run("hang"); });
  // A cancel sent earlier could fall before the command's setup, which resets the cancel flags,
  // and the command would then go on waiting.
  ASSERT_TRUE(user.started.tryAcquire(1, 20000));
  conn.cancel(false);
  worker.join();
  // A cancel that did not come from the user counts as success and leaves no error, but the link
  // is closed all the same.
  EXPECT_TRUE(ok) << RecordingUser::Text(&error);
  EXPECT_TRUE(error.IsEmpty());
  EXPECT_FALSE(conn.wasCancelledByUser());
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(conn.isConnected());

  // The next command opens a new link.
  ASSERT_TRUE(Run("info"));
  EXPECT_EQ(connects, 2);
  conn.dropConnection();
  peer.Join();
  const auto info = peer.Received("user-info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].connection, 2);
}

TEST_F(ConnectionTest, AUsersCancelIsReportedOnceTheLibraryNoticedIt) {
  ScriptedPeer peer;
  peer.On("hang").Send("client-OutputInfo", {{"data", "working"}}).Await("never-sent");
  peer.Start();
  Point(Config(peer.Port()));
  // Before any command only the flags are prepared; the setup resets them.
  conn.cancel(true);
  EXPECT_FALSE(conn.wasCancelledByUser());
  bool ok = true;
  std::thread worker([&] { ok = Run("hang"); });
  ASSERT_TRUE(user.started.tryAcquire(1, 20000));
  conn.cancel(true);
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(conn.wasCancelledByUser());
  EXPECT_TRUE(error.CheckId(Op::MsgQXQt::OperationCancelledByUser));
  EXPECT_EQ(error.GetSeverity(), E_FAILED);
  EXPECT_EQ(RecordingUser::Text(&error), "Operation cancelled by user.");
  peer.Join();
}

// The first answer shows the server to be Unicode, which the connection did not know: it signals
// once and closes the link. The second run starts with the flag known, so it opens a second link
// and signals nothing.
TEST_F(ConnectionTest, AChangeToUnicodeIsAnnouncedOnceAndReconnects) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "40");
  peer.SetProtocol("unicode", "1");
  peer.Start(2);
  Point(Config(peer.Port()));
  ASSERT_TRUE(Run("info"));
  EXPECT_EQ(unicodeSignals, QList<bool>{true});
  EXPECT_FALSE(conn.isConnected());
  EXPECT_TRUE(conn.state().protocol().isUnicode());
  ASSERT_TRUE(Run("info"));
  EXPECT_EQ(unicodeSignals, QList<bool>{true});
  EXPECT_EQ(connects, 2);
  conn.dropConnection();
  peer.Join();
}

TEST_F(ConnectionTest, OnlyAnotherServerOrUserClosesTheLink) {
  ScriptedPeer peer;
  peer.Start();
  Point(Config(peer.Port(), "bob", "ws"));
  ASSERT_TRUE(Run("info"));
  ASSERT_TRUE(conn.isConnected());
  ConnectionState s = conn.state();
  s.setConfiguration(Config(peer.Port(), "bob", "other"));
  s.setRootDirectory("/elsewhere");
  conn.setState(s);
  EXPECT_TRUE(conn.isConnected());
  s.setConfiguration(Config(peer.Port(), "eve", "other"));
  // setState itself closes the link for the new user, without waiting for the next command, so the
  // peer can be joined with no dropConnection.
  conn.setState(s);
  EXPECT_FALSE(conn.isConnected());
  EXPECT_EQ(disconnects, 1);
  peer.Join();
}

TEST_F(ConnectionTest, ASyncWaitsLongerForTheServerWhileItRuns) {
  ScriptedPeer peer;
  peer.On("sync").Send("client-OutputInfo", {{"data", "//depot/a#1 - added"}});
  peer.Start();
  Point(Config(peer.Port()));
  ASSERT_TRUE(Run("sync"));
  EXPECT_EQ(user.maxWaitDuring, 300);
  EXPECT_FALSE(qxtunable.IsSet(TUN_NET_MAXWAIT));
  EXPECT_EQ(Op::SyncMaxWait::running(), 0);
  conn.dropConnection();
  peer.Join();

  // A sync that cannot even connect never touches the setting.
  qxtunable.Set("net.maxwait=10");
  Point(Config("127.0.0.1:1"));
  EXPECT_FALSE(Run("sync"));
  EXPECT_TRUE(error.Test());
  EXPECT_EQ(qxtunable.Get(TUN_NET_MAXWAIT), 10);
}

// The setting is shared by the process, so running syncs are counted: two begins make 2, the first
// end leaves 1 and the wait of 300, the second reaches 0 and unsets it. Unsetting at each end
// would cut short the wait of a sync still running.
TEST(SyncMaxWaitTest, OneSyncEndingLeavesTheOthersTheirWait) {
  Op::SyncMaxWait::begin();
  Op::SyncMaxWait::begin();
  EXPECT_EQ(qxtunable.Get(TUN_NET_MAXWAIT), 300);
  Op::SyncMaxWait::end();
  EXPECT_EQ(qxtunable.Get(TUN_NET_MAXWAIT), 300);
  Op::SyncMaxWait::end();
  EXPECT_FALSE(qxtunable.IsSet(TUN_NET_MAXWAIT));
  EXPECT_EQ(Op::SyncMaxWait::running(), 0);
}

// No link was opened, so neither signal is emitted: a disconnected is not sent without a connected
// before it.
TEST_F(ConnectionTest, AFailedConnectLeavesNoLink) {
  Point(Config("127.0.0.1:1"));
  EXPECT_FALSE(Run("info"));
  EXPECT_TRUE(error.Test());
  EXPECT_FALSE(conn.isConnected());
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(disconnects, 0);
}

}  // namespace
