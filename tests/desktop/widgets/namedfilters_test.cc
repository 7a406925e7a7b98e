// The named filters menu over the saved filters of a test workspace's
// settings folder: what a load adds, the icons, a bound pick and the
// following mode without an active workspace.

#include "desktop/widgets/namedfilters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>

#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using DefinitionsTest::Find;
using DefinitionsTest::Tree;

const Obj::ObjectType kReconcile = static_cast<Obj::ObjectType>(22);

Query Owner(const char* name) {
  return Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, QVariant(QLatin1String(name)));
}

// The menu's entries as text: "-" a separator, "name" an action,
// "name[...]" a sub-menu.
QString Shape(const QMenu* menu) {
  QStringList parts;
  for (QAction* action : menu->actions()) {
    // The separator test comes first, and a sub-menu is followed recursively. A separator, an
    // action A and a folder G without entries read "-,A,G[]".
    if (action->isSeparator()) parts << QStringLiteral("-");
    else if (action->menu()) parts << action->text() + "[" + Shape(action->menu()) + "]";
    else parts << action->text();
  }
  return parts.join(',');
}

// Flattens the menu depth first and leaves out separators and the folders themselves, so indexes
// follow the display order: "A,F[B]" gives A at 0 and B at 1.
QList<QAction*> Definitions(const QMenu* menu) {
  QList<QAction*> out;
  for (QAction* action : menu->actions()) {
    if (action->menu()) out << Definitions(action->menu());
    else if (!action->isSeparator()) out << action;
  }
  return out;
}

struct NamedFiltersMenuTest : SpecListsTest::ListTest {
  // Saves the tree as the workspace's filters of the type; each named
  // filter's query is Owner(its name).
  void save(Obj::ObjectType type, const QString& tree) {
    QList<DefinitionElement*> entries = Tree(tree);
    // Splitting at commas and brackets turns "A,F[B]" into A, F and B. A name that does not lead
    // to a QueryDef makes the cast null and is passed over, so folders and separators get no
    // query.
    for (const QString& name : tree.split(QRegularExpression("[,\\[\\]]"), Qt::SkipEmptyParts))
      if (auto* def = dynamic_cast<QueryDef*>(Find(entries, name))) def->query = Owner(name.toLatin1().constData());
    ASSERT_TRUE(QXVQueries(workspace->scopeName(), type, QString()).saveQueries(entries));
    DefinitionUtil::deleteAll(entries);
  }
};

// In the first tree F is dropped as empty, while G stays because it holds H, although H is dropped
// in turn and G shows nothing. The second tree leaves two separators but no filter, so build()
// returns false. An empty tree does not even add the leading separator.
TEST_F(NamedFiltersMenuTest, ALoadAddsTheFiltersBelowTheOwnersActionsWithoutEmptyFolders) {
  const struct {
    const char* tree;
    const char* shape;
    bool built;
    int subMenus;
  } cases[] = {
      {"A,F[],G[H[]],-,I[B,-,C]", "-,A,G[],-,I[B,-,C]", true, 2},
      {"F[],-", "-,-", false, 0},
      {"", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    save(Obj::CLIENT, QLatin1String(c.tree));
    std::unique_ptr<NamedFiltersMenu> menu(
        NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, workspace.get(), Obj::CLIENT));
    // The owner's action is added before the load, which has to append below it and leave it in
    // place.
    menu->addAction(QStringLiteral("Own"));
    EXPECT_EQ(menu->build(), c.built);
    const QString below = QLatin1String(c.shape);
    EXPECT_EQ(Shape(menu.get()), below.isEmpty() ? QStringLiteral("Own") : "Own," + below);
    // Reloads by an owner that clears first leave one sub-menu per folder shown.
    for (int again = 0; again < 2; ++again) {
      menu->clear();
      menu->build();
    }
    // The search goes through all levels, so it finds sub-menus left over from earlier loads. If
    // the three loads each kept theirs, the first tree would count 6 instead of 2.
    EXPECT_EQ(menu->findChildren<QMenu*>().size(), c.subMenus);
    EXPECT_EQ(Shape(menu.get()).toStdString(), c.shape);
  }
}

