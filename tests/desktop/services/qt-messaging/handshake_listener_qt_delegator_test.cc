// The GUI-thread delegator: a call from the delegator's own thread is
// handled on the spot; one from another thread waits for the GUI thread's
// own outcome of its request, and for nothing else.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "desktop/core/error/qxassert.h"
#include "desktop/services/qt-messaging/handshake_listener_qt_delegator.h"
#include "services/protocol/interfaces/help.pb.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using qxv::services::IMessageChannelPtr;

// Answers with its code; leaves a record when told to; notes what it saw.
struct Listener : qxv::services::IHandshakeListener {
  Listener(qx::ECode code, bool record) : code(code), record(record) {}
  qx::ECode received(const PBMessagePtr&, const IMessageChannelPtr&, PBMessagePtr& answer) override {
    // Runs on whichever thread the delegator chose. The clean-slot check has to come before answer
    // and the record are written, or it would see this listener's own output.
    ++calls;
    onThread = QThread::currentThread();
    sawCleanSlot = !qx::currentError() && !answer;
    if (code == qx::ok) answer = reply;
    if (record) QX_SET_ERROR(code, "listener");
    // A listener that declines still leaves an object in answer, on purpose: the delegator must
    // discard it before it asks the next listener or reports the outcome.
    if (code == qx::notInterested) answer = std::make_shared<services::protocol::interfaces::HelpResponse>();
    return code;
  }
  qx::ECode code;
  bool record;
  // Kept as a member so that tests can compare pointers and tell this very object from a copy.
  PBMessagePtr reply = std::make_shared<services::protocol::interfaces::HelpResponse>();
  std::atomic<int> calls{0};
  QThread* onThread = nullptr;
  bool sawCleanSlot = false;
};

struct Outcome {
  qx::ECode code;
  PBMessagePtr answer;
  qx::ErrorPtr record;
};

// Takes the record right after the call and on the same thread, so each Outcome holds the code
// together with the record that belongs to it.
Outcome Call(HandshakeListenerQtDelegator& delegator) {
  Outcome o;
  o.code = delegator.received(std::make_shared<services::protocol::interfaces::HelpRequest>(), nullptr, o.answer);
  o.record = qx::handleError(o.code);
  return o;
}

