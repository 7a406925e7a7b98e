/*
 * Turns constant tables of commands into actions in an ActionStore. The two row tables go through
 * CreateActions, one action per row. The tabs have their own table and DefineTabCommands, because
 * each tab is a numbered member of two action groups. Both paths finish keys and tool tips in
 * ApplyKeyAndToolTip. DefineMainWindowCommands covers the window rows and the tabs but not the
 * application rows, so a caller that wants the full set also calls DefineApplicationCommands.
 */
#include "desktop/gui/mainwindowcommands.h"

#include <QKeySequence>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/settings/platform.h"

namespace {

using Row = MainWindowCommands::CmdDescriptor;

// Shared by the row actions and both tab groups; it names no fixed object, only the focus widget.
const CmdTargetDesc kFocus(nullptr, CmdTargetDesc::FocusWidget);

// The rows copy StringID constants defined in another file, and C++ does not fix the order in
// which globals of different files are constructed. As a local static the table is built on the
// first call instead. The closing row with StringID() must stay last, or CreateActions would read
// past the array.
const Row* ApplicationTable() {
  static const Row rows[] = {
      {CMD_OPEN_CONNECTION, "&Open Connection...", "Open a new connection by choosing the QX settings",
       Qt::CTRL | Qt::Key_O, true, QIcon()},
      {CMD_ADD_CONNECTION, "&Add Favorite Connection...", "Add the current connection to the Connection list.", 0,
       true, QIcon()},
      {CMD_MANAGE_CONNECTION, "&Manage Favorites...", "Open the Connection Editor.", 0, true, QIcon()},
      {CMD_CONNECTION_WIZARD, "&Set Up Connection...", "Launches the Connection Wizard.", 0, true, QIcon()},
      {CMD_ENVIRONMENT_SETTINGS, "En&vironment Settings...", "Launches Environment Dialog.", 0, true, QIcon()},
      {CMD_CUSTOMIZE, "Manage &Custom Tools...", "Customize tools for use", 0, true, QIcon()},
      {CMD_GOTO_DIALOG, "&Go To...", "Open a specific form by name", Qt::CTRL | Qt::Key_G, true, QIcon()},
      {StringID(), nullptr, nullptr, 0, false, QIcon()},
  };
  return rows;
}

// Rows become actions from top to bottom. A key of 0 means no default shortcut, and an empty QIcon
// leaves the action's icon alone. Keys must stay unique across this table, the application table
// and kTabs, since Qt does not trigger an action normally when two active shortcuts share a
// sequence.
const Row* MainWindowTable() {
  static const Row rows[] = {
      {CMD_MANAGE_BOOKMARKS, "&Manage Bookmarks...", "Manager bookmarks for this client", 0, true, QIcon()},
      {CMD_ADMIN, "&Administration", "Display Administration Tool", Qt::CTRL | Qt::SHIFT | Qt::Key_A, true, QIcon()},
      {CMD_CLOSE_CONNECTION, "&Close Connection", "Close the connection window and associated windows", 0, true,
       QIcon()},
      {CMD_LOGOFF, "&Log Off", "Log out of session and close the connection window", 0, true, QIcon()},
      {CMD_RECONNECT, "Reconnec&t", "Reconnect when disconnected", 0, true, QIcon()},
      {CMD_CONFIGURE_SANDBOX, "Configure Sandbo&x...", "Configure Sandbox...", 0, true, QIcon()},
      {CMD_CHOOSE_CHARSET, "Choose Character &Encoding...", "Choose character encoding", 0, true, QIcon()},
      {CMD_CHANGE_PASSWORD, "Ch&ange Password...", "Change the current server password", 0, true, QIcon()},
      {CMD_TEAROFF, "&Tear Off", "Tear off pane into separate window", 0, true, QIcon()},
      {CMD_TOGGLE_ADDRESSBAR, "&Address Bar", "Show/Hide the Address Bar", 0, true, QIcon()},
      {CMD_TOGGLE_DETAILPANE, "Details &Pane", "Show/Hide the Details Pane", 0, true, QIcon()},
      {CMD_TOGGLE_TABS, "Tab &Bars", "Show/Hide the Tab Bars", 0, true, QIcon()},
      {CMD_TOGGLE_TOOLTIP, "T&ooltips", "Show/Hide the Tooltips", 0, true, QIcon()},
      {CMD_SHOW_INFO, "&System Info", "Display system info in a window", Qt::CTRL | Qt::Key_I, true, QIcon()},
      {CMD_SHOW_WHATSNEW, "&What's New in QXV", "Show What's New in a tab", 0, true, QIcon()},
      {CMD_DOCK_TAB, "&Dock Tab", "Dock Tab", 0, true, QIcon()},
      {CMD_UNDOCK_TAB, "&Undock Tab", "Undock Tab", 0, true, QIcon()},
      {CMD_REMOVE_TAB, "Clo&se Tab", "Close Tab", 0, true, QIcon()},
      {CMD_ADDFILES_WIZARD, "&Upload Files To Server...", "Launches the File Uploading Wizard.", 0, true, QIcon()},
      {StringID(), nullptr, nullptr, 0, false, QIcon()},
  };
  return rows;
}

// Plain data with untranslated texts, translated only when the action is made. The tab number is
// the data attached to the group members, not a position. A resource icon is preferred to
// formIcon; with a null icon and -1 the tab gets none, as for tab 7.
struct TabRow {
  int tab;
  const char* menuText;
  const char* toolTip;
  int key;
  const char* icon;
  int formIcon;  // the object type whose form icon the tab shows, or -1
};

// Order here is the order of the group members and is independent of the tab numbers: tab 4 comes
// third, and 12, 15 and 16 do not occur. Ctrl+1 to Ctrl+8 are each used once, also out of order:
// Ctrl+1 is tab 10 and Ctrl+8 is tab 7.
const TabRow kTabs[] = {
    {0, "&Depot Tree", "View depot tree", 0, ":/depot_tree_tab_icon.png", -1},
    {1, "&Workspace Tree", "View workspace tree", 0, ":/workspace_tree_tab_icon.png", -1},
    {4, "F&ind File...", "Search for file(s)", Qt::CTRL | Qt::SHIFT | Qt::Key_F, ":/find_file_icon.png", -1},
    {2, "Files i&n Folder", "View files in folder", 0, ":/file_tab_icon.png", -1},
    {3, "&History", "View the file revision history", 0, ":/revision_tab_icon.png", -1},
    {5, "&Branch Mappings", "View branch mappings", Qt::CTRL | Qt::Key_3, nullptr, Obj::BRANCH},
    {6, "Workspa&ces", "View workspaces", Qt::CTRL | Qt::Key_5, nullptr, Obj::CLIENT},
    {7, "&Groups", "View groups", Qt::CTRL | Qt::Key_8, nullptr, -1},
    {8, "&Jobs", "View jobs", Qt::CTRL | Qt::Key_6, nullptr, Obj::JOB},
    {9, "&Labels", "View labels", Qt::CTRL | Qt::Key_4, nullptr, Obj::LABEL},
    {10, "&Pending Changelists", "View pending changelists", Qt::CTRL | Qt::Key_1, nullptr, Obj::PENDING_CHANGE},
    {11, "&Submitted Changelists", "View submitted changelists", Qt::CTRL | Qt::Key_2, nullptr, Obj::CHANGE},
    {13, "Lo&g", "View Log Pane", 0, ":/log_tab_icon.png", -1},
    {14, "D&ashboard", "View Dashboard Pane", 0, ":/dashboard_icon.png", -1},
    {17, "&Streams", "View streams", Qt::CTRL | Qt::Key_7, nullptr, Obj::STREAM},
};

// Picks the commands whose action text is the Show/Hide sentence while the menu text stays short.
// A new show/hide row must be added here too, or it gets no such action text.
bool IsToggle(const StringID& id) {
  return id == CMD_TOGGLE_ADDRESSBAR || id == CMD_TOGGLE_DETAILPANE || id == CMD_TOGGLE_TABS ||
         id == CMD_TOGGLE_TOOLTIP;
}

// The table key as the action's default, application-wide, named in the
// tool tip; a shortcut the user stored stays.
void ApplyKeyAndToolTip(CmdAction* action, int key, QString toolTip) {
  if (key != 0) {
    // With Ctrl+O the tip "Open a new connection by choosing the QX settings" gains " (Ctrl+O)";
    // native text follows the platform, so macOS shows its own key symbols. With key 0 neither the
    // context nor the default shortcut is touched.
    const QKeySequence sequence(key);
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setDefaultShortcut(sequence);
    toolTip += QStringLiteral(" (") + sequence.toString(QKeySequence::NativeText) + QStringLiteral(")");
  }
  action->setToolTip(toolTip);
}

}  // namespace

