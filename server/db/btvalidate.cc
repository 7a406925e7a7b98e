// Validation, repair, statistics and page dumps of a table file.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/db/btcache.h"
#include "server/db/btcontext.h"
#include "server/db/btcrc.h"
#include "server/db/btformat.h"
#include "server/db/btkey.h"
#include "server/db/btmeta.h"
#include "server/db/btnode.h"
#include "server/db/btree.h"
#include "server/db/btstats.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/strbuf.h"

using namespace BTFmt;

static int Level() { return qxtunable.Get(DT_DB); }

// Tests the debug level alone, so these messages also appear during a quiet walk if the level is
// high enough. The arguments are evaluated only when the line is printed.
#define AT(lvl, ...) \
  do { if (Level() >= (lvl)) qxdebug.printf(__VA_ARGS__); } while (0)
// A walk that settles what a stopped writer left says nothing.
static bool quietWalk = false;
#define ALWAYS(...) \
  do { if (!quietWalk) qxdebug.printf(__VA_ARGS__); } while (0)

// Checks one page's header and entries. 0 means sound, 1 means bad entries were found, and 10
// means the page is of no use and the caller should drop its reference. With st null only the
// structure is checked; with st the items are also summed and, under repair, bad ones removed.
int BTNode::validateIndexes(BTStats* st) {
  if (!isLeaf && !isInternal) return 0;
  const char* kind = isLeaf ? "leaf" : "internal";
  uint32_t pg = Pgno();
  if (Count() == 0) {
    // An empty table is a root leaf without entries; any other page of the tree has to hold at
    // least one.
    if (isLeaf && pg == RootPage) return 0;
    AT(3, "%s page %u in tree has zero entries\n", kind, pg);
    return 10;
  }
  if (Upper() > P || Lower() > P || Lower() < HeaderSize) {
    AT(3, "%s page %u in tree has corrupt header\n", kind, pg);
    return 10;
  }
  bool problems = false;
  bool repair = st && st->repair;
  for (int i = 0; i < Count(); ++i) {
    unsigned o = Slot(i);
    bool ok = o >= Upper() && o + EntryHead <= P;
    uint32_t klen = 0, word = 0;
    unsigned flags = 0;
    if (ok) {
      klen = Get32(d + o + EoKeyLen);
      word = Get32(d + o + EoData);
      flags = d[o + EoFlags];
      // The sum is made in 64 bits so that two huge lengths from a damaged page cannot wrap to a
      // small one. An internal entry's word is a child page number, not a length, so it is left
      // out.
      unsigned long long n = static_cast<unsigned long long>(klen) + (isLeaf ? word : 0);
      // Head and contents take 9 + n bytes rounded up to a multiple of 4: n = 10 gives 22 & ~3 =
      // 20, n = 7 gives 16.
      ok = o + ((n + 12) & ~3ull) <= P;
    }
    if (ok && isLeaf && flags > EntryOverflow) {
      AT(3, "bad flags %x pg %u item %d\n", flags, pg, i);
      ok = false;
    }
    if (ok && isInternal && flags != 0) {
      AT(3, "internal bad flags %x pg %u item %d\n", flags, pg, i);
      ok = false;
    }
    if (ok && isLeaf && flags == EntryOverflow && word != OverflowRef) ok = false;
    // Slot 0 of an internal page may have an empty key. Elsewhere this is reported but neither
    // counted as a problem nor removed.
    if (ok && isInternal && i > 0 && klen == 0) ALWAYS("internal bad ksize pg %u item %d\n", pg, i);
    if (ok && isLeaf && st) {
      const unsigned char* key = d + o + EntryHead;
      // The item's CRC runs over the key and goes on over the data, whether that lies in the page
      // or in an overflow chain.
      uint32_t item = BTCrc(0, key, klen);
      if (flags == EntryOverflow) {
        BTOverflowChain chain(ctx, Get32(key + klen), Get32(key + klen + 4));
        if (chain.load(nullptr, st)) {
          st->problems |= BTStats::OverflowCorrupt;
          ok = false;
        } else {
          item = chain.checksum(item);
        }
      } else {
        item = BTCrc(item, key + klen, word);
      }
      // XOR makes the table's sum independent of the order in which items are met. Items that
      // failed a check stay out of it.
      if (ok) st->checksum ^= item;
    }
    if (!ok) {
      if (st) st->problems |= BTStats::ItemProblems;
      problems = true;
      if (repair) {
        st->dropped = true;
        removeSlot(i);
        // The following entries move down one slot, so the same index is looked at again: after
        // slot 2 goes, the old slot 3 is checked as slot 2.
        --i;
      }
    }
  }
  if (repair && Count() == 0) return 10;
  return problems ? 1 : 0;
}

