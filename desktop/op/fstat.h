// The server-side state of one file as one row of fstat output tells it:
// paths, revisions, types, actions, change, flags, other clients' opens and
// attributes. Plain values with public fields, filled by the fstat parser
// on a worker thread and read on the GUI thread; copies are cheap (every
// text, list and hash in them is implicitly shared).

#ifndef QX_DESKTOP_OP_FSTAT_H
#define QX_DESKTOP_OP_FSTAT_H

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

#include "desktop/op/filetype.h"

namespace Op {

// How a file is open. The order is the precedence among several other
// clients' opens: the lowest non-zero value wins.
enum FileOpenAction {
  FileAction_None = 0,
  FileAction_Add = 1,
  FileAction_Archive = 2,
  FileAction_Branch = 3,
  FileAction_Copy = 4,
  FileAction_Delete = 5,
  FileAction_Edit = 6,
  FileAction_Ignore = 7,
  FileAction_Import = 8,
  FileAction_Integrate = 9,
  FileAction_Merge = 10,
  FileAction_MoveAdd = 11,
  FileAction_MoveDelete = 12,
  FileAction_Purge = 13
};

// The server's words of the actions.
extern const char* const ACTION_ADD;
extern const char* const ACTION_ARCHIVE;
extern const char* const ACTION_BRANCH;
extern const char* const ACTION_COPY;
extern const char* const ACTION_DELETE;
extern const char* const ACTION_EDIT;
extern const char* const ACTION_IGNORE;
extern const char* const ACTION_IMPORT;
extern const char* const ACTION_INTEGRATE;
extern const char* const ACTION_MERGE;
extern const char* const ACTION_MOVEADD;
extern const char* const ACTION_MOVEDELETE;
extern const char* const ACTION_PURGE;

enum FileDisposition {
  FileDisp_Unknown = 0,    // nothing established yet
  FileDisp_InDepot = 1,    // in the depot and, as far as fstat tells, in the view
  FileDisp_NotInDepot = 2, // set by callers, never by the parser
  FileDisp_NotMapped = 3   // outside the workspace view
};

// One other client's open of the file.
class FileOtherOpen {
 public:
  QString owner;   // user@client
  QString action;  // the action word
  QString change;  // "default" when the server sent none
  bool locked = false;
};

class Fstat {
 public:
  FileDisposition disposition = FileDisp_Unknown;
  QString rawDepotPath;  // as sent
  QString depotPath;     // with the wildcard escapes turned back
  QString movedPath;
  QString clientPath;
  QString localPath;
  int haveRevision = 0;
  int headRevision = 0;
  int movedRevision = 0;
  VostrellFiletype headType;
  VostrellFiletype fileType;  // the open type, else the head type
  FileOpenAction openAction = FileAction_None;
  FileOpenAction headAction = FileAction_None;
  FileOpenAction otherAction = FileAction_None;
  QString actionOwner;
  int change = -1;  // 0 for the default change
  int headChange = 0;
  int headTime = 0;  // seconds since 1970
  bool unresolved = false;
  bool resolved = false;
  bool reresolvable = false;
  bool shelved = false;
  bool mapped = false;
  bool ourLock = false;
  bool otherLock = false;
  QString otherLockOwner;
  QVector<FileOtherOpen> otherOpens;
  qint64 depotSize = -1;
  QString depotDigest;
  QHash<QString, QVariant> attributes;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::Fstat)

#endif
