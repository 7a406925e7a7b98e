// The web side of the file preview: a page rendered from a local HTML file
// with scripts, plug-ins and Java off, no request leaving for any scheme
// but file: and qrc:, and links handed to the desktop's browser instead of
// followed. Install() makes the text preview use it. GUI thread only.

#ifndef QX_DESKTOP_GUI_WEB_UIWEBVIEW_H
#define QX_DESKTOP_GUI_WEB_UIWEBVIEW_H

#include <QNetworkAccessManager>
#include <QUrl>
#include <QWebView>

#include "desktop/gui/uitextview.h"

class QMenu;

// Answers only file: and qrc: requests; every other one fails at once.
class LocalOnlyNetworkAccessManager : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;
};

class UIWebView : public QWebView, public UIPreviewWebView {
  Q_OBJECT

 public:
  explicit UIWebView(QWidget* parent = nullptr);

  // Installs the factory of the text preview's web views and tells the
  // platform layer that a web engine is there.
  static void Install();

  QWidget* widget() override { return this; }
  void setContextTarget(QWidget* target) override { contextTarget = target; }
  void load(const QString& path) override;
  QUrl loadedUrl() const { return url; }

  // The menu contextMenuEvent runs for the event; null when the page
  // offers none.
  QMenu* previewContextMenu(QContextMenuEvent* event);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private slots:
  void handleWebRefresh(bool checked);

 private:
  QWidget* contextTarget = nullptr;
  QUrl url;
};

#endif
