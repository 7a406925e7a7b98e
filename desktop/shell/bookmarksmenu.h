// The menu of the active workspace's bookmarks, rebuilt from the store each
// time it is about to show. A menu from CreateBookmarksMenu keeps the add
// and manage commands in front and goes to a chosen bookmark itself; a bare
// menu only emits gotoBookmark. The menu owns the tree it last read. GUI
// thread only.

#ifndef QX_DESKTOP_SHELL_BOOKMARKSMENU_H
#define QX_DESKTOP_SHELL_BOOKMARKSMENU_H

#include <QList>
#include <QMenu>
#include <QString>

class BookmarkDef;
class DefinitionElement;

namespace Shell {

class Workspace;

class BookmarksMenu : public QMenu {
  Q_OBJECT
 public:
  // Bits of the filter word; the other bits are kept but hide nothing.
  enum Filter : unsigned long { HideFiles = 1, HideFolders = 2 };

  explicit BookmarksMenu(QWidget* parent);
  ~BookmarksMenu() override;

  static BookmarksMenu* CreateBookmarksMenu(QWidget* parent, const char* name = nullptr);

  unsigned long filter() const { return mFilter; }
  void setFilter(unsigned long bits) { mFilter = bits; }

 signals:
  void gotoBookmark(BookmarkDef* bookmark);

 public slots:
  void handleBookmark(BookmarkDef* bookmark);

 private slots:
  void aboutToShowMenu();
  void bookmarkClicked();

 private:
  bool build(Workspace* workspace);
  void buildFolderItems(QMenu* menu, const QList<DefinitionElement*>& elements);
  void buildDefinition(QMenu* menu, BookmarkDef* bookmark);
  bool insideRoot(const QString& path) const;

  int mFixedCount = 0;
  unsigned long mFilter = 0;
  QString mRoot;
  QList<BookmarkDef*> mEntries;
  QList<DefinitionElement*> mDefinitions;
};

}  // namespace Shell

#endif
