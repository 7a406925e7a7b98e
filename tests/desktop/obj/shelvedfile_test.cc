// Shelved files: their first state, fstat and shelf-row updates (what is
// kept, what is replaced), names and texts, the refresh command by server
// level, and which actions have depot history without asking.

#include <gtest/gtest.h>

#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Every row also carries a moved path and an unresolved mark, so a test that wants them gone has
// to overwrite them, as the second fstat does below.
Op::Fstat Row(int have, Op::FileOpenAction action, const char* type, qint64 size, const char* digest) {
  Op::Fstat r;
  r.haveRevision = have;
  r.openAction = action;
  r.fileType = Op::VostrellFiletype(type);
  r.depotSize = size;
  r.depotDigest = digest;
  r.movedPath = "//depot/moved.c";
  r.unresolved = true;
  return r;
}

TEST(ShelvedFileTest, ANewShelvedFileKnowsNothing) {
  FormStore store;
  Ptr<Obj::ShelvedFile> f = store.stash->createShelveFile("//depot/dir/file.txt", "12");
  ASSERT_TRUE(f);
  // An unknown size is -1, which keeps it apart from a size of zero, while an unknown revision is
  // 0.
  EXPECT_EQ(f->size(), -1);
  EXPECT_EQ(f->revision(), 0u);
  EXPECT_EQ(f->openAction(), Op::FileAction_None);
  EXPECT_EQ(f->vostrellFiletype().type(), Op::VostrellFiletype::None);
  EXPECT_EQ(f->resolveStatus(), "");
  EXPECT_EQ(f->pendingChange(), 12u);
  EXPECT_EQ(f->name(), "file.txt");
  EXPECT_EQ(f->extension(), "txt");
  EXPECT_EQ(f->parentDirectoryPath(), "//depot/dir");
  // The path sent to the server carries the change as "@=12", which names the content shelved in
  // change 12 rather than a submitted revision.
  EXPECT_EQ(f->qxPath().unescapedPath(), "//depot/dir/file.txt@=12");
  EXPECT_TRUE(f->isInDepot());
}

TEST(ShelvedFileTest, ASecondFstatKeepsWhatIsKnownAndReplacesTheRest) {
  FormStore store;
  Ptr<Obj::ShelvedFile> f = store.stash->createShelveFile("//depot/a.c", "12");
  f->update(Row(3, Op::FileAction_Edit, "text", 0, "D1"));
  // A size of 0 in an fstat does not count as known, so the size stays -1 and the next row can
  // still supply 10.
  EXPECT_EQ(f->size(), -1);
  f->update(Row(3, Op::FileAction_Edit, "text", 10, "D1"));
  EXPECT_TRUE(f->isValid());
  // Differs from the first row in revision, action, type, size and digest, so each check below
  // tells a kept value from a replaced one.
  Op::Fstat second = Row(4, Op::FileAction_Delete, "binary", 20, "D2");
  second.movedPath = "";
  second.unresolved = false;
  second.resolved = true;
  f->update(second);
  // Type, size and digest are set once and then kept; revision, action, moved path and resolve
  // state follow the latest fstat. The texts below therefore join the new revision 4 with the old
  // type "text".
  EXPECT_EQ(f->fileType(), "text");
  EXPECT_EQ(f->size(), 10);
  EXPECT_EQ(f->digest(), "D1");
  EXPECT_EQ(f->revision(), 4u);
  EXPECT_EQ(f->openAction(), Op::FileAction_Delete);
  EXPECT_EQ(f->movedPath(), "");
  EXPECT_EQ(f->resolveStatus(), "resolved");
  EXPECT_EQ(f->pathSourceRev(), "//depot/a.c #4");
  EXPECT_EQ(f->pathSourceRevType(), "//depot/a.c #4 <text>");
}

TEST(ShelvedFileTest, ShelfRowsBySuffixAndWithout) {
  FormStore store;
  Ptr<Obj::ShelvedFile> f = store.stash->createShelveFile("//depot/a.c", "12");
  // With index 1 the fields are read under names that end in "1"; with -1, further down, they are
  // read without a suffix.
  f->update(FormStore::Row({{"rev1", "3"}, {"action1", "add"}, {"type1", "text"}, {"digest1", "D"},
                            {"fileSize1", "3000000000"}}),
            1);
  EXPECT_EQ(f->revision(), 3u);
  EXPECT_EQ(f->openAction(), Op::FileAction_Add);
  // The size is above 2147483647, so it would not survive a signed 32-bit integer on the way.
  EXPECT_EQ(f->size(), 3000000000LL);
  f->update(FormStore::Row({{"rev", "5"}, {"action", "edit"}}), -1);
  EXPECT_EQ(f->revision(), 5u);
  // A shelf row without a digest clears the old one, whereas a missing size leaves the known size
  // alone.
  EXPECT_EQ(f->digest(), "");
  EXPECT_EQ(f->size(), 3000000000LL);
}

TEST(ShelvedFileTest, TheRefreshIsOneFstatOfTheShelfByLevel) {
  for (int level : {27, 28}) {
    FormStore store(true, level);
    Ptr<Obj::ShelvedFile> f = store.stash->createShelveFile("//depot/x", "1234");
    // Drops what the setup sent, so that the comparison sees the commands of the refresh alone.
    store.context.records.clear();
    f->validate(store.stash.get(), -1, true);
    store.context.deliver();
    // Levels 27 and 28 lie on either side of the change: -Rs is sent from 28 on.
    EXPECT_EQ(store.commands("fstat"),
              QStringList{level >= 28 ? "fstat -Op -Rs -e 1234 //depot/x" : "fstat -Op -e 1234 //depot/x"});
  }
}

TEST(ShelvedFileTest, OnlyAddsAndBranchesAskTheFileForDepotHistory) {
  FormStore store;
  Ptr<Obj::ShelvedFile> f = store.stash->createShelveFile("//depot/h.c", "12");
  const struct {
    const char* action;
    bool history;
  } cases[] = {{"edit", true},  {"delete", true}, {"integrate", true}, {"archive", true},
               {"purge", true}, {"move/delete", true}, {"add", false}, {"branch", false}};
  for (const auto& c : cases) {
    // One object runs through all the cases, as a shelf row replaces the action each time.
    f->update(FormStore::Row({{"action", c.action}}), -1);
    EXPECT_EQ(f->hasDepotHistory(store.stash.get()), c.history) << c.action;
  }
  // The file object answers for an add once it is in the depot.
  Ptr<Obj::File> file = store.stash->createFile("//depot/h.c");
  // The state is set by hand, and the file is marked valid so that its answer counts as known.
  file->state()->disposition = Op::FileDisp_InDepot;
  file->markValid(true);
  // The shelved file still carries "branch" from the last case of the loop. That case was false a
  // moment ago, so the true answer now comes from the file object.
  EXPECT_TRUE(f->hasDepotHistory(store.stash.get()));
}

}  // namespace
