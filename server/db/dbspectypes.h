// Server-wide constant tables set up beside the table catalogue: the spec
// types the spec depot archives (with the table and type letter each kind
// of spec is kept under), the names under which commands keep their
// in-progress work on a connection, and the default job description.
// Constant data: any thread may read it.

#ifndef QX_SERVER_DB_DBSPECTYPES_H
#define QX_SERVER_DB_DBSPECTYPES_H

#include "support/strbuf.h"

struct DbSpecType {
  const char* name;  // null ends the list
  int table;         // catalogue index of the table holding the specs
  char letter;       // the spec type within that table
  int specKind;      // the spec command state's kind for the type
};

// The spec types in the order the spec depot update walks them, ended by
// an entry with a null name.
extern const DbSpecType kDbSpecTypes[];
// The entry of that exact name, or null.
const DbSpecType* DbFindSpecType(const char* name);

// Handler-table names of commands' in-progress work.
const StrPtr& DbReconcileDataName();  // "reconciledata"
const StrPtr& DbResolveDataName();    // "resolveData"
const StrPtr& DbSyncDataName();       // "syncdata"
const StrPtr& DbUnshelveDataName();   // "unshelvedata"

// The placeholder job description, with and without its newline; a field
// holding either counts as blank.
const StrPtr& DbJobDescDefaultNl();
const StrPtr& DbJobDescDefault();

#endif
