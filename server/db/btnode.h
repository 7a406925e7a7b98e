// BTNode: the view of one pinned page of a tree (leaf, internal or
// overflow) doing every edit of its bytes; the multi-page mechanics split,
// merge and resequence; and BTOverflowChain for data that does not fit a
// leaf. A node pins its page until it is destroyed or frees the page.
// Every edit is announced through the context so the meta page learns of
// it. Reads check every slot and length against the page: a damaged page
// makes the operation fail, it is never read past its end. One thread.

#ifndef QX_SERVER_DB_BTNODE_H
#define QX_SERVER_DB_BTNODE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "server/db/btformat.h"

class BTCache;
class BTContext;
class BTData;
class BTKey;
class BTKeyHolder;
class BTPage;
class Error;
struct BTStats;

// One entry as read from a page, its bounds already checked.
struct BTEntry {
  unsigned offset;
  unsigned keyLen;
  uint32_t word;  // data length (leaf) or child page (internal)
  unsigned flags;
  const unsigned char* key;
  const unsigned char* data;  // leaf only
};

class BTNode {
 public:
  // A node on an already pinned page; the kind comes from the header.
  BTNode(BTContext* ctx, BTPage* page);
  virtual ~BTNode();
  BTNode(const BTNode&) = delete;
  BTNode& operator=(const BTNode&) = delete;

  // A leaf or internal node read whole from the file, or null.
  static BTNode* open(BTContext* ctx, uint32_t pgno, Error* e);
  // Moves this node to another page as open would read it; false (and no
  // page held) when open would give null.
  bool reopen(uint32_t pgno, Error* e);
  // A new empty node on the given page, or on one the context hands out.
  static BTNode* newLeaf(BTContext* ctx, Error* e, uint32_t pgno = 0);
  static BTNode* newInternal(BTContext* ctx, Error* e, uint32_t pgno = 0);

  void initialise(unsigned type);
  // Turns this node into an empty internal node on the same page.
  void toInternal() { initialise(BTFmt::PageInternal); }

  bool IsLeaf() const { return isLeaf; }
  bool IsInternal() const { return isInternal; }
  bool IsOverflow() const { return isOverflow; }
  bool CreatedHere() const { return createdHere; }
  uint32_t Pgno() const;
  BTPage* Page() const { return page; }
  unsigned char* Data() const { return d; }
  BTContext* Context() const { return ctx; }

  // Header fields.
  uint32_t HdrPgno() const { return BTFmt::Get32(d + BTFmt::PhPgno); }
  uint32_t TreeId() const { return BTFmt::Get32(d + BTFmt::PhTreeId); }
  uint32_t NextPage() const { return BTFmt::Get32(d + BTFmt::PhNext); }
  uint32_t Flags() const { return BTFmt::Get32(d + BTFmt::PhFlags); }
  unsigned Lower() const { return BTFmt::Get16(d + BTFmt::PhLower); }
  unsigned Upper() const;
  void SetLower(unsigned v) { BTFmt::Put16(d + BTFmt::PhLower, static_cast<uint16_t>(v)); }
  void SetUpper(unsigned v) { BTFmt::Put16(d + BTFmt::PhUpper, static_cast<uint16_t>(v)); }

  // Counts clamp a damaged header to what the page can hold.
  int Count() const {
    unsigned lower = Lower();
    if (lower < BTFmt::HeaderSize) return 0;
    if (lower > P) lower = P;
    return static_cast<int>((lower - BTFmt::HeaderSize) / 2);
  }
  unsigned FreeSpace() const;
  bool HeaderSane() const;
  unsigned Slot(int i) const { return BTFmt::Get16(d + BTFmt::HeaderSize + 2 * i); }
  // A search of a page not recently read waits on memory at every probe,
  // as entries lie in the order they were added, not in key order: the
  // slots and entries are asked for all at once instead.
  void prefetch() const {
    const unsigned lower = Lower(), upper = Upper();
    for (unsigned o = 64; o < lower && o < P; o += 64) __builtin_prefetch(d + o);
    for (unsigned o = upper & ~63u; o < P; o += 64) __builtin_prefetch(d + o);
  }

  // False (with no side effect) when the entry lies outside the page.
  bool entry(int i, BTEntry* out) const { return entryOf(i, Count(), out); }
  // The same, for the node's Count() taken by the caller.
  bool entryOf(int i, int count, BTEntry* out) const;

