#include "desktop/agents/newformagent.h"

#include "desktop/agents/formagents.h"
#include "desktop/obj/stash.h"

namespace Obj {

NewFormAgent::~NewFormAgent() = default;

void NewFormAgent::run() {
  start();
  Stash* s = stash();
  if (!s) {
    finish(false);
    return;
  }
  auto* create = new FormCreateAgent(s);
  connect(create, &AgentSingleShot::done, this, &NewFormAgent::formCreated);
  connect(create, &Agent::message, this, &Agent::message);
  create->setFormType(type, mName);
  create->run();
}

void NewFormAgent::formCreated(bool success, const Agent& agent) {
  const auto* create = qobject_cast<const FormCreateAgent*>(&agent);
  Stash* s = stash();
  if (!success || !create || !create->form() || !s) {
    finish(false);
    return;
  }
  form = create->form();
  // These specs carry no date that tells an existing one from a new one.
  const bool undated = type == GROUP || type == PROTECT || type == JOB || type == DEPOT || type == TRIGGERS ||
                       type == TYPEMAP;
  if (!undated && !form->update().isNull()) {
    formExisted = true;
    finish(false);
    return;
  }
  for (auto it = overridden.constBegin(); it != overridden.constEnd(); ++it) form->setValue(it.key(), it.value());
  auto* edit = new FormEditAgent(s);
  edit->setSuppressErrorDialog(true);
  connect(edit, &Agent::message, this, &Agent::message);
  connect(edit, &AgentSingleShot::done, this, &NewFormAgent::formSaved);
  edit->setForm(form);
  edit->setAllowAdminEdit(true);
  edit->setDirtyList(true);
  edit->run();
}

void NewFormAgent::formSaved(bool success, const Agent& agent) {
  if (const auto* edit = qobject_cast<const FormEditAgent*>(&agent)) mNewName = edit->newName();
  finish(success);
}

}  // namespace Obj
