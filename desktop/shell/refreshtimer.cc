#include "desktop/shell/refreshtimer.h"

#include <QCoreApplication>
#include <QTimer>

#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/shellworkspace.h"

namespace Shell {

namespace {

const int kDefaultRateMinutes = 5;
const int kMsPerMinute = 60000;

}  // namespace

RefreshTimer::RefreshTimer(Workspace* workspace)
    : QObject(workspace), workspace(workspace), refreshTimer(new QTimer(this)), idleTimer(new QTimer(this)) {
  refreshTimer->setObjectName(QStringLiteral("refresh"));
  refreshTimer->setSingleShot(true);
  idleTimer->setObjectName(QStringLiteral("idle"));
  idleTimer->setSingleShot(true);
  connect(refreshTimer, &QTimer::timeout, this, &RefreshTimer::doRefresh);
  connect(idleTimer, &QTimer::timeout, this, &RefreshTimer::checkRefreshIdle);
  // The workspace's own key: the rate is read there, and a listener on the
  // application-wide form would miss changes of it.
  Prefs::AddListener(Prefs::WS(workspace->scopeName(), Gui::REFRESH_RATE), this, SLOT(onPreferencesChanged()));
  Prefs::AddListener(Prefs::FQ(Gui::USE_SERVER_TIMEZONE), this, SLOT(validateTimeZoneFromSettings()));
  installFilter();
}

RefreshTimer::~RefreshTimer() {
  removeFilter();
  Prefs::RemoveListener(this);
}

void RefreshTimer::installFilter() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void RefreshTimer::removeFilter() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void RefreshTimer::start() {
  if (!refreshTimer->isActive()) refreshTimer->start(rate);
}

void RefreshTimer::stop() {
  if (refreshTimer->isActive()) refreshTimer->stop();
}

int RefreshTimer::getRateFromSettings() const {
  const int minutes =
      Prefs::Value<int>(Prefs::WS(workspace->scopeName(), Gui::REFRESH_RATE), kDefaultRateMinutes);
  if (minutes < 0) return kDefaultRateMinutes * kMsPerMinute;
  return minutes * kMsPerMinute;
}

void RefreshTimer::doRefresh() {
  if (refreshing) return;
  refreshing = true;
  refreshTimer->stop();
  emit refresh();
  rate = getRateFromSettings();
  if (rate != 0 && !idle) {
    refreshTimer->start(rate);
    if (!idleTimer->isActive()) idleTimer->start(2 * rate);
  }
  refreshing = false;
}

bool RefreshTimer::keepRefreshAliveEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Wheel:
    case QEvent::MouseTrackingChange:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
      return true;
    default:
      return false;
  }
}

bool RefreshTimer::eventFilter(QObject* watched, QEvent* event) {
  if (!keepRefreshAliveEvent(event->type())) return QObject::eventFilter(watched, event);
  if (idle) {
    idle = false;
    delete checker.data();
    Op::Context* context = workspace->context();
    if (context) {
      checker = new Op::ConnectionChecker(context);
      connect(checker.data(), &Op::ConnectionChecker::done, this, &RefreshTimer::restartRefresh);
      checker->start(Op::CheckPortUserAndPassword);
    }
  } else {
    activitySeen = true;
  }
  removeFilter();
  return false;
}

void RefreshTimer::checkRefreshIdle() {
  if (activitySeen) {
    activitySeen = false;
    // With refreshing off there is nothing to pause.
    if (rate > 0) idleTimer->start(2 * rate);
  } else {
    idle = true;
  }
  removeFilter();
  installFilter();
}

void RefreshTimer::restartRefresh() { refreshTimer->start(rate / 2); }

void RefreshTimer::onPreferencesChanged() {
  if (refreshing) return;
  const int next = getRateFromSettings();
  if (next == rate) return;
  if (next == 0) {
    stop();
    // Off reads as 0, so that going back to the old rate starts again.
    rate = 0;
  } else if (next < rate || rate == 0) {
    doRefresh();
  }
}

void RefreshTimer::validateTimeZoneFromSettings() {
  if (Op::Context* context = workspace->context())
    context->setServerTimeZone(Prefs::Value<bool>(Prefs::FQ(Gui::USE_SERVER_TIMEZONE), true));
  emit refreshAll();
}

}  // namespace Shell
