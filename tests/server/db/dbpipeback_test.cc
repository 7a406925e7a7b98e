/*
 * Sends rows round a loop and checks that the result is the closure of the seed rows. DbPipeBack1
 * supplies the seed and then the later generations, Follow turns each row into its successors, and
 * DbPipeBack2 gathers them; handing the same feeder to both ends closes the loop.
 */
#include "server/db/dbpipeback.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

// For each input row, the rows of its name's successors ("ab" as the
// edge a -> b); fails when it reaches the failing name.
class Follow : public DbPipeThru {
 public:
  Follow(DbPipe* in, const std::string& edges, char failAt = 0) : DbPipeThru(in), fail(failAt) {
    // Steps by three: "ab bc" gives a -> b at 0 and b -> c at 3. An empty string gives no edges.
    for (size_t i = 0; i + 1 < edges.size(); i += 3) next[edges[i]] += edges[i + 1];
  }
  int Fetch(char* r, Error* e) override {
    while (pending.empty()) {
      // A 0 here is not final: pending is empty, so the next call asks the input again and can
      // pass on a later generation.
      if (!input->Fetch(r, e)) return 0;
      char name = RowText(*layout, r)[0];
      if (name == fail) {
        e->Set(MsgDb::MaxMemory);
        return 0;
      }
      pending = next[name];
    }
    SetRow(*layout, r, std::string(1, pending[0]) + ":0");
    pending.erase(0, 1);
    return 1;
  }
  std::map<char, std::string> next;
  std::string pending;
  char fail;
};

TEST(DbPipeBack, ClosureOfTheSeedRowsInKeyOrder) {
  struct {
    const char* seed;
    const char* edges;
    const char* want;
  } cases[] = {
      {"a:0", "ab bc", "a:0 b:0 c:0"},
      {"", "ab bc", ""},
      // A cycle ends when a generation adds no new key.
      {"a:0", "ab ba", "a:0 b:0"},
      {"b:0 a:0 a:0", "ac bc cd", "a:0 b:0 c:0 d:0"},
      {"x:0", "ab", "x:0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.seed) + " with " + c.edges);
    DbPipeBack1* feeder = new DbPipeBack1(RowSource(c.seed));
    DbPipeBack2 p(new Follow(feeder, c.edges), feeder, "NAname");
    EXPECT_EQ(Drain(p), c.want);
    EXPECT_EQ(Drain(p), "");
  }
}

TEST(DbPipeBack, AFailureDiscardsTheRowsGathered) {
  DbPipeBack1* feeder = new DbPipeBack1(RowSource("a:0"));
  // The failure comes when b is read back, after a and b were gathered; neither may come out, even
  // on a second drain with a clean Error.
  DbPipeBack2 p(new Follow(feeder, "ab bc", 'b'), feeder, "NAname");
  Error e;
  EXPECT_EQ(Drain(p, &e), "");
  EXPECT_TRUE(e.CheckId(MsgDb::MaxMemory));
  Error again;
  EXPECT_EQ(Drain(p, &again), "");
}

// A seed whose one row is the name of the last probe.
class ProbedSeed : public DbPipeThru {
 public:
  explicit ProbedSeed(DbArray* a) : DbPipeThru(new DbPipeArray(a, 1)), held(a) {}
  void Probe(const char* key) override {
    held->Clear();
    held->Add(key);
    // After a drain the array pipe stands at its end, so it has to be moved to the new row.
    input->Position(key);
    ++probes;
  }
  DbArray* held;
  int probes = 0;
};

TEST(DbPipeBack, ProbeStartsTheClosureAgainFromTheProbedSeed) {
  ProbedSeed* seed = new ProbedSeed(RowArray(""));
  DbPipeBack1* feeder = new DbPipeBack1(seed);
  DbPipeBack2 p(new Follow(feeder, "ab bc de"), feeder, "NAname");
  char* k = Rows3().New();
  SetRow(Rows3(), k, "b:0");
  p.Probe(k);
  EXPECT_EQ(Drain(p), "b:0 c:0");
  SetRow(Rows3(), k, "d:0");
  p.Probe(k);
  // Freed before the rows are read, so the closure must not depend on the key's memory.
  Rows3().Free(k);
  EXPECT_EQ(Drain(p), "d:0 e:0");
  EXPECT_EQ(seed->probes, 2);
}

}  // namespace
