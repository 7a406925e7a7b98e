#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmpipedirs.h"
#include "server/dm/dmpipelazy.h"
#include "server/dm/dmpiperesolveact.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

DmrRev Rev(const char* file, int rev, const char* afile = "", const char* arev = "") {
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REafile = afile;
  r.REarev = arev;
  return r;
}

// Files under //b use archives under //a.
void BUsesArchivesOfA(DmContext& dm) {
  MapTable arch;
  arch.Insert(StrRef("//b/..."), StrRef("//a/..."));
  Error e;
  dm.PutArchMap(arch, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
}

using PipeStages = DmRootTest;

TEST_F(PipeStages, DirsReturnsEachSubdirectoryOnceAndFilesAsTheyAre) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  for (const char* f : {"//d/a/1", "//d/a/2", "//d/a/3/x", "//d/a/3/y", "//d/b/1", "//d/c",
                        "//d/e/f/g", "//e/a/1"})
    PutRow(t, kDmtTabRev, Rev(f, 1));
  PutRow(t, kDmtTabRev, Rev("//d/a/1", 2));
  MapTable map;
  map.Insert(StrRef("//d/*"), StrRef("//d/*"));
  map.Insert(StrRef("//d/*/..."), StrRef("//d/*///..."));

  DbQuery q(t);
  DbPipeDb* source = new DbPipeDb(&q, kDmtTabRev);
  DmPipeDirs p(source, &map, "REdfile", "DIdir");
  Error e;
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  TestRecord r(*p.layout);
  std::vector<std::string> got;
  while (p.Fetch(r.get(), &e)) got.push_back(r.str("DIdir")->Text());
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(got, (std::vector<std::string>{"//d/a", "//d/b", "//d/c", "//d/e"}));
  // One row of each subdirectory was read and the rest passed by; //e/a/1
  // was read and left untranslated.
  EXPECT_EQ(source->Rows(), 5);
}

