// The bytes of a table file: the meta page, the page header, slots and the
// entry layouts of leaf, internal and overflow pages. Integers are in host
// order (the byte-swapped form is converted by the page filters). Only
// constants and inline accessors on caller-owned buffers; no state.

#ifndef QX_SERVER_DB_BTFORMAT_H
#define QX_SERVER_DB_BTFORMAT_H

#include <cstdint>
#include <cstring>

namespace BTFmt {

// Meta page (page 0): twelve 32-bit words.
const unsigned MetaMagic = 0xEDB6;
const unsigned MetaMagicLegacy = 0x053162;
const unsigned MetaMagicSwapped = 0xB6ED0000;
const unsigned MetaMagicLegacySwapped = 0x62310500;
const unsigned MetaVersion = 5;
const unsigned MetaLegacyVersion = 3;
const unsigned MetaLegacyVersionSwapped = 0x03000000;

const unsigned MoMagic = 0;
const unsigned MoVersion = 4;
const unsigned MoPageSize = 8;
const unsigned MoFreeHead = 12;
const unsigned MoEndPage = 16;
const unsigned MoFreeRoot = 20;
const unsigned MoCaseOrder = 24;
const unsigned MoGeneration = 28;
const unsigned MoFlags = 32;
const unsigned MoChecksum = 36;
const unsigned MoWriterPid = 40;
const unsigned MoBadUnlocks = 44;
const unsigned MetaWords = 12;
const unsigned MetaSwappedWords = 8;  // words 32..44 are never byte-swapped

const unsigned MetaFlagChecksum = 0x1;
const unsigned NoWriter = 0xFFFFFFFF;  // writer tracking switched off

// Page header (every page but page 0).
const unsigned PhPgno = 0;
const unsigned PhTreeId = 4;
const unsigned PhNext = 8;
const unsigned PhFlags = 12;
const unsigned PhLower = 16;
const unsigned PhUpper = 18;
const unsigned HeaderSize = 20;

const unsigned TreeMain = 1;
const unsigned TreeFree = 2;

const unsigned PageInternal = 1;
const unsigned PageLeaf = 2;
const unsigned PageOverflow = 4;
const unsigned PageFreed = 0x40;
const unsigned PageTypeMask = 0x1F;

const unsigned RootPage = 1;

// Entry head: key length, data length or child page, flags byte.
const unsigned EntryHead = 9;
const unsigned EoKeyLen = 0;
const unsigned EoData = 4;
const unsigned EoFlags = 8;
const unsigned EntryOverflow = 1;  // leaf data held in an overflow chain
const unsigned OverflowRef = 8;    // {first page, total length}

const unsigned MaxPageSize = 65536;
const unsigned MaxSupportedPageSize = 32768;
// Smallest recorded page size taken seriously; anything less is a damaged
// meta page, not a format.
const unsigned MinPageSize = 1024;

inline uint32_t Get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t Get16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Put16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }

// Bytes an entry of n key-plus-data bytes takes in the entry area.
inline unsigned EntrySpace(unsigned n) { return (n + EntryHead + 3) & ~3u; }
// Free space an entry of n bytes needs: padded entry plus its slot.
inline unsigned FitSpace(unsigned n) { return ((n + 12) & ~3u) + 2; }
// The largest key plus data kept inline, and the longest key accepted.
inline unsigned MaxInline(unsigned pageSize) { return (pageSize - HeaderSize) / 2 - 11; }
inline unsigned MaxKey(unsigned pageSize) { return MaxInline(pageSize) - 8; }

}  // namespace BTFmt

#endif
