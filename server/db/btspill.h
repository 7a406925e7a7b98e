// BTSpill: images of table pages that may not reach their files yet (a
// group's or a journal's held pages past the memory bound, and the pages a
// write of a whole table sets aside for its record of pages in flight),
// kept out of the process's memory in one nameless file of the table
// folder for the whole process (DbJournalSpill), in slots of a page each.
// Freed slots are used again; the file goes once no slot is in use, and
// with the process. One thread.

#ifndef QX_SERVER_DB_BTSPILL_H
#define QX_SERVER_DB_BTSPILL_H

class Error;

class BTSpill {
 public:
  // The slot that now holds the page's size bytes, or -1 when they could
  // not be written (e says why; the caller keeps the page in memory).
  // what names the page's table in errors.
  static long long Put(const unsigned char* page, unsigned size, const char* what, Error* e);
  // The image of the slot into page; false (e set) when it cannot be read.
  static bool Get(long long slot, unsigned char* page, unsigned size, const char* what, Error* e);
  static void Free(long long slot, unsigned size);
  // Bytes of the slots in use.
  static unsigned long long InUse();
};

#endif
