// A key match pairs up to 5 fields of two layouts, each pair with its kind
// of comparison; restricting, merging and joining pipes compare rows of the
// two layouts through it. Left fields are this layout's, right fields live
// in `right`. Belongs to the pipe or procedure that built it.

#ifndef QX_SERVER_DB_DBKEYMATCH_H
#define QX_SERVER_DB_DBKEYMATCH_H

#include <cstdint>

#include "server/db/dbrecord.h"

// Most key pairs of a match.
constexpr int kDbMaxKeys = 5;

// Kinds of a pair: a's value at least, above, at most, below or different
// from b's counts as equal.
enum DbMatchKind {
  DbMatchExact = 0,
  DbMatchGE = 1,  // "g"
  DbMatchGT = 2,  // "G"
  DbMatchLE = 3,  // "l"
  DbMatchLT = 4,  // "L"
  DbMatchNE = 5,  // "!"
};

class DbKeyMatch : public DbRecord {
 public:
  DbKeyMatch();

  // Right layout and name default to the left ones (null). Ends the process
  // on a sixth pair, an unknown name or pairs of different storage types.
  void AddKey(int direction, int kind, const DbRecord& left, const char* name,
              const DbRecord* rightLayout = nullptr, const char* rightName = nullptr);
  // Items NAME[/RIGHTNAME][=FLAGS], comma-separated.
  void SetOrder(const DbRecord& left, const DbRecord& rightLayout, const char* spec);
  bool CanPosition() const;

  // Left record a against right record b, pair by pair.
  int Compare(const char* a, const char* b) const {
    return DbRecord::Compare(a, b, right, kinds);
  }

  const DbRecord& Right() const { return right; }
  int Pairs() const { return pairs; }
  int Kind(int i) const { return kinds[i]; }

 private:
  DbRecord right;
  std::int32_t pairs;
  std::int32_t kinds[kDbMaxKeys];
};

#endif
