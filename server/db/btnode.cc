/*
 * Edits a table page in place: two-byte slots grow up from the header in key order, entries grow
 * down from the page end in arrival order, and the free space lies between. Edits reach the meta
 * page through changed(), while writeAfter and takeOrder give the cache the order in which pages
 * may reach the disk. Split and merge move entries between pinned nodes, and resequence copies a
 * node's children into one consecutive run of pages. An overflow chain must be loaded before it is
 * read, summed, tied or freed, and tied before it is freed.
 */
#include "server/db/btnode.h"

#include <algorithm>
#include <vector>

#include <cstring>
#include <unordered_set>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btcrc.h"
#include "server/db/btkey.h"
#include "server/db/btstats.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"

using namespace BTFmt;

// Marks the whole context as corrupt as well as filling e, whereas Internal() only fills e.
// Damaged page bytes go through this one, a caller's bad index through the other.
static void Corrupt(BTContext* ctx, Error* e) {
  ctx->setError(BTContext::ErrCorrupt);
  if (e) e->Set(MsgDb::TreeCorrupt);
}

static void Internal(Error* e) {
  if (e) e->Set(MsgDb::TreeInternal);
}

static void Head(unsigned char* h, uint32_t klen, uint32_t word, unsigned flags) {
  Put32(h + EoKeyLen, klen);
  Put32(h + EoData, word);
  h[EoFlags] = static_cast<unsigned char>(flags);
}

// Takes over the caller's pin on p, which must not be null; the destructor gives it back unless
// free() has already handed the page on.
BTNode::BTNode(BTContext* c, BTPage* p)
    : ctx(c), page(p), d(p->data), P(p->size), isLeaf(false), isInternal(false),
      isOverflow(false), createdHere(false) {
  setKind();
}

BTNode::~BTNode() {
  if (page) ctx->Cache()->release(page);
}

// Only the low three bits name the type, so other flag bits do not alter the kind. Run it again
// whenever the header flags are rewritten or copied in, as the cached booleans do not follow the
// bytes.
void BTNode::setKind() {
  unsigned type = Flags() & 7;
  isInternal = type == PageInternal;
  isLeaf = type == PageLeaf;
  isOverflow = type == PageOverflow;
}

uint32_t BTNode::Pgno() const { return page ? page->pgno : 0; }

// The field has 16 bits, so an upper of 65536 is stored as 0. Zero is therefore read as the page
// size, meaning that no entry has been placed.
unsigned BTNode::Upper() const {
  unsigned u = Get16(d + PhUpper);
  return u ? u : P;
}

// Crossed offsets in a damaged header give 0 here instead of wrapping to a huge unsigned value.
unsigned BTNode::FreeSpace() const {
  unsigned u = Upper(), l = Lower();
  return u > l ? u - l : 0;
}

bool BTNode::HeaderSane() const {
  unsigned l = Lower(), u = Upper();
  return l >= HeaderSize && (l - HeaderSize) % 2 == 0 && l <= u && u <= P;
}

int BTNode::canFit(unsigned n) const {
  if (!isLeaf && !isInternal) return 0;
  return FreeSpace() >= FitSpace(n);
}

void BTNode::changed() { ctx->pageChanged(page); }

// Page pgno pinned, when it reads whole as a leaf or internal page.
static BTPage* NodePage(BTContext* ctx, uint32_t pgno, Error* e) {
  int status = 0;
  BTPage* p = ctx->Cache()->get(pgno, &status, false, e);
  if (!p) return nullptr;
  uint32_t flags = Get32(p->data + PhFlags);
  // The flags word is compared whole, not masked as in setKind, so a leaf that also carries the
  // PageFreed bit is refused.
  if (status != 0 || (flags != PageInternal && flags != PageLeaf)) {
    ctx->Cache()->release(p);
    return nullptr;
  }
  // A page without a tree id is stamped on first reading. changed() is not called, so opening a
  // node does not by itself announce a page change.
  if (Get32(p->data + PhTreeId) == 0) {
    ctx->Cache()->own(p);
    Put32(p->data + PhTreeId, ctx->TreeId());
  }
  return p;
}

BTNode* BTNode::open(BTContext* ctx, uint32_t pgno, Error* e) {
  BTPage* p = NodePage(ctx, pgno, e);
  return p ? new BTNode(ctx, p) : nullptr;
}

