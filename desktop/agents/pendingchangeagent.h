// Creates or saves a pending change with its description, jobs, files and
// type through the form agents, and submits it with "submit -i" fed the
// change's form, following the tagged output for progress, the files moved
// and the number the server gave. A blank description is saved with a note
// instead, so the server accepts it. One save or one submit per agent; the
// agency deletes it after done. The progress receiver is not owned and may
// be null. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_PENDINGCHANGEAGENT_H
#define QX_DESKTOP_AGENTS_PENDINGCHANGEAGENT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/object.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class Form;

// What a submit does with files that did not change: the word after "-f".
enum SubmitBehavior { SubmitUnchanged = 0, LeaveUnchanged = 1, RevertUnchanged = 2 };

// A receiver of a submit's progress.
class SubmitProgressUI {
 public:
  virtual ~SubmitProgressUI() = default;
  // One tagged record of the submit, with "total" added.
  virtual void progressUpdate(const Op::TagDict& record) = 0;
  virtual void progressDone(bool success) = 0;
};

class PendingChangeAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  PendingChangeAgent(Agency* agency, SubmitProgressUI* progressUI);

  void setDescription(const QString& text) { description = text; }
  void setJobs(const QVector<Ptr<Object>>& list, const QString& status) {
    jobs = list;
    jobStatus = status;
  }
  void setFiles(const QVector<Ptr<Object>>& files) { fileObjects = files; }
  // Server-escaped paths; used while no file objects are set.
  void setFiles(const QStringList& files) { fileNames = files; }
  void setUnEscapedFiles(const QStringList& files);
  void setChange(const Ptr<PendingChange>& c) { change = c; }
  // ChangelistTypeNone leaves the form's type.
  void setChangeType(ChangelistType type) { changeType = type; }
  void setChangeType(const QVariant& type) { changeType = static_cast<ChangelistType>(type.toInt()); }
  void setSubmitOptions(SubmitBehavior behavior, bool reopenFiles) {
    submitBehavior = behavior;
    reopen = reopenFiles;
  }
  // The default change is marked dirty when the agent ends.
  void dirtyDefault() { mDirtyDefault = true; }
  const QList<int>& submitErrorCodes() const { return errorCodes; }

  void save();
  void submit();
  // Nothing happens for an empty description; the caller sets the change.
  void submitDefaultChange(const QString& description);

 signals:
  void newChange(Obj::Form* change);
  void error(const Op::Operation& op, const QString& msg);
  void submitTransfer(const QString& file, const QString& rev, const QString& action);

 public slots:
  void formCreated(bool success);
  void formSaved(bool success, const Obj::Agent& agent);
  void submitMessage(const Op::Operation& operation, const Op::Message& msg);
  void submitDone(const Op::Operation& operation);
  void submitTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void submitProgressUI(const Op::TagDict& tagDict);
  void submitDoneUI(bool success);

 private:
  void setupChange();
  void saveChange();
  void submitForm(const QString& text);
  bool isDefault() const;

  bool reopen = false;
  bool mDirtyDefault = false;
  QList<int> errorCodes;
  QString errorText;
  SubmitBehavior submitBehavior = SubmitUnchanged;
  QString description;
  QString jobStatus;
  QString submittedChange;
  QVector<Ptr<Object>> fileObjects;
  QStringList fileNames;
  QVector<Ptr<Object>> jobs;
  Ptr<PendingChange> change;
  ChangelistType changeType = ChangelistTypeNone;
  SubmitProgressUI* progressUI;
};

}  // namespace Obj

#endif
