#include "server/dm/proc/dmppacked.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbvtype.h"
#include "support/strops.h"

namespace {

// A row larger than a block gets a block of its own.
constexpr size_t kBlockSize = 256 * 1024;
constexpr size_t kLengthBytes = 4;

// The most bytes PutNumber writes.
constexpr int kNumberBytes = 10;

char* PutNumber(char* at, unsigned long long v) {
  while (v >= 0x80) {
    *at++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<char>(v);
  return at;
}

void PutNumber(StrBuf& out, unsigned long long v) {
  char* at = out.Reserve(kNumberBytes);
  out.SetEnd(PutNumber(at, v));
}

// Never past end: a number cut short there ends there.
unsigned long long GetNumber(const char*& at, const char* end) {
  unsigned long long v = 0;
  for (int shift = 0; at < end && shift < 64; shift += 7) {
    const unsigned char c = static_cast<unsigned char>(*at++);
    v |= static_cast<unsigned long long>(c & 0x7f) << shift;
    if (!(c & 0x80)) break;
  }
  return v;
}

unsigned long long GetNumber(StrRef& in) {
  const char* at = in.Text();
  const unsigned long long v = GetNumber(at, at + in.Length());
  in += static_cast<int>(at - in.Text());
  return v;
}

char* PutSigned(char* at, long long v) {
  const unsigned long long u = static_cast<unsigned long long>(v);
  return PutNumber(at, (u << 1) ^ static_cast<unsigned long long>(v >> 63));
}

long long GetSigned(const char*& at, const char* end) {
  const unsigned long long v = GetNumber(at, end);
  return static_cast<long long>(v >> 1) ^ -static_cast<long long>(v & 1);
}

// A count read from a row, never more than most.
int GetCount(const char*& at, const char* end, int most) {
  const unsigned long long n = GetNumber(at, end);
  return n > static_cast<unsigned long long>(most) ? most : static_cast<int>(n);
}

int GetCount(StrRef& in, int most) {
  const unsigned long long n = GetNumber(in);
  return n > static_cast<unsigned long long>(most) ? most : static_cast<int>(n);
}

// As a table's text columns are emptied: the shared empty buffer is left
// untouched.
void ClearText(StrBuf* t) {
  if (t->Text() != StrBuf::nullStrBuf) t->Set("", 0);
}

// The packed form of a record: numbers as variable-length integers, a
// digest as a flag and its bytes when set, and each text as the part it
// does not share with the text before it in the row (a depot path, its
// archive and client paths differ in a few middle parts). Another type of
// column is kept in its message form behind its length.
class RecordCodec {
 public:
  explicit RecordCodec(int table) : columns(ColumnsOf(table)) {}

  void Put(const char* record, StrRef& last, StrBuf& out) const {
    // Room for the worst case is made once; the bytes go in unchecked.
    int most = 0;
    for (const Column& c : *columns) {
      if (c.kind == kOther) return PutEach(record, last, out);
      most += Most(c, record);
    }
    const int start = out.Length();
    char* const from = out.Reserve(most);
    char* at = from;
    for (const Column& c : *columns) at = PutField(at, c, record, last);
    out.SetLength(start + static_cast<int>(at - from));
  }

  // The cursor and the text before are kept in locals: the record's bytes
  // could alias anything, so fields of in and last would be stored and read
  // again for every column.
  void Get(StrRef& in, StrRef& last, char* record) const {
    const char* at = in.Text();
    const char* const end = at + in.Length();
    const char* lastText = last.Text();
    int lastLength = last.Length();
    const Column* c = columns->data();
    const Column* const stop = c + columns->size();
    for (; c < stop; ++c) {
      char* v = record + c->offset;
      switch (c->kind) {
        case kNumber: {
          const std::int32_t n = static_cast<std::int32_t>(GetSigned(at, end));
          std::memcpy(v, &n, sizeof n);
          break;
        }
        case kNumber64: {
          const long long n = GetSigned(at, end);
          std::memcpy(v, &n, sizeof n);
          break;
        }
        case kByte:
          *v = at < end ? *at++ : 0;
          break;
        case kDigest: {
          const bool set = at < end && *at;
          if (at < end) ++at;
          std::memset(v, 0, kDbvOctetSize);
          if (set && end - at >= kDbvOctetSize) {
            std::memcpy(v, at, kDbvOctetSize);
            at += kDbvOctetSize;
          }
          break;
        }
        case kText: {
          StrBuf* t = reinterpret_cast<StrBuf*>(v);
          const int n = GetCount(at, end, 1 << 30);
          if (!n) {
            ClearText(t);
            break;
          }
          const int head = GetCount(at, end, lastLength);
          const int tail = GetCount(at, end, lastLength - head);
          int middle = n - head - tail;
          if (middle < 0) middle = 0;
          if (middle > end - at) middle = static_cast<int>(end - at);
          // Alloc leaves room for the terminator. last is the key or an
          // earlier column, so it never lies in t's own buffer.
          const int whole = head + middle + tail;
          t->Clear();
          char* to = t->Alloc(whole);
          std::memcpy(to, lastText, static_cast<size_t>(head));
          std::memcpy(to + head, at, static_cast<size_t>(middle));
          std::memcpy(to + head + middle, lastText + lastLength - tail, static_cast<size_t>(tail));
          to[whole] = 0;
          at += middle;
          lastText = t->Text();
          lastLength = whole;
          break;
        }
        default: {
          const int n = GetCount(at, end, static_cast<int>(end - at));
          StrRef packed(at, n);
          c->type->UnpackVar(packed, v);
          at += n;
        }
      }
    }
    in += static_cast<int>(at - in.Text());
    last.Set(lastText, lastLength);
  }

 private:
  enum Kind { kNumber, kNumber64, kByte, kDigest, kText, kOther };
  struct Column {
    int offset;
    Kind kind;
    const DbvType* type;
  };

  // The most bytes PutField writes for the column.
  static int Most(const Column& c, const char* record) {
    switch (c.kind) {
      case kText:
        return 3 * kNumberBytes + reinterpret_cast<const StrBuf*>(record + c.offset)->Length();
      case kDigest: return 1 + kDbvOctetSize;
      default: return kNumberBytes;
    }
  }

  // The column at at (any kind but kOther); where its bytes end.
  static char* PutField(char* at, const Column& c, const char* record, StrRef& last) {
    const char* v = record + c.offset;
    switch (c.kind) {
      case kNumber: {
        std::int32_t n;
        std::memcpy(&n, v, sizeof n);
        return PutSigned(at, n);
      }
      case kNumber64: {
        long long n;
        std::memcpy(&n, v, sizeof n);
        return PutSigned(at, n);
      }
      case kByte:
        *at = *v;
        return at + 1;
      case kDigest: {
        bool set = false;
        for (int b = 0; b < kDbvOctetSize && !set; ++b) set = v[b] != 0;
        *at++ = set ? '\1' : '\0';
        if (set) {
          std::memcpy(at, v, kDbvOctetSize);
          at += kDbvOctetSize;
        }
        return at;
      }
      default: {
        // The length, the bytes shared with last at each end, the rest.
        const StrBuf& t = *reinterpret_cast<const StrBuf*>(v);
        at = PutNumber(at, static_cast<unsigned>(t.Length()));
        if (!t.Length()) return at;
        const int n = t.Length(), m = last.Length();
        int head = 0;
        while (head < n && head < m && t.Text()[head] == last.Text()[head]) ++head;
        int tail = 0;
        while (tail < n - head && tail < m - head &&
               t.Text()[n - 1 - tail] == last.Text()[m - 1 - tail])
          ++tail;
        at = PutNumber(at, static_cast<unsigned>(head));
        at = PutNumber(at, static_cast<unsigned>(tail));
        std::memcpy(at, t.Text() + head, static_cast<size_t>(n - head - tail));
        last.Set(t.Text(), n);
        return at + (n - head - tail);
      }
    }
  }

  // A table with a column of another type, kept in its message form behind
  // its length: column by column.
  void PutEach(const char* record, StrRef& last, StrBuf& out) const {
    for (const Column& c : *columns) {
      if (c.kind == kOther) {
        StrBuf packed;
        c.type->PackVar(packed, record + c.offset);
        PutNumber(out, static_cast<unsigned>(packed.Length()));
        out.Append(&packed);
        continue;
      }
      const int start = out.Length();
      char* const from = out.Reserve(Most(c, record));
      out.SetLength(start + static_cast<int>(PutField(from, c, record, last) - from));
    }
  }

  // Of every table at once, on first use: one table's columns.
  static const std::vector<Column>* ColumnsOf(int table) {
    static const std::vector<std::vector<Column>> all = [] {
      std::vector<std::vector<Column>> k(kDbTableCount);
      for (int t = 0; t < kDbTableCount; ++t) {
        const DbSchema* s = DmtTableList()[t].schema->Newest();
        for (int i = 0; i < s->Count(); ++i) {
          const DbField& f = s->GetField(i);
          k[t].push_back(Column{f.offset, KindOf(f.type), f.type});
        }
      }
      return k;
    }();
    return &all[static_cast<size_t>(table)];
  }
  // By storage: the data manager's kinds keep their base's in-memory form.
  static Kind KindOf(const DbvType* t) {
    if (dynamic_cast<const DbvTypeInt*>(t)) return kNumber;
    if (dynamic_cast<const DbvTypeInt64*>(t)) return kNumber64;
    if (dynamic_cast<const DbvTypeInt8*>(t)) return kByte;
    if (dynamic_cast<const DbvTypeOctet*>(t)) return kDigest;
    if (dynamic_cast<const DbvTypeOctets*>(t)) return kText;
    return kOther;
  }

  const std::vector<Column>* columns;
};

}  // namespace

void DmpPackedRows::Clear() {
  if (spill) spill->Clear();
  rows.clear();
  blocks.clear();
  blockUsed = blockSize = 0;
}

void DmpPackedRows::Swap(DmpPackedRows& o) {
  rows.swap(o.rows);
  blocks.swap(o.blocks);
  std::swap(blockUsed, o.blockUsed);
  std::swap(blockSize, o.blockSize);
  spill.swap(o.spill);
  got.swap(o.got);
  const Error mine = lost;
  lost = o.lost;
  o.lost = mine;
}

void DmpPackedRows::Unspill() {
  if (!spill) return;
  const std::unique_ptr<DbSpillList> from(std::move(spill));
  std::string bytes;
  for (size_t i = 0; i < from->Size(); ++i) {
    if (lost.Test() || !from->Get(i, bytes, &lost)) bytes.clear();
    Begin().Append(bytes.data(), static_cast<int>(bytes.size()));
    End();
  }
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
  if (spill) {
    spill->Append(t + kLengthBytes, n);
    return;
  }
  char* at = Room(n + kLengthBytes);
  std::memcpy(at, t, n + kLengthBytes);
  rows.push_back(at);
}

StrRef DmpPackedRows::Get(size_t i) const {
  if (spill) {
    if (lost.Test() || !spill->Get(i, got, &lost)) got.clear();
    return StrRef(got.data(), static_cast<int>(got.size()));
  }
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
  StrRef none;
  RecordCodec(table).Put(static_cast<const char*>(record), none, out);
}

void DmpPackedRows::GetRecord(int table, StrRef& in, void* record) {
  StrRef none;
  RecordCodec(table).Get(in, none, static_cast<char*>(record));
}

void DmpPackedIndex::Add(const StrPtr& key, const void* record) {
  StrBuf& p = rows.Begin();
  PutNumber(p, static_cast<unsigned>(key.Length()));
  p.Append(&key);
  // The record's paths are mostly the key's.
  StrRef last(key.Text(), key.Length());
  RecordCodec(table).Put(static_cast<const char*>(record), last, p);
  rows.End();
}

StrRef DmpPackedIndex::KeyAt(unsigned added) const {
  StrRef in = rows.Get(added);
  const int n = GetCount(in, in.Length());
  return StrRef(in.Text(), n);
}

void DmpPackedIndex::Seal(bool keepFirst) {
  order.clear();
  // Rows mostly come in key order already, each key once (a table scan, a
  // view that keeps the depot's order): one pass finds that and spares the
  // sort and the search for repeated keys. A spilled key is a copy, so the
  // one before is kept apart.
  inOrder = true;
  std::string before;
  for (size_t i = 0; i < rows.Count() && inOrder; ++i) {
    const StrRef k = KeyAt(static_cast<unsigned>(i));
    inOrder = !i || Order(StrRef(before.data(), static_cast<int>(before.size())), k) < 0;
    before.assign(k.Text(), static_cast<size_t>(k.Length()));
  }
  if (inOrder) return;
  // Out of order, the rows are sorted in memory: searched by place, a
  // spilled row would be a read of the file.
  rows.Unspill();
  order.resize(rows.Count());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<unsigned>(i);
  const auto less = [&](unsigned a, unsigned b) { return Order(KeyAt(a), KeyAt(b)) < 0; };
  if (!std::is_sorted(order.begin(), order.end(), less))
    std::stable_sort(order.begin(), order.end(), less);
  std::vector<unsigned> kept;
  kept.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const bool same =
        keepFirst ? !kept.empty() && !Order(KeyAt(kept.back()), KeyAt(order[i]))
                  : i + 1 < order.size() && !Order(KeyAt(order[i]), KeyAt(order[i + 1]));
    if (same) continue;
    kept.push_back(order[i]);
  }
  order.swap(kept);
}