// The old pin is released before the new page is fetched. After a false return d, P and the kind
// still describe the old page, so the node may then only be reopened or destroyed.
bool BTNode::reopen(uint32_t pgno, Error* e) {
  if (page) ctx->Cache()->release(page);
  page = NodePage(ctx, pgno, e);
  if (!page) return false;
  d = page->data;
  P = page->size;
  createdHere = false;
  setKind();
  return true;
}

// A nonzero pgno names a page the caller already has, as resequence does with its run; zero asks
// the context for one. The old content does not matter, because initialise clears the whole page.
static BTNode* NewNode(BTContext* ctx, Error* e, uint32_t pgno, unsigned type) {
  BTPage* p = nullptr;
  if (pgno) {
    int status = 0;
    p = ctx->Cache()->get(pgno, &status, true, e);
  } else {
    p = ctx->allocPage(e);
  }
  if (!p) {
    if (e) e->Set(MsgDb::TreeAllocation);
    return nullptr;
  }
  BTNode* n = new BTNode(ctx, p);
  n->initialise(type);
  return n;
}

BTNode* BTNode::newLeaf(BTContext* ctx, Error* e, uint32_t pgno) {
  BTNode* n = NewNode(ctx, e, pgno, PageLeaf);
  if (n) n->createdHere = true;
  return n;
}

BTNode* BTNode::newInternal(BTContext* ctx, Error* e, uint32_t pgno) {
  BTNode* n = NewNode(ctx, e, pgno, PageInternal);
  if (n) n->createdHere = true;
  return n;
}

void BTNode::initialise(unsigned type) {
  std::memset(d, 0, P);
  Put32(d + PhPgno, page->pgno);
  Put32(d + PhTreeId, ctx->TreeId());
  Put32(d + PhFlags, type);
  SetLower(HeaderSize);
  SetUpper(P);
  changed();
  // The constructor derived the kind from the bytes that were there before, so it is derived again
  // from the new flags.
  setKind();
}

// Gives the child page of an internal entry or the data length of a leaf entry. Failure also gives
// 0, so e or the context's error has to be consulted to tell the two apart.
uint32_t BTNode::retrieveEntry(int index, Error* e) {
  if (index < 0 || index >= Count()) {
    std::fprintf(stderr, "Bad index to BTInternalNode::retrieveEntry\n");
    Internal(e);
    return 0;
  }
  BTEntry en;
  if (!entry(index, &en)) {
    Corrupt(ctx, e);
    return 0;
  }
  return en.word;
}

int BTNode::getKey(BTData* key, int copy, int index, Error* e) {
  BTEntry en;
  if (isOverflow || index < 0 || index >= Count()) {
    Internal(e);
    return 1;
  }
  if (!entry(index, &en)) {
    Corrupt(ctx, e);
    return 1;
  }
  if (key->initialize(copy, en.keyLen, en.key)) {
    Internal(e);
    return 1;
  }
  return 0;
}

int BTNode::retrievedata(int index, BTData* data, Error* e) {
  if (index < 0 || index >= Count() || !isLeaf) return 1;
  BTEntry en;
  if (!entry(index, &en)) {
    Corrupt(ctx, e);
    return 1;
  }
  // An overflow entry stores a reference instead of the data: the first chain page, then the total
  // length, each 32 bits. Its word is the size of that reference, not the length of the data.
  if (en.flags == EntryOverflow) {
    BTOverflowChain chain(ctx, Get32(en.data), Get32(en.data + 4));
    int r = chain.load(e);
    if (r) {
      Corrupt(ctx, e);
      return 1;
    }
    return chain.read(*data, e);
  }
  if (data->initialize(0, en.word, en.data)) {
    Internal(e);
    return 1;
  }
  return 0;
}

int BTNode::retrieve(int index, BTData* key, BTData* data, Error* e) {
  if (retrievedata(index, data, e)) return 1;
  return getKey(key, 0, index, e);
}

// Meant to be called for rising indexes with the same key object, which carries the previous key
// along; an empty key means there is none yet. Equal neighbours pass. After an entry out of order
// the key moves on to that entry, so the next one is compared with its direct neighbour.
int BTNode::keyOrder(BTKey* key, int index) {
  if (index < 0 || index >= Count() || (!isLeaf && !isInternal)) return 1;
  BTEntry en;
  if (!entry(index, &en)) return 1;
  if (key->length() > 0) {
    int c = key->compare(en.key, static_cast<int>(en.keyLen));
    if (c > 0) {
      key->initialize(1, en.keyLen, en.key);
      return 1;
    }
    if (c == 0) return 0;
  }
  if (en.keyLen) key->initialize(1, en.keyLen, en.key);
  return 0;
}

