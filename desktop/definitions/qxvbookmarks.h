// The bookmarks of one workspace, a tree in "bookmarks.xml" of the
// workspace's settings folder, and the bookmarked depot and local folders
// that the folder filter menus offer. A store lives for one operation; the
// entries it hands out belong to the caller (or to the model made over
// them). Stores of different workspaces never share a document. Nothing is
// written before saveBookmarks. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_QXVBOOKMARKS_H
#define QX_DESKTOP_DEFINITIONS_QXVBOOKMARKS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/definitionstore.h"

class BookmarkModel;
class QObject;

extern const char* const BOOKMARKFILENAME;  // "bookmarks.xml"

class QXVBookmarks {
 public:
  explicit QXVBookmarks(const QString& scope);
  QXVBookmarks(const QXVBookmarks&) = delete;
  QXVBookmarks& operator=(const QXVBookmarks&) = delete;

  // The scope, the directory separator and the file name, as the settings
  // name the modules of a folder; the file name alone for no scope.
  static QString ModuleName(const QString& scope);

  // New entries on every call.
  QList<DefinitionElement*> bookmarks();
  BookmarkModel* model(QObject* parent);
  // False, with a debug line, when nothing could be written.
  bool saveBookmarks(const QList<DefinitionElement*>& entries);

  // The depot folders bookmarked, appended in tree order.
  void getDepotPaths(QStringList& paths);
  static void getDepotPaths(const QList<DefinitionElement*>& entries, QStringList& paths);
  // The local folders bookmarked that are root or lie below it; on Windows
  // the root "/" or "\" takes every one.
  void getLocalPaths(QStringList& paths, const QString& root);
  static void getLocalPaths(const QList<DefinitionElement*>& entries, QStringList& paths,
                            const QString& root);

 private:
  QString scope;
  DefinitionStore<BookmarkDefList> store;
};

#endif
