/*
 * Checks how a table whose row layout changed is read and written through linked schemas, one per
 * layout, with rows always held in memory in the newest layout. Reading an older form (journal
 * text, packed or compact bytes) puts columns the newest layout lacks into a scratch record, from
 * which an up converter fills the newest row; writing runs a down converter the other way. The
 * tests share two globals that the up converter sets, and each Counters fixture links its three
 * schemas before use.
 */
#include "server/db/dbschema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "server/db/dbjournalstr.h"
#include "server/db/dbvtype.h"
#include "support/msgdb.h"
#include "tests/server/db/dbtest.h"

namespace {

// A counter table whose integer column became text: version 0 is
// registered twice, the level-0 entry capping the "upgrade" counter.
const DbField kCounterNow[] = {
    {"COname", DbvTypeKey::Instance(), 1, 0, 0},
    {"COvalue", DbvTypeText::Instance(), 1, 0, 0},
};
// The key has the same name in both layouts, but the second column changes name as well as type.
// It therefore has no place in the newest row (newestOffset -1, Missing() 1), and its value
// crosses only through Up and Down.
const DbField kCounterOld[] = {
    {"COname", DbvTypeKey::Instance(), 1, 0, 0},
    {"COival", DbvTypeInt::Instance(), 1, 0, 0},
};

// The converters are passed as plain functions with no object to record into, so what Up saw is
// kept here.
int upCalls;
int lastScratchValue;

struct Counters {
  Counters()
      : newest(2, 1, 25, kCounterNow, nullptr, nullptr, nullptr, nullptr),
        old20(2, 0, 20, kCounterOld, &newest, nullptr, Up, Down),
        old0(2, 0, 0, kCounterOld, &newest, nullptr, Up, DownCapped) {
    newest.SetOlder(&old20);
    old20.SetOlder(&old0);
    // The count outlives a test, so each new fixture restarts it; otherwise the checks for 1 and 0
    // calls would depend on which tests ran before.
    upCalls = 0;
  }

  static void Up(char* newestRec, char* scratch) {
    ++upCalls;
    // In both layouts the key's StrBuf comes first, so the second column starts at sizeof(StrBuf)
    // in either record.
    lastScratchValue = DbvTypeInt::Instance()->GetInt(scratch + sizeof(StrBuf));
    StrBuf text;
    text << lastScratchValue;
    DbvTypeText::Instance()->Parse(text, newestRec + sizeof(StrBuf));
  }
  static void Down(char* newestRec, char* scratch) {
    const StrBuf* v = reinterpret_cast<const StrBuf*>(newestRec + sizeof(StrBuf));
    DbvTypeInt::Instance()->SetInt(scratch + sizeof(StrBuf), std::atoi(v->Text()));
  }
  // Down has to run first, since it reads the text that the last statement overwrites. For
  // "upgrade", 12 becomes 9, while other keys keep their number.
  static void DownCapped(char* newestRec, char* scratch) {
    Down(newestRec, scratch);
    if (!std::strcmp(reinterpret_cast<StrBuf*>(newestRec)->Text(), "upgrade") &&
        DbvTypeInt::Instance()->GetInt(scratch + sizeof(StrBuf)) > 9)
      DbvTypeInt::Instance()->SetInt(scratch + sizeof(StrBuf), 9);
    // A down converter may rewrite the newest record's values.
    DbvTypeText::Instance()->Parse(StrRef("rewritten"), newestRec + sizeof(StrBuf));
  }