// Places one entry and its slot, or returns 1 with the page untouched. With lower 100, upper 8000
// and an entry space of 40, the entry goes to 7960, lower becomes 102 and upper 7960.
int BTNode::insertEntry(const unsigned char* head, const unsigned char* key, unsigned klen,
                        const unsigned char* data, unsigned dlen, int index) {
  unsigned space = EntrySpace(klen + dlen);
  unsigned upper = Upper(), lower = Lower();
  int count = Count();
  // The test of upper against lower + 2 comes first, so that the unsigned subtraction after it
  // cannot wrap. The 2 is the new slot.
  if (index < 0 || index > count || upper < lower + 2 || upper - lower - 2 < space) {
    std::fprintf(stderr, "insane page insert - past available space\n");
    return 1;
  }
  unsigned nu = upper - space;
  std::memcpy(d + nu, head, EntryHead);
  if (klen) std::memmove(d + nu + EntryHead, key, klen);
  if (dlen) std::memmove(d + nu + EntryHead + klen, data, dlen);
  unsigned used = EntryHead + klen + dlen;
  if (used < space) std::memset(d + nu + used, 0, space - used);
  unsigned char* slots = d + HeaderSize;
  // Only slots move to open the gap; existing entries stay where they are, so key order lives in
  // the slots alone.
  std::memmove(slots + 2 * (index + 1), slots + 2 * index, 2 * static_cast<unsigned>(count - index));
  Put16(slots + 2 * index, static_cast<uint16_t>(nu));
  SetLower(lower + 2);
  SetUpper(nu);
  changed();
  return 0;
}

// Returns 6 when the leaf lacks room, which a caller can tell from the 1 of a failed insertEntry.
int BTNode::insertLeafEntry(BTData& key, BTData& data, int index, unsigned flags) {
  unsigned k = static_cast<unsigned>(key.length()), dl = static_cast<unsigned>(data.length());
  if (!canFit(k + dl)) return 6;
  unsigned char h[EntryHead];
  Head(h, k, dl, flags);
  return insertEntry(h, key.data(), k, data.data(), dl, index);
}

int BTNode::insertInternalEntry(BTData& key, uint32_t child, int index) {
  unsigned k = static_cast<unsigned>(key.length());
  unsigned char h[EntryHead];
  Head(h, k, child, 0);
  return insertEntry(h, key.data(), k, nullptr, 0, index);
}

// The leftmost child carries no key, since no separator stands before it. Split and merge keep to
// this rule too.
int BTNode::insertFirstChild(uint32_t child) {
  if (!isInternal || Count() != 0) return 1;
  unsigned char h[EntryHead];
  Head(h, 0, child, 0);
  return insertEntry(h, nullptr, 0, nullptr, 0, 0);
}

// Returning 1 means the entry cannot be overwritten where it lies. The page is then unchanged and
// e is not set, so the caller can still remove and insert instead.
int BTNode::replaceInPlace(int index, uint32_t* acc, BTData& key, BTData& data, Error* e) {
  BTEntry en;
  if (!isLeaf || !entry(index, &en)) return 1;
  unsigned k = static_cast<unsigned>(key.length()), dl = static_cast<unsigned>(data.length());
  if (en.flags != 0 || en.keyLen != k) return 1;
  // Data of another length fits where the old entry was when the entry
  // takes the same space and stays inline (a row naming a depot path one
  // byte longer, as a switch between streams writes for every file).
  const unsigned space = EntrySpace(k + en.word);
  if (en.word != dl && (EntrySpace(k + dl) != space || k + dl > MaxInline(P))) return 1;
  (void)e;
  // This must run before the bytes are overwritten, as en.key and en.data point into the page.
  // Starting from *acc of 0, the result is the old row's checksum XOR the new row's, ready to be
  // folded into an XOR over rows.
  if (acc) {
    uint32_t a = BTCrc(*acc, en.key, k);
    a = BTCrc(a, en.data, en.word);
    *acc = a ^ BTCrc(BTCrc(0, key.data(), k), data.data(), dl);
  }
  unsigned char* at = d + en.offset;
  unsigned char* kp = at + EntryHead;
  if (k) std::memmove(kp, key.data(), k);
  if (dl) std::memmove(kp + k, data.data(), dl);
  if (en.word != dl) {
    Put32(at + EoData, dl);
    const unsigned used = EntryHead + k + dl;
    if (used < space) std::memset(at + used, 0, space - used);
  }
  changed();
  return 0;
}

