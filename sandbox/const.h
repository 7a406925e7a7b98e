// Const: every name, keyword and fixed text that several parts of the broker
// must spell alike, once, as an immutable process-wide string (the values
// are in const.def). Constructed before main and never changed, so any
// thread may read them; none may be read during static construction.

#ifndef QX_SANDBOX_CONST_H
#define QX_SANDBOX_CONST_H

#include <string>

namespace Const {

#define QX_CONST0(name, value) extern const std::string name;
#define QX_CONST(group, name, value) \
  namespace group {                  \
  extern const std::string name;     \
  }
#include "sandbox/const.def"
#undef QX_CONST
#undef QX_CONST0

}  // namespace Const

#endif
