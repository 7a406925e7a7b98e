// BTFile: whole-page positioned I/O on a table file's descriptor and its
// flock-style file lock, with optional page filters for files written in
// the other byte order. Does not own the descriptor. One thread.

#ifndef QX_SERVER_DB_BTFILE_H
#define QX_SERVER_DB_BTFILE_H

#include <vector>

class Error;

// Converts one page in place between file and host order.
typedef void (*BTPageFilter)(void* context, unsigned pgno, unsigned char* page, unsigned size);

class BTFile {
 public:
  BTFile(int fd, unsigned pageSize, BTPageFilter in, BTPageFilter out, void* context);

  // 0 read; 1 failed or end of file; 12 a partial page was read.
  int readPage(unsigned n, unsigned char* buf, Error* e);
  // 1 written, 0 failed.
  int writePage(unsigned n, const unsigned char* buf, Error* e);
  // 0 locked, 8 busy (only with noWait), 1 failed.
  int lock(bool write, bool noWait, Error* e);
  // 0 unlocked, 1 failed.
  int unlock(Error* e);
  // 1 done, 0 failed.
  int sync(Error* e);

  bool Locked() const { return locked; }
  bool WriteLocked() const { return writeLocked; }
  int Fd() const { return fd; }
  unsigned PageSize() const { return pageSize; }

 private:
  int fd;
  unsigned pageSize;
  bool locked;
  bool writeLocked;
  BTPageFilter inFilter;
  BTPageFilter outFilter;
  void* filterContext;
  std::vector<unsigned char> scratch;  // converted copy for the out filter
};

#endif
