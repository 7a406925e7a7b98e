// FileStrPtr: a read-only file whose content is a counted string in memory,
// so procedures that read files can be handed a text instead. The string is
// the caller's and must outlive the object; one thread at a time.

#ifndef QX_SUPPORT_FILESTRPTR_H
#define QX_SUPPORT_FILESTRPTR_H

#include "support/filesys.h"

class FileStrPtr : public FileSys {
 public:
  explicit FileStrPtr(const StrPtr* s) : str(s), position(0) {}

  // Opening for write fails (fatal); any open rewinds.
  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char*, int, Error*) override {}
  int Read(char* buf, int len, Error* e) override;
  void Close(Error*) override {}
  int Stat() override { return StatExists; }
  long long StatModTime() override { return 0; }
  void Truncate(Error*) override {}
  void Unlink(Error*) override {}
  void Rename(FileSys*, Error*) override {}
  void Chmod(FilePerm, Error*) override {}
  void ChmodTime(Error*) override {}
  long long GetSize() override { return str->Length(); }
  // The diff engine's reader goes back to lines it compares.
  void Seek(long long offset, Error* e) override;
  long long Tell() override { return position; }

  const StrPtr* Str() const { return str; }

 private:
  const StrPtr* str;
  unsigned int position;
};

#endif
