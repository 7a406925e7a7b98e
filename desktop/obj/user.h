// A user of the server, and the list of all users ("users", with "-a" and,
// for a super caller, "-l" on servers that know them). What a user answers
// depends on the server's level and the caller's permission at the moment
// of asking; the password itself is never handed out, only whether one is
// set. GUI thread only.

#ifndef QX_DESKTOP_OBJ_USER_H
#define QX_DESKTOP_OBJ_USER_H

#include <QHash>
#include <QString>
#include <QStringList>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class Group;

class User : public Form {
  Q_OBJECT
 public:
  User(Stash* stash, const QString& name);

  // "standard" below level 30.
  QString type() const;
  void setType(const QString& type);
  // "set" when a password is set and the caller may know it: a super
  // caller, or the user's own record; else empty.
  QString password() const;
  QStringList groupList() const { return groups; }
  // Whether setGroupList has been called; the groups are known then.
  bool hasGroupList() const { return groupListSet; }
  // The groups by name; names that are no group are left out.
  QHash<QString, Ptr<Group>> groupHash() const;
  void refreshObject(Stash* stash);
  void performUpdate(Stash* stash) override;
  // Columns and queries see what password() answers, never the value.
  QVariant propertyValue(const QString& key) const override;
  QVariant readQueryProperty(const char* name) const override;

 public slots:
  void setGroupList(const QStringList& groups);

 private:
  QStringList groups;
  bool groupListSet = false;
};

class UserFormList : public FormList {
  Q_OBJECT
 public:
  explicit UserFormList(Stash* stash);
  ~UserFormList() override;

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  // Before the list has loaded, one user per key, kept for the list's life.
  Ptr<User> userForID(const QString& name);

 private:
  QHash<QString, Ptr<User>> userCache;
};

}  // namespace Obj

#endif
