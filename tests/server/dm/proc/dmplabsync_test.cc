/*
 * Checks the plan DmpLabSync makes for changing a label's file revisions, and the messages for
 * empty plans and for labels that may not change. The fixture writes depot, have list and label
 * rows; Plan then builds a mapper for the argument, drains the proc and turns its rows into text
 * to compare. Label has to run before Plan, since the proc reads the rows it wrote. The tests look
 * at the planned rows and the error, not at the label afterwards.
 */
#include "server/dm/proc/dmplabsync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmspecdomain.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpLabSyncTest : public DmWorkspaceTest {
 protected:
  // The have list stays behind the heads, a at 2 of 3 and b at 1 of 2, so the revision in a
  // planned row tells its source: a#2 comes from the have list, a#3 from the depot's head.
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    Revs("//depot/a", 3);
    Revs("//depot/b", 2);
    Revs("//depot/c", 1);
    Revs("//depot/gone", 2, DmtActDelete);
    Have("//ws/a", "//depot/a", 2);
    Have("//ws/b", "//depot/b", 1);
  }

  // Label rel of owner over //depot/..., holding the file revisions given.
  void Label(const std::vector<std::pair<const char*, int>>& files, const char* owner = "bob",
             int options = 0, const char* revision = "") {
    DmrDomain l;
    l.DOname = "rel";
    l.DOtype = 'l';
    l.DOowner = owner;
    l.DOoptions = options;
    l.DOextra = revision;
    PutRow(dm->Tables(), kDmtTabDomain, l);
    Error e;
    PutViewLines(*dm, "rel", {{"//depot/...", "//depot/..."}}, &e);
    // An ASSERT in a helper returns from the helper alone; the calling test goes on with the
    // failure recorded.
    ASSERT_FALSE(e.Test()) << Messages(e);
    for (auto& f : files) {
      DmrLabel r;
      r.LAname = "rel";
      r.LAfile = f.first;
      r.LArev = f.second;
      PutRow(dm->Tables(), kDmtTabLabel, r);
    }
  }

  // The planned rows as "line (action)", the action 'a' or 'd'.
  std::vector<std::string> Plan(const char* arg, int mode, int isTag, Error* e) {
    std::vector<std::string> out;
    MakeMapper(arg, kDmAccessList, isTag ? "tag" : "labelsync", e);
    if (e->Test()) return out;
    DmpLabSync p(mapper.get(), StrRef("rel"), mode, isTag, e);
    while (const DmpLabSyncResult* r = p.Next()) {
      Error line;
      DmpLabSync::FormatRow(*r, &line);
      EXPECT_EQ(r->row.LAname, StrRef("rel"));
      out.push_back(Text(line) + (r->action == DmtActDelete ? " (d)" : " (a)"));
    }
    // An empty plan has two causes: nothing to change, which EmptyResult puts into words, or a
    // refusal already in e, which is left for the caller to read.
    if (out.empty() && !e->Test()) {
      Error empty;
      StrBuf a(arg ? arg : "");
      p.EmptyResult(arg ? &a : nullptr, &empty);
      out.push_back(Text(empty));
    }
    return out;
  }

  static std::string Text(const Error& e) {
    StrBuf s;
    e.Fmt(s);
    std::string t(s.Text());
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
};

