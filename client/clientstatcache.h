// ClientStatCache: digests of workspace files, remembered with the file's
// state (device, inode, size, modification and change times, to the
// nanosecond) as it was right after the bytes were written or read. While
// a file still has exactly that state its digest is known without reading
// it again. The change time is what no user tool can set back, so a file
// rewritten and given its old modification time again is still read.
//
// An entry whose file times are not older than the entry itself by more
// than a timestamp tick is not trusted (nor saved): the file may have been
// changed again within that tick.
//
// One cache file per workspace and server, written whole through a
// temporary file; a save merges with what other processes saved since, and
// a lost or damaged cache file only means files are read again.

#ifndef QX_CLIENT_CLIENTSTATCACHE_H
#define QX_CLIENT_CLIENTSTATCACHE_H

#include <sys/stat.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "support/strbuf.h"

class Client;
class FileSys;

class ClientStatCache {
 public:
  // file: the cache file; empty keeps the cache in memory only.
  explicit ClientStatCache(const StrPtr& file);
  ~ClientStatCache();
  ClientStatCache(const ClientStatCache&) = delete;
  ClientStatCache& operator=(const ClientStatCache&) = delete;

  // The cache file of a client's workspace on its server, empty when the
  // user has no home folder.
  static void FileFor(Client* client, StrBuf& out);
  // How FileSys::Digest reads f: kKindBytes for the bytes as stored, or
  // -1 when the digest is of anything else (line ends translated,
  // converted content, forks, links), which the cache does not keep.
  static int KindOf(Client* client, FileSys* f);
  static const int kKindBytes = 0;

  // The digest recorded for path when the entry on disk is still exactly
  // as recorded and of the same kind.
  bool Lookup(const StrPtr& path, int kind, StrBuf& digest);
  // The same with the state an lstat of path just gave.
  bool Lookup(const StrPtr& path, int kind, StrBuf& digest, const struct stat& now);
  // Records digest for path in the state lstat gives now, when the path
  // is a plain file.
  void Record(const StrPtr& path, int kind, const StrPtr& digest);
  // The same with the state taken before the bytes were read: recorded
  // only when the file still has it.
  void Record(const StrPtr& path, int kind, const StrPtr& digest, const struct stat& before);
  // The same with the state the path is known to have now.
  void RecordAs(const StrPtr& path, int kind, const StrPtr& digest, const struct stat& now);
  // The same with the state an lstat of path just gave.
  void Record(const StrPtr& path, int kind, const StrPtr& digest, const struct stat& before,
              const struct stat& now);
  void Forget(const StrPtr& path);
  // Writes the changes made since the last save, if any.
  void Save();
  // Starts reading the cache file on a thread of its own, for a command
  // that will look files up once the server answers; the first use waits.
  void Preload();

 private:
  struct Entry {
    unsigned long long dev = 0, ino = 0;
    long long size = 0, mtime = 0, ctime = 0;
    int kind = 0;
    // When the entry was known to hold (nanoseconds): the time of the
    // record, or the cache file's time for one read from it. Not saved.
    long long written = 0;
    char digest[33] = {};  // in place: a cache is read whole at each start
  };
  using Map = std::unordered_map<std::string, Entry>;

  void Put(const StrPtr& path, int kind, const StrPtr& digest, const struct stat& st);
  static bool Same(const Entry& e, const struct stat& st);
  // Whether the file's times are older than the entry by more than the
  // file system's granularity: a change within the same tick as the
  // record would leave every time as recorded.
  static bool Settled(const Entry& e);
  static long long Tick(const Entry& e);
  // Before a save: the entries recorded within a tick of their file's
  // change are read again once that tick has passed; those that no longer
  // read as recorded are dropped. A file system of coarser times than
  // this is not waited for: its unsettled entries are dropped.
  void Settle();
  static constexpr long long kMaxSettleWait = 50000000;  // nanoseconds
  // The threads reading entries again, and the fewest entries each.
  static constexpr size_t kSettleThreads = 4;
  static constexpr size_t kSettlePerThread = 256;
  // Whether path still has e's state and reads as e's digest.
  static bool StillAsRecorded(const std::string& path, const Entry& e);
  static void Fill(Entry& e, const struct stat& st);
  void Load();
  void WaitForLoader();
  static void Read(const std::string& file, Map& into);

  std::string file;
  bool loaded = false;
  std::thread loader;  // fills entries; nothing else touches them meanwhile
  Map entries;
  Map added;  // since the last save
  std::unordered_set<std::string> forgotten;
  std::string key;  // of the last lookup, kept for its room
};

#endif
