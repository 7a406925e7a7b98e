// The named queries of one object type in one workspace: a tree of saved
// filter queries, folders and separators in the file "<logical name>.xml"
// of the workspace's settings folder. A store lives for one read or one
// save of an editor or menu; the entries it hands out belong to the caller
// (or to the model made over them) and outlive the store. Nothing is written
// before saveQueries. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_QXVQUERIES_H
#define QX_DESKTOP_DEFINITIONS_QXVQUERIES_H

#include <QList>
#include <QString>

#include "desktop/definitions/querydef.h"
#include "desktop/definitions/definitionstore.h"
#include "desktop/obj/objecttype.h"

class QObject;
class QueryModel;

class QXVQueries {
 public:
  // Loads the module at once; the folder is made by the first save.
  QXVQueries(const QString& scope, Obj::ObjectType type, const QString& title);
  ~QXVQueries();
  QXVQueries(const QXVQueries&) = delete;
  QXVQueries& operator=(const QXVQueries&) = delete;

  // "namedJobs" and the like; empty for a type that keeps no named queries.
  static QString LogicalName(int type);
  QString logicalName() const { return LogicalName(objectType); }
  QString fileName() const;
  QString moduleName() const;

  // New entries on every call, read from the loaded module.
  QList<DefinitionElement*> queries();
  // A new model over queries(), titled by the store's title.
  QueryModel* model(QObject* parent);
  // Writes the whole list at once; the entries stay the caller's. False,
  // with a debug line, when nothing could be written.
  bool saveQueries(const QList<DefinitionElement*>& entries);

 private:
  Obj::ObjectType objectType;
  QString title;
  QString scope;
  DefinitionStore<QueryDefList> store;
};

#endif
