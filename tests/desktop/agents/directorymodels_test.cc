// The folder tree models against the fake context, each under Qt's model
// tester: the anchor row, a listing through the agent, parents before
// subfolders, collection of collapsed folders on the model's clock, failed
// listings, settings passed to the agent, cache clearing, and the light
// model's child lists.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Checks the models from outside, through rows, signals and the commands the fake context
// recorded. Most tests script an answer for a "dirs" command, set an anchor, expand an index and
// compare display texts; the local folder test reads a real temporary directory instead. The
// anchor must be set before there is an index to expand, and a spy must exist before the call
// whose signal it counts. Where a folder has not been listed, its one child row is the updating
// text, so that text stands for "not listed" throughout.
const char kUpdating[] = "Updating...";

// One tagged row as a "dirs" answer carries it: a single "dir" field with the full path. The model
// shows just the last part, so "//depot/a" becomes the row "a".
Op::TagDict Dir(const QString& path) { return FormStore::Row({{"dir", path}}); }

// The display texts of the rows under parent.
QStringList Rows(const QAbstractItemModel& m, const QModelIndex& parent) {
  QStringList out;
  // Reads column 0 alone and keeps the model's row order, so a caller for whom the order is not
  // fixed sorts the result first.
  for (int r = 0; r < m.rowCount(parent); ++r) out << m.data(m.index(r, 0, parent), Qt::DisplayRole).toString();
  return out;
}

// The first row under parent whose text is name.
QModelIndex Row(const QAbstractItemModel& m, const QModelIndex& parent, const QString& name) {
  for (int r = 0; r < m.rowCount(parent); ++r)
    if (m.data(m.index(r, 0, parent), Qt::DisplayRole).toString() == name) return m.index(r, 0, parent);
  // Without a match the index is invalid, which a model takes as the root. Rows() on it would then
  // give the anchor's text, "//depot", and not a folder's children, so a comparison with the
  // updating row still fails.
  return QModelIndex();
}

// A model over a fake store, watched by Qt's tester for its whole life. The member order matters:
// the model is built from the store's stash and the tester from the model, and destruction runs
// the other way, so neither is left pointing at something gone.
template <class Model>
struct Tree {
  explicit Tree(Core::PathSyntax syntax = Core::DepotPathSyntax) : store(true, 31, false), model(store.stash.get(), Obj::ShowDirs) {
    model.setUpdatingText(kUpdating);
    model.setListType(syntax);
  }
  // Lists the folder of the index through the agent; whether it ended.
  bool expand(const QModelIndex& index) {
    // The spy is connected before the refresh, so a done signal sent during the call itself is
    // counted too. True means that the listing ended, not that it succeeded: the failed listing
    // below also returns true.
    QSignalSpy done(model.listAgent(), &Obj::DirectoryListAgent::done);
    model.refreshItem(index);
    return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000);
  }
  FormStore store;
  Model model;
  // Fatal mode ends the process at the first broken model rule, such as a wrong parent or an
  // unannounced row change, so the tests need no checks of their own for these.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST(DirectoryTreeModelTest, TheAnchorIsOneRowWhoseFolderIsListedWhenAsked) {
  Tree<Obj::DirectoryTreeModel> t;
  t.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/b"), Dir("//depot/a")}, {}});
  t.model.setAnchor("//depot");
  ASSERT_EQ(Rows(t.model, QModelIndex()), QStringList({"//depot"}));
  const QModelIndex anchor = t.model.anchorIndex();
  ASSERT_EQ(anchor, t.model.index(0, 0));
  EXPECT_EQ(Rows(t.model, anchor), QStringList({kUpdating}));
  EXPECT_TRUE(t.store.commands("dirs").isEmpty()) << "nothing is listed before it is asked for";

  QSignalSpy updated(&t.model, &Obj::DirectoryTreeModel::updateDone);
  ASSERT_TRUE(t.expand(anchor));
  EXPECT_EQ(t.store.commands("dirs"), QStringList({"dirs //depot/*"}));
  QStringList children = Rows(t.model, anchor);
  // The answer names b before a; sorting keeps the check free of the order in which rows are
  // inserted.
  children.sort();
  EXPECT_EQ(children, QStringList({"a", "b"}));
  EXPECT_EQ(updated.size(), 1);
  // Each new folder shows an expander before it is listed.
  EXPECT_EQ(Rows(t.model, Row(t.model, anchor, "a")), QStringList({kUpdating}));

  // Listing again adds nothing and removes what the server no longer has.
  t.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {}});
  // The second answer lacks b, so the rows go from a and b to a alone, with a not doubled.
  ASSERT_TRUE(t.expand(anchor));
  EXPECT_EQ(Rows(t.model, anchor), QStringList({"a"}));
}

