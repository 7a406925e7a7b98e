// The "user property" of any widget: the value it edits (a line edit's
// text, a combo's current text, a check box's state). A widget whose user
// property cannot be read names the property to use in the dynamic property
// kUserPropertyNameKey. Stateless; GUI thread only.

#ifndef QX_DESKTOP_GUI_WIDGETUTIL_H
#define QX_DESKTOP_GUI_WIDGETUTIL_H

#include <QList>
#include <QMetaProperty>
#include <QVariant>

class QWidget;

namespace WidgetUtil {

extern const char kUserPropertyNameKey[];

QMetaProperty UserMetaProperty(const QWidget* widget);
// Whether the write succeeded; false for a null widget.
bool SetUserProperty(QWidget* widget, const QVariant& value);
// Invalid for a null widget or one without a usable property.
QVariant UserProperty(const QWidget* widget);
// In order, invalid values left out.
QList<QVariant> UserPropertyValuesFromWidgets(const QList<QWidget*>& widgets);

}  // namespace WidgetUtil

#endif
