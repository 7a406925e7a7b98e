/*
 * Asks the stash for server level and permission at each call, through LevelOf and IsSuper, which
 * take a null stash as level 0 and not super. Both property readers divert the Password key to
 * password() before the base sees it. UserFormList picks its listing arguments by the same two
 * checks and hands out users from the loaded list or from its own cache.
 */
#include "desktop/obj/user.h"

#include <QCoreApplication>

#include "desktop/obj/group.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// The server levels from which users have types and "users" takes "-a".
const int kUserTypeLevel = 30;

bool IsSuper(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c && c->maximumPermission() == Op::MaxPermSuper;
}

int LevelOf(Stash* stash) { return stash ? stash->serverVersion() : 0; }

}  // namespace

User::User(Stash* stash, const QString& name) : Form(USER, stash) {
  setName(Stash::SstringCache()->getCachedString(name));
}

QString User::type() const {
  if (LevelOf(stash()) < kUserTypeLevel) return QStringLiteral("standard");
  return value("Type").toString();
}

// Dropped without notice below level 30, where type() gives a fixed answer anyway.
void User::setType(const QString& type) {
  if (LevelOf(stash()) >= kUserTypeLevel) setValue("Type", type);
}

QString User::password() const {
  if (value("Password").toString().isEmpty()) return QString();
  Stash* s = stash();
  // The own record is told by address, so another User object of the same name does not qualify.
  if (!IsSuper(s) && !(s && s->user().get() == this)) return QString();
  return QCoreApplication::translate("Obj::User", "set");
}

QHash<QString, Ptr<Group>> User::groupHash() const {
  QHash<QString, Ptr<Group>> out;
  Stash* s = stash();
  if (!s) return out;
  for (const QString& name : groups) {
    const Ptr<Form> f = s->formForID(GROUP, name);
    // Keyed by the name the group gives itself, not the listed one. A failed lookup gives a null
    // cast and is skipped.
    if (auto* g = qobject_cast<Group*>(f.get())) out.insert(g->name(), Ptr<Group>(g));
  }
  return out;
}

void User::setGroupList(const QStringList& list) {
  groups = list;
  // Tells a user known to have no groups from one whose groups are not known yet.
  groupListSet = true;
  markValid(true);
}

void User::refreshObject(Stash* stash) {
  if (isValid())
    markValid(true);
  else
    validate(stash, -1, true);
}

void User::performUpdate(Stash* stash) {
  if (name() == QLatin1String(NEW_FORM_VALUE)) {
    // A user under the new-form name is marked valid as it stands, and the base runs no update for
    // it.
    markValid(true);
    return;
  }
  Form::performUpdate(stash);
}

QVariant User::propertyValue(const QString& key) const {
  if (key == QLatin1String("Password")) return password();
  return Form::propertyValue(key);
}

QVariant User::readQueryProperty(const char* name) const {
  if (qstrcmp(name, "Password") == 0) return password();
  return Form::readQueryProperty(name);
}

UserFormList::UserFormList(Stash* stash) : FormList(USER, new FormListMgr(nullptr, QStringLiteral("User")), stash) {}

UserFormList::~UserFormList() = default;

Op::Operation* UserFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_USERS);
  Stash* s = stash();
  if (LevelOf(s) >= kUserTypeLevel) {
    op->addArg(QStringLiteral("-a"));
    // A super caller at level 29 gets neither argument; at level 30 it gets both, and other
    // callers only "-a".
    if (IsSuper(s)) op->addArg(QStringLiteral("-l"));
  }
  return op;
}

Ptr<Form> UserFormList::buildForm(const QString& name) const { return Ptr<Form>(new User(stash(), name)); }

Ptr<User> UserFormList::userForID(const QString& name) {
  // Both must hold, so a name that the loaded list lacks still goes through the cache below.
  if (hasFinishedLoading() && inListCache(name)) {
    const Ptr<Form> f = formForID(name);
    return Ptr<User>(qobject_cast<User*>(f.get()));
  }
  const QString key = Form::HashKey(name, stash());
  auto it = userCache.constFind(key);
  if (it != userCache.constEnd()) return it.value();
  const Ptr<Form> f = newFormWithID(name);
  const Ptr<User> user(qobject_cast<User*>(f.get()));
  // Kept so that later calls with the same key get the same object, not a second user.
  userCache.insert(key, user);
  return user;
}

}  // namespace Obj
