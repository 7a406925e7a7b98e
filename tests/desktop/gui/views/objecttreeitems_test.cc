// The row items of folders, text rows, the shelved-files row, shelved files
// and mapping lines: their order, labels (a stream folder with its
// nickname), the items a tree of each may hold, what they answer for icons
// outside the first column, expanding the shelved-files row, and which rows
// offer a context menu.

#include "desktop/gui/views/objecttreeitems.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <memory>

#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/text.h"
#include "desktop/obj/viewentry.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;

struct Items : ::testing::Test {
  Obj::Stash* stash() const { return store.stash.get(); }
  Ptr<Obj::ViewEntry> line(const QString& folder, Obj::ViewEntry::Type type, const QString& expression = QString()) {
    Ptr<Obj::ViewEntry> e(
        new Obj::ViewEntry(stash()->createDirectory(folder), stash(), type, Obj::ViewEntry::Included));
    if (!expression.isEmpty()) e->setDepotExpression(expression);
    return e;
  }
  Ptr<Obj::Text> text(const QString& t) {
    Ptr<Obj::Text> o(new Obj::Text(stash()));
    o->setText(t);
    return o;
  }
  FormStore store{true, 31, false};
};

TEST_F(Items, TextRowsComeFirstAndTheShelvedFilesRowLast) {
  Gui::Text textItem(stash());
  Gui::Directory folder(stash());
  Gui::ShelvedFile shelved(stash());
  Gui::Object plain(stash());
  Gui::ShelvedFiesText shelvedRow(stash());
  const QList<int> order{textItem.sortPriority(), folder.sortPriority(), shelved.sortPriority(),
                         plain.sortPriority(), shelvedRow.sortPriority()};
  EXPECT_EQ(order, (QList<int>{0, 35, 45, 50, 55}));
}

TEST_F(Items, MappingLinesAreOrderedByTheirType) {
  const struct {
    Obj::ViewEntry::Type type;
    const char* expression;
    int priority;
  } cases[] = {
      {Obj::ViewEntry::DirectoryType, nullptr, 10},
      {Obj::ViewEntry::ExpressionType, "a*b/...", 5},
      {Obj::ViewEntry::ExpressionType, "*.c", 50},
      {Obj::ViewEntry::AllFilesType, nullptr, 20},
      {Obj::ViewEntry::ExtensionType, nullptr, 30},
      {Obj::ViewEntry::FileType, nullptr, 40},
      {Obj::ViewEntry::NoType, nullptr, 0},
      {Obj::ViewEntry::Type(6), nullptr, 0},
  };
  Gui::ViewEntry item(stash());
  EXPECT_EQ(item.sortPriority(), 0) << "no line";
  for (const auto& c : cases) {
    item.setObject(Ptr<Obj::Object>(line("//d/dir", c.type, c.expression ? c.expression : "").get()));
    EXPECT_EQ(item.sortPriority(), c.priority) << c.type << " " << (c.expression ? c.expression : "");
    EXPECT_EQ(item.isExpandable(), c.type == Obj::ViewEntry::DirectoryType);
  }
}

TEST_F(Items, FolderLabelsAndPaths) {
  store.stash->setSpecListFetchMode(0);
  FakeContext::Answer depots;
  depots.rows << FormStore::Row({{"Depot", "streams"}, {"Type", "stream"}, {"Date", "1"}})
              << FormStore::Row({{"Depot", "d"}, {"Type", "local"}, {"Date", "1"}});
  store.context.script("depots", depots);
  store.stash->depotList()->validate(stash(), -1, true);
  store.context.deliver();
  auto* stream = qobject_cast<Obj::Stream*>(stash()->formForID(Obj::STREAM, "//streams/dev").get());
  ASSERT_TRUE(stream);
  stream->setExists(true);
  Ptr<Obj::Directory> dev = stash()->createDirectory("//streams/dev");
  ASSERT_TRUE(dev->isStream(stash()));

  Gui::DirectoryShortName shortName(stash());
  Gui::Directory full(stash());
  shortName.setObject(Ptr<Obj::Object>(dev.get()));
  full.setObject(Ptr<Obj::Object>(dev.get()));
  stream->setValue("Name", QStringLiteral("Dev"));
  EXPECT_EQ(shortName.label(), "dev (Dev)");
  EXPECT_EQ(full.label(), "//streams/dev");
  stream->setValue("Name", QString());
  EXPECT_EQ(shortName.label(), "dev");

  Ptr<Obj::Directory> a = stash()->createDirectory("//d/a");
  EXPECT_EQ(Gui::Directory::DisplayPath(a, true), "//d/a/...");
  EXPECT_EQ(Gui::Directory::DisplayPath(a, false), "//d/a/");
  full.setObject(Ptr<Obj::Object>(a.get()));
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::EditRole).toString(), "//d/a/");
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::ToolTipRole).toString(), "//d/a");
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::DisplayRole).toString(), "//d/a");
}

