/*
 * Implements the comparisons, number conversions and growable storage behind the string classes.
 * The text comparisons and number parsers run to a NUL, so their input must be terminated;
 * SCompareN is also bounded by its own length. StrBuf storage is obtained through Alloc or
 * Prealloc, which pass the required size to Grow in the length field and then set length to its
 * real value. An unallocated StrBuf points to the shared nullStrBuf with size 0, so its first
 * write allocates. A text too long for an int count aborts the process.
 */
#include "support/strbuf.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

int StrPtr::caseUse = 1;
int StrPtr::foldingSet = 0;

const StrRef StrRef::null;
char StrBuf::nullStrBuf[1] = {0};

namespace {

// Smallest first allocation that gets no extra byte.
constexpr std::uint64_t kExactFirstAlloc = 4096;
// The largest text a StrPtr can count, terminator included.
constexpr std::uint64_t kMaxRequired =
    static_cast<std::uint64_t>(std::numeric_limits<int>::max());

inline unsigned char Fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void TooLong(std::uint64_t required) {
  std::fprintf(stderr, "StrBuf: a text of %llu bytes is longer than a string can hold\n",
               static_cast<unsigned long long>(required));
  std::abort();
}

}  // namespace

// --- comparisons ---

int StrPtr::CCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char fx = Fold(*x), fy = Fold(*y);
    if (fx != fy) return fx - fy;
    if (!*x) return 0;
  }
}

int StrPtr::SCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  if (caseUse == 0) {
    for (; *x && *x == *y; ++x, ++y) {}
    return *x - *y;
  }
  // Modes 1 and 2 fold; mode 2 then breaks ties on the first raw difference.
  int firstRaw = 0;
  for (;; ++x, ++y) {
    unsigned char fx = Fold(*x), fy = Fold(*y);
    if (fx != fy) return fx - fy;
    if (!firstRaw && *x != *y) firstRaw = *x - *y;
    if (!*x) break;
  }
  return caseUse == 2 ? firstRaw : 0;
}

// Compares at most this string's own length, which makes it a prefix test: "abc" against "abcdef"
// gives 0, while "abcdef" against "abc" meets the NUL and gives a positive result.
int StrPtr::SCompareN(const StrPtr& s) const {
  const unsigned char* x = UText();
  const unsigned char* y = s.UText();
  int n = length;
  if (caseUse == 0) {
    for (; n > 0; --n, ++x, ++y) {
      if (*x != *y) return *x - *y;
      if (!*x) return 0;
    }
    return 0;
  }
  int firstRaw = 0;
  for (; n > 0; --n, ++x, ++y) {
    unsigned char fx = Fold(*x), fy = Fold(*y);
    if (fx != fy) return fx - fy;
    if (!firstRaw && *x != *y) firstRaw = *x - *y;
    if (!*x) break;
  }
  return caseUse == 2 ? firstRaw : 0;
}

int StrPtr::SCompareF(unsigned char a, unsigned char b) {
  if (caseUse == 0) return a - b;
  return Fold(a) - Fold(b);
}

// Only mode 1 folds here. In mode 2 'A' and 'a' are unequal, although SCompareF gives 0 for them.
int StrPtr::SEqualF(unsigned char a, unsigned char b) {
  if (caseUse == 1) return Fold(a) == Fold(b);
  return a == b;
}

// Whitespace is skipped and digit runs compare by value, so "file9" sorts before "file10".
int StrPtr::NCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    while (IsSpace(*x)) ++x;
    while (IsSpace(*y)) ++y;
    if (!*x && !*y) return 0;

    if (IsDigit(*x) && IsDigit(*y)) {
      // A leading zero on either side makes the runs compare like decimals: "1.05" comes before
      // "1.5" because 0 is below 5 in the first place.
      if (*x == '0' || *y == '0') {
        // Fractional: left-aligned, first difference decides.
        const unsigned char *p = x, *q = y;
        for (;; ++p, ++q) {
          bool dp = IsDigit(*p), dq = IsDigit(*q);
          if (!dp && !dq) break;
          if (!dp) return -1;
          if (!dq) return +1;
          if (*p < *q) return -1;
          if (*p > *q) return +1;
        }
      } else {
        // Right-aligned: the longer run is larger, else the first difference.
        const unsigned char *p = x, *q = y;
        int bias = 0;
        for (;; ++p, ++q) {
          bool dp = IsDigit(*p), dq = IsDigit(*q);
          if (!dp && !dq) break;
          if (!dp) return -1;
          if (!dq) return +1;
          // The first difference is only remembered, since a longer run overrides it: for 9
          // against 10 bias becomes +1, then the missing second digit returns -1.
          if (!bias) bias = (*p < *q) ? -1 : (*p > *q) ? +1 : 0;
        }
        if (bias) return bias;
      }
    }

    unsigned char fx = Fold(*x), fy = Fold(*y);
    if (fx < fy) return -1;
    if (fx > fy) return +1;
    ++x;
    ++y;
  }
}

// --- numbers ---

bool StrPtr::IsNumeric() const {
  const unsigned char* p = UText();
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) return false;
  while (IsDigit(*p)) ++p;
  return *p == 0;
}

