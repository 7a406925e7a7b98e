// The web view of every applet: its context menu offers no way to open a
// new window or to download to disk, and its reload entry reads "Refresh"
// (the page's Reload, which an applet page turns into a signal). Everything
// else of the menu is the web engine's. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_QXWEBVIEW_H
#define QX_DESKTOP_APPLETS_QXWEBVIEW_H

#include <QWebView>

class QMenu;

class QXWebView : public QWebView {
  Q_OBJECT
 public:
  explicit QXWebView(QWidget* parent = nullptr);

  // The reduced menu of the page for the position it was last prepared for
  // (QWebView::event offers the page the event and updates its actions
  // before contextMenuEvent); null when the page offers none. The caller
  // owns it.
  QMenu* createContextMenu();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

#endif
