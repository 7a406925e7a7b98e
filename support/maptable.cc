/*
 * Keeps the lines of a view as a chain with the highest precedence at the head, and answers which
 * line maps a path. A line's slot is its precedence: a new line gets the head's slot plus one.
 * Lookups go through a search tree per side, built on first use by MakeTree from the order of
 * Sort0 and searched by MapItem::Match, after which the winning line expands its other side. The
 * list, sorted orders and trees only point at the chained lines, so whatever changes the chain or
 * the slots has to drop them. Code that produces lines from the highest down inserts them upside
 * down and finishes with Reverse.
 */
#include "support/maptable.h"

#include <algorithm>
#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/tunable.h"

namespace {

// Indexed by the line's mapFlag, so the order must follow the values of MapFlag.
const char kFlagChar[] = {' ', '-', '+', '$'};

// Folds ASCII letters whatever the case mode is, unlike MapEqual.
unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

MapItem::MapItem(const StrPtr& l, const StrPtr& r, MapFlag f, int s)
    : chain(nullptr), mapFlag(f), slot(s) {
  side[LHS].half.Set(l);
  side[RHS].half.Set(r);
  for (Tree& t : side) {
    t.left = t.center = t.right = nullptr;
    t.maxSlot = s;
    t.commonLen = 0;
  }
}

// Follows one path down the tree and returns the matching line with the highest slot, or null,
// leaving params untouched. A matching exclusion is returned like any other line; callers test for
// it.
MapItem* MapItem::Match(MapTableT d, const StrPtr& path, MapParams& params) {
  MapParams trial;
  MapItem* best = nullptr;
  int known = 0;
  for (MapItem* node = this; node;) {
    Tree& t = node->side[d];
    // maxSlot covers the whole subtree, and the search only goes down, so nothing still ahead can
    // outrank best.
    if (best && best->slot > t.maxSlot) break;
    // known counts the leading path characters that agreed with the parent's prefix. They hold for
    // this node only as far as it shares that prefix: with 6 known and a commonLen of 4, comparing
    // resumes at character 4.
    if (known > t.commonLen) known = t.commonLen;
    if (known < t.half.GetFixedLen()) {
      int r = t.half.Match1(path, &known);
      // The center branch is skipped on a mismatch, as its prefixes begin with the one that just
      // failed.
      if (r) {
        node = r < 0 ? t.left : t.right;
        continue;
      }
    }
    // The slot is tested first to spare the matcher lines that could not win. The match goes into
    // trial, so a failed attempt does not spoil the params of best.
    if ((!best || node->slot > best->slot) && node->Usable() && t.half.Match2(path, trial)) {
      best = node;
      params = trial;
    }
    node = t.center;
  }
  return best;
}

void MapItem::Dump(MapTableT d, const char* trace, int depth) {
  if (!depth) qxdebug.printf("MapTree\n");
  Tree& t = side[d];
  if (t.left) {
    qxdebug.printf("%*s<<<\n", depth * 2, "");
    t.left->Dump(d, trace, depth + 1);
  }
  qxdebug.printf("%*s%c %s\n", depth * 2, "", kFlagChar[mapFlag], t.half.GetText());
  if (t.center) {
    qxdebug.printf("%*s===\n", depth * 2, "");
    t.center->Dump(d, trace, depth + 1);
  }
  if (t.right) {
    qxdebug.printf("%*s>>>\n", depth * 2, "");
    t.right->Dump(d, trace, depth + 1);
  }
}

void MapStrings::Get(int i, StrRef& prefix, int& hasSubDirs) const {
  const Entry& e = entries[i];
  prefix.Set(e.half->GetText(), e.half->GetFixedLen());
  hasSubDirs = e.hasSubDirs;
}

void MapStrings::Dump() const {
  qxdebug.printf("strings for map:\n");
  for (int i = 0; i < Count(); ++i)
    qxdebug.printf("\t-> %d: %.*s (%d)\n", i, entries[i].half->GetFixedLen(),
                   entries[i].half->GetText(), entries[i].hasSubDirs);
}

MapTable::MapTable()
    : emptyReason(nullptr), joinError(0), hasMaps(0), hasOverlays(0), hasHavemap(0),
      count(0), entry(nullptr), root{nullptr, nullptr}, depth{0, 0}, treeBuilt{false, false} {}

// Copies the lines only; emptyReason and joinError start out unset.
MapTable::MapTable(const MapTable& other) : MapTable() { Insert(other, 1, 0); }

MapTable::~MapTable() { Clear(); }

MapTable& MapTable::operator=(const MapTable& other) {
  // Clearing first would destroy the source of a self-assignment.
  if (this != &other) {
    Clear();
    Insert(other, 1, 0);
  }
  return *this;
}

// Has to follow every change of the chain or of a slot, since these all hold item pointers or an
// order based on slots.
void MapTable::DropCaches() {
  list.clear();
  for (int d = 0; d < 2; ++d) {
    sorted[d].clear();
    root[d] = nullptr;
    depth[d] = 0;
    treeBuilt[d] = false;
  }
}

void MapTable::BuildList() {
  // An equal size is enough to call the list current, because a change empties it.
  if (static_cast<int>(list.size()) == count) return;
  list.clear();
  list.reserve(count);
  for (MapItem* m = entry; m; m = m->chain) list.push_back(m);
}

void MapTable::Insert(const StrPtr& l, const StrPtr& r, MapFlag f) {
  MapItem* m = new MapItem(l, r, f, entry ? entry->slot + 1 : 0);
  m->chain = entry;
  entry = m;
  ++count;
  if (f != MapFlagUnmap) hasMaps = 1;
  if (f == MapFlagOverlay || f == MapFlagHavemap) hasOverlays = 1;
  if (f == MapFlagHavemap) hasHavemap = 1;
  // A tree built before would miss the line.
  DropCaches();
}

// The source lines are gathered before the first insertion and get new slots above those already
// here. With both directions, the reversed copy goes in first, so the forward one outranks it.
void MapTable::Insert(const MapTable& other, int fwd, int rev) {
  // From the other's lowest precedence up, so its order carries over.
  std::vector<MapItem*> src;
  for (MapItem* m = other.entry; m; m = m->chain) src.push_back(m);
  for (auto it = src.rbegin(); it != src.rend(); ++it) {
    MapItem* m = *it;
    if (rev) Insert(m->Ths(RHS)->Text(), m->Ths(LHS)->Text(), m->mapFlag);
    if (fwd) Insert(m->Ths(LHS)->Text(), m->Ths(RHS)->Text(), m->mapFlag);
  }
}

// Skips a line that a recent one makes pointless: with "//a/... //b/..." present, "//a/x/...
// //b/x/..." adds nothing. This holds only if lines come in from the highest precedence down, with
// a Reverse later. Overlay lines can add to each other, so they are dropped only when both texts
// are equal. Looking at just the 8 newest lines bounds the cost; an older duplicate is simply
// inserted.
void MapTable::InsertNoDups(const StrPtr& l, const StrPtr& r, MapFlag f) {
  MapHalf nl(l), nr(r);
  const bool overlay = f == MapFlagOverlay || f == MapFlagHavemap;
  int n = 0;
  for (MapItem* m = entry; m && n < 8; m = m->chain, ++n) {
    if (overlay || m->IsOverlayLike()) {
      if (m->Ths(LHS)->Text() == nl.Text() && m->Ths(RHS)->Text() == nr.Text()) return;
    } else if (m->Ths(LHS)->Match(nl) && m->Ths(RHS)->Match(nr)) {
      return;
    }
  }
  Insert(l, r, f);
}

// Turns a pair of paths into a wildcard line by replacing their common tail.
// "//depot/main/src/a.c" and "//ws/src/a.c" share "src/a.c", which contains a slash, giving
// "//depot/main/... //ws/...". "//depot/a/x.c" and "//ws/b/x.c" share "/x.c"; the slash is kept
// and the rest becomes "*".
void MapTable::InsertByPattern(const StrPtr& l, const StrPtr& r, MapFlag f) {
  const char* L = l.Text();
  const char* R = r.Text();
  const int ll = l.Length();
  const int rl = r.Length();

  auto afterThirdSlash = [](const char* p, int len) {
    int slashes = 0;
    for (int i = 0; i < len; ++i)
      if (p[i] == '/' && ++slashes == 3) return i + 1;
    return len;
  };
  // The tail may not reach back past the third slash, so the first name after "//" stays literal.
  // With nothing after a third slash on either side, no tail is taken and the line is inserted as
  // given.
  const int lp = afterThirdSlash(L, ll);
  const int rp = afterThirdSlash(R, rl);

  int k = 0;
  if (lp < ll && rp < rl)
    while (ll - k > lp && rl - k > rp &&
           Fold(static_cast<unsigned char>(L[ll - 1 - k])) ==
               Fold(static_cast<unsigned char>(R[rl - 1 - k])))
      ++k;
  int lh = ll - k;
  int rh = rl - k;
  // Keeps the slash in the fixed part, so the wildcard covers names below that directory.
  if (k && L[lh] == '/') {
    ++lh;
    ++rh;
  }
  int slashes = 0;
  for (int i = lh; i < ll; ++i) slashes += L[i] == '/';

  bool dots;
  // "..." straight after a "." would read as four dots, so one more shared character stays in
  // front of it.
  if ((lh > 0 && L[lh - 1] == '.') || (rh > 0 && R[rh - 1] == '.')) {
    dots = slashes > 0;
    if (dots) {
      ++lh;
      ++rh;
    }
  } else {
    dots = slashes > 0;
  }

  // A tail no longer than the wildcard that would replace it is left as it is.
  const int keep = dots ? 3 : 1;
  if (ll - lh > keep) {
    StrBuf nl, nr;
    nl.Set(L, lh);
    nr.Set(R, rh);
    nl.Append(dots ? "..." : "*");
    nr.Append(dots ? "..." : "*");
    InsertNoDups(nl, nr, f);
  } else {
    InsertNoDups(l, r, f);
  }
}

// Slots run from 0 to the head's without gaps, and top minus slot keeps them so: 2, 1, 0 become 0,
// 1, 2 as the chain turns round.
void MapTable::Reverse() {
  if (!entry) return;
  const int top = entry->slot;
  MapItem* prev = nullptr;
  for (MapItem* m = entry; m;) {
    MapItem* next = m->chain;
    m->chain = prev;
    m->slot = top - m->slot;
    prev = m;
    m = next;
  }
  entry = prev;
  DropCaches();
}

void MapTable::Clear() {
  for (MapItem* m = entry; m;) {
    MapItem* next = m->chain;
    delete m;
    m = next;
  }
  entry = nullptr;
  count = 0;
  hasMaps = hasOverlays = hasHavemap = 0;
  DropCaches();
}

// Index 0 is the line of highest precedence; an index out of range gives null.
MapItem* MapTable::Get(int i) {
  if (i < 0 || i >= count) return nullptr;
  BuildList();
  return list[i];
}

int MapTable::CountByFlag(MapFlag f) const {
  int n = 0;
  for (MapItem* m = entry; m; m = m->chain) n += m->mapFlag == f;
  return n;
}

// The walk inserts from the highest line down, so the copy is reversed before it goes to the
// caller, who owns it.
MapTable* MapTable::StripMap(MapFlag f) const {
  MapTable* t = new MapTable;
  for (MapItem* m = entry; m; m = m->chain)
    if (m->mapFlag != f) t->Insert(m->Ths(LHS)->Text(), m->Ths(RHS)->Text(), m->mapFlag);
  t->Reverse();
  return t;
}

bool MapTable::IsSingle() const {
  return entry && !entry->Ths(LHS)->IsWild() && !entry->Ths(RHS)->IsWild();
}

// Orders by fixed prefix, a prefix before its extensions, as MakeTree needs. Among equal prefixes
// the higher slot comes first and so sits higher in the tree, which lets Match stop sooner.
void MapTable::Sort0(MapTableT d) {
  if (!sorted[d].empty() || !count) return;
  sorted[d].reserve(count);
  for (MapItem* m = entry; m; m = m->chain) sorted[d].push_back(m);
  std::sort(sorted[d].begin(), sorted[d].end(), [d](MapItem* a, MapItem* b) {
    int c = a->Ths(d)->Compare(*b->Ths(d));
    return c ? c < 0 : a->slot > b->slot;
  });
}

namespace {

// Stream view order of two patterns; true when a comes first.
bool ViewOrderLess(const MapItem* a, const MapItem* b, MapTableT d, bool dotsTrivial) {
  // A leading "%" or digit, with everything up to the next slash, is left out of the comparison.
  auto body = [](const StrPtr& t) {
    const char* p = t.Text();
    if (*p == '%' || (*p >= '0' && *p <= '9')) {
      const char* s = std::strchr(p, '/');
      p = s ? s : p + t.Length();
    }
    return p;
  };
  const char* p = body(a->Ths(d)->Text());
  const char* q = body(b->Ths(d)->Text());
  while (*p && *q && *p == *q) {
    ++p;
    ++q;
  }
  if (!*p || !*q) return a->slot < b->slot;
  if (!std::strcmp(p, "...")) return true;
  if (!std::strcmp(q, "...")) return false;
  if (*p == '*') return true;
  if (*q == '*') return false;
  if (*p == '/') return true;
  if (*q == '/') return false;
  if (!dotsTrivial) {
    if (*p == '.') return false;
    if (*q == '.') return true;
  }
  return static_cast<unsigned char>(*p) < static_cast<unsigned char>(*q);
}

}  // namespace

std::vector<MapItem*> MapTable::Sort(MapTableT d, int viewOrder) {
  if (!viewOrder) {
    Sort0(d);
    return sorted[d];
  }
  std::vector<MapItem*> v;
  for (MapItem* m = entry; m; m = m->chain) v.push_back(m);
  // Read once, so that the comparison cannot change its rule in the middle of a sort.
  const bool trivial = qxtunable.Get(TUN_VIEWGEN_DOTS_TRIVIAL) != 0;
  std::stable_sort(v.begin(), v.end(), [d, trivial](MapItem* a, MapItem* b) {
    return ViewOrderLess(a, b, d, trivial);
  });
  return v;
}

// Builds a three-way tree over the sorted lines: center holds prefixes that extend the node's,
// left and right those sorting before and after. For "//a/", "//a/b/" and "//c/" the middle is
// "//a/b/", but "//a/" is a prefix of it and becomes the root, with "//a/b/" in the center and
// "//c/" on the right.
void MapTable::MakeTree(MapTableT d) {
  if (treeBuilt[d]) return;
  treeBuilt[d] = true;
  Sort0(d);
  std::vector<MapItem*>& v = sorted[d];
  root[d] = nullptr;
  depth[d] = 0;
  if (v.empty()) return;

  // Iterative, since a chain of nested prefixes can be as deep as the table.
  struct Work {
    int lo, hi;
    MapItem* parent;
    MapItem** link;
    int level;
  };
  std::vector<Work> work;
  std::vector<MapItem*> order;  // pre-order: children after their parent
  order.reserve(v.size());
  work.push_back({0, static_cast<int>(v.size()), nullptr, &root[d], 1});

  auto fixed = [d](MapItem* m) { return m->Ths(d)->GetFixedLen(); };
  auto common = [d](MapItem* a, MapItem* b) { return a->Ths(d)->CommonLen(*b->Ths(d)); };

  while (!work.empty()) {
    Work w = work.back();
    work.pop_back();
    if (w.lo >= w.hi) {
      *w.link = nullptr;
      continue;
    }
    int node, centerEnd;
    MapItem* first = v[w.lo];
    // If the first prefix also begins the last one, sorting puts everything between under it too,
    // so the whole rest goes to the center.
    if (w.hi - w.lo == 1 || common(first, v[w.hi - 1]) == fixed(first)) {
      node = w.lo;
      centerEnd = w.hi;
    } else {
      const int mid = w.lo + (w.hi - w.lo) / 2;
      // Takes the earliest line whose prefix begins the middle one's. A shorter prefix left in the
      // left branch would be missed by a search that goes to the center.
      node = w.lo;
      while (node < mid && common(v[node], v[mid]) != fixed(v[node])) ++node;
      centerEnd = mid + 1;
      while (centerEnd < w.hi && common(v[centerEnd], v[node]) == fixed(v[node])) ++centerEnd;
    }
    MapItem* m = v[node];
    MapItem::Tree& t = m->side[d];
    *w.link = m;
    t.commonLen = w.parent ? common(m, w.parent) : 0;
    t.maxSlot = m->slot;
    t.left = t.center = t.right = nullptr;
    order.push_back(m);
    if (w.level > depth[d]) depth[d] = w.level;
    work.push_back({w.lo, node, m, &t.left, w.level + 1});
    work.push_back({centerEnd, w.hi, m, &t.right, w.level + 1});
    work.push_back({node + 1, centerEnd, m, &t.center, w.level + 1});
  }

  // Backwards through the pre-order, children are finished before their parent, so one pass
  // carries the highest slot up to the root.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    MapItem::Tree& t = (*it)->side[d];
    for (MapItem* c : {t.left, t.center, t.right})
      if (c && c->side[d].maxSlot > t.maxSlot) t.maxSlot = c->side[d].maxSlot;
  }
}

