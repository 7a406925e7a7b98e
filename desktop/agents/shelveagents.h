// Moves files between a workspace and the shelf of a pending change. The
// shelve agent runs "shelve" in one of five ways; after a success it
// reloads the pending change list and dirties the change, and only then
// reports done. It can be reset and run again. The unshelve agent runs
// "unshelve" from a source change into the default or a target change,
// single shot. Both turn each tagged file row into a signal and keep one
// plain-text line per file the server refused, emptied at each run, which
// their users show after done. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_SHELVEAGENTS_H
#define QX_DESKTOP_AGENTS_SHELVEAGENTS_H

#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/formlist.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

enum ShelvingAction { Shelve = 0, ShelveForce = 1, ShelveReplace = 2, ShelveDelete = 3, ShelveDeleteForce = 4 };

class ShelveAgent : public Agent {
  Q_OBJECT
 public:
  explicit ShelveAgent(Agency* agency) : Agent(agency) {}

  void addPathArguments(const Op::QXPathList& list) { paths << list; }
  void setShelvingAction(ShelvingAction a) { action = a; }
  void limitToPendingChange(const QString& change) { pendingChange = change; }
  QString pendingChangeLimit() const { return pendingChange; }
  // The error lines stay until the next run.
  void reset();
  void run();

  const QStringList& shelveErrors() const { return errors; }

 signals:
  void fileShelved(const QString& file, const QString& revision, const QString& action, const QString& change);
  void done(bool success);
  void hasErrors();

 private slots:
  void shelveTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void shelveMessage(const Op::Operation& operation, const Op::Message& message);
  void shelveDone(const Op::Operation& operation);
  void pendingListUpdated();

 private:
  void stepDone();

  Op::QXPathList paths;
  QString pendingChange;
  ShelvingAction action = Shelve;
  bool refreshPendingList = true;
  QStringList errors;
  bool success = false;
  int outstanding = 0;
  Ptr<FormList> pendingList;
};

class UnshelveAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit UnshelveAgent(Agency* agency) : AgentSingleShot(agency) {}

  // None: every file of the shelf.
  void addPathArguments(const Op::QXPathList& list) { paths << list; }
  void setSourcePendingChange(const QString& change) { source = change; }
  QString sourcePendingChange() const { return source; }
  // Empty: the default change.
  void setTargetPendingChange(const QString& change) { target = change; }
  void setForceClobber() { forceClobber = true; }

  void run() { run(false); }
  void preview() { run(true); }
  void run(bool preview);

  const QStringList& unshelveErrors() const { return errors; }

 signals:
  void fileUnshelved(const QString& file, const QString& revision, const QString& action);

 private slots:
  void unshelveTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void unshelveMessage(const Op::Operation& operation, const Op::Message& message);
  void unshelveDone(const Op::Operation& operation);

 private:
  // Reports the held row, if any, and lets it go.
  void releaseHeld();

  Op::QXPathList paths;
  QString heldFile;
  QString heldRevision;
  QString heldAction;
  QString source;
  QString target;
  bool forceClobber = false;
  QStringList errors;
};

}  // namespace Obj

#endif
