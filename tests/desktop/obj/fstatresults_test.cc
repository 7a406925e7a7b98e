// The file manager's receiving half: fstat rows and refusals become shared
// or separate records of the two faces, file objects and revisions; filelog
// and revision fstat rows fill revisions.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Feeds rows and errors to the file manager by emitting the signals of operations that the manager
// created itself, so these helpers run no command. Row builds a plain fstat row, row and message
// hand their input over, and the tests then look in the stash for the files and revisions that
// came of it. The filelog test is the exception: it schedules work and lets the fake context
// answer a scripted command.
struct ResultStore : FormStore {
  ResultStore() : FormStore(true, 31, false) {}
  Obj::FileManager* fm() { return stash->fileManager(); }
  // Delivers one row as an fstat of local (or depot) paths would.
  void row(const Op::Fstat& r, bool depotPaths = false) {
    // The operation is never scheduled. It serves as the sender of one signal and is deleted on
    // return, so whatever the manager does with the row has to happen during the emit; the tests
    // read the result right after.
    std::unique_ptr<Op::Operation> op(fm()->createFstatOperation(depotPaths));
    emit op->fstatData(*op, r);
  }
  void message(const ErrorId& id, const QString& path) {
    std::unique_ptr<Op::Operation> op(fm()->createFstatOperation(false));
    Error e;
    // A named value keeps the UTF-8 bytes alive until the function ends; a pointer into a
    // temporary would dangle before the message is emitted.
    const QByteArray p = path.toUtf8();
    e.Set(id) << p.constData();
    emit op->message(*op, Op::Message(&e, StringTranslator()));
  }
  // The defaults describe a file in the depot whose last action was an edit, with size 7 and
  // digest "D1". Tests pass 0 for a have or head revision that the row lacks and overwrite only
  // the fields they are about.
  static Op::Fstat Row(const QString& depot, const QString& local, int have, int head) {
    Op::Fstat r;
    r.disposition = Op::FileDisp_InDepot;
    r.depotPath = depot;
    r.localPath = local;
    r.haveRevision = have;
    r.headRevision = head;
    r.headAction = Op::FileAction_Edit;
    r.depotSize = 7;
    r.depotDigest = "D1";
    return r;
  }
};

TEST(FstatResultsTest, ASyncedFileGivesBothFacesOneRecordAnUntrackedOneTwo) {
  ResultStore store;
  store.row(ResultStore::Row("//depot/a.c", "/ws/a.c", 2, 3));
  Ptr<Obj::File> depot = store.stash->findFile("//depot/a.c");
  Ptr<Obj::File> local = store.stash->findFile("/ws/a.c");
  ASSERT_TRUE(depot && local);
  EXPECT_TRUE(depot->isSameFile(local));
  EXPECT_TRUE(depot->isValid());
  EXPECT_EQ(local->haveRevision(), 2u);
  EXPECT_TRUE(local->hasRunFstat());

  Ptr<Obj::File> ownLocal = store.stash->createFile("/ws/b.c");
  Ptr<Obj::File> ownDepot = store.stash->createFile("//depot/b.c");
  // A marker on the local file's own record. The row below has a have revision of 0, so the two
  // faces stay separate: the depot file takes head revision 4 and the marker survives.
  ownLocal->state()->clientPath = "kept";
  store.row(ResultStore::Row("//depot/b.c", "/ws/b.c", 0, 4));
  EXPECT_FALSE(ownDepot->isSameFile(ownLocal));
  EXPECT_EQ(ownDepot->headRevision(), 4u);
  EXPECT_EQ(ownLocal->state()->clientPath, "kept");
}

TEST(FstatResultsTest, DeletedOrMovedAwayFilesAndDepotQueriesMakeNoLocalObject) {
  ResultStore store;
  Op::Fstat deleted = ResultStore::Row("//depot/d.c", "/ws/d.c", 0, 2);
  deleted.headAction = Op::FileAction_Delete;
  Op::Fstat moved = ResultStore::Row("//depot/m.c", "/ws/m.c", 1, 1);
  moved.openAction = Op::FileAction_MoveDelete;
  // The depot files exist before their rows arrive; what is tested is that no object appears for
  // the local paths.
  store.stash->createFile("//depot/d.c");
  store.stash->createFile("//depot/m.c");
  store.row(deleted);
  store.row(moved);
  // This row is neither deleted nor moved and has a have revision, so the depotPaths flag alone
  // accounts for the missing local object.
  store.row(ResultStore::Row("//depot/n.c", "/ws/n.c", 1, 1), true);
  for (const char* local : {"/ws/d.c", "/ws/m.c", "/ws/n.c"}) EXPECT_FALSE(store.stash->findFile(local)) << local;
  EXPECT_TRUE(store.stash->findFile("//depot/n.c"));
}

TEST(FstatResultsTest, ARowWithoutAHeadChangesOnlyTheDisposition) {
  ResultStore store;
  store.row(ResultStore::Row("//depot/a.c", "/ws/a.c", 2, 3));
  Ptr<Obj::File> depot = store.stash->findFile("//depot/a.c");
  // Have revision 5 but head 0. The disposition and the have revision are taken from such a row,
  // while head 3 and digest "D1" stay as the first row left them, although this row carries
  // another digest.
  Op::Fstat partial = ResultStore::Row("//depot/a.c", "/ws/a.c", 5, 0);
  partial.disposition = Op::FileDisp_NotMapped;
  partial.depotDigest = "OTHER";
  store.row(partial);
  EXPECT_EQ(depot->disposition(), Op::FileDisp_NotMapped);
  EXPECT_EQ(depot->haveRevision(), 5u);
  EXPECT_EQ(depot->headRevision(), 3u);
  EXPECT_EQ(depot->depotDigest(), "D1");
}

