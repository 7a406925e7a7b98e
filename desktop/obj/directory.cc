/*
 * Represents one folder, given by a depot path or a local path, converts between the two forms and
 * lists the local kind. The constructor settles the kind: mLocalDir exists for local folders only,
 * and the methods branch on it. A listing goes from performUpdate() through a
 * LocalDirectoryReader, whose batches arrive in localUpdate() and whose end arrives in
 * localUpdateDone(). Batches take the paths they find out of the previous sets, so what is left
 * there at the end has been removed. A local folder is marked valid only at that end.
 */
#include "desktop/obj/directory.h"

#include <QFileInfo>
#include <QVariant>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/localdirectoryreader.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringcache.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"

#if defined(Q_OS_MACOS)
#include <sys/stat.h>
#endif

namespace Obj {

namespace {

const char kCategory[] = "Obj.Directory";
DebugLog::Category* const directoryLog = DebugLog::GetCategory(kCategory);
// Used by both the reader and hasSubItems(), so that a folder claims sub-items by the same rule as
// its listing. Hidden entries count.
const QDir::Filters kListFilter = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot;
// A parent listed longer ago than this is listed again before it answers.
const int kParentMaxAgeMs = 60000;

bool HasWildcard(const QString& path) {
  return path.contains(Core::Wildcard::Recurse()) || path.contains(Core::Wildcard::Star());
}

QString Address(const void* p) { return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(p), 0, 16); }

QStringList ToList(const QSet<QString>& set) { return QStringList(set.cbegin(), set.cend()); }

void Log(int level, const QString& line) {
  if (directoryLog->passes(level)) DebugLog::Write(level, kCategory, line);
}

}  // namespace

// ---- the listing state

Directory::LocalDir::LocalDir(const QString& path)
    : folder(path), nativePath(QDir::toNativeSeparators(folder.path())) {}

// Has to run before the first batch. From here on currentFiles() and currentDirectories() give
// only what the new listing has found so far.
void Directory::LocalDir::startUpdate() {
  previousDirectories = directories;
  previousFiles = files;
  directories.clear();
  files.clear();
}

namespace {

// If previous holds a and b and the batch is b and c, both go into current, b leaves previous, and
// c is returned as added. a stays in previous and is reported as removed when the listing ends.
QStringList AddSeen(const QStringList& paths, QSet<QString>* current, QSet<QString>* previous) {
  QStringList added;
  for (const QString& p : paths) {
    current->insert(p);
    if (!previous->remove(p)) added << p;
  }
  return added;
}

}  // namespace

QStringList Directory::LocalDir::addDirectories(const QStringList& paths) {
  return AddSeen(paths, &directories, &previousDirectories);
}

QStringList Directory::LocalDir::addFiles(const QStringList& paths) {
  return AddSeen(paths, &files, &previousFiles);
}

void Directory::LocalDir::readLocalState() {
  QString p = folder.absolutePath();
  if (Platform::ID() == Platform::WindowsID) {
    if (Core::Path::IsLocalRootPath(nativePath)) {
      isSymLink = isHidden = false;
      return;
    }
    // On Windows "C:" alone means the current directory of that drive; the slash makes it the
    // drive's root.
    if (p.size() == 2 && p[0].isLetter() && p[1] == QLatin1Char(':')) p += QLatin1Char('/');
  }
  const QFileInfo info(p);
  // exists() follows a link, so a link whose target is gone is reported as neither a link nor
  // hidden.
  isSymLink = info.exists() && info.isSymLink();
  isHidden = info.exists() && info.isHidden();
  if (Platform::ID() != Platform::MacID) return;
  // macOS hides /Volumes, although mounted disks appear there. It is treated as visible, and the
  // return keeps the flag test below from hiding it again.
  if (folder.absolutePath() == QLatin1String("/Volumes")) {
    isHidden = false;
    return;
  }
#if defined(Q_OS_MACOS)
  if (info.exists() && !isHidden) {
    struct stat st;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(p));
    // lstat() reads the entry itself, so a link is judged by its own hidden flag and not by its
    // target's.
    if (lstat(native.constData(), &st) == 0 && (st.st_flags & UF_HIDDEN)) isHidden = true;
  }
#endif
}

// ---- the folder

Directory::Directory(Stash* stash, const QString& path)
    : FileSpec(DIRECTORY, stash), mDepotPath(Core::Path::IsDepotPath(path) ? path : QString()) {
  // From here on a folder has either a depot path or an mLocalDir, not both. Whatever is not a
  // depot path is taken as local, an empty path included.
  if (mDepotPath.isEmpty()) mLocalDir.reset(new LocalDir(path));
  readLocalState();
}

// Deletes a reader that is still at work, so that it does not outlive the folder it reports to.
Directory::~Directory() { delete mReader.data(); }