// Prints damaged entries too, marking what is wrong, since a dump is mostly wanted for pages that
// failed a check.
void BTNode::dumpEntry(FILE* f, int index) {
  unsigned o = Slot(index);
  if (o + EntryHead > P) {
    std::fprintf(f, "%3d: index %u past the page\n", index, o);
    return;
  }
  uint32_t klen = Get32(d + o + EoKeyLen), word = Get32(d + o + EoData);
  unsigned flags = d[o + EoFlags];
  if (isInternal) {
    std::fprintf(f, "%3d: index %u pgno %u flags %x key size %u", index, o, word, flags, klen);
    if (flags) std::fprintf(f, " INVALID FLAGS");
    std::fprintf(f, "\n");
  } else if (isLeaf) {
    std::fprintf(f, "%2d: index %u flags %x key size %u data size %u", index, o, flags, klen, word);
    if (flags & EntryOverflow) {
      uint32_t a = 0, b = 0;
      // The two words after the key are a chain reference only when the data word is OverflowRef;
      // otherwise the line shows 0 for both.
      if (word == OverflowRef && klen <= P - o - EntryHead - 8) {
        a = Get32(d + o + EntryHead + klen);
        b = Get32(d + o + EntryHead + klen + 4);
      }
      std::fprintf(f, " chain %u datasize %u", a, b);
    }
    if (flags > EntryOverflow) std::fprintf(f, " INVALID FLAGS");
    std::fprintf(f, "\n");
  } else {
    std::fprintf(f, "dump entry on unknown node kind\n");
  }
}

void BTNode::dump(FILE* f) {
  uint32_t flags = Flags();
  if (flags & PageFreed) std::fprintf(f, "Free ");
  std::fprintf(f, "%s", isLeaf ? "Leaf" : isInternal ? "Internal" : "Overflow");
  std::fprintf(f, " Node Page %u with %d entries (%u bytes free):\n", Pgno(), Count(), FreeSpace());
  std::fprintf(f, "hdr: pgno %u treeid %u nextpg %u flags %x lower %u upper %u\n", HdrPgno(), TreeId(),
               NextPage(), flags, Lower(), Get16(d + PhUpper));
  if (isLeaf || isInternal)
    for (int i = 0; i < Count(); ++i) dumpEntry(f, i);
}

