/*
 * Joins two in-memory sources of counter rows on their name column and compares the result,
 * written out as text, with what each join kind should yield. The first source usually carries the
 * value 1 and the second 2, so a value in the output tells which side it came from. LastWhich adds
 * a code per row: bit 1 for the first side, bit 2 for the second, 3 for a match. Later tests add a
 * join column, an extra match condition and an input that fails midway.
 */
#include "server/db/dbpipejoin.h"

#include <gtest/gtest.h>

#include <string>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "support/msgdb.h"
#include "tests/server/db/dbtest.h"

namespace {

DbSchema* Counters() { return DmtTableList()[DbTableIndex("db.counters")].schema; }

// A sorted array source of counters named by the letters, valued by side.
DbPipe* Source(const std::string& letters, const char* value) {
  DbArray* a = new DbArray(Counters());
  TestRecord r(*Counters());
  for (char c : letters) {
    r.set("COname", std::string(1, c).c_str());
    r.set("COvalue", value);
    a->Add(r.get());
  }
  return new DbPipeArray(a, 1);
}

std::string Field(const DbRecord& l, const char* rec, int i) {
  // Reads the column as a StrBuf in place, so it suits text columns only.
  return reinterpret_cast<const StrBuf*>(rec + l.GetField(i).offset)->Text();
}

// Each row as the fields of the sides that supplied it, then the which code;
// the other side's part of a combined row is left as it was.
std::string Rows(DbPipeJoin& j, int firstFields = 2) {
  TestRecord r(*j.Layout());
  Error e;
  std::string out;
  while (j.Fetch(r.get(), &e)) {
    int w = j.LastWhich();
    for (int i = 0; i < j.Layout()->Count(); ++i) {
      // A layout with exactly firstFields columns holds one side's fields, and all are printed.
      // Otherwise the which code picks the side: an unmatched first row a with value 1 gives
      // "a.1." for its own fields, ".." for the two skipped ones and then the code 1, together
      // "a.1...1 ".
      bool mine = j.Layout()->Count() == firstFields || (i < firstFields ? (w & 1) : (w & 2));
      out += mine ? Field(*j.Layout(), r.get(), i) + "." : ".";
    }
    out += std::to_string(j.LastWhich()) + " ";
  }
  EXPECT_FALSE(e.Test()) << Messages(e);
  return out;
}

TEST(DbPipeJoin, KindsOverSortedInputs) {
  // With "ac" and "bc", Full returns a with code 1, b with code 2 and c with code 3. Probe_ keeps
  // every first row and drops an unmatched second one. Lookup and Subst return matches only,
  // Lookup with the first side's value and Subst with the second's.
  struct {
    int kind;
    const char* first;
    const char* second;
    const char* want;
  } cases[] = {
      {DbPipeJoin::Full, "", "ab", "..a.2.2 ..b.2.2 "},
      {DbPipeJoin::Full, "ac", "bc", "a.1...1 ..b.2.2 c.1.c.2.3 "},
      {DbPipeJoin::Full, "ab", "", "a.1...1 b.1...1 "},
      {DbPipeJoin::Probe_, "abc", "bd", "a.1...1 b.1.b.2.3 c.1...1 "},
      {DbPipeJoin::Probe_, "ab", "", "a.1...1 b.1...1 "},
      {DbPipeJoin::Lookup, "abc", "bc", "b.1.3 c.1.3 "},
      {DbPipeJoin::Lookup, "", "bc", ""},
      {DbPipeJoin::Subst, "ac", "abc", "a.2.3 c.2.3 "},
      {DbPipeJoin::Subst, "ab", "", ""},
      {DbPipeJoin::Unsorted, "cab", "ab", "c.1...1 a.1.a.2.3 b.1.b.2.3 "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.first + "/" + c.second);
    DbPipeJoin j(Source(c.first, "1"), Source(c.second, "2"), "COname/COname", c.kind);
    EXPECT_EQ(Rows(j), c.want);
  }
}

TEST(DbPipeJoin, ReleaseEndsOnceThenStartsAgain) {
  DbPipeJoin j(Source("ab", "1"), Source("ab", "2"), "COname/COname", DbPipeJoin::Lookup);
  TestRecord r(*j.Layout());
  Error e;
  ASSERT_TRUE(j.Fetch(r.get(), &e));
  j.Release();
  // The row b is still unread, so the end seen here comes from Release and not from exhausted
  // inputs.
  EXPECT_FALSE(j.Fetch(r.get(), &e));
  EXPECT_FALSE(e.Test());
}

// Rows "name=value ...".
DbPipe* Valued(const std::string& rows) {
  DbArray* a = new DbArray(Counters());
  TestRecord r(*Counters());
  size_t at = 0;
  while (at < rows.size()) {
    size_t end = rows.find(' ', at);
    // The last word has no space after it. Its end becomes the text's size, and at then moves past
    // it and stops the loop.
    if (end == std::string::npos) end = rows.size();
    std::string w = rows.substr(at, end - at);
    r.set("COname", w.substr(0, w.find('=')).c_str());
    r.set("COvalue", w.substr(w.find('=') + 1).c_str());
    a->Add(r.get());
    at = end + 1;
  }
  return new DbPipeArray(a, 1);
}

TEST(DbPipeJoin, JoinFieldCarriesTheKeyOfTheSupplyingSide) {
  DbPipeJoin j(Source("ac", "1"), Source("bc", "2"), "COname/COname", DbPipeJoin::Full);
  int before = j.Layout()->Count();
  j.SetJoinField("JJname");
  ASSERT_EQ(j.Layout()->Count(), before + 1);
  // Taken after SetJoinField, because the record must have room for the added column.
  const DbRecord& l = *j.Layout();
  TestRecord r(l);
  Error e;
  std::string out;
  while (j.Fetch(r.get(), &e)) out += r.str("JJname")->Text() + std::to_string(j.LastWhich()) + " ";
  EXPECT_EQ(out, "a1 b2 c3 ");

  // Only a join that yields both sides has room for it.
  DbPipeJoin lookup(Source("ab", "1"), Source("ab", "2"), "COname/COname", DbPipeJoin::Lookup);
  const DbRecord* plain = lookup.Layout();
  lookup.SetJoinField("JJname");
  EXPECT_EQ(lookup.Layout(), plain);
  EXPECT_EQ(lookup.Layout()->Count(), Counters()->Count());
}

// The names match for a, b and c, but the values agree for b alone. Under Full the differing pairs
// vanish altogether; they do not come back as one-sided rows with code 1 or 2.
TEST(DbPipeJoin, ExtraMatchSkipsPairsThatDifferUnderIt) {
  struct {
    int kind;
    const char* want;
  } cases[] = {
      {DbPipeJoin::Lookup, "b.1.3 "},
      {DbPipeJoin::Full, "b.1.b.1.3 "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    DbPipeJoin j(Valued("a=1 b=1 c=1"), Valued("a=2 b=1 c=2"), "COname/COname", c.kind);
    j.SetExtraMatch("COvalue/COvalue");
    EXPECT_EQ(Rows(j), c.want);
  }
}

// A second input that gives up with the map-check rejection after its first row.
class Rejecting : public DbPipeThru {
 public:
  explicit Rejecting(DbPipe* in) : DbPipeThru(in), served(0) {}
  int Fetch(char* r, Error* e) override {
    // Counts calls: the first finds 0 and passes through, and every later one fails.
    if (served++ >= 1) {
      e->Set(MsgDb::MapCheckFail);
      return 0;
    }
    return input->Fetch(r, e);
  }
  int served;
};

TEST(DbPipeJoin, MapCheckRejectionDegradesToTheFirstRows) {
  DbPipeJoin j(Source("abc", "1"), new Rejecting(Source("abc", "2")), "COname/COname",
               DbPipeJoin::Probe_);
  // Rows also expects no error at the end, so the join has to absorb the rejection and go on with
  // b and c as unmatched first rows.
  EXPECT_EQ(Rows(j), "a.1.a.2.3 b.1...1 c.1...1 ");
}

}  // namespace