// Walks the table until a row whose id has a null name. Rows with create false are passed over
// without ending the walk.
void MainWindowCommands::CreateActions(const CmdDescriptor* table, const CmdTargetDesc& target, ActionStore* store) {
  for (const CmdDescriptor* row = table; !row->id.bytes().isNull(); ++row) {
    if (!row->create) continue;
    CmdAction* action = store->createAction(row->id, target, tr(row->menuText));
    // Reads the text back from the action, so it has to follow createAction, which supplies the
    // translated menu text.
    if (row->id == CMD_RECONNECT) action->setDefaultMenuText(action->text());
    if (!row->icon.isNull()) action->setIcon(row->icon);
    const QString toolTip = tr(row->toolTip);
    // Uses the tip before a key is added to it; ApplyKeyAndToolTip works on its own copy, so the
    // action text never gains a shortcut suffix.
    if (IsToggle(row->id)) action->setActionText(toolTip);
    ApplyKeyAndToolTip(action, row->key, toolTip);
    action->setScopeOfRunningApplication();
    // These two commands get the general scope after the running application's scope has been set;
    // keep this order.
    if (row->id == CMD_ADDFILES_WIZARD || row->id == CMD_UNDOCK_TAB) action->setActionScope(CmdAction::ScopeGeneral);
  }
}

