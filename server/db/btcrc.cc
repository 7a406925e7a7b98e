#include "server/db/btcrc.h"

#include <cstring>
#include <zlib.h>

namespace {

// Eight tables, one per byte of a word, for eight bytes a step.
struct Tables {
  uint32_t t[8][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xff] ^ (t[k - 1][i] >> 8);
  }
};

// Below this many bytes a step of eight beats zlib, whose own steps pay
// off on longer runs (overflow data).
const unsigned kShort = 256;

}  // namespace

uint32_t BTCrc(uint32_t acc, const unsigned char* b, unsigned n) {
  if (!n) return acc;
  if (n >= kShort) return static_cast<uint32_t>(crc32(acc, b, n));
  static const Tables tables;
  const auto& t = tables.t;
  uint32_t c = ~acc;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; n >= 8; b += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, b, 8);
    uint32_t lo = static_cast<uint32_t>(w) ^ c, hi = static_cast<uint32_t>(w >> 32);
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
  }
#endif
  for (; n; ++b, --n) c = t[0][(c ^ *b) & 0xff] ^ (c >> 8);
  return ~c;
}
