// BTStats: what one validation run of a table file collects: the pages it
// visited, counts and sums, the problems found and the item checksum.
// Lives for one BTree::Validate call.

#ifndef QX_SERVER_DB_BTSTATS_H
#define QX_SERVER_DB_BTSTATS_H

#include <cstdint>
#include <vector>

class BTNode;

struct BTStats {
  // Problem flags, reported in this order by the summary.
  enum {
    PastEnd = 0x001,
    CircularFree = 0x002,
    FreeNotMarked = 0x004,
    Unreadable = 0x008,
    Unconnected = 0x010,
    Invalid = 0x020,
    VisitedTwice = 0x040,
    OutOfOrder = 0x080,
    Levels = 0x100,
    UnknownContents = 0x200,
    ItemProblems = 0x400,
    OverflowCorrupt = 0x800,
  };

  explicit BTStats(uint32_t pages) : visited(pages, 0) {}

  bool Visited(uint32_t p) const { return p < visited.size() && visited[p]; }
  // Returns the old bit, like a test-and-set.
  bool Mark(uint32_t p) {
    if (p >= visited.size()) return false;
    bool old = visited[p];
    visited[p] = 1;
    return old;
  }
  void Unmark(uint32_t p) { if (p < visited.size()) visited[p] = 0; }
  uint32_t PageCount() const { return static_cast<uint32_t>(visited.size()); }

  std::vector<uint8_t> visited;
  long leafPages = 0;
  long internalPages = 0;
  long overflowPages = 0;
  long overflowChains = 0;
  long freeTreePages = 0;
  long freeListPages = 0;
  long items = 0;
  double leafFreeSum = 0;
  long long leafOffsetSum = 0;
  uint32_t prevLeaf = 0;
  bool altTwice = false;  // the free-space tree's root is a page already reached
  unsigned problems = 0;
  bool repair = false;
  bool dropped = false;  // the repair removed an item or a subtree
  uint32_t checksum = 0;
  void (*perLeaf)(BTNode* leaf, BTStats* st, void* context) = nullptr;
  void* perLeafContext = nullptr;
};

#endif
