/*
 * Checks the store that keeps a workspace's bookmarks as a tree in bookmarks.xml, and the item
 * model that shows such a tree. Most tests build a tree with Mark() and Folder(), save it through
 * a store, and compare either the XML elements or the text form that Text() makes of what is read
 * back. Entries are plain pointers: a list returned by bookmarks() belongs to the caller, and
 * saving leaves the saved list with the caller too, so the tests free both with
 * DefinitionUtil::deleteAll(). Further tests cover the path lists for the filter menus and the
 * saves that have to fail.
 */
#include "desktop/definitions/qxvbookmarks.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <memory>

#include "desktop/definitions/bookmarkmodel.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using DefinitionsTest::ChildNames;
using DefinitionsTest::Describe;
using DefinitionsTest::FileDocument;
using DefinitionsTest::Str;
using SettingsTest::ModuleFile;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;

const QString kScope = QStringLiteral("0001Clients");

// Returns a new entry the caller has to free or hand on. The path is read as UTF-8 while the name
// and the shortcut are read as Latin-1, so text outside ASCII belongs in the path.
BookmarkDef* Mark(const char* name, const char* path, BookmarkDef::BookmarkType type,
                  const char* keys = "") {
  return new BookmarkDef(QString::fromLatin1(name), QString::fromUtf8(path), type, QString::fromLatin1(keys));
}

// The folder takes over the children it is given; the tests free a nested tree through its top
// list alone.
BookmarkFolder* Folder(const char* name, const QList<DefinitionElement*>& children) {
  auto* folder = new BookmarkFolder(QString::fromLatin1(name));
  folder->children = children;
  return folder;
}

// "name:type:path" of every bookmark, folders as "F[...]", separators "-".
QString Text(const QList<DefinitionElement*>& entries) {
  QStringList parts;
  for (const DefinitionElement* entry : entries) {
    // The kind reported by youAre() decides which static_cast is valid, so it has to be asked
    // before an entry is treated as a folder or a bookmark.
    if (entry->youAre() == DefinitionElement::Folder)
      parts << entry->name + "[" + Text(static_cast<const DefinitionFolder*>(entry)->children) + "]";
    else if (entry->youAre() == DefinitionElement::Separator)
      parts << "-";
    else {
      const auto* def = static_cast<const BookmarkDef*>(entry);
      parts << def->name + ":" + QString::number(def->type) + ":" + def->bookmark +
                   (def->shortcut.isEmpty() ? QString() : "^" + def->shortcut);
    }
  }
  return parts.join(',');
}

// Reads through a fresh store, so the answer does not lean on entries another store handed out.
// The text is built before the entries are freed.
std::string Stored(const QString& scope) {
  QXVBookmarks store(scope);
  const QList<DefinitionElement*> entries = store.bookmarks();
  const QString text = Text(entries);
  DefinitionUtil::deleteAll(entries);
  return Str(text);
}

class QXVBookmarksTest : public SettingsTest::SettingsFolderTest {
 protected:
  QString bookmarksFile(const QString& scope = kScope) const { return file(scope + "/bookmarks.xml"); }
};

TEST_F(QXVBookmarksTest, AFolderWithoutBookmarksShowsOnlyTheTopFolder) {
  QXVBookmarks store(kScope);
  EXPECT_TRUE(store.bookmarks().isEmpty());
  QStringList paths;
  // Both calls get the same list, so a single check shows that neither adds anything.
  store.getDepotPaths(paths);
  store.getLocalPaths(paths, QStringLiteral("/"));
  EXPECT_TRUE(paths.isEmpty());
  // The model is made without a parent, so the test has to own it.
  std::unique_ptr<BookmarkModel> model(store.model(nullptr));
  // The top folder is itself a row under the invalid index, which gives 1, and it has no rows of
  // its own, which gives 0.
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->rowCount(model->rootIndex()), 0);
  EXPECT_EQ(model->data(model->rootIndex()).toString(), QStringLiteral("Bookmarks"));
  // Neither reading nor building a model may create the file; that is left to a save.
  EXPECT_FALSE(QFileInfo::exists(bookmarksFile()));
}

