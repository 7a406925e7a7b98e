#include "support/maphalf.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/tunable.h"

namespace {

// States (element, position) already shown not to lead to a match. Without
// them a pattern like "*0*0*0*0" retries a long run of zeros exponentially;
// with them each state fails once, and the first match found is unchanged.
class FailMemo {
 public:
  FailMemo(int rows, int cols)
      : cols_(static_cast<size_t>(cols) + 1),
        size_((static_cast<size_t>(rows) + 1) * (static_cast<size_t>(cols) + 1)),
        bits_(nullptr) {}

  bool Failed(int r, int c) const {
    if (!bits_) return false;
    size_t i = Index(r, c);
    return (bits_[i >> 6] >> (i & 63)) & 1;
  }
  void Mark(int r, int c) {
    if (!bits_) {
      if (size_ > kMaxBits) return;
      const size_t words = (size_ + 63) / 64;
      if (words <= kSmallWords) {
        bits_ = small_;
      } else {
        big_.resize(words);
        bits_ = big_.data();
      }
      std::memset(bits_, 0, words * sizeof(std::uint64_t));
    }
    size_t i = Index(r, c);
    bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
  }

 private:
  static const size_t kMaxBits = size_t{1} << 24;
  static const size_t kSmallWords = 32;

  size_t Index(int r, int c) const { return static_cast<size_t>(r) * cols_ + static_cast<size_t>(c); }

  size_t cols_, size_;
  std::uint64_t* bits_;
  std::uint64_t small_[kSmallWords];
  std::vector<std::uint64_t> big_;
};

}  // namespace

const char* MapChar::Name(int cc) {
  static const char* const names[] = {"0", "c", "/", "%", "*", "."};
  return cc >= 0 && cc <= cDOTS ? names[cc] : "?";
}

void MapHalf::Set(const StrPtr& pattern) {
  text.Set(pattern);
  delete[] mapChar;

  const int len = text.Length();
  const char* p = text.Text();
  const char* end = p + len;
  mapChar = new MapChar[len + 1];

  int n = 0, nStars = 0, nDots = 0;
  nWilds = 0;
  while (p < end) {
    MapChar& m = mapChar[n++];
    m.c = *p;
    m.paramNumber = 0;
    if (p[0] == '.' && end - p >= 3 && p[1] == '.' && p[2] == '.') {
      m.cc = cDOTS;
      m.paramNumber = static_cast<signed char>(
          kMapDotsBase + (nDots < 100 ? nDots : 100));
      ++nDots;
      p += 3;
    } else if (p[0] == '%' && end - p >= 3 && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
      m.cc = cPERC;
      m.paramNumber = static_cast<signed char>(p[2] - '0');
      p += 3;
    } else if (p[0] == '*') {
      m.cc = cSTAR;
      m.paramNumber = static_cast<signed char>(
          kMapStarBase + (nStars < 100 ? nStars : 100));
      ++nStars;
      ++p;
    } else {
      m.cc = p[0] == '/' ? cSLASH : cCHAR;
      ++p;
    }
    if (m.IsWild()) ++nWilds;
  }
  mapChar[n].c = 0;
  mapChar[n].paramNumber = 0;
  mapChar[n].cc = cEOS;
  mapEnd = mapChar + n;

  mapTail = mapEnd;
  while (mapTail > mapChar && !mapTail[-1].IsWild()) --mapTail;
  fixedLen = 0;
  while (mapChar[fixedLen].cc == cCHAR || mapChar[fixedLen].cc == cSLASH) ++fixedLen;
  isWild = mapChar[fixedLen].cc != cEOS;

  // Slots 10-19 take the stars and 20-29 the dots; an 11th star would take
  // a dots slot, and the backtracking stack holds 20 wildcards.
  limitError = nullptr;
  if (nStars > kMapDotsBase - kMapStarBase)
    limitError = &MsgDb::ExtraStars;
  else if (nDots > kMapParamSlots - kMapDotsBase)
    limitError = &MsgDb::ExtraDots;
  else if (nWilds > kMapMaxWilds)
    limitError = &MsgDb::TooWild2;
}

int MapHalf::Validate(Error* e, unsigned int* usedOut) const {
  unsigned int used = 0;
  bool prevWild = false;
  for (const MapChar* m = mapChar; m->cc != cEOS; ++m) {
    if (m->cc == cSTAR && m->paramNumber >= kMapDotsBase) {
      e->Set(MsgDb::ExtraStars) << text;
      return 0;
    }
    if (m->cc == cDOTS && m->paramNumber > kMapDotsBase + 2) {
      e->Set(MsgDb::ExtraDots) << text;
      return 0;
    }
    const bool wild = m->IsWild();
    if ((m->cc == cPERC || m->cc == cSTAR) && (used & (1u << m->paramNumber))) {
      e->Set(MsgDb::Duplicate) << text;
      return 0;
    }
    if (wild && prevWild) {
      e->Set(MsgDb::Juxtaposed) << text;
      return 0;
    }
    if (wild) used |= 1u << m->paramNumber;
    prevWild = wild;
  }
  if (nWilds > qxtunable.Get(TUN_MAP_MAXWILD)) {
    e->Set(MsgDb::TooWild2);
    return 0;
  }
  if (usedOut) *usedOut = used;
  return 1;
}

