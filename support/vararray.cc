#include "support/vararray.h"

#include <cstring>

#include "support/debug.h"

namespace {

bool TraceRecords(int level) { return qxdebug.Level(DT_RECORDS) >= level; }

// An abandoned insertion sort has done this many moves.
const int kInsertionSortMoveLimit = 1024;

// Ranges shorter than this go straight to insertion sort.
const int kSmallRange = 7;

// Above this size the pivot is the median of three medians.
const int kLargeRange = 40;

}  // namespace

VarArray::VarArray() : maxElems(0), numElems(0), elems(nullptr) {}

VarArray::VarArray(int max) : maxElems(max > 0 ? max : 0), numElems(0), elems(nullptr) {
  if (maxElems) elems = new void*[maxElems];
}

VarArray::~VarArray() {
  if (TraceRecords(4)) qxdebug.printf("~VarArray %d/%d\n", numElems, maxElems);
  delete[] elems;
}

void** VarArray::New() {
  if (numElems >= maxElems) {
    int grown = (3 * maxElems + 150) / 2;
    void** tab = new void*[grown];
    if (numElems) std::memcpy(tab, elems, sizeof(void*) * numElems);
    delete[] elems;
    elems = tab;
    maxElems = grown;
    if (TraceRecords(5)) qxdebug.printf("VarArray extend %d\n", grown);
  }
  return &elems[numElems++];
}

void VarArray::Remove(int i) {
  if (i < 0 || i >= numElems) return;
  std::memmove(elems + i, elems + i + 1, sizeof(void*) * (numElems - i - 1));
  --numElems;
}

void VarArray::Exchange(int i, int j) {
  if (i < 0 || j < 0 || i >= numElems || j >= numElems) return;
  Swap(i, j);
}

int VarArray::WillGrow(int n) const {
  if (maxElems >= n + numElems) return 0;
  int base = n > maxElems ? n : maxElems;
  return (3 * base + 150) / 2;
}

void VarArray::Adopt(void** tab, int n, int max) {
  delete[] elems;
  elems = tab;
  numElems = n;
  maxElems = max;
}

int VVarArray::Med3(int a, int b, int c) const {
  if (Cmp(a, b) < 0) return Cmp(b, c) < 0 ? b : (Cmp(a, c) < 0 ? c : a);
  return Cmp(b, c) > 0 ? b : (Cmp(a, c) < 0 ? a : c);
}

void VVarArray::VecSwap(int i, int j, int n) {
  while (n-- > 0) Swap(i++, j++);
}

bool VVarArray::InsertionSort(int lo, int n, int maxMoves) {
  int moves = 0;
  for (int m = lo + 1; m < lo + n; ++m) {
    for (int l = m; l > lo && Cmp(l - 1, l) > 0; --l) {
      Swap(l, l - 1);
      if (maxMoves >= 0 && ++moves > maxMoves) return false;
    }
  }
  return true;
}

void VVarArray::Sort(int first, int n) {
  if (first < 0 || n <= 1 || first + n > numElems || first + n < first) return;

  int a = first;
  // An abandoned insertion sort has reordered the range, so the partition
  // that led to it no longer holds: partition again, without a second try.
  bool tryInsertion = true;

  for (;;) {
    if (n < kSmallRange) {
      InsertionSort(a, n, -1);
      return;
    }

    int pm = a + n / 2;
    if (n > kSmallRange) {
      int pl = a;
      int pn = a + n - 1;
      if (n > kLargeRange) {
        int d = n / 8;
        pl = Med3(pl, pl + d, pl + 2 * d);
        pm = Med3(pm - d, pm, pm + d);
        pn = Med3(pn - 2 * d, pn - d, pn);
      }
      pm = Med3(pl, pm, pn);
    }
    Swap(a, pm);

    // Three-way partition: equals gather at both ends, [a+1,pa) and (pd,end].
    int pa = a + 1, pb = a + 1;
    int pc = a + n - 1, pd = a + n - 1;
    bool swapped = false;
    for (;;) {
      int r;
      while (pb <= pc && (r = Cmp(pb, a)) <= 0) {
        if (r == 0) { swapped = true; Swap(pa, pb); ++pa; }
        ++pb;
      }
      while (pb <= pc && (r = Cmp(pc, a)) >= 0) {
        if (r == 0) { swapped = true; Swap(pc, pd); --pd; }
        --pc;
      }
      if (pb > pc) break;
      Swap(pb, pc);
      swapped = true;
      ++pb;
      --pc;
    }

    if (!swapped && tryInsertion) {
      if (InsertionSort(a, n, kInsertionSortMoveLimit)) return;
      tryInsertion = false;
      continue;
    }

    int pn = a + n;
    int r = pa - a < pb - pa ? pa - a : pb - pa;
    VecSwap(a, pb - r, r);
    r = pd - pc < pn - pd - 1 ? pd - pc : pn - pd - 1;
    VecSwap(pb, pn - r, r);

    if ((r = pb - pa) > 1) Sort(a, r);
    if ((r = pd - pc) > 1) {
      a = pn - r;
      n = r;
      tryInsertion = true;
      continue;
    }
    return;
  }
}

void VVarArray::Uniq() {
  if (numElems < 2) return;
  int kept = 1;
  for (int i = 1; i < numElems; ++i) {
    if (Cmp(kept - 1, i) != 0) elems[kept++] = elems[i];
  }
  numElems = kept;
}

namespace {

// What Diff does with one current element.
enum Action { kNone = 0, kDestroy = 1, kKeep = 2, kMove = 3 };

// Per operation: {this, other} for the cases L (this smaller or other
// exhausted), R (other smaller or this exhausted) and E (equal).
const Action kDiffActions[3][3][2] = {
    {{kKeep, kNone}, {kNone, kKeep}, {kDestroy, kDestroy}},
    {{kDestroy, kNone}, {kNone, kKeep}, {kKeep, kDestroy}},
    {{kMove, kNone}, {kNone, kMove}, {kDestroy, kMove}},
};

}  // namespace

void VVarArray::Diff(Op op, VarArray& other) {
  if (op < OpSubtract || op > OpMerge) return;
  const Action(*row)[2] = kDiffActions[op];

  void** otherTab = other.ElemTab();
  int thisCount = numElems, otherCount = other.Count();
  int total = thisCount + otherCount;
  void** merged = op == OpMerge && total > 0 ? new void*[total] : nullptr;
  int mergedCount = 0;

  int i = 0, j = 0;            // cursors
  int thisKept = 0, otherKept = 0;

  auto apply = [&](Action act, void** tab, int& cursor, int& kept) {
    switch (act) {
      case kNone: return;
      case kDestroy: Destroy(tab[cursor]); break;
      case kKeep: tab[kept++] = tab[cursor]; break;
      case kMove: merged[mergedCount++] = tab[cursor]; break;
    }
    ++cursor;
  };

  while (i < thisCount || j < otherCount) {
    int c;
    if (j >= otherCount) c = 0;
    else if (i >= thisCount) c = 1;
    else {
      int r = Compare(elems[i], otherTab[j]);
      c = r < 0 ? 0 : r > 0 ? 1 : 2;
    }
    apply(row[c][0], elems, i, thisKept);
    apply(row[c][1], otherTab, j, otherKept);
  }

  if (op == OpMerge) {
    Adopt(merged, mergedCount, total);
    other.SetCount(0);
  } else {
    numElems = thisKept;
    other.SetCount(otherKept);
  }
}
