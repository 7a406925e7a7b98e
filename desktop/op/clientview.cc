#include "desktop/op/clientview.h"

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/op/rootpicker.h"

namespace Op {

ClientView::ClientView(const QString& clientName, const QString& root,
                       const QStringList& altRoots, const QStringList& view) {
  if (clientName.isEmpty() || root.isEmpty()) return;
  name = clientName;
  lines = view;
  const RootPicker picker(root, altRoots);
  rootDir = picker.root();
  altRoot = picker.isAltRoot();
}

bool ClientView::rootDirectoryIsWinNullRoot() const {
  return Platform::ID() == Platform::WindowsID && rootDir == Core::Path::LocalRootPath();
}

QString ClientView::convertLocalToClientPath(const QString& localPath) const {
  if (isNull() || localPath.isEmpty()) return localPath;
  return Core::Path::LocalToClientPath(localPath, name, rootDir);
}

QString ClientView::convertClientToLocalPath(const QString& clientPath) const {
  if (isNull() || clientPath.isEmpty()) return QString();
  return Core::Path::ClientToLocalPath(clientPath, name, rootDir);
}

bool ClientView::operator==(const ClientView& other) const {
  return name == other.name && lines == other.lines && rootDir == other.rootDir &&
         altRoot == other.altRoot;
}

}  // namespace Op