TEST(DirectoryTreeModelTest, AdditionsForAFolderAndItsSubfolderAreAppliedParentFirst) {
  Tree<Obj::DirectoryTreeModel> t;
  t.model.setAnchor("//depot");
  Obj::Stash* s = t.store.stash.get();
  // The entry tree holds the addresses of these child tables, so the tables are named locals that
  // outlive the addTree call.
  Obj::ChildTable underA{{"//depot/a/b", Ptr<Obj::FileSpec>(s->createDirectory("//depot/a/b").get())}};
  Obj::ChildTable underB{{"//depot/a/b/c", Ptr<Obj::FileSpec>(s->createDirectory("//depot/a/b/c").get())}};
  Obj::ChildTable underAnchor{{"//depot/a", Ptr<Obj::FileSpec>(s->createDirectory("//depot/a").get())}};
  // The deepest folder is written first on purpose. Row "c" needs "b" and "b" needs "a", so the
  // model has to apply "//depot", then "//depot/a", then "//depot/a/b" for all three rows to
  // appear.
  Obj::EntryTree entries{{"//depot/a/b", &underB}, {"//depot/a", &underA}, {"//depot", &underAnchor}};
  t.model.addTree(entries);
  const QModelIndex a = Row(t.model, t.model.anchorIndex(), "a");
  ASSERT_TRUE(a.isValid());
  EXPECT_EQ(Rows(t.model, t.model.anchorIndex()), QStringList({"a"}));
  EXPECT_EQ(Rows(t.model, a), QStringList({"b"})) << "a listed folder keeps no updating row";
  EXPECT_EQ(Rows(t.model, Row(t.model, a, "b")), QStringList({"c"}));
  // A folder outside the anchor gets no row.
  Obj::ChildTable elsewhere{{"//other/x", Ptr<Obj::FileSpec>(s->createDirectory("//other/x").get())}};
  t.model.addTree(Obj::EntryTree{{"//other", &elsewhere}});
  EXPECT_EQ(t.model.rowCount(), 1);
  EXPECT_FALSE(t.model.ensureDir(s->createDirectory("//other/x")).isValid());
}

template <class Model>
void CollectsOnlyAfterFiveMinutes() {
  Tree<Model> t;
  ManualClock clock;
  t.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {}});
  t.model.setAnchor("//depot");
  const QModelIndex anchor = t.model.anchorIndex();
  ASSERT_TRUE(t.expand(anchor));
  ASSERT_EQ(Rows(t.model, anchor), QStringList({"a"}));
  const QModelIndex a = t.model.index(0, 0, anchor);
  // Folder a has no collapse stamp, so even ten times the delay does not make it collectable.
  EXPECT_FALSE(t.model.collectItem(a, clock.now + 10 * Obj::DirectoryTreeModel::kCollectAfterMs))
      << "never collapsed";
  // Stamps the anchor as collapsed now, which is why clock.now read just after it serves as the
  // start of the count.
  t.model.updateTimeStamp(anchor);
  const qint64 stamp = clock.now;
  const struct {
    qint64 offset;
    // The limit is inclusive: five minutes are 300000 ms, so an age of 299999 keeps the rows and
    // 300000 collects them. The collecting case must stay last, since it takes the rows away.
    bool collected;
  } cases[] = {{0, false}, {299999, false}, {300000, true}};
  for (const auto& c : cases) EXPECT_EQ(t.model.collectItem(anchor, stamp + c.offset), c.collected) << c.offset;
  EXPECT_EQ(Rows(t.model, anchor), QStringList({kUpdating}));
  // Collection also drops the agent's entry for the folder.
  EXPECT_FALSE(t.model.listAgent()->masterEntries().contains("//depot"));
  // The next expansion lists the folder afresh.
  ASSERT_TRUE(t.expand(anchor));
  EXPECT_EQ(Rows(t.model, anchor), QStringList({"a"}));
  // Two in all: the listing before the collection and the one after it.
  EXPECT_EQ(t.store.commands("dirs").size(), 2);
}

