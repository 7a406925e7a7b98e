#include "desktop/settings/prefsvalue.h"

#include <QByteArray>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Prefs {

template <typename T>
T Value(const Path& path, const T& defaultValue) {
  // Without a settings manager Variant answers an invalid value.
  const QVariant stored = Variant(path, QVariant::fromValue(defaultValue));
  return stored.userType() == qMetaTypeId<T>() ? stored.value<T>() : defaultValue;
}

template <typename T>
void SetValue(const Path& path, const T& value) {
  SetVariant(path, QVariant::fromValue(value));
}

#define QX_PREFS_VALUE_TYPE(T)                          \
  template T Value<T>(const Path&, const T&);           \
  template void SetValue<T>(const Path&, const T&);

QX_PREFS_VALUE_TYPE(bool)
QX_PREFS_VALUE_TYPE(int)
QX_PREFS_VALUE_TYPE(QString)
QX_PREFS_VALUE_TYPE(QStringList)
QX_PREFS_VALUE_TYPE(QByteArray)
QX_PREFS_VALUE_TYPE(QSize)
QX_PREFS_VALUE_TYPE(QFont)

#undef QX_PREFS_VALUE_TYPE

}  // namespace Prefs
