/*
 * Moves table rows between one version's layout and records of the newest layout, and compares
 * packed keys in place. The constructor pairs an older version's fields with the newest ones by
 * name; reading then runs Route, a Source lookup per field and FinishRead, while writing runs
 * PrepareWrite, the same lookups and FinishWrite. A field the newest layout lacks lives in a
 * scratch record, which the converters can reach.
 */
#include "server/db/dbschema.h"

#include <cstring>

#include "server/db/dbdebug.h"
#include "server/db/dbjournal.h"
#include "server/db/dbvtype.h"
#include "support/error.h"

namespace {

// All names of a table share their two-letter prefix: the third character
// tells most of them apart.
bool SameName(const char* a, const char* b) {
  if (!a || !b) return false;
  // The third characters are compared only once both names are known to have two, so the test does
  // not read past a terminator.
  if (a[0] && a[1] && b[0] && b[1] && a[2] != b[2]) return false;
  return !std::strcmp(a, b);
}

}  // namespace

DbSchema::DbSchema(int n, int vers, int lev, const DbField* f, DbSchema* newestVersion,
                   DbSchema* olderVersion, DbConvert u, DbConvert d)
    : version(vers),
      level(lev),
      older(olderVersion),
      missing(0),
      up(u),
      down(d),
      newest(newestVersion),
      absent(0) {
  for (int i = 0; i < n; ++i) AddField(f[i]);
  if (newest) {
    std::uint64_t matched = 0;
    for (int i = 0; i < count; ++i) {
      // A field without a partner keeps -1, which makes Source take it from the scratch record.
      // With fields a, b, x here against a, b, c in the newest, x stays at -1, missing becomes 1
      // and absent becomes 4 (bit 2, for c).
      fields[i].newestOffset = -1;
      for (int j = 0; j < newest->count; ++j) {
        if (SameName(fields[i].name, newest->fields[j].name)) {
          fields[i].newestOffset = newest->fields[j].offset;
          matched |= std::uint64_t(1) << j;
          break;
        }
      }
      if (fields[i].newestOffset < 0) ++missing;
    }
    for (int j = 0; j < newest->count; ++j)
      if (!(matched >> j & 1)) absent |= std::uint64_t(1) << j;
  }
  size = RecordSize();
  if (DbDebugLevel() > 2) DumpLayout("SetOffsets");
}

// Looks only from this version toward older ones, so call it on the newest to search them all.
// Null means that no version matches.
DbSchema* DbSchema::FindVersion(int v) {
  for (DbSchema* s = this; s; s = s->older)
    if (s->version == v) return s;
  return nullptr;
}

// The first version whose level is not above l. With levels 30, 20, 10 down the chain, 25 gives
// the second; 5 matches none and gives the schema it was called on, not null.
DbSchema* DbSchema::FindLevel(int l) {
  for (DbSchema* s = this; s; s = s->older)
    if (s->level <= l) return s;
  return this;
}

void DbSchema::Route(char* record, char** scratch) {
  *scratch = nullptr;
  if (!newest) return;
  static const StrRef empty("");
  // Fields this version lacks are parsed from empty text; otherwise a reused record would keep the
  // values of an earlier row.
  for (int j = 0; j < newest->count; ++j) {
    if (!(absent >> j & 1)) continue;
    const DbField& nf = newest->fields[j];
    nf.type->Parse(empty, record + nf.offset);
  }
  if (missing) *scratch = New();
}

char* DbSchema::Source(const DbField& f, const char* record, const char* scratch) const {
  return const_cast<char*>(f.newestOffset < 0 ? scratch + f.offset : record + f.newestOffset);
}

void DbSchema::FinishRead(char* record, char* scratch) {
  if (up) up(record, scratch);
  if (scratch) Free(scratch);
}

// The packed bytes must begin at field from, as nothing is skipped to reach it. Each type tells
// how many bytes it used, so the fields have to be read in order.
void DbSchema::Unpack(const char* packed, int from, int to, char* record) {
  char* scratch;
  Route(record, &scratch);
  if (to > count) to = count;
  const char* p = packed;
  for (int i = from < 0 ? 0 : from; i < to; ++i)
    p += fields[i].type->Unpack(p, Source(fields[i], record, scratch));
  FinishRead(record, scratch);
}

