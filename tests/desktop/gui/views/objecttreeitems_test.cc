// The row items of folders, text rows, the shelved-files row, shelved files
// and mapping lines: their order, labels (a stream folder with its
// nickname), the items a tree of each may hold, what they answer for icons
// outside the first column, expanding the shelved-files row, and which rows
// offer a context menu.

#include "desktop/gui/views/objecttreeitems.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <functional>
#include <memory>

#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/imageinfo.h"
#include "desktop/obj/label.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/text.h"
#include "desktop/obj/viewentry.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;

// Checks the tree's row classes through the calls a tree makes on them: setObject() attaches a
// data object, and label(), columnData(), sortPriority() and createItem() are then read back.
// Items supplies a store and small builders, and Files adds a depot file whose state the tests
// fill in directly before asking for tool tips and suffixes. The form tests use a store of their
// own to work out who may edit or delete what. AddFiles registers recording handlers for three
// commands, so what was run can be compared as text, in order.
struct Items : ::testing::Test {
  Obj::Stash* stash() const { return store.stash.get(); }
  Ptr<Obj::ViewEntry> line(const QString& folder, Obj::ViewEntry::Type type, const QString& expression = QString()) {
    // The entry is an included line. Its expression is set only when one is given, so the other
    // types keep what the constructor left.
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
  // Listed from first to last: text 0, folder 35, shelved file 45, plain object 50, shelved-files
  // row 55. A file's 40, checked in LabelsAndItems, falls between folders and shelved files.
  const QList<int> order{textItem.sortPriority(), folder.sortPriority(), shelved.sortPriority(),
                         plain.sortPriority(), shelvedRow.sortPriority()};
  EXPECT_EQ(order, (QList<int>{0, 35, 45, 50, 55}));
}

TEST_F(Items, MappingLinesAreOrderedByTheirType) {
  // An expression's place depends on its text as well as its type: a*b/... covers folders and gets
  // 5, ahead of the folder lines at 10, while the file pattern *.c gets 50 and lands behind single
  // files at 40. A type number of 6 is answered with 0, the same as NoType.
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
  // Asked before an object is attached, so the item has to cope with having no line.
  EXPECT_EQ(item.sortPriority(), 0) << "no line";
  for (const auto& c : cases) {
    item.setObject(Ptr<Obj::Object>(line("//d/dir", c.type, c.expression ? c.expression : "").get()));
    EXPECT_EQ(item.sortPriority(), c.priority) << c.type << " " << (c.expression ? c.expression : "");
    // Of these types, a folder line is the one that can be opened.
    EXPECT_EQ(item.isExpandable(), c.type == Obj::ViewEntry::DirectoryType);
    // The icon has the same size for each type in the table, NoType and the number 6 included.
    EXPECT_EQ(qvariant_cast<QPixmap>(item.columnData(nullptr, 0, Qt::DecorationRole)).size(), QSize(25, 18));
  }
}

TEST_F(Items, FolderLabelsAndPaths) {
  store.stash->setSpecListFetchMode(0);
  // Whether a folder is a stream depends on the type of its depot, so the depot list is loaded
  // before //streams/dev is created. The second depot, of type local, holds the ordinary folder
  // used further down.
  FakeContext::Answer depots;
  depots.rows << FormStore::Row({{"Depot", "streams"}, {"Type", "stream"}, {"Date", "1"}})
              << FormStore::Row({{"Depot", "d"}, {"Type", "local"}, {"Date", "1"}});
  store.context.script("depots", depots);
  // validate() asks for the list and deliver() hands over the scripted answer; without both, the
  // isStream() check below has no depot list to go by.
  store.stash->depotList()->validate(stash(), -1, true);
  store.context.deliver();
  auto* stream = qobject_cast<Obj::Stream*>(stash()->formForID(Obj::STREAM, "//streams/dev").get());
  ASSERT_TRUE(stream);
  // Set by hand, since no spec for this stream is scripted.
  stream->setExists(true);
  Ptr<Obj::Directory> dev = stash()->createDirectory("//streams/dev");
  ASSERT_TRUE(dev->isStream(stash()));

  Gui::DirectoryShortName shortName(stash());
  Gui::Directory full(stash());
  shortName.setObject(Ptr<Obj::Object>(dev.get()));
  full.setObject(Ptr<Obj::Object>(dev.get()));
  // Set after the items got their folder, so the label has to be worked out when asked for. With a
  // nickname the short label is dev (Dev); with an empty one the brackets go too. The full path
  // takes no notice of it.
  stream->setValue("Name", QStringLiteral("Dev"));
  EXPECT_EQ(shortName.label(), "dev (Dev)");
  EXPECT_EQ(full.label(), "//streams/dev");
  stream->setValue("Name", QString());
  EXPECT_EQ(shortName.label(), "dev");

  Ptr<Obj::Directory> a = stash()->createDirectory("//d/a");
  // The flag adds the three dots after the slash. The slash itself is there either way.
  EXPECT_EQ(Gui::Directory::DisplayPath(a, true), "//d/a/...");
  EXPECT_EQ(Gui::Directory::DisplayPath(a, false), "//d/a/");
  full.setObject(Ptr<Obj::Object>(a.get()));
  // The edit text ends in a slash, unlike the tool tip and the display text of the same folder.
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::EditRole).toString(), "//d/a/");
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::ToolTipRole).toString(), "//d/a");
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::DisplayRole).toString(), "//d/a");
}

