// File state records: which file commands apply, when a file needs a sync,
// and what a local state takes from the file system.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "desktop/obj/filestate.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Obj::FileState;

// Checks plain records without a server: the command bits a file state computes, its answer to
// whether it needs a sync, and what a local state reads from disk. InDepot builds a depot file
// from its open action and revisions, and Mask computes the bits on a copy, so one state can be
// tried with and without a client, or under several permissions. The masks are compared as bare
// numbers, so a change to a bit's value shows up here.
FileState InDepot(Op::FileOpenAction open, quint32 have, quint32 head,
                  Op::FileOpenAction headAction = Op::FileAction_Edit) {
  // Locks are not set here and keep their defaults; the tests that need one set it on the result.
  FileState s;
  s.disposition = Op::FileDisp_InDepot;
  s.depotPath = QStringLiteral("//depot/a.c");
  s.openAction = open;
  s.haveRevision = have;
  s.headRevision = head;
  s.headAction = headAction;
  return s;
}

// Takes the state by value because computeActions writes actionMask into the record it is called
// on. The defaults are an empty local file and write permission.
quint32 Mask(FileState s, bool client, long long localSize = 0,
             Op::MaxPerm perm = Op::MaxPermWrite) {
  s.computeActions(client, false, perm, 40, localSize);
  return s.actionMask;
}

}  // namespace

TEST(FileStateActionsTest, MasksByDispositionAndClient) {
  FileState unmapped;
  unmapped.disposition = Op::FileDisp_NotMapped;
  FileState localOnly;
  localOnly.disposition = Op::FileDisp_NotInDepot;
  const FileState deleted = InDepot(Op::FileAction_None, 0, 2, Op::FileAction_Delete);
  // Open and up to date, so it would offer plenty of commands; the expected mask of 0 comes from
  // the disposition set on the next line.
  FileState unknown = InDepot(Op::FileAction_Edit, 1, 1);
  unknown.disposition = Op::FileDisp_Unknown;

  const struct {
    const char* what;
    FileState state;
    long long localSize;
    quint32 withClient;
    quint32 without;
  } cases[] = {
      {"unmapped, no have revision", unmapped, 0, 0x5C00, 0x5800},
      {"local only", localOnly, 0, 0x10001, 0x10000},
      {"deleted at head, 10-byte local file", deleted, 10, 0x25C01, 0x25800},
      {"deleted at head, empty local file", deleted, 0, 0x25C00, 0x25800},
      {"unknown disposition", unknown, 10, 0, 0},
  };
  // A client adds bits: 0x5800 becomes 0x5C00 for the unmapped file. For the file deleted at head
  // the local size counts too, but only with a client: 10 bytes give 0x25C01, an empty file
  // 0x25C00, and without a client both give 0x25800.
  for (const auto& c : cases) {
    EXPECT_EQ(Mask(c.state, true, c.localSize), c.withClient) << c.what;
    EXPECT_EQ(Mask(c.state, false, c.localSize), c.without) << c.what;
  }
}

TEST(FileStateActionsTest, OpenForEditCurrentAndUnlocked) {
  // The parts add up to 0x27E68. Comparing the whole mask makes an extra bit fail as surely as a
  // missing one.
  EXPECT_EQ(Mask(InDepot(Op::FileAction_Edit, 3, 3), true),
            0x200u | 0x2000u | 0x5800u | 0x20400u | 0x60u | 0x8u);
}

TEST(FileStateActionsTest, LocksDecideTheLockAndUnlockBits) {
  FileState integrating = InDepot(Op::FileAction_Integrate, 3, 3);
  // Holding the lock ourselves swaps the two lock bits: unlock, 0x10, is offered and lock, 0x8, is
  // not.
  integrating.ourLock = true;
  const quint32 mine = Mask(integrating, true);
  EXPECT_TRUE(mine & 0x4);
  EXPECT_TRUE(mine & 0x10);
  EXPECT_FALSE(mine & 0x8);

  FileState lockedElsewhere = InDepot(Op::FileAction_None, 3, 3);
  // With the lock held by someone else, the unlock bit depends on the permission: super and admin
  // get it, review and write do not.
  lockedElsewhere.otherLock = true;
  const struct {
    Op::MaxPerm perm;
    bool mayUnlock;
  } perms[] = {{Op::MaxPermSuper, true}, {Op::MaxPermAdmin, true},
               {Op::MaxPermReview, false}, {Op::MaxPermWrite, false}};
  for (const auto& p : perms)
    EXPECT_EQ((Mask(lockedElsewhere, true, 0, p.perm) & 0x10) != 0, p.mayUnlock) << p.perm;
}

