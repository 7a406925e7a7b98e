/*
 * Keeps a list of byte strings partly in memory and partly in a spill file, with a 4-byte place
 * per entry telling where its bytes are. Put chooses between arena and the gathered block, Flush
 * moves that block to the file, and Get looks in whichever of the three holds the entry. The
 * places are themselves paged by chunk through Loaded, Load and Evict. Replaced or truncated
 * entries leave their old bytes behind until Clear.
 */
#include "server/db/dbspilllist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/db/btcache.h"
#include "server/db/dbjournalspill.h"
#include "support/error.h"

namespace {

// Entries are read from the file a block at a time, and written to it
// once this many bytes of them gathered.
const int kBlock = 64 << 10;
const size_t kHead = 4;  // the length before each entry's bytes

// The length is stored in 32 bits, so n must fit them. GetLength reads it back in the same byte
// order.
void PutLength(char* p, size_t n) {
  const uint32_t v = static_cast<uint32_t>(n);
  std::memcpy(p, &v, kHead);
}

size_t GetLength(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, kHead);
  return v;
}

}  // namespace

DbSpillList::DbSpillList(const char* w, size_t m)
    : what(w), memory(m ? m : static_cast<size_t>(BTCache::MemoryBound() / 8)) {}

DbSpillList::~DbSpillList() = default;

// The room an entry of n bytes takes, its length included.
size_t Room(size_t n, size_t unit) { return (kHead + n + unit - 1) / unit * unit; }

// Returns the place, not the byte offset. An entry of 10 bytes takes 16 with its length and
// padding, so after it the next one starts at offset 16 and gets place 2.
uint32_t DbSpillList::InMemory(const char* bytes, size_t n) {
  const size_t offset = arena.size();
  arena.resize(offset + Room(n, kUnit));
  PutLength(&arena[offset], n);
  std::memcpy(&arena[offset + kHead], bytes, n);
  return static_cast<uint32_t>(offset / kUnit);
}

// The pointer holds only until another chunk is loaded or added, since either may evict this one
// or move the vector.
DbSpillList::Chunk* DbSpillList::Loaded(size_t c, Error* e) const {
  Chunk& k = chunks[c];
  if (!k.loaded) return Load(c, e) ? &k : nullptr;
  if (inMemory.back() != c) {
    inMemory.erase(std::find(inMemory.begin(), inMemory.end(), c));
    inMemory.push_back(c);
  }
  return &k;
}

void DbSpillList::SetPlace(size_t i, uint32_t place) {
  Error ignored;
  if (uint32_t* p = Place(i, &ignored)) {
    *p = place;
    chunks[i / kPerChunk].dirty = true;
  } else {
    chunks[i / kPerChunk].lost = true;
  }
}