TEST_F(Items, WhatATreeOfEachMayHold) {
  const Ptr<Obj::Object> folder(stash()->createDirectory("//d/dir").get());
  const Ptr<Obj::Object> shelved(stash()->createShelveFile("//d/a.c", "12").get());
  const Ptr<Obj::Object> textRow(text("t").get());
  const Ptr<Obj::Object> mapping(line("//d/dir", Obj::ViewEntry::DirectoryType).get());
  // Takes ownership at once, so the item is freed whichever return is taken. The short-name class
  // is tried before Directory, so that an item which is both is reported as the narrower one. Null
  // is answered before the casts.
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
  // One row per asking item and one column per kind of object offered. A short-name folder makes
  // short-name children, so the style passes down the tree. The mapping row is the one here that
  // takes two kinds, text and mapping lines; a kind that an item does not hold gives null, which
  // the caller has to expect.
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
    // An empty pointer gives null from each of the four, not an item without an object.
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
  // Column 1 must give an invalid variant, not an empty pixmap. The mapping row is left out of the
  // first-column checks below because its icon is checked by size in the ordering test.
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
  // With no change named on the text object, expanding sends no fstat. Once the shelveFolder
  // property says 12, the same call sends one. The property is set after setObject(), so the row
  // has to read it at the time it is expanded.
  row.expand();
  store.context.deliver();
  EXPECT_TRUE(store.commands("fstat").isEmpty()) << "no change named";
  t->setProperty("shelveFolder", QStringLiteral("12"));
  row.expand();
  store.context.deliver();
  // Exactly one fstat over both calls: the first expand() must not have left a request behind.
  const QStringList fstats = store.commands("fstat");
  ASSERT_EQ(fstats.size(), 1);
  EXPECT_TRUE(fstats.first().contains("12")) << fstats.first().toStdString();
}

TEST_F(Items, WhichRowsOfferAContextMenu) {
  Gui::Object plain(stash());
  EXPECT_FALSE(plain.canShowContextMenu()) << "no object";
  // A plain row needs an object that is also valid. The file just created is not yet marked so,
  // and the answer turns to true on the same row once it is.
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
  // The root folder's line differs from the one above only in its path, so the path alone takes
  // the menu away.
  mapping.setObject(Ptr<Obj::Object>(line("//", Obj::ViewEntry::DirectoryType).get()));
  EXPECT_FALSE(mapping.canShowContextMenu()) << "the root folder's line";
}

// Files: their labels, the revision-and-type suffix and the tool tip.

struct Files : Items {
  // A depot file at head revision 5 of type text, in the depot.
  Ptr<Obj::File> file(const QString& path = "//depot/a.c") {
    // The defaults make the file look submitted and unopened; a test changes just the fields it is
    // about. The state is written directly, with no server record behind it.
    Ptr<Obj::File> f = stash()->createFile(path);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->headRevision = 5;
    s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
    return f;
  }
  QString tip(const Ptr<Obj::File>& f) { return Gui::File::FileToolTip(f.get(), stash()); }
  // Giving both values to one arg() call fills the two places in a single pass, so a percent sign
  // and digit inside the image name is not taken for a place to fill.
  static QString row(const char* image, const QString& text) {
    return QStringLiteral("<tr><td><img src=\"%1\"></td><td>%2</td></tr>").arg(image, text);
  }
  static QString red(const QString& text) { return QStringLiteral("<font color=\"red\">%1</font>").arg(text); }
};

