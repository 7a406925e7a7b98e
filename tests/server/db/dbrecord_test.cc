/*
 * Checks how a record layout places its columns and how rows are compared, copied and packed
 * through it. A layout built column by column is measured against a compiled struct with the same
 * members, so offsets and total size must follow the compiler's alignment. Other layouts are
 * derived from it: an order refers to the row's own offsets, while a copied or joined layout
 * describes larger records. The comparison tests then read rows through such layouts, where a
 * field's direction and match kind decide the sign of the result.
 */
#include "server/db/dbrecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "server/db/dbkeymatch.h"
#include "server/db/dbvtype.h"
#include "tests/server/db/dbtest.h"

namespace {

const DbvType* kInt = DbvTypeInt::Instance();
const DbvType* kInt8 = DbvTypeInt8::Instance();
const DbvType* kInt64 = DbvTypeInt64::Instance();
const DbvType* kOctet = DbvTypeOctet::Instance();
const DbvType* kText = DbvTypeText::Instance();
const DbvType* kKey = DbvTypeKey::Instance();

template <class S, class M>
int OffsetOf(const S& s, const M& m) {
  // Measures on a live object: the distance in bytes from its start to the member.
  return static_cast<int>(reinterpret_cast<const char*>(&m) - reinterpret_cast<const char*>(&s));
}

// What the compiler makes of the same columns as members.
struct Mixed {
  // Members and their order must mirror BuildMixed. The one-byte action before the eight-byte
  // size, and flag before tail, force padding that the layout has to reproduce.
  StrBuf name;
  std::int32_t rev;
  std::uint8_t action;
  std::int64_t size;
  unsigned char digest[16];
  std::uint8_t flag;
  StrBuf tail;
};

void BuildMixed(DbRecord& r) {
  r.AddField("MXname", kKey);
  // The direction -1 makes this column descending, which the order specifications below inherit.
  r.AddField("MXrev", kInt, -1);
  r.AddField("MXaction", kInt8);
  r.AddField("MXsize", kInt64);
  r.AddField("MXdigest", kOctet);
  r.AddField("MXflag", kInt8);
  r.AddField("MXtail", kText);
}

TEST(DbRecord, FieldsLieWhereACompiledRowPutsThem) {
  DbRecord r;
  BuildMixed(r);
  Mixed m;
  EXPECT_EQ(r.Field("MXname")->offset, OffsetOf(m, m.name));
  EXPECT_EQ(r.Field("MXrev")->offset, OffsetOf(m, m.rev));
  EXPECT_EQ(r.Field("MXaction")->offset, OffsetOf(m, m.action));
  EXPECT_EQ(r.Field("MXsize")->offset, OffsetOf(m, m.size));
  EXPECT_EQ(r.Field("MXdigest")->offset, OffsetOf(m, m.digest));
  EXPECT_EQ(r.Field("MXflag")->offset, OffsetOf(m, m.flag));
  EXPECT_EQ(r.Field("MXtail")->offset, OffsetOf(m, m.tail));
  EXPECT_EQ(r.RecordSize(), static_cast<int>(sizeof(Mixed)));
  // Returns normally when the sizes agree; the mismatch ends the process and is tested as a fatal
  // case.
  r.CheckSize(sizeof(Mixed), "Mixed");
  EXPECT_EQ(r.Field("MXrev")->newestOffset, r.Field("MXrev")->offset);
}

void SixtyFiveFields() {
  DbRecord r;
  for (int i = 0; i < kDbMaxFields; ++i) r.AddField("F", kInt);
  r.AddField("G", kInt);
}

void OneMoreAfterCopyingSixtyFour() {
  DbRecord full, r;
  for (int i = 0; i < kDbMaxFields; ++i) full.AddField("F", kInt);
  // Copied fields count towards the limit, so a single further AddField is one too many.
  r.CopyFields(full);
  r.AddField("G", kInt);
}

void UnknownField() {
  DbRecord r;
  BuildMixed(r);
  r.Field("MXnone");
}

void WrongSize() {
  DbRecord r;
  BuildMixed(r);
  r.CheckSize(sizeof(Mixed) + 8, "MXname,MXrev");
}

using DbRecordDeathTest = ::testing::Test;

TEST_F(DbRecordDeathTest, FatalLayoutMistakes) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SixtyFiveFields(), ::testing::ExitedWithCode(255), "Too many fields!");
  EXPECT_EXIT(OneMoreAfterCopyingSixtyFour(), ::testing::ExitedWithCode(255), "Too many fields!");
  EXPECT_EXIT(UnknownField(), ::testing::ExitedWithCode(255), "Bad type attr MXnone!");
  EXPECT_EXIT(WrongSize(), ::testing::ExitedWithCode(255),
              "DbRecord MXname,MXrev size " + std::to_string(sizeof(Mixed) + 8) + " vs " +
                  std::to_string(sizeof(Mixed)) + "!");
}

