/*
 * Answers questions about a file by looking up shared records rather than holding the data itself:
 * a File keeps a key, and state() finds the server's view of it while localState() finds what is
 * on disk. A depot file and a local file can therefore be two objects that read the same record,
 * and validate() lets one lean on the other. Most getters fall back to an empty or zero value
 * while there is no record, so "unknown" and "no" often look the same to a caller. On top of these
 * lookups come path and display strings, the comparison of workspace content with the depot, and
 * checkPendingChangeStatus, which moves a file between cached pending changes when its record is
 * about to change. The FileSpec methods at the start work from paths alone and serve other kinds
 * of file as well.
 */
#include "desktop/obj/filespec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/fstatflags.h"
#include "desktop/op/map.h"

namespace Obj {

namespace {

const char kCategory[] = "Obj.File";
DebugLog::Category* const fileLog = DebugLog::GetCategory(kCategory);

void LogDiff(const char* text, const File& file) {
  // The level is tested first so that the text and the path are not built when nothing would be
  // logged.
  if (fileLog->passes(2)) DebugLog::Write(2, kCategory, QLatin1String(text) + QLatin1Char(' ') + file.path());
}

// The lock bit of a file type's modifiers.
const int kLockAttribute = 0x20;

// The context must be the one the words are filed under in the translations; with another one,
// translate() returns the English text unchanged.
QString Tr(const char* text) { return QCoreApplication::translate("Obj::File", text); }

// "ann@ws" gives "ann". Text without "@" comes back whole, unlike AfterLast, which returns a null
// string when its character is missing.
QString UpToAt(const QString& owner) {
  const int at = owner.indexOf(QLatin1Char('@'));
  return at < 0 ? owner : owner.left(at);
}

QString AfterLast(const QString& text, QChar c) {
  const int at = text.lastIndexOf(c);
  return at < 0 ? QString() : text.mid(at + 1);
}

}  // namespace

// ---- file specs

bool FileSpec::isMapped(Stash* stash) const {
  // A file is mapped when the opposite side has a path: the local one for a depot file, the depot
  // one for a local file. File replaces this with a test that knows the server's answer.
  return isDepot() ? !localPath(stash).isEmpty() : !depotPath(stash).isEmpty();
}

DepotType FileSpec::depotType(Stash* stash) const {
  if (!stash) return DEPOT_TYPE_NONE;
  const Ptr<DepotFormList> depots = stash->depotList();
  return depots ? depots->depotTypeFromPath(depotPath(stash)) : DEPOT_TYPE_NONE;
}

bool FileSpec::underRootPath(Stash* stash) const {
  Op::Context* c = stash ? stash->context() : nullptr;
  const QString root = c ? c->clientView().rootDirectory() : QString();
  // An empty root means no workspace folder is known, so nothing counts as being under it.
  if (root.isEmpty()) return false;
  QString p = localPath(stash);
  if (p.isEmpty()) p = depotPath(stash);
  return Core::Path::UnderPath(p, root);
}

bool FileSpec::isImported(Stash* stash, const QString& depotPath) const {
  Ptr<Stream> stream = stash ? stash->stream() : Ptr<Stream>();
  if (!stream) return false;
  // A virtual stream is replaced by a real one before names are compared: its direct parent if
  // that is not virtual, otherwise the stream named as its base parent. If neither can be had, the
  // answer is false.
  if (stream->isVirtual()) {
    const Ptr<Form> base = stash->formForID(STREAM, stream->baseParentName());
    const Ptr<Stream> parent = stream->parentStream();
    stream = parent && !parent->isVirtual() ? parent : Ptr<Stream>(qobject_cast<Stream*>(base.get()));
    if (!stream) return false;
  }
  Op::Context* c = stash->context();
  // Names are compared through the context when there is one, so that its rules for equal names
  // apply, and exactly otherwise.
  auto differ = [c](const QString& a, const QString& b) { return c ? c->compareSpecNames(a, b) != 0 : a != b; };
  const QString streamDepot = Core::Path::ToDepotName(stream->name());
  const QString pathDepot = Core::Path::ToDepotName(depotPath);
  if (streamDepot.isEmpty() || pathDepot.isEmpty()) return false;
  // The depot is compared first, then the stream. With the stream main in depot "streams", a path
  // in depot "lib" is imported, and so is one in the stream dev of "streams".
  if (differ(streamDepot, pathDepot)) return true;
  const QString streamName = Core::Path::ToStreamName(stream->name());
  const QString pathName = Core::Path::ToStreamName(depotPath);
  if (streamName.isEmpty() || pathName.isEmpty()) return false;
  return differ(streamName, pathName);
}

bool FileSpec::isImported(Stash* stash) const { return isMapped(stash) && isImported(stash, depotPath(stash)); }

Op::QXPathList FileSpec::GenerateQXPathList(const QVector<Ptr<Object>>& objects, const Op::FileSpecLimit& limit,
                                            Core::Wildcard::Type wildcard) {
  Op::QXPathList out;
  for (const Ptr<Object>& o : objects) {
    if (!o) continue;
    Op::QXPath p;
    switch (o->objectType()) {
      case FILE:
        p = static_cast<File*>(o.get())->qxPath();
        p.setSpecLimit(limit);
        break;
      // A revision keeps the limit its own path was made with; the limit passed in applies to
      // files and folders.
      case FILE_REVISION: p = static_cast<FileRevision*>(o.get())->qxPath(); break;
      case DIRECTORY:
        p = static_cast<Directory*>(o.get())->qxPath(wildcard);
        p.setSpecLimit(limit);
        break;
      default: break;
    }
    // An object of another type still adds a default-made path, so the result has one entry for
    // each object that is not null.
    out << p;
  }
  return out;
}

// ---- files

File::File(Stash* stash, const QString& key)
    : FileSpec(FILE, stash), mDepotFile(key.startsWith(Core::Path::DepotRootPath())), mKey(key) {}

Ptr<File> File::Create(Stash* stash, const QString& key) {
  Ptr<File> f(new File(stash, key));
  // A local file has its path from the start and is usable at once. A depot file stays invalid
  // until the server has been asked.
  if (f->isLocal()) f->markValid(true);
  return f;
}

// The record is looked up on each call and not kept, so a File never holds a stale pointer. The
// result is null without a stash or file manager, and callers have to test for that.
FileState* File::state() const {
  Stash* s = stash();
  FileManager* fm = s ? s->fileManager() : nullptr;
  return fm ? fm->fileStateFromKey(mKey) : nullptr;
}

Ptr<File> File::localFile() const {
  const FileState* s = state();
  Stash* st = stash();
  return s && st && !s->localPath.isEmpty() ? st->createFile(s->localPath) : Ptr<File>();
}

Ptr<File> File::depotFile() const {
  const FileState* s = state();
  Stash* st = stash();
  return s && st && !s->depotPath.isEmpty() ? st->createFile(s->depotPath) : Ptr<File>();
}

// A local file finds its disk record by its own key. A depot file needs its server record first,
// to learn the local path, and has no disk record while that path is empty.
LocalState* File::localState() const {
  ObjectCache* cache = ObjectCache::Instance();
  if (isLocal()) return cache->localStateFromKey(mKey);
  const FileState* s = state();
  return s && !s->localPath.isEmpty() ? cache->findLocalState(stash(), s->localPath) : nullptr;
}

// Expands to the whole body of a getter: one lookup, then the field, or the fallback when there is
// no record. The last line has no semicolon, so the use supplies it.
#define STATE_FIELD(type, fallback, expr) \
  const FileState* s = state();           \
  return s ? static_cast<type>(expr) : (fallback)

QString File::path() const {
  const FileState* s = state();
  // Without a record the key is the best path known. The depotPath and localPath getters below do
  // not do this and return an empty string instead.
  if (!s) return mKey;
  return mDepotFile ? s->depotPath : s->localPath;
}
QString File::depotPath(Stash*) const { STATE_FIELD(QString, QString(), s->depotPath); }
QString File::localPath(Stash*) const { STATE_FIELD(QString, QString(), s->localPath); }
QString File::clientPath(Stash*) const { STATE_FIELD(QString, QString(), s->clientPath); }
Op::FileDisposition File::disposition() const { STATE_FIELD(Op::FileDisposition, Op::FileDisp_Unknown, s->disposition); }
quint32 File::actions() const { STATE_FIELD(quint32, 0u, s->actionMask); }
Op::FileOpenAction File::headAction() const { STATE_FIELD(Op::FileOpenAction, Op::FileAction_None, s->headAction); }
Op::FileOpenAction File::openAction() const { STATE_FIELD(Op::FileOpenAction, Op::FileAction_None, s->openAction); }
uint File::headChange() const { STATE_FIELD(uint, 0u, s->headChange); }
uint File::headTime() const { STATE_FIELD(uint, 0u, s->headTime); }
uint File::headRevision() const { STATE_FIELD(uint, 0u, s->headRevision); }
uint File::haveRevision() const { STATE_FIELD(uint, 0u, s->haveRevision); }
QString File::pendingChange() const { STATE_FIELD(QString, QString(), s->change); }
QString File::actionOwner() const { STATE_FIELD(QString, QString(), s->actionOwner); }
QString File::movedPath() const { STATE_FIELD(QString, QString(), s->movedPath); }
QString File::lockedBy() const { STATE_FIELD(QString, QString(), s->lockedBy); }
QString File::depotDigest() const { STATE_FIELD(QString, QString(), s->depotDigest); }
Op::VostrellFiletype File::vostrellHeadtype() const {
  STATE_FIELD(Op::VostrellFiletype, Op::VostrellFiletype(), s->headType);
}
Op::VostrellFiletype File::vostrellFiletype() const {
  STATE_FIELD(Op::VostrellFiletype, Op::VostrellFiletype(), s->filetype);
}
bool File::isDeletedAtHead() const { STATE_FIELD(bool, false, s->isDeletedAtHead()); }
bool File::isOpenForAdd() const { STATE_FIELD(bool, false, s->isOpenForAdd()); }
bool File::isOpenForAddOrBranch() const { STATE_FIELD(bool, false, s->isOpenForAddOrBranch()); }
bool File::isOpenForAddOrBranchOrImport() const { STATE_FIELD(bool, false, s->isOpenForAddOrBranchOrImport()); }
bool File::isOpenForDelete() const { STATE_FIELD(bool, false, s->isOpenForDelete()); }
bool File::needsSync() const { STATE_FIELD(bool, false, s->needsSync()); }
bool File::needsResolve() const { STATE_FIELD(bool, false, s->unresolved); }
bool File::isResolved() const { STATE_FIELD(bool, false, s->resolved); }
bool File::hasRunFstat() const { STATE_FIELD(bool, false, s->hasRunFstat); }

#undef STATE_FIELD

void File::setHasRunFstat() {
  if (FileState* s = state()) s->hasRunFstat = true;
}

QString File::headChangeString() const { return Stash::SstringCache()->getNumberString(headChange()); }
QString File::headTimeString() const { return Stash::SstringCache()->getNumberString(headTime()); }
QString File::headRevisionString() const { return Stash::SstringCache()->getNumberString(headRevision()); }
QString File::haveRevisionString() const { return Stash::SstringCache()->getNumberString(haveRevision()); }
// With no record or no head revision the time is 0, which gives the start of 1970 and not an
// invalid date.
QDateTime File::depotHeadDate() const { return QDateTime::fromSecsSinceEpoch(headTime()); }

bool File::isInDepot() const { return disposition() == Op::FileDisp_InDepot; }

bool File::exists() const {
  if (isLocal()) return isInLocal();
  const Op::FileDisposition d = disposition();
  // A file open for add, branch or import counts although it may not be submitted yet. An unmapped
  // file counts too, since it is in the depot and merely outside the workspace view.
  return isOpenForAddOrBranchOrImport() || d == Op::FileDisp_InDepot || d == Op::FileDisp_NotMapped;
}

bool File::isInLocal(Stash*) const {
  const LocalState* l = localState();
  // A size of 0 is an empty file that is there; a negative size means there is none.
  return l && l->size >= 0;
}

bool File::isReresolvable() const {
  const FileState* s = state();
  if (!s) return false;
  Stash* st = stash();
  // Servers up to version 30 are judged by the resolved flag instead of the separate reresolvable
  // field.
  return st && st->serverVersion() > 30 ? s->reresolvable : s->resolved;
}

bool File::isOpenByUser() const {
  const FileState* s = state();
  return s && s->openAction != Op::FileAction_None && s->actionOwnerIsCurrent;
}

bool File::isOpenByOther() const {
  const FileState* s = state();
  if (!s) return false;
  if (s->openAction == Op::FileAction_None) return s->otherAction != Op::FileAction_None;
  // The record's own open action may belong to another user of this workspace, so that case counts
  // as open by another even with an empty list. A file can be open by the user and by others at
  // once.
  return !s->otherList.empty() || !s->actionOwnerIsCurrent;
}

bool File::isLockedByUser() const {
  const FileState* s = state();
  return s && s->ourLock && s->actionOwnerIsCurrent;
}

bool File::isLockedByOther() const {
  const FileState* s = state();
  if (!s) return false;
  // The lock in ourLock belongs to the action owner. If that is not the current user, the lock is
  // somebody else's; otLock is consulted when ourLock is not set.
  return s->ourLock ? !s->actionOwnerIsCurrent : s->otherLock;
}

bool File::isLockedByAttribute() const {
  const FileState* s = state();
  if (!s) return false;
  // An open file is judged by the type it is open with, which may differ from the head type. A
  // file that only others have open is judged by the head type.
  if (s->openAction != Op::FileAction_None) return s->filetype.attributes() & kLockAttribute;
  if (s->otherAction != Op::FileAction_None) return s->headType.attributes() & kLockAttribute;
  return false;
}

Op::FileOpenAction File::otherAction() const {
  const FileState* s = state();
  if (!s) return Op::FileAction_None;
  // If the action owner is not the current user and no other action is recorded, the record's open
  // action is in fact the other user's, so it is returned.
  if (s->actionOwnerIsCurrent || s->otherAction != Op::FileAction_None) return s->otherAction;
  return s->openAction;
}

bool File::isSymLink() const {
  if (mDepotFile) {
    const FileState* s = state();
    return s && s->filetype.isSymLink();
  }
  const LocalState* l = localState();
  return l && l->isSymLink;
}

bool File::isHidden() const {
  if (mDepotFile) return false;
  const LocalState* l = localState();
  return l && l->isHidden;
}

qint64 File::size() const {
  const LocalState* l = localState();
  // An empty or missing local file falls through to the depot size, so a local size of 0 is not
  // reported from here. Without any record the result is -1.
  if (l && l->size > 0) return l->size;
  const FileState* s = state();
  return s ? s->depotSize : -1;
}

QString File::FileSize(long long bytes) { return ToByteCountStringD(static_cast<double>(bytes)); }

QDateTime File::localModificationDate() const {
  const LocalState* l = localState();
  return l ? l->modificationDate : QDateTime();
}

bool File::isTextFile(Stash* stash) const { return stash && stash->isTextFile(localPath()); }

ImageInfo File::imgInfo() const {
  FileState* s = state();
  if (!s) return ImageInfo();
  // The image data is read on first use and kept in the shared record. With no local path an empty
  // ImageInfo is stored as well, so the next call does not try again.
  if (!s->imageInfo)
    s->imageInfo.reset(new ImageInfo(s->localPath.isEmpty() ? ImageInfo() : ImageInfo::FromLocalFile(s->localPath)));
  return *s->imageInfo;
}

QString File::ActionString(Op::FileOpenAction action) {
  static const char* const words[] = {QT_TR_NOOP("add"),       QT_TR_NOOP("archive"),  QT_TR_NOOP("branch"),
                                      QT_TR_NOOP("copy"),      QT_TR_NOOP("delete"),   QT_TR_NOOP("edit"),
                                      QT_TR_NOOP("ignore"),    QT_TR_NOOP("import"),   QT_TR_NOOP("integrate"),
                                      QT_TR_NOOP("merge"),     QT_TR_NOOP("move/add"), QT_TR_NOOP("move/delete"),
                                      QT_TR_NOOP("purge")};
  const int a = static_cast<int>(action);
  // The words follow the numeric order of the actions, offset by one: value 6 reads words[5],
  // "edit". A new action must be added at its own place and the upper bound raised with it.
  if (a < 1 || a > 13) return QString(QLatin1String(""));
  return Tr(words[a - 1]);
}

QString File::UnresolvedString() { return Tr("unresolved"); }
QString File::ResolvedString() { return Tr("resolved"); }

QString File::resolveStatus() const {
  // Unresolved is tested first and wins when both flags are set.
  if (needsResolve()) return UnresolvedString();
  if (isResolved()) return ResolvedString();
  return QString(QLatin1String(""));
}

QString File::revisionStatus() const {
  // A file that is not in the depot, or is open for add, branch or import, has no revision to
  // compare, so the status is empty.
  if (!isInDepot() || isOpenForAddOrBranchOrImport()) return QString(QLatin1String(""));
  if (haveRevision()) return needsSync() ? Tr("not latest") : Tr("latest");
  return Tr("not in workspace");
}

QString File::headRevisionDisplayString() const {
  const uint head = headRevision();
  return head ? QLatin1Char('#') + QString::number(head) : QString(QLatin1String(""));
}

QString File::haveHeadRevision() const {
  const uint head = headRevision();
  if (!head) return QString(QLatin1String(""));
  // Have revision 2 of head 5 reads "#2/5"; a file that was not synced reads "#0/5".
  return QStringLiteral("#%1/%2").arg(haveRevision()).arg(head);
}

QString File::name() const {
  const FileState* s = state();
  const QString depot = s ? s->depotPath : (mDepotFile ? mKey : QString());
  // A depot file takes the last part of its depot path. Without a slash in it, the name falls back
  // to the disk record and then to the local path.
  if (mDepotFile && depot.contains(QLatin1Char('/'))) return AfterLast(depot, QLatin1Char('/'));
  const LocalState* l = localState();
  if (l && !l->name.isEmpty()) return l->name;
  const QString local = s ? s->localPath : mKey;
  return AfterLast(local, Platform::Separator());
}

QString File::extension() const {
  const QString n = name();
  const int dot = n.lastIndexOf(QLatin1Char('.'));
  // A leading dot does not start an extension: ".profile" has none, while "a.tar.gz" has "gz".
  return dot <= 0 ? QString(QLatin1String("")) : n.mid(dot + 1);
}

QString File::DepotDirectoryPath(const QString& path) {
  const int at = path.lastIndexOf(QLatin1Char('/'));
  return at < 0 ? path : path.left(at);
}

QString File::ClientDirectoryPath(const QString& path) { return DepotDirectoryPath(path); }

QString File::LocalDirectoryPath(const Ptr<File>& file) {
  const FileState* s = file ? file->state() : nullptr;
  const QString local = s ? s->localPath : QString();
  if (local.isEmpty()) return QString(QLatin1String(""));
  const LocalState* l = file->localState();
  if (!l || l->name.isEmpty()) {
    const int at = local.lastIndexOf(Platform::Separator());
    // A file directly under the root is in the root, not in no folder.
    return at < 0 ? local : local.left(qMax(at, 1));
  }
  // The folder is what remains when the name is cut off the end. "/ws/a.c" leaves 7 - 3 = 4
  // characters, and dropping the separator gives "/ws". "/a" leaves 2 - 1 = 1, which stays, so the
  // result is "/".
  int keep = local.size() - l->name.size();
  // A file directly under the root keeps the root's separator.
  if (keep - 1 >= 2) --keep;
  return local.left(qMax(0, keep));
}

QString File::directoryPath() const {
  // An empty result does not count as cached, so a call made before the record has its path is
  // repeated later. Once a folder has been found it is kept for the life of the object.
  if (!directoryPathCache.isEmpty()) return directoryPathCache;
  const QString p = mDepotFile ? DepotDirectoryPath(depotPath()) : LocalDirectoryPath(Ptr<File>(const_cast<File*>(this)));
  directoryPathCache = Stash::SstringCache()->getCachedString(p);
  return directoryPathCache;
}

QString File::escapedPath() const {
  const FileState* s = state();
  if (!s) return Core::EscapedPath::UnescapedToQXEscaped(mKey);
  QString p;
  // The client path is used when a revision is in the workspace, then the depot path if a head
  // revision exists. What is left, such as a newly added file, is named by its local path.
  if (!s->clientPath.isEmpty() && s->haveRevision)
    p = s->clientPath;
  else if (mDepotFile && s->headRevision)
    p = s->depotPath;
  else
    p = s->localPath;
  return Core::EscapedPath::UnescapedToQXEscaped(p);
}

Op::QXPath File::qxPath() const { return Op::QXPath::FromUnescapedPath(path()); }

QString File::localKind() const {
  // The disk record tells the kind for local files, and on the known platforms for depot files
  // too. On other platforms a depot file gets its kind from the extension.
  if (isLocal() || Platform::ID() != Platform::OtherID) {
    const LocalState* l = localState();
    return l ? l->kind : QString(QLatin1String(""));
  }
  return ExtensionKind(extension());
}

QString FileSpec::ExtensionKind(const QString& ext) {
  if (ext.isEmpty()) return ext;
  StringCache* cache = Stash::SstringCache();
  // The extension itself is the kind. The first call for "png" stores it in the string cache, and
  // later calls get the stored string back.
  const QString known = cache->indexedString(ext);
  if (!known.isEmpty()) return known;
  cache->setIndexedString(ext, ext);
  return ext;
}

bool File::isMapped(Stash* stash) const {
  if (!stash || !stash->isClientValid()) return false;
  const Op::FileDisposition d = disposition();
  // A known disposition settles the question without mapping anything. While it is unknown, the
  // path is run through the workspace mapping, and an empty result means not mapped.
  if (d != Op::FileDisp_Unknown) return d != Op::FileDisp_NotMapped;
  Op::Context* c = stash->context();
  if (isLocal()) return !Op::Map::MapFileLocalToDepot(localPath(), c).isEmpty();
  return !Op::Map::MapFileDepotToLocal(depotPath(), c).isEmpty();
}

QVector<File::OpenRecord> File::openRecordList() const {
  QVector<OpenRecord> out;
  const FileState* s = state();
  if (!s) return out;
  Stash* st = stash();
  const Ptr<User> user = st ? st->user() : Ptr<User>();
  const Ptr<Client> client = st ? st->client() : Ptr<Client>();
  const QString clientName = client ? client->name() : QString();
  if (isOpenByUser())
    out << OpenRecord{isLockedByUser(), user ? user->name() : QString(), clientName, s->change,
                      ActionString(s->openAction)};
  if (isOpenByOther()) {
    for (const FileOtherOpen& o : s->otherList) {
      const int at = o.owner.indexOf(QLatin1Char('@'));
      // The owner "ann@ws" is split into the user "ann" and the workspace "ws". An entry without
      // "@" cannot be split and is left out.
      if (at < 0) continue;
      out << OpenRecord{s->lockedBy == o.owner, o.owner.left(at), o.owner.mid(at + 1), o.change, o.action};
    }
    // Here another user has the file open in this very workspace. It is not part of the list
    // above, so it gets its own record with this workspace's name.
    if (!s->actionOwner.isEmpty() && !s->actionOwnerIsCurrent)
      out << OpenRecord{s->lockedBy == s->actionOwner, s->actionOwner, clientName, s->change,
                        ActionString(s->openAction)};
  }
  return out;
}

QString File::checkedOutBy() const {
  QStringList names;
  const FileState* s = state();
  if (!s) return QString();
  if (isOpenByUser()) {
    Stash* st = stash();
    const Ptr<User> user = st ? st->user() : Ptr<User>();
    if (user) names << user->name();
  }
  for (const FileOtherOpen& o : s->otherList) names << UpToAt(o.owner);
  // One user may have the file open in several workspaces: "ann@w1" and "ann@w2" both become "ann"
  // and are shown once.
  names.removeDuplicates();
  std::sort(names.begin(), names.end());
  return names.join(QStringLiteral(", "));
}

QStringList File::openByList() const {
  QStringList out;
  if (const FileState* s = state())
    for (const FileOtherOpen& o : s->otherList) out << Tr(" by %1").arg(o.owner);
  return out;
}

std::vector<FileOtherOpen> File::otherOpenList(OtherPartial partial) const {
  const FileState* s = state();
  if (!s) return {};
  // This is a copy, so the entry added below does not end up in the shared record.
  std::vector<FileOtherOpen> out = s->otherList;
  if (partial != 0 && s->openAction != Op::FileAction_None && !s->actionOwnerIsCurrent)
    out.push_back(FileOtherOpen{s->actionOwner, Op::FileOpenActionToString(s->openAction), s->change});
  return out;
}

QString File::lockedByUser() const { return UpToAt(lockedBy()); }

bool File::localDiffersFromDepot(Stash* stash) const {
  const FileState* s = state();
  if (!s) return false;
  const File* depotSide = this;
  // Declared outside the block so that the moved file stays referenced while depotSide points at
  // it.
  Ptr<File> moved;
  // A file open for move/add has no depot content under its new path, so it is compared with the
  // file it was moved from. If that one is not loaded yet, loading is started and the answer is
  // false for now.
  if (s->openAction == Op::FileAction_MoveAdd) {
    moved = stash && !s->movedPath.isEmpty() ? stash->createFile(s->movedPath) : Ptr<File>();
    if (!moved) return false;
    if (!moved->isValid()) {
      moved->validate(stash, -1, false);
      return false;
    }
    depotSide = moved.get();
  }
  const FileState* d = depotSide->state();
  if (!d) return false;
  return localDiffersFromInput(stash, d->headType, d->depotDigest, d->depotSize);
}

// The cheap tests come first and the local digest last, as it may mean reading the file. A false
// result means either "same" or "not known yet", so callers cannot take it as proof that the
// content matches.
bool File::localDiffersFromInput(Stash* stash, const Op::VostrellFiletype& type, const QString& digest,
                                 long long depotSize) const {
  const FileState* s = state();
  if (!s) return false;
  if (s->filetype.type() != type.type()) return true;
  const LocalState* l = localState();
  // A read-only file that is not open for edit, integrate or move/add is taken as unchanged, which
  // spares the digest. Without a disk record the test is passed over.
  if (l && !l->isWritable && s->openAction != Op::FileAction_Integrate && s->openAction != Op::FileAction_Edit &&
      s->openAction != Op::FileAction_MoveAdd) {
    LogDiff("localDiffersFromDepot() not writable       ==> 0 ", *this);
    return false;
  }
  if (digest.isEmpty()) {
    LogDiff("localDiffersFromDepot() no depotDigest yet ==> 0 ", *this);
    return false;
  }
  // Sizes are compared for binary files only, because text can change its length through line-end
  // translation without a real difference. A missing disk record counts as size 0.
  if (s->filetype.type() == Op::VostrellFiletype::Binary && (l ? l->size : 0) != depotSize) return true;
  FileManager* fm = stash ? stash->fileManager() : nullptr;
  const QString local = fm ? fm->localDigest(s->localPath, s->filetype.type()) : QString();
  if (local.isEmpty()) {
    LogDiff("localDiffersFromDepot() no localDigest     ==> 0 ", *this);
    return false;
  }
  const bool differs = local != digest;
  LogDiff(differs ? "localDiffersFromDepot() digests differ?    ==> 1" : "localDiffersFromDepot() digests differ?    ==> 0",
          *this);
  return differs;
}

// The return value tells whether an answer could be found, and *exists holds the answer. On false,
// *exists is left untouched and must not be read.
bool File::existsCaseSensitive(Stash* stash, bool* exists) const {
  const FileState* s = state();
  if (!exists || mDepotFile || !s || s->localPath.isEmpty() || !stash) return false;
  const Ptr<Directory> dir = stash->createDirectory(parentDirectoryPath());
  if (!dir || !dir->isLocal()) return false;
  bool dirExists = false;
  if (!dir->existsCaseSensitive(stash, &dirExists)) return false;
  if (!dirExists) {
    *exists = false;
    return true;
  }
  // A listing older than 60 seconds is read again before it is trusted with the answer.
  if (!dir->isValid() || dir->timeSinceUpdate() > 60000) dir->validate(stash, 60000, true);
  if (!dir->isValid()) return false;
  bool listed = dir->currentFiles().contains(s->localPath, stash->serverCS());
  if (!listed) {
    // A file written after the listing is not missing: read the folder
    // again. File times may be whole seconds, hence the margin.
    const QFileInfo info(s->localPath);
    // exists() follows links and is false for a link whose target is gone, so links are asked for
    // separately.
    if (info.exists() || info.isSymLink()) {
      const qint64 listedAt = QDateTime::currentMSecsSinceEpoch() - dir->timeSinceUpdate();
      // Take a listing made at 10400 ms and a file written at 10600 but stored as 10000: 11000 is
      // greater than 10400, so the folder is read again. A file stored as 9000 gives 10000 and the
      // listing stands, for instance when the disk accepts another spelling of the name.
      if (info.lastModified().toMSecsSinceEpoch() + 1000 > listedAt) {
        dir->validate(stash, 0, true);
        if (!dir->isValid()) return false;
        listed = dir->currentFiles().contains(s->localPath, stash->serverCS());
      }
    }
  }
  *exists = listed;
  return true;
}

QString File::revisionDigest(unsigned long revision) const {
  const FileState* s = state();
  Stash* st = stash();
  if (!s || s->depotPath.isEmpty() || !st) return QString(QLatin1String(""));
  // The digest comes from the revision object as it is now and is empty until that object has been
  // filled.
  const Ptr<FileRevision> r = st->createFileRevision(s->depotPath, QString::number(revision));
  return r ? r->digest() : QString();
}

void File::DeleteLocalFile(const Ptr<File>& file) {
  if (!file) return;
  const QString local = file->localPath();
  if (local.isEmpty()) return;
  // Only a file of the workspace: a path from the server may name anything,
  // and a folder on the way may be a link out of the workspace.
  Stash* st = file->stash();
  const QString root = st ? st->rootDirectoryPath() : QString();
  if (root.isEmpty() || Core::Path::IsDepotPath(local)) return;
  // The folder is resolved and not the file, so a file that is itself a link is judged by where
  // the link lies. The result is empty if the folder does not exist, and then nothing is deleted.
  const QString folder = QFileInfo(local).absoluteDir().canonicalPath();
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  if (folder.isEmpty() || realRoot.isEmpty()) return;
  // The delimiter is added before comparing so that "/ws2/a.c" does not pass as lying under the
  // root "/ws".
  if (folder != realRoot && !folder.startsWith(Core::Path::ForceTrailingLocalDelimiter(realRoot))) return;
  Op::FileSystem::DeleteFile(local);
  // The disk record is brought up to date right after the deletion, so that isInLocal() and size()
  // do not go on reporting the old file.
  if (LocalState* l = file->localState()) l->updateLocalState(local);
  file->markValid(true);
}

void File::setUnmappedState() {
  if (FileState* s = state()) {
    // A file known not to be in the depot keeps that state, and so does one with a revision in the
    // workspace.
    if (s->disposition != Op::FileDisp_NotInDepot && !s->haveRevision) s->disposition = Op::FileDisp_NotMapped;
  }
  markValid(true);
}

// Must be called while state() still returns the old record, since the whole method compares that
// with newState. Called after the replacement, it would find no difference and the cached changes
// would keep their old file lists.
void File::checkPendingChangeStatus(const Ptr<FileState>& newState, Stash* stash) const {
  const FileState* old = state();
  if (!old || !newState || !stash) return;
  const bool newAdds = newState->openAction == Op::FileAction_Add || newState->openAction == Op::FileAction_MoveAdd;
  // Filling an unknown record for the first time is not taken as a move between changes, except
  // when the file turns out to be open for add or move/add.
  if (old->disposition == Op::FileDisp_Unknown && !newAdds) return;
  const bool oldOpen = old->openAction != Op::FileAction_None;
  const bool newOpen = newState->openAction != Op::FileAction_None;
  if (oldOpen && newOpen && old->actionOwner == newState->actionOwner && old->change == newState->change) return;
  if (!oldOpen && !newOpen) return;
  const Ptr<FormList> list = stash->formListForType(PENDING_CHANGE);
  auto* pending = qobject_cast<ChangeFormList*>(list.get());
  Op::Context* c = stash->context();
  if (!pending || !c) return;
  const Op::Configuration config = stash->configuration();
  if (oldOpen) {
    // The default change of another user is listed under a longer key: for bob in workspace ws,
    // the default name is followed by " - bob@ws". Numbered changes use their number alone.
    QString key = old->change;
    if (c->compareSpecNames(old->actionOwner, config.user()) != 0 && old->change == PendingChange::DefaultName())
      key = old->change + QLatin1String(" - ") + old->actionOwner + QLatin1Char('@') + config.client();
    // Only a change already in the list cache is touched; one that is not there is not created for
    // this.
    if (pending->inListCache(key)) {
      const Ptr<PendingChange> change = pending->pendingChangeForID(key);
      if (change && !change->isPartiallyValid()) {
        change->fileRemoved(const_cast<File*>(this));
        // Losing an unresolved file can alter the unresolved state of the whole change, so that is
        // asked from the server again. Otherwise marking the change is enough.
        if (old->unresolved)
          change->fstatPendingChange(stash, PendingChange::FstatUnresolved);
        else
          change->markValidOther();
      }
    }
  }
  // Joining is handled for the current user's own changes, whereas the leaving part above also
  // covers changes of others.
  if (newOpen && c->compareSpecNames(newState->actionOwner, config.user()) == 0 &&
      pending->inListCache(newState->change)) {
    const Ptr<PendingChange> change = pending->pendingChangeForID(newState->change);
    if (!change) return;
    if (!change->isPartiallyValid()) {
      if (const Ptr<File> joined = stash->createFile(newState->depotPath)) change->fileAdded(joined.get());
    }
    if (newState->unresolved) change->fstatPendingChange(stash, PendingChange::FstatUnresolved);
  }
}

bool File::validate(Stash* stash, int maxAgeMs, bool force) {
  if (Object::validate(stash, maxAgeMs, force)) return true;
  const FileState* s = state();
  if (!s || !stash) return false;
  // The counterpart on the other side reads the same server record. It is looked up and not
  // created, so a file without one simply reports false.
  const Ptr<File> other = stash->findFile(mDepotFile ? s->localPath : s->depotPath);
  if (!other || other.get() == this) return false;
  // Object::validate is named explicitly: the plain virtual call would come back to this method on
  // the counterpart, which could then call this object again without end.
  return other->Object::validate(stash, maxAgeMs, true);
}

void File::performUpdate(Stash* stash) {
  // With no valid workspace the server cannot say anything about a local path, so the file is
  // marked valid first and does not stay waiting.
  if (isLocal() && !(stash && stash->isClientValid())) markValid(true);
  ObjectCache::Instance()->fstatFile(this);
}

QString ActionMaskToString(unsigned long mask) {
  static const BitStringifier letters("aselurodrmitndr0dl");
  // The mask keeps the low 18 bits, one for each of the 18 letters. A new action bit needs a
  // letter and a wider mask together.
  return letters(static_cast<int>(mask & 0x3ffff));
}

QTextStream& operator<<(QTextStream& out, const FileOtherOpen& open) {
  return out << "u=" << open.owner << " a=" << open.action << " cl=" << open.change;
}

QTextStream& operator<<(QTextStream& out, const File& file) {
  out << "name                   : " << file.name();
  out << "\nmDepotFile             : " << (file.isLocal() ? 0 : 1);
  const FileState* s = file.state();
  out << "\nstate()                 : " << static_cast<const void*>(s);
  // Without a record the output ends here, as everything below reads from it. A missing disk
  // record is tolerated and printed as empty text and zeros.
  if (!s) return out;
  const LocalState* l = file.localState();
  auto word = [](Op::FileOpenAction a) { return QString::number(a) + QLatin1Char(' ') + Op::FileOpenActionToString(a); };
  out << "\ndisposition            : " << s->disposition;
  out << "\ndepotPath              : " << s->depotPath;
  out << "\nclientPath             : " << s->clientPath;
  out << "\nmovedPath              : " << s->movedPath;
  out << "\nlocal.path             : " << s->localPath;
  out << "\nlocal.name             : " << (l ? l->name : QString());
  out << "\nlocal.kind             : " << (l ? l->kind : QString());
  out << "\nlocal.isWritable       : " << (l && l->isWritable ? 1 : 0);
  out << "\nlocal.isSymLink        : " << (l && l->isSymLink ? 1 : 0);
  out << "\nlocal.isHidden         : " << (l && l->isHidden ? 1 : 0);
  out << "\nlocal.modificationDate : " << (l ? l->modificationDate.toString(Qt::TextDate) : QString());
  out << "\nlocal.size             : " << (l ? l->size : 0);
  out << "\nhaveRevision           : " << s->haveRevision;
  out << "\nheadRevision           : " << s->headRevision;
  out << "\nheadChange             : " << s->headChange;
  out << "\nheadTime               : " << s->headTime;
  out << "\nactionMask             : " << QString::number(s->actionMask, 16) << ' ' << ActionMaskToString(s->actionMask);
  out << "\nheadAction             : " << word(s->headAction);
  out << "\nopenAction             : " << word(s->openAction);
  out << "\nchange                 : " << s->change;
  out << "\nlockedBy               : " << s->lockedBy;
  out << "\nourLock                : " << (s->ourLock ? 1 : 0);
  out << "\nunresolved             : " << (s->unresolved ? 1 : 0);
  out << "\notherLock              : " << (s->otherLock ? 1 : 0);
  out << "\nactionOwnerIsCurrent   : " << (s->actionOwnerIsCurrent ? 1 : 0);
  out << "\notherAction            : " << word(s->otherAction);
  out << "\notherList.size         : " << static_cast<int>(s->otherList.size());
  for (const FileOtherOpen& o : s->otherList) out << "\n  " << o;
  out << "\nactionOwner            : " << s->actionOwner;
  out << "\nheadType               : " << s->headType.toString();
  out << "\nfiletype               : " << s->filetype.toString();
  out << "\ndepotDigest            : " << s->depotDigest;
  out << "\ndepotSize              : " << s->depotSize;
  out << "\nhasRunFstat            : " << (s->hasRunFstat ? 1 : 0);
  return out;
}

namespace {

// These names are passed to the type registry for FILE below and do not depend on the stash.
QStringList FileExclusions(Stash*) {
  return {QStringLiteral("haveRevision"), QStringLiteral("headRevision"), QStringLiteral("size")};
}

}  // namespace

namespace Registration {

void RegisterFileTypes(ObjectTypeRegistry* r) {
  r->registerObjectType(FILE, &File::staticMetaObject, &FileExclusions, nullptr);
}

}  // namespace Registration
}  // namespace Obj
