/*
 * Turns integration records into a graph of file revisions and walks it, leaving marks and sums
 * that tell what source and target hold. Adding a record hangs a link on one revision, pointing at
 * the range of the other file it draws on, and sets flags that later bound the walks. A walk
 * stamps what it reaches with its id, and later walks read those stamps: the target walk goes
 * before the source walk, and both before the walks that count. Reset recycles files and
 * revisions, so pointers to them must not outlive it.
 */
#include "server/dm/proc/integ/dmintegraph.h"

#include <algorithm>

#include "server/db/dbquery.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/debug.h"
#include "support/error.h"

namespace {

const char* const kWalkNames[] = {"Source",         "Target", "Ignored", "UndoneSource",
                                  "UndoneTarget",   "ObsoleteTarget", "Base", "Debit",
                                  "Explore",        "ignoreZero"};

const char kStampLetters[kDmIntegStamps + 1] = "STBDEZSUDTIOB";

// The stamp that marks a revision as visited by a walk of the type.
int VisitStamp(int type) {
  switch (type) {
    case kWalkSource: case kWalkUndoneSource: return kSourceVisit;
    case kWalkTarget: case kWalkUndoneTarget: case kWalkObsoleteTarget: return kTargetVisit;
    case kWalkIgnored: return kIgnored;
    case kWalkBase: return kBaseVisit;
    case kWalkDebit: return kDebitVisit;
    case kWalkExplore: return kExploreVisit;
    default: return kZeroVisit;
  }
}

// What a revision counts in a Base or Debit walk, by whether the target
// holds it (rows: no, obsolete, ignored, yes) and the source (columns: no,
// only an undone life, in the debit, below the debit): (b, o).
const int kCounts[4][4][2] = {
    {{-2, 0}, {-2, 0}, {0, 1}, {1, 0}},
    {{-2, 0}, {-2, 0}, {-2, 0}, {1, 0}},
    {{-2, 0}, {-2, 0}, {1, 0}, {1, 0}},
    {{0, 1}, {1, 0}, {1, 0}, {1, 0}},
};

// A range already linked is not added twice, so its weight and counts are not doubled. Ignored
// wins whichever record comes first: content then ignored ends as ignored, and ignored then
// content stays so.
void AddLink(DmIntegRev* r, DmIntegFile* f, int s, int e, int kind) {
  for (DmIntegLink& l : r->links) {
    if (l.file != f || l.s != s || l.e != e) continue;
    if (kind == kLinkIgnored) l.kind = kLinkIgnored;
    return;
  }
  r->links.push_back(DmIntegLink{f, s, e, kind});
}

// Callers pass neighbours such as INetrev - 1, which is 0 for a first revision; that one is
// skipped because revisions count from 1.
void Flag(DmIntegFile* f, int rev, int flags) {
  if (rev >= 1) f->Rev(rev)->flags |= flags;
}

}  // namespace

// -1 stands for "no walk has been here", so it must not serve as a walk id.
DmIntegRev::DmIntegRev() { std::fill(stamps, stamps + kDmIntegStamps, -1); }

void DmIntegRev::Clear() {
  rev = 0;
  file = nullptr;
  links.clear();
  b = i = o = 0;
  movedTo = nullptr;
  cherryBound = nullptr;
  cherryId = -1;
  flags = 0;
  std::fill(stamps, stamps + kDmIntegStamps, -1);
}

// The revision is pushed before it is numbered because Last() counts it. Each one is held by its
// own pointer, so a DmIntegRev* stays valid while a nested walk grows the same file.
void DmIntegFile::Grow(int n) {
  while (Last() < n) {
    if (spare && !spare->empty()) {
      revs.push_back(std::move(spare->back()));
      spare->pop_back();
    } else {
      revs.push_back(std::make_unique<DmIntegRev>());
    }
    revs.back()->rev = Last();
    revs.back()->file = this;
  }
}

