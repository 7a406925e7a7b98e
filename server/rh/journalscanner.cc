#include "server/rh/journalscanner.h"

#include <string.h>

namespace {

constexpr int kInitialCapacity = 10;

// Scan states: where in a record the text given so far ends.
enum {
  kRecordStart = 0,
  kOpFirst = 1,
  kInValue = 2,
  kBetweenValues = 3,
  kAfterMarkerLetter = 4,
  kAfterMarkerOp = 5,
  kBeforeId = 6,
  kInId = 7,
  kBoundaryRest = 8,
  kAfterN = 9,
  kAfterNx = 10,
  kBeforeHeaderKind = 11,
};

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Where a character other than the awaited one leads before the first
// value of a marker or header: blanks wait, an at-sign opens a value, a
// newline ends the record, anything else is some other record's text.
int BeforeValue(char c, int self) {
  if (Blank(c)) return self;
  if (c == '@') return kInValue;
  if (c == '\n') return kRecordStart;
  return kBetweenValues;
}

}  // namespace

JournalScanner::JournalScanner()
    : capacity(kInitialCapacity),
      ids(new int[kInitialCapacity]),
      count(0),
      begins(0),
      ends(0),
      boundaries(0),
      mostOpen(0),
      state(kRecordStart),
      id(0),
      kind(0) {}

JournalScanner::~JournalScanner() { delete[] ids; }

int JournalScanner::Mark(int writer, int end) {
  if (end) ++ends;
  else ++begins;

  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (ids[i] == writer) {
      at = i;
      break;
    }
  }

  if (end) {
    if (at >= 0) ids[at] = ids[--count];
    if (count) return 0;
    ++boundaries;
    return 1;
  }

  if (at >= 0) return 0;
  if (count == capacity) {
    int grown = capacity * 3 / 2;
    int* bigger = new int[grown];
    memcpy(bigger, ids, sizeof(int) * count);
    delete[] ids;
    ids = bigger;
    capacity = grown;
  }
  ids[count++] = writer;
  if (count > mostOpen) mostOpen = count;
  return 0;
}

void JournalScanner::Scan(const char* text, int length, int* pos) {
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    switch (state) {
      case kRecordStart:
        if (c == '@') state = kOpFirst;
        break;
      case kOpFirst:
        if (c == 'm' || c == 'e') {
          kind = c == 'e';
          state = kAfterMarkerLetter;
        } else if (c == 'n') {
          state = kAfterN;
        } else {
          state = c == '@' ? kBetweenValues : kInValue;
        }
        break;
      case kInValue:
        if (c == '@') state = kBetweenValues;
        break;
      case kBetweenValues:
        if (c == '@') state = kInValue;
        else if (c == '\n') state = kRecordStart;
        break;
      case kAfterMarkerLetter:
        if (c == 'x') state = kAfterMarkerOp;
        else state = c == '@' ? kBetweenValues : kInValue;
        break;
      case kAfterMarkerOp:
        state = c == '@' ? kBeforeId : kInValue;
        break;
      case kBeforeId:
        if (Digit(c)) {
          id = c - '0';
          state = kInId;
        } else {
          state = BeforeValue(c, kBeforeId);
        }
        break;
      case kInId:
        if (Digit(c)) {
          id = id * 10 + (c - '0');
        } else if (Blank(c)) {
          state = Mark(id, kind) && pos ? kBoundaryRest : kBetweenValues;
        } else {
          state = kBetweenValues;
        }
        break;
      case kBoundaryRest:
        if (c == '\n') {
          state = kRecordStart;
          *pos = i + 1;
        }
        break;
      case kAfterN:
        if (c == 'x') state = kAfterNx;
        else state = c == '@' ? kBetweenValues : kInValue;
        break;
      case kAfterNx:
        state = c == '@' ? kBeforeHeaderKind : kInValue;
        break;
      case kBeforeHeaderKind:
        if (c == '7') {
          count = 0;
          state = pos ? kBoundaryRest : kBetweenValues;
        } else {
          state = BeforeValue(c, kBeforeHeaderKind);
        }
        break;
    }
  }
}
