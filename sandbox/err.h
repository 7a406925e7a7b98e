// How the broker fails and how it prints a failure. Failures are thrown,
// never returned, as one of five kinds: Error*, PError, API::PDict, a text,
// or VDict (pdict.h); the Err helpers below throw a new PError. Outside a
// client connection a caught failure is printed with EmitError: to the
// process's error log (AssertLog, pointed at a file or at standard output)
// and to standard output, or in the detailed form of the error-text flag.
// The output state is set once at start-up and inherited by child
// processes; one thread per process.

#ifndef QX_SANDBOX_ERR_H
#define QX_SANDBOX_ERR_H

#include <memory>
#include <string>

#include "sandbox/pdict.h"
#include "support/error.h"

// Where the error log writes: the path, or standard output when empty.
void SetErrorLogFile(const std::string& path);
std::string ErrorLogFile();
// With the flag, errors print as "<severity>: <text>" and one line per
// message spelling out its code.
void SetErrorTextMode(bool on);
bool ErrorTextMode();

// Modes: 1 the error log only; 2 standard output only; 3 the error log, and
// standard output too when the log goes to a file, so the error shows once
// on standard output either way.
void WriteError(const Error& e, int mode);
void EmitError(const Error& e, int mode);
inline void EmitErrorBoth(const Error& e) { EmitError(e, 3); }
inline void EmitErrorToLog(const Error& e) { EmitError(e, 1); }

namespace Err {

// Appends the next argument of the message last set.
Error& AddArg(Error& e, const std::string& arg);
inline Error& AddArg(Error& e, const char* arg) { return e << arg; }
inline Error& AddArg(Error& e, const StrPtr* arg) { return e << arg; }
inline Error& AddArg(Error& e, int arg) { return e << arg; }

[[noreturn]] void ThrowId(const ErrorId& id);

// The message with the arguments in the order of its placeholders.
template <class... Args>
[[noreturn]] void Throw(const ErrorId& id, const Args&... args) {
  PError e = std::make_shared<Error>();
  e->Set(id);
  (AddArg(*e, args), ...);
  throw e;
}

// Throws the error itself when it is a warning or worse.
void ThrowIfError(const PError& e);

[[noreturn]] void RethrowDicts(const VDict& results);

}  // namespace Err

namespace Conn {

// The broker's assertion: throws "assertion failure at file:line condition".
[[noreturn]] void AssertFailed(const char* condition, const char* file, int line);

}  // namespace Conn

#endif