// Looks strictly below n and gives 0 if no life ended there. An n past the end is clamped, not
// grown: with five revisions, n = 9 starts the search at 5.
int DmIntegFile::PreviousLifeEnd(int n) {
  for (int v = std::min(n, Last() + 1) - 1; v >= 1; --v)
    if (Rev(v)->flags & kRevLifeEnds) return v;
  return 0;
}

// --- DmIntegGraph ---

DmIntegFile* DmIntegGraph::FileOf(const StrPtr& name) {
  for (auto& f : files)
    if (f->name.Length() == name.Length() && !f->name.SCompare(name)) return f.get();
  if (spareFiles.empty()) {
    files.push_back(std::make_unique<DmIntegFile>());
  } else {
    files.push_back(std::move(spareFiles.back()));
    spareFiles.pop_back();
  }
  DmIntegFile* f = files.back().get();
  f->name = name;
  f->spare = &spareRevs;
  return f;
}

// Revisions are cleared before they go to the spare list, since Grow hands them out as they are.
// The pairs hold file pointers and must go too, or a reused file would look loaded already.
void DmIntegGraph::Reset() {
  for (auto& f : files) {
    for (auto& r : f->revs) {
      r->Clear();
      spareRevs.push_back(std::move(r));
    }
    f->revs.clear();
    f->weight = f->loaded = f->pendingRev = 0;
    spareFiles.push_back(std::move(f));
  }
  files.clear();
  pairs.clear();
}

// Asking also records the pair, so a caller that gets false has to do the loading. The order
// counts: (t, s) and (s, t) are two pairs.
bool DmIntegGraph::PairLoaded(DmIntegFile* t, DmIntegFile* s) {
  for (auto& p : pairs)
    if (p.first == t && p.second == s) return true;
  pairs.emplace_back(t, s);
  return false;
}

// Null means no unloaded file has gained weight. On a tie the file that entered the graph first
// wins.
DmIntegFile* DmIntegGraph::Heaviest() const {
  DmIntegFile* best = nullptr;
  for (auto& f : files)
    if (!f->loaded && f->weight > 0 && (!best || f->weight > best->weight)) best = f.get();
  return best;
}

