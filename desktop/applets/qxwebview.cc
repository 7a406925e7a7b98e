/*
 * Adjusts the page's own actions before the page builds its standard context menu from them, then
 * shows that menu and deletes it.
 */
#include "desktop/applets/qxwebview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebPage>

QXWebView::QXWebView(QWidget* parent) : QWebView(parent) {}

QMenu* QXWebView::createContextMenu() {
  QWebPage* p = page();
  // The menu shows the page's own actions, so the changes show in it.
  for (int i = 0; i < QWebPage::WebActionCount; ++i) {
    const auto which = static_cast<QWebPage::WebAction>(i);
    QAction* action = p->action(which);
    if (!action) continue;
    switch (which) {
      case QWebPage::OpenLinkInNewWindow:
      case QWebPage::OpenFrameInNewWindow:
      case QWebPage::DownloadLinkToDisk:
      case QWebPage::OpenImageInNewWindow:
        // Repeated for each menu, since the page updates its actions before the event and may
        // enable these again.
        action->setEnabled(false);
        break;
      case QWebPage::Reload:
        action->setText(tr("Refresh"));
        break;
      default:
        break;
    }
  }
  QMenu* menu = p->createStandardContextMenu();
  if (!menu) return nullptr;
  if (menu->objectName().isEmpty()) menu->setObjectName(QStringLiteral("contextMenu"));
  return menu;
}

void QXWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createContextMenu();
  if (!menu) return;
  // Blocks until the menu closes, so the delete comes after the user's choice.
  menu->exec(event->globalPos());
  delete menu;
}
