/*
 * Drives database pipes by hand and checks which rows come out, in what order, and what the pipes
 * ask of their input. Drain is the common driver: it calls Fetch until that returns 0 and joins
 * the counter names. Most tests use Letters as the input, whose counters show reads,
 * repositionings and releases that the rows alone would hide. The table tests set up their pipe
 * before LockAll, and a pipe that gives up its lock after each row needs a Position before the
 * next Fetch.
 */
#include "server/db/dbpipe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "support/msgdb.h"
#include "tests/server/db/dbtest.h"

namespace {

DbSchema* Counters() { return DmtTableList()[DbTableIndex("db.counters")].schema; }

// The offset comes from layout l, so rec has to be a record of that layout. The text is copied
// out, so it stays valid when the record is refilled.
std::string Name(const DbRecord& l, const char* rec) {
  return reinterpret_cast<const StrBuf*>(rec + l.Field("COname")->offset)->Text();
}

// A pipe over letters that counts how often it is read and released.
class Letters : public DbPipe {
 public:
  explicit Letters(const std::string& t) : text(t), at(0), fetches(0), released(0) {
    layout = Counters();
  }
  int Fetch(char* r, Error*) override {
    ++fetches;
    // The end is not sticky: Position can move back and rows flow again. The call that finds the
    // end is counted too, so draining "abc" makes four fetches.
    if (at >= text.size()) return 0;
    Counters()->Field("COname")->type->Parse(StrRef(text.substr(at++, 1).c_str()),
                                             r + Counters()->Field("COname")->offset);
    ++rows;
    return 1;
  }
  // Stops at the first letter not below the key, so text must be in ascending order. On "abc" the
  // key "b" gives at = 1, and a key above "c" gives at = 3, where Fetch returns 0.
  void Position(const char* key) override {
    std::string k = Name(*Counters(), key);
    at = 0;
    while (at < text.size() && text.substr(at, 1) < k) ++at;
    ++positions;
  }
  void Release() override { ++released; }
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int) override { return reason; }

  std::string text;
  size_t at;
  int fetches, released, positions = 0;
};

std::string Drain(DbPipe& p, Error* e) {
  TestRecord r(*p.Layout());
  std::string out;
  while (p.Fetch(r.get(), e)) out += Name(*p.Layout(), r.get());
  return out;
}

TEST(DbPipe, CountAndArrays) {
  Error e;
  Letters empty("");
  EXPECT_EQ(empty.Count(&e), 0);
  Letters abc("abc");
  DbArray* a = abc.NewArray(&e);
  EXPECT_EQ(a->Count(), 3);
  delete a;
  Letters more("abcdef");
  // A limit of zero must not touch the input, and a limit of 4 must stop without trying a fifth
  // row. The counter is a running total, so the zero case has to come first.
  a = more.NewArrayMax(nullptr, 0, &e);
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(more.fetches, 0);
  delete a;
  a = more.NewArrayMax(nullptr, 4, &e);
  EXPECT_EQ(a->Count(), 4);
  EXPECT_EQ(more.fetches, 4);
  delete a;
}

TEST(DbPipe, ArraySourcePositionsByItsLayout) {
  DbArray* a = new DbArray(Counters());
  TestRecord r(*Counters());
  for (const char* n : {"a", "c", "e"}) {
    r.set("COname", n);
    a->Add(r.get());
  }
  DbPipeArray p(a, 1);
  Error e;
  EXPECT_EQ(Drain(p, &e), "ace");
  r.set("COname", "b");
  r.set("COvalue", "");
  // No row is named "b", so the pipe, already at its end, must go back to the first row after that
  // key, "c".
  p.Position(r.get());
  EXPECT_EQ(Drain(p, &e), "ce");
}

TEST(DbPipe, QuickDbServesThePrefixFromMemory) {
  struct {
    const char* input;
    int n;
    int released;
    const char* posKey;
    const char* afterPos;
    int forwarded;
  } cases[] = {
      {"abc", 5, 1, "b", "bc", 0},      // shorter input: all from memory, input released
      {"abcde", 5, 0, "c", "cde", 0},   // exactly N: input kept
      {"abcdefg", 3, 0, "e", "efg", 1},  // key beyond the prefix goes to the input
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.input);
    Letters* in = new Letters(c.input);
    DbPipeQuickDb q(in, "COname", c.n);
    Error e;
    EXPECT_EQ(Drain(q, &e), c.input);
    EXPECT_EQ(in->released, c.released);
    // Taking the difference leaves out any repositioning done during the first drain. In the last
    // case the prefix holds a, b and c, so key "e" must move the input exactly once, although the
    // drain had run it to its end.
    int positionsBefore = in->positions;
    TestRecord k(*Counters());
    k.set("COname", c.posKey);
    q.Position(k.get());
    EXPECT_EQ(in->positions - positionsBefore, c.forwarded);
    EXPECT_EQ(Drain(q, &e), c.afterPos);
    EXPECT_FALSE(e.Test());
  }
}

