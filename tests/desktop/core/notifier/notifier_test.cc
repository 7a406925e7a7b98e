/*
 * Checks how a notifier asks its subscribed listeners about a numbered event, in order of
 * subscription, until one decides. Source::fire hands findFirstInterested a call to received:
 * notInterested and discontinue pass the event on, ok or a failure ends the dispatch, and the
 * default code is the answer when nobody decides. The notifier does not keep listeners alive, so a
 * test holds the shared_ptr for as long as a listener should answer. Results other than ok leave a
 * record in the thread's error slot, which has to be emptied before another one is set.
 */
#include "desktop/core/notifier/notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

struct IListener {
  virtual ~IListener() = default;
  virtual qx::ECode received(int event) = 0;
};

// Answers with its script; records the events it was asked about.
struct Listener : IListener {
  explicit Listener(qx::ECode a = qx::ok) : answer(a) {}
  qx::ECode received(int event) override {
    asked.push_back(event);
    // Runs in the middle of a dispatch, before the answer is given, so that a test can change the
    // notifier from there.
    if (onCall) onCall();
    // Even a decline sets a record. The dispatch must drop it before it asks the next listener,
    // whose own record would otherwise hit an occupied slot.
    if (answer != qx::ok) QX_SET_ERROR(answer, "declined");
    return answer;
  }
  qx::ECode answer;
  std::vector<int> asked;
  std::function<void()> onCall;
};

// A second base in front, so the listener part is not at the object's own
// address.
struct Padding {
  virtual ~Padding() = default;
  long pad = 0;
};
struct OffsetListener : Padding, Listener {};

struct Source : Notifier<IListener> {
  qx::ECode fire(int event, qx::ECode defaultCode = qx::notFound) {
    // The event goes in twice: as the number a discontinue is remembered under, and inside the
    // call that each listener gets.
    return findFirstInterested(
        event, [event](IListener* l) { return l->received(event); }, defaultCode);
  }
};

TEST(NotifierTest, WithNobodyToAskTheDefaultIsTheAnswerAndTheRecord) {
  for (qx::ECode d : {qx::notFound, qx::ok}) {
    Source source;
    EXPECT_EQ(source.fire(0, d), d);
    // Also for ok, where a non-null record shows that the dispatch fell back on its default.
    qx::ErrorPtr error = qx::handleError(d);
    ASSERT_TRUE(error) << d;
    EXPECT_EQ(error->code(), d);
    EXPECT_NE(error->location_stack().find("findFirstInterested"), std::string::npos);
  }
}

TEST(NotifierTest, ListenersAreAskedInOrderUntilOneDecides) {
  struct Row {
    qx::ECode first;
    qx::ECode result;
    int secondAsked;
  };
  // The second listener would answer ok, so its count of 0 or 1 shows whether the first one ended
  // the dispatch.
  const Row rows[] = {
      {qx::notInterested, qx::ok, 1},
      {qx::discontinue, qx::ok, 1},
      {qx::ok, qx::ok, 0},
      {qx::missing, qx::missing, 0},
  };
  for (const Row& row : rows) {
    Source source;
    auto a = std::make_shared<Listener>(row.first);
    auto b = std::make_shared<Listener>(qx::ok);
    ASSERT_EQ(source.subscribe(a), qx::ok);
    ASSERT_EQ(source.subscribe(b), qx::ok);
    EXPECT_EQ(source.fire(0), row.result) << row.first;
    EXPECT_EQ(a->asked.size(), 1u);
    EXPECT_EQ(static_cast<int>(b->asked.size()), row.secondAsked) << row.first;
    // A decline leaves no record behind; a failure keeps the listener's with
    // the dispatch's location after it.
    qx::ErrorPtr error = qx::handleError(row.result);
    if (row.result == qx::ok) {
      EXPECT_FALSE(error);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message_stack(), "declined");
      // One newline means two locations, the listener's and the dispatch's.
      EXPECT_EQ(std::count(error->location_stack().begin(), error->location_stack().end(), '\n'),
                1);
    }
  }
}

TEST(NotifierTest, NotInterestedIsAskedAgainAndDiscontinueOnlyForItsEvent) {
  Source source;
  auto a = std::make_shared<Listener>(qx::notInterested);
  auto b = std::make_shared<Listener>(qx::ok);
  source.subscribe(a);
  source.subscribe(b);
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(a->asked, (std::vector<int>{0, 0}));

  a->answer = qx::discontinue;
  EXPECT_EQ(source.fire(0), qx::ok);
  // From here a would answer ok, so if b is asked about 0 again, that comes from the remembered
  // discontinue and not from a's present answer.
  a->answer = qx::ok;
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(source.fire(5), qx::ok);
  // Past the first 32 bits the set grows.
  a->answer = qx::discontinue;
  EXPECT_EQ(source.fire(40), qx::ok);
  a->answer = qx::ok;
  EXPECT_EQ(source.fire(40), qx::ok);
  // Event 0 must still be declined after the set has grown for 40. So a misses the fourth 0, the
  // second 40 and this last 0, and b gets exactly those besides the events a passed on.
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(a->asked, (std::vector<int>{0, 0, 0, 5, 40}));
  EXPECT_EQ(b->asked, (std::vector<int>{0, 0, 0, 0, 40, 40, 0}));
}

