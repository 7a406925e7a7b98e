/*
 * Builds the button and its menu in the constructor and leaves the rest to signals: a choice in
 * the menu comes out as the button's own gotoBookmark, and the menu's closing lets the button up
 * again.
 */
#include "desktop/widgets/uibookmarkbutton.h"

#include <QIcon>
#include <QPixmap>

#include "desktop/definitions/bookmarkdef.h"
#include "desktop/shell/bookmarksmenu.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitButtonImages() {
  static const bool done = [] {
    Q_INIT_RESOURCE(commandicons);
    return true;
  }();
  (void)done;
}

UIBookmarkButton::UIBookmarkButton(QWidget* parent, const QString& toolTip) : QToolButton(parent) {
  // Registration has to come before the pixmap is looked up by its resource path.
  InitButtonImages();
  setObjectName(QStringLiteral("bookmark"));
  const QPixmap pixmap(QStringLiteral(":/bookmark_menu.png"));
  setIcon(QIcon(pixmap));
  setIconSize(pixmap.size());
  bookmarksMenu = new Shell::BookmarksMenu(this);
  setToolTip(toolTip);
  setMenu(bookmarksMenu);
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  connect(bookmarksMenu, &QMenu::aboutToHide, this, &UIBookmarkButton::buttonReleased);
  connect(bookmarksMenu, &Shell::BookmarksMenu::gotoBookmark, this, &UIBookmarkButton::gotoBookmark);
}

void UIBookmarkButton::addFilter(unsigned long bits) { bookmarksMenu->setFilter(bookmarksMenu->filter() | bits); }

// Clears just the given bits and leaves the others: filter 5 with bits 1 becomes 4.
void UIBookmarkButton::removeFilter(unsigned long bits) { bookmarksMenu->setFilter(bookmarksMenu->filter() & ~bits); }

void UIBookmarkButton::buttonReleased() { setDown(false); }