// Walks depth first from node, collecting into st, and returns the codes of validateIndexes: on 10
// the caller drops its reference to the page. A null key skips the order checks. levels starts at
// -1 and takes the depth of the first leaf, against which later leaves are compared.
int BTree::WalkTree(BTNode* node, int depth, BTStats* st, BTKey* key, int* levels) {
  int r = node->validateIndexes(st);
  if (r) {
    AT(3, "node does not validate!\n");
    if (r == 10) return 10;
  }
  const uint32_t pages = st->PageCount();
  if (node->IsInternal()) {
    ++st->internalPages;
    for (int pos = 0; pos < node->Count(); ++pos) {
      // Slot 0 is left out of the order check, as its key may be empty.
      if (pos > 0 && key && node->keyOrder(key, pos)) {
        AT(3, "decending internal key @ pg %u pos %d\n", node->Pgno(), pos);
        st->problems |= BTStats::OutOfOrder;
        r = 1;
      }
      BTEntry en;
      // An entry that cannot be read counts as page 0 and so fails the range check below. Pages 0
      // and 1 are the meta page and the root, which no entry may name as a child.
      uint32_t c = node->entry(pos, &en) ? en.word : 0;
      bool bad = false, unvisit = false;
      if (c <= 1 || c >= pages) {
        AT(3, "page %u out of range\n", c);
        st->problems |= BTStats::PastEnd;
        bad = true;
      } else if (st->Visited(c)) {
        AT(3, "page %u visited twice in tree\n", c);
        st->problems |= BTStats::VisitedTwice;
        bad = true;
      } else {
        // Marked before the descent, so a page that names one of its own ancestors is caught as
        // visited twice instead of recursing without end.
        st->Mark(c);
        Error ioe;
        BTNode* child = BTNode::open(ctx, c, &ioe);
        if (child) {
          if (child->HdrPgno() != c) {
            AT(3, "page number %u does not match on page %u\n", child->HdrPgno(), c);
            st->problems |= BTStats::Invalid;
            // A wrong page number in the header is mended in place; the child's contents are still
            // walked and judged on their own.
            if (st->repair) {
              Put32(child->Data() + PhPgno, c);
              child->changed();
            }
          }
          int cr = WalkTree(child, depth + 1, st, key, levels);
          delete child;
          if (cr) {
            AT(3, "problem on node %u\n", c);
            r = 1;
            // The child itself is beyond use. Clearing its mark lets the sweep in Validate find it
            // unvisited and put it on the free list.
            if (cr == 10) bad = unvisit = true;
          }
        } else {
          if (ioe.Test()) AT(1, "read I/O error on page %u\n", c);
          AT(3, "page %u uninterpretable\n", c);
          st->problems |= BTStats::Invalid;
          bad = unvisit = true;
        }
      }
      if (bad) {
        r = 1;
        if (st->repair) {
          AT(3, "REPAIR: removing item %d (page %u) from page %u\n", pos, c, node->Pgno());
          st->dropped = true;
          node->removeSlot(pos);
          // A page visited twice keeps its mark, because the first reference to it still stands
          // and the page must not be freed.
          if (unvisit) st->Unmark(c);
          --pos;
        }
      }
    }
    // An internal page that lost all its children is given up in turn, so the removal can climb as
    // far as the root.
    if (st->repair && node->Count() == 0) {
      AT(3, "REPAIR: all items removed from page %u\n", node->Pgno());
      return 10;
    }
    return r ? 1 : 0;
  }
  if (node->IsLeaf()) {
    ++st->leafPages;
    st->leafFreeSum += node->FreeSpace();
    st->items += node->Count();
    if (st->prevLeaf)
      st->leafOffsetSum += std::llabs(static_cast<long long>(node->Pgno()) - static_cast<long long>(st->prevLeaf));
    st->prevLeaf = node->Pgno();
    if (key) {
      for (int pos = 0; pos < node->Count(); ++pos) {
        if (node->keyOrder(key, pos)) {
          AT(3, "decending key on leaf @ pg %u pos %d\n", node->Pgno(), pos);
          st->problems |= BTStats::OutOfOrder;
          r = 1;
        }
      }
    }
    // The walk of the free-space tree uses this hook to mark the runs that its leaves describe.
    if (st->perLeaf) st->perLeaf(node, st, st->perLeafContext);
    if (depth != *levels) {
      if (*levels >= 0) {
        AT(3, "leafs at inconsistant levels! was %d now %d\n", *levels, depth);
        st->problems |= BTStats::Levels;
        r = 1;
      }
      *levels = depth;
    }
    return r ? 1 : 0;
  }
  // validateIndexes returns 0 for a page that is neither leaf nor internal, so such a page gets
  // this far.
  st->problems |= BTStats::UnknownContents;
  AT(3, "unknown node type!\n");
  return 1;
}