int BTNode::replaceRef(uint32_t child, int index, Error* e) {
  BTEntry en;
  if (index < 0 || index >= Count()) {
    std::fprintf(stderr, "Trying to replace non-existent entry in BTInternalNode::replaceRef\n");
    Internal(e);
    return 1;
  }
  if (!entry(index, &en)) {
    Corrupt(ctx, e);
    return 1;
  }
  // An unchanged reference is not written, which avoids announcing a page change for nothing.
  if (en.word != child) {
    Put32(d + en.offset + EoData, child);
    changed();
  }
  return 0;
}

// Removes entry and slot and closes the hole, so the free space stays in one piece. An overflow
// entry's chain is freed as well.
int BTNode::removeEntry(int index, uint32_t* acc, Error* e) {
  if (index < 0 || index >= Count() || (!isLeaf && !isInternal)) return 1;
  BTEntry en;
  if (!entry(index, &en)) {
    Corrupt(ctx, e);
    return 1;
  }
  // For an internal entry word is a child page number, so it must not be counted as data length.
  unsigned size = EntrySpace(en.keyLen + (isLeaf ? en.word : 0));
  unsigned o = en.offset, upper = Upper();
  if (o < upper || size > P - o) {
    Corrupt(ctx, e);
    return 1;
  }
  // The checksum and the chain are dealt with before any bytes move, because en points into this
  // page. If the chain does not load, the page is left as it was, though *acc has already taken in
  // the key.
  if (isLeaf) {
    if (acc) *acc = BTCrc(*acc, en.key, en.keyLen);
    if (en.flags == EntryOverflow) {
      BTOverflowChain chain(ctx, Get32(en.data), Get32(en.data + 4));
      if (chain.load(e)) {
        Corrupt(ctx, e);
        return 1;
      }
      if (acc) *acc = chain.checksum(*acc);
      // No chain page may read as freed while this leaf still refers to it.
      chain.tieLastTo(this);
      // Comes after the tie, since freeing makes each chain node let go of its page and no write
      // order could be set any more.
      chain.free();
    } else if (acc) {
      *acc = BTCrc(*acc, en.data, en.word);
    }
  }
  // Entries below the removed one slide up over it. With upper 7000, offset 7100 and size 40,
  // bytes 7000 to 7099 move to 7040, slots below 7100 gain 40 and upper becomes 7040.
  std::memmove(d + upper + size, d + upper, o - upper);
  std::memset(d + upper, 0, size);
  int count = Count();
  unsigned char* slots = d + HeaderSize;
  for (int j = 0; j < count; ++j) {
    unsigned s = Get16(slots + 2 * j);
    if (j != index && s < o) Put16(slots + 2 * j, static_cast<uint16_t>(s + size));
  }
  std::memmove(slots + 2 * index, slots + 2 * (index + 1), 2 * static_cast<unsigned>(count - index - 1));
  SetUpper(upper + size);
  SetLower(Lower() - 2);
  changed();
  return 0;
}

// Drops only the slot. The entry's bytes stay and upper does not move, so just two bytes of free
// space come back.
void BTNode::removeSlot(int index) {
  int count = Count();
  if (index < 0 || index >= count) return;
  unsigned char* slots = d + HeaderSize;
  std::memmove(slots + 2 * index, slots + 2 * (index + 1), 2 * static_cast<unsigned>(count - index - 1));
  SetLower(Lower() - 2);
  changed();
}

// The flag is set and announced while the page is still held. Clearing page before handing it over
// keeps the destructor from releasing the pin again, and makes a second call do nothing.
void BTNode::free() {
  if (!page) return;
  Put32(d + PhFlags, Flags() | PageFreed);
  changed();
  BTPage* p = page;
  page = nullptr;
  ctx->freePage(p);
}

