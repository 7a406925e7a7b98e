#include "server/dm/proc/dmppacked.h"

#include <cstring>

#include "server/db/dbschema.h"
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

void DmpPackedRows::PutRecord(DbSchema* schema, const void* record, StrBuf& out) {
  schema->Put(static_cast<const char*>(record), out);
}

void DmpPackedRows::GetRecord(DbSchema* schema, StrRef& in, void* record) {
  schema->Get(in, static_cast<char*>(record));
}