// Marks the pages of every free run of a free-space tree leaf.
static void MarkRuns(BTNode* leaf, BTStats* st, void*) {
  // An entry describes one run: the key is its last page and the data its length, 4 bytes each.
  // Entries of another shape are passed over.
  for (int i = 0; i < leaf->Count(); ++i) {
    BTEntry en;
    if (!leaf->entry(i, &en) || en.keyLen != 4 || en.word != 4) continue;
    uint32_t last = BTFreeData::Decode(en.key), n = BTFreeData::Decode(en.data);
    st->freeTreePages += n;
    // Last page 20 with length 3 marks pages 18 to 20; length 0 gives first = 21 and marks
    // nothing. A length above the last page starts at 0, and the end is cut to the file's last
    // page.
    uint32_t first = n > last ? 0 : last - n + 1;
    uint32_t top = last < st->PageCount() ? last : st->PageCount() - 1;
    for (uint32_t p = first; p <= top && p >= first; ++p) st->Mark(p);
  }
}

// Indexed by bit number of the BTStats problem flags, so both must keep the same order:
// VisitedTwice, 0x040, is bit 6 and the seventh line.
static const char* const ProblemLines[] = {
    "pages beyond the size of the file",
    "circular free list",
    "warning: free list pages which are not marked as free",
    "pages which are not readable",
    "pages which are not connected to tree or freelist",
    "pages which are not valid or uninterpretable",
    "pages which are visited multiple times in tree and freelist",
    "data is out of order - table restore required",
    "B-tree does not have consistant level count",
    "pages of uninterpretable contents found",
    "items within pages have structual problems",
    "overflow items corrupt",
};

// Page pg made again an empty free page whose next is next.
static void MakeFree(BTMeta* meta, BTPage* pg, uint32_t next) {
  // The page is reported as changed before its bytes are touched. Clearing all of it removes the
  // old entries, and a lower of HeaderSize says that it has no slots.
  unsigned char* d = pg->data;
  meta->pageChanged(pg);
  std::memset(d, 0, pg->size);
  Put32(d + PhPgno, pg->pgno);
  Put32(d + PhNext, next);
  Put32(d + PhFlags, PageFreed);
  Put16(d + PhLower, HeaderSize);
  Put16(d + PhUpper, static_cast<uint16_t>(pg->size));
}

// The free list, the tree and the free-space tree, each page they reach
// marked in st; mends what repair mends when fix is set.
void BTree::WalkFile(BTMeta* meta, BTStats* st, BTKey* key, bool fix, int* levels, bool* stopped,
                     bool* rootBad, uint32_t* mainSum, Error* e) {
  // The free list goes first, then the main tree, then the free-space tree, all marking the same
  // st. A page claimed by the list and again by the tree therefore shows up as visited twice.
  const uint32_t pages = st->PageCount();
  if (fix) {
    // Repair does not follow the old list. Its head is zeroed, its pages stay unmarked, and the
    // sweep in Validate builds a new list from every unmarked page it can read.
    meta->setFreeHead(0);
    cache->flushPage(meta->Page(), false, e);
  } else {
    uint32_t from = 0;
    for (uint32_t p = meta->FreeHead(); p;) {
      if (p <= 1 || p >= pages) {
        AT(3, "page number %u out of range from page %u\n", p, from);
        st->problems |= BTStats::PastEnd;
        *stopped = true;
        break;
      }
      // Nothing but page 0, the root and this list has been marked yet, and the first two were
      // ruled out above, so a marked page here means a loop.
      if (st->Visited(p)) {
        AT(3, "circular loop in free list at page number %u from %u!\n", p, from);
        st->problems |= BTStats::CircularFree;
        *stopped = true;
        break;
      }
      st->Mark(p);
      ++st->freeListPages;
      int status = 0;
      Error le;
      BTPage* pg = cache->get(p, &status, false, &le);
      if (!pg || status != 0) {
        // The cache can hand back a page along with a bad status; the hold on it has to be
        // released all the same.
        if (pg) cache->release(pg);
        AT(3, "could not read page %u\n", p);
        st->problems |= BTStats::Unreadable;
        *stopped = true;
        break;
      }
      if (!(Get32(pg->data + PhFlags) & PageFreed)) {
        AT(3, "freelist page %u not typed as free!\n", p);
        // Counted as a problem, but the walk goes on: the link is still followed and stopped stays
        // unset.
        st->problems |= BTStats::FreeNotMarked;
      }
      from = p;
      // The link is read before the release, while the page is still held.
      p = Get32(pg->data + PhNext);
      cache->release(pg);
    }
  }

  {
    Error le;
    BTNode* root = BTNode::open(ctx, RootPage, &le);
    // A root that cannot be opened is treated like one that is beyond use, code 10.
    int rr = root ? WalkTree(root, 0, st, key, levels) : 10;
    if (!root || rr) {
      *rootBad = true;
      // There is no parent to drop the root from, so repair turns it into an empty leaf and
      // records that rows were lost. With code 1 the root is kept.
      if (fix && rr == 10) {
        repairLost = true;
        ALWAYS("Corrupt ROOT - no data can be recovered\n");
        if (!root) {
          int status = 0;
          BTPage* p = cache->get(RootPage, &status, true, &le);
          root = p ? new BTNode(ctx, p) : nullptr;
        }
        if (root) root->initialise(PageLeaf);
      }
      AT(3, "problem on ROOT node!\n");
    }
    delete root;
  }
  ctx->dropRoot();
  if (st->dropped) repairLost = true;
  *mainSum = st->checksum;
  // The sum starts again from zero so that the items of the free-space tree do not mix with those
  // of the table's rows.
  st->checksum = 0;

  if (uint32_t fr = meta->FreeRoot()) {
    if (st->Visited(fr)) {
      // Kept apart from the problem flags; Reclaim tests it before it frees anything.
      st->altTwice = true;
      ALWAYS("Alt Root already visited!\n");
    } else if (fr < pages) {
      st->Mark(fr);
      BTAltContext* alt = ctx->Alt();
      // A context made just for this walk is deleted after froot, which was opened on it.
      BTAltContext* local = nullptr;
      if (!alt) alt = local = new BTAltContext(ctx, e);
      Error le;
      BTNode* froot = BTNode::open(alt, fr, &le);
      if (!froot && le.Test()) AT(1, "Read error on free page tree root!\n");
      if (froot && froot->Count() > 0) {
        int saved = *levels;
        // The free-space tree has a depth of its own, so its leaves are not compared with those of
        // the main tree. Page and item counts do go on adding up over both.
        int altLevels = -1;
        BTFreeData fk;
        st->perLeaf = MarkRuns;
        WalkTree(froot, 0, st, &fk, &altLevels);
        st->perLeaf = nullptr;
        *levels = saved;
      }
      delete froot;
      delete local;
    }
  }
}

