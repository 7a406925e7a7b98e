// A named filters menu that follows the active workspace, over workspaces
// each made active through a window of its own.

#include <gtest/gtest.h>

#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/widgets/namedfilters.h"
#include "tests/desktop/shell/testutil_bookmarks.h"

namespace {

using BookmarkTest::Entry;
using BookmarkTest::MarkWorkspace;
using BookmarkTest::Shape;

class FollowingFiltersMenuTest : public BookmarkTest::BookmarkFixture {
 protected:
  void TearDown() override {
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

  const struct {
    MarkWorkspace* active;
    const char* shape;
  } showings[] = {{one, "-|A"}, {two, "-|B|C"}, {nullptr, ""}, {one, "-|A"}};
  for (const auto& s : showings) {
    SCOPED_TRACE(s.shape);
    if (s.active) activate(s.active);
    else deactivate();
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

}  // namespace
