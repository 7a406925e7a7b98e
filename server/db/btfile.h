// BTFile: whole-page positioned I/O on a table file's descriptor and its
// flock-style file lock, with optional page filters for files written in
// the other byte order. Does not own the descriptor. One thread.
//
// Under a lock (no other process changes a page then) a page may also come
// from a shared read-only map of the file instead of a system call: copied,
// or, under a read lock, used in place by the cache. A page the map cannot give (past the file's
// end, or a fault of the file) is read the ordinary way, which reports what
// went wrong. Maps outgrown by the file stay until dropRetiredMaps, as
// pages used in place may still point into them.

#ifndef QX_SERVER_DB_BTFILE_H
#define QX_SERVER_DB_BTFILE_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class BTInFlight;
class Error;

// Converts one page in place between file and host order.
typedef void (*BTPageFilter)(void* context, unsigned pgno, unsigned char* page, unsigned size);

class BTFile {
 public:
  BTFile(int fd, unsigned pageSize, BTPageFilter in, BTPageFilter out, void* context);
  ~BTFile();
  BTFile(const BTFile&) = delete;
  BTFile& operator=(const BTFile&) = delete;

  // 0 read; 1 failed or end of file; 12 a partial page was read. From the
  // map when asked and map reads are allowed.
  int readPage(unsigned n, unsigned char* buf, Error* e, bool fromMap = false);
  // The errno of the last readPage that the system refused; 0 when it read
  // or failed otherwise (past the end).
  int ReadRefused() const { return readRefused; }
  // 1 written, 0 failed. An append (a zeroed page past the end, which no
  // page names yet) goes to the file without a record of pages in flight.
  int writePage(unsigned n, const unsigned char* buf, Error* e, bool append = false);
  // Pages n, n + 1, ... from bufs in one call, in ascending order (a write
  // cut short has written a leading part of them). 1 written, 0 failed.
  int writePages(unsigned n, const unsigned char* const* bufs, unsigned count, Error* e);
  // The writer's mark of page 0 (the writer pid and bad-unlock words, which
  // no byte order changes) to the file, the rest of the page as it is
  // there. 1 written, 0 failed.
  int writeMark(const unsigned char* page0, Error* e);
  // Pages anywhere in the file, none of which may wait for another, in as
  // few system calls as the system allows (a call each where it allows no
  // fewer). written[i] tells whether page i reached the file; a page that
  // did not is the caller's to write again. 1 all written, 0 not.
  static const unsigned MaxScattered = 32;
  int writeScattered(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
                     bool* written, Error* e);
  // 0 locked, 8 busy (only with noWait), 1 failed.
  int lock(bool write, bool noWait, Error* e);
  // 0 unlocked, 1 failed.
  int unlock(Error* e);
  // 1 done, 0 failed.
  int sync(Error* e);

  // Sees every page as it reaches a file of the process, in that order:
  // for tests of what a crash between two writes leaves.
  typedef void (*WriteHook)(void* context, unsigned pgno, const unsigned char* page, unsigned size);
  static void SetWriteHook(WriteHook hook, void* context) {
    writeHook = hook;
    writeHookContext = context;
  }

  // Told once a lock that waits would wait on another process, before it
  // waits: the table's file and the process that holds it (0 when the
  // system does not say). For a server's start, which has no one else to
  // say why it does not yet listen.
  typedef void (*WaitNotice)(const char* file, long holder);
  static void SetWaitNotice(WaitNotice notice) { waitNotice = notice; }

  // Where pages go first before they are written over (none: straight to
  // the file). Not owned.
  void setInFlight(BTInFlight* f) { inFlight = f; }

  // While staging, pages written are kept instead (reads see them) until
  // writeStaged sends them all under one record of pages in flight, page 0
  // last: a process killed on the way leaves the whole set for the next
  // writer to complete, so the file holds all of it or none. Past a quarter
  // of the cache's memory bound (BTCache::MemoryBound) the kept pages wait
  // in the spill file (BTSpill).
  void stageWrites() { staging = true; }
  // 1 written, 0 failed (what reached the file is then the record's to
  // complete). Ends staging either way.
  int writeStaged(Error* e);
  // Ends staging, the pages kept unwritten.
  void dropStaged();

  // Whether a write under a record of pages in flight failed on the way
  // (a full disk, an I/O error) and may have left a page part new: until
  // that record is written again (BTree completes it at its next lock),
  // no page goes to the file, as a record of later pages would replace
  // the only copy of the one cut.
  bool Torn() const { return torn; }
  void clearTorn() { torn = false; }