TEST_F(QXVBookmarksTest, ATreeIsWrittenInItsShapeAndReadsBackTheSame) {
  // The nested entry puts markup in the name, quotes in the path and a shortcut on top, so each
  // text field has something to lose. The separator inside the folder checks that order is kept.
  QList<DefinitionElement*> tree = {
      Mark("A", "//depot/main/...", BookmarkDef::DEPOT_DIRECTORY),
      Folder("F", {new BookmarkSeparator, Mark("B <&>", "/home/me/notes \"1\".txt", BookmarkDef::LOCAL_FILE,
                                               "Ctrl+Shift+B")})};
  {
    QXVBookmarks store(kScope);
    ASSERT_TRUE(store.saveBookmarks(tree));
    // The list read back is made of new entries, freed here separately from the tree that was
    // saved.
    const QList<DefinitionElement*> again = store.bookmarks();
    EXPECT_EQ(Text(again), Text(tree));
    DefinitionUtil::deleteAll(again);
  }
  const QDomElement top = FileDocument(bookmarksFile()).documentElement();
  EXPECT_EQ(top.tagName(), QStringLiteral("BookmarkDefList"));
  EXPECT_EQ(top.attribute(QStringLiteral("varName")), QStringLiteral("bookmarkdeflist"));
  ASSERT_EQ(ChildNames(top), (QStringList{"BookmarkDef", "BookmarkFolder"}));
  const QDomElement a = top.firstChildElement();
  EXPECT_EQ(ChildNames(a), (QStringList{"Name", "Bookmark", "Type", "Shortcut"}));
  // The file holds the type as words, not as the enum number.
  EXPECT_EQ(a.firstChildElement(QStringLiteral("Type")).text(), QStringLiteral("depot directory"));
  // An empty shortcut still gets its element, so a bookmark has the same four children with or
  // without one.
  EXPECT_EQ(a.firstChildElement(QStringLiteral("Shortcut")).text(), QString());
  const QDomElement f = top.lastChildElement();
  EXPECT_EQ(ChildNames(f), (QStringList{"Name", "BookmarkDefList"}));
  const QDomElement nested = f.lastChildElement();
  // The varName belongs to the outermost list; a folder's inner list has the same tag but no
  // attributes.
  EXPECT_FALSE(nested.hasAttributes());
  EXPECT_EQ(ChildNames(nested), (QStringList{"Separator", "BookmarkDef"}));
  EXPECT_EQ(nested.lastChildElement().firstChildElement(QStringLiteral("Type")).text(),
            QStringLiteral("local file"));

  EXPECT_EQ(Stored(kScope), Str(Text(tree)));
  DefinitionUtil::deleteAll(tree);
}

