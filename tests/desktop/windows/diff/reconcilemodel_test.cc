// The reconcile lists over files of a store on the fake context, their
// states set as a refresh would leave them: which files join and leave each
// list, the refresh's end, the reconcile of one list for an old server with
// its revert before a delete, and the proxy's query.

#include "desktop/windows/diff/reconcilemodel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stash.h"
#include "desktop/op/filesystem.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::OpenAgent;
using Obj::Testing::FormStore;

namespace {

// One reconcile list of the given category over a fake store and a temporary workspace folder. A
// test sets a file's state by hand, writes or removes the local file, then calls update() and
// checks the rows. Loops build a new Lists for each case, so rows and the specialCase flag never
// carry over.
struct Lists {
  explicit Lists(OpenAgent::OpenCommand category) : store(true, 31, false) {
    store.workspace(root.path());
    model = new ReconcileModel(store.stash.get(), &guard, category);
  }
  // The body runs before the members are destroyed, so the model goes while the stash and the
  // guard it was given still exist.
  ~Lists() { delete model; }
  QString local(const QString& rel) const { return QDir(root.path()).filePath(rel); }
  bool write(const QString& rel, const QByteArray& bytes) { return WriteFile(local(rel), bytes); }
  // A file object of the key with the state a refresh gave it.
  Ptr<Obj::File> file(const QString& key, const QString& depot, const QString& localPath) {
    Ptr<Obj::File> f = store.stash->createFile(key);
    Ptr<Obj::FileState> s = store.stash->fileManager()->fileState(key);
    // These values describe a text file in the depot, synced at #1 of #1 and not opened. Tests
    // overwrite single fields afterwards, before the update() that should see them.
    s->hasRunFstat = true;
    s->depotPath = depot;
    s->localPath = localPath;
    s->disposition = Op::FileDisp_InDepot;
    s->haveRevision = 1;
    s->headRevision = 1;
    s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
    // Tests that need a local file write it before calling file(). Later changes on disk are not
    // announced here: the tests call only update() and expect the list to follow the disk.
    localChanged(localPath);
    return f;
  }
  void localChanged(const QString& path) {
    if (Obj::LocalState* l = Obj::ObjectCache::Instance()->createLocalState(store.stash.get(), path))
      l->updateLocalState(path);
  }
  // The digest the depot would hold for these bytes.
  QString digestOf(const QByteArray& bytes) {
    // The bytes go through a scratch file in the workspace, digested as Text to match the type
    // file() sets, and the file is removed so that it leaves nothing behind.
    const QString p = local("digest.tmp");
    WriteFile(p, bytes);
    const QString d = store.stash->fileForType(p, Op::VostrellFiletype::Text).digest();
    QFile::remove(p);
    return d;
  }
  // Calls the notification directly through the base class, so the row count can be checked on the
  // next line without running an event loop.
  void update(const Ptr<Obj::File>& f) { static_cast<Obj::BaseObjectModel*>(model)->objectUpdated(f.get()); }
  Obj::FileState* state(const Ptr<Obj::File>& f) { return f->state(); }

