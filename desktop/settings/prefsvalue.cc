/*
 * Typed reads and writes pass through QVariant, and the exact type id decides whether a stored
 * value counts. The templates are defined here, not in the header, so callers can link against
 * just the instantiations at the end.
 */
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
  // A stored int 1 read as bool therefore gives the default, not true.
  return stored.userType() == qMetaTypeId<T>() ? stored.value<T>() : defaultValue;
}

template <typename T>
void SetValue(const Path& path, const T& value) {
  SetVariant(path, QVariant::fromValue(value));
}

template <typename T>
T ValueSetDefault(const Path& path, const T& defaultValue) {
  const QVariant::Type type = static_cast<QVariant::Type>(qMetaTypeId<T>());
  if (ContainsVariant(path, type)) return Value<T>(path, defaultValue);
  // If the store refuses the write, as it does for a rejected path, the default is still returned.
  SetValue<T>(path, defaultValue);
  return defaultValue;
}

template bool ValueSetDefault<bool>(const Path&, const bool&);
template int ValueSetDefault<int>(const Path&, const int&);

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
