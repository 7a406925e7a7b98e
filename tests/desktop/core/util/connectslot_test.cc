/*
 * Tests a connection that lasts as long as its object, the text that lets a QMetaMethod be passed
 * to QObject::connect, and a counter of events over time. The connection tests emit a signal and
 * read the receiver's call count straight afterwards. The counter tests run on real time, so they
 * wait with WaitUntil and compare with values read back from the counter.
 */
#include "desktop/core/util/connectslot.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <memory>

#include "desktop/core/util/perfcounter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/core/util/signaltest.h"

namespace {

TEST(ConnectSlotTest, ConnectedUntilDisconnectedOrDestroyed) {
  SignalTestObject sender, receiver;
  {
    ConnectSlot c(&sender, SIGNAL(changed(int)), &receiver, SLOT(onChanged()));
    EXPECT_TRUE(c.isConnected());
    emit sender.changed(1);
    EXPECT_EQ(receiver.calls, 1);
  }
  // The inner object is gone, and its destructor must have cut the connection, so the count stays
  // at 1.
  emit sender.changed(2);
  EXPECT_EQ(receiver.calls, 1);

  ConnectSlot c(&sender, SIGNAL(changed(int)), &receiver, SLOT(onChanged()));
  c.disconnect();
  EXPECT_FALSE(c.isConnected());
  emit sender.changed(3);
  EXPECT_EQ(receiver.calls, 1);
  // Installed after the first disconnect, so that only the second call is judged.
  QxTest::CapturedWarnings warnings;
  c.disconnect();  // a second time does nothing, not even a warning
  EXPECT_TRUE(warnings.messages().isEmpty());
}

TEST(ConnectSlotTest, SenderDestroyedFirstIsSafe) {
  SignalTestObject receiver;
  auto sender = std::make_unique<SignalTestObject>();
  ConnectSlot c(sender.get(), SIGNAL(changed(int)), &receiver, SLOT(onChanged()));
  emit sender->changed(1);
  // Locals die in reverse order, so c would go before the sender; the explicit reset forces the
  // opposite order.
  sender.reset();
  EXPECT_EQ(receiver.calls, 1);
  // c's destructor runs with the sender gone; the sanitizer checks it.
}

TEST(SignatureTest, ConnectTextsOfMetaMethods) {
  const QMetaObject& mo = SignalTestObject::staticMetaObject;
  const QMetaMethod slot = mo.method(mo.indexOfSlot("onChanged()"));
  const QMetaMethod signal = mo.method(mo.indexOfSignal("changed(int)"));

  // The leading digit is the code that Qt's macros put in front: 1 for SLOT, 2 for SIGNAL.
  EXPECT_EQ(SignatureForMetaMethod(slot, nullptr, 0), QByteArray("1onChanged()"));
  EXPECT_EQ(SignatureForMetaMethod(signal, nullptr, 0), QByteArray("2changed(int)"));
  const QByteArray located = SignatureForMetaMethod(slot, "a", 7);
  // The location sits behind a NUL, where a reader of the C string does not see it. The length
  // must be given, or the literal would end at that NUL: 12 characters of signature, the NUL and
  // "a:7" make 16.
  EXPECT_EQ(located, QByteArray("1onChanged()\0a:7", 16));

  // The text connects like the SIGNAL and SLOT macros.
  SignalTestObject sender, receiver;
  EXPECT_TRUE(QObject::connect(&sender, SignatureForMetaMethod(signal, __FILE__, __LINE__).constData(),
                               &receiver, SignatureForMetaMethod(slot, nullptr, 0).constData()));
  emit sender.changed(5);
  EXPECT_EQ(receiver.calls, 1);

  // QMetaObject lists only constructors marked Q_INVOKABLE, so the test class needs one for
  // constructor(0) to be valid.
  ASSERT_GT(mo.constructorCount(), 0);
  QxTest::CapturedWarnings warnings;
  EXPECT_TRUE(SignatureForMetaMethod(mo.constructor(0), nullptr, 0).isNull());
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_EQ(warnings.messages()[0],
            "QMetaMethod SignalTestObject(QObject*) is a constructor and cannot be passed to QObject::connect()");
  EXPECT_TRUE(SignatureForMetaMethod(QMetaMethod(), nullptr, 0).isNull());
}

TEST(PerfCounterTest, CountsAndRates) {
  PerfCounter c;
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.elapsed(), 0);
  EXPECT_EQ(c.eventsPerSecond(), 0);
  for (int i = 0; i < 10; ++i) c.countEvent();
  EXPECT_EQ(c.count(), 10);
  c.stop();
  if (c.elapsed() < 1000) {
    EXPECT_EQ(c.eventsPerSecond(), 0);  // less than a whole second
  }

  ASSERT_TRUE(QxTest::WaitUntil([&] { return c.elapsed() >= 1000; }, 10000));
  c.stop();
  const int frozen = c.elapsed();
  // Both divisions drop the remainder: 1003 ms count as one second and give 10, while 2001 ms
  // would give 5. The time is read back because the wait may end later than 1000 ms.
  EXPECT_EQ(c.eventsPerSecond(), 10 / (frozen / 1000));

  // Counting goes on while the time stays frozen.
  c.countEvent();
  EXPECT_EQ(c.count(), 11);
  QElapsedTimer later;
  later.start();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return later.elapsed() >= 20; }));
  EXPECT_EQ(c.elapsed(), frozen);
  c.start();
  EXPECT_EQ(c.elapsed(), frozen);  // a restart does not thaw it

  c.clear();
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.elapsed(), 0);
}

TEST(PerfCounterTest, StopInTheFirstMillisecondFreezesNothing) {
  PerfCounter c;
  bool stoppedAtZero = false;
  // The clock may tick between start and stop, so the test tries up to 100 times to hit a stop at
  // 0 ms.
  for (int attempt = 0; attempt < 100 && !stoppedAtZero; ++attempt) {
    c.clear();
    c.start();
    c.stop();
    stoppedAtZero = c.elapsed() == 0;
  }
  ASSERT_TRUE(stoppedAtZero);
  // A stop at 0 ms leaves the time running, which shows when it reaches 2 ms without another
  // start.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return c.elapsed() >= 2; }));
}

}  // namespace
