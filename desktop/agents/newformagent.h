// Makes a new spec in one step: fetches the default form of the type for
// the name, refuses to go on when that spec exists already, puts the
// caller's values into it and saves it. Runs once on its store's agency,
// with one fetching and then one saving agent of its own; every server
// message of both reaches the caller through message. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_NEWFORMAGENT_H
#define QX_DESKTOP_AGENTS_NEWFORMAGENT_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttype.h"

namespace Obj {

class NewFormAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  NewFormAgent(Agency* agency, ObjectType type) : AgentSingleShot(agency), type(type) {}
  ~NewFormAgent() override;

  // Empty: the type's placeholder name.
  void setName(const QString& n) { mName = n; }
  QString name() const { return mName; }
  // Field name to value, put into the fetched form as given.
  void setOverriddenValues(const QHash<QString, QVariant>& values) { overridden = values; }
  QHash<QString, QVariant> overriddenValues() const { return overridden; }
  void run();

  // The spec was there already; nothing was saved.
  bool isFormExisted() const { return formExisted; }
  // The fetched spec (the existing one when isFormExisted); null before.
  Ptr<Form> fetchedForm() const { return form; }
  // The name the server saved the spec under.
  QString newName() const { return mNewName; }

 private slots:
  void formCreated(bool success, const Obj::Agent& agent);
  void formSaved(bool success, const Obj::Agent& agent);

 private:
  QHash<QString, QVariant> overridden;
  bool formExisted = false;
  const ObjectType type;
  Ptr<Form> form;
  QString mName;
  QString mNewName;
};

}  // namespace Obj

#endif
