// The process-wide registry of the model's stores. For now it answers the
// two questions every object asks it: whether objects of a type are shared
// between the stores of one server, and which store a shared object
// should work through. Until stores register with it, that is the
// object's own store. GUI thread only.

#ifndef QX_DESKTOP_OBJ_OBJECTCACHE_H
#define QX_DESKTOP_OBJ_OBJECTCACHE_H

#include "desktop/obj/objecttype.h"

namespace Obj {

class Stash;

class ObjectCache {
 public:
  static ObjectCache* Instance();

  // Every type but UNKNOWN.
  static bool isTypeSupported(int type) { return type != UNKNOWN; }
  // May be null for a null store.
  Stash* findConnection(Stash* stash) const { return stash; }

 private:
  ObjectCache() = default;
};

}  // namespace Obj

#endif