TEST_F(Files, RevisionRowsOfTheToolTip) {
  // A have revision belongs to a workspace, so one is set before the tips that compare it with the
  // head are asked for.
  store.workspace("/ws");
  const struct {
    const char* what;
    // Compared with the head revision of 5: 3 reads as #3 of 5 and out of sync, 5 as the latest. 0
    // means never synced, so it gets a text of its own and neither image, although 0 is also less
    // than 5.
    quint32 have;
    bool unresolved;
    QStringList rows;    // rows the tip holds
    // The two images exclude each other: a file is either behind or at head. A resolve row is
    // added to the out-of-sync row and does not replace it.
    QStringList absent;  // images it must not show
  } cases[] = {
      {"behind", 3, false, {row(":/out_of_sync_tooltip.png", "not latest revision of file (#3 of 5)")},
       {":/head_dot_tooltip.png"}},
      {"at head", 5, false, {row(":/head_dot_tooltip.png", "latest revision of file (#5 of 5)")},
       {":/out_of_sync_tooltip.png"}},
      {"behind and unresolved", 3, true,
       {row(":/out_of_sync_tooltip.png", "not latest revision of file (#3 of 5)"),
        row(":/resolve_tooltip.png", red("needs resolve"))},
       {":/head_dot_tooltip.png"}},
      {"never synced", 0, false, {"a.c<table><tr><td>not synced in your workspace</td></tr></table></td></tr>"},
       {":/head_dot_tooltip.png", ":/out_of_sync_tooltip.png"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A path of its own for each case, so that state set for one cannot show up in the next if the
    // stash returns the same object for the same path.
    Ptr<Obj::File> f = file(QString("//depot/%1/a.c").arg(i++));
    f->state()->haveRevision = c.have;
    f->state()->unresolved = c.unresolved;
    const QString t = tip(f);
    // Compared up to the start of the first image's name; which image leads is not fixed by this
    // test.
    EXPECT_TRUE(t.startsWith("<table style=\"vertical-align:center;white-space:nowrap\"><tr><td><img src=\":/"))
        << t.toStdString();
    for (const QString& r : c.rows) EXPECT_TRUE(t.contains(r)) << c.what << ": " << t.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(t.contains(a)) << c.what << ": " << t.toStdString();
  }
  // No file gives an empty string, which shows no tool tip.
  EXPECT_EQ(Gui::File::FileToolTip(nullptr, stash()), "");
}

TEST_F(Files, OpenActionsOfTheUserAndOfOthers) {
  using S = Obj::FileState;
  const struct {
    const char* what;
    std::function<void(S*)> set;
    QStringList rows;
  } cases[] = {
      {"two other editors",
       [](S* s) {
         // Someone else's open files take two fields: otherAction and the list behind it.
         s->otherAction = Op::FileAction_Edit;
         // A record holds user and workspace, action and change. Two records with the action edit
         // share one row, which gives their number and lists them in a table beneath.
         s->otherList = {{"bob@ws2", "edit", "7"}, {"carol@ws3", "edit", "default"}};
       },
       {row(":/editO_tooltip.png", "checked out by 2 users:<table><tr><td>&nbsp;&nbsp;bob@ws2</td></tr>"
                                   "<tr><td>&nbsp;&nbsp;carol@ws3</td></tr></table>")}},
      {"one other editor, one other deleter, listed edit first",
       [](S* s) {
         s->otherAction = Op::FileAction_Delete;
         // The delete comes first in the list and is the otherAction too, yet the expected text
         // puts the edit row first. With a single holder per action, the name stands in the row
         // itself instead of a count.
         s->otherList = {{"dan@ws4", "delete", "9"}, {"bob@ws2", "edit", "7"}};
       },
       {row(":/editO_tooltip.png", "checked out by bob@ws2") + row(":/deleteO_tooltip.png", "marked for delete by dan@ws4")}},
      {"moved here by us in change 12",
       [](S* s) {
         s->openAction = Op::FileAction_MoveAdd;
         // Tells the user's own open action from someone else's. With it set, the tip names the
         // changelist and not a person.
         s->actionOwnerIsCurrent = true;
         s->change = "12";
         // The brackets in the old path must arrive as entities, and the moved-from line is a row
         // of its own with an empty image cell.
         s->movedPath = "//depot/<old>.c";
       },
       {row(":/add_move_tooltip.png", "marked for move/add in changelist 12") +
        "<tr><td></td><td>moved from: //depot/&lt;old&gt;.c</td></tr>"}},
      {"edited by us in the default change",
       [](S* s) {
         s->openAction = Op::FileAction_Edit;
         s->actionOwnerIsCurrent = true;
         // The default change is worded default changelist, where a numbered one reads changelist
         // 12.
         s->change = "default";
       },
       {row(":/edit_tooltip.png", "checked out in default changelist")}},
      {"deleted at head by a move", [](S* s) { s->headAction = Op::FileAction_MoveDelete; },
       {row(":/delete_move_center_tooltip.png", "deleted and moved to new location")}},
      {"a link", [](S* s) { s->filetype = Op::VostrellFiletype(QStringLiteral("symlink")); },
       {row(":/symlink_tooltip.png", "link/alias/shortcut")}},
  };
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::File> f = file(QString("//depot/%1/a.c").arg(i++));
    c.set(f->state());
    const QString t = tip(f);
    for (const QString& r : c.rows) EXPECT_TRUE(t.contains(r)) << c.what << ": " << t.toStdString();
    // However many others are editing, their icon appears once; cases without another editor have
    // none, hence at most one.
    EXPECT_LE(t.count("editO_tooltip"), 1) << c.what;
  }
}

TEST_F(Files, LockRows) {
  using S = Obj::FileState;
  const struct {
    const char* what;
    std::function<void(S*)> set;
    QString row;
  } cases[] = {
      {"ours",
       [](S* s) {
         // The user's own lock is plain: locked, with no name after it.
         s->ourLock = true;
         s->actionOwnerIsCurrent = true;
         s->openAction = Op::FileAction_Edit;
       },
       row(":/lock_tooltip.png", red("locked"))},
      {"another's, locker unknown", [](S* s) { s->otherLock = true; },
       row(":/lock_tooltip.png", red("locked by other user"))},
      {"another's, by ann",
       [](S* s) {
         // Compare with the case above, where the same flag is set but lockedBy is empty: there
         // the row says other user and has the plain lock image. A known name changes both the
         // text and the image.
         s->otherLock = true;
         s->lockedBy = "ann";
       },
       row(":/lock_other_tooltip.png", red("locked by ann"))},
      {"another's, the locker's name is markup",
       [](S* s) {
         s->otherLock = true;
         // A user name that looks like a tag has to be shown as text, so it is escaped before it
         // goes into the red font markup.
         s->lockedBy = "<i>";
       },
       row(":/lock_other_tooltip.png", red("locked by &lt;i&gt;"))},
      {"exclusive, open by us though an owner is known",
       [](S* s) {
         // The l modifier on the file type makes the checkout exclusive. An owner's name is set as
         // well, but since the file is open by the current user, the row leaves the name out.
         s->filetype = Op::VostrellFiletype(QStringLiteral("text+l"));
         s->openAction = Op::FileAction_Edit;
         s->actionOwnerIsCurrent = true;
         s->actionOwner = "alice";
       },
       row(":/lock_tooltip.png", red("exclusive checkout"))},
      {"exclusive, open by <bob>",
       [](S* s) {
         // No open action of the user's own here, so the exclusive row names the owner, escaped
         // like the locker's name.
         s->filetype = Op::VostrellFiletype(QStringLiteral("text+l"));
         s->actionOwner = "<bob>";
       },
       row(":/lock_tooltip.png", red("exclusive checkout by &lt;bob&gt;"))},
  };
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::File> f = file(QString("//depot/%1/a.c").arg(i++));
    c.set(f->state());
    const QString t = tip(f);
    EXPECT_TRUE(t.contains(c.row)) << c.what << ": " << t.toStdString();
    // The text lock_ occurs in both lock image names, so a count of one shows that an exclusive
    // row and an ordinary lock row are not both there.
    EXPECT_EQ(t.count("lock_"), 1) << "one lock row only: " << c.what;
  }
}

TEST_F(Files, NamesFromTheServerAreEscaped) {
  // The tip is rich text: an unescaped b tag in the file name would turn the rest bold and vanish
  // from the name shown. Both checks are needed, one for the entity being there and one for the
  // raw tag being gone.
  const QString t = tip(file("//depot/<b>x.c"));
  EXPECT_TRUE(t.contains("&lt;b&gt;x.c")) << t.toStdString();
  EXPECT_FALSE(t.contains("<b>")) << t.toStdString();
}

