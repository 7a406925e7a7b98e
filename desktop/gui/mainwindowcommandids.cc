/*
 * Gives 29 window-level commands their StringID names and gathers pointers to them in one vector.
 * The constants serve code that means one command, MainWindowCommandIDs code that goes through the
 * set. A new command needs its definition and, at the same place in the order, its entry in the
 * vector.
 */
#include "desktop/gui/commandids.h"

// The main-window commands, in their order of construction.

const StringID CMD_MAINWINDOW("showMainWindow");
const StringID CMD_ADMIN("showAdmin");
const StringID CMD_OPEN_CONNECTION("openConnection");
const StringID CMD_ADD_CONNECTION("addConnection");
const StringID CMD_MANAGE_CONNECTION("manageConnection");
const StringID CMD_CONNECTION_WIZARD("connectionWizard");
const StringID CMD_ADDFILES_WIZARD("runAddFilesWizard");
const StringID CMD_ENVIRONMENT_SETTINGS("environmentSettings");
const StringID CMD_CLOSE_CONNECTION("closeConnection");
const StringID CMD_LOGOFF("logOff");
const StringID CMD_RECONNECT("reconnect");
const StringID CMD_INTEGRATE_PREVIEW_SHOW("integratePreviewShow");
const StringID CMD_CHOOSE_CHARSET("chooseCharset");
const StringID CMD_CHANGE_PASSWORD("changePassword");
// This id and the next name action groups, not single actions: DefineTabCommands fills each with
// one member per tab.
const StringID CMD_SHOW_TAB("showTab");
const StringID CMD_SHOW_TAB_AND_QUERY("showTabAndQuery");
const StringID CMD_MANAGE_BOOKMARKS("manageBookmarks");
const StringID CMD_TEAROFF("tearOff");
const StringID CMD_DOCK_TAB("dockTab");
const StringID CMD_UNDOCK_TAB("undockTab");
const StringID CMD_REMOVE_TAB("removeTab");
const StringID CMD_TOGGLE_ADDRESSBAR("toggleAddressbar");
const StringID CMD_TOGGLE_DETAILPANE("toggleDetailPane");
const StringID CMD_TOGGLE_TABS("toggleTabBars");
const StringID CMD_SHOW_INFO("showInfo");
const StringID CMD_CUSTOMIZE("customize");
const StringID CMD_CONFIGURE_SANDBOX("configureSandbox");
// The string is only "change", so a search for the workspace wording finds the symbol but not the
// runtime name.
const StringID CMD_CHANGE_WORKSPACE("change");
const StringID CMD_SHOW_WHATSNEW("showWhatsNew");

const QVector<const StringID*>& MainWindowCommandIDs() {
  // Built on the first call and kept until exit. It holds addresses, not copies, so callers borrow
  // the constants and must not delete them.
  static const QVector<const StringID*> ids = {
      &CMD_MAINWINDOW, &CMD_ADMIN, &CMD_OPEN_CONNECTION, &CMD_ADD_CONNECTION, &CMD_MANAGE_CONNECTION,
      &CMD_CONNECTION_WIZARD, &CMD_ADDFILES_WIZARD, &CMD_ENVIRONMENT_SETTINGS, &CMD_CLOSE_CONNECTION,
      &CMD_LOGOFF, &CMD_RECONNECT, &CMD_INTEGRATE_PREVIEW_SHOW, &CMD_CHOOSE_CHARSET, &CMD_CHANGE_PASSWORD,
      &CMD_SHOW_TAB, &CMD_SHOW_TAB_AND_QUERY, &CMD_MANAGE_BOOKMARKS, &CMD_TEAROFF, &CMD_DOCK_TAB,
      &CMD_UNDOCK_TAB, &CMD_REMOVE_TAB, &CMD_TOGGLE_ADDRESSBAR, &CMD_TOGGLE_DETAILPANE, &CMD_TOGGLE_TABS,
      &CMD_SHOW_INFO, &CMD_CUSTOMIZE, &CMD_CONFIGURE_SANDBOX, &CMD_CHANGE_WORKSPACE, &CMD_SHOW_WHATSNEW
  };
  return ids;
}
