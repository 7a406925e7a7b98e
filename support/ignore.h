// Ignore: the ignore-file rules that add and reconcile use to skip local
// files. The patterns of every ignore file from a path's directory up to
// the root are cached for the directory last asked about. Owns its pattern
// list. One thread at a time.

#ifndef QX_SUPPORT_IGNORE_H
#define QX_SUPPORT_IGNORE_H

#include "support/strbuf.h"

class StrArray;

class Ignore {
 public:
  Ignore();
  ~Ignore();
  Ignore(const Ignore&) = delete;
  Ignore& operator=(const Ignore&) = delete;

  // Whether the local path is to be skipped; the name "unset" turns the
  // check off.
  bool Reject(const StrPtr& path, const StrPtr& ignoreName);
  // The path against the list last built.
  bool RejectCheck(const StrPtr& path);

  // Appends the patterns of one ignore-file line found in dir.
  static void Insert(StrArray* list, const StrPtr& line, const StrPtr& dir);

 private:
  StrArray* patterns;
  StrBuf cachedDir;
};

#endif