bool DbSpillList::Load(size_t c, Error* e) const {
  Chunk& k = chunks[c];
  if (k.lost) {
    errno = EIO;
    e->Sys("read", what.c_str());
    return false;
  }
  // The last chunk may be partly filled: with 5000 entries chunk 1 has 904 places, though its
  // image holds 4096. Append relies on this and raises count only after loading, so that the new
  // place is pushed at the right index.
  const size_t n = std::min(kPerChunk, count - c * kPerChunk);
  k.places.resize(n);
  char* to = reinterpret_cast<char*>(k.places.data());
  const size_t want = n * sizeof(uint32_t);
  size_t got = 0;
  while (got < want) {
    const int r = placesFile->Read(k.slot + static_cast<long long>(got), to + got,
                                   static_cast<int>(want - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < want) {
    std::vector<uint32_t>().swap(k.places);
    errno = EIO;
    e->Sys("read", what.c_str());
    return false;
  }
  k.loaded = true;
  k.dirty = false;
  // Entered in the list before Evict runs, which then spares it by its number.
  inMemory.push_back(c);
  Evict(c);
  return true;
}

void DbSpillList::Evict(size_t keep) const {
  while (inMemory.size() > kCached && !keepPlaces) {
    // The second in line exists here, because the loop runs only with more than kCached chunks in
    // memory.
    const size_t c = inMemory.front() == keep ? inMemory[1] : inMemory.front();
    Chunk& k = chunks[c];
    // A chunk unchanged since its image was written is just dropped.
    if (k.dirty || k.slot < 0) {
      if (!placesFile) placesFile.reset(new DbJournalSpill("listspill"));
      const size_t n = k.places.size();
      // Whole chunks, so that a chunk written again fits its slot.
      k.places.resize(kPerChunk);
      const long long at = k.slot >= 0 ? k.slot : placesFile->Length();
      Error ignored;
      if (!placesFile->Write(at, reinterpret_cast<const char*>(k.places.data()),
                             static_cast<int>(kPerChunk * sizeof(uint32_t)), what.c_str(), &ignored)) {
        // The places stay in memory, these and all to come.
        k.places.resize(n);
        keepPlaces = true;
        return;
      }
      k.slot = at;
      k.dirty = false;
    }
    std::vector<uint32_t>().swap(k.places);
    k.loaded = false;
    inMemory.erase(std::find(inMemory.begin(), inMemory.end(), c));
  }
}

void DbSpillList::Put(size_t i, const char* bytes, size_t n) {
  const size_t room = Room(n, kUnit);
  if (arena.size() + room <= memory) {
    SetPlace(i, InMemory(bytes, n));
    return;
  }
  if (!file) file.reset(new DbJournalSpill("listspill"));
  // Where the entry will lie once the gathered block is appended: the file's length plus what is
  // waiting ahead of it.
  const long long offset = file->Length() + static_cast<long long>(gathered.size());
  // A place has 31 bits for the offset in units of 8 bytes; entries past that range go to memory,
  // even over the limit.
  if (offset / static_cast<long long>(kUnit) >= kInFile) {
    SetPlace(i, InMemory(bytes, n));
    return;
  }
  const size_t from = gathered.size();
  gathered.resize(from + room);
  PutLength(&gathered[from], n);
  std::memcpy(&gathered[from + kHead], bytes, n);
  gatheredAt.push_back(i);
  // The place is set before Flush, which finds the entry through it when the write fails.
  SetPlace(i, kInFile | static_cast<uint32_t>(offset / static_cast<long long>(kUnit)));
  if (gathered.size() >= static_cast<size_t>(kBlock)) Flush();
}

void DbSpillList::Flush() {
  if (gathered.empty()) return;
  const long long written = file->Length();
  Error ignored;
  // Should the file not take them, they stay in memory.
  if (!file->Append(gathered.data(), static_cast<int>(gathered.size()), what.c_str(), &ignored)) {
    for (size_t i : gatheredAt) {
      // Replaced or dropped since, its place is no longer in the block.
      if (i >= count) continue;
      Error unread;
      const uint32_t* place = Place(i, &unread);
      // Its place, unread, may name the block's room, which the next
      // entries take: the chunk is lost rather than read wrong later.
      if (!place) chunks[i / kPerChunk].lost = true;
      // An index is listed twice when its entry was set twice within the block. The first pass
      // moves the latest bytes to memory, and the second stops here as the file bit is gone.
      if (!place || !(*place & kInFile)) continue;
      const long long offset = static_cast<long long>(*place & ~kInFile) * static_cast<long long>(kUnit);
      if (offset < written) continue;
      const char* p = gathered.data() + (offset - written);
      SetPlace(i, InMemory(p + kHead, GetLength(p)));
    }
  }
  gathered.clear();
  // One very large entry may have grown the buffer; its room is given back.
  if (gathered.capacity() > 2 * static_cast<size_t>(kBlock)) std::string().swap(gathered);
  gatheredAt.clear();
}

void DbSpillList::Append(const char* bytes, size_t n) {
  const size_t c = count / kPerChunk;
  if (c == chunks.size()) {
    chunks.emplace_back();
    inMemory.push_back(c);
  }
  Error ignored;
  if (Chunk* k = Loaded(c, &ignored)) {
    k->places.push_back(0);
    k->dirty = true;
  } else {
    chunks[c].lost = true;
  }
  // Raised before Put, whose Flush skips indexes at or beyond count.
  ++count;
  // A new chunk joined the list without passing through Load, so the bound is enforced here.
  Evict(c);
  Put(count - 1, bytes, n);
}

void DbSpillList::Set(size_t i, const char* bytes, size_t n) { Put(i, bytes, n); }

bool DbSpillList::Get(size_t i, std::string& out, Error* e) const {
  const uint32_t* at = Place(i, e);
  if (!at) return false;
  const uint32_t place = *at;
  if (!(place & kInFile)) {
    const char* p = arena.data() + static_cast<size_t>(place) * kUnit;
    out.assign(p + kHead, GetLength(p));
    return true;
  }
  const long long offset = static_cast<long long>(place & ~kInFile) * static_cast<long long>(kUnit);
  const long long written = file->Length();
  // Offsets from the file's length on are still in the gathered block.
  if (offset >= written) {
    const char* p = gathered.data() + (offset - written);
    out.assign(p + kHead, GetLength(p));
    return true;
  }
  auto inBlock = [&](size_t n) {
    return blockAt >= 0 && offset >= blockAt &&
           offset + static_cast<long long>(n) <= blockAt + static_cast<long long>(block.size());
  };
  // The length is read only after its own 4 bytes are known to lie in the block.
  if (!inBlock(kHead) || !inBlock(kHead + GetLength(block.data() + (offset - blockAt)))) {
    // The entry's length first, then as much as it and a block take.
    char head[kHead];
    if (file->Read(offset, head, static_cast<int>(kHead)) != static_cast<int>(kHead)) {
      e->Sys("read", what.c_str());
      return false;
    }
    const size_t want = std::max<size_t>(kBlock, kHead + GetLength(head));
    block.resize(want);
    size_t got = 0;
    while (got < want) {
      const int n = file->Read(offset + static_cast<long long>(got), &block[got],
                               static_cast<int>(want - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    block.resize(got);
    blockAt = offset;
    if (!inBlock(kHead) || !inBlock(kHead + GetLength(block.data()))) {
      // Forgets the short block, so that a later Get does not take it for a good one.
      blockAt = -1;
      errno = EIO;  // the file is shorter than what was written to it
      e->Sys("read", what.c_str());
      return false;
    }
  }
  const char* p = block.data() + (offset - blockAt);
  out.assign(p + kHead, GetLength(p));
  return true;
}

// Swapping with empty objects gives the memory back, which clear() need not do. The name and the
// memory limit stay, so the list can be filled again.
void DbSpillList::Clear() {
  count = 0;
  std::vector<Chunk>().swap(chunks);
  inMemory.clear();
  placesFile.reset();
  keepPlaces = false;
  std::string().swap(arena);
  file.reset();
  std::string().swap(gathered);
  gatheredAt.clear();
  std::string().swap(block);
  blockAt = -1;
}

void DbSpillList::Swap(DbSpillList& other) {
  what.swap(other.what);
  std::swap(memory, other.memory);
  std::swap(count, other.count);
  chunks.swap(other.chunks);
  inMemory.swap(other.inMemory);
  placesFile.swap(other.placesFile);
  std::swap(keepPlaces, other.keepPlaces);
  arena.swap(other.arena);
  file.swap(other.file);
  gathered.swap(other.gathered);
  gatheredAt.swap(other.gatheredAt);
  block.swap(other.block);
  std::swap(blockAt, other.blockAt);
}

// For n = 5000 two chunks are kept and the second is cut to 904 places. One waiting in the file
// needs no cut, as Load sizes it from count.
void DbSpillList::Truncate(size_t n) {
  if (n >= count) return;
  count = n;
  const size_t keep = (n + kPerChunk - 1) / kPerChunk;
  chunks.resize(keep);
  inMemory.erase(std::remove_if(inMemory.begin(), inMemory.end(), [&](size_t c) { return c >= keep; }),
                 inMemory.end());
  if (keep && chunks[keep - 1].loaded) chunks[keep - 1].places.resize(n - (keep - 1) * kPerChunk);
}

// Entries still in the gathered block count too. The walk pulls chunks of places through memory,
// and those that cannot be read add nothing.
size_t DbSpillList::InFile() const {
  size_t n = 0;
  Error ignored;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t* place = Place(i, &ignored);
    n += place && (*place & kInFile) != 0;
  }
  return n;
}
