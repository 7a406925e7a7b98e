// Decides when a shell workspace refreshes its server data: every interval
// the connection's preference sets, only while the user is active, never
// re-entrantly, and after a pause only once a connection check has ended.
// Activity is seen by an event filter on the application object that takes
// itself off after the first activity of an idle period, so the program
// runs without it until the next idle check. It also hands the choice of
// the server's time zone to the workspace's context. A child of its
// workspace; GUI thread only.

#ifndef QX_DESKTOP_SHELL_REFRESHTIMER_H
#define QX_DESKTOP_SHELL_REFRESHTIMER_H

#include <QEvent>
#include <QObject>
#include <QPointer>

#include "desktop/op/enumstrings.h"

class QTimer;

namespace Op {
class ConnectionChecker;
}

namespace Shell {

class Workspace;

class RefreshTimer : public QObject {
  Q_OBJECT
 public:
  explicit RefreshTimer(Workspace* workspace);
  ~RefreshTimer() override;

  // The refresh timer alone, with its current interval.
  void start();
  void stop();
  bool isRefreshing() const { return refreshing; }
  // Milliseconds; 0 is off, a negative preference counts as 5 minutes.
  int getRateFromSettings() const;
  static bool keepRefreshAliveEvent(QEvent::Type type);

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void refresh();
  void refreshAll();

 public slots:
  void doRefresh();
  void checkRefreshIdle();
  void validateTimeZoneFromSettings();

 private slots:
  void onPreferencesChanged();
  void restartRefresh();

 private:
  void installFilter();
  void removeFilter();

  Workspace* const workspace;
  QTimer* refreshTimer;
  int rate = 0;
  bool refreshing = false;
  QTimer* idleTimer;
  bool idle = false;
  bool activitySeen = false;
  // A child of the context, which may go first.
  QPointer<Op::ConnectionChecker> checker;
};

}  // namespace Shell

#endif
