// Compressed files. FileIOGzip keeps gzip data on disk and plain data in
// memory (compresses on write, uncompresses on read); FileIOGunzip is the
// inverse: gzip data in memory, the plain file on disk. Each owns its Gzip
// (for one open) and one buffer of FileSys::BufferSize() bytes. One thread
// at a time.

#ifndef QX_SUPPORT_FILEIOGZIP_H
#define QX_SUPPORT_FILEIOGZIP_H

#include "support/fileio.h"

class Gzip;

// The stream and buffer both directions share; a fresh stream per open.
class FileIOGzipStream : public FileIOBinary {
 public:
  FileIOGzipStream();
  ~FileIOGzipStream() override;

  void Open(FileOpenMode mode, Error* e) override;

 protected:
  // Frees the stream before the file closes.
  void EndStream(Error* e);

  Gzip* gzip;
  char* zbuf;
  int zsize;
};

class FileIOGzip : public FileIOGzipStream {
 public:
  // Closes through this class so the stream is ended first.
  ~FileIOGzip() override { Cleanup(); }

  // A null buf ends the stream.
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
};

class FileIOGunzip : public FileIOGzipStream {
 public:
  ~FileIOGunzip() override { Cleanup(); }

  // Takes gzip bytes and writes them uncompressed.
  void Write(const char* buf, int len, Error* e) override;
  // Delivers the file compressed.
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
};

#endif
