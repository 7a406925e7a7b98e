/*
 * Defines 195 command names as StringID constants and hands them out as one list of pointers, so
 * that code can refer to a command by symbol and still walk the whole set. ObjectCommandIDs
 * repeats the definitions in the same order, and only this hand-kept match ties the two together.
 * A constant left out of the list still compiles and can be used by symbol, but a walk over the
 * list misses it.
 */
#include "desktop/gui/commandids.h"

// The object and view commands, in their order of construction.

const StringID CMD_BRANCHES("branches");
// A const at namespace scope is private to its file unless a visible declaration says extern. A
// constant added here therefore needs an extern declaration in the included header before other
// files can link to it.
const StringID CMD_GROUPS("groups");
const StringID CMD_JOBS("jobs");
const StringID CMD_LABELS("labels");
const StringID CMD_PENDING_CHANGELISTS("pendingChangelists");
const StringID CMD_SUBMITTED_CHANGELISTS("submittedChangelists");
const StringID CMD_USERS("users");
const StringID CMD_WORKSPACES("workspaces");
const StringID CMD_STREAMS("streams");
const StringID CMD_CANCEL_OPERATION("cancelOperation");
const StringID CMD_REFRESH_ALL("refreshAll");
// The single-list refresh commands further down have ids of their own, so a test for refreshAll or
// refreshItem does not catch them.
const StringID CMD_REFRESH_ITEM("refreshItem");
const StringID CMD_PRINT("print");
const StringID CMD_PRINT_PREVIEW("printPreview");
const StringID CMD_PRINT_PDF("printPDF");
const StringID CMD_SAVE_FILTER("saveFilter");
const StringID CMD_MANAGE_FILTERS("manageFilters");
const StringID CMD_CLEAR_FILTER("clearFilter");
const StringID CMD_REFRESH_FILTER("refreshFilter");
const StringID CMD_ADD_BOOKMARK("addBookmark");
// A separate id, not an alias: a comparison with CMD_ADD_BOOKMARK does not match it, so code meant
// for both has to test both.
const StringID CMD_ADD_BOOKMARK2("addBookmark2");
const StringID CMD_SAVE_DEPOT_FILE("saveDepotFile");
const StringID CMD_SYNC_HEAD("syncHead");
const StringID CMD_SYNC_CUSTOM("syncCustom");
const StringID CMD_REMOVE_FROM_WORKSPACE("removeFromWorkspace");
// Easy to confuse with CMD_DELETE, whose string is "markForDelete", and with removeFromWorkspace
// just above. They are three different commands, so choose by the string and not by the sound of
// the symbol.
const StringID CMD_DELETE_FILE("deleteFile");
const StringID CMD_REVEAL_FILE("revealFile");
const StringID CMD_OPEN_TERMINAL("openTerminal");
const StringID CMD_SHOW_IN_DEPOT("showInDepot");
const StringID CMD_SHOW_IN_WORKSPACE("showInWorkspace");
const StringID CMD_SHOW_IN_PENDING("showInPending");
const StringID CMD_REVISION_HISTORY("showRevisionHistory");
const StringID CMD_FILE_DETAILS("fileDetails");
const StringID CMD_FIND_FILES("findFiles");
const StringID CMD_SAVE_SEARCH("saveFileSearch");
const StringID CMD_MANAGE_SEARCHES("manageSearches");
// Symbol and string part ways here: CMD_EDIT is "checkOut" and CMD_EDIT_OPEN is "checkOutandOpen".
// Someone who starts from a runtime name has to search for the string, since the word "edit" does
// not occur in it.
const StringID CMD_EDIT("checkOut");
const StringID CMD_EDIT_OPEN("checkOutandOpen");
const StringID CMD_ADD("addFiles");
const StringID CMD_DELETE("markForDelete");
const StringID CMD_SUBMIT("submit");
const StringID CMD_REOPEN("reopen");
const StringID CMD_REVERT("revert");
const StringID CMD_REVERT_UNCHANGED("revertUnchanged");
// resolve and reResolve each have a second id ending in Files, which makes four separate ids;
// resolveMovedFile is a fifth. Code that treats resolving as one family must list them.
const StringID CMD_RESOLVE("resolve");
const StringID CMD_RESOLVE_FILES("resolveFiles");
const StringID CMD_RE_RESOLVE("reResolve");
const StringID CMD_RE_RESOLVE_FILES("reResolveFiles");
const StringID CMD_RESOLVE_MOVED("resolveMovedFile");
const StringID CMD_OPEN_FILE("openFile");
const StringID CMD_CHOOSE_APPLICATION("chooseApplication");
// Not the only id about switching: switchTo comes later among the spec commands, and the main
// window's list has CMD_CHANGE_WORKSPACE with the string "change".
const StringID CMD_SWITCH_WORKSPACE("switchWorkspace");
const StringID CMD_OPEN_WITH_APP("openWithApp");
const StringID CMD_CHANGE_ATTRIBUTES("changeAttributes");
const StringID CMD_LOCK("lock");
const StringID CMD_UNLOCK("unlock");
const StringID CMD_LABELSYNC("labelSync");
const StringID CMD_INTEGRATE("integrate");
const StringID CMD_INTEGRATE_DRAG_N_DROP("integrateDragDrop");
const StringID CMD_SANDBOX_PULL("pullFromCentralServer");
const StringID CMD_MOVERENAME("moveRename");
const StringID CMD_ROLLBACK("rollback");
const StringID CMD_BACK_OUT("backout");
// newSpec and newSpecTemplate name no particular type, while the ids after them say what is
// created. newStream is kept apart from this run, with the stream commands: counted from 0,
// newSpec is at position 63 of the list and newStream at 140.
const StringID CMD_NEW_SPEC("newSpec");
const StringID CMD_NEW_SPEC_TEMPLATE("newSpecTemplate");
const StringID CMD_NEW_BRANCH("newBranch");
const StringID CMD_NEW_CHANGELIST("newChangelist");
const StringID CMD_NEW_JOB("newJob");
const StringID CMD_NEW_LABEL("newLabel");
const StringID CMD_NEW_WORKSPACE("newWorkspace");
const StringID CMD_NEW_FILESPEC("newFilespec");
const StringID CMD_NEW_DIRECTORY("newDirectory");
const StringID CMD_SPECDETAILS("showSpecDetails");
// editSpec and openSpec are different ids, and editWorkspace and editUser stand beside editSpec as
// ids of their own. A handler for editSpec alone does not receive those under this id.
const StringID CMD_EDIT_SPEC("editSpec");
const StringID CMD_EDIT_WORKSPACE("editWorkspace");
const StringID CMD_ADD_TO_WORKSPACE("addLineToWorkspace");
const StringID CMD_EDIT_USER("editUser");
const StringID CMD_DELETE_SPEC("deleteSpec");
const StringID CMD_SWITCH_TO("switchTo");
const StringID CMD_CHANGE_PENDING_OWNER("changeOwnership");
const StringID CMD_PENDING_REMOVE_JOBS("removeJobs");
// The target is part of the name: this is removeFromChange, while removeFromWorkspace belongs to
// the file commands above.
const StringID CMD_REMOVE_FROM_CHANGE("removeFromChange");
const StringID CMD_FILEREVISION_SYNC("syncRevision");
const StringID CMD_FILEREVISION_VIEW_CHANGE("viewRevisionChange");
const StringID CMD_OPEN_SPEC("openSpec");
// Seven strings begin with "diff", from this one to diffStream, so compare whole ids and never a
// prefix. diffdialog has no capital in its second word, and the spelling has to be matched
// exactly.
const StringID CMD_DIFF("diff");
const StringID CMD_DIFF_DIALOG("diffdialog");
const StringID CMD_DIFF_AGAINST_FILE("diffAgainstFile");
const StringID CMD_DIFF_AGAINST_HEAD("diffAgainstHead");
const StringID CMD_DIFF_AGAINST_WORKSPACE("diffAgainstWorkspace");
const StringID CMD_DIFF_BRANCH("diffBranch");
const StringID CMD_DIFF_STREAM("diffStream");
const StringID CMD_RECONCILE("reconcile");
const StringID CMD_RECONCILE_FD("reconcileFD");
const StringID CMD_FILE_PROPERTIES("showFilePropeties");
// This symbol and CMD_TREE_FOLDER share the CMD_TREE prefix with the 23 ids that start at
// CMD_TREE_SHOW_FILTER, but their strings begin with "show", whereas those begin with "tree".
// Sorting or filtering by string therefore separates them.
const StringID CMD_TREE("showTree");
const StringID CMD_TREE_FOLDER("showTreeFolder");
const StringID CMD_ANNOTATE("showAnnotate");
const StringID CMD_REFRESH_BRANCH_LIST("refreshBranchList");
// In this run of ten list refreshes, a plain CHANGE in the symbol means submitted changelists, as
// the string says. Pending changelists and path changes have their own ids below, so refreshing
// every changelist view takes more than this one.
const StringID CMD_REFRESH_CHANGE_LIST("refreshSubmittedChangeList");
const StringID CMD_REFRESH_GROUP_LIST("refreshGroupList");
const StringID CMD_REFRESH_JOB_LIST("refreshJobList");
const StringID CMD_REFRESH_LABEL_LIST("refreshLabelList");
const StringID CMD_REFRESH_PATHCHANGE_LIST("refreshPathChangeList");
const StringID CMD_REFRESH_PENDINGCHANGE_LIST("refreshPendingChangeList");
const StringID CMD_REFRESH_USER_LIST("refreshUserList");
const StringID CMD_REFRESH_WORKSPACE_LIST("refreshWorkspaceList");
const StringID CMD_REFRESH_STREAM_LIST("refreshStreamList");
// Four include and exclude pairs follow, for entry, tree, files and special. removeEntry closes
// the run without a counterpart, so code that looks for the opposite of an id must allow for one
// that has none.
const StringID CMD_INCLUDE_ENTRY("includeEntry");
const StringID CMD_EXCLUDE_ENTRY("excludeEntry");
const StringID CMD_INCLUDE_TREE("includeTree");
const StringID CMD_EXCLUDE_TREE("excludeTree");
const StringID CMD_INCLUDE_FILES("includeFiles");
const StringID CMD_EXCLUDE_FILES("excludeFiles");
const StringID CMD_INCLUDE_SPECIAL("includeSpecial");
const StringID CMD_EXCLUDE_SPECIAL("excludeSpecial");
const StringID CMD_REMOVE_ENTRY("removeEntry");
const StringID CMD_CLEAR_LOG("clearLog");
// The string "viewTimestamp" does not mention the log, unlike the names of its neighbours.
const StringID CMD_SHOW_LOG_TIMESTAMP("viewTimestamp");
const StringID CMD_SHOW_LOG_SERVER("showLogServer");
const StringID CMD_SET_LOG_FONT("setLogFont");
const StringID CMD_SHELVE("shelve");
const StringID CMD_UNSHELVE("unshelve");
const StringID CMD_DELETE_SHELVE("deleteShelve");
// Showing and hiding are two ids here, and again for hidden files below, where the main window
// uses one toggle id such as toggleAddressbar. Code that enables or checks one of a pair has to
// deal with the other as well.
const StringID CMD_SHOW_DELETED_FILES("showDeletedFiles");
const StringID CMD_HIDE_DELETED_FILES("hideDeletedFiles");
const StringID CMD_SET_DEPOT_VIEW_OPTION("setDepotViewOption");
const StringID CMD_FILTER_DEPOT("filterDepot");
// Local files have three ids, not a pair: both kinds shown, local ones hidden, or only local ones
// shown. A plain on/off flag cannot represent the choice.
const StringID CMD_SHOW_LOCAL_AND_DEPOT_FILES("showLocalAndDepotFiles");
const StringID CMD_HIDE_LOCAL_FILES("hideLocalFiles");
const StringID CMD_SHOW_ONLY_LOCAL_FILES("showOnlyLocalFiles");
const StringID CMD_SHOW_HIDDEN_FILES("showHiddenFiles");
const StringID CMD_HIDE_HIDDEN_FILES("hideHiddenFiles");
const StringID CMD_ENTIRE_WORKSPACE("showEntireWorkspace");
const StringID CMD_FILTER_WORKSPACE("filterWorkspace");
const StringID CMD_ALL_FILES("showAllFiles");
// The symbols for merging and copying carry a direction, DOWN and UP, which the strings "merge"
// and "copyFiles" leave out.
const StringID CMD_MERGE_DOWN("merge");
const StringID CMD_COPY_UP("copyFiles");
// Only the ending separates CMD_BRANCH, "branchFiles", from CMD_BRANCHES, "branches", at the top.
// Either symbol compiles where the other was meant, so check the string when using one.
const StringID CMD_BRANCH("branchFiles");
const StringID CMD_STREAM_POPULATE("populateStream");
const StringID CMD_NEW_STREAM("newStream");
// createStream exists beside newStream, and configureStreamSandbox beside the main window's
// configureSandbox; matching one of a pair leaves the other unmatched.
const StringID CMD_CREATE_STREAM("createStream");
const StringID CMD_CONFIGURE_STREAM_SANDBOX("configureStreamSandbox");
const StringID CMD_SORT_ASCEND("sortAscending");
const StringID CMD_SORT_DESCEND("sortDescending");
const StringID CMD_SORT_FILES_BY("sortFilesBy");
const StringID CMD_SHOW_FILES_AS("showFilesAs");
const StringID CMD_SHOW_STREAMS_AS("showStreamsAs");
// Three similar names meet here: showStreamsAs, showStreamsAsGraph and streamsGraph. The symbols
// of the last two differ only by SHOW.
const StringID CMD_SHOW_STREAM_GRAPH("showStreamsAsGraph");
const StringID CMD_STREAM_GRAPH("streamsGraph");
const StringID CMD_TREE_SHOW_FILTER("treeShowFilter");
const StringID CMD_TREE_SHOW_ALL("treeShowAll");
const StringID CMD_TREE_SHOW_HIGHLIGHT("treeShowHighlight");
const StringID CMD_TREE_ZOOM_OUT("treeZoomOut");
const StringID CMD_TREE_ZOOM_IN("treeZoomIn");
// Eight symbols start with CMD_TREE_HL, but they are not contiguous: six stand here, while the
// content and matching ones come after the sort commands. A range taken from the list by position
// would miss those two.
const StringID CMD_TREE_HL_ANCESTORS("treeHighlightAncestors");
const StringID CMD_TREE_HL_DESCENDANTS("treeHighlightDecendants");
const StringID CMD_TREE_HL_LINEAGE("treeHighlightLineage");
const StringID CMD_TREE_HL_FILE("treeHighlightFile");
const StringID CMD_TREE_HL_UNIQUE("treeHighlightUnique");
const StringID CMD_TREE_HL_CLEAR("treeHighlightClear");
const StringID CMD_TREE_COM_RENAMES("treeComRenames");
const StringID CMD_TREE_COM_HISTORY("treeComHistory");
const StringID CMD_TREE_HIDE_FILE("treeHideFile");
const StringID CMD_TREE_MOVE_UP("treeMoveUp");
const StringID CMD_TREE_MOVE_DOWN("treeMoveDown");
const StringID CMD_TREE_ADV_FILTER("treeAdvancedFilter");
const StringID CMD_TREE_SELECT_INIT("treeSelectInitial");
const StringID CMD_TREE_SORT_BRANCH("treeSortBranch");
const StringID CMD_TREE_SORT_PATH("treeSortPath");
const StringID CMD_TREE_HL_CONTENT("treeHighlightContent");
const StringID CMD_TREE_SAVE_AS("treeSaveAs");
const StringID CMD_TREE_HL_MATCHING("treeHighlightMatching");
const StringID CMD_TLV_GOTO_DIALOG("tlvGotoDialog");
const StringID CMD_TLV_NEXT_DIFF("tlvNextDiff");
const StringID CMD_TLV_PREV_DIFF("tlvPrevDiff");
const StringID CMD_TLV_SHOW_USERS("tlvShowUsers");
const StringID CMD_TLV_SHOW_LINE_NUMBERS("tlvShowLineNumbers");
const StringID CMD_TLV_SHOW_LIFETIMES("tlvShowLifetimes");
const StringID CMD_TLV_SHOW_AGING("tlvShowAging");
// Three states need three ids: no deep, deep, and deep change. Each names the state to set, so
// none of them can serve as a toggle for the others.
const StringID CMD_TLV_SET_NO_DEEP("tlvSetNoDeep");
const StringID CMD_TLV_SET_DEEP("tlvSetDeep");
const StringID CMD_TLV_SET_DEEP_CHANGE("tlvSetDeepChange");
// Do not derive these strings from their symbols. The two IGNORE_END_WS ids keep WS in the string,
// but CMD_TLV_RESPECT_END_WS is "tlvRespectLineEndings" without it.
const StringID CMD_TLV_IGNORE_END_WS_ALL("tlvIgnoreLineEndingsWSAll");
const StringID CMD_TLV_IGNORE_END_WS_LENGTH("tlvIgnoreLineEndingsWSLength");
const StringID CMD_TLV_IGNORE_END_DIFF("tlvIgnoreLineEndingDiffs");
const StringID CMD_TLV_RESPECT_END_WS("tlvRespectLineEndings");
const StringID CMD_TLV_INCREMENT_DIFFS("tlvIncrementalDiffsMode");
const StringID CMD_TLV_MULT_REV_MODE("tlvMultipleRevMode");
const StringID CMD_TLV_SINGLE_REV_MODE("tlvSingleRevMode");
// The strings spell out what the symbols shorten: CHANGE is "Changelist" and REV is "Revision".
const StringID CMD_TLV_SCALE_BY_DATE("tlvScaleByDate");
const StringID CMD_TLV_SCALE_BY_CHANGE("tlvScaleByChangelist");
const StringID CMD_TLV_SCALE_BY_REV("tlvScaleByRevision");
const StringID CMD_TLV_SNAP_TO_REV("tlvSnapToRevision");
// Last here and last in the list, at position 194 counted from 0. A command inserted earlier
// shifts every position behind it, so refer to commands by id and not by a remembered index.
const StringID CMD_AGENT_TEST("agentTest");