TEST(FileStateActionsTest, AnotherUsersOpenInThisWorkspaceOffersOnlyMoving) {
  FileState s = InDepot(Op::FileAction_Edit, 3, 3);
  // Even super permission does not widen this mask. It comes to 0x7A40; compared with 0x27E68 for
  // one's own edit, 0x20400, 0x20 and 0x8 are gone.
  s.computeActions(true, true, Op::MaxPermSuper, 40, 0);
  EXPECT_EQ(s.actionMask, 0x200u | 0x2000u | 0x5800u | 0x40u);
}

TEST(FileStateTest, NeedsSync) {
  // Have 2 and head 3 would call for a sync, so the expected false is down to the disposition
  // alone.
  FileState localOnly = InDepot(Op::FileAction_None, 2, 3);
  localOnly.disposition = Op::FileDisp_NotInDepot;
  const struct {
    const char* what;
    FileState state;
    bool needs;
  } cases[] = {
      {"current", InDepot(Op::FileAction_None, 3, 3), false},
      {"behind", InDepot(Op::FileAction_None, 2, 3), true},
      {"open for add", InDepot(Op::FileAction_Add, 2, 3), false},
      {"open for delete, no have", InDepot(Op::FileAction_Delete, 0, 3), false},
      {"deleted at head, no have", InDepot(Op::FileAction_None, 0, 3, Op::FileAction_Delete), false},
      {"not in depot", localOnly, false},
  };
  // Being behind is not enough: a file open for add at 2 of 3 needs no sync. With no have
  // revision, neither an open delete nor a delete at head leaves anything to fetch.
  for (const auto& c : cases) EXPECT_EQ(c.state.needsSync(), c.needs) << c.what;
}

TEST(LocalStateTest, AFolderChangesOnlyTheSizeAndADepotPathNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("notes.txt"));
  ASSERT_TRUE(WriteFile(file, "0123456789"));

  Obj::LocalState state;
  state.updateLocalState(file);
  EXPECT_EQ(state.size, 10);
  EXPECT_EQ(state.name, QStringLiteral("notes.txt"));
  EXPECT_TRUE(state.isWritable);
  EXPECT_FALSE(state.kind.isEmpty());

  // The same record is reused on purpose: the later calls must leave the values read from
  // notes.txt standing, and this copy is what they are compared with.
  const Obj::LocalState before = state;
  state.updateLocalState(QStringLiteral("//depot/notes.txt"));
  state.updateLocalState(QString());
  EXPECT_EQ(state.size, 10);
  // A folder sets the size to -1 and leaves the name, date and kind of the file read before.
  state.updateLocalState(dir.path());
  EXPECT_EQ(state.size, -1);
  EXPECT_EQ(state.name, before.name);
  EXPECT_EQ(state.modificationDate, before.modificationDate);
  EXPECT_EQ(state.kind, before.kind);

  // A dangling link is still a local file of its own.
  const QString link = dir.filePath(QStringLiteral("gone.lnk"));
  // The target does not exist, so a check that follows the link would report no file. The name
  // ends in .lnk because QFile::link makes a shortcut on Windows, which needs that ending.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), link));
  state.updateLocalState(link);
  EXPECT_TRUE(state.isSymLink);
  EXPECT_EQ(state.name, QStringLiteral("gone.lnk"));
}

TEST(FileStateTest, ACopyLeavesTheImageInformationBehind) {
  FileState s = InDepot(Op::FileAction_Edit, 1, 2);
  s.imageInfo.reset(new Obj::ImageInfo);
  s.otherList.push_back({QStringLiteral("bob@ws"), QStringLiteral("edit"), QStringLiteral("default")});
  FileState copy(s);
  EXPECT_EQ(copy.imageInfo, nullptr);
  EXPECT_EQ(copy.otherList.size(), 1u);
  EXPECT_EQ(copy.headRevision, 2u);
  // The reference count belongs to the object and not to its contents, so a copy starts at 0.
  EXPECT_EQ(copy.refCount(), 0);
}
