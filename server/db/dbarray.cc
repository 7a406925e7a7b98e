/*
 * Keeps records of one layout in memory, either as an array of pointers or as a height-balanced
 * tree, and frees them when the container is cleared or destroyed. Checked inserts first poll the
 * keep-alive and the memory guard, then allocate a record and copy the caller's bytes into it.
 * Array sorting and set operations hand their key list to the pointer array, whose comparison
 * callback reads it. Binary search, duplicate removal and set operations rely on an earlier sort
 * by the same keys. Tree inserts rebalance from the new node's parent upwards, and traversal
 * follows parent links instead of a stack.
 */
#include "server/db/dbarray.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "server/db/dbdebug.h"
#include "server/db/dbquery.h"
#include "support/checkmemory.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/tunable.h"

bool DbCheckMemory(size_t a, size_t b) { return CheckMemory(a, b) != 0; }

// Reads the key list left in keys, which starts null, so Sort and the set operations store theirs
// before they start comparing.
int DbVarArray::Compare(const void* a, const void* b) const {
  return keys->Compare(static_cast<const char*>(a), static_cast<const char*>(b), *keys, nullptr,
                       natural);
}

void DbVarArray::Destroy(void* e) const { owner->Free(static_cast<char*>(e)); }

DbArray::DbArray(const DbRecord* layout, DbKeepAlive* k) : records(this), keepAlive(k) {
  if (layout) CopyFields(*layout);
}

DbArray::~DbArray() { Clear(); }

char* DbArray::New(Error* e) {
  int n = Count();
  // Polled at counts 0, 10, 20 and so on; a refusal arrives through e, which the next test reads.
  // Info-level messages do not stop the insert.
  if (keepAlive && n % 10 == 0) keepAlive->IsAlive(DbKeepAlive::Returned, n, e);
  if (e->GetSeverity() > E_INFO) return nullptr;
  int check = qxtunable.Get(TUN_DBARRAY_PUTCHECK);
  // The guard runs on the last insert of each group of check: with check 100, at counts 99, 199
  // and so on. Zero or less turns it off.
  if (check > 0 && n % check == check - 1) {
    size_t grow = static_cast<size_t>(records.WillGrow(check));
    if (!DbCheckMemory(static_cast<size_t>(qxtunable.Get(TUN_DBARRAY_RESERVE)),
                       grow * sizeof(void*))) {
      e->Set(MsgDb::MaxMemory);
      return nullptr;
    }
  }
  return Add();
}

char* DbArray::Put(const char* record, Error* e) {
  char* r = New(e);
  if (r) Copy(r, record);
  return r;
}

// Skips the keep-alive and the memory guard, so it has no way to refuse. Without a source, the new
// record stays as DbRecord::New made it.
char* DbArray::Add(const char* record) {
  char* r = DbRecord::New();
  if (record) Copy(r, record);
  records.Put(r);
  return r;
}

void DbArray::AddAll(const DbArray& other) {
  for (int i = 0; i < other.Count(); ++i) Add(other.Get(i));
}

void DbArray::PutAll(const DbArray& other, Error* e) {
  for (int i = 0; i < other.Count() && !e->Test(); ++i)
    if (!Put(other.Get(i), e)) break;
}

void DbArray::Transfer(DbArray& other) {
  for (int i = 0; i < other.Count(); ++i) records.Put(other.records.Get(i));
  // Only the pointers are dropped here: the records now belong to this array and must not be
  // freed.
  other.records.Clear();
}

int DbArray::Fetch(int i, char* record) const {
  char* r = Get(i);
  if (!r) return 0;
  Copy(record, r);
  return 1;
}

void DbArray::RemoveLast() {
  int n = Count();
  if (!n) return;
  Free(Get(n - 1));
  records.SetCount(n - 1);
}

void DbArray::Clear() {
  // The records go first, because records.Clear() forgets the pointers without freeing what they
  // point to.
  for (int i = 0; i < Count(); ++i) Free(Get(i));
  records.Clear();
}

// Returns the first position whose record is not below key, or Count() when all are below; a
// caller must still test for equality.
int DbArray::Search(const char* key, const DbRecord& keys) {
  int lo = 0, hi = Count(), mid = 0;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    if (keys.Compare(key, Get(mid), keys) <= 0)
      hi = mid;
    else
      lo = lo == mid ? hi : mid;
  }
  return lo;
}

void DbArray::Sort(const DbRecord& keys, int natural) {
  records.keys = &keys;
  records.natural = natural;
  records.Sort();
  // Reset so that later set operations, which set just the keys, do not compare in natural mode.
  records.natural = 0;
}

