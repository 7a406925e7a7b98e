// Local files as the client library sees them: a handle on a library file
// object that knows the file's server type, line ends and character set, so
// that a digest or a read of a workspace file sees the bytes the server
// stores. Also the program's temporary area: a private folder of this
// process (mode 0700, under $XDG_RUNTIME_DIR or the cache folder), emptied
// of files when first used, with folders of finished runs removed, and a
// process-wide registry of temporary files.
//
// Handles are values sharing one body; they may be made on any thread and
// each is used by one thread at a time. The registry and the folder name are
// guarded; no operation leaves the file open between calls.

#ifndef QX_DESKTOP_OP_FILESYSTEM_H
#define QX_DESKTOP_OP_FILESYSTEM_H

#include <QString>
#include <memory>

#include "desktop/op/filetype.h"

class CharSetCvt;
class FileSys;

namespace Op {

class FileSystem {
 public:
  // The line ends of a workspace, as the client spec's LineEnd field names them.
  enum FSLineType { LineUnix = 0, LineMac = 1, LineWin = 2, LineShare = 3, LineLocal = 4 };

  FileSystem();
  // Takes both (either may be null).
  FileSystem(FileSys* file, CharSetCvt* converter);
  FileSystem(const FileSystem& other);
  FileSystem& operator=(const FileSystem& other);
  ~FileSystem();

  // Null without a file object.
  QString path() const;
  // The content's MD5 as 32 upper-case hex digits; null on failure.
  QString digest() const;
  bool sameAsDepotFile(const char* depotDigest) const;
  // The whole content as text; null when empty or unreadable.
  QString read() const;
  // False only on a failure of the library.
  bool close() const;
  void deleteFile() const;
  void copyContentsInto(const QString& path) const;
  void copyContentsFrom(const QString& path) const;
  VostrellFiletype::Type vostrellType() const;

  // A handle for the path; the file is neither created nor opened.
  static FileSystem CreateNewFile(const QString& path, FSLineType lineType,
                                  VostrellFiletype::Type type, const QString& charset);
  // As CreateNewFile for a binary file, its parent folders created.
  static FileSystem CreateTemporaryTextFile(const QString& path);
  // A fresh, empty file in the temporary folder with the depot path's
  // extension, deleted when the registry lets go of it; null on failure.
  static QString CreateTemporaryRegisteredFileWithExt(const QString& depotPath, FSLineType lineType);
  // The server path's place under the temporary folder; it outlives the
  // process until the next run. Null when it would fall outside the folder.
  static QString CreateTemporaryRegisteredFileWithName(const QString& prefix,
                                                       const QString& serverPath);
  // The prefix and the server path as a relative file name, without "." and
  // ".." parts.
  static QString CreateTemporaryFileName(const QString& prefix, const QString& serverPath);
  // This process's private folder; null when it cannot be made safe.
  static QString TmpDirName();
  // A probe file for the extension (its icon tells the file kind).
  static QString FileNameForExt(const QString& extension);
  static void DeleteFile(const QString& path);
  static void DeleteAllTemporaryFiles();
  static bool IsTextFile(const QString& path, int charset);
  // Whether both files hold the same bytes.
  static bool Compare(const QString& first, const QString& second);
  static FSLineType StringToLineType(const QString& name);
  static QString extractExtensionFromDepotPath(const QString& path);
  // Removes every file of a folder tree; folders and links' targets stay.
  static void rmOldFiles(const QString& folder);
  // Removes the empty folders below the folder.
  static void rmEmptyDirs(const QString& folder);

 private:
  struct Priv;
  std::shared_ptr<Priv> d;
};

// qHash of the text as 8 lower-case hex digits.
QString hashPath(const QString& path);
// On Windows, a path shortened to 256 characters by hashing a middle part;
// the first keep characters stay. Unchanged elsewhere.
QString limitPathLength(const QString& path, int keep);
QString FileSysPath(FileSys* file);
void FileSysSet(FileSys* file, const QString& path);
void FileSysSetContentCharSetPriv(FileSys* file, int charset);

}  // namespace Op

#endif