TEST(FstatResultsTest, ANewHaveRevisionTakesTheSizeAndDigest) {
  ResultStore store;
  store.row(ResultStore::Row("//depot/a.c", "/ws/a.c", 3, 3));
  Op::Fstat older = ResultStore::Row("//depot/a.c", "/ws/a.c", 2, 3);
  // Larger than 2147483647, so the size survives only if it is kept in 64 bits all the way. The
  // have revision drops from 3 to 2 while the head stays at 3, and the size and digest are
  // expected on revision 2.
  older.depotSize = 3000000000LL;
  older.depotDigest = "HAVE2";
  store.row(older);
  Ptr<Obj::FileRevision> have = store.stash->findFileRevision("//depot/a.c", "2");
  ASSERT_TRUE(have);
  EXPECT_EQ(have->size(), 3000000000LL);
  EXPECT_EQ(have->digest(), "HAVE2");
}

TEST(FstatResultsTest, RefusalsMarkAKnownLocalFileValidAndMaybeUnmapped) {
  for (bool view : {false, true}) {
    ResultStore store;
    Ptr<Obj::File> local = store.stash->createFile("/ws/x.c");
    Obj::FileState* before = local->state();
    before->clientPath = "kept";
    before->disposition = Op::FileDisp_Unknown;
    // Starts out invalid, so the valid state expected below can only come from the message.
    local->markValid(false);
    store.message(view ? MsgDm::ExVIEW : MsgDm::ExFILE, "/ws/x.c");
    EXPECT_TRUE(local->isValid()) << view;
    EXPECT_TRUE(local->hasRunFstat());
    // ExVIEW turns the disposition into not mapped, while ExFILE must leave the unknown one set
    // above. Comparing with the loop variable checks both.
    EXPECT_EQ(local->disposition() == Op::FileDisp_NotMapped, view);
    // The same record has to be updated in place: a fresh one would lose the client path.
    EXPECT_EQ(local->state(), before);
    EXPECT_EQ(before->clientPath, "kept");
  }
  // A client-syntax path under the root names the local file.
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ResultStore store;
  store.workspace(root.path());
  Ptr<Obj::File> local = store.stash->createFile(root.path() + "/sub/y.c");
  local->markValid(false);
  store.message(MsgDm::ExFILE, "//ws/sub/y.c");
  EXPECT_TRUE(local->isValid());
}

TEST(FstatResultsTest, FilelogRowsFillTheirRevisionsAndTheRestAreValidAtTheEnd) {
  ResultStore store;
  Obj::FileManager* fm = store.fm();
  Ptr<Obj::FileRevision> unfilled = store.stash->createFileRevision("//depot/z.c#1");
  fm->scheduleRevisionUpdate(unfilled);
  ASSERT_TRUE(fm->doAllWork());
  FakeContext::Answer log;
  // The answer is about //depot/a.c although z.c#1 was asked for. The number in a key is only a
  // position: rev0 is revision 3 with change 30, rev2 is revision 1 with change 10. So a.c gains
  // three revisions, and z.c#1, which no row fills, must still be valid once the command has
  // ended.
  log.rows << FormStore::Row({{"depotFile", "//depot/a.c"},
                              {"rev0", "3"}, {"change0", "30"},
                              {"rev1", "2"}, {"change1", "20"},
                              {"rev2", "1"}, {"change2", "10"}});
  store.context.script("filelog -l -m 1 //depot/z.c#1", log);
  fm->scheduleRevisionUpdate(unfilled);
  store.context.records.clear();
  ASSERT_TRUE(fm->doAllWork());
  store.context.deliver();
  for (int rev = 1; rev <= 3; ++rev) {
    Ptr<Obj::FileRevision> r = store.stash->findFileRevision("//depot/a.c", QString::number(rev));
    ASSERT_TRUE(r) << rev;
    EXPECT_EQ(r->change(), static_cast<unsigned long>(rev * 10));
    EXPECT_TRUE(r->isValid());
  }
  EXPECT_TRUE(unfilled->isValid());
}

TEST(FstatResultsTest, ARevisionRowOfTheHaveRevisionSizesTheFile) {
  ResultStore store;
  Op::Fstat first = ResultStore::Row("//depot/a.c", "/ws/a.c", 2, 3);
  first.depotSize = 22;
  store.row(first);
  Ptr<Obj::File> depot = store.stash->findFile("//depot/a.c");
  // A planted value that shows when the size is written. The head row for revision 3 must leave it
  // at 7 and put its 33 on that revision only.
  depot->state()->depotSize = 7;
  std::unique_ptr<Op::Operation> op(store.fm()->createRevisionFstatOperation());
  Op::Fstat head = ResultStore::Row("//depot/a.c", "", 0, 3);
  head.depotSize = 33;
  emit op->fstatData(*op, head);
  EXPECT_EQ(depot->state()->depotSize, 7);
  EXPECT_EQ(store.stash->findFileRevision("//depot/a.c", "3")->size(), 33);
  // This row carries the default size 7, so the 22 expected afterwards is not its own: it is the
  // size that the first row brought along with have revision 2.
  Op::Fstat have = ResultStore::Row("//depot/a.c", "", 0, 2);
  emit op->fstatData(*op, have);
  EXPECT_EQ(depot->state()->depotSize, 22);
}

TEST(FstatResultsTest, RowsAfterShutdownAreIgnored) {
  ResultStore store;
  // Shut down before the row is emitted. The same kind of row makes a local file in the first
  // test, so its absence here is due to the shutdown.
  store.context.shutdown(1000);
  store.row(ResultStore::Row("//depot/late.c", "/ws/late.c", 1, 1));
  EXPECT_FALSE(store.stash->findFile("/ws/late.c"));
}

}  // namespace
