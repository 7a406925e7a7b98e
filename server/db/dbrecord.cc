/*
 * Builds record layouts and works on records by walking the fields and handing each value, at
 * record plus offset, to its value type. AddField and AddRec lay out new space and work out
 * aligned offsets, while SetOrder, AppendField and CopyFields take over offsets from another
 * layout, so the result reads that layout's records. Compare and its relatives stop at the first
 * field that differs and apply its direction. A record must be passed to a layout whose offsets
 * fit it, and Free has to see the same fields as New did.
 */
#include "server/db/dbrecord.h"

#include <cstring>
#include <new>

#include "server/db/dbdebug.h"
#include "server/db/dbfatal.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

namespace {

void TooManyFields() { DbFatal(StrRef("Too many fields!")); }

inline int Max(int a, int b) { return a > b ? a : b; }

const char* NameOr(const char* name) { return name ? name : "(null)"; }

}  // namespace

DbRecord::DbRecord() : capacity(0), count(0), fields(nullptr), size(0), alignMask(0) {}

DbRecord::~DbRecord() {
  // Capacity 0 marks an array this layout does not own.
  if (capacity) delete[] fields;
}

// The first growth makes room for all 64 fields at once, so an owned array never moves and
// pointers from Field stay good. Needing more than that ends the process.
void DbRecord::Grow(int n) {
  if (capacity >= count + n) return;
  if (capacity == kDbMaxFields || count + n > kDbMaxFields) TooManyFields();
  // A borrowed array keeps its entries in the owned one.
  DbField* owned = new DbField[kDbMaxFields];
  if (count) std::memcpy(owned, fields, sizeof(DbField) * count);
  fields = owned;
  capacity = kDbMaxFields;
}

void DbRecord::AddField(const DbField& f) {
  Grow(1);
  DbField& g = fields[count++];
  g = f;
  int mask = f.type->AlignMask();
  // Rounds up to the field's alignment; the mask is the alignment less one. With size 5 and mask 3
  // the offset is 8, and a width of 4 makes the size 12.
  g.offset = static_cast<std::int16_t>((size + mask) & ~mask);
  g.newestOffset = g.offset;
  size = g.offset + f.type->width;
  alignMask = Max(alignMask, mask);
}

void DbRecord::AddField(const char* name, const DbvType* type, int direction) {
  DbField f = {name, type, direction, 0, 0};
  AddField(f);
}

// The first field of that name wins and unnamed ones are passed over. An unknown name ends the
// process, so callers use the result without a null test.
DbField* DbRecord::Field(const char* name) const {
  for (int i = 0; i < count; ++i)
    if (fields[i].name && !std::strcmp(fields[i].name, name)) return &fields[i];
  StrBuf msg;
  msg << "Bad type attr " << name << "!";
  DbFatal(msg);
}

void DbRecord::CheckSize(int expected, const char* trace) const {
  if (DbDebugLevel() > 2) DbDebugPrintf("\ttotal %d check\n", RecordSize());
  if (RecordSize() == expected) return;
  StrBuf msg;
  msg << "DbRecord " << trace << " size " << expected << " vs " << RecordSize() << "!";
  DbFatal(msg);
}

// The spec is a comma-separated list such as "a,b=d": a keeps the direction it has in the layout,
// b becomes descending. The layout must be another object, since the fields of this one are
// cleared first.
void DbRecord::SetOrder(const DbRecord& layout, const char* spec) {
  ClearFields();
  bool trace = DbDebugLevel() > 2;
  if (trace) DbDebugPrintf("SetOrder:\n");
  const char* p = spec;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    // An empty part ends the list: "a,,b" gives a alone, and an empty spec gives no fields.
    if (end == p) break;
    const char* eq = static_cast<const char*>(std::memchr(p, '=', end - p));
    StrBuf name;
    name.Set(p, static_cast<int>((eq ? eq : end) - p));
    DbField f = *layout.Field(name.Text());
    // Only the first letter after the sign counts; other letters leave the direction as it was.
    if (eq && eq + 1 < end) {
      if (eq[1] == 'd') f.direction = -1;
      if (eq[1] == 'a') f.direction = 1;
    }
    AppendField(f);
    if (trace)
      DbDebugPrintf("\t%s %d + %d (%s)\n", f.name, f.offset, f.type->width,
                    f.direction == -1 ? "down" : "up");
    if (!*end) break;
    p = end + 1;
  }
}

