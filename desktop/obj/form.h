// The base of the spec objects (workspaces, streams, users, changes ...):
// one spec's values by field, filled whole by the spec command with "-o"
// or partly from a list row; a partly filled form fetches itself whole the
// first time a value the row did not carry is read. Also the labels of the
// spec fields, which every form type's labels come from, and the mapping of
// object types to spec commands and words. Values never reach logs or
// dumps. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FORM_H
#define QX_DESKTOP_OBJ_FORM_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "desktop/obj/object.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/formhandler.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

namespace Obj {

// The placeholder name of a spec made for a new spec that has no name yet.
extern const char* const NEW_FORM_VALUE;
// The same for a new stream, whose name is a depot path.
extern const char* const NEW_STREAM_VALUE;

class Form : public Object {
  Q_OBJECT
  Q_CLASSINFO("User_p", QT_TR_NOOP("User"))
  Q_CLASSINFO("Client_p", QT_TR_NOOP("Workspace"))
  Q_CLASSINFO("Status_p", QT_TR_NOOP("Status"))
  Q_CLASSINFO("Update_p", QT_TR_NOOP("Date modified"))
  Q_CLASSINFO("Access_p", QT_TR_NOOP("Last accessed"))
  Q_CLASSINFO("Owner_p", QT_TR_NOOP("Owner"))
  Q_CLASSINFO("Description_p", QT_TR_NOOP("Description"))
  Q_CLASSINFO("Options_p", QT_TR_NOOP("Options"))
  Q_CLASSINFO("View_p", QT_TR_NOOP("View"))
  Q_CLASSINFO("Date_p", QT_TR_NOOP("Date"))
  Q_CLASSINFO("Type_p", QT_TR_NOOP("Type"))
  Q_CLASSINFO("Branch_p", QT_TR_NOOP("Branch Mapping"))
  Q_CLASSINFO("Change_p", QT_TR_NOOP("Change"))
  Q_CLASSINFO("JobStatus_p", QT_TR_NOOP("Job Status"))
  Q_CLASSINFO("Jobs_p", QT_TR_NOOP("Jobs"))
  Q_CLASSINFO("Files_p", QT_TR_NOOP("Files"))
  Q_CLASSINFO("Host_p", QT_TR_NOOP("Host"))
  Q_CLASSINFO("Root_p", QT_TR_NOOP("Root"))
  Q_CLASSINFO("AltRoots_p", QT_TR_NOOP("Alt Roots"))
  Q_CLASSINFO("LineEnd_p", QT_TR_NOOP("Line Endings"))
  Q_CLASSINFO("SubmitOptions_p", QT_TR_NOOP("Submit Options"))
  Q_CLASSINFO("ServerID_p", QT_TR_NOOP("Server ID"))
  Q_CLASSINFO("Partition_p", QT_TR_NOOP("Partition"))
  Q_CLASSINFO("StreamAtChange_p", QT_TR_NOOP("Stream at change"))
  Q_CLASSINFO("Depot_p", QT_TR_NOOP("Depot"))
  Q_CLASSINFO("Address_p", QT_TR_NOOP("Address"))
  Q_CLASSINFO("Map_p", QT_TR_NOOP("Map"))
  Q_CLASSINFO("Suffix_p", QT_TR_NOOP("Suffix"))
  Q_CLASSINFO("Group_p", QT_TR_NOOP("Group"))
  Q_CLASSINFO("MaxResults_p", QT_TR_NOOP("Max results"))
  Q_CLASSINFO("MaxScanRows_p", QT_TR_NOOP("Max scan rows"))
  Q_CLASSINFO("MaxLockTime_p", QT_TR_NOOP("Max lock time (msec)"))
  Q_CLASSINFO("Timeout_p", QT_TR_NOOP("Login timeout"))
  Q_CLASSINFO("Subgroups_p", QT_TR_NOOP("Subgroups"))
  Q_CLASSINFO("Owners_p", QT_TR_NOOP("Owners"))
  Q_CLASSINFO("Users_p", QT_TR_NOOP("Users"))
  Q_CLASSINFO("PasswordTimeout_p", QT_TR_NOOP("Password expiration"))
  Q_CLASSINFO("Job_p", QT_TR_NOOP("Job"))
  Q_CLASSINFO("Label_p", QT_TR_NOOP("Label"))
  Q_CLASSINFO("Revision_p", QT_TR_NOOP("Revision"))
  Q_CLASSINFO("Email_p", QT_TR_NOOP("Email"))
  Q_CLASSINFO("FullName_p", QT_TR_NOOP("Full name"))
  Q_CLASSINFO("JobView_p", QT_TR_NOOP("Job view"))
  Q_CLASSINFO("Password_p", QT_TR_NOOP("Password"))
  Q_CLASSINFO("Reviews_p", QT_TR_NOOP("Reviews"))
  Q_CLASSINFO("passwordChange_p", QT_TR_NOOP("Password changed"))
  Q_CLASSINFO("Stream_p", QT_TR_NOOP("Stream Root"))
  Q_CLASSINFO("StreamParent_p", QT_TR_NOOP("Parent"))
  Q_CLASSINFO("Name_p", QT_TR_NOOP("Stream"))
  Q_CLASSINFO("Paths_p", QT_TR_NOOP("Paths"))
  Q_CLASSINFO("Remapped_p", QT_TR_NOOP("Remapped"))
  Q_CLASSINFO("Ignored_p", QT_TR_NOOP("Ignored"))
  Q_CLASSINFO("Extra_p", QT_TR_NOOP("Extra"))
  Q_CLASSINFO("SubmittedChange_p", QT_TR_NOOP("Submitted Changelist"))
  Q_CLASSINFO("PendingChange_p", QT_TR_NOOP("Pending Changelist"))
  Q_CLASSINFO("TableName_p", QT_TR_NOOP("Name"))
  Q_CLASSINFO("Path_p", QT_TR_NOOP("Path"))
  Q_CLASSINFO("Command_p", QT_TR_NOOP("Command"))
  Q_CLASSINFO("Filetype_p", QT_TR_NOOP("Filetype"))
  Q_CLASSINFO("Mode_p", QT_TR_NOOP("Mode"))

