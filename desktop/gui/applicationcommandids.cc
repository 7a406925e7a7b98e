/*
 * Defines the application's command ids from their string names and offers them as one list of
 * pointers. The pointers refer to the constants themselves, which live as long as the program, so
 * a caller may keep them.
 */
#include "desktop/gui/commandids.h"

// The application commands, in their order of construction.

const StringID CMD_ABOUT("showAbout");
const StringID CMD_HELP("showHelp");
const StringID CMD_GETTING_STARTED("gettingStarted");
const StringID CMD_PREFS("showPrefs");
const StringID CMD_NEW("newDocument");
const StringID CMD_OPEN("openDocument");
const StringID CMD_SAVE("save");
const StringID CMD_SAVE_AS("saveAs");
const StringID CMD_CLOSE("close");
const StringID CMD_MINIMIZE("minimizeWindow");
const StringID CMD_MAXIMIZE("maximizeWindow");
const StringID CMD_BRING_TO_FRONT("bringAllToFront");
const StringID CMD_QUIT("quit");
const StringID CMD_UNDO("undo");
const StringID CMD_REDO("redo");
const StringID CMD_CUT("cut");
const StringID CMD_COPY("copy");
const StringID CMD_COPY_DEPOT("copyDepot");
const StringID CMD_PASTE("paste");
const StringID CMD_CLEAR("clear");
const StringID CMD_SELECT_ALL("selectAll");
const StringID CMD_GOTO_DIALOG("showGotoDialog");
const StringID CMD_TOGGLE_TOOLBAR("toggleToolbar");
const StringID CMD_TOGGLE_TOOLTIP("toggleTooltip");
const StringID CMD_FIND("showFindDialog");
const StringID CMD_COPY_TO_FIND("copyToFind");
const StringID CMD_HIDE_MAC("hideApplicationMac");
const StringID CMD_HIDE_OTHERS_MAC("hideOthersMac");

// The vector is built on the first call and shared by later ones; the reference stays valid until
// static objects are destroyed. Its order follows the definitions above, and a new id has to be
// entered in both places, because nothing ties the two lists together.
const QVector<const StringID*>& ApplicationCommandIDs() {
  static const QVector<const StringID*> ids = {
      &CMD_ABOUT, &CMD_HELP, &CMD_GETTING_STARTED, &CMD_PREFS, &CMD_NEW, &CMD_OPEN, &CMD_SAVE, &CMD_SAVE_AS,
      &CMD_CLOSE, &CMD_MINIMIZE, &CMD_MAXIMIZE, &CMD_BRING_TO_FRONT, &CMD_QUIT, &CMD_UNDO, &CMD_REDO,
      &CMD_CUT, &CMD_COPY, &CMD_COPY_DEPOT, &CMD_PASTE, &CMD_CLEAR, &CMD_SELECT_ALL, &CMD_GOTO_DIALOG,
      &CMD_TOGGLE_TOOLBAR, &CMD_TOGGLE_TOOLTIP, &CMD_FIND, &CMD_COPY_TO_FIND, &CMD_HIDE_MAC,
      &CMD_HIDE_OTHERS_MAC
  };
  return ids;
}