int BTNode::copyFrom(BTNode* source, Error* e) {
  if (isOverflow || source->isOverflow) {
    std::fprintf(stderr, "Can't rewrite overflow page\n");
    Internal(e);
    return 1;
  }
  std::memcpy(d, source->d, P);
  // The copied header carries the source's page number, so this page's own number is put back.
  Put32(d + PhPgno, page->pgno);
  changed();
  setKind();
  // The copy holds the same references as the source, so it has to wait for the same pages before
  // it is written.
  ctx->Cache()->takeOrder(page, source->page);
  return 0;
}

// Tries four cases in turn. Say MaxInline gives 1000 and the item plus reserve does not fit: 200
// data bytes with a 20-byte key cause a split and stay inline, whereas 300 go to a chain if key
// and reference fit here. If those do not fit either, it is both a chain and a split. The reserve
// counts only in the first test; 10 percent of 8192 is 819.
void BTNode::placement(unsigned pageSize, const BTNode* leaf, unsigned k, unsigned dl,
                       unsigned reservePct, bool* overflow, bool* split, unsigned freed) {
  unsigned m = MaxInline(pageSize);
  unsigned reserve = static_cast<unsigned>(static_cast<unsigned long long>(reservePct) * pageSize / 100);
  auto fits = [&](unsigned n) { return freed ? leaf->FreeSpace() + freed >= FitSpace(n) : leaf->canFit(n); };
  if (fits(k + dl + reserve)) {
    *split = false;
    *overflow = k + dl > m;
  } else if (k + dl <= m && dl < m / 4) {
    *overflow = false;
    *split = true;
  } else if (fits(k + OverflowRef)) {
    *overflow = true;
    *split = false;
  } else {
    *overflow = true;
    *split = true;
  }
}

