// The custom tools in the menus: the tools menu rebuilt after its
// "customize" action, the tools that suit the snapshot enabled, the context
// menus given only suitable tools and folders, triggering a tool action,
// and one tools menu on screen.

#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/contextmenuhandler.h"
#include "tests/desktop/tools/testutil_tools.h"

namespace {

using namespace ToolTest;

// Entries by text: "-" a separator, "Name[...]" a submenu, "(text)" a
// disabled tool.
QString Shape(const QList<QAction*>& actions) {
  // Submenus are written by recursion, so nested folders show as nested brackets. The parentheses
  // are kept for actions with the tool command; any other disabled action shows as plain text.
  QStringList parts;
  for (QAction* a : actions) {
    if (a->isSeparator())
      parts << "-";
    else if (a->menu())
      parts << a->text() + "[" + Shape(a->menu()->actions()) + "]";
    else if (qobject_cast<CmdAction*>(a) && static_cast<CmdAction*>(a)->commandID() == CMD_EXECUTE_TOOL &&
             !a->isEnabled())
      parts << "(" + a->text() + ")";
    else
      parts << a->text();
  }
  return parts.join('|');
}

CustomToolFolder* Folder(const QString& name, bool context, const QList<DefinitionElement*>& children) {
  auto* folder = new CustomToolFolder(name);
  folder->addToContext = context;
  folder->children = children;
  return folder;
}

// Passed to Tool as its last argument, to adjust the new definition before it is used.
void InContext(CustomToolDef& tool) { tool.addToContext = true; }

class ToolsMenuTest : public RunnerFixture {
 protected:
  // The base fixture comes first because open works on what it sets up. The folder is checked
  // before it is opened, and a failure here keeps the test body from running.
  void SetUp() override {
    RunnerFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    open(dir.path());
    // The command ID marks the place after which loadToolsMenu replaces the entries. "Before"
    // stands ahead of it to show that earlier entries are left alone.
    customize = new CmdAction(CMD_CUSTOMIZE, &menu);
    customize->setText("Customize");
    menu.addAction("Before");
    menu.addAction(customize);
  }
  QString path(const char* name) const { return dir.filePath(name); }
  // Starts from an empty list, so the text holds just what the tools add for the current
  // selection.
  QString context() {
    QList<QAction*> list;
    tools->customizeActionList(&owner, list);
    return Shape(list);
  }

