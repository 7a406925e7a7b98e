#include <gtest/gtest.h>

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
  // Files under //b use archives under //a.
  MapTable arch;
  arch.Insert(StrRef("//b/..."), StrRef("//a/..."));
  Error e;
  dm.PutArchMap(arch, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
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
