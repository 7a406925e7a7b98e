// Chooses which of a workspace's roots (its Root, then its AltRoots) is
// the root on this machine: the first existing directory, else the first
// that could exist here, else none; on Windows a lone "null" root is the
// local root path. A value; all the work happens in the constructor.

#ifndef QX_DESKTOP_OP_ROOTPICKER_H
#define QX_DESKTOP_OP_ROOTPICKER_H

#include <QString>
#include <QStringList>

namespace Op {

class RootPicker {
 public:
  RootPicker(const QString& root, const QStringList& altRoots);

  // Empty when no candidate qualified; never ends in a separator unless
  // it is one.
  QString root() const { return selected; }
  bool isAltRoot() const { return altRoot; }
  bool rootExists() const { return exists; }

  static bool DirExists(const QString& path);
  // Whether the path could name a directory on this kind of machine.
  static bool CouldDirExist(const QString& path);
  static bool IsWindowsNetworkPath(const QString& path);
  static bool StartsWithWindowsDriveLetter(const QString& path);

 private:
  void pickRoot();
  bool pickWindowsNullRoot();
  // True only when the candidate is taken as an existing root.
  bool pickRoot(const QString& candidate);
  void cleanSelectedRoot();

  const QString given;
  const QStringList alternatives;
  QString selected;
  bool altRoot = false;
  bool exists = false;
  bool tentative = false;
};

}  // namespace Op

#endif
