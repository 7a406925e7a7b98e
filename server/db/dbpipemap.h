// Query pipe stages over view mappings: DbPipeMapScan reads only the key
// ranges of a path-ordered input that a mapping can match, DbPipeMapCheck
// keeps rows whose path the mapping maps, DbPipeMapTrans adds a column
// with the path translated through the mapping, and DbPipeMapSets returns
// the groups of mapping rows whose mapping selects at least one row of a
// scanned pipe. Mappings given to a stage stay the caller's and must
// outlive it; stages own their inputs. One thread.

#ifndef QX_SERVER_DB_DBPIPEMAP_H
#define QX_SERVER_DB_DBPIPEMAP_H

#include "server/db/dbkeymatch.h"
#include "server/db/dbpipe.h"
#include "support/maptable.h"

class DbPipeMap : public DbPipeThru {
 public:
  DbPipeMap(DbPipe* in, MapTable* map, MapTableT direction)
      : DbPipeThru(in), map(map), direction(direction) {}
  virtual void SetMap(MapTable* m) { map = m; }
  const ErrorId* EmptyReason(int wanted) override;

 protected:
  StrBuf* PathOf(const DbField* f, char* record) const;

  MapTable* map;
  MapTableT direction;
};

// Requires: the input is positionable and ordered by the path column.
class DbPipeMapScan : public DbPipeMap {
 public:
  DbPipeMapScan(DbPipe* in, const char* pathField, MapTable* map, MapTableT direction);
  ~DbPipeMapScan() override;
  void SetMap(MapTable* m) override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;

 private:
  // Whether a scan string was left; sets it in the position record.
  bool TakeString(int index);

  const DbField* pathField;
  char* positionRecord;
  char* subDirRecord;
  MapStrings* strings;
  StrRef current;
  int currentSubDirs;
  int index;
  int state;
  int lastCompare;
  DbRecord keys;
};

class DbPipeMapCheck : public DbPipeMap {
 public:
  DbPipeMapCheck(DbPipe* in, const char* pathField, MapTable* map, MapTableT direction);
  int Fetch(char* record, Error* e) override;

  // Until `threshold` rows are accepted, at most `allowance` rows may be
  // rejected; the defaults reject without limit.
  int allowance;
  int threshold;

 private:
  const DbField* pathField;
};

// Rows whose source path does not translate are skipped.
class DbPipeMapTrans : public DbPipeMap {
 public:
  DbPipeMapTrans(DbPipe* in, const char* sourceField, MapTable* map, MapTableT direction,
                 const char* targetField, const char* slotField = nullptr);
  int Fetch(char* record, Error* e) override;

 private:
  DbRecord own;
  const DbField* source;
  const DbField* target;
  const DbField* slot;
};

// The input holds mapping lines, grouped by the group key; each returned
// row is the first row of a group whose mapping (left sides from the line
// column, map flags from the flag column) maps a path of the scanned pipe.
class DbPipeMapSets : public DbPipeThru {
 public:
  DbPipeMapSets(DbPipe* lines, DbPipe* scanned, const char* groupSpec, const char* lineField,
                const char* flagField, const char* pathField);
  ~DbPipeMapSets() override;
  int Fetch(char* record, Error* e) override;

 private:
  int valid;
  char* current;
  char* scannedRow;
  const DbRecord* scannedLayout;
  const DbField* lineField;
  const DbField* flagField;
  DbPipeMapScan* scan;
  DbPipeMapCheck* check;
  DbKeyMatch group;
  MapTable map;
};

#endif
