#include "sandbox/err.h"

#include <cstdio>

#include "sandbox/errorcodes.h"
#include "sandbox/msgbroker.h"
#include "support/errorlog.h"

namespace {

std::string errorLogPath;
bool errorTextMode = false;

}  // namespace

void SetErrorLogFile(const std::string& path) {
  // Stored first: a write in mode 3 reads the path to decide on standard
  // output.
  errorLogPath = path;
  AssertLog.SetLog(path.empty() ? "stdout" : path.c_str());
}

std::string ErrorLogFile() { return errorLogPath; }

void SetErrorTextMode(bool on) { errorTextMode = on; }

bool ErrorTextMode() { return errorTextMode; }

void WriteError(const Error& e, int mode) {
  StrBuf text;
  e.Fmt(text);
  if (mode == 1 || mode == 3) AssertLog.Report(&e, 0);
  if (mode == 2 || (mode == 3 && !errorLogPath.empty())) {
    std::fwrite(text.Text(), 1, text.Length(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void EmitError(const Error& e, int mode) {
  if (!errorTextMode) {
    WriteError(e, mode);
    return;
  }
  StrBuf text;
  e.Fmt(text);
  std::string detailed = Error::severityText[e.GetSeverity()];
  detailed += ": ";
  detailed.append(text.Text(), text.Length());
  detailed += '\n';
  for (int i = 0; const ErrorId* id = e.GetId(i); ++i) detailed += API::ErrorCodeText(id->code) + "\n";
  Error spelled;
  spelled.Set(MsgBroker::Text) << detailed.c_str();
  WriteError(spelled, mode);
}

namespace Err {

Error& AddArg(Error& e, const std::string& arg) { return e << arg.c_str(); }

void ThrowId(const ErrorId& id) { Throw(id); }

void ThrowIfError(const PError& e) {
  if (e->GetSeverity() > E_INFO) throw e;
}

void RethrowDicts(const VDict& results) { throw VDict(results); }

}  // namespace Err

namespace Conn {

void AssertFailed(const char* condition, const char* file, int line) {
  Err::Throw(MsgBroker::AssertFailed, file, line, condition);
}

}  // namespace Conn
