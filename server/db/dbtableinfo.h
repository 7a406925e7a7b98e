// The table catalogue: the 52 tables of the server database in table-number
// order (lock order, statistics and journal hooks all use that number),
// each with its key layout, its schema chain and the server levels at which
// it exists, plus three auxiliary table files and the job search layout.
// Everything is built once, on first use, and read-only after: any thread
// may read it. The data manager may install its own value types and the
// row converters before first use.

#ifndef QX_SERVER_DB_DBTABLEINFO_H
#define QX_SERVER_DB_DBTABLEINFO_H

#include "server/db/dbschema.h"

class DbvType;

struct DbTableInfo {
  const char* name;  // null ends the catalogue
  DbRecordDb* key;
  DbSchema* schema;  // the newest version; older ones hang from it
  int levelAdded;     // 0: at every level
  int levelObsolete;  // 0: current
  int flags;
  int wideCache;
};

// Table flags.
enum {
  DbTableNoJournal = 1,    // not journalled, not checkpointed, not listed
  DbTableNoWriterPid = 2,  // the B-tree file keeps no writer process id
};

constexpr int kDbTableCount = 52;

// The catalogue: kDbTableCount entries and an entry whose name is null.
DbTableInfo* DmtTableList();
// The table's number, or -1.
int DbTableIndex(const char* name);

// "tiny.db", archives kept in the database.
DbTableInfo* DbTinyTable();
// "pdb.lbr" when pdb is set, else "rdb.lbr"; one layout.
DbTableInfo* DbLbrTable(int pdb);
// The one-column row layout of the job search pipe.
DbSchema* DbJobSearchSchema();

// Whether a checkpoint for the target level (0: current) holds the table.
bool DbTableAtLevel(const DbTableInfo* t, int level);

// The data manager's value type for a column: given the type name the
// catalogue gives the column (such as "DmvTypeFile") and the storage type,
// returns the instance to use, which must share the storage behaviour.
typedef const DbvType* (*DbTypeResolver)(const char* dmType, const DbvType* storage);
// Takes effect only before the catalogue is first used; false after.
bool DbSetTypeResolver(DbTypeResolver r);

// Attaches the converters of one older version (by number and level) of
// the schema that a table uses, shared by every table of that schema.
// Called at program start; false when there is no such version.
bool DbSetConverters(const char* table, int version, int level, DbConvert up, DbConvert down);

#endif
