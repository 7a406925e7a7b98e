/*
 * Joins two key-ordered inputs by interpreting a row of step codes. Fetch runs steps from the
 * saved position: scan and probe steps load a row from one side, Compare jumps to an entry point
 * by key order or by which side has ended, and a Return step hands out a row, leaving the position
 * ready for the next call. Position, Probe and Release forward to the inputs and choose the entry
 * where the next Fetch resumes.
 */
#include "server/db/dbpipejoin.h"

#include "server/db/dbdebug.h"
#include "server/db/dbfatal.h"
#include "server/db/dbkeymatch.h"
#include "server/db/dbvtype.h"
#include "support/error.h"
#include "support/msgdb.h"

namespace {

enum Step { Probe1, Probe2, Probe2x, Scan1, Scan2, Check1, Compare, Return1, Return2, Return12, Done };
const char* const kStepName[] = {"Probe1", "Probe2", "Probe2x", "Scan1", "Scan2", "Check1",
                                 "Compare", "Return1", "Return2", "Return12", "Done"};
// Same order as the Kind enum and the rows of kKinds.
const char* const kKindName[] = {"Subst", "Subst2", "Subst2a", "Subst3", "Subst4",
                                 "Probe", "Unsorted", "Full", "Lookup", "Left"};

// Entry points: words of a program row.
enum { EStart = 2, EPosition = 6, EBothEnded = 10, EFirstEnded = 11, ESecondEnded = 14,
       EBelow = 19, EAbove = 24, EEqual = 28, kRowWords = 33 };

// Each run of steps ends in Compare, which sets a new position, or in Done, so control does not
// run into the next entry. Subst with first keys 1, 3 and second keys 1, 1, 3: EStart loads 1 and
// 1, EEqual returns the pair and Scan2 brings the other 1, returned too. Scan2 then brings 3, so
// EBelow scans the first side to 3, probes the second and returns that pair.
#define D Done
#define C Compare
// Rows: name slot (unused), output, then the entries padded with Done.
const int kKinds[10][kRowWords] = {
    // Subst
    {0, 2, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, D, D, D, D, D,
     Scan1, Probe2, C, D, D, Scan2, C, D, D, Return12, Scan2, C, D, D},
    // Subst2
    {0, 2, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, Scan1, Probe2, C, D, D,
     Scan1, Probe2, C, D, D, Probe2, C, D, D, Return12, Scan2, C, D, D},
    // Subst2a
    {0, 2, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, D, D, D, D, D,
     Probe1, C, D, D, D, Scan2, C, D, D, Return12, Scan2, C, D, D},
    // Subst3
    {0, 2, Scan2, Probe1, C, D, Scan1, Probe2, C, D, D, D, D, D, D, D, D, D, D,
     Scan1, Probe2, C, D, D, Probe2, C, D, D, Return12, Scan2, C, D, D},
    // Subst4
    {0, 2, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, Scan1, Probe2, C, D, D,
     Scan1, Probe2, C, D, D, Scan1, Probe2, C, D, Return12, Scan2, C, D, D},
    // Probe
    {0, 3, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, Return1, Scan1, C, D, D,
     Return1, Scan1, C, D, D, Probe2, C, D, D, Return12, Scan1, Probe2, C, D},
    // Unsorted
    {0, 3, Scan1, Check1, Probe2, C, Scan1, Check1, Probe2, C, D, D, D, D,
     Return1, Scan1, Check1, Probe2x, C, Return1, Scan1, Check1, Probe2x, C,
     Probe2, C, D, D, Return12, Scan1, Check1, Probe2, C},
    // Full
    {0, 3, Scan1, Scan2, C, D, D, D, D, D, D, Return2, Scan2, C, Return1, Scan1, C, D, D,
     Return1, Scan1, C, D, D, Return2, Scan2, C, D, Return12, Scan1, Scan2, C, D},
    // Lookup
    {0, 1, Scan1, Probe2, C, D, Scan1, Probe2, C, D, D, D, D, D, D, D, D, D, D,
     Probe1, C, D, D, D, Probe2, C, D, D, Return12, Scan1, C, D, D},
    // Left
    {0, 1, Scan1, C, D, D, Scan1, C, D, D, D, D, D, D, Return1, Scan1, C, D, D,
     D, D, D, D, D, D, D, D, D, D, D, D, D, D},
};
#undef C
#undef D

bool IsMapCheck(const Error& e) {
  const ErrorId* id = e.GetId(0);
  return id && id->SubCode() == MsgDb::MapCheckFail.SubCode() &&
         id->UniqueCode() == MsgDb::MapCheckFail.UniqueCode();
}

}  // namespace