TEST(DbRecord, SixtyFourFieldsFit) {
  DbRecord r;
  for (int i = 0; i < kDbMaxFields; ++i) r.AddField("F", kInt8);
  EXPECT_EQ(r.Count(), kDbMaxFields);
  // One-byte columns need no padding, so the size in bytes equals the number of fields.
  EXPECT_EQ(r.RecordSize(), kDbMaxFields);
}

TEST(DbRecord, SetOrderSpecifications) {
  DbRecord row;
  BuildMixed(row);
  // A field without a suffix takes the row's direction, so MXrev alone is descending. =a and =d
  // override it, and an unknown letter such as x leaves it alone. An empty item ends the list:
  // "MXtail,,MXname" yields just MXtail.
  struct Row {
    const char* spec;
    const char* fields;  // name and direction sign per field
  } rows[] = {
      {"MXname,MXrev=d", "MXname+ MXrev-"},
      {"MXrev", "MXrev-"},
      {"MXrev=a,MXname=d", "MXrev+ MXname-"},
      {"MXrev=x", "MXrev-"},
      {"MXtail,,MXname", "MXtail+"},
      {"MXsize,", "MXsize+"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.spec);
    DbRecord order;
    order.SetOrder(row, r.spec);
    std::string got;
    for (int i = 0; i < order.Count(); ++i) {
      const DbField& f = order.GetField(i);
      if (i) got += " ";
      got += f.name;
      got += f.direction < 0 ? "-" : "+";
      EXPECT_EQ(f.offset, row.Field(f.name)->offset) << "offsets are the row's";
    }
    EXPECT_EQ(got, r.fields);
    // An order has no storage of its own, since its offsets point into the row's records.
    EXPECT_EQ(order.Size(), 0);
  }
}

TEST(DbRecord, AddRecAppendsOneAlignedBlock) {
  DbRecord a;
  a.AddField("AAflag", kInt8);
  DbRecord b;
  b.AddField("BBname", kText);
  b.AddField("BBnum", kInt);
  a.AddRec(b);
  int mask = b.GetAlignMask();
  // Rounds the one byte in use up to the block's alignment: with a mask of 7, (1 + 7) & ~7 is 8.
  // The block keeps its inner offsets, and the total is rounded up in the same way.
  int base = (1 + mask) & ~mask;
  EXPECT_EQ(a.Field("BBname")->offset, base);
  EXPECT_EQ(a.Field("BBnum")->offset, base + b.Field("BBnum")->offset);
  EXPECT_EQ(a.Size(), (base + b.Size() + mask) & ~mask);
  EXPECT_EQ(a.GetAlignMask(), mask);

  // Without fields only the size is rounded.
  DbRecord d;
  d.AddField("DDflag", kInt8);
  DbRecord empty;
  d.AddRec(empty);
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(d.Size(), 1);

  // Writing all three columns and reading them back shows that the parts do not overlap.
  TestRecord rec(a);
  rec.set("AAflag", "7");
  rec.set("BBname", "joined");
  rec.set("BBnum", "-3");
  EXPECT_EQ(rec.i("AAflag"), 7);
  EXPECT_STREQ(rec.str("BBname")->Text(), "joined");
  EXPECT_EQ(rec.i("BBnum"), -3);
}

TEST(DbRecord, CopyFieldsThenExtend) {
  DbRecord row;
  BuildMixed(row);
  DbRecord ext;
  ext.CopyFields(row);
  ext.AddField("MXextra", DbvTypeIntR::Instance());
  EXPECT_EQ(ext.Count(), row.Count() + 1);
  EXPECT_EQ(ext.Field("MXtail")->offset, row.Field("MXtail")->offset);
  // At least the old size, not exactly it, as alignment may push the new column further.
  EXPECT_GE(ext.Field("MXextra")->offset, row.Size());
}

