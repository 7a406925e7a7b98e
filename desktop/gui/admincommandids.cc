/*
 * Defines the ids; the header's extern declarations give these constants external linkage.
 */
#include "desktop/gui/admincommandids.h"

const StringID ADMIN_REMOVE_FROM_GROUP("adminRemoveFromGroup");
const StringID ADMIN_SHOW_PERMISSIONS("adminShowPermissions");
const StringID ADMIN_CHANGE_PASSWORD("adminChangePassword");
