// Result codes of the desktop services layer and the calling thread's
// current error record. An operation that fails calls qx::setError with its
// own location and returns the code; the caller that deals with the failure
// takes the record out with qx::handleError and owns it from then on.
// Each thread has its own slot (no locks); a record left in the slot when
// its thread ends is freed with it.

#ifndef QX_DESKTOP_CORE_ERROR_QXERROR_H
#define QX_DESKTOP_CORE_ERROR_QXERROR_H

#include <memory>
#include <string>

namespace qx {

enum ECode {
  invalid = 0,
  ok = 100,
  expected = 101,
  notFound = 102,
  alreadyExists = 103,
  timeout = 104,
  allocationFailed = 105,
  serializationFailed = 106,
  deserializationFailed = 107,
  systemError = 108,
  notImplemented = 109,
  invalidProtocol = 110,
  disconnected = 111,
  notInitialized = 112,
  mismatch = 113,
  unknown = 114,
  missing = 115,
  unexpected = 116,
  tooMany = 117,
  notEnough = 118,
  invalidArgument = 119,
  discontinue = 1000,
  notInterested = 1001
};

bool ECode_IsValid(int value);

// The record: a code, the source locations the failure passed through
// (oldest first, one per line) and its messages (newest first). The two
// texts are optional: unset until written.
class Error {
 public:
  ECode code() const { return code_; }
  void set_code(ECode code) { code_ = code; }

  bool has_location_stack() const { return hasLocations; }
  const std::string& location_stack() const { return locations; }
  void set_location_stack(const std::string& text) {
    locations = text;
    hasLocations = true;
  }

  bool has_message_stack() const { return hasMessages; }
  const std::string& message_stack() const { return messages; }
  void set_message_stack(const std::string& text) {
    messages = text;
    hasMessages = true;
  }

 private:
  ECode code_ = invalid;
  std::string locations;
  std::string messages;
  bool hasLocations = false;
  bool hasMessages = false;
};

using ErrorPtr = std::shared_ptr<Error>;

// "file:line: @ function".
std::string formatLocationStackLine(const char* function, const char* file, const char* line);

// Requires: the thread has no current error (else qx::AssertionFailure and
// the current record stays). message may be null.
void setError(ECode code, const char* function, const char* file, const char* line,
              const char* message);
void setError(const Error& error);

// Takes the current record out of the slot; empty when there is none.
// Requires: code is ok and there is no current error, or the current
// record's code equals code.
ErrorPtr handleError(ECode code);

}  // namespace qx

#endif
