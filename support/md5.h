// MD5: the RFC 1321 message digest, computed incrementally; its text form is
// 32 upper-case hexadecimal digits. The object owns no memory beyond itself
// and is used by one thread at a time.

#ifndef QX_SUPPORT_MD5_H
#define QX_SUPPORT_MD5_H

#include <cstdint>

class StrPtr;
class StrBuf;

class MD5 {
 public:
  static const int kBlockSize = 64;
  static const int kDigestSize = 16;

  MD5();

  void Update(const StrPtr& data);
  void Update(const char* data, int len);
  // Completes the message; the object is spent afterwards.
  void Final(unsigned char digest[kDigestSize]);
  // Clears the buffer and writes the digest as text.
  void Final(StrBuf& digest);

  // One compression step over the selected block.
  void Transform();

 private:
  enum Source { kInput, kPending, kFinal };

  std::uint32_t bitsLow, bitsHigh;
  std::uint32_t state[4];
  unsigned char finalBlock[kBlockSize];
  unsigned char pending[kBlockSize];
  const unsigned char* input;
  int pendingCount;
  Source source;
};

#endif