  QTemporaryDir root;
  FormStore store;
  QObject guard;
  ReconcileModel* model;
};

TEST(ReconcileModelTest, AnEmptyModelReportsItsRefreshAtOnce) {
  Lists l(OpenAgent::Edit);
  QSignalSpy done(l.model, &ReconcileModel::updateDone);
  l.model->refreshData(ReconcileModel::RefreshListed);
  // No event loop runs in between, so the signal has to come from within refreshData(). With no
  // rows there is nothing to ask the server about, hence no fstat.
  EXPECT_EQ(done.size(), 1);
  EXPECT_TRUE(l.store.commands("fstat").isEmpty());
}

TEST(ReconcileModelTest, AListedFileOpenedForAddLeavesNotingAVanishedLocalFile) {
  for (bool present : {true, false}) {
    Lists l(OpenAgent::Add);
    ASSERT_TRUE(l.write("new.c", "n\n"));
    // The depot path is empty and the key is the local path, since the depot does not know this
    // file.
    Ptr<Obj::File> f = l.file(l.local("new.c"), "", l.local("new.c"));
    l.state(f)->disposition = Op::FileDisp_NotInDepot;
    l.update(f);
    ASSERT_EQ(l.model->rowCount(), 1) << present;
    if (!present) {
      // Removed only after the file has joined, so the same update finds it both opened for add
      // and gone from disk.
      ASSERT_TRUE(QFile::remove(l.local("new.c")));
    }
    l.state(f)->openAction = Op::FileAction_Add;
    l.update(f);
    EXPECT_EQ(l.model->rowCount(), 0) << present;
    // The row leaves in both cases; the flag tells them apart, false with the file on disk and
    // true without it.
    EXPECT_EQ(l.model->specialCase(), !present);
  }
}

TEST(ReconcileModelTest, AFileNotInTheDepotStaysWhileItsLocalFileIsThere) {
  Lists l(OpenAgent::Add);
  ASSERT_TRUE(l.write("new.c", "n\n"));
  Ptr<Obj::File> f = l.file(l.local("new.c"), "", l.local("new.c"));
  l.state(f)->disposition = Op::FileDisp_NotInDepot;
  l.update(f);
  // Repeating an update with nothing changed must neither add a second row nor drop the first.
  l.update(f);
  EXPECT_EQ(l.model->rowCount(), 1);
  EXPECT_FALSE(l.model->specialCase());
  ASSERT_TRUE(QFile::remove(l.local("new.c")));
  l.update(f);
  EXPECT_EQ(l.model->rowCount(), 0);
  EXPECT_TRUE(l.model->specialCase());
}

TEST(ReconcileModelTest, OnlyASyncedDepotFileIsMissingFromTheWorkspace) {
  const struct {
    quint32 have;
    const char* digest;
    // The local file is never written, so it is absent in all three cases and the have revision
    // decides. The third case shows that a depot digest does not make up for a have revision of 0.
    bool listed;
  } cases[] = {{1, "", true}, {0, "", false}, {0, "0123456789ABCDEF0123456789ABCDEF", false}};
  for (const auto& c : cases) {
    for (bool joined : {true, false}) {
      Lists l(OpenAgent::Delete);
      Ptr<Obj::File> f = l.file("//depot/gone.c", "//depot/gone.c", l.local("gone.c"));
      l.state(f)->haveRevision = c.have;
      l.state(f)->depotDigest = c.digest;
      // Either a refresh offers the file or the comparison put it in the list.
      if (joined)
        l.update(f);
      else
        l.model->addObjectToRoot(Ptr<Obj::Object>(f));
      // With joined false the row was put in by hand, so for a have revision of 0 this update has
      // to take it out again: 1 row becomes 0. With joined true it repeats the first update and
      // must change nothing.
      l.update(f);
      EXPECT_EQ(l.model->rowCount(), c.listed ? 1 : 0) << c.have << c.digest << joined;
      // Unlike in the add list, a local file that is absent does not raise the flag here.
      EXPECT_FALSE(l.model->specialCase()) << c.have << c.digest << joined;
    }
  }
}

TEST(ReconcileModelTest, AModifiedFileLeavesWhenItsContentIsTheDepotsAgainAndALinkNeverJoins) {
  Lists l(OpenAgent::Edit);
  ASSERT_TRUE(l.write("a.c", "changed\n"));
  Ptr<Obj::File> f = l.file(l.local("a.c"), "//depot/a.c", l.local("a.c"));
  // The depot side holds "a\n" while the disk holds "changed\n", so the digests differ and the
  // file joins. Writing "a\n" below makes them equal again.
  l.state(f)->depotDigest = l.digestOf("a\n");
  QSignalSpy joined(l.model, &ReconcileModel::modelChanged);
  l.update(f);
  ASSERT_EQ(l.model->rowCount(), 1);
  EXPECT_EQ(joined.size(), 1);
  ASSERT_TRUE(l.write("a.c", "a\n"));
  l.update(f);
  EXPECT_EQ(l.model->rowCount(), 0);
  EXPECT_FALSE(l.model->specialCase());

  // A link whose target differs from the depot is still no modified file.
  ASSERT_TRUE(l.write("target.c", "other\n"));
  ASSERT_TRUE(QFile::link(l.local("target.c"), l.local("link.c")));
  Ptr<Obj::File> link = l.file(l.local("link.c"), "//depot/link.c", l.local("link.c"));
  l.state(link)->depotDigest = l.digestOf("a\n");
  l.update(link);
  EXPECT_EQ(l.model->rowCount(), 0);
  // The first pass had the link typed as text; this one repeats it with the depot type symlink, so
  // neither type lets it in.
  l.state(link)->filetype = Op::VostrellFiletype(QStringLiteral("symlink"));
  l.update(link);
  EXPECT_EQ(l.model->rowCount(), 0);
}

TEST(ReconcileModelTest, OnceClosingUpdatesChangeNothing) {
  Lists l(OpenAgent::Edit);
  ASSERT_TRUE(l.write("a.c", "changed\n"));
  Ptr<Obj::File> f = l.file(l.local("a.c"), "//depot/a.c", l.local("a.c"));
  l.state(f)->depotDigest = l.digestOf("a\n");
  l.model->setClosing(true);
  l.update(f);
  EXPECT_EQ(l.model->rowCount(), 0);
  // Clearing the flag lets the same update through, which shows that the flag alone held the file
  // back.
  l.model->setClosing(false);
  l.update(f);
  ASSERT_EQ(l.model->rowCount(), 1);
  l.model->setClosing(true);
  // Without closing, this action takes a row out of the add list; here the row has to stay.
  l.state(f)->openAction = Op::FileAction_Add;
  l.update(f);
  EXPECT_EQ(l.model->rowCount(), 1);
}

TEST(ReconcileModelTest, ADeleteWithNothingOpenedForEditOpensAtOnceAndAnEditIsRevertedFirst) {
  for (bool edited : {false, true}) {
    Lists l(OpenAgent::Delete);
    Ptr<Obj::File> f = l.file("//depot/gone.c", "//depot/gone.c", l.local("gone.c"));
    // Set before the update, so the row count below also shows that a file opened for edit still
    // joins the delete list.
    if (edited) l.state(f)->openAction = Op::FileAction_Edit;
    l.update(f);
    ASSERT_EQ(l.model->rowCount(), 1);
    QSignalSpy done(l.model, &ReconcileModel::reconcileDone);
    l.model->doReconcile("7", {Ptr<Obj::Object>(f)});
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000)) << edited;
    // Delivers once more after the first reconcileDone, so that a second signal or a repeated
    // delete would show in the checks below.
    l.store.context.deliver();
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(l.store.commands("revert").size(), edited ? 1 : 0) << edited;
    // After the revert the files still listed are opened, once.
    EXPECT_EQ(l.store.commands("delete"), QStringList("delete -c 7 -v //depot/gone.c"))
        << l.store.context.commandLines().join(", ").toStdString();
  }
}

