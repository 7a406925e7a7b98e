#include "desktop/obj/form.h"

#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// Field codes of the server's spec definitions that lists leave out.
QList<int> ChangeExclusions(Stash*) { return {207, 205}; }
QList<int> ClientExclusions(Stash*) { return {313, 310, 309}; }
QList<int> LabelExclusions(Stash*) { return {312}; }
QList<int> StreamExclusions(Stash*) { return {706, 705, 703, 710, 711, 712, 713}; }

bool IsSuper(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c && c->maximumPermission() == Op::MaxPermSuper;
}

QList<int> UserExclusions(Stash* stash) {
  if (IsSuper(stash)) return {656};
  return {656, 657};
}

QStringList UserAdditions(Stash* stash) {
  if (IsSuper(stash) && stash->serverVersion() >= 30) return {QStringLiteral("passwordChange")};
  return {};
}

}  // namespace

QString Form::HashKey(const QString& name, Stash* stash) {
  return stash && stash->isServerCaseSenstive() ? name : name.toLower();
}

namespace Registration {

// The spec classes take over their rows with their own meta-objects; until
// then the form base stands for each of them, so labels and keys answer.
void RegisterFormTypes(ObjectTypeRegistry* r) {
  const QMetaObject* meta = &Form::staticMetaObject;
  for (ObjectType t : {BRANCH, DEPOT, GROUP, JOB, PROTECT})
    r->registerFormType(t, meta, nullptr, nullptr);
  r->registerFormType(CHANGE, meta, &ChangeExclusions, nullptr);
  r->registerFormType(PENDING_CHANGE, meta, &ChangeExclusions, nullptr);
  r->registerFormType(CLIENT, meta, &ClientExclusions, nullptr);
  r->registerFormType(LABEL, meta, &LabelExclusions, nullptr);
  r->registerFormType(STREAM, meta, &StreamExclusions, nullptr);
  r->registerFormType(USER, meta, &UserExclusions, &UserAdditions);
}

}  // namespace Registration
}  // namespace Obj