QString Directory::name() const {
  if (!mLocalDir) return Core::Path::LastElement(mDepotPath, QLatin1Char('/'));
  const QString n = mLocalDir->folder.dirName();
  // A root such as "/" has no last element, so dirName() is empty and the whole path serves as the
  // name.
  return n.isEmpty() ? path() : n;
}

QString Directory::path() const { return mLocalDir ? mLocalDir->nativePath : mDepotPath; }

QString Directory::depotPath(Stash* stash) const { return mLocalDir ? localToDepotPath(stash) : mDepotPath; }

QString Directory::localPath(Stash* stash) const { return mLocalDir ? mLocalDir->nativePath : depotToLocalPath(stash); }

// Takes the last path when the mapping gives several, and answers empty when there is none or no
// file manager. The stash must not be null; both callers check that first.
QString Directory::mapped(Stash* stash, const QString& path) const {
  FileManager* fm = stash->fileManager();
  const QStringList paths = fm ? fm->mapDirectoryPath(path) : QStringList();
  return paths.isEmpty() ? QString() : paths.last();
}

// Empty for a local folder, and also while the stash has no valid client to map through.
QString Directory::depotToLocalPath(Stash* stash) const {
  Stash* s = stashOr(stash);
  if (mDepotPath.isEmpty() || !s || !s->isClientValid()) return QString();
  return mapped(s, mDepotPath);
}

QString Directory::localToDepotPath(Stash* stash) const {
  Stash* s = stashOr(stash);
  const QString local = localPath(s);
  // A local path containing a wildcard gets no depot path: it is turned away before the mapping
  // sees it.
  if (local.isEmpty() || HasWildcard(local) || !s || !s->isClientValid()) return QString();
  return mapped(s, local);
}

QString Directory::depotToClientPath(Stash* stash) const {
  return depotPath(stash).isEmpty() ? QString() : depotToLocalPath(stash);
}

QString Directory::clientPath(Stash* stash) const {
  Stash* s = stashOr(stash);
  Op::Context* c = s ? s->context() : nullptr;
  const QString local = localPath(s);
  return c ? c->clientView().convertLocalToClientPath(local) : QString();
}

bool Directory::isInLocal(Stash* stash) const {
  if (mLocalDir) return mLocalDir->folder.exists();
  const QString local = depotToLocalPath(stash);
  return !local.isEmpty() && QFileInfo(local).isDir();
}

QString Directory::parentDirectoryPath() const {
  // Worked out once and kept, which relies on path() staying the same after construction.
  if (mParentPath.isEmpty()) mParentPath = Stash::SstringCache()->getCachedString(Core::Path::ToParent(path()));
  return mParentPath;
}

Op::QXPath Directory::qxPath() const { return Op::QXPath::FromUnescapedPath(path()); }

// The folder's own path is escaped before the wildcard is joined on. Special characters in the
// name so stay literal, while the wildcard keeps its meaning.
Op::QXPath Directory::qxPath(Core::Wildcard::Type wildcard) const {
  const QString p = path();
  return Op::QXPath::FromQXEscapedPath(Core::Path::PathConcat(
      Core::EscapedPath::UnescapedToQXEscaped(p), Core::Wildcard::TypeToString(wildcard), Core::Path::Delimiter(p)));
}

QString Directory::filePath(const QString& name) const {
  if (!mLocalDir) return Core::Path::DepotPathConcat(mDepotPath, name);
  return QDir::toNativeSeparators(mLocalDir->folder.absoluteFilePath(name));
}

// The folder's part is escaped and kept for later calls, but the name is appended as it is, so the
// caller has to pass it already escaped.
QString Directory::escapedPath(const QString& name) const {
  if (mEscapedBase.isEmpty()) {
    QString e = Core::EscapedPath::UnescapedToQXEscaped(path());
    if (mLocalDir) {
      Op::Context* c = context();
      if (c) e = c->clientView().convertLocalToClientPath(e);
    }
    mEscapedBase = Core::Path::ForceTrailingVostrellDelimiter(e);
  }
  return mEscapedBase + name;
}

bool Directory::isRootDir() const {
  if (!mLocalDir) return Core::Path::IsDepotRootPath(mDepotPath);
  Op::Context* c = context();
  // For a local folder the root is that of the client view; without a context no local folder
  // counts as one.
  return c && mLocalDir->nativePath == c->clientView().rootDirectory();
}

bool Directory::isTopDepot() const { return !mLocalDir && Core::Path::IsDepotRootPath(parentDirectoryPath()); }

DepotType Directory::depotType(Stash* stash) const {
  Stash* s = stashOr(stash);
  // A local folder has no depot kind, even when its path maps into a depot.
  if (mLocalDir || !s) return DEPOT_TYPE_NONE;
  const Ptr<DepotFormList> depots = s->depotList();
  return depots ? depots->depotTypeFromPath(mDepotPath) : DEPOT_TYPE_NONE;
}

