// Makes the path a text stands for: a depot path when it has that form,
// otherwise a local path (the empty text included). Never fails.

#ifndef QX_DESKTOP_CORE_PRIMITIVES_PATHFACTORY_H
#define QX_DESKTOP_CORE_PRIMITIVES_PATHFACTORY_H

#include "desktop/core/primitives/path.h"

namespace primitive {

class PathFactory {
 public:
  static PathSPtr createPath(const char* text);
};

}  // namespace primitive

#endif
