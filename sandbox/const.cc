#include "sandbox/const.h"

namespace Const {

#define QX_CONST0(name, value) const std::string name = value;
#define QX_CONST(group, name, value) \
  namespace group {                  \
  const std::string name = value;    \
  }
#include "sandbox/const.def"
#undef QX_CONST
#undef QX_CONST0

}  // namespace Const
