#include "desktop/core/error/qxassert.h"

namespace qx {

void AssertionFailed(const char* expression, const char* function, const char*, long) {
  throw AssertionFailure(std::string(expression) + function);
}

}  // namespace qx
