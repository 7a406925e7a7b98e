// BTMeta: the view of a table file's meta page (page 0). It classifies the
// page, reads and writes its fields, re-checks it at every lock and records
// the writer's process id on the first page change under a lock. It keeps
// page 0 pinned while it exists. Owned by the main tree context; one thread.

#ifndef QX_SERVER_DB_BTMETA_H
#define QX_SERVER_DB_BTMETA_H

#include <cstdint>

class BTCache;
class BTPage;
class Error;

class BTMeta {
 public:
  BTMeta();
  ~BTMeta();
  BTMeta(const BTMeta&) = delete;
  BTMeta& operator=(const BTMeta&) = delete;

  // Takes over the pin of page 0 and classifies it. A raw byte-swapped page
  // is converted in place; swappedFile tells that the page-in filter has
  // already done so.
  void interpret(BTCache* cache, BTPage* page, bool swappedFile);

  bool Valid() const { return valid; }
  bool Recognised() const { return recognised; }
  bool Swapped() const { return swapped; }
  bool Legacy() const { return legacy; }
  BTPage* Page() const { return page; }

  uint32_t Version() const;
  uint32_t PageSize() const;
  uint32_t FreeHead() const;
  uint32_t EndPage() const;  // the recorded end, or page count - 1
  uint32_t FreeRoot() const;
  uint32_t CaseOrder() const;
  uint32_t Generation() const;
  bool ChecksumOn() const;
  uint32_t Checksum() const;
  uint32_t WriterPid() const;
  uint32_t BadUnlocks() const;
  bool NeedsUpgrade() const;
  bool NewerVersion() const;

  // Writers mark page 0 dirty; all but the last two count as a page change.
  uint32_t setFreeHead(uint32_t v);
  uint32_t raiseEndPage(uint32_t v);
  // Takes back pages at the end that were recorded but never handed out.
  void lowerEndPage(uint32_t v);
  void setFreeRoot(uint32_t v);
  void setCaseOrder(uint32_t v);
  void bumpGeneration();
  void clearWriterPid();
  void clearBadUnlocks();
  void xorChecksum(uint32_t v);
  void setChecksum(uint32_t v);
  void initNew(uint32_t pageSize, bool trackingOff);
  void upgrade(bool trackingOff);

  // Re-reads page 0; true when cached pages may be kept.
  bool stillValid(Error* e);
  // The single entry through which every page change is announced.
  void pageChanged(BTPage* changedPage);

 private:
  uint32_t word(unsigned off) const;
  void setWord(unsigned off, uint32_t v);
  void touch();

  BTCache* cache;
  BTPage* page;
  bool valid;
  bool recognised;
  bool swapped;
  bool legacy;
};

#endif
