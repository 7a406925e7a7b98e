/*
 * Reads and writes a widget's main value through Qt's property system without knowing its class.
 * UserMetaProperty picks the class's USER property or, if that is not readable, the one named by a
 * dynamic property on the widget; the other functions build on it.
 */
#include "desktop/gui/widgetutil.h"

#include <QMetaObject>
#include <QWidget>

namespace WidgetUtil {

const char kUserPropertyNameKey[] = "QXUserPropertyNameKey";

QMetaProperty UserMetaProperty(const QWidget* widget) {
  const QMetaObject* meta = widget->metaObject();
  const QMetaProperty user = meta->userProperty();
  if (user.isReadable()) return user;
  const QByteArray named = widget->property(kUserPropertyNameKey).toByteArray();
  if (named.isEmpty()) return user;
  const int index = meta->indexOfProperty(named.constData());
  // An unknown name gives an invalid property: writing returns false and reading yields an invalid
  // QVariant.
  return index < 0 ? QMetaProperty() : meta->property(index);
}

bool SetUserProperty(QWidget* widget, const QVariant& value) {
  return widget && UserMetaProperty(widget).write(widget, value);
}

QVariant UserProperty(const QWidget* widget) {
  if (!widget) return QVariant();
  const QMetaProperty property = UserMetaProperty(widget);
  return property.isReadable() ? property.read(widget) : QVariant();
}

QList<QVariant> UserPropertyValuesFromWidgets(const QList<QWidget*>& widgets) {
  QList<QVariant> values;
  for (const QWidget* widget : widgets) {
    const QVariant value = UserProperty(widget);
    // Widgets without a value are skipped, so results need not line up with the widgets by index.
    if (value.isValid()) values.append(value);
  }
  return values;
}

}  // namespace WidgetUtil
