// The web page of every applet: its user agent names the applet API and its
// version, it keeps the page's JavaScript console messages for its owner,
// and its Reload action becomes the reloadTriggered signal, so that the
// owner decides how to reload (reload() then does it). A page that shows a
// qx document without a host (whose origin every such server shares) has
// no web storage from then on. Owned by its QObject parent. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_QXWEBPAGE_H
#define QX_DESKTOP_APPLETS_QXWEBPAGE_H

#include <QList>
#include <QString>
#include <QWebPage>

class QWebFrame;

// One console message of a page.
struct QXWebPageError {
  QString message;
  int lineNumber = 0;
  QString sourceID;
};

class QXWebPage : public QWebPage {
  Q_OBJECT
 public:
  explicit QXWebPage(QObject* parent = nullptr);

  // Reload clears the messages and emits reloadTriggered instead of
  // reloading; every other action is the base page's.
  void triggerAction(WebAction action, bool checked = false) override;
  // Clears the messages and reloads the page.
  void reload();

  // In arrival order, since the last Reload or reload().
  const QList<QXWebPageError>& consoleMessages() const { return messages; }

 signals:
  void reloadTriggered();

 protected:
  void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
  // The base agent, then ", QXJsApi " and the API version.
  QString userAgentForUrl(const QUrl& url) const override;

 private:
  void watchFrame(QWebFrame* frame);
  void onWindowObjectCleared(QWebFrame* frame);

  QList<QXWebPageError> messages;
};

#endif
