// MapTable: a view mapping, an ordered list of lines pairing a left and a
// right pattern, where later lines take precedence. It translates paths in
// either direction through per-side search trees, joins two tables and makes
// one unambiguous. A table owns its lines; tables returned by Join, Join2
// and StripMap belong to the caller. No locks: one thread at a time (even
// lookups build the search trees on first use).

#ifndef QX_SUPPORT_MAPTABLE_H
#define QX_SUPPORT_MAPTABLE_H

#include <vector>

#include "support/maphalf.h"

struct ErrorId;
class Error;

enum MapFlag {
  MapFlagMap = 0,      // " "
  MapFlagUnmap = 1,    // "-": exclusion
  MapFlagOverlay = 2,  // "+": keeps earlier lines' paths in disambiguation
  MapFlagHavemap = 3   // "$": treated like an overlay
};

enum MapTableT { LHS = 0, RHS = 1 };

class MapItem {
 public:
  MapItem(const StrPtr& l, const StrPtr& r, MapFlag f, int s);
  MapItem(const MapItem&) = delete;
  MapItem& operator=(const MapItem&) = delete;

  MapHalf* Ths(MapTableT d) { return &side[d].half; }
  MapHalf* Ohs(MapTableT d) { return &side[1 - d].half; }
  const MapHalf* Ths(MapTableT d) const { return &side[d].half; }
  const MapHalf* Ohs(MapTableT d) const { return &side[1 - d].half; }
  // False when a pattern of the line is beyond the matcher's limits: the
  // line then matches nothing.
  bool Usable() const { return side[LHS].half.Usable() && side[RHS].half.Usable(); }
  bool IsOverlayLike() const { return mapFlag == MapFlagOverlay || mapFlag == MapFlagHavemap; }

  // The governing line of a path, searching the tree of side d rooted here;
  // params receive what its wildcards matched. Exclusions govern too.
  MapItem* Match(MapTableT d, const StrPtr& path, MapParams& params);

  // Debug output of the tree of side d rooted here.
  void Dump(MapTableT d, const char* trace, int depth = 0);

  MapItem* chain;
  MapFlag mapFlag;
  int slot;

  struct Tree {
    MapHalf half;
    MapItem* left;
    MapItem* center;
    MapItem* right;
    int maxSlot;
    int commonLen;
  } side[2];
};

// The distinct fixed prefixes of one side (MapTable::Strings).
class MapStrings {
 public:
  int Count() const { return static_cast<int>(entries.size()); }
  void Get(int i, StrRef& prefix, int& hasSubDirs) const;
  void Add(const MapHalf* h, int hasSubDirs) { entries.push_back({h, hasSubDirs}); }
  void Dump() const;

 private:
  struct Entry {
    const MapHalf* half;
    int hasSubDirs;
  };
  std::vector<Entry> entries;
};

class MapTable {
 public:
  MapTable();
  MapTable(const MapTable& other);
  ~MapTable();
  MapTable& operator=(const MapTable& other);

  // Appends a line with the next slot; it takes precedence over all earlier
  // lines. Trees built before are not updated: fill, then search.
  void Insert(const StrPtr& l, const StrPtr& r, MapFlag f = MapFlagMap);
  // Copies the other table's lines, forward and/or reversed, keeping its
  // order and precedence.
  void Insert(const MapTable& other, int fwd = 1, int rev = 0);
  // Inserts unless one of the 8 newest lines already covers the new one.
  void InsertNoDups(const StrPtr& l, const StrPtr& r, MapFlag f);
  // Generalises two paths into a line with a common wildcard ending.
  void InsertByPattern(const StrPtr& l, const StrPtr& r, MapFlag f);
  void Reverse();
  void Clear();

  int Count() const { return count; }
  // i-th line from the highest precedence; null past the end.
  MapItem* Get(int i);
  static MapItem* GetNext(MapItem* m) { return m->chain; }
  static MapFlag GetFlag(MapItem* m) { return m->mapFlag; }
  static const MapHalf* GetStr(MapItem* m, MapTableT d) { return m->Ths(d); }
  // count - 1 - slot: the line's position from the highest precedence.
  int GetSlot(MapItem* m) const { return count - 1 - m->slot; }

  int CountByFlag(MapFlag f) const;
  MapTable* StripMap(MapFlag f) const;
  bool IsSingle() const;

  // The governing line of a path on side d and the path translated to the
  // other side; null when none governs or it is an exclusion.
  MapItem* Translate(MapTableT d, const StrPtr& from, StrBuf& to);
  // The same through one given line.
  bool Translate(MapItem* m, MapTableT d, const StrPtr& from, StrBuf& to);
  MapItem* Check(MapTableT d, const StrPtr& from);

  // Whether one pattern matches a path.
  static bool Match(const StrPtr& pattern, const StrPtr& path);

  // The lines sorted on side d: by fixed prefix (cached), or, with
  // viewOrder, in the order of generated stream views (not cached).
  std::vector<MapItem*> Sort(MapTableT d, int viewOrder);
  void MakeTree(MapTableT d);
  void JoinOptimizer(MapTableT d) { MakeTree(d); }
  bool Better(MapTable& other, MapTableT d);
  int TreeDepth(MapTableT d) const { return depth[d]; }

  void Strings(MapTableT d, MapStrings& out);

  // Validation of patterns. Validate checks both sides and that they use
  // the same wildcards; ValidHalf checks side d of every line.
  static bool Validate(const StrPtr& l, const StrPtr& r, Error* e);
  bool ValidHalf(MapTableT d, Error* e) const;
  static bool ValidDepotMap(const StrPtr& pattern);
  // Sets the message of the first line whose pattern is beyond the
  // matcher's limits (such lines match nothing); false when there is none.
  bool LimitError(Error* e) const;
  // The same test for a single pattern.
  static bool PatternLimitError(const StrPtr& pattern, Error* e);

  unsigned int GetHash() const;
  void Dump(const char* trace, int viewOrder = 0);

  // The lines of this side d that overlap the other's side d2: this table
  // restricted by the other (Join), or composed with it, from this table's
  // other side to the other's other side (Join2). New tables, the caller's.
  MapTable* Join(MapTableT d, MapTable* other, MapTableT d2, const ErrorId* reason = nullptr);
  MapTable* Join2(MapTableT d, MapTable* other, MapTableT d2, const ErrorId* reason = nullptr);
  // Whether the pattern overlaps a line of side d that is not excluded.
  bool JoinCheck(MapTableT d, const StrPtr& pattern);
  // Rewrites the table so every path on either side has one line.
  void Disambiguate();

  const ErrorId* emptyReason;
  int joinError;
  int hasMaps;
  int hasOverlays;
  int hasHavemap;

 private:
  friend class MapJoinCore;

  void DropCaches();
  void BuildList();
  void Sort0(MapTableT d);

  int count;
  MapItem* entry;

  // Caches, dropped by any change of the lines.
  std::vector<MapItem*> list;  // list order, built on demand
  std::vector<MapItem*> sorted[2];
  MapItem* root[2];
  int depth[2];
  bool treeBuilt[2];
};

#endif
