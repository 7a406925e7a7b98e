// BTInFlight: the pages a write of a table file is sending, kept first in
// "<table file>.inflight" beside it. A process killed inside a write of
// several pages, or of one page larger than the system's memory page,
// leaves the file with a leading part of what it sent: a page half new and
// half old loses the rows it held before. The next lock of the table that
// finds a writer's mark left behind writes the recorded pages again, which
// completes the write the dead writer was in. One per writable table
// handle; owns its descriptor (close-on-exec, the file 0600: it holds
// table pages). One thread.
//
// The file holds, in host order, a journal mark at offset 0 and a record
// at offset 4096 (a file an earlier version wrote holds the record at 0,
// and no mark). The journal mark: "QXIJ" magic, version 1, the writer's
// process id, the length n of the journal's name, the journal file's
// 64-bit inode number and a 64-bit offset in it, the table file's inode
// number, CRC of the first 40 bytes and the name, zeros up to byte 64, the
// n bytes of the journal's name as the writer opened it (from the server
// root, or whole). A writer marks it before the first journal
// text of a change under its lock goes to the journal: every record of the
// table in the journal from that offset on may still be missing from the
// table file, until the writer's clean unlock ends the mark. The record:
//   header (48 bytes): "QXIF" magic, version 1, page size, page count n,
//     64-bit nonce, the writer's process id, 4 bytes zero, the table file's
//     64-bit inode number, CRC of the header's first 40 bytes and the page
//     numbers, 4 bytes zero;
//   n page numbers (32 bits each), then the n page images as the table
//     file has them (byte-swapped files swapped);
//   trailer (16 bytes): "QXIE" magic, n, the header's nonce.
// Each record is written in one call over the one before it. A write that
// a kill stopped leaves a leading part of the record, so a record is whole
// exactly when its trailer holds its header's nonce; a part is ignored, as
// the table write it stood for had not begun. Page 0 is recorded only in
// a record of all of a flush's pages (BTFile::writeStaged), which is ended
// once they are written; otherwise it is not (its fields lie in the first
// bytes, which a cut write keeps whole), and neither
// is a zeroed page appended at the end: every other write of a page goes
// through a record, so a page of the last whole record was not written
// since, and writing the record again is always sound. A record is written
// again only into the file it was made for (its inode) and, where the table
// keeps a writer's mark, only when the mark left is its writer's; after
// that the file is emptied, as it is when a table file is created. A clean
// unlock, its pages all written, ends the record (zeroes its header, or
// empties the file when the record is large), so none is left while no
// writer is inside a lock. Tables without writers' marks have the header
// looked at by every lock. The journal mark of the writer whose mark is
// left (or, without writers' marks, any mark left) tells the table layer
// to apply the table's records in the journal from its offset on (the
// rows are final images, so those it already holds change nothing); the
// record of pages in flight is written again first. Nothing here is synced: it stands in for a
// killed process, whose writes the system keeps; after a power cut the
// checkpoint and journal are what recovers the tables, as before.

#ifndef QX_SERVER_DB_BTINFLIGHT_H
#define QX_SERVER_DB_BTINFLIGHT_H

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>

class Error;

// Writes the leading limit bytes of the gathered buffers at off, going on
// after short writes. True when all were written; errno tells otherwise.
bool BTWriteGather(int fd, const iovec* iov, unsigned n, off_t off, size_t limit,
                   const char* name = nullptr);

class BTInFlight {
 public:
  static const char kSuffix[];
  // Records longer than this many pages are emptied at a clean unlock.
  static const unsigned KeepPages = 8;

  // tableInode: the inode number of the open table file.
  BTInFlight(const char* tablePath, uint64_t tableInode);
  ~BTInFlight();
  BTInFlight(const BTInFlight&) = delete;
  BTInFlight& operator=(const BTInFlight&) = delete;

  // Records count pages (file order, pageSize bytes each) before they are
  // written. 1 recorded, 0 failed (e says why; the pages are not to be
  // written then).
  int record(const unsigned* pgnos, const unsigned char* const* bufs, unsigned count,
             unsigned pageSize, Error* e);
  // The same for pages that are handed out a run at a time: image(i, k)
  // gives page i's bytes, the k-th of a run of at most Run pages whose
  // bytes are all needed at once (room for a run of pages lets a caller
  // read them in), or null when they cannot be had (e set, the record
  // failed).
  static constexpr unsigned Run = 64;
  int record(const unsigned* pgnos, unsigned count, unsigned pageSize,
             const std::function<const unsigned char*(unsigned, unsigned)>& image, Error* e);

  // Whether the file may hold a record (one system call once open).
  bool pending();
  // Writes the pages of a whole record made by writer (any writer when 0)
  // for this table file to it and empties the record. Requires: the
  // table's write lock. 0 nothing to do, 1 written, -1 failed (e says why;
  // the record stays for the next lock).
  int replay(int tableFd, unsigned pageSize, uint32_t writer, Error* e);
  // Drops whatever the file holds (a new table file).
  void clear();
  // At a clean unlock: ends the record written under the lock, if any,
  // and the journal mark.
  void settle();

  // Marks that the journal's records of the table from offset at (in the
  // journal file of that inode) on may be missing from the table file. True
  // marked; false failed (e says why).
  bool markJournal(const std::string& journal, uint64_t journalInode, uint64_t at, Error* e);
  // The mark left for this table file, if any. Whichever writer left it,
  // the records from its offset on are all the table may lack.
  bool journalMark(std::string* journal, uint64_t* journalInode, uint64_t* at);
  static const unsigned MaxJournalName = 4000;
  // Room for a record of pages pages, taken on the disk now so that the
  // record cannot fail for space later. True done (or not to be had from
  // the file system), false failed (e says why).
  bool reserve(unsigned pages, unsigned pageSize, Error* e);

  const std::string& Path() const { return path; }

 private:
  bool openFile(bool create, Error* e);
  // Where the record lies: 64, 0 in a file of an earlier version, -1 none.
  off_t recordBase();

  std::string path;
  std::string tablePath;
  int fd;
  uint64_t inode;
  unsigned largest;  // pages in the largest record since the last settle
  uint64_t lastNonce;
  bool marked = false;  // a journal mark written since the last settle
  unsigned long long allocated = 0;  // bytes of the file known to be on the disk
};

#endif
