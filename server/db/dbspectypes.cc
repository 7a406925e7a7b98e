#include "server/db/dbspectypes.h"

#include <cstring>

namespace {

// Catalogue indexes of the tables that hold specs.
constexpr int kTabServer = 4;
constexpr int kTabUser = 6;
constexpr int kTabGroup = 7;
constexpr int kTabDomain = 10;
constexpr int kTabTrigger = 36;
constexpr int kTabJob = 40;
constexpr int kTabBodtext = 46;
constexpr int kTabProtect = 49;

}  // namespace

const DbSpecType kDbSpecTypes[] = {
    {"client", kTabDomain, 'c', 3},   {"label", kTabDomain, 'l', 8},
    {"branch", kTabDomain, 'b', 0},   {"depot", kTabDomain, 'd', 5},
    {"typemap", kTabDomain, 't', 16}, {"group", kTabGroup, 'g', 6},
    {"user", kTabUser, 'u', 17},      {"job", kTabJob, 'j', 7},
    {"stream", kTabDomain, 's', 12},  {"server", kTabServer, 'S', 11},
    {"protect", kTabProtect, 'p', 10}, {"triggers", kTabTrigger, 'T', 15},
    {"jobspec", kTabBodtext, 'e', 4}, {nullptr, 0, 0, 0},
};

const DbSpecType* DbFindSpecType(const char* name) {
  for (const DbSpecType* t = kDbSpecTypes; t->name; ++t)
    if (!std::strcmp(t->name, name)) return t;
  return nullptr;
}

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
