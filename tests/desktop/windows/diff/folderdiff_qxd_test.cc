// The folder diff window against the built qxd: ws1's //depot/main of
// three files, one changed on disk, compared with the workspace at the
// have revision through a diff context, which opens the window; its counts
// after loading and the next difference; and the window and its filter
// dialog on screen.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/obj/directory.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffstandins.h"
#include "desktop/windows/diff/folderdiff.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/uifilterdialog.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// Sets up a real workspace with one locally changed file, opens a folder diff on it and checks the
// counts, the step to the next difference and the filter dialog. SetUp submits three files,
// rewrites b.c on disk and calls Open, which starts a diff context and waits until the window it
// made has finished loading. The tests then drive that window through its command ids and read its
// labels. TearDown takes things down in the opposite order, window first and server last, as the
// context may still have work running.
class FolderDiffOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    for (const char* name : {"main/a.c", "main/b.c", "main/c.c"}) WriteFile(std::string("ws1/") + name, "text\n");
    Ok({"add", "main/a.c", "main/b.c", "main/c.c"});
    Ok({"submit", "-d", "first"});
    const QString b = QString::fromStdString(Path("ws1/main/b.c"));
    // Write permission is set by hand, so the file can be rewritten on disk without being opened
    // for edit.
    QFile::setPermissions(b, QFile::ReadOwner | QFile::WriteOwner);
    WriteFile("ws1/main/b.c", "changed on disk\n");
    ws.reset(new Shell::Workspace(Shell::WorkspaceScopeName(Config("ws1")), nullptr));
    ASSERT_EQ(ws->init(Config("ws1"), false), Op::CCS_Ok);
    // An assertion that fails inside Open returns only from Open. The wrapper ends SetUp as well,
    // and the test body is then not run with a null window.
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  void TearDown() override {
    // The window may already be gone; the QPointer is then null, and deleting null does nothing.
    delete window.data();
    StandInWindows()->made.clear();
    // Gives requests still running on the context up to 20 seconds to end before the server is
    // stopped by the base class.
    if (ws && ws->context()) ws->context()->wait(20000);
    // No event loop runs here, so objects waiting on deleteLater are freed only by sending their
    // events explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // Runs one command as the client ws1 from its folder, so paths such as main/a.c are relative to
  // the workspace. On failure the message carries both output streams.
  void Ok(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }
  // //depot/main at have against the workspace folder, through a context,
  // until its window has loaded and run its filters.
  void Open() {
    // Emptied first, so the search below can only find a window made for this context.
    StandInWindows()->made.clear();
    Obj::Stash* stash = ws->stash();
    local = QString::fromStdString(Path("ws1")) + "/main";
    auto* context = new DiffContext(ws.get());
    Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash));
    depot->setPath("//depot/main");
    depot->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
    depot->setMatchesDirectory(true);
    // The order of the two objects is the order of the sides: depot first, local folder second.
    context->mObjects = {Ptr<Obj::Object>(depot.get()), Ptr<Obj::Object>(stash->createDirectory(local))};
    context->mCommand = CMD_DIFF;
    context->startVerification(false);
    // Three things must hold: the window exists, its file status requests have ended, and its one
    // standing filter is in place. On a timeout the texts of the message boxes that were closed
    // are printed, as they may tell why.
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] {
          for (const QPointer<QWidget>& w : StandInWindows()->made)
            if (auto* f = qobject_cast<FolderDiff*>(w.data())) window = f;
          return window && !window->folderView()->isWaitingForFstat() &&
                 window->folderView()->filterList().size() == 1;
        },
        60000))
        << boxes.join("\n").toStdString();
    window->resize(800, 600);
  }
  // Finds the toolbar action by its command id, not by its text, and returns null when there is
  // none, so callers must check.
  QAction* NextAction() const {
    for (QAction* a : window->toolBar()->actions())
      if (auto* c = qobject_cast<CmdAction*>(a))
        if (c->commandID() == CMD_FD_NEXT_DIFF) return a;
    return nullptr;
  }

  QString local;
  QPointer<FolderDiff> window;
  QStringList boxes;
  // Closes modal widgets, which would otherwise block the test, and keeps the text of message
  // boxes. It is declared after boxes, so it is destroyed first and cannot write to a dead list.
  GuiTest::ModalWatch watch{[this](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) boxes << box->text();
    w->close();
  }};
};