TEST(ReconcileModelTest, AFailedRefreshStillEndsAndAReconcileWaitingOnItFails) {
  // A store without a context: its fstat fails at once.
  Obj::Stash stash(QString(), nullptr);
  ReconcileModel model(&stash, nullptr, OpenAgent::Delete);
  Ptr<Obj::File> f = stash.createFile("//depot/gone.c");
  // The row is added directly so that RefreshListed has a file to ask about; an empty model would
  // end without an fstat.
  model.addObjectToRoot(Ptr<Obj::Object>(f));
  QSignalSpy updated(&model, &ReconcileModel::updateDone);
  model.refreshData(ReconcileModel::RefreshListed);
  EXPECT_EQ(updated.size(), 1);
  Ptr<Obj::FileState> s = stash.fileManager()->fileState("//depot/gone.c");
  // An edit makes the reconcile revert and refresh before its delete, which is the path that has
  // to end when the refresh fails.
  s->openAction = Op::FileAction_Edit;
  QSignalSpy reconciled(&model, &ReconcileModel::reconcileDone);
  model.doReconcile("7", {Ptr<Obj::Object>(f)});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !reconciled.isEmpty(); }, 5000));
  EXPECT_EQ(reconciled.size(), 1);
  EXPECT_FALSE(reconciled[0][0].toBool());
  // Still the 1 from the explicit refresh: the reconcile reports its failure through reconcileDone
  // only.
  EXPECT_EQ(updated.size(), 1);
}

TEST(ReconcileModelTest, TheProxyShowsTheFilesTheQueryAcceptsAndChecksThemOnAFilter) {
  Lists l(OpenAgent::Add);
  for (const char* name : {"keep.c", "drop.h"}) {
    ASSERT_TRUE(l.write(name, "n\n"));
    Ptr<Obj::File> f = l.file(l.local(name), "", l.local(name));
    l.state(f)->disposition = Op::FileDisp_NotInDepot;
    l.update(f);
  }
  ASSERT_EQ(l.model->rowCount(), 2);
  QueryEditor editor;
  editor.setDelegate(new RD_QueryEditorDelegate(nullptr));
  editor.setQuery(Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery(Obj::NAME_P, Query::ComparisonTypeEndsWith,
                              QueryExpression(QueryExpression::TypeConstantValue, QStringLiteral(".c"), true))}));
  ReconcileProxyModel proxy(&editor);
  proxy.setCheckColumns({0});
  proxy.setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxTopLevel);
  // The query is already in the editor when the source is set, so the first row count is a
  // filtered one: keep.c ends with .c, drop.h does not.
  proxy.setSourceModel(l.model);
  ASSERT_EQ(proxy.rowCount(), 1);
  EXPECT_EQ(proxy.index(0, 0).data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>()->object()->name(),
            "keep.c");
  proxy.onFilterButtonClicked();
  QVector<Ptr<Obj::Object>> checked;
  // Only rows the query accepts get checked, so drop.h is missing here although the source model
  // still holds it.
  proxy.objectsWithCheckState(checked, Qt::Checked, QModelIndex(), false);
  ASSERT_EQ(checked.size(), 1);
  EXPECT_EQ(checked[0]->name(), "keep.c");
  // Without an editor every file is shown.
  ReconcileProxyModel plain(nullptr);
  // The second proxy shares the source model and sees both files, so the filtering is the first
  // proxy's own and leaves the model's rows alone.
  plain.setSourceModel(l.model);
  EXPECT_EQ(plain.rowCount(), 2);
}

}  // namespace