TEST_F(Files, PropertyRowsLeftOut) {
  // Returns a new object that the caller hands to imageInfo.reset(), which takes it over. The keys
  // are passed apart from the values, so a test can list a key that has no value.
  auto image = [](const QStringList& keys, const QHash<QString, QString>& text) {
    auto* info = new Obj::ImageInfo;
    info->valid = true;
    info->size = QSize(4, 3);
    info->resolution = QSize(72, 72);
    info->format = QImage::Format_RGB32;
    info->depth = 32;
    info->textKeys = keys;
    info->text = text;
    return info;
  };
  Ptr<Obj::File> sized = file("//depot/s.c");
  // A size of 0 counts as nothing to show and leaves the row out; 2048 brings it in.
  sized->state()->depotSize = 0;
  EXPECT_FALSE(Gui::File::ExtendedToolTip(sized.get()).contains("Size")) << "a size of 0";
  sized->state()->depotSize = 2048;
  EXPECT_TRUE(Gui::File::ExtendedToolTip(sized.get()).startsWith("<br><table>"));
  EXPECT_TRUE(Gui::File::ExtendedToolTip(sized.get()).contains("Size:"));

  Ptr<Obj::File> png = file("//depot/i.png");
  // Three keys for three rules: two dashes have no value and are dropped, two hash signs have the
  // value 1 and are kept although they are punctuation too, and the third has brackets in key and
  // value, both of which must be escaped.
  png->state()->imageInfo.reset(image({"--", "##", "<k>"}, {{"##", "1"}, {"<k>", "<v>"}}));
  const QString rows = Gui::File::ExtendedToolTip(png.get());
  EXPECT_TRUE(rows.contains("Dimensions:")) << rows.toStdString();
  EXPECT_TRUE(rows.contains("Depth:</td><td>32-bit")) << rows.toStdString();
  EXPECT_FALSE(rows.contains("--")) << "punctuation with no value";
  EXPECT_TRUE(rows.contains("<tr><td>##:</td><td>1</td></tr>")) << rows.toStdString();
  EXPECT_TRUE(rows.contains("<tr><td>&lt;k&gt;:</td><td>&lt;v&gt;</td></tr>")) << rows.toStdString();

  // A 3D scene file shows no image rows while rendering them is off.
  for (const char* path : {"//depot/scene.MB", "//depot/scene.ma"}) {
    // One ending is in capitals, so the comparison must ignore case. The image information is the
    // same kind that produces rows for the png above; the ending alone holds them back.
    Ptr<Obj::File> scene = file(path);
    scene->state()->imageInfo.reset(image({"key"}, {{"key", "v"}}));
    const QString sceneRows = Gui::File::ExtendedToolTip(scene.get());
    EXPECT_FALSE(sceneRows.contains("Dimensions") || sceneRows.contains("key")) << sceneRows.toStdString();
  }
  // An ending that merely starts with mb is not a scene file, so the rows come back.
  Ptr<Obj::File> notScene = file("//depot/scene.mbx");
  notScene->state()->imageInfo.reset(image({"key"}, {{"key", "v"}}));
  EXPECT_TRUE(Gui::File::ExtendedToolTip(notScene.get()).contains("key:"));
  EXPECT_EQ(Gui::File::ExtendedToolTip(nullptr), "");
}

TEST_F(Files, RevisionAndTypeSuffix) {
  Ptr<Obj::File> f = file("//depot/d/a.c");
  f->state()->haveRevision = 3;
  Gui::File item(stash());
  item.setObject(Ptr<Obj::Object>(f.get()));
  // The have revision is 3 throughout. Without a workspace it is ignored and the suffix is #5;
  // with one it becomes #3/5. The type alone keeps its leading blank, ready to be put behind a
  // name, whereas a revision suffix starts without one.
  const struct {
    Gui::File::haveHeadInstruction instruction;
    const char* noWorkspace;
    const char* workspace;
  } cases[] = {{Gui::File::RevisionAndType, "#5 <text>", "#3/5 <text>"},
               {Gui::File::RevisionOnly, "#5", "#3/5"},
               {Gui::File::TypeOnly, " <text>", " <text>"},
               {Gui::File::NoRevisionOrType, "", ""}};
  for (const auto& c : cases) EXPECT_EQ(item.haveHeadType(c.instruction), c.noWorkspace) << c.instruction;
  // Has to stand between the two loops: the same item is asked again, and nothing but the
  // workspace has changed.
  store.workspace("/ws");
  for (const auto& c : cases) EXPECT_EQ(item.haveHeadType(c.instruction), c.workspace) << c.instruction;
  // The path and the suffix are joined by one blank, and the edit text checked below is the same
  // string.
  EXPECT_EQ(item.pathHaveHeadType(Gui::File::RevisionAndType), "//depot/d/a.c #3/5 <text>");
  EXPECT_EQ(item.nameHaveHeadType(Gui::File::NoRevisionOrType), "a.c");
  EXPECT_EQ(item.columnData(nullptr, 0, Qt::EditRole).toString(), "//depot/d/a.c #3/5 <text>");
  EXPECT_FALSE(item.columnData(nullptr, 1, Qt::DecorationRole).isValid());
  EXPECT_FALSE(item.columnData(nullptr, 0, Qt::DecorationRole).value<QPixmap>().isNull());

  f->state()->disposition = Op::FileDisp_NotMapped;
  EXPECT_EQ(item.haveHeadType(Gui::File::RevisionOnly), "#3/5") << "an unmapped file keeps its suffix";
  // Not being in the depot removes the whole suffix, type included, even though the state still
  // holds head revision 5. The path then has to end without a trailing blank.
  f->state()->disposition = Op::FileDisp_NotInDepot;
  EXPECT_EQ(item.haveHeadType(Gui::File::RevisionAndType), "");
  EXPECT_EQ(item.pathHaveHeadType(Gui::File::RevisionAndType), "//depot/d/a.c");
}

