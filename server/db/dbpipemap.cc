/*
 * Filters, translates and groups rows by matching their paths against a mapping. The scan stage
 * turns the mapping into sorted strings and walks them alongside the ordered input, repositioning
 * over gaps; its matches are only candidates, which a check stage tests against the full mapping.
 * The group stage chains these two, loading them with a mapping rebuilt for each group of lines.
 */
#include "server/db/dbpipemap.h"

#include <cstring>

#include "server/db/dbdebug.h"
#include "server/db/dbvtype.h"
#include "support/error.h"
#include "support/msgdb.h"

StrBuf* DbPipeMap::PathOf(const DbField* f, char* record) const {
  return f->type->GetStr(record + f->offset);
}

// The mapping is blamed when it has no maps at all, or when the input delivered more than `wanted`
// rows and this stage did not. With wanted 0, no rows out and 5 rows in, its reason is returned;
// with 0 rows in, the question goes to the base class.
const ErrorId* DbPipeMap::EmptyReason(int wanted) {
  if (map && wanted >= rows && map->emptyReason && (!map->hasMaps || input->Rows() > wanted))
    return map->emptyReason;
  return DbPipeThru::EmptyReason(wanted);
}

// --- DbPipeMapScan ---

namespace {

enum Action { Take, Pos, Read, Cmp, Which, End };

struct ScanState {
  const char* name;
  Action action;
  int next;
  int alternative;
};

// `next` is the usual successor; `alternative` is taken when strings or input run out, on a match,
// or when WHICH finds the string sorting after the row. States 2 to 4 read rows until one passes
// the current string. States 5 to 7 then try later strings against that same row without reading
// again, and go back to POSITION once a string lies beyond it.
const ScanState kScan[9] = {
    {"FILL", Take, 1, 8},    {"POSITION", Pos, 2, 2}, {"FETCH", Read, 3, 0},
    {"COMPARE", Cmp, 4, 2},  {"WHICH", Which, 5, 2},  {"REFILL", Take, 6, 8},
    {"COMPARE", Cmp, 7, 2},  {"WHICH", Which, 5, 1},  {"EMPTY", End, 8, 8},
};

constexpr int kFetch = 2;
constexpr int kEmpty = 8;

}  // namespace

DbPipeMapScan::DbPipeMapScan(DbPipe* in, const char* path, MapTable* m, MapTableT d)
    : DbPipeMap(in, nullptr, d),
      pathField(in->layout->Field(path)),
      positionRecord(in->layout->New()),
      subDirRecord(in->layout->New()),
      strings(nullptr),
      currentSubDirs(0),
      index(-1),
      state(kEmpty),
      lastCompare(0) {
  layout->Reset(positionRecord);
  layout->Reset(subDirRecord);
  keys.SetOrder(*layout, path);
  if (m) SetMap(m);
}

DbPipeMapScan::~DbPipeMapScan() {
  layout->Free(positionRecord);
  layout->Free(subDirRecord);
  delete strings;
}

void DbPipeMapScan::SetMap(MapTable* m) {
  map = m;
  delete strings;
  strings = new MapStrings;
  map->Strings(direction, *strings);
  // Restarting at FILL reloads `current` before use, since the strings it was taken from have just
  // been deleted.
  state = 0;
  index = -1;
  if (tag) {
    map->Dump(tag);
    strings->Dump();
  }
}

bool DbPipeMapScan::TakeString(int i) {
  index = i;
  if (index >= strings->Count()) return false;
  strings->Get(index, current, currentSubDirs);
  PathOf(pathField, positionRecord)->Set(current);
  return true;
}

int DbPipeMapScan::Fetch(char* r, Error* e) {
  for (;;) {
    if (e->GetSeverity() > E_INFO) return 0;
    int s = state;
    if (tag) DbDebugPrintf("%s MapScan %s\n", tag, kScan[s].name);
    state = kScan[s].next;
    switch (kScan[s].action) {
      case Take:
        if (!strings || !TakeString(index + 1)) {
          state = kScan[s].alternative;
          return 0;
        }
        break;
      case Pos:
        if (tag) DbDebugPrintf("%s pos: %s\n", tag, current.Text());
        input->Position(positionRecord);
        break;
      case Read:
        // The end of the input ends only this string's range; FILL takes the next string and
        // positions again.
        if (!input->Fetch(r, e)) {
          state = kScan[s].alternative;
          break;
        }
        if (tag) DbDebugPrintf("%s get: %s\n", tag, PathOf(pathField, r)->Text());
        break;
      case Cmp: {
        lastCompare = keys.LeftCompare(positionRecord, r);
        if (lastCompare) break;
        state = kScan[s].alternative;
        StrBuf* path = PathOf(pathField, r);
        const char* below = path->Length() > current.Length()
                                ? std::strchr(path->Text() + current.Length(), '/')
                                : nullptr;
        if (!currentSubDirs && below) {
          // Nothing deeper can match: skip the rest of that directory.
          layout->Copy(subDirRecord, r);
          StrBuf* sub = PathOf(pathField, subDirRecord);
          int cut = static_cast<int>(below - path->Text());
          sub->Set(path->Text(), cut);
          // '0' is the character right after '/', so this key sorts past everything in the
          // directory. For string //a/b and row //a/bc/d it is //a/bc0. The row in hand is still
          // returned.
          sub->Append("0");
          if (tag) DbDebugPrintf("%s subDirPos: %s\n", tag, sub->Text());
          input->Position(subDirRecord);
        }
        ++rows;
        if (tag) DbDebugPrintf("%s ret: %s\n", tag, path->Text());
        return 1;
      }
      case Which:
        if (lastCompare > 0) state = kScan[s].alternative;
        break;
      case End:
        return 0;
    }
  }
}