TEST_F(FolderDiffOnQxdTest, AfterLoadingTheWindowCountsTheChangedFileAndNextSelectsIt) {
  // The count may arrive after Open has returned, so the label is polled. The blanks around the
  // text are part of the comparison.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return window->contentLabel()->text() == "  File differences: 1  "; }, 30000))
      << window->contentLabel()->text().toStdString() << "\n"
      << window->folderView()->headRow()->rdump(true, 0).toStdString();
  // All three files exist on both sides and only the content of b.c differs, which gives 0 unique
  // files and 1 difference.
  EXPECT_EQ(window->uniqueLabel()->text(), "  Unique files: 0    ");
  EXPECT_EQ(window->objectName(), "FolderDiffWindow");
  // The depot side comes first: its counterpart is found all the same.
  EXPECT_TRUE(window->folderView()->mWorkspaceMode);
  EXPECT_TRUE(window->handleCommand(CMD_FD_NEXT_DIFF, QVariant()));
  SwooshRow* focus = window->folderView()->focusRow();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->name, "b.c");
  EXPECT_EQ(window->diffLabel()->text(), "   Diff: 1 of 1  ");
}

TEST_F(FolderDiffOnQxdTest, OnScreenTheWindowShowsItsTitleCountsAndNext) {
  ASSERT_TRUE(QxTest::WaitUntil([&] { return window->contentLabel()->text() == "  File differences: 1  "; }, 30000));
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QAction* next = NextAction();
  ASSERT_TRUE(next);
  // Sets the action's enabled state from the window's current position; the test calls it again
  // after the step to see the state change.
  window->customizeAction(CMD_FD_NEXT_DIFF, next);
  EXPECT_TRUE(next->isEnabled());
  // Next opens the one difference, b.c, in both trees.
  ASSERT_TRUE(window->handleCommand(CMD_FD_NEXT_DIFF, QVariant()));
  SwooshRow* focus = window->folderView()->focusRow();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->name, "b.c");
  EXPECT_TRUE(window->folderView()->isParentPathExpanded(local + "/b.c"));
  EXPECT_TRUE(window->folderView()->isParentPathExpanded("//depot/main/b.c"));
  window->folderView()->updateViews(-1, true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(window).isEmpty());
  EXPECT_EQ(window->diffLabel()->text(), "   Diff: 1 of 1  ");
  // Still the size set in Open, so showing the window and its contents has not forced it larger.
  EXPECT_EQ(window->size(), QSize(800, 600));
  EXPECT_TRUE(window->windowTitle().startsWith("Folder Diff")) << window->windowTitle().toStdString();
  EXPECT_TRUE(window->uniqueLabel()->isVisible());
  EXPECT_EQ(window->uniqueLabel()->text(), "  Unique files: 0    ");
  EXPECT_EQ(window->contentLabel()->text(), "  File differences: 1  ");
  // The one difference is shown: there is no next one.
  window->customizeAction(CMD_FD_NEXT_DIFF, next);
  // The same action was enabled before the step; on difference 1 of 1 there is nothing left to go
  // to.
  EXPECT_FALSE(next->isEnabled());
}

TEST_F(FolderDiffOnQxdTest, OnScreenTheFilterDialogOpensOverTheWindow) {
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->handleCommand(CMD_FD_FILTER_DIALOG, QVariant());
  UIFilterDialog* dialog = window->filterDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(dialog).isEmpty());
  EXPECT_EQ(dialog->windowTitle(), "Filter Files");
  // With no filter chosen yet, the dialog starts with a single condition, and so with a single
  // text field.
  EXPECT_EQ(dialog->queryEditor()->query().subQueries().size(), 1);
  EXPECT_EQ(dialog->queryEditor()->findChildren<QLineEdit*>().size(), 1);
  // Only visible buttons are collected, since the dialog may hold hidden ones. The "&" is the
  // mnemonic mark and belongs to the text compared.
  QStringList shown;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isVisible()) shown << b->text();
  for (const char* text : {"&Filter", "&Save...", "Set as D&efault", "&Close"})
    EXPECT_TRUE(shown.contains(text)) << text << " in " << shown.join(", ").toStdString();
}

}  // namespace
