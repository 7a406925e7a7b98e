#include "desktop/obj/objectcache.h"

namespace Obj {

ObjectCache* ObjectCache::Instance() {
  static ObjectCache cache;
  return &cache;
}

}  // namespace Obj
