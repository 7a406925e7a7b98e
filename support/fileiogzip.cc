/*
 * Passes file data through a gzip stream, compressing or uncompressing on the way, with zbuf
 * holding the bytes of the disk side. The stream works on two windows: is to ie is input not yet
 * taken, os to oe is output space still free. Writing uses zbuf as the output window, reading as
 * the input window. Open makes the stream and EndStream frees it, so without an open file Write
 * does nothing and Read gives 0.
 */
#include "support/fileiogzip.h"

#include "support/error.h"
#include "support/gzip.h"

namespace {

// Not in the catalogue: built where it is raised.
const ErrorId kUnexpectedEof = {ErrorCode(E_FAILED, 0, GenericNone, 0, 0),
                                "Unexpected end of file"};

// A fresh stream whose input window is empty and whose output is all of
// the buffer.
Gzip* NewStream(char* zbuf, int zsize) {
  Gzip* g = new Gzip;
  // The empty window is set to a non-null address because FileIOGunzip::Read takes a null is to
  // mean that the file has ended.
  g->is = g->ie = zbuf;
  g->os = zbuf;
  g->oe = zbuf + zsize;
  return g;
}

}  // namespace

FileIOGzipStream::FileIOGzipStream() : gzip(nullptr), zsize(FileSys::BufferSize()) {
  if (zsize <= 0) zsize = 4096;
  zbuf = new char[zsize];
}

FileIOGzipStream::~FileIOGzipStream() {
  Cleanup();
  delete gzip;
  delete[] zbuf;
}

void FileIOGzipStream::Open(FileOpenMode m, Error* e) {
  delete gzip;
  gzip = NewStream(zbuf, zsize);
  FileIOBinary::Open(m, e);
  if (e->Test()) {
    delete gzip;
    gzip = nullptr;
  }
}

void FileIOGzipStream::EndStream(Error* e) {
  delete gzip;
  gzip = nullptr;
  FileIOBinary::Close(e);
}

void FileIOGzip::Write(const char* buf, int len, Error* e) {
  if (!gzip || (buf && len <= 0)) return;
  gzip->is = buf;
  gzip->ie = buf ? buf + len : nullptr;
  for (;;) {
    // A full zbuf is emptied before the stream runs, so Compress has room for output. With a null
    // buf the last test below cannot end the loop: it goes on until Compress returns false or an
    // error is set.
    if (gzip->os == gzip->oe) {
      FileIOBinary::Write(zbuf, zsize, e);
      gzip->os = zbuf;
    }
    if (e->Test()) return;
    if (!gzip->Compress(e)) return;
    if (gzip->is && gzip->is == gzip->ie) return;
  }
}

int FileIOGzip::Read(char* buf, int len, Error* e) {
  if (!gzip || len <= 0) return 0;
  gzip->os = buf;
  gzip->oe = buf + len;
  while (!gzip->Finished()) {
    if (gzip->is == gzip->ie) {
      const int n = FileIOBinary::Read(zbuf, zsize, e);
      // The file ended before the stream did, so the data is cut short: an error, not a normal
      // end.
      if (n == 0) e->Set(kUnexpectedEof);
      if (n <= 0 || e->Test()) break;
      gzip->is = zbuf;
      gzip->ie = zbuf + n;
    }
    if (!gzip->Uncompress(e) || gzip->os == gzip->oe) break;
  }
  if (e->Test()) return -1;
  return static_cast<int>(gzip->os - buf);
}

void FileIOGzip::Close(Error* e) {
  if (gzip && mode == OpenWrite && fd >= 0) {
    Write(nullptr, 0, e);
    // Write only puts out full buffers. With a zsize of 4096 and 5000 compressed bytes, 4096 are
    // written there and the last 904 here.
    if (!e->Test() && gzip->os > zbuf) FileIOBinary::Write(zbuf, static_cast<int>(gzip->os - zbuf), e);
  }
  EndStream(e);
}

void FileIOGunzip::Write(const char* buf, int len, Error* e) {
  if (!gzip || !buf || len <= 0) return;
  gzip->is = buf;
  gzip->ie = buf + len;
  for (;;) {
    if (gzip->os == gzip->oe) {
      FileIOBinary::Write(zbuf, zsize, e);
      gzip->os = zbuf;
    }
    if (e->Test()) return;
    if (!gzip->Uncompress(e) || gzip->is == gzip->ie) return;
  }
}

int FileIOGunzip::Read(char* buf, int len, Error* e) {
  if (!gzip || len <= 0) return 0;
  gzip->os = buf;
  gzip->oe = buf + len;
  for (;;) {
    // Once the file has ended both pointers are null, which tells Compress to finish and keeps
    // this branch from reading again.
    if (gzip->is && gzip->is == gzip->ie) {
      const int n = FileIOBinary::Read(zbuf, zsize, e);
      if (n < 0 || e->Test()) break;
      if (n == 0) {
        gzip->is = gzip->ie = nullptr;
      } else {
        gzip->is = zbuf;
        gzip->ie = zbuf + n;
      }
    }
    if (!gzip->Compress(e) || gzip->os == gzip->oe) break;
  }
  if (e->Test()) return -1;
  return static_cast<int>(gzip->os - buf);
}

void FileIOGunzip::Close(Error* e) {
  if (gzip && mode == OpenWrite && fd >= 0) {
    if (gzip->os > zbuf) FileIOBinary::Write(zbuf, static_cast<int>(gzip->os - zbuf), e);
    // A stream cut short would otherwise leave a truncated file unreported.
    if (!e->Test() && !gzip->Finished()) e->Set(kUnexpectedEof);
  }
  EndStream(e);
}