TEST(DbRecord, CompareKinds) {
  DbRecord l;
  l.AddField("LLn", kInt);
  TestRecord five(l), seven(l);
  five.set("LLn", "5");
  seven.set("LLn", "7");
  // Zero means the first record stands in the given relation to the second; otherwise the sign
  // tells how it misses. For GE, 5 against 7 gives -1 and 7 against 5 gives 0. For GT and LT equal
  // values miss too, with -1 and 1.
  struct Row {
    int kind;
    int fiveVsSeven;
    int sevenVsFive;
    int fiveVsFive;
  } rows[] = {
      {DbMatchExact, -1, 1, 0}, {DbMatchGE, -1, 0, 0}, {DbMatchGT, -1, 0, -1},
      {DbMatchLE, 0, 1, 0},     {DbMatchLT, 0, 1, 1},  {DbMatchNE, 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    int kinds[1] = {r.kind};
    EXPECT_EQ(l.Compare(five.get(), seven.get(), l, kinds), r.fiveVsSeven);
    EXPECT_EQ(l.Compare(seven.get(), five.get(), l, kinds), r.sevenVsFive);
    EXPECT_EQ(l.Compare(five.get(), five.get(), l, kinds), r.fiveVsFive);
  }
  // The result takes the direction of the other layout's field.
  DbRecord down;
  down.AddField("LLn", kInt, -1);
  int g[1] = {DbMatchGE};
  // 5 >= 7 fails with -1, and the descending field turns that into 1.
  EXPECT_EQ(l.Compare(five.get(), seven.get(), down, g), 1);
}

TEST(DbRecord, CompareNaturalOrder) {
  DbRecord l;
  l.AddField("NNs", kText);
  TestRecord a(l), b(l);
  a.set("NNs", "file9");
  b.set("NNs", "file10");
  // Compared by character, 9 is greater than the 1 of 10. The natural order below compares the
  // numbers 9 and 10 instead.
  EXPECT_GT(l.Compare(a.get(), b.get(), l), 0);
  EXPECT_LT(l.Compare(a.get(), b.get(), l, nullptr, 1), 0);
}

TEST(DbRecord, ResetSortsFirstInScanOrder) {
  // The case mode is global, so it is put back at the end for the tests that follow.
  int saved = StrPtr::caseUse;
  DbRecord l;
  l.AddField("DDkey", kKey, -1);
  l.AddField("DDn", kInt);
  TestRecord r(l), v(l);
  // The key is descending, so what scans first is the greatest text: a single 0xFF byte. The
  // ascending number starts at 0.
  EXPECT_EQ(r.str("DDkey")->Length(), 1);
  EXPECT_EQ(static_cast<unsigned char>(r.str("DDkey")->Text()[0]), 0xFF);
  EXPECT_EQ(r.i("DDn"), 0);
  for (int mode = 0; mode < 3; ++mode) {
    StrPtr::caseUse = mode;
    v.set("DDkey", "\xfe~zZ");
    // The -1 is below the reset value 0, so the test passes only if the key column decides first.
    v.set("DDn", "-1");
    EXPECT_LT(l.Compare(r.get(), v.get(), l), 0) << mode;
  }
  StrPtr::caseUse = saved;
}

TEST(DbRecord, CopyBetweenLayoutsAndPrefixes) {
  DbRecord row;
  BuildMixed(row);
  DbRecord sel;
  sel.SetOrder(row, "MXtail,MXname");
  DbRecord flat;
  flat.AddField("FFtail", kText);
  flat.AddField("FFname", kKey);

  TestRecord src(row), dst(flat);
  src.set("MXname", "//depot/a");
  src.set("MXtail", "tail");
  // Fields pair up by position, not by name: sel lists MXtail and MXname, which go to FFtail and
  // FFname at their different offsets.
  flat.Copy(dst.get(), src.get(), sel);
  EXPECT_STREQ(dst.str("FFtail")->Text(), "tail");
  EXPECT_STREQ(dst.str("FFname")->Text(), "//depot/a");

  TestRecord prefix(flat);
  prefix.set("FFtail", "ta");
  prefix.set("FFname", "//DEPOT/");
  // LeftCompare accepts shortened text, "ta" for "tail", and here the other case in the path as
  // well. PrefixCompare does not take the same pair as equal.
  EXPECT_EQ(flat.LeftCompare(prefix.get(), dst.get()), 0);
  EXPECT_NE(flat.PrefixCompare(prefix.get(), dst.get()), 0);

  TestRecord same(row);
  row.Copy(same.get(), src.get());
  EXPECT_EQ(row.Compare(same.get(), src.get(), row), 0);
}

TEST(DbRecord, PackSelectedFields) {
  DbRecord row;
  BuildMixed(row);
  TestRecord r(row);
  r.set("MXname", "n");
  r.set("MXrev", "3");
  StrBuf key;
  row.Pack(r.get(), 0, 2, key);
  // The text n with its terminator takes 2 bytes and the integer 4. Stopping here on a mismatch
  // keeps memcmp from reading past a shorter key.
  ASSERT_EQ(key.Length(), 2 + 4);
  // The integer 3 is stored low byte first, and its descending direction leaves the bytes
  // unchanged. The zeros inside the key rule out a string comparison.
  EXPECT_EQ(std::memcmp(key.Text(), "n\0\3\0\0\0", 6), 0);
}

}  // namespace
