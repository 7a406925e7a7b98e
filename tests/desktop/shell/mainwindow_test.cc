// The main window base: the closing protocol over a workspace with
// registered windows, the cancel command's state for local work, the fit to
// the screen, and, on screen, a tall window with a stored column header in
// it.

#include "desktop/shell/mainwindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/windowmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

using ShellTest::TestShellWorkspace;

// A window that refuses to close while stubborn is set.
class Editor : public QWidget {
 public:
  bool stubborn = true;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (stubborn)
      event->ignore();
    else
      event->accept();
  }
};

class MainWindowTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    ws.reset(new TestShellWorkspace);
    main.reset(new Shell::MainWindow(nullptr, {}, ws.get()));
    // Replaces the usual intervals with short ones, so that the closing tests run in well under a
    // second per step.
    main->setCloseIntervalsForTesting(kWatch, kRetry);
    ws->windowManager()->registerWindow(Gui::WindowManager::MainWorkspaceWindowKey(), main.get(), true);
    main->show();
  }
  void TearDown() override {
    // The main window holds a plain pointer to the workspace and so must go first.
    main.reset();
    // Editors that a test closed or deleted have become null here, and deleting null does nothing.
    for (const QPointer<Editor>& e : editors) delete e.data();
    ws.reset();
    PrefsTest::TearDown();
  }
  Editor* AddEditor(bool stubborn) {
    auto* editor = new Editor;
    editor->stubborn = stubborn;
    ws->windowManager()->registerAndShowWindow(editor, editor);
    editors << editor;
    return editor;
  }
  // Closing after a retry happens on a timer, so the event loop must run. The window is judged by
  // its visibility because the fixture still owns the object.
  bool MainClosed() { return QxTest::WaitUntil([this] { return !main->isVisible(); }, 5000); }

  // The watch must outlast the retry delay, or it would be over before a retry could happen; the
  // timer test below also computes its waits from these two values.
  static const int kWatch = 600;
  static const int kRetry = 200;
  std::unique_ptr<TestShellWorkspace> ws;
  std::unique_ptr<Shell::MainWindow> main;
  QList<QPointer<Editor>> editors;
};

TEST_F(MainWindowTest, ClosingClosesTheWorkspacesOtherWindowsUnlessStandalone) {
  QPointer<Editor> willing = AddEditor(false);
  QWidget unmanaged;
  unmanaged.show();
  main->setStandaloneWindow(true);
  EXPECT_TRUE(main->close());
  // A standalone window closes alone, even though the other one would have agreed.
  EXPECT_TRUE(willing->isVisible());

  main->setStandaloneWindow(false);
  main->show();
  EXPECT_TRUE(main->close());
  EXPECT_FALSE(willing->isVisible());
  // Delete-on-close only posts a deferred delete, which this call carries out before the pointer
  // is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(willing.isNull()) << "closed with delete-on-close";
  // This window was never registered with the workspace, so closing leaves it alone.
  EXPECT_TRUE(unmanaged.isVisible());
}

TEST_F(MainWindowTest, ARefusingEditorKeepsTheWindowOpenUntilItGoes) {
  QPointer<Editor> editor = AddEditor(true);
  // Minimised first, so that the attempt to close visibly brings it back.
  editor->showMinimized();
  EXPECT_FALSE(main->close());
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_FALSE(editor->isMinimized()) << "brought back to the front";
  EXPECT_EQ(main->shutdownBlocker(), editor.data());
  // A second attempt starts no second watch.
  EXPECT_FALSE(main->close());
  EXPECT_EQ(main->shutdownBlocker(), editor.data());

  QElapsedTimer since;
  // Started before the deletion, so the measured time covers the whole retry delay. The 20 ms
  // taken off below allow for a timer that fires slightly early.
  since.start();
  delete editor.data();
  ASSERT_TRUE(MainClosed());
  EXPECT_GE(since.elapsed(), kRetry - 20) << "closes after the retry delay";
}

