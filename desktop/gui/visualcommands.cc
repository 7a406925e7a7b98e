/*
 * Creates the actions for the view options, the numbered view groups and the revision graph,
 * folder diff and time-lapse windows from tables, and registers them with an ActionStore.
 * DefineObjectVisualCommands is the way in: it hands the descriptor table to
 * CreateDescriptorActions, lets DefineGroups build the groups, then walks the three Row tables,
 * each in its own loop because each uses different columns. The Row and Group tables hold source
 * texts that are translated while the actions are made, so the language in force at that moment
 * decides the wording.
 */
#include <QList>
#include <QPixmap>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactiongroup.h"
#include "desktop/gui/cmddescriptor.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/folderdiffcommands.h"
#include "desktop/gui/objectcommandglobals.h"

namespace {

// The scopes are kept as int so that a Row can default its scope to 0; the loops cast them back to
// CmdAction::CmdActionScope.
const int kRevisionGraphScope = CmdAction::ScopeHistoryGraph;
const int kFolderDiffScope = CmdAction::ScopeFolderDiff;
const int kTimeLapseScope = CmdAction::ScopeAnnotatedHistory;
const int kGeneralScope = CmdAction::ScopeGeneral;

// The texts of the two depot views, refilled on each definition.
QString depotViewTexts[2];

// Built afresh on each call. An ampersand marks the letter that picks the entry in a menu, so
// "D&escending Order" answers to E and "&Ascending Order" to A. The two sort orders add a
// description because their menu texts do not mention sorting.
QList<CmdDescriptor> ViewOptionTable() {
  return {
      CmdDescriptor(CMD_SHOW_DELETED_FILES).text("&Show Deleted Depot Files"),
      CmdDescriptor(CMD_HIDE_DELETED_FILES).text("&Hide Deleted Depot Files"),
      CmdDescriptor(CMD_FILTER_DEPOT).text("&No Folder Filter"),
      CmdDescriptor(CMD_SHOW_LOCAL_AND_DEPOT_FILES).text("Show Files &Not in Depot"),
      CmdDescriptor(CMD_HIDE_LOCAL_FILES).text("&Hide Files Not in Depot"),
      CmdDescriptor(CMD_SHOW_ONLY_LOCAL_FILES).text("Show &Only Files Not in Depot"),
      CmdDescriptor(CMD_SHOW_HIDDEN_FILES).text("&Show Hidden Files"),
      CmdDescriptor(CMD_HIDE_HIDDEN_FILES).text("Do Not Show Hi&dden Files"),
      CmdDescriptor(CMD_ENTIRE_WORKSPACE).text("&Entire Computer"),
      CmdDescriptor(CMD_FILTER_WORKSPACE).text("&Workspace Root"),
      CmdDescriptor(CMD_ALL_FILES).text("&Files in Workspace/Depot Tree"),
      CmdDescriptor(CMD_SORT_ASCEND).text("&Ascending Order").desc("Sort by Ascending Order"),
      CmdDescriptor(CMD_SORT_DESCEND).text("D&escending Order").desc("Sort by Descending Order"),
  };
}

// One choice within a group. A null text means that the text is taken from depotViewTexts at the
// member's own index; a null actionText or icon is not set.
struct Member {
  const char* text;
  const char* actionText;
  const char* icon;
};

// The order of the members matters, since DefineGroups turns each position into the action's data.
struct Group {
  const StringID* id;
  QList<Member> members;
};

// One row of a tool window's table; null columns are not set.
struct Row {
  // Needed in every row, as is text: the loops dereference it without a check.
  const StringID* id;
  const char* text;
  const char* actionText;
  // A Qt key code with its modifiers or-ed in, such as Qt::CTRL | Qt::Key_Minus for Ctrl and
  // minus; 0 means no shortcut.
  int key;
  const char* icon;
  // Read for folder diff and time-lapse rows only. Revision graph rows leave it at 0, and their
  // loop gives them all kRevisionGraphScope.
  int scope = 0;
  const char* tip = nullptr;
  // Copies tip to the status tip as well; without a tip it has no effect.
  bool statusTip = false;
};

// Built once, on the first call, and shared by reference after that. Columns go by position, so a
// row with an icon but no action text or key, such as "C&lear Filter", still has to write nullptr
// and 0 ahead of the icon.
const QList<Row>& RevisionGraphRows() {
  static const QList<Row> rows = {
      {&CMD_TREE_SHOW_FILTER, "Show File Filter Tree", "Show/Hide Filter Tree", 0, ":/filter_tree.png"},
      {&CMD_TREE_SHOW_ALL, "C&lear Filter", nullptr, 0, ":/clear_filter.png"},
      {&CMD_TREE_SHOW_HIGHLIGHT, "&Show Only Files with Highlights", nullptr, 0, nullptr},
      {&CMD_TREE_ZOOM_OUT, "Zoom &Out", nullptr, Qt::CTRL | Qt::Key_Minus, ":/zoom_out.png"},
      {&CMD_TREE_ZOOM_IN, "Zoom &In", nullptr, Qt::CTRL | Qt::Key_Equal, ":/zoom_in.png"},
      {&CMD_TREE_HL_ANCESTORS, "&Ancestors of Selection", "Highlight Ancestors of Selection", 0, nullptr},
      {&CMD_TREE_HL_DESCENDANTS, "&Descendants of Selection", "Highlight Descendants of Selection", 0, nullptr},
      {&CMD_TREE_HL_LINEAGE, "A&ncestors and Descendants of Selection",
       "Highlight Ancestors and Descendants of Selection", 0, nullptr},
      {&CMD_TREE_HL_FILE, "&File Containing Selection", "Highlight File Containing Selection",
       Qt::CTRL | Qt::SHIFT | Qt::Key_H, nullptr},
      {&CMD_TREE_HL_UNIQUE, "&Revisions with Edits", "Highlight Revisions with Edits", 0, nullptr},
      {&CMD_TREE_HL_CLEAR, "&Clear Highlight", nullptr, 0, nullptr},
      {&CMD_TREE_COM_RENAMES, "&File Renames Collapsed", nullptr, 0, nullptr},
      {&CMD_TREE_COM_HISTORY, "&Compressed Integration History", nullptr, 0, nullptr},
      {&CMD_TREE_HIDE_FILE, "Hid&e File", nullptr, 0, nullptr},
      {&CMD_TREE_MOVE_UP, "Move File &Up", nullptr, Qt::CTRL | Qt::Key_Up, nullptr},
      {&CMD_TREE_MOVE_DOWN, "Move File &Down", nullptr, Qt::CTRL | Qt::Key_Down, nullptr},
      {&CMD_TREE_ADV_FILTER, "Fil&ter Options...", nullptr, 0, nullptr},
      {&CMD_TREE_SELECT_INIT, "&Go To Initial Selection", nullptr, 0, nullptr},
      {&CMD_TREE_SORT_BRANCH, "&Branch History", "Sort by Branch Hstory", 0, nullptr},
      {&CMD_TREE_SORT_PATH, "&File Path", "Sort by File Path", 0, nullptr},
      {&CMD_TREE_HL_CONTENT, "&Highlight Includes Ignore Actions", nullptr, 0, nullptr},
      {&CMD_TREE_SAVE_AS, "Save Graph &As...", nullptr, 0, nullptr},
      {&CMD_TREE_HL_MATCHING, "Files by Na&me...", "Highlight Files by Name", 0, nullptr},
  };
  return rows;
}

// The actionText and icon columns are null throughout, and the loop over this table reads neither,
// so filling one in here changes nothing unless that loop is extended too. Three rows have the
// general scope instead of the folder diff one: opening after checkout, managing the filters and
// printing the list.
const QList<Row>& FolderDiffRows() {
  static const QList<Row> rows = {
      {&CMD_FD_SELECT_ROW, "Select Row", nullptr, 0, nullptr, kFolderDiffScope},
      {&CMD_FD_DIFF_ROW, "Diff Row", nullptr, 0, nullptr, kFolderDiffScope},
      {&CMD_FD_EDIT_THEN_OPEN, "Checkout then Open", nullptr, 0, nullptr, kGeneralScope},
      {&CMD_FD_PREV_DIFF, "Previous Diff", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_P, nullptr, kFolderDiffScope},
      {&CMD_FD_NEXT_DIFF, "Next Diff", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_N, nullptr, kFolderDiffScope},
      {&CMD_FD_VIEW_TREE, "Show Files in Tree Hierarchy", nullptr, 0, nullptr, kFolderDiffScope},
      {&CMD_FD_VIEW_FLAT, "Show Files in Flat List", nullptr, 0, nullptr, kFolderDiffScope},
      {&CMD_FD_FILTER_IDENTICAL, "Show Identical File Pairs", nullptr, Qt::ALT | Qt::Key_Up, nullptr, kFolderDiffScope},
      {&CMD_FD_FILTER_UNIQUE, "Show Files without Counterparts", nullptr, Qt::ALT | Qt::Key_Down, nullptr,
       kFolderDiffScope},
      {&CMD_FD_FILTER_CONTENT, "Show Files with Content Differences", nullptr, Qt::ALT | Qt::Key_Left, nullptr,
       kFolderDiffScope},
      {&CMD_FD_FILTER_DIALOG, "Manage Folder Diff Filters", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_F, nullptr,
       kGeneralScope},
      {&CMD_FD_PRINT_DIFF_LIST, "Print the List of Diffs", nullptr, Qt::CTRL | Qt::ALT | Qt::Key_P, nullptr,
       kGeneralScope},
      {&CMD_FD_FILTER_OFFLINE, "Show Only Offline Work", nullptr, 0, nullptr, kFolderDiffScope},
  };
  return rows;
}

// Next Diff and Previous Diff have the same keys as in the folder diff table, Ctrl+Shift+N and
// Ctrl+Shift+P, but under another scope. The loop over this table does not read actionText; the
// tip and statusTip columns are used by this table alone.
const QList<Row>& TimeLapseRows() {
  const int s = kTimeLapseScope, g = kGeneralScope;
  static const QList<Row> rows = {
      {&CMD_TLV_GOTO_DIALOG, "Go To Line Number", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_O, nullptr, s},
      {&CMD_TLV_NEXT_DIFF, "Next Diff", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_N, nullptr, s},
      {&CMD_TLV_PREV_DIFF, "Previous Diff", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_P, nullptr, s},
      {&CMD_TLV_SHOW_USERS, "Show User Information", nullptr, 0, nullptr, s},
      {&CMD_TLV_SHOW_AGING, "Show Aging of Text", nullptr, 0, nullptr, s},
      {&CMD_TLV_SHOW_LINE_NUMBERS, "Show Line Numbers", nullptr, Qt::CTRL | Qt::SHIFT | Qt::Key_L, nullptr, s},
      {&CMD_TLV_SHOW_LIFETIMES, "Show Lifetimes", nullptr, 0, nullptr, s},
      {&CMD_TLV_SET_NO_DEEP, "No Branch History", nullptr, 0, ":/cmd_directHistory.png", s, "Show direct history",
       true},
      {&CMD_TLV_SET_DEEP, "Show Branch History", nullptr, 0, ":/cmd_branchHistory.png", s, "Show branch history",
       true},
      {&CMD_TLV_SET_DEEP_CHANGE, "Show Originating Changelist", nullptr, 0, ":/cmd_originatingChangelist.png", s,
       "Show originating changelist information", true},
      {&CMD_TLV_IGNORE_END_WS_ALL, "Ignore Line Ending and All White Space Differences", nullptr, 0, nullptr, s},
      {&CMD_TLV_IGNORE_END_WS_LENGTH, "Ignore Line Ending and White Space Length Differences", nullptr, 0, nullptr,
       s},
      {&CMD_TLV_IGNORE_END_DIFF, "Ignore Line Ending Differences", nullptr, 0, nullptr, s},
      {&CMD_TLV_RESPECT_END_WS, "Recognize Line Ending and White Space Differences", nullptr, 0, nullptr, s},
      {&CMD_TLV_SINGLE_REV_MODE, "Single Revision Mode", nullptr, 0, nullptr, g},
      {&CMD_TLV_MULT_REV_MODE, "Multiple Revision Mode", nullptr, 0, nullptr, g},
      {&CMD_TLV_INCREMENT_DIFFS, "Incremental Differences Mode", nullptr, 0, nullptr, g},
      {&CMD_TLV_SCALE_BY_DATE, "Scale By Date", nullptr, 0, nullptr, g},
      {&CMD_TLV_SCALE_BY_CHANGE, "Scale By Changelist", nullptr, 0, nullptr, g},
      {&CMD_TLV_SCALE_BY_REV, "Scale By Revision", nullptr, 0, nullptr, g},
      {&CMD_TLV_SNAP_TO_REV, "Snap To Revision", nullptr, 0, ":/snap_to_rev.png", s,
       "Enable/Disable tweening effects", false},
  };
  return rows;
}

// The tool windows' keys keep the window context, unlike the table rows.
void ApplyKey(CmdAction* action, int key) {
  // Skipping 0 leaves the default shortcut untouched instead of setting one from an empty key
  // code.
  if (key != 0) action->setDefaultShortcut(QKeySequence(key));
}

// Makes one action group per Group and one action per member. The two depot view texts are
// translated before the loop because the members with a null text read them there.
void DefineGroups(ActionStore* store) {
  depotViewTexts[0] = QObject::tr("&Entire Depot Tree");
  depotViewTexts[1] = QObject::tr("Tree Restricted to &Workspace View");
  const QList<Group> groups = {
      {&CMD_SHOW_FILES_AS,
       {{"&List", "Show Files as List", nullptr},
        {"La&rge Thumbnail (160x160)", "Show Files as Large Thumbnail (160x160)", nullptr},
        {"&Medium Thumbnail (120x120)", "Show Files as Medium Thumbnail (120x120)", nullptr},
        {"&Small Thumbnail (80x80)", "Show Files as Small Thumbnail (80x80)", nullptr}}},
      {&CMD_SET_DEPOT_VIEW_OPTION, {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}},
      {&CMD_SHOW_STREAMS_AS,
       {{"&Graph", "Show Streams as Graph", ":/stream_graph.png"},
        {"&List", "Show Streams as List", ":/list_view.png"},
        {"&Tree", "Show Streams as Tree", ":/depot_tree_tab_icon.png"}}},
  };
  // Names no object and asks for the focus widget instead; all the groups share this description.
  const CmdTargetDesc focus(nullptr, CmdTargetDesc::FocusWidget);
  for (const Group& g : groups) {
    CmdActionGroup* group = store->createActionGroup(*g.id);
    group->setTargetDescription(focus);
    for (int i = 0; i < g.members.size(); ++i) {
      const Member& m = g.members[i];
      // The member's index becomes the action's data, counted from 0 in each group: "&Medium
      // Thumbnail (120x120)" carries 2. Inserting or reordering members therefore changes the
      // numbers that later ones carry.
      CmdAction* action = group->addActionWithData(i);
      // Only the depot view group has null texts, and its two members match the two slots of
      // depotViewTexts. A third member with a null text would index past the array's end.
      action->setText(m.text ? QObject::tr(m.text) : depotViewTexts[i]);
      if (m.actionText) action->setActionText(QObject::tr(m.actionText));
      if (m.icon) {
        action->setIcon(ObjectCommandGlobals::IconForResource(m.icon));
        // Keeps the icon out of menus, where the text stands alone, while a tool button can still
        // show it.
        action->setIconVisibleInMenu(false);
      }
    }
  }
}

}  // namespace

