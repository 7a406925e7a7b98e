// The folder scope filters: the fixed scopes and the remembered list on and
// off line, clicks into the field, bookmarks, quiet paths, clearing, and
// drags from another connection.

#include "desktop/widgets/uicombofilter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/qxvfilters.h"
#include "desktop/op/scheduler.h"
#include "desktop/widgets/mostrecentcombo.h"
#include "desktop/widgets/uibookmarkbutton.h"
#include "desktop/widgets/uilineedit.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

// Drives the folder scope filter the way a user or its owner would and reads back the combo's
// rows, the current text and the emitted filterChanged signals. Remembered paths live in the
// workspace's filter preferences, so a test fills those, and sets the connection's state, before
// make builds and initialises a filter. Signal spies are attached after make, so they count what
// the test itself causes. Drag events are sent straight to the widgets, with the source workspace
// as the deciding difference.
QStringList Rows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

struct UIComboFilterTest : SpecListsTest::ListTest {
  // Hides the inherited member of the same name: inside these tests store() means the filter
  // preferences, not the fake server store.
  QXVFilters* store() { return workspace->filterPrefs(); }
  void remember(const QStringList& list, const QString& last) {
    store()->setFilterList(Obj::FILE, QXVFilters::PathList, list);
    store()->setLastFilter(Obj::FILE, QXVFilters::PathList, last);
  }
  void goOffline() { stash->context()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message()); }
  std::unique_ptr<UIFileComboFilter> make(bool clearable = false, bool dots = true) {
    // The filter has no parent, so the returned pointer is its sole owner and it goes at the end
    // of the caller's scope.
    std::unique_ptr<UIFileComboFilter> f(new UIFileComboFilter(nullptr, clearable));
    f->init(workspace.get(), dots, UILineEdit::AcceptFolder, false);
    return f;
  }
};

TEST_F(UIComboFilterTest, OnLineAndOffLineScopes) {
  remember({"//depot/a/...", "/home/u/ws/src/"}, "//depot/a/...");
  {
    // Lives in this block only, so it is gone before the connection drops and the off line case
    // starts with a new filter.
    auto filter = make();
    EXPECT_EQ(Rows(*filter->comboBox()), (QStringList{"All Depots", "Entire Workspace", "//depot/a/...", "/home/u/ws/src/"}));
    // The index equals the number of fixed scopes: two on line, and one off line, where All Depots
    // is left out.
    EXPECT_EQ(filter->comboBox()->firstRecentIndex(), 2);
    EXPECT_EQ(filter->currentText(), "//depot/a/...");
    EXPECT_TRUE(filter->isDepotString());
    EXPECT_EQ(filter->objectName(), "comboFilter");
    EXPECT_EQ(filter->comboBox()->objectName(), "uicombofilter");
    EXPECT_EQ(filter->field()->objectName(), "text");
  }
  goOffline();
  auto filter = make();
  EXPECT_EQ(Rows(*filter->comboBox()), (QStringList{"Entire Workspace", "/home/u/ws/src/"}));
  EXPECT_EQ(filter->comboBox()->firstRecentIndex(), 1);
  EXPECT_EQ(filter->currentText(), "Entire Workspace") << "a remembered depot scope is not shown off line";
  EXPECT_TRUE(filter->isWorkspaceString());
  // The path is given without a final slash and comes back as /home/u/ws/doc/.
  filter->setPath(QStringLiteral("/home/u/ws/doc"), true, false);
  filter->saveSettings();
  // Off line the combo held just the src path. The new doc path goes ahead of it, and the depot
  // path that was not shown is kept in front of both.
  EXPECT_EQ(store()->getFilterList(Obj::FILE, QXVFilters::PathList),
            (QStringList{"//depot/a/...", "/home/u/ws/doc/", "/home/u/ws/src/"}))
      << "the hidden depot paths stay remembered";
  EXPECT_EQ(store()->getLastFilter(Obj::FILE, QXVFilters::PathList), "/home/u/ws/doc/");
}

TEST_F(UIComboFilterTest, AClickEmptiesAFixedScopeOnly) {
  auto filter = make();
  filter->show();
  EXPECT_EQ(filter->currentText(), "All Depots");
  QTest::mouseClick(filter->field(), Qt::LeftButton);
  EXPECT_EQ(filter->currentText(), "");
  // A path set by the caller is no fixed scope, so the second click must leave it in place for
  // editing.
  filter->setPath(QStringLiteral("//depot/b"), true, false);
  QTest::mouseClick(filter->field(), Qt::LeftButton);
  EXPECT_EQ(filter->currentText(), "//depot/b/");
}