void DmIntegGraph::Add(DmIntegFile* f, DmrInteged r, int pending, int tweaks) {
  if (!r.INefrev) return;
  if (pending) {
    // All pending records of a file share one made-up revision just past the last known: with
    // seven known, it is 8. The number is then fixed, so the file's real revisions have to be
    // known before its first pending record.
    if (!f->pendingRev) {
      f->pendingRev = f->Last() + 1;
      f->Rev(f->pendingRev);
    }
    r.INetrev = f->pendingRev;
  }
  // Any nonzero tweaks turns 4 and 5 into 0 and 1, which link only the recorded range and do not
  // mark the revision whole. The record came by value, so the caller's copy keeps its number.
  if (tweaks && (r.INhow == 4 || r.INhow == 5)) r.INhow = static_cast<unsigned char>(r.INhow - 4);
  DmIntegFile* o = FileOf(r.INffile);
  if (DmIntegTrace(3))
    qxdebug.printf("credit %s#%d,%d %s %s#%d,%d (%s)\n", o->name.Text(), r.INsfrev + 1, r.INefrev,
                   DmIntegIsInto(r.INhow) ? "<-" : "->", f->name.Text(), r.INstrev + 1, r.INetrev,
                   DmtFmtIntegHow(r.INhow, 1).Text());
  if (r.INetrev < 1) return;
  DmIntegRev* p = o->Rev(r.INefrev);
  DmIntegRev* q = f->Rev(r.INetrev);
  // p is the revision on the record's from file, q the one on f. The link hangs on either and
  // points at the other file, with the start exclusive: INsfrev 2 and INefrev 4 on q#6 link it to
  // revisions 3 and 4. A whole revision links from 0, since it takes in all that went before.
  switch (r.INhow) {
    case 8:
      q->flags |= kRevIntegrated | kRevLifeEnds | kRevDeleted;
      p->flags |= kRevLifeEnds | kRevDeleted;
      [[fallthrough]];
    case 0: case 12:
      AddLink(q, o, r.INsfrev, r.INefrev, kLinkContent);
      break;
    case 9:
      q->flags |= kRevLifeEnds | kRevDeleted;
      p->flags |= kRevLifeEnds | kRevDeleted;
      [[fallthrough]];
    case 1:
      p->flags |= kRevIntegrated;
      AddLink(p, f, r.INstrev, r.INetrev, kLinkContent);
      break;
    case 14:
      // A move touches both neighbours. If o#5 became f#1, then o#6 is the move's delete and ends
      // that life, while f#0 does not exist and is skipped.
      p->movedTo = q;
      Flag(o, r.INefrev + 1, kRevLifeEnds | kRevMoveDeleted);
      q->flags |= kRevMoveCreated;
      Flag(f, r.INetrev - 1, kRevLifeEnds);
      q->flags |= kRevWhole;
      AddLink(q, o, 0, r.INefrev, kLinkMoved);
      break;
    case 2:
      Flag(f, r.INetrev - 1, kRevLifeEnds);
      [[fallthrough]];
    case 4: case 13:
      q->flags |= kRevWhole;
      AddLink(q, o, 0, r.INefrev, kLinkContent);
      break;
    case 3:
      p->flags |= kRevIntegrated;
      [[fallthrough]];
    case 11:
      AddLink(p, f, 0, r.INetrev, kLinkContent);
      p->flags |= kRevWhole;
      Flag(o, r.INefrev - 1, kRevLifeEnds);
      break;
    case 5:
      AddLink(p, f, 0, r.INetrev, kLinkContent);
      p->flags |= kRevWhole | kRevIntegrated;
      break;
    case 15:
      AddLink(p, f, 0, r.INetrev, kLinkMoved);
      p->flags |= kRevWhole | kRevMoveCreated;
      q->movedTo = p;
      Flag(f, r.INetrev + 1, kRevLifeEnds | kRevMoveDeleted);
      Flag(o, r.INefrev - 1, kRevLifeEnds);
      break;
    case 18:
      p->flags |= kRevLifeEnds;
      [[fallthrough]];
    case 6:
      AddLink(q, o, r.INsfrev, r.INefrev, kLinkIgnored);
      break;
    case 16:
      q->flags |= kRevIntegrated | kRevLifeEnds;
      AddLink(q, o, 0, r.INefrev, kLinkIgnored);
      break;
    case 19:
      q->flags |= kRevLifeEnds;
      [[fallthrough]];
    case 7:
      AddLink(p, f, r.INstrev, r.INetrev, kLinkIgnored);
      p->flags |= kRevIntegrated;
      break;
    case 17:
      p->flags |= kRevIntegrated | kRevLifeEnds;
      AddLink(p, f, 0, r.INetrev, kLinkIgnored);
      break;
    default:  // edit into, and anything unknown, link nothing
      break;
  }
}

// Shows only revisions reached by the source or target walk a or the base walk b, in files with
// weight. The base stamps are compared with b, the others with a.
void DmIntegGraph::Dump(const char* title, int a, int b) const {
  qxdebug.printf("=========== %s\n", title);
  for (auto& f : files) {
    if (f->weight <= 0) continue;
    bool first = true;
    for (const auto& rp : f->revs) {
      const DmIntegRev& r = *rp;
      if (r.stamps[kSourceVisit] != a && r.stamps[kTargetVisit] != a && r.stamps[kBaseVisit] != b)
        continue;
      char line[kDmIntegStamps + 16];
      int n = 0;
      for (int s = 0; s < kDmIntegStamps; ++s) {
        int id = s == kBaseVisit || s == kBase ? b : a;
        line[n++] = r.stamps[s] == id ? kStampLetters[s] : '-';
        if (s == 5) line[n++] = '|';
      }
      line[n++] = '|';
      line[n++] = r.flags & kRevIntegrated ? 'p' : '-';
      line[n++] = r.flags & kRevWhole ? 'c' : '-';
      line[n++] = r.flags & kRevLifeEnds ? 'd' : '-';
      line[n++] = '|';
      line[n++] = r.stamps[kSource] == a ? (r.stamps[kDebit] == a ? 'D' : 'S')
                  : r.stamps[kUndoneSource] == a ? 'U'
                                                 : '.';
      line[n++] = r.stamps[kTarget] == a           ? 'T'
                  : r.stamps[kIgnored] == a        ? 'I'
                  : r.stamps[kObsoleteTarget] == a ? 'O'
                                                   : '.';
      line[n] = 0;
      qxdebug.printf("%s (b=%d i=%d o=%d)\t%s %s\n", line, r.b, r.i, r.o, DmtFmtRev(&r.rev).Text(),
                     first ? f->name.Text() : "");
      first = false;
    }
  }
}

