// Groups: one group spec with its members, owners, subgroups and the five
// limits it sets, and the list of all groups of a server, fetched with
// "groups -v", whose rows (one a membership) each fold into their group.
// Membership follows the server's case rule; limits turn between their
// text ("unlimited", "unset" or a number) and numbers by server level. A
// refresh of the list replaces each listed group's memberships with what
// its rows say. GUI thread only.

#ifndef QX_DESKTOP_OBJ_GROUP_H
#define QX_DESKTOP_OBJ_GROUP_H

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class GroupFormList;
class User;

class Group : public Form {
  Q_OBJECT
 public:
  Group(Stash* stash, const QString& name);

  QString hashKey() const override;
  // The key of a group's name, apart from a user's of the same name.
  static QString GroupKey(const QString& name, Stash* stash);

  QStringList users() const { return names("Users"); }
  QStringList owners() const { return names("Owners"); }
  QStringList subgroups() const { return names("Subgroups"); }
  void setUsers(const QStringList& users);
  void setOwners(const QStringList& owners);
  void setSubgroups(const QStringList& subgroups);
  // Empties all three; the list does it before a group's first row of a
  // refresh.
  void clearMemberships();

  bool userIsMember(const QString& name);
  bool userIsOwner(const QString& name);
  // No member, owner or subgroup that names an existing user or group.
  bool isEmpty();
  QHash<QString, Ptr<Object>> usersList();
  QHash<QString, Ptr<Object>> ownersList();
  QHash<QString, Ptr<Object>> subgroupsList();
  bool currentUserCanEdit();

  // Each answers whether the group changed.
  bool addUser(const Ptr<User>& user);
  bool addOwner(const Ptr<User>& user);
  bool addGroup(const Ptr<Group>& group);
  bool removeUser(const Ptr<User>& user);
  bool removeOwner(const Ptr<User>& user);
  bool removeGroup(const Ptr<Group>& group);
  bool addUser(const QString& name);
  bool addOwner(const QString& name);
  bool addGroup(const QString& name);
  bool removeUser(const QString& name);
  bool removeOwner(const QString& name);
  bool removeGroup(const QString& name);

  long maxResults() const { return readLimit("MaxResults", false); }
  long maxScanRows() const { return readLimit("MaxScanRows", false); }
  long maxLockTime() const { return readLimit("MaxLockTime", false); }
  long timeout() const { return readLimit("Timeout", false); }
  long passwordTimeout() const { return readLimit("PasswordTimeout", true); }
  void setMaxResults(long n);
  void setMaxScanRows(long n);
  void setMaxLockTime(long n);
  void setTimeout(long n);
  void setPasswordTimeout(long n);

  void performUpdate(Stash* stash) override;
  // Folds one row of "groups -v"; nothing else of the row is kept.
  void updateData(const Op::TagDict& row) override;

 public slots:
  void updateDone(const Op::Operation& operation) override;

 private:
  enum Table { Members, Owners, Subgroups };

  QStringList names(const char* field) const { return value(field).toStringList(); }
  static const char* FieldOf(Table table);
  QHash<QString, QString>& cacheOf(Table table);
  void buildTable(Table table);
  // Null for a name that names nothing.
  Ptr<Object> lookUp(Table table, const QString& name) const;
  bool addEntry(Table table, const QString& key, const QString& name);
  bool removeEntry(Table table, const QString& key);
  QHash<QString, Ptr<Object>> objects(Table table);
  long readLimit(const char* field, bool unlimitedAlwaysNegative) const;
  void setLimit(const char* field, long n);

  QHash<QString, QString> usersCache;
  QHash<QString, QString> ownersCache;
  QHash<QString, QString> subgroupsCache;
  const int serverVersion;
};

class GroupFormListMgr : public FormListMgr {
  Q_OBJECT
 public:
  explicit GroupFormListMgr(GroupFormList* list);

 protected:
  void updateStarted() override;
  bool updateProcess(const Op::TagDict& row) override;

 private:
  bool replacing = false;
  // The groups a replacing fetch has had rows for.
  QSet<QString> folded;
};

class GroupFormList : public FormList {
  Q_OBJECT
 public:
  explicit GroupFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  // Before the list has loaded, one group per key, kept for the list's
  // life.
  Ptr<Group> groupForID(const QString& name);

 private:
  QHash<QString, Ptr<Group>> earlyGroups;
};

}  // namespace Obj

#endif
