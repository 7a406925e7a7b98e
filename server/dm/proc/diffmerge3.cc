#include "server/dm/proc/diffmerge3.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "support/debug.h"
#include "support/error.h"

namespace {

enum State {
  ALL, ALL1, ALL2, BOTH, BOTHX, BOTHX1, BOTHX2, CONF, DEL1, DEL2, DELB, DELB1, DELB2, EDIT1, EDIT2,
  EDITC1, EDITC2, INSX1, INSX2, INSY1, INSY2, INS12, INSX12, INSY12, INS1, INS2, INSC1, INSC2,
  INSC3, INSC4, INSC5, INSC6, INSC7, INSC8, NONE
};

const char* const kStateNames[] = {
    "ALL",    "ALL1",   "ALL2",   "BOTH",  "BOTHX", "BOTHX1", "BOTHX2", "CONF",  "DEL1",
    "DEL2",   "DELB",   "DELB1",  "DELB2", "EDIT1", "EDIT2",  "EDITC1", "EDITC2", "INSX1",
    "INSX2",  "INSY1",  "INSY2",  "INS12", "INSX12", "INSY12", "INS1",  "INS2",  "INSC1",
    "INSC2",  "INSC3",  "INSC4",  "INSC5", "INSC6", "INSC7",  "INSC8", "NONE"};

struct Entry {
  unsigned char state, result;
};

// Index: 32 J + 16 F4 + 8 F3 + 4 F2 + 2 F1 + F0 (which runs the cursors
// stand at the start of).
const Entry kGeneral[64] = {
    {CONF, 4},  {INSX1, 1}, {INSX2, 2}, {BOTHX, 3}, {CONF, 4},   {INSC6, 4},  {INSX2, 2}, {BOTH, 3},
    {CONF, 4},  {CONF, 4},  {DELB, 3},  {DELB, 3},  {EDITC1, 4}, {EDIT1, 1},  {EDIT1, 1}, {ALL2, 5},
    {CONF, 4},  {INSX1, 1}, {INSC5, 4}, {BOTH, 3},  {INS12, 4},  {INSX12, 4}, {INSY12, 4}, {BOTH, 3},
    {CONF, 4},  {CONF, 4},  {INSC3, 4}, {INSC3, 4}, {INSX1, 1},  {INSX1, 1},  {INSC1, 4}, {ALL2, 5},
    {CONF, 4},  {DELB, 3},  {CONF, 4},  {DELB, 3},  {CONF, 4},   {INSC4, 4},  {CONF, 4},  {INSC4, 4},
    {DELB, 3},  {DELB, 3},  {DELB, 3},  {DELB, 3},  {DEL1, 1},   {DEL1, 1},   {INSC8, 4}, {ALL2, 5},
    {EDITC2, 4}, {EDIT2, 2}, {EDIT2, 2}, {ALL1, 5}, {INSX2, 2},  {INSC2, 4},  {INSX2, 2}, {ALL1, 5},
    {DEL2, 2},  {INSC7, 4}, {DEL2, 2},  {ALL1, 5},  {ALL, 5},    {ALL, 5},    {ALL, 5},   {ALL, 5},
};

Entry ModeOne(int index) {
  switch (index) {
    case 3: return {BOTHX, 4};
    case 7: case 19: case 23: return {BOTH, 4};
    case 27: return {BOTHX1, 4};
    case 39: return {BOTHX2, 4};
    default: return {NONE, 5};
  }
}

Entry ModeTwo(int index) { return (index & 3) == 3 ? Entry{BOTH, 3} : Entry{CONF, 4}; }

// The pieces of each chunk type, by side (0 none).
const int kPieces[6][3] = {
    {0, 0, 0}, {5, 10, 0}, {3, 0, 12}, {1, 14, 0}, {17, 26, 28}, {15, 0, 0},
};

bool Tracing() { return qxdebug.Level(DT_DIFF) > 2; }

const char* PathOf(FileSys* f) { return f && f->Path()->Text() ? f->Path()->Text() : ""; }

int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

DiffMerge3::DiffMerge3(FileSys* b, FileSys* l1, FileSys* l2, const DiffFlags& flags,
                       LineType lt, Error* e)
    : mode(flags.grid == 1 || flags.grid == 2 ? flags.grid : 0), lineType(lt), empty(nullptr),
      base{nullptr, 0, 0}, leg1{nullptr, 0, 0}, leg2{nullptr, 0, 0}, df1{nullptr, nullptr, &base, &leg1},
      df2{nullptr, nullptr, &base, &leg2}, df3{nullptr, nullptr, &leg1, &leg2}, queued(0),
      stretchRuns{nullptr, nullptr, nullptr}, chunk{kEnd, {0, 0, 0}, {0, 0, 0}},
      loose(flags.sequence == DiffFlags::DashL || flags.sequence == DiffFlags::DashB ||
            flags.sequence == DiffFlags::DashW),
      sliceAt(0), readState(0), readLine(0), readFresh(0) {
  if (mode == 2) b = empty = FileSys::Create(FileEmpty);
  if (Tracing()) qxdebug.printf("merging %s x %s x %s\n", PathOf(b), PathOf(l1), PathOf(l2));
  base.seq = new Sequence(b, flags, e);
  if (e->Test()) return;
  leg1.seq = new Sequence(l1, flags, e);
  if (e->Test()) return;
  leg2.seq = new Sequence(l2, flags, e);
  if (e->Test()) return;
  df1.diff = new DiffAnalyze(base.seq, leg1.seq, 0);
  df2.diff = new DiffAnalyze(base.seq, leg2.seq, 0);
  // Lines both legs kept from one base line are matched between the legs
  // as they are: a match of the legs' own that crossed one would pair a
  // line of one leg with a line the other leg put elsewhere, and the walk
  // would then take two different replacements of one base line as edits
  // apart.
  std::vector<Snake> kept;
  for (Snake *s1 = df1.diff->GetSnake(), *s2 = df2.diff->GetSnake(); s1 && s2;) {
    int x = std::max(s1->x, s2->x), u = std::min(s1->u, s2->u);
    if (x < u) kept.push_back({nullptr, s1->y + (x - s1->x), s1->y + (u - s1->x), s2->y + (x - s2->x),
                               s2->y + (u - s2->x)});
    if (s1->u <= s2->u)
      s1 = s1->next;
    else
      s2 = s2->next;
  }
  for (size_t i = 1; i < kept.size(); ++i) kept[i - 1].next = &kept[i];
  df3.diff = new DiffAnalyze(leg1.seq, leg2.seq, 0, kept.empty() ? nullptr : &kept[0]);
  const char* names[] = {"df1", "df2", "df3"};
  Run* runs[] = {&df1, &df2, &df3};
  for (int i = 0; i < 3; ++i) {
    runs[i]->cur = runs[i]->diff->GetSnake();
    if (!Tracing()) continue;
    qxdebug.printf("snake %s\n", names[i]);
    for (Snake* s = runs[i]->cur; s; s = s->next)
      qxdebug.printf("s %x %d %d %d %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)), s->x,
                     s->u, s->y, s->v);
  }
}

DiffMerge3::~DiffMerge3() {
  delete df1.diff;
  delete df2.diff;
  delete df3.diff;
  delete base.seq;
  delete leg1.seq;
  delete leg2.seq;
  delete empty;
}

void DiffMerge3::Keep(Run& r) {
  Snake* s = r.cur;
  while ((s->u <= r.a->cursor || s->v <= r.b->cursor) && s->next) s = s->next;
  int k = Min(s->x - r.a->cursor, s->y - r.b->cursor);
  if (k < 0) {
    s->x -= k;
    s->y -= k;
  }
  r.cur = s;
}

DiffMerge3::View DiffMerge3::Look() {
  Keep(df1);
  Keep(df2);
  Keep(df3);
  const Snake& s1 = *df1.cur;
  const Snake& s2 = *df2.cur;
  const Snake& s3 = *df3.cur;
  View v;
  v.x1 = s1.x - base.cursor;
  v.y1 = s1.y - leg1.cursor;
  v.x2 = s2.x - base.cursor;
  v.y2 = s2.y - leg2.cursor;
  v.x3 = s3.x - leg1.cursor;
  v.y3 = s3.y - leg2.cursor;
  v.U1 = s1.u - base.cursor;
  v.V1 = s1.v - leg1.cursor;
  v.U2 = s2.u - base.cursor;
  v.V2 = s2.v - leg2.cursor;
  v.U3 = s3.u - leg1.cursor;
  v.V3 = s3.v - leg2.cursor;
  v.J = v.y1 == 0;
  v.F4 = v.x1 == 0;
  v.F3 = v.y2 == 0;
  v.F2 = v.x2 == 0;
  v.F1 = v.x3 == 0;
  v.F0 = v.y3 == 0;
  return v;
}

bool DiffMerge3::AllAtEnd() const { return base.AtEnd() && leg1.AtEnd() && leg2.AtEnd(); }

void DiffMerge3::Advance(int d, int c, int b) {
  base.cursor = Min(base.cursor + std::max(d, 0), base.Lines());
  leg1.cursor = Min(leg1.cursor + std::max(c, 0), leg1.Lines());
  leg2.cursor = Min(leg2.cursor + std::max(b, 0), leg2.Lines());
}

void DiffMerge3::Trace(const View& v) {
  qxdebug.printf("\nMMMM df1(%d,%d)B(%d,%d)L df2(%d,%d)B(%d,%d)L ", v.x1, v.U1, v.y1, v.V1, v.x2,
                 v.U2, v.y2, v.V2);
  qxdebug.printf("df3(%d,%d)L1(%d,%d)L2 [%c%c %c%c %c%c]\n", v.x3, v.U3, v.y3, v.V3, v.J ? 'X' : '_',
                 v.F4 ? 'X' : '_', v.F3 ? 'X' : '_', v.F2 ? 'X' : '_', v.F1 ? 'X' : '_',
                 v.F0 ? 'X' : '_');
}

int DiffMerge3::Step() {
  if (AllAtEnd()) return kEnd;
  View v = Look();
  bool trace = Tracing();
  if (trace) Trace(v);
  int index = 32 * v.J + 16 * v.F4 + 8 * v.F3 + 4 * v.F2 + 2 * v.F1 + v.F0;
  Entry en = mode == 2 ? ModeTwo(index) : mode == 1 ? ModeOne(index) : Entry{NONE, 0};
  if (en.state == NONE) en = kGeneral[index];
  int first = en.state;
  int K = en.state;
  int R = en.result;
  int d = 0, c = 0, b = 0;
  bool table = true;
  switch (K) {
    case INSX12:
      if (v.x3 < v.y1 && v.U3 >= v.y1 && v.V3 >= v.y2) {
        K = INSY1, R = 1, c = v.x3, table = false;
      }
      break;
    case INSY12:
      if (v.y3 < v.y2 && v.V3 >= v.y2 && v.U3 >= v.y1) {
        K = INSY2, R = 2, b = v.y3, table = false;
      }
      break;
    case INSC1:
      table = false;
      if (v.U2 < v.U3)
        K = INSY2, R = 2, b = v.y3;
      else
        K = INS1, R = 1, c = v.y1;
      break;
    case INSC2:
      table = false;
      if (v.U1 >= v.V3)
        K = INS2, R = 2, b = v.y2;
      else
        K = INSY1, R = 1, c = v.x3;
      break;
    case INSC3:
      table = false;
      if (v.U3 < v.V1)
        K = INS1, R = 1, c = v.y1;
      else
        K = DELB1, R = 3, d = v.U1;
      break;
    case INSC4:
      table = false;
      if (v.V3 < v.V2)
        K = INS2, R = 2, b = v.y2;
      else
        K = DELB2, R = 3, d = v.U2;
      break;
    case INSC5:
      table = false;
      if (v.U3 >= v.V1)
        K = DELB1, R = 3, d = v.U1;
      else if (v.U3 < v.U1)
        K = INS1, R = 1, c = v.y1;
      else
        K = INSX2, R = 2, b = Min(v.y2, v.y3);
      break;
    case INSC6:
      table = false;
      if (v.V3 < v.V2 && v.V3 < v.U2)
        K = INS2, R = 2, b = v.y2;
      else if (v.V3 < v.V2)
        K = INSX1, R = 1, c = Min(v.y1, v.x3);
      else
        K = DELB2, R = 3, d = v.U2;
      break;
    case INSC7:
      table = false;
      if (v.x2 < v.U1 || v.U2 == v.x2) K = DEL2, R = 2, d = c = Min(v.x2, v.U1);
      break;
    case INSC8:
      table = false;
      if (v.x1 < v.U2 || v.U1 == v.x1) K = DEL1, R = 1, d = b = Min(v.x1, v.U2);
      break;
    default: break;
  }
  if (table) {
    int dd = Min(v.x1, v.x2), dc = Min(v.y1, v.x3), db = Min(v.y2, v.y3);
    int m;
    switch (K) {
      case ALL: m = Min(v.U1, v.U2); d = c = b = m; break;
      case ALL1: m = Min(v.U1, v.U3); d = c = b = m; break;
      case ALL2: m = Min(v.U2, v.V3); d = c = b = m; break;
      case BOTH:
        m = Min(Min(v.V3, v.U3), Min(v.y2, v.y1));
        d = dd, c = b = m;
        break;
      case BOTHX:
        m = Min(Min(v.V3, v.U3), Min(v.y2, v.y1));
        d = Min(m, dd), c = b = m, K = BOTH;
        break;
      case BOTHX1: m = Min(v.y1, v.U3); c = b = m; K = BOTH; break;
      case BOTHX2: m = Min(v.y2, v.V3); c = b = m; K = BOTH; break;
      case CONF: d = dd, c = dc, b = db; break;
      case DEL1: m = Min(v.x1, v.U2); d = b = m; break;
      case DEL2: m = Min(v.x2, v.U1); d = c = m; break;
      case DELB: d = dd; break;
      case DELB1: d = v.U1; break;
      case DELB2: d = v.U2; break;
      case EDIT1: case EDITC1: m = Min(v.x1, v.U2); d = b = m, c = dc; break;
      case EDIT2: case EDITC2: m = Min(v.x2, v.U1); d = c = m, b = db; break;
      case INSX1: c = dc; break;
      case INSX2: b = db; break;
      case INSY1: c = v.x3; break;
      case INSY2: b = v.y3; break;
      case INS12: c = dc, b = db; break;
      case INSX12: c = Min(v.y1, v.x3), b = v.y2; break;
      case INSY12: c = v.y1, b = Min(v.y2, v.y3); break;
      case INS1: c = v.y1; break;
      case INS2: b = v.y2; break;
      default: break;
    }
  }
  if (trace)
    qxdebug.printf("MMMM %s%s%s advancing %+d,%+d,%+d\n", kStateNames[first], K != first ? " -> " : "",
                   K != first ? kStateNames[K] : "", d, c, b);
  base.start = base.cursor;
  leg1.start = leg1.cursor;
  leg2.start = leg2.cursor;
  Advance(d, c, b);
  if (AllAtEnd()) {
    if (K == EDITC1) return kLeg1Changed;
    if (K == EDITC2) return kLeg2Changed;
    if (K == BOTH) return kBothSame;
  }
  if (R != kConflictChunk) return R;
  return Adjust(K);
}

int DiffMerge3::Adjust(int chunkState) {
  for (int pass = 0;; ++pass) {
    if (AllAtEnd()) return kConflictChunk;
    View v = Look();
    int low = mode == 1 && v.F1 && v.F0 ? 3 : 0;
    int index = 32 * v.J + 16 * v.F4 + 8 * v.F3 + 4 * v.F2 + low;
    int K = kGeneral[index].state;
    int m = 0, o = v.y1, s = v.y2, r = kConflictChunk;
    bool limit = false;
    switch (K) {
      case BOTH: o = Min(v.U3, v.y1), s = Min(v.V3, v.y2); break;
      case DEL1: m = Min(v.x1, v.U2), o = 0, s = m; break;
      case DEL2: m = Min(v.x2, v.U1), o = m, s = 0; break;
      case DELB:
        if (chunkState == EDITC1 || chunkState == EDITC2 || chunkState == INSC7 || chunkState == INSC8)
          m = Min(v.x1, v.x2), limit = true;
        else
          o = s = 0;
        break;
      case CONF: case INSC3: case INSC4: m = Min(v.x1, v.x2), limit = true; break;
      case EDITC1:
        if (mode == 1)
          m = Min(v.x1, v.U2), o = Min(v.x3, v.y1), s = m;
        else
          o = s = 0;
        break;
      case EDITC2:
        if (mode == 1)
          m = Min(v.x2, v.U1), o = m, s = Min(v.y3, v.y2);
        else
          o = s = 0;
        break;
      case INSX1:
        if (chunkState == INSC7 && pass <= 1) return kLeg2Changed;
        s = 0;
        break;
      case INS1: s = 0; break;
      case INSX2:
        if (chunkState == INSC8 && pass <= 1) return kLeg1Changed;
        o = 0;
        break;
      case INS2: o = 0; break;
      case INS12: m = 0, limit = true; break;
      default: o = s = 0; break;
    }
    if (limit) {
      if (chunkState == BOTH) {
      } else if (chunkState == INS12 || chunkState == INSX12 || chunkState == INSY12) {
        if (v.U3 >= o || v.V3 >= s) o = s = 0;
      } else {
        o = Min(v.x3, o), s = Min(v.y3, s);
      }
    }
    if (pass == 0) {
      if (chunkState == EDITC1 && m == 0 && s == 0) r = kLeg1Changed;
      else if (chunkState == EDITC2 && m == 0 && o == 0) r = kLeg2Changed;
      else if (chunkState == BOTH && m == 0 && o == 0 && s == 0) r = kBothSame;
    }
    if (Tracing())
      qxdebug.printf("MMMM %s/%s adjustment %+d,%+d,%+d\n", kStateNames[chunkState], kStateNames[K], m, o,
                     s);
    if ((m != 0 && (chunkState == INS12 || chunkState == INSX12 || chunkState == INSY12)) ||
        (m == 0 && o == 0 && s == 0) || r != kConflictChunk)
      return r;
    Advance(m, o, s);
  }
}

// The walk's chunks up to and with the next one all three agree on, or
// the end; the stretch before it is settled before any of it is read.
void DiffMerge3::Fill() {
  queue.clear();
  queued = 0;
  stretchRuns[0] = nullptr;
  stretchRuns[1] = df1.cur;
  stretchRuns[2] = df2.cur;
  for (;;) {
    ChunkLines c;
    int before[3] = {base.cursor, leg1.cursor, leg2.cursor};
    c.type = Step();
    if (c.type == kEnd) {
      for (int i = 0; i < 3; ++i) c.from[i] = c.to[i] = before[i];
      queue.push_back(c);
      break;
    }
    // A step that consumed nothing would be taken again and again: take
    // one line of each side that has any as a conflict instead.
    if (base.cursor == before[0] && leg1.cursor == before[1] && leg2.cursor == before[2]) {
      base.start = base.cursor, leg1.start = leg1.cursor, leg2.start = leg2.cursor;
      Advance(1, 1, 1);
      c.type = kConflictChunk;
    }
    const Side* sides[3] = {&base, &leg1, &leg2};
    for (int i = 0; i < 3; ++i) c.from[i] = sides[i]->start, c.to[i] = sides[i]->cursor;
    queue.push_back(c);
    if (c.type == kAllAgree) break;
  }
  // Two-way, every line the legs do not share is a conflict already.
  if (mode != 2) Settle();
}

// Whether the conflict c is one change contained in the other's where both
// end at one base line: the inner leg kept the outer's first base lines
// and its new lines are the outer's last. The walk takes the containment
// where both start at one base line by itself, this one not. Then the
// outer's change and the change both made, as two chunks in base order.
bool DiffMerge3::Contained(const ChunkLines& c, ChunkLines* first, ChunkLines* second) const {
  Sequence* seqs[3] = {base.seq, leg1.seq, leg2.seq};
  const int B = c.from[0], E = c.to[0];
  auto same = [&](int a, int ai, int b, int bi) { return SameLines(seqs[a], ai, seqs[b], bi, 1); };
  for (int outer = 1; outer <= 2; ++outer) {
    const int inner = 3 - outer;
    const int o0 = c.from[outer], o1 = c.to[outer], i0 = c.from[inner], i1 = c.to[inner];
    const int on = o1 - o0, in = i1 - i0;
    // An inner leg that kept the base whole changed nothing here; an outer
    // that kept a base line of it made two changes, not one.
    if (in == E - B && SameLines(seqs[0], B, seqs[inner], i0, in)) continue;
    if (Kept(outer, B, E, o0, o1)) continue;
    // The base lines the inner kept at its start, and the lines alike at
    // the legs' ends.
    int keptHead = 0, tailAlike = 0;
    while (keptHead < std::min(in, E - B) && same(0, B + keptHead, inner, i0 + keptHead)) ++keptHead;
    while (tailAlike < std::min(in, on) && same(outer, o1 - 1 - tailAlike, inner, i1 - 1 - tailAlike))
      ++tailAlike;
    const int outerChanged = outer == 1 ? kLeg1Changed : kLeg2Changed;
    // At the end: the inner kept base lines B..k-1, its new lines the
    // outer's last.
    const int kept = std::max(1, in - tailAlike);
    if (kept <= keptHead && kept < in && !Kept(inner, B + kept, E, i0 + kept, i1)) {
      const int k = B + kept, n = in - kept;
      *first = c, *second = c;
      first->type = outerChanged;
      first->to[0] = k, first->to[inner] = i0 + kept, first->to[outer] = o1 - n;
      second->type = kBothSame;
      second->from[0] = k, second->from[inner] = i0 + kept, second->from[outer] = o1 - n;
      return true;
    }
  }
  return false;
}

// Whether the leg's difference from the base pairs one of base lines
// b0..b1-1 with one of its lines l0..l1-1: it kept that base line there.
bool DiffMerge3::Kept(int leg, int b0, int b1, int l0, int l1) const {
  for (const Snake* s = stretchRuns[leg]; s && s->x < b1; s = s->next) {
    const int lo = std::max(std::max(b0 - s->x, l0 - s->y), 0);
    const int hi = std::min(std::min(b1 - s->x, l1 - s->y), s->u - s->x);
    if (lo < hi) return true;
  }
  return false;
}

// A leg's hunks among the chunks before the last of the queue: runs of the
// chunks where it changed the base, joined across chunks where it kept no
// base line (the other leg's insertions).
void DiffMerge3::Hunks(int leg, std::vector<Hunk>* out) const {
  out->clear();
  const int kept = leg == 1 ? kLeg2Changed : kLeg1Changed;
  const int n = static_cast<int>(queue.size()) - 1;
  bool open = false;
  for (int i = 0; i < n; ++i) {
    const ChunkLines& c = queue[static_cast<size_t>(i)];
    if (c.type == kept || c.type == kAllAgree) {
      if (c.to[0] > c.from[0]) open = false;
      continue;
    }
    if (c.to[0] == c.from[0] && c.to[leg] == c.from[leg]) continue;  // nothing of this leg
    if (!open) out->push_back({i, i, c.from[0], c.to[0], c.from[leg], c.to[leg]});
    Hunk& h = out->back();
    h.last = i, h.hi = c.to[0], h.end = c.to[leg];
    open = true;
  }
}

bool DiffMerge3::SameLines(Sequence* a, int ai, Sequence* b, int bi, int n) const {
  for (int k = 0; k < n; ++k)
    if (a->Hash(ai + k) != b->Hash(bi + k) || !a->Equal(ai + k, b, bi + k)) return false;
  return true;
}

// Whether what the walk made of theirs' hunk h and yours' hunk g is a
// merge the docs promise. Apart, changes that meet (one ends where the
// other starts) are both taken only when the first deletes lines or both
// replace lines. Put together or at one place, they must be one conflict
// over both, the same change made by both, or one change contained in the
// other's at the same place (its new lines the other's first lines where
// both start, or its last lines where both end).
bool DiffMerge3::Sound(const Hunk& h, const Hunk& g) const {
  const int first = std::min(h.first, g.first), last = std::max(h.last, g.last);
  auto count = [&](int kind) { return tally[static_cast<size_t>(last + 1)][kind] - tally[static_cast<size_t>(first)][kind]; };
  const bool mixed = g.first <= h.last && h.first <= g.last;
  const bool onePlace = g.lo == h.lo && g.hi == h.hi;
  if (!mixed && !onePlace) {
    if (h.hi != g.lo && g.hi != h.lo) return true;  // apart
    if (count(kConflicts)) return true;
    // An insertion comes before the change that starts where it is.
    const bool hFirst = h.lo < g.lo || (h.lo == g.lo && h.lo == h.hi);
    const Hunk& a = hFirst ? h : g;
    const Hunk& b = hFirst ? g : h;
    auto replaces = [](const Hunk& x) { return x.lo < x.hi && x.end > x.at; };
    return (a.lo < a.hi && a.end == a.at) || (replaces(a) && replaces(b));
  }
  // A conflict holds the whole of both changes: beside it only lines one
  // side changed where the other kept the base may stand apart, or lines
  // of one would look settled that the conflict leaves out.
  if (count(kConflicts)) return !count(kBoths) && !count(kInsertions);
  const int hn = h.end - h.at, gn = g.end - g.at;
  const bool alone[3] = {false, count(kAlone1) > 0, count(kAlone2) > 0};
  if (onePlace) return hn == gn && !alone[2] && SameLines(leg1.seq, h.at, leg2.seq, g.at, hn);
  // The outer hunk's lines must be the span's result, the inner's at its edge.
  const bool theirsOuter = h.lo <= g.lo && g.hi <= h.hi;
  const bool yoursOuter = g.lo <= h.lo && h.hi <= g.hi;
  if (!theirsOuter && !yoursOuter) return false;
  const Hunk& o = theirsOuter ? h : g;
  const Hunk& in = theirsOuter ? g : h;
  Sequence* os = theirsOuter ? leg1.seq : leg2.seq;
  Sequence* is = theirsOuter ? leg2.seq : leg1.seq;
  const int on = o.end - o.at, inn = in.end - in.at;
  if (alone[theirsOuter ? 2 : 1] || inn > on) return false;
  return (in.lo == o.lo && SameLines(os, o.at, is, in.at, inn)) ||
         (in.hi == o.hi && SameLines(os, o.end - inn, is, in.at, inn));
}

// Every pair of a hunk of theirs and one of yours that meet and that the
// walk did not make a sound merge of becomes one conflict over the chunks
// of both.
void DiffMerge3::Settle() {
  std::vector<Hunk> theirs, yours;
  for (int pass = 0;; ++pass) {
    Hunks(1, &theirs);
    Hunks(2, &yours);
    // Running counts of the kinds of chunk, for any span at once.
    tally.assign(queue.size() + 1, {0, 0, 0, 0, 0});
    for (size_t i = 0; i < queue.size(); ++i) {
      const ChunkLines& c = queue[i];
      std::array<int, kKinds>& t = tally[i + 1];
      t = tally[i];
      const bool lines1 = c.to[1] > c.from[1], lines2 = c.to[2] > c.from[2], based = c.to[0] > c.from[0];
      t[kConflicts] += c.type == kConflictChunk;
      t[kBoths] += c.type == kBothSame;
      t[kAlone1] += c.type == kLeg1Changed && lines1;
      t[kAlone2] += c.type == kLeg2Changed && lines2;
      t[kInsertions] += !based && ((c.type == kLeg1Changed && lines1) || (c.type == kLeg2Changed && lines2));
    }
    std::vector<std::pair<int, int>> spans;
    size_t from = 0;
    for (const Hunk& h : theirs) {
      while (from < yours.size() && yours[from].last < h.first && yours[from].hi < h.lo) ++from;
      for (size_t k = from; k < yours.size(); ++k) {
        const Hunk& g = yours[k];
        if (g.first > h.last && g.lo > h.hi) break;
        if (Sound(h, g)) continue;
        spans.push_back({std::min(h.first, g.first), std::max(h.last, g.last)});
      }
    }
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end());
    size_t kept = 0;
    for (const auto& sp : spans) {
      if (kept && sp.first <= spans[kept - 1].second)
        spans[kept - 1].second = std::max(spans[kept - 1].second, sp.second);
      else
        spans[kept++] = sp;
    }
    spans.resize(kept);
    for (size_t k = spans.size(); k-- > 0;) {
      ChunkLines& c = queue[static_cast<size_t>(spans[k].first)];
      const ChunkLines& e = queue[static_cast<size_t>(spans[k].second)];
      for (int i = 0; i < 3; ++i) c.to[i] = e.to[i];
      c.type = kConflictChunk;
      // The walk may have cut one change contained in the other's at its
      // end: taken whole, the span is then that containment (once; a span
      // that comes back is a conflict).
      ChunkLines first, second;
      const bool contained = pass == 0 && Contained(c, &first, &second);
      if (contained) c = first;
      if (Tracing())
        qxdebug.printf("MMMM %s over base %d..%d, leg 1 %d..%d, leg 2 %d..%d\n",
                       contained ? "containment" : "conflict", c.from[0], c.to[0], c.from[1], c.to[1],
                       c.from[2], c.to[2]);
      queue.erase(queue.begin() + spans[k].first + 1, queue.begin() + spans[k].second + 1);
      if (contained) queue.insert(queue.begin() + spans[k].first + 1, second);
    }
  }
}

