/*
 * Holds rows packed by the table schema in a spill list and unpacks a copy for each read. Pushing
 * a row also compares its depot path with the previous one, so the list knows whether sorting is
 * needed. Operations that rebuild the list fill a second one and swap it in.
 */
#include "server/dm/dmworkinglist.h"

#include <algorithm>
#include <utility>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtables.h"
#include "support/error.h"

namespace {

DbSchema* Schema() { return DmtTableList()[kDmtTabWorking].schema; }

}  // namespace

DmWorkingList::DmWorkingList(const char* w) : what(w), rows(w) {}

void DmWorkingList::push_back(const DmrWorking& w) {
  // One descent clears the flag until clear() or a swap: pushing a, c, b leaves it false.
  if (!rows.Empty() && w.WOdfile.SCompare(last) < 0) inOrder = false;
  last = w.WOdfile;
  StrBuf b;
  Schema()->Put(CRec(&w), b);
  rows.Append(b.Text(), static_cast<size_t>(b.Length()));
}

bool DmWorkingList::Get(size_t i, DmrWorking& w, Error* e) const {
  if (!rows.Get(i, packed, e)) return false;
  StrRef in(packed.data(), static_cast<int>(packed.size()));
  w = DmrWorking();
  Schema()->Get(in, Rec(&w));
  return true;
}

void DmWorkingList::clear() {
  rows.Clear();
  inOrder = true;
  last.Clear();
}

void DmWorkingList::swap(DmWorkingList& other) {
  what.swap(other.what);
  rows.Swap(other.rows);
  std::swap(inOrder, other.inOrder);
  // The last path moves with its rows, because the next push is compared with it.
  StrBuf t(last);
  last = other.last;
  other.last = t;
}

void DmWorkingList::SortByDepotPath(Error* e) {
  if (inOrder) return;
  std::vector<std::pair<StrBuf, size_t>> names;
  names.reserve(size());
  DmrWorking w;
  for (size_t i = 0; i < size(); ++i) {
    if (!Get(i, w, e)) return;
    names.emplace_back(w.WOdfile, i);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first.SCompare(b.first) < 0; });
  DmWorkingList sorted(what.c_str());
  for (const auto& n : names) {
    // A failed read returns before the swap, leaving this list's rows and order as they were.
    if (!Get(n.second, w, e)) return;
    sorted.push_back(w);
  }
  swap(sorted);
}

std::vector<DmrWorking> DmWorkingList::ToVector(Error* e) const {
  std::vector<DmrWorking> out(size());
  for (size_t i = 0; i < out.size(); ++i)
    if (!Get(i, out[i], e)) {
      // Only rows before the failure are returned: if row 2 of 5 fails, rows 0 and 1 remain.
      out.resize(i);
      break;
    }
  return out;
}

void DmWorkingList::Assign(const std::vector<DmrWorking>& from) {
  clear();
  for (const DmrWorking& w : from) push_back(w);
}
