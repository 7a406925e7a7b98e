/*
 * Copies bytes of the string from position, which Read moves on and Open and Seek set.
 */
#include "support/filestrptr.h"

#include <cstring>

#include "support/error.h"
#include "support/msgsupp.h"

void FileStrPtr::Open(FileOpenMode m, Error* e) {
  position = 0;
  if (m == OpenWrite) e->Set(MsgSupp::FileStrPtrWrite);
}

int FileStrPtr::Read(char* buf, int len, Error*) {
  unsigned int total = static_cast<unsigned int>(str->Length());
  if (len <= 0 || position >= total) return 0;
  unsigned int n = total - position;
  if (n > static_cast<unsigned int>(len)) n = static_cast<unsigned int>(len);
  std::memcpy(buf, str->Text() + position, n);
  position += n;
  return static_cast<int>(n);
}

void FileStrPtr::Seek(long long offset, Error*) {
  long long total = str->Length();
  // Clamped to the string: with 10 bytes, offset -3 gives 0 and 25 gives 10, where Read returns 0.
  position = static_cast<unsigned int>(offset < 0 ? 0 : offset > total ? total : offset);
}