// Spreads the n old entries and the new one, placed at position a, over left and right, which must
// be empty nodes of the same kind as old. The old page is only read, so its entries remain intact
// whatever happens.
int BTNode::split(BTNode* old, BTNode* left, BTNode* right, BTData& key, BTData* data,
                  uint32_t child, unsigned flags, int a, Error* e) {
  const unsigned P = old->P;
  const bool leaf = old->isLeaf;
  const int n = old->Count();
  const unsigned klen = static_cast<unsigned>(key.length());
  const unsigned dlen = leaf && data ? static_cast<unsigned>(data->length()) : 0;
  const unsigned s = EntryHead + klen + dlen;
  // T estimates the bytes in use with the new entry added. For P 8192, free space 192 and s 100 it
  // is 8082, giving limits of 6465 and 4041.
  const unsigned T = P - 18 - old->FreeSpace() + s;
  const unsigned L80 = (4 * T) / 5, L50 = T / 2;
  unsigned target;
  // The cut leans towards the insert position. For a leaf with n 100, target is 25 for a 0, 50 for
  // a 50 and 75 for a 100, so rows added in ascending order leave fuller left pages.
  if (leaf) target = (static_cast<unsigned>(n) + 2 * static_cast<unsigned>(a) + 1) / 4;
  else target = a < n ? (static_cast<unsigned>(n) + 1) / 2 : static_cast<unsigned>(n - 1);

  bool toRight = false;
  for (int k = 0; k <= n; ++k) {
    const bool isNew = k == a;
    // Positions after the new entry are one ahead of the old indexes: with a 2, position 3 reads
    // old entry 2.
    const int oi = k < a ? k : k - 1;
    BTEntry en{};
    if (!isNew && !old->entry(oi, &en)) {
      Corrupt(old->ctx, e);
      return 1;
    }
    unsigned bytes = isNew ? klen + dlen : en.keyLen + (leaf ? en.word : 0);
    // The last position goes right in any case, so the right half is not left empty.
    if (k == n) toRight = true;
    if (!toRight) {
      unsigned fs = left->FreeSpace();
      // The first entry of an internal node is stored without its key, so an old entry going there
      // needs less room than its length suggests.
      bool bare = !leaf && left->Count() == 0;
      bool fits = isNew ? fs >= (s & ~3u) + 14 : fs >= (bare ? 14u : FitSpace(bytes));
      if (!fits) toRight = true;
    }
    BTNode* to = toRight ? right : left;
    bool first = to->Count() == 0;
    unsigned char h[EntryHead];
    int r;
    if (isNew) {
      if (leaf) Head(h, klen, dlen, flags);
      else Head(h, first ? 0 : klen, child, 0);
      r = to->insertEntry(h, key.data(), klen, leaf ? data->data() : nullptr, dlen, to->Count());
    } else if (!leaf && first) {
      Head(h, 0, en.word, 0);
      r = to->insertEntry(h, nullptr, 0, nullptr, 0, 0);
    } else {
      std::memcpy(h, old->d + en.offset, EntryHead);
      r = to->insertEntry(h, en.key, en.keyLen, leaf ? en.data : nullptr, leaf ? en.word : 0, to->Count());
    }
    if (r) {
      std::fprintf(stderr, "insane page split - past available space\n");
      Internal(e);
      return 1;
    }
    if (!toRight) {
      unsigned used = P - left->FreeSpace();
      // Before target the left half closes only above the 80 percent limit; from target on,
      // passing half is enough.
      if (static_cast<unsigned>(k) < target ? used > L80 : (used > L50 || used > L80)) toRight = true;
    }
  }
  BTCache* cache = old->ctx->Cache();
  if (leaf) {
    cache->takeOrder(left->page, old->page);
    cache->takeOrder(right->page, old->page);
    return 0;
  }
  // A half waits for the children it names, not for those of the other
  // half; any other member it waits for too. Within a group nothing is
  // written until its end, so copying every member to both halves at each
  // split would grow the sets with every split.
  auto children = [](const BTNode* node) {
    std::vector<uint32_t> out;
    for (int i = 0; i < node->Count(); ++i) {
      BTEntry en;
      if (node->entry(i, &en)) out.push_back(en.word);
    }
    // Sorted because the filter below looks page numbers up by binary search.
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<uint32_t> was = children(old);
  for (BTNode* half : {left, right}) {
    const std::vector<uint32_t> now = children(half);
    // Say old named children 5 to 8 and waits for 7 and 40, and right received 7 and 8. Right then
    // waits for 7 and 40, left only for 40.
    cache->takeOrder(half->page, old->page, [&](const BTPage* m) {
      return std::binary_search(now.begin(), now.end(), m->pgno) ||
             !std::binary_search(was.begin(), was.end(), m->pgno);
    });
  }
  return 0;
}

// Appends right's entries to left. For internal nodes separator must be given: right's first entry
// has no key and needs one once it stands in the middle. A return of 1 with e unset can simply
// mean that the two do not fit together.
int BTNode::merge(BTNode* left, BTNode* right, BTData* separator, Error* e) {
  const unsigned P = left->P;
  int growth = 0;
  BTEntry e0;
  if (separator) {
    if (!right->entry(0, &e0)) {
      Corrupt(right->ctx, e);
      return 1;
    }
    // Growth is the rounded size with the separator less the rounded size now: a separator of 10
    // bytes replacing a key of 0 gives 20 - 12 = 8. It may be negative, hence the signed types.
    growth = static_cast<int>((separator->length() + 12) & ~3) - static_cast<int>((e0.keyLen + 12) & ~3u);
  }
  if (static_cast<long>(left->FreeSpace()) < growth + static_cast<long>(P - right->FreeSpace())) return 1;
  uint32_t child0 = 0;
  if (separator) {
    child0 = e0.word;
    if (right->removeEntry(0, nullptr, e)) return 1;
  }
  // Measured after the removal above, which has raised right's upper.
  unsigned area = P - right->Upper();
  int nl = left->Count(), nr = right->Count();
  unsigned lu = left->Upper();
  if (lu < area || lu - area < left->Lower() + 2 * static_cast<unsigned>(nr)) {
    if (qxtunable.Get(DT_DB) >= 1) qxdebug.printf("merge failure!\n");
    return 1;
  }
  // Right's entry area is copied as one block below left's. With left upper 5000, right upper 7000
  // and P 8192, area is 1192, base 3808 and shift -3192, so slot 7100 becomes 3908.
  unsigned base = lu - area;
  std::memcpy(left->d + base, right->d + right->Upper(), area);
  long shift = static_cast<long>(base) - static_cast<long>(right->Upper());
  unsigned char* ls = left->d + HeaderSize + 2 * nl;
  for (int j = 0; j < nr; ++j)
    Put16(ls + 2 * j, static_cast<uint16_t>(static_cast<long>(right->Slot(j)) + shift));
  left->SetLower(left->Lower() + 2 * static_cast<unsigned>(nr));
  left->SetUpper(base);
  left->changed();
  // Index nl lies between left's own slots and the ones just appended. Lower and upper must
  // already cover the appended part, as insertEntry works from them.
  if (separator && left->insertInternalEntry(*separator, child0, nl)) {
    std::fprintf(stderr, "merge middle insert fail!\n");
    Internal(e);
    return 1;
  }
  left->ctx->Cache()->takeOrder(left->page, right->page);
  return 0;
}

// Tells whether more than the share a of the children break the run of page numbers. Children 10,
// 11, 20, 21, 22 have one break, which exceeds 0.1 * 5. A node with more than the share b free, or
// with an unreadable entry, gives false.
bool BTNode::outOfSequence(BTNode* node, double a, double b) {
  if (node->FreeSpace() > b * node->P) return false;
  int n = node->Count(), out = 0;
  uint32_t prev = 0;
  for (int i = 0; i < n; ++i) {
    BTEntry en;
    if (!node->entry(i, &en)) return false;
    if (i >= 1 && en.word != prev + 1) ++out;
    prev = en.word;
  }
  return out > a * n;
}

BTNode* BTNode::resequence(BTNode* node, Error* e) {
  BTContext* ctx = node->ctx;
  BTCache* cache = ctx->Cache();
  int n = node->Count();
  // The node takes the first page of the run and its children follow in key order: with 3 children
  // and first 200, the node goes to 200 and they go to 201 to 203.
  uint32_t first = ctx->allocRun(static_cast<unsigned>(n) + 1, 0, e);
  if (!first) return nullptr;
  BTNode* ni = newInternal(ctx, e, first);
  if (!ni) return nullptr;
  if (ni->copyFrom(node, e)) {
    delete ni;
    return nullptr;
  }
  cache->writeAfter(node->page, ni->page);
  // Copy every child first; the old ones are freed only when all moved, so
  // a failure leaves the old node intact.
  std::vector<BTNode*> news, olds;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    // Made as a leaf only for the moment, since copyFrom takes over the kind of the child it
    // copies.
    BTNode* nl = newLeaf(ctx, e, first + 1 + static_cast<uint32_t>(i));
    if (!nl) {
      ok = false;
      break;
    }
    news.push_back(nl);
    cache->writeAfter(ni->page, nl->page);
    BTEntry en;
    BTNode* oc = node->entry(i, &en) && en.word ? open(ctx, en.word, e) : nullptr;
    if (!oc || nl->copyFrom(oc, e)) {
      delete oc;
      ok = false;
      break;
    }
    olds.push_back(oc);
  }
  if (!ok) {
    // The pages handed out go back; the old node was not touched.
    for (BTNode* x : news) x->free(), delete x;
    for (BTNode* x : olds) delete x;
    ni->free();
    delete ni;
    Corrupt(ctx, e);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    BTNode* oc = olds[i];
    // Together with the ties above, the disk sees the new children, then the new node, then the
    // old node, and last the old children marked freed. The old node itself is not freed here,
    // which leaves that to the caller.
    cache->writeAfter(oc->page, ni->page);
    cache->writeAfter(oc->page, node->page);
    oc->free();
    ni->replaceRef(first + 1 + static_cast<uint32_t>(i), i, e);
    delete oc;
    delete news[i];
  }
  return ni;
}

