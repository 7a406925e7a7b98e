// Typed reads and writes of one setting, over Prefs::Variant and
// Prefs::SetVariant. Value gives the default when no value of type T is
// stored (as Prefs::Variant does, a value of another type is not
// converted). Defined for bool, int, QString,
// QStringList, QByteArray, QSize and QFont. Threads: as Prefs::Variant.

#ifndef QX_DESKTOP_SETTINGS_PREFSVALUE_H
#define QX_DESKTOP_SETTINGS_PREFSVALUE_H

#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"

namespace Prefs {

template <typename T>
T Value(const Path& path, const T& defaultValue);

template <typename T>
void SetValue(const Path& path, const T& value);

// The stored value of type T; when there is none, the default is written
// under the key (so the key exists afterwards) and answered. Defined for
// bool and int.
template <typename T>
T ValueSetDefault(const Path& path, const T& defaultValue);

}  // namespace Prefs

#endif