TEST_F(Files, LabelsAndItems) {
  Ptr<Obj::File> f = file("//depot/d/a.c");
  Gui::File full(stash());
  Gui::FileShortName shortName(stash());
  Gui::FilePendingItem pending(stash());
  // One file shown in three styles. No workspace is set in this test, so the pending row's suffix
  // has just the head revision, #5.
  for (Gui::File* item : std::initializer_list<Gui::File*>{&full, &shortName, &pending}) item->setObject(Ptr<Obj::Object>(f.get()));
  EXPECT_EQ(full.label(), "//depot/d/a.c");
  EXPECT_EQ(shortName.label(), "a.c");
  EXPECT_EQ(pending.label(), "//depot/d/a.c #5 <text>");
  EXPECT_EQ(full.sortPriority(), 40);

  std::unique_ptr<Obj::ObjectTreeItem> made(shortName.createItem(Ptr<Obj::Object>(f.get())));
  // A short-name row makes short-name children, like its folder counterpart.
  EXPECT_NE(dynamic_cast<Gui::FileShortName*>(made.get()), nullptr);
  made.reset(pending.createItem(Ptr<Obj::Object>(f.get())));
  // typeid compares the exact class; a dynamic_cast to File would also accept the short-name and
  // pending rows, which are Files themselves.
  EXPECT_TRUE(made && typeid(*made) == typeid(Gui::File)) << "a pending file's children are plain files";
  // A file row refuses a text object, so made holds null after the reset.
  made.reset(full.createItem(Ptr<Obj::Object>(text("t").get())));
  EXPECT_EQ(made, nullptr);
}

TEST_F(Files, ActionAndChangeTexts) {
  // Three numbers, 4, 9 and 10, share the integrate text, and 0, 7 and 14 give an empty string.
  // The caller gets no error for a number without a text.
  const struct {
    int action;
    const char* text;
  } cases[] = {{0, ""},
               {1, "marked for add"},
               {2, "archived"},
               {4, "marked for integrate"},
               {7, ""},
               {9, "marked for integrate"},
               {10, "marked for integrate"},
               {13, "purged"},
               {14, ""}};
  for (const auto& c : cases) EXPECT_EQ(Gui::ActionString(c.action), c.text) << c.action;

  Ptr<Obj::File> f = file();
  // The word default goes before changelist, while a number goes after it.
  f->state()->change = "default";
  EXPECT_EQ(Gui::ChangelistString(f.get()), "default changelist");
  f->state()->change = "12";
  EXPECT_EQ(Gui::ChangelistString(f.get()), "changelist 12");

  // Asked with the same code before and after a workspace is set: first empty, then not in depot.
  // The call to workspace() must stay between the two.
  EXPECT_EQ(Gui::DispString(2, f.get(), stash()), "") << "no workspace";
  store.workspace("/ws");
  EXPECT_EQ(Gui::DispString(2, f.get(), stash()), "not in depot");
  EXPECT_EQ(Gui::DispString(4, f.get(), stash()), "not under workspace root");
  // Of the codes tried, this is the one that comes back wrapped in red font markup. It is rich
  // text, so it must not be escaped again.
  EXPECT_EQ(Gui::DispString(6, f.get(), stash()), red("modified"));
  EXPECT_EQ(Gui::DispString(5, f.get(), stash()), "");
}

// File revisions: labels, the one-line tool tip and the action's state bit.

Ptr<Obj::FileRevision> Revision(Obj::Stash* stash, const Op::TagDict& record) {
  Ptr<Obj::FileRevision> r(new Obj::FileRevision(stash, "//d/a/f.c#3"));
  // Works on a copy, so the case's own record is unchanged. The keys end in the index of the
  // revision, and update() is asked for index 0, so the two fields added here need the same
  // ending.
  Op::TagDict row = record;
  row.insert("rev0", "3");
  row.insert("change0", "12");
  r->update(row, 0);
  return r;
}

TEST_F(Items, RevisionToolTips) {
  // The user name %1 must come through as it is: filling in values by one arg() call after another
  // would put the next value in its place. The last row also joins the start and end revisions, #2
  // and #4, to the source path as #2,#4.
  const struct {
    Op::TagDict record;
    const char* tip;
    // The plain tip keeps brackets raw, while the view's text is a paragraph with brackets escaped
    // and line ends turned into breaks. Escaping therefore belongs to columnData(), not to
    // RevToolTip().
    const char* shown;  // what the view gets, blanks kept as non-breaking
  } cases[] = {
      {{{"action0", "edit"}}, "#3 edit @12", "<p>#3 edit @12</p>"},
      {{{"action0", "edit"}, {"user0", "ann"}}, "#3 edit @12 by ann", "<p>#3 edit @12 by ann</p>"},
      {{{"action0", "edit"}, {"user0", "<b>ann"}}, "#3 edit @12 by <b>ann", "<p>#3 edit @12 by &lt;b&gt;ann</p>"},
      {{{"action0", "branch"}, {"user0", "%1"}, {"how0,0", "branch from"}, {"file0,0", "//d/b/f.c"},
        {"srev0,0", "#2"}, {"erev0,0", "#4"}},
       "#3 branch @12 by %1\nbranch from //d/b/f.c#2,#4", "<p>#3 branch @12 by %1<br>\nbranch from //d/b/f.c#2,#4</p>"},
  };
  Gui::FileRevision item(stash());
  for (const auto& c : cases) {
    Ptr<Obj::FileRevision> r = Revision(stash(), c.record);
    EXPECT_EQ(Gui::FileRevision::RevToolTip(r.get()), c.tip);
    item.setObject(Ptr<Obj::Object>(r.get()));
    // The expected strings are written with ordinary blanks and converted here, since the view's
    // text has non-breaking ones that keep the tip from wrapping.
    EXPECT_EQ(item.columnData(nullptr, 0, Qt::ToolTipRole).toString(), QString(c.shown).replace(' ', QChar::Nbsp));
  }
  EXPECT_EQ(Gui::FileRevision::RevToolTip(nullptr), "");
}

