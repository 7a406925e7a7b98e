#include "desktop/obj/filerevision.h"

#include "desktop/core/util/escapedpath.h"
#include <QTextStream>

#include "desktop/core/util/path.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/core/util/platform.h"
#include "desktop/op/map.h"
#include "desktop/op/operation.h"
#include "desktop/op/context.h"
#include "desktop/op/formhandler.h"
#include "desktop/op/fstatflags.h"

namespace Obj {

namespace {

QString Interned(const QString& s) { return Stash::SstringCache()->getCachedString(s); }

// "#none" is 0; any other text is read after its "#".
unsigned long RevisionOf(const QString& text) {
  if (text == QLatin1String("#none")) return 0;
  bool ok = false;
  const unsigned long n = text.mid(1).toULong(&ok);
  return ok ? n : 0;
}

}  // namespace

int BranchRecord::direction() const {
  if (how.contains(QLatin1String("from"))) return 0;
  if (how.contains(QLatin1String("into"))) return 1;
  if (how.contains(QLatin1String("ignored by"))) return 1;
  if (how.contains(QLatin1String("ignored"))) return 0;
  return 2;
}

QString BranchRecord::action() const { return how.section(QLatin1Char(' '), 0, 0); }

FileRevision::FileRevision(Stash* stash, const QString& revisionName) : Object(FILE_REVISION, stash) {
  const int hash = revisionName.lastIndexOf(QLatin1Char('#'));
  mDepotPath = hash < 0 ? revisionName : revisionName.left(hash);
  if (hash >= 0) {
    bool ok = false;
    mRevision = revisionName.mid(hash + 1).toULong(&ok);
    if (!ok) mRevision = 0;
  }
  Core::EscapedPath::CheckUnescaped(mDepotPath, __FILE__, __LINE__);
}

FileRevision::FileRevision(Stash* stash, const QString& depotPath, unsigned long revision)
    : Object(FILE_REVISION, stash), mDepotPath(depotPath), mRevision(revision) {}

QString FileRevision::revisionString() const { return Stash::SstringCache()->getNumberString(mRevision); }
QString FileRevision::changeString() const { return Stash::SstringCache()->getNumberString(mChange); }
QString FileRevision::dateString() const { return Stash::SstringCache()->getNumberString(mDate); }
QDateTime FileRevision::depotDate() const { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(mDate)); }
QString FileRevision::fileSize() const { return File::FileSize(mSize); }
QString FileRevision::action() const { return File::ActionString(mAction); }
bool FileRevision::isDeletedAtRevision() const { return Op::RevisionIsMissing(mAction); }
QString FileRevision::name() const { return mDepotPath.section(QLatin1Char('/'), -1); }
QString FileRevision::nameRevision() const { return mDepotPath + QLatin1Char('#') + QString::number(mRevision); }

QString FileRevision::escapedPath() const {
  return Core::EscapedPath::UnescapedToQXEscaped(mDepotPath) + QLatin1Char('#') + QString::number(mRevision);
}

QString FileRevision::directoryPath() const { return Core::Path::ToParent(mDepotPath); }

Op::QXPath FileRevision::qxPath(Op::LimitType type) const {
  Op::QXPath p = Op::QXPath::FromUnescapedPath(mDepotPath);
  p.setSpecLimit(Op::FileSpecLimit(type, QString::number(mRevision), Op::OperatorNone));
  return p;
}

Ptr<File> FileRevision::file() const {
  Stash* s = stash();
  return s ? s->createFile(mDepotPath) : Ptr<File>();
}

Op::VostrellFiletype FileRevision::vostrellFiletype() const {
  if (mFileType.type() == Op::VostrellFiletype::None) {
    Stash* s = stash();
    const Ptr<File> f = s ? s->findFile(mDepotPath) : Ptr<File>();
    if (f && f->haveRevision() == mRevision) return f->vostrellFiletype();
  }
  return mFileType;
}

DepotType FileRevision::depotType() const {
  if (mUser == QLatin1String("remote")) return DEPOT_TYPE_REMOTE;
  return mChange == 0 ? DEPOT_TYPE_SPEC : DEPOT_TYPE_LOCAL;
}

