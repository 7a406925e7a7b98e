// A flat tool button that drops down a bare bookmarks menu at the first
// click and passes the chosen bookmark on; filter bits of the menu hide
// file or folder bookmarks. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UIBOOKMARKBUTTON_H
#define QX_DESKTOP_WIDGETS_UIBOOKMARKBUTTON_H

#include <QString>
#include <QToolButton>

class BookmarkDef;

namespace Shell {
class BookmarksMenu;
}

class UIBookmarkButton : public QToolButton {
  Q_OBJECT
 public:
  UIBookmarkButton(QWidget* parent, const QString& toolTip);

  void addFilter(unsigned long bits);
  void removeFilter(unsigned long bits);

 signals:
  void gotoBookmark(BookmarkDef* bookmark);

 private slots:
  void buttonReleased();

 private:
  Shell::BookmarksMenu* bookmarksMenu;
};

#endif
