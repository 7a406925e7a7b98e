// The base of the spec objects (workspaces, streams, users, changes ...):
// for now only the name of the spec, its key and the labels of the spec
// fields, which every form type's labels come from. The form fetch, its
// values and the list rows come with the spec classes. GUI thread only.

#ifndef QX_DESKTOP_OBJ_FORM_H
#define QX_DESKTOP_OBJ_FORM_H

#include <QString>

#include "desktop/obj/object.h"

namespace Obj {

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

  // The name unchanged on a case-sensitive server, else lower-cased.
  static QString HashKey(const QString& name, Stash* stash);

  QString name() const override { return mName; }
  void setName(const QString& name) { mName = name; }
  QString hashKey() const override { return HashKey(mName, stash()); }

 private:
  QString mName;
};

}  // namespace Obj

#endif
