#include "desktop/definitions/qxvqueries.h"

#include <QDebug>

#include "desktop/definitions/querymodel.h"

namespace {

struct NamedType {
  Obj::ObjectType type;
  const char* name;
};

// The file of each type's named queries. Groups keep a last-used filter of
// their own, so they get a file too; 22 is the reconcile list, which has no
// object class.
const NamedType kNamedTypes[] = {
    {Obj::BRANCH, "namedBranches"},     {Obj::CHANGE, "namedChanges"},
    {Obj::CLIENT, "namedClients"},      {Obj::GROUP, "namedGroups"},
    {Obj::JOB, "namedJobs"},            {Obj::LABEL, "namedLabels"},
    {Obj::PENDING_CHANGE, "namedPendingChanges"},
    {Obj::STREAM, "namedStreams"},      {Obj::USER, "namedUsers"},
    {Obj::FILE, "namedFileSearches"},   {Obj::DIFF_QUERY, "namedFolderDiff"},
    {static_cast<Obj::ObjectType>(22), "namedReconcile"},
};

const char kFileSuffix[] = ".xml";

}  // namespace

QString QXVQueries::LogicalName(int type) {
  for (const NamedType& named : kNamedTypes)
    if (named.type == type) return QLatin1String(named.name);
  return QString();
}

QString QXVQueries::fileName() const {
  const QString logical = logicalName();
  return logical.isEmpty() ? QString() : logical + QLatin1String(kFileSuffix);
}

QString QXVQueries::moduleName() const { return logicalName() + QLatin1Char('_') + scope; }

QXVQueries::QXVQueries(const QString& scope, Obj::ObjectType type, const QString& title)
    : objectType(type), title(title), scope(scope), store(scope, fileName(), moduleName()) {}

QXVQueries::~QXVQueries() = default;

QList<DefinitionElement*> QXVQueries::queries() { return store.entries(); }

QueryModel* QXVQueries::model(QObject* parent) { return new QueryModel(queries(), title, parent); }

bool QXVQueries::saveQueries(const QList<DefinitionElement*>& entries) {
  if (fileName().isEmpty()) {
    qDebug() << "No named queries are kept for the object type" << objectType;
    return false;
  }
  return store.save(entries);
}
