/*
 * Checks the error slot that each thread has for itself: setError fills it, addErrorContext
 * extends the record in it, and handleError takes the record out under its own code. A broken
 * precondition throws AssertionFailure, whose text begins with the failed condition. The slot
 * outlives a test, so each test empties what it set on the main thread; a leftover would make the
 * next setError throw. The last test turns to the record's serialized form.
 */
#include "desktop/core/error/qxerror.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "desktop/core/error/qxassert.h"

namespace {

TEST(QxErrorTest, SetErrorRecordsCodeLocationAndMessage) {
  // The arguments are function, file, line and message, while the location reads file, line,
  // function. A null message leaves the message stack unset.
  qx::setError(qx::allocationFailed, "f()", "a", "98", nullptr);
  qx::ErrorPtr error = qx::handleError(qx::allocationFailed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), qx::allocationFailed);
  EXPECT_EQ(error->location_stack(), "a:98: @ f()");
  EXPECT_FALSE(error->has_message_stack());

  qx::setError(qx::notFound, "g()", "b", "1", "nobody took it");
  error = qx::handleError(qx::notFound);
  EXPECT_EQ(error->message_stack(), "nobody took it");
  // Asking for ok with an empty slot is allowed and gives null.
  EXPECT_FALSE(qx::handleError(qx::ok));
}

TEST(QxErrorTest, ASecondErrorOnOneThreadIsABrokenPrecondition) {
  qx::setError(qx::missing, "f()", "a", "1", "first");
  try {
    qx::setError(qx::notFound, "g()", "b", "2", "second");
    FAIL() << "no assertion";
  } catch (const qx::AssertionFailure& failure) {
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // rest of the signature open.
    EXPECT_EQ(std::string(failure.what()).rfind("!g_err.get() && \"g_err must be NULL when new error "
                                                "is set!!!\"void qx::setError(",
                                                0),
              0u)
        << failure.what();
  }
  // Another thread has its own slot.
  bool otherThreadSet = false;
  // This thread still holds the missing record, so with a shared slot the setError below would
  // throw and end the process. The join makes the plain bool readable afterwards.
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
  // The slot is empty by now, and an error code needs a record to match.
  EXPECT_THROW(qx::handleError(qx::notFound), qx::AssertionFailure);
}

TEST(QxErrorTest, ARecordLeftAtThreadEndIsFreed) {
  // The leak checker fails the run if the record outlives its thread.
  std::thread([] { qx::setError(qx::timeout, "h()", "c", "3", "left"); }).join();
  // Had the record landed in this thread's slot, the call would throw, because timeout is not ok.
  EXPECT_FALSE(qx::handleError(qx::ok));
}

// The valid codes are 0, 100 to 119, 1000 and 1001; the last loop probes the neighbours of each
// range.
TEST(QxErrorTest, ValidCodes) {
  for (int v = 100; v <= 119; ++v) EXPECT_TRUE(qx::ECode_IsValid(v)) << v;
  for (int v : {0, 1000, 1001}) EXPECT_TRUE(qx::ECode_IsValid(v)) << v;
  for (int v : {-1, 1, 5, 99, 120, 999, 1002}) EXPECT_FALSE(qx::ECode_IsValid(v)) << v;
}

// The message each failure text begins with, when fn fails a precondition.
std::string assertionText(const std::function<void()>& fn) {
  // Other exception types pass through and fail the calling test.
  try {
    fn();
  } catch (const qx::AssertionFailure& failure) {
    return failure.what();
  }
  return "";
}

// Locations are appended and messages put in front. The null message of g adds no line, so m1 and
// m2 end up as "m2\nm1".
TEST(QxErrorTest, ContextGrowsTheLocationsOldestFirstAndTheMessagesNewestFirst) {
  qx::setError(qx::invalidArgument, "f", "a", "10", "m1");
  qx::addErrorContext("g", "b", "20", nullptr);
  qx::addErrorContext("h", "c", "30", "m2");
  qx::ErrorPtr error = qx::handleError(qx::invalidArgument);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->location_stack(), "a:10: @ f\nb:20: @ g\nc:30: @ h");
  EXPECT_EQ(error->message_stack(), "m2\nm1");

  // No message so far: the first one is the whole stack.
  qx::setError(qx::missing, "f", "a", "1", nullptr);
  qx::addErrorContext("g", "b", "2", nullptr);
  EXPECT_FALSE(qx::handleError(qx::missing)->has_message_stack());
  qx::setError(qx::missing, "f", "a", "1", nullptr);
  qx::addErrorContext("g", "b", "2", "only");
  EXPECT_EQ(qx::handleError(qx::missing)->message_stack(), "only");
}

