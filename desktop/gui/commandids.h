// Process-wide command ids: each names the responder slot that runs the
// command (CMD_COPY is "copy", run by a slot copy(QVariant)). Built
// unresolved from literals, so they may be used from static initialisers.

#ifndef QX_DESKTOP_GUI_COMMANDIDS_H
#define QX_DESKTOP_GUI_COMMANDIDS_H

#include "desktop/core/util/stringid.h"

// The edit commands the standard widgets answer through responder plug-ins.
extern const StringID CMD_CUT;
extern const StringID CMD_COPY;
extern const StringID CMD_PASTE;
extern const StringID CMD_CLEAR;
extern const StringID CMD_SELECT_ALL;
extern const StringID CMD_UNDO;
extern const StringID CMD_REDO;
extern const StringID CMD_COPY_TO_FIND;
extern const StringID CMD_CLOSE;

#endif