TEST(DirectoryTreeModelTest, AFolderIsCollectedFiveMinutesAfterItsCollapse) {
  CollectsOnlyAfterFiveMinutes<Obj::DirectoryTreeModel>();
}

TEST(LightDirectoryModelTest, AFolderIsCollectedFiveMinutesAfterItsCollapse) {
  CollectsOnlyAfterFiveMinutes<Obj::LightDirectoryModel>();
}

TEST(DirectoryTreeModelTest, AFailedListingKeepsTheRowsAndSettingsReachTheAgent) {
  Tree<Obj::DirectoryTreeModel> t;
  // The model's setting is translated for the agent: mapped folders only becomes the client
  // restriction, all folders becomes none.
  t.model.setShowsUnmapped(Obj::ShowMappedOnly);
  EXPECT_EQ(t.model.listAgent()->restrictType(), Obj::DirsRestrict_Client);
  EXPECT_FALSE(t.model.showsUnmapped());
  t.model.setShowsUnmapped(Obj::ShowAllDirs);
  EXPECT_EQ(t.model.listAgent()->restrictType(), Obj::DirsRestrict_None);

  // The answer holds a row as well as an error. The error decides: folder a is not shown,
  // updateDone is not sent and the updating row stays, so the folder can be expanded again.
  t.store.context.script("dirs //depot/*",
                         FakeContext::Answer{{Dir("//depot/a")}, {FakeContext::Failure("no such folder")}});
  t.model.setAnchor("//depot");
  QSignalSpy updated(&t.model, &Obj::DirectoryTreeModel::updateDone);
  ASSERT_TRUE(t.expand(t.model.anchorIndex()));
  EXPECT_TRUE(updated.isEmpty());
  EXPECT_EQ(Rows(t.model, t.model.anchorIndex()), QStringList({kUpdating}));

  t.store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a")}, {}});
  ASSERT_TRUE(t.expand(t.model.anchorIndex()));
  ASSERT_EQ(Rows(t.model, t.model.anchorIndex()), QStringList({"a"}));
  // Makes the later emptiness check mean something: the entries are there until the list type
  // changes.
  ASSERT_FALSE(t.model.listAgent()->masterEntries().isEmpty());
  // A new path syntax empties the agent's entries but leaves the rows already shown.
  t.model.setListType(Core::ClientPathSyntax);
  EXPECT_EQ(Rows(t.model, t.model.anchorIndex()), QStringList({"a"}));
  EXPECT_TRUE(t.model.listAgent()->masterEntries().isEmpty());
}

TEST(DirectoryTreeModelTest, ClearedCachesResetTheTreesTheyConcern) {
  // A depot tree resets when depot data is cleared, a local tree when workspace data is, and a
  // client tree on either.
  const struct {
    Core::PathSyntax syntax;
    bool depot, workspace, reset;
  } cases[] = {
      {Core::DepotPathSyntax, false, true, false}, {Core::DepotPathSyntax, true, false, true},
      {Core::LocalPathSyntax, true, false, false}, {Core::LocalPathSyntax, false, true, true},
      {Core::ClientPathSyntax, true, false, true}, {Core::ClientPathSyntax, false, true, true},
  };
  for (const auto& c : cases) {
    Tree<Obj::DirectoryTreeModel> t(c.syntax);
    // The anchor has to suit the syntax: a path on disk for the local tree, a depot path for the
    // others.
    t.model.setAnchor(c.syntax == Core::LocalPathSyntax ? "/tmp" : "//depot");
    QSignalSpy updated(&t.model, &Obj::DirectoryTreeModel::updateDone);
    emit t.store.stash->fileManager()->dataCleared(c.depot, c.workspace);
    // A reset takes the anchor row too, hence 0 rows and not 1, and it reports itself with one
    // updateDone.
    EXPECT_EQ(t.model.rowCount(), c.reset ? 0 : 1) << c.syntax << c.depot;
    EXPECT_EQ(updated.size(), c.reset ? 1 : 0) << c.syntax << c.depot;
    EXPECT_EQ(t.model.clearedSinceSetAnchor(), c.reset);
  }
}

