// A listener of preference changes for the tests: records what its slots
// receive.

#ifndef QX_TESTS_DESKTOP_SETTINGS_PREFSLISTENER_H
#define QX_TESTS_DESKTOP_SETTINGS_PREFSLISTENER_H

#include <QList>
#include <QObject>
#include <QVariant>
#include <functional>

#include "desktop/settings/prefspath.h"

class PrefsListener : public QObject {
  Q_OBJECT
 public:
  struct Call {
    QString slot;
    QString path;  // fully qualified
    QVariant oldValue, newValue;
  };
  QList<Call> calls;
  // Run inside prefChanged, after the call is recorded.
  std::function<void()> during;

 public slots:
  void prefChanged(const Prefs::Path* path, const QVariant& oldValue, const QVariant& newValue) {
    calls.append({QStringLiteral("prefChanged"), path->fullyQualifiedPath(), oldValue, newValue});
    if (during) during();
  }
  void onPrefsChanged() { calls.append({QStringLiteral("onPrefsChanged"), QString(), QVariant(), QVariant()}); }
  void tooMany(const Prefs::Path*, QVariant, QVariant, int) {
    calls.append({QStringLiteral("tooMany"), QString(), QVariant(), QVariant()});
  }
};

#endif