TEST_F(DmpLabSyncTest, EachModeAgainstHaveListOrNamedRevisions) {
  struct Case {
    const char* name;
    const char* arg;
    int mode;
    int isTag;
    std::vector<std::string> want;
  } cases[] = {
      // The label comes to equal the have list: c is no longer there.
      {"sync to have list", nullptr, DmpLabSync::kSync, 0,
       {"//depot/a#2 - updated (a)", "//depot/b#1 - added (a)", "//depot/c#1 - deleted (d)"}},
      {"add never deletes", nullptr, DmpLabSync::kAdd, 0,
       {"//depot/a#2 - updated (a)", "//depot/b#1 - added (a)"}},
      {"delete only named files in the label", "//depot/a", DmpLabSync::kDelete, 0,
       {"//depot/a#1 - deleted (d)"}},
      {"delete takes the label's revision", "//depot/...", DmpLabSync::kDelete, 1,
       {"//depot/a#1 - deleted (d)", "//depot/c#1 - deleted (d)"}},
      {"delete of a file not in the label", "//depot/b", DmpLabSync::kDelete, 0,
       {"//depot/b - file(s) not in label."}},
      // A revision on the argument takes the depot's revisions, and a file
      // whose revision there removes it is not labelled.
      {"sync to named revisions", "//depot/...#head", DmpLabSync::kSync, 0,
       {"//depot/a#3 - updated (a)", "//depot/b#2 - added (a)"}},
      {"tag takes the head, never the have list", "//depot/...", DmpLabSync::kAdd, 1,
       {"//depot/a#3 - updated (a)", "//depot/b#2 - added (a)"}},
      {"tag of a named revision", "//depot/b#1", DmpLabSync::kAdd, 1,
       {"//depot/b#1 - added (a)"}},
      {"same revision is in sync", "//depot/c#1", DmpLabSync::kAdd, 1,
       {"//depot/c#1 - label in sync."}},
  };
  // File a is in the label and the have list at different revisions, b in the have list alone and
  // c in the label alone, which gives the first case one update, one add and one delete. The label
  // is written once for all cases, so they rely on Next planning without changing it: the later
  // deletes still name a#1, not the a#2 of the first sync.
  Label({{"//depot/a", 1}, {"//depot/c", 1}});
  for (const Case& c : cases) {
    Error e;
    EXPECT_EQ(Plan(c.arg, c.mode, c.isTag, &e), c.want) << c.name;
    EXPECT_FALSE(e.Test()) << c.name << ": " << Messages(e);
  }
}

// A sync of one file reads the label's rows of that file, not the whole
// label: its cost stays the same as the label grows.
TEST_F(DmpLabSyncTest, OneFileReadsItsOwnRowsOfALargeLabel) {
  std::vector<std::pair<std::string, int>> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"//depot/z/f" + std::to_string(1000 + i), 1});
  std::vector<std::pair<const char*, int>> rows = {{"//depot/a", 1}};
  // The names are complete before pointers into them are taken; if many were still growing, its
  // strings could move and leave dangling pointers in rows.
  for (auto& m : many) rows.push_back({m.first.c_str(), m.second});
  Label(rows);
  for (int isTag : {0, 1}) {
    DbTableStats before, after;
    dm->Tables()->TableStats(0, kDmtTabLabel, &before);
    Error e;
    EXPECT_EQ(Plan("//depot/a", DmpLabSync::kAdd, isTag, &e),
              (std::vector<std::string>{isTag ? "//depot/a#3 - updated (a)" : "//depot/a#2 - updated (a)"}));
    EXPECT_FALSE(e.Test()) << Messages(e);
    dm->Tables()->TableStats(0, kDmtTabLabel, &after);
    // The label holds 2001 rows, so a plan that walked all of it would go far past this limit.
    EXPECT_LT(after.scans - before.scans, 10) << isTag;
  }
}

// A label row whose file name is spelled otherwise on a case-folding
// server is replaced by the depot's spelling.
TEST_F(DmpLabSyncTest, OtherSpellingIsReplaced) {
  StrPtr::caseUse = StrPtr::ST_WINDOWS;
  // Revision 3 is also the head of //depot/a, so by revision alone the label would be in sync; the
  // spelling is the one reason for a planned row.
  Label({{"//depot/A", 3}});
  Error e;
  EXPECT_EQ(Plan("//depot/a", DmpLabSync::kAdd, 1, &e),
            (std::vector<std::string>{"//depot/a#3 - replaced (a)"}));
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(DmpLabSyncTest, LabelsThatMayNotChangeAreRefused) {
  struct Case {
    const char* owner;
    int options;
    const char* revision;
    std::string want;
  } cases[] = {
      {"carol", 0, "", "Can't modify label 'rel' owned by 'carol'."},
      {"bob", kDmDomainLocked, "",
       "Can't modify locked label 'rel'.\nUse 'label' to change label options."},
      {"", 0, "@12", "Label 'rel' has a Revision field and must remain empty."},
  };
  for (const Case& c : cases) {
    Label({}, c.owner, c.options, c.revision);
    Error e;
    Plan(nullptr, DmpLabSync::kSync, 0, &e);
    EXPECT_EQ(Text(e), c.want);
  }
  Error e;
  MakeMapper(nullptr, kDmAccessList, "labelsync", &e);
  // No domain row is named nosuch, so the constructor reports the error; Next must still be
  // callable and return null.
  DmpLabSync p(mapper.get(), StrRef("nosuch"), DmpLabSync::kSync, 0, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(p.Next(), nullptr);
}

}  // namespace
