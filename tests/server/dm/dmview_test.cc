#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "tests/server/dm/dmtest.h"

namespace {

struct Line {
  int flag;
  const char* dfile;
  const char* vfile;
};

const DbRecord* ViewLayout() { return DmtTableList()[kDmtTabView].schema; }

void Fill(DbArray& rows, const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    DmrView v;
    v.VImapflag = l.flag;
    v.VIdfile = l.dfile;
    v.VIvfile = l.vfile;
    rows.Add(reinterpret_cast<const char*>(&v));
  }
}

// "flag dfile vfile" per row, "; " between rows.
std::string Text(DbArray& rows) {
  std::string out;
  for (int i = 0; i < rows.Count(); ++i) {
    const DmrView& v = *reinterpret_cast<const DmrView*>(rows.Get(i));
    if (i) out += "; ";
    out += std::to_string(v.VImapflag) + " " + v.VIdfile.Text() + " " + v.VIvfile.Text();
  }
  return out;
}

// The stored rows as "name/seq flag dfile", key order.
std::string Stored(DbTables* t, int table = kDmtTabView) {
  std::string out;
  for (const DmrView& v : AllRows<DmrView>(t, table)) {
    if (!out.empty()) out += "; ";
    out += std::string(v.VIname.Text()) + "/" + std::to_string(v.VIseq) + " " +
           std::to_string(v.VImapflag) + " " + v.VIdfile.Text();
  }
  return out;
}

