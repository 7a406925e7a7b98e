/*
 * Checks the table catalogue (numbers, names, row layouts, keys, flags, levels and older schema
 * versions) and the key matching that pairs fields of two schemas. Table finds an entry by name,
 * and the structs declared here give the layouts to compare with. RoundTrip sends a row through
 * journal text in an older version to show which columns survive. The catalogue and its hooks are
 * state of the whole process, so the checks that need a fresh process or a fatal exit run in a
 * child process as death tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "server/db/dbjournalstr.h"
#include "server/db/dbkeymatch.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbvtype.h"
#include "tests/server/db/dbtest.h"

namespace {

// The check does not stop the test, so a caller that names an unknown table goes on with a null
// pointer.
DbTableInfo* Table(const char* name) {
  int i = DbTableIndex(name);
  EXPECT_GE(i, 0) << name;
  return i >= 0 ? &DmtTableList()[i] : nullptr;
}

// Subtracts addresses inside a real object, because offsetof is guaranteed just for
// standard-layout types; this way nothing depends on how StrBuf is built.
template <class S, class M>
int OffsetOf(const S& s, const M& m) {
  return static_cast<int>(reinterpret_cast<const char*>(&m) - reinterpret_cast<const char*>(&s));
}

// Row structures as the compiler lays them out, one member per column.
struct ConfigRow {
  StrBuf sname, name, value;
};
// Members have to keep the order and width of the table's columns, since the compiler's padding is
// what the schema is measured against. Here the one-byte action is followed by three bytes of
// padding, so that the 32-bit change is aligned again.
struct RevRow {
  StrBuf dfile;
  std::int32_t rev, type;
  std::uint8_t action;
  std::int32_t change, date, modtime;
  unsigned char digest[16];
  std::int64_t size;
  std::int32_t traitlot, alazy;
  StrBuf afile, arev;
  std::int32_t atype;
};
struct WorkingRow {
  StrBuf cfile, dfile, client, user;
  std::int32_t hrev, wrev, isVirtual, type;
  std::uint8_t action;
  std::int32_t change, modtime, islocked;
  unsigned char digest[16];
  std::int64_t size;
  std::int32_t traitlot, tampered, ctype;
  StrBuf mfile;
};
// sizeof also counts padding after the last member. With partition as a lone 32-bit tail,
// RecordSize has to round up the same way wherever StrBuf needs a wider alignment.
struct DomainRow {
  StrBuf name;
  std::uint8_t type;
  StrBuf extra, mount, mount2, mount3, owner;
  std::int32_t update, access, options;
  StrBuf desc, stream, serverid;
  std::int32_t partition;
};

TEST(DbCatalog, TablesInNumberOrder) {
  DbTableInfo* t = DmtTableList();
  std::set<std::string> names;
  int n = 0;
  // The list ends at an entry with a null name. The set drops repeats, so its size equals the
  // count only if no two tables share a name.
  for (; t[n].name; ++n) {
    names.insert(t[n].name);
    ASSERT_NE(t[n].key, nullptr);
    ASSERT_NE(t[n].schema, nullptr);
    EXPECT_EQ(t[n].key->Schema(), t[n].schema);
  }
  EXPECT_EQ(n, kDbTableCount);
  EXPECT_EQ(names.size(), static_cast<size_t>(kDbTableCount));
  struct Row {
    int index;
    const char* name;
  } rows[] = {{0, "db.config"}, {6, "db.user"},    {25, "db.rev"},
              {33, "db.working"}, {44, "db.fixrev"}, {51, "db.monitor"}};
  // Position and name have to agree in both directions. A table inserted ahead of one of these
  // would shift its number and fail here.
  for (const Row& r : rows) {
    EXPECT_STREQ(t[r.index].name, r.name);
    EXPECT_EQ(DbTableIndex(r.name), r.index);
  }
  EXPECT_EQ(DbTableIndex("db.nosuch"), -1);
}

TEST(DbCatalog, LayoutsMatchCompiledRows) {
  EXPECT_EQ(Table("db.config")->schema->RecordSize(), static_cast<int>(sizeof(ConfigRow)));
  EXPECT_EQ(Table("db.domain")->schema->RecordSize(), static_cast<int>(sizeof(DomainRow)));

  DbSchema* rev = Table("db.rev")->schema;
  // Left without values, because just the addresses of its members are used.
  RevRow r;
  EXPECT_EQ(rev->RecordSize(), static_cast<int>(sizeof(RevRow)));
  EXPECT_EQ(rev->Field("REaction")->offset, OffsetOf(r, r.action));
  EXPECT_EQ(rev->Field("REdigest")->offset, OffsetOf(r, r.digest));
  EXPECT_EQ(rev->Field("REsize")->offset, OffsetOf(r, r.size));
  EXPECT_EQ(rev->Field("REarev")->offset, OffsetOf(r, r.arev));
  EXPECT_EQ(rev->Field("REatype")->offset, OffsetOf(r, r.atype));
  // Direction -1 means descending: higher revisions sort first.
  EXPECT_EQ(rev->Field("RErev")->direction, -1);

  DbSchema* wo = Table("db.working")->schema;
  WorkingRow w;
  EXPECT_EQ(wo->RecordSize(), static_cast<int>(sizeof(WorkingRow)));
  EXPECT_EQ(wo->Field("WOsize")->offset, OffsetOf(w, w.size));
  EXPECT_EQ(wo->Field("WOmfile")->offset, OffsetOf(w, w.mfile));
}

TEST(DbCatalog, SharedSchemasAndKeys) {
  DbTableInfo* rev = Table("db.rev");
  // These compare pointers, so the tables share one schema object and one key object. A change
  // made through one table is seen through the others.
  for (const char* n : {"db.revpx", "db.revsx", "db.revbx"}) {
    EXPECT_EQ(Table(n)->schema, rev->schema) << n;
    EXPECT_EQ(Table(n)->key, rev->key) << n;
  }
  EXPECT_EQ(Table("db.revdx")->key, Table("db.revhx")->key);
  EXPECT_NE(Table("db.revdx")->key, rev->key);
  EXPECT_EQ(Table("db.revsh")->schema, rev->schema);
  EXPECT_EQ(Table("db.revsh")->key->Count(), 5);
  EXPECT_EQ(Table("db.nameval")->schema, Table("db.counters")->schema);
  // Sharing a row layout does not mean sharing a key: db.jobpend keeps the rows of db.job in an
  // order of its own.
  EXPECT_EQ(Table("db.jobpend")->schema, Table("db.job")->schema);
  EXPECT_NE(Table("db.jobpend")->key, Table("db.job")->key);
}

TEST(DbCatalog, FlagsAndLevels) {
  for (const char* n : {"db.user.rp", "db.monitor"})
    EXPECT_EQ(Table(n)->flags, DbTableNoJournal | DbTableNoWriterPid) << n;
  EXPECT_EQ(Table("db.user")->flags, 0);
  EXPECT_NE(Table("db.integed")->wideCache, 0);
  EXPECT_EQ(Table("db.integ")->wideCache, 0);

  // The cases sit on both sides of a change: db.archive is held at 21 and gone at 22, db.archmap
  // the other way round, and db.jobpend is held at 10 and gone at 11.
  struct Row {
    const char* table;
    int level;
    bool held;
  } rows[] = {
      {"db.archive", 21, true}, {"db.revdx", 21, true},  {"db.archmap", 21, false},
      {"db.stream", 21, false}, {"db.archive", 22, false}, {"db.archmap", 22, true},
      {"db.jobpend", 10, true}, {"db.jobpend", 11, false}, {"db.jobpend", 0, true},
      {"db.config", 29, false}, {"db.config", 30, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DbTableAtLevel(Table(r.table), r.level), r.held) << r.table << " " << r.level;
}

TEST(DbCatalog, CounterVersionByTargetLevel) {
  DbSchema* s = Table("db.counters")->schema;
  struct Row {
    int level;
    int version;
    int versionLevel;
  } rows[] = {{19, 0, 0}, {20, 0, 20}, {24, 0, 20}, {25, 1, 25}, {32, 1, 25}};
  // FindLevel picks the newest version whose level is not above the target: 24 still gives version
  // 0 of level 20, and 25 gives version 1. At 19, below both, it returns a schema all the same,
  // marked with version 0 and level 0.
  for (const Row& r : rows) {
    DbSchema* v = s->FindLevel(r.level);
    EXPECT_EQ(v->Version(), r.version) << r.level;
    EXPECT_EQ(v->Level(), r.versionLevel) << r.level;
  }
  // The second column changed type between versions, from int in version 0 to text in the newest,
  // so the two cannot be read alike.
  EXPECT_EQ(s->FindVersion(0)->Level(), 20);
  EXPECT_STREQ(s->FindVersion(0)->GetField(1).type->Name(), "int");
  EXPECT_STREQ(s->GetField(1).type->Name(), "text");
}

TEST(DbCatalog, OlderVersionsRouteByName) {
  DbSchema* rev = Table("db.rev")->schema;
  DbSchema* v1 = rev->FindVersion(1);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->Missing(), 1);
  // newestOffset says where an old field lives in a row of the newest layout. REishead has no
  // column there, which -1 marks, while REaction is routed to the column of the same name.
  EXPECT_EQ(v1->Field("REishead")->newestOffset, -1);
  EXPECT_EQ(v1->Field("REaction")->newestOffset, rev->Field("REaction")->offset);
  EXPECT_EQ(rev->FindVersion(0)->Count(), v1->Count() - 1);
  EXPECT_EQ(Table("db.user")->schema->FindVersion(1), nullptr) << "there is no version 1";
  int versions = 0;
  // Older steps from the newest schema back to the oldest and then gives null, so the count
  // includes the newest.
  for (DbSchema* s = Table("db.group")->schema; s; s = s->Older()) ++versions;
  EXPECT_EQ(versions, 9);
}

// A row written in one version and read back in it.
void RoundTrip(DbSchema* version, char* from, char* into) {
  // Both rows have the newest layout; version decides which of their columns pass through the
  // text.
  StrBuf text;
  DbJournalStrBuf w(&text);
  Error e;
  version->WriteJournal(from, &w, &e);
  // Reads the pending text without a flush, so no end marker follows the row.
  DbJournalStrPtr r(w.Pending());
  // A failed ASSERT leaves just this helper, and the calling test carries on with its own checks.
  ASSERT_TRUE(version->ReadJournal(into, &r, &e)) << Messages(e) << w.Pending().Text();
}

TEST(DbCatalog, DomainVersionFiveLeavesNewColumnsEmpty) {
  DbSchema* d = Table("db.domain")->schema;
  TestRecord row(*d), into(*d);
  row.set("DOname", "ws");
  row.set("DOdesc", "a client");
  row.set("DOserverid", "edge-1");
  row.set("DOpartition", "3");
  // A fresh row might be empty in these columns anyway. Stale values prove that the read clears
  // what version 5 does not carry.
  into.set("DOserverid", "stale");
  into.set("DOpartition", "9");
  RoundTrip(d->FindVersion(5), row.get(), into.get());
  EXPECT_STREQ(into.str("DOname")->Text(), "ws");
  EXPECT_STREQ(into.str("DOdesc")->Text(), "a client");
  EXPECT_EQ(into.str("DOserverid")->Length(), 0);
  EXPECT_EQ(into.i("DOpartition"), 0);
}

TEST(DbCatalog, WorkingRowForLevel26DropsTheMoveFile) {
  DbSchema* wo = Table("db.working")->schema;
  DbSchema* v = wo->FindLevel(26);
  EXPECT_EQ(v->Version(), 8);
  TestRecord row(*wo), into(*wo);
  row.set("WOcfile", "//ws/a");
  row.set("WOmfile", "//depot/moved");
  into.set("WOmfile", "stale");
  StrBuf text;
  DbJournalStrBuf w(&text);
  Error e;
  v->WriteJournal(row.get(), &w, &e);
  // The text is searched as well, because a reader that clears the column would hide a writer that
  // still put the move file out.
  EXPECT_EQ(std::string(w.Pending().Text()).find("moved"), std::string::npos);
  RoundTrip(v, row.get(), into.get());
  EXPECT_STREQ(into.str("WOcfile")->Text(), "//ws/a");
  EXPECT_EQ(into.str("WOmfile")->Length(), 0);
}

TEST(DbCatalog, FixrevKeysPackJobFirstButOrderByChange) {
  DbTableInfo* t = Table("db.fixrev");
  DbSchema* s = t->schema;
  int keys = t->key->Count();
  ASSERT_EQ(keys, 2);
  EXPECT_STREQ(t->key->GetField(0).name, "FXchange");
  // Pack follows the schema's field order, with the job first, while the key orders by change
  // first. Packed keys therefore have to be compared through the key and not byte by byte.
  auto pack = [&](const char* job, const char* change, StrBuf& out) {
    TestRecord r(*s);
    r.set("FXjob", job);
    r.set("FXchange", change);
    s->Pack(r.get(), 0, keys, out);
  };
  struct Row {
    const char* jobA;
    const char* changeA;
    const char* jobB;
    const char* changeB;
    int sign;
  } rows[] = {
      {"job1", "5", "job2", "7", 1},   // higher changes first
      {"job2", "7", "job1", "5", -1},
      {"job1", "5", "job2", "5", -1},  // then by job
      {"job1", "5", "job1", "5", 0},
      {"b", "2147483647", "a", "-1", -1},
  };
  // The last row would trip a comparison made by subtraction: 2147483647 - (-1) does not fit in 32
  // bits.
  for (const Row& r : rows) {
    StrBuf a, b;
    pack(r.jobA, r.changeA, a);
    pack(r.jobB, r.changeB, b);
    // The + 1 takes in the terminating NUL, so a packed "job10" would not pass for "job1".
    EXPECT_EQ(std::strncmp(a.Text(), r.jobA, std::strlen(r.jobA) + 1), 0) << "job packed first";
    int c = t->key->Compare(a.Text(), b.Text());
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, r.sign) << r.jobA << r.changeA << r.jobB << r.changeB;
  }
}

TEST(DbCatalog, AuxiliaryTables) {
  DbTableInfo* tiny = DbTinyTable();
  EXPECT_STREQ(tiny->name, "tiny.db");
  // Exactly two StrBuf columns, with no room for anything else.
  EXPECT_EQ(tiny->schema->RecordSize(), static_cast<int>(2 * sizeof(StrBuf)));
  EXPECT_STREQ(tiny->schema->GetField(1).type->Name(), "octets");
  EXPECT_STREQ(DbLbrTable(0)->name, "rdb.lbr");
  EXPECT_STREQ(DbLbrTable(1)->name, "pdb.lbr");
  EXPECT_EQ(DbLbrTable(0)->schema, DbLbrTable(1)->schema);
  EXPECT_EQ(DbLbrTable(1)->schema->FindVersion(0)->Count(), 11);
  EXPECT_STREQ(DbLbrTable(1)->schema->GetField(1).type->Name(), "RCS");
  DbSchema* xs = DbJobSearchSchema();
  ASSERT_EQ(xs->Count(), 1);
  EXPECT_STREQ(xs->GetField(0).name, "XSvalue");
}

// Serves as an address that can be recognised when Up returns it; the test does not call it.
void NoConversion(char*, char*) {}

TEST(DbCatalog, HooksForTheDataManager) {
  // Builds the catalogue if no earlier test did, so the refusal below does not depend on the order
  // of tests.
  DmtTableList();
  EXPECT_FALSE(DbSetTypeResolver(nullptr)) << "too late once the catalogue is built";
  DbSchema* v = Table("db.counters")->schema->FindVersion(0);
  // db.nameval and db.counters share a schema, so a converter set under one name shows up under
  // the other. The second call takes it out again, or it would stay in the shared schema for later
  // tests.
  EXPECT_TRUE(DbSetConverters("db.nameval", 0, 20, NoConversion, nullptr));
  EXPECT_EQ(v->Up(), &NoConversion);
  EXPECT_TRUE(DbSetConverters("db.counters", 0, 20, nullptr, nullptr));
  EXPECT_EQ(v->Up(), nullptr);
  EXPECT_FALSE(DbSetConverters("db.config", 1, 30, nullptr, nullptr)) << "newest has none";
  EXPECT_FALSE(DbSetConverters("db.nosuch", 0, 0, nullptr, nullptr));
}

TEST(DbKeyMatch, PairsAcrossLayouts) {
  DbSchema* rev = Table("db.rev")->schema;
  DbSchema* cx = Table("db.revcx")->schema;
  DbKeyMatch m;
  // A slash pairs a field of the left schema with a differently named one of the right, and the
  // letters after = choose the relation. G asks for left strictly above right.
  m.SetOrder(*rev, *cx, "REchange/RXchange=G");
  ASSERT_EQ(m.Pairs(), 1);
  EXPECT_EQ(m.Kind(0), DbMatchGT);
  EXPECT_STREQ(m.GetField(0).name, "REchange");
  EXPECT_STREQ(m.Right().GetField(0).name, "RXchange");
  EXPECT_EQ(m.Right().GetField(0).direction, -1) << "keeps its own direction";

  TestRecord r(*rev), x(*cx);
  r.set("REchange", "8");
  x.set("RXchange", "5");
  // Compare returns 0 when the relation holds, not when the values are equal: with G, 8 against 5
  // matches and 8 against 8 does not.
  EXPECT_EQ(m.Compare(r.get(), x.get()), 0) << "8 is above 5: counts as equal";
  x.set("RXchange", "8");
  EXPECT_NE(m.Compare(r.get(), x.get()), 0);

  DbKeyMatch d;
  // A name without a slash stands for both sides. The letters combine: g gives the kind and d the
  // descending direction, on both sides.
  d.SetOrder(*rev, *rev, "REdfile=dg,RErev=a");
  EXPECT_EQ(d.Pairs(), 2);
  EXPECT_EQ(d.Kind(0), DbMatchGE);
  EXPECT_EQ(d.GetField(0).direction, -1);
  EXPECT_EQ(d.Right().GetField(0).direction, -1);
  EXPECT_EQ(d.Kind(1), DbMatchExact);
}

TEST(DbKeyMatch, CanPosition) {
  DbSchema* rev = Table("db.rev")->schema;
  // An exact value or a lower bound gives a place to start in key order; an upper bound or "not
  // equal" does not. In "g!L" the g alone is not enough, and an empty spec has no pair at all.
  struct Row {
    const char* spec;
    bool can;
  } rows[] = {{"REdfile", true},       {"REdfile=g", true},  {"REdfile=G", true},
              {"REdfile=l", false},    {"REdfile=L", false}, {"REdfile=!", false},
              {"REdfile=g!L", false},  {"", false}};
  for (const Row& r : rows) {
    DbKeyMatch m;
    m.SetOrder(*rev, *rev, r.spec);
    EXPECT_EQ(m.CanPosition(), r.can) << r.spec;
  }
}

// A data-manager type: the storage behaviour of "key" with its own name.
class FileType : public DbvTypeKey {
 public:
  const char* DmName() const override { return "file"; }
};
// The resolver hands out this object's address, so it needs static storage to outlive its use in
// the catalogue. The check below recognises it by pointer.
FileType kFileType;
int resolved;

// Other type names get their storage type back unchanged, which is why RErev stays a plain int.
// The counter proves that the resolver was asked.
const DbvType* Resolve(const char* dmType, const DbvType* storage) {
  ++resolved;
  return !std::strcmp(dmType, "DmvTypeFile") ? &kFileType : storage;
}

// Runs in a fresh process, before anything built the catalogue.
void BuildWithResolver() {
  // Has to come before DmtTableList, which builds the catalogue and closes this hook.
  bool set = DbSetTypeResolver(Resolve);
  DbSchema* rev = DmtTableList()[DbTableIndex("db.rev")].schema;
  bool ok = set && resolved > 0 && rev->Field("REdfile")->type == &kFileType &&
            !std::strcmp(rev->Field("REdfile")->type->DmName(), "file") &&
            DmtTableList()[DbTableIndex("db.rev")].key->GetField(0).type == &kFileType &&
            rev->Field("RErev")->type == DbvTypeInt::Instance();
  // The parent process judges the child by its exit status, so the whole outcome is folded into 0
  // or 1.
  std::exit(ok ? 0 : 1);
}

void IncompatiblePair() {
  DbKeyMatch m;
  m.SetOrder(*Table("db.rev")->schema, *Table("db.revcx")->schema, "REdfile/RXchange");
}

// More pairs than a DbKeyMatch holds; SetOrder ends the process and does not report an error to
// its caller.
void SixPairs() {
  DbSchema* rev = Table("db.rev")->schema;
  DbKeyMatch m;
  m.SetOrder(*rev, *rev, "REdfile,RErev,REtype,REaction,REchange,REdate");
}

using DbKeyMatchDeathTest = ::testing::Test;

TEST_F(DbKeyMatchDeathTest, FatalPairings) {
  // The threadsafe style starts the test program afresh for the child, where a plain fork would
  // carry over the parent's memory. The pattern is matched against the child's error output.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(IncompatiblePair(), ::testing::ExitedWithCode(255),
              "Keys REdfile RXchange have incompatible base types!");
  EXPECT_EXIT(SixPairs(), ::testing::ExitedWithCode(255), "Too many keys!");
}

using DbCatalogDeathTest = ::testing::Test;

TEST_F(DbCatalogDeathTest, TypeResolverInstallsDataManagerTypes) {
  // BuildWithResolver depends on this style: a forked child could inherit a catalogue that is
  // already built, and the resolver would then be refused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BuildWithResolver(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