// With a root of "//", "//streams/main" in a stream depot qualifies, since its parent "//streams"
// lies directly below the root. "//streams" itself is ruled out by isTopDepot(), and
// "//streams/main/src" is one level too deep.
bool Directory::isStream(Stash* stash) const {
  return depotType(stash) == DEPOT_TYPE_STREAM && !isTopDepot() &&
         Core::Path::IsDepotRootPath(Core::Path::ToParent(parentDirectoryPath()));
}

QString Directory::streamName(Stash* stash) const {
  return isStream(stash) ? Core::Path::ToStreamPath(mDepotPath) : QString();
}

Ptr<Stream> Directory::stream(Stash* stash) const {
  Stash* s = stashOr(stash);
  if (!s || !isStream(s)) return Ptr<Stream>();
  return Ptr<Stream>(qobject_cast<Stream*>(s->formForID(STREAM, depotPath(s)).get()));
}

bool Directory::hasSubItems() const {
  // For a depot folder or the local root, true is an assumption and not the result of a look at
  // the contents.
  if (!mLocalDir || path() == Core::Path::LocalRootPath()) return true;
  // The filter is set on a copy, so the folder's own QDir keeps its settings.
  QDir d(mLocalDir->folder);
  d.setFilter(kListFilter);
  return d.count() != 0;
}

QStringList Directory::currentFiles() const { return mLocalDir ? ToList(mLocalDir->files) : QStringList(); }

QStringList Directory::currentDirectories() const {
  return mLocalDir ? ToList(mLocalDir->directories) : QStringList();
}

void Directory::readLocalState() {
  if (mLocalDir) mLocalDir->readLocalState();
}

// A depot folder has nothing to list here and is valid at once. An existing local folder is listed
// by the reader and becomes valid later, in localUpdateDone(). A missing one is finished
// immediately with an empty listing, so all its earlier entries are reported as removed.
void Directory::performUpdate(Stash* stash) {
  if (!mLocalDir) {
    markValid(true);
    return;
  }
  // The end of the listing may drop every other reference.
  Ptr<Object> keep;
  // Taken only if something already holds the folder. At a count of zero this reference would be
  // the only one, and releasing it at the end of the method could destroy the folder.
  if (refCount() > 0) keep.reset(this);
  updateStarted();
  mLocalDir->startUpdate();
  if (mLocalDir->folder.exists()) {
    mLocalDir->folder.refresh();
    auto* reader = new LocalDirectoryReader(this);
    mReader = reader;
    // Queued connections make the batches and the end arrive from the event loop and not from
    // within run(), so performUpdate() has returned before the first is handled. The reader's own
    // deletion is deferred in the same way.
    connect(reader, &LocalDirectoryReader::update, this, &Directory::localUpdate, Qt::QueuedConnection);
    connect(reader, &LocalDirectoryReader::done, this, &Directory::localUpdateDone, Qt::QueuedConnection);
    connect(reader, &LocalDirectoryReader::done, reader, &QObject::deleteLater, Qt::QueuedConnection);
    reader->addPath(mLocalDir->folder.absolutePath());
    reader->setFilter(kListFilter);
    reader->run(false);
    return;
  }
  localUpdateDone();
  Stash* s = stashOr(stash);
  if (!s) return;
  // The parent's listing may still name this folder, so the parent is marked dirty as well.
  if (const Ptr<Directory> parent = s->createDirectory(parentDirectoryPath())) parent->dirty(s);
}

void Directory::localUpdate(const QStringList& directories, const QStringList& files) {
  if (!mLocalDir) return;
  // The whole batch goes to the object cache, known files too. This comes before the early return
  // below, which would otherwise skip batches without new entries.
  if (!files.isEmpty())
    if (ObjectCache* cache = ObjectCache::Existing()) cache->fstatLocalFiles(this, files);
  // Folders with a wildcard in their path never enter the sets, so they are neither announced nor
  // part of currentDirectories().
  QStringList kept;
  for (const QString& d : directories)
    if (!HasWildcard(d)) kept << d;
  const QStringList addedDirectories = mLocalDir->addDirectories(kept);
  const QStringList addedFiles = mLocalDir->addFiles(files);
  if (addedDirectories.isEmpty() && addedFiles.isEmpty()) return;
  emitUpdatedSignals();
  if (Stash* s = stash()) {
    Stash::UpdateData data;
    data.insert(QStringLiteral("addedDirectories"), addedDirectories);
    data.insert(QStringLiteral("addedFiles"), addedFiles);
    s->sendSignal(nullptr, Stash::Updated, this, data);
  }
}

