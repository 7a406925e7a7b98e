// FileIOBuffer: text files read and written through one buffer of
// FileSys::BufferSize() bytes, translating the line ends on disk to and from
// LF. FileIOAppend: append-only logs that several processes write at once,
// each write under an exclusive lock, reopening the path after a rotation.
// Each object owns its buffer; one thread at a time.

#ifndef QX_SUPPORT_FILEIOBUFFER_H
#define QX_SUPPORT_FILEIOBUFFER_H

#include "support/fileio.h"

class FileIOBuffer : public FileIOBinary {
 public:
  explicit FileIOBuffer(LineType lineType);
  // Writes what is still buffered, then closes.
  ~FileIOBuffer() override;

  // Resizes the buffer; ignored while the file is open.
  void SetBufferSize(unsigned long size) override;
  void Open(FileOpenMode mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  void Seek(long long offset, Error* e) override;
  long long Tell() override;
  int ReadLine(StrBuf* buf, Error* e) override;

  // The raw I/O under the translation; subclasses that convert character
  // sets replace them.
  virtual void FlushBuffer(Error* e);
  virtual int FillBuffer(Error* e);

  LineType GetLineType() const { return lineType; }

 protected:
  char* ptr;     // next unread byte
  int avail;     // unread bytes in the buffer
  int snd;       // bytes waiting to be written
  LineType lineType;
  StrFixed buffer;
};

// The bytes of one append, handed over piece by piece, for text too large
// to hold in memory at once.
class FileAppendSource {
 public:
  virtual ~FileAppendSource() {}
  // Points at the next piece and gives its length: 0 once everything was
  // given, -1 with e set on a failure.
  virtual int Next(const char** piece, Error* e) = 0;
};

// A source of one piece already in memory; borrows it.
class FileAppendPiece : public FileAppendSource {
 public:
  FileAppendPiece(const char* p, int n) : text(p), length(n) {}
  int Next(const char** piece, Error*) override {
    *piece = text;
    const int n = length;
    length = 0;
    return n;
  }

 private:
  const char* text;
  int length;
};

class FileIOAppend : public FileIOBuffer {
 public:
  FileIOAppend() : FileIOBuffer(LineLf) {}
  ~FileIOAppend() override;

  void Open(FileOpenMode mode, Error* e) override;
  // Applies perms only to the log still at the path: a handle opened
  // before a rotation must not make the rotated file writable again.
  void Close(Error* e) override;
  // One locked, unbuffered append per call; a failed one is cut off again.
  void Write(const char* buf, int len, Error* e) override;
  // The same for everything the source gives, under one lock: a failed
  // piece, or a source that fails, cuts the whole append off again.
  void WriteFrom(FileAppendSource* source, Error* e);
  // Rotates the log onto the target, which is left read-only.
  void Rename(FileSys* target, Error* e) override;
  long long GetSize() override;
  // Where the next append begins as no append is under way: the end of the
  // log now at the path (one rotated away is followed first), less what
  // CutTornLines would cut, and that file's inode. False with e set when
  // they cannot be read.
  bool NextAppendAt(long long* at, unsigned long long* inode, Error* e);

  // Whether a line (without its newline) ends a block of lines that are
  // appended together.
  typedef bool (*BlockEnd)(const char* line, int length);
  // For files of whole lines only (journals): what a writer killed halfway,
  // or whose failed append could not be cut off, left after the last line
  // that ends a block (isEnd; the last whole line when null) is cut off
  // before the next append, so a part of a block never ends up in the
  // middle of the file.
  void CutTornLines(BlockEnd isEnd = nullptr) {
    cutTorn = true;
    blockEnd = isEnd;
  }
  // The end of the last whole block of the file between from and size: of
  // the last line that isEnd takes (null: any line); from when there is
  // none (whole lines that no block end follows are no block); -1 when the
  // file cannot be read.
  static long long WholeBlocksEnd(int fd, long long from, long long size, BlockEnd isEnd);
  // The next append first cuts the file back to offset when it is longer:
  // for a writer that knows what lies past it is a part of the very text
  // it appends, and that no one else writes meanwhile.
  void CutBackTo(long long offset) { cutBack = offset; }
  // Once after an append that cut a torn line: where the line began and
  // how many bytes of it were cut. The caller says what that means.
  bool TakeTornCut(long long* at, long long* bytes) {
    if (tornBytes <= 0) return false;
    *at = tornAt;
    *bytes = tornBytes;
    tornBytes = 0;
    return true;
  }

  // Once after an append that failed: whether what it wrote could not be
  // cut back off the file (so it is there, whole or in part).
  bool TakeCutFailed() {
    const bool failed = cutFailed;
    cutFailed = false;
    return failed;
  }

  // Reopens of a rotated log one Write makes before it gives up.
  static const int kWriteAttempts = 9;
  // Cut-backs of a failed append tried before the next append is left to.
  static const int kCutAttempts = 3;

 private:
  // Under the write lock: the size of the file once its torn line is gone.
  bool CutTornLine(long long* size, Error* e);
  // Under the lock, with the descriptor's status: whether it is still the
  // writable log at the path, or one rotated away (read-only, or another
  // file, or none, at the path now).
  bool IsCurrent(const struct stat& held) const;

  bool cutTorn = false;
  BlockEnd blockEnd = nullptr;
  long long tornAt = 0;
  long long cutBack = -1;
  long long tornBytes = 0;
  bool cutFailed = false;
  // The file's size after this object's last whole append: while it is
  // still that size, no one has written since and there is nothing to cut.
  long long wholeEnd = -1;
};

#endif
