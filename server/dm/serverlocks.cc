/*
 * Takes named locks as locks on files below one folder. Each lock held is a node in a linked list
 * that keeps its file open, since the lock belongs to the open descriptor; unlocking looks the
 * node up, releases the lock and closes the file. The escaped name serves both as the file's name
 * and as the key in the list. With locking disabled, taking a lock succeeds at once and nothing is
 * recorded.
 */
#include "server/dm/serverlocks.h"

#include <errno.h>

#include "server/dm/dmserver.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/lockfile.h"
#include "support/msgdm.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

const char kDefaultDir[] = "server.locks";
const char kDisabled[] = "disabled";
// Written into a lock file under an exclusive lock; never read.
const char kLockText[] = "Vostrell lockfile";
// Characters of a name that may not stand in a file name as they are.
const char kEscaped[] = "%/[]:|<>+;=.?\"\\";

bool Traced() { return qxdebug.Level(DT_DB) >= 2; }

}  // namespace

struct ServerLocks::Held {
  StrBuf kind;
  StrBuf escaped;
  StrBuf path;
  // Owned by the node and open for as long as the lock is held.
  FileSys* file = nullptr;
  Held* next = nullptr;
  Held* prev = nullptr;
};

ServerLocks::ServerLocks(const DmServer* settings) : head(nullptr), disabled(false) {
  const StrBuf& d = settings->LockDir();
  disabled = d == kDisabled;
  if (d.Length()) dir = d;
  else dir = kDefaultDir;
}

ServerLocks::~ServerLocks() {
  Error e;
  UnlockAll(&e);
}

void ServerLocks::Escape(const StrPtr& name, StrBuf& out) {
  StrBuf masked;
  StrOps::MaskNonPrintable(name, masked);
  StrOps::WildToStr(masked, out, kEscaped);
}

void ServerLocks::LockPath(const StrPtr& kind, const StrPtr& name, StrBuf& path) const {
  StrBuf escaped;
  Escape(name, escaped);
  path.Clear();
  path << dir << "/" << kind << "/";
  int buckets = qxtunable.Get(TUN_SPEC_HASHBUCKETS);
  // Spreads the files over folders by the sum of the name's bytes: with 64 buckets "db" is 100 +
  // 98 = 198, which gives "6,d/db". Processes have to agree on the number of buckets, or they
  // would lock different files for one name.
  if (buckets > 0) {
    int sum = 0;
    // The cast fixes the sign of bytes above 127, so platforms that differ on plain char still
    // choose the same folder.
    for (int i = 0; i < escaped.Length(); ++i) sum += static_cast<signed char>(escaped.Text()[i]);
    path << sum % buckets << ",d/";
  }
  path << escaped;
}

ServerLocks::Held* ServerLocks::Find(const StrPtr& kind, const StrBuf& escaped) const {
  for (Held* h = head; h; h = h->next)
    if (h->kind == kind && h->escaped == escaped) return h;
  return nullptr;
}

int ServerLocks::HeldCount() const {
  int n = 0;
  for (Held* h = head; h; h = h->next) ++n;
  return n;
}

void ServerLocks::Lock(const StrPtr& kind, const StrPtr& name, int exclusive, Error* e) {
  Take(kind, name, exclusive, true, e);
}

bool ServerLocks::TryLock(const StrPtr& kind, const StrPtr& name, int exclusive, Error* e) {
  return Take(kind, name, exclusive, false, e);
}

bool ServerLocks::Take(const StrPtr& kind, const StrPtr& name, int exclusive, bool wait,
                       Error* e) {
  if (disabled) return true;
  StrBuf escaped;
  Escape(name, escaped);
  // Locks are not counted and keep their first mode: asking again for a held name succeeds, a
  // shared lock stays shared, and a single Unlock ends it.
  if (Find(kind, escaped)) return true;

  StrBuf path;
  LockPath(kind, name, path);
  // The names are workspace and user names: the folders are the owner's alone.
  FileSys* f = FileSys::Create(FileBinary | FileModPrivate);
  f->Set(path);
  f->perms = PermReadWrite;
  // A missing file is created first, because a shared lock opens it for reading only.
  if (!(f->Stat() & StatExists)) {
    f->MkDir(path, e);
    if (!e->Test()) f->Open(OpenWrite, e);
    if (!e->Test()) f->Close(e);
  }
  if (!e->Test()) {
    if (exclusive) {
      f->Chmod(PermReadWrite, e);
      if (!e->Test()) f->Open(OpenWrite, e);
      if (!e->Test()) f->Write(kLockText, sizeof kLockText - 1, e);
    } else {
      f->Open(OpenRead, e);
    }
  }
  if (e->Test()) {
    Error ignored;
    f->Close(&ignored);
    delete f;
    return false;
  }
  const int op = wait ? (exclusive ? LockExclusive : LockShared)
                      : (exclusive ? LockExclusiveNoWait : LockSharedNoWait);
  if (lockFile(f->GetFd(), op) < 0) {
    // Without waiting, a lock held elsewhere is an answer and not an error: the result is false
    // and e stays clear. errno is looked at before Close can change it.
    if (wait || errno != EWOULDBLOCK) e->Sys("lock", path);
    Error ignored;
    f->Close(&ignored);
    delete f;
    return false;
  }

  Held* h = new Held;
  h->kind = kind;
  h->escaped = escaped;
  h->path = path;
  h->file = f;
  h->next = head;
  if (head) head->prev = h;
  head = h;
  if (Traced()) qxdebug.printf("ServerLocks: locked (%s) %s\n", exclusive ? "EX" : "SH", path.Text());
  return true;
}

// Callers release the lock first. The file stays on disk, since removing it could leave one
// process locking the old file and another a new one of the same name.
void ServerLocks::Free(Held* h) {
  Error ignored;
  h->file->Close(&ignored);
  delete h->file;
  if (h->prev) h->prev->next = h->next;
  else head = h->next;
  if (h->next) h->next->prev = h->prev;
  delete h;
}

void ServerLocks::Unlock(const StrPtr& kind, const StrPtr& name, Error* e) {
  if (disabled) return;
  StrBuf escaped;
  Escape(name, escaped);
  Held* h = Find(kind, escaped);
  if (!h) {
    e->Set(MsgDm::NoSuchResource) << kind << escaped;
    return;
  }
  // A failed unlock is reported, but the node is freed and its file closed all the same.
  if (lockFile(h->file->GetFd(), LockUnlock) < 0) e->Sys("unlock", h->path);
  else if (Traced()) qxdebug.printf("ServerLocks: unlocked %s\n", h->path.Text());
  Free(h);
}

void ServerLocks::LockMetaDb(Error* e) { Lock(StrRef("meta"), StrRef("db"), 1, e); }
void ServerLocks::LockMetaDbShared(Error* e) { Lock(StrRef("meta"), StrRef("db"), 0, e); }
void ServerLocks::UnlockMetaDb(Error* e) { Unlock(StrRef("meta"), StrRef("db"), e); }

void ServerLocks::UnlockAll(Error*) {
  while (head) {
    if (lockFile(head->file->GetFd(), LockUnlock) == 0 && Traced())
      qxdebug.printf("ServerLocks: unlocked %s\n", head->path.Text());
    // Moves head on to the next node, which is what ends the loop.
    Free(head);
  }
}
