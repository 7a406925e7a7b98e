// Broken preconditions of the desktop program's services layer and
// primitives: QX_ASSERT throws qx::AssertionFailure, whose text is the
// expression followed directly by the failing function's signature. It is
// meant for programming errors only; nothing in the program recovers from it
// except tests. Thread-safe: it touches no shared state.

#ifndef QX_DESKTOP_CORE_ERROR_QXASSERT_H
#define QX_DESKTOP_CORE_ERROR_QXASSERT_H

#include <stdexcept>
#include <string>

namespace qx {

class AssertionFailure : public std::logic_error {
 public:
  explicit AssertionFailure(const std::string& text) : std::logic_error(text) {}
};

// Never returns. File and line are not part of the text.
[[noreturn]] void AssertionFailed(const char* expression, const char* function,
                                  const char* file, long line);

}  // namespace qx

// The expression text is the one written, so the message names the check.
#define QX_ASSERT(expr)                                                   \
  ((expr) ? static_cast<void>(0)                                          \
          : ::qx::AssertionFailed(#expr, __PRETTY_FUNCTION__, __FILE__, __LINE__))

#endif