  virtual int canFit(unsigned n) const;
  virtual int validateIndexes(BTStats* st);
  virtual void dumpEntry(FILE* f, int index);
  void dump(FILE* f);

  uint32_t retrieveEntry(int index, Error* e);
  int getKey(BTData* key, int copy, int index, Error* e);
  int retrieve(int index, BTData* key, BTData* data, Error* e);
  int retrievedata(int index, BTData* data, Error* e);
  int keyOrder(BTKey* key, int index);

  int insertEntry(const unsigned char* head, const unsigned char* key, unsigned klen,
                  const unsigned char* data, unsigned dlen, int index);
  int insertLeafEntry(BTData& key, BTData& data, int index, unsigned flags);
  int insertInternalEntry(BTData& key, uint32_t child, int index);
  int insertFirstChild(uint32_t child);
  int replaceInPlace(int index, uint32_t* acc, BTData& key, BTData& data, Error* e);
  int replaceRef(uint32_t child, int index, Error* e);
  int removeEntry(int index, uint32_t* acc, Error* e);
  void removeSlot(int index);
  // Marks the page freed and hands it to the context; the node lets go.
  void free();
  int copyFrom(BTNode* source, Error* e);

  // Where a new leaf item of k key and d data bytes goes, once an entry
  // taking freed bytes (slot included) is removed from the leaf.
  static void placement(unsigned pageSize, const BTNode* leaf, unsigned k, unsigned d,
                        unsigned reservePct, bool* overflow, bool* split, unsigned freed = 0);
  static int split(BTNode* old, BTNode* left, BTNode* right, BTData& key, BTData* data,
                   uint32_t child, unsigned flags, int a, Error* e);
  static int merge(BTNode* left, BTNode* right, BTData* separator, Error* e);
  static BTNode* resequence(BTNode* node, Error* e);
  static bool outOfSequence(BTNode* node, double a, double b);

  void changed();

 protected:
  void setKind();

  BTContext* ctx;
  BTPage* page;
  unsigned char* d;
  unsigned P;
  bool isLeaf;
  bool isInternal;
  bool isOverflow;
  bool createdHere;
};

inline bool BTNode::entryOf(int i, int count, BTEntry* out) const {
  using namespace BTFmt;
  if (i < 0 || i >= count) return false;
  unsigned o = Slot(i);
  unsigned lower = HeaderSize + 2 * static_cast<unsigned>(count);
  if (o < lower || o > P - EntryHead) return false;
  out->offset = o;
  out->keyLen = Get32(d + o + EoKeyLen);
  out->word = Get32(d + o + EoData);
  out->flags = d[o + EoFlags];
  unsigned room = P - o - EntryHead;
  if (out->keyLen > room) return false;
  out->key = d + o + EntryHead;
  out->data = nullptr;
  if (isLeaf) {
    if (out->flags > EntryOverflow) return false;
    if (out->flags == EntryOverflow && out->word != OverflowRef) return false;
    if (out->word > room - out->keyLen) return false;
    out->data = out->key + out->keyLen;
  }
  return true;
}

// The pages of one long data item, in data order.
class BTOverflowChain {
 public:
  // A chain to read from its reference, or a new chain to write.
  BTOverflowChain(BTContext* ctx, uint32_t first, uint32_t total);
  explicit BTOverflowChain(BTContext* ctx);
  ~BTOverflowChain();
  BTOverflowChain(const BTOverflowChain&) = delete;
  BTOverflowChain& operator=(const BTOverflowChain&) = delete;

  // 0 loaded; 1 resources or I/O; 10 not an intact chain; else the cache's
  // status for a page it could not give whole.
  int load(Error* e, BTStats* st = nullptr);
  int write(BTData& data, Error* e);
  int read(BTData& data, Error* e);
  void tieTo(BTNode* leaf);
  void tieLastTo(BTNode* leaf);
  void free();
  uint32_t checksum(uint32_t acc);

  uint32_t First() const { return first; }
  uint32_t Total() const { return total; }
  int Pages() const { return static_cast<int>(nodes.size()); }

 private:
  unsigned share(unsigned offset) const;
  BTContext* ctx;
  std::vector<BTNode*> nodes;
  uint32_t first;
  uint32_t total;
  bool writable;
};

#endif