void Directory::localUpdateDone() {
  if (!mLocalDir) return;
  // Unlike a batch, the end is signalled even when both lists are empty.
  if (Stash* s = stash()) {
    Stash::UpdateData data;
    data.insert(QStringLiteral("removedDirectories"), ToList(mLocalDir->previousDirectories));
    data.insert(QStringLiteral("removedFiles"), ToList(mLocalDir->previousFiles));
    s->sendSignal(nullptr, Stash::Updated, this, data);
  }
  // Read again before markValid(), so that whoever reacts to the folder becoming valid finds fresh
  // link and hidden flags.
  readLocalState();
  markValid(true);
}

// The return value tells whether the answer is known; *exists is written only when it is. Where
// local files are not case sensitive, the file system would accept any spelling, so the path is
// looked up in the parent's listing instead, by the server's case rule. The parent is first asked
// the same question about itself.
bool Directory::existsCaseSensitive(Stash* stash, bool* exists) {
  const QString unknown = QStringLiteral("Directory::existsCaseSensitive() returning known=0 exists=?");
  const QString returning = QStringLiteral("Directory::existsCaseSensitive() returning ");
  auto fail = [&](const QString& reason) {
    Log(0, unknown + QStringLiteral(" path=") + path() + QStringLiteral(" ") + reason);
    return false;
  };
  if (!exists) return fail(QStringLiteral("NULL pointer for exists"));
  if (!mLocalDir) return fail(QStringLiteral("mLocalDir=false"));
  const QString p = mLocalDir->nativePath;
  if (p.isEmpty()) return fail(QStringLiteral("localPath().isEmpty()"));
  if (ObjectCache::LocalFilesCaseSensitive()) {
    *exists = QFileInfo::exists(p);
    Log(4, returning + QStringLiteral(" known=1 exists=") + QString::number(*exists) + QStringLiteral(" path=") + p +
               QStringLiteral(" local files case sensitive, using QFileInfo"));
    return true;
  }
  Stash* s = stashOr(stash);
  const Ptr<Directory> parent = s ? s->createDirectory(parentDirectoryPath()) : Ptr<Directory>();
  const QString parentPath = parent ? parent->localPath(s) : QString();
  // The recursion ends here, and the folder is taken to exist without a look at the disk. The
  // length test makes each step up shorten the path, so a parent that does not lie above its child
  // cannot cause endless recursion.
  if (!parent || parent->isRootDir() || parent.get() == this || parentPath.size() >= p.size()) {
    *exists = true;
    Log(4, returning + QStringLiteral(" known=1 exists=1") + QStringLiteral(" path=") + p +
               QStringLiteral(" root parentDir=") + Address(parent.get()) + QStringLiteral(" par.isRootDir=") +
               QString::number(parent && parent->isRootDir()) + QStringLiteral(" par.path=") + parentPath +
               QStringLiteral(" this=") + Address(this));
    return true;
  }
  if (!parent->isLocal()) return fail(QStringLiteral("parentDir->isLocalDir() returned false"));
  Log(3, QStringLiteral("Directory::existsCaseSensitive() recursing") + QStringLiteral(" this=") + Address(this) +
             QStringLiteral(" ") + p + QStringLiteral(" parent=") + Address(parent.get()) + QStringLiteral(" ") +
             parentPath);
  bool parentExists = false;
  if (!parent->existsCaseSensitive(s, &parentExists)) return fail(QStringLiteral("parentDir->exists() failed"));
  // Nothing can exist below a missing parent, so this is a known answer and the parent need not be
  // listed.
  if (!parentExists) {
    *exists = false;
    Log(4, returning + QStringLiteral(" known=1 exists=0") + QStringLiteral(" path=") + p +
               QStringLiteral(" parent doesn't exist.") + QStringLiteral(" parentDir=") + Address(parent.get()));
    return true;
  }
  if (!parent->isValid() || parent->timeSinceUpdate() > kParentMaxAgeMs) parent->validate(s, kParentMaxAgeMs, true);
  // Only a parent listing that is complete within this call can be used. Otherwise the answer
  // stays unknown and *exists is left untouched.
  if (!parent->isValid()) return fail(QStringLiteral("parentDir->validate() didn't complete synchronously"));
  *exists = parent->currentDirectories().contains(p, s ? s->serverCS() : Qt::CaseSensitive);
  Log(4, returning + QStringLiteral(" known=1 exists=") + QString::number(*exists) + QStringLiteral(" path=") + p);
  return true;
}

namespace {

// The same single key for any stash, which is why the parameter has no name.
QStringList DirectoryExclusions(Stash*) { return {QStringLiteral("depotDigest")}; }

}  // namespace

namespace Registration {

void RegisterDirectoryType(ObjectTypeRegistry* r) {
  r->registerObjectType(DIRECTORY, &Directory::staticMetaObject, &DirectoryExclusions, nullptr);
}

}  // namespace Registration
}  // namespace Obj
