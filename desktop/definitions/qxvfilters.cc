#include "desktop/definitions/qxvfilters.h"

#include "desktop/definitions/scopemodule.h"

namespace {

const char kFiltersFile[] = "filters.xml";
const char kFiltersList[] = "Filters";
const char kDummy[] = "Dummy";
const char kLastUsed[] = "Last Used";
const char kChecked[] = " Checked";

struct TypeKey {
  int type;
  const char* key;
};

// 22 is the reconcile list, which has no object class.
const TypeKey kTypeKeys[] = {
    {Obj::BRANCH, "Branches"}, {Obj::CHANGE, "Submitted Changes"}, {Obj::CLIENT, "Clients"},
    {Obj::GROUP, "Groups"},    {Obj::JOB, "Jobs"},                 {Obj::LABEL, "Labels"},
    {Obj::PENDING_CHANGE, "Pending Changes"},                      {Obj::STREAM, "Streams"},
    {Obj::USER, "Users"},      {Obj::FILE, "Find File"},           {22, "Reconcile"},
};

// By kind number.
const char* const kKindKeys[] = {
    "Expression List", "Path List",   "Name Contains List", "User List",
    "Client List",     "Depot List",  "Stream List",        "Stream Type List",
    "Limit by workspace", "Limit by options", "Limit by pending",
};

}  // namespace

QXVFilters::QXVFilters(const QString& folder)
    : QXVSettings(QLatin1String(kFiltersFile), QLatin1String(kFiltersList), folder,
                  ScopeModule::AcceptScope(folder)) {}

GlobalPrefsKey QXVFilters::listTagFromType(int type) {
  for (const TypeKey& key : kTypeKeys)
    if (key.type == type) return GlobalPrefsKey(QLatin1String(key.key));
  return GlobalPrefsKey(QLatin1String(kDummy));
}

PrefsKey QXVFilters::xmlKindTag(int kind) {
  const int kinds = int(sizeof kKindKeys / sizeof kKindKeys[0]);
  return PrefsKey(QLatin1String(kind >= 0 && kind < kinds ? kKindKeys[kind] : kDummy));
}

PrefsKey QXVFilters::lastUsedTag(int kind) { return QLatin1String(kLastUsed) + xmlKindTag(kind); }

PrefsKey QXVFilters::checkedTag(int kind) { return xmlKindTag(kind) + QLatin1String(kChecked); }

PropertyList* QXVFilters::typeList(Obj::ObjectType type, bool create) const {
  const GlobalPrefsKey key = listTagFromType(type);
  auto* list = dynamic_cast<PropertyList*>(property(key));
  if (!list && create) {
    list = new PropertyList(key, true);
    settings()->insert(key, list);
  }
  return list;
}

QStringList QXVFilters::getFilterList(Obj::ObjectType type, int kind) const {
  const PropertyList* list = typeList(type, false);
  return list ? list->findStringList(xmlKindTag(kind), QStringList()) : QStringList();
}

void QXVFilters::setFilterList(Obj::ObjectType type, int kind, const QStringList& values) {
  typeList(type, true)->insert(xmlKindTag(kind), values);
}

QString QXVFilters::getLastFilter(Obj::ObjectType type, int kind) const {
  const PropertyList* list = typeList(type, false);
  return list ? list->findString(lastUsedTag(kind), QString()) : QString();
}

void QXVFilters::setLastFilter(Obj::ObjectType type, int kind, const QString& value) {
  typeList(type, true)->insert(lastUsedTag(kind), value);
}

bool QXVFilters::getFilterChecked(Obj::ObjectType type, int kind) const {
  const PropertyList* list = typeList(type, false);
  return list && list->findBool(checkedTag(kind), false);
}

void QXVFilters::setFilterCheckBox(Obj::ObjectType type, int kind, bool checked) {
  typeList(type, true)->insert(checkedTag(kind), checked);
}
