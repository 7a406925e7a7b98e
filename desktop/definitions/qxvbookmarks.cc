#include "desktop/definitions/qxvbookmarks.h"

#include <QDir>

#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/definitions/bookmarkmodel.h"

const char* const BOOKMARKFILENAME = "bookmarks.xml";

namespace {

// Visits every bookmark of the trees, depth first.
template <typename Visit>
void ForEachBookmark(const QList<DefinitionElement*>& entries, const Visit& visit) {
  for (const DefinitionElement* entry : entries) {
    if (entry->youAre() == DefinitionElement::Folder)
      ForEachBookmark(static_cast<const DefinitionFolder*>(entry)->children, visit);
    else if (entry->youAre() == DefinitionElement::Definition)
      visit(*static_cast<const BookmarkDef*>(entry));
  }
}

bool IsSeparator(QChar c, bool windows) {
  return c == QLatin1Char('/') || (windows && c == QLatin1Char('\\'));
}

// The root itself, or below it after a separator: "/a" holds "/a/b", not "/ab".
bool IsUnder(const QString& path, const QString& root, bool windows) {
  const Qt::CaseSensitivity cs = CoreStringUtil::ToCaseSensitivity(!windows);
  if (!path.startsWith(root, cs)) return false;
  if (path.size() == root.size() || root.isEmpty()) return true;
  return IsSeparator(root[root.size() - 1], windows) || IsSeparator(path[root.size()], windows);
}

}  // namespace

QString QXVBookmarks::ModuleName(const QString& scope) {
  const QString file = QLatin1String(BOOKMARKFILENAME);
  return scope.isEmpty() ? file : scope + QDir::separator() + file;
}

QXVBookmarks::QXVBookmarks(const QString& scope)
    : scope(scope), store(scope, QLatin1String(BOOKMARKFILENAME), ModuleName(scope)) {}

QList<DefinitionElement*> QXVBookmarks::bookmarks() { return store.entries(); }

BookmarkModel* QXVBookmarks::model(QObject* parent) { return new BookmarkModel(bookmarks(), parent); }

bool QXVBookmarks::saveBookmarks(const QList<DefinitionElement*>& entries) {
  return store.save(entries);
}

void QXVBookmarks::getDepotPaths(QStringList& paths) {
  const QList<DefinitionElement*> entries = bookmarks();
  getDepotPaths(entries, paths);
  DefinitionUtil::deleteAll(entries);
}

void QXVBookmarks::getDepotPaths(const QList<DefinitionElement*>& entries, QStringList& paths) {
  ForEachBookmark(entries, [&paths](const BookmarkDef& def) {
    if (def.type == BookmarkDef::DEPOT_DIRECTORY) paths.append(def.bookmark);
  });
}

void QXVBookmarks::getLocalPaths(QStringList& paths, const QString& root) {
  const QList<DefinitionElement*> entries = bookmarks();
  getLocalPaths(entries, paths, root);
  DefinitionUtil::deleteAll(entries);
}

void QXVBookmarks::getLocalPaths(const QList<DefinitionElement*>& entries, QStringList& paths,
                                 const QString& root) {
  const bool windows = Platform::ID() == Platform::WindowsID;
  const bool everyDrive = windows && (root == QLatin1String("/") || root == QLatin1String("\\"));
  ForEachBookmark(entries, [&](const BookmarkDef& def) {
    if (def.type != BookmarkDef::LOCAL_DIRECTORY) return;
    if (everyDrive || IsUnder(def.bookmark, root, windows)) paths.append(def.bookmark);
  });
}
