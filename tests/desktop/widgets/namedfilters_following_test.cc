// A named filters menu that follows the active workspace, over workspaces
// each made active through a window of its own.

#include <gtest/gtest.h>

#include <QTest>

#include "desktop/definitions/querydef.h"
#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/responder.h"
#include "desktop/shell/showpage.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/widgets/namedfilters.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::Entry;
using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;

// A window that opens tabs: what it was asked for and the pick then.
class TabOpener : public QWidget, public Responder {
 public:
  explicit TabOpener(QWidget* parent) : QWidget(parent), Responder(this) { setFocusPolicy(Qt::StrongFocus); }
  bool recognizesCommand(const StringID& command) override { return command == CMD_SHOW_TAB_AND_QUERY; }
  bool handleCommand(const StringID& command, const QVariant& data) override {
    if (command != CMD_SHOW_TAB_AND_QUERY) return false;
    // The static pick is copied when the command arrives and not read later, so the check on picks
    // holds only if the menu stores the pick before it sends the command.
    pages << data.toInt();
    picks << NamedFiltersMenu::QueryPick;
    return true;
  }
  QList<int> pages;
  QList<Query> picks;
};

class FollowingFiltersMenuTest : public BookmarkTest::BookmarkFixture {
 protected:
  void TearDown() override {
    // QueryPick is static and outlives both menu and fixture, so a pick left here would reach a
    // later test that expects a null one.
    NamedFiltersMenu::QueryPick = Query();
    BookmarkFixture::TearDown();
  }
  static Query Owner(const QString& name) {
    return Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, QVariant(name));
  }
  // Named filters of workspaces, each Owner(its name).
  static void saveFilters(MarkWorkspace* ws, const QStringList& names) {
    QList<DefinitionElement*> entries;
    for (const QString& name : names) entries << new QueryDef(name, Owner(name));
    EXPECT_TRUE(QXVQueries(ws->scopeName(), Obj::CLIENT, QString()).saveQueries(entries));
    // The entries still belong to this function after the save, so they are freed here.
    DefinitionUtil::deleteAll(entries);
  }
};

TEST_F(FollowingFiltersMenuTest, EachShowingReloadsFromTheActiveWorkspaceAndAPickBecomesQueryPick) {
  MarkWorkspace* one = open(QStringLiteral("c1"), QStringLiteral("/r1"));
  MarkWorkspace* two = open(QStringLiteral("c2"), QStringLiteral("/r2"));
  saveFilters(one, {QStringLiteral("A")});
  saveFilters(two, {QStringLiteral("B"), QStringLiteral("C")});
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, Obj::CLIENT));
  EXPECT_TRUE(menu->actions().isEmpty());

  // The order matters: going from A to B and C shows that old entries are replaced, the null step
  // shows that the menu empties, and the return to one shows that it fills again afterwards. The
  // leading "-" is the separator above the filters.
  const struct {
    MarkWorkspace* active;
    const char* shape;
  } showings[] = {{one, "-|A"}, {two, "-|B|C"}, {nullptr, ""}, {one, "-|A"}};
  for (const auto& s : showings) {
    SCOPED_TRACE(s.shape);
    if (s.active) activate(s.active);
    else deactivate();
    // Emitted by hand, so the reload runs without a popup on the screen.
    emit menu->aboutToShow();
    EXPECT_EQ(Shape(menu.get()).toStdString(), s.shape);
    EXPECT_EQ(menu->workspace(), s.active);
  }

  activate(two);
  emit menu->aboutToShow();
  QAction* c = Entry(menu.get(), QStringLiteral("C"));
  ASSERT_TRUE(c);
  // No window here answers "showTabAndQuery": the pick is only kept.
  c->trigger();
  EXPECT_EQ(NamedFiltersMenu::QueryPick, Owner(QStringLiteral("C")));
}

TEST_F(FollowingFiltersMenuTest, APickAsksAWindowThatAnswersShowTabAndQueryToOpenTheTypesTab) {
  CmdActionManager* manager = CmdActionManager::mgr();
  ASSERT_TRUE(manager);
  MarkWorkspace* ws = open(QStringLiteral("c1"), QStringLiteral("/r1"));
  saveFilters(ws, {QStringLiteral("A")});
  // The opener is a child of the workspace's window, which therefore deletes it.
  auto* opener = new TabOpener(windowOf(ws));
  opener->show();
  activate(ws);
  opener->setFocus();
  // The focus change may need the event loop, so the test waits up to 5 seconds for the manager to
  // name the opener. A pick made before that could go unanswered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->firstResponder() == opener; }, 5000));
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, Obj::CLIENT));
  emit menu->aboutToShow();
  QAction* a = Entry(menu.get(), QStringLiteral("A"));
  ASSERT_TRUE(a);
  a->trigger();
  // The type CLIENT leads to the workspaces page. The list of one also shows that a single pick
  // sends the command a single time.
  EXPECT_EQ(opener->pages, QList<int>{int(ShowPage::WorkspacesPage)});
  EXPECT_EQ(opener->picks, QList<Query>{Owner(QStringLiteral("A"))});
}

}  // namespace