// Prefers the shallower tree, a tie counting as no. A join that became too large was emptied and
// has depth 0, so it must be ruled out by its reason.
bool MapTable::Better(MapTable& other, MapTableT d) {
  MakeTree(d);
  other.MakeTree(d);
  const bool failed = emptyReason && emptyReason->code == MsgDb::TooWild.code;
  return depth[d] < other.depth[d] && !failed;
}

// An exclusion that wins hides the lower lines, so the path counts as unmapped.
MapItem* MapTable::Check(MapTableT d, const StrPtr& from) {
  MakeTree(d);
  if (!root[d]) return nullptr;
  MapParams params;
  MapItem* m = root[d]->Match(d, from, params);
  return m && m->mapFlag != MapFlagUnmap ? m : nullptr;
}

MapItem* MapTable::Translate(MapTableT d, const StrPtr& from, StrBuf& to) {
  MakeTree(d);
  if (!root[d]) return nullptr;
  MapParams params;
  MapItem* m = root[d]->Match(d, from, params);
  if (!m || m->mapFlag == MapFlagUnmap) return nullptr;
  // to is changed only on success, and it is emptied before from is read, so the two must not
  // share a buffer.
  to.Clear();
  m->Ohs(d)->Expand(from, params, to);
  if (qxdebug.Level(DT_MAP) > 4)
    qxdebug.printf("MapTrans: %s (%d) -> %s\n", from.Text(), GetSlot(m), to.Text());
  return m;
}

