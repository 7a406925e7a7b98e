#include "desktop/core/error/qxerror.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop/core/error/qxassert.h"

namespace {

TEST(QxErrorTest, SetErrorRecordsCodeLocationAndMessage) {
  qx::setError(qx::allocationFailed, "f()", "a", "98", nullptr);
  qx::ErrorPtr error = qx::handleError(qx::allocationFailed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), qx::allocationFailed);
  EXPECT_EQ(error->location_stack(), "a:98: @ f()");
  EXPECT_FALSE(error->has_message_stack());

  qx::setError(qx::notFound, "g()", "b", "1", "nobody took it");
  error = qx::handleError(qx::notFound);
  EXPECT_EQ(error->message_stack(), "nobody took it");
  EXPECT_FALSE(qx::handleError(qx::ok));
}

TEST(QxErrorTest, ASecondErrorOnOneThreadIsABrokenPrecondition) {
  qx::setError(qx::missing, "f()", "a", "1", "first");
  try {
    qx::setError(qx::notFound, "g()", "b", "2", "second");
    FAIL() << "no assertion";
  } catch (const qx::AssertionFailure& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("!g_err.get() && \"g_err must be NULL when new error "
                                                "is set!!!\"void qx::setError(",
                                                0),
              0u)
        << failure.what();
  }
  // Another thread has its own slot.
  bool otherThreadSet = false;
  std::thread([&] {
    qx::setError(qx::timeout, "h()", "c", "3", nullptr);
    otherThreadSet = qx::handleError(qx::timeout) != nullptr;
  }).join();
  EXPECT_TRUE(otherThreadSet);

  // Taking it out under another code is refused and leaves it in place.
  EXPECT_THROW(qx::handleError(qx::notFound), qx::AssertionFailure);
  qx::ErrorPtr first = qx::handleError(qx::missing);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message_stack(), "first");
  EXPECT_THROW(qx::handleError(qx::notFound), qx::AssertionFailure);
}

TEST(QxErrorTest, ARecordLeftAtThreadEndIsFreed) {
  // The leak checker fails the run if the record outlives its thread.
  std::thread([] { qx::setError(qx::timeout, "h()", "c", "3", "left"); }).join();
  EXPECT_FALSE(qx::handleError(qx::ok));
}

TEST(QxErrorTest, ValidCodes) {
  for (int v : {0, 100, 105, 119, 1000, 1001}) EXPECT_TRUE(qx::ECode_IsValid(v)) << v;
  for (int v : {-1, 1, 99, 120, 999, 1002}) EXPECT_FALSE(qx::ECode_IsValid(v)) << v;
}

}  // namespace
