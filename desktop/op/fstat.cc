/*
 * Defines the action words once for the whole program. OpenActionStringTable pairs them with the
 * FileOpenAction values, so changing a word here changes which text is recognized as that action.
 */
#include "desktop/op/fstat.h"

namespace Op {

const char* const ACTION_ADD = "add";
const char* const ACTION_ARCHIVE = "archive";
const char* const ACTION_BRANCH = "branch";
const char* const ACTION_COPY = "copy";
const char* const ACTION_DELETE = "delete";
const char* const ACTION_EDIT = "edit";
const char* const ACTION_IGNORE = "ignore";
const char* const ACTION_IMPORT = "import";
const char* const ACTION_INTEGRATE = "integrate";
const char* const ACTION_MERGE = "merge";
const char* const ACTION_MOVEADD = "move/add";
const char* const ACTION_MOVEDELETE = "move/delete";
const char* const ACTION_PURGE = "purge";

}  // namespace Op