// Tries this one line alone, without asking whether a higher one claims the path.
bool MapTable::Translate(MapItem* m, MapTableT d, const StrPtr& from, StrBuf& to) {
  MapParams params;
  if (m->mapFlag == MapFlagUnmap || !m->Usable() || !m->Ths(d)->Match(from, params)) return false;
  to.Clear();
  m->Ohs(d)->Expand(from, params, to);
  return true;
}

bool MapTable::Match(const StrPtr& pattern, const StrPtr& path) {
  MapHalf h(pattern);
  MapParams params;
  return h.Match(path, params);
}

void MapTable::Strings(MapTableT d, MapStrings& out) {
  Sort0(d);
  const bool trace = qxdebug.Level(DT_MAP) >= 3;
  const MapHalf* cur = nullptr;
  int flag = 0;
  for (MapItem* m : sorted[d]) {
    if (m->mapFlag == MapFlagUnmap) continue;
    const MapHalf* h = m->Ths(d);
    if (!cur) {
      cur = h;
      flag = h->HasSubDirs(h->GetFixedLen());
      continue;
    }
    const int k = cur->CommonLen(*h);
    if (trace)
      qxdebug.printf("MapStrings: %s match %d fixed %d\n", h->GetText(), k, cur->GetFixedLen());
    if (k == cur->GetFixedLen()) {
      // Checked from the end of the covering prefix, because the directories of h below it count
      // as well.
      flag |= h->HasSubDirs(k);
      continue;
    }
    if (k < h->GetFixedLen()) out.Add(cur, flag);
    cur = h;
    flag = h->HasSubDirs(h->GetFixedLen());
  }
  if (cur) out.Add(cur, flag);
  if (trace) out.Dump();
}

