#include "support/mapapi.h"

#include "support/maptable.h"

MapApi::MapApi() : table(new MapTable), ambiguous(0) {}

MapApi::MapApi(MapTable* t) : table(t), ambiguous(0) {}

MapApi::~MapApi() { delete table; }

void MapApi::Insert(const StrPtr& left, const StrPtr& right, MapType t) {
  MapFlag f = t == MapTypeExclude ? MapFlagUnmap : t == MapTypeOverlay ? MapFlagOverlay : MapFlagMap;
  table->Insert(left, right, f);
  ambiguous = 1;
}

void MapApi::Clear() {
  table->Clear();
  ambiguous = 0;
}

void MapApi::Disambiguate() {
  if (!ambiguous) return;
  table->Disambiguate();
  ambiguous = 0;
}

int MapApi::Count() {
  Disambiguate();
  return table->Count();
}

namespace {

MapItem* ViewLine(MapTable* t, int i) { return t->Get(t->Count() - 1 - i); }

}  // namespace

const StrPtr* MapApi::GetLeft(int i) {
  Disambiguate();
  MapItem* m = ViewLine(table, i);
  return m ? &m->Ths(LHS)->Text() : nullptr;
}

const StrPtr* MapApi::GetRight(int i) {
  Disambiguate();
  MapItem* m = ViewLine(table, i);
  return m ? &m->Ths(RHS)->Text() : nullptr;
}

MapType MapApi::GetType(int i) {
  Disambiguate();
  MapItem* m = ViewLine(table, i);
  if (!m) return MapTypeInclude;
  switch (m->mapFlag) {
    case MapFlagUnmap:
      return MapTypeExclude;
    case MapFlagOverlay:
      return MapTypeOverlay;
    default:
      return MapTypeInclude;
  }
}

bool MapApi::Translate(const StrPtr& from, StrBuf& to, MapDir d) {
  Disambiguate();
  return table->Translate(d == MapDirLeftToRight ? LHS : RHS, from, to) != nullptr;
}

bool MapApi::Maps(const StrPtr& from, MapDir d) {
  Disambiguate();
  return table->Check(d == MapDirLeftToRight ? LHS : RHS, from) != nullptr;
}

MapApi* MapApi::Join(MapApi* m1, MapDir d1, MapApi* m2, MapDir d2) {
  m1->Disambiguate();
  m2->Disambiguate();
  MapTable* t = m1->table->Join2(d1 == MapDirLeftToRight ? RHS : LHS, m2->table,
                                 d2 == MapDirLeftToRight ? LHS : RHS);
  return new MapApi(t);
}

bool MapApi::LimitError(Error* e) const { return table->LimitError(e); }
