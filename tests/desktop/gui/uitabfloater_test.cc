// The tab floater: page labels both ways, the base header, floating a page
// into its window and docking it back, a page that refuses to close, and
// the view commands the window hands on to its page.

#include "desktop/gui/uitabfloater.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/gui/commandids.h"
#include "desktop/gui/qxtitleframe.h"
#include "desktop/shell/windowmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

// A page that records what reaches it and may refuse to close.
class Page : public UITabFloater {
  Q_OBJECT
 public:
  using UITabFloater::UITabFloater;
  bool open(Ptr<Obj::Object> object) override {
    // A null object is written down as "null", so a test can tell an open without an object from
    // no open at all.
    opened << (object ? object->name() : QStringLiteral("null"));
    return true;
  }
  // Adds one entry per call, so the list shows each change of state in order: true after floating,
  // then false after docking.
  void configHeaderDisplay(bool floating) override { headerDisplays << floating; }

  QStringList opened;
  QList<bool> headerDisplays;
  QList<QVariant> showFilesAsValues;
  bool refuseClose = false;

 public slots:
  void showFilesAs(const QVariant& value) { showFilesAsValues << value; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // An ignored close event makes QWidget::close() return false, which is how the page tells its
    // window that it wants to stay.
    if (refuseClose)
      event->ignore();
    else
      event->accept();
  }
};

TEST(UITabFloaterTest, PageLabels) {
  struct Case {
    int page;
    const char* shortLabel;
    const char* longLabel;
  };
  // The short and long labels differ only for pages 2, 10 and 11. A number without a label gives
  // an empty string for both.
  const Case cases[] = {
      {0, "Depot", "Depot"},
      {1, "", ""},
      {2, "Files", "Files in Folder"},
      {3, "History", "History"},
      {6, "Workspaces", "Workspaces"},
      {10, "Pending", "Pending Changelists"},
      {11, "Submitted", "Submitted Changelists"},
      {13, "Log", "Log"},
      {15, "Vostrell Applet", "Vostrell Applet"},
      {16, "", ""},
      {18, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const ShowPage page(static_cast<ShowPage::PageType>(c.page));
    EXPECT_EQ(UITabFloater::GetPageLabel(page, true), QLatin1String(c.shortLabel));
    EXPECT_EQ(UITabFloater::GetPageLabel(page, false), QLatin1String(c.longLabel));
  }
}

TEST(UITabFloaterTest, PagesFromLabelsIgnoreCase) {
  struct Case {
    const char* label;
    int page;
  };
  // Only the short label leads back to a page: "pending" gives 10, but "Pending Changelists" gives
  // -1, as do an unknown name and an empty one.
  const Case cases[] = {{"WORKSPACES", 6}, {"Workspaces", 6}, {"pending", 10}, {"History", 3},
                        {"files", 2},      {"LOG", 13},       {"dashboard", 14}, {"users", -1},
                        {"Pending Changelists", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(UITabFloater::GetPageFromLabel(QLatin1String(c.label)), c.page);
  }
}

// Gives each test a page docked in the layout of a plain widget, with a workspace behind it.
// Floating moves the page out of home and docking moves it back, so the owner of the page changes
// during a test.
struct UITabFloaterWorkspaceTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    ws.reset(new ShellTest::TestShellWorkspace);
    ws->setConfiguration(ShellTest::Config(QStringLiteral("ws1")));
    home.reset(new QWidget);
    home->setObjectName(QStringLiteral("home"));
    auto* layout = new QVBoxLayout(home.get());
    // Owned by home at first and by the floating window later. The QPointer turns null when either
    // of them deletes the page, which TearDown and the closing test rely on.
    page = new Page(home.get());
    layout->addWidget(page);
    ASSERT_TRUE(page->init(ShowPage(ShowPage::WorkspacesPage), ws.get(), false));
  }
  void TearDown() override {
    // A window still floating takes the page with it.
    if (page && page->floatingWindow()) delete page->floatingWindow();
    home.reset();
    // Windows and pages that were set to be deleted later go now, while the workspace they were
    // given still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ws.reset();
    PrefsTest::TearDown();
  }
  std::unique_ptr<ShellTest::TestShellWorkspace> ws;
  std::unique_ptr<QWidget> home;
  QPointer<Page> page;
};

TEST_F(UITabFloaterWorkspaceTest, TheBaseHeaderIsHiddenAndThePageNamedAfterItsPage) {
  EXPECT_EQ(page->objectName(), "ClientWindow");
  QXTitleFrame* header = page->headerFrame();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->objectName(), "UITabFloater Header");
  EXPECT_EQ(header->parent(), page.data());
  // Asks for the hidden flag and not for visibility, because home is never shown and nothing
  // inside it would be visible anyway.
  EXPECT_TRUE(header->isHidden());
  auto* text = header->findChild<QLabel*>(QStringLiteral("floatText"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "Workspaces");
  EXPECT_TRUE(header->findChild<QLabel*>(QStringLiteral("floatIcon")));
  EXPECT_EQ(page->pageType(), ShowPage(ShowPage::WorkspacesPage));
  EXPECT_FALSE(page->isFloating());
  EXPECT_FALSE(page->tearOff());
  EXPECT_EQ(page->subType(), -1);
  page->openFirst({});
  EXPECT_EQ(page->opened, QStringList{"null"});
}