TEST(DbPipe, EmptyReasonPrefersTheDeepestInput) {
  Letters* in = new Letters("");
  DbPipeThru thru(in);
  // The pointers are compared, not the messages, so this copy with an address of its own shows
  // which pipe's reason came back.
  static const ErrorId mine = MsgDb::MaxMemory;
  thru.reason = &MsgDb::TableUnknown;
  EXPECT_EQ(thru.EmptyReason(0), &MsgDb::TableUnknown);
  in->reason = &mine;
  EXPECT_EQ(thru.EmptyReason(0), &mine);
  Letters* full = new Letters("ab");
  DbPipeThru t2(full);
  Error e;
  Drain(t2, &e);
  EXPECT_EQ(t2.EmptyReason(0), nullptr);
}

TEST(DbPipe, ShareNeitherReleasesNorDeletesItsInput) {
  // This input lives on the stack, so a delete by the sharing pipe would be an error. The inner
  // block destroys that pipe before the release count is checked.
  Letters in("ab");
  {
    DbPipeShare s(&in);
    s.Release();
    Error e;
    EXPECT_EQ(Drain(s, &e), "ab");
  }
  EXPECT_EQ(in.released, 0);
}

class PipeDbTest : public DbRootTest {};

TEST_F(PipeDbTest, TableSourceWithReleasePerRow) {
  const int counters = DbTableIndex("db.counters");
  DbTables t(DmtTableList());
  Error e;
  {
    // The block ends the writing query before the reading one locks the same table.
    DbQuery q(&t);
    DbTable* c = q.GetDb(counters, 2);
    ASSERT_TRUE(q.LockAll(&e));
    TestRecord r(*Counters());
    for (const char* n : {"a", "b", "c"}) {
      r.set("COname", n);
      c->Put(r.get(), &e);
    }
  }
  {
    DbQuery q(&t);
    DbPipeDb p(&q, counters);
    ASSERT_TRUE(q.LockAll(&e));
    EXPECT_EQ(Drain(p, &e), "abc");
    EXPECT_FALSE(e.Test());
  }
  // Each row gives the lock back; repositioning at the last key relocks.
  DbQuery q(&t);
  DbPipeDb p(&q, counters, 1, 1);
  ASSERT_TRUE(q.LockAll(&e));
  TestRecord r(*Counters());
  std::string seen;
  ASSERT_TRUE(p.Fetch(r.get(), &e));
  seen += Name(*Counters(), r.get());
  EXPECT_EQ(t.GetSlot(counters).heldMode, 0);
  for (;;) {
    // Resume just past the key seen.
    std::string next = Name(*Counters(), r.get()) + "\x01";
    r.set("COname", next.c_str());
    p.Position(r.get());
    EXPECT_EQ(t.GetSlot(counters).heldMode, 1);
    if (!p.Fetch(r.get(), &e)) break;
    seen += Name(*Counters(), r.get());
  }
  EXPECT_EQ(seen, "abc");
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(PipeDbTest, DoubleReleaseIsFatal) {
  const int counters = DbTableIndex("db.counters");
  // The block runs in a child process, so its exit does not end the test run. The first Fetch
  // gives the lock up and the second, with no Position between them, must exit. Two rows are
  // stored so that the second Fetch still has one to read.
  EXPECT_EXIT(
      {
        DbTables t(DmtTableList());
        Error e;
        {
          DbQuery q(&t);
          DbTable* c = q.GetDb(counters, 2);
          q.LockAll(&e);
          TestRecord r(*Counters());
          for (const char* n : {"a", "b"}) {
            r.set("COname", n);
            c->Put(r.get(), &e);
          }
        }
        DbQuery q(&t);
        DbPipeDb p(&q, counters, 1, 1);
        q.LockAll(&e);
        TestRecord r(*Counters());
        p.Fetch(r.get(), &e);
        p.Fetch(r.get(), &e);
      },
      ::testing::ExitedWithCode(255), "Double DbPipeDb::Release");
}

}  // namespace