DbPipeJoin::DbPipeJoin(DbPipe* f, DbPipe* s, const char* keySpec, int k)
    : reasonSource(f),
      kind(kKinds[k < 0 || k > 9 ? Left : k]),
      step(EStart),
      which(3),
      firstValid(1),
      secondValid(1),
      first(f),
      second(s),
      secondOffset(0),
      outOfOrder(0),
      previous(nullptr),
      match(new DbKeyMatch),
      extra(nullptr),
      join1(nullptr),
      join2(nullptr),
      joinOut(nullptr),
      combined(nullptr) {
  match->SetOrder(*f->layout, *s->layout, keySpec);
  scratch1 = f->layout->New();
  scratch2 = s->layout->New();
  if (kind == kKinds[Unsorted]) previous = f->layout->New();
  if (kind[1] == 1) {
    layout = f->layout;
  } else if (kind[1] == 2) {
    layout = s->layout;
  } else {
    combined = new DbRecord;
    combined->CopyFields(*f->layout);
    combined->AddRec(*s->layout);
    // The shift lets the second layout's own offsets address its part of the combined row: a first
    // column at 8 there and at 40 in the combined row gives 32. An empty second layout has no
    // column 0 to measure from.
    if (s->layout->Count())
      secondOffset = combined->GetField(f->layout->Count()).offset - s->layout->GetField(0).offset;
    layout = combined;
  }
}

DbPipeJoin::~DbPipeJoin() {
  // The scratch rows are freed through layouts reached from the inputs, so this must precede
  // deleting the inputs.
  first->layout->Free(scratch1);
  second->layout->Free(scratch2);
  if (previous) first->layout->Free(previous);
  delete match;
  delete extra;
  delete first;
  delete second;
  delete combined;
}

// The match lists the first side's key columns and Right() their partners. Other columns of the
// target are left alone, hence the Reset before each call in Fetch.
void DbPipeJoin::CopyKeys(bool toSecond, const char* from, char* to) {
  const DbRecord& right = match->Right();
  for (int i = 0; i < match->Pairs(); ++i) {
    const DbField& l = match->GetField(i);
    const DbField& r = right.GetField(i);
    if (toSecond)
      r.type->Copy(to + r.offset, from + l.offset);
    else
      l.type->Copy(to + l.offset, from + r.offset);
  }
}

void DbPipeJoin::Read(int side, char* buf1, char* buf2, Error* e) {
  DbPipe* in = side == 1 ? first : second;
  char* buf = side == 1 ? buf1 : buf2;
  int got = in->Fetch(buf, e);
  (side == 1 ? firstValid : secondValid) = got;
  if (tag) {
    if (got) {
      DbDebugPrintf("%s S%d get: ", tag, side);
      in->layout->Dump(buf);
    } else {
      DbDebugPrintf("%s S%d end\n", tag, side);
    }
  }
}