// Parsing stops at the first non-digit, and text without digits gives 0: " -12ab" gives -12.
long long StrPtr::Atoi64(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (IsSpace(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  std::uint64_t v = 0;  // wraps modulo 2^64 by design
  while (IsDigit(*p)) v = v * 10 + static_cast<unsigned>(*p++ - '0');
  return static_cast<long long>(neg ? (0 - v) : v);
}

char* StrPtr::Itoa64(long long v, char* end) {
  *--end = 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest long long,
  // whose positive counterpart does not fit the signed type.
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *--end = '-';
  return end;
}

char* StrPtr::Itox(unsigned int v, char* end) {
  *--end = 0;
  do {
    *--end = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  } while (v);
  *--end = 'x';
  *--end = '0';
  return end;
}

// --- buffers ---

std::uint64_t StrBuf::GrowSize(std::uint64_t required, bool firstAllocation) {
  if (required > kMaxRequired) return 0;
  // A first need of 6 bytes gets 7 and one of 4096 gets exactly 4096; a later need of 100 gets
  // (300 + 90) / 2 = 195.
  if (firstAllocation) return required < kExactFirstAlloc ? required + 1 : required;
  // 1.5 x (R + 30); in 64 bits, so large sizes cannot wrap.
  return (3 * required + 90) / 2;
}

void StrBuf::Grow(unsigned long oldLength) {
  std::uint64_t required = static_cast<std::uint32_t>(length);
  bool first = (buffer == nullStrBuf || !buffer);
  std::uint64_t cap = GrowSize(required, first);
  if (!cap) TooLong(required);
  char* fresh = new char[cap];
  // On a first allocation there is nothing to keep, and nullStrBuf is static storage that must not
  // be deleted.
  if (!first) {
    std::memcpy(fresh, buffer, oldLength);
    delete[] buffer;
  }
  buffer = fresh;
  // The largest capacity, 3221225515 for a need of 2147483647, still fits 32 bits.
  size = static_cast<unsigned int>(cap);
}

char* StrBuf::Alloc(int n) {
  std::uint64_t old = static_cast<std::uint64_t>(length);
  std::uint64_t want = old + static_cast<std::uint64_t>(n) + 1;
  if (want > kMaxRequired) TooLong(want);
  // Grow reads the required size from length, so it is set before the call and corrected after it.
  // Alloc(5) on an unallocated StrBuf asks for 6, gets 7 bytes and ends with length 5.
  length = static_cast<int>(want);
  if (size < want) Grow(static_cast<unsigned long>(old));
  length = static_cast<int>(old + n);
  return buffer + old;
}

void StrBuf::Append(const char* s, unsigned long n) {
  // The source may lie inside this buffer; it must be copied before growing.
  auto src = reinterpret_cast<std::uintptr_t>(s);
  auto own = reinterpret_cast<std::uintptr_t>(buffer);
  if (n && buffer != nullStrBuf && src >= own && src < own + size) {
    // The copy has storage of its own, so the nested Append fails the overlap test and goes no
    // deeper.
    StrBuf copy;
    copy.Append(s, n);
    Append(copy.Text(), n);
    return;
  }
  if (n > kMaxRequired) TooLong(n);
  // Even n = 0 needs a byte for the terminator, so a fresh StrBuf allocates here and the store
  // below never touches the shared nullStrBuf.
  char* at = Alloc(static_cast<int>(n));
  if (n) std::memcpy(at, s, n);
  at[n] = 0;
}

void StrBuf::Prealloc(int n) {
  std::uint64_t want = static_cast<std::uint64_t>(n) + 1;
  if (want > kMaxRequired) TooLong(want);
  length = static_cast<int>(want);
  if (size < want) Grow(0);
  length = 0;
}

StrBuf& StrBuf::operator=(StrBuf&& s) noexcept {
  if (this != &s) {
    if (buffer != nullStrBuf && buffer) delete[] buffer;
    buffer = s.buffer;
    length = s.length;
    size = s.size;
    // The source returns to the unallocated state; otherwise both destructors would delete the
    // same memory.
    s.buffer = nullStrBuf;
    s.length = 0;
    s.size = 0;
  }
  return *this;
}

StrBuf& StrBuf::operator<<(int v) { return *this << static_cast<long long>(v); }

StrBuf& StrBuf::operator<<(long long v) {
  char buf[24];
  char* p = Itoa64(v, buf + sizeof(buf));
  Append(p, static_cast<unsigned long>(buf + sizeof(buf) - 1 - p));
  return *this;
}

void StrBuf::Fill(const char* c, unsigned long n) {
  // Fill overwrites existing text only: n is capped at length, and length does not change.
  unsigned long m = n < static_cast<unsigned long>(length) ? n : static_cast<unsigned long>(length);
  if (m) std::memset(buffer, c[0], m);
}

void StrBuf::TrimBlanks() {
  if (!length) return;
  char* b = buffer;
  char* e = buffer + length;
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  if (b == buffer && e == buffer + length) return;
  int n = static_cast<int>(e - b);
  // The ranges can overlap, hence memmove. For "  ab " b is at 2 and e at 4, so 2 bytes move to
  // the front; text of blanks alone ends with length 0.
  std::memmove(buffer, b, n);
  length = n;
  buffer[n] = 0;
}

void StrBuf::TruncateBlanks() {
  int n = length;
  while (n > 0 && buffer[n - 1] == ' ') --n;
  if (n == length) return;
  length = n;
  buffer[n] = 0;
}

// A change of size discards the contents and leaves the new bytes uninitialized; asking for the
// present size keeps both.
void StrFixed::SetBufferSize(unsigned long n) {
  if (n == size) return;
  delete[] buffer;
  buffer = new char[n];
  size = n;
}
