#include "server/db/dbpipemap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/msgdb.h"
#include "tests/server/db/pipetest.h"

namespace {

// Lines of a mapping as words, "-" before an exclusion, both sides alike
// unless written "left>right".
void Fill(MapTable& m, const std::string& lines) {
  std::istringstream in(lines);
  std::string w;
  while (in >> w) {
    MapFlag f = MapFlagMap;
    if (w[0] == '-') {
      f = MapFlagUnmap;
      w.erase(0, 1);
    }
    size_t gt = w.find('>');
    std::string l = w.substr(0, gt), r = gt == std::string::npos ? l : w.substr(gt + 1);
    m.Insert(StrRef(l.c_str()), StrRef(r.c_str()), f);
  }
}

// Paths only, in the order the pipe returns them.
std::string Paths(DbPipe& p, Error* e) {
  char* r = p.Layout()->New();
  p.Layout()->Reset(r);
  std::string out;
  const DbField* f = p.Layout()->Field("NAname");
  while (p.Fetch(r, e)) out += (out.empty() ? "" : " ") + std::string(f->type->GetStr(r + f->offset)->Text());
  p.Layout()->Free(r);
  return out;
}

std::string Paths(DbPipe& p) {
  Error e;
  std::string out = Paths(p, &e);
  return e.Test() ? "error" : out;
}

TEST(DbPipeMapScan, ReadsOnlyTheRangesTheMappingCanMatch) {
  struct {
    const char* rows;
    const char* map;
    const char* want;
    int positions;
  } cases[] = {
      {"//a/1 //a/2 //b/1 //b/x/1 //c/1", "//a/...", "//a/1 //a/2", 1},
      {"//a/1 //b/1 //c/1 //d/1 //e/1", "//b/... //d/...", "//b/1 //d/1", 2},
      // The second string lies inside the first's range.
      {"//a/1 //a/2 //b/1", "//a/... //a/2", "//a/1 //a/2", 1},
      // Rows inside a range come out even where the mapping rejects them.
      {"//a/1 //a/x //b/1", "//a/... -//a/x", "//a/1 //a/x", 1},
      // A one-level wildcard: the first row of each subdirectory ends it.
      {"//b/1 //b/x/1 //b/x/2 //b/y/1 //b/y/2 //c/1", "//b/*", "//b/1 //b/x/1 //b/y/1", 3},
      {"//a/1", "-//a/...", "", 0},
      {"", "//a/...", "", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " over " + c.rows);
    MapTable m;
    Fill(m, c.map);
    Counting* in = new Counting(RowSource(c.rows));
    DbPipeMapScan p(in, "NAname", &m, LHS);
    EXPECT_EQ(Paths(p), c.want);
    EXPECT_EQ(in->positions, c.positions);
  }
}

TEST(DbPipeMapScan, WithoutIncludingLinesTheEmptyReasonIsTheMappings) {
  MapTable m;
  Fill(m, "-//a/...");
  m.emptyReason = &MsgDb::MaxResults;
  DbPipeMapScan p(RowSource("//a/1"), "NAname", &m, LHS);
  EXPECT_EQ(Paths(p), "");
  EXPECT_EQ(p.EmptyReason(1), &MsgDb::MaxResults);
  // A mapping that includes something and an input that supplied nothing
  // more than wanted: the generic report.
  MapTable some;
  Fill(some, "//z/...");
  some.emptyReason = &MsgDb::MaxResults;
  DbPipeMapScan q(RowSource("//a/1"), "NAname", &some, LHS);
  EXPECT_EQ(Paths(q), "");
  EXPECT_EQ(q.EmptyReason(1), nullptr);
}

TEST(DbPipeMapScan, PositionStartsAtTheKeyOrTheNextRange) {
  struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"//c/5", "//d/1"},                // between two ranges
      {"//b/2", "//b/3 //d/1"},          // inside a range: from the key itself
      {"//", "//b/1 //b/3 //d/1"},       // a key shorter than the strings
      {"//e", ""},                       // beyond every range
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    MapTable m;
    Fill(m, "//b/... //d/...");
    DbPipeMapScan p(RowSource("//a/1 //b/1 //b/3 //c/1 //d/1 //e/1"), "NAname", &m, LHS);
    PositionAt(p, c.key);
    EXPECT_EQ(Paths(p), c.want);
  }
}

