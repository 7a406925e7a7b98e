// Finds the head revision of each file named by a list of server paths
// (each may carry a limit) with one tagged fstat: a signal per file, a list
// of "path#rev" strings and, on request, filled revision objects. Paths
// that name no file or no revision at the limit have their own signals.
// Single shot: the agency deletes it after done. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_FSTATREVISIONAGENT_H
#define QX_DESKTOP_AGENTS_FSTATREVISIONAGENT_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/filerevision.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class FstatRevisionAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FstatRevisionAgent(Agency* agency);
  ~FstatRevisionAgent() override;

  void setCreateRevisionObjects(bool on) { mCreateRevisionObjects = on; }
  void addPathArgument(const Op::QXPath& path) { mPathArguments << path; }
  void addPathArguments(const Op::QXPathList& paths) { mPathArguments << paths; }
  Op::QXPathList pathArguments() const { return mPathArguments; }
  void run();

  // Read in the slot connected to done.
  QStringList revisions() const { return mRevisions; }
  QVector<Ptr<FileRevision>> revisionList() const { return mRevisionList; }

 signals:
  // The unescaped depot path, the head revision in decimal and the head
  // action as an Op::FileOpenAction.
  void fileListed(const QString& depotPath, const QString& revStr, int action);
  void noRevision(const Op::QXPath& path);
  void noSuchFile(const Op::QXPath& path);

 private slots:
  void processFstatData(const Op::Operation& operation, const Op::Fstat& record);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& operation);

 private:
  Op::QXPathList mPathArguments;
  bool mCreateRevisionObjects = false;
  QStringList mRevisions;
  QVector<Ptr<FileRevision>> mRevisionList;
};

}  // namespace Obj

#endif