TEST_F(NamedFiltersMenuTest, EveryDefinitionHasAnIconOfOneSizeTransparentWithoutAnImage) {
  save(Obj::FILE, QStringLiteral("A,F[B]"));
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateFileSearchesMenu(nullptr, workspace.get()));
  EXPECT_TRUE(menu->icon().isEmpty());
  EXPECT_EQ(menu->type(), Obj::FILE);
  ASSERT_TRUE(menu->build());
  const QList<QAction*> actions = Definitions(menu.get());
  ASSERT_EQ(actions.size(), 2);
  for (QAction* action : actions) {
    SCOPED_TRACE(action->text().toStdString());
    const QList<QSize> sizes = action->icon().availableSizes();
    // Even without an image an action carries an 18 by 18 icon.
    ASSERT_EQ(sizes, QList<QSize>{QSize(18, 18)});
    const QImage image = action->icon().pixmap(QSize(18, 18)).toImage();
    // Stays true only if the alpha of each pixel is 0; one visible pixel turns it false for good.
    bool clear = true;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) clear = clear && qAlpha(image.pixel(x, y)) == 0;
    EXPECT_TRUE(clear);
  }
  std::unique_ptr<NamedFiltersMenu> named(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, workspace.get(), Obj::JOB));
  EXPECT_EQ(named->icon(), QStringLiteral(":/filter_icon.png"));
}

TEST_F(NamedFiltersMenuTest, ABoundPickEmitsACopyOfTheDefinitionsQuery) {
  save(Obj::CLIENT, QStringLiteral("A,F[B]"));
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, workspace.get(), Obj::CLIENT));
  QList<Query> picks;
  QObject::connect(menu.get(), &NamedFiltersMenu::changeFilter, [&picks](const Query& q) {
    picks << q;
    // What a receiver does with its query stays its own.
    const_cast<Query&>(q).setPropertyName(QStringLiteral("Changed"));
  });
  menu->loadFilters();
  const QList<QAction*> actions = Definitions(menu.get());
  ASSERT_EQ(actions.size(), 2);
  // Index 1 is B from the folder F. The second pick of B is the telling one: the receiver has
  // renamed the property of the first query, so a menu that handed out its own query would now
  // deliver "Changed" instead of "Owner".
  actions[1]->trigger();
  actions[1]->trigger();
  actions[0]->trigger();
  ASSERT_EQ(picks.size(), 3);
  EXPECT_EQ(picks[1], Owner("B"));
  EXPECT_EQ(picks[2], Owner("A"));
}

TEST_F(NamedFiltersMenuTest, AnActionOfAnEarlierLoadPastTheListIsIgnored) {
  save(Obj::CLIENT, QStringLiteral("A,B"));
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, workspace.get(), Obj::CLIENT));
  QSignalSpy picks(menu.get(), &NamedFiltersMenu::changeFilter);
  menu->loadFilters();
  // B is the second of two filters here. After the reload the list holds C alone, so the position
  // B stood for lies past its end.
  QAction* staleB = Definitions(menu.get()).value(1);
  ASSERT_TRUE(staleB);
  // The owner did not clear the menu before loading again.
  save(Obj::CLIENT, QStringLiteral("C"));
  menu->loadFilters();
  EXPECT_EQ(Shape(menu.get()), QStringLiteral("-,A,B,-,C"));
  staleB->trigger();
  EXPECT_EQ(picks.count(), 0);
  // The last action belongs to the newest load, so it still picks, and the spy's count goes from 0
  // to 1.
  Definitions(menu.get()).constLast()->trigger();
  ASSERT_EQ(picks.count(), 1);
  EXPECT_EQ(picks[0][0].value<Query>(), Owner("C"));
}

TEST_F(NamedFiltersMenuTest, AFollowingMenuWithoutAnActiveWorkspaceIsEmpty) {
  save(Obj::CLIENT, QStringLiteral("A"));
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, Obj::CLIENT));
  EXPECT_TRUE(menu->followsActiveWorkspace());
  menu->addAction(QStringLiteral("left over"));
  // Unlike a menu bound to a workspace, which keeps its owner's actions on build(), the following
  // menu clears itself first, even when there is nothing to load.
  EXPECT_FALSE(menu->build());
  EXPECT_TRUE(menu->actions().isEmpty());
  EXPECT_TRUE(NamedFiltersMenu::QueryPick.isNull());
}

TEST(NamedFiltersMenuTitles, TheStoresTitleNamesTheList) {
  const struct {
    Obj::ObjectType type;
    const char* title;
  } cases[] = {{kReconcile, "Reconcile Filters"},
               {Obj::DIFF_QUERY, "Folder Diff Filters"},
               {Obj::CLIENT, "Workspace Filters"},
               {Obj::JOB, "Job Filters"}};
  // Title() is static and depends on the type alone, so this test needs neither a workspace nor a
  // menu.
  for (const auto& c : cases) EXPECT_EQ(NamedFiltersMenu::Title(c.type).toStdString(), c.title);
}

}  // namespace
