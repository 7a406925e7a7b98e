/*
 * Converts table pages in place between the file's byte order and the host's as they are read and
 * written. Both filters return at once unless the owning BTree reports a swapped file, treat page
 * 0 as a plain run of words, and leave a page of unknown type as it is after a debug message. The
 * header is converted first on the way in and last on the way out, because the entry pass needs it
 * in host order.
 */
#include "server/db/btswap.h"

#include "server/db/btformat.h"
#include "server/db/btree.h"
#include "support/debug.h"

using namespace BTFmt;

static void Swap32At(unsigned char* d, unsigned off, unsigned size) {
  if (off + 4 <= size) Put32(d + off, Swap32(Get32(d + off)));
}

static void Swap16At(unsigned char* d, unsigned off, unsigned size) {
  if (off + 2 <= size) Put16(d + off, Swap16(Get16(d + off)));
}

// Converts the slots and entry words of a leaf or internal page. The
// header is in host order by now; the entries are in host order on the way
// out (entriesNative) and in file order on the way in.
static void SwapEntries(unsigned char* d, unsigned size, unsigned type, bool entriesNative) {
  // Slots take two bytes each: a lower of HeaderSize + 6 means 3 slots. A lower outside the page
  // leaves the entries unconverted.
  unsigned lower = Get16(d + PhLower);
  if (lower < HeaderSize || lower > size) return;
  unsigned count = (lower - HeaderSize) / 2;
  for (unsigned i = 0; i < count; ++i) {
    unsigned so = HeaderSize + 2 * i;
    // The offset is usable only in host order, so the swap precedes the read on the way in and
    // follows it on the way out. The key length below goes the same way.
    if (!entriesNative) Swap16At(d, so, size);
    unsigned o = Get16(d + so);
    if (entriesNative) Swap16At(d, so, size);
    if (o + EntryHead > size) continue;
    if (!entriesNative) Swap32At(d, o + EoKeyLen, size);
    uint32_t klen = Get32(d + o + EoKeyLen);
    if (entriesNative) Swap32At(d, o + EoKeyLen, size);
    Swap32At(d, o + EoData, size);
    unsigned flags = d[o + EoFlags];
    if (type == PageLeaf && (flags & EntryOverflow) && klen <= size - o - EntryHead) {
      unsigned ref = o + EntryHead + klen;
      Swap32At(d, ref, size);
      Swap32At(d, ref + 4, size);
    }
  }
}

static void SwapHeader(unsigned char* d, unsigned size, bool native) {
  // The flags decide whether PhNext is swapped, so their host value is taken before the swaps
  // overwrite them.
  uint32_t flags = Get32(d + PhFlags);
  if (!native) flags = Swap32(flags);
  Swap32At(d, PhPgno, size);
  Swap32At(d, PhFlags, size);
  Swap16At(d, PhLower, size);
  Swap16At(d, PhUpper, size);
  if (flags & (PageOverflow | PageFreed)) Swap32At(d, PhNext, size);
}

static bool Known(unsigned char* d, bool native, unsigned pgno, const char* fmt) {
  uint32_t flags = Get32(d + PhFlags);
  if (!native) flags = Swap32(flags);
  unsigned type = flags & PageTypeMask;
  if (type == PageLeaf || type == PageInternal || type == PageOverflow) return true;
  qxdebug.printf(fmt, pgno);
  return false;
}

void BTSwapPageIn(void* tree, unsigned pgno, unsigned char* d, unsigned size) {
  if (!static_cast<BTree*>(tree)->ByteSwapped()) return;
  if (pgno == 0) {
    for (unsigned i = 0; i < MetaSwappedWords; ++i) Swap32At(d, i * 4, size);
    return;
  }
  if (!Known(d, false, pgno, "no swaping page in %u\n")) return;
  SwapHeader(d, size, false);
  unsigned type = Get32(d + PhFlags) & PageTypeMask;
  if (type != PageOverflow) SwapEntries(d, size, type, false);
}

void BTSwapPageOut(void* tree, unsigned pgno, unsigned char* d, unsigned size) {
  if (!static_cast<BTree*>(tree)->ByteSwapped()) return;
  if (pgno == 0) {
    for (unsigned i = 0; i < MetaSwappedWords; ++i) Swap32At(d, i * 4, size);
    return;
  }
  if (!Known(d, true, pgno, "no swaping page out %u\n")) return;
  unsigned type = Get32(d + PhFlags) & PageTypeMask;
  if (type != PageOverflow) SwapEntries(d, size, type, true);
  SwapHeader(d, size, true);
}