// Returns the same vector on each call, by const reference, so walking it copies nothing. The
// pointers are borrowed: they refer to the constants above, which live until the program ends, and
// must not be deleted.
const QVector<const StringID*>& ObjectCommandIDs() {
  // Built on the first call, which C++ makes safe against two threads arriving together. The
  // addresses are fixed before any constructor runs, so the pointers are right even during
  // startup. The StringIDs behind them may not be constructed at that time, so names should be
  // read only after static initialization. The entries follow the definitions one for one; add a
  // new one at the matching place.
  static const QVector<const StringID*> ids = {
      &CMD_BRANCHES, &CMD_GROUPS, &CMD_JOBS, &CMD_LABELS, &CMD_PENDING_CHANGELISTS,
      &CMD_SUBMITTED_CHANGELISTS, &CMD_USERS, &CMD_WORKSPACES, &CMD_STREAMS, &CMD_CANCEL_OPERATION,
      &CMD_REFRESH_ALL, &CMD_REFRESH_ITEM, &CMD_PRINT, &CMD_PRINT_PREVIEW, &CMD_PRINT_PDF, &CMD_SAVE_FILTER,
      &CMD_MANAGE_FILTERS, &CMD_CLEAR_FILTER, &CMD_REFRESH_FILTER, &CMD_ADD_BOOKMARK, &CMD_ADD_BOOKMARK2,
      &CMD_SAVE_DEPOT_FILE, &CMD_SYNC_HEAD, &CMD_SYNC_CUSTOM, &CMD_REMOVE_FROM_WORKSPACE, &CMD_DELETE_FILE,
      &CMD_REVEAL_FILE, &CMD_OPEN_TERMINAL, &CMD_SHOW_IN_DEPOT, &CMD_SHOW_IN_WORKSPACE, &CMD_SHOW_IN_PENDING,
      &CMD_REVISION_HISTORY, &CMD_FILE_DETAILS, &CMD_FIND_FILES, &CMD_SAVE_SEARCH, &CMD_MANAGE_SEARCHES,
      &CMD_EDIT, &CMD_EDIT_OPEN, &CMD_ADD, &CMD_DELETE, &CMD_SUBMIT, &CMD_REOPEN, &CMD_REVERT,
      &CMD_REVERT_UNCHANGED, &CMD_RESOLVE, &CMD_RESOLVE_FILES, &CMD_RE_RESOLVE, &CMD_RE_RESOLVE_FILES,
      &CMD_RESOLVE_MOVED, &CMD_OPEN_FILE, &CMD_CHOOSE_APPLICATION, &CMD_SWITCH_WORKSPACE, &CMD_OPEN_WITH_APP,
      &CMD_CHANGE_ATTRIBUTES, &CMD_LOCK, &CMD_UNLOCK, &CMD_LABELSYNC, &CMD_INTEGRATE,
      &CMD_INTEGRATE_DRAG_N_DROP, &CMD_SANDBOX_PULL, &CMD_MOVERENAME, &CMD_ROLLBACK, &CMD_BACK_OUT,
      &CMD_NEW_SPEC, &CMD_NEW_SPEC_TEMPLATE, &CMD_NEW_BRANCH, &CMD_NEW_CHANGELIST, &CMD_NEW_JOB,
      &CMD_NEW_LABEL, &CMD_NEW_WORKSPACE, &CMD_NEW_FILESPEC, &CMD_NEW_DIRECTORY, &CMD_SPECDETAILS,
      &CMD_EDIT_SPEC, &CMD_EDIT_WORKSPACE, &CMD_ADD_TO_WORKSPACE, &CMD_EDIT_USER, &CMD_DELETE_SPEC,
      &CMD_SWITCH_TO, &CMD_CHANGE_PENDING_OWNER, &CMD_PENDING_REMOVE_JOBS, &CMD_REMOVE_FROM_CHANGE,
      &CMD_FILEREVISION_SYNC, &CMD_FILEREVISION_VIEW_CHANGE, &CMD_OPEN_SPEC, &CMD_DIFF, &CMD_DIFF_DIALOG,
      &CMD_DIFF_AGAINST_FILE, &CMD_DIFF_AGAINST_HEAD, &CMD_DIFF_AGAINST_WORKSPACE, &CMD_DIFF_BRANCH,
      &CMD_DIFF_STREAM, &CMD_RECONCILE, &CMD_RECONCILE_FD, &CMD_FILE_PROPERTIES, &CMD_TREE, &CMD_TREE_FOLDER,
      &CMD_ANNOTATE, &CMD_REFRESH_BRANCH_LIST, &CMD_REFRESH_CHANGE_LIST, &CMD_REFRESH_GROUP_LIST,
      &CMD_REFRESH_JOB_LIST, &CMD_REFRESH_LABEL_LIST, &CMD_REFRESH_PATHCHANGE_LIST,
      &CMD_REFRESH_PENDINGCHANGE_LIST, &CMD_REFRESH_USER_LIST, &CMD_REFRESH_WORKSPACE_LIST,
      &CMD_REFRESH_STREAM_LIST, &CMD_INCLUDE_ENTRY, &CMD_EXCLUDE_ENTRY, &CMD_INCLUDE_TREE, &CMD_EXCLUDE_TREE,
      &CMD_INCLUDE_FILES, &CMD_EXCLUDE_FILES, &CMD_INCLUDE_SPECIAL, &CMD_EXCLUDE_SPECIAL, &CMD_REMOVE_ENTRY,
      &CMD_CLEAR_LOG, &CMD_SHOW_LOG_TIMESTAMP, &CMD_SHOW_LOG_SERVER, &CMD_SET_LOG_FONT, &CMD_SHELVE,
      &CMD_UNSHELVE, &CMD_DELETE_SHELVE, &CMD_SHOW_DELETED_FILES, &CMD_HIDE_DELETED_FILES,
      &CMD_SET_DEPOT_VIEW_OPTION, &CMD_FILTER_DEPOT, &CMD_SHOW_LOCAL_AND_DEPOT_FILES, &CMD_HIDE_LOCAL_FILES,
      &CMD_SHOW_ONLY_LOCAL_FILES, &CMD_SHOW_HIDDEN_FILES, &CMD_HIDE_HIDDEN_FILES, &CMD_ENTIRE_WORKSPACE,
      &CMD_FILTER_WORKSPACE, &CMD_ALL_FILES, &CMD_MERGE_DOWN, &CMD_COPY_UP, &CMD_BRANCH, &CMD_STREAM_POPULATE,
      &CMD_NEW_STREAM, &CMD_CREATE_STREAM, &CMD_CONFIGURE_STREAM_SANDBOX, &CMD_SORT_ASCEND, &CMD_SORT_DESCEND,
      &CMD_SORT_FILES_BY, &CMD_SHOW_FILES_AS, &CMD_SHOW_STREAMS_AS, &CMD_SHOW_STREAM_GRAPH, &CMD_STREAM_GRAPH,
      &CMD_TREE_SHOW_FILTER, &CMD_TREE_SHOW_ALL, &CMD_TREE_SHOW_HIGHLIGHT, &CMD_TREE_ZOOM_OUT,
      &CMD_TREE_ZOOM_IN, &CMD_TREE_HL_ANCESTORS, &CMD_TREE_HL_DESCENDANTS, &CMD_TREE_HL_LINEAGE,
      &CMD_TREE_HL_FILE, &CMD_TREE_HL_UNIQUE, &CMD_TREE_HL_CLEAR, &CMD_TREE_COM_RENAMES,
      &CMD_TREE_COM_HISTORY, &CMD_TREE_HIDE_FILE, &CMD_TREE_MOVE_UP, &CMD_TREE_MOVE_DOWN,
      &CMD_TREE_ADV_FILTER, &CMD_TREE_SELECT_INIT, &CMD_TREE_SORT_BRANCH, &CMD_TREE_SORT_PATH,
      &CMD_TREE_HL_CONTENT, &CMD_TREE_SAVE_AS, &CMD_TREE_HL_MATCHING, &CMD_TLV_GOTO_DIALOG,
      &CMD_TLV_NEXT_DIFF, &CMD_TLV_PREV_DIFF, &CMD_TLV_SHOW_USERS, &CMD_TLV_SHOW_LINE_NUMBERS,
      &CMD_TLV_SHOW_LIFETIMES, &CMD_TLV_SHOW_AGING, &CMD_TLV_SET_NO_DEEP, &CMD_TLV_SET_DEEP,
      &CMD_TLV_SET_DEEP_CHANGE, &CMD_TLV_IGNORE_END_WS_ALL, &CMD_TLV_IGNORE_END_WS_LENGTH,
      &CMD_TLV_IGNORE_END_DIFF, &CMD_TLV_RESPECT_END_WS, &CMD_TLV_INCREMENT_DIFFS, &CMD_TLV_MULT_REV_MODE,
      &CMD_TLV_SINGLE_REV_MODE, &CMD_TLV_SCALE_BY_DATE, &CMD_TLV_SCALE_BY_CHANGE, &CMD_TLV_SCALE_BY_REV,
      &CMD_TLV_SNAP_TO_REV, &CMD_AGENT_TEST
  };
  return ids;
}
