/*
 * Drives two separate sequences on one change object. save() creates a new form if there is no
 * numbered change, fills it, runs the edit agent and announces the stored change. submit() fills
 * the form and pipes its text into a submit operation, whose messages and tagged records collect
 * in errorCodes, errorText and submittedChange until submitDone() weighs them. mDirtyDefault, set
 * by the caller or by submitForm(), makes either sequence mark the default change for refresh at
 * its end.
 */
#include "desktop/agents/pendingchangeagent.h"

#include <QCoreApplication>

#include "desktop/agents/formagents.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Obj {

namespace {

// Null if there is no store, no such form, or the form is not a pending change, so callers have to
// test the result.
Ptr<PendingChange> FindChange(Stash* s, const QString& name) {
  if (!s) return Ptr<PendingChange>();
  return Ptr<PendingChange>(qobject_cast<PendingChange*>(s->formForID(PENDING_CHANGE, name).get()));
}

void DirtyDefaultChange(Stash* s) {
  if (!s) return;
  if (Ptr<PendingChange> def = s->defaultChange()) def->dirty(s);
}

}  // namespace

PendingChangeAgent::PendingChangeAgent(Agency* agency, SubmitProgressUI* progressUI)
    : AgentSingleShot(agency), progressUI(progressUI) {}

// Appends to the names already set, whereas setFiles() replaces them.
void PendingChangeAgent::setUnEscapedFiles(const QStringList& files) {
  for (const QString& f : files) fileNames << Core::EscapedPath::UnescapedToQXEscaped(f);
}

bool PendingChangeAgent::isDefault() const { return change && change->name() == PendingChange::DefaultName(); }

// Copies the collected settings into the form; with no change set it does nothing, and submit()
// then stops on the empty text. File objects win over names: if both are set, the names are
// ignored.
void PendingChangeAgent::setupChange() {
  if (!change) return;
  change->setJobs(jobs, jobStatus);
  if (!fileObjects.isEmpty())
    change->setFiles(fileObjects);
  else
    change->setFiles(fileNames);
  if (changeType != ChangelistTypeNone) change->setChangeType(changeType);
  QString text = description;
  // The server refuses a change without a real description.
  if (!PendingChange::IsValidDescription(text))
    text += QCoreApplication::translate("Obj::PendingChangeAgent", "<saved by Vostrell>");
  change->setDescription(text);
}

void PendingChangeAgent::save() {
  start();
  // Only a change other than the default is edited in place. For the default change, or none, a
  // new form is made and takes the place of the change that was set.
  if (change && !isDefault()) {
    saveChange();
    return;
  }
  Stash* s = stash();
  if (!s) {
    finish(false);
    return;
  }
  auto* create = new FormCreateAgent(s);
  create->setSuppressErrorDialog(suppressErrorDialog());
  const Ptr<Form> made = create->setFormType(PENDING_CHANGE, Form::NewFormName());
  change = Ptr<PendingChange>(qobject_cast<PendingChange*>(made.get()));
  if (!change) {
    // The create agent was never run, so no done signal will come and it has to be deleted here.
    delete create;
    finish(false);
    return;
  }
  connect(create, &FormCreateAgent::done, this, &PendingChangeAgent::formCreated);
  create->run();
}

void PendingChangeAgent::formCreated(bool success) {
  if (!success) {
    finish(false);
    return;
  }
  saveChange();
}

void PendingChangeAgent::saveChange() {
  Stash* s = stash();
  if (!s || !change) {
    finish(false);
    return;
  }
  setupChange();
  auto* edit = new FormEditAgent(s);
  edit->setSuppressErrorDialog(suppressErrorDialog());
  edit->setForm(change);
  edit->setAllowAdminEdit(true);
  connect(edit, &FormEditAgent::done, this, &PendingChangeAgent::formSaved);
  edit->run();
}

void PendingChangeAgent::formSaved(bool success, const Agent& agent) {
  const auto* edit = qobject_cast<const FormEditAgent*>(&agent);
  const QString name = edit ? edit->newName() : QString();
  // Success without a number is treated as failure, because the saved change could not be looked
  // up or announced.
  if (!success || name.isEmpty()) {
    finish(false);
    return;
  }
  Stash* s = stash();
  // Saved on the server whether or not the store hands out the change.
  if (Ptr<PendingChange> saved = FindChange(s, name)) {
    saved->setValue("User", change->user());
    saved->setValue("Client", change->value("Client"));
    if (mDirtyDefault) DirtyDefaultChange(s);
    emit newChange(saved.get());
  } else if (mDirtyDefault) {
    DirtyDefaultChange(s);
  }
  finish(true);
}

void PendingChangeAgent::submit() {
  start();
  setupChange();
  // Empty text also covers the case of no change at all. submitForm() relies on this, since it
  // uses the change without testing it.
  const QString text = change ? change->formatted() : QString();
  if (text.isEmpty()) {
    finish(false);
    return;
  }
  submitForm(text);
}