class Views : public DmRootTest {
 protected:
  void Put(const char* name, const std::vector<Line>& lines) {
    DbArray rows(ViewLayout());
    Fill(rows, lines);
    Error e;
    dm.PutView(StrRef(name), rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::string Read(const char* name, const StrPtr* newName = nullptr) {
    DbArray rows(ViewLayout());
    Error e;
    dm.GetViewRows(StrRef(name), newName, rows, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return Text(rows);
  }

  DmContext dm{DmtTableList()};
};

const std::vector<Line> kFive = {
    {0, "//depot/0/...", "//a/0/..."}, {0, "//depot/1/...", "//a/1/..."},
    {1, "//depot/1/x/...", "//a/1/x/..."}, {2, "//depot/3/...", "//a/1/..."},
    {0, "//depot/4/...", "//a/4/..."},
};

TEST_F(Views, AShorterViewLeavesNoStaleRowsAndAnEmptyOneDeletesTheView) {
  Put("a", kFive);
  Put("b", {{0, "//depot/b/...", "//b/..."}});
  Put("a", {{0, "//depot/x/...", "//a/x/..."}, {1, "//depot/y/...", "//a/y/..."},
            {0, "//depot/z/...", "//a/z/..."}});
  EXPECT_EQ(Stored(dm.Tables()),
            "a/0 0 //depot/x/...; a/1 1 //depot/y/...; a/2 0 //depot/z/...; b/0 0 //depot/b/...");
  Put("a", {});
  EXPECT_EQ(Stored(dm.Tables()), "b/0 0 //depot/b/...");

  Error e;
  dm.DeleteView(StrRef("b"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(dm.Tables()), "");
}

TEST_F(Views, RowsGoToTheViewTableInUse) {
  dm.SetViewTable(kDmtTabViewRp);
  Put("a", {{0, "//depot/...", "//a/..."}});
  EXPECT_EQ(Stored(dm.Tables()), "");
  EXPECT_EQ(Stored(dm.Tables(), kDmtTabViewRp), "a/0 0 //depot/...");
  EXPECT_EQ(Read("a"), "0 //depot/... //a/...");
}

TEST_F(Views, AViewReadsBackInItsStoredOrder) {
  std::vector<Line> lines = kFive;
  lines.push_back({3, "//depot/9/f", "//a/9/f"});
  Put("a", lines);
  EXPECT_EQ(Read("a"),
            "0 //depot/0/... //a/0/...; 0 //depot/1/... //a/1/...; "
            "1 //depot/1/x/... //a/1/x/...; 2 //depot/3/... //a/1/...; "
            "0 //depot/4/... //a/4/...; 3 //depot/9/f //a/9/f");

  // The mapping holds the lines with the last one taking precedence.
  Error e;
  std::unique_ptr<MapTable> map(dm.GetView(StrRef("a"), &e));
  ASSERT_TRUE(map);
  StrBuf to;
  ASSERT_TRUE(map->Translate(LHS, StrRef("//depot/3/f"), to));
  EXPECT_STREQ(to.Text(), "//a/1/f");
  EXPECT_FALSE(map->Translate(LHS, StrRef("//depot/1/x/f"), to));

  std::unique_ptr<MapTable> none(dm.GetView(StrRef("nobody"), &e));
  ASSERT_TRUE(none);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(none->Count(), 0);
}

TEST_F(Views, RerootingMovesTheClientSideAndDropsHavemaps) {
  Put("a", {{0, "//depot/...", "//a/..."},
            {1, "//depot/tmp/...", "//a/tmp/..."},
            {0, "//other/x/*.c", "//a/src/*.c"},
            {3, "//depot/old/f", "//a/old/f"}});
  StrRef b("b");
  // A joined line writes its wildcards in their positional form.
  EXPECT_EQ(Read("a", &b),
            "0 //depot/... //b/...; 1 //depot/tmp/... //b/tmp/...; "
            "0 //other/x/%%1.c //b/src/%%1.c");
  // The stored view is unchanged.
  EXPECT_EQ(Stored(dm.Tables()),
            "a/0 0 //depot/...; a/1 1 //depot/tmp/...; a/2 0 //other/x/*.c; a/3 3 //depot/old/f");
}

TEST_F(Views, AViewIsUnchangedWhenOnlyHavemapRowsFollow) {
  struct Case {
    const char* name;
    std::vector<Line> stored;
    int changed;
    const char* havemaps;
  } cases[] = {
      {"equal", {{0, "//d/...", "//a/..."}, {1, "//d/x/...", "//a/x/..."}}, 0, ""},
      {"havemaps follow",
       {{0, "//d/...", "//a/..."}, {1, "//d/x/...", "//a/x/..."}, {3, "//d/x/f", "//a/x/f"},
        {3, "//d/x/g", "//a/x/g"}},
       0,
       "3 //d/x/f //a/x/f; 3 //d/x/g //a/x/g"},
      {"plain extra row",
       {{0, "//d/...", "//a/..."}, {1, "//d/x/...", "//a/x/..."}, {0, "//d/y/...", "//a/y/..."}},
       1,
       ""},
      {"shorter", {{0, "//d/...", "//a/..."}}, 1, ""},
      {"other flag", {{0, "//d/...", "//a/..."}, {2, "//d/x/...", "//a/x/..."}}, 1, ""},
      {"other depot side", {{0, "//d/...", "//a/..."}, {1, "//d/X/...", "//a/x/..."}}, 1, ""},
      {"other client side", {{0, "//d/...", "//a/..."}, {1, "//d/x/...", "//a/X/..."}}, 1, ""},
      {"none stored", {}, 1, ""},
  };
  DbArray wanted(ViewLayout());
  Fill(wanted, {{0, "//d/...", "//a/..."}, {1, "//d/x/...", "//a/x/..."}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("a", c.stored);
    DbArray havemaps(ViewLayout());
    Error e;
    EXPECT_EQ(dm.ViewChanged(StrRef("a"), wanted, &havemaps, &e), c.changed);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Text(havemaps), c.havemaps);
    EXPECT_EQ(dm.ViewChanged(StrRef("a"), wanted, nullptr, &e), c.changed);
  }
}

TEST_F(Views, DeletingHavemapsCutsTheTailOnly) {
  std::vector<Line> lines = kFive;
  for (const char* f : {"//depot/5", "//depot/6", "//depot/7"}) lines.push_back({3, f, "//a/f"});
  Put("a", lines);
  Put("b", {{0, "//depot/...", "//b/..."}, {3, "//depot/f", "//b/f"}});
  Error e;
  dm.DeleteHaveMaps(StrRef("a"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(dm.Tables()),
            "a/0 0 //depot/0/...; a/1 0 //depot/1/...; a/2 1 //depot/1/x/...; "
            "a/3 2 //depot/3/...; a/4 0 //depot/4/...; b/0 0 //depot/...; b/1 3 //depot/f");

  const std::string before = Stored(dm.Tables());
  dm.DeleteHaveMaps(StrRef("a"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(dm.Tables()), before);
}

TEST_F(Views, HavemapsComeFromTheHaveAndOpenedRowsUnderTheClientSide) {
  DbTables* t = dm.Tables();
  auto have = [&](const char* c, const char* d) {
    DmrHave h;
    h.HAcfile = c;
    h.HAdfile = d;
    h.HArev = 1;
    PutRow(t, kDmtTabHave, h);
  };
  have("//a/src/f.c", "//depot/main/src/f.c");
  have("//b/src/g.c", "//depot/main/src/g.c");
  DmrWorking w;
  w.WOcfile = "//a/new/h.c";
  w.WOdfile = "//depot/dev/h.c";
  PutRow(t, kDmtTabWorking, w);

  // Havemap lines may be generalised to patterns; each must still carry
  // its file to the client path its row records.
  struct Case {
    const char* client;
    int lines;
    std::vector<std::pair<const char*, const char*>> mapped;
  } cases[] = {
      {"//a/...", 2, {{"//depot/main/src/f.c", "//a/src/f.c"}, {"//depot/dev/h.c", "//a/new/h.c"}}},
      {"//a/src/...", 1, {{"//depot/main/src/f.c", "//a/src/f.c"}}},
      {"//c/...", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    MapTable view;
    view.Insert(StrRef("//depot/..."), StrRef(c.client));
    MapTable out;
    Error e;
    dm.BuildHaveMaps(view, out, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_EQ(out.Count(), c.lines);
    for (int i = 0; i < out.Count(); ++i) EXPECT_EQ(MapTable::GetFlag(out.Get(i)), MapFlagHavemap);
    for (const auto& m : c.mapped) {
      StrBuf to;
      EXPECT_TRUE(out.Translate(LHS, StrRef(m.first), to)) << m.first;
      EXPECT_STREQ(to.Text(), m.second);
    }
  }
}

TEST_F(Views, SubmittedLinesMustLieInTheAllowedMapping) {
  struct Case {
    const char* name;
    bool emptyAllowed;
    int depotOnly;
    std::vector<Line> lines;
    const char* message;  // null: accepted
  } cases[] = {
      {"empty allowed, no lines", true, 0, {}, nullptr},
      {"empty allowed", true, 0, {{0, "//depot/...", "//a/..."}},
       "User does not have list access for mapped depots.\n"},
      {"inside", false, 0, {{0, "//depot/...", "//a/..."}, {1, "//depot/x/...", "//a/x/..."}},
       nullptr},
      {"depot side outside", false, 0,
       {{0, "//depot/...", "//a/..."}, {0, "//secret/...", "//a/s/..."}},
       "Mapping '//secret/...' is not under '//depot/...'.\n"},
      {"client side outside", false, 0, {{0, "//depot/...", "//b/..."}},
       "Mapping '//b/...' is not under '//a/...'.\n"},
      {"client side ignored", false, 1, {{0, "//depot/...", "//b/..."}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapTable allowed;
    if (!c.emptyAllowed) allowed.Insert(StrRef("//depot/..."), StrRef("//a/..."));
    DbArray rows(ViewLayout());
    Fill(rows, c.lines);
    Error e;
    DmContext::CheckViewRows(allowed, c.depotOnly, rows, &e);
    if (c.message)
      EXPECT_EQ(Messages(e), c.message);
    else
      EXPECT_FALSE(e.Test()) << Messages(e);
  }
}

TEST_F(Views, AMalformedSubmittedLineIsRefused) {
  MapTable allowed;
  allowed.Insert(StrRef("//depot/..."), StrRef("//a/..."));
  DbArray rows(ViewLayout());
  Fill(rows, {{0, "//depot/*/x", "//a/x"}});
  Error e;
  DmContext::CheckViewRows(allowed, 0, rows, &e);
  EXPECT_TRUE(e.Test());
}

}  // namespace
