// Connection checks of the store against the built qxd: what a good check
// records and shares, and what a refused password announces.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <memory>

#include "desktop/obj/objectcache.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "tests/e2e/e2etest.h"

namespace {

// Connects several stashes, each with a context of its own, to one server and checks when they
// come to share a server object in the single ObjectCache. Connect only configures a stash, so a
// test can look at the cache before and after it calls checkConnection. A good check files the
// server under its identity, while a refused one leaves the cache empty. Setup runs Trust ahead of
// the commands that create the users, which lets a derived fixture prepare the connection and
// reuse the rest.
class StashAgainstQxdTest : public QxdTest {
 protected:
  // What a client must do before its first command.
  virtual void Trust() {}
  void SetUp() override {
    QxdTest::SetUp();
    Trust();
    // Users come to exist with their first command.
    for (const char* user : {"u1", "u2"}) {
      QxOptions o;
      o.user = user;
      ASSERT_EQ(Qx({"counters"}, o).status, 0);
    }
  }
  void TearDown() override {
    // Stashes go first because each was built on a raw pointer to its context; the contexts are
    // then shut down before the base fixture tears down.
    stashes.clear();
    for (auto& c : contexts) c->shutdown(20000);
    contexts.clear();
    QxdTest::TearDown();
  }
  // The fixture owns the returned stash, which stays valid until TearDown: a growing vector moves
  // the unique_ptrs, not the stashes they point to.
  Obj::Stash* Connect(const std::string& user, std::string at = std::string()) {
    if (at.empty()) at = port;
    contexts.push_back(std::make_unique<Op::Context>());
    stashes.push_back(std::make_unique<Obj::Stash>(QString(), contexts.back().get()));
    Obj::Stash* s = stashes.back().get();
    // Set ahead of setConfiguration, so that the change of configuration does not itself start a
    // check and the test's own call is the first.
    s->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(at));
    c.setUser(QString::fromStdString(user));
    s->setConfiguration(c);
    return s;
  }

  // Declared before the stashes, so that member destruction, which runs in reverse, also destroys
  // the stashes first.
  std::vector<std::unique_ptr<Op::Context>> contexts;
  std::vector<std::unique_ptr<Obj::Stash>> stashes;
};

TEST_F(StashAgainstQxdTest, GoodChecksRecordTheServerAndItsUsersShareIt) {
  Obj::Stash* first = Connect("u1");
  Obj::ObjectCache* cache = Obj::ObjectCache::Instance();
  // Configuring a stash records nothing; the first server appears with the check below.
  EXPECT_EQ(cache->serverCount(), 0);
  ASSERT_EQ(first->checkConnection(), Op::CCS_Ok);
  const Ptr<Obj::Server> server = cache->server(first->context());
  ASSERT_TRUE(server);
  const QString address = first->context()->info().value("serverAddress");
  EXPECT_FALSE(address.isEmpty());
  EXPECT_EQ(server->name(), address);
  EXPECT_EQ(cache->stashKey(first), address);

  Obj::Stash* second = Connect("u2");
  ASSERT_EQ(second->checkConnection(), Op::CCS_Ok);
  // Compares the object itself, not its name: a different user on the same port gets the same
  // server.
  EXPECT_EQ(cache->server(second), server);
  EXPECT_EQ(cache->serverCount(), 1);
  EXPECT_EQ(second->lastStatus(), Op::CS_Normal);
}

