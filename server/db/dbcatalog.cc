/*
 * Builds the live schemas, key layouts and table descriptors from the static descriptions in
 * dbcatalog_data.inc, once, when a lookup first needs them. The lookups go through Get, so callers
 * share one set of objects, which nothing here frees. Column types are settled during that build,
 * so a type resolver has to be set before the first lookup. Converters work the other way: setting
 * them triggers the build, then changes older schemas in place.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "server/db/dbtableinfo.h"
#include "server/db/dbvtype.h"

namespace {

struct DbColumnDesc {
  const char* name;
  DbvKind kind;
  const char* dmType;
  int direction;
};

struct DbVersionDesc {
  int version;
  int level;
  int count;
  const DbColumnDesc* columns;
};

struct DbSchemaDesc {
  int versions;  // newest first
  const DbVersionDesc* list;
};

struct DbTableDesc {
  const char* name;
  const char* key;
  int schema;
  int added;
  int obsolete;
  int flags;
  int wide;
};

#include "server/db/dbcatalog_data.inc"

// The bytes a compiled row structure with these columns as members has:
// the data manager's row types are laid out by the compiler, and each
// table layout must match them byte for byte.
struct MemberLayout {
  int size;
  int align;
};

MemberLayout CompiledMember(DbvKind kind) {
  switch (kind) {
    case DbvKindInt:
    case DbvKindIntR: return {sizeof(std::int32_t), alignof(std::int32_t)};
    case DbvKindInt8: return {sizeof(std::uint8_t), alignof(std::uint8_t)};
    case DbvKindInt64: return {sizeof(std::int64_t), alignof(std::int64_t)};
    case DbvKindOctet: return {sizeof(unsigned char[kDbvOctetSize]), alignof(unsigned char)};
    case DbvKindOctets:
    case DbvKindText:
    case DbvKindKey:
    case DbvKindRCS: return {sizeof(StrBuf), alignof(StrBuf)};
  }
  // A kind not listed takes no room; alignment 1 keeps CompiledRowBytes from dividing by zero.
  return {0, 1};
}

int CompiledRowBytes(const DbVersionDesc& v) {
  int offset = 0, align = 1;
  for (int i = 0; i < v.count; ++i) {
    MemberLayout m = CompiledMember(v.columns[i].kind);
    // Rounds the offset up to the member's alignment, then adds its size: an int8 before a
    // 4-aligned int32 gives 1, then (1 + 3) / 4 * 4 + 4 = 8.
    offset = (offset + m.align - 1) / m.align * m.align + m.size;
    if (m.align > align) align = m.align;
  }
  // Tail padding, as sizeof counts it: that int32 before the int8 ends at 5 and still gives 8.
  return (offset + align - 1) / align * align;
}

std::atomic<DbTypeResolver> resolver{nullptr};
std::atomic<bool> built{false};

// A resolver may return null for a column; the storage type of its kind then stands.
const DbvType* ColumnType(const DbColumnDesc& c) {
  const DbvType* storage = DbvType::ForKind(c.kind);
  DbTypeResolver r = resolver.load();
  const DbvType* t = r ? r(c.dmType, storage) : nullptr;
  return t ? t : storage;
}

DbSchema* BuildSchema(const DbSchemaDesc& d) {
  DbSchema* newest = nullptr;
  DbSchema* prev = nullptr;
  // The list runs newest first, so each schema made is linked as the older one of the schema
  // before it. A version may have at most kDbMaxFields columns.
  for (int v = 0; v < d.versions; ++v) {
    const DbVersionDesc& vd = d.list[v];
    DbField fields[kDbMaxFields];
    for (int i = 0; i < vd.count; ++i)
      fields[i] = {vd.columns[i].name, ColumnType(vd.columns[i]), vd.columns[i].direction, 0, 0};
    DbSchema* s = new DbSchema(vd.count, vd.version, vd.level, fields, newest, nullptr, nullptr,
                               nullptr);
    if (prev) prev->SetOlder(s);
    if (!newest) newest = s;
    prev = s;
  }
  return newest;
}

struct Catalog {
  DbSchema* schemas[DbSchemaCount];
  DbTableInfo tables[kDbTableCount + 1];
  DbTableInfo tiny;
  DbTableInfo lbr[2];
};

Catalog* Build() {
  Catalog* c = new Catalog;
  for (int i = 0; i < DbSchemaCount; ++i) c->schemas[i] = BuildSchema(kSchemas[i]);

  // Tables of one schema and one key specification share the key layout.
  std::map<std::string, DbRecordDb*> keys;
  auto key = [&](int schema, const char* spec) {
    std::string id = std::to_string(schema) + ":" + spec;
    // A reference into the map, so assigning k also stores the layout for the next table with the
    // same id. The row size is that of the newest version, list[0].
    DbRecordDb*& k = keys[id];
    if (!k)
      k = new DbRecordDb(c->schemas[schema], CompiledRowBytes(kSchemas[schema].list[0]), spec);
    return k;
  };

  static_assert(sizeof(kTables) / sizeof(kTables[0]) == kDbTableCount, "catalogue size");
  for (int i = 0; i < kDbTableCount; ++i) {
    const DbTableDesc& t = kTables[i];
    c->tables[i] = {t.name, key(t.schema, t.key), c->schemas[t.schema], t.added, t.obsolete,
                    t.flags, t.wide};
  }
  // The null name ends the list for loops such as DbTableIndex.
  c->tables[kDbTableCount] = {nullptr, nullptr, nullptr, 0, 0, 0, 0};

  c->tiny = {"tiny.db", key(DbSchema_tiny, "DBkey"), c->schemas[DbSchema_tiny], 0, 0, 0, 0};
  DbRecordDb* lbrKey = key(DbSchema_lbr, "LSfile,LSrev");
  c->lbr[0] = {"rdb.lbr", lbrKey, c->schemas[DbSchema_lbr], 0, 0, 0, 0};
  c->lbr[1] = {"pdb.lbr", lbrKey, c->schemas[DbSchema_lbr], 0, 0, 0, 0};
  built = true;
  return c;
}

Catalog* Get() {
  // A function-local static: threads that arrive during the first call wait until Build has
  // returned.
  static Catalog* c = Build();
  return c;
}

}  // namespace

DbTableInfo* DmtTableList() { return Get()->tables; }

int DbTableIndex(const char* name) {
  DbTableInfo* t = DmtTableList();
  for (int i = 0; t[i].name; ++i)
    if (!std::strcmp(t[i].name, name)) return i;
  return -1;
}

DbTableInfo* DbTinyTable() { return &Get()->tiny; }

DbTableInfo* DbLbrTable(int pdb) { return &Get()->lbr[pdb ? 1 : 0]; }

DbSchema* DbJobSearchSchema() { return Get()->schemas[DbSchema_jobsearch]; }

// Level 0 accepts every table, obsolete ones too. Otherwise the range is half open: added at 10
// and obsolete at 20 means levels 10 to 19; levelObsolete 0 means no upper end.
bool DbTableAtLevel(const DbTableInfo* t, int level) {
  if (!level) return true;
  return level >= t->levelAdded && (!t->levelObsolete || level < t->levelObsolete);
}

bool DbSetTypeResolver(DbTypeResolver r) {
  if (built) return false;
  resolver = r;
  return true;
}

bool DbSetConverters(const char* table, int version, int level, DbConvert up, DbConvert down) {
  int i = DbTableIndex(table);
  DbSchema* s = nullptr;
  if (i >= 0)
    s = DmtTableList()[i].schema;
  else if (!std::strcmp(table, "tiny.db"))
    s = DbTinyTable()->schema;
  else if (!std::strcmp(table, "rdb.lbr") || !std::strcmp(table, "pdb.lbr"))
    s = DbLbrTable(0)->schema;
  // Starts below the newest schema, so asking for the newest version returns false, as an unknown
  // table does.
  for (s = s ? s->Older() : nullptr; s; s = s->Older()) {
    if (s->Version() == version && s->Level() == level) {
      s->SetConverters(up, down);
      return true;
    }
  }
  return false;
}
