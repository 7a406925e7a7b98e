// LbrKeyed: an archive wrapper that expands keywords ($Name$, $Name: ...$)
// in the bytes passing through it, on Read and on Write alike, asking a
// keyword dictionary for each name; a name the dictionary does not know
// passes unchanged, and a candidate never spans a line feed. Owns the
// wrapped archive and the dictionary. The content streams through one
// buffer of lbr.bufsize bytes; only a candidate is collected. One thread.

#ifndef QX_SERVER_LBR_LBRKEYED_H
#define QX_SERVER_LBR_LBRKEYED_H

#include "server/lbr/lbr.h"

class LbrKeyed : public Lbr {
 public:
  // keywords may be null: nothing is then expanded.
  LbrKeyed(Lbr* inner, StrDict* keywords);
  ~LbrKeyed() override;

  void Open(int mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  void ModTime(long long t) override { inner->ModTime(t); }
  void Checkin(Error* e) override { inner->Checkin(e); }
  long long ModTime(Error* e) override { return inner->ModTime(e); }
  void Delete(Error* e) override { inner->Delete(e); }
  void CheckWhole() override { inner->CheckWhole(); }

 private:
  enum State { kCopying = 0, kCollecting = 1, kEmitting = 2 };

  // One step of the expansion over the input and output windows.
  void Expand();
  // Writes the filled part of the internal buffer to the inner archive.
  void FlushOutput(Error* e);

  Lbr* inner;
  int mode;
  StrDict* keywords;
  int state;
  int emitPosition;
  int inputEnded;  // reading: the inner archive has no more bytes
  const char* inputStart;
  const char* inputEnd;
  char* outputStart;
  char* outputEnd;
  StrBuf keyword;  // the text after an opening "$"
  StrBuf name;
  char* buffer;
  int bufferSize;
};

#endif