TEST_F(UITabFloaterWorkspaceTest, FloatingOpensOneWindowThatTheDockButtonEnds) {
  // The name floatWidget stands for both the call without arguments and the signal that carries a
  // ShowPage, so the overload has to be picked.
  QSignalSpy floated(page.data(), QOverload<ShowPage>::of(&UITabFloater::floatWidget));
  page->floatWidget();
  UIFloatWindow* window = page->floatingWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(page->isFloating());
  EXPECT_EQ(floated.count(), 1);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Workspaces (%1)").arg(ws->caption()));
  EXPECT_TRUE(window->windowTitle().startsWith("Workspaces (ws1,")) << qPrintable(window->windowTitle());
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(window->objectName(), "ClientWindow");
  // The window has no parent and so is a top-level one, while the page becomes its child. With
  // delete-on-close set, closing the window therefore deletes the page too, unless the page is
  // docked first.
  EXPECT_EQ(window->parent(), nullptr);
  EXPECT_EQ(page->parent(), window);
  EXPECT_EQ(window->floatedTab(), page.data());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ws->windowManager()->getWindow(window), window);
  EXPECT_EQ(window->sizeHint(), QSize(550, 350));
  EXPECT_EQ(page->headerDisplays, QList<bool>{true});
  EXPECT_EQ(window->dockButton()->toolTip(), "Dock window");
  EXPECT_FALSE(window->dockButton()->icon().isNull()) << qPrintable(UIFloatWindow::DockIconPath());
  EXPECT_EQ(UIFloatWindow::DockIconPath(), ":/windows_dock_icon.png");

  page->floatWidget();
  EXPECT_EQ(page->floatingWindow(), window) << "a second float does nothing";
  EXPECT_EQ(floated.count(), 1);

  // Both dock signals, the page's own first.
  QStringList order;
  // Both signals share the name dockWidget. They write to one list, so the list shows their order
  // as well as their number.
  QObject::connect(page.data(), QOverload<UITabFloater*>::of(&UITabFloater::dockWidget), page.data(),
          [&](UITabFloater* p) { order << (p == page ? "page" : "other page"); });
  QObject::connect(page.data(), QOverload<ShowPage>::of(&UITabFloater::dockWidget), page.data(),
          [&](ShowPage p) { order << p.toString(); });
  QPointer<UIFloatWindow> gone(window);
  // The click arrives through a button inside the window that it ends. The window can only be
  // deleted later, or the button would be destroyed while its own click is still being handled.
  QTest::mouseClick(window->dockButton(), Qt::LeftButton);
  EXPECT_EQ(order, (QStringList{"page", "ClientWindow"}));
  EXPECT_EQ(page->parent(), home.get());
  EXPECT_FALSE(page->isFloating());
  EXPECT_EQ(page->headerDisplays, (QList<bool>{true, false}));
  EXPECT_TRUE(gone) << "deleted later, not at once";
  EXPECT_TRUE(QxTest::WaitUntil([&] { return gone.isNull(); }));
  // The page must outlive the window, which works only because it went back to home before the
  // window was deleted.
  ASSERT_TRUE(page);
  // Giving a widget a new parent hides it, so docking has to show the page again.
  EXPECT_FALSE(page->isHidden());

  page->dockWidget();
  EXPECT_EQ(order.size(), 2) << "docking a docked page does nothing";
}

TEST_F(UITabFloaterWorkspaceTest, ClosingTheWindowClosesThePageUnlessItRefuses) {
  page->refuseClose = true;
  page->floatWidget();
  QPointer<UIFloatWindow> window(page->floatingWindow());
  ASSERT_TRUE(window);
  // The window asks its page first, and a refusal makes close() return false.
  EXPECT_FALSE(window->close());
  // If the refused close had still scheduled the window for deletion, it would be gone after this
  // line.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(page->isFloating());

  page->refuseClose = false;
  // The same close, started from the page's side; now the page accepts and the window goes through
  // with it.
  page->closeParent();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return window.isNull(); }));
  EXPECT_TRUE(page.isNull()) << "the window takes its page along";
}

TEST_F(UITabFloaterWorkspaceTest, ShowFilesAsReachesTheFloatingPage) {
  page->floatWidget();
  UIFloatWindow* window = page->floatingWindow();
  ASSERT_TRUE(window);
  // The window must claim the command before it is given it, so both halves of command handling
  // are checked.
  ASSERT_TRUE(window->recognizesCommand(CMD_SHOW_FILES_AS));
  ASSERT_TRUE(window->handleCommand(CMD_SHOW_FILES_AS, QVariant(2)));
  // The page may get the value only after handleCommand has returned, so the test runs the event
  // loop until one value is there.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return page->showFilesAsValues.size() == 1; }));
  EXPECT_EQ(page->showFilesAsValues.value(0), QVariant(2));
}

}  // namespace

#include "uitabfloater_test.moc"
