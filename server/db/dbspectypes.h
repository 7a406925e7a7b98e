// Server-wide constants set up beside the table catalogue: the names
// under which commands keep their in-progress work on a connection, and
// the default job description. (The spec types the spec depot archives
// are the admin command's, server/rh/rhadmin.h.) Constant data: any
// thread may read it.

#ifndef QX_SERVER_DB_DBSPECTYPES_H
#define QX_SERVER_DB_DBSPECTYPES_H

#include "support/strbuf.h"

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
