// The snapshot of the current client workspace that relates local files
// to the server: its name, the root usable on this machine and the view
// lines of its spec. A value; copies are implicitly shared and may be read
// on other threads. A null view (no root, or unloaded) converts no paths.

#ifndef QX_DESKTOP_OP_CLIENTVIEW_H
#define QX_DESKTOP_OP_CLIENTVIEW_H

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Op {

class ClientView {
 public:
  ClientView() = default;
  // Null when the name or the root is empty; otherwise the root is picked
  // from root and altRoots.
  ClientView(const QString& clientName, const QString& root, const QStringList& altRoots,
             const QStringList& view);

  bool isNull() const { return rootDir.isEmpty() || unloaded; }
  QString clientName() const { return name; }
  QString rootDirectory() const { return rootDir; }
  bool rootDirectoryIsAltRoot() const { return altRoot; }
  QStringList view() const { return lines; }
  void setIsUnloaded(bool on) { unloaded = on; }
  bool rootDirectoryIsWinNullRoot() const;

  // A null view, or an empty path: the path unchanged.
  QString convertLocalToClientPath(const QString& localPath) const;
  // A null view, or an empty path: a null string.
  QString convertClientToLocalPath(const QString& clientPath) const;

  // The unloaded flags are not compared.
  bool operator==(const ClientView& other) const;
  bool operator!=(const ClientView& other) const { return !(*this == other); }

 private:
  QString name;
  QStringList lines;
  QString rootDir;
  bool altRoot = false;
  bool unloaded = false;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::ClientView)

#endif
