// The last filter query of each object type's list in a workspace, in
// "qxvfilters.xml" of the workspace's settings folder. Made on the spot for
// one read or one write; a writer calls save() at once. A folder that is not
// one plain name is refused as by QXVFilters. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_QUERYFILTERS_H
#define QX_DESKTOP_DEFINITIONS_QUERYFILTERS_H

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"
#include "desktop/settings/qxvsettings.h"

class QueryFilters : public QXVSettings {
 public:
  explicit QueryFilters(const QString& folder);

  // A copy of fallback when nothing, or something else than a query, is stored.
  Query getQuery(Obj::ObjectType type, const Query& fallback) const;
  void setQuery(Obj::ObjectType type, const Query& query);

  // The keys of QXVFilters, with one of its own for the folder diff query.
  static PrefsKey listTagFromType(int type);
};

#endif
