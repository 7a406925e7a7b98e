// The entry trees of folder listings: keys by the server's case, what a
// listing announces and removes against what the model was told, folders
// holding only deleted files, local removals, and the pruning of folders
// cut off from the root.

#include <gtest/gtest.h>

#include "desktop/agents/directoryentrytrees.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::ChildTable;
using Obj::DirectoryEntryTrees;
using Obj::EntryTree;
using Obj::Testing::FormStore;

namespace {

QStringList Keys(const ChildTable* t) {
  QStringList k = t ? t->keys() : QStringList();
  k.sort();
  return k;
}

// Keys whose table is null are skipped, so a folder counts only when it really has a child table.
QStringList Keys(const EntryTree& tree) {
  QStringList k;
  for (auto it = tree.cbegin(); it != tree.cend(); ++it)
    if (it.value()) k << it.key();
  k.sort();
  return k;
}

// One depot listing of the parent as the agent runs it: children found,
// announced, reconciled, and the listing ended. What was announced.
QStringList Listing(DirectoryEntryTrees& t, const QString& parent, const QStringList& dirs,
                    const QStringList& files = {}) {
  // Both kinds of children are entered before the additions are repaired and announced. The
  // announced keys are read inside the callback, at the moment a model would read them. endListing
  // is left to the caller, so that a test can look at entriesToRemove before the listing is
  // closed.
  t.addDirectoryEntries(parent, dirs);
  t.addFileEntries(parent, files);
  t.repairAddTree();
  QStringList announced;
  t.emitEntriesReady([&] { announced = Keys(t.entriesToAdd().value(t.key(parent))); });
  t.reconcileTrees();
  return announced;
}

TEST(DirectoryEntryTreesTest, KeysFollowTheServersCase) {
  for (bool sensitive : {false, true}) {
    FormStore store(sensitive);
    DirectoryEntryTrees t(store.stash.get());
    t.setListType(Core::DepotPathSyntax);
    t.setCaseSensitive(sensitive);
    // The two spellings differ in case only. Without case sensitivity they share one key and the
    // second adds nothing, which leaves one child; with it there are two. The store and the trees
    // must be given the same setting.
    t.addDirectoryEntries("//depot", {"//Depot/Dir", "//depot/dir"});
    EXPECT_EQ(Keys(t.entries().value(t.key("//depot"))).size(), sensitive ? 2 : 1) << sensitive;
    EXPECT_EQ(t.entries().size(), 1) << "one parent key";
  }
}

TEST(DirectoryEntryTreesTest, AShownChildIsNotAnnouncedAgainAndAGoneOneIsRemoved) {
  FormStore store;
  DirectoryEntryTrees t(store.stash.get());
  t.setListType(Core::DepotPathSyntax);
  t.setCaseSensitive(true);
  t.addDirectory(store.stash->createDirectory("//depot"), false);
  // The folder a is reported twice but announced once, because the children are kept by key.
  EXPECT_EQ(Listing(t, "//depot", {"//depot/a", "//depot/a", "//depot/b"}, {"//depot/f.c"}),
            QStringList({"//depot/a", "//depot/b", "//depot/f.c"}));
  t.endListing();
  // Against the first listing this one lacks f.c and brings c. Since a and b are already in the
  // master table, only c is announced, and f.c goes to the removals.
  EXPECT_EQ(Listing(t, "//depot", {"//depot/a", "//depot/b", "//depot/c"}), QStringList({"//depot/c"}));
  EXPECT_EQ(Keys(t.entriesToRemove().value("//depot")), QStringList({"//depot/f.c"}));
  EXPECT_EQ(Keys(t.masterEntries().value("//depot")), QStringList({"//depot/a", "//depot/b", "//depot/c"}));
}

TEST(DirectoryEntryTreesTest, AClientListingNeverRemovesAFolder) {
  FormStore store;
  DirectoryEntryTrees t(store.stash.get());
  t.setListType(Core::ClientPathSyntax);
  t.setCaseSensitive(true);
  t.addDirectory(store.stash->createDirectory("//depot"), false);
  Listing(t, "//depot", {"//depot/a"}, {"//depot/f.c"});
  t.endListing();
  Listing(t, "//depot", {}, {"//depot/g.c"});
  // The second listing names neither a nor f.c, yet only the file is removed: in client syntax a
  // folder missing from the answer is no proof that it is gone, so a stays in the master table.
  EXPECT_EQ(Keys(t.entriesToRemove().value("//depot")), QStringList({"//depot/f.c"}));
  EXPECT_EQ(Keys(t.masterEntries().value("//depot")), QStringList({"//depot/a", "//depot/g.c"}));
}

// Both files are deleted at head in both cases; only the open action of y.c differs. One file open
// for edit is enough to keep the folder d.
TEST(DirectoryEntryTreesTest, AFolderOfDeletedFilesStaysOutUnlessOneIsOpen) {
  const struct {
    Op::FileOpenAction open;
    bool shown;
  } cases[] = {{Op::FileAction_None, false}, {Op::FileAction_Edit, true}};
  for (const auto& c : cases) {
    FormStore store;
    Obj::FileManager* fm = store.stash->fileManager();
    for (const char* path : {"//depot/d/x.c", "//depot/d/y.c"}) {
      Ptr<Obj::File> f = store.stash->createFile(path);
      Ptr<Obj::FileState> s(new Obj::FileState);
      s->depotPath = path;
      s->headAction = Op::FileAction_Delete;
      if (QString(path).endsWith("y.c")) s->openAction = c.open;
      fm->setState(f->key(), s);
    }
    DirectoryEntryTrees t(store.stash.get());
    t.setListType(Core::DepotPathSyntax);
    t.setCaseSensitive(true);
    // The parent's listing did not report d; d's own listing found files.
    t.findEntry("//depot");
    t.addFileEntries("//depot/d", {"//depot/d/x.c", "//depot/d/y.c"});
    // This step looks at the states set above. With no open file it empties the additions of d and
    // leaves d out of its parent's entries; with y.c open it enters d under //depot, although the
    // parent's listing did not name it.
    t.repairAddTree();
    EXPECT_EQ(t.entries().value("//depot")->contains("//depot/d"), c.shown) << c.open;
    EXPECT_EQ(t.entriesToAdd().value("//depot/d")->isEmpty(), !c.shown) << c.open;
  }
}

TEST(DirectoryEntryTreesTest, TwoLocalRemovalReportsForOneParentKeepBoth) {
  FormStore store;
  DirectoryEntryTrees t(store.stash.get());
  t.setListType(Core::LocalPathSyntax);
  t.setCaseSensitive(true);
  // The master table is filled by hand, standing for files already shown, so no listing has to run
  // first.
  ChildTable* master = t.createMasterEntry("/ws");
  master->insert("/ws/a.c", Ptr<Obj::FileSpec>(store.stash->createFile("/ws/a.c")));
  master->insert("/ws/kept.c", Ptr<Obj::FileSpec>(store.stash->createFile("/ws/kept.c")));
  t.checkLocalRemovedEntries("/ws", {}, {"/ws/a.c"});
  t.checkLocalRemovedEntries("/ws", {"/ws/sub"}, {});
  t.checkLocalRemovedEntries("/ws", {}, {});
  // Reports for one parent add up: the first brings a.c, the second sub, and the empty third
  // clears neither. The folder sub counts as removed even though the master table did not hold it.
  EXPECT_EQ(Keys(t.entriesToRemove().value("/ws")), QStringList({"/ws/a.c", "/ws/sub"}));
  EXPECT_EQ(Keys(t.masterEntries().value("/ws")), QStringList({"/ws/kept.c"}));
}

TEST(DirectoryEntryTreesTest, AddingAKnownFolderDoesNothingAndALocalOneLeavesItsParentsAdditions) {
  FormStore store;
  DirectoryEntryTrees t(store.stash.get());
  t.setListType(Core::DepotPathSyntax);
  t.setCaseSensitive(true);
  const Ptr<Obj::Directory> a = store.stash->createDirectory("//depot/a");
  t.addDirectory(a, false);
  // The folder is known by now, so the call ends before the true argument could enter it under its
  // parent.
  t.addDirectory(a, true);
  EXPECT_EQ(Keys(t.masterEntries()), QStringList({"//depot/a"})) << "a was known: no parent made";
  const Ptr<Obj::Directory> b = store.stash->createDirectory("//depot/b");
  // Being new, b is also entered under its parent, which creates the master table of //depot. That
  // table holds b alone, because a was added without its parent.
  t.addDirectory(b, true);
  EXPECT_EQ(Keys(t.masterEntries()), QStringList({"//depot", "//depot/a", "//depot/b"}));
  EXPECT_EQ(Keys(t.masterEntries().value("//depot")), QStringList({"//depot/b"}));
  // A local folder shown under its parent is not announced by the parent's
  // listing again.
  t.setListType(Core::LocalPathSyntax);
  t.addDirectoryEntries("/ws", {"/ws/sub"});
  t.addDirectory(store.stash->createDirectory("/ws/sub"), true);
  EXPECT_FALSE(t.entriesToAdd().value("/ws")->contains("/ws/sub"));
  EXPECT_FALSE(t.entries().value("/ws")->contains("/ws/sub"));
  // Changing the list type of the trees does not empty them: a and b, added under depot syntax,
  // are still found.
  EXPECT_TRUE(t.containsDirectory(a.get()));
  EXPECT_TRUE(t.containsDirectory(b.get()));
  EXPECT_FALSE(t.containsDirectory(store.stash->createDirectory("//depot/c").get()));
}

TEST(DirectoryEntryTreesTest, RemovingAFolderTakesItsSubtreeAndOrphansArePruned) {
  FormStore store;
  DirectoryEntryTrees t(store.stash.get());
  t.setListType(Core::DepotPathSyntax);
  t.setCaseSensitive(true);
  t.addDirectory(store.stash->createDirectory("//depot"), false);
  Listing(t, "//depot", {"//depot/a", "//depot/b"});
  t.endListing();
  // A listed child gets a master table of its own only when it is added as a folder, so the chain
  // a, a/x, a/x/y is built one level at a time, each level listed before the next is added.
  for (const char* p : {"//depot/a", "//depot/b"}) t.addDirectory(store.stash->createDirectory(p), false);
  Listing(t, "//depot/a", {"//depot/a/x"});
  t.endListing();
  t.addDirectory(store.stash->createDirectory("//depot/a/x"), false);
  Listing(t, "//depot/a/x", {"//depot/a/x/y"});
  t.endListing();
  t.addDirectory(store.stash->createDirectory("//depot/a/x/y"), false);
  ASSERT_EQ(Keys(t.masterEntries()),
            QStringList({"//depot", "//depot/a", "//depot/a/x", "//depot/a/x/y", "//depot/b"}));
  // a disappears from the depot: its master table goes, and x and y, no
  // longer held by anything under the root, are pruned.
  Listing(t, "//depot", {"//depot/b"});
  // Only a is reported, as the one child that //depot itself lost; the folders below it vanish
  // from the master tables without removals of their own under //depot.
  EXPECT_EQ(Keys(t.entriesToRemove().value("//depot")), QStringList({"//depot/a"}));
  EXPECT_EQ(Keys(t.masterEntries()), QStringList({"//depot", "//depot/b"}));

  EntryTree tree;
  // Both tables are empty, so neither key is held by a parent. That makes //z/q an orphan, while
  // the root is kept without needing a holder.
  tree.insert("//", new ChildTable);
  tree.insert("//z/q", new ChildTable);
  Obj::DirectoryEntryTrees::removeOrphans(&tree);
  EXPECT_EQ(Keys(tree), QStringList({"//"})) << "the root always stays";
  // The tree holds plain pointers, which the map's destructor would not free, so the table left
  // over goes to ClearTree.
  DirectoryEntryTrees::ClearTree(&tree);
}

TEST(DirectoryEntryTreesTest, LocalChildrenTakeTheParentsLettersOnWindowsOnly) {
  EXPECT_EQ(Obj::LocalForceParentList("/ws", {"/WS/a", "/ws/b"}), QStringList({"/WS/a", "/ws/b"}));
  Platform::SetIDForTesting(Platform::WindowsID);
  // The first child lies under the parent when case is ignored, so c:\ws becomes C:\Ws and the
  // rest of the path stays. The depot path is not under the parent and passes unchanged. The
  // platform ID is process-wide and is reset straight after the call.
  const QStringList forced = Obj::LocalForceParentList("C:\\Ws", {"c:\\ws\\a", "//depot/x"});
  Platform::ResetIDForTesting();
  EXPECT_EQ(forced, QStringList({"C:\\Ws\\a", "//depot/x"}));
  EXPECT_EQ(Obj::Algo::TransformStringList({"a", "b"}, [](const QString& s) { return s + s; }),
            QStringList({"aa", "bb"}));
}

}  // namespace
