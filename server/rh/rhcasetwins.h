// The files of one workspace that a disk folding names may take for one:
// the client paths of its have list, and of the files delivered since, kept
// by a key that the spellings such a disk folds together share. A sieve
// only: the client asks its disk whether two of them are one entry. Of a
// command of any number of files it keeps a 64-bit hash of each key and a
// bit in pages of a hash table, those past a fixed memory bound waiting in
// a nameless file of the table folder, and the paths in a spill list of a
// fixed memory bound, read back when a hash matches.
// One thread; not copied.

#ifndef QX_SERVER_RH_RHCASETWINS_H
#define QX_SERVER_RH_RHCASETWINS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbtable.h"
#include "support/error.h"
#include "support/strbuf.h"

class DbJournalSpill;
class DbSpillList;

class RhCaseTwins {
 public:
  using Hash = uint64_t (*)(const std::string& key);
  // Bytes of the hashes' pages kept in memory before their file takes them.
  static constexpr size_t kHashMemory = 2 << 20;
  // hash: of a key, nothing but a sieve (tests give one that keys share);
  // memory: bytes of the hashes' pages kept in memory (tests give less).
  explicit RhCaseTwins(Hash hash = nullptr, size_t memory = kHashMemory);
  ~RhCaseTwins();
  RhCaseTwins(const RhCaseTwins&) = delete;
  RhCaseTwins& operator=(const RhCaseTwins&) = delete;

  // The first row at (unless after) or after a key in the order of the
  // table it reads (the server's case mode), into row; false past the last.
  using FirstFrom = bool (*)(void* source, const std::string& from, bool after, std::string* row);

  // The rows of a sorted list (one workspace's have list, each beginning
  // with prefix) whose key is file's: found by walking the list along
  // file's spellings, a few reads for each of its letters, whatever the
  // list's length.
  static void RowsOfKey(FirstFrom first, void* source, const std::string& prefix, const StrPtr& file,
                        std::vector<std::string>& out);
  // A source for it: a cursor of a table led by the key field of Row
  // (DmrHave::HAcfile, DmrRev::REdfile), its reads counted, a failed one
  // in e. Requires: the table is locked while it reads.
  template <class Row>
  struct Cursor {
    Cursor(DbCursor& c, StrBuf Row::*f, Error& err) : rows(c), field(f), e(err) {}
    DbCursor& rows;
    StrBuf Row::*field;
    Error& e;
    Row row;
    int reads = 0;
    static bool First(void* s, const std::string& from, bool after, std::string* out) {
      Cursor& src = *static_cast<Cursor*>(s);
      ++src.reads;
      StrBuf& key = src.row.*src.field;
      key.Set(from.data(), static_cast<int>(from.size()));
      src.rows.Pos(reinterpret_cast<char*>(&src.row));
      do {
        if (!src.rows.Scan(reinterpret_cast<char*>(&src.row), &src.e)) return false;
      } while (after && !StrPtr::SCompare(key.Text(), from.c_str()));
      out->assign(key.Text(), static_cast<size_t>(key.Length()));
      return true;
    }
  };

  // Letters folded by case, Latin, Greek and Cyrillic letters without
  // their marks, Hangul syllables as their letters, the sharp s and the
  // Latin ligatures spelled out, combining marks dropped: one key for
  // "README" and "readme", "é" in either normal form and "e", "K" and the
  // KELVIN SIGN, "Straße" and "STRASSE". Foldings it does not know give
  // two keys, and those names are not sent as twins.
  static std::string Key(const StrPtr& path);

  // had: in the have list before the command.
  void Add(const StrPtr& file, bool had);
  // The other paths of file's key, those had before the command first
  // (a path the server takes for file itself, in its own case mode, is
  // file); whether file itself was had before it. hadRows: the have
  // list's rows of that key, when the list was not loaded whole. A path
  // that does not read back leaves file not had: the client's disk decides.
  bool Twins(const StrPtr& file, const std::vector<std::string>& hadRows,
             std::vector<std::string>& out) const;