int DbPipeJoin::Fetch(char* record, Error* e) {
  // Rows are read straight into the caller's record, and a row still waiting to be compared can
  // live there between calls, so the caller must pass the same record, unchanged, throughout a
  // pass.
  char* r1 = kind[1] == 2 ? scratch1 : record;
  char* r2 = kind[1] == 1 ? scratch2 : kind[1] == 2 ? record : record + secondOffset;
  for (;;) {
    // Tested after the map check handling at the loop's end, so that failure has already been
    // cleared by now.
    if (e->GetSeverity() > E_INFO) return 0;
    int s = kind[step++];
    if (tag) DbDebugPrintf("%s %s %s\n", tag, kKindName[(kind - kKinds[0]) / kRowWords], kStepName[s]);
    switch (s) {
      case Probe1:
        if (!secondValid) break;
        first->layout->Reset(scratch1);
        CopyKeys(false, r2, scratch1);
        if (tag) {
          DbDebugPrintf("%s S1 pos: ", tag);
          first->layout->Dump(scratch1);
        }
        first->Position(scratch1);
        firstValid = 1;
        Read(1, r1, r2, e);
        break;
      case Probe2x:
        // While the first side arrives in order, the second's current row still serves for the
        // comparison. After a step backwards, a lower key may need rows already passed, so the
        // second is probed again.
        if (!outOfOrder) break;
        [[fallthrough]];
      case Probe2:
        if (!firstValid) break;
        second->layout->Reset(scratch2);
        CopyKeys(true, r1, scratch2);
        if (tag) {
          DbDebugPrintf("%s S2 pos: ", tag);
          second->layout->Dump(scratch2);
        }
        second->Position(scratch2);
        secondValid = 1;
        Read(2, r1, r2, e);
        break;
      case Scan1:
        if (firstValid) Read(1, r1, r2, e);
        break;
      case Scan2:
        if (secondValid) Read(2, r1, r2, e);
        break;
      case Check1:
        if (outOfOrder || !firstValid) break;
        // Both rows are from the first side, so the base class comparison is named, not the
        // match's own across two layouts. Once set, the flag stays set.
        if (match->DbRecord::Compare(previous, r1, *match) > 0) {
          outOfOrder = 1;
          if (tag) {
            DbDebugPrintf("%s S1 out-of-order: ", tag);
            first->layout->Dump(r1);
          }
        }
        first->layout->Copy(previous, r1);
        break;
      case Compare:
        if (firstValid && secondValid) {
          int c = match->Compare(r1, r2);
          step = c < 0 ? EBelow : c > 0 ? EAbove : EEqual;
        } else if (firstValid) {
          step = ESecondEnded;
        } else if (secondValid) {
          step = EFirstEnded;
        } else {
          step = EBothEnded;
        }
        break;
      case Return1:
      case Return2:
      case Return12: {
        // A pair that fails the extra match is passed over: the steps after Return12 advance as if
        // it had been returned.
        if (s == Return12 && extra && extra->Compare(r1, r2)) break;
        if (joinOut) {
          if (s == Return1)
            joinOut->type->Copy(record + joinOut->offset, r1 + join1->offset);
          else
            joinOut->type->Copy(record + joinOut->offset, r2 + join2->offset);
        }
        // Bit 1 is the first side, bit 2 the second. With Full, the other half of the record can
        // hold a row not yet returned, so this tells which half counts.
        which = s == Return1 ? 1 : s == Return2 ? 2 : 3;
        ++rows;
        if (tag) {
          DbDebugPrintf("%s ret: ", tag);
          layout->Dump(record);
        }
        return 1;
      }
      default:  // Done
        firstValid = 1;
        step = EStart;
        return 0;
    }
    if (!e->IsEmpty() && IsMapCheck(*e)) {
      // A map check gave up on the second input: the first side's rows are
      // still wanted, alone.
      e->Clear();
      kind = kKinds[Left];
      // This entry of Left returns the first row already in hand. With secondValid at 0, Compare
      // comes back here for as long as first rows last.
      step = ESecondEnded;
      secondValid = 0;
    }
  }
}

void DbPipeJoin::Position(const char* key) {
  const char* k = key;
  if (kind[1] == 2) {
    first->layout->Reset(scratch1);
    for (int i = 0; i < match->Pairs() && i < second->layout->Count(); ++i) {
      const DbField& l = match->GetField(i);
      l.type->Copy(scratch1 + l.offset, key + second->layout->GetField(i).offset);
    }
    k = scratch1;
  }
  if (tag) {
    DbDebugPrintf("%s pos: ", tag);
    first->layout->Dump(k);
  }
  if (kind[EPosition] == Done) DbFatal(StrRef("Position against non-positionable pipe!"));
  first->Position(k);
  firstValid = 1;
  // Not EStart, because Subst3 starts by scanning the second side and probing the first, which
  // would discard the position just set.
  step = EPosition;
}

void DbPipeJoin::Probe(const char* key) {
  if (tag) DbDebugPrintf("%s probe\n", tag);
  first->Probe(key);
  firstValid = 1;
  step = EPosition;
}

void DbPipeJoin::Release() {
  first->Release();
  second->Release();
  // This word is Done in every row of kKinds, so the next Fetch returns 0 and rewinds to EStart.
  step = EBothEnded;
}

int DbPipeJoin::PreFill(Error* e) {
  int n = second->PreFill(e);
  n += first->PreFill(e);
  return n > 1;
}

const ErrorId* DbPipeJoin::EmptyReason(int wanted) { return reasonSource->EmptyReason(wanted); }

// The low two bits are the mask of a first input that is itself a join, and 4 marks the second:
// both sides here, over an inner row from both, give 3 + 4 = 7. With a plain first input the low
// bits stay 0.
int DbPipeJoin::Which() const {
  int w = 0;
  DbPipeJoin* inner = dynamic_cast<DbPipeJoin*>(first);
  if (which & 1) w = inner ? inner->which : 0;
  if (which & 2) w += 4;
  return w;
}

// Does nothing unless the kind has a combined layout and a key pair. Fetch fills the column from a
// side that is present, so it holds the key even on one-sided rows.
void DbPipeJoin::SetJoinField(const char* name) {
  if (!combined || !match->Pairs()) return;
  join1 = &match->GetField(0);
  join2 = &match->Right().GetField(0);
  combined->AddField(name, join1->type, join1->direction);
  joinOut = combined->Field(name);
}

void DbPipeJoin::SetExtraMatch(const char* keySpec) {
  delete extra;
  extra = new DbKeyMatch;
  extra->SetOrder(*first->layout, *second->layout, keySpec);
}
