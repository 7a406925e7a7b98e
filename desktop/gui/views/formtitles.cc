// The titles and captions of the spec types, the part of the form row's
// rules that the form editor of desktop_gui asks too: this file is built
// into desktop_gui with the icon manager; the rest of the row items stay in
// desktop_gui_views.

#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/form.h"

namespace Gui {

QString Form::FormTitle(Obj::ObjectType type) {
  const char* key = nullptr;
  switch (type) {
    case Obj::BRANCH: key = "Branch"; break;
    case Obj::CHANGE: key = "SubmittedChange"; break;
    case Obj::CLIENT: key = "Client"; break;
    case Obj::DEPOT: key = "Depot"; break;
    case Obj::GROUP: key = "Group"; break;
    case Obj::JOB: key = "Job"; break;
    case Obj::LABEL: key = "Label"; break;
    case Obj::PENDING_CHANGE: key = "PendingChange"; break;
    case Obj::STREAM: key = "Name"; break;
    case Obj::USER: key = "User"; break;
    default: return QString();
  }
  return Obj::Object::DisplayName(type, QLatin1String(key));
}

QString Form::FormCaption(Obj::ObjectType type, const QString& name) {
  return Obj::Form::staticMetaObject
      .tr("%1: %2", "%1=type, such as \"Submitted Changelist\" or \"Branch\". %2=name")
      .arg(FormTitle(type), name);
}

}  // namespace Gui