TEST(DbPipeMapCheck, KeepsMappedRowsAndBoundsRejections) {
  struct {
    const char* map;
    int allowance;
    int threshold;
    const char* want;
  } cases[] = {
      {"//a/... -//a/x", 0, -1, "//a/1 //a/y"},
      {"//b/...", 0, -1, "//b/1"},
      // Once the threshold is reached rejections are not counted.
      {"//b/...", 0, 0, "//b/1"},
      {"//b/...", 3, 1, "//b/1"},
      {"//b/...", 2, 1, "error"},
      {"//a/y", 3, 2, "//a/y"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " " + std::to_string(c.allowance) + "/" +
                 std::to_string(c.threshold));
    MapTable m;
    Fill(m, c.map);
    DbPipeMapCheck p(RowSource("//a/1 //a/x //a/y //b/1"), "NAname", &m, LHS);
    p.allowance = c.allowance;
    p.threshold = c.threshold;
    EXPECT_EQ(Paths(p), c.want);
  }
  DbPipeMapCheck none(RowSource("//a/1"), "NAname", nullptr, LHS);
  EXPECT_EQ(Paths(none), "");
}

TEST(DbPipeMapCheck, ExhaustedAllowanceIsTheMapCheckFailure) {
  MapTable m;
  Fill(m, "//b/...");
  DbPipeMapCheck p(RowSource("//a/1 //a/2 //b/1"), "NAname", &m, LHS);
  p.allowance = 1;
  p.threshold = 1;
  Error e;
  EXPECT_EQ(Paths(p, &e), "");
  EXPECT_TRUE(e.CheckId(MsgDb::MapCheckFail));
}

TEST(DbPipeMapTrans, AddsTheTranslatedPathAndTheSlotOfTheMatchingLine) {
  MapTable m;
  Fill(m, "//a/...>//x/... //b/...>//y/...");
  DbPipeMapTrans p(RowSource("//a/1 //b/1 //c/1 //a/2"), "NAname", &m, LHS, "NAto", "NAslot");
  const DbRecord& l = *p.Layout();
  ASSERT_EQ(l.Count(), Rows3().Count() + 2);
  char* r = l.New();
  Error e;
  std::string out;
  const DbField* to = l.Field("NAto");
  const DbField* slot = l.Field("NAslot");
  while (p.Fetch(r, &e))
    out += std::string(l.Field("NAname")->type->GetStr(r + l.Field("NAname")->offset)->Text()) + ">" + to->type->GetStr(r + to->offset)->Text() + "@" +
           std::to_string(slot->type->GetInt(r + slot->offset)) + " ";
  l.Free(r);
  // Slots count from the line of highest precedence, the last one.
  EXPECT_EQ(out, "//a/1>//x/1@1 //b/1>//y/1@0 //a/2>//x/2@1 ");
  EXPECT_EQ(p.Rows(), 3);
}

// Mapping rows: group name, line text in NAval, map flag in NAnum.
DbPipe* Lines(const char* rows) {
  DbArray* a = new DbArray(&Rows3());
  std::istringstream in(rows);
  std::string w;
  const DbField* val = Rows3().Field("NAval");
  while (in >> w) {
    size_t eq = w.find('=');
    std::string line = w.substr(eq + 1);
    int flag = 0;
    if (line[0] == '-') {
      flag = MapFlagUnmap;
      line.erase(0, 1);
    }
    char* r = a->Add();
    SetRow(Rows3(), r, w.substr(0, eq) + ":" + std::to_string(flag));
    val->type->GetStr(r + val->offset)->Set(line.c_str());
  }
  return new DbPipeArray(a, 1);
}

TEST(DbPipeMapSets, ReturnsTheGroupsWhoseMappingSelectsARow) {
  struct {
    const char* scanned;
    const char* want;
  } cases[] = {
      {"//a/1 //b/x/1 //b/y/1", "g1 g3"},
      {"//a/1 //b/x/1", "g1"},
      {"//z/1", "g2"},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    DbPipeMapSets p(Lines("g1=//a/... g2=//z/... g3=//b/... g3=-//b/x/..."),
                    RowSource(c.scanned), "NAname", "NAval", "NAnum", "NAname");
    EXPECT_EQ(Paths(p), c.want);
  }
}

}  // namespace
