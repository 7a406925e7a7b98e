// Test helper: a FileSys over a string in memory that counts its reads and
// can be told to fail a read, for the readers and the diff engine.

#ifndef QX_TESTS_SUPPORT_MEMFILE_H
#define QX_TESTS_SUPPORT_MEMFILE_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/error.h"
#include "support/filesys.h"

class MemFile : public FileSys {
 public:
  explicit MemFile(std::string bytes) : data(std::move(bytes)) { type = FileBinary; }

  void Open(FileOpenMode, Error* e) override {
    if (failOpen) {
      errno = ENOENT;
      e->Sys("open", "memfile");
      return;
    }
    pos = 0;
  }
  void Write(const char*, int, Error*) override {}
  int Read(char* buf, int len, Error* e) override {
    ++reads;
    if (failAfter >= 0 && reads > failAfter) {
      errno = EIO;
      e->Sys("read", "memfile");
      return -1;
    }
    size_t n = std::min<size_t>(len, data.size() - std::min(pos, data.size()));
    std::memcpy(buf, data.data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void Close(Error*) override {}
  int Stat() override { return StatExists; }
  long long StatModTime() override { return 0; }
  void Truncate(Error*) override {}
  void Unlink(Error*) override {}
  void Rename(FileSys*, Error*) override {}
  void Chmod(FilePerm, Error*) override {}
  void ChmodTime(Error*) override {}
  long long GetSize() override { return static_cast<long long>(data.size()); }
  void Seek(long long p, Error*) override { pos = static_cast<size_t>(p); }
  long long Tell() override { return static_cast<long long>(pos); }

  std::string data;
  size_t pos = 0;
  int reads = 0;
  int failAfter = -1;  // reads that succeed before every later one fails
  bool failOpen = false;
};

#endif