void DbArray::SortDistinct(const DbRecord& keys) {
  const int n = Count();
  if (n < 2) return;
  void** a = records.ElemTab();
  auto less = [&keys](const void* x, const void* y) {
    return keys.Compare(static_cast<const char*>(x), static_cast<const char*>(y), keys) < 0;
  };
  // Holds the start of each ascending run, with n appended as the end. For 1 4 2 3 0 it becomes
  // {0, 2, 4, 5}; one pass gives 1 2 3 4 | 0 with {0, 4, 5}, the next 0 1 2 3 4 with {0, 5}, which
  // ends the loop.
  std::vector<int> runs{0};
  for (int i = 1; i < n; ++i)
    if (less(a[i], a[i - 1])) runs.push_back(i);
  if (runs.size() == 1) return;
  runs.push_back(n);
  std::vector<void*> merged(static_cast<size_t>(n));
  while (runs.size() > 2) {
    std::vector<int> next;
    for (size_t r = 0; r + 1 < runs.size(); r += 2) {
      // An odd last run has no partner: hi equals mid, and it is merged with an empty range.
      int lo = runs[r], mid = runs[r + 1], hi = r + 2 < runs.size() ? runs[r + 2] : mid;
      next.push_back(lo);
      std::merge(a + lo, a + mid, a + mid, a + hi, merged.begin() + lo, less);
      std::copy(merged.begin() + lo, merged.begin() + hi, a + lo);
    }
    next.push_back(n);
    runs.swap(next);
  }
}

// Compares each record with the last one kept, so equal records must be adjacent. For keys 1 1 2
// the second 1 is freed, 2 moves to slot 1, and the result is 3, the count before removal.
int DbArray::Uniq(const DbRecord& keys) {
  int n = Count();
  if (n < 2) return n;
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    char* r = Get(i);
    if (keys.Compare(Get(kept - 1), r, keys) == 0) {
      Free(r);
    } else {
      records.ElemTab()[kept++] = r;
    }
  }
  // Slots from kept on hold pointers already freed or moved down; cutting the count keeps Clear
  // from freeing them again.
  records.SetCount(kept);
  return n;
}

void DbArray::Merge(DbArray* other, const DbRecord& keys, Error* e) {
  if (!other) return;
  size_t total = static_cast<size_t>(Count()) + static_cast<size_t>(other->Count());
  if (!DbCheckMemory(total * sizeof(void*), 0)) {
    e->Set(MsgDb::MaxMemory);
    return;
  }
  records.keys = &keys;
  records.Diff(VVarArray::OpMerge, other->records);
}

// A null other counts as an empty set: the intersection is empty, while Merge and Subtract leave
// this array as it was.
void DbArray::Intersect(DbArray* other, const DbRecord& keys) {
  if (!other) {
    Clear();
    return;
  }
  records.keys = &keys;
  records.Diff(VVarArray::OpIntersect, other->records);
}

void DbArray::Subtract(DbArray* other, const DbRecord& keys) {
  if (!other) return;
  records.keys = &keys;
  records.Diff(VVarArray::OpSubtract, other->records);
}

void DbArray::Dump(const char* title) const {
  DbDebugPrintf("%s:\n", title);
  for (int i = 0; i < Count(); ++i) DbRecord::Dump(Get(i));
}

// --- DbRecordTree ---

DbRecordTree::DbRecordTree(const DbRecord* layout, DbKeepAlive* k)
    : root(nullptr), keepAlive(k), nodes(0) {
  if (layout) CopyFields(*layout);
}

DbRecordTree::~DbRecordTree() { Clear(); }

void DbRecordTree::Free(Node* n) {
  if (!n) return;
  // Children go before their parent, whose links are needed to reach them.
  Free(n->left);
  Free(n->right);
  DbRecord::Free(n->record);
  delete n;
  --nodes;
}

void DbRecordTree::Clear() {
  Free(root);
  root = nullptr;
}

namespace {
int Height(const DbRecordTree::Node* n) { return n ? n->height : 0; }
void Measure(DbRecordTree::Node* n) {
  int l = Height(n->left), r = Height(n->right);
  n->height = 1 + (l > r ? l : r);
  n->balance = l - r;
}
}  // namespace

// Rotates left (the right child rises) or right; returns the new subtree top.
DbRecordTree::Node* DbRecordTree::Rotate(Node* n, bool left) {
  Node* c = left ? n->right : n->left;
  Node* moved = left ? c->left : c->right;
  if (left) {
    n->right = moved;
    c->left = n;
  } else {
    n->left = moved;
    c->right = n;
  }
  if (moved) moved->parent = n;
  c->parent = n->parent;
  if (!n->parent)
    root = c;
  else if (n->parent->left == n)
    n->parent->left = c;
  else
    n->parent->right = c;
  n->parent = c;
  // n is now a child of c, so its height must be renewed before c's is computed from it.
  Measure(n);
  Measure(c);
  return c;
}

