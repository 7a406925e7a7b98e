#include "desktop/definitions/queryfilters.h"

#include "desktop/definitions/qxvfilters.h"
#include "desktop/definitions/scopemodule.h"

namespace {
const char kQueryFiltersFile[] = "qxvfilters.xml";
const char kQueryFiltersList[] = "LastUsedFilters";
const char kFolderDiff[] = "FolderDiff";
}  // namespace

QueryFilters::QueryFilters(const QString& folder)
    : QXVSettings(QLatin1String(kQueryFiltersFile), QLatin1String(kQueryFiltersList), folder,
                  ScopeModule::AcceptScope(folder)) {}

PrefsKey QueryFilters::listTagFromType(int type) {
  if (type == Obj::DIFF_QUERY) return PrefsKey(QLatin1String(kFolderDiff));
  return PrefsKey(QXVFilters::listTagFromType(type));
}

Query QueryFilters::getQuery(Obj::ObjectType type, const Query& fallback) const {
  return settings()->findQuery(listTagFromType(type), fallback);
}

void QueryFilters::setQuery(Obj::ObjectType type, const Query& query) {
  settings()->insert(listTagFromType(type), query);
}
