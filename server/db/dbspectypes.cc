/*
 * Hands out fixed strings, each a static built on the function's first call; the byte length is
 * written out beside the text, so the two must change together.
 */
#include "server/db/dbspectypes.h"

const StrPtr& DbReconcileDataName() {
  static const StrRef s("reconciledata", 13);
  return s;
}

const StrPtr& DbResolveDataName() {
  static const StrRef s("resolveData", 11);
  return s;
}

const StrPtr& DbSyncDataName() {
  static const StrRef s("syncdata", 8);
  return s;
}

const StrPtr& DbUnshelveDataName() {
  static const StrRef s("unshelvedata", 12);
  return s;
}

const StrPtr& DbJobDescDefaultNl() {
  static const StrRef s("<enter description here>\n", 25);
  return s;
}

const StrPtr& DbJobDescDefault() {
  static const StrRef s("<enter description here>", 24);
  return s;
}
