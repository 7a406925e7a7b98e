#include "desktop/obj/filerevision.h"

#include "desktop/core/util/escapedpath.h"
#include <QTextStream>

#include "desktop/core/util/path.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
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

QString ShelvedFile::parentDirectoryPath() const { return File::DepotDirectoryPath(mPath); }

QString ShelvedFile::name() const { return Core::Path::LastElement(mPath, QLatin1Char('/')); }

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
