// Links between jobs and changes: the fix agent links jobs to one change
// ("fix"), reports each link and brings the jobs and the change involved up
// to date; the fixes agent lists the links of a job, a change or paths
// ("fixes"). Both run once. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FIXAGENT_H
#define QX_DESKTOP_OBJ_FIXAGENT_H

#include <QString>
#include <QStringList>

#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class FixAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FixAgent(Agency* agency) : AgentSingleShot(agency) {}
  ~FixAgent() override;

  void limitToChangelist(const QString& change) { changelist = change; }
  void limitToJobs(const QStringList& list) { jobs = list; }
  // Empty for the server's default status.
  void setStatus(const QString& s) { status = s; }
  // Without a change, without jobs or for "default": false, no command.
  void run();

 signals:
  void jobFixed(const QString& job, const QString& change, const QString& status);
  void jobRemoved(const QString& job, const QString& change);

 private slots:
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& dict);
  void processDone(const Op::Operation& op);

 private:
  // The change a confirmation names, when it is this agent's; else empty.
  QString confirmedChange(const Op::Message& message) const;

  QString changelist;
  QStringList jobs;
  QString status;
  bool remove = false;
};

class FixesAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FixesAgent(Agency* agency) : AgentSingleShot(agency) {}
  ~FixesAgent() override;

  void limitToJob(const QString& name) { job = name; }
  void limitToChangelist(const QString& change) { changelist = change; }
  void addPathArgument(const Op::QXPath& path) { paths.append(path); }
  void setIncludeIntegrated(bool on) { includeIntegrated = on; }
  void run();

 signals:
  void jobFix(const QString& job, const QString& change, const QString& status);

 private slots:
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& dict);
  void processDone(const Op::Operation& operation);

 private:
  Op::QXPathList paths;
  QString changelist;
  QString job;
  bool includeIntegrated = false;
};

}  // namespace Obj

#endif
