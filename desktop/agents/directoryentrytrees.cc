#include "desktop/agents/directoryentrytrees.h"

#include <QSet>
#include <algorithm>

#include "desktop/core/util/platform.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"

namespace Obj {

namespace {

const int kLocalListType = Core::LocalPathSyntax;
const int kClientListType = Core::ClientPathSyntax;

bool IsDirectory(const Ptr<FileSpec>& spec) { return spec && spec->objectType() == DIRECTORY; }

}  // namespace

QStringList LocalForceParentList(const QString& parent, const QStringList& children) {
  if (Platform::ID() != Platform::WindowsID) return children;
  return Algo::TransformStringList(children,
                                   [&parent](const QString& c) { return Core::Path::LocalForceParent(parent, c); });
}

DirectoryEntryTrees::DirectoryEntryTrees(Stash* stash) : mStash(stash) {}

DirectoryEntryTrees::~DirectoryEntryTrees() { clearTreeStates(); }

void DirectoryEntryTrees::ClearTree(EntryTree* tree) {
  qDeleteAll(*tree);
  tree->clear();
}

void DirectoryEntryTrees::endListing() {
  ClearTree(&mEntries);
  ClearTree(&mToAdd);
  ClearTree(&mToRemove);
}

void DirectoryEntryTrees::clearTreeStates() {
  ClearTree(&mMaster);
  endListing();
}

ChildTable* DirectoryEntryTrees::findEntryByKey(const QString& key) {
  ChildTable*& entry = mEntries[key];
  if (!entry) {
    entry = new ChildTable;
    ChildTable*& add = mToAdd[key];
    if (!add) add = new ChildTable;
  }
  return entry;
}

ChildTable* DirectoryEntryTrees::findEntry(const QString& path) {
  return path.isEmpty() ? nullptr : findEntryByKey(key(path));
}

ChildTable* DirectoryEntryTrees::createMasterEntry(const QString& path) {
  ChildTable*& entry = mMaster[key(path)];
  // Callers ask only where no table is; a null placeholder is replaced.
  if (!entry) entry = new ChildTable;
  return entry;
}

void DirectoryEntryTrees::addDirectoryEntries(const QString& parent, const QStringList& children) {
  addEntries(parent, children, false);
}

void DirectoryEntryTrees::addFileEntries(const QString& parent, const QStringList& children) {
  addEntries(parent, children, true);
}

void DirectoryEntryTrees::addEntries(const QString& parent, const QStringList& given, bool files) {
  const QStringList children = LocalForceParentList(parent, given);
  if (parent.isEmpty() || children.isEmpty() || !mStash) return;
  const QString parentKey = key(parent);
  ChildTable* table = findEntryByKey(parentKey);
  ChildTable* master = masterTable(parentKey);
  ChildTable* add = mToAdd.value(parentKey);
  for (const QString& c : children) {
    const Ptr<FileSpec> child =
        files ? Ptr<FileSpec>(mStash->createFile(c)) : Ptr<FileSpec>(mStash->createDirectory(c));
    if (!child) continue;
    const QString childKey = key(child->path());
    if (table->contains(childKey)) continue;
    table->insert(childKey, child);
    if (add && (!master || !master->contains(childKey))) add->insert(childKey, child);
  }
}

void DirectoryEntryTrees::checkLocalRemovedEntries(const QString& parentKey, const QStringList& removedDirectories,
                                                   const QStringList& removedFiles) {
  if ((removedDirectories.isEmpty() && removedFiles.isEmpty()) || !mStash) return;
  ChildTable* master = masterTable(parentKey);
  auto enter = [&](ChildTable* into, const QString& path, const Ptr<FileSpec>& spec) {
    if (!spec) return;
    const QString k = key(path);
    into->insert(k, spec);
    if (master) master->remove(k);
  };
  ChildTable*& removals = mToRemove[parentKey];
  // A second report for the parent within one listing adds to the first.
  if (!removals) removals = new ChildTable;
  for (const QString& d : removedDirectories) enter(removals, d, Ptr<FileSpec>(mStash->createDirectory(d)));
  for (const QString& f : removedFiles) enter(removals, f, Ptr<FileSpec>(mStash->createFile(f)));
}

bool DirectoryEntryTrees::containsDirectory(Directory* directory) {
  if (!directory) return false;
  const QString k = key(directory->path());
  if (mEntries.value(k) || mMaster.value(k)) return true;
  const QString parent = directory->parentDirectoryPath();
  if (parent.isEmpty()) return false;
  ChildTable* master = masterTable(key(parent));
  if (!master || !master->contains(k)) return false;
  if (directory->isLocal()) {
    addDirectoryEntries(directory->path(), directory->currentDirectories());
    addFileEntries(directory->path(), directory->currentFiles());
  }
  return true;
}

void DirectoryEntryTrees::addDirectory(const Ptr<Directory>& directory, bool withParent) {
  if (!directory) return;
  const QString k = key(directory->path());
  if (mMaster.contains(k)) return;
  createMasterEntry(directory->path());
  if (directory->isLocal()) {
    addDirectoryEntries(directory->path(), directory->currentDirectories());
    addFileEntries(directory->path(), directory->currentFiles());
  }
  if (!withParent || !mStash) return;
  const Ptr<Directory> parent = mStash->createDirectory(directory->parentDirectoryPath());
  if (!parent) return;
  const QString parentKey = key(parent->path());
  ChildTable* master = masterTable(parentKey);
  if (!master) master = createMasterEntry(parent->path());
  master->insert(k, Ptr<FileSpec>(directory.get()));
  if (!directory->isLocal()) return;
  for (EntryTree* tree : {&mEntries, &mToAdd})
    if (ChildTable* t = tree->value(parentKey)) t->remove(k);
}

void DirectoryEntryTrees::removeDirectory(const Ptr<Directory>& directory) {
  if (directory) removeDirectory(key(directory->path()));
}

void DirectoryEntryTrees::removeDirectory(const QString& k) {
  ChildTable* table = mMaster.take(k);
  if (!table) return;
  for (auto it = table->cbegin(); it != table->cend(); ++it)
    if (IsDirectory(it.value())) removeDirectory(it.key());
  delete table;
}

void DirectoryEntryTrees::repairAddTree() {
  if (mListType == kLocalListType || !mStash) return;
  // Adding a folder to its parent touches the parent's addition table.
  for (const QString& k : mToAdd.keys()) {
    ChildTable* table = mToAdd.value(k);
    if (!table || table->isEmpty()) continue;
    const Ptr<Directory> directory = mStash->createDirectory(k);
    if (!directory) continue;
    const QString parent = directory->parentDirectoryPath();
    const ChildTable* parentEntries = mEntries.value(key(parent));
    if (!parentEntries || parentEntries->contains(k)) continue;
    bool anyFile = false;
    bool anyLive = false;
    for (const Ptr<FileSpec>& child : qAsConst(*table)) {
      if (!child || child->objectType() != FILE) continue;
      anyFile = true;
      const auto* file = static_cast<const File*>(child.get());
      if (!file->isDeletedAtHead() || file->openAction() != Op::FileAction_None) {
        anyLive = true;
        break;
      }
    }
    if (!anyFile) continue;
    if (anyLive)
      addDirectoryEntries(parent, QStringList(directory->path()));
    else
      table->clear();
  }
}

void DirectoryEntryTrees::emitEntriesReady(const std::function<void()>& ready) {
  if (ready) ready();
  for (ChildTable* t : qAsConst(mToAdd))
    if (t) t->clear();
}

void DirectoryEntryTrees::addMasterEntries(const QString& k, ChildTable* table) {
  ChildTable* master = masterTable(k);
  if (!master || !table) return;
  for (auto it = table->cbegin(); it != table->cend(); ++it)
    if (!master->contains(it.key())) master->insert(it.key(), it.value());
}

void DirectoryEntryTrees::reconcileTrees() {
  for (auto e = mEntries.cbegin(); e != mEntries.cend(); ++e) {
    const QString& k = e.key();
    ChildTable* current = e.value();
    if (!current) continue;
    ChildTable* master = masterTable(k);
    if (!master) {
      master = createMasterEntry(k);
      *master = *current;
      continue;
    }
    if (mListType != kLocalListType) {
      // The loop erases from the table it walks.
      const ChildTable known = *master;
      for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const QString& childKey = it.key();
        if (mListType == kClientListType && IsDirectory(it.value())) continue;
        if (current->contains(childKey)) continue;
        ChildTable*& removals = mToRemove[k];
        if (!removals) removals = new ChildTable;
        removals->insert(childKey, it.value());
        if (IsDirectory(it.value()) && childKey != k && mMaster.contains(childKey) && !mEntries.contains(childKey))
          delete mMaster.take(childKey);
        master->remove(childKey);
      }
    }
    addMasterEntries(k, current);
  }
  removeOrphans(&mMaster);
}

void DirectoryEntryTrees::removeOrphans(EntryTree* tree) {
  if (!tree || tree->isEmpty()) return;
  // Shorter keys first: every possible holder of a key is decided before it,
  // so one pass finds what rescanning after each removal would.
  QStringList keys = tree->keys();
  std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
  QSet<QString> kept;
  kept.insert(keys.first());
  for (int i = 1; i < keys.size(); ++i) {
    const QString& k = keys[i];
    bool held = false;
    for (int len = 1; len <= k.size() && !held; ++len) {
      const QString prefix = k.left(len);
      if (len < k.size() && !kept.contains(prefix)) continue;
      const ChildTable* t = tree->value(prefix);
      held = t && t->contains(k);
    }
    if (held)
      kept.insert(k);
    else
      delete tree->take(k);
  }
}

}  // namespace Obj