void DbSchema::Get(StrRef& in, char* record) {
  char* scratch;
  Route(record, &scratch);
  for (int i = 0; i < count; ++i) fields[i].type->UnpackVar(in, Source(fields[i], record, scratch));
  FinishRead(record, scratch);
}

bool DbSchema::ReadJournal(char* record, DbJournal* journal, Error* e) {
  char* scratch;
  Route(record, &scratch);
  for (int i = 0; i < count; ++i) {
    if (!journal->GetField(&fields[i], Source(fields[i], record, scratch), e)) {
      // The up converter is not run on a row read halfway; the record stays partly filled.
      if (scratch) Free(scratch);
      return false;
    }
  }
  FinishRead(record, scratch);
  return true;
}

// The down converter rewrites values this version encodes differently; it
// works on a copy so the caller's row stays as it was.
const char* DbSchema::PrepareWrite(const char* record, char** copy, char** scratch) {
  *copy = nullptr;
  *scratch = nullptr;
  if (!newest) return record;
  if (missing) {
    *scratch = New();
    Reset(*scratch);
  }
  if (!down) return record;
  *copy = newest->New();
  newest->Copy(*copy, record);
  down(*copy, *scratch);
  return *copy;
}

void DbSchema::FinishWrite(char* copy, char* scratch) {
  // Each record goes back to the layout that made it: the copy to the newest, the scratch to this
  // one.
  if (copy) newest->Free(copy);
  if (scratch) Free(scratch);
}

void DbSchema::Put(const char* record, StrBuf& buf) {
  char *copy, *scratch;
  const char* src = PrepareWrite(record, &copy, &scratch);
  for (int i = 0; i < count; ++i) fields[i].type->PackVar(buf, Source(fields[i], src, scratch));
  FinishWrite(copy, scratch);
}

void DbSchema::WriteJournal(const char* record, DbJournal* journal, Error* e) {
  char *copy, *scratch;
  const char* src = PrepareWrite(record, &copy, &scratch);
  for (int i = 0; i < count; ++i) journal->PutField(&fields[i], Source(fields[i], src, scratch), e);
  FinishWrite(copy, scratch);
}

DbRecordDb::DbRecordDb(DbSchema* s, int rowSize, const char* keySpec) : schema(s), spec(keySpec) {
  SetOrder(*s, keySpec);
  s->CheckSize(rowSize, keySpec);
  for (int i = 0; i < count; ++i) {
    skip[i] = 0;
    for (int j = 0; j < s->Count(); ++j)
      if (s->GetField(j).offset < fields[i].offset) ++skip[i];
  }
}

int DbRecordDb::Compare(const char* a, size_t lengthA, const char* b, size_t lengthB) const {
  bool trace = DbDebugLevel() > 5;
  if (trace) DbDebugPrintf("DbRecordDb::Compare()\n");
  // Key fields usually follow row order, so the walk resumes where the
  // previous field left it.
  const char* pa = a;
  const char* pb = b;
  int at = 0;
  for (int i = 0; i < count; ++i) {
    // A key field packed earlier than the last one restarts the walk. For row fields a, b, c and
    // key order c, a, skip is 2 then 0, so the second field is looked for from the start again.
    if (skip[i] < at) {
      pa = a;
      pb = b;
      at = 0;
    }
    for (; at < skip[i]; ++at) {
      const DbvType* t = schema->GetField(at).type;
      pa += t->PackedSize(pa);
      pb += t->PackedSize(pb);
    }
    const DbField& f = fields[i];
    size_t usedA = static_cast<size_t>(pa - a), usedB = static_cast<size_t>(pb - b);
    // The remaining length is floored at 0: an unknown length, passed as 0, would otherwise wrap
    // around in the unsigned subtraction.
    int r = f.type->ComparePackedWithin(pa, lengthA > usedA ? lengthA - usedA : 0, pb,
                                        lengthB > usedB ? lengthB - usedB : 0);
    if (trace)
      DbDebugPrintf("\tcmp %d %s %d + %d (%d) = %d\n", i, f.name, f.offset, f.type->width,
                    f.direction, r);
    if (r) return r * f.direction;
  }
  return 0;
}