// The parent is passed on to the descriptor actions only; the others are created through the
// store, which is used unchecked and must not be null.
void ObjectCommandGlobals::DefineObjectVisualCommands(QObject* parent, ActionStore* store) {
  CreateDescriptorActions(ViewOptionTable(), parent, store);
  DefineGroups(store);

  const CmdTargetDesc focus(nullptr, CmdTargetDesc::FocusWidget);
  // These actions get their target and text on creation. The two loops further down create theirs
  // from the id alone and set the text afterwards, without giving a target.
  for (const Row& r : RevisionGraphRows()) {
    CmdAction* action = store->createAction(*r.id, focus, tr(r.text));
    action->setActionScope(static_cast<CmdAction::CmdActionScope>(kRevisionGraphScope));
    ApplyKey(action, r.key);
    // A menu text can lean on the menu around it, an action text has to stand alone: "&Ancestors
    // of Selection" becomes "Highlight Ancestors of Selection".
    if (r.actionText) action->setActionText(tr(r.actionText));
    if (r.icon) action->setIcon(IconForResource(r.icon));
  }
  for (const Row& r : FolderDiffRows()) {
    CmdAction* action = store->createAction(*r.id);
    // The second argument is a disambiguation for translators: "Next Diff" occurs here and in the
    // time-lapse table, and each can have its own translation. Changing the string cuts the link
    // to existing translations.
    action->setText(tr(r.text, "FolderDiff"));
    // Has to follow setText, since it copies the text already translated.
    action->setActionText(action->text());
    action->setActionScope(static_cast<CmdAction::CmdActionScope>(r.scope));
    ApplyKey(action, r.key);
  }
  for (const Row& r : TimeLapseRows()) {
    CmdAction* action = store->createAction(*r.id);
    action->setText(tr(r.text, "Timelapse"));
    action->setActionScope(static_cast<CmdAction::CmdActionScope>(r.scope));
    ApplyKey(action, r.key);
    if (r.tip) {
      action->setToolTip(tr(r.tip));
      // "Snap To Revision" has a tip with statusTip false, so it gets the tool tip but no status
      // tip; the three branch history rows get both.
      if (r.statusTip) action->setStatusTip(tr(r.tip));
    }
    if (r.icon) {
      // The returned icon is dropped and another is built from the pixmap at the same path, so
      // this call has to come before the pixmap is loaded.
      IconForResource(r.icon);  // registers the images
      action->setIcon(QIcon(QPixmap(QString::fromLatin1(r.icon))));
    }
  }
}