TEST_F(PipeStages, LazyFindsTheRevisionsSharingAnArchiveRevision) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  BUsesArchivesOfA(dm);
  Error e;
  for (const DmrRev& r : {Rev("//a/f", 2, "//a/f", "1.2"), Rev("//a/f", 1, "//a/f", "1.1"),
                          Rev("//b/f", 2, "//a/f", "1.1"), Rev("//b/f", 1, "//a/f", "1.1"),
                          Rev("//b/g", 1, "//b/g", "1.1"), Rev("//c/f", 1, "//a/f", "1.1")})
    PutRow(t, kDmtTabRev, r);

  DbQuery q(t);
  DmPipeLazy p(&q, &dm, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
  struct Case {
    DmrRev probe;
    const char* want;
  } cases[] = {
      {Rev("//a/f", 1, "//a/f", "1.1"), "//a/f#1 //b/f#2 //b/f#1"},
      {Rev("//a/f", 2, "//a/f", "1.2"), "//a/f#2"},
      // The same probe again is served from the rows read before.
      {Rev("//b/f", 2, "//a/f", "1.1"), "//a/f#1 //b/f#2 //b/f#1"},
      {Rev("//b/g", 1, "//b/g", "1.1"), "//b/g#1"},
      {Rev("//a/f", 1, "//a/f", "1.9"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    p.Position(reinterpret_cast<const char*>(&c.probe));
    std::string got;
    DmrRev r;
    while (p.Fetch(reinterpret_cast<char*>(&r), &e)) {
      if (!got.empty()) got += " ";
      got += std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev);
    }
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(got, c.want);
  }
}

// A shelf's copy of another file's archive has no archive map line, and
// shelved, spec and archived revisions live outside db.rev: each still
// counts as a user of the archive revision, unless db.rev alone is asked.
TEST_F(PipeStages, LazyCountsShelvedSpecAndArchivedRevisionsToo) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  BUsesArchivesOfA(dm);
  Error e;
  PutRow(t, kDmtTabRev, Rev("//a/f", 1, "//a/f", "1.1"));
  PutRow(t, kDmtTabRev, Rev("//b/f", 1, "//a/f", "1.1"));
  DmrRev shelved = Rev("//c/f", 1, "//a/f", "1.1");
  shelved.REalazy = 1;
  shelved.REchange = 7;
  PutRow(t, kDmtTabRevsh, shelved);
  // A shelf's own archive (named after its depot file) and a shelved copy
  // of another archive revision.
  shelved = Rev("//a/f", 1, "//a/f", "1.9");
  shelved.REchange = 9;
  PutRow(t, kDmtTabRevsh, shelved);
  shelved = Rev("//d/f", 3, "//a/f", "1.2");
  shelved.REalazy = 1;
  PutRow(t, kDmtTabRevsh, shelved);
  PutRow(t, kDmtTabRevsx, Rev("//a/f", 4, "//a/f", "1.1"));
  PutRow(t, kDmtTabRevbx, Rev("//b/f", 2, "//a/f", "1.1"));
  // Rows of other files' archives are not read as users.
  PutRow(t, kDmtTabRevsx, Rev("//e/f", 1, "//e/f", "1.1"));

  struct Case {
    int tables;
    const char* probe;
    const char* want;
  } cases[] = {
      {kDmLazyAll, "1.1", "//a/f#1 //b/f#1 //c/f#1 //a/f#4 //b/f#2"},
      {kDmLazyAll, "1.9", "//a/f#1"},
      {kDmLazyAll, "1.2", "//d/f#3"},
      {kDmLazyRev, "1.1", "//a/f#1 //b/f#1"},
      {kDmLazyRev | kDmLazyShelved, "1.2", "//d/f#3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.probe) + " " + std::to_string(c.tables));
    DbQuery q(t);
    DmPipeLazy p(&q, &dm, &e, c.tables);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    // A probe of another archive revision first, so that the asked one is
    // served partly from the rows kept for the archive file.
    DmrRev other = Rev("//a/f", 1, "//a/f", "1.5");
    p.Position(reinterpret_cast<const char*>(&other));
    DmrRev r;
    while (p.Fetch(reinterpret_cast<char*>(&r), &e)) {
    }
    DmrRev probe = Rev("//a/f", 1, "//a/f", c.probe);
    p.Position(reinterpret_cast<const char*>(&probe));
    std::vector<std::string> got;
    while (p.Fetch(reinterpret_cast<char*>(&r), &e))
      got.push_back(std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev));
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    std::string w = c.want;
    for (size_t at = 0; at < w.size();) {
      size_t end = w.find(' ', at);
      if (end == std::string::npos) end = w.size();
      want.push_back(w.substr(at, end - at));
      at = end + 1;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(PipeStages, ResolveActGivesOneRowPerResolveTypeInTheState) {
  DmContext dm(DmtTableList());
  DbTables* t = dm.Tables();
  DbArray* rows = new DbArray(t->Info(kDmtTabResolve)->schema);
  // Content pending, filetype resolved; nothing; attributes resolved and
  // pending; move pending.
  for (int state : {1 | 8, 0, 0x800 | 0x400, 0x100}) {
    DmrResolve r;
    r.RStfile = std::to_string(state).c_str();
    r.RSstate = state;
    rows->Add(reinterpret_cast<const char*>(&r));
  }
  DmPipeResolveAct p(new DbPipeArray(rows, 1));
  TestRecord r(*p.layout);
  Error e;
  std::vector<std::string> got;
  while (p.Fetch(r.get(), &e))
    got.push_back(std::string(r.str("RStfile")->Text()) + ":" + std::to_string(r.i("RSAtype")) +
                  "/" + std::to_string(r.i("RSAres")));
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(got, (std::vector<std::string>{"9:0/0", "9:1/1", "3072:5/1", "256:4/0"}));
}

}  // namespace
