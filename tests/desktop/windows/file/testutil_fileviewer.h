// Helpers of the files-in-folder viewer's tests: a light directory model
// set up as the workspace window's trees make theirs, with row handlers and
// the file columns.

#ifndef QX_TESTS_DESKTOP_WINDOWS_FILE_TESTUTIL_FILEVIEWER_H
#define QX_TESTS_DESKTOP_WINDOWS_FILE_TESTUTIL_FILEVIEWER_H

#include <QString>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/gui/views/directorytreeitems.h"

namespace FileViewerTest {

inline void AddFileColumns(Obj::DirectoryTreeModel* model) {
  model->registerObjectHandler(Obj::DIRECTORY, new Gui::DirectoryTreeItem(model->stash()));
  model->registerObjectHandler(Obj::FILE, new Gui::FileDirectoryItem(model->stash()));
  model->setPropertyType(Obj::FILE);
  model->prependUserColumn(QStringLiteral("User_1"), QString());
  for (const char* p : {"name", "haveHeadRevision", "localModificationDate", "fileSize", "localKind", "fileType"})
    if (model->propertyIndex(QLatin1String(p)) < 0) model->appendUserColumn(QLatin1String(p), QLatin1String(p));
}

}  // namespace FileViewerTest

#endif
