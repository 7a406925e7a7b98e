// MapHalf: one parsed pattern of a view line ("//depot/.../*.c"), with the
// wildcard matcher, the translation of a matched path and pattern
// containment. A MapHalf owns its text and its array of parsed elements.
// MapParams holds what each wildcard matched for one match and belongs to the
// caller. No locks: used by one thread at a time; matching reads the process
// case mode StrPtr::caseUse.

#ifndef QX_SUPPORT_MAPHALF_H
#define QX_SUPPORT_MAPHALF_H

#include "support/strbuf.h"

struct ErrorId;
class Error;
class Joiner;

// Class of one pattern element.
enum MapCharClass {
  cEOS = 0,    // end of pattern
  cCHAR = 1,   // ordinary character
  cSLASH = 2,  // "/"
  cPERC = 3,   // "%%" and a digit: parameter of that digit
  cSTAR = 4,   // "*": parameter 10 + stars before it
  cDOTS = 5    // "...": parameter 20 + dots before it
};

// Parameter slots of a match: %%0-%%9, ten "*", ten "...".
const int kMapParamSlots = 30;
const int kMapStarBase = 10;
const int kMapDotsBase = 20;
// Backtracking entries of the matcher: at most this many wildcards.
const int kMapMaxWilds = 20;

// Character equality of matching and joining: identical, or differing only
// in the 0x20 bit where the case mode folds them.
inline bool MapEqual(unsigned char a, unsigned char b) {
  return a == b || ((a ^ b) == 0x20 && StrPtr::SEqualF(a, b));
}

// Character order of sorting and tree search (folded unless case-sensitive).
inline int MapOrder(unsigned char a, unsigned char b) {
  return a == b ? 0 : StrPtr::SCompareF(a, b);
}

struct MapChar {
  char c;
  signed char paramNumber;
  unsigned char cc;  // MapCharClass

  bool IsWild() const { return cc >= cPERC; }
  // The letter the debug output shows for a class.
  static const char* Name(int cc);
};

struct MapParam {
  int start;
  int end;
};

struct MapParams {
  MapParam vector[kMapParamSlots];
  unsigned int isSet;  // bit n: slot n was filled by the last match

  MapParams() : isSet(0) {}
  void Clear() { isSet = 0; }
  void SetParam(int n, int start, int end) {
    vector[n].start = start;
    vector[n].end = end;
    isSet |= 1u << n;
  }
};

class MapHalf {
 public:
  MapHalf() : mapChar(nullptr), mapTail(nullptr), mapEnd(nullptr), fixedLen(0),
              isWild(0), nWilds(0), limitError(nullptr) {}
  explicit MapHalf(const StrPtr& pattern) : MapHalf() { Set(pattern); }
  ~MapHalf() { delete[] mapChar; }
  MapHalf(const MapHalf&) = delete;
  MapHalf& operator=(const MapHalf&) = delete;

  // Parses a pattern; any earlier pattern is dropped.
  void Set(const StrPtr& pattern);

  const StrBuf& Text() const { return text; }
  const char* GetText() const { return text.Text(); }
  int GetFixedLen() const { return fixedLen; }
  int IsWild() const { return isWild; }
  int WildCount() const { return nWilds; }

  // Null when the matcher can take the pattern; otherwise the message of the
  // limit it passes (an 11th "*", an 11th "...", more than 20 wildcards).
  // Such a pattern matches nothing and joins with nothing.
  const ErrorId* LimitError() const { return limitError; }
  bool Usable() const { return limitError == nullptr; }

  // Full validation: limits, duplicate and juxtaposed wildcards, and
  // map.maxwild. Fills the used parameter numbers as a bit set.
  int Validate(Error* e, unsigned int* used = nullptr) const;

  // Compares the fixed prefix with the path from *known on (which must not
  // pass the prefix) and advances *known over the matching characters.
  // Returns 0 when the whole prefix matched, <0 when the path sorts before
  // the prefix, >0 after. Uses the order comparison of the case mode.
  int Match1(const StrPtr& path, int* known) const;
  // Matches the whole pattern, the prefix assumed already compared by
  // Match1 (except in hybrid case mode, where all of it is compared again).
  bool Match2(const StrPtr& path, MapParams& params) const;
  // Match1 from the start, then Match2.
  bool Match(const StrPtr& path, MapParams& params) const;

  // Writes this pattern with each wildcard replaced by what its parameter
  // matched in path; unmatched parameters expand to nothing.
  void Expand(const StrPtr& path, const MapParams& params, StrBuf& out) const;

  // Containment: does this pattern match every path the other matches.
  bool Match(const MapHalf& other) const;

  // Order of the fixed prefixes for the search tree (see MapTable::Sort).
  int Compare(const MapHalf& other) const;
  // Number of leading fixed characters the two share.
  int CommonLen(const MapHalf& other) const;
  // Join pre-checks: fixed prefixes over the shorter length (0 when they
  // agree, otherwise the order), and fixed tails compared backwards.
  int MatchHead(const MapHalf& other) const;
  bool MatchTail(const MapHalf& other) const;

  // From element i on: a "/" or "..." comes before the end.
  bool HasSubDirs(int i) const;
  bool HasEndSlashEllipses() const;
  static bool HasPosWild(const StrPtr& text);
  static bool HasEmbWild(const StrPtr& text);

  // Enumerates the patterns both halves match; Joiner::Insert gets each.
  static void Join(const MapHalf& a, const MapHalf& b, Joiner& joiner);

  const MapChar* Chars() const { return mapChar; }
  const MapChar* Tail() const { return mapTail; }
  const MapChar* End() const { return mapEnd; }

 private:
  StrBuf text;
  MapChar* mapChar;
  MapChar* mapTail;  // first element of the trailing fixed run
  MapChar* mapEnd;   // the end marker
  int fixedLen;      // leading ordinary characters and slashes
  int isWild;
  int nWilds;
  const ErrorId* limitError;
};

// Receives each result of MapHalf::Join. data holds what the wildcards of
// the current result stand for; params and params2 index into it.
class Joiner {
 public:
  Joiner() : badJoin(0) {}
  virtual ~Joiner() = default;
  virtual void Insert() = 0;

  StrBuf data;
  int badJoin;
  MapParams params;
  MapParams params2;
};

#endif
