#include "server/dm/proc/dmppacked.h"

#include <algorithm>
#include <cstring>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "support/strops.h"

namespace {

// A row larger than a block gets a block of its own.
constexpr size_t kBlockSize = 256 * 1024;
constexpr size_t kLengthBytes = 4;

}  // namespace

void DmpPackedRows::Clear() {
  rows.clear();
  blocks.clear();
  blockUsed = blockSize = 0;
}

StrBuf& DmpPackedRows::Begin() {
  // The length leads the row; it is written once known.
  building.Clear();
  StrOps::PackInt(building, 0);
  return building;
}

void DmpPackedRows::End() {
  const size_t n = static_cast<size_t>(building.Length()) - kLengthBytes;
  char* t = building.Text();
  for (size_t b = 0; b < kLengthBytes; ++b) t[b] = static_cast<char>((n >> (8 * b)) & 0xff);
  char* at = Room(n + kLengthBytes);
  std::memcpy(at, t, n + kLengthBytes);
  rows.push_back(at);
}

StrRef DmpPackedRows::Get(size_t i) const {
  StrRef head(rows[i], static_cast<int>(kLengthBytes));
  const int n = StrOps::UnpackInt(head);
  return StrRef(rows[i] + kLengthBytes, n);
}

char* DmpPackedRows::Room(size_t n) {
  if (blocks.empty() || blockUsed + n > blockSize) {
    blockSize = n > kBlockSize ? n : kBlockSize;
    blocks.emplace_back(new char[blockSize]);
    blockUsed = 0;
  }
  char* at = blocks.back().get() + blockUsed;
  blockUsed += n;
  return at;
}

void DmpPackedRows::PutRecord(int table, const void* record, StrBuf& out) {
  DmtTableList()[table].schema->Put(static_cast<const char*>(record), out);
}

void DmpPackedRows::GetRecord(int table, StrRef& in, void* record) {
  DmtTableList()[table].schema->Get(in, static_cast<char*>(record));
}

void DmpPackedIndex::Add(const StrPtr& key, const void* record) {
  StrBuf& p = rows.Begin();
  StrOps::PackString(p, key);
  DmpPackedRows::PutRecord(table, record, p);
  rows.End();
}

StrRef DmpPackedIndex::KeyAt(unsigned added) const {
  StrRef in = rows.Get(added);
  StrRef key;
  StrOps::UnpackString(in, key);
  return key;
}

void DmpPackedIndex::Seal(bool keepFirst) {
  order.resize(rows.Count());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<unsigned>(i);
  const auto less = [&](unsigned a, unsigned b) { return Compare(KeyAt(a), KeyAt(b)) < 0; };
  // Rows mostly come in key order already (a table scan, a view that keeps
  // the depot's order): one pass finds that and spares the sort.
  if (!std::is_sorted(order.begin(), order.end(), less))
    std::stable_sort(order.begin(), order.end(), less);
  std::vector<unsigned> kept;
  kept.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const bool sameAsNext = i + 1 < order.size() && !Compare(KeyAt(order[i]), KeyAt(order[i + 1]));
    const bool sameAsLast = !kept.empty() && !Compare(KeyAt(kept.back()), KeyAt(order[i]));
    if (keepFirst ? sameAsLast : sameAsNext) continue;
    kept.push_back(order[i]);
  }
  order.swap(kept);
}

void DmpPackedIndex::Get(size_t i, void* record) const {
  StrRef in = rows.Get(order[i]);
  StrRef key;
  StrOps::UnpackString(in, key);
  DmpPackedRows::GetRecord(table, in, record);
}

size_t DmpPackedIndex::Find(const StrPtr& key) const {
  auto it = std::lower_bound(order.begin(), order.end(), key, [&](unsigned a, const StrPtr& k) {
    return Compare(KeyAt(a), k) < 0;
  });
  if (it == order.end() || Compare(KeyAt(*it), key)) return Count();
  return static_cast<size_t>(it - order.begin());
}

int DmpPackedIndex::Compare(const StrPtr& a, const StrPtr& b) {
  const int n = a.Length() < b.Length() ? a.Length() : b.Length();
  const int c = std::memcmp(a.Text(), b.Text(), static_cast<size_t>(n));
  return c ? c : a.Length() - b.Length();
}