// Whether sides a and b hold the same bytes over the current chunk.
bool DiffMerge3::SameRange(int a, int b) const {
  const Side* sides[3] = {&base, &leg1, &leg2};
  const int n = chunk.to[a] - chunk.from[a];
  if (n != chunk.to[b] - chunk.from[b]) return false;
  for (int k = 0; k < n; ++k)
    if (!sides[a]->seq->SameBytes(chunk.from[a] + k, sides[b]->seq, chunk.from[b] + k)) return false;
  return true;
}

// The slices of the current chunk's piece of side src. Unchanged, one slice
// of the piece's flags. But the sides a piece stands for may hold other
// bytes than src's where the flags compare lines loosely: each side must
// get its own bytes (the client renames theirs' text onto the workspace
// file, and yours' digest is what the server records of it). And src's
// last line without a line end, followed by more text, would be glued to
// it: the result then takes that line from a side that ends it. Split,
// the piece opens with its flags and no text, so that the client counts
// the chunk and marks it as before, and no slice carries flags the client
// counts as a chunk of its own.
void DiffMerge3::Plan(int src, int flags) {
  slices.clear();
  sliceAt = 0;
  const int sideBit[3] = {kBase, kLeg1, kLeg2};
  const Side* sides[3] = {&base, &leg1, &leg2};
  const int from = chunk.from[src], to = chunk.to[src];
  int members[3], count = 0;
  for (int s = 0; s < 3; ++s)
    if (s != src && (flags & sideBit[s])) members[count++] = s;
  if (!loose || !count || from == to) {
    slices.push_back({flags, src, from, to});
    return;
  }
  bool same[3] = {true, true, true};
  bool split = false;
  for (int k = 0; k < count; ++k) {
    same[members[k]] = SameRange(src, members[k]);
    split = split || !same[members[k]];
  }
  // The side whose line ends src's unterminated last line.
  int ender = -1;
  if ((flags & kResult) && to == sides[src]->Lines() && !sides[src]->seq->Terminated(to - 1)) {
    bool more = false;
    for (int s = 0; s < 3; ++s) more = more || chunk.to[s] < sides[s]->Lines();
    for (int k = 0; more && k < count; ++k) {
      const int s = members[k];
      const int line = chunk.from[s] + (to - 1 - from);
      if (line >= chunk.to[s] || !sides[s]->seq->Terminated(line)) continue;
      if (ender < 0 || chunk.to[s] < sides[s]->Lines()) ender = s;
    }
  }
  if (!split && ender < 0) {
    slices.push_back({flags, src, from, to});
    return;
  }
  slices.push_back({flags, src, from, from});
  int bits = sideBit[src];
  for (int k = 0; k < count; ++k)
    if (same[members[k]]) bits |= sideBit[members[k]];
  const int result = flags & kResult;
  // The flags of the pieces "L1", "L2" and "L1 L2", which the client counts.
  const int v = bits | result;
  const bool counted = v == (kLeg1 | kResult) || v == (kLeg2 | kResult) || v == (kLeg1 | kLeg2 | kResult);
  if (ender < 0 && !counted) {
    slices.push_back({bits | result, src, from, to});
  } else {
    slices.push_back({bits, src, from, to});
    if (ender < 0) {
      slices.push_back({result, src, from, to});
    } else {
      const int line = chunk.from[ender] + (to - 1 - from);
      slices.push_back({result, src, from, to - 1});
      slices.push_back({result, ender, line, line + 1});
    }
  }
  // The sides with bytes of their own, those alike together.
  bool done[3] = {false, false, false};
  for (int k = 0; k < count; ++k) {
    const int s = members[k];
    if (same[s] || done[s]) continue;
    int own = sideBit[s];
    for (int j = k + 1; j < count; ++j) {
      const int t = members[j];
      if (!same[t] && !done[t] && SameRange(s, t)) own |= sideBit[t], done[t] = true;
    }
    slices.push_back({own, s, chunk.from[s], chunk.to[s]});
  }
}

