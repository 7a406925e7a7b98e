// FileIOApple: a file with Mac parts (Finder information, comment, resource
// fork) read and written as one AppleSingle-style stream. This portable
// form keeps the data fork in the file itself and the other entries, as an
// AppleDouble stream, in a header file beside it named "%" + the file's
// name. The object owns its two plain file objects and, while open, its
// splitter or combiner. One thread at a time.

#ifndef QX_SUPPORT_FILEIOAPPLE_H
#define QX_SUPPORT_FILEIOAPPLE_H

#include "support/fileio.h"

class AppleFork;
class AppleForkCombine;
class AppleForkSplit;

class FileIOApple : public FileIO {
 public:
  FileIOApple();
  ~FileIOApple() override;

  void Set(const StrPtr& name) override;
  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  int Stat() override;
  long long StatModTime() override;
  void Truncate(Error* e) override;
  void Unlink(Error* e) override;
  void Rename(FileSys* target, Error* e) override;
  void Chmod(FilePerm perm, Error* e) override;
  using FileIO::ChmodTime;
  void ChmodTime(Error* e) override;
  // Holds only when it holds for the data file and the header file.
  bool HasOnlyPerm(FilePerm perm) override;

  // Whether the file exists and carries a non-empty resource fork.
  bool HasResourceFork();

  // The header file's path for a file path: "%" before the last component.
  static void HeaderPath(const StrPtr& path, StrBuf& out);

 private:
  void Release();

  FileSys* dataFile;    // owned, on the path itself
  FileSys* headerFile;  // owned, on the header path
  AppleForkSplit* split;
  AppleForkCombine* combine;
  AppleFork* dataFork;  // write mode: entry 1 into dataFile
  bool isOpen;
};

#endif