TEST(QxErrorTest, TheMacrosRecordTheCallersOwnLocation) {
  // The expected numbers are counted from this line, so the two macros must stay directly below it
  // and next to each other, with nothing put between them.
  int line = __LINE__ + 1;
  QX_SET_ERROR(qx::timeout, "m");
  QX_ADD_ERROR_CONTEXT(nullptr);
  qx::ErrorPtr error = qx::handleError(qx::timeout);
  std::string one = std::string(__FILE__) + ":" + std::to_string(line) + ": @ " + __PRETTY_FUNCTION__;
  std::string two = std::string(__FILE__) + ":" + std::to_string(line + 1) + ": @ " + __PRETTY_FUNCTION__;
  EXPECT_EQ(error->location_stack(), one + "\n" + two);
}

// handleError's condition holds in two ways: a code that is no error with an empty slot, or a
// record with exactly the given code. The first call passes by the first, okRecord by the second,
// and the notFound calls by neither.
TEST(QxErrorTest, HandleErrorTakesOutOnlyARecordOfItsCode) {
  EXPECT_FALSE(qx::handleError(qx::ok));
  // A dispatch nobody answered with the default ok leaves such a record.
  qx::setError(qx::ok, "f", "a", "1", nullptr);
  qx::ErrorPtr okRecord = qx::handleError(qx::ok);
  ASSERT_TRUE(okRecord);
  EXPECT_EQ(okRecord->code(), qx::ok);

  // The slot is tested before its code is read, so an empty slot is no null
  // dereference.
  const std::string handleCheck =
      "(!isError(code) && !g_err.get()) || (g_err && code == g_err->code())"
      "qx::ErrorPtr qx::handleError(";
  qx::setError(qx::missing, "f", "a", "1", nullptr);
  EXPECT_EQ(assertionText([] { qx::handleError(qx::notFound); }).rfind(handleCheck, 0), 0u);
  qx::clearError();
  EXPECT_EQ(assertionText([] { qx::handleError(qx::notFound); }).rfind(handleCheck, 0), 0u);
  // Compared as a whole, so the wording and spelling must equal the assertion's exactly.
  EXPECT_EQ(assertionText([] { qx::addErrorContext("g", "b", "2", "m"); }),
            "g_err.get() && \"g_err must be initilized aready!!!\""
            "void qx::addErrorContext(const char*, const char*, const char*, const char*)");
}

TEST(QxErrorTest, SetErrorWithARecordInstallsACopy) {
  qx::Error given;
  given.set_code(qx::systemError);
  given.set_location_stack("x:1: @ peer");
  qx::setError(given);
  // If the slot shared this object, its code would now be ok and handleError(systemError) below
  // would throw.
  given.set_code(qx::ok);
  qx::addErrorContext("g", "b", "2", nullptr);
  qx::ErrorPtr error = qx::handleError(qx::systemError);
  EXPECT_EQ(error->location_stack(), "x:1: @ peer\nb:2: @ g");
  qx::setError(qx::missing, "f", "a", "1", nullptr);
  EXPECT_EQ(assertionText([&] { qx::setError(given); }).rfind(
                "!g_err.get() && \"g_err must be NULL when new error is set!!!\""
                "void qx::setError(const ", 0),
            0u);
  // The refused setError left the missing record in place, so it is cleared for the next test.
  qx::clearError();
}

TEST(QxErrorTest, AnUndeclaredCodeIsKeptUnknownAndLeavesTheRecordIncomplete) {
  qx::Error sent;
  sent.set_code(qx::notFound);
  sent.set_location_stack("a:1: @ f");
  std::string wire = sent.SerializeAsString();
  // Makes sure of the layout before a byte is overwritten: 0x08 is the tag of field 1 as a varint,
  // and 0x66 is 102, the value of notFound.
  ASSERT_EQ(wire.substr(0, 2), std::string("\x08\x66", 2));
  // 5 is no declared code and also fits one byte, so the rest of the message stays aligned.
  wire[1] = 5;
  qx::Error parsed;
  EXPECT_TRUE(parsed.ParsePartialFromString(wire));
  EXPECT_FALSE(parsed.has_code());
  EXPECT_FALSE(parsed.IsInitialized());
  EXPECT_EQ(parsed.location_stack(), "a:1: @ f");
  EXPECT_EQ(parsed.GetReflection()->GetUnknownFields(parsed).field_count(), 1);
  EXPECT_EQ(parsed.GetReflection()->GetUnknownFields(parsed).field(0).varint(), 5u);
  // Written again, the unknown value goes back unchanged, after the known
  // fields.
  std::string again = parsed.SerializePartialAsString();
  EXPECT_EQ(again.substr(again.size() - 2), std::string("\x08\x05", 2));
  // Unlike the partial parse above, this one fails when a required field is absent, and an unknown
  // code counts as absent.
  EXPECT_FALSE(qx::Error().ParseFromString(wire));
}

}  // namespace