TEST_F(UIComboFilterTest, BookmarksGiveFolderPathsWithOrWithoutDots) {
  // For a folder //d/x the flag decides between //d/x/... and //d/x/. The last case has the flag
  // on as well, yet a file path stays as it is.
  const struct {
    BookmarkDef::BookmarkType type;
    const char* path;
    bool dots;
    const char* scope;
  } cases[] = {
      {BookmarkDef::DEPOT_DIRECTORY, "//d/x", true, "//d/x/..."},
      {BookmarkDef::DEPOT_DIRECTORY, "//d/x", false, "//d/x/"},
      {BookmarkDef::LOCAL_DIRECTORY, "/home/u/ws/x", true, "/home/u/ws/x/..."},
      {BookmarkDef::DEPOT_FILE, "//d/x/a.c", true, "//d/x/a.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    auto filter = make(false, c.dots);
    QSignalSpy changed(filter.get(), &UIComboFilter::filterChanged);
    BookmarkDef bookmark("b", c.path, c.type, QString());
    // Emitted by hand in place of a choice from the bookmark menu, which would need an open popup.
    emit filter->bookmarks()->gotoBookmark(&bookmark);
    EXPECT_EQ(filter->currentText(), c.scope);
    // An ASSERT, because the next line reads the first emission and must not run without one.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), c.scope);
    // The chosen scope also becomes the newest remembered entry, directly after the fixed scopes.
    EXPECT_EQ(filter->comboBox()->itemText(filter->comboBox()->firstRecentIndex()), c.scope);
  }
}

TEST_F(UIComboFilterTest, QuietPathsAndClearing) {
  auto filter = make(true);
  QSignalSpy changed(filter.get(), &UIComboFilter::filterChanged);
  // The last argument makes the change quiet: with true the text, the rows and the object type
  // change but the count stays 0, and with false below it rises to 1.
  filter->setPath(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/q")), true);
  EXPECT_EQ(filter->currentText(), "//depot/q/...");
  EXPECT_TRUE(Rows(*filter->comboBox()).contains("//depot/q/..."));
  EXPECT_EQ(filter->field()->objectType, Obj::DIRECTORY);
  EXPECT_EQ(changed.count(), 0);
  filter->setPath(Ptr<Obj::FileSpec>(stash->createDirectory("//depot/r")), false);
  EXPECT_EQ(changed.count(), 1);

  EXPECT_TRUE(filter->canClearFilter());
  filter->clearFilter();
  // Clearing is announced like any other change, with an empty string as the new filter.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[1][0].toString(), "");
  EXPECT_FALSE(filter->canClearFilter());
  EXPECT_EQ(filter->currentText(), "");

  // Setting the text only imitates typing. The updateState call after it commits the path to the
  // rows, and its false keeps the count at 2.
  filter->comboBox()->setEditText("//depot/typed");
  filter->updateState(false);
  EXPECT_EQ(changed.count(), 2) << "a commit without emitting";
  EXPECT_TRUE(Rows(*filter->comboBox()).contains("//depot/typed"));
}

TEST_F(UIComboFilterTest, AFolderFromAnotherConnectionIsRefused) {
  auto filter = make();
  Shell::Workspace other(Shell::WorkspaceScopeName(QByteArray("0124Other")), nullptr);
  // The same folder is dragged from both workspaces, so the source alone decides the outcome.
  for (Shell::Workspace* source : {&other, workspace.get()}) {
    SCOPED_TRACE(source == workspace.get() ? "same" : "other");
    Gui::QXVMime mime;
    mime.objects = {Ptr<Obj::Object>(stash->createDirectory("//depot/dragged"))};
    mime.sourceWorkspace = source;
    // The filter and the field inside it each receive drags, so both have to apply the rule.
    for (QWidget* target : {static_cast<QWidget*>(filter.get()), static_cast<QWidget*>(filter->field())}) {
      QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      // Starting out ignored means that an accepted event was accepted by the target and not by
      // default.
      enter.ignore();
      QCoreApplication::sendEvent(target, &enter);
      EXPECT_EQ(enter.isAccepted(), source == workspace.get());
    }
  }
  // A file only where files are allowed.
  Gui::QXVMime file;
  file.objects = {Ptr<Obj::Object>(stash->createFile("//depot/a.c"))};
  // The source is the filter's own workspace, which leaves the object being a file as the reason
  // for the refusal; make initialises with AcceptFolder.
  file.sourceWorkspace = workspace.get();
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QCoreApplication::sendEvent(filter.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