TEST(LightDirectoryModelTest, RowsAreChildListsWithAPlaceholderUntilListed) {
  Tree<Obj::LightDirectoryModel> t;
  t.store.context.script("dirs //depot/*",
                         FakeContext::Answer{{Dir("//depot/a"), Dir("//depot/b"), Dir("//depot/c")}, {}});
  t.model.setAnchor("//depot");
  Obj::Stash* s = t.store.stash.get();
  const Ptr<Obj::Directory> anchorDir = s->createDirectory("//depot");
  ASSERT_EQ(t.model.rowCount(), 1);
  const QModelIndex anchor = t.model.index(0, 0);
  EXPECT_EQ(t.model.data(anchor, Qt::DisplayRole).toString(), "//depot");
  EXPECT_EQ(t.model.data(t.model.index(0, 2), Qt::DisplayRole).toString(), "//depot") << "in every column";
  ASSERT_EQ(Rows(t.model, anchor), QStringList({kUpdating}));
  EXPECT_EQ(t.model.parent(t.model.index(0, 0, anchor)), anchor) << "the placeholder's parent";
  // The second argument is 2, yet the index comes back in column 0.
  const QModelIndex anchorAt2 = t.model.index(Ptr<Obj::Object>(anchorDir.get()), 2);
  EXPECT_EQ(anchorAt2.row(), 0);
  EXPECT_EQ(anchorAt2.column(), 0);

  ASSERT_TRUE(t.expand(anchor));
  ASSERT_EQ(t.model.rowCount(anchor), 3);
  // Named for its place: this is whichever folder the agent put second, not necessarily
  // "//depot/b".
  const QModelIndex b = t.model.index(1, 0, anchor);
  EXPECT_EQ(t.model.parent(b), anchor);
  EXPECT_EQ(Rows(t.model, b), QStringList({kUpdating}));

  // Removing rows 1 and 2 drops their lists and those below them. The
  // rows come in the agent's order, not sorted.
  const QStringList names = Rows(t.model, anchor);
  // Fetched while the rows still exist and held to the end, so the lookups after the removal use
  // live objects.
  const Ptr<Obj::Directory> first = s->createDirectory("//depot/" + names[1]);
  const Ptr<Obj::Directory> second = s->createDirectory("//depot/" + names[2]);
  const Ptr<Obj::Directory> below = s->createDirectory(first->path() + "/x");
  Obj::ChildTable underFirst{{below->path(), Ptr<Obj::FileSpec>(below.get())}};
  t.model.addTree(Obj::EntryTree{{first->path(), &underFirst}});
  // The list below the first folder must exist beforehand, or its absence after the removal would
  // prove nothing.
  ASSERT_TRUE(t.model.childLists().findChildList(below.get()));
  ASSERT_TRUE(t.model.removeRows(1, 2, anchor));
  EXPECT_EQ(Rows(t.model, anchor), QStringList({names[0]}));
  for (const auto& gone : {first, second, below})
    EXPECT_FALSE(t.model.childLists().findChildList(gone.get())) << gone->path().toStdString();

  // Removing the anchor row empties the model, child lists included.
  EXPECT_TRUE(t.model.removeRows(0, 1, QModelIndex()));
  EXPECT_EQ(t.model.rowCount(), 0);
  EXPECT_TRUE(t.model.childLists().empty());
}

}  // namespace