  // Members are built in declaration order, so newest must stay first: the other two receive its
  // address in their constructors.
  DbSchema newest, old20, old0;
};

TEST(DbSchema, VersionsAndLevels) {
  Counters c;
  EXPECT_EQ(c.newest.FindVersion(1), &c.newest);
  EXPECT_EQ(c.newest.FindVersion(0), &c.old20) << "the first of two equal versions";
  EXPECT_EQ(c.newest.FindVersion(7), nullptr);
  struct Row {
    int level;
    DbSchema* want;
  } rows[] = {{0, &c.old0},   {19, &c.old0},     {20, &c.old20},   {24, &c.old20},
              {25, &c.newest}, {40, &c.newest}};
  // The answer is the schema with the highest level not above the one asked for: 24 gives the
  // level-20 entry, 40 the level-25 one.
  for (const Row& r : rows) EXPECT_EQ(c.newest.FindLevel(r.level), r.want) << r.level;
  EXPECT_EQ(c.old20.Missing(), 1);
  EXPECT_EQ(c.old20.GetField(1).newestOffset, -1);
  EXPECT_EQ(c.old20.GetField(0).newestOffset, c.newest.GetField(0).offset);

  // A schema whose only version is above the level still answers it.
  DbSchema only(2, 1, 30, kCounterNow, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(only.FindLevel(20), &only);
}

TEST(DbSchema, OlderJournalRowIsConvertedUp) {
  Counters c;
  TestRecord rec(c.newest);
  DbJournalStrPtr j(StrRef("@change@ 42 \n"));
  Error e;
  ASSERT_TRUE(c.old20.ReadJournal(rec.get(), &j, &e)) << Messages(e);
  EXPECT_STREQ(rec.str("COname")->Text(), "change");
  EXPECT_STREQ(rec.str("COvalue")->Text(), "42");
  EXPECT_EQ(lastScratchValue, 42) << "the integer arrives in the scratch record";
  EXPECT_EQ(upCalls, 1);
}

TEST(DbSchema, TruncatedJournalRowFailsWithoutConverting) {
  Counters c;
  TestRecord rec(c.newest);
  // The row stops after its key, before the integer.
  DbJournalStrPtr j(StrRef("@change@ "));
  Error e;
  EXPECT_FALSE(c.old20.ReadJournal(rec.get(), &j, &e));
  EXPECT_TRUE(e.Test()) << "an incomplete record is an error, not an end";
  EXPECT_TRUE(e.HasId(MsgDb::JnlEnd));
  EXPECT_EQ(upCalls, 0);
}

TEST(DbSchema, WritingForOlderLevelsConvertsDown) {
  Counters c;
  TestRecord rec(c.newest);
  rec.set("COname", "upgrade");
  rec.set("COvalue", "12");
  struct Row {
    int level;
    const char* text;
  } rows[] = {
      {25, "@upgrade@ @12@ "},
      {20, "@upgrade@ 12 "},
      {19, "@upgrade@ 9 "},
  };
  // Level 19 comes last and selects DownCapped, the converter that rewrites its input, so the
  // check after the loop shows that the rewriting did not reach rec.
  for (const Row& r : rows) {
    StrBuf out;
    DbJournalStrBuf j(&out);
    Error e;
    c.newest.FindLevel(r.level)->WriteJournal(rec.get(), &j, &e);
    EXPECT_STREQ(j.Pending().Text(), r.text) << r.level;
  }
  EXPECT_STREQ(rec.str("COvalue")->Text(), "12") << "the caller's row is left as it was";
}

TEST(DbSchema, PackedAndCompactFormsOfAnOlderVersion) {
  Counters c;
  // A version-0 row as a B-tree stores it: the key, then the integer.
  StrBuf packed;
  packed.Append("seq\0", 4);
  // The integer's low byte comes first: 7 + 1 * 256 = 263. Lengths are given explicitly because
  // both literals contain zero bytes.
  packed.Append("\x07\x01\x00\x00", 4);
  TestRecord rec(c.newest);
  c.old20.Unpack(packed.Text(), 0, 2, rec.get());
  EXPECT_STREQ(rec.str("COname")->Text(), "seq");
  EXPECT_STREQ(rec.str("COvalue")->Text(), "263");

  StrBuf var;
  c.old20.Put(rec.get(), var);
  TestRecord back(c.newest);
  StrRef reader(var);
  c.old20.Get(reader, back.get());
  EXPECT_STREQ(back.str("COvalue")->Text(), "263");
  // Get must consume exactly what Put wrote, leaving nothing over.
  EXPECT_EQ(reader.Length(), 0);
}

TEST(DbSchema, FieldsAnOlderVersionLacksStartEmpty) {
  const DbField now[] = {
      {"XXname", DbvTypeKey::Instance(), 1, 0, 0},
      {"XXnum", DbvTypeInt::Instance(), 1, 0, 0},
      {"XXdig", DbvTypeOctet::Instance(), 1, 0, 0},
      {"XXbig", DbvTypeInt64::Instance(), 1, 0, 0},
      {"XXtext", DbvTypeText::Instance(), 1, 0, 0},
  };
  DbSchema newest(5, 1, 0, now, nullptr, nullptr, nullptr, nullptr);
  // With a field count of 1, this version sees just XXname of the shared array.
  DbSchema old(1, 0, 0, now, &newest, nullptr, nullptr, nullptr);
  EXPECT_EQ(old.Missing(), 0);
  TestRecord rec(newest);
  // The row is filled beforehand so that a column the read failed to clear would show its old
  // value.
  rec.set("XXnum", "5");
  rec.set("XXdig", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  rec.set("XXbig", "77");
  rec.set("XXtext", "left over");
  DbJournalStrPtr j(StrRef("@n@ "));
  Error e;
  ASSERT_TRUE(old.ReadJournal(rec.get(), &j, &e));
  EXPECT_EQ(rec.i("XXnum"), 0);
  EXPECT_EQ(std::string(rec.at("XXdig"), 16), std::string(16, '\0'));
  EXPECT_EQ(DbvTypeInt64::Load(rec.at("XXbig")), 0);
  EXPECT_EQ(rec.str("XXtext")->Length(), 0);
}

}  // namespace