bool MapTable::Validate(const StrPtr& l, const StrPtr& r, Error* e) {
  MapHalf hl(l), hr(r);
  unsigned int ul = 0, ur = 0;
  if (!hl.Validate(e, &ul) || !hr.Validate(e, &ur)) return false;
  if (ul != ur) {
    e->Set(MsgDb::WildMismatch) << l << r;
    return false;
  }
  return true;
}

bool MapTable::ValidHalf(MapTableT d, Error* e) const {
  for (MapItem* m = entry; m; m = m->chain)
    if (!m->Ths(d)->Validate(e)) return false;
  return true;
}

bool MapTable::ValidDepotMap(const StrPtr& pattern) {
  MapHalf h(pattern);
  return h.WildCount() == 1 && h.HasEndSlashEllipses();
}

// Returns true when there is an error, the opposite sense to Validate.
bool MapTable::PatternLimitError(const StrPtr& pattern, Error* e) {
  MapHalf h(pattern);
  if (h.Usable()) return false;
  e->Set(*h.LimitError()) << pattern;
  return true;
}

bool MapTable::LimitError(Error* e) const {
  // Reported for the first such line of the view.
  const MapHalf* bad = nullptr;
  // The chain runs from the highest slot down, so the last hit is the line inserted earliest; LHS
  // is tried last and wins within a line.
  for (MapItem* m = entry; m; m = m->chain)
    for (MapTableT d : {RHS, LHS})
      if (!m->Ths(d)->Usable()) bad = m->Ths(d);
  if (!bad) return false;
  e->Set(*bad->LimitError()) << bad->Text();
  return true;
}

// Depends on the order of the lines as well as their texts and flags. Overflow wraps, being
// unsigned, and the cast to signed char gives bytes above 127 the same value whatever the sign of
// plain char.
unsigned int MapTable::GetHash() const {
  unsigned int h = 0;
  for (MapItem* m = entry; m; m = m->chain) {
    for (MapTableT d : {LHS, RHS}) {
      const StrBuf& t = m->Ths(d)->Text();
      for (int i = 0; i < t.Length(); ++i)
        h = h * 293 + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(t[i])));
    }
    h = h * 293 + static_cast<unsigned int>(m->mapFlag);
  }
  return h;
}

void MapTable::Dump(const char* trace, int viewOrder) {
  qxdebug.printf("map %s: %d items, joinError %d, emptyReason %d\n", trace, count, joinError,
                 emptyReason ? emptyReason->UniqueCode() : 0);
  BuildList();
  for (int i = 0; i < count; ++i) {
    // View order shows the lowest precedence first, which is the order of insertion.
    MapItem* m = viewOrder ? list[count - 1 - i] : list[i];
    qxdebug.printf("\t%c %s -> %s\n", kFlagChar[m->mapFlag], m->Ths(LHS)->GetText(),
                   m->Ths(RHS)->GetText());
  }
}
