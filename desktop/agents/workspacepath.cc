/*
 * Compares canonical paths, so a link inside the workspace that leads to an existing file
 * elsewhere counts as outside.
 */
#include "desktop/agents/workspacepath.h"

#include <QDir>
#include <QFileInfo>

#include "desktop/core/util/path.h"
#include "desktop/op/clientview.h"
#include "desktop/op/context.h"

namespace Obj {

bool InsideWorkspace(const Op::Context* c, const QString& localPath) {
  if (!c || !c->isClientValid() || localPath.isEmpty()) return false;
  const QString root = QFileInfo(c->clientView().rootDirectory()).canonicalFilePath();
  if (root.isEmpty()) return false;
  const QFileInfo info(localPath);
  QString canonical = info.canonicalFilePath();
  // A missing file has no canonical path; its folder must exist, or the answer is false.
  if (canonical.isEmpty()) {
    const QString dir = info.absoluteDir().canonicalPath();
    if (dir.isEmpty()) return false;
    canonical = dir + QLatin1Char('/') + info.fileName();
  }
  const Qt::CaseSensitivity cs = Core::Path::LocalFilesystemCaseSensitivity();
  if (canonical.compare(root, cs) == 0) return true;
  // With root /ws the prefix is /ws/, so /ws2/a does not match; a root of / already ends in the
  // slash.
  const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
  return canonical.startsWith(prefix, cs);
}

}  // namespace Obj