TEST(NotifierTest, ADestroyedListenerIsPassedOverAndItsAddressMaySubscribeAgain) {
  // Both listeners live in one buffer, so the second has the first's address.
  alignas(Listener) unsigned char place[sizeof(Listener)];
  auto inPlace = [&place](qx::ECode answer) {
    // The deleter only runs the destructor, as the storage belongs to the test. The earlier object
    // has to be gone before the next one is built here.
    return std::shared_ptr<Listener>(new (place) Listener(answer),
                                     [](Listener* l) { l->~Listener(); });
  };
  Source source;
  auto a = inPlace(qx::ok);
  source.subscribe(a);
  a.reset();
  auto b = std::make_shared<Listener>(qx::notInterested);
  source.subscribe(b);
  EXPECT_EQ(source.fire(0), qx::notFound);
  // Empties the slot; otherwise b's next decline would throw when it sets its record.
  qx::handleError(qx::notFound);

  auto again = inPlace(qx::ok);
  // The dead entry with the same address must not count as a duplicate.
  EXPECT_EQ(source.subscribe(again), qx::ok);
  EXPECT_EQ(source.fire(0), qx::ok);
  // The newcomer went after b.
  EXPECT_EQ(b->asked.size(), 2u);
  EXPECT_EQ(again->asked.size(), 1u);
}

TEST(NotifierTest, OneObjectSubscribesOnce) {
  Source source;
  auto a = std::make_shared<OffsetListener>();
  ASSERT_EQ(source.subscribe(a), qx::ok);
  // The same object through another pointer type is still the same object.
  std::shared_ptr<Listener> asBase = a;
  // A refusal returns its code and also leaves a record under it, which is taken out next.
  EXPECT_EQ(source.subscribe(asBase), qx::alreadyExists);
  qx::ErrorPtr error = qx::handleError(qx::alreadyExists);
  ASSERT_TRUE(error);
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(a->asked.size(), 1u);
}

TEST(NotifierTest, AListenerSubscribedDuringADispatchIsAskedFromTheNextOne) {
  Source source;
  auto a = std::make_shared<Listener>(qx::notInterested);
  auto late = std::make_shared<Listener>(qx::ok);
  bool subscribed = false;
  a->onCall = [&] {
    // The flag keeps the second dispatch from subscribing late again. That would leave an
    // alreadyExists record, and a's own decline would then throw.
    if (!subscribed) subscribed = source.subscribe(late) == qx::ok;
  };
  source.subscribe(a);
  // late is already subscribed when a passes the event on, yet the result is the default, so this
  // dispatch did not ask it.
  EXPECT_EQ(source.fire(0), qx::notFound);
  qx::handleError(qx::notFound);
  EXPECT_TRUE(late->asked.empty());
  EXPECT_EQ(source.fire(0), qx::ok);
  EXPECT_EQ(late->asked.size(), 1u);
}

TEST(NotifierTest, AnEmptyCallIsRefused) {
  Source source;
  auto a = std::make_shared<Listener>();
  source.subscribe(a);
  EXPECT_THROW(source.findFirstInterested(0, Source::Call(), qx::notFound),
               std::bad_function_call);
}

// Counts its calls; declines every other event for good, so the bits are
// written from several threads at once.
struct CountingListener : IListener {
  qx::ECode received(int event) override {
    ++calls;
    // Declines without setting a record, unlike Listener above.
    return event % 2 ? qx::discontinue : qx::ok;
  }
  std::atomic<long> calls{0};
};

TEST(NotifierTest, DispatchesOnSeveralThreadsWhileAnotherSubscribes) {
  Source source;
  auto first = std::make_shared<CountingListener>();
  source.subscribe(first);
  std::atomic<long> answered{0};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        // Each thread walks through all 64 events, shifted by its number, so neighbouring threads
        // decline the same events at nearly the same time, on both sides of the first 32 bits.
        int event = (i + t) % 64;
        qx::ECode code = source.fire(event);
        // Even events end with ok at the first listener. Odd ones are declined by all and end in
        // the default, notFound.
        if (code != qx::ok && code != qx::notFound) wrong = true;
        // Each default answer leaves a record in this thread's slot; the next one would throw out
        // of the thread and end the process.
        qx::clearError();
        ++answered;
      }
    });
  }
  // Keeps the new listeners alive to the end. Only the subscribing thread touches the vector until
  // the joins.
  std::vector<std::shared_ptr<CountingListener>> added;
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      auto l = std::make_shared<CountingListener>();
      source.subscribe(l);
      added.push_back(l);
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(wrong);
  EXPECT_EQ(answered, 40000);
  // Every odd event was declined by the first listener only once.
  EXPECT_LE(first->calls, 40000);
  // Half of the 40000 dispatches, 5000 in each thread, carry an even event, and each of those
  // reaches the first listener. The upper bound is loose because threads may ask about an odd
  // event together before its decline is noted.
  EXPECT_GE(first->calls, 20000);
}

}  // namespace