TEST_F(Items, RevisionLabelsAndItems) {
  Ptr<Obj::FileRevision> r = Revision(stash(), {{"action0", "edit"}});
  Gui::FileRevision full(stash());
  Gui::FileRevisionShortName shortName(stash());
  full.setObject(Ptr<Obj::Object>(r.get()));
  shortName.setObject(Ptr<Obj::Object>(r.get()));
  EXPECT_EQ(full.label(), "//d/a/f.c#3");
  EXPECT_EQ(shortName.label(), "f.c#3");
  // Drops the revision from the label, so f.c#3 becomes f.c. It affects this row alone: the child
  // made below starts with the flag off.
  shortName.nameOnly = true;
  EXPECT_EQ(shortName.label(), "f.c");
  EXPECT_EQ(full.sortPriority(), 50);
  EXPECT_EQ(full.columnData(nullptr, 0, Qt::EditRole).toString(), "//d/a/f.c#3");
  EXPECT_FALSE(full.columnData(nullptr, 0, Qt::DecorationRole).value<QPixmap>().isNull());
  EXPECT_FALSE(full.columnData(nullptr, 1, Qt::DecorationRole).isValid());

  std::unique_ptr<Obj::ObjectTreeItem> made(shortName.createItem(Ptr<Obj::Object>(r.get())));
  auto* madeShort = dynamic_cast<Gui::FileRevisionShortName*>(made.get());
  ASSERT_NE(madeShort, nullptr);
  EXPECT_FALSE(madeShort->nameOnly) << "a made item starts with the revision shown";
  // A revision row takes revisions and refuses a plain file, even one with the same path.
  made.reset(full.createItem(Ptr<Obj::Object>(stash()->createFile("//d/a/f.c").get())));
  EXPECT_EQ(made, nullptr);
}

TEST(RevisionState, OneBitPerAction) {
  // The bits are separate powers of two, so states can be combined in one number. Actions 3 and 8
  // share 0x40, and 0, 6 and 13 have no bit and give 0.
  const struct {
    int action;
    int bit;
  } cases[] = {{1, 0x10}, {5, 0x20}, {3, 0x40}, {8, 0x40}, {9, 0x80}, {11, 0x100}, {12, 0x200}, {6, 0}, {0, 0}, {13, 0}};
  for (const auto& c : cases) EXPECT_EQ(Gui::FileRevision::RevisionActionToState(c.action), c.bit) << c.action;
}

// Spec forms: who may create, edit and delete them, their titles and keys,
// the pending change's label and adding files to a change.

TEST(FormRules, WhichTypesTheUserMayCreate) {
  QList<int> creatable;
  // Tries each number from 0 to 18, so the test fails when a type becomes creatable as well as
  // when one stops being so.
  for (int t = 0; t <= 18; ++t)
    if (Gui::Form::CanCreate(Obj::ObjectType(t))) creatable << t;
  EXPECT_EQ(creatable, (QList<int>{0, 2, 3, 5, 6, 7, 9}));
}

TEST(FormRules, WhoMayEditAndDelete) {
  FormStore store;
  // Set before the forms are judged, because the rules compare a form's owner with the
  // connection's user.
  store.context.setUser("bob");
  Obj::Stash* stash = store.stash.get();
  // Fills a form's fields locally. No spec is read from a server, so a rule sees just the fields
  // given here.
  auto form = [&](Obj::ObjectType type, const QString& name, const Op::TagDict& fields) {
    Ptr<Obj::Form> f = stash->formForID(type, name);
    for (auto it = fields.begin(); it != fields.end(); ++it) f->setValue(it.key(), it.value());
    return f;
  };
  // The file list is what makes this change different from the empty ones in the table: it blocks
  // deletion even at the super level.
  Ptr<Obj::Form> withFile = form(Obj::PENDING_CHANGE, "12", {{"User", "bob"}, {"Client", "ws1"}});
  qobject_cast<Obj::PendingChange*>(withFile.get())->setFileListEscaped({"//depot/a.c"});
  // Several rows differ from a neighbour in one respect, which shows what decides: the same depot
  // is judged at admin and at super level, and another user's empty change at write and at admin.
  const struct {
    const char* what;
    Ptr<Obj::Form> form;
    // The highest permission the user has, set anew for each row. Depots need super, and admin is
    // not enough; a job can be edited and deleted at read level.
    Op::MaxPerm perm;
    // A locked label is closed to anyone but its owner at this level, while an unlocked branch of
    // another user may be edited. A user form is open to that user alone among the two tried.
    bool edit;
    // Not the same as editing. The owner of a locked branch may edit but not delete it, though a
    // locked label's owner may do both. An admin may delete another user's empty change without
    // being able to edit it. The change numbered -1 cannot be deleted even at the super level.
    bool remove;
  } cases[] = {
      {"locked branch of bob's", form(Obj::BRANCH, "b1", {{"Owner", "bob"}, {"Options", "locked"}}),
       Op::MaxPermWrite, true, false},
      {"unlocked branch of ann's", form(Obj::BRANCH, "b2", {{"Owner", "ann"}, {"Options", "unlocked"}}),
       Op::MaxPermWrite, true, true},
      {"locked label of bob's", form(Obj::LABEL, "l1", {{"Owner", "bob"}, {"Options", "locked"}}),
       Op::MaxPermWrite, true, true},
      {"locked label of ann's", form(Obj::LABEL, "l2", {{"Owner", "ann"}, {"Options", "locked"}}),
       Op::MaxPermWrite, false, false},
      {"pending change with a file", withFile, Op::MaxPermSuper, true, false},
      {"change numbered -1", form(Obj::PENDING_CHANGE, "defaultws1", {{"User", "bob"}}), Op::MaxPermSuper, true,
       false},
      {"empty change of ann's", form(Obj::PENDING_CHANGE, "13", {{"User", "ann"}, {"Client", "ws1"}}),
       Op::MaxPermWrite, false, false},
      {"empty change of ann's, by an admin", form(Obj::PENDING_CHANGE, "14", {{"User", "ann"}, {"Client", "ws1"}}),
       Op::MaxPermAdmin, false, true},
      {"depot", form(Obj::DEPOT, "d", {}), Op::MaxPermAdmin, false, false},
      {"depot, by a super user", form(Obj::DEPOT, "d", {}), Op::MaxPermSuper, true, true},
      {"workspace of ann's", form(Obj::CLIENT, "ws2", {{"Owner", "ann"}, {"Options", "locked"}}),
       Op::MaxPermWrite, false, false},
      {"user bob", form(Obj::USER, "bob", {{"User", "bob"}}), Op::MaxPermRead, true, false},
      {"user ann", form(Obj::USER, "ann", {{"User", "ann"}}), Op::MaxPermRead, false, false},
      {"job", form(Obj::JOB, "job1", {}), Op::MaxPermRead, true, true},
      {"submitted change", form(Obj::CHANGE, "9", {}), Op::MaxPermWrite, true, false},
  };
  // Permission and client are set again for each row before asking, so the rows do not depend on
  // their order.
  for (const auto& c : cases) {
    store.setMaxPerm(c.perm);
    // Puts the pending changes in the workspace that the connection is switched to just below. The
    // change numbered -1 was given no client in the table and gets it here.
    if (c.form->objectType() == Obj::PENDING_CHANGE) c.form->setValue("Client", QStringLiteral("ws1"));
    // The configuration is held in a local variable, so the new client has to be handed back with
    // setConfiguration() to take effect.
    Op::Configuration config = store.context.configuration();
    config.setClient("ws1");
    store.context.setConfiguration(config);
    EXPECT_EQ(Gui::Form::CanEdit(&store.context, c.form), c.edit) << c.what;
    EXPECT_EQ(Gui::Form::CanDelete(&store.context, c.form), c.remove) << c.what;
    // The row is given the stash and not the connection or the permission, and must still agree
    // with the static rule.
    Gui::Form item(stash);
    item.setObject(Ptr<Obj::Object>(c.form.get()));
    EXPECT_EQ(item.canDelete(), c.remove) << c.what;
  }
  // An empty form is refused instead of being read.
  EXPECT_FALSE(Gui::Form::CanEdit(&store.context, Ptr<Obj::Form>()));
}

