#include "desktop/obj/group.h"

#include "desktop/obj/stash.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// Levels from which 0 and "unlimited" mean different things, a member may
// also own the group, and list rows carry the password timeout.
const int kUnsetLevel = 25;
const int kMemberOwnerLevel = 28;
const int kPassTimeoutLevel = 30;

const char* const kLimitFields[] = {"MaxResults", "MaxScanRows", "MaxLockTime", "Timeout"};

int LevelOf(Stash* stash) { return stash ? stash->serverVersion() : 0; }

UserFormList* UsersOf(Stash* stash) {
  if (!stash) return nullptr;
  return qobject_cast<UserFormList*>(stash->formListForType(USER).get());
}

GroupFormList* GroupsOf(Stash* stash) {
  if (!stash) return nullptr;
  return qobject_cast<GroupFormList*>(stash->formListForType(GROUP).get());
}

// A fetched list that lacks the name says the name names nothing; before
// a fetch nothing is known, and the lookup's own object stands.
bool KnownAbsent(const FormList& list, const QString& name) {
  return list.isValid() && list.hasFinishedLoading() && !list.inListCache(name);
}

}  // namespace

Group::Group(Stash* stash, const QString& name) : Form(GROUP, stash), serverVersion(LevelOf(stash)) {
  setName(name);
}

QString Group::GroupKey(const QString& name, Stash* stash) { return HashKey(name, stash) + GroupKeyModifier(); }

QString Group::hashKey() const { return GroupKey(name(), stash()); }

const char* Group::FieldOf(Table table) {
  switch (table) {
    case Members: return "Users";
    case Owners: return "Owners";
    default: return "Subgroups";
  }
}

QHash<QString, QString>& Group::cacheOf(Table table) {
  switch (table) {
    case Members: return usersCache;
    case Owners: return ownersCache;
    default: return subgroupsCache;
  }
}

Ptr<Object> Group::lookUp(Table table, const QString& name) const {
  if (name.isEmpty()) return Ptr<Object>();
  Stash* s = stash();
  if (table == Subgroups) {
    GroupFormList* groups = GroupsOf(s);
    if (!groups || KnownAbsent(*groups, name)) return Ptr<Object>();
    return Ptr<Object>(groups->groupForID(name).get());
  }
  UserFormList* users = UsersOf(s);
  if (!users || KnownAbsent(*users, name)) return Ptr<Object>();
  return Ptr<Object>(users->userForID(name).get());
}

void Group::buildTable(Table table) {
  QHash<QString, QString>& cache = cacheOf(table);
  if (!cache.isEmpty()) return;
  for (const QString& name : names(FieldOf(table))) {
    if (const Ptr<Object> o = lookUp(table, name)) cache.insert(o->hashKey(), name);
  }
}

void Group::setUsers(const QStringList& list) {
  usersCache.clear();
  ownersCache.clear();
  setValue("Users", list);
  buildTable(Members);
}

void Group::setOwners(const QStringList& list) {
  ownersCache.clear();
  usersCache.clear();
  setValue("Owners", list);
  buildTable(Owners);
}

void Group::setSubgroups(const QStringList& list) {
  subgroupsCache.clear();
  setValue("Subgroups", list);
  buildTable(Subgroups);
}

void Group::clearMemberships() {
  for (Table t : {Members, Owners, Subgroups}) {
    cacheOf(t).clear();
    setValue(FieldOf(t), QStringList());
  }
}

bool Group::userIsMember(const QString& name) {
  buildTable(Members);
  return usersCache.contains(HashKey(name, stash()));
}

bool Group::userIsOwner(const QString& name) {
  buildTable(Owners);
  return ownersCache.contains(HashKey(name, stash()));
}

bool Group::isEmpty() {
  for (Table t : {Members, Owners, Subgroups}) buildTable(t);
  return usersCache.isEmpty() && ownersCache.isEmpty() && subgroupsCache.isEmpty();
}

QHash<QString, Ptr<Object>> Group::objects(Table table) {
  buildTable(table);
  QHash<QString, Ptr<Object>> out;
  const QHash<QString, QString>& cache = cacheOf(table);
  for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
    if (const Ptr<Object> o = lookUp(table, it.value())) out.insert(it.key(), o);
  }
  return out;
}

