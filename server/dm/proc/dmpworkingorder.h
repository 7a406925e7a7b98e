// DmpWorkingByFile: opened-file rows to be handed out by depot file, then
// client, ties in the order they came. While they come in that order (one
// client's rows through a view that keeps the depot's order, the common
// case) they wait packed in a spill list, so that any number of them
// holds a bounded part; once one comes out of order, all are sorted in
// memory as they always were. One thread.

#ifndef QX_SERVER_DM_PROC_DMPWORKINGORDER_H
#define QX_SERVER_DM_PROC_DMPWORKINGORDER_H

#include <cstddef>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/dmpspillrows.h"
#include "support/error.h"
#include "support/strbuf.h"

class DmpWorkingByFile {
 public:
  explicit DmpWorkingByFile(const char* spillAs) : packed(kDmtTabWorking, spillAs) {}
  // e set when a spilled row cannot be read back to be sorted.
  void Add(const DmrWorking& w, Error* e);
  // Once every row is in.
  void Seal();
  size_t Count() const { return sorted ? held.size() : static_cast<size_t>(packed.Count()); }
  // Row i in order into w; false, e set, when it cannot be read back.
  bool Get(size_t i, DmrWorking& w, Error* e);
  // Rows held in memory, not in the spill file (for tests).
  size_t InMemory() const { return sorted ? held.size() : packed.InMemory(); }

 private:
  DmpSpillRows<DmrWorking> packed;
  std::vector<DmrWorking> held;  // once out of order
  bool sorted = false;
  StrBuf lastFile, lastClient;
};

#endif
