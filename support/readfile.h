// ReadFile reads a FileSys sequentially through one buffer and offers the
// block primitives (compare, search, copy, line-end translating copy) that
// the diff engine splits and compares files with. The FileSys is the
// caller's; the buffer (or, in the server, the read-only map of the whole
// file) is the reader's. One thread at a time.

#ifndef QX_SUPPORT_READFILE_H
#define QX_SUPPORT_READFILE_H

#include "support/error.h"
#include "support/filesys.h"

class ReadFile {
 public:
  ReadFile();
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  void Open(FileSys* f, Error* e);
  void Close();

  // Process-wide, set once at start-up: files whose bytes are read
  // untranslated, of 1 byte up to filesys.maxmap, are held whole instead
  // of read through a buffer: mapped, or read into memory when they are
  // small (a map and its removal cost more than reading them). The server
  // turns it on.
  static void MapFiles(bool on);

  // Refills the buffer; the bytes now in it, 0 at the end of the data.
  int Read();
  void Seek(long long pos);
  // The file offset of the next unread byte.
  long long Tell() const { return offset - (end - ptr); }
  // Whether nothing is left to read (may refill the buffer).
  bool Eof() { return ptr >= end && !Read(); }

  // The next byte, or -1 at the end; Peekc does not consume it.
  int Getc() {
    if (ptr >= end && !Read()) return -1;
    return static_cast<unsigned char>(*ptr++);
  }
  int Peekc() {
    if (ptr >= end && !Read()) return -1;
    return static_cast<unsigned char>(*ptr);
  }

  // Compares the next n bytes with other's; 0 when equal or when either
  // file ends first.
  int Memcmp(ReadFile* other, long long n);
  // Searches the next n bytes (-1: all) for c and stops on it; the number
  // of bytes passed over.
  long long Memchr(int c, long long n);
  // Copies up to and including the first c, at most n bytes.
  long long Memccpy(char* dst, int c, long long n);
  // Copies at most n bytes and at most *lines lines: up to and including
  // the *lines-th line feed. *lines becomes the line feeds copied.
  long long CopyLines(char* dst, long long n, int* lines);
  long long Memcpy(char* dst, long long n);
  // Copies at most count source bytes into at most room bytes, turning the
  // line ends of lineType into LF; the number of bytes written.
  long long Textcpy(char* dst, long long room, long long count, LineType lineType);

  char* ptr;
  char* base;  // null when there is no buffer
  char* end;
  long long size;
  long long offset;
  int mapped;  // 0 buffered, else the whole file (kMapped or kHeldWhole)
  long long mapLength;
  int bufSize;
  FileSys* file;
  Error error;

 private:
  enum { kMapped = 1, kHeldWhole = 2 };
  // Files up to this size are read whole rather than mapped.
  static constexpr long long kReadWholeMax = 256 * 1024;
  bool ReadWhole(FileSys* f);
  long long Avail() const { return end - ptr; }
  // Maps the open file whole; false leaves nothing changed.
  bool Map(FileSys* f);
};

#endif