bool FileRevision::canViewChange() const {
  Stash* s = stash();
  const Ptr<DepotFormList> depots = s ? s->depotList() : Ptr<DepotFormList>();
  return !depots || !depots->isPathInRemoteDepot(mDepotPath);
}

bool FileRevision::canSync(Stash* stash) const {
  if (!stash || !stash->isClientValid()) return false;
  const Ptr<File> f = file();
  if (!f) return false;
  return f->isMapped(stash) || f->haveRevision() != 0;
}

QString FileRevision::dump() const {
  QString out;
  QTextStream s(&out);
  s << "depotPath        : " << mDepotPath << "\nfileRevision     : " << mRevision
    << "\nchangeNum        : " << mChange << "\ndateTime         : " << mDate << "\nrevSize          : " << mSize
    << "\ndigest           : " << mDigest << "\nuser             : " << mUser
    << "\nuserFetched      : " << (mUserFetched ? 1 : 0) << "\nclient           : " << mClient
    << "\naction           : " << Op::FileOpenActionToString(mAction)
    << "\nfileType         : " << mFileType.toString() << "\ndescription      : " << mDescription
    << "\nshortDescription : " << mShortDescription << "\nbranchInfo       : " << mBranchInfo
    << "\nbranchRec.size() : " << mBranchRecords.size();
  return out;
}

void FileRevision::update(const Op::TagDict& record, int index) {
  const QString suffix = index < 0 ? QString() : QString::number(index);
  auto value = [&](const char* key) { return record.value(QLatin1String(key) + suffix); };
  const QString rev = value("rev");
  if (!rev.isEmpty()) mRevision = rev.toULong();
  const QString change = value("change");
  const bool complete = !change.isEmpty();
  if (complete) mChange = change.toULong();
  const QString actionText = Interned(value("action"));
  mAction = actionText.isEmpty() ? Op::FileAction_None : Op::StringToFileOpenAction(actionText);
  const QString time = value("time");
  if (!time.isEmpty()) {
    Op::Context* c = context();
    mDate = Op::FormHandler::NormalizeDate(time, c ? c->serverTimeZoneOffset() : 0, c && c->isServerTimeZone())
                .toULong();
  }
  const QString userKey = QLatin1String("user") + suffix;
  if (record.contains(userKey)) {
    mUserFetched = true;
    mUser = Interned(record.value(userKey));
  }
  mClient = Interned(value("client"));
  mDescription = value("desc");
  if (!mDescription.isEmpty()) mShortDescription = mDescription.section(QLatin1Char('\n'), 0, 0);
  mFileType = Op::VostrellFiletype(Interned(value("type")));
  mDigest = value("digest");
  if (actionText != QLatin1String("delete")) {
    const QString size = value("fileSize");
    if (!size.isEmpty()) mSize = static_cast<qint64>(size.toULongLong());
  }
  parseBranchInfo(record, index);
  if (complete) markValid(true);
}

void FileRevision::parseBranchInfo(const Op::TagDict& record, int index) {
  auto value = [&](const char* key, int n, bool* present) {
    const QString k = QLatin1String(key) + QStringLiteral("%1,%2").arg(index).arg(n);
    if (present) *present = record.contains(k);
    return record.value(k);
  };
  if (value("how", 0, nullptr).isEmpty()) return;
  mBranchRecords.clear();
  mBranchInfo.clear();
  for (int n = 0;; ++n) {
    const QString how = Interned(value("how", n, nullptr));
    if (how.isEmpty()) break;
    if (!mBranchInfo.isEmpty()) mBranchInfo += QLatin1Char('\n');
    mBranchInfo += how + QLatin1Char(' ');
    bool hasFile = false, hasStart = false, hasEnd = false;
    QString file = value("file", n, &hasFile);
    if (hasFile) {
      mBranchInfo += file;
      file = Core::EscapedPath::QXEscapedToUnescaped(file);
    }
    const QString srev = value("srev", n, &hasStart);
    if (hasStart) mBranchInfo += srev;
    const QString erev = value("erev", n, &hasEnd);
    if (hasEnd) mBranchInfo += QLatin1Char(',') + erev;
    if (hasFile && hasStart && hasEnd)
      mBranchRecords << Ptr<BranchRecord>(new BranchRecord(file, how, RevisionOf(srev), RevisionOf(erev), n));
  }
}