TEST_F(MainWindowTest, AfterTheWatchTheWindowNoLongerClosesByItself) {
  main->setCloseIntervalsForTesting(50, 20);
  QPointer<Editor> editor = AddEditor(true);
  EXPECT_FALSE(main->close());
  // The blocker is forgotten when the watch of 50 ms runs out. Deleting the editor only after that
  // must no longer trigger a close.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return main->shutdownBlocker() == nullptr; }, 5000));
  delete editor.data();
  QTest::qWait(150);  // several retry delays: nothing may close it now
  EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindowTest, AnEarlierAttemptsTimerDoesNotEndALaterWatch) {
  QPointer<Editor> first = AddEditor(true);
  QPointer<Editor> second = AddEditor(true);
  QElapsedTimer since;
  since.start();
  EXPECT_FALSE(main->close());
  QWidget* blocker = main->shutdownBlocker();
  // Which editor is asked first is not assumed; the test goes on with whichever one refused.
  ASSERT_TRUE(blocker == first.data() || blocker == second.data());
  // Chosen while the blocker still exists, since its pointer turns null once it is deleted.
  QPointer<Editor> other = blocker == first.data() ? second : first;
  delete blocker;
  // The retry meets the other editor and watches it afresh.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return main->shutdownBlocker() == other.data(); }, 5000));
  // Past the end of the first watch, the second one still holds.
  QTest::qWait(qMax<qint64>(0, kWatch + 50 - since.elapsed()));
  ASSERT_LT(since.elapsed(), kRetry + kWatch) << "too slow to tell the watches apart";
  EXPECT_EQ(main->shutdownBlocker(), other.data());
  delete other.data();
  EXPECT_TRUE(MainClosed());
}

TEST_F(MainWindowTest, TheCancelCommandFollowsLocalOperations) {
  ASSERT_EQ(ws->init(ShellTest::Config(), false), Op::CCS_Ok);
  QAction action(nullptr);
  main->customizeAction(CMD_CANCEL_OPERATION, &action);
  EXPECT_FALSE(action.isEnabled());
  ws->localOperationMonitor()->beginLocalOperation();
  // This action is not tied to the window, so its state changes only when it is customised again
  // after each step.
  main->customizeAction(CMD_CANCEL_OPERATION, &action);
  EXPECT_TRUE(action.isEnabled());
  ws->localOperationMonitor()->endLocalOperation();
  main->customizeAction(CMD_CANCEL_OPERATION, &action);
  EXPECT_FALSE(action.isEnabled());
  EXPECT_TRUE(main->recognizesCommand(CMD_CANCEL_OPERATION));
  EXPECT_FALSE(main->recognizesCommand(StringID("noSuchCommandAnywhere")));
  EXPECT_FALSE(main->handleCommand(StringID("noSuchCommandAnywhere"), QVariant()));
}

// Takes one command and records the workspace it came with.
class RecordingHandler : public Gui::CommandHandler {
 public:
  explicit RecordingHandler(QList<Gui::Workspace*>* seen) : seen(seen) {}
  bool customizeAction(const Gui::Command&, Gui::Workspace* workspace, QAction* action) override {
    seen->append(workspace);
    action->setText("customized");
    return true;
  }
  bool handle(const Gui::Command&, Gui::Workspace* workspace, const QVariant& data) override {
    seen->append(workspace);
    // Answers with the data it was given, so the test can tell that the window passes the
    // handler's result on.
    return data.toBool();
  }
  QList<Gui::Workspace*>* seen;
};

TEST_F(MainWindowTest, CommandsTheWindowLacksGoToTheHandlersWithItsWorkspace) {
  const StringID command("handledElsewhere");
  QList<Gui::Workspace*> seen;
  Gui::CommandHandlerMap map;
  map.registerHandler(command, new RecordingHandler(&seen));
  EXPECT_TRUE(main->recognizesCommand(command));
  EXPECT_EQ(main->property("workspace").value<Shell::Workspace*>(), ws.get());
  QAction action(nullptr);
  main->customizeAction(command, &action);
  EXPECT_EQ(action.text(), "customized");
  EXPECT_TRUE(main->handleCommand(command, true));
  EXPECT_FALSE(main->handleCommand(command, false)) << "the handler's answer";
  // One customise call and two handle calls make three entries; asking whether the command is
  // recognised adds none.
  EXPECT_EQ(seen, QList<Gui::Workspace*>({ws.get(), ws.get(), ws.get()}));
  // The window's own slot goes first.
  EXPECT_TRUE(main->handleCommand(CMD_CANCEL_OPERATION, QVariant()));
  // Still three: the window dealt with the cancel command itself and asked no handler.
  EXPECT_EQ(seen.size(), 3);
}

TEST(MainWindowCommandsTest, TheStoreOfTheMainWindowCommandsIsMadeOnce) {
  ActionStore* store = Shell::MainWindow::WindowCommands();
  ASSERT_TRUE(store);
  EXPECT_EQ(Shell::MainWindow::WindowCommands(), store);
  EXPECT_TRUE(store->find(CMD_SHOW_TAB)) << "the tab commands";
  // The window commands have a store of their own, apart from the global one.
  EXPECT_NE(store, ActionStore::Global());
}