QHash<QString, Ptr<Object>> Group::usersList() { return objects(Members); }
QHash<QString, Ptr<Object>> Group::ownersList() { return objects(Owners); }
QHash<QString, Ptr<Object>> Group::subgroupsList() { return objects(Subgroups); }

bool Group::currentUserCanEdit() {
  Stash* s = stash();
  const Ptr<User> me = s ? s->user() : Ptr<User>();
  if (!me) return false;
  Op::Context* c = s->context();
  if (c && c->maximumPermission() == Op::MaxPermSuper) return true;
  return userIsOwner(me->name());
}

bool Group::addEntry(Table table, const QString& key, const QString& name) {
  buildTable(table);
  QHash<QString, QString>& cache = cacheOf(table);
  if (cache.contains(key)) return false;
  cache.insert(key, name);
  setValue(FieldOf(table), names(FieldOf(table)) << name);
  return true;
}

bool Group::removeEntry(Table table, const QString& key) {
  buildTable(table);
  QHash<QString, QString>& cache = cacheOf(table);
  auto it = cache.find(key);
  if (it == cache.end()) return false;
  // The name as the field holds it: on a server that ignores case it may
  // be written otherwise than the object's.
  const QString written = it.value();
  cache.erase(it);
  QStringList list = names(FieldOf(table));
  list.removeOne(written);
  setValue(FieldOf(table), list);
  return true;
}

bool Group::addUser(const Ptr<User>& user) {
  if (!user) return false;
  buildTable(Members);
  if (serverVersion < kMemberOwnerLevel) removeOwner(user);
  return addEntry(Members, user->hashKey(), user->name());
}

bool Group::addOwner(const Ptr<User>& user) {
  if (!user) return false;
  buildTable(Owners);
  if (serverVersion < kMemberOwnerLevel) removeUser(user);
  return addEntry(Owners, user->hashKey(), user->name());
}

bool Group::addGroup(const Ptr<Group>& group) {
  return group && addEntry(Subgroups, group->hashKey(), group->name());
}

bool Group::removeUser(const Ptr<User>& user) { return user && removeEntry(Members, user->hashKey()); }
bool Group::removeOwner(const Ptr<User>& user) { return user && removeEntry(Owners, user->hashKey()); }
bool Group::removeGroup(const Ptr<Group>& group) { return group && removeEntry(Subgroups, group->hashKey()); }

namespace {

Ptr<User> UserNamed(Stash* stash, const QString& name) {
  if (!stash || name.isEmpty()) return Ptr<User>();
  const Ptr<Form> f = stash->formForID(USER, name);
  return Ptr<User>(qobject_cast<User*>(f.get()));
}

Ptr<Group> GroupNamed(Stash* stash, const QString& name) {
  if (!stash || name.isEmpty()) return Ptr<Group>();
  const Ptr<Form> f = stash->formForID(GROUP, name);
  return Ptr<Group>(qobject_cast<Group*>(f.get()));
}

}  // namespace

bool Group::addUser(const QString& name) { return addUser(UserNamed(stash(), name)); }
bool Group::addOwner(const QString& name) { return addOwner(UserNamed(stash(), name)); }
bool Group::addGroup(const QString& name) { return addGroup(GroupNamed(stash(), name)); }
bool Group::removeUser(const QString& name) { return removeUser(UserNamed(stash(), name)); }
bool Group::removeOwner(const QString& name) { return removeOwner(UserNamed(stash(), name)); }
bool Group::removeGroup(const QString& name) { return removeGroup(GroupNamed(stash(), name)); }

long Group::readLimit(const char* field, bool unlimitedAlwaysNegative) const {
  const QString text = value(field).toString();
  if (text == QLatin1String("unlimited"))
    return unlimitedAlwaysNegative || serverVersion >= kUnsetLevel ? -1 : 0;
  if (text == QLatin1String("unset")) return 0;
  bool ok = false;
  const long n = text.toLong(&ok);
  return ok ? n : 0;
}

void Group::setLimit(const char* field, long n) {
  QString text;
  if (n < 0)
    text = QStringLiteral("unlimited");
  else if (n == 0)
    text = serverVersion >= kUnsetLevel ? QStringLiteral("unset") : QStringLiteral("unlimited");
  else
    text = QString::number(n);
  setValue(field, text);
}

