// Prefs: string preferences of one domain, kept in a user store (the
// current user, any host) and a system store (any user, this host). Each
// store is a file of key=value lines, read afresh on every lookup and
// rewritten whole through a temporary file and a rename under a lock, so a
// reader never sees half a file and two writers never lose each other's
// keys. Stateless apart from the test locations; any thread may call it.

#ifndef QX_SUPPORT_PREFS_H
#define QX_SUPPORT_PREFS_H

#include "support/strbuf.h"

class Prefs {
 public:
  enum Scope { UserScope = 0, SystemScope = 1 };

  // The file that holds the domain's store; false when the scope has no
  // place (a user without a home directory).
  static bool StorePath(Scope scope, const char* domain, StrBuf& path);

  // Whether the scope can be used at all.
  static bool Available(Scope scope);

  // The value stored under key; false when the store lacks it.
  static bool Get(Scope scope, const char* domain, const StrPtr& key, StrBuf& value);

  // Stores value under key; a null or empty value removes the key. False,
  // with errno set, when the store could not be rewritten.
  static bool Set(Scope scope, const char* domain, const StrPtr& key, const char* value);

  // Replaces a scope's directory (null: back to the default); for tests.
  static void SetLocation(Scope scope, const char* dir);
};

#endif
