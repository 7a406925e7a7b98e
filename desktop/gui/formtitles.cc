/*
 * Turns a spec type into text for the user: the type picks a key, the display-name lookup turns
 * that into a title, and the caption puts the title before a name.
 */
#include "desktop/gui/formtitles.h"

#include "desktop/obj/form.h"
#include "desktop/obj/object.h"

namespace Gui {

QString SpecTypeTitle(Obj::ObjectType type) {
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

QString SpecTypeCaption(Obj::ObjectType type, const QString& name) {
  // Both places are filled in one call, so a name that itself contains "%1" is shown unchanged.
  return Obj::Form::staticMetaObject
      .tr("%1: %2", "%1=type, such as \"Submitted Changelist\" or \"Branch\". %2=name")
      .arg(SpecTypeTitle(type), name);
}

}  // namespace Gui