int DiffMerge3::Read(char* buf, int size, int* length) {
  *length = 0;
  for (;;) {
    switch (readState) {
      case 0: {
        if (queued == queue.size()) Fill();
        chunk = queue[queued++];
        if (chunk.type == kEnd) {
          readState = 4;
          return 0;
        }
        readState = 1;
        slices.clear();
        sliceAt = 0;
        if (chunk.type != kAllAgree) return kBase | kLeg1 | kLeg2 | kResult;
        break;
      }
      case 1: case 2: case 3: {
        if (slices.empty()) {
          const int flags = kPieces[chunk.type][readState - 1];
          if (!flags) {
            readState = readState == 3 ? 0 : readState + 1;
            break;
          }
          Plan(readState - 1, flags);
          readFresh = 1;
        }
        const Slice p = slices[sliceAt];
        Side& sd = p.side == 0 ? base : p.side == 1 ? leg1 : leg2;
        if (readFresh) {
          readFresh = 0;
          readLine = p.from;
          if (readLine < sd.Lines()) sd.seq->SeekLine(readLine);
        }
        if (readLine >= p.to) {
          readFresh = 1;
          if (++sliceAt == slices.size()) {
            slices.clear();
            sliceAt = 0;
            readState = readState == 3 ? 0 : readState + 1;
          }
          return p.flags;
        }
        int n = sd.seq->CopyLines(readLine, p.to, buf, size, lineType);
        // A file that ended early gives nothing more: end the slice.
        if (n <= 0) readLine = p.to;
        *length = n > 0 ? n : 0;
        return p.flags;
      }
      default: return 0;
    }
  }
}