void DbRecord::AppendField(const DbField& f) {
  Grow(1);
  fields[count++] = f;
}

void DbRecord::ClearFields() {
  count = 0;
  size = 0;
  alignMask = 0;
}

void DbRecord::AddRec(const DbRecord& layout) {
  int m = layout.alignMask;
  int base = (size + m) & ~m;
  // Offsets are taken relative to the first field, so a layout that does not start at 0 can be
  // added too. With size 6 and mask 3 the base is 8, and fields at 0 and 4 land at 8 and 12.
  int first = layout.count ? layout.fields[0].offset : 0;
  Grow(layout.count);
  for (int i = 0; i < layout.count; ++i) {
    DbField g = layout.fields[i];
    g.offset = static_cast<std::int16_t>(base + (g.offset - first));
    g.newestOffset = g.offset;
    fields[count++] = g;
  }
  // Rounded up so that a further record of this layout would start aligned.
  size = (base + layout.size + m) & ~m;
  alignMask = Max(alignMask, m);
  if (DbDebugLevel() > 2) DbDebugPrintf("\ttotal %d addRec\n", size);
}

void DbRecord::CopyFields(const DbRecord& layout) {
  Grow(layout.count);
  for (int i = 0; i < layout.count; ++i) fields[count++] = layout.fields[i];
  // Only the size and alignment are added up; the copied entries keep the offsets of their own
  // layout.
  size += layout.size;
  alignMask = Max(alignMask, layout.alignMask);
}

// Fields are matched by name, so each name in the given layout must exist here or the process
// ends.
void DbRecord::SetDirections(const DbRecord& layout) {
  for (int i = 0; i < layout.count; ++i)
    Field(layout.fields[i].name)->direction = layout.fields[i].direction;
}

void DbRecord::DumpLayout(const char* title) const {
  DbDebugPrintf("DbRecord %s size %d\n", title, RecordSize());
  for (int i = 0; i < count; ++i) {
    const DbField& f = fields[i];
    DbDebugPrintf("\t%d: \t%s %d + %d %c\n", i, NameOr(f.name), f.offset, f.type->width,
                  f.direction <= 0 ? '<' : '>');
  }
}

char* DbRecord::New() const {
  int n = RecordSize();
  // At least one byte is asked for, even for a layout without fields.
  char* rec = static_cast<char*>(::operator new(n > 0 ? n : 1));
  for (int i = 0; i < count; ++i) fields[i].type->Init(rec + fields[i].offset);
  return rec;
}

void DbRecord::Free(char* rec) const {
  if (!rec) return;
  for (int i = 0; i < count; ++i) fields[i].type->Destroy(rec + fields[i].offset);
  ::operator delete(rec);
}

// Makes the record that sorts first in this layout's order: with a ascending and b descending it
// holds the lowest a and the highest b.
void DbRecord::Reset(char* rec) const {
  for (int i = 0; i < count; ++i) {
    const DbField& f = fields[i];
    if (f.direction < 0)
      f.type->SetMax(rec + f.offset);
    else
      f.type->SetMin(rec + f.offset);
  }
}

char* DbRecord::Copy(char* target, const char* source) const {
  if (DbDebugLevel() > 3) DbDebugPrintf("CopyRecord:\n");
  for (int i = 0; i < count; ++i)
    fields[i].type->Copy(target + fields[i].offset, source + fields[i].offset);
  return target;
}