// Finds the first string whose range does not end before the key. With strings //a/ and //c/, key
// //a/m lies inside the first and is used as it is, while //b/x falls between them and the input
// goes to //c/. Fetch resumes at FETCH because POSITION would move the input back to the string's
// start.
void DbPipeMapScan::Position(const char* key) {
  if (!strings) return;
  const StrPtr* keyPath = pathField->type->GetStr(const_cast<char*>(key) + pathField->offset);
  const DbvType* type = pathField->type;
  char* keyRec = positionRecord;
  for (int i = 0; i < strings->Count(); ++i) {
    TakeString(i);
    // positionRecord now holds the string; compare over the shorter length.
    int c;
    bool keyLonger = keyPath->Length() >= current.Length();
    if (keyLonger)
      c = -type->LeftCompare(keyRec + pathField->offset, key + pathField->offset);
    else
      c = type->LeftCompare(key + pathField->offset, keyRec + pathField->offset);
    if (c > 0) continue;
    bool inside = c == 0 && keyLonger;
    if (tag)
      DbDebugPrintf("%s pos: %s -> %s\n", tag, keyPath->Text(),
                    inside ? keyPath->Text() : current.Text());
    input->Position(inside ? key : positionRecord);
    state = kFetch;
    return;
  }
  state = kEmpty;
}

// --- DbPipeMapCheck ---

DbPipeMapCheck::DbPipeMapCheck(DbPipe* in, const char* path, MapTable* m, MapTableT d)
    : DbPipeMap(in, m, d), allowance(0), threshold(-1), pathField(in->layout->Field(path)) {}

int DbPipeMapCheck::Fetch(char* r, Error* e) {
  if (!map) return 0;
  while (input->Fetch(r, e)) {
    if (map->Check(direction, *PathOf(pathField, r))) {
      ++rows;
      return 1;
    }
    // With the default threshold of -1 the first test fails and the allowance is never touched.
    // With threshold 10 and allowance 2, the third rejection before 10 accepted rows raises the
    // error, which DbPipeJoin::Fetch answers by going on with its first side alone.
    if (rows < threshold && --allowance < 0) {
      e->Set(MsgDb::MapCheckFail);
      return 0;
    }
  }
  return 0;
}

// --- DbPipeMapTrans ---

DbPipeMapTrans::DbPipeMapTrans(DbPipe* in, const char* src, MapTable* m, MapTableT d,
                               const char* tgt, const char* slotName)
    : DbPipeMap(in, m, d), source(nullptr), target(nullptr), slot(nullptr) {
  // The input's columns come first, so the input can fill the caller's wider record directly. The
  // target is a renamed copy of the source column and so has its type.
  own.CopyFields(*in->layout);
  DbField t = *in->layout->Field(src);
  t.name = tgt;
  own.AddField(t);
  if (slotName) own.AddField(slotName, DbvTypeIntR::Instance(), 1);
  source = own.Field(src);
  target = own.Field(tgt);
  if (slotName) slot = own.Field(slotName);
  layout = &own;
}

int DbPipeMapTrans::Fetch(char* r, Error* e) {
  if (!map) return 0;
  while (input->Fetch(r, e)) {
    MapItem* m = map->Translate(direction, *PathOf(source, r), *PathOf(target, r));
    if (!m) continue;
    if (slot) slot->type->SetInt(r + slot->offset, map->GetSlot(m));
    ++rows;
    return 1;
  }
  return 0;
}

// --- DbPipeMapSets ---

DbPipeMapSets::DbPipeMapSets(DbPipe* lines, DbPipe* scanned, const char* groupSpec,
                             const char* line, const char* flag, const char* path)
    : DbPipeThru(lines),
      valid(0),
      current(lines->layout->New()),
      scannedRow(scanned->layout->New()),
      scannedLayout(scanned->layout),
      lineField(lines->layout->Field(line)),
      flagField(lines->layout->Field(flag)),
      scan(new DbPipeMapScan(scanned, path, nullptr, LHS)),
      check(new DbPipeMapCheck(scan, path, nullptr, LHS)) {
  group.SetOrder(*layout, *layout, groupSpec);
}

DbPipeMapSets::~DbPipeMapSets() {
  layout->Free(current);
  scannedLayout->Free(scannedRow);
  // Deletes the scan too, as the check's input, and with it the scanned pipe.
  delete check;
}

int DbPipeMapSets::Fetch(char* r, Error* e) {
  for (;;) {
    if (!valid) valid = input->Fetch(current, e);
    if (!valid) return 0;
    // Keeps the group's first row for the caller and for the group comparison, as `current` is
    // overwritten by the read-ahead. When the loop ends, `current` holds the next group's first
    // row for the next pass or call.
    layout->Copy(r, current);
    map.Clear();
    do {
      int f = flagField->type->GetInt(current + flagField->offset);
      map.Insert(*lineField->type->GetStr(current + lineField->offset), StrRef(""),
                 f >= MapFlagMap && f <= MapFlagHavemap ? static_cast<MapFlag>(f) : MapFlagMap);
      valid = input->Fetch(current, e);
    } while (valid && group.Compare(current, r) == 0);
    if (e->Test()) return 0;
    // Has to follow the inserts, since SetMap derives the scan strings from the mapping as it then
    // stands.
    scan->SetMap(&map);
    check->SetMap(&map);
    if (check->Fetch(scannedRow, e)) {
      ++rows;
      return 1;
    }
    if (e->Test() || !valid) return 0;
  }
}
