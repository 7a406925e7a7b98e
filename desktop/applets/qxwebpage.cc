#include "desktop/applets/qxwebpage.h"

#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QWebSettings>

#include "desktop/applets/applets.h"

QXWebPage::QXWebPage(QObject* parent) : QWebPage(parent) {
  watchFrame(mainFrame());
  connect(this, &QWebPage::frameCreated, this, &QXWebPage::watchFrame);
}

void QXWebPage::watchFrame(QWebFrame* frame) {
  connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this, frame] { onWindowObjectCleared(frame); });
}

void QXWebPage::onWindowObjectCleared(QWebFrame* frame) {
  // Before the document's scripts run. The web engine keeps storage by
  // origin, and every qx document without a host (a server on a port the
  // engine refuses, or behind a command) has the same one: what one such
  // server's page kept another's would read.
  const QWebSecurityOrigin origin = frame->securityOrigin();
  if (origin.scheme() != QLatin1String("qx") || !origin.host().isEmpty()) return;
  settings()->setAttribute(QWebSettings::LocalStorageEnabled, false);
  settings()->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
  // The engine switches databases on and off for the whole process, not
  // per page: the frame's window loses the function instead.
  frame->evaluateJavaScript(QStringLiteral(
      "Object.defineProperty(window, 'openDatabase', {value: undefined, writable: false, configurable: false});"));
}

void QXWebPage::triggerAction(WebAction action, bool checked) {
  if (action != Reload) {
    QWebPage::triggerAction(action, checked);
    return;
  }
  messages.clear();
  emit reloadTriggered();
}

void QXWebPage::reload() {
  messages.clear();
  QWebPage::triggerAction(Reload, false);
}

void QXWebPage::javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) {
  messages.append(QXWebPageError{message, lineNumber, sourceID});
}

QString QXWebPage::userAgentForUrl(const QUrl& url) const {
  return QWebPage::userAgentForUrl(url) + QStringLiteral(", QXJsApi ") + Applets::ApiVersion();
}