  // Of depot files whose archives one command writes at once in a root
  // that names its archives as its depot files are, on a disk that folds
  // names: each file with another the disk under dir takes for it (another
  // of them, or one held(file) gives), as (file, other). The key picks the
  // candidates; the disk decides.
  using Held = std::function<std::vector<std::string>(const std::string& file)>;
  static std::vector<std::pair<std::string, std::string>> OnOneArchive(const std::vector<std::string>& files,
                                                                       const Held& held, const std::string& dir);

  // Whether the whole have list was added; the last row of it added so
  // far, empty before the first.
  bool Loaded() const { return loaded; }
  void SetLoaded() { loaded = true; }
  const std::string& ReadUpTo() const { return readUpTo; }
  void SetReadUpTo(const std::string& row) { readUpTo = row; }

  // Bytes of paths kept in memory before the list's file takes them.
  static constexpr size_t kPathMemory = 1 << 20;
  // Bytes the list holds in memory: up to kPathMemory of paths and its
  // memory bound of pages, a few for each page of some 340 paths (for
  // tests).
  size_t MemoryBytes() const;

 private:
  // The hashes by their lowest bits (extendible hashing): a bucket is a
  // page, which splits in two by its next bit when full; the hashes of a
  // bucket that no bit below kMaxDepth parts go on in a chain of pages.
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kLost = UINT32_MAX - 1;
  static constexpr uint32_t kHad = uint32_t(1) << 31;
  static constexpr int kMaxDepth = 20;
  static constexpr size_t kPage = 4096;
  static constexpr size_t kPerPage = (kPage - 8) / 12;
  struct Page {
    uint16_t count;
    uint8_t depth;  // of its bucket
    uint32_t next;  // the chain's next page, or kNone
    uint64_t hash[kPerPage];
    // The path's number in the spill list, kHad set when it was had.
    uint32_t entry[kPerPage];
    char pad[kPage - 8 - 12 * kPerPage];
  };
  // Where page n is: its place in the file in pages (kNone: never written
  // there; kLost: it did not read back, and its bucket no longer answers
  // whole), and its frame in memory or -1.
  struct Where {
    uint32_t slot = kNone;
    int32_t frame = -1;
  };
  struct Frame {
    std::unique_ptr<Page> page;
    uint32_t number = kNone;
    bool dirty = false;
    std::list<int32_t>::iterator used;
  };
  // A hash of key found in page's entry at.
  struct Hit {
    uint32_t path;
    bool had;
    uint32_t page;
    uint16_t at;
  };
  // The paths whose key is key, found by its hash h, in the order they
  // were added; false when a page or a path did not read back.
  bool Matching(const std::string& key, uint64_t h, std::vector<Hit>& at,
                std::vector<std::string>& found) const;
  // Page n in memory (read back when it waits in the file) as the one used
  // last, changed when change; null when it does not read back. A page it
  // gives stays in memory until the second call after.
  Page* Fetch(uint32_t n, bool change) const;
  // Page n in memory without reading it, to be written whole.
  Page* Fresh(uint32_t n);
  // A frame for another page: a new one within the bound (or once a page
  // could not be written), else the one used least recently, written out.
  int32_t FreeFrame() const;
  uint32_t NewPage();
  // The entry into the bucket of hash h; false when a page of it did not
  // read back.
  bool Insert(uint64_t h, uint32_t entry);
  // The bucket of hash h, of depth, split by its bit depth; false when a
  // page of it did not read back (nothing changed).
  bool Split(uint64_t h, int depth);

  Hash hash;
  size_t frameBound;
  // Bucket of the lowest bits of a hash: its first page.
  std::vector<uint32_t> buckets;
  mutable std::vector<Where> where;
  mutable std::vector<Frame> frames;
  mutable std::list<int32_t> used;  // frames, least recently used first
  mutable bool keepPages = false;   // a page's write failed: all stay
  mutable std::unique_ptr<DbJournalSpill> file;
  std::unique_ptr<DbSpillList> paths;
  bool loaded = false;
  std::string readUpTo;
};

#endif