BTOverflowChain::BTOverflowChain(BTContext* c, uint32_t f, uint32_t t)
    : ctx(c), first(f), total(t), writable(false) {}

BTOverflowChain::BTOverflowChain(BTContext* c)
    : ctx(c), first(0), total(0), writable(true) {}

BTOverflowChain::~BTOverflowChain() {
  for (BTNode* n : nodes) delete n;
}

// Data bytes for the page that starts at offset in a chain being written; offset must not exceed
// total, or the subtraction wraps.
unsigned BTOverflowChain::share(unsigned offset) const {
  unsigned per = ctx->PageSize() - HeaderSize;
  unsigned left = total - offset;
  return left < per ? left : per;
}

// Pins every page of the chain, allocating them for a new one. A chain that already has nodes is
// not loaded again, and nodes gathered before a failure stay pinned until the chain is destroyed.
int BTOverflowChain::load(Error* e, BTStats* st) {
  if (!nodes.empty()) return 0;
  BTCache* cache = ctx->Cache();
  const unsigned P = ctx->PageSize();
  if (writable) {
    for (unsigned off = 0; off < total; off += share(off)) {
      BTPage* p = ctx->allocPage(e);
      if (!p) return 1;
      BTNode* n = new BTNode(ctx, p);
      n->initialise(PageOverflow);
      // Each new page is linked from the one before it, and the first becomes the number the leaf
      // will refer to.
      if (!nodes.empty()) Put32(nodes.back()->Data() + PhNext, p->pgno);
      else first = p->pgno;
      nodes.push_back(n);
    }
    return 0;
  }
  std::unordered_set<uint32_t> seen;
  uint32_t pg = first;
  for (unsigned off = 0; off < total;) {
    if (pg == 0) return 10;
    // A page met twice means the links form a loop, which would otherwise go on until total was
    // reached.
    if (!seen.insert(pg).second) return 10;
    if (st && st->Mark(pg)) return 10;
    int status = 0;
    BTPage* p = cache->get(pg, &status, false, e);
    if (!p) return status;
    if (status != 0) {
      cache->release(p);
      return status;
    }
    BTNode* n = new BTNode(ctx, p);
    if (n->Flags() != PageOverflow || (st && n->HdrPgno() != pg)) {
      delete n;
      return 10;
    }
    // A page holds what its header leaves free, at most a page's worth.
    unsigned l = n->Lower(), u = n->Upper();
    if (l < HeaderSize || u < l || u > P) {
      delete n;
      return 10;
    }
    // Equal offsets count as a full page. With room for 8000 bytes a page and a total of 10000,
    // the pages give 8000 and then 2000.
    unsigned room = u - l ? u - l : P - HeaderSize;
    if (room > P - HeaderSize) room = P - HeaderSize;
    unsigned take = total - off < room ? total - off : room;
    if (st) ++st->overflowPages;
    nodes.push_back(n);
    off += take;
    pg = n->NextPage();
  }
  if (st) ++st->overflowChains;
  return 0;
}

