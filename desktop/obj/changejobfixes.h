// The jobs each change of a path fixes, for a jobs column of a change
// list: one fixes query per request, gathered by change number. A request
// made while one runs is kept (the latest one) and runs when that one
// ends. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHANGEJOBFIXES_H
#define QX_DESKTOP_OBJ_CHANGEJOBFIXES_H

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/op/qxpath.h"

namespace Obj {

class Agent;
class Stash;

class ChangeJobFixes : public QObject {
  Q_OBJECT
 public:
  ChangeJobFixes(Stash* stash, QObject* parent = nullptr);

  static QString JobProperty() { return QStringLiteral("Jobs"); }
  QStringList jobs(const QString& change) const { return jobsByChange.value(change); }
  bool isFetching() const { return fetching; }
  void computeJobs(const Op::QXPath& path, bool includeIntegrated);

 signals:
  void jobsFetched(const Obj::ChangeJobFixes& fixes);

 private slots:
  void handleJobFix(const QString& job, const QString& change, const QString& status);
  void fixesDone(bool success, const Obj::Agent& agent);

 private:
  Stash* stash;
  Op::QXPath requestPath;
  bool fetching = false;
  QHash<QString, QStringList> jobsByChange;
  // The request that came while one ran.
  bool queued = false;
  Op::QXPath queuedPath;
  bool queuedIntegrated = false;
};

}  // namespace Obj

#endif