void Group::setMaxResults(long n) { setLimit("MaxResults", n); }
void Group::setMaxScanRows(long n) { setLimit("MaxScanRows", n); }
void Group::setMaxLockTime(long n) { setLimit("MaxLockTime", n); }

void Group::setTimeout(long n) {
  const bool unset = serverVersion >= kUnsetLevel;
  QString text;
  if (n < 0)
    text = unset ? QStringLiteral("unlimited") : QString::number(n);
  else if (n == 0)
    text = unset ? QStringLiteral("unset") : QStringLiteral("0");
  else
    text = QString::number(n);
  setValue("Timeout", text);
}

void Group::setPasswordTimeout(long n) {
  setValue("PasswordTimeout", n < 0 ? QStringLiteral("unlimited") : n == 0 ? QStringLiteral("unset")
                                                                            : QString::number(n));
}

void Group::performUpdate(Stash* stash) {
  for (Table t : {Members, Owners, Subgroups}) cacheOf(t).clear();
  Form::performUpdate(stash);
}

void Group::updateDone(const Op::Operation& operation) {
  buildTable(Members);
  buildTable(Subgroups);
  Form::updateDone(operation);
}

void Group::updateData(const Op::TagDict& row) {
  // The row's own text, so that "unlimited" and "unset" survive a save.
  for (const char* field : kLimitFields) {
    const QString key = QLatin1String(field);
    if (row.contains(key)) setValue(key, row.value(key));
  }
  const QString pass = QStringLiteral("passTimeout");
  if (serverVersion >= kPassTimeoutLevel && row.contains(pass)) setValue("PasswordTimeout", row.value(pass));
  const bool isUser = row.value(QStringLiteral("isUser")).toInt() != 0;
  const bool isSubGroup = row.value(QStringLiteral("isSubGroup")).toInt() != 0;
  const bool isOwner = row.value(QStringLiteral("isOwner")).toInt() != 0;
  const QString name = row.value(QStringLiteral("user"));
  if (serverVersion >= kMemberOwnerLevel) {
    if (isUser) addUser(name);
    if (isSubGroup) addGroup(name);
    if (isOwner) addOwner(name);
  } else if (isSubGroup) {
    addGroup(name);
  } else if (isOwner) {
    addOwner(name);
  } else {
    addUser(name);
  }
  clearPartiallyValid();
}

GroupFormListMgr::GroupFormListMgr(GroupFormList* list) : FormListMgr(list, QStringLiteral("Group")) {}

void GroupFormListMgr::updateStarted() {
  replacing = !isExtendList();
  folded.clear();
  FormListMgr::updateStarted();
}

bool GroupFormListMgr::updateProcess(const Op::TagDict& row) {
  const QString name = row.value(QStringLiteral("Group"));
  if (name.isEmpty()) return false;
  const Ptr<Form> f = listedForm(name);
  auto* group = qobject_cast<Group*>(f.get());
  if (!group) return true;
  if (replacing && !folded.contains(group->hashKey())) {
    folded.insert(group->hashKey());
    group->clearMemberships();
  }
  group->updateData(row);
  return true;
}

GroupFormList::GroupFormList(Stash* stash) : FormList(GROUP, new GroupFormListMgr(nullptr), stash) {}

Op::Operation* GroupFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_GROUPS);
  op->addArg(QStringLiteral("-v"));
  if (manager()->count() > 0) manager()->setPartialUpdatesPermitted(false);
  return op;
}

Ptr<Form> GroupFormList::buildForm(const QString& name) const { return Ptr<Form>(new Group(stash(), name)); }

Ptr<Group> GroupFormList::groupForID(const QString& name) {
  if (hasFinishedLoading() && inListCache(name)) {
    const Ptr<Form> f = formForID(name);
    return Ptr<Group>(qobject_cast<Group*>(f.get()));
  }
  const QString key = Group::GroupKey(name, stash());
  auto it = earlyGroups.constFind(key);
  if (it != earlyGroups.constEnd()) return it.value();
  const Ptr<Form> f = newFormWithID(name);
  const Ptr<Group> group(qobject_cast<Group*>(f.get()));
  earlyGroups.insert(key, group);
  return group;
}

}  // namespace Obj