void DmpPackedIndex::Get(size_t i, void* record) const {
  StrRef in = rows.Get(At(i));
  const int n = GetCount(in, in.Length());
  StrRef last(in.Text(), n);
  in += n;
  RecordCodec(table).Get(in, last, static_cast<char*>(record));
}

size_t DmpPackedIndex::Find(const StrPtr& key) const {
  size_t lo = 0, hi = Count();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (Order(Key(mid), key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < Count() && !Order(Key(lo), key) ? lo : Count();
}

int DmpPackedIndex::Compare(const StrPtr& a, const StrPtr& b) {
  const int n = a.Length() < b.Length() ? a.Length() : b.Length();
  const int c = std::memcmp(a.Text(), b.Text(), static_cast<size_t>(n));
  return c ? c : a.Length() - b.Length();
}

int DmpPackedIndex::CaseCompare(const StrPtr& a, const StrPtr& b) {
  const int n = a.Length() < b.Length() ? a.Length() : b.Length();
  // The hybrid mode folds, then tells spellings apart by their first
  // difference.
  int firstRaw = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char x = a.UText()[i], y = b.UText()[i];
    if (const int d = StrPtr::SCompareF(x, y)) return d;
    if (!firstRaw && x != y) firstRaw = x - y;
  }
  if (a.Length() != b.Length()) return a.Length() - b.Length();
  return StrPtr::caseUse == StrPtr::ST_HYBRID ? firstRaw : 0;
}
