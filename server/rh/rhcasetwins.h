// The files of one workspace that a disk folding names may take for one:
// the client paths of its have list, and of the files delivered since, kept
// by a key that the spellings such a disk folds together share. A sieve
// only: the client asks its disk whether two of them are one entry. Of a
// command of any number of files it keeps in memory a 64-bit hash of each
// key, a bit and its slots (14 to 27 bytes a file), the paths waiting in a
// spill list of a fixed memory bound (its nameless file in the table
// folder), read back when a hash matches.
// One thread; not copied.

#ifndef QX_SERVER_RH_RHCASETWINS_H
#define QX_SERVER_RH_RHCASETWINS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbtable.h"
#include "support/error.h"
#include "support/strbuf.h"

class DbSpillList;

class RhCaseTwins {
 public:
  using Hash = uint64_t (*)(const std::string& key);
  // hash: of a key, nothing but a sieve (tests give one that keys share).
  explicit RhCaseTwins(Hash hash = nullptr);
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
  // Bytes the list holds in memory: up to kPathMemory of paths, and a few
  // for each path whatever its length (for tests).
  size_t MemoryBytes() const;

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  // The numbers of the paths whose key is key, found by its hash h, and
  // those paths; false when one of them did not read back.
  bool Matching(const std::string& key, uint64_t h, std::vector<size_t>& at,
                std::vector<std::string>& found) const;
  // Path i into the slots, after those of its hash added before it.
  void Place(size_t i);

  Hash hash;
  // Path i of the spill list: its key's hash, whether it was had.
  std::vector<uint64_t> hashes;
  std::vector<bool> had;
  // Open addressing on the hashes: path numbers, kFree where none. None
  // leaves, so those of one hash are met in the order they were added.
  std::vector<uint32_t> slots;
  std::unique_ptr<DbSpillList> paths;
  bool loaded = false;
  std::string readUpTo;
};

#endif
