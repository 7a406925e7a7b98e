/*
 * Checks the pipes that walk the domain table and read each label's or client's rows through a
 * file mapping, and the function that picks the triggers a set of files sets off. Domain, label,
 * have, opened and lock rows go straight into their tables, while views and triggers are stored
 * through the DmContext. A pipe gets the query, the context and the wanted files, and the query is
 * locked before the first Fetch. Expected results are short lists, so an extra, missing or
 * misplaced row shows up at once.
 */
#include "server/dm/dmpipedomains.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmpipetriggers.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

// Labels and clients share one table; the type letter, 'l' or 'c', tells them apart.
DmrDomain Domain(const char* name, char type) {
  DmrDomain d;
  d.DOname = name;
  d.DOtype = static_cast<unsigned char>(type);
  return d;
}

// All lines are collected first and the view is stored in one call. Lines get no sequence number
// or map flag, which is enough for the one-line views used here. A fatal assertion leaves only
// this helper, and the calling test goes on.
void PutViewLines(DmContext& dm, const char* name,
                  const std::vector<std::pair<const char*, const char*>>& lines) {
  DbArray rows(dm.Tables()->Info(kDmtTabView)->schema);
  for (const auto& l : lines) {
    DmrView v;
    v.VIname = name;
    v.VIdfile = l.first;
    v.VIvfile = l.second;
    rows.Add(reinterpret_cast<const char*>(&v));
  }
  Error e;
  dm.PutView(StrRef(name), rows, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

// Maps the pattern to itself, so the table acts as a filter and leaves paths as they are.
MapTable Files(const char* pattern) {
  MapTable m;
  m.Insert(StrRef(pattern), StrRef(pattern));
  return m;
}

using PipeDomains = DmRootTest;

// L1 keeps //a/x and loses //b/y to the mapping, and L3 disappears because its one file lies under
// //b. The row of C1 is inside the mapping, yet it is left out because C1 is a client.
TEST_F(PipeDomains, AllLabelsReturnsTheMappedFilesOfEveryLabel) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const DmrDomain& d : {Domain("L1", 'l'), Domain("L2", 'l'), Domain("C1", 'c'),
                             Domain("L3", 'l')})
    PutRow(t, kDmtTabDomain, d);
  struct {
    const char* label;
    const char* file;
  } rows[] = {{"L1", "//a/x"}, {"L1", "//b/y"}, {"L2", "//a/z"}, {"C1", "//a/c"}, {"L3", "//b/q"}};
  for (const auto& r : rows) {
    DmrLabel l;
    l.LAname = r.label;
    l.LAfile = r.file;
    l.LArev = 1;
    PutRow(t, kDmtTabLabel, l);
  }
  MapTable files = Files("//a/...");
  DbQuery q(t);
  DmPipeAllLabels p(&q, &dm, &files);
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  std::vector<std::string> got;
  DmrLabel l;
  while (p.Fetch(reinterpret_cast<char*>(&l), &e))
    got.push_back(std::string(l.LAname.Text()) + " " + l.LAfile.Text());
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(got, (std::vector<std::string>{"L1 //a/x", "L2 //a/z"}));
}

// The single wanted file has a different client path under each view: //C1/a/x/f for C1 and //C2/f
// for C2. The other have rows, //a/y and //a/x/g, fall outside the mapping, and L1 is a label, so
// it adds nothing.
TEST_F(PipeDomains, AllClientsOverHaveRowsUsesEachClientsView) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const DmrDomain& d : {Domain("C1", 'c'), Domain("C2", 'c'), Domain("L1", 'l')})
    PutRow(t, kDmtTabDomain, d);
  PutViewLines(dm, "C1", {{"//a/...", "//C1/a/..."}});
  PutViewLines(dm, "C2", {{"//a/x/...", "//C2/..."}});
  struct {
    const char* cfile;
    const char* dfile;
  } have[] = {{"//C1/a/x/f", "//a/x/f"}, {"//C1/a/y", "//a/y"}, {"//C2/f", "//a/x/f"},
              {"//C2/g", "//a/x/g"}};
  for (const auto& h : have) {
    DmrHave r;
    r.HAcfile = h.cfile;
    r.HAdfile = h.dfile;
    r.HArev = 1;
    PutRow(t, kDmtTabHave, r);
  }
  MapTable files = Files("//a/x/f");
  DbQuery q(t);
  // The table passed here sets the row type that Fetch fills: DmrHave for the have table,
  // DmrWorking for the opened files in the next test.
  DmPipeAllClients p(&q, &dm, dm.HaveTable(), &files, 0);
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  std::vector<std::string> got;
  DmrHave h;
  while (p.Fetch(reinterpret_cast<char*>(&h), &e)) got.push_back(h.HAcfile.Text());
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(got, (std::vector<std::string>{"//C1/a/x/f", "//C2/f"}));
}

