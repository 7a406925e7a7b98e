// What the server and the local disk say about one file, kept once however
// many file objects (depot name, workspace name) stand for it, with the
// mask of the file commands that apply to it now; and what the local file
// system says about one local path. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FILESTATE_H
#define QX_DESKTOP_OBJ_FILESTATE_H

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <memory>
#include <vector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/imageinfo.h"
#include "desktop/op/filetype.h"
#include "desktop/op/fstat.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/op/serverprotocol.h"

namespace Obj {

struct FileOtherOpen {
  QString owner;   // user@client
  QString action;  // the server's word
  QString change;  // "default" or a change number
};

class FileState : public PtrUtil::Countable {
 public:
  FileState() = default;
  ~FileState() override = default;
  // Copies carry no image information; it is read again when asked for.
  FileState(const FileState& other) : PtrUtil::Countable(other) { copyFrom(other); }
  FileState& operator=(const FileState& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }

  bool isOpenForDelete() const;
  bool isOpenForAdd() const;
  bool isOpenForAddOrBranch() const;
  bool isOpenForAddOrBranchOrImport() const;
  bool isDeletedAtHead() const;
  bool needsSync() const;

  // Recomputes actionMask. openedByOtherUser: open in this workspace by a
  // user other than the connection's; localSize: of the local file, 0 when
  // there is none.
  void computeActions(bool hasClient, bool openedByOtherUser, Op::MaxPerm maxPerm,
                      Op::ServerVersion protocol, long long localSize);

  // The kind description of a local file, asked of the platform once per
  // suffix.
  static QString FileKind(const QFileInfo& info);

  Op::FileDisposition disposition = Op::FileDisp_Unknown;
  QString depotPath;
  QString localPath;
  QString clientPath;
  QString movedPath;
  quint32 haveRevision = 0;
  quint32 headRevision = 0;
  quint32 headChange = 0;
  quint32 headTime = 0;
  quint32 actionMask = 0;
  Op::FileOpenAction headAction = Op::FileAction_None;
  Op::FileOpenAction openAction = Op::FileAction_None;
  QString change;
  QString lockedBy;
  bool ourLock = false;
  bool unresolved = false;
  bool resolved = false;
  bool reresolvable = false;
  bool otherLock = false;
  bool actionOwnerIsCurrent = false;
  Op::FileOpenAction otherAction = Op::FileAction_None;
  std::vector<FileOtherOpen> otherList;
  QString actionOwner;
  Op::VostrellFiletype headType;
  Op::VostrellFiletype filetype;
  QString depotDigest;
  qint64 depotSize = -1;
  bool hasRunFstat = false;
  std::unique_ptr<ImageInfo> imageInfo;

 private:
  void copyFrom(const FileState& other);
};

struct LocalState {
  // Refreshes the record from the file system; a depot path or an empty one
  // changes nothing, a path that is no file only the size.
  void updateLocalState(const QString& path);

  QString name;
  QString kind;
  bool isWritable = false;
  bool isSymLink = false;
  bool isHidden = false;
  QDateTime modificationDate;
  // -1 when the path is neither a file nor a symbolic link.
  qint64 size = -1;
};

}  // namespace Obj

#endif