namespace {

TEST(DirectoryTreeModelTest, ALocalFolderIsReadFromDiskAndAGoneSubfolderLeaves) {
  // Declared before the tree, so the directory on disk outlives the model that reads it.
  QTemporaryDir disk;
  const QString root = disk.path();
  // Makes both a and a/inner; inner lies one level down and must not show up among the anchor's
  // rows.
  ASSERT_TRUE(QDir(root).mkpath("a/inner"));
  ASSERT_TRUE(QDir(root).mkpath("b"));
  Tree<Obj::DirectoryTreeModel> t(Core::LocalPathSyntax);
  t.model.setAnchor(root);
  const QModelIndex anchor = t.model.anchorIndex();
  ASSERT_TRUE(anchor.isValid());
  QSignalSpy updated(&t.model, &Obj::DirectoryTreeModel::updateDone);
  t.model.refreshItem(anchor);
  // Waits on the model's own signal and row count, as no listing command is sent for a local
  // folder.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !updated.isEmpty() && t.model.rowCount(anchor) == 2; }, 5000))
      << Rows(t.model, anchor).join(",").toStdString();
  QStringList names = Rows(t.model, anchor);
  names.sort();
  EXPECT_EQ(names, QStringList({"a", "b"})) << "the updating row goes even for the local anchor";
  EXPECT_TRUE(t.store.commands("dirs").isEmpty()) << "local folders are read, not asked for";

  // b goes on disk; the parent's next reading reports it removed.
  ASSERT_TRUE(QDir(root + "/b").removeRecursively());
  // Cleared so that the last check counts the second reading alone.
  updated.clear();
  t.model.refreshItem(anchor);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return t.model.rowCount(anchor) == 1; }, 5000));
  EXPECT_EQ(Rows(t.model, anchor), QStringList({"a"}));
  EXPECT_FALSE(updated.isEmpty());
}

}  // namespace

namespace {

TEST(LightDirectoryModelTest, AnUpdatedFileRepaintsItsRowFromTheFourthColumnOnce) {
  Tree<Obj::LightDirectoryModel> t;
  // Five columns, numbered 0 to 4, so a repaint from the fourth to the last covers 3 to 4.
  for (const char* title : {"Name", "Type", "Size", "Date", "Owner"}) t.model.appendColumn(title);
  t.model.setAnchor("//depot");
  Obj::Stash* s = t.store.stash.get();
  const Ptr<Obj::File> a = s->createFile("//depot/a.c");
  const Ptr<Obj::File> b = s->createFile("//depot/b.c");
  Obj::ChildTable files{{"//depot/a.c", Ptr<Obj::FileSpec>(a.get())}, {"//depot/b.c", Ptr<Obj::FileSpec>(b.get())}};
  t.model.addTree(Obj::EntryTree{{"//depot", &files}});
  ASSERT_EQ(t.model.rowCount(t.model.anchorIndex()), 2);
  QSignalSpy changed(&t.model, &QAbstractItemModel::dataChanged);
  // A file in no list changes nothing.
  t.model.objectUpdated(s->createFile("//depot/sub/c.c").get());
  t.model.objectUpdated(a.get());
  t.model.objectUpdated(b.get());
  // A repeat of the first file: three updates to listed files still give one signal, spanning rows
  // 0 to 1.
  t.model.objectUpdated(a.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !changed.isEmpty(); }, 5000));
  // Another turn of the event loop gives a second, unbatched signal the chance to arrive before
  // the count.
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.size(), 1) << "updates are batched";
  const QModelIndex from = changed[0][0].toModelIndex();
  const QModelIndex to = changed[0][1].toModelIndex();
  EXPECT_EQ(from.row(), 0);
  EXPECT_EQ(from.column(), 3);
  EXPECT_EQ(to.row(), 1);
  EXPECT_EQ(to.column(), 4);
  EXPECT_EQ(from.parent(), t.model.anchorIndex());
}

}  // namespace
