#include "desktop/core/primitives/pathfactory.h"

#include "desktop/core/primitives/qxserverpath.h"

namespace primitive {

PathSPtr PathFactory::createPath(const char* text) {
  if (QXServerPath::CouldBe(text)) return PathSPtr(new QXServerPath(text));
  return PathSPtr(new LocalPath(text));
}

}  // namespace primitive
