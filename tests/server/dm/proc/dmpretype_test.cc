// The retype and snap procedures over real tables: which revisions each
// selects, the rows a librarian retype plans for an archive revision its
// lazy copies share (copied once, deleted once, kept while a shelf reads
// it), spec archives moved into their hash buckets, and the lazy copies
// snap picks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpretype.h"
#include "server/dm/proc/dmpsnap.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

DmrRev Rev(const char* file, int rev, const char* afile, const char* arev, int action = DmtActAdd,
           int atype = kFtStorageFull) {
  DmrRev r;
  r.REdfile = file;
  r.RErev = rev;
  r.REaction = static_cast<unsigned char>(action);
  r.REchange = rev;
  r.REafile = afile;
  r.REarev = arev;
  r.REatype = atype;
  // A revision whose archive file is not its own path counts as a lazy copy, so the two path
  // arguments decide this flag.
  r.REalazy = strcmp(file, afile) != 0;
  return r;
}

class RetypeProc : public DmWorkspaceTest {
 protected:
  void Put(const DmrRev& r) {
    Error e;
    dm->SubmitRev(nullptr, nullptr, const_cast<DmrRev&>(r), 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // //depot/a#1 owns its archive; b, c and d are lazy copies of it.
  void SharedArchive() {
    Put(Rev("//depot/a", 1, "//depot/a", "1.1"));
    Put(Rev("//depot/a", 2, "//depot/a", "1.2", DmtActDelete));
    // The archive map leads from an archive to the files that may hold lazy copies of it. Through
    // it, retyping //depot/a by name also brings in b, c and d.
    MapTable arch;
    for (const char* f : {"//depot/b", "//depot/c", "//depot/d"}) {
      Put(Rev(f, 1, "//depot/a", "1.1", DmtActBranch));
      arch.Insert(StrRef(f), StrRef("//depot/a"));
    }
    Error e;
    dm->PutArchMap(arch, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Each row as "file#rev lbrFile lbrType copy delete".
  std::vector<std::string> Rows(const char* arg, const char* type, int librarian) {
    Error e;
    Mapper(arg, kDmAccessAdmin, kDmArgExact, "retype", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    int t = 0;
    DmtScanFileTypeNoAuto(t, StrRef(type), &e);
    DmpRetype p(mapper.get(), t, librarian, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    while (DmRetypeRow* r = p.Next())
      out.push_back(std::string(r->now.REdfile.Text()) + "#" + std::to_string(r->now.RErev) +
                    " " + r->now.REafile.Text() + " " + std::to_string(r->now.REatype) + " " +
                    std::to_string(r->copyArchive) + " " + std::to_string(r->deleteOld));
    // An empty result is replaced by its message, so one comparison covers both outcomes. The
    // argument is passed along because the text names it.
    if (out.empty()) {
      Error empty;
      StrBuf a(arg);
      p.EmptyResult(&a, &empty);
      out.push_back(Messages(empty));
    }
    return out;
  }
};

TEST_F(RetypeProc, FileTypesChangeOnlyWhereTheMergedTypeDiffers) {
  Revs("//depot/t", 2, DmtActDelete);
  Revs("//depot/k", 1, DmtActEdit, kFtKeywordAll);
  Error e;
  Mapper("//depot/...", kDmAccessAdmin, kDmArgExact, "retype", mapper, &e);
  int t = 0;
  // A modifier alone is merged into the type of each revision: text becomes ktext, while //depot/k
  // has the keyword bits already and gives no row.
  DmtScanFileTypeNoAuto(t, StrRef("+k"), &e);
  DmpRetype p(mapper.get(), t, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::vector<std::string> got;
  while (DmRetypeRow* r = p.Next()) {
    Error m;
    DmpRetype::FormatRow(*r, &m);
    got.push_back(Messages(m));
    EXPECT_EQ(r->copyArchive + r->deleteOld, 0);
  }
  // The deleted revision too; //depot/k has the type already.
  EXPECT_EQ(got, (std::vector<std::string>{"//depot/t#2 - text now ktext\n",
                                           "//depot/t#1 - text now ktext\n"}));
  EXPECT_EQ(Rows("//depot/k", "+k", 0),
            std::vector<std::string>{"//depot/k - no file(s) to retype.\n"});
}

// All four revisions read archive 1.1 of //depot/a. The first row, a, makes the converted copy, b
// and c merely change their type, and the last row, d, deletes the old archive once no row after
// it needs it. The order of the rows is therefore part of the result.
TEST_F(RetypeProc, ASharedArchiveIsCopiedByTheFirstRowAndDeletedByTheLast) {
  SharedArchive();
  const std::string c = std::to_string(kFtStorageCompress);
  EXPECT_EQ(Rows("//depot/a", "+C", 1),
            (std::vector<std::string>{"//depot/a#1 //depot/a " + c + " 1 0",
                                      "//depot/b#1 //depot/a " + c + " 0 0",
                                      "//depot/c#1 //depot/a " + c + " 0 0",
                                      "//depot/d#1 //depot/a " + c + " 0 1"}));
  // Naming every file gives the same rows once.
  EXPECT_EQ(Rows("//depot/...", "+C", 1).size(), 4u);
  // The storage it has already: nothing to do.
  EXPECT_EQ(Rows("//depot/a", "+F", 1),
            std::vector<std::string>{"//depot/a - no file(s) to retype.\n"});
}

TEST_F(RetypeProc, AnArchiveAShelfStillReadsIsKept) {
  SharedArchive();
  DmrRev shelved = Rev("//depot/e", 1, "//depot/a", "1.1", DmtActBranch);
  // The shelved row reads the same archive 1.1 but is not among the rows to convert. d is still
  // the last row, yet it must not delete, so its flags are 0 0 where they were 0 1.
  PutRow(dm->Tables(), kDmtTabRevsh, shelved);
  std::vector<std::string> rows = Rows("//depot/a", "+C", 1);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(rows[0].size() - 3), "1 0");
  EXPECT_EQ(rows[3].substr(rows[3].size() - 3), "0 0");
}

TEST_F(RetypeProc, ACopyTheArchiveMapMissesStillKeepsTheArchive) {
  // b is a lazy copy of a, but no archive map line says so.
  Put(Rev("//depot/a", 1, "//depot/a", "1.1"));
  // With b covered by the argument, its row comes last and deletes the old archive. When a is
  // named alone, b gets no row, so deleteOld stays 0; otherwise b would point at an archive that
  // is gone.
  Put(Rev("//depot/b", 1, "//depot/a", "1.1", DmtActBranch));
  std::vector<std::string> rows = Rows("//depot/...", "+C", 1);
  const std::string c = std::to_string(kFtStorageCompress);
  EXPECT_EQ(rows, (std::vector<std::string>{"//depot/a#1 //depot/a " + c + " 1 0",
                                            "//depot/b#1 //depot/a " + c + " 0 1"}));
  // Named alone, a is copied and its old archive kept for b.
  EXPECT_EQ(Rows("//depot/a", "+C", 1),
            std::vector<std::string>{"//depot/a#1 //depot/a " + c + " 1 0"});
}

TEST_F(RetypeProc, SpecArchivesMoveIntoTheirHashBuckets) {
  AddDepot("spec", kDmDepotSpec);
  PutRow(dm->Tables(), kDmtTabRevsx, Rev("//spec/client/abc", 1, "//spec/client/abc", "1.1"));
  const std::string f = std::to_string(kFtStorageFull);
  struct Case {
    // With 10 buckets the storage type stays the same but the path changes, so the single row both
    // copies and deletes. With 0 buckets neither changes and there is no row.
    const char* buckets;
    std::vector<std::string> want;
  } cases[] = {
      {"spec.hashbuckets=10", {"//spec/client/abc#1 //spec/client/4,d/abc " + f + " 1 1"}},
      {"spec.hashbuckets=0", {"//spec/... - no file(s) to retype.\n"}},
  };
  for (const Case& c : cases) {
    // The tunable is global to the process, so it is unset after the loop to keep the last value
    // from reaching other tests.
    qxtunable.Set(c.buckets);
    EXPECT_EQ(Rows("//spec/...", "+F", 1), c.want) << c.buckets;
  }
  qxtunable.Unset("spec.hashbuckets");

  StrBuf out;
  EXPECT_FALSE(DmpRetype::SpecArchivePath(StrRef("//spec/user/abc"), 10, out));
  // Bytes count as signed: a name past ASCII may give a negative bucket.
  ASSERT_TRUE(DmpRetype::SpecArchivePath(StrRef("//spec/job/\xe9"), 10, out));
  // 0xe9 as a signed byte is -23, and -23 % 10 is -3 in C++, where the remainder takes the sign of
  // the dividend.
  EXPECT_EQ(out, "//spec/job/-3,d/\xe9");
}

TEST_F(RetypeProc, SnapPicksTheLazyCopiesUnderTheArchivePath) {
  AddDepot("other", kDmDepotLocal);
  SharedArchive();
  // Its archive lies outside //depot, so this row shows whether the archive path filters: it is
  // listed without an archive argument and is the one match for //other/....
  Put(Rev("//depot/x", 1, "//other/x", "1.4"));
  Put(Rev("//depot/gone", 2, "//depot/a", "1.1", DmtActDelete));
  struct Case {
    const char* archive;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr,
       {"//depot/b#1 - copy from //depot/a 1.1\n", "//depot/c#1 - copy from //depot/a 1.1\n",
        "//depot/d#1 - copy from //depot/a 1.1\n", "//depot/gone#2 - copy from //depot/a 1.1\n",
        "//depot/x#1 - copy from //other/x 1.4\n"}},
      {"//other/...", {"//depot/x#1 - copy from //other/x 1.4\n"}},
  };
  for (const Case& c : cases) {
    Error e;
    Mapper("//depot/...", kDmAccessAdmin, kDmArgExact, "snap", mapper, &e);
    auto archive = std::make_unique<DmFileMapper>();
    archive->Init(dm.get(), env.get(), caller.get(), kDmAccessAdmin, &e);
    // Without an archive argument the mapper still covers //depot/..., but the flag passed to
    // DmpSnap is then false and the mapper must not filter, or //depot/x would be missing from the
    // first list.
    StrBuf a(c.archive ? c.archive : "//depot/...");
    archive->SetArg(&a, kDmArgNoRev1, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    DmpSnap p(mapper.get(), archive.get(), c.archive != nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> got;
    while (DmrRev* r = p.Next()) {
      Error m;
      DmpSnap::FormatRow(*r, &m);
      got.push_back(Messages(m));
    }
    EXPECT_EQ(got, c.want);
  }
  // A snapped revision owns its archive: the archive file becomes its own path, and the archive
  // revision becomes 1.3, where Rev() has put 3 in both the revision and the change.
  DmrRev own = DmpSnap::Snapped(Rev("//depot/b", 3, "//depot/a", "1.1"));
  EXPECT_EQ(own.REafile, "//depot/b");
  EXPECT_EQ(own.REarev, "1.3");
  EXPECT_EQ(own.REalazy, 0);
}

}  // namespace
