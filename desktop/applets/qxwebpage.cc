#include "desktop/applets/qxwebpage.h"

#include "desktop/applets/applets.h"

QXWebPage::QXWebPage(QObject* parent) : QWebPage(parent) {}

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
