// The command ids of the folder diff window. Defined with the command
// tables, which make their actions; the window's own module uses these.

#ifndef QX_DESKTOP_GUI_FOLDERDIFFCOMMANDS_H
#define QX_DESKTOP_GUI_FOLDERDIFFCOMMANDS_H

#include "desktop/core/util/stringid.h"

extern const StringID CMD_FD_SELECT_ROW;
extern const StringID CMD_FD_DIFF_ROW;
extern const StringID CMD_FD_EDIT_THEN_OPEN;
extern const StringID CMD_FD_PREV_DIFF;
extern const StringID CMD_FD_NEXT_DIFF;
extern const StringID CMD_FD_VIEW_TREE;
extern const StringID CMD_FD_VIEW_FLAT;
extern const StringID CMD_FD_FILTER_IDENTICAL;
extern const StringID CMD_FD_FILTER_UNIQUE;
extern const StringID CMD_FD_FILTER_CONTENT;
extern const StringID CMD_FD_FILTER_DIALOG;
extern const StringID CMD_FD_PRINT_DIFF_LIST;
extern const StringID CMD_FD_FILTER_OFFLINE;
// The window's keys, menus and filter clearing; no tool table row.
extern const StringID CMD_FD_FIND_FIRST_ROW;
extern const StringID CMD_FD_FIND_FIRST_DIFF;
extern const StringID CMD_FD_FIND_LAST_ROW;
extern const StringID CMD_FD_FIND_LAST_DIFF;
extern const StringID CMD_FD_FIND_PREV_ROW;
extern const StringID CMD_FD_FIND_NEXT_ROW;
extern const StringID CMD_FD_COLLAPSE_ALL;
extern const StringID CMD_FD_COLLAPSE_FOCUS;
extern const StringID CMD_FD_EXPAND_ALL;
extern const StringID CMD_FD_EXPAND_FOCUS;
extern const StringID CMD_FD_PAGE_UP;
extern const StringID CMD_FD_PAGE_DOWN;
extern const StringID CMD_FD_SELECT_ALL;
extern const StringID CMD_FD_TOGGLE_OPEN;
extern const StringID CMD_FD_FILTER_MENU;
extern const StringID CMD_FD_FILTER_CLEAR;

#endif
