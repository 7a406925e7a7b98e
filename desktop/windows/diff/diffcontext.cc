#include "desktop/windows/diff/diffcontext.h"

using namespace Obj::Diff;

QString DiffContext::GetStatusString(StatusCode code, const QString& first, const QString& second) {
  // 14 has no name in the code list.
  if (static_cast<int>(code) == 14)
    return tr("Current workspace view does not map path between server and local disk.");
  switch (code) {
    case ERROR_RUNNING_DIFF_ON_SERVER: return tr("Encountered an error running the server's diff command.");
    case ERROR_ROOT_NOT_SUPPORTED:
      return tr("A folder diff cannot be performed on the root directory.\n") +
             tr("Limit the scope to a specific depot or directory.");
    case ERROR_UNSUPPORTED_SCOPE: return tr("The scope of the diff is unsupported.");
    case ERROR_BAD_CONVERSION: return tr("Invalid file revision.");
    case ERROR_CANNOT_START_DIFF_APP: return tr("Cannot start the diff application.");
    case ERROR_DELETED: return tr("Cannot diff a deleted file or folder.");
    case ERROR_SYNCED_NOT_ON_DISK: return tr("The file is synced, but not on the local disk.");
    case ERROR_PATH_NOT_ON_SERVER: return tr("The server does not recognize the path.");
    case ERROR_PATH_NOT_ON_LOCAL_DISK: return tr("The path does not exist on the local disk.");
    case ERROR_PATH_AMBIGUOUS: return tr("The path is recognized as both a file and folder.");
    case FILES_IDENTICAL:
      if (!first.isEmpty() && !second.isEmpty())
        return tr("The following two files are identical:\n\n%1\n%2").arg(first, second);
      return tr("The files are identical.");
    case ERROR_DIFF_TYPES_DO_NOT_MATCH: return tr("Cannot diff a folder against a file.");
    case ERROR_DIR_PATH_SYNTAX_MISMATCH:
      return tr("The format of both paths must match (either depot or workspace syntax).");
    case ERROR_DIFF_CANCELLED: return tr("The diff was cancelled.");
    case ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH: return tr("The file is open for add or branch.");
    case ERROR_CANNOT_CREATE_QUERY: return tr("There was a problem creating the diff query.");
    case ERROR_QUERY_LIST_TOO_SMALL: return tr("There are not enough valid queries to diff.");
    case ERROR_DID_NOT_RUN_VERIFICATION: return tr("A verification on the query must be run first.");
    case ERROR_INVALID_CLIENT: return tr("The workspace must be valid to run this diff.");
    default: return tr("Encountered an unknown error.");
  }
}
