/*
 * Drives a connection pool first without any server, for lending order and limits, and then
 * against scripted peers, for the life of its links. A connection is borrowed, runs a command and
 * goes back. Only the return hands the pool what the command learned and starts the idle time.
 * Spies on the pool's two signals count links opening and closing, so most checks depend on the
 * order lend, run, return.
 */
#include "desktop/op/connectionpool.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <vector>

#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

Op::Configuration At(const std::string& port, const QString& user = "bob") {
  Op::Configuration c;
  c.setPort(QString::fromStdString(port));
  c.setUser(user);
  return c;
}

// The result is run's own verdict. The error text stays in the local Error and is dropped, so a
// failed ASSERT_TRUE shows no reason.
bool RunInfo(Op::Connection* c) {
  RecordingUser user;
  Error e;
  return c->run("info", {}, primitive::LocalPath(), false, false, -1, -1, -1, &user, "tester", false,
                &e);
}

TEST(ConnectionPoolTest, LendsAtMostTheLimitAndTheLastReturnedFirst) {
  Op::ConnectionPool pool;
  std::vector<Op::Connection*> lent;
  for (int i = 0; i < 8; ++i) {
    lent.push_back(pool.connection());
    ASSERT_NE(lent.back(), nullptr) << i;
  }
  // At the limit a request gives null at once instead of waiting, and it does not count as lent.
  EXPECT_EQ(pool.connection(), nullptr);
  EXPECT_EQ(pool.lentCount(), 8);

  pool.recycleConnection(lent[2]);
  pool.recycleConnection(lent[5]);
  // Returned connections form a stack: 2 and then 5 went back, so 5 comes out before 2. The third
  // request is null again because all eight are out.
  EXPECT_EQ(pool.connection(), lent[5]);
  EXPECT_EQ(pool.connection(), lent[2]);
  EXPECT_EQ(pool.connection(), nullptr);
  // Every connection is the pool's own.
  for (Op::Connection* c : lent) EXPECT_EQ(c->parent(), &pool);
}

TEST(ConnectionPoolTest, TheLimitChangesFreelyOnlyBeforeTheFirstLending) {
  // afterOne is the limit after asking for a single connection, afterReset the limit after the
  // reset. One connection lent and returned already counts as use: without force the limit then
  // stays at 8, with force it drops to 1.
  struct Case {
    bool lendFirst;
    bool force;
    int afterOne;
    int afterReset;
  } cases[] = {{false, false, 1, 8}, {true, false, 8, 8}, {true, true, 1, 8}};
  for (const Case& c : cases) {
    Op::ConnectionPool pool;
    if (c.lendFirst) pool.recycleConnection(pool.connection());
    pool.setOnlyOneConnection(c.force);
    EXPECT_EQ(pool.limit(), c.afterOne);
    if (c.afterOne == 1) {
      pool.setOnlyOneConnection(true);
      Op::Connection* only = pool.connection();
      EXPECT_NE(only, nullptr);
      EXPECT_EQ(pool.connection(), nullptr);
      pool.recycleConnection(only);
    }
    // The reset is forced in the first case too, because the block above has lent a connection by
    // then and a plain reset would no longer act.
    pool.resetMaxConnections(c.force || !c.lendFirst);
    EXPECT_EQ(pool.limit(), c.afterReset);
  }
  // Once used, a plain reset leaves a limit of one alone.
  Op::ConnectionPool pool;
  pool.setOnlyOneConnection(false);
  pool.recycleConnection(pool.connection());
  pool.resetMaxConnections(false);
  EXPECT_EQ(pool.limit(), 1);
}

class ConnectionPoolLinkTest : public ClientEnvTest {};

TEST_F(ConnectionPoolLinkTest, ReturnedLinksStayOpenThenCloseWhenIdle) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.SetProtocol("security", "2");
  // Two links are enough for three commands: the first two share one, the third comes after the
  // idle close.
  peer.Start(2);
  Op::ConnectionPool pool;
  QSignalSpy opened(&pool, &Op::ConnectionPool::connected);
  QSignalSpy closed(&pool, &Op::ConnectionPool::disconnected);
  pool.setConfiguration(At(peer.Port()));

  Op::Connection* c = pool.connection();
  ASSERT_TRUE(RunInfo(c));
  // What the command learned of the server becomes the pool's.
  EXPECT_EQ(pool.protocol().serverVersion(), 0);
  pool.recycleConnection(c);
  EXPECT_EQ(pool.protocol().serverVersion(), 33);
  EXPECT_EQ(pool.protocol().securityLevel(), 2);
  ASSERT_EQ(opened.count(), 1);
  // The signals carry the number of links open afterwards: 1 here, 0 at the close below.
  EXPECT_EQ(opened[0][0].toInt(), 1);
  EXPECT_EQ(pool.openLinks(), 1);

  // The same object and its open link serve the next command.
  Op::Connection* again = pool.connection();
  EXPECT_EQ(again, c);
  ASSERT_TRUE(RunInfo(again));
  pool.recycleConnection(again);
  EXPECT_EQ(opened.count(), 1);

  // Five seconds after the last return the link goes; the object stays.
  QElapsedTimer idle;
  idle.start();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return closed.count() == 1; }, 8000));
  // The clock starts just after the return that started the pool's five seconds, so it may read
  // slightly less; 100 ms are allowed for that.
  EXPECT_GE(idle.elapsed(), 4900);
  EXPECT_EQ(closed[0][0].toInt(), 0);
  EXPECT_EQ(pool.openLinks(), 0);
  EXPECT_EQ(pool.idleCount(), 1);
  EXPECT_FALSE(c->isConnected());

  Op::Connection* later = pool.connection();
  EXPECT_EQ(later, c);
  ASSERT_TRUE(RunInfo(later));
  EXPECT_EQ(opened.count(), 2);
  pool.recycleConnection(later);
  // Flushing closes the idle link at once, without the five seconds, which gives the second
  // closing signal.
  pool.flushConnections();
  EXPECT_EQ(closed.count(), 2);
  peer.Join();
  const auto infos = peer.Received("user-info");
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[1].connection, 1);
  EXPECT_EQ(infos[2].connection, 2);
}

TEST_F(ConnectionPoolLinkTest, ANewServerTakesEffectAtTheNextLending) {
  ScriptedPeer first, second;
  first.Start();
  second.Start();
  Op::ConnectionPool pool;
  pool.setConfiguration(At(first.Port()));
  Op::Connection* c = pool.connection();
  ASSERT_TRUE(RunInfo(c));

  // Lent before the change: keeps its link for the command it runs.
  EXPECT_TRUE(pool.setConfiguration(At(second.Port())));
  EXPECT_TRUE(c->isConnected());
  ASSERT_TRUE(RunInfo(c));
  pool.recycleConnection(c);

  Op::Connection* next = pool.connection();
  EXPECT_EQ(next, c);
  // The object is reused, but its link to the first server was dropped between the return and this
  // lending.
  EXPECT_FALSE(next->isConnected());
  EXPECT_EQ(next->state().configuration(), At(second.Port()));
  ASSERT_TRUE(RunInfo(next));
  pool.recycleConnection(next);
  // A changed client alone resets nothing.
  Op::Configuration other = At(second.Port());
  other.setClient("ws2");
  EXPECT_FALSE(pool.setConfiguration(other));
  pool.flushConnections();
  first.Join();
  second.Join();
  // The command run after the change still reached the first server, hence two there and one at
  // the second.
  EXPECT_EQ(first.Received("user-info").size(), 2u);
  EXPECT_EQ(second.Received("user-info").size(), 1u);
}

}  // namespace
