// DbSpillList: a list of byte strings, one per file of a command that may
// name millions of them (the rows of a submit, the names of the archives
// it writes), of which the process keeps its memory limit and a few
// chunks, whatever its length: the first entries stay in memory up to the
// limit, the rest wait in a nameless file of the table folder
// (DbJournalSpill), and so do the places of the entries (4 bytes each)
// but for the chunks of them used last. An entry can be replaced (the new
// bytes go where new entries go). One that could not be written out stays
// in memory, as do the places once a chunk of them could not be, so the
// list never fails for want of disk; one that cannot be read back is an
// error. Entries start at multiples of 8 bytes, in a file of up to 16 GB.
// Entries bound for the file gather in a block that goes in one write: a
// write an entry made the system calls, not the work, the cost of a large
// submit. One thread at a time; the list owns its bytes.

#ifndef QX_SERVER_DB_DBSPILLLIST_H
#define QX_SERVER_DB_DBSPILLLIST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DbJournalSpill;
class Error;
class StrPtr;

class DbSpillList {
 public:
  // what names the list in errors (a word ending ".spill": the file has no
  // name of its own); memory: bytes of entries kept in memory
  // at most (0: the default, an eighth of the held pages' bound).
  explicit DbSpillList(const char* what, size_t memory = 0);
  ~DbSpillList();
  DbSpillList(const DbSpillList&) = delete;
  DbSpillList& operator=(const DbSpillList&) = delete;

  size_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  void Append(const char* bytes, size_t n);
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  // Entry i replaced by these bytes.
  void Set(size_t i, const char* bytes, size_t n);
  void Set(size_t i, const std::string& s) { Set(i, s.data(), s.size()); }
  // Entry i into out; false, e set, when it could not be read back.
  bool Get(size_t i, std::string& out, Error* e) const;
  void Clear();
  void Swap(DbSpillList& other);
  // Drops the entries from n on.
  void Truncate(size_t n);
  // Entries waiting in the file (for tests).
  size_t InFile() const;
  // Bytes of entries held in memory (for tests).
  size_t InMemoryBytes() const { return arena.size() + gathered.size(); }

 private:
  // The places of entries, kPerChunk to a chunk: in memory (places), or
  // an image of kPerChunk places at slot of placesFile.
  static constexpr size_t kPerChunk = 4096;
  static constexpr size_t kCached = 8;
  struct Chunk {
    std::vector<uint32_t> places;
    long long slot = -1;
    bool loaded = true;
    bool dirty = true;  // changed since its image was written
    bool lost = false;
  };
  // Where an entry lies, in units of 8 bytes: in memory (in arena) or,
  // with the top bit set, in the file; its bytes there start with their
  // length.
  static const uint32_t kInFile = uint32_t(1) << 31;
  static const size_t kUnit = 8;
  // Entry i as these bytes.
  void Put(size_t i, const char* bytes, size_t n);
  // Chunk c in memory (read back first when it waits in the file) as the
  // one used last: null when it cannot be read (e set).
  Chunk* Loaded(size_t c, Error* e) const;
  // Entry i's place, or null when its chunk cannot be read (e set).
  uint32_t* Place(size_t i, Error* e) const {
    Chunk* k = Loaded(i / kPerChunk, e);
    return k ? &k->places[i % kPerChunk] : nullptr;
  }
  // Entry i now at place; when its chunk cannot be read, the chunk is
  // lost: its entries no longer read back (never as they were before).
  void SetPlace(size_t i, uint32_t place);
  bool Load(size_t chunk, Error* e) const;
  // Writes out the chunks used least recently while more than kCached
  // are in memory, but for chunk keep.
  void Evict(size_t keep) const;
  uint32_t InMemory(const char* bytes, size_t n);
  // Writes the gathered entries; those the file does not take move to
  // memory.
  void Flush();

  std::string what;
  size_t memory;
  size_t count = 0;
  mutable std::vector<Chunk> chunks;
  mutable std::vector<size_t> inMemory;  // chunks loaded, least recently used first
  mutable std::unique_ptr<DbJournalSpill> placesFile;
  mutable bool keepPlaces = false;  // a chunk's write failed: all stay
  std::string arena;
  std::unique_ptr<DbJournalSpill> file;
  // Entries bound for the file, its bytes from its length on, and the
  // indexes of the entries placed there.
  std::string gathered;
  std::vector<size_t> gatheredAt;
  // The last block read from the file: entries read in order mostly come
  // from it.
  mutable std::string block;
  mutable long long blockAt = -1;
};

#endif