void FileRevision::update(const Op::Fstat& row) {
  if (mChange == 0) mChange = static_cast<unsigned long>(row.headChange);
  mAction = row.headAction;
  if (mDate == 0) mDate = static_cast<unsigned long>(row.headTime);
  if (mFileType.type() == Op::VostrellFiletype::None) mFileType = row.headType;
  if (mSize < 0) mSize = row.depotSize;
  if (mDigest.isEmpty()) mDigest = row.depotDigest;
  markValid(true);
}

void FileRevision::setBasicInfo(unsigned long change, QString time, QString& user, QString& client,
                                QString& description, QString& shortDescription) {
  mChange = change;
  mUser = Interned(user);
  mUserFetched = true;
  mClient = Interned(client);
  mDate = time.toULong();
  mDescription = description;
  mShortDescription = shortDescription;
  markValid(true);
}

void FileRevision::setSizeAndDigest(unsigned long long size, const QString& digest) {
  if (mSize < 0) mSize = static_cast<qint64>(size);
  if (mDigest.isEmpty()) mDigest = digest;
}

void FileRevision::performUpdate(Stash* stash) {
  if (FileManager* fm = stash ? stash->fileManager() : nullptr) fm->scheduleRevisionUpdate(Ptr<FileRevision>(this));
}

ShelvedFile::ShelvedFile(Stash* stash, const QString& depotPath, const QString& change)
    : FileSpec(SHELVED_FILE, stash), mDepotPath(depotPath), mChange(change.toUInt()) {}

QString ShelvedFile::name() const {
  const int at = mDepotPath.lastIndexOf(QLatin1Char('/'));
  return at < 0 ? QString(QLatin1String("")) : mDepotPath.mid(at + 1);
}

QString ShelvedFile::parentDirectoryPath() const { return File::DepotDirectoryPath(mDepotPath); }

QString ShelvedFile::directoryPath() const { return Core::Path::ToParent(mDepotPath); }

QString ShelvedFile::extension() const {
  const QString n = name();
  const int dot = n.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString(QLatin1String("")) : n.mid(dot + 1);
}

Op::QXPath ShelvedFile::qxPath() const {
  Op::QXPath p = Op::QXPath::FromUnescapedPath(mDepotPath);
  p.setSpecLimit(Op::FileSpecLimit(Op::ChangeLimit, pendingChangeString(), Op::OperatorEqual));
  return p;
}

Ptr<File> ShelvedFile::depotFile(Stash* stash) const {
  Stash* s = stash ? stash : this->stash();
  const Ptr<File> f = s ? s->createFile(mDepotPath) : Ptr<File>();
  if (f && !f->isValid()) f->validate(s, 5, false);
  return f;
}

QString ShelvedFile::localPath(Stash* stash) const {
  if (!mLocalPath.isEmpty()) return mLocalPath;
  const Ptr<File> f = depotFile(stash);
  return f ? f->localPath() : QString();
}

QString ShelvedFile::clientPath(Stash* stash) const {
  Stash* s = stash ? stash : this->stash();
  return s ? Op::Map::MapFileDepotToClient(mDepotPath, s->context()) : QString();
}

bool ShelvedFile::isInLocal(Stash* stash) const {
  const Ptr<File> f = depotFile(stash);
  return f && f->isInLocal();
}

bool ShelvedFile::isOpenForDelete() const {
  return mAction == Op::FileAction_Delete || mAction == Op::FileAction_MoveDelete;
}

QString ShelvedFile::resolveStatus() const {
  if (mNeedsResolve) return File::UnresolvedString();
  if (mResolved) return File::ResolvedString();
  return QString(QLatin1String(""));
}

