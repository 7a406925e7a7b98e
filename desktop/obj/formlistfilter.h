// Which specs a form list shows: a filter query over spec fields (one "="
// comparison per value, the depot paths as one "matches" list) and server
// options. It reports the keys whose comparison changed, so that lists
// refresh and views reload only what concerns them. Also the stock queries
// for the current user and host. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FORMLISTFILTER_H
#define QX_DESKTOP_OBJ_FORMLISTFILTER_H

#include <QFlags>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/query.h"
#include "desktop/op/qxpath.h"

namespace Obj {

typedef QSet<QString> QStringSet;

class FormListFilter : public QObject {
  Q_OBJECT
 public:
  enum ServerOption { ServerOptionNone = 0, ServerOptionFollowsIntegrations = 1 };
  Q_DECLARE_FLAGS(ServerOptions, ServerOption)

  explicit FormListFilter(QObject* parent = nullptr);

  // Options change silently.
  ServerOptions serverOptions() const { return options; }
  void setServerOptions(const ServerOptions& o) { options = o; }
  void setServerOption(ServerOption option, bool on) { options.setFlag(option, on); }
  bool testServerOption(ServerOption option) const { return options.testFlag(option); }

  // The value of a plain, not negated "=" comparison on the key; null for
  // anything else.
  QVariant queryValue(const QString& key) const;
  QVariant value(const QString& key) const { return queryValue(key); }
  // Silent.
  void setQueryValue(const QString& key, const QVariant& value);
  // Reports the key when its value changes.
  void setValue(const QString& key, const QVariant& value);

  void setDepot(const QString& v) { setValue(QStringLiteral("Depot"), v); }
  void setClient(const QString& v) { setValue(QStringLiteral("Client"), v); }
  void setStream(const QString& v) { setValue(QStringLiteral("Stream"), v); }
  QString stream() const { return value(QStringLiteral("Stream")).toString(); }
  void setHost(const QString& v) { setValue(QStringLiteral("Host"), v); }
  QString host() const { return value(QStringLiteral("Host")).toString(); }
  void setName(const QString& v) { setValue(QStringLiteral("Name"), v); }
  QString name() const { return value(QStringLiteral("Name")).toString(); }
  void setJobView(const QString& v) { setValue(QStringLiteral("JobView"), v); }
  QString jobView() const { return value(QStringLiteral("JobView")).toString(); }
  // "User", else "Owner".
  QString user() const;
  QStringList types() const;
  void setTypes(const QStringList& types);

  // Always reports "Files", even when the paths did not change.
  void setPaths(const Op::QXPathList& paths);
  void setPath(const Op::QXPath& path);
  Op::QXPathList paths() const;
  Op::QXPath path() const;

  Query query() const { return mQuery; }
  // A single comparison is wrapped in an AND compound.
  void setQuery(const Query& query);

  static Query CurrentUserQuery();
  static Query UserQuery(const QString& user);
  static Query CurrentHostQuery();
  // The current host or none.
  static Query ValidHostQuery();
  static Query CurrentUserAndValidHostQuery();

 signals:
  void dataChanged(const Obj::QStringSet& keys);

 private:
  ServerOptions options;
  Query mQuery;
};

}  // namespace Obj

Q_DECLARE_OPERATORS_FOR_FLAGS(Obj::FormListFilter::ServerOptions)

#endif
