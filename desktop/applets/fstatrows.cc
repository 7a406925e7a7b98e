// The QXJsApi object's row of one parsed fstat record: a flat map with a
// fixed vocabulary of keys, appended to the rows of the operation's run.

#include <QByteArray>

#include "desktop/applets/strongbox.h"
#include "desktop/op/fstat.h"
#include "desktop/op/fstatflags.h"

namespace {

// Words, not booleans: in a page's script the text "false" counts as true, so it has to be
// compared as text.
QString YesNo(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// Out-of-range values read as no action, as for an unknown word.
QString ActionWord(Op::FileOpenAction action) {
  // Compared as a number so that a value outside the enum's range is replaced before the lookup
  // sees it.
  const int n = static_cast<int>(action);
  return Op::FileOpenActionToString(n >= Op::FileAction_None && n <= Op::FileAction_Purge ? action
                                                                                          : Op::FileAction_None);
}

// A negative number wraps to its 32-bit unsigned value: -1 is written as "4294967295".
QString Unsigned(int n) { return QString::number(static_cast<unsigned int>(n)); }

// An unset type reads "none"; the server sent no type then.
QString TypeText(const Op::VostrellFiletype& type) {
  return type == Op::VostrellFiletype() ? QString() : type.toString();
}

// An empty value leaves the key out, so a page sees a missing key and not an empty text.
void PutIfAny(QVariantMap& row, const char* key, const QString& value) {
  if (!value.isEmpty()) row.insert(QLatin1String(key), value);
}

}  // namespace

// Builds one row per record and appends it to the run of its operation; a record whose operation
// has no run is dropped.
void StrongBox::processFstatdata(const Op::Operation& operation, const Op::Fstat& record) {
  Run* run = runOf(operation);
  if (!run) return;
  QVariantMap row;
  PutIfAny(row, "depotFile", record.depotPath);
  PutIfAny(row, "movedFile", record.movedPath);
  PutIfAny(row, "clientFile", record.clientPath);
  row.insert(QStringLiteral("isMapped"), YesNo(record.disposition != Op::FileDisp_NotMapped));
  // -1 stands for no size and leaves the key out, while an empty file still gets "0".
  if (record.depotSize != -1)
    row.insert(QStringLiteral("fileSize"), QString::number(static_cast<quint64>(record.depotSize)));
  row.insert(QStringLiteral("action"), ActionWord(record.openAction));
  PutIfAny(row, "type", TypeText(record.fileType));
  PutIfAny(row, "actionOwner", record.actionOwner);
  if (record.change != -1) row.insert(QStringLiteral("change"), QString::number(record.change));
  row.insert(QStringLiteral("resolved"), YesNo(record.resolved));
  row.insert(QStringLiteral("unresolved"), YesNo(record.unresolved));
  row.insert(QStringLiteral("ourLock"), YesNo(record.ourLock));
  row.insert(QStringLiteral("otherLock"), YesNo(record.otherLock));
  PutIfAny(row, "lockedBy", record.otherLockOwner);
  row.insert(QStringLiteral("movedRev"), Unsigned(record.movedRevision));
  row.insert(QStringLiteral("headAction"), ActionWord(record.headAction));
  PutIfAny(row, "headType", TypeText(record.headType));
  row.insert(QStringLiteral("headTime"), Unsigned(record.headTime));
  row.insert(QStringLiteral("headRevision"), Unsigned(record.headRevision));
  row.insert(QStringLiteral("headChange"), QString::number(record.headChange));
  row.insert(QStringLiteral("haveRevision"), Unsigned(record.haveRevision));

  // One map: a later open overwrites what an earlier one wrote.
  QVariantMap other;
  // Empty fields overwrite nothing: after an open with change "12", one without a change leaves
  // otherChange at "12".
  for (const Op::FileOtherOpen& open : record.otherOpens) {
    PutIfAny(other, "otherOpen", open.owner);
    PutIfAny(other, "otherAction", open.action);
    PutIfAny(other, "otherChange", open.change);
  }
  // Tests the opens and not the map, so the key is there even when each open's fields were empty.
  if (!record.otherOpens.isEmpty()) row.insert(QStringLiteral("other"), other);

  // The prefixes exclude each other, as "attrDigest-" has a "D" where "attr-" has its dash, so the
  // order of the tests does not matter. Values go over as text, digests as raw bytes, and an
  // attribute with neither kind of prefix is left out.
  for (auto it = record.attributes.begin(); it != record.attributes.end(); ++it) {
    const QString& name = it.key();
    if (name.startsWith(QLatin1String("attr-")) || name.startsWith(QLatin1String("openattr-")))
      row.insert(name, it.value().toString());
    else if (name.startsWith(QLatin1String("attrDigest-")) || name.startsWith(QLatin1String("openattrDigest-")))
      row.insert(name, it.value().toByteArray());
  }
  // Reached once for each record that has a run, even if most of its optional keys are missing.
  appendRow(operation, run, row);
}
