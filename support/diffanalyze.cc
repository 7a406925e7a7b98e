#include "support/diffanalyze.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "support/error.h"
#include "support/strbuf.h"
#include "support/tunable.h"

namespace {

// Line hash: h = h * 293 + byte, wrapping in 32 bits.
constexpr uint32_t kHashMul = 293;
inline uint32_t Mix(uint32_t h, int c) { return h * kHashMul + static_cast<uint32_t>(c); }

// The same hash over a run of bytes, four at a time: the products of the
// four are independent, so only one multiplication a word waits for the
// last.
uint32_t MixRun(uint32_t h, const unsigned char* p, const unsigned char* end) {
  constexpr uint32_t k2 = kHashMul * kHashMul, k3 = k2 * kHashMul, k4 = k3 * kHashMul;
  for (; end - p >= 4; p += 4) h = h * k4 + p[0] * k3 + p[1] * k2 + p[2] * kHashMul + p[3];
  for (; p < end; ++p) h = Mix(h, *p);
  return h;
}

// Below this the search bound is not lowered, however large the files.
constexpr int kMinMaxD = 42;

inline bool Blank(int c) { return c == ' ' || c == '\t'; }
inline bool LineEnd(int c) { return c == '\r' || c == '\n'; }

// Reads one line's bytes from its file; -1 once the line is used up.
class LineCursor {
 public:
  LineCursor(Sequence* s, int l) : f(s->File()), left(s->Length(l)) { s->SeekLine(l); }
  int Peek() {
    if (left <= 0) return -1;
    int c = f->Peekc();
    if (c < 0) left = 0;
    return c;
  }
  void Next() {
    ++f->ptr;
    --left;
  }
  void SkipBlanks() {
    while (Blank(Peek())) Next();
  }
  void SkipLineEnds() {
    while (LineEnd(Peek())) Next();
  }
  bool Done() { return Peek() < 0; }

 private:
  ReadFile* f;
  long long left;
};

}  // namespace

// --- DiffFlags ---

void DiffFlags::Init(const char* text) {
  type = sequence = grid = contextCount = 0;
  if (!text) return;
  for (; *text; ++text) {
    switch (*text) {
      case 'c': case 'C': type = Context; break;
      case 'u': case 'U': type = Unified; break;
      case 'n': type = Rcs; break;
      case 'h': case 'H': type = HTML; sequence = Word; break;
      case 's': type = Summary; break;
      case 'v': type = HTML; sequence = WClass; break;
      case 'l': sequence = DashL; break;
      case 'b': sequence = DashB; break;
      case 'w': sequence = DashW; break;
      case 'g': case 'G': grid = 1; break;
      case 't': case 'T': grid = 2; break;
      default:
        if (*text >= '0' && *text <= '9') {
          long long n = static_cast<long long>(contextCount) * 10 + (*text - '0');
          contextCount = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        }
    }
  }
}

void DiffFlags::Init(const StrPtr* text) { Init(text ? text->Text() : nullptr); }

// --- readers ---

bool DiffReader::Equal(int lA, Sequence* B, int lB) {
  long long n = seq->Length(lA);
  if (n != B->Length(lB)) return false;
  seq->SeekLine(lA);
  B->SeekLine(lB);
  return file->Memcmp(B->File(), n) == 0;
}

void LineReader::Load(Error* e) {
  uint32_t h = 0;
  bool any = false;
  while (file->ptr < file->end || file->Read()) {
    const unsigned char* p = reinterpret_cast<unsigned char*>(file->ptr);
    const unsigned char* nl = static_cast<const unsigned char*>(std::memchr(p, '\n', file->end - file->ptr));
    const unsigned char* stop = nl ? nl + 1 : reinterpret_cast<unsigned char*>(file->end);
    h = MixRun(h, p, stop);
    any = true;
    file->ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(stop));
    if (nl) {
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      any = false;
    }
  }
  if (any) seq->StoreLine(h, e);
}

void WordReader::Load(Error* e) {
  uint32_t h = 0;
  bool any = false;
  for (int c; (c = file->Getc()) >= 0;) {
    h = Mix(h, c);
    any = true;
    bool space = c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r')) : std::isspace(c) != 0;
    if (space) {
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      any = false;
    }
  }
  if (any) seq->StoreLine(h, e);
}

