// DmpPackedRows: the rows of a procedure that plans one row per file, each
// kept as one packed byte string in large blocks. A row of separate
// records and strings costs several allocations and most of a kilobyte;
// at a depot's worth of files that is what a server holds at its peak.
// Rows are added at the end and read back by index; made with a spill
// name, those past a spill list's memory bound wait in its file instead,
// so that a command of any number of files holds a bounded part of them.
// One thread.

#ifndef QX_SERVER_DM_PROC_DMPPACKED_H
#define QX_SERVER_DM_PROC_DMPPACKED_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/strops.h"

class DmpPackedRows {
 public:
  DmpPackedRows() = default;
  // spillAs: a word ending ".spill" naming the file in errors (null: no
  // spill). Get then hands out a copy, valid until the next Get, and a row
  // that cannot be read back comes empty, with Lost set from then on.
  explicit DmpPackedRows(const char* spillAs) : spill(spillAs ? new DbSpillList(spillAs) : nullptr) {}
  size_t Count() const { return spill ? spill->Size() : rows.size(); }
  bool Empty() const { return Count() == 0; }
  // Whether a row did not read back; its failure into e (may be null).
  bool Lost(Error* e) const {
    if (e && lost.Test() && !e->Test()) *e = lost;
    return lost.Test();
  }
  // Rows held in memory, not in the spill file (for tests).
  size_t InMemory() const { return spill ? spill->Size() - spill->InFile() : rows.size(); }
  void Clear();
  void Swap(DmpPackedRows& other);
  // The rows spilled so far and all to come held in memory instead.
  void Unspill();
  // The row being built (Begin), its fields appended by the caller or by
  // PutRecord, then kept (End).
  StrBuf& Begin();
  void End();
  StrRef Get(size_t i) const;

  // A record of a table (its number in DmtTableList) in the table's newest
  // layout, all its fields, in a compact form of this process's own (never
  // sent or stored).
  static void PutRecord(int table, const void* record, StrBuf& out);
  static void GetRecord(int table, StrRef& in, void* record);
  // A list of records of a table, its count first, the same way.
  template <class Record>
  static void PutRecords(int table, const std::vector<Record>& list, StrBuf& out) {
    StrOps::PackInt(out, static_cast<int>(list.size()));
    for (const Record& r : list) PutRecord(table, &r, out);
  }
  // Appended to list.
  template <class Record>
  static void GetRecords(int table, StrRef& in, std::vector<Record>& list) {
    for (int n = StrOps::UnpackInt(in); n > 0 && in.Length() > 0; --n) {
      list.emplace_back();
      GetRecord(table, in, &list.back());
    }
  }

 private:
  char* Room(size_t n);

  std::vector<const char*> rows;  // each row: its length (4 bytes), its bytes
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t blockUsed = 0, blockSize = 0;
  StrBuf building;
  std::unique_ptr<DbSpillList> spill;  // the rows instead, with a spill name
  mutable std::string got;
  mutable Error lost;
};

// Records of one table layout by a text key, packed the same way: sorted
// once all are in, then walked in key order or searched. Of records with
// one key, the last added stays, or the first with keepFirst. Keys are in
// byte order, or with byCase in the server's case mode, as the tables
// order them. Made with a spill name, records past a spill list's memory
// bound wait in its file while they come in key order, each key once (a
// table scan, a view that keeps the depot's order), so that an index of
// any size holds a bounded part of itself; records out of that order are
// sorted in memory. A spilled key or record that does not read back
// comes empty, with Lost set.
class DmpPackedIndex {
 public:
  explicit DmpPackedIndex(int table, bool byCase = false, const char* spillAs = nullptr)
      : table(table), byCase(byCase), rows(spillAs) {}
  void Add(const StrPtr& key, const void* record);
  void Seal(bool keepFirst = false);
  // The i-th in key order. A key is valid until the next call of Key,
  // Get or Find.
  size_t Count() const { return inOrder ? rows.Count() : order.size(); }
  StrRef Key(size_t i) const { return KeyAt(At(i)); }
  void Get(size_t i, void* record) const;
  // The position of key in key order, or Count().
  size_t Find(const StrPtr& key) const;
  bool Lost(Error* e) const { return rows.Lost(e); }
  // Records held in memory, not in the spill file (for tests).
  size_t InMemory() const { return rows.InMemory(); }
  // Byte order, as std::string compares.
  static int Compare(const StrPtr& a, const StrPtr& b);
  // The server's case mode, as the tables compare (StrPtr::SCompare).
  static int CaseCompare(const StrPtr& a, const StrPtr& b);
  // This index's order.
  int Order(const StrPtr& a, const StrPtr& b) const { return byCase ? CaseCompare(a, b) : Compare(a, b); }

 private:
  StrRef KeyAt(unsigned added) const;
  unsigned At(size_t i) const { return inOrder ? static_cast<unsigned>(i) : order[i]; }

  int table;
  bool byCase;
  DmpPackedRows rows;
  // Sealed with every key in strictly ascending order as added: the order
  // is the rows' own.
  bool inOrder = false;
  std::vector<unsigned> order;
};

#endif
