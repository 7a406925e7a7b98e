#include "support/diffanalyze.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/error.h"
#include "support/strbuf.h"
#include "support/tunable.h"

namespace {

// Line hash: h = h * 293 + byte, wrapping in 32 bits.
constexpr uint32_t kHashMul = 293;
inline uint32_t Mix(uint32_t h, int c) { return h * kHashMul + static_cast<uint32_t>(c); }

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
    char* p = file->ptr;
    char* end = file->end;
    while (p < end) {
      int c = static_cast<unsigned char>(*p++);
      h = Mix(h, c);
      any = true;
      if (c == '\n') {
        file->ptr = p;
        seq->StoreLine(h, e);
        if (e->Test()) return;
        h = 0;
        any = false;
      }
    }
    file->ptr = p;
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
    : lines(nullptr), count(0), capacity(0), growths(0), reader(nullptr), file(new ReadFile) {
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
  lines[0].offset = lines[1].offset = 0;
  reader->Load(e);
  if (!e->Test() && file->error.Test()) *e = file->error;
}

Sequence::~Sequence() {
  delete reader;
  delete file;
  std::free(lines);
}

void Sequence::StoreLine(uint32_t hash, Error* e) {
  if (capacity <= count + 1) {
    GrowLineBuf(e);
    if (e->Test()) return;
  }
  lines[count].hash = hash;
  lines[count + 1].offset = file->Tell();
  ++count;
}

void Sequence::GrowLineBuf(Error* e) {
  ++growths;
  long long size = file->size;
  long long want;
  if (growths == 1) {
    want = size / 32 + 200;
  } else if (growths == 2 && count > 0 && lines[count].offset / count > 0) {
    want = (size / 10 * 13) / (lines[count].offset / count);
  } else {
    want = 0;
  }
  if (want <= count + 2) want = static_cast<long long>(capacity) * 2;
  if (want <= count + 2) want = count + 3;
  // The line count is an int; a table past that cannot be indexed.
  if (want > INT_MAX) want = INT_MAX;
  void* p = want <= count + 1 ? nullptr : std::realloc(lines, static_cast<size_t>(want) * sizeof(DiffLine));
  if (!p) {
    errno = ENOMEM;
    e->Sys("malloc", "out of memory");
    return;
  }
  lines = static_cast<DiffLine*>(p);
  capacity = static_cast<int>(want);
}

int Sequence::CopyLines(int& line, int end, char* buf, int size, LineType lt) {
  if (end > count) end = count;
  long long stop = lines[end].offset;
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

DiffAnalyze::DiffAnalyze(Sequence* a, Sequence* b, int fast)
    : maxD(0), A(a), B(b), first(nullptr), last(nullptr), fwd(nullptr), rev(nullptr), diagSize(0) {
  long long avg = (static_cast<long long>(A->Lines()) + B->Lines()) / 2;
  long long limit = (fast || qxtunable.Get(TUN_DIFF_STHRESH) <= avg) ? qxtunable.Get(TUN_DIFF_SLIMIT1)
                                                                    : qxtunable.Get(TUN_DIFF_SLIMIT2);
  long long m = avg ? limit / avg : limit;
  if (m > avg) m = avg;
  if (m < kMinMaxD) m = kMinMaxD;
  maxD = static_cast<int>(m);

  // Diagonals -maxD-1 .. maxD+1: the search reads one past the ends.
  diagSize = 2 * maxD + 3;
  int* fbuf = new int[diagSize];
  int* rbuf = new int[diagSize];
  fwd = fbuf + maxD + 1;
  rev = rbuf + maxD + 1;

  if (A->Lines() > 0 && B->Lines() > 0) LCS(0, 0, A->Lines(), B->Lines());

  delete[] fbuf;
  delete[] rbuf;
  fwd = rev = nullptr;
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
    while (e < s && A->Hash(e) == B->Hash(f) && A->Equal(e, B, f)) {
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

void DiffAnalyze::LCS(int x, int y, int u, int v) {
  while (x < u && y < v) {
    if (A->Hash(x) == B->Hash(y)) {
      int s = x, t = y;
      while (s < u && t < v && A->Hash(s) == B->Hash(t)) ++s, ++t;
      Emit(x, y, s, t);
      if (s == u || t == v) return;
      x = s;
      y = t;
      continue;
    }
    if (A->Hash(u - 1) == B->Hash(v - 1)) {
      int i = u, j = v;
      while (i > x && j > y && A->Hash(i - 1) == B->Hash(j - 1)) --i, --j;
      if (x < i && y < j) LCS(x, y, i, j);
      Emit(i, j, u, v);
      return;
    }

    const int N = u - x, M = v - y, delta = N - M;
    const bool odd = delta & 1;
    int mi = 0, mj = 0, ms = 0, mt = 0;
    bool found = false;
    fwd[0] = x;
    rev[0] = u;
    for (int D = 1; D <= maxD && !found; ++D) {
      const int kmin = D <= M ? -D : D - 2 * M;
      const int kmax = D <= N ? D : 2 * N - D;
      for (int k = kmin; k <= kmax; k += 2) {
        int a;
        if (k == kmin)
          a = fwd[k + 1];
        else if (k == kmax)
          a = fwd[k - 1] + 1;
        else
          a = fwd[k - 1] < fwd[k + 1] ? fwd[k + 1] : fwd[k - 1] + 1;
        int b = a + (y - x) - k;
        int s = a, t = b;
        while (s < u && t < v && A->Hash(s) == B->Hash(t)) ++s, ++t;
        if (odd) {
          const int D1 = D - 1, rk = k - delta;
          const int rmin = D1 <= N ? -D1 : D1 - 2 * N;
          const int rmax = D1 <= M ? D1 : 2 * M - D1;
          if (rk >= rmin && rk <= rmax && rev[rk] <= s) {
            mi = a, mj = b, ms = s, mt = t;
            found = true;
            break;
          }
        }
        fwd[k] = s;
      }
      if (found) break;
      for (int k = -kmax; k <= -kmin; k += 2) {
        int a;
        if (k == -kmin)
          a = rev[k - 1];
        else if (k == -kmax)
          a = rev[k + 1] - 1;
        else
          a = rev[k - 1] < rev[k + 1] ? rev[k - 1] : rev[k + 1] - 1;
        int b = a + (v - u) - k;
        int i = a, j = b;
        while (i > x && j > y && A->Hash(i - 1) == B->Hash(j - 1)) --i, --j;
        if (!odd) {
          const int fk = k + delta;
          if (fk >= kmin && fk <= kmax && i <= fwd[fk]) {
            mi = i, mj = j, ms = a, mt = b;
            found = true;
            break;
          }
        }
        rev[k] = i;
      }
    }
    if (!found) {
      // Too different to search further: split at the middle.
      int i = x + N / 2, j = y + M / 2;
      int s = i, t = j;
      while (i > x && j > y && A->Hash(i - 1) == B->Hash(j - 1)) --i, --j;
      while (s < u && t < v && A->Hash(s) == B->Hash(t)) ++s, ++t;
      mi = i, mj = j, ms = s, mt = t;
    }
    if (x < mi && y < mj) LCS(x, y, mi, mj);
    Emit(mi, mj, ms, mt);
    if (ms == u || mt == v) return;
    x = ms;
    y = mt;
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