// Walks the whole file, then treats each page that no walk reached as missing. The checks of the
// checksum and the unlock count come last, once any repair has been written.
int BTree::Validate(int repair, BTKey* key) {
  if (fd < 0 || !cache || ctx->ErrorCode()) {
    ALWAYS("bad meta page!\n");
    return 1;
  }
  Error e;
  // Pending frees and free-list pages of this lock go to the file first, so
  // the walk sees what the file says.
  if (cache->WriteLocked()) FinishWrites(&e);
  BTMeta* meta = ctx->getMeta(&e);
  if (!meta || !meta->Valid()) {
    ALWAYS("bad meta page!\n");
    return 1;
  }
  // Without the write lock a request to repair becomes a plain check.
  const bool fix = repair && cache->WriteLocked();
  repairLost = false;
  // The count has to be marked stale first, so that the pages are judged by the file's present
  // size.
  cache->pageCountStale();
  const uint32_t pages = cache->pageCount();
  BTStats st(pages);
  st.repair = fix;
  st.Mark(0);
  st.Mark(RootPage);
  bool stopped = false;

  int levels = -1;
  bool rootBad = false;
  uint32_t mainSum = 0;
  WalkFile(meta, &st, key, fix, &levels, &stopped, &rootBad, &mainSum, &e);
  const uint32_t altSum = st.checksum;

  long missing = 0;
  uint32_t added = 0;
  // Runs from the last page down to 2. As each page is put in front of the one before, the new
  // list ascends: with 3 and 5 missing, 5 links to 0, 3 links to 5, and the head is 3.
  for (uint32_t p = pages; p-- > 2;) {
    if (st.Visited(p)) continue;
    ++missing;
    int status = 0;
    Error le;
    BTPage* pg = cache->get(p, &status, false, &le);
    if (!pg) {
      ALWAYS("not visited page %u not readable\n", p);
      st.problems |= BTStats::Unreadable;
      continue;
    }
    if (status != 0) {
      AT(3, "not visited error (%d) reading page %u\n", status, p);
      st.problems |= BTStats::Unreadable;
      cache->release(pg);
      continue;
    }
    unsigned char* d = pg->data;
    uint32_t flags = Get32(d + PhFlags), onPage = Get32(d + PhPgno);
    AT(3, "not visited page %u flags 0x%x num on page %u\n", p, flags, onPage);
    if (fix) {
      // A tree page no walk reached held rows the tree no longer has.
      if (!(flags & PageFreed)) repairLost = true;
      AT(3, "REPAIR: adding page %d to free list\n", static_cast<int>(p));
      MakeFree(meta, pg, added);
      added = p;
    } else {
      st.problems |= BTStats::Unconnected;
      // A whole tree page outside the tree is shown in full at level 3. The node takes over the
      // hold on pg, which is why pg is cleared and not released again below.
      if (onPage == p && (flags == PageLeaf || flags == PageInternal)) {
        if (Level() >= 3) {
          BTNode n(ctx, pg);
          n.dump(stdout);
          pg = nullptr;
        }
      } else if (onPage != p) {
        st.problems |= BTStats::Invalid;
      }
    }
    if (pg) cache->release(pg);
  }
  if (fix) {
    // The head is set after all pages of the list have been made, and then everything is written.
    if (added) meta->setFreeHead(added);
    cache->writeAll(true, &e);
  }

  if (Level() >= 2) {
    // Share of the usable leaf space that is free: two leaves, each half empty, give 50.
    double pct = st.leafPages ? 100.0 * st.leafFreeSum / (st.leafPages * double(pageSize - HeaderSize)) : 0;
    // Mean distance between successive leaves: leaves on pages 5, 6 and 9 give (1 + 3) / 3 = 1.33.
    // Near 1 means that they lie in file order.
    double wrinkle = st.leafPages ? double(st.leafOffsetSum) / st.leafPages : 0;
    qxdebug.printf("tree stats:\tleafs: %ld\tinternal: %ld\tfree: %ld\tlevels: %d\n", st.leafPages,
                   st.internalPages, st.freeListPages, levels);
    qxdebug.printf("\t\titems: %ld\toverflow chains: %ld\toverflow pages: %ld\n", st.items,
                   st.overflowChains, st.overflowPages);
    qxdebug.printf("\t\tmissing pages: %ld\tleaf page free space: %.0lf%%\n", missing, pct);
    qxdebug.printf("\t\tleaf offset sum: %lld\twrinkle factor: %.2lf\n", st.leafOffsetSum, wrinkle);
    qxdebug.printf("\t\tmain checksum: %ld alt checksum %ld\n", static_cast<long>(mainSum),
                   static_cast<long>(altSum));
  }
  // A writer keeps its checksum changes in memory, so they are applied before the stored sum is
  // compared with the walk's.
  ctx->applyChecksum();
  if (meta->ChecksumOn() && meta->Checksum() != mainSum) {
    ALWAYS("\t**** Checksum mismatch **** possible data corruption\n");
    if (fix) {
      repairLost = true;
      ALWAYS("\tRepair Resetting Checksum!\n");
      meta->setChecksum(mainSum);
      cache->writeAll(true, &e);
    }
  }
  // A count above zero is reported, and cleared by a repair, but does not affect the result.
  if (meta->BadUnlocks()) {
    ALWAYS("\t**** UnlockCount=%d **** possible server crash\n", static_cast<int>(meta->BadUnlocks()));
    if (fix) {
      ALWAYS("\tRepair Resetting UnlockCount!\n");
      meta->clearBadUnlocks();
      cache->writeAll(true, &e);
    }
  }
  if (st.problems) {
    ALWAYS("Problems Summary:\n");
    for (unsigned bit = 0; bit < 12; ++bit)
      if (st.problems & (1u << bit)) ALWAYS("%s\n", ProblemLines[bit]);
  }
  std::fflush(stdout);
  // A problem inside the main tree climbs to the root and sets rootBad, while a free page without
  // its mark does not by itself give 1. Pages that a repair has just put on the new list count as
  // missing too.
  return stopped || rootBad || missing > 0 ? 1 : 0;
}

