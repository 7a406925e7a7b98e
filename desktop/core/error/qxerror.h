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

// qx::ECode, qx::ECode_IsValid and the record qx::Error: generated from
// qxerror.proto.
#include "core/error/qxerror.pb.h"

namespace qx {

using ErrorPtr = std::shared_ptr<Error>;

// Every code but ok is an error code here, the listener answers included.
inline bool isError(ECode code) { return code != ok; }

// "file:line: @ function".
std::string formatLocationStackLine(const char* function, const char* file, const char* line);

// Requires: the thread has no current error (else qx::AssertionFailure and
// the current record stays). message may be null.
void setError(ECode code, const char* function, const char* file, const char* line,
              const char* message);
void setError(const Error& error);

// A caller passing a callee's code up unchanged adds its own location, and
// its message (may be null) in front of the earlier ones.
// Requires: the thread has a current error.
void addErrorContext(const char* function, const char* file, const char* line,
                     const char* message);

// Takes the current record out of the slot; empty when there is none.
// Requires: code is ok and there is no current error, or the current
// record's code equals code.
ErrorPtr handleError(ECode code);

// The current record, left in the slot; null when there is none.
const Error* currentError();

// Forgets the current record, if any: for callers that only pass the code on
// to a peer, or that learnt from a listener's answer that it declined.
void clearError();

}  // namespace qx

#define QX_ERROR_STR2(x) #x
#define QX_ERROR_STR(x) QX_ERROR_STR2(x)

// The two calls at the caller's own location.
#define QX_SET_ERROR(code, message) \
  ::qx::setError((code), __PRETTY_FUNCTION__, __FILE__, QX_ERROR_STR(__LINE__), (message))
#define QX_ADD_ERROR_CONTEXT(message) \
  ::qx::addErrorContext(__PRETTY_FUNCTION__, __FILE__, QX_ERROR_STR(__LINE__), (message))

#endif