// Climbs towards the root, renewing heights and rotating where the sides differ by more than one.
// It stops early at a node whose height and balance did not change, since nothing above can be
// affected.
void DbRecordTree::Fix(Node* n) {
  while (n) {
    int oldHeight = n->height, oldBalance = n->balance;
    Measure(n);
    if (n->balance > 1) {
      // A left child leaning right needs two rotations. Inserting 3, 1, 2 gives 3 a balance of 2
      // and 1 a balance of -1: 2 first rises over 1, then over 3.
      if (n->left->balance < 0) Rotate(n->left, true);
      n = Rotate(n, false);
    } else if (n->balance < -1) {
      if (n->right->balance > 0) Rotate(n->right, false);
      n = Rotate(n, true);
    } else if (n->height == oldHeight && n->balance == oldBalance) {
      return;
    }
    n = n->parent;
  }
}

// Replaces the record in place when the key exists. The checks come before the search, so even a
// replacement can be refused. The result points at the tree's own record, whose key fields must
// not be changed.
char* DbRecordTree::Put(const char* record, Error* e) {
  if (keepAlive && nodes % 100 == 0) keepAlive->IsAlive(DbKeepAlive::Returned, nodes, e);
  if (e->GetSeverity() > E_INFO) return nullptr;
  int check = qxtunable.Get(TUN_DBARRAY_PUTCHECK);
  if (check > 0 && nodes % check == check - 1) {
    size_t each = static_cast<size_t>(RecordSize()) + sizeof(Node);
    if (!DbCheckMemory(static_cast<size_t>(qxtunable.Get(TUN_DBARRAY_RESERVE)),
                       static_cast<size_t>(check) * each)) {
      e->Set(MsgDb::MaxMemory);
      return nullptr;
    }
  }
  Node* parent = nullptr;
  Node* at = root;
  int c = 0;
  while (at) {
    c = Cmp(record, at->record);
    if (c == 0) {
      Copy(at->record, record);
      return at->record;
    }
    parent = at;
    at = c < 0 ? at->left : at->right;
  }
  Node* n = new Node{DbRecord::New(), parent, nullptr, nullptr, 0, 1, this};
  Copy(n->record, record);
  ++nodes;
  // c still holds the last comparison, made against parent, and so picks the side.
  if (!parent)
    root = n;
  else if (c < 0)
    parent->left = n;
  else
    parent->right = n;
  Fix(parent);
  return n->record;
}

char* DbRecordTree::Get(const char* key) const {
  Node* at = root;
  while (at) {
    int c = Cmp(key, at->record);
    if (c == 0) return at->record;
    at = c < 0 ? at->left : at->right;
  }
  return nullptr;
}

DbRecordTree::Node* DbRecordTree::First() const {
  Node* n = root;
  while (n && n->left) n = n->left;
  return n;
}

DbRecordTree::Node* DbRecordTree::Last() const {
  Node* n = root;
  while (n && n->right) n = n->right;
  return n;
}

// The successor is the leftmost node of the right subtree, or else the first ancestor reached from
// its left side; null after the last node. n itself must not be null.
DbRecordTree::Node* DbRecordTree::Next(Node* n) {
  if (n->right) {
    n = n->right;
    while (n->left) n = n->left;
    return n;
  }
  while (n->parent && n->parent->right == n) n = n->parent;
  return n->parent;
}

DbRecordTree::Node* DbRecordTree::Prev(Node* n) {
  if (n->left) {
    n = n->left;
    while (n->right) n = n->right;
    return n;
  }
  while (n->parent && n->parent->left == n) n = n->parent;
  return n->parent;
}

// Visits the right side first, so the output reads as a tree turned on its side, highest key on
// top and three spaces of indent per level.
void DbRecordTree::DumpNode(const Node* n, int depth) const {
  if (!n) return;
  if (n->right && n->right->parent != n) DbDebugPrintf("ORPHANED NODE!\n");
  DumpNode(n->right, depth + 1);
  DbDebugPrintf("%*s", depth * 3, "");
  DbRecord::Dump(n->record);
  if (n->left && n->left->parent != n) DbDebugPrintf("ORPHANED NODE!\n");
  DumpNode(n->left, depth + 1);
}

void DbRecordTree::Dump() const { DumpNode(root, 0); }