// --- DmIntegWalker ---

DmIntegWalker::DmIntegWalker(DbKeepAlive* k, int deletes, int t, Error* e)
    : keepAlive(k), error(e), throughDeletes(deletes), tweaks(t) {}

// Where marks overlap, target outranks ignored, and ignored outranks obsolete. A revision held by
// the source alone gives (1, 0), or (0, 1) once the debit walk has stamped it.
void DmIntegWalker::Counts(const DmIntegRev* r, int g, int& first, int& second) {
  int t = r->stamps[kTarget] == g           ? 3
          : r->stamps[kIgnored] == g        ? 2
          : r->stamps[kObsoleteTarget] == g ? 1
                                            : 0;
  int s = r->stamps[kSource] == g         ? (r->stamps[kDebit] == g ? 2 : 3)
          : r->stamps[kUndoneSource] == g ? 1
                                          : 0;
  first = kCounts[t][s][0];
  second = kCounts[t][s][1];
}

// A whole revision starts a line because nothing older shows through it. So does the first one
// after a life's end, unless walks go through deletes.
bool DmIntegWalker::StartsLine(DmIntegFile* f, int v) {
  if (v < 1) return false;
  if (f->Rev(v)->flags & kRevWhole) return true;
  return !throughDeletes && v > 1 && (f->Rev(v - 1)->flags & kRevLifeEnds);
}

// Marks what lies below a cherry-picked range, through links of any kind, so that Walk can leave
// it out. A link counts up to its end, whatever its start. Stopping at a revision already marked
// with this bound and id also ends cycles.
void DmIntegWalker::MarkCherry(DmIntegFile* f, int from) {
  for (int v = from; v >= 1; --v) {
    DmIntegRev* r = f->Rev(v);
    if (r->flags & kRevLifeEnds) return;
    if (r->cherryBound == bound && r->cherryId == h) return;
    r->cherryBound = bound;
    r->cherryId = h;
    for (size_t k = 0; k < r->links.size(); ++k) MarkCherry(r->links[k].file, r->links[k].e);
    if (StartsLine(f, v)) return;
  }
}

// Walks under the same id share stamps and the failure count; a new id starts the count afresh. A
// second id names the earlier walks whose marks a Base walk reads, and defaults to id. Explore
// keeps the sums of the walk before it. The result is 1 if all was covered, 0 if something was
// left out.
int DmIntegWalker::Start(int type, DmIntegFile* f, int s, int e, int id, int second, int tr) {
  if (id != h) failures = 0;
  h = id;
  h2 = second < 0 ? id : second;
  trace = tr;
  if (type != kWalkExplore) b = i = o = 0;
  if (type == kWalkSource) overlap = 0;
  if (type == kWalkTarget) cherryTouched = 0;
  bound = nullptr;
  if (trace) qxdebug.printf("=========== %s walk %d of %s#%d,#%d\n", kWalkNames[type], h, f->name.Text(), s + 1, e);
  lastStart = -1;
  int result = Walk(type, f, s, e, 0);
  if (trace) qxdebug.printf("\n");
  return result;
}