QString ShelvedFile::fileSize() const { return File::FileSize(mSize); }
QString ShelvedFile::pendingAction() const { return File::ActionString(mAction); }

QString ShelvedFile::localKind() const {
  if (!mLocalKind.isEmpty()) return mLocalKind;
  return ExtensionKind(extension());
}

QString ShelvedFile::pathSourceRev() const { return mDepotPath + QStringLiteral(" #") + revisionString(); }

QString ShelvedFile::pathSourceRevType() const {
  return pathSourceRev() + QStringLiteral(" <") + fileType() + QLatin1Char('>');
}

bool ShelvedFile::hasDepotHistory(Stash* stash) const {
  switch (mAction) {
    case Op::FileAction_Archive:
    case Op::FileAction_Edit:
    case Op::FileAction_Delete:
    case Op::FileAction_Integrate:
    case Op::FileAction_MoveDelete:
    case Op::FileAction_Purge: return true;
    default: {
      const Ptr<File> f = depotFile(stash);
      return f && f->isInDepot();
    }
  }
}

void ShelvedFile::update(const Op::Fstat& row) {
  mRevision = static_cast<quint32>(row.haveRevision);
  mAction = row.openAction;
  if (!row.localPath.isEmpty()) {
    mLocalPath = Platform::ConvertDriveLetter(row.localPath);
    mLocalKind = FileState::FileKind(QFileInfo(mLocalPath));
  } else {
    mLocalPath.clear();
  }
  mMovedPath = row.movedPath;
  if (mFileType.type() == Op::VostrellFiletype::None) mFileType = row.fileType;
  if (mSize < 0 && row.depotSize != 0) mSize = row.depotSize;
  if (mDigest.isEmpty() && !row.depotDigest.isEmpty()) mDigest = row.depotDigest;
  mNeedsResolve = row.unresolved;
  mResolved = row.resolved;
  markValid(true);
}

void ShelvedFile::update(const Op::TagDict& row, int index) {
  const QString suffix = index >= 0 ? Stash::SstringCache()->getNumberString(static_cast<unsigned long>(index)) : QString();
  auto value = [&](const char* key) { return row.value(QLatin1String(key) + suffix); };
  const QString rev = value("rev");
  if (!rev.isEmpty()) mRevision = rev.toUInt();
  mAction = Op::StringToFileOpenAction(Interned(value("action")));
  mFileType = Op::VostrellFiletype(Interned(value("type")));
  mDigest = value("digest");
  const QString size = value("fileSize");
  if (!size.isEmpty()) mSize = size.toLongLong();
  markValid(true);
}

void ShelvedFile::fstatData(const Op::Operation&, const Op::Fstat& row) { update(row); }

void ShelvedFile::performUpdate(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  if (!c) return;
  Op::Operation* op = Op::Operation::Create(Op::OP_FSTAT);
  op->setIsTagged(true);
  connect(op, &Op::Operation::fstatData, this, &ShelvedFile::fstatData);
  Op::FstatFlags flags;
  flags.setServerVersion(stash->serverVersion());
  flags.setHasClient(stash->isClientValid());
  flags.setAncillaryFlags(Op::FstatAncillary_BothPaths);
  flags.setRestrictFlags(Op::FstatRestrict_Shelved);
  op->addArgs(flags.formatAncillary() + flags.formatRestrict());
  op->addArgs({QStringLiteral("-e"), pendingChangeString(), Core::EscapedPath::UnescapedToQXEscaped(mDepotPath)});
  c->scheduleTask(op);
}

namespace {

QStringList RevisionExclusions(Stash*) {
  return {QStringLiteral("size"), QStringLiteral("shortDescription")};
}

}  // namespace

namespace Registration {

void RegisterRevisionTypes(ObjectTypeRegistry* r) {
  r->registerObjectType(FILE_REVISION, &FileRevision::staticMetaObject, &RevisionExclusions, nullptr);
  r->registerObjectType(SHELVED_FILE, &ShelvedFile::staticMetaObject, nullptr, nullptr);
}

}  // namespace Registration
}  // namespace Obj
