#include "support/diffanalyze.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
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
// The steps from which the search takes runs of diagonals in vectors, and
// looks up which lines of A are in B.
constexpr int kVectorsAt = 32;
constexpr int kFindSharedAt = 256;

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

bool DiffReader::Equal(int lA, Sequence* B, int lB) { return seq->SameBytes(lA, B, lB); }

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

bool Sequence::SameBytes(int lA, Sequence* B, int lB) {
  long long n = Length(lA);
  if (n != B->Length(lB)) return false;
  SeekLine(lA);
  B->SeekLine(lB);
  return file->Memcmp(B->File(), n) == 0;
}

bool Sequence::Terminated(int l) {
  if (Length(l) <= 0) return false;
  file->Seek(offsets[l + 1] - 1);
  return file->Peekc() == '\n';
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

// Runs of diagonals of one step at once. Where nothing matches, the points
// of neighbouring diagonals lie on one anti-diagonal, so their lines are
// consecutive in A and, backwards, in B: against B's hashes kept reversed
// too, a whole run of diagonals compares in two straight loads. A run that
// is not so simple, or where a line matches or the two searches may meet,
// is left to the caller, which steps it one diagonal at a time.
struct DiffAnalyze::Run {
  const int* in;     // the step before's entries, of the other parity
  int* out;          // this step's
  const int* other;  // the other search's, where the two may meet
  const uint32_t* ha;
  const uint32_t* hbr;
  const int* shared;  // DiffAnalyze::shared, or null
  int diag;  // b - a on diagonal 0
  int aLines, bLines;
  int meetShift;  // the other search's diagonal is k + meetShift
  int meetLo, meetHi;
  bool meetsAny;
};

namespace {

namespace portable {
#include "support/difflanes.inc"
}  // namespace portable

// Four lanes of GCC's portable vectors, four of them a run.
struct Portable {
  typedef int32_t L __attribute__((vector_size(16)));
  static constexpr int kWidth = 16;
  struct V {
    L l[4];
  };
  typedef V M;
  static V Load(const int* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(int* p, const V& v) { std::memcpy(p, &v, sizeof v); }
  static V Add(V v, int n) {
    for (L& l : v.l) l += n;
    return v;
  }
  static V Max(const V& a, const V& b) {
    V r;
    for (int i = 0; i < 4; ++i) r.l[i] = a.l[i] > b.l[i] ? a.l[i] : b.l[i];
    return r;
  }
  static V Min(const V& a, const V& b) {
    V r;
    for (int i = 0; i < 4; ++i) r.l[i] = a.l[i] < b.l[i] ? a.l[i] : b.l[i];
    return r;
  }
  static M NotProgression(const V& a, int a0) {
    M m;
    for (int i = 0; i < 4; ++i) m.l[i] = a.l[i] - L{0, 1, 2, 3} != a0 + 4 * i;
    return m;
  }
  static M Equal(const uint32_t* p, const uint32_t* q) {
    V x = Load(reinterpret_cast<const int*>(p)), y = Load(reinterpret_cast<const int*>(q));
    M m;
    for (int i = 0; i < 4; ++i) m.l[i] = x.l[i] == y.l[i];
    return m;
  }
  static M LessEqual(const V& a, const V& b) {
    M m;
    for (int i = 0; i < 4; ++i) m.l[i] = a.l[i] <= b.l[i];
    return m;
  }
  static M Or(M a, const M& b) {
    for (int i = 0; i < 4; ++i) a.l[i] |= b.l[i];
    return a;
  }
  static bool Any(const M& m) {
    L o = m.l[0] | m.l[1] | m.l[2] | m.l[3];
    uint64_t w[2];
    std::memcpy(w, &o, sizeof w);
    return (w[0] | w[1]) != 0;
  }
};

int PortableForward(const DiffAnalyze::Run& r, int k, int end) { return portable::Lanes<Portable, false>(r, k, end); }
int PortableReverse(const DiffAnalyze::Run& r, int k, int end) { return portable::Lanes<Portable, true>(r, k, end); }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QX_DIFF_X86 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "support/difflanes.inc"

struct Op {
  static constexpr int kWidth = 8;
  typedef __m256i V;
  typedef __m256i M;  // all ones in the lanes where a condition holds
  static V Load(const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V Add(V v, int n) { return _mm256_add_epi32(v, _mm256_set1_epi32(n)); }
  static V Max(V a, V b) { return _mm256_max_epi32(a, b); }
  static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
  static M NotProgression(V a, int a0) {
    const V want = _mm256_add_epi32(_mm256_set1_epi32(a0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_xor_si256(_mm256_cmpeq_epi32(a, want), _mm256_set1_epi32(-1));
  }
  static M Equal(const uint32_t* p, const uint32_t* q) {
    return _mm256_cmpeq_epi32(Load(reinterpret_cast<const int*>(p)), Load(reinterpret_cast<const int*>(q)));
  }
  static M LessEqual(V a, V b) { return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), _mm256_set1_epi32(-1)); }
  static M Or(M a, M b) { return _mm256_or_si256(a, b); }
  static bool Any(M m) { return !_mm256_testz_si256(m, m); }
};

int Forward(const DiffAnalyze::Run& r, int k, int end) { return Lanes<Op, false>(r, k, end); }
int Reverse(const DiffAnalyze::Run& r, int k, int end) { return Lanes<Op, true>(r, k, end); }
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12's own min and max leave a lane "undefined" on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {
#include "support/difflanes.inc"

struct Op {
  static constexpr int kWidth = 16;
  typedef __m512i V;
  typedef __mmask16 M;
  static V Load(const int* p) { return _mm512_loadu_si512(p); }
  static void Store(int* p, V v) { _mm512_storeu_si512(p, v); }
  static V Add(V v, int n) { return _mm512_add_epi32(v, _mm512_set1_epi32(n)); }
  static V Max(V a, V b) { return _mm512_max_epi32(a, b); }
  static V Min(V a, V b) { return _mm512_min_epi32(a, b); }
  static M NotProgression(V a, int a0) {
    const V want = _mm512_add_epi32(_mm512_set1_epi32(a0),
                                    _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return _mm512_cmpneq_epi32_mask(a, want);
  }
  static M Equal(const uint32_t* p, const uint32_t* q) {
    return _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(p), _mm512_loadu_si512(q));
  }
  static M LessEqual(V a, V b) { return _mm512_cmple_epi32_mask(a, b); }
  static M Or(M a, M b) { return static_cast<M>(a | b); }
  static bool Any(M m) { return m != 0; }
};

int Forward(const DiffAnalyze::Run& r, int k, int end) { return Lanes<Op, false>(r, k, end); }
int Reverse(const DiffAnalyze::Run& r, int k, int end) { return Lanes<Op, true>(r, k, end); }
}  // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

}  // namespace

namespace {

// The kinds of vectors this processor has, narrowest first.
struct VectorKinds {
  VectorKinds() : count(0), used(0) {
    static const DiffAnalyze::Kernels portableKernels = {Portable::kWidth, PortableForward, PortableReverse};
    kinds[count++] = &portableKernels;
#ifdef QX_DIFF_X86
    static const DiffAnalyze::Kernels avx2Kernels = {avx2::Op::kWidth, avx2::Forward, avx2::Reverse};
    static const DiffAnalyze::Kernels avx512Kernels = {avx512::Op::kWidth, avx512::Forward, avx512::Reverse};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kinds[count++] = &avx2Kernels;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")) kinds[count++] = &avx512Kernels;
#endif
    used = count - 1;
  }
  const DiffAnalyze::Kernels* kinds[3];
  int count;
  int used;
};

VectorKinds& Vectors() {
  static VectorKinds v;
  return v;
}

}  // namespace

const DiffAnalyze::Kernels& DiffAnalyze::PickKernels() { return *Vectors().kinds[Vectors().used]; }

int DiffAnalyze::VectorKindCount() { return Vectors().count; }

void DiffAnalyze::UseVectorKind(int kind) {
  if (kind >= 0 && kind < Vectors().count) Vectors().used = kind;
}

DiffAnalyze::DiffAnalyze(Sequence* a, Sequence* b, int fast) : DiffAnalyze(a, b, fast, nullptr) {}

DiffAnalyze::DiffAnalyze(Sequence* a, Sequence* b, int fast, const Snake* anchors)
    : maxD(0), searchBytes(0), A(a), B(b), first(nullptr), last(nullptr), ha(a->Hashes()), hb(b->Hashes()), hbr(nullptr),
      shared(nullptr),
      kernels(PickKernels()) {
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
  searchBytes = 4LL * (2 * half + 1) * sizeof *buf;
  int* halves[4];
  for (int i = 0; i < 4; ++i) halves[i] = buf + i * (2 * half + 1) + half;
  fwd.half[0] = halves[0];
  fwd.half[1] = halves[1];
  rev.half[0] = halves[2];
  rev.half[1] = halves[3];

  // The lines of A that anchors pair, which the forward bias keeps there.
  std::vector<bool> fixed;
  int x = 0, y = 0;
  for (const Snake* an = anchors; an; an = an->next) {
    if (an->u <= an->x || an->x < x || an->y < y || an->u > A->Lines() || an->v > B->Lines() ||
        an->u - an->x != an->v - an->y)
      continue;
    if (x < an->x && y < an->y) LCS(x, y, an->x, an->y);
    Emit(an->x, an->y, an->u, an->v);
    fixed.resize(static_cast<size_t>(A->Lines()), false);
    for (int i = an->x; i < an->u; ++i) fixed[static_cast<size_t>(i)] = true;
    x = an->u;
    y = an->v;
  }
  if (x < A->Lines() && y < B->Lines()) LCS(x, y, A->Lines(), B->Lines());

  delete[] buf;
  delete[] hbr;
  delete[] shared;
  hbr = nullptr;
  shared = nullptr;
  fwd.half[0] = fwd.half[1] = rev.half[0] = rev.half[1] = nullptr;
  Bracket();
  ForwardBias(fixed);
}

DiffAnalyze::~DiffAnalyze() {
  while (first) {
    Snake* n = first->next;
    delete first;
    first = n;
  }
}

void DiffAnalyze::ReverseB() {
  // From the 0 after B's last line.
  const int nb = B->Lines();
  uint32_t* reversed = new uint32_t[nb + 1];
  searchBytes += (nb + 1LL) * sizeof *reversed;
  for (int i = 0; i <= nb; ++i) reversed[i] = hb[nb - i];
  hbr = reversed;
}

void DiffAnalyze::FindShared() {
  const int na = A->Lines(), nb = B->Lines();
  // B's hashes in an open-addressed table, then a running count over A.
  unsigned bits = 1;
  while ((1u << bits) < 2u * static_cast<unsigned>(nb) && bits < 31) ++bits;
  const uint32_t mask = (1u << bits) - 1;
  std::vector<uint32_t> keys(mask + 1);
  std::vector<bool> used(mask + 1);
  auto slot = [&](uint32_t h) {
    uint32_t i = (h * 2654435761u) >> (32 - bits) & mask;
    while (used[i] && keys[i] != h) i = (i + 1) & mask;
    return i;
  };
  for (int j = 0; j < nb; ++j) {
    const uint32_t i = slot(hb[j]);
    used[i] = true;
    keys[i] = hb[j];
  }
  int* counts = new int[na + 2];
  searchBytes += (na + 2LL) * sizeof *counts + (mask + 1LL) * sizeof keys[0] + (mask + 1LL) / 8;
  counts[0] = 0;
  for (int i = 0; i < na; ++i) counts[i + 1] = counts[i] + (used[slot(ha[i])] ? 1 : 0);
  // The 0 after A's last line matches nothing in the box.
  counts[na + 1] = counts[na];
  shared = counts;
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
  // Runs whose diagonals all lie where the reverse search was, or none.
  const Run run = {in, out, back, ha, hbr, shared, diag, A->Lines(), B->Lines(),
                   -r.delta, rmin + r.delta, rmax + r.delta, r.odd};
  const int w = kernels.width;
  int k = kmin + 2;
  while (hbr && k + 2 * (w - 1) < kmax) {
    k = kernels.forward(run, k, kmax);
    if (k + 2 * (w - 1) >= kmax) break;
    for (int l = 0; l < w; ++l, k += 2)
      if (inner(k)) return true;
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
  const Run run = {in, out, ahead, ha, hbr, shared, diag, A->Lines(), B->Lines(),
                   r.delta, kmin - r.delta, kmax - r.delta, !r.odd};
  const int w = kernels.width;
  int k = lo + 2;
  while (hbr && k + 2 * (w - 1) < hi) {
    k = kernels.reverse(run, k, hi);
    if (k + 2 * (w - 1) >= hi) break;
    for (int l = 0; l < w; ++l, k += 2)
      if (inner(k)) return true;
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
    for (int D = 1; D <= maxD && !found; ++D) {
      // Each worth it only once the steps are long.
      if (D == kVectorsAt && !hbr) ReverseB();
      if (D == kFindSharedAt && !shared) FindShared();
      found = Forward(r, D, mid) || Reverse(r, D, mid);
    }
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

void DiffAnalyze::ForwardBias(const std::vector<bool>& fixed) {
  for (Snake* s = first; s && s->next; s = s->next) {
    Snake* n = s->next;
    while (s->u < A->Lines() && s->v < B->Lines() && Same(s->u, s->v)) {
      // An anchor's pair is never given up to the snake before it.
      const bool takes = s->u + 1 > n->x || s->v + 1 > n->y;
      if (takes && n->x < n->u && !fixed.empty() && fixed[static_cast<size_t>(n->x)]) break;
      ++s->u;
      ++s->v;
      if (takes) {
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
