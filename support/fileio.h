// The POSIX file classes behind FileSys: FileIO (status, times, permissions,
// truncation, removal, renaming), FileIOBinary (raw bytes through one
// descriptor), FileIOSymlink (a link's target as the content) and
// FileIOEmpty (content known to be empty). Objects own their descriptor and
// close it, deleting a temporary file, when destroyed. One thread at a time.

#ifndef QX_SUPPORT_FILEIO_H
#define QX_SUPPORT_FILEIO_H

#include <sys/stat.h>

#include "support/filesys.h"

// The process umask, read once by the first FileIO (-1 until then); every
// later permission change masks with it.
extern int global_umask;

// Writes all n bytes to the descriptor, going on after short writes and
// interrupts; false on a failure (errno tells which). name: the file, for
// the tests' fault point (support/iofault.h).
bool FdWriteAll(int fd, const char* p, size_t n, const char* name = nullptr);
// Makes the descriptor's data (with metadata: all it holds) durable, again
// after interrupts; false on a failure (errno tells which).
bool FdSync(int fd, bool metadata = false, const char* name = nullptr);

class FileIO : public FileSys {
 public:
  FileIO();

  int Stat() override;
  long long StatModTime() override;
  void Truncate(Error* e) override;
  void Unlink(Error* e) override;
  void Rename(FileSys* target, Error* e) override;
  void Chmod(FilePerm perm, Error* e) override;
  void ChmodTime(Error* e) override;
  // Sets access and modification time to a server-central time.
  virtual void ChmodTime(long long modTime, Error* e);
  bool HasOnlyPerm(FilePerm perm) override;
  int GetOwner() override;

  // The mode bits Chmod gives a permission, before the umask.
  static int PermBits(FilePerm perm, bool exec);
  // The mode Chmod gives this file for a permission.
  int ModeBits(FilePerm perm) const;
};

class FileIOBinary : public FileIO {
 public:
  // One row per FileOpenMode: the word of a failure, the open flags, the
  // flags of append-only logs, and the descriptor the path "-" stands for.
  struct OpenMode {
    const char* modeName;
    int bflags;
    int aflags;
    int standard;
  };
  static const OpenMode openModes[2];

  FileIOBinary() : fd(-1), tell(0), isStdStream(false) {}
  ~FileIOBinary() override;

  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  bool MakeUnnamedTemp(const char* file) override;
  void Rename(FileSys* target, Error* e) override;
  bool PlacedState(struct stat* st) override;
  int GetFd() override { return fd; }
  long long GetSize() override;
  void Seek(long long offset, Error* e) override;
  long long Tell() override { return tell; }

 protected:
  // Takes the standard descriptor of the mode for the path "-"; returns
  // whether it did.
  bool OpenStandard(FileOpenMode mode);
  // The mode a file opened for write is created with; adds to flags what
  // the type asks of such an open.
  int CreateMode(FileOpenMode mode, int& flags) const;

  int fd;
  long long tell;
  // The descriptor is standard input or output, which Close leaves open.
  bool isStdStream;
  // Made by MakeUnnamedTemp: Close keeps the descriptor (as the reserved
  // one) for Rename to link in.
  bool unnamed = false;
  // What PlacedState gives, when placedKnown.
  bool placedKnown = false;
  struct stat placedSt {};
};

class FileIOSymlink : public FileIO {
 public:
  FileIOSymlink() : offset(0) {}
  ~FileIOSymlink() override;

  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  // Creates the link from what was written, up to its first LF.
  void Close(Error* e) override;
  long long StatModTime() override;
  void Truncate(Error*) override {}
  void Chmod(FilePerm, Error*) override {}
  using FileIO::ChmodTime;
  void ChmodTime(long long, Error*) override {}

 private:
  StrBuf value;
  int offset;
};

class FileIOEmpty : public FileSys {
 public:
  void Open(FileOpenMode, Error*) override {}
  void Write(const char*, int, Error*) override {}
  int Read(char*, int, Error*) override { return 0; }
  void Close(Error*) override {}
  int Stat() override { return StatEmpty; }
  long long StatModTime() override { return 0; }
  void Truncate(Error*) override {}
  void Unlink(Error*) override {}
  void Rename(FileSys*, Error*) override {}
  void Chmod(FilePerm, Error*) override {}
  void ChmodTime(Error*) override {}
  virtual void ChmodTime(long long, Error*) {}
  void Seek(long long, Error*) override {}
};

#endif