TEST_F(MainWindowTest, ChangeWorkspaceAnswersTrueWhateverTheSwitchDid) {
  ASSERT_EQ(ws->init(ShellTest::Config(), false), Op::CCS_Ok);
  AddEditor(true)->setObjectName("UISubmitWindow");  // stops the switch
  bool answer = false;
  // Called by name with a bool result, so the method must stay known to Qt's meta-object system
  // under this signature.
  EXPECT_TRUE(QMetaObject::invokeMethod(main.get(), "changeWorkspace", Q_RETURN_ARG(bool, answer),
                                        Q_ARG(QString, QStringLiteral("other"))));
  EXPECT_TRUE(answer);
  EXPECT_EQ(ws->configuration().client(), "ws") << "the switch was refused";
  Shell::MainWindow alone(nullptr, {}, nullptr);
  // Without a workspace there is nothing to switch, and the answer is false.
  EXPECT_FALSE(alone.changeWorkspace("other"));
}

TEST(MainWindowFitTest, AWindowTallerThanTheScreenIsShortened) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const int w = screen.width() / 2;
  const int h = screen.height() / 2;
  // Width and height are cut independently. On a screen 1000 wide, a window of 1040 becomes 1000
  // wide and keeps its height if that fits.
  struct Case {
    QSize size;
    QSize fitted;
  } cases[] = {
      {{w, h}, {w, h}},
      {{w, screen.height() + 300}, {w, screen.height()}},
      {{screen.width() + 40, h}, {screen.width(), h}},
      {screen + QSize(10, 10), screen},
  };
  for (const Case& c : cases) {
    Shell::MainWindow window(nullptr, {}, nullptr);
    window.resize(c.size);
    window.resizeToFitDesktop();
    EXPECT_EQ(window.size(), c.fitted) << c.size.width() << "x" << c.size.height();
  }
  // At construction too: Qt's default size, cut to the screen.
  Shell::MainWindow fresh(nullptr, {}, nullptr);
  // A plain window supplies Qt's default size, so no number has to be assumed here.
  QMainWindow plain;
  EXPECT_EQ(fresh.size(), plain.size().boundedTo(screen));
}

// A derived window that sizes itself 300 px taller than its screen and
// shows a file list whose header was stored with "type" first and "size"
// hidden.
class TallWindow : public Shell::MainWindow {
 public:
  explicit TallWindow(Shell::Workspace* ws) : MainWindow(nullptr, {}, ws) {
    view = new QTreeView(this);
    header = new Shell::PreferenceHeaderView(view, ws->scopeName());
    header->setObjectName("TallList");
    view->setHeader(header);
    auto* model = new QStandardItemModel(2, 3, view);
    const char* properties[] = {"name", "size", "type"};
    const char* titles[] = {"Name", "Size", "Type"};
    for (int c = 0; c < 3; ++c) {
      model->setHeaderData(c, Qt::Horizontal, titles[c], Qt::DisplayRole);
      // The property names are what the header's columns are addressed by, as in
      // hideColumn("size").
      model->setHeaderData(c, Qt::Horizontal, properties[c], Obj::PropertyHeaderRole);
      model->setHeaderData(c, Qt::Horizontal, titles[c], Obj::AlternativeTitleRole);
      for (int r = 0; r < 2; ++r) model->setItem(r, c, new QStandardItem(QStringLiteral("%1 %2").arg(titles[c]).arg(r)));
    }
    // The model is set before the columns are configured, because the header has no sections until
    // it has a model.
    view->setModel(model);
    header->configureColumns({"name", "size", "type"}, Shell::PreferenceHeaderView::UserColumns);
    setCentralWidget(view);
    resize(500, screen()->geometry().height() + 300);
    resizeToFitDesktop();
  }
  QTreeView* view;
  Shell::PreferenceHeaderView* header;
};

TEST_F(MainWindowTest, OnScreenATallWindowFitsAndShowsItsStoredColumns) {
  {
    TallWindow first(ws.get());
    first.header->hideColumn("size", true);
    // Moves "type", logical column 2, from the last visual position to position 1, right after
    // "name". The hidden "size" ends up last.
    first.header->moveSection(first.header->visualIndex(2), 1);
  }
  // Built only after the first window is destroyed, with the same workspace scope and header name,
  // so its column layout can come only from what was stored.
  TallWindow window(ws.get());
  window.show();
  // The frame's size is known only once the window is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  EXPECT_LE(window.frameGeometry().height(), available.height());
  // Logical indexes stay fixed while visual ones move: 1 is still "size", and visual position 1
  // now leads to logical 2, titled "Type".
  EXPECT_TRUE(window.header->isSectionHidden(1));
  EXPECT_EQ(window.header->visualIndex(2), 1);
  EXPECT_EQ(window.view->model()->headerData(window.header->logicalIndex(1), Qt::Horizontal).toString(), "Type");
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
}

}  // namespace
