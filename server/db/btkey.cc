/*
 * Carries key and data bytes into and out of the tree in holders of four kinds: a plain carrier,
 * an 8-byte reference, a 32-bit number and a bytewise ordered key. Bytes arrive whole through the
 * three-argument initialize or, in the two holders of variable length, in pieces: initialize with
 * the full length, then addData for each piece. An ownership flag decides whether a holder frees
 * its storage; bytes merely referred to must outlive their use here.
 */
#include "server/db/btkey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void BTKeyHolder::Free() {
  if (owns) delete[] bytes;
  bytes = nullptr;
  len = 0;
  owns = false;
}

int BTKeyHolder::initialize(unsigned length) {
  Free();
  if (length) {
    bytes = new (std::nothrow) unsigned char[length];
    if (!bytes) return 1;
    owns = true;
  }
  // Set only once the allocation has succeeded, so a failure leaves an empty holder, not a length
  // without bytes.
  len = length;
  return 0;
}

int BTKeyHolder::addData(unsigned offset, unsigned length, const unsigned char* b) {
  // The test subtracts rather than adds, so a huge length cannot wrap past it: with len 10 and
  // offset 8, length 4 is refused because 4 > 2. An empty piece fails too, though dump accepts
  // one.
  if (!length || offset > len || length > len - offset) return 1;
  std::memcpy(bytes + offset, b, length);
  return 0;
}

int BTKeyHolder::initialize(int copy, unsigned length, const unsigned char* b) {
  // A holder that refers to bytes it does not own is not re-pointed.
  if (bytes && !owns) return 1;
  // Owned bytes go before the copy is made, so b must not point into them.
  Free();
  if (!copy) {
    bytes = const_cast<unsigned char*>(b);
    len = length;
    return 0;
  }
  if (initialize(length)) return 1;
  if (length) std::memcpy(bytes, b, length);
  return 0;
}

int BTKeyHolder::dump(unsigned offset, unsigned length, unsigned char* out) const {
  if (offset > len || length > len - offset) return 1;
  if (length) std::memcpy(out, bytes + offset, length);
  return 0;
}

int BTKeyHolder::compare(const unsigned char*, int) const {
  std::fprintf(stderr, "Can't compare using key holder\n");
  std::abort();
}

int BTOFDataTag::initialize(unsigned) { return 1; }
int BTOFDataTag::addData(unsigned, unsigned, const unsigned char*) { return 1; }

// The bytes are copied whatever copy says, so a tag does not depend on a page staying pinned.
int BTOFDataTag::initialize(int, unsigned length, const unsigned char* b) {
  if (length != 8) return 1;
  std::memcpy(words, b, 8);
  valid = true;
  return 0;
}

int BTOFDataTag::dump(unsigned offset, unsigned length, unsigned char* out) const {
  if (!valid || offset != 0 || length != 8) return 1;
  std::memcpy(out, words, 8);
  return 0;
}

// 258 is stored as 0, 0, 1, 2 and so sorts bytewise after 255, stored as 0, 0, 0, 255.
void BTFreeData::Encode() {
  enc[0] = static_cast<unsigned char>(value >> 24);
  enc[1] = static_cast<unsigned char>(value >> 16);
  enc[2] = static_cast<unsigned char>(value >> 8);
  enc[3] = static_cast<unsigned char>(value);
}

int BTFreeData::initialize(int, unsigned length, const unsigned char* b) {
  if (length != 4) return 1;
  SetValue(Decode(b));
  return 0;
}

int BTFreeData::dump(unsigned offset, unsigned length, unsigned char* out) const {
  if (offset != 0 || length != 4) return 1;
  std::memcpy(out, enc, 4);
  return 0;
}

int BTFreeData::compare(const unsigned char* b, int length) const {
  if (length != 4) return 1;
  // The sign of the comparison: a difference of two page numbers does not
  // fit a signed 32-bit result.
  uint32_t other = Decode(b);
  return value < other ? -1 : value > other ? 1 : 0;
}

BTBytes::~BTBytes() { FreeOwned(); }

// Makes room for n bytes without carrying over the old content or setting len. A heap block is
// obtained before the old storage is freed, so a failure leaves the holder as it was.
bool BTBytes::Reserve(unsigned n) {
  if (owns && n <= cap) return true;
  if (n <= sizeof local) {
    FreeOwned();
    bytes = local;
    cap = sizeof local;
    owns = true;
    return true;
  }
  unsigned char* nb = new (std::nothrow) unsigned char[n];
  if (!nb) return false;
  FreeOwned();
  bytes = nb;
  cap = n;
  owns = true;
  return true;
}

int BTBytes::initialize(unsigned length) {
  if (!Reserve(length)) return 1;
  len = length;
  return 0;
}

int BTBytes::addData(unsigned offset, unsigned length, const unsigned char* b) {
  if (!length || offset > len || length > len - offset) return 1;
  std::memcpy(bytes + offset, b, length);
  return 0;
}

int BTBytes::initialize(int copy, unsigned length, const unsigned char* b) {
  if (!copy) {
    FreeOwned();
    owns = false;
    cap = 0;
    bytes = const_cast<unsigned char*>(b);
    len = length;
    return 0;
  }
  // The source lies in the holder's own storage, so the ranges may overlap and memcpy would not
  // do.
  if (owns && b >= bytes && b < bytes + cap) {
    std::memmove(bytes, b, length);
    len = length;
    return 0;
  }
  if (!Reserve(length)) return 1;
  if (length) std::memcpy(bytes, b, length);
  len = length;
  return 0;
}

int BTBytes::dump(unsigned offset, unsigned length, unsigned char* out) const {
  if (offset > len || length > len - offset) return 1;
  if (length) std::memcpy(out, bytes + offset, length);
  return 0;
}

int BTBytes::compare(const unsigned char* b, int length) const {
  unsigned n = static_cast<unsigned>(length);
  unsigned m = len < n ? len : n;
  // Eight bytes at a time, read most significant first, so that the first
  // difference decides as it does bytewise.
  unsigned i = 0;
  // With m = 19, two rounds cover 16 bytes and the bytewise loop the last 3.
  for (; i + 8 <= m; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, bytes + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // Equality does not depend on byte order, so only the pair that differs is swapped.
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
#endif
      return x < y ? -1 : 1;
    }
  }
  for (; i < m; ++i)
    if (bytes[i] != b[i]) return bytes[i] < b[i] ? -1 : 1;
  return len < n ? -1 : len > n ? 1 : 0;
}
