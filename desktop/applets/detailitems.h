// Objects and spec forms as plain maps for applet pages, and the texts of
// a form field's type, option and format. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_DETAILITEMS_H
#define QX_DESKTOP_APPLETS_DETAILITEMS_H

#include <QMap>
#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/op/formdesc.h"

// Each property key of the object with its value as the object gives it;
// empty for null.
QMap<QString, QVariant> ObjToVariantMap(const Ptr<Obj::Object>& object);

// "" for a value outside the tables.
QString FormDataTypeToString(Op::FormDesc::Type type);
QString FormOptionToString(Op::FormDesc::Option option);
QString FormFieldFormatToString(Op::FormDesc::Format format);

// The key under which a page finds an object of the type: its untranslated
// name in lower case with "_" for blanks, so that a translation changes no
// key a page tests.
QString AppletTypeKey(Obj::ObjectType type);

#endif