// Returns 0 both when there was nothing to reclaim and when the walk found damage, so the result
// alone does not tell the two apart.
int BTree::Reclaim(Error* e) {
  BTMeta* meta = ctx->getMeta(e);
  if (!meta || !meta->Valid() || !cache->WriteLocked()) return 0;
  cache->pageCountStale();
  const uint32_t pages = cache->pageCount();
  if (pages <= RootPage) return 0;
  BTStats st(pages);
  st.Mark(0);
  st.Mark(RootPage);
  int levels = -1;
  bool stopped = false, rootBad = false;
  uint32_t mainSum = 0;
  // Set for the length of this one walk; left on, it would silence the messages of a later
  // Validate as well.
  quietWalk = true;
  WalkFile(meta, &st, nullptr, false, &levels, &stopped, &rootBad, &mainSum, e);
  quietWalk = false;
  // Page 0 takes this writer's mark now whatever follows: the next lock
  // does not walk the file again.
  meta->pageChanged(nullptr);
  // Damage is the validation's to name and the repair's to mend: nothing
  // of a tree that did not walk whole is freed here.
  if (stopped || rootBad || st.problems || st.altTwice || st.dropped || e->Test()) return 0;
  // Pages past the file's end were handed out but never written.
  if (meta->EndPage() >= pages) meta->lowerEndPage(pages - 1);
  // The existing list was walked whole and stays valid, so the new pages go in front of it.
  // Validate's repair starts from an empty list instead.
  uint32_t head = meta->FreeHead();
  unsigned added = 0;
  for (uint32_t p = pages; p-- > 2;) {
    if (st.Visited(p)) continue;
    int status = 0;
    Error le;
    // Read or not, the page is made again as a free one.
    BTPage* pg = cache->get(p, &status, true, &le);
    // The head is set after the loop, so leaving here keeps the old list in force and the pages
    // made so far unreferenced.
    if (!pg) return 0;
    MakeFree(meta, pg, head);
    // Page 0, which names the list, reaches the file after it.
    cache->writeAfter(meta->Page(), pg);
    cache->release(pg);
    head = p;
    ++added;
  }
  if (added) meta->setFreeHead(head);
  // The checksum the writer kept in memory went with it: the rows the tree
  // holds now are what it sums.
  if (meta->ChecksumOn() && meta->Checksum() != mainSum) {
    // Damage has been ruled out above, so the walk's sum replaces the stored one instead of being
    // reported as a mismatch.
    meta->setChecksum(mainSum);
    meta->pageChanged(meta->Page());
  }
  if (qxtunable.Get(DT_DB) >= 1)
    qxdebug.printf(">>> Reclaimed %u pages a stopped writer left outside the tree\n", added);
  return static_cast<int>(added);
}

