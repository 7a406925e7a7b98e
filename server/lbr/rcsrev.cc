#include "server/lbr/rcsrev.h"

#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"

namespace {

// Reads the decimal field at p (up to "." or the end) and steps past its
// "."; false when no field is left.
bool Field(const char*& p, const char* end, unsigned long long* v) {
  if (p >= end) return false;
  unsigned long long n = 0;
  while (p < end && *p != '.') {
    // Saturate: no real field is that long, and a wrapped value would
    // compare as another number.
    if (n < 1000000000000000000ULL) n = n * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  if (p < end) ++p;
  *v = n;
  return true;
}

// A step from r to n that moves away from the head, as every walk must.
bool StepsAway(RcsRev* r, RcsRev* n, Error* e) {
  switch (RcsRevCmp(n->number, r->number)) {
    case RcsDown:
    case RcsAtBranch:
    case RcsNumBranch:
    case RcsOut:
      return true;
    default:
      e->Set(MsgLbr::RcsLoop) << n->number;
      return false;
  }
}

bool LeadsTo(int cmp) { return cmp == RcsEqual || cmp == RcsAtBranch || cmp == RcsNumBranch || cmp == RcsOut; }

// The first (or last) branch of r that number lies on or beyond; null
// when none does.
RcsListItem* BranchTo(RcsRev* r, const StrPtr& number, bool last) {
  RcsListItem* found = nullptr;
  for (RcsListItem* b = r->branches.First(); b && !(found && !last); b = b->next)
    if (b->revision.Length() && LeadsTo(RcsRevCmp(number, b->revision))) found = b;
  return found;
}

}  // namespace

const char* RcsCmpName(int cmp) {
  static const char* const names[] = {"EQUAL", "MISMATCH", "DOWN",      "UP",
                                      "ATBRANCH", "NUMBRANCH", "OUT", "IN"};
  return cmp >= 0 && cmp <= RcsIn ? names[cmp] : "?";
}

int RcsRevCmp(const StrPtr& a, const StrPtr& b) {
  const char* pa = a.Text();
  const char* ea = pa + a.Length();
  const char* pb = b.Text();
  const char* eb = pb + b.Length();
  int i = 0;
  int result;
  for (;;) {
    unsigned long long fa, fb;
    if (pa >= ea) {
      result = pb >= eb ? RcsEqual : RcsMismatch;
      break;
    }
    if (pb >= eb) {
      result = i % 2 == 0 ? RcsAtBranch : RcsNumBranch;
      break;
    }
    Field(pa, ea, &fa);
    Field(pb, eb, &fb);
    // A magic branch number: 1.2.0.4 names branch 1.2.4.
    if (i % 2 == 0 && fb == 0 && pb < eb) Field(pb, eb, &fb);
    ++i;
    if (fa == fb) continue;
    if (i <= 2)
      result = fa < fb ? RcsDown : RcsUp;
    else if (i % 2)
      result = RcsMismatch;
    else
      result = fa < fb ? RcsIn : RcsOut;
    break;
  }
  if (qxdebug.Level(DT_RCS) >= 2) qxdebug.printf("rev cmp %.*s %.*s: %s\n", a.Length(), a.Text(), b.Length(), b.Text(),
                   RcsCmpName(result));
  return result;
}

RcsRev* RcsRevFollow(RcsArchive* a, RcsRev* r, Error* e) {
  if (!r->nextRev.Length()) {
    e->Set(MsgLbr::RcsNoRevAfter) << r->number;
    return nullptr;
  }
  RcsRev* n = RcsRevFind(a, r->nextRev, e);
  if (!n) e->Set(MsgLbr::RcsRevMissing) << r->nextRev;
  return n;
}

bool RcsRevPlace(RcsArchive* a, const StrPtr& number, RcsPlace* p, Error* e) {
  *p = RcsPlace();
  p->link = &a->head;
  if (!a->head.Length()) return true;
  RcsRev* r = RcsRevFind(a, a->head, e);
  while (r) {
    RcsRev* n = nullptr;
    switch (RcsRevCmp(number, r->number)) {
      case RcsEqual:
        p->equal = r;
        if (r->nextRev.Length()) p->following = RcsRevFollow(a, r, e);
        return !e->Test();
      case RcsDown:
      case RcsOut:
        // At the end of the chain the number goes below r, so r's empty
        // next is its link too: leaving the link one revision up would cut
        // r out of the tree.
        p->previous = r;
        p->link = &r->nextRev;
        if (!r->nextRev.Length()) return true;
        n = RcsRevFollow(a, r, e);
        break;
      case RcsUp:
      case RcsIn:
        p->following = r;
        return true;
      case RcsAtBranch:
      case RcsNumBranch: {
        p->previous = r;
        p->onBranch = 1;
        RcsListItem* b = BranchTo(r, number, false);
        if (!b) {
          e->Set(MsgLbr::RcsNoBranchToRev) << number;
          return false;
        }
        p->link = &b->revision;
        n = RcsRevFind(a, b->revision, e);
        break;
      }
      default:
        e->Set(MsgLbr::RcsNoSuchRev) << number;
        return false;
    }
    // A damaged file could link back up the tree; never walk in circles.
    if (n && !StepsAway(r, n, e)) return false;
    r = n;
  }
  return false;
}

RcsRev* RcsRevNext(RcsArchive* a, RcsRev* r, const StrPtr& target, Error* e) {
  RcsRev* n = nullptr;
  switch (RcsRevCmp(target, r->number)) {
    case RcsEqual:
      return r;
    case RcsDown:
    case RcsOut:
      n = RcsRevFollow(a, r, e);
      break;
    case RcsAtBranch:
    case RcsNumBranch: {
      RcsListItem* last = BranchTo(r, target, true);
      if (!last) {
        e->Set(MsgLbr::RcsNoSuchBranch) << target;
        return nullptr;
      }
      n = RcsRevFind(a, last->revision, e);
      break;
    }
    default:
      e->Set(MsgLbr::RcsNoSuchRev) << target;
      return nullptr;
  }
  if (n && !StepsAway(r, n, e)) return nullptr;
  return n;
}
