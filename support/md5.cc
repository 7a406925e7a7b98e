#include "support/md5.h"

#include <cstring>

#include "support/strbuf.h"
#include "support/strops.h"

namespace {

// floor(|sin(i + 1)| * 2^32), the additive constants of the 64 steps.
const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The initial state words.
const std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The byte that starts the padding, and where the bit count goes.
const unsigned char kPadStart = 0x80;
const int kLengthOffset = MD5::kBlockSize - 8;

std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void PutWord(unsigned char* p, std::uint32_t w) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(w >> (8 * k));
}

}  // namespace

MD5::MD5()
    : bitsLow(0), bitsHigh(0), input(nullptr), pendingCount(0), source(kPending) {
  std::memcpy(state, kInit, sizeof(state));
  std::memset(finalBlock, 0, sizeof(finalBlock));
  std::memset(pending, 0, sizeof(pending));
}

namespace {

// The four rounds' mixing functions, in the forms that need fewest operations.
inline std::uint32_t RoundF(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return d ^ (b & (c ^ d));
}
inline std::uint32_t RoundG(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return c ^ (d & (b ^ c));
}
inline std::uint32_t RoundH(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return b ^ c ^ d;
}
inline std::uint32_t RoundI(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return c ^ (b | ~d);
}

// One step, written out for every i so that the compiler sees constants:
// the looped form was the largest cost of digesting a workspace.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t), int I>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 const std::uint32_t* m) {
  constexpr int round = I / 16;
  constexpr int g = round == 0 ? I : round == 1 ? (5 * I + 1) % 16 : round == 2 ? (3 * I + 5) % 16
                                                                                 : (7 * I) % 16;
  a = b + Rotl(a + Fn(b, c, d) + kSine[I] + m[g], kShift[round][I % 4]);
}

template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t), int I>
inline void FourSteps(std::uint32_t* s, const std::uint32_t* m) {
  Step<Fn, I>(s[0], s[1], s[2], s[3], m);
  Step<Fn, I + 1>(s[3], s[0], s[1], s[2], m);
  Step<Fn, I + 2>(s[2], s[3], s[0], s[1], m);
  Step<Fn, I + 3>(s[1], s[2], s[3], s[0], m);
}

template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t), int I>
inline void Round(std::uint32_t* s, const std::uint32_t* m) {
  FourSteps<Fn, I>(s, m);
  FourSteps<Fn, I + 4>(s, m);
  FourSteps<Fn, I + 8>(s, m);
  FourSteps<Fn, I + 12>(s, m);
}

}  // namespace

void MD5::Transform() {
  const unsigned char* block = source == kInput ? input : source == kPending ? pending : finalBlock;
  std::uint32_t m[16];
  for (int k = 0; k < 16; ++k) {
    const unsigned char* p = block + 4 * k;
    m[k] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
  Round<RoundF, 0>(s, m);
  Round<RoundG, 16>(s, m);
  Round<RoundH, 32>(s, m);
  Round<RoundI, 48>(s, m);
  for (int k = 0; k < 4; ++k) state[k] += s[k];
}

void MD5::Update(const StrPtr& data) { Update(data.Text(), data.Length()); }

void MD5::Update(const char* data, int len) {
  if (len <= 0) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  std::uint32_t bits = static_cast<std::uint32_t>(len) << 3;
  std::uint32_t before = bitsLow;
  bitsLow += bits;
  if (bitsLow < before) ++bitsHigh;
  bitsHigh += static_cast<std::uint32_t>(len) >> 29;

  if (pendingCount) {
    int take = kBlockSize - pendingCount;
    if (take > len) take = len;
    std::memcpy(pending + pendingCount, p, take);
    pendingCount += take;
    p += take;
    len -= take;
    if (pendingCount < kBlockSize) return;
    source = kPending;
    Transform();
    pendingCount = 0;
  }
  source = kInput;
  while (len >= kBlockSize) {
    input = p;
    Transform();
    p += kBlockSize;
    len -= kBlockSize;
  }
  input = nullptr;
  std::memcpy(pending, p, len);
  pendingCount = len;
}

void MD5::Final(unsigned char digest[kDigestSize]) {
  std::memset(finalBlock, 0, sizeof(finalBlock));
  std::memcpy(finalBlock, pending, pendingCount);
  finalBlock[pendingCount] = kPadStart;
  source = kFinal;
  if (pendingCount + 1 > kLengthOffset) {
    Transform();
    std::memset(finalBlock, 0, sizeof(finalBlock));
  }
  PutWord(finalBlock + kLengthOffset, bitsLow);
  PutWord(finalBlock + kLengthOffset + 4, bitsHigh);
  Transform();
  for (int k = 0; k < 4; ++k) PutWord(digest + 4 * k, state[k]);
  pendingCount = 0;
}

void MD5::Final(StrBuf& digest) {
  unsigned char d[kDigestSize];
  Final(d);
  digest.Clear();
  StrOps::OtoX(d, kDigestSize, digest);
}
