// The bookkeeping of a folder listing: four trees, each from a folder key to
// a table of child key to folder or file object. Master entries hold what a
// model has been told of; entries what the current listing found; entries
// to add and entries to remove the differences. The trees own their child
// tables (the objects are shared through Ptr). Keys are paths, lower-cased
// unless case matters. A directory list agent owns one and is its only
// writer; readers get copies of the trees whose tables stay owned here.
// GUI thread only.

#ifndef QX_DESKTOP_AGENTS_DIRECTORYENTRYTREES_H
#define QX_DESKTOP_AGENTS_DIRECTORYENTRYTREES_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "desktop/core/util/path.h"
#include "desktop/core/util/ptr.h"

namespace Obj {

class Directory;
class FileSpec;
class Stash;

typedef QHash<QString, Ptr<FileSpec>> ChildTable;
typedef QHash<QString, ChildTable*> EntryTree;

// On Windows each local child takes the parent's exact letters; elsewhere
// the list as given.
QStringList LocalForceParentList(const QString& parent, const QStringList& children);

namespace Algo {

template <class F>
QStringList TransformStringList(const QStringList& list, F f) {
  QStringList out;
  out.reserve(list.size());
  for (const QString& s : list) out << f(s);
  return out;
}

}  // namespace Algo

class DirectoryEntryTrees {
 public:
  // list type 0 (none) until set.
  explicit DirectoryEntryTrees(Stash* stash);
  ~DirectoryEntryTrees();
  DirectoryEntryTrees(const DirectoryEntryTrees&) = delete;
  DirectoryEntryTrees& operator=(const DirectoryEntryTrees&) = delete;

  void setStash(Stash* stash) { mStash = stash; }
  void setCaseSensitive(bool on) { mCaseSensitive = on; }
  bool caseSensitive() const { return mCaseSensitive; }
  void setListType(int type) { mListType = type; }
  int listType() const { return mListType; }

  QString key(const QString& path) const { return mCaseSensitive ? path : path.toLower(); }

  const EntryTree& masterEntries() const { return mMaster; }
  const EntryTree& entries() const { return mEntries; }
  const EntryTree& entriesToAdd() const { return mToAdd; }
  const EntryTree& entriesToRemove() const { return mToRemove; }

  // The current listing's table of the key, made (with an addition table)
  // when there is none.
  ChildTable* findEntryByKey(const QString& key);
  // Null for an empty path.
  ChildTable* findEntry(const QString& path);
  ChildTable* createMasterEntry(const QString& path);

  void addDirectoryEntries(const QString& parent, const QStringList& children);
  void addFileEntries(const QString& parent, const QStringList& children);
  void checkLocalRemovedEntries(const QString& parentKey, const QStringList& removedDirectories,
                                const QStringList& removedFiles);

  // A local folder that is held gets its current listing entered.
  bool containsDirectory(Directory* directory);
  void addDirectory(const Ptr<Directory>& directory, bool withParent);
  void removeDirectory(const Ptr<Directory>& directory);
  void removeDirectory(const QString& key);

  void repairAddTree();
  // Calls ready, then empties every addition table (the keys stay).
  void emitEntriesReady(const std::function<void()>& ready);
  void reconcileTrees();
  void addMasterEntries(const QString& key, ChildTable* table);
  static void removeOrphans(EntryTree* tree);

  // Ends a listing: entries and both difference trees are emptied.
  void endListing();
  void clearTreeStates();
  static void ClearTree(EntryTree* tree);

 private:
  void addEntries(const QString& parent, const QStringList& children, bool files);
  // The master table of the key; null when absent or null.
  ChildTable* masterTable(const QString& key) const { return mMaster.value(key); }

  Stash* mStash;
  bool mCaseSensitive = false;
  int mListType = 0;
  EntryTree mMaster;
  EntryTree mEntries;
  EntryTree mToAdd;
  EntryTree mToRemove;
};

}  // namespace Obj

#endif
