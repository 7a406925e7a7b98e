// MapApi: the view mapping that programs using the client library see: a
// list of lines (left pattern, right pattern, type) that translates paths in
// either direction and joins with another mapping. It owns its MapTable and
// disambiguates it before every query, so each path has one line. One
// thread at a time.

#ifndef QX_SUPPORT_MAPAPI_H
#define QX_SUPPORT_MAPAPI_H

#include "support/strbuf.h"

class Error;
class MapTable;

enum MapType {
  MapTypeInclude = 0,
  MapTypeExclude = 1,  // "-"
  MapTypeOverlay = 2   // "+"
};

enum MapDir {
  MapDirLeftToRight = 0,
  MapDirRightToLeft = 1
};

class MapApi {
 public:
  MapApi();
  // Takes the table over.
  explicit MapApi(MapTable* t);
  ~MapApi();
  MapApi(const MapApi&) = delete;
  MapApi& operator=(const MapApi&) = delete;

  void Init() { ambiguous = 0; }

  void Insert(const StrPtr& left, const StrPtr& right, MapType t = MapTypeInclude);
  void Insert(const StrPtr& pattern, MapType t = MapTypeInclude) { Insert(pattern, pattern, t); }
  void Clear();
  void Disambiguate();

  int Count();
  // Line i in view order; i must be below Count(). The texts belong to the
  // mapping and change with it.
  const StrPtr* GetLeft(int i);
  const StrPtr* GetRight(int i);
  MapType GetType(int i);

  // Whether a line governs the path (exclusions do not); to gets the path
  // translated.
  bool Translate(const StrPtr& from, StrBuf& to, MapDir d = MapDirLeftToRight);
  // The same answer without the translated path.
  bool Maps(const StrPtr& from, MapDir d = MapDirLeftToRight);

  // Composes the two mappings: the first's right side (left to right) or
  // left side with the second's left side (left to right) or right side.
  // The result belongs to the caller.
  static MapApi* Join(MapApi* m1, MapDir d1, MapApi* m2, MapDir d2);
  static MapApi* Join(MapApi* m1, MapApi* m2) {
    return Join(m1, MapDirLeftToRight, m2, MapDirLeftToRight);
  }

  // A line whose pattern passes the matcher's limits matches nothing; this
  // sets the message of the first such line, or returns false.
  bool LimitError(Error* e) const;

 private:
  MapTable* table;
  int ambiguous;
};

#endif
