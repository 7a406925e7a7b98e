/*
 * Merges two sorted sources on the name column and checks which side supplies each row, how
 * positioning and release reach both inputs, and what an input's error does. Rows of the first
 * source carry odd numbers, mostly 1, and those of the second carry 2, so the winner of an equal
 * key shows in the output.
 */
#include "server/db/dbpipemerge.h"

#include <gtest/gtest.h>

#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

TEST(DbPipeMerge, SortedUnionWithOneRowPerEqualKey) {
  // Without a preference a tie goes to the side that supplied the previous row. For "a:1 c:1" and
  // "b:2 c:2", b:2 came last, so c:2 is kept and c:1 dropped.
  struct {
    const char* first;
    const char* second;
    int preferFirst;
    const char* want;
  } cases[] = {
      {"a:1 c:1", "b:2 d:2", 0, "a:1 b:2 c:1 d:2"},
      {"", "b:2 c:2", 0, "b:2 c:2"},
      {"a:1", "", 1, "a:1"},
      {"", "", 0, ""},
      {"a:1 b:1", "a:2 b:2", 1, "a:1 b:1"},
      // At the start the first side holds the caller's record.
      {"a:1 b:1", "a:2 b:2", 0, "a:1 b:1"},
      // After the second side supplied a row, its copy of an equal key wins.
      {"b:1", "a:2 b:2", 0, "a:2 b:2"},
      {"b:1", "a:2 b:2", 1, "a:2 b:1"},
      {"a:1 c:1", "b:2 c:2", 0, "a:1 b:2 c:2"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second + " prefer " +
                 std::to_string(c.preferFirst));
    DbPipeMerge p(RowSource(c.first), RowSource(c.second), "NAname", c.preferFirst);
    EXPECT_EQ(Drain(p), c.want);
  }
}

TEST(DbPipeMerge, PositionRestartsBothSidesAndReleaseEndsThem) {
  Counting* a = new Counting(RowSource("a:1 c:1 e:1"));
  Counting* b = new Counting(RowSource("b:2 d:2"));
  DbPipeMerge p(a, b, "NAname", 0);
  EXPECT_EQ(Drain(p), "a:1 b:2 c:1 d:2 e:1");
  PositionAt(p, "c");
  EXPECT_EQ(Drain(p), "c:1 d:2 e:1");
  // One call each: the first drain started without positioning its inputs.
  EXPECT_EQ(a->positions, 1);
  EXPECT_EQ(b->positions, 1);
  PositionAt(p, "a");
  // Released right after positioning, with rows waiting on both sides, yet the drain must be
  // empty.
  p.Release();
  EXPECT_EQ(Drain(p), "");
  EXPECT_EQ(a->releases, 1);
  EXPECT_EQ(b->releases, 1);
  a->reason = &MsgDb::MaxResults;
  EXPECT_EQ(p.EmptyReason(1), &MsgDb::MaxResults);
}

// Fails on its second row.
class FailsLater : public DbPipeThru {
 public:
  explicit FailsLater(DbPipe* in) : DbPipeThru(in) {}
  int Fetch(char* r, Error* e) override {
    // Only the second call fails. A third would read on from the input, so the merge itself has to
    // stop at the error.
    if (++served == 2) {
      e->Set(MsgDb::MaxMemory);
      return 0;
    }
    return input->Fetch(r, e);
  }
  int served = 0;
};

TEST(DbPipeMerge, AnInputsErrorEndsTheMerge) {
  DbPipeMerge p(RowSource("a:1 c:1 e:1"), new FailsLater(RowSource("b:2 d:2")), "NAname", 0);
  Error e;
  // After b:2 the second side is asked for its next row and fails; c:1 and e:1 are not returned.
  EXPECT_EQ(Drain(p, &e), "a:1 b:2");
  EXPECT_TRUE(e.CheckId(MsgDb::MaxMemory));
}

}  // namespace
