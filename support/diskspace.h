// DiskSpace: the size, use and type of the file system holding a file, for
// the server's free-space checks and its disk-space report; SizeText: the
// short text ("500MB", "2GB", "1TB") of a byte count. Plain values that own
// their texts; one thread at a time per object.

#ifndef QX_SUPPORT_DISKSPACE_H
#define QX_SUPPORT_DISKSPACE_H

#include <cstdint>

#include "support/strbuf.h"

class Error;
class FileSys;

class DiskSpace {
 public:
  DiskSpace();
  ~DiskSpace();

  // Fills the record for the file system holding the directory of the file
  // object's path (a bare name means the current directory). Fields filled
  // before a failure keep their values.
  void Get(FileSys* f, Error* e);

  std::uint32_t blockSize;  // the file system's fragment size
  std::uint32_t zero;
  std::int64_t totalBytes;
  std::int64_t usedBytes;
  std::int64_t freeBytes;  // available to unprivileged users
  int pctUsed;             // truncated; 100 when the total is 0
  StrBuf fsType;           // "unknown" until the query names it
};

class SizeText : public StrPtr {
 public:
  explicit SizeText(std::int64_t bytes);
  SizeText(const SizeText&) = delete;
  SizeText& operator=(const SizeText&) = delete;

 private:
  char buf[48];
};

#endif