namespace {
int CharClass(int c) {
  if (c == '\r') return 1;
  if (c == '\n') return 5;
  if (c >= 0x80 || std::isalnum(c)) return 2;
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 3;
  return 4;
}
}  // namespace

void WClassReader::Load(Error* e) {
  uint32_t h = 0;
  int cls = 0;  // class of the unit being read; 0 when none
  for (int c; (c = file->Peekc()) >= 0;) {
    int k = CharClass(c);
    // An LF joins a run of CRs; it never joins anything else.
    if (cls && k != cls && !(k == 5 && cls == 1)) {
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      cls = 0;
    }
    ++file->ptr;
    h = Mix(h, c);
    cls = k;
    if (k == 5) {
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      cls = 0;
    }
  }
  if (cls) seq->StoreLine(h, e);
}

void DifflReader::Load(Error* e) {
  uint32_t h = 0;
  bool any = false;
  for (int c; (c = file->Getc()) >= 0;) {
    any = true;
    if (LineEnd(c)) {
      if (c == '\r' && file->Peekc() == '\n') ++file->ptr;
      seq->StoreLine(Mix(h, '\n'), e);
      if (e->Test()) return;
      h = 0;
      any = false;
      continue;
    }
    h = Mix(h, c);
  }
  if (any) seq->StoreLine(h, e);
}

bool DifflReader::Equal(int lA, Sequence* B, int lB) {
  long long d = seq->Length(lA) - B->Length(lB);
  if (d > 1 || d < -1) return false;
  LineCursor a(seq, lA);
  LineCursor b(B, lB);
  while (!a.Done() && !b.Done() && a.Peek() == b.Peek()) {
    a.Next();
    b.Next();
  }
  if (a.Done() && b.Done()) return true;
  return LineEnd(a.Peek()) || LineEnd(b.Peek());
}

void DiffbReader::Load(Error* e) {
  uint32_t h = 0;
  bool any = false;
  bool blanks = false;  // a run of blanks waits for what follows it
  for (int c; (c = file->Getc()) >= 0;) {
    any = true;
    if (Blank(c)) {
      blanks = true;
      continue;
    }
    if (LineEnd(c)) {
      if (c == '\r' && file->Peekc() == '\n') ++file->ptr;
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      any = blanks = false;
      continue;
    }
    if (blanks) h = Mix(h, ' ');
    blanks = false;
    h = Mix(h, c);
  }
  if (any) seq->StoreLine(h, e);
}

bool DiffbReader::Equal(int lA, Sequence* B, int lB) {
  LineCursor a(seq, lA);
  LineCursor b(B, lB);
  for (;;) {
    int ca = a.Peek(), cb = b.Peek();
    if (ca < 0 || cb < 0) break;
    bool wa = Blank(ca) || LineEnd(ca), wb = Blank(cb) || LineEnd(cb);
    if (wa && wb && (Blank(ca) || Blank(cb))) {
      if (Blank(ca)) a.SkipBlanks();
      if (Blank(cb)) b.SkipBlanks();
      continue;
    }
    if (ca != cb) break;
    a.Next();
    b.Next();
  }
  a.SkipLineEnds();
  b.SkipLineEnds();
  return a.Done() && b.Done();
}

void DiffwReader::Load(Error* e) {
  uint32_t h = 0;
  bool any = false;
  bool lastBlank = false;
  for (int c; (c = file->Getc()) >= 0;) {
    any = true;
    lastBlank = Blank(c);
    if (lastBlank) continue;
    if (LineEnd(c)) {
      if (c == '\r' && file->Peekc() == '\n') ++file->ptr;
      seq->StoreLine(h, e);
      if (e->Test()) return;
      h = 0;
      any = false;
      continue;
    }
    h = Mix(h, c);
  }
  if (any) seq->StoreLine(lastBlank ? Mix(h, ' ') : h, e);
}

bool DiffwReader::Equal(int lA, Sequence* B, int lB) {
  LineCursor a(seq, lA);
  LineCursor b(B, lB);
  for (;;) {
    a.SkipBlanks();
    b.SkipBlanks();
    int ca = a.Peek(), cb = b.Peek();
    if (ca < 0 || cb < 0 || ca != cb) break;
    a.Next();
    b.Next();
  }
  a.SkipLineEnds();
  b.SkipLineEnds();
  return a.Done() && b.Done();
}

