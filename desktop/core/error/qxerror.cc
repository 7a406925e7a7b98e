#include "desktop/core/error/qxerror.h"

#include "desktop/core/error/qxassert.h"

namespace qx {

namespace {

thread_local std::unique_ptr<Error> g_err;

}  // namespace

std::string formatLocationStackLine(const char* function, const char* file, const char* line) {
  return std::string(file) + ":" + line + ": @ " + function;
}

void setError(ECode code, const char* function, const char* file, const char* line,
              const char* message) {
  QX_ASSERT(!g_err.get() && "g_err must be NULL when new error is set!!!");
  std::unique_ptr<Error> error(new Error);
  error->set_code(code);
  error->set_location_stack(formatLocationStackLine(function, file, line));
  if (message) error->set_message_stack(message);
  g_err = std::move(error);
}

void setError(const Error& error) {
  QX_ASSERT(!g_err.get() && "g_err must be NULL when new error is set!!!");
  g_err.reset(new Error(error));
}

void addErrorContext(const char* function, const char* file, const char* line,
                     const char* message) {
  QX_ASSERT(g_err.get() && "g_err must be initilized aready!!!");
  std::string locations = g_err->location_stack();
  locations += '\n';
  locations += formatLocationStackLine(function, file, line);
  g_err->set_location_stack(locations);
  if (!message) return;
  if (g_err->message_stack().empty()) {
    g_err->set_message_stack(message);
  } else {
    g_err->set_message_stack(std::string(message) + '\n' + g_err->message_stack());
  }
}

ErrorPtr handleError(ECode code) {
  QX_ASSERT((!isError(code) && !g_err.get()) || (g_err && code == g_err->code()));
  return ErrorPtr(g_err.release());
}

const Error* currentError() { return g_err.get(); }

void clearError() { g_err.reset(); }

}  // namespace qx
