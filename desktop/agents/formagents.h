// The agents that read, delete and save spec forms through the spec command
// of the form's type: the create agent fills a form with the default (or
// current) spec, the delete agent deletes a spec, the edit agent saves a
// form's text and reports the name the server saved it under. Each runs
// once on its store's agency and is deleted by it after done. GUI thread
// only.

#ifndef QX_DESKTOP_AGENTS_FORMAGENTS_H
#define QX_DESKTOP_AGENTS_FORMAGENTS_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"

namespace Obj {

class FormCreateAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FormCreateAgent(Agency* agency) : AgentSingleShot(agency) {}
  ~FormCreateAgent() override;

  // The form the run fills, made by the store's list of the type; an empty
  // name becomes the type's placeholder name.
  Ptr<Form> setFormType(ObjectType type, const QString& name);
  Ptr<Form> form() const { return mForm; }
  // A spec of the same type to copy (only workspaces and labels use it).
  void setTemplate(const Ptr<Form>& spec) { mTemplate = spec; }
  Ptr<Form> formTemplate() const { return mTemplate; }
  const Op::Message& lastError() const { return mLastError; }
  // Without a form, or with a template of another type or without a name:
  // false, no command.
  void run();

 protected slots:
  virtual void updateMessage(const Op::Operation& operation, const Op::Message& message);
  virtual void updateDone(const Op::Operation& operation);
  void result();

 private:
  Ptr<Form> mForm;
  Ptr<Form> mTemplate;
  Op::Message mLastError;
};

class FormDeleteAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FormDeleteAgent(Agency* agency) : AgentSingleShot(agency) {}
  ~FormDeleteAgent() override;

  void setForm(const Ptr<Form>& f) { mForm = f; }
  Ptr<Form> form() const { return mForm; }
  // Kept only for users with admin or super rights.
  void setForceDelete(bool on);
  bool forceDelete() const { return force; }
  // The server confirmed the deletion.
  bool isDeleted() const { return deleted; }
  // Without a form, or for the default pending change: false, no command.
  void run();
  // Deletes a spec by name, without force, list refresh or form.
  void quickDelete(const QString& name, ObjectType type);

 private slots:
  void deleteMessage(const Op::Operation& operation, const Op::Message& message);
  void deleteDone(const Op::Operation& operation);

 private:
  Ptr<Form> mForm;
  bool deleted = false;
  bool force = false;
  bool quick = false;
};

class FormEditAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit FormEditAgent(Agency* agency) : AgentSingleShot(agency) {}
  ~FormEditAgent() override;

  // Null is ignored. The form's text now is what later changes compare with.
  void setForm(const Ptr<Form>& f);
  Ptr<Form> form() const { return mForm; }
  // The name the server saved the spec under; empty until it said so.
  QString newName() const { return mNewName; }
  // A group's owner may save it with "-a".
  void setAllowOwnerEdit(bool on) { allowOwnerEdit = on; }
  // Kept only for users with admin or super rights.
  void setAllowAdminEdit(bool on);
  void setDirtyList(bool on) { dirtyList = on; }
  void setDropConnectionAfter(bool on) { dropAfter = on; }
  bool dropConnectionAfter() const { return dropAfter; }
  void setRefresh(Agent::RefreshAction action) { refresh = action; }
  // The server refused to update a group.
  bool isFailed() const { return failed; }

  // Saves the form as it stands; a form that does not exist, or the
  // default pending change, gives false without a command.
  void run();
  void save(const QString& text);
  // The form's text with these values in place of its own.
  void save(const QHash<QString, QVariant>& values);

 signals:
  void formChanged();

 protected slots:
  void handleFormUpdated();
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& op);

 private:
  bool failed = false;
  bool dirtyList = false;
  bool allowOwnerEdit = false;
  bool allowAdminEdit = false;
  bool dropAfter = false;
  Ptr<Form> mForm;
  QString formText;
  QString mNewName;
  Agent::RefreshAction refresh = Agent::DirtyTouched;
};

}  // namespace Obj

#endif