int DmIntegWalker::Walk(int type, DmIntegFile* f, int s, int e, int depth) {
  if (e >= 1) f->Rev(e);
  if (keepAlive) keepAlive->IsAlive(DbKeepAlive::Progress, ++calls, error);
  // After an error the 1 only unwinds the recursion, so callers must test the error before they
  // trust the result.
  if (error->Test()) return 1;
  if (s < 0) s = 0;
  if (e <= s) return 1;

  bool setBound = false;
  // The outermost range that starts above 0 becomes the bound, and ranges nested in it do not
  // replace it. For #5,#6, s is 4: the bound is #5, and #4 and below are marked. Bit 1 of tweaks
  // turns this off.
  if (s > 0 && !bound && type != kWalkBase && !(tweaks & 1)) {
    bound = f->Rev(s + 1);
    setBound = true;
    MarkCherry(f, s);
  }
  int stamp = VisitStamp(type);
  int start = s + 1;
  // Only the newest line in the range is walked here: with s = 0, e = 7 and #4 whole, the loop
  // below covers #4 to #7.
  for (int v = e; v > s; --v) {
    if (StartsLine(f, v)) {
      start = v;
      break;
    }
  }
  if (lastStart < 0) lastStart = start - 1;
  DmIntegRev* firstRev = f->Rev(start);
  if (firstRev->stamps[stamp] != h) firstRev->b = firstRev->i = firstRev->o = 0;

  // Base, Debit and Explore go from old to new, so the running sums stored on a revision take in
  // the older ones before it.
  bool down = type != kWalkBase && type != kWalkDebit && type != kWalkExplore;
  int result = 1;
  int walked = 0;
  int t = type;
  char letter = kWalkNames[type][0];
  for (int n = 0, count = e - start + 1; n < count; ++n) {
    int v = down ? e - n : start + n;
    DmIntegRev* r = f->Rev(v);
    // Going down, the life's end and all below it turn obsolete: with #3 ending a life, #5 and #4
    // stay undone, #3 to #1 become obsolete. Both types share one visit stamp, so the switch
    // causes no second visit.
    if (t == kWalkUndoneTarget && (r->flags & kRevLifeEnds) && !throughDeletes) t = kWalkObsoleteTarget;
    if (r->stamps[stamp] == h) continue;
    if (bound && r->cherryBound == bound && r->cherryId == h) {
      result = 0;
      if (trace)
        qxdebug.printf("%*s(%s%s excluded from cherry-pick of %s%s)\n", depth * 3, "", f->name.Text(),
                       DmtFmtRev(&r->rev).Text(), bound->file->name.Text(), DmtFmtRev(&bound->rev).Text());
      continue;
    }
    r->cherryBound = nullptr;
    r->cherryId = h;
    // Stamped before its links are followed, so a cycle back to this revision stops at the check
    // above.
    r->stamps[stamp] = h;
    ++walked;
    if (trace && !r->links.empty())
      qxdebug.printf("%c%*s%s%s:\n", letter, depth * 3, "", f->name.Text(), DmtFmtRev(&r->rev).Text());

    // Kept so that what the links add to o can be taken back when both sides hold the revision.
    // cherryId has just become h, so that happens only if h and h2 differ.
    int oBefore = o;
    int sub = 1;
    for (size_t k = 0; k < r->links.size(); ++k) {
      DmIntegLink l = r->links[k];
      if (t == kWalkExplore) {
        int cf, cs;
        Counts(r, h, cf, cs);
        // A second count of 1 means just one side holds the revision, so the file behind the link
        // gains weight and Heaviest may pick it.
        if (cs == 1) ++l.file->weight;
      }
      if (bound && t == kWalkTarget && !l.file->loaded) {
        ++l.file->weight;
        cherryTouched = 1;
      }
      // An ignored link changes the walk's type. Target walks follow it as Ignored; Base does not
      // follow it but adds 1 to b if the source reached this revision and the target reached the
      // link's end; the other walks pass it by.
      if (l.kind == kLinkIgnored && t != kWalkIgnoreZero) {
        if (t == kWalkTarget || t == kWalkUndoneTarget || t == kWalkObsoleteTarget || t == kWalkIgnored) {
          if (!Walk(kWalkIgnored, l.file, l.s, l.e, depth + 1)) sub = 0;
        } else if (t == kWalkBase && l.e >= 1) {
          if (r->stamps[kSourceVisit] == h2 && l.file->Rev(l.e)->stamps[kTargetVisit] == h2) ++b;
        }
        continue;
      }
      if (!Walk(t, l.file, l.s, l.e, depth + 1)) sub = 0;
    }
    // What a revision both sides hold derives from, it shares.
    if (r->stamps[kTarget] == h2 && r->stamps[kSource] == h2 && r->cherryId != h2) o = oBefore;
    if (!sub) {
      ++failures;
      // An incomplete revision loses its visit stamp, so another path with the same id can try
      // again. From the 1000th failure on the stamp stays and the result is left alone, which
      // bounds the repeated work.
      if (failures < 1000) {
        r->stamps[stamp] = -1;
        result = 0;
      }
    }
    switch (t) {
      case kWalkSource: r->stamps[kSource] = h; break;
      case kWalkTarget: r->stamps[kTarget] = h; break;
      case kWalkIgnored: r->stamps[kIgnored] = h; break;
      case kWalkUndoneSource: r->stamps[kUndoneSource] = h; break;
      case kWalkObsoleteTarget: r->stamps[kObsoleteTarget] = h; break;
      case kWalkIgnoreZero: r->stamps[kIgnored] = -1; break;
      default: break;
    }
    if (t == kWalkBase || t == kWalkDebit) {
      // A revision an integration wrote holds what its links hold: it
      // counts nothing itself, but carries the sums so far.
      if (!(r->flags & kRevIntegrated)) {
        // The debit stamp must precede Counts: a revision only the source holds then gives (0, 1)
        // and raises o, where without the stamp it would give (1, 0) and raise b.
        r->stamps[t == kWalkBase ? kBase : kDebit] = h;
        int g = t == kWalkBase ? h2 : h;
        int cb, co;
        Counts(r, g, cb, co);
        b += cb;
        // i is the part of b that the source holds but the target ignored.
        if (cb && r->stamps[kIgnored] == g && r->stamps[kSource] == g) ++i;
        o += co;
      }
      r->b = b;
      r->i = i;
      r->o = o;
    }
    // Counts what both sides reach, apart from the target's obsolete lives. It sees the target's
    // stamps only if that walk ran first under the same id.
    if (t == kWalkSource && r->stamps[kTargetVisit] == h && r->stamps[kObsoleteTarget] != h) ++overlap;
    if (trace)
      qxdebug.printf("%c%*s%s%s (b=%d i=%d o=%d)\n", letter, depth * 3, "", f->name.Text(),
                     DmtFmtRev(&r->rev).Text(), r->b, r->i, r->o);
  }
  if (setBound) bound = nullptr;

  // The source's and the target's earlier lives, when the walk started at
  // the beginning of a line.
  int e0 = start - 1;
  if ((type == kWalkSource || type == kWalkTarget) && walked && e0 > 0) {
    // The source does not reach back past a life's end, only past a whole revision that replaced
    // live content; the target goes past both.
    if (type == kWalkSource && (f->Rev(e0)->flags & kRevLifeEnds)) return result;
    if (!StartsLine(f, e0 + 1) || f->Rev(e0)->stamps[stamp] == h) return result;
    bool cleared = false;
    // The target holds what the source's new line replaced. Without the integrated flag, both
    // revisions are counted for themselves in later Base and Debit walks.
    if (type == kWalkSource && f->Rev(e0)->stamps[kTarget] == h) {
      f->Rev(e0)->flags &= ~kRevIntegrated;
      f->Rev(e0 + 1)->flags &= ~kRevIntegrated;
      cleared = true;
    }
    // A range that set the bound keeps its start: with s = 2, e = 7 and #5 whole, the earlier life
    // walked is #3 and #4. Otherwise it goes back to the first revision.
    int from = setBound ? s : 0;
    int undone = Walk(type == kWalkSource ? kWalkUndoneSource : kWalkUndoneTarget, f, from, e0, depth);
    if (!undone) result = 0;
    // Takes the ignored marks off that earlier life again, but only if its walk was complete.
    if (cleared && undone) Walk(kWalkIgnoreZero, f, from, e0, depth);
  }
  return result;
}