int MapHalf::Match1(const StrPtr& path, int* known) const {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.Text());
  const unsigned char* s = path.UText();
  const int len = path.Length();
  int i = *known;
  for (; i < fixedLen; ++i) {
    if (i >= len) {
      *known = i;
      return -1;
    }
    int d = MapOrder(s[i], t[i]);
    if (d) {
      *known = i;
      return d;
    }
  }
  *known = i;
  return 0;
}

bool MapHalf::Match2(const StrPtr& path, MapParams& params) const {
  params.Clear();
  if (limitError) return false;

  const unsigned char* s = path.UText();
  const int len = path.Length();
  if (len < fixedLen) return false;

  const int start = StrPtr::caseUse == StrPtr::ST_HYBRID ? 0 : fixedLen;
  if (!isWild) {
    if (len != fixedLen) return false;
    for (int i = start; i < fixedLen; ++i)
      if (!MapEqual(s[i], static_cast<unsigned char>(mapChar[i].c))) return false;
    return true;
  }

  const int tailLen = static_cast<int>(mapEnd - mapTail);
  if (len < tailLen) return false;
  for (int k = 1; k <= tailLen; ++k)
    if (!MapEqual(s[len - k], static_cast<unsigned char>(mapTail[tailLen - k].c))) return false;
  const int tailStart = len - tailLen;

  struct Back {
    const MapChar* m;
    int start;
    int end;
  } stack[kMapMaxWilds];
  int top = 0;

  FailMemo memo(static_cast<int>(mapEnd - mapChar), len);
  const MapChar* m = mapChar + start;
  int p = start;
  for (;;) {
    if (m >= mapTail) {
      // Only the tail is left, and it was compared above.
      if (p == tailStart) return true;
    } else if (m->cc == cCHAR || m->cc == cSLASH) {
      if (p < len && MapEqual(s[p], static_cast<unsigned char>(m->c))) {
        ++p;
        ++m;
        continue;
      }
    } else {
      int e = len;
      if (m->cc != cDOTS) {
        const void* slash = std::memchr(s + p, '/', len - p);
        if (slash) e = static_cast<int>(static_cast<const unsigned char*>(slash) - s);
      }
      if (m + 1 == mapTail) {
        // The last wildcard can only end where the tail begins.
        if (tailStart >= p && tailStart <= e) {
          params.SetParam(m->paramNumber, p, tailStart);
          return true;
        }
      } else {
        stack[top].m = m;
        stack[top].start = p;
        stack[top].end = e;
        ++top;
        params.SetParam(m->paramNumber, p, e);
        p = e;
        ++m;
        if (!memo.Failed(static_cast<int>(m - mapChar), p)) continue;
      }
    }

    // Backtrack: the newest wildcard gives back one character.
    for (;;) {
      if (!top) return false;
      Back& b = stack[top - 1];
      const int next = static_cast<int>(b.m + 1 - mapChar);
      memo.Mark(next, b.end);
      if (b.end > b.start) {
        --b.end;
        if (memo.Failed(next, b.end)) continue;
        params.SetParam(b.m->paramNumber, b.start, b.end);
        p = b.end;
        m = b.m + 1;
        break;
      }
      --top;
    }
  }
}

bool MapHalf::Match(const StrPtr& path, MapParams& params) const {
  int known = 0;
  if (Match1(path, &known)) return false;
  return Match2(path, params);
}

void MapHalf::Expand(const StrPtr& path, const MapParams& params, StrBuf& out) const {
  const bool trace = qxdebug.Level(DT_MAP) > 5;
  if (trace) qxdebug.printf("Expand %s\n", text.Text());
  for (const MapChar* m = mapChar; m->cc != cEOS; ++m) {
    if (!m->IsWild()) {
      out.Extend(m->c);
      continue;
    }
    const int n = m->paramNumber;
    if (n < 0 || n >= kMapParamSlots || !(params.isSet & (1u << n))) continue;
    const MapParam& v = params.vector[n];
    if (trace)
      qxdebug.printf("... %d %p to '%.*s'\n", n, static_cast<const void*>(path.Text() + v.start),
                     v.end - v.start, path.Text() + v.start);
    out.Extend(path.Text() + v.start, v.end - v.start);
  }
  out.Terminate();
  if (trace) qxdebug.printf("Expanded to %s\n", out.Text());
}