TEST_F(QXVBookmarksTest, TheBookmarkedFoldersForTheFilterMenus) {
  // Mixes files with directories, depot with local paths, and nested with top entries. "/ab" and
  // "/A/B" are there to trip a plain prefix test and a comparison that gets letter case wrong.
  const QList<DefinitionElement*> tree = {
      Mark("A", "//depot/a/...", BookmarkDef::DEPOT_DIRECTORY),
      Mark("B", "//depot/b.c", BookmarkDef::DEPOT_FILE),
      Folder("F", {Mark("C", "//depot/c/...", BookmarkDef::DEPOT_DIRECTORY), new BookmarkSeparator,
                   Mark("L", "/a/b", BookmarkDef::LOCAL_DIRECTORY)}),
      Mark("M", "/c", BookmarkDef::LOCAL_DIRECTORY),
      Mark("N", "/ab", BookmarkDef::LOCAL_DIRECTORY),
      Mark("O", "/a", BookmarkDef::LOCAL_DIRECTORY),
      Mark("P", "/A/B", BookmarkDef::LOCAL_DIRECTORY),
      Mark("Q", "/a/file", BookmarkDef::LOCAL_FILE),
  };
  QStringList depot = {QStringLiteral("kept")};
  QXVBookmarks::getDepotPaths(tree, depot);
  EXPECT_EQ(depot, (QStringList{"kept", "//depot/a/...", "//depot/c/..."}));

  // A root matches itself and what lies below it, at a path boundary: "/a" takes "/a/b" and "/a"
  // but not "/ab". With a trailing slash, "/a/" takes "/a/b" alone. Platform 2 ignores letter
  // case, so "/a" takes "/A/B" as well, and it accepts a backslash as the root. The results keep
  // the order of the tree.
  const struct {
    int platform;
    const char* root;
    QStringList paths;
  } cases[] = {
      {0, "/a", {"/a/b", "/a"}},
      {0, "/a/", {"/a/b"}},
      {0, "/", {"/a/b", "/c", "/ab", "/a", "/A/B"}},
      {0, "/x", {}},
      {2, "/", {"/a/b", "/c", "/ab", "/a", "/A/B"}},
      {2, "\\", {"/a/b", "/c", "/ab", "/a", "/A/B"}},
      {2, "/a", {"/a/b", "/a", "/A/B"}},
  };
  for (const auto& c : cases) {
    QxTest::ScopedPlatformID platform(c.platform);
    QStringList local;
    QXVBookmarks::getLocalPaths(tree, local, QString::fromLatin1(c.root));
    EXPECT_EQ(local, c.paths) << c.platform << " " << c.root;
  }

  // The same through a store, which frees the entries it read.
  {
    QXVBookmarks store(kScope);
    ASSERT_TRUE(store.saveBookmarks(tree));
  }
  QXVBookmarks store(kScope);
  QStringList paths;
  store.getDepotPaths(paths);
  // The second call appends to the depot paths found by the first. "/A/B" is absent, as in the
  // platform 0 row for the same root.
  store.getLocalPaths(paths, QStringLiteral("/a"));
  EXPECT_EQ(paths, (QStringList{"//depot/a/...", "//depot/c/...", "/a/b", "/a"}));
  DefinitionUtil::deleteAll(tree);
}