  void allowMapReads(bool allow) { mapReads = allow; }
  // Whether pages pass through the filters (the file is in the other byte
  // order); until told otherwise they do. Unfiltered pages can be used in
  // place from the map and are written without a converted copy.
  void setFiltered(bool f) { filtered = f && (inFilter || outFilter); }
  bool Filtered() const { return filtered; }
  // Page n in the map, its bytes readable right now; null when map reads
  // are not allowed, the page is not wholly in the file, or it cannot be
  // read. Valid until dropRetiredMaps or the destructor.
  const unsigned char* mappedPage(unsigned n);
  // The same without a lock's leave: only for a word that a writer stores
  // as its last step, whose old value then still means nothing finished.
  const unsigned char* unlockedPage(unsigned n);
  void dropRetiredMaps();
  // The file was cut shorter: nothing more is read through the map made
  // before, whose pages past the new end would fault.
  void fileCut();

  // The table file's name, for what the system's errors say.
  void setName(const char* path) {
    name = path;
    spillName = name + ".spill";
    heldSpillName = name + ".held.spill";
  }
  const char* Name() const { return name.c_str(); }
  // What the spill file's errors name for this table's pages (BTSpill).
  const char* SpillName() const { return spillName.c_str(); }
  // The same for a held page's own write there, which the fault layer's
  // log tells apart from a write-back's kept pages.
  const char* HeldSpillName() const { return heldSpillName.c_str(); }
  bool Locked() const { return locked; }
  bool WriteLocked() const { return writeLocked; }
  int Fd() const { return fd; }
  unsigned PageSize() const { return pageSize; }

 private:
  int fd;
  std::string name;
  std::string spillName = ".spill";
  std::string heldSpillName = ".held.spill";
  unsigned pageSize;
  bool locked;
  bool writeLocked;
  BTPageFilter inFilter;
  BTPageFilter outFilter;
  void* filterContext;
  std::vector<unsigned char> scratch;  // converted copy for the out filter
  const unsigned char* locate(unsigned n);
  // Records the pages about to be written, but page 0. 1 done, 0 failed.
  int recordPages(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count, Error* e);
  // The tests' cut write: when one of these pages is to be cut, writes the
  // ones before it and half of it, and the process dies.
  void cutPoint(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count);
  // The tests' failed write: when one of these pages is to fail, writes the
  // ones before it and half of it; true then, with the error set.
  bool faultPoint(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
                  Error* e);
  // Sets the error of a write refused while torn; false.
  bool refuseTorn(Error* e) const;
  // Page n whole at its place, no record made. 1 written, 0 failed.
  int writeRaw(unsigned n, const unsigned char* out, Error* e);
  bool torn = false;
  BTInFlight* inFlight = nullptr;
  void stage(unsigned n, const unsigned char* page);
  bool staging = false;
  // As the file is to have them; and every page staged, in the order
  // staged (a page staged again is there again): writeStaged writes them
  // so, each as it was then, so that a part of the writes is one the plain
  // write order would have made too (page 0 early, its writer's mark still
  // in it, where pages were handed out).
  // The order holds each staging's page number and its place among the
  // page's stagings; an earlier one than the last is kept in superseded.
  // A kept page: its bytes, or the spill file's slot that holds them.
  struct Kept {
    std::vector<unsigned char> bytes;
    long long slot = -1;
  };
  std::map<unsigned, Kept> staged;
  std::map<unsigned, unsigned> stagings;  // how often each page was staged
  std::vector<std::pair<unsigned, unsigned>> stagedOrder;
  std::map<std::pair<unsigned, unsigned>, Kept> superseded;
  size_t keptBytes = 0;  // of the kept pages in memory
  void keep(Kept& k, const unsigned char* page);
  void release(Kept& k);
  // The kept page's bytes: in memory, or read into scratch. Null when they
  // cannot be read (e set).
  const unsigned char* keptPage(const Kept& k, unsigned char* scratch, Error* e) const;
  // Writes the pages of the list to their places in runs of neighbours,
  // each as kept. 1 written, 0 failed.
  int writeKept(const std::vector<unsigned>& pgnos, const std::vector<const Kept*>& pages,
                Error* e);
  void clearStaged();
  struct Map {
    unsigned char* base;
    size_t length;
  };
  bool filtered;
  bool mapReads;
  Map map;
  size_t fileBytes;  // whole pages of the file when its size was last taken
  std::vector<Map> retired;
  static WriteHook writeHook;
  static void* writeHookContext;
  static WaitNotice waitNotice;
  int readRefused = 0;
};

#endif