namespace {
struct TreeStats {
  int height = -1;  // depth of the leaves, once the first leaf is seen
  uint32_t prevLeaf = 0;
  unsigned long leaves = 0, internals = 0, entries = 0;
  unsigned long hist[9] = {};
};
}  // namespace

// Sorts the step from the previous leaf into one of the nine ranges named by HistLabels: 40 to 41
// is +1, range 4; 41 to 30 is -11, range 2. The first leaf has no step, so the ranges add up to
// leaves - 1.
static void CountLeaf(TreeStats& ts, uint32_t page) {
  ++ts.leaves;
  if (ts.prevLeaf) {
    long long d = static_cast<long long>(page) - static_cast<long long>(ts.prevLeaf);
    int b = d < -1000 ? 0 : d < -100 ? 1 : d < -10 ? 2 : d < 0 ? 3 : d == 1 ? 4 : d <= 10 ? 5
          : d <= 100 ? 6 : d <= 1000 ? 7 : 8;
    ++ts.hist[b];
  }
  ts.prevLeaf = page;
}

// Counts pages for PrintStats without validating them; children that cannot be opened are left out
// of the counts.
static bool StatsWalk(BTContext* ctx, BTNode* node, int depth, TreeStats& ts) {
  ++ts.internals;
  ts.entries += static_cast<unsigned long>(node->Count());
  for (int i = 0; i < node->Count(); ++i) {
    BTEntry en;
    if (!node->entry(i, &en)) continue;
    // Once one leaf has shown the depth, the children at that depth are counted from their
    // parent's entries and not read, which spares a read for nearly every leaf.
    if (ts.height == depth + 1) {
      CountLeaf(ts, en.word);
      continue;
    }
    // This walk marks no pages, so the bound is what ends a descent through pages that name each
    // other.
    if (depth + 1 > 20) return false;
    Error e;
    BTNode* child = BTNode::open(ctx, en.word, &e);
    if (!child) continue;
    if (child->IsLeaf()) {
      ts.height = depth + 1;
      CountLeaf(ts, en.word);
    } else {
      StatsWalk(ctx, child, depth + 1, ts);
    }
    delete child;
  }
  return true;
}