  QTemporaryDir dir;
  QMenu menu;
  CmdAction* customize = nullptr;
  QWidget owner;
};

TEST_F(ToolsMenuTest, EverythingAfterCustomizeIsRebuiltOnEachShowing) {
  select({file(path("a"))});
  tools->setTools({Tool("One", "cmd", "%f"), new CustomToolSeparator,
                   Folder("Sub", false, {Tool("Two", "cmd", "x"), new CustomToolSeparator, Tool("Three", "", "%D")})});
  // The leading separator belongs to the tools' part of the menu. "Three" is disabled because its
  // "%D" comes with an empty command.
  const QString tools_ = "-|One|-|Sub[Two|-|(Three)]";
  tools->loadToolsMenu(&menu);
  EXPECT_EQ(Shape(menu.actions()), "Before|Customize|" + tools_);
  // The second load must replace the first one's entries, not add to them.
  tools->loadToolsMenu(&menu);
  EXPECT_EQ(Shape(menu.actions()), "Before|Customize|" + tools_);

  // Without a customize action there is no place to clear from, so each load appends its entries
  // and two loads give them twice.
  QMenu bare;
  bare.addAction("X");
  tools->loadToolsMenu(&bare);
  tools->loadToolsMenu(&bare);
  EXPECT_EQ(Shape(bare.actions()), "X|" + tools_ + "|" + tools_);

  // With no tools the leading separator has to go as well.
  tools->setTools({});
  tools->loadToolsMenu(&menu);
  EXPECT_EQ(Shape(menu.actions()), "Before|Customize");
}

TEST_F(ToolsMenuTest, AToolIsEnabledWhenItsCodeFindsItemsInTheSnapshot) {
  const Ptr<Obj::Object> one = file(path("one")), two = file(path("two"));
  const Ptr<Obj::Object> branch(new Named(Obj::BRANCH, "rel"));
  const QList<Ptr<Obj::Object>> none, oneFile{one}, twoFiles{one, two}, branches{branch};
  // A code that needs items decides the outcome wherever it stands: in the command, the arguments
  // or the start-in folder. An empty command is stricter, since "%F" then takes one file but not
  // two, and "%D" takes none. For "%L" the view counts too: the workspace tree allows it with
  // nothing selected, the depot tree needs an item, and a list refuses it.
  struct Case {
    const char* what;
    const char* command;
    const char* arguments;
    const char* initDir;
    QList<Ptr<Obj::Object>> selection;
    QString view;
    bool enabled;
  };
  const Case cases[] = {
      {"%D, empty command", "", "%D", "", oneFile, QString(), false},
      {"%D with a command", "cmd", "%D", "", oneFile, QString(), true},
      {"%F, empty command, one file", "", "%F", "", oneFile, QString(), true},
      {"%F, empty command, two files", "", "%F", "", twoFiles, QString(), false},
      {"%F with a command, two files", "cmd", "%F", "", twoFiles, QString(), true},
      {"%f, empty command, two files", "", "%f", "", twoFiles, QString(), true},
      {"%f, nothing", "cmd", "%f", "", none, QString(), false},
      {"%L in the workspace tree, nothing", "cmd", "%L", "", none, "WorkspaceTree", true},
      {"%L in the depot tree, nothing", "cmd", "%L", "", none, "DepotTree", false},
      {"%L in the depot tree, a file", "cmd", "%L", "", oneFile, "DepotTree", true},
      {"%L in a list", "cmd", "%L", "", oneFile, QString(), false},
      {"%R in the depot tree", "cmd", "%R", "", oneFile, "DepotTree", false},
      {"start-in %f, no file", "cmd", "x", "%f", none, QString(), false},
      {"start-in %f, a file", "cmd", "x", "%f", oneFile, QString(), true},
      {"%O, nothing", "cmd", "%O", "", none, QString(), true},
      {"%X, nothing", "cmd", "%X", "", none, QString(), true},
      {"%B in the command, no branch", "cmd%B", "", "", oneFile, QString(), false},
      {"%B in the command, a branch", "cmd%B", "", "", branches, QString(), true},
      {"%Bx is no code", "cmd", "%Bx", "", none, QString(), true},
  };
  // The same tool is checked in both places, because an unsuitable one stays in the tools menu,
  // disabled, but is left out of the context menu.
  for (const Case& c : cases) {
    tools->setTools({Tool("T", c.command, c.arguments, [&](CustomToolDef& t) {
      t.initDir = c.initDir;
      t.addToContext = true;
    })});
    // The selection must be in place before the menu is loaded, since the enabled state is worked
    // out during the load.
    select(c.selection, c.view);
    tools->loadToolsMenu(&menu);
    EXPECT_EQ(Shape(menu.actions()), QString("Before|Customize|-|") + (c.enabled ? "T" : "(T)")) << c.what;
    EXPECT_EQ(context(), c.enabled ? "T" : "") << c.what;
  }

  // This tool was enabled with the same file selected, so the missing active window is what
  // disables it here.
  tools->setTools({Tool("T", "cmd", "%f")});
  select(oneFile);
  QApplication::setActiveWindow(nullptr);
  window->hide();
  tools->loadToolsMenu(&menu);
  EXPECT_EQ(Shape(menu.actions()), "Before|Customize|-|(T)") << "no active workspace";
}

TEST_F(ToolsMenuTest, ContextMenusGetSuitableToolsAndTheirFolders) {
  select({file(path("a"))});
  // "Plain" is not a context folder, so its suitable T1 moves up to the top level, while T2 is
  // dropped because no branch is selected. "Empty" disappears with its one unsuitable tool, the
  // separator is left out, and T7 did not ask for the context menu.
  tools->setTools({
      Folder("Plain", false, {Tool("T1", "cmd", "%f", InContext), Tool("T2", "cmd", "%B", InContext)}),
      Folder("Ctx", true,
             {Tool("T3", "cmd", "%f", InContext), Folder("Deep", true, {Tool("T4", "cmd", "x", InContext)})}),
      Folder("Empty", true, {Tool("T5", "cmd", "%B", InContext)}),
      new CustomToolSeparator,
      Tool("T6", "cmd", "x", InContext),
      Tool("T7", "cmd", "x"),
  });
  // Made on the heap so that it can be deleted before the test ends, to see what goes with it.
  auto* widget = new QWidget;
  QList<QAction*> list;
  // Sent through the handler's signal instead of calling the tools directly, so the connection
  // between the two is tested as well.
  emit Gui::ContextMenuHandler::GetHandler()->customizeActionList(widget, list);
  EXPECT_EQ(Shape(list), "T1|Ctx[T3|Deep[T4]]|T6");
  // These pointers turn null when their objects are destroyed, so they can still be checked after
  // the widget is gone.
  QList<QPointer<QObject>> made;
  for (QAction* a : list) {
    EXPECT_EQ(a->parent(), widget) << a->text().toStdString();
    made << a;
    if (a->menu()) made << a->menu();
  }
  // Index 1 is "Ctx". The list holds the folder's contents without an entry for the folder itself.
  const QList<QAction*> inner = tools->folderActionList(static_cast<CustomToolFolder*>(tools->tools()[1]), widget);
  EXPECT_EQ(Shape(inner), "T3|Deep[T4]");
  for (QAction* a : inner) made << a;
  delete widget;
  for (const QPointer<QObject>& p : made) EXPECT_TRUE(p.isNull()) << "they go with the menu's widget";
}

TEST_F(ToolsMenuTest, TriggeringAToolActionRunsThatTool) {
  const QString out = path("ran");
  tools->setTools({Tool("Run", TOOLHELPER_PROGRAM, "report:" + out)});
  // With nothing selected the tool is still enabled, as its arguments hold no %-code.
  select({});
  tools->loadToolsMenu(&menu);
  QAction* entry = menu.actions().last();
  ASSERT_TRUE(entry->isEnabled());
  tools->setTools({});  // the action carries its own copy
  entry->trigger();
  Report r;
  // The helper writes its report to the path in its argument; reading it back proves that the
  // program ran and shows the arguments it got.
  ASSERT_TRUE(ReadReport(out, &r));
  EXPECT_EQ(r.args, QStringList({"report:" + out}));
}

TEST_F(ToolsMenuTest, OnScreenAToolsMenuForOneLocalFile) {
  tools->setTools({Tool("Each &File", "cmd", "%f"), Tool("Depot Paths", "", "%D"), Tool("Plain", "cmd", "-v")});
  select({file(path("a.txt"))});
  // No load is called here: showing the menu has to fill it through this connection.
  QObject::connect(&menu, &QMenu::aboutToShow, tools, &QXVTools::onAboutToShow);
  menu.popup(window->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return menu.isVisible(); }, kWaitMs));
  // The condition is never true, so this simply keeps events running for 100 ms before the menu is
  // examined.
  QxTest::WaitUntil([] { return false; }, 100);
  const QList<QAction*> actions = menu.actions();
  // Two fixed entries, the separator and three tools. The check must stop the test on failure
  // because the entries are indexed below.
  ASSERT_EQ(actions.size(), 6);
  EXPECT_TRUE(actions[2]->isSeparator());
  QStringList texts;
  QList<bool> enabled;
  for (int i = 3; i < actions.size(); ++i) {
    texts << actions[i]->text();
    enabled << actions[i]->isEnabled();
    EXPECT_TRUE(menu.actionGeometry(actions[i]).isValid());
    EXPECT_FALSE(actions[i]->isCheckable()) << "no check box";
  }
  // The ampersand is still in the action's text, where it marks the shortcut letter.
  EXPECT_EQ(texts, QStringList({"Each &File", "Depot Paths", "Plain"}));
  // "Depot Paths" is disabled for its "%D" with an empty command; "Plain" has no code and needs no
  // items.
  EXPECT_EQ(enabled, QList<bool>({true, false, true}));
  // Each entry stands below the one before.
  EXPECT_LT(menu.actionGeometry(actions[3]).top(), menu.actionGeometry(actions[4]).top());
  EXPECT_LT(menu.actionGeometry(actions[4]).top(), menu.actionGeometry(actions[5]).top());
  EXPECT_FALSE(GuiTest::SaveGrab(&menu).isEmpty());
  menu.hide();
}

}  // namespace