// The call on a thread of its own, with the GUI thread's loop run until it ends.
Outcome CallFromWorker(HandshakeListenerQtDelegator& delegator) {
  // The async policy forces a separate thread. With the default policy the call could be deferred
  // to get() and run on the GUI thread, where the delegator takes its direct path.
  auto worker = std::async(std::launch::async, [&] { return Call(delegator); });
  // The worker is blocked until this thread handles its request, so the event loop has to keep
  // turning; calling get() straight away would deadlock. The zero timeout merely polls.
  EXPECT_TRUE(QxTest::WaitUntil(
      [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
  return worker.get();
}

TEST(HandshakeListenerQtDelegatorTest, OnItsOwnThreadTheListenersRunAtOncePostingNothing) {
  HandshakeListenerQtDelegator delegator;
  auto listener = std::make_shared<Listener>(qx::ok, false);
  ASSERT_EQ(delegator.subscribe(listener), qx::ok);
  const Outcome o = Call(delegator);
  EXPECT_EQ(o.code, qx::ok);
  EXPECT_EQ(o.answer, listener->reply);
  EXPECT_EQ(listener->calls, 1);
  // Delivers anything the delegator might have posted to itself. A queued copy of the request
  // would raise the count to 2.
  QCoreApplication::sendPostedEvents(&delegator);
  EXPECT_EQ(listener->calls, 1) << "nothing was left queued";
}

TEST(HandshakeListenerQtDelegatorTest, FromAWorkerTheGuiThreadAnswersWithTheListenersObject) {
  HandshakeListenerQtDelegator delegator;
  auto listener = std::make_shared<Listener>(qx::ok, false);
  ASSERT_EQ(delegator.subscribe(listener), qx::ok);
  const Outcome o = CallFromWorker(delegator);
  EXPECT_EQ(o.code, qx::ok);
  EXPECT_EQ(o.answer, listener->reply) << "the same object, not a copy";
  EXPECT_FALSE(o.record);
  EXPECT_EQ(listener->onThread, QCoreApplication::instance()->thread());
}

TEST(HandshakeListenerQtDelegatorTest, OutcomesOfTheListeners) {
  struct Case {
    const char* name;
    std::vector<std::pair<qx::ECode, bool>> listeners;  // code, leaves a record
    qx::ECode expected;
  } cases[] = {
      {"none", {}, qx::notInterested},
      {"a failure without a record", {{qx::invalidArgument, false}}, qx::invalidArgument},
      {"a failure with its record", {{qx::missing, true}}, qx::missing},
      {"declined with a record, then ok", {{qx::notInterested, true}, {qx::ok, false}}, qx::ok},
      {"discontinue, then a failure", {{qx::discontinue, true}, {qx::notFound, true}}, qx::notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeListenerQtDelegator delegator;
    std::vector<std::shared_ptr<Listener>> listeners;
    for (const auto& l : c.listeners) {
      listeners.push_back(std::make_shared<Listener>(l.first, l.second));
      ASSERT_EQ(delegator.subscribe(listeners.back()), qx::ok);
    }
    const Outcome o = CallFromWorker(delegator);
    EXPECT_EQ(o.code, c.expected);
    if (c.expected == qx::ok) {
      EXPECT_FALSE(o.record);
      // In the row that declines first, this also proves that the first listener's leftover object
      // was replaced.
      EXPECT_EQ(o.answer, listeners.back()->reply);
    } else {
      // Holds even for the listener that set no record and for the row without listeners, so the
      // delegator has to supply one itself.
      ASSERT_TRUE(o.record) << "a failure always comes with its record";
      EXPECT_EQ(o.record->code(), c.expected);
      EXPECT_FALSE(o.answer);
    }
    for (const auto& l : listeners) {
      EXPECT_EQ(l->calls, 1);
      EXPECT_TRUE(l->sawCleanSlot) << "no record or answer of an earlier listener";
    }
  }
}

// Lets the test act on the GUI thread when the request reaches the delegator.
struct Interceptor : QObject {
  std::function<bool()> onRequest;
  // Qt calls this before the delegator sees the event. Returning true swallows the event and false
  // passes it on; events of other types, or an empty onRequest, always pass.
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == MessagingEvent::kType && onRequest ? onRequest() : false;
  }
};

TEST(HandshakeListenerQtDelegatorTest, AnotherEventDuringTheWaitDoesNotEndIt) {
  HandshakeListenerQtDelegator delegator;
  auto listener = std::make_shared<Listener>(qx::ok, false);
  ASSERT_EQ(delegator.subscribe(listener), qx::ok);
  // Starting the worker before the filter is installed loses nothing: its request is delivered
  // only when this thread's loop runs, further down.
  auto worker = std::async(std::launch::async, [&] { return Call(delegator); });
  Interceptor interceptor;
  bool endedEarly = false;
  interceptor.onRequest = [&] {
    QEvent other(QEvent::User);
    // Tries both ways for an unrelated event to arrive, sent directly and posted. The posted one
    // is flushed by type, so it is handled while the request is still being held in the filter.
    QCoreApplication::sendEvent(&delegator, &other);
    QCoreApplication::postEvent(&delegator, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&delegator, QEvent::User);
    // Gives the worker 200 ms to return by mistake. The request has not been handled yet, so a
    // call that ended here would have been woken by the wrong event.
    endedEarly = worker.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    interceptor.onRequest = nullptr;
    return false;
  };
  delegator.installEventFilter(&interceptor);
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
  EXPECT_FALSE(endedEarly);
  const Outcome o = worker.get();
  EXPECT_EQ(o.code, qx::ok);
  EXPECT_EQ(o.answer, listener->reply);
}

TEST(HandshakeListenerQtDelegatorTest, CloseEndsAWaitingCallAndLaterOnesWithDisconnected) {
  HandshakeListenerQtDelegator delegator;
  auto listener = std::make_shared<Listener>(qx::ok, false);
  ASSERT_EQ(delegator.subscribe(listener), qx::ok);
  // The GUI thread never gets to the request: its loop has ended.
  Interceptor interceptor;
  std::atomic<bool> reached{false};
  // Returning true keeps the request from the delegator, so nothing but close() can release the
  // worker.
  interceptor.onRequest = [&] {
    reached = true;
    return true;
  };
  delegator.installEventFilter(&interceptor);
  auto worker = std::async(std::launch::async, [&] { return Call(delegator); });
  ASSERT_TRUE(QxTest::WaitUntil([&] { return reached.load(); }, 20000));
  delegator.close();
  // Waits without running the event loop: close() has to wake the caller by itself.
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Outcome o = worker.get();
  EXPECT_EQ(o.code, qx::disconnected);
  ASSERT_TRUE(o.record);
  EXPECT_EQ(o.record->code(), qx::disconnected);
  // Calling get() here also leaves the loop idle, so a call made after close() must return at once
  // instead of posting a request and waiting.
  o = std::async(std::launch::async, [&] { return Call(delegator); }).get();
  EXPECT_EQ(o.code, qx::disconnected);
  EXPECT_EQ(listener->calls, 0);
}

// A broken precondition in a listener is the peer's failure, not a hang.
struct Asserting : qxv::services::IHandshakeListener {
  qx::ECode received(const PBMessagePtr&, const IMessageChannelPtr&, PBMessagePtr&) override {
    // The text is part of the asserted expression, so it turns up in the failure message, where
    // the test looks for it.
    QX_ASSERT(false && "listener broke");
    return qx::ok;
  }
};

TEST(HandshakeListenerQtDelegatorTest, AnAssertionInAListenerIsUnexpectedAndReleasesTheWaiter) {
  HandshakeListenerQtDelegator delegator;
  auto listener = std::make_shared<Asserting>();
  ASSERT_EQ(delegator.subscribe(listener), qx::ok);
  // The assertion is raised on the GUI thread while the worker waits. It must be turned into a
  // result there, or the worker would never be woken.
  const Outcome o = CallFromWorker(delegator);
  EXPECT_EQ(o.code, qx::unexpected);
  ASSERT_TRUE(o.record);
  EXPECT_NE(o.record->message_stack().find("listener broke"), std::string::npos);
}

}  // namespace