static const char* const HistLabels[] = {
    " .... : -1000", "-1000 :  -100", " -100 :   -10", "  -10 :    -1", "            1",
    "    1 :    10", "   10 :   100", "  100 :  1000", " 1000 :  ....",
};

void BTree::PrintStats(StrBuf& buf, int histogram, Error* e) {
  if (!Usable(e)) return;
  BTNode* root = ctx->root(e);
  BTMeta* meta = ctx->getMeta(e);
  if (!root || !meta) {
    // The failure is reported through e, so the context's own error is cleared and does not stay
    // behind on the handle.
    ctx->clearError();
    e->Set(MsgDb::TreeInternal);
    return;
  }
  TreeStats ts;
  int levels = 1;
  if (root->IsLeaf()) {
    ts.leaves = 1;
  } else {
    StatsWalk(ctx, root, 0, ts);
    // Depth of the leaves below the root: a root directly over its leaves shows 1, as does a root
    // that is itself a leaf.
    levels = ts.height > 0 ? ts.height : 1;
  }
  if (byteSwapped) buf << "byteSwapped ";
  if (meta->NeedsUpgrade()) buf << "needsUpgrade";
  if (byteSwapped || meta->NeedsUpgrade()) buf << "\n";
  // At least 1 each, since a root that is a leaf leaves both at zero and the fanout divides by the
  // first.
  unsigned long internals = ts.internals ? ts.internals : 1;
  unsigned long entries = ts.entries ? ts.entries : 1;
  buf << "\tinternal+leaf " << ts.internals << "+" << ts.leaves << "\n";
  buf << "\tpage size " << (pageSize / 1024) << "k " << "end page " << meta->EndPage() << "\n";
  buf << "\tgeneration " << meta->Generation() << " " << "levels " << levels << " " << "fanout "
      << (entries / internals) << "\n";
  // The 1 added stands for the first leaf, which has no step: 10 leaves with 8 steps of +1 give (8
  // + 1) * 100 / 10 = 90%.
  if (levels > 1 && ts.leaves)
    buf << "\tordered leaves: " << ((ts.hist[4] + 1) * 100 / ts.leaves) << "%\n";
  if (meta->ChecksumOn()) buf << "\tChecksum " << meta->Checksum() << "\n";
  if (meta->BadUnlocks()) buf << "\tBadUnlockCount " << meta->BadUnlocks() << "\n";
  if (histogram) {
    buf << "\n";
    for (int i = 0; i < 9; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "\t%s%10lu\n", HistLabels[i], ts.hist[i]);
      buf << line;
    }
  }
}

void BTree::DumpPage(uint32_t n) {
  if (!cache) return;
  // Page 0 is the meta page and has no entries to dump; the root, page 1, is accepted.
  if (n == 0 || n >= cache->pageCount()) {
    ALWAYS("page number %u out of range\n", n);
    return;
  }
  Error e;
  BTNode* node = BTNode::open(ctx, n, &e);
  if (!node) {
    ALWAYS("page number %u neither internal nor leaf\n", n);
    return;
  }
  node->dump(stdout);
  delete node;
  std::fflush(stdout);
}