// --- Sequence ---

Sequence::Sequence(FileSys* f, const DiffFlags& flags, Error* e)
    : hashes(nullptr), offsets(nullptr), count(0), capacity(0), growths(0), reader(nullptr),
      file(new ReadFile) {
  switch (flags.sequence) {
    case DiffFlags::Word: reader = new WordReader(this, file); break;
    case DiffFlags::DashL: reader = new DifflReader(this, file); break;
    case DiffFlags::DashB: reader = new DiffbReader(this, file); break;
    case DiffFlags::DashW: reader = new DiffwReader(this, file); break;
    case DiffFlags::WClass: reader = new WClassReader(this, file); break;
    default: reader = new LineReader(this, file); break;
  }
  file->Open(f, e);
  if (e->Test()) return;
  GrowLineBuf(e);
  if (e->Test()) return;
  offsets[0] = offsets[1] = 0;
  reader->Load(e);
  // The table always has room past the last line.
  hashes[count] = 0;
  if (!e->Test() && file->error.Test()) *e = file->error;
}

Sequence::~Sequence() {
  delete reader;
  delete file;
  std::free(hashes);
  std::free(offsets);
}

void Sequence::StoreLine(uint32_t hash, Error* e) {
  if (capacity <= count + 1) {
    GrowLineBuf(e);
    if (e->Test()) return;
  }
  hashes[count] = hash;
  offsets[count + 1] = file->Tell();
  ++count;
}

void Sequence::GrowLineBuf(Error* e) {
  ++growths;
  long long size = file->size;
  long long want;
  if (growths == 1) {
    want = size / 32 + 200;
  } else if (growths == 2 && count > 0 && offsets[count] / count > 0) {
    want = (size / 10 * 13) / (offsets[count] / count);
  } else {
    want = 0;
  }
  if (want <= count + 2) want = static_cast<long long>(capacity) * 2;
  if (want <= count + 2) want = count + 3;
  // The line count is an int; a table past that cannot be indexed.
  if (want > INT_MAX) want = INT_MAX;
  // A first array grown before the second fails is only larger: the table
  // stays as it was.
  void* h = want <= count + 1 ? nullptr : std::realloc(hashes, static_cast<size_t>(want) * sizeof *hashes);
  if (h) hashes = static_cast<uint32_t*>(h);
  void* o = h ? std::realloc(offsets, static_cast<size_t>(want) * sizeof *offsets) : nullptr;
  if (!o) {
    errno = ENOMEM;
    e->Sys("malloc", "out of memory");
    return;
  }
  offsets = static_cast<int64_t*>(o);
  capacity = static_cast<int>(want);
}

int Sequence::CopyLines(int& line, int end, char* buf, int size, LineType lt) {
  if (end > count) end = count;
  long long stop = offsets[end];
  long long left = stop - file->Tell();
  int n = 0;
  if (left > 0) n = static_cast<int>(file->Textcpy(buf, size, left, lt));
  if (file->Tell() >= stop) line = end;
  return n;
}

bool Sequence::Dump(FILE* out, int line, int end, LineType lt) {
  char buf[1024];
  bool nl = true;
  while (line < end && line < count) {
    int n = CopyLines(line, end, buf, sizeof buf, lt);
    // A file that ended early gives nothing more: stop rather than spin.
    if (n <= 0) break;
    std::fwrite(buf, 1, n, out);
    nl = buf[n - 1] == '\n';
  }
  return nl;
}

// --- DiffAnalyze ---

