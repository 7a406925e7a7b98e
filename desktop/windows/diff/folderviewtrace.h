// The debug category that the folder view's source files share. Internal
// to desktop/windows/diff.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FOLDERVIEWTRACE_H
#define QX_DESKTOP_WINDOWS_DIFF_FOLDERVIEWTRACE_H

#include <QString>

#include "desktop/core/util/debuglog.h"

namespace FolderViewTrace {

inline const char* CategoryName() { return "FolderView"; }

inline DebugLog::Category* Category() {
  static DebugLog::Category* category = DebugLog::GetCategory(CategoryName());
  return category;
}

// The text is built only when the category takes the level.
template <class F>
void Trace(int level, F text) {
  DebugLog::Category* c = Category();
  if (c && c->passes(level)) DebugLog::Write(level, CategoryName(), text());
}

}  // namespace FolderViewTrace

#endif