TEST(FormRules, TitlesKeysAndLabels) {
  FormStore store;
  // A type can have a title and still no settings key, as a depot does, or have no title at all,
  // as the protections table here. Callers have to expect empty strings from both.
  EXPECT_EQ(Gui::Form::FormTitle(Obj::DEPOT), "Depot");
  EXPECT_EQ(Gui::Form::FormSettingKey(Obj::DEPOT), "");
  EXPECT_EQ(Gui::Form::FormSettingKey(Obj::PENDING_CHANGE), "PendingChange");
  EXPECT_EQ(Gui::Form::FormCaption(Obj::CLIENT, "ws1"), "Workspace: ws1");
  EXPECT_EQ(Gui::Form::FormTitle(Obj::PROTECT), "");

  Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(store.stash.get(), "12");
  change->setValue("User", QStringLiteral("bob"));
  change->setValue("Client", QStringLiteral("ws1"));
  EXPECT_EQ(Gui::Form::DescriptiveLabel(change), "12: bob@ws1");
  // Reads the label back into a change. The number ends at the first colon or blank, so 12:
  // bob@ws1 and 12 x both give change 12, and what follows is not checked against the change. An
  // empty label gives a null pointer.
  for (const char* text : {"12: bob@ws1", "12 x"}) {
    Ptr<Obj::PendingChange> back = Gui::Form::GetObjectFromDescriptiveLabel(text, store.stash.get());
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->name(), "12") << text;
  }
  EXPECT_FALSE(Gui::Form::GetObjectFromDescriptiveLabel("", store.stash.get()));

  Gui::Form item(store.stash.get());
  Ptr<Obj::Form> ws = store.stash->formForID(Obj::CLIENT, "ws1");
  item.setObject(Ptr<Obj::Object>(ws.get()));
  EXPECT_EQ(item.columnData(nullptr, 0, Qt::EditRole).toString(), "ws1");
  ws->setValue("Description", QStringLiteral("mine"));
  // trimmed() allows for white space after the description. What is fixed is the name, one blank
  // and then the text.
  EXPECT_EQ(item.columnData(nullptr, 0, Qt::EditRole).toString().trimmed(), "ws1 mine");
  EXPECT_FALSE(item.columnData(nullptr, 1, Qt::DecorationRole).isValid());
  EXPECT_FALSE(item.isExpandable());
  // The same row is given another form and must answer for the new one: a pending change can be
  // opened, a workspace cannot.
  item.setObject(Ptr<Obj::Object>(change.get()));
  EXPECT_TRUE(item.isExpandable());
  EXPECT_EQ(item.label(), "12");
}