namespace {

// Blocks of diagonals of one step at once. Where nothing matches, the points
// of neighbouring diagonals lie on one anti-diagonal, so their lines are
// consecutive in A and in B (backwards): whole runs of hashes compare in a
// few vector operations, and any block that is not so simple, or where a
// line matches or the two searches may meet, is stepped one diagonal at a
// time as before.
constexpr int kLanes = 4;
// Vectors a block: the block's bounds are checked once for all of them.
constexpr int kVectors = 4;
constexpr int kBlock = kLanes * kVectors;
typedef int32_t Lanes __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef uint32_t HashLanes __attribute__((vector_size(kLanes * sizeof(uint32_t))));
const Lanes kIota = {0, 1, 2, 3};

// The runs start anywhere: no alignment is assumed.
inline Lanes Load(const int* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline HashLanes LoadHashes(const uint32_t* p) {
  HashLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(int* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }
// The two compilers name the lane shuffle differently.
inline HashLanes Reversed(const HashLanes& v) {
#ifdef __clang__
  return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#else
  return __builtin_shuffle(v, Lanes{3, 2, 1, 0});
#endif
}
inline bool Any(const Lanes& m) {
#ifdef __SSE2__
  return _mm_movemask_epi8(reinterpret_cast<const __m128i&>(m)) != 0;
#else
  uint64_t w[kLanes / 2];
  std::memcpy(w, &m, sizeof w);
  return (w[0] | w[1]) != 0;
#endif
}

}  // namespace

DiffAnalyze::DiffAnalyze(Sequence* a, Sequence* b, int fast)
    : maxD(0), A(a), B(b), first(nullptr), last(nullptr), ha(a->Hashes()), hb(b->Hashes()) {
  long long avg = (static_cast<long long>(A->Lines()) + B->Lines()) / 2;
  long long limit = (fast || qxtunable.Get(TUN_DIFF_STHRESH) <= avg) ? qxtunable.Get(TUN_DIFF_SLIMIT1)
                                                                    : qxtunable.Get(TUN_DIFF_SLIMIT2);
  long long m = avg ? limit / avg : limit;
  if (m > avg) m = avg;
  if (m < kMinMaxD) m = kMinMaxD;
  maxD = static_cast<int>(m);

  // Diagonals -maxD-1 .. maxD+1 (the search reads one past the ends), in
  // two halves of every other one, with a little to spare.
  const int half = maxD / 2 + 4;
  int* buf = new int[4 * (2 * half + 1)];
  int* halves[4];
  for (int i = 0; i < 4; ++i) halves[i] = buf + i * (2 * half + 1) + half;
  fwd.half[0] = halves[0];
  fwd.half[1] = halves[1];
  rev.half[0] = halves[2];
  rev.half[1] = halves[3];

  if (A->Lines() > 0 && B->Lines() > 0) LCS(0, 0, A->Lines(), B->Lines());

  delete[] buf;
  fwd.half[0] = fwd.half[1] = rev.half[0] = rev.half[1] = nullptr;
  Bracket();
  ForwardBias();
}

DiffAnalyze::~DiffAnalyze() {
  while (first) {
    Snake* n = first->next;
    delete first;
    first = n;
  }
}

void DiffAnalyze::Append(int x, int u, int y, int v) {
  Snake* s = new Snake{nullptr, x, u, y, v};
  if (last)
    last->next = s;
  else
    first = s;
  last = s;
}

void DiffAnalyze::Emit(int i, int j, int s, int t) {
  (void)t;
  int p = i, q = j;
  for (;;) {
    int e = p, f = q;
    while (e < s && ha[e] == hb[f] && A->Equal(e, B, f)) {
      ++e;
      ++f;
    }
    if (e > p) Append(p, e, q, f);
    if (e + 1 >= s) return;
    // A hash collision: the pair becomes a one-line change.
    p = e + 1;
    q = f + 1;
  }
}

bool DiffAnalyze::Forward(const Box& r, int D, Mid& mid) {
  const int kmin = D <= r.M ? -D : D - 2 * r.M;
  const int kmax = D <= r.N ? D : 2 * r.N - D;
  // The reverse range of step D - 1, which the search meets when odd.
  const int D1 = D - 1;
  const int rmin = D1 <= r.N ? -D1 : D1 - 2 * r.N;
  const int rmax = D1 <= r.M ? D1 : 2 * r.M - D1;
  const int diag = r.y - r.x;
  // All diagonals of a step have its parity: it reads the other half of
  // the entries, and the reverse search's of step D - 1, in runs.
  int* const out = fwd.half[kmin & 1];
  const int* const in = fwd.half[(kmin + 1) & 1];
  const int* const back = rev.half[(kmin - r.delta) & 1];
  auto step = [&](int k, int a) {
    int b = a + diag - k;
    int s = a, t = b;
    while (s < r.u && t < r.v && ha[s] == hb[t]) ++s, ++t;
    if (r.odd) {
      const int rk = k - r.delta;
      if (rk >= rmin && rk <= rmax && back[rk >> 1] <= s) {
        mid = {a, b, s, t};
        return true;
      }
    }
    out[k >> 1] = s;
    return false;
  };
  // Between the ends a tie moves along A: the larger of the two starts.
  auto inner = [&](int k) { return step(k, std::max(in[(k - 1) >> 1] + 1, in[(k + 1) >> 1])); };

  if (kmin > kmax) return false;
  if (step(kmin, in[(kmin + 1) >> 1])) return true;
  const int span = 2 * (kBlock - 1);
  const int aLines = A->Lines(), bLines = B->Lines();
  // Blocks whose diagonals all lie where the reverse search was, or none.
  const int meetLo = rmin + r.delta, meetHi = rmax + r.delta;
  int k = kmin + 2;
  for (; k + span < kmax; k += 2 * kBlock) {
    const int* lo = in + ((k - 1) >> 1);
    const int a0 = std::max(lo[0] + 1, lo[1]), b0 = a0 + diag - k;
    const bool meets = r.odd && k + span >= meetLo && k <= meetHi;
    if (a0 >= 0 && a0 + kBlock - 1 <= aLines && b0 - (kBlock - 1) >= 0 && b0 <= bLines &&
        (!meets || (k >= meetLo && k + span <= meetHi))) {
      Lanes a[kVectors], stop = {};
      for (int v = 0; v < kVectors; ++v) {
        const Lanes start = Load(lo + v * kLanes) + 1, hi = Load(lo + v * kLanes + 1);
        a[v] = start > hi ? start : hi;
        const HashLanes hashA = LoadHashes(ha + a0 + v * kLanes);
        const HashLanes hashB =
            Reversed(LoadHashes(hb + b0 - v * kLanes - (kLanes - 1)));
        stop |= ((a[v] - kIota) != a0 + v * kLanes) | (hashA == hashB);
        if (meets) stop |= Load(back + ((k - r.delta) >> 1) + v * kLanes) <= a[v];
      }
      if (!Any(stop)) {
        for (int v = 0; v < kVectors; ++v) Store(out + (k >> 1) + v * kLanes, a[v]);
        continue;
      }
    }
    for (int l = 0; l < kBlock; ++l)
      if (inner(k + 2 * l)) return true;
  }
  for (; k < kmax; k += 2)
    if (inner(k)) return true;
  return kmax > kmin && step(kmax, in[(kmax - 1) >> 1] + 1);
}

bool DiffAnalyze::Reverse(const Box& r, int D, Mid& mid) {
  const int kmin = D <= r.M ? -D : D - 2 * r.M;
  const int kmax = D <= r.N ? D : 2 * r.N - D;
  const int diag = r.v - r.u;
  const int lo = -kmax, hi = -kmin;
  int* const out = rev.half[lo & 1];
  const int* const in = rev.half[(lo + 1) & 1];
  const int* const ahead = fwd.half[(lo + r.delta) & 1];
  auto step = [&](int k, int a) {
    int b = a + diag - k;
    int i = a, j = b;
    while (i > r.x && j > r.y && ha[i - 1] == hb[j - 1]) --i, --j;
    if (!r.odd) {
      const int fk = k + r.delta;
      if (fk >= kmin && fk <= kmax && i <= ahead[fk >> 1]) {
        mid = {i, j, a, b};
        return true;
      }
    }
    out[k >> 1] = i;
    return false;
  };
  // Between the ends a tie moves back along A: the smaller of the starts.
  auto inner = [&](int k) { return step(k, std::min(in[(k - 1) >> 1], in[(k + 1) >> 1] - 1)); };

  if (lo > hi) return false;
  if (step(lo, lo == hi ? in[(lo - 1) >> 1] : in[(lo + 1) >> 1] - 1)) return true;
  const int span = 2 * (kBlock - 1);
  const int aLines = A->Lines(), bLines = B->Lines();
  const int meetLo = kmin - r.delta, meetHi = kmax - r.delta;
  int k = lo + 2;
  for (; k + span < hi; k += 2 * kBlock) {
    const int* low = in + ((k - 1) >> 1);
    const int a0 = std::min(low[0], low[1] - 1), b0 = a0 + diag - k;
    const bool meets = !r.odd && k + span >= meetLo && k <= meetHi;
    if (a0 >= 1 && a0 + kBlock - 2 <= aLines && b0 - kBlock >= 0 && b0 - 1 <= bLines &&
        (!meets || (k >= meetLo && k + span <= meetHi))) {
      Lanes a[kVectors], stop = {};
      for (int v = 0; v < kVectors; ++v) {
        const Lanes start = Load(low + v * kLanes), up = Load(low + v * kLanes + 1) - 1;
        a[v] = start < up ? start : up;
        const HashLanes hashA = LoadHashes(ha + a0 - 1 + v * kLanes);
        const HashLanes hashB =
            Reversed(LoadHashes(hb + b0 - v * kLanes - kLanes));
        stop |= ((a[v] - kIota) != a0 + v * kLanes) | (hashA == hashB);
        if (meets) stop |= a[v] <= Load(ahead + ((k + r.delta) >> 1) + v * kLanes);
      }
      if (!Any(stop)) {
        for (int v = 0; v < kVectors; ++v) Store(out + (k >> 1) + v * kLanes, a[v]);
        continue;
      }
    }
    for (int l = 0; l < kBlock; ++l)
      if (inner(k + 2 * l)) return true;
  }
  for (; k < hi; k += 2)
    if (inner(k)) return true;
  return lo < hi && step(hi, in[(hi - 1) >> 1]);
}

void DiffAnalyze::LCS(int x, int y, int u, int v) {
  while (x < u && y < v) {
    if (ha[x] == hb[y]) {
      int s = x, t = y;
      while (s < u && t < v && ha[s] == hb[t]) ++s, ++t;
      Emit(x, y, s, t);
      if (s == u || t == v) return;
      x = s;
      y = t;
      continue;
    }
    if (ha[u - 1] == hb[v - 1]) {
      int i = u, j = v;
      while (i > x && j > y && ha[i - 1] == hb[j - 1]) --i, --j;
      if (x < i && y < j) LCS(x, y, i, j);
      Emit(i, j, u, v);
      return;
    }

    Box r{x, y, u, v, u - x, v - y, 0, false};
    r.delta = r.N - r.M;
    r.odd = r.delta & 1;
    Mid mid{0, 0, 0, 0};
    bool found = false;
    fwd[0] = x;
    rev[0] = u;
    for (int D = 1; D <= maxD && !found; ++D) found = Forward(r, D, mid) || Reverse(r, D, mid);
    if (!found) {
      // Too different to search further: split at the middle.
      int i = x + r.N / 2, j = y + r.M / 2;
      int s = i, t = j;
      while (i > x && j > y && ha[i - 1] == hb[j - 1]) --i, --j;
      while (s < u && t < v && ha[s] == hb[t]) ++s, ++t;
      mid = {i, j, s, t};
    }
    if (x < mid.i && y < mid.j) LCS(x, y, mid.i, mid.j);
    Emit(mid.i, mid.j, mid.s, mid.t);
    if (mid.s == u || mid.t == v) return;
    x = mid.s;
    y = mid.t;
  }
}

void DiffAnalyze::Bracket() {
  if (!first) {
    Append(0, 0, 0, 0);
  } else if (first->x != 0 || first->y != 0) {
    first = new Snake{first, 0, 0, 0, 0};
  }
  if (last->u < A->Lines() || last->v < B->Lines()) Append(A->Lines(), A->Lines(), B->Lines(), B->Lines());
}

void DiffAnalyze::ForwardBias() {
  for (Snake* s = first; s && s->next; s = s->next) {
    Snake* n = s->next;
    while (s->u < A->Lines() && s->v < B->Lines() && Same(s->u, s->v)) {
      ++s->u;
      ++s->v;
      if (s->u > n->x || s->v > n->y) {
        ++n->x;
        ++n->y;
        if (n->x == n->u && n->next) {
          s->next = n->next;
          delete n;
          n = s->next;
        }
      }
    }
  }
}