int BTOverflowChain::write(BTData& data, Error* e) {
  // Must be set before load, which allocates as many pages as total needs. Empty data gets no page
  // and leaves first at 0.
  total = static_cast<uint32_t>(data.length());
  if (load(e)) return 1;
  BTCache* cache = ctx->Cache();
  const unsigned char* src = data.data();
  unsigned off = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    unsigned n = share(off);
    std::memcpy(nodes[i]->Data() + HeaderSize, src + off, n);
    nodes[i]->changed();
    off += n;
    // The chain reaches the disk from its end.
    if (i + 1 < nodes.size()) cache->writeAfter(nodes[i]->Page(), nodes[i + 1]->Page());
  }
  return 0;
}

// Needs a successful load first. The bytes taken from each page have to be worked out exactly as
// in load and checksum, or later pieces would land at wrong offsets.
int BTOverflowChain::read(BTData& data, Error* e) {
  if (data.initialize(total)) {
    if (e) e->Set(MsgDb::TreeAllocation);
    return 1;
  }
  const unsigned P = ctx->PageSize();
  unsigned off = 0;
  for (BTNode* n : nodes) {
    unsigned room = n->Upper() - n->Lower();
    if (!room || room > P - HeaderSize) room = P - HeaderSize;
    unsigned take = total - off < room ? total - off : room;
    if (take && data.addData(off, take, n->Data() + HeaderSize)) {
      Internal(e);
      return 1;
    }
    off += take;
  }
  return 0;
}

// The leaf waits for the first chain page, which through the ties made in write() waits for the
// rest, so the leaf cannot reach the disk ahead of its data.
void BTOverflowChain::tieTo(BTNode* leaf) {
  if (!nodes.empty() && leaf) ctx->Cache()->writeAfter(leaf->Page(), nodes.front()->Page());
}

// Ties every page of the chain, not just the last, to be written after the leaf.
void BTOverflowChain::tieLastTo(BTNode* leaf) {
  for (BTNode* n : nodes) ctx->Cache()->writeAfter(n->Page(), leaf->Page());
}

void BTOverflowChain::free() {
  for (BTNode* n : nodes) n->free();
}

// Continues acc across the pages in data order, so a long row is summed key first and then data,
// as an inline one is. Call it before free().
uint32_t BTOverflowChain::checksum(uint32_t acc) {
  const unsigned P = ctx->PageSize();
  unsigned off = 0;
  for (BTNode* n : nodes) {
    unsigned room = n->Upper() - n->Lower();
    if (!room || room > P - HeaderSize) room = P - HeaderSize;
    unsigned take = total - off < room ? total - off : room;
    acc = BTCrc(acc, n->Data() + HeaderSize, take);
    off += take;
  }
  return acc;
}