bool MapHalf::Match(const MapHalf& other) const {
  if (limitError || other.limitError) return false;

  struct Back {
    const MapChar* m;
    const MapChar* start;
    const MapChar* end;
  } stack[kMapMaxWilds];
  int top = 0;

  FailMemo memo(static_cast<int>(mapEnd - mapChar), static_cast<int>(other.mapEnd - other.mapChar));
  const MapChar* m = mapChar;
  const MapChar* o = other.mapChar;
  for (;;) {
    if (m->cc == cEOS) {
      if (o->cc == cEOS) return true;
    } else if (m->cc == cCHAR || m->cc == cSLASH) {
      if (o->cc == m->cc && o->c == m->c) {
        ++m;
        ++o;
        continue;
      }
    } else {
      // "..." covers the rest; "*" and "%%" stop before a slash or "...".
      const MapChar* e = o;
      if (m->cc == cDOTS)
        e = other.mapEnd;
      else
        while (e->cc == cCHAR || e->cc == cPERC || e->cc == cSTAR) ++e;
      stack[top].m = m;
      stack[top].start = o;
      stack[top].end = e;
      ++top;
      o = e;
      ++m;
      if (!memo.Failed(static_cast<int>(m - mapChar), static_cast<int>(o - other.mapChar))) continue;
    }

    for (;;) {
      if (!top) return false;
      Back& b = stack[top - 1];
      const int next = static_cast<int>(b.m + 1 - mapChar);
      memo.Mark(next, static_cast<int>(b.end - other.mapChar));
      if (b.end > b.start) {
        --b.end;
        if (memo.Failed(next, static_cast<int>(b.end - other.mapChar))) continue;
        o = b.end;
        m = b.m + 1;
        break;
      }
      --top;
    }
  }
}

int MapHalf::Compare(const MapHalf& other) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(text.Text());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(other.text.Text());
  const int n = fixedLen < other.fixedLen ? fixedLen : other.fixedLen;
  for (int i = 0; i < n; ++i) {
    int d = MapOrder(a[i], b[i]);
    if (d) return d;
  }
  // A fixed prefix sorts before its extensions; a wildcard equals the end.
  return fixedLen == other.fixedLen ? 0 : (fixedLen < other.fixedLen ? -1 : 1);
}

int MapHalf::CommonLen(const MapHalf& other) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(text.Text());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(other.text.Text());
  const int n = fixedLen < other.fixedLen ? fixedLen : other.fixedLen;
  int i = 0;
  while (i < n && !MapOrder(a[i], b[i])) ++i;
  return i;
}

int MapHalf::MatchHead(const MapHalf& other) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(text.Text());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(other.text.Text());
  const int n = fixedLen < other.fixedLen ? fixedLen : other.fixedLen;
  for (int i = 0; i < n; ++i) {
    int d = MapOrder(a[i], b[i]);
    if (d) return d;
  }
  return 0;
}

bool MapHalf::MatchTail(const MapHalf& other) const {
  const MapChar* a = mapEnd;
  const MapChar* b = other.mapEnd;
  while (a > mapTail && b > other.mapTail) {
    --a;
    --b;
    if (!MapEqual(static_cast<unsigned char>(a->c), static_cast<unsigned char>(b->c)))
      return false;
  }
  return true;
}

bool MapHalf::HasSubDirs(int i) const {
  for (const MapChar* m = mapChar + i; m < mapEnd; ++m)
    if (m->cc == cSLASH || m->cc == cDOTS) return true;
  return false;
}

bool MapHalf::HasEndSlashEllipses() const {
  if (!isWild || mapEnd == mapChar) return false;
  const MapChar* last = mapEnd - 1;
  if (last->cc != cDOTS || last == mapChar) return false;
  return last[-1].cc == cSLASH || (last[-1].cc == cCHAR && last[-1].c == '\\');
}

namespace {

// Length of the wildcard at p, or 0.
int WildAt(const char* p, const char* end) {
  if (p[0] == '*') return 1;
  if (end - p >= 3 && p[0] == '.' && p[1] == '.' && p[2] == '.') return 3;
  if (end - p >= 3 && p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') return 3;
  return 0;
}

}  // namespace

bool MapHalf::HasPosWild(const StrPtr& t) {
  const char* p = t.Text();
  const char* end = p + t.Length();
  for (; end - p >= 3; ++p)
    if (p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') return true;
  return false;
}

bool MapHalf::HasEmbWild(const StrPtr& t) {
  const char* p = t.Text();
  const char* end = p + t.Length();
  int groups = 0;
  bool inGroup = false;
  bool endsWild = false;
  while (p < end) {
    int w = WildAt(p, end);
    if (w) {
      if (!inGroup) ++groups;
      inGroup = true;
      p += w;
      endsWild = p == end;
    } else {
      inGroup = false;
      ++p;
    }
  }
  if (t.Length() && (t[0] == '.' || t[0] == '*' || t[0] == '%')) {
    if (!groups) return false;
    --groups;
  }
  return (groups >= 1 && !endsWild) || groups > 1;
}