TEST_F(QXVBookmarksTest, ReadsAreIndependentTreesAndCopiesKeepWhatTheyCarry) {
  // The file has fields the store does not know, Extra in a bookmark and Kept in a folder, and
  // Extra stands before the known ones. B lacks a path, and its type is spelled with capitals.
  WriteBytes(bookmarksFile(),
             ModuleFile("1.0",
                        "<BookmarkDefList varName=\"bookmarkdeflist\"><BookmarkDef><Extra>e</Extra>"
                        "<Name>A</Name><Bookmark>//depot/a</Bookmark><Type>depot file</Type>"
                        "<Shortcut/></BookmarkDef><BookmarkFolder><Name>F</Name><Kept/><BookmarkDefList>"
                        "<BookmarkDef><Name>B</Name><Type>Depot File</Type></BookmarkDef>"
                        "</BookmarkDefList></BookmarkFolder></BookmarkDefList>\n"));
  // Declared outside the block because the copies have to outlive the store and the entries they
  // were made from.
  QList<DefinitionElement*> copies;
  {
    QXVBookmarks store(kScope);
    const QList<DefinitionElement*> first = store.bookmarks();
    const QList<DefinitionElement*> second = store.bookmarks();
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first[0], second[0]);
    // The first tree is freed before the second is looked at, so any entry or child shared between
    // them would show.
    DefinitionUtil::deleteAll(first);
    // A type that is not one of the four words reads as none.
    EXPECT_EQ(Str(Text(second)), "A:1://depot/a,F[B:0:]");
    DefinitionUtil::copyDefinitionList(second, copies);
    // The originals go before the copies are used, so a copy has to hold its own children and its
    // own unknown elements.
    DefinitionUtil::deleteAll(second);
    // A is a file and B has no type, so neither counts as a directory and both calls leave the
    // list empty.
    QStringList paths;
    QXVBookmarks::getDepotPaths(copies, paths);
    QXVBookmarks::getLocalPaths(copies, paths, QString());
    EXPECT_TRUE(paths.isEmpty());
  }
  // Copies write the element they came from again, after their own fields.
  {
    QXVBookmarks store(kScope);
    ASSERT_TRUE(store.saveBookmarks(copies));
  }
  DefinitionUtil::deleteAll(copies);
  const QDomElement top = FileDocument(bookmarksFile()).documentElement();
  const QDomElement a = top.firstChildElement();
  // Extra stood first in the file that was read and now comes last: known fields are written in
  // their fixed order and the carried ones follow.
  EXPECT_EQ(ChildNames(a), (QStringList{"Name", "Bookmark", "Type", "Shortcut", "Extra"}));
  const QDomElement f = top.lastChildElement();
  EXPECT_EQ(ChildNames(f), (QStringList{"Name", "BookmarkDefList", "Kept"}));
  const QDomElement b = f.firstChildElement(QStringLiteral("BookmarkDefList")).firstChildElement();
  // A bookmark without a type is written with an empty Type element; the unknown words "Depot
  // File" are not kept.
  EXPECT_EQ(b.firstChildElement(QStringLiteral("Type")).text(), QString());
  EXPECT_EQ(ChildNames(b), (QStringList{"Name", "Bookmark", "Type", "Shortcut"}));
}

TEST_F(QXVBookmarksTest, StoresOfTwoWorkspacesKeepTheirOwnFiles) {
  QXVBookmarks s1(QStringLiteral("S1"));
  QXVBookmarks s2(QStringLiteral("S2"));
  EXPECT_NE(QXVBookmarks::ModuleName(QStringLiteral("S1")), QXVBookmarks::ModuleName(QStringLiteral("S2")));
  // With an empty scope the module name is the bare file name.
  EXPECT_EQ(QXVBookmarks::ModuleName(QString()), QStringLiteral("bookmarks.xml"));
  QList<DefinitionElement*> one = {Mark("one", "//depot/1/...", BookmarkDef::DEPOT_DIRECTORY)};
  QList<DefinitionElement*> two = {Mark("two", "/two", BookmarkDef::LOCAL_DIRECTORY)};
  // Both saves come before either read, so a file or module shared by the two stores would make
  // one list show up in place of the other.
  EXPECT_TRUE(s1.saveBookmarks(one));
  EXPECT_TRUE(s2.saveBookmarks(two));
  const QList<DefinitionElement*> read1 = s1.bookmarks();
  const QList<DefinitionElement*> read2 = s2.bookmarks();
  EXPECT_EQ(Text(read1), Text(one));
  EXPECT_EQ(Text(read2), Text(two));
  for (const auto& list : {one, two, read1, read2}) DefinitionUtil::deleteAll(list);
  // The stored text shows the type numbers: 2 for a depot directory and 4 for a local directory.
  EXPECT_EQ(Stored(QStringLiteral("S1")), "one:2://depot/1/...");
  EXPECT_EQ(Stored(QStringLiteral("S2")), "two:4:/two");
}

