/*
 * Finds a store's server and the shared objects by a key worked out at each call: the context
 * gives the port string, and mPortKeys turns it into the key that ensureServerObj recorded, if
 * any. Depot paths go on to the Server of that key, while local paths are folded and looked up in
 * mFiles, mDirectories and mLocalStates. Lookup, creation and removal must build their keys alike,
 * or one path would end up with two objects. Updates fan out through peers(), and a timer drives
 * collectGarbage over the tables, the servers and the file managers.
 */
#include "desktop/obj/objectcache.h"

#include <QDir>
#include <QTimer>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/form.h"
#include "desktop/obj/server.h"
#include "desktop/obj/sweep.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"

namespace Obj {

namespace {

std::function<bool()>& LocalCaseAnswer() {
  static std::function<bool()> answer;
  return answer;
}

bool Usable(Stash* s) { return s->context() && s->context()->status() == Op::CS_Normal; }

// Ports whose connections run over SSL, whatever the address family.
bool IsSslPort(const QString& port) { return port.startsWith(QLatin1String("ssl")); }

}  // namespace

ObjectCache* ObjectCache::sObjectCache = nullptr;

ObjectCache* ObjectCache::Instance() {
  // The cache may have deleted itself since the last call; the new one then starts with empty
  // tables and no recorded port keys.
  if (!sObjectCache) sObjectCache = new ObjectCache;
  return sObjectCache;
}

ObjectCache* ObjectCache::Existing() { return sObjectCache; }

bool ObjectCache::LocalFilesCaseSensitive() {
  const std::function<bool()>& answer = LocalCaseAnswer();
  return answer ? answer() : Platform::AreLocalFilesCaseSensitive();
}

void ObjectCache::SetLocalFilesCaseSensitive(std::function<bool()> answer) {
  LocalCaseAnswer() = std::move(answer);
}

ObjectCache::ObjectCache() : mTimer(new QTimer(this)) {
  // Single-shot, because collectGarbage starts it again as its last step: the interval runs from
  // the end of one pass to the next.
  mTimer->setSingleShot(true);
  mTimer->setInterval(CollectionIntervalMs);
  connect(mTimer, &QTimer::timeout, this, &ObjectCache::collectGarbage);
  mTimer->start();
}

ObjectCache::~ObjectCache() {
  // Objects released below must not find a cache half gone.
  if (sObjectCache == this) sObjectCache = nullptr;
  mTimer->stop();
  qDeleteAll(mLocalStates);
  mLocalStates.clear();
  mDirectories.clear();
  mFiles.clear();
  mServers.clear();
}

QString ObjectCache::KeyOf(const QString& port, const Identity& id) {
  if (id.address.isEmpty()) return port;
  // An address is its own key only when it stands alone and has no '|', which could make it read
  // like a joined key.
  if (id.serverId.isEmpty() && id.fingerprint.isEmpty() && !id.address.contains(QLatin1Char('|')))
    return id.address;
  // Lengths first, so that no server's texts can spell another's key.
  QStringList parts;
  // Address "a:1" with server id "m" and no fingerprint gives "3:a:1|1:m|0:".
  for (const QString* t : {&id.address, &id.serverId, &id.fingerprint})
    parts << QString::number(t->size()) + QLatin1Char(':') + *t;
  return parts.join(QLatin1Char('|'));
}

void ObjectCache::registerStash(Stash* stash) {
  if (stash && !mStashes.contains(stash)) mStashes.append(stash);
}

void ObjectCache::unregisterStash(Stash* stash) {
  const QString key = stashKey(stash);
  const QString port = stash && stash->context() ? stash->context()->configuration().port() : QString();
  // Must come before the drops: dropUnusedServer would otherwise find this store still using the
  // key and keep the server.
  mStashes.removeAll(stash);
  dropUnusedServer(key);
  if (port != key) dropUnusedServer(port);
  // Once this runs, no member may be touched and the caller's pointer to the cache is dead.
  if (mStashes.isEmpty() && mServers.isEmpty()) delete this;
}

void ObjectCache::dropUnusedServer(const QString& key) {
  if (key.isEmpty() || !mServers.contains(key)) return;
  for (Stash* s : qAsConst(mStashes))
    if (stashKey(s) == key) return;
  mServers.remove(key);
}

Ptr<Server> ObjectCache::ensureServerObj(Stash* stash) {
  if (!stash || !stash->context()) return Ptr<Server>();
  Op::Context* c = stash->context();
  const QString port = c->configuration().port();
  const QHash<QString, QString> info = c->info();
  Identity id;
  id.address = info.value(QStringLiteral("serverAddress"));
  id.serverId = info.value(QStringLiteral("ServerID"));
  if (IsSslPort(port)) id.fingerprint = c->serverProtocol().keyFingerprint();
  const QString key = KeyOf(port, id);
  const QString old = stashKey(stash);
  // Recorded before the drops, because dropUnusedServer asks every store for its present key. Say
  // port "h:1" had no record, so its server sat under "h:1", and the check now reports only the
  // address "a:1": the stores of "h:1" move to "a:1", and the server left under "h:1" goes unless
  // some other store still resolves to it.
  if (!port.isEmpty()) mPortKeys.insert(port, key);
  if (old != key) dropUnusedServer(old);
  if (port != key) dropUnusedServer(port);
  return server(stash, key);
}

QString ObjectCache::serverKey(Op::Context* context) const {
  if (!context) return QString();
  const QString port = context->configuration().port();
  return mPortKeys.value(port, port);
}

QString ObjectCache::stashKey(Stash* stash) const { return stash ? serverKey(stash->context()) : QString(); }

Ptr<Server> ObjectCache::server(Stash* stash, const QString& key) {
  if (key.isEmpty()) return Ptr<Server>();
  auto it = mServers.find(key);
  if (it != mServers.end()) {
    if (stash) it.value()->setStash(stash);
    return it.value();
  }
  Ptr<Server> s(new Server(stash, key));
  mServers.insert(key, s);
  return s;
}

// The key comes from the asking store but the connection from findConnection, so a request by a
// store that is down points the shared server at a usable peer.
Ptr<Server> ObjectCache::server(Stash* stash) {
  return server(findConnection(stash), stashKey(stash));
}

Ptr<Server> ObjectCache::server(Op::Context* context) const { return mServers.value(serverKey(context)); }

Stash* ObjectCache::findConnection(Stash* stash) const {
  if (!stash) return nullptr;
  if (mStashes.contains(stash) && Usable(stash)) return stash;
  return findConnection(stashKey(stash), stash);
}

Stash* ObjectCache::findConnection(const QString& key, Stash* fallback) const {
  // A registered, usable fallback wins at once, without its key being compared. Otherwise, with
  // stores A and B down and C usable under the key, C is returned; with C down too, A is, as the
  // first registered.
  if (fallback && mStashes.contains(fallback) && Usable(fallback)) return fallback;
  Stash* first = nullptr;
  for (Stash* s : mStashes) {
    if (stashKey(s) != key) continue;
    if (Usable(s)) return s;
    if (!first) first = s;
  }
  return first ? first : fallback;
}

bool ObjectCache::isCaseSensitive(Stash* stash) const { return FoldKey(stash, QStringLiteral("A")) == "A"; }

StringCache* ObjectCache::stringCache() const { return Stash::SstringCache(); }

QString ObjectCache::FoldKey(Stash* stash, const QString& key) {
  // One side that keeps case apart is enough to keep the key as it is. Only when both ignore case
  // does "C:/Src/A.c" become "c:/src/a.c". Without a store the local rule decides alone.
  const bool sensitive = (stash && stash->isServerCaseSenstive()) || LocalFilesCaseSensitive();
  return sensitive ? key : key.toLower();
}

QString ObjectCache::cleanDirectoryPath(const QString& path) const {
  if (path.contains(Core::Wildcard::Recurse()) || path.contains(Core::Wildcard::Star())) return QString();
  if (Core::Path::IsDepotPath(path)) {
    // The size test spares "//", which has two characters; "//a/" becomes "//a".
    if (path.size() >= 3 && path.endsWith(QLatin1Char('/'))) return path.left(path.size() - 1);
    return path;
  }
  QString c = Platform::ConvertDriveLetter(QDir::cleanPath(path));
  if (Platform::ID() == Platform::WindowsID && c.size() >= 2 && c.endsWith(QDir::separator()))
    c.chop(1);
  return c;
}

QString ObjectCache::localFileKey(Stash* stash, const QString& path) const {
  return FoldKey(stash, Platform::ConvertDriveLetter(path));
}

QString ObjectCache::localDirectoryKey(Stash* stash, const QString& path) const {
  return FoldKey(stash, cleanDirectoryPath(path));
}

Ptr<Directory> ObjectCache::findDirectory(Stash* stash, const QString& path) {
  const QString c = cleanDirectoryPath(path);
  if (Core::Path::IsDepotPath(c)) {
    Ptr<Server> s = server(stash);
    return s ? s->findDirectory(c) : Ptr<Directory>();
  }
  return mDirectories.value(FoldKey(stash, c));
}

Ptr<Directory> ObjectCache::createDirectory(Stash* stash, const QString& path) {
  const QString c = cleanDirectoryPath(path);
  if (Core::Path::IsDepotPath(c)) {
    Ptr<Server> s = server(stash);
    return s ? s->createDirectory(c) : Ptr<Directory>();
  }
  // Wildcard paths clean to "", and storing that key would give them all one folder object. As it
  // is never stored, findDirectory misses for them too.
  if (c.isEmpty()) return Ptr<Directory>();
  const QString key = FoldKey(stash, c);
  // A new key gets a null entry here, filled below. The folder is given the cleaned path, not the
  // folded key, so it keeps its letter case.
  Ptr<Directory>& entry = mDirectories[key];
  if (!entry) entry.reset(new Directory(stash, c));
  return entry;
}

Ptr<File> ObjectCache::findFile(Stash* stash, const QString& path) {
  if (path.isEmpty()) return Ptr<File>();
  if (Core::Path::IsDepotPath(path)) {
    Ptr<Server> s = server(stash);
    return s ? s->findFile(path) : Ptr<File>();
  }
  return Ptr<File>(static_cast<File*>(mFiles.value(localFileKey(stash, path)).get()));
}

Ptr<File> ObjectCache::peekFile(Stash* stash, const QString& path) const {
  if (path.isEmpty()) return Ptr<File>();
  if (Core::Path::IsDepotPath(path)) {
    // Read straight from the table: canRemoveFile visits every store in turn, and server(stash)
    // would re-point the shared server at each step.
    const Ptr<Server> s = mServers.value(stashKey(stash));
    return s ? s->findFile(path) : Ptr<File>();
  }
  return Ptr<File>(static_cast<File*>(mFiles.value(localFileKey(stash, path)).get()));
}

Ptr<File> ObjectCache::createFile(Stash* stash, const QString& path) {
  if (path.isEmpty()) return Ptr<File>();
  if (Core::Path::IsDepotPath(path)) {
    Ptr<Server> s = server(stash);
    return s ? s->createFile(path) : Ptr<File>();
  }
  const QString converted = Platform::ConvertDriveLetter(path);
  const QString key = FoldKey(stash, converted);
  // The manager holds a state before the file object exists.
  if (FileManager* fm = stash ? stash->fileManager() : nullptr) fm->fileStateFromKey(converted, key);
  const auto it = mFiles.constFind(key);
  if (it != mFiles.constEnd() && it.value()) return Ptr<File>(static_cast<File*>(it.value().get()));
  if (!mLocalStates.contains(key)) {
    auto* local = new LocalState;
    local->updateLocalState(converted);
    mLocalStates.insert(key, local);
  }
  Ptr<File> file = File::Create(stash, key);
  mFiles.insert(key, file);
  return file;
}

LocalState* ObjectCache::findLocalState(Stash* stash, const QString& path) const {
  if (path.isEmpty() || Core::Path::IsDepotPath(path)) return nullptr;
  return mLocalStates.value(localFileKey(stash, path));
}

LocalState* ObjectCache::createLocalState(Stash* stash, const QString& path) {
  if (path.isEmpty() || Core::Path::IsDepotPath(path)) return nullptr;
  const QString converted = Platform::ConvertDriveLetter(path);
  // A new key gets a null pointer here, and the reference lets the block below fill that slot.
  // checkLocalFiles deletes the state together with the file of the same key, so callers should
  // look it up again, not keep it.
  LocalState*& entry = mLocalStates[FoldKey(stash, converted)];
  if (!entry) {
    entry = new LocalState;
    entry->updateLocalState(converted);
  }
  return entry;
}

void ObjectCache::onDirtyDirs(Stash* stash, const QStringList& dirty, const QStringList& refresh) {
  if (!mDirtyDirsPending) {
    mDirtyDirsPending = true;
    mDirtyTime = Clock::Now();
  }
  if (stash) {
    Ptr<Directory> root = stash->rootDirectory();
    if (root && root->currentDirectories().isEmpty() && root->currentFiles().isEmpty())
      root->dirty(stash);
  }
  // Only folders that already have an object are dirtied; none is created for the purpose. The
  // lists carry escaped paths, the tables unescaped ones.
  for (const QStringList* list : {&dirty, &refresh})
    for (const QString& p : *list)
      if (Ptr<Directory> d = findDirectory(stash, Core::EscapedPath::QXEscapedToUnescaped(p)))
        d->dirty(stash);
}

bool ObjectCache::dirtyLocalDirectories(Stash* stash, const QElapsedTimer& timer) {
  if (!mDirtyDirsPending) return false;
  for (const Ptr<Directory>& d : qAsConst(mDirectories)) {
    // A folder validated after the notice already shows the change. One whose validation no longer
    // holds reports -1, so it passes this test and is stopped by isValid.
    if (!d || d->lastUpdateTime() > mDirtyTime) continue;
    if (d->isValid()) d->dirty(stash);
    // The notice stays pending, and the next call walks the table from its start. It gets further
    // only because folders dirtied earlier are no longer valid and cost little.
    if (timer.elapsed() > 100) return true;
  }
  mDirtyDirsPending = false;
  return true;
}

void ObjectCache::fstatFile(File* file) {
  if (!file) return;
  for (Stash* s : QList<Stash*>(mStashes)) {
    if (!Usable(s)) continue;
    if (file->isLocal()) {
      if (!s->isClientValid() || !Op::Map::IsMapped(file->path(), s->context())) continue;
    } else {
      const Ptr<Server> server = mServers.value(stashKey(s));
      // Two servers can hold the same depot path, so the object is compared and not the path;
      // otherwise the fstat would also go to a server where the path is another file.
      if (!server || server->findFile(file->path()).get() != file) continue;
    }
    if (FileManager* fm = s->fileManager()) fm->scheduleForFstat(file->qxPath());
  }
}

void ObjectCache::fstatLocalFiles(Directory* directory, const QStringList& files) {
  if (!directory || files.isEmpty()) return;
  for (Stash* s : QList<Stash*>(mStashes)) {
    if (!Usable(s) || !s->isClientValid()) continue;
    if (Op::Map::MapDirectoryLocalToDepot(directory->path(), s->context()).isEmpty()) continue;
    FileManager* fm = s->fileManager();
    if (!fm) continue;
    for (const QString& f : files) fm->scheduleForFstat(Op::QXPath::FromUnescapedPath(f));
  }
}

bool ObjectCache::canRemoveFile(File* file, qint64 now) {
  if (!file) return false;
  for (Stash* s : QList<Stash*>(mStashes)) {
    FileManager* fm = s->fileManager();
    const FileState* state = fm ? fm->fileStateFromKey(file->key()) : nullptr;
    if (!state) continue;
    if (state->openAction != Op::FileAction_None) return false;
    // A local file and its depot counterpart are kept or dropped together: a depot file still in
    // use keeps the local one, and the other way round.
    const QString twin = file->isLocal() ? state->depotPath : state->localPath;
    // The lookup holds one reference of its own.
    const Ptr<File> other = peekFile(s, twin);
    // Two references are the table's and the one in other; a third means that someone still uses
    // the counterpart.
    if (other && !other->clearObject(now, 2)) return false;
  }
  return true;
}

void ObjectCache::checkLocalFiles() {
  const qint64 now = Clock::Now();
  Sweep(mFiles, &mFileResumeKey, [this, now](const QString& key, const Ptr<FileSpec>& entry) {
    auto* file = static_cast<File*>(entry.get());
    // One reference is the table's own. The cheap test comes first, since canRemoveFile walks
    // every store. Returning true gives up the entry, and its local state goes in the same step,
    // so no file stays behind without its state.
    if (file && (!file->clearObject(now, 1) || !canRemoveFile(file, now))) return false;
    delete mLocalStates.take(key);
    return true;
  });
}

void ObjectCache::collectGarbage() {
  // The flag starts true, so files are swept in the first pass and folders in the second, each
  // about every two minutes.
  if (mCheckFilesNext)
    checkLocalFiles();
  else
    Server::CheckDirectories(mDirectories, &mDirectoryResumeKey);
  // The copied list holds a reference to each server, so none can vanish while it collects.
  for (const Ptr<Server>& s : QList<Ptr<Server>>(mServers.values())) s->collectGarbage();
  for (Stash* s : QList<Stash*>(mStashes))
    if (FileManager* fm = s->fileManager()) fm->collectGarbage();
  mTimer->start(CollectionIntervalMs);
  mCheckFilesNext = !mCheckFilesNext;
}

// Keys are compared as they are now, so stores with different port strings but one recorded key
// hear each other. The result is a list of its own, which a slot that registers a store cannot
// disturb.
QList<Stash*> ObjectCache::peers(Stash* origin) const {
  const QString key = stashKey(origin);
  QList<Stash*> out;
  for (Stash* s : mStashes)
    if (stashKey(s) == key) out.append(s);
  return out;
}

// The origin only supplies the key here and in the methods below: if it is not registered, its
// peers get the signal and it does not.
void ObjectCache::emitObjectUpdated(Stash* origin, Object* object) {
  for (Stash* s : peers(origin)) emit s->objectUpdated(object);
}

void ObjectCache::emitFileUpdated(Stash* origin, Stash::SignalStatus status, File* file) {
  for (Stash* s : peers(origin)) emit s->fileUpdated(status, file);
}

void ObjectCache::emitDirectoryUpdated(Stash* origin, Stash::SignalStatus status, Directory* directory,
                                       const Stash::UpdateData& data) {
  for (Stash* s : peers(origin)) emit s->directoryUpdated(status, directory, data);
}

void ObjectCache::emitRevisionUpdated(Stash* origin, Stash::SignalStatus status, FileRevision* revision) {
  for (Stash* s : peers(origin)) emit s->revisionUpdated(status, revision);
}

void ObjectCache::emitLabelUpdated(Stash* origin, const QString& label) {
  for (Stash* s : peers(origin)) emit s->labelUpdated(label);
}

void ObjectCache::emitFormUpdated(Stash* origin, Form* form, bool success) {
  for (Stash* s : peers(origin)) emit s->formUpdated(form, success);
}

void ObjectCache::emitFormSaved(Stash* origin, Form* form, bool success, const QString& newName) {
  for (Stash* s : peers(origin)) emit s->formSaved(form, success, newName);
}

void ObjectCache::emitFormDeleted(Stash* origin, Form* form) {
  for (Stash* s : peers(origin)) emit s->formDeleted(form);
}

void ObjectCache::emitChangeSubmitted(Stash* origin, PendingChange* change, const QString& text, bool success) {
  for (Stash* s : peers(origin)) emit s->changeSubmitted(change, text, success);
}

}  // namespace Obj