TEST_F(Items, WhatATreeOfEachMayHold) {
  const Ptr<Obj::Object> folder(stash()->createDirectory("//d/dir").get());
  const Ptr<Obj::Object> shelved(stash()->createShelveFile("//d/a.c", "12").get());
  const Ptr<Obj::Object> textRow(text("t").get());
  const Ptr<Obj::Object> mapping(line("//d/dir", Obj::ViewEntry::DirectoryType).get());
  const auto kind = [](Obj::ObjectTreeItem* item) -> std::string {
    std::unique_ptr<Obj::ObjectTreeItem> owned(item);
    if (!item) return "null";
    if (dynamic_cast<Gui::DirectoryShortName*>(item)) return "DirectoryShortName";
    if (dynamic_cast<Gui::Directory*>(item)) return "Directory";
    if (dynamic_cast<Gui::ShelvedFile*>(item)) return "ShelvedFile";
    if (dynamic_cast<Gui::ViewEntry*>(item)) return "ViewEntry";
    if (dynamic_cast<Gui::Text*>(item)) return "Text";
    return "other";
  };
  Gui::Directory directory(stash());
  Gui::DirectoryShortName shortName(stash());
  Gui::ShelvedFile shelvedItem(stash());
  Gui::ViewEntry entry(stash());
  const struct {
    Obj::ObjectTreeItem* asked;
    std::string folder, shelvedFile, text, mappingLine;
  } cases[] = {
      {&directory, "Directory", "null", "null", "null"},
      {&shortName, "DirectoryShortName", "null", "null", "null"},
      {&shelvedItem, "null", "ShelvedFile", "null", "null"},
      {&entry, "null", "null", "Text", "ViewEntry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind(c.asked->createItem(folder)), c.folder);
    EXPECT_EQ(kind(c.asked->createItem(shelved)), c.shelvedFile);
    EXPECT_EQ(kind(c.asked->createItem(textRow)), c.text);
    EXPECT_EQ(kind(c.asked->createItem(mapping)), c.mappingLine);
    EXPECT_EQ(kind(c.asked->createItem(Ptr<Obj::Object>())), "null");
  }
  std::unique_ptr<Obj::ObjectTreeItem> made(directory.createItem(folder));
  EXPECT_EQ(made->stash(), stash());
}

TEST_F(Items, OnlyTheFirstColumnHasAnIcon) {
  Gui::Directory folder(stash());
  folder.setObject(Ptr<Obj::Object>(stash()->createDirectory("//d/dir").get()));
  Gui::ShelvedFile shelved(stash());
  shelved.setObject(Ptr<Obj::Object>(stash()->createShelveFile("//d/a.c", "12").get()));
  Gui::ViewEntry mapping(stash());
  mapping.setObject(Ptr<Obj::Object>(line("//d/dir", Obj::ViewEntry::DirectoryType).get()));
  Gui::ShelvedFiesText shelvedRow(stash());
  shelvedRow.setObject(Ptr<Obj::Object>(text("Shelved Files (2)").get()));
  for (Obj::ObjectTreeItem* item : std::initializer_list<Obj::ObjectTreeItem*>{&folder, &shelved, &mapping, &shelvedRow})
    EXPECT_FALSE(item->columnData(nullptr, 1, Qt::DecorationRole).isValid());
  EXPECT_FALSE(qvariant_cast<QPixmap>(folder.columnData(nullptr, 0, Qt::DecorationRole)).isNull());
  EXPECT_FALSE(qvariant_cast<QPixmap>(shelved.columnData(nullptr, 0, Qt::DecorationRole)).isNull());
  EXPECT_FALSE(qvariant_cast<QPixmap>(shelvedRow.columnData(nullptr, 0, Qt::DecorationRole)).isNull());
  EXPECT_EQ(shelved.label(), "//d/a.c");
  EXPECT_EQ(shelved.columnData(nullptr, 0, Qt::ToolTipRole).toString(), "//d/a.c");
  EXPECT_EQ(shelvedRow.label(), "Shelved Files (2)");
}

TEST_F(Items, ExpandingTheShelvedFilesRowFetchesThatChangesShelvedFiles) {
  Gui::ShelvedFiesText row(stash());
  Ptr<Obj::Text> t = text("Shelved Files (2)");
  row.setObject(Ptr<Obj::Object>(t.get()));
  row.expand();
  store.context.deliver();
  EXPECT_TRUE(store.commands("fstat").isEmpty()) << "no change named";
  t->setProperty("shelveFolder", QStringLiteral("12"));
  row.expand();
  store.context.deliver();
  const QStringList fstats = store.commands("fstat");
  ASSERT_EQ(fstats.size(), 1);
  EXPECT_TRUE(fstats.first().contains("12")) << fstats.first().toStdString();
}

TEST_F(Items, WhichRowsOfferAContextMenu) {
  Gui::Object plain(stash());
  EXPECT_FALSE(plain.canShowContextMenu()) << "no object";
  Ptr<Obj::File> file = stash()->createFile("//d/a.c");
  plain.setObject(Ptr<Obj::Object>(file.get()));
  EXPECT_FALSE(plain.canShowContextMenu()) << "not valid";
  file->markValid(true);
  EXPECT_TRUE(plain.canShowContextMenu());

  Gui::Directory folder(stash());
  EXPECT_TRUE(folder.canShowContextMenu()) << "a folder row even without an object";
  Gui::ShelvedFiesText shelvedRow(stash());
  EXPECT_TRUE(shelvedRow.canShowContextMenu());

  Gui::ViewEntry mapping(stash());
  EXPECT_FALSE(mapping.canShowContextMenu()) << "no line";
  mapping.setObject(Ptr<Obj::Object>(line("//d/dir", Obj::ViewEntry::DirectoryType).get()));
  EXPECT_TRUE(mapping.canShowContextMenu());
  EXPECT_EQ(mapping.label(), "dir");
  mapping.setObject(Ptr<Obj::Object>(line("//", Obj::ViewEntry::DirectoryType).get()));
  EXPECT_FALSE(mapping.canShowContextMenu()) << "the root folder's line";
}

}  // namespace
