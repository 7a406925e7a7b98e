/*
 * Defines the object commands of the GUI. A table of descriptors gives each command its texts and,
 * where it has them, its shortcuts and icon; one entry point hands that table over to become
 * actions in an ActionStore. Control runs one way: ObjectCommandTable builds the rows,
 * CreateDescriptorActions receives them together with the parent and the store, and
 * SetDefaultMenuTexts then looks one action up again to adjust it. The order matters, because the
 * last step works on what the second has put into the store. Nothing is kept here between calls.
 */
#include <QList>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmddescriptor.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/settings/platform.h"

namespace {

// The Mac's own file browser has a name; elsewhere it is the file manager.
const char* RevealFileText() { return Platform::ID() == 1 ? "Show in Finder" : "Show in File Manager"; }

// Wraps the icon manager's form icon for an object type in a QIcon, the form in which the table's
// rows pass it to icon(). Rows about the same type therefore ask for the same picture: CMD_LABELS
// and CMD_NEW_LABEL both pass Obj::LABEL. It is called while the table is being built, so the icon
// manager has to be usable by the time the commands are defined.
QIcon FormIcon(Obj::ObjectType type) { return QIcon(Gui::IconManager::FormIcon(type)); }

// Builds the whole table anew on each call and returns it by value. It is a function rather than a
// static list because some rows run code: RevealFileText asks for the platform, and FormIcon makes
// QIcon objects, which Qt supports only once the GUI application object exists. As a static it
// could be initialized before main, when neither can be relied on. Callers should keep the result
// if they need it twice, since each call repeats that work.
QList<CmdDescriptor> ObjectCommandTable() {
  // Each row starts with its id and chains setters for what differs. An "&" marks the mnemonic
  // letter; the desc texts carry neither "&" nor placeholders. Every sing text holds %1 for a
  // name, and the template row also needs %2: filled with Label and base, "Cre&ate %1 '%2'..."
  // reads "Create Label 'base'...". A translation or edit must keep these markers. Two shortcuts
  // are used twice: Ctrl+T by folder history and revision history, Ctrl+D by CMD_DIFF and
  // CMD_DIFF_AGAINST_FILE. Before giving a row a new key, look for other rows that have it. On
  // macOS Qt::CTRL means the Command key.
  return {
      CmdDescriptor(CMD_CANCEL_OPERATION).text("&Cancel Operation").key(Qt::CTRL | Qt::Key_Period, 0).icon(),
      CmdDescriptor(CMD_REFRESH_ALL).text("Refres&h All").key(Qt::CTRL | Qt::ALT | Qt::Key_R, Qt::Key_F5).icon(),
      CmdDescriptor(CMD_REFRESH_ITEM)
          .text("&Refresh")
          .anon("&Refresh Selected Item")
          .sing("&Refresh %1")
          .plur("&Refresh Selected Items"),
      CmdDescriptor(CMD_PRINT).text("&Print...").sing("&Print %1...").key(Qt::CTRL | Qt::Key_P),
      CmdDescriptor(CMD_PRINT_PREVIEW).text("P&rint Preview...").sing("P&rint Preview %1..."),
      CmdDescriptor(CMD_PRINT_PDF).text("Save as PDF...").sing("Save %1 as PDF..."),
      CmdDescriptor(CMD_SAVE_FILTER).text("&Save Filter...").sing("&Save %1 Filter..."),
      CmdDescriptor(CMD_MANAGE_FILTERS).text("&Manage Filters...").sing("&Manage %1 Filters..."),
      CmdDescriptor(CMD_CLEAR_FILTER).text("&Clear Filter").sing("&Clear %1 Filter"),
      CmdDescriptor(CMD_REFRESH_FILTER).text("&Refresh Filter").sing("&Refresh %1 Filter"),
      CmdDescriptor(CMD_ADD_BOOKMARK).text("&Add Bookmark..."),
      CmdDescriptor(CMD_ADD_BOOKMARK2).text("&Bookmark..."),
      CmdDescriptor(CMD_SAVE_DEPOT_FILE).text("&Export to..."),
      CmdDescriptor(CMD_SYNC_HEAD).text("&Get Latest Revision").key(Qt::CTRL | Qt::SHIFT | Qt::Key_G).icon(),
      CmdDescriptor(CMD_SYNC_CUSTOM).text("Get Revisio&n..."),
      CmdDescriptor(CMD_REMOVE_FROM_WORKSPACE).text("Remove from &Workspace"),
      CmdDescriptor(CMD_DELETE_FILE).text("Dele&te Local File"),
      CmdDescriptor(CMD_REVEAL_FILE).text(RevealFileText()).key(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
      CmdDescriptor(CMD_OPEN_TERMINAL).text("Open Terminal Window &Here"),
      CmdDescriptor(CMD_SHOW_IN_DEPOT).text("&Depot Tree").spcl("Show in &Depot Tree").desc("Show in Depot Tree"),
      CmdDescriptor(CMD_SHOW_IN_WORKSPACE)
          .text("&Workspace Tree")
          .spcl("Show in &Workspace Tree")
          .desc("Show in Workspace Tree"),
      CmdDescriptor(CMD_SHOW_IN_PENDING)
          .text("&Pending Changelist")
          .spcl("Show in &Pending Changelist")
          .desc("Show in Pending Changelist"),
      CmdDescriptor(CMD_SUBMITTED_CHANGELISTS).text("Folder History").key(Qt::CTRL | Qt::Key_T),
      CmdDescriptor(CMD_LABELS).text("&Labels").icon(FormIcon(Obj::LABEL)),
      CmdDescriptor(CMD_REVISION_HISTORY).text("&History").sing("%1 &History").key(Qt::CTRL | Qt::Key_T).icon(),
      CmdDescriptor(CMD_FILE_DETAILS).text("Files i&n Folder").icon(":/file_tab_icon.png"),
      CmdDescriptor(CMD_FIND_FILES)
          .text("Find File...")
          .key(Qt::CTRL | Qt::SHIFT | Qt::Key_F)
          .icon(":/find_file_icon.png"),
      CmdDescriptor(CMD_SAVE_SEARCH).text("&Save Search..."),
      CmdDescriptor(CMD_MANAGE_SEARCHES).text("&Manage Searches..."),
      CmdDescriptor(CMD_SHOW_STREAM_GRAPH)
          .text("S&tream Graph")
          .key(Qt::CTRL | Qt::SHIFT | Qt::Key_M)
          .icon(":/stream_graph.png"),
      CmdDescriptor(CMD_STREAM_GRAPH).text("Stream Graph..."),
      CmdDescriptor(CMD_EDIT).text("&Check Out").key(Qt::CTRL | Qt::Key_E).icon(),
      CmdDescriptor(CMD_EDIT_OPEN).text("Check Out and O&pen"),
      CmdDescriptor(CMD_ADD).text("Mark for &Add").icon(),
      CmdDescriptor(CMD_DELETE).text("Mark for &Delete").icon(),
      CmdDescriptor(CMD_SUBMIT).text("&Submit...").sing("&Submit %1...").key(Qt::CTRL | Qt::Key_S).icon(),
      CmdDescriptor(CMD_REOPEN).text("&Move to Another Changelist..."),
      CmdDescriptor(CMD_REVERT_UNCHANGED).text("Revert If Unc&hanged").plur("Revert Unc&hanged Files").icon(),
      CmdDescriptor(CMD_REVERT).text("Re&vert").plur("Re&vert Files").key(Qt::CTRL | Qt::Key_R),
      CmdDescriptor(CMD_RESOLVE).text("&Resolve..."),
      CmdDescriptor(CMD_RESOLVE_FILES).text("Resolve Files..."),
      CmdDescriptor(CMD_RE_RESOLVE).text("R&e-resolve Previously Resolved Files..."),
      CmdDescriptor(CMD_RE_RESOLVE_FILES).text("Re-resolve Previously Resolved Files..."),
      CmdDescriptor(CMD_RESOLVE_MOVED).text("Resolve &Moved File..."),
      CmdDescriptor(CMD_OPEN_FILE).text("&Open"),
      CmdDescriptor(CMD_CHOOSE_APPLICATION).text("&Choose Application..."),
      CmdDescriptor(CMD_SWITCH_WORKSPACE)
          .text("Switch to Wor&kspace...")
          .desc("Switch to Workspace, Work in this Stream"),
      CmdDescriptor(CMD_CHANGE_ATTRIBUTES).text("Change Filet&ype..."),
      CmdDescriptor(CMD_LOCK).text("&Lock").key(Qt::CTRL | Qt::Key_L),
      CmdDescriptor(CMD_UNLOCK).text("&Unlock").key(Qt::CTRL | Qt::Key_U),
      CmdDescriptor(CMD_LABELSYNC).text("La&bel...").plur("La&bel Files..."),
      CmdDescriptor(CMD_INTEGRATE).text("&Integrate...").sing("&Integrate Using %1..."),
      CmdDescriptor(CMD_SANDBOX_PULL).text("Pull from Central Server"),
      CmdDescriptor(CMD_MOVERENAME).text("&Rename/Move..."),
      CmdDescriptor(CMD_ROLLBACK).text("Rollbac&k..."),
      CmdDescriptor(CMD_BACK_OUT).text("Back Out Revision").sing("Back Out %1"),
      CmdDescriptor(CMD_NEW_SPEC).text("&New...").sing("&New %1...").key(Qt::CTRL | Qt::Key_N),
      CmdDescriptor(CMD_NEW_SPEC_TEMPLATE)
          .text("Cre&ate...")
          .sing("Cre&ate %1 '%2'...")
          .spcl("Cre&ate %1 from '%2'..."),
      CmdDescriptor(CMD_NEW_BRANCH).text("&Branch Mapping...").desc("New Branch Mapping...").icon(FormIcon(Obj::BRANCH)),
      CmdDescriptor(CMD_NEW_CHANGELIST)
          .text("&Pending Changelist...")
          .desc("New Pending Changelist...")
          .icon(FormIcon(Obj::PENDING_CHANGE)),
      CmdDescriptor(CMD_NEW_JOB).text("&Job...").desc("New Job...").icon(FormIcon(Obj::JOB)),
      CmdDescriptor(CMD_NEW_LABEL).text("Lab&el...").desc("New Label...").icon(FormIcon(Obj::LABEL)),
      CmdDescriptor(CMD_NEW_WORKSPACE).text("&New Workspace..."),
      CmdDescriptor(CMD_NEW_STREAM).text("&Stream...").desc("New Stream...").icon(FormIcon(Obj::STREAM)),
      CmdDescriptor(CMD_NEW_FILESPEC).text("New Folder..."),
      CmdDescriptor(CMD_NEW_DIRECTORY).text("F&older...").desc("New Folder...").icon(),
      CmdDescriptor(CMD_SPECDETAILS).text("Det&ails").sing("Det&ails: %1"),
      CmdDescriptor(CMD_EDIT_SPEC).text("&Edit").sing("&Edit %1").plur("&Edit Selected Items").desc("Edit Spec"),
      CmdDescriptor(CMD_EDIT_WORKSPACE).text("Edit Current &Workspace..."),
      CmdDescriptor(CMD_ADD_TO_WORKSPACE).text("Map to Workspace View..."),
      CmdDescriptor(CMD_EDIT_USER).text("Edit Current &User..."),
      CmdDescriptor(CMD_DELETE_SPEC)
          .text("&Delete")
          .sing("&Delete %1")
          .plur("&Delete Selected Items")
          .desc("Delete Spec"),
      CmdDescriptor(CMD_SWITCH_TO).text("&Switch to").sing("&Switch to %1").desc("Switch to Workspace"),
      CmdDescriptor(CMD_CHANGE_PENDING_OWNER).text("Change Ownership..."),
      CmdDescriptor(CMD_PENDING_REMOVE_JOBS).text("Remove &All Jobs").desc("Remove All Jobs from Changelist"),
      CmdDescriptor(CMD_REMOVE_FROM_CHANGE).text("Remove from Changelist").desc("Remove Job from Changelist"),
      CmdDescriptor(CMD_FILEREVISION_SYNC).text("Get this Revision"),
      CmdDescriptor(CMD_FILEREVISION_VIEW_CHANGE).text("View Changelist"),
      CmdDescriptor(CMD_OPEN_SPEC).text("View").sing("View %1").plur("View Selected Items"),
      CmdDescriptor(CMD_DIFF_DIALOG).text("&Diff Against...").key(Qt::CTRL | Qt::SHIFT | Qt::Key_D).icon(),
      CmdDescriptor(CMD_DIFF)
          .text("Diff")
          .desc("Diff Against Have, Previous or Selected Revision")
          .key(Qt::CTRL | Qt::Key_D),
      CmdDescriptor(CMD_DIFF_AGAINST_FILE).text("Diff Against").key(Qt::CTRL | Qt::Key_D),
      CmdDescriptor(CMD_DIFF_AGAINST_WORKSPACE).text("Diff Against Workspace File"),
      CmdDescriptor(CMD_DIFF_AGAINST_HEAD).text("Diff Against Head Revision"),
      CmdDescriptor(CMD_DIFF_BRANCH).text("Diff Using Branch Mapping"),
      CmdDescriptor(CMD_DIFF_STREAM).text("Diff Against Parent").sing("Diff Against %1"),
      CmdDescriptor(CMD_RECONCILE).text("Reconcile O&ffline Work..."),
      CmdDescriptor(CMD_RECONCILE_FD).text("Advanced Reconcile Offline Work..."),
      CmdDescriptor(CMD_FILE_PROPERTIES).text("File Propeties..."),
      CmdDescriptor(CMD_TREE).text("&Revision Graph").key(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
      CmdDescriptor(CMD_ANNOTATE).text("&Time-lapse View").key(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
      CmdDescriptor(CMD_REFRESH_BRANCH_LIST).text("Refresh Branch Mapping List"),
      CmdDescriptor(CMD_REFRESH_CHANGE_LIST).text("Refresh Submitted Changelist List"),
      CmdDescriptor(CMD_REFRESH_GROUP_LIST).text("Refresh Group List"),
      CmdDescriptor(CMD_REFRESH_JOB_LIST).text("Refresh Job List"),
      CmdDescriptor(CMD_REFRESH_LABEL_LIST).text("Refresh Label List"),
      CmdDescriptor(CMD_REFRESH_PATHCHANGE_LIST).text("Refresh Folder History"),
      CmdDescriptor(CMD_REFRESH_PENDINGCHANGE_LIST).text("Refresh Pending Changelist List"),
      CmdDescriptor(CMD_REFRESH_USER_LIST).text("Refresh User List"),
      CmdDescriptor(CMD_REFRESH_WORKSPACE_LIST).text("Refresh Workspace List"),
      CmdDescriptor(CMD_REFRESH_STREAM_LIST).text("Refresh Stream List"),
      CmdDescriptor(CMD_MERGE_DOWN)
          .text("Merge/&Integrate...")
          .sing("Merge/&Integrate Using %1...")
          .spcl("Merge/&Integrate to '%1'..."),
      CmdDescriptor(CMD_COPY_UP).text("C&opy...").sing("C&opy Using %1...").spcl("C&opy to '%1'..."),
      CmdDescriptor(CMD_BRANCH).text("&Branch File...").plur("&Branch Files..."),
      CmdDescriptor(CMD_CREATE_STREAM)
          .text("Create New Stream...")
          .spcl("Create New Stream from '%1'...")
          .desc("Create New Stream from..."),
      CmdDescriptor(CMD_CONFIGURE_STREAM_SANDBOX).text("Configure Sandbox...").spcl("Configure Sandbox for '%1'..."),
      CmdDescriptor(CMD_INCLUDE_ENTRY).text("Include"),
      CmdDescriptor(CMD_EXCLUDE_ENTRY).text("Exclude"),
      CmdDescriptor(CMD_INCLUDE_TREE).text("Include Tree"),
      CmdDescriptor(CMD_EXCLUDE_TREE).text("Exclude Tree"),
      CmdDescriptor(CMD_INCLUDE_FILES).text("Include Files"),
      CmdDescriptor(CMD_EXCLUDE_FILES).text("Exclude Files"),
      CmdDescriptor(CMD_INCLUDE_SPECIAL).text("Include Special..."),
      CmdDescriptor(CMD_EXCLUDE_SPECIAL).text("Exclude Special..."),
      CmdDescriptor(CMD_REMOVE_ENTRY).text("Clear"),
      CmdDescriptor(CMD_CLEAR_LOG).text("Clear Log"),
      CmdDescriptor(CMD_SHOW_LOG_TIMESTAMP).text("View Timestamp"),
      CmdDescriptor(CMD_SHOW_LOG_SERVER).text("View Server"),
      CmdDescriptor(CMD_SET_LOG_FONT).text("Font...").desc("Set Log Font"),
      CmdDescriptor(CMD_SHELVE).text("&Shelve...").plur("&Shelve Files..."),
      CmdDescriptor(CMD_UNSHELVE).text("&Unshelve...").plur("&Unshelve Files..."),
      CmdDescriptor(CMD_DELETE_SHELVE).text("&Delete").plur("&Delete Shelved Files").desc("Delete Shelved File"),
      CmdDescriptor(CMD_AGENT_TEST).text("&Test Agent"),
      CmdDescriptor(CMD_STREAM_POPULATE).text("Populate Stream"),
      CmdDescriptor(CMD_TOGGLE_TOOLBAR).text("&Toolbar").desc("Show/Hide the Toolbar"),
  };
}

// Menus that ask for the default menu text offer the template form.
void SetDefaultMenuTexts(ActionStore* store) {
  // The empty QVariant asks for the action that was stored without extra data. When the store
  // returns null the step is skipped silently, so a renamed or removed row shows up only as a
  // missing menu text. The text set here has no placeholders, unlike the row's sing and spcl
  // forms, so it can be shown where no type or template name is at hand. It is translated once, at
  // this call, with the translators installed by then; a translator installed later does not
  // change it.
  if (CmdAction* action = store->findAction(CMD_NEW_SPEC_TEMPLATE, QVariant()))
    action->setDefaultMenuText(QObject::tr("Cre&ate from Template..."));
}

}  // namespace

// The entry point for this set of commands. The store must not be null, since it is used without a
// check when the default text is set. The GUI application and the translators should be in place
// before the call: the table creates icons, and the default menu text is looked up in the current
// language. The parent is only passed on to CreateDescriptorActions; nothing here keeps it or the
// store after the call returns.
void ObjectCommandGlobals::DefineObjectCommands(QObject* parent, ActionStore* store) {
  // The table is a temporary that lives until this call ends, so a pointer or reference to one of
  // its rows must not be kept beyond it. Only the rows of this table reach the store from here,
  // which makes a new row enough to have its command handed over with the rest.
  CreateDescriptorActions(ObjectCommandTable(), parent, store);
  // Has to follow the creation of the actions. Run first, its lookup would not find the action
  // this table is about to supply, and because a null result is skipped, the template command
  // would keep only the texts from its row, with no error to show for it.
  SetDefaultMenuTexts(store);
}