char* DbRecord::Copy(char* target, const char* source, const DbRecord& sourceLayout) const {
  if (DbDebugLevel() > 3) DbDebugPrintf("CopyRecord:\n");
  // Fields pair by position, not by name, up to the shorter list: from 3 source fields into 5, the
  // last 2 of the target stay as they are.
  for (int i = 0; i < count && i < sourceLayout.count; ++i)
    fields[i].type->Copy(target + fields[i].offset, source + sourceLayout.fields[i].offset);
  return target;
}

namespace {

// Turns a comparison into a test in which 0 means passed. Kind 2 passes only when a is above b: 8
// against 7 gives 0, while 7 against 7 gives -1. Kind 5 refuses equal values alone.
int ApplyKind(int kind, int r) {
  switch (kind) {
    case 1: return r < 0 ? -1 : 0;   // g
    case 2: return r <= 0 ? -1 : 0;  // G
    case 3: return r > 0 ? 1 : 0;    // l
    case 4: return r >= 0 ? 1 : 0;   // L
    case 5: return r == 0 ? 1 : 0;   // !
    default: return r;
  }
}

}  // namespace

// Fields pair by position, and those beyond the shorter layout are not looked at, so 0 means equal
// in the shared ones.
int DbRecord::Compare(const char* a, const char* b, const DbRecord& bLayout, const int* kinds,
                      int natural) const {
  bool trace = DbDebugLevel() > 5;
  if (trace) DbDebugPrintf("DbRecord::Compare()\n");
  for (int i = 0; i < count && i < bLayout.count; ++i) {
    const DbField& fa = fields[i];
    const DbField& fb = bLayout.fields[i];
    const char* va = a + fa.offset;
    const char* vb = b + fb.offset;
    int r = natural && fa.type->IsString() ? fa.type->NCompare(va, vb) : fa.type->Compare(va, vb);
    int kind = kinds ? kinds[i] : 0;
    if (kinds) r = ApplyKind(kind, r);
    if (trace)
      DbDebugPrintf("\t%d cmp(%d) %s %d + %d (%d) %s %d + %d (%d) = %d\n", i, kind,
                    NameOr(fa.name), fa.offset, fa.type->width, fa.direction, NameOr(fb.name),
                    fb.offset, fb.type->width, fb.direction, r);
    // The direction comes from b's layout, not from this one: a result of 1 on a descending field
    // returns -1.
    if (r) return r * fb.direction;
  }
  return 0;
}

// Both records have this layout; the value type decides what a left comparison means, and a
// descending field turns its result round.
int DbRecord::LeftCompare(const char* a, const char* b) const {
  bool trace = DbDebugLevel() > 5;
  if (trace) DbDebugPrintf("DbRecord::LeftCompare()\n");
  for (int i = 0; i < count; ++i) {
    const DbField& f = fields[i];
    int r = f.type->LeftCompare(a + f.offset, b + f.offset);
    if (trace)
      DbDebugPrintf("\t%d subcmp %s %d + %d (%d) = %d\n", i, NameOr(f.name), f.offset,
                    f.type->width, f.direction, r);
    if (r) return r * f.direction;
  }
  return 0;
}

int DbRecord::PrefixCompare(const char* a, const char* b) const {
  for (int i = 0; i < count; ++i) {
    const DbField& f = fields[i];
    int r = f.type->PrefixCompare(a + f.offset, b + f.offset);
    if (r) return r * f.direction;
  }
  return 0;
}

void DbRecord::Pack(const char* rec, int from, int to, StrBuf& buf) const {
  // The range excludes to and is cut to the fields there are: with 4 fields, -1 to 9 packs fields
  // 0 to 3.
  if (to > count) to = count;
  for (int i = from < 0 ? 0 : from; i < to; ++i)
    fields[i].type->Pack(rec + fields[i].offset, buf);
}

void DbRecord::Dump(const char* rec) const {
  DbJournalDebug j;
  // Errors stay in here, so a debug dump cannot fail the work around it.
  Error e;
  for (int i = 0; i < count; ++i) j.PutField(&fields[i], rec + fields[i].offset, &e);
  j.EndRecord(&e);
  j.Flush(&e);
}