void MainWindowCommands::DefineApplicationCommands(QObject*, ActionStore* store) {
  CreateActions(ApplicationTable(), kFocus, store);
}

void MainWindowCommands::DefineMainWindowCommands(QObject* context, ActionStore* store) {
  CreateActions(MainWindowTable(), kFocus, store);
  DefineTabCommands(context, store);
}

// Creates both groups and gives them their target before adding members.
void MainWindowCommands::DefineTabCommands(QObject*, ActionStore* store) {
  CmdActionGroup* tabs = store->createActionGroup(CMD_SHOW_TAB);
  CmdActionGroup* tabsAndQuery = store->createActionGroup(CMD_SHOW_TAB_AND_QUERY);
  tabs->setTargetDescription(kFocus);
  tabsAndQuery->setTargetDescription(kFocus);
  for (const TabRow& row : kTabs) {
    CmdAction* action = tabs->addActionWithData(row.tab);
    // The second group's member carries the same tab number but gets no text, icon or key here.
    // Giving it the same application-wide key would make the shortcut ambiguous.
    tabsAndQuery->addActionWithData(row.tab);
    action->setText(tr(row.menuText));
    if (row.tab == 3) action->setDefaultMenuText(action->text());
    // Tab 4 skips its resource icon when the platform id is 1; its formIcon is -1, so it then has
    // no icon at all. Tab 5 has no resource path and takes the form icon of Obj::BRANCH.
    if (row.icon && !(row.tab == 4 && Platform::ID() == 1))
      action->setIcon(ObjectCommandGlobals::IconForResource(row.icon));
    else if (row.formIcon >= 0)
      action->setIcon(QIcon(Gui::IconManager::FormIcon(Obj::ObjectType(row.formIcon))));
    ApplyKeyAndToolTip(action, row.key, tr(row.toolTip));
    action->setScopeOfRunningApplication();
    // Tabs 3 and 7 get the general scope only when running in QXV; elsewhere they keep the scope
    // set just above.
    if (Platform::RunningInQXV() && (row.tab == 3 || row.tab == 7)) action->setActionScope(CmdAction::ScopeGeneral);
  }
}
