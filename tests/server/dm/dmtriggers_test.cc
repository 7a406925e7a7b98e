/*
 * Tests how a context stores trigger lines and archive map rows and reads them back. Trigger lines
 * are built as row structs, wrapped in an array with the table's schema and handed to PutTriggers;
 * the stored table, and in one test the journal, then show what was written. PutTriggers compares
 * the new lines with the stored ones, so the puts within a test build on each other and their
 * order matters. The map test goes from a MapTable to sorted rows and back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

DmrTrigger Trigger(const char* name, int type, const char* path, const char* action,
                   int mapflag = 0) {
  // TRseq is left alone here: PutTriggers numbers the lines by position, which is why Stored can
  // show 0, 1, 2.
  DmrTrigger t;
  t.TRname = name;
  t.TRtrigger = type;
  t.TRdfile = path;
  t.TRaction = action;
  t.TRmapflag = mapflag;
  return t;
}

std::unique_ptr<DbArray> TriggerRows(DmContext& dm, const std::vector<DmrTrigger>& rows) {
  std::unique_ptr<DbArray> a(new DbArray(dm.Tables()->Info(kDmtTabTrigger)->schema));
  // The array takes raw records, so its schema has to be the trigger table's own for the bytes of
  // a DmrTrigger to make sense.
  for (const DmrTrigger& t : rows) a->Add(reinterpret_cast<const char*>(&t));
  return a;
}

std::string Stored(DmContext& dm) {
  std::string out;
  for (const DmrTrigger& t : AllRows<DmrTrigger>(dm.Tables(), kDmtTabTrigger)) {
    if (!out.empty()) out += " ";
    out += std::to_string(t.TRseq) + ":" + t.TRname.Text() + "/" + t.TRaction.Text();
  }
  return out;
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

using Triggers = DmRootTest;

TEST_F(Triggers, PutTriggersWritesFromTheFirstChangedLineAndTrimsTheRest) {
  {
    DmContext dm(DmtTableList());
    StrRef path("journal");
    Error e;
    dm.OpenJournal(&path, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::vector<DmrTrigger> three = {Trigger("a", 0, "//depot/...", "run a"),
                                     Trigger("b", 2, "//depot/...", "run b"),
                                     Trigger("c", 3, "client", "run c")};
    // The result is 1 when the table was changed and 0 when the lines already matched.
    EXPECT_EQ(dm.PutTriggers(*TriggerRows(dm, three), &e), 1);
    EXPECT_EQ(Stored(dm), "0:a/run a 1:b/run b 2:c/run c");
    // The same lines again write nothing.
    EXPECT_EQ(dm.PutTriggers(*TriggerRows(dm, three), &e), 0);
    // A changed second line rewrites it and all after it; the third goes.
    std::vector<DmrTrigger> two = {three[0], Trigger("b", 2, "//depot/...", "run B")};
    EXPECT_EQ(dm.PutTriggers(*TriggerRows(dm, two), &e), 1);
    EXPECT_EQ(Stored(dm), "0:a/run a 1:b/run B");
    // Dropping only the last line is a change too.
    EXPECT_EQ(dm.PutTriggers(*TriggerRows(dm, {three[0]}), &e), 1);
    EXPECT_EQ(Stored(dm), "0:a/run a");
    ASSERT_FALSE(e.Test()) << Messages(e);

    DbArray back(dm.Tables()->Info(kDmtTabTrigger)->schema);
    dm.GetTriggers(back, &e);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(reinterpret_cast<const DmrTrigger*>(back.Get(0))->TRaction, "run a");
    // The flush and the end of this scope come before the journal is read below.
    dm.Flush(&e);
  }
  // Three puts of the first write, one of the changed line, one delete
  // each for the third and second lines: "run a" journalled once.
  std::string j = Contents("journal");
  EXPECT_EQ(Count(j, "run a"), 1) << j;
  EXPECT_EQ(Count(j, "@db.trigger@"), 6) << j;
}

TEST_F(Triggers, AuthTriggerKindsLooksOnlyAtIncludedAuthLines) {
  struct Case {
    std::vector<DmrTrigger> rows;
    // Type 8 alone gives 1. The last set gives 5, that is 1 | 4, so types 10 and 17 add no bit but
    // 4; in the 6 of the set before, the 2 therefore comes from type 9.
    int kinds;
  } cases[] = {
      {{}, 0},
      {{Trigger("a", 8, "auth", "x")}, 1},
      {{Trigger("a", 8, "//depot/...", "x")}, 0},
      {{Trigger("a", 8, "auth", "x", 1)}, 0},
      {{Trigger("a", 9, "auth", "x"), Trigger("b", 17, "auth", "y")}, 6},
      {{Trigger("a", 10, "auth", "x"), Trigger("b", 8, "auth", "y"),
        Trigger("c", 17, "auth", "z")},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    DmContext dm(DmtTableList());
    Error e;
    dm.PutTriggers(*TriggerRows(dm, c.rows), &e);
    EXPECT_EQ(dm.AuthTriggerKinds(&e), c.kinds);
    EXPECT_FALSE(e.Test()) << Messages(e);
    // The next case starts from an empty table.
    dm.PutTriggers(*TriggerRows(dm, {}), &e);
  }
}

using ArchMap = DmRootTest;

TEST_F(ArchMap, PutArchMapAddsSortedUniqueRowsAndGetArchMapReadsThemBack) {
  DmContext dm(DmtTableList());
  // This row is in the table beforehand, and PutArchMap must leave it there.
  DmrArchmap old;
  old.AMafile = "//depot/z";
  old.AMdfile = "//depot/y";
  PutRow(dm.Tables(), kDmtTabArchmap, old);

  MapTable copies;
  // The left side is stored in AMdfile and the right side in AMafile, so b to a becomes the row
  // a>b. The repeated pair yields one row.
  copies.Insert(StrRef("//depot/b"), StrRef("//depot/a"));
  copies.Insert(StrRef("//depot/c"), StrRef("//depot/a"));
  copies.Insert(StrRef("//depot/b"), StrRef("//depot/a"));
  Error e;
  dm.PutArchMap(copies, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string rows;
  for (const DmrArchmap& r : AllRows<DmrArchmap>(dm.Tables(), kDmtTabArchmap))
    rows += std::string(r.AMafile.Text()) + ">" + r.AMdfile.Text() + " ";
  EXPECT_EQ(rows, "//depot/a>//depot/b //depot/a>//depot/c //depot/z>//depot/y ");

  // The caller owns the map. It has AMafile on the left, so z translates to y, while b stands only
  // on the right and translates to nothing.
  std::unique_ptr<MapTable> map(dm.GetArchMap(&e));
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->Count(), 3);
  StrBuf to;
  EXPECT_NE(map->Translate(LHS, StrRef("//depot/z"), to), nullptr);
  EXPECT_EQ(to, "//depot/y");
  EXPECT_EQ(map->Translate(LHS, StrRef("//depot/b"), to), nullptr);
}

}  // namespace
