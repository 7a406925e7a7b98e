/*
 * Translates between action words and FileOpenAction through one shared table, and turns the flags
 * set on an FstatFlags into fstat arguments. format() joins four independent parts, each giving at
 * most one argument, or nothing when no letter applies. Flags that the server version or the
 * client state does not support are left out silently.
 */
#include "desktop/op/fstatflags.h"

namespace Op {

namespace {

const OpenActionStringTable& Actions() {
  // Filled here, once, so threads never race to fill it on a lookup.
  static const OpenActionStringTable table = [] {
    OpenActionStringTable t;
    // This lookup runs init() before the table is shared; later calls only read it.
    t.get(0);
    return t;
  }();
  return table;
}

// One argument of the option and its letters, or nothing without letters.
QStringList Option(const QString& text) { return text.size() >= 3 ? QStringList(text) : QStringList(); }

}  // namespace

void OpenActionStringTable::init() {
  const char* const words[] = {ACTION_ADD, ACTION_ARCHIVE, ACTION_BRANCH, ACTION_COPY, ACTION_DELETE,
                               ACTION_EDIT, ACTION_IGNORE, ACTION_IMPORT, ACTION_INTEGRATE,
                               ACTION_MERGE, ACTION_MOVEADD, ACTION_MOVEDELETE, ACTION_PURGE};
  put(0, "none");
  // The position in words plus one must equal the enum value: edit is at index 5 and
  // FileAction_Edit is 6.
  for (int i = 0; i < 13; ++i) put(i + 1, words[i]);
  setDefault(0);
  setDefault("none");
}

FileOpenAction StringToFileOpenAction(const QString& word) {
  return static_cast<FileOpenAction>(Actions().get(word));
}

QString FileOpenActionToString(FileOpenAction action) { return Actions().get(static_cast<int>(action)); }

bool RevisionIsMissing(int a) {
  return a == FileAction_Archive || a == FileAction_Delete || a == FileAction_MoveDelete ||
         a == FileAction_Purge;
}

QStringList FstatFlags::format() const {
  return formatAncillary() + formatRestrict() + formatSort() + formatDirs();
}

QStringList FstatFlags::formatAncillary() const {
  QString s = QStringLiteral("-O");
  const char letters[] = "flhprs";
  // Bit i selects letter i, so flags 1 and 2 together give -Ofl.
  for (int i = 0; i < 6; ++i)
    if (ancillary & FstatAncillaryFlag(1 << i)) s += QLatin1Char(letters[i]);
  return Option(s);
}

QStringList FstatFlags::formatRestrict() const {
  QString s = QStringLiteral("-R");
  // An unset client counts as none: Mapped with Opened then gives -Ro, and Mapped alone gives no
  // argument.
  if ((restrict & FstatRestrict_Mapped) && client == 1) s += QLatin1Char('c');
  if (restrict & FstatRestrict_Synced) s += QLatin1Char('h');
  if (restrict & FstatRestrict_NotAtHead) s += QLatin1Char('n');
  if (restrict & FstatRestrict_Opened) s += QLatin1Char('o');
  if (restrict & FstatRestrict_Resolved) s += QLatin1Char('r');
  if ((restrict & FstatRestrict_Shelved) && version >= 28) s += QLatin1Char('s');
  if (restrict & FstatRestrict_Unresolved) s += QLatin1Char('u');
  return Option(s);
}

QStringList FstatFlags::formatSort() const {
  // Only one sort order is sent, that of the lowest bit set: Type with Size gives -St.
  if (!sort || version < 25) return QStringList();
  const char* const options[] = {"-St", "-Sd", "-Sr", "-Sh", "-Ss"};
  for (int i = 0; i < 5; ++i)
    if (sort & FstatSortFlag(1 << i)) return QStringList(QLatin1String(options[i]));
  return QStringList();
}

QStringList FstatFlags::formatDirs() const {
  if (!dirs || version < 32) return QStringList();
  QString s = QStringLiteral("-D");
  if (dirs & FstatDirs_L) s += QLatin1Char('l');
  if ((dirs & FstatDirs_C) && client == 1) s += QLatin1Char('c');
  if (dirs & FstatDirs_D) s += QLatin1Char('d');
  if (dirs & FstatDirs_H) s += QLatin1Char('h');
  return Option(s);
}

}  // namespace Op
