#include "desktop/obj/filemanager.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/sweep.h"
#include "desktop/op/context.h"

namespace Obj {

FileManager::FileManager(Stash* stash) : QObject(stash), mStash(stash) {}

FileManager::~FileManager() = default;

QString FileManager::keyOf(const QString& path) const {
  const bool serverCase = mStash && mStash->isServerCaseSenstive();
  if (Core::Path::IsDepotPath(path)) return serverCase ? path : path.toLower();
  const QString local = Platform::ConvertDriveLetter(path);
  return serverCase || ObjectCache::LocalFilesCaseSensitive() ? local : local.toLower();
}

Ptr<FileState> FileManager::fileState(const QString& path) {
  if (path.isEmpty()) return Ptr<FileState>();
  if (Core::Path::IsDepotPath(path)) Core::EscapedPath::CheckUnescaped(path, __FILE__, __LINE__);
  return fileStateFromKey(path, keyOf(path));
}

FileState* FileManager::fileStateFromKey(const QString& key) const { return states.value(key).get(); }

Ptr<FileState> FileManager::fileStateFromKey(const QString& path, const QString& key) {
  auto it = states.find(key);
  if (it == states.end()) it = states.insert(key, createFileState(path));
  return it.value();
}

Ptr<FileState> FileManager::createFileState(const QString& path) const {
  Ptr<FileState> s(new FileState);
  if (Core::Path::IsDepotPath(path)) {
    s->depotPath = path;
    return s;
  }
  s->localPath = path;
  s->disposition = Op::FileDisp_NotInDepot;
  Op::Context* c = mStash ? mStash->context() : nullptr;
  const LocalState* local = ObjectCache::Instance()->createLocalState(mStash, path);
  s->computeActions(mStash && mStash->isClientValid(), false,
                    c ? c->maximumPermission() : Op::MaxPermUnknown,
                    mStash ? mStash->serverVersion() : 0, local && local->size > 0 ? local->size : 0);
  return s;
}

void FileManager::configurationChanging(bool portChanged) {
  portChangedFlag = portChanged;
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (Core::Path::IsDepotPath(it.key())) continue;
    const FileState& old = *it.value();
    Ptr<FileState> fresh(new FileState);
    fresh->localPath = old.localPath;
    if (old.disposition == Op::FileDisp_NotInDepot) {
      fresh->disposition = old.disposition;
      fresh->actionMask = old.actionMask;
    }
    it.value() = fresh;
  }
}

void FileManager::collectGarbage() {
  Sweep(states, &resumeKey, [this](const QString& key, const Ptr<FileState>& s) {
    const QString path = Core::Path::IsDepotPath(key) ? s->depotPath : s->localPath;
    return !mStash || !ObjectCache::Instance()->peekFile(mStash, path);
  });
}

}  // namespace Obj