 public:
  Form(ObjectType type, Stash* stash) : Object(type, stash) {}

  // The operation type of the spec command of the type; -1 for none.
  static int FormUpdateCommandForType(ObjectType type);
  // The key of the spec's identifier field, "Unknown" for none.
  static QString FormTypeID(ObjectType type);
  static QString FormTypeString(ObjectType type);
  QString formTypeID() const { return FormTypeID(objectType()); }
  QString formTypeString() const { return FormTypeString(objectType()); }
  // The name unchanged on a case-sensitive server, else lower-cased.
  static QString HashKey(const QString& name, Stash* stash);
  // The name of a job not saved yet.
  static QString NewFormName() { return QStringLiteral("new"); }
  static QString TranslatedNewFormName();
  // Appended to group names where they share a lookup with user names.
  static QString GroupKeyModifier() { return QStringLiteral("#Group"); }

  QString name() const override { return mName; }
  void setName(const QString& name) { mName = name; }
  bool exists() const override { return mExists; }
  void setExists(bool exists) {
    mExists = exists;
    if (!exists) mListed = false;
  }
  // A list row named the form, or it was found valid and existing.
  bool isListed() const { return mListed && mExists; }
  void markListed() { mListed = true; }
  QString hashKey() const override { return HashKey(mName, stash()); }
  bool isPartiallyValid() const { return mPartiallyValid; }
  // The last fetch brought an empty record or a bad message.
  bool updateFailed() const { return mUpdateFailed; }
  // Off: connecting to the form's signals starts no fetch.
  void setValidateOnConnection(bool on) { setValidateOnConnect(on); }

  // A missing value of a partly filled form (not a job) starts a whole
  // fetch; the value answered now is the invalid one.
  QVariant value(const QString& key) const;
  QVariant value(const char* key) const { return value(QLatin1String(key)); }
  void setValue(const QString& key, const QVariant& value) { handler.setValue(key, value); }
  void setValue(const char* key, const QVariant& value) { handler.setValue(QLatin1String(key), value); }
  void removeValue(const QString& key) { handler.removeValue(key); }
  // The value as held; never starts a fetch.
  QVariant heldValue(const QString& key) const { return handler.value(key); }

  Op::FormDesc formDesc() const;
  QString formatted() const;
  QString formatted(const QHash<QString, QVariant>& values) const;

  QVariant readQueryProperty(const char* name) const override;
  QList<QByteArray> propertyNames() const override;
  QVariant propertyValue(const QString& key) const override { return value(key); }
  void performUpdate(Stash* stash) override;
  void markValid(bool valid) override;

  // Through the model's string cache, so equal names share one string.
  virtual QString owner() const;
  virtual QString user() const;
  // "Owner", else "User"; never starts a fetch.
  virtual QString ownerOrUser() const;
  virtual QString update() const;
  virtual QString description() const;
  // Merges one list row.
  virtual void updateData(const Op::TagDict& row);
  virtual void markPartiallyValid();
  void clearPartiallyValid() {
    mFullyLoaded = true;
    mPartiallyValid = false;
  }
  void dirtyIfPartiallyValid() const;

 public slots:
  virtual void updateStart(const Op::Operation& operation);
  virtual void updateTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  virtual void updateMessage(const Op::Operation& operation, const Op::Message& message);
  virtual void updateDone(const Op::Operation& operation);
  void dirtySelf();

 private:
  QString mName;
  bool mExists = true;
  bool mListed = false;
  mutable bool mPartiallyValid = false;
  bool mFullyLoaded = false;
  bool mUpdateFailed = false;
  Op::FormHandler handler;
};

}  // namespace Obj

#endif
