// API::FileOpenAction: the action a file is open for, as the "action"
// variable of tagged output names it, and its words both ways. Unknown
// words give FileOpenNone, unknown values "none".

#ifndef QX_SANDBOX_FILEOPENACTION_H
#define QX_SANDBOX_FILEOPENACTION_H

#include <string>

#include "sandbox/stringtable.h"

namespace API {

enum FileOpenAction {
  FileOpenNone = 0,
  FileOpenEdit = 1,
  FileOpenAdd = 2,
  FileOpenDelete = 3,
  FileOpenBranch = 4,
  FileOpenIntegrate = 5,
  FileOpenImport = 6,
  FileOpenMoveDelete = 7,
  FileOpenMoveAdd = 8,
  FileOpenPurge = 9
};

class FileOpenActionStringTable : public StringTableT<FileOpenAction> {
 public:
  void init() override;
};

std::string FileOpenActionToString(FileOpenAction action);
FileOpenAction FileOpenActionFromString(const std::string& word);

}  // namespace API

#endif
