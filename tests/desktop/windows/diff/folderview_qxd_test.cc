// The folder view against the built qxd: ws1's //depot/main folder
// compared with its depot path at the have revision through the diff
// engine, the rows handed to the view; shown file rows get objects whose
// state the server answers, rows under a closed folder none until it
// opens; the same view in a real window with its path and unique labels;
// and, kept current, an edit made outside the program reaching it as the
// sniffer's dirty files and a file changed on disk refreshed by the user,
// with the comparison's status requests counted in qxd's log.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSet>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filesniffer.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filerevision.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/windows/diff/testutil_diffqxd.h"

namespace {

class FolderViewOnQxdTest : public FolderCompareOnQxdTest {
 protected:
  void SetUp() override {
    FolderCompareOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    for (const char* name : {"main/a.c", "main/b.c", "main/sub/c.c"}) WriteFile(std::string("ws1/") + name, "text\n");
    Ok({"add", "main/a.c", "main/b.c", "main/sub/c.c"});
    Ok({"submit", "-d", "first"});
    WriteFile("ws1/main/new.c", "only here\n");
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    // //depot/main at the have revision against the workspace folder.
    ASSERT_NO_FATAL_FAILURE(Compare("//depot/main", Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone)));
    view->mServerCaseSens = agent->isCaseSensitive();
    view->startLoading(root, false);
  }
  // Of the fstat commands qxd logged, those whose paths carry the limit:
  // how many name each folder (a path ending in "/*" names its folder).
  QHash<QString, int> FstatsPerFolder(const QString& limit) {
    QHash<QString, int> out;
    const QStringList lines = QString::fromStdString(ReadFile("qxd.log")).split('\n');
    for (const QString& line : lines) {
      const int at = line.indexOf("'user-fstat ");
      if (at < 0) continue;
      QSet<QString> folders;
      for (QString arg : line.mid(at + 1).remove('\'').split(' ', Qt::SkipEmptyParts)) {
        if (!arg.endsWith(limit)) continue;
        arg.chop(limit.size());
        folders.insert(arg.endsWith("/*") ? arg.left(arg.size() - 2) : arg.left(arg.lastIndexOf('/')));
      }
      for (const QString& f : folders) ++out[f];
    }
    return out;
  }
  // The file rows of the tree, by name.
  QHash<QString, FolderRow*> Files() const {
    QHash<QString, FolderRow*> out;
    for (SwooshRow* s = root->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1))
      if (!s->getProperty(SwooshRow::EXPANDABLE)) out.insert(s->name, static_cast<FolderRow*>(s));
    return out;
  }
};

TEST_F(FolderViewOnQxdTest, ShownRowsGetObjectsWhoseStateTheServerAnswers) {
  const QHash<QString, FolderRow*> files = Files();
  ASSERT_EQ(files.size(), 4) << root->rdump(true, 0).toStdString();
  FolderRow* nested = files.value("c.c");
  // Rows under closed folders have nothing made yet.
  for (FolderRow* row : files)
    for (int p = 0; p < 2; ++p) EXPECT_FALSE(row->getObject(p)) << row->name.toStdString() << " " << p;
  view->openRow(files.value("a.c")->parent);
  for (int p = 0; p < 2; ++p) EXPECT_FALSE(nested->getObject(p)) << p;
  for (const char* name : {"a.c", "b.c", "new.c"}) {
    FolderRow* row = files.value(name);
    for (int p = 0; p < 2; ++p) {
      if (!row->inPane(p)) continue;
      Obj::Object* o = row->getObject(p);
      ASSERT_TRUE(o) << name << " pane " << p << "\n" << root->rdump(true, 0).toStdString();
      // A revision's file is asked for its state; a file asks itself.
      Ptr<Obj::File> held;
      if (auto* rev = dynamic_cast<Obj::FileRevision*>(o)) held = rev->file();
      else held = dynamic_cast<Obj::File*>(o);
      Obj::File* file = held.get();
      ASSERT_TRUE(file) << name;
      ASSERT_TRUE(QxTest::WaitUntil([file] { return file->isValid(); }, 20000)) << name << " pane " << p;
      if (QString(name) == "new.c") continue;
      ASSERT_TRUE(QxTest::WaitUntil([file] { return file->haveRevision() == 1; }, 20000)) << name << " pane " << p;
    }
  }
  view->openRow(nested->parent);
  for (int p = 0; p < 2; ++p) EXPECT_EQ(bool(nested->getObject(p)), nested->inPane(p)) << p;
}

