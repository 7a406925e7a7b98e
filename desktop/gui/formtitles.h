#pragma once

#include <QString>

#include "desktop/obj/objecttype.h"

namespace Gui {

// A spec type's title, such as "Submitted Changelist"; empty for a type
// that is no spec.
QString SpecTypeTitle(Obj::ObjectType type);
// "Branch: rel1".
QString SpecTypeCaption(Obj::ObjectType type, const QString& name);

}  // namespace Gui
