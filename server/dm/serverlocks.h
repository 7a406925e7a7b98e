// ServerLocks: the server-wide locks of one connection - advisory file locks
// on small files under the server's lock directory, one per kind and name
// ("clients" and a workspace name, "meta" and "db"), for work that spans
// several table lock sets. Owns the held locks and their open files, and
// releases them all when destroyed. One thread.

#ifndef QX_SERVER_DM_SERVERLOCKS_H
#define QX_SERVER_DM_SERVERLOCKS_H

#include "support/strbuf.h"

class DmServer;
class Error;

class ServerLocks {
 public:
  explicit ServerLocks(const DmServer* settings);
  ~ServerLocks();
  ServerLocks(const ServerLocks&) = delete;
  ServerLocks& operator=(const ServerLocks&) = delete;

  // Waits until granted. A kind and name already held, in either mode,
  // is left as it is.
  void Lock(const StrPtr& kind, const StrPtr& name, int exclusive, Error* e);
  // As Lock, but false at once, e untouched, when another holds it in a
  // mode that excludes this one. True when granted, or already held.
  bool TryLock(const StrPtr& kind, const StrPtr& name, int exclusive, Error* e);
  // Unlocking what is not held is a fatal error.
  void Unlock(const StrPtr& kind, const StrPtr& name, Error* e);
  void LockMetaDb(Error* e);
  void LockMetaDbShared(Error* e);
  void UnlockMetaDb(Error* e);
  // Most recent first; failures are not reported.
  void UnlockAll(Error* e);

  // The lock file of a kind and name, for tests and diagnostics.
  void LockPath(const StrPtr& kind, const StrPtr& name, StrBuf& path) const;
  int HeldCount() const;
  // False when the server runs without them (every lock is granted).
  bool Enabled() const { return !disabled; }

 private:
  struct Held;
  Held* Find(const StrPtr& kind, const StrBuf& escaped) const;
  bool Take(const StrPtr& kind, const StrPtr& name, int exclusive, bool wait, Error* e);
  static void Escape(const StrPtr& name, StrBuf& out);
  void Free(Held* h);

  Held* head;
  StrBuf dir;
  bool disabled;
};

#endif