TEST_F(FolderViewOnQxdTest, OnScreenTheViewShowsItsPathsAndUniqueCounts) {
  QWidget window;
  window.resize(800, 600);
  view->setParent(&window);
  view->setGeometry(0, 0, 800, 600);
  window.show();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return view->isVisible(); }));
  view->updateViews(-1, true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
  for (int k = 0; k < 2; ++k) {
    QWidget* q = view->getQueryView(k);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(q->findChild<QLineEdit*>("path")->text(), view->getQuery(k)->mPath.unescaped());
    EXPECT_EQ(q->findChild<QLabel*>("unique")->text(), QString::number(view->folderPane(k)->uniqueCount));
    EXPECT_EQ(q->findChild<QLabel*>("uniqueLabel")->text(), "  Unique files: ");
  }
  const int localPane = view->localIndex();
  ASSERT_GE(localPane, 0);
  EXPECT_EQ(view->getQueryView(localPane)->findChild<QLabel*>("unique")->text(), "1");
  EXPECT_EQ(view->getQueryView(1 - localPane)->findChild<QLabel*>("unique")->text(), "0");
  EXPECT_EQ(view->getQueryView(1 - localPane)->findChild<QLineEdit*>("path")->text(), "//depot/main");
  EXPECT_EQ(view->getQueryView(localPane)->findChild<QLineEdit*>("path")->text(), local);
  view->setParent(nullptr);
}

TEST_F(FolderViewOnQxdTest, AnEditAndAChangeOnDiskAreComparedAgainWithTheServersState) {
  view->mWorkspaceMode = true;
  view->configRefresh(false);
  const QHash<QString, FolderRow*> files = Files();
  FolderRow* a = files.value("a.c");
  FolderRow* b = files.value("b.c");
  ASSERT_TRUE(a && b);
  view->openRow(a->parent);
  const int lp = view->localIndex();
  const int dp = view->depotIndex();
  ASSERT_GE(lp, 0);
  ASSERT_GE(dp, 0);
  auto settled = [&] { return !view->isWaitingForFstat() && view->refreshQueueSize() == 0; };
  ASSERT_TRUE(QxTest::WaitUntil(settled, 20000));

  // Opened for edit outside the program; the sniffer's batch names it. A
  // stale red alert shows that the row was judged again.
  Ok({"edit", "main/b.c"});
  b->setRedAlert(lp, FolderRow::RED_ALERT, true);
  Ptr<Obj::File> bFile = ws->stash()->findFile("//depot/main/b.c");
  ASSERT_TRUE(bFile);
  emit ws->stash()->fileManager()->snifferAdapter()->dirtyFiles(QStringList{"//depot/main/b.c"});
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] {
        return bFile->openAction() == Op::FileAction_Edit && !b->getProperty(lp, FolderRow::RED_ALERT) && settled();
      },
      30000))
      << root->rdump(true, 0).toStdString();
  EXPECT_TRUE(b->getProperty(lp, FolderRow::IDENTICAL));
  EXPECT_TRUE(b->getProperty(dp, FolderRow::IDENTICAL));

  // Changed on disk and refreshed by the user.
  WriteFile("ws1/main/a.c", "changed\n");
  view->unselectAll();
  a->setSelected(lp, true);
  view->refreshSelectedRows();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return a->getProperty(lp, FolderRow::CONTENT) && settled(); }, 30000))
      << root->rdump(true, 0).toStdString();
  EXPECT_TRUE(a->getProperty(dp, FolderRow::CONTENT));
  EXPECT_TRUE(a->getProperty(lp, FolderRow::RED_ALERT));
  EXPECT_TRUE(b->getProperty(lp, FolderRow::IDENTICAL));
  EXPECT_FALSE(b->getProperty(lp, FolderRow::RED_ALERT));

  // The comparison's own status requests, under its revision limit: one
  // command for a folder's files, not one per file.
  ASSERT_TRUE(ws->context()->wait(20000));
  const QHash<QString, int> perFolder = FstatsPerFolder("#have");
  EXPECT_FALSE(perFolder.isEmpty());
  for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it)
    EXPECT_LE(it.value(), 1) << it.key().toStdString() << "\n" << ReadFile("qxd.log");
}

}  // namespace
