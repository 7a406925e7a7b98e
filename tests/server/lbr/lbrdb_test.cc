/*
 * Stores, fetches and deletes revisions of kind 2 through Lbr objects, then looks at the table
 * rows behind them, so that a wrong key shows even where a fetch would succeed. Row reads the
 * table directly, under keys made of the file, a slash and the revision.
 */
#include "server/lbr/lbrdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

// Keys compare exactly, so that which key a step uses shows.
class LbrTiny : public LbrRoot {
 protected:
  void SetUp() override {
    LbrRoot::SetUp();
    savedCase = StrPtr::caseUse;
    StrPtr::caseUse = StrPtr::ST_UNIX;
  }
  void TearDown() override {
    // caseUse is static, so without this the exact comparison would carry over into later tests of
    // the same process.
    StrPtr::caseUse = savedCase;
    LbrRoot::TearDown();
  }
  int savedCase;
};

// The value stored under key, or "<none>".
std::string Row(const char* key) {
  DbTable t(DbTinyTable(), nullptr);
  Error e;
  t.Open(DbTable::OpenNoCreate, &e);
  DmrTiny row;
  row.DBkey = key;
  // Get runs only if the lock was granted. Errors stay in the local e, so a failed lock and a key
  // with no row give the same result.
  bool found = !t.Lock(1, 0, &e) && t.Get(Rec(&row), &e);
  t.Lock(0, 0, &e);
  // The explicit length keeps bytes after an embedded zero, as in the six-byte value stored for
  // revision 1.2 below.
  return found ? std::string(row.DBvalue.Text(), row.DBvalue.Length()) : "<none>";
}

TEST_F(LbrTiny, EachRevisionIsOneRowOfItsOwn) {
  Error e;
  Store(Make(2, "depot/main/a.c", "1.1").get(), "first", &e);
  Store(Make(2, "depot/main/a.c", "1.2").get(), std::string("sec\0nd", 6), &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(Row("depot/main/a.c/1.1"), "first");
  EXPECT_EQ(Row("depot/main/a.c/1.2"), std::string("sec\0nd", 6));
  EXPECT_EQ(Fetch(Make(2, "depot/main/a.c", "1.1").get(), &e, 2), "first");
  EXPECT_EQ(Fetch(Make(2, "depot/main/a.c", "1.2").get(), &e, 1), std::string("sec\0nd", 6));
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists("depot"));

  // A rewrite replaces the row; a write that is not checked in changes
  // nothing.
  Store(Make(2, "depot/main/a.c", "1.1").get(), "again", &e);
  std::unique_ptr<Lbr> a = Make(2, "depot/main/a.c", "1.1");
  a->Open(LbrWrite, &e);
  a->Write("lost", 4, &e);
  a->Close(&e);
  a.reset();
  EXPECT_EQ(Row("depot/main/a.c/1.1"), "again");
}

TEST_F(LbrTiny, ReadingBeforeAnyRowExistsFailsAndCreatesNothing) {
  std::unique_ptr<Lbr> a = Make(2, "depot/main/a.c", "1.3");
  Error e;
  EXPECT_EQ(Fetch(a.get(), &e), "");
  EXPECT_TRUE(e.IsFatal());
  EXPECT_TRUE(e.CheckId(MsgLbr::RcsCheckout));
  EXPECT_NE(Text(e).find("RCS checkout depot/main/a.c/1.3 failed!"), std::string::npos);
  EXPECT_FALSE(Exists("tiny.db"));

  // Storing b.c creates the table, yet a.c still has no row: a missing row gives the same error as
  // a missing table.
  Error f;
  Store(Make(2, "depot/main/b.c", "1.1").get(), "b", &f);
  EXPECT_EQ(Fetch(Make(2, "depot/main/a.c", "1.3").get(), &f), "");
  EXPECT_TRUE(f.CheckId(MsgLbr::RcsCheckout));
}

TEST_F(LbrTiny, DeletingRemovesTheRowAndAnAbsentRowIsNoError) {
  Error e;
  Store(Make(2, "depot/d.c", "1.1").get(), "one", &e);
  Store(Make(2, "depot/d.c", "1.2").get(), "two", &e);
  Make(2, "depot/d.c", "1.1")->Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(Row("depot/d.c/1.1"), "<none>");
  EXPECT_EQ(Row("depot/d.c/1.2"), "two");
  Make(2, "depot/d.c", "1.1")->Delete(&e);
  Make(2, "depot/never.c", "1.1")->Delete(&e);
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrTiny, CaseFoldingFallsBackToTheKeyAsGivenAndStoresLowerCased) {
  Error e;
  Store(Make(2, "depot/Mixed.c", "1.1").get(), "mixed", &e);
  ASSERT_FALSE(e.Test());

  // The lower-cased key depot/mixed.c/1.1 has no row yet, so the read finds the text under
  // depot/Mixed.c/1.1.
  std::unique_ptr<Lbr> a = Folded(2, "depot/Mixed.c", "1.1");
  EXPECT_EQ(Fetch(a.get(), &e), "mixed");
  EXPECT_FALSE(e.Test()) << Text(e);

  // A write does not fall back: it adds the lower-cased row and leaves the mixed-case one alone,
  // so both now exist.
  std::unique_ptr<Lbr> w = Folded(2, "depot/Mixed.c", "1.1");
  Store(w.get(), "folded", &e);
  EXPECT_EQ(Row("depot/mixed.c/1.1"), "folded");
  EXPECT_EQ(Row("depot/Mixed.c/1.1"), "mixed");

  // The lower-cased key wins once it exists.
  std::unique_ptr<Lbr> b = Folded(2, "depot/Mixed.c", "1.1");
  EXPECT_EQ(Fetch(b.get(), &e), "folded");

  // Deleting tries the key as the object holds it, then lower-cased.
  std::unique_ptr<Lbr> d = Folded(2, "depot/MIXED.c", "1.1");
  d->Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(Row("depot/mixed.c/1.1"), "<none>");
  EXPECT_EQ(Row("depot/Mixed.c/1.1"), "mixed");
}

}  // namespace