TEST_F(StashAgainstQxdTest, AnotherPortStringOfTheServerJoinsAfterItsCheckUnlessItsIdDiffers) {
  Obj::Stash* first = Connect("u1");
  ASSERT_EQ(first->checkConnection(), Op::CCS_Ok);
  // Keeps what follows the last colon, so "host:1234" gives "1234"; without a colon rfind returns
  // npos, npos + 1 wraps to 0 and the whole string is kept.
  const std::string number = port.substr(port.rfind(':') + 1);
  Obj::Stash* other = Connect("u2", "tcp:127.0.0.1:" + number);
  Obj::ObjectCache* cache = Obj::ObjectCache::Instance();
  const Ptr<Obj::Server> server = cache->server(first);
  // Until its own check, a differently spelled port is not known to lead to the same server.
  EXPECT_NE(cache->server(other), server);
  ASSERT_EQ(other->checkConnection(), Op::CCS_Ok);
  EXPECT_EQ(cache->server(other), server);

  // The same server with an identity of its own is another server.
  {
    std::ofstream id(root + "/server.id");
    id << "central\n";
  }
  // The id file is written and closed by now, so the restarted server comes up with it.
  KillServer();
  RestartServer();
  Obj::Stash* named = Connect("u1", "tcp:127.0.0.1:" + number);
  ASSERT_EQ(named->checkConnection(), Op::CCS_Ok);
  ASSERT_EQ(named->context()->info().value("ServerID"), "central");
  EXPECT_NE(cache->server(named), server);
  // Its port's last check decides for every store of that port.
  EXPECT_EQ(cache->server(other), cache->server(named));
}

TEST_F(StashAgainstQxdTest, ARefusedPasswordIsTheChecksStatusAndOneAnnouncement) {
  QxOptions o;
  o.user = "u1";
  // One line for the new password and one for its repetition.
  o.answers = "Secret123\nSecret123\n";
  ASSERT_EQ(Qx({"passwd"}, o).status, 0);
  // Keeps a password in the environment from reaching the check, which has to be refused.
  qunsetenv("QXPASSWD");
  Obj::Stash* s = Connect("u1");
  QList<Op::ConnectionStatus> announced;
  QObject::connect(s, &Obj::Stash::connectionStatusChanged,
                   [&](Op::ConnectionStatus status, const Op::Message&) { announced << status; });
  const Op::CheckConnectionStatus result = s->checkConnection();
  EXPECT_NE(result, Op::CCS_Ok);
  EXPECT_EQ(result, Op::CCS_InvalidPassword);
  // Whatever the engine did meanwhile arrives after the check.
  QCoreApplication::processEvents();
  // Counted after the event loop has run, so a late second announcement would show up as 2.
  EXPECT_EQ(announced.size(), 1);
  EXPECT_EQ(Obj::ObjectCache::Instance()->serverCount(), 0);
}

}  // namespace

namespace {

// The server listens on ssl: only.
class StashAgainstSslQxdTest : public StashAgainstQxdTest {
 protected:
  // Set in the constructor because that runs before SetUp, where the base fixtures do their work.
  StashAgainstSslQxdTest() { portPrefix = "ssl:"; }
  void Trust() override {
    QxResult trusted = Qx({"trust", "-y"});
    ASSERT_EQ(trusted.status, 0) << trusted.out << trusted.err;
    // Points this process at the trust file in the scratch directory, so the stashes' connections
    // find the key accepted by the command above.
    qputenv("QXTRUST", QByteArray::fromStdString(scratch + "/.trust"));
  }
  void TearDown() override {
    // The base goes first, so the contexts shut down with the variable still set; unsetting it
    // then keeps it from later tests in this process.
    StashAgainstQxdTest::TearDown();
    qunsetenv("QXTRUST");
  }
};

TEST_F(StashAgainstSslQxdTest, TheAcceptedKeyIsPartOfTheServersIdentity) {
  Obj::Stash* s = Connect("u1");
  ASSERT_EQ(s->checkConnection(), Op::CCS_Ok);
  const QString fingerprint = s->context()->serverProtocol().keyFingerprint();
  EXPECT_FALSE(fingerprint.isEmpty());
  const QString key = Obj::ObjectCache::Instance()->stashKey(s);
  // Without ssl the key equals the address; here it must hold both fingerprint and address, in
  // whatever order.
  EXPECT_TRUE(key.contains(fingerprint)) << key.toStdString();
  EXPECT_TRUE(key.contains(s->context()->info().value("serverAddress"))) << key.toStdString();
}

}  // namespace
