// The words of file actions, the texts of dispositions, which head actions
// leave no content, and the option arguments of fstat for a server level.

#ifndef QX_DESKTOP_OP_FSTATFLAGS_H
#define QX_DESKTOP_OP_FSTATFLAGS_H

#include <QFlags>
#include <QString>
#include <QStringList>

#include "desktop/core/util/stringtable.h"
#include "desktop/op/fstat.h"
#include "desktop/op/serverprotocol.h"

namespace Op {

// Pairs each FileOpenAction with its word for lookup in both directions. The .cc file keeps one
// filled instance behind the two conversion functions below.
class OpenActionStringTable : public StringTableT<FileOpenAction> {
 public:
  ~OpenActionStringTable() override = default;

 protected:
  void init() override;
};

FileOpenAction StringToFileOpenAction(const QString& word);
QString FileOpenActionToString(FileOpenAction action);
QString FileDispositionToString(FileDisposition disposition);
// Archive, delete, move/delete and purge revisions carry no content.
bool RevisionIsMissing(int headAction);

// Bits to be combined. Mapped is sent only with a client workspace, and Shelved only from server
// version 28.
enum FstatRestrictFlag {
  FstatRestrict_Mapped = 1, FstatRestrict_Synced = 2, FstatRestrict_NotAtHead = 4,
  FstatRestrict_Opened = 8, FstatRestrict_Resolved = 16, FstatRestrict_Shelved = 32,
  FstatRestrict_Unresolved = 64
};
// The bit order is tied to the letter string in formatAncillary(); a new flag needs its letter at
// the same position there.
enum FstatAncillaryFlag {
  FstatAncillary_AllRevisions = 1, FstatAncillary_SizeAndDigest = 2, FstatAncillary_H = 4,
  FstatAncillary_BothPaths = 8, FstatAncillary_ResolveRecords = 16, FstatAncillary_NoClientData = 32
};
// Here the bit order is also a precedence, because formatSort() stops at the first bit it finds.
enum FstatSortFlag {
  FstatSort_Type = 1, FstatSort_Date = 2, FstatSort_HeadRev = 4, FstatSort_HaveRev = 8,
  FstatSort_Size = 16
};
enum FstatDirsFlag { FstatDirs_L = 1, FstatDirs_C = 2, FstatDirs_D = 4, FstatDirs_H = 8 };

Q_DECLARE_FLAGS(FstatRestrictFlags, FstatRestrictFlag)
Q_DECLARE_FLAGS(FstatAncillaryFlags, FstatAncillaryFlag)
Q_DECLARE_FLAGS(FstatSortFlags, FstatSortFlag)
Q_DECLARE_FLAGS(FstatDirsFlags, FstatDirsFlag)

class FstatFlags {
 public:
  // Set this before formatting: at the initial 0, sort, directory and shelved options are all
  // withheld.
  void setServerVersion(ServerVersion v) { version = v; }
  // Stores 1 or 2, so that 0 can still mean unset; the formatters test for 1 alone.
  void setHasClient(bool has) { client = has ? 1 : 2; }
  void setAncillaryFlags(const FstatAncillaryFlags& f) { ancillary = f; }
  void setRestrictFlags(const FstatRestrictFlags& f) { restrict = f; }
  void setSortFlags(const FstatSortFlags& f) { sort = f; }
  void setDirsFlags(const FstatDirsFlags& f) { dirs = f; }

  QStringList format() const;
  QStringList formatAncillary() const;
  QStringList formatRestrict() const;
  QStringList formatSort() const;
  QStringList formatDirs() const;

 private:
  // Compared with 25 for sorting, 28 for shelved files and 32 for directories.
  ServerVersion version = 0;
  int client = 0;  // 0 unset, 1 with a client workspace, 2 without
  FstatAncillaryFlags ancillary;
  FstatRestrictFlags restrict;
  FstatSortFlags sort;
  FstatDirsFlags dirs;
};

}  // namespace Op

// Lets two enumerators joined with | yield the flags type; a plain int would not be accepted by
// the setters.
Q_DECLARE_OPERATORS_FOR_FLAGS(Op::FstatRestrictFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Op::FstatAncillaryFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Op::FstatSortFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Op::FstatDirsFlags)

#endif