TEST(FormRules, ItemsUnderAChangeRow) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  // This row has no object of its own, so the choice of child below rests on the object passed to
  // createItem().
  Gui::Form root(stash);
  Ptr<Obj::Text> shelvedRow(new Obj::Text(stash));
  // The property alone separates this text from the plain one in the table and turns its row into
  // the shelved-files row.
  shelvedRow->setProperty("shelveFolder", "12");
  const struct {
    Ptr<Obj::Object> object;
    // Compares exact classes, so a row of a derived class does not pass for its base. For a null
    // item typeid throws, which fails the test instead of crashing it; the folder, which a change
    // row does not hold, is the case that expects null.
    std::function<bool(Obj::ObjectTreeItem*)> is;
  } cases[] = {
      {Ptr<Obj::Object>(stash->formForID(Obj::JOB, "job1").get()),
       [](Obj::ObjectTreeItem* i) { return typeid(*i) == typeid(Gui::Form); }},
      {Ptr<Obj::Object>(stash->createFile("//depot/a.c").get()),
       [](Obj::ObjectTreeItem* i) { return typeid(*i) == typeid(Gui::FilePendingItem); }},
      {Ptr<Obj::Object>(new Obj::FileRevision(stash, "//depot/a.c#2")),
       [](Obj::ObjectTreeItem* i) { return typeid(*i) == typeid(Gui::FileRevision); }},
      {Ptr<Obj::Object>(new Obj::Text(stash)), [](Obj::ObjectTreeItem* i) { return typeid(*i) == typeid(Gui::Text); }},
      {Ptr<Obj::Object>(shelvedRow.get()),
       [](Obj::ObjectTreeItem* i) { return typeid(*i) == typeid(Gui::ShelvedFiesText); }},
      {Ptr<Obj::Object>(stash->createDirectory("//depot/d").get()), [](Obj::ObjectTreeItem* i) { return !i; }},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Obj::ObjectTreeItem> made(root.createItem(c.object));
    EXPECT_TRUE(c.is(made.get())) << c.object->objectType();
  }
}

// Catches the commands that AddFilesToChange() runs instead of letting them act. The handlers are
// registered before a workspace exists, and the workspace gets the stash last, when the store's
// connection has been set up.
struct AddFiles : ::testing::Test {
  void SetUp() override {
    map.reset(new Gui::CommandHandlerMap);
    // The three handlers write to one list, so it also keeps the order between different commands.
    for (const StringID* id : {&CMD_REOPEN, &CMD_ADD, &CMD_EDIT})
      map->registerHandler(*id, new ResponderTest::RecordingHandler(&runs));
    store.workspace("/ws");
    // Kept before release() below empties store.stash; file() and change() work through this
    // pointer afterwards.
    stash = store.stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("views"), nullptr));
    workspace->setStash(store.stash.release());
  }
  // A mapped depot file, open in change (empty: not open) with that action set.
  Ptr<Obj::File> file(const QString& name, const QString& change, quint32 actions) {
    Ptr<Obj::File> f = stash->createFile("//depot/" + name);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    // Lies under the root given to store.workspace(), which makes the file a mapped one. The
    // unmapped test clears it again.
    s->localPath = "/ws/" + name;
    s->actionMask = actions;
    // With an empty change name the open action stays unset too, so the file counts as not open.
    if (!change.isEmpty()) {
      s->change = change;
      s->openAction = Op::FileAction_Edit;
      s->actionOwnerIsCurrent = true;
    }
    return f;
  }
  Ptr<Obj::PendingChange> change(const QString& name) { return Obj::PendingChange::Create(stash, name); }

  // Declared first and so destroyed last: the handlers keep a pointer to it.
  QStringList runs;
  std::unique_ptr<Gui::CommandHandlerMap> map;
  FormStore store{true, 31, false};
  Obj::Stash* stash = nullptr;
  // Declared last, so it is destroyed before the store whose stash it was given.
  std::unique_ptr<Gui::Workspace> workspace;
};

TEST_F(AddFiles, ReopensAddsOrChecksOut) {
  Ptr<Obj::File> openDefault = file("a.c", "default", 0x40);
  // The file is already in the change asked for, so there is nothing to run and the answer is
  // false.
  EXPECT_FALSE(Gui::Form::AddFilesToChange(change("default"), {openDefault}, workspace.get()));
  EXPECT_EQ(runs, QStringList());
  EXPECT_TRUE(Gui::Form::AddFilesToChange(change("12"), {openDefault}, workspace.get()));
  // A recorded run is the command, then the file names and the target change, separated by commas.
  EXPECT_EQ(runs, QStringList({"reopen a.c,12"}));

  runs.clear();
  Ptr<Obj::File> moved = file("new.c", "default", 0x40);
  Ptr<Obj::File> source = file("old.c", "default", 0x40);
  // The source of the move is not among the files passed in. It is found through this path and
  // reopened in the same command as the new file, which is why it has to exist in the stash.
  moved->state()->movedPath = "//depot/old.c";
  // Not open, with a mask of 0x1, so it is added; the next file has a mask of 0x0 and is checked
  // out instead.
  Ptr<Obj::File> addable = file("n.c", "", 0x1);
  Ptr<Obj::File> other = file("e.c", "", 0x0);
  Ptr<Obj::File> alreadyThere = file("t.c", "12", 0x40);
  // The order passed in is not the order of the commands: e.c comes first here and is checked out
  // last. The null pointer is skipped, and t.c, already in change 12, leads to no command.
  EXPECT_TRUE(Gui::Form::AddFilesToChange(change("12"), {other, Ptr<Obj::File>(), moved, addable, alreadyThere},
                                          workspace.get()));
  // One command per group: open files are reopened first, then new ones added, then the rest
  // checked out.
  EXPECT_EQ(runs, QStringList({"reopen new.c,old.c,12", "addFiles n.c,12", "checkOut e.c,12"}));
}

TEST_F(AddFiles, OnlyUnmappedFilesGiveNothing) {
  // The mask is the one that got n.c added above. Without a local path and with the disposition
  // NotMapped it is passed over, and with no other file to handle the answer is false.
  Ptr<Obj::File> unmapped = file("u.c", "", 0x1);
  unmapped->state()->localPath.clear();
  unmapped->state()->disposition = Op::FileDisp_NotMapped;
  EXPECT_FALSE(Gui::Form::AddFilesToChange(change("12"), {unmapped}, workspace.get()));
  EXPECT_EQ(runs, QStringList());
}

}  // namespace
