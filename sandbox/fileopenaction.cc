/*
 * Fills one file-wide table with the action words, through which both conversions go.
 */
#include "sandbox/fileopenaction.h"

namespace API {

namespace {

FileOpenActionStringTable fileOpenActions;

}  // namespace

void FileOpenActionStringTable::init() {
  static const char* const kWords[] = {"none",   "edit",      "add",    "delete",      "branch",
                                       "integrate", "import", "move/delete", "move/add", "purge"};
  // The value is the index into kWords, so its order must follow the enum: 7 gives "move/delete".
  // A new action needs its word at the same position.
  for (int value = FileOpenNone; value <= FileOpenPurge; ++value) Put(value, kWords[value]);
  SetDefaultValue(FileOpenNone);
  SetDefaultWord(kWords[FileOpenNone]);
}

std::string FileOpenActionToString(FileOpenAction action) { return fileOpenActions.ToString(action); }

FileOpenAction FileOpenActionFromString(const std::string& word) {
  return static_cast<FileOpenAction>(fileOpenActions.FromString(word));
}

}  // namespace API
