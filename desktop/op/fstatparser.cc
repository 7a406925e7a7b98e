#include "desktop/op/fstatparser.h"

#include <QByteArray>

#include "desktop/op/formhandler.h"
#include "desktop/op/fstatflags.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace Op {

namespace {

bool StartsWith(const StrRef& name, const char* prefix) {
  const int n = static_cast<int>(strlen(prefix));
  return name.Length() >= n && !strncmp(name.Text(), prefix, static_cast<size_t>(n));
}

FileOpenAction ActionOf(const QString& word) {
  return word.isEmpty() ? FileAction_None : StringToFileOpenAction(word);
}

}  // namespace

const StrPtr* FstatParser::get(const char* key) const { return dict->GetVar(key); }

QString FstatParser::text(const char* key) const {
  const StrPtr* v = get(key);
  return v ? tr.toQString(v->Text(), v->Length()) : QString();
}

int FstatParser::number(const char* key) const {
  const StrPtr* v = get(key);
  return v ? atoi(v->Text()) : 0;
}

Fstat FstatParser::parse(StrDict* d) {
  dict = d;
  record = Fstat();
  const StrPtr* depotFile = get("depotFile");
  if (!depotFile || !depotFile->Length()) return record;
  record.rawDepotPath = tr.toQString(depotFile->Text(), depotFile->Length());
  StrBuf wild;
  StrOps::StrToWild(*depotFile, wild);
  record.depotPath = tr.toQString(wild.Text(), wild.Length());

  record.movedPath = text("movedFile");
  record.clientPath = text("clientFile");
  record.localPath = text("path");
  record.haveRevision = number("haveRev");
  record.headRevision = number("headRev");
  record.movedRevision = number("movedRev");
  if (has("headType")) record.headType = VostrellFiletype(text("headType"));
  if (has("type"))
    record.fileType = VostrellFiletype(text("type"));
  else
    record.fileType = record.headType;
  record.openAction = ActionOf(text("action"));
  record.headAction = ActionOf(text("headAction"));
  record.actionOwner = text("actionOwner");
  if (const StrPtr* change = get("change"))
    record.change = !strcmp(change->Text(), "default") ? 0 : atoi(change->Text());
  record.headChange = number("headChange");
  record.headTime = number("headTime");
  if (offset != 0)
    record.headTime = static_cast<int>(
        FormHandler::NormalizeDate(QString::number(record.headTime), offset, true).toUInt());

  record.unresolved = has("unresolved");
  record.resolved = has("resolved");
  record.reresolvable = has("reresolvable");
  record.shelved = has("shelved");
  record.mapped = has("isMapped");
  record.ourLock = has("ourLock");

  for (int n = 0;; ++n) {
    const QByteArray index = QByteArray::number(n);
    const StrPtr* owner = get(("otherOpen" + index).constData());
    if (!owner || !owner->Length()) break;
    FileOtherOpen open;
    open.owner = tr.toQString(owner->Text(), owner->Length());
    open.action = text(("otherAction" + index).constData());
    open.change = text(("otherChange" + index).constData());
    if (open.change.isEmpty()) open.change = QStringLiteral("default");
    open.locked = has(("otherLock" + index).constData());
    record.otherOpens.append(open);
  }

  if (const StrPtr* size = get("fileSize")) record.depotSize = StrPtr::Atoi64(size->Text());
  record.depotDigest = text("digest");
  parseAttributes();
  compute();
  return record;
}

void FstatParser::parseAttributes() {
  StrRef name, value;
  for (int i = 0; dict->GetVar(i, name, value); ++i) {
    const QString key = tr.toQString(name.Text(), name.Length());
    if (StartsWith(name, "attr-") || StartsWith(name, "openattr-")) {
      if (hexAttributes) {
        StrBuf bytes;
        StrOps::XtoO(value, bytes);
        record.attributes.insert(key, QByteArray(bytes.Text(), bytes.Length()));
      } else {
        record.attributes.insert(key, tr.toQString(value.Text(), value.Length()));
      }
    } else if (StartsWith(name, "attrDigest-") || StartsWith(name, "openattrDigest-")) {
      record.attributes.insert(key, tr.toQString(value.Text(), value.Length()));
    }
  }
}

void FstatParser::compute() {
  for (const FileOtherOpen& open : record.otherOpens) {
    record.otherAction = maxOtherAction(record.otherAction, StringToFileOpenAction(open.action));
    if (open.locked) {
      record.otherLock = true;
      record.otherLockOwner = open.owner;
    }
  }
  if (record.mapped)
    record.disposition = FileDisp_InDepot;
  else if (record.localPath.isEmpty() || record.haveRevision != 0)
    record.disposition = FileDisp_NotMapped;
  else
    record.disposition = FileDisp_InDepot;
}

FileOpenAction FstatParser::maxOtherAction(FileOpenAction a, FileOpenAction b) {
  if (a == b || b == FileAction_None) return a;
  if (a == FileAction_None) return b;
  return a < b ? a : b;
}

}  // namespace Op