// The lock rows decide which clients are visited. C4 has //a/f open but no lock row, so it is
// missing even when unlocked files are wanted. C3 has //a/f open too, but its lock row names
// //a/g, so it is missing as well. C2 has a lock row that is not locked, so it appears with
// lockedOnly 0 and drops out with 1.
TEST_F(PipeDomains, AllClientsOverOpenedFilesVisitsOnlyClientsHoldingLocks) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const char* c : {"C1", "C2", "C3", "C4"}) {
    PutRow(t, kDmtTabDomain, Domain(c, 'c'));
    std::string root = std::string("//") + c + "/...";
    PutViewLines(dm, c, {{"//a/...", root.c_str()}});
  }
  struct {
    const char* client;
    const char* file;
    int locked;
    bool lockRow;
  } opened[] = {
      {"C1", "f", 1, true},
      {"C2", "f", 0, true},
      {"C3", "g", 1, true},   // its lock lies outside the files asked for
      {"C4", "f", 0, false},  // opened, yet holds no lock row
  };
  for (const auto& o : opened) {
    DmrWorking w;
    w.WOcfile = (std::string("//") + o.client + "/" + o.file).c_str();
    w.WOdfile = (std::string("//a/") + o.file).c_str();
    w.WOclient = o.client;
    w.WOislocked = o.locked;
    PutRow(t, kDmtTabWorking, w);
    // The working row is already stored at this point, so C4 ends up opened without a lock row.
    if (!o.lockRow) continue;
    DmrLocks l;
    // Filled from the finished working row, so this has to come after the assignments above.
    l.SetFromWorking(w);
    PutRow(t, kDmtTabLocks, l);
  }
  // C3 opened both files, but holds its lock row on //a/g only.
  DmrWorking w3;
  w3.WOcfile = "//C3/f";
  w3.WOdfile = "//a/f";
  w3.WOclient = "C3";
  PutRow(t, kDmtTabWorking, w3);

  MapTable files = Files("//a/f");
  struct Case {
    int lockedOnly;
    std::vector<std::string> want;
  } cases[] = {{0, {"//C1/f", "//C2/f"}}, {1, {"//C1/f"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockedOnly);
    DbQuery q(t);
    DmPipeAllClients p(&q, &dm, kDmtTabWorking, &files, c.lockedOnly);
    Error e;
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    std::vector<std::string> got;
    DmrWorking r;
    while (p.Fetch(reinterpret_cast<char*>(&r), &e)) got.push_back(r.WOcfile.Text());
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(got, c.want);
  }
}

// A mapflag of 1 turns the line into an exclusion; the default 0 includes the path.
DmrTrigger Trigger(const char* name, int type, const char* path, int mapflag = 0) {
  DmrTrigger r;
  r.TRname = name;
  r.TRtrigger = type;
  r.TRdfile = path;
  r.TRmapflag = mapflag;
  r.TRaction = "run";
  return r;
}

// //a/x/f alone gives only t3, because the second line of t1 excludes it. Adding //a/y/g brings t1
// back, since one mapped file is enough for a group. A file that no line maps, or no file at all,
// gives an empty array and not a null pointer.
TEST_F(PipeDomains, TriggersForFilesReturnsGroupsWhoseLinesMapAFile) {
  DmContext dm(DmtTableList());
  DbArray lines(dm.Tables()->Info(kDmtTabTrigger)->schema);
  // The lines of t1 stay together and its exclusion follows the wider line, because a later line
  // overrides an earlier one.
  for (const DmrTrigger& r : {Trigger("t1", 2, "//a/..."), Trigger("t1", 2, "//a/x/...", 1),
                              Trigger("t2", 2, "//b/..."), Trigger("t3", 3, "//a/x/...")})
    lines.Add(reinterpret_cast<const char*>(&r));
  Error e;
  dm.PutTriggers(lines, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  struct Case {
    std::vector<const char*> files;
    std::vector<std::string> want;
  } cases[] = {
      {{"//a/x/f"}, {"t3"}},
      {{"//a/y/g", "//a/x/f"}, {"t1", "t3"}},
      {{"//c/h"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The files travel as integration rows of which only the target file is filled in.
    DbArray files(dm.Tables()->Info(kDmtTabInteged)->schema);
    for (const char* f : c.files) {
      DmrInteged i;
      i.INtfile = f;
      files.Add(reinterpret_cast<const char*>(&i));
    }
    // The returned array belongs to the caller, hence the unique_ptr.
    std::unique_ptr<DbArray> got(DmPipeTriggersForFiles(files, &dm, &e));
    ASSERT_TRUE(got);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> names;
    for (int i = 0; i < got->Count(); ++i)
      names.push_back(reinterpret_cast<DmrTrigger*>(got->Get(i))->TRname.Text());
    EXPECT_EQ(names, c.want);
  }
}

}  // namespace
