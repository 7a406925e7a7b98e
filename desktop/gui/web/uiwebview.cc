/*
 * Shows a local HTML file in a web view that is rebuilt for each load. load() stores the file's
 * URL and calls handleWebRefresh, which sets up a new page with its restrictions before loading;
 * the Refresh entry of the context menu runs the same slot, so both paths end with the same
 * settings. Each page has its own LocalOnlyNetworkAccessManager, which answers requests for other
 * schemes with a RefusedReply.
 */
#include "desktop/gui/web/uiwebview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QMenu>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebPage>
#include <QWebSettings>

#include "desktop/settings/platform.h"

namespace {

// A reply that fails with access denied as soon as the event loop runs.
class RefusedReply : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    setError(ContentAccessDenied, QStringLiteral("Only local pages are shown"));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
    // The signals wait for the event loop because whoever asked for the reply can connect to them
    // only after createRequest has returned. With this as the context object, nothing is emitted
    // if the reply is deleted first.
    QTimer::singleShot(0, this, [this] {
      emit errorOccurred(ContentAccessDenied);
      emit finished();
    });
  }
  // Nothing is left to stop, as the reply is finished from the start.
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

// The view is handed out as its UIPreviewWebView base; the widget side is reached through
// widget().
UIPreviewWebView* MakeWebView(QWidget* parent) { return new UIWebView(parent); }

}  // namespace

QNetworkReply* LocalOnlyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                            QIODevice* data) {
  // QUrl gives the scheme in lower case, so "FILE:" passes as well. A URL without a scheme is
  // refused.
  const QString scheme = request.url().scheme();
  if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
    return QNetworkAccessManager::createRequest(op, request, data);
  return new RefusedReply(op, request, this);
}

UIWebView::UIWebView(QWidget* parent) : QWebView(parent) {}

void UIWebView::Install() {
  UIPreviewWebView::InstallFactory(&MakeWebView);
  Platform::SetWebkitCompatible(true);
}

void UIWebView::load(const QString& path) {
  url = QUrl::fromLocalFile(path);
  if (!url.isValid()) qDebug() << "warning: pathRelativeTo not valid";
  handleWebRefresh(false);
}

// The argument is unused; it is there to match QAction::triggered.
void UIWebView::handleWebRefresh(bool) {
  // Install() sets this flag. While it is off, load() only stores the URL and no page is made.
  if (!Platform::IsWebkitCompatible()) return;
  // A new page each time renders the file afresh under these settings.
  auto* fresh = new QWebPage(this);
  QWebSettings* settings = fresh->settings();
  settings->setAttribute(QWebSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebSettings::PluginsEnabled, false);
  settings->setAttribute(QWebSettings::JavaEnabled, false);
  settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
  // As a child of the page, the manager is deleted along with it.
  fresh->setNetworkAccessManager(new LocalOnlyNetworkAccessManager(fresh));
  // Turns a click into linkClicked instead of navigation. The handler below passes on http and
  // https only, so a click on a link to another local file does nothing.
  fresh->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
  connect(fresh, &QWebPage::linkClicked, this, [](const QUrl& link) {
    if (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https"))
      QDesktopServices::openUrl(link);
  });
  // The old page is the view's child: setPage deletes it.
  setPage(fresh);
  QWebView::load(url);
}

// The caller owns the returned menu. Actions not named in the switch are disabled; those named
// keep the state that the page gave them.
QMenu* UIWebView::previewContextMenu(QContextMenuEvent* event) {
  // The page builds its menu for what lies under the point and sets the
  // actions' states, which are adjusted after it. Scripts are off, so no
  // page takes the event for itself.
  page()->swallowContextMenuEvent(event);
  page()->updatePositionDependentActions(event->pos());
  for (int i = 0; i < QWebPage::WebActionCount; ++i) {
    const auto which = static_cast<QWebPage::WebAction>(i);
    QAction* action = page()->action(which);
    if (!action) continue;
    switch (which) {
      case QWebPage::OpenLink:
      case QWebPage::Back:
      case QWebPage::Forward:
      case QWebPage::Stop:
      case QWebPage::Copy:
      case QWebPage::SelectAll:
        break;
      case QWebPage::Reload:
        action->setText(tr("Refresh"));
        // The action lives as long as its page, and this runs each time the menu opens. Without
        // the unique flag, opening the menu three times would make one Refresh render the page
        // three times.
        connect(action, &QAction::triggered, this, &UIWebView::handleWebRefresh, Qt::UniqueConnection);
        break;
      default:
        action->setEnabled(false);
        break;
    }
  }
  QMenu* menu = page()->createStandardContextMenu();
  if (!menu) return nullptr;
  if (menu->objectName().isEmpty()) menu->setObjectName(QStringLiteral("contextMenu"));
  UIPreviewContextMenuHelper::appendPreviewOptions(contextTarget, menu, UIPreviewContextMenuHelper::WebPreviewShown);
  return menu;
}

void UIWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = previewContextMenu(event);
  if (!menu) return;
  // Blocks until the menu closes, so it can be deleted right after.
  menu->exec(event->globalPos());
  delete menu;
}
