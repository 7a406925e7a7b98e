/*
 * Gives the folder diff ids their storage and text. The extern declarations in the included header
 * are what let other modules link to them, since a namespace-level const would otherwise stay
 * private to this source file.
 */
#include "desktop/gui/folderdiffcommands.h"

const StringID CMD_FD_SELECT_ROW("FD_SelectRow");
const StringID CMD_FD_DIFF_ROW("FD_DiffRow");
const StringID CMD_FD_EDIT_THEN_OPEN("FD_EditThenOpen");
const StringID CMD_FD_PREV_DIFF("FD_PrevDiff");
const StringID CMD_FD_NEXT_DIFF("FD_NextDiff");
const StringID CMD_FD_VIEW_TREE("FD_ViewTree");
const StringID CMD_FD_VIEW_FLAT("FD_ViewFlat");
const StringID CMD_FD_FILTER_IDENTICAL("FD_FilterIdentical");
const StringID CMD_FD_FILTER_UNIQUE("FD_FilterUnique");
const StringID CMD_FD_FILTER_CONTENT("FD_FilterContent");
const StringID CMD_FD_FILTER_DIALOG("FD_FilterDialog");
const StringID CMD_FD_PRINT_DIFF_LIST("FD_PrintDiffList");
const StringID CMD_FD_FILTER_OFFLINE("FD_FilterOffline");