TEST_F(QXVBookmarksTest, SavesThatCannotHappenAreRefusedOrReported) {
  QList<DefinitionElement*> tree = {Mark("A", "/a", BookmarkDef::LOCAL_DIRECTORY)};
  // A scope that is not one folder name: warned at once, nothing read or written.
  WriteBytes(file("x/bookmarks.xml"),
             ModuleFile("1.0", "<BookmarkDefList varName=\"bookmarkdeflist\"><BookmarkDef>"
                               "<Name>P</Name></BookmarkDef></BookmarkDefList>\n"));
  // The bytes are kept for a comparison after the refused save.
  const QByteArray planted = ReadBytes(file("x/bookmarks.xml"));
  // With the settings folder at "settings", the scope "../x" leads to the planted file, so a store
  // that followed it would return P.
  XMLManager::setConfigDir(file("settings"));
  {
    QxTest::CapturedWarnings warnings;
    QXVBookmarks store(QStringLiteral("../x"));
    EXPECT_TRUE(store.bookmarks().isEmpty());
    EXPECT_FALSE(store.saveBookmarks(tree));
    // One warning covers the whole life of the store: the read and the save after it add no second
    // one.
    EXPECT_EQ(warnings.messages().size(), 1);
  }
  EXPECT_EQ(ReadBytes(file("x/bookmarks.xml")), planted);

  // The workspace's folder cannot be made: one debug line naming the file.
  WriteBytes(file("settings/S"), "plain");
  {
    QXVBookmarks store(QStringLiteral("S"));
    // Captures debug messages, as a save that fails on the disk is reported there rather than as a
    // warning. It starts after the store is made, so it counts what the save reports.
    QxTest::CapturedWarnings debug(QtDebugMsg);
    EXPECT_FALSE(store.saveBookmarks(tree));
    ASSERT_EQ(debug.messages().size(), 1);
    EXPECT_TRUE(debug.messages()[0].contains("bookmarks.xml"));
  }
  // The plain file that stands in the folder's place must not be replaced to make room.
  EXPECT_EQ(ReadBytes(file("settings/S")), QByteArray("plain"));

  // A missing one is made by the first save.
  {
    QXVBookmarks store(QStringLiteral("New"));
    EXPECT_TRUE(store.saveBookmarks(tree));
  }
  EXPECT_TRUE(QFileInfo(file("settings/New/bookmarks.xml")).isFile());
  DefinitionUtil::deleteAll(tree);
}

TEST_F(QXVBookmarksTest, TheModelShowsAnIconPerKind) {
  QObject owner;
  // The entries go to the model, so the test does not free them, and the owner object deletes the
  // model.
  auto* model = new BookmarkModel(
      {Mark("A", "//depot/a", BookmarkDef::DEPOT_FILE), Folder("F", {}), new BookmarkSeparator}, &owner);
  // The tester reports broken model rules as warnings, so this capture has to exist before the
  // tester runs. An empty list then means the model kept them.
  QxTest::CapturedWarnings warnings;
  {
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  EXPECT_TRUE(warnings.messages().isEmpty()) << Str(warnings.messages().join('\n'));
  const QModelIndex top = model->rootIndex();
  EXPECT_EQ(model->data(top).toString(), QStringLiteral("Bookmarks"));
  const char* const icons[] = {":/bookmark.png", ":/not_in_client_folder.png", ":/separator.png"};
  for (int row = 0; row < 3; ++row) {
    const QImage expected = QPixmap(QString::fromLatin1(icons[row])).toImage();
    // A resource that fails to load gives a null image on both sides, and the comparison below
    // would pass without showing anything.
    ASSERT_FALSE(expected.isNull()) << icons[row];
    EXPECT_EQ(model->data(model->index(row, 0, top), Qt::DecorationRole).value<QPixmap>().toImage(),
              expected)
        << icons[row];
    // The icon belongs to column 0; the next column of the same row has none.
    EXPECT_FALSE(model->data(model->index(row, 1, top), Qt::DecorationRole).isValid());
  }
  EXPECT_EQ(model->data(model->index(0, 0, top)).toString(), QStringLiteral("A"));
  // Guards the icon check itself: if the two pictures were equal, a bookmark drawn with the filter
  // icon would go unnoticed.
  EXPECT_NE(QPixmap(":/bookmark.png").toImage(), QPixmap(":/filter_icon.png").toImage());
}

}  // namespace
