// Schema versions and table keys. A DbSchema is one version of a table's
// row layout, chained from the newest version to the oldest; rows of any
// version are read into and written from records of the newest layout,
// routing fields by name and converting what differs. A DbRecordDb is a
// table's key order over its newest schema and the B-tree comparator on
// packed keys. Both are built once at program start and read-only after,
// so any thread may use them.

#ifndef QX_SERVER_DB_DBSCHEMA_H
#define QX_SERVER_DB_DBSCHEMA_H

#include <cstddef>
#include <cstdint>

#include "server/db/dbrecord.h"

class DbJournal;
class Error;

// A conversion between a newest-layout record and the scratch record of an
// older version (null when that version has no fields of its own).
typedef void (*DbConvert)(char* newest, char* scratch);

class DbSchema : public DbRecord {
 public:
  // fields: count entries of name, type and direction; newest is null for
  // the newest version itself.
  DbSchema(int count, int version, int level, const DbField* fields, DbSchema* newest,
           DbSchema* older, DbConvert up, DbConvert down);

  DbSchema* FindVersion(int version);
  DbSchema* FindLevel(int level);

  // Packed fields from..to-1 of this version into a newest-layout record.
  void Unpack(const char* packed, int from, int to, char* record);
  // Fields in the compact pack form (RPC variables), both directions.
  void Get(StrRef& in, char* record);
  void Put(const char* record, StrBuf& buf);
  bool ReadJournal(char* record, DbJournal* journal, Error* e);
  void WriteJournal(const char* record, DbJournal* journal, Error* e);

  int Version() const { return version; }
  int Level() const { return level; }
  int Missing() const { return missing; }
  DbSchema* Older() const { return older; }
  DbSchema* Newest() { return newest ? newest : this; }
  void SetOlder(DbSchema* s) { older = s; }
  // Converters are attached once, at program start.
  void SetConverters(DbConvert u, DbConvert d) { up = u; down = d; }
  DbConvert Up() const { return up; }
  DbConvert Down() const { return down; }

 private:
  void Route(char* record, char** scratch);
  void FinishRead(char* record, char* scratch);
  // The record to write from: the caller's, or a converted copy.
  const char* PrepareWrite(const char* record, char** copy, char** scratch);
  void FinishWrite(char* copy, char* scratch);
  char* Source(const DbField& f, const char* record, const char* scratch) const;

  std::int32_t version;
  std::int32_t level;
  DbSchema* older;
  std::int32_t missing;
  DbConvert up;
  DbConvert down;
  DbSchema* newest;
  // Fields of the newest layout this version lacks, one bit per field.
  std::uint64_t absent;
};

class DbRecordDb : public DbRecord {
 public:
  DbRecordDb(DbSchema* schema, int rowSize, const char* keySpec);

  using DbRecord::Compare;
  // Order of two packed keys, read in place; with their lengths when known
  // (0 when not).
  int Compare(const char* packedA, const char* packedB) const {
    return Compare(packedA, 0, packedB, 0);
  }
  int Compare(const char* packedA, size_t lengthA, const char* packedB, size_t lengthB) const;

  DbSchema* Schema() const { return schema; }
  const char* Spec() const { return spec; }

 private:
  DbSchema* schema;
  const char* spec;
  // For each key field, the number of row fields packed before it.
  int skip[kDbMaxFields];
};

#endif
