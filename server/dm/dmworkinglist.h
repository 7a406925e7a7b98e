// DmWorkingList: opened-file rows (db.working) that a command holds for a
// while, in a list that keeps a few bytes a row in memory however many
// rows it holds: each row waits packed (the table's pack form) in a
// DbSpillList. A change form of a million files lists them so. Rows come
// back as copies; a row that cannot be read back is an error of the call
// that wanted it. One thread.

#ifndef QX_SERVER_DM_DMWORKINGLIST_H
#define QX_SERVER_DM_DMWORKINGLIST_H

#include <cstddef>
#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "server/dm/dmrows.h"
#include "support/error.h"

class DmWorkingList {
 public:
  explicit DmWorkingList(const char* what = "opened-files.spill");
  DmWorkingList(const DmWorkingList&) = delete;
  DmWorkingList& operator=(const DmWorkingList&) = delete;

  size_t size() const { return rows.Size(); }
  bool empty() const { return rows.Empty(); }
  void push_back(const DmrWorking& w);
  bool Get(size_t i, DmrWorking& w, Error* e) const;
  void clear();
  void swap(DmWorkingList& other);
  // Whether the rows are in depot-path order (as pushed: noted as they come).
  bool InDepotOrder() const { return inOrder; }
  // Puts the rows in depot-path order, keeping the order of equal ones.
  // Rows that came in that order cost nothing more; others are sorted
  // with their depot paths held.
  void SortByDepotPath(Error* e);
  // Keeps the rows for which keep(row) holds, in their order.
  template <class Keep>
  void Filter(Keep keep, Error* e) {
    DmWorkingList kept(what.c_str());
    DmrWorking w;
    for (size_t i = 0; i < size() && Get(i, w, e); ++i)
      if (keep(w)) kept.push_back(w);
    if (!e->Test()) swap(kept);
  }
  // The rows in memory, and back: for the rare uses that reorder them by
  // other keys.
  std::vector<DmrWorking> ToVector(Error* e) const;
  void Assign(const std::vector<DmrWorking>& from);

 private:
  std::string what;
  DbSpillList rows;
  bool inOrder = true;
  StrBuf last;  // the depot path of the last row pushed
  mutable std::string packed;
};

#endif