void PendingChangeAgent::submitForm(const QString& text) {
  Op::Context* c = context();
  Stash* s = stash();
  if (!c || !s) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_SUBMIT);
  // The error signal carries the text instead.
  op->setSuppressErrorDialog(true);
  op->setIsTagged(true);
  static const char* const kWords[] = {"submitunchanged", "leaveunchanged", "revertunchanged"};
  // The enum value is the index into the words, held within 0 to 2 so that a stray value cannot
  // read past the array. LeaveUnchanged with reopen set gives "leaveunchanged+reopen".
  QString word = QLatin1String(kWords[qBound(0, static_cast<int>(submitBehavior), 2)]);
  if (reopen) word += QLatin1String("+reopen");
  op->addArgs({QStringLiteral("-f"), word});
  if (!jobStatus.isEmpty()) op->addArg(QStringLiteral("-s"));
  op->addArg(QStringLiteral("-i"));
  op->setInput(QStringLiteral("inputForm"), text);
  op->addListener(this, "submit");
  // Collects what a submit makes stale: the submitted list, the jobs, and either the default
  // change itself or the list of pending changes. In the second case the default change is left to
  // submitDone(), through mDirtyDefault.
  auto* dirty = new DirtyAgent(this, op);
  dirty->addDirtyObject(s->formListForType(CHANGE));
  if (isDefault()) {
    dirty->addDirtyObject(change);
  } else {
    dirty->addDirtyObject(s->formListForType(PENDING_CHANGE));
    mDirtyDefault = true;
  }
  for (const Ptr<Object>& job : qAsConst(jobs)) dirty->addDirtyObject(job);
  if (change->fileCount() <= s->maxChangelistFileCount()) op->setLogInfo(true);
  c->scheduleTask(op);
}

// Sends just the description with "-d": no form is built, so jobs, files and type set on the agent
// play no part. Empty text returns before start(), so no done follows.
void PendingChangeAgent::submitDefaultChange(const QString& text) {
  if (text.isEmpty()) return;
  start();
  Op::Context* c = context();
  if (!c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_SUBMIT);
  op->setSuppressErrorDialog(true);
  op->addArgs({QStringLiteral("-d"), text});
  op->addListener(this, "submit");
  c->scheduleTask(op);
}

void PendingChangeAgent::submitMessage(const Op::Operation&, const Op::Message& msg) {
  if (msg.checkId(Op::MsgQXQt::OperationCancelledByUser)) return;
  // These messages are recorded whatever their severity. They make errorText non-empty, and
  // submitDone() then counts the submit as failed even if the operation itself succeeded.
  if (msg.checkId(MsgDm::OpenWarnOpenNotStream) || msg.checkId(MsgDm::OpenWarnOpenStream) ||
      msg.checkId(MsgDm::OpenWarnFileNotMapped) || msg.checkId(MsgDm::LockBadUnicode) ||
      msg.checkId(MsgDm::IntegMovedNoAccess) || msg.checkId(MsgDm::LockNoPermission) ||
      msg.checkId(MsgDm::ShelveNoPerm)) {
    errorCodes << msg.code();
    errorText += msg.formatted() + QLatin1Char('\n');
  }
  if (msg.isBad()) {
    errorCodes << msg.code();
    errorText += msg.formatted();
  }
}

void PendingChangeAgent::submitTaggedData(const Op::Operation&, const Op::TagDict& record) {
  QString total;
  if (!fileObjects.isEmpty())
    total = QString::number(fileObjects.size());
  else if (!fileNames.isEmpty())
    total = QString::number(fileNames.size());
  // Progress is passed on only when the number of files is known. With three file objects set,
  // each record reaches the receiver with "total" as "3".
  if (!total.isEmpty()) {
    Op::TagDict progress = record;
    progress.insert(QStringLiteral("total"), total);
    submitProgressUI(progress);
  }
  // The first key with a value wins within a record, and a later record overwrites an earlier one:
  // "change" 120 followed by "submittedChange" 125 leaves 125. A record that names a change is not
  // reported as a file transfer.
  for (const char* key : {"change", "newChange", "submittedChange"}) {
    const QString value = record.value(QLatin1String(key));
    if (!value.isEmpty()) {
      submittedChange = value;
      return;
    }
  }
  if (!record.value(QStringLiteral("action")).isEmpty())
    emit submitTransfer(record.value(QStringLiteral("depotFile")), record.value(QStringLiteral("rev")),
                        record.value(QStringLiteral("action")));
}

// Decides the outcome and passes it on, with finish() last because the agent may be deleted after
// it. A lone trigger failure whose text starts with 'commit-fail' still counts as success, yet its
// text is emitted as an error.
void PendingChangeAgent::submitDone(const Op::Operation& operation) {
  bool success;
  if (errorCodes.size() == 1 && errorCodes.first() == MsgServer::TriggerFailed.code &&
      errorText.startsWith(QLatin1String("'commit-fail'")))
    success = true;  // committed; only a trigger after the commit failed
  else
    success = operation.succeeded() && errorText.isEmpty();
  if (!errorText.isEmpty()) emit error(operation, errorText);
  Stash* s = stash();
  if (s) s->emitChangeSubmitted(change.get(), submittedChange, success);
  if (change && s) {
    if (success) {
      // The submitted change is no longer pending, so its object is marked as not existing. The
      // default change is always there and keeps its state.
      if (!isDefault()) change->setExists(false);
    } else {
      if (isDefault())
        if (Ptr<FormList> pending = s->formListForType(PENDING_CHANGE)) pending->dirty(s);
      if (!submittedChange.isEmpty()) {
        // The server numbered the default change before failing.
        if (Ptr<PendingChange> left = FindChange(s, submittedChange)) {
          left->validate(s, 0, true);
          // Announced only if the number belongs to another object than the one submitted, so that
          // listeners can move on to the change that now holds the files.
          if (left != change) emit newChange(left.get());
        }
      }
    }
  }
  // The store may be null here; the helper tests for that.
  if (mDirtyDefault) DirtyDefaultChange(s);
  submitDoneUI(success);
  finish(success);
}

void PendingChangeAgent::submitProgressUI(const Op::TagDict& tagDict) {
  if (progressUI) progressUI->progressUpdate(tagDict);
}

void PendingChangeAgent::submitDoneUI(bool success) {
  if (progressUI) progressUI->progressDone(success);
}

}  // namespace Obj
