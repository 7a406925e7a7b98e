// Three command ids of the administration tool's command set that the
// group and user context menus offer. Built unresolved from literals, like
// the ids of commandids.h. Read-only.

#ifndef QX_DESKTOP_GUI_ADMINCOMMANDIDS_H
#define QX_DESKTOP_GUI_ADMINCOMMANDIDS_H

#include "desktop/core/util/stringid.h"

extern const StringID ADMIN_REMOVE_FROM_GROUP;
extern const StringID ADMIN_SHOW_PERMISSIONS;
extern const StringID ADMIN_CHANGE_PASSWORD;

#endif
