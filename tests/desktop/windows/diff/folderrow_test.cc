// Folder rows over objects of a test store: difference kinds and red alerts
// climbing to the ancestors and leaving them, removal from a pane (the local
// pane against folders on disk), lookup by path, full names, texts, colour
// indices, status bits and the state fetch before drawing; and the folder
// diff's path helpers.

#include "desktop/windows/diff/folderrow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "desktop/gui/iconmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
const unsigned kUnique = FolderRow::UNIQUE;
const unsigned kRed = FolderRow::RED_ALERT;

// Counts the state fetches asked of it.
class CountingRevision : public Obj::FileRevision {
 public:
  CountingRevision(Obj::Stash* stash, const QString& path, unsigned long rev) : Obj::FileRevision(stash, path, rev) {}
  void performUpdate(Obj::Stash*) override { ++fetches; }
  int fetches = 0;
};

unsigned Mask(const SwooshRow* row, int pane) {
  const SwooshRow::PaneProps* p = row->getPaneProps(pane);
  return p ? p->mask : 0;
}

// root -> top (//depot/... in pane 0, /ws/... in pane 1) with folder rows
// made through findCreateRow in both panes.
struct Rows {
  Rows() : root(store.stash.get(), nullptr, "root") {
    top = root.findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, true, false);
    top->setBaseName(0, "//depot/");
    top->setBaseName(1, "/ws/");
  }
  FolderRow* add(const QString& rel, bool folder = false) {
    FolderRow* r = root.findCreateRow("//depot/" + rel, 0, true, true, folder, false);
    FolderRow* same = root.findCreateRow("/ws/" + rel, 1, true, true, folder, false);
    EXPECT_EQ(r, same);
    return r;
  }
  FormStore store;
  FolderRow root;
  FolderRow* top;
};

TEST(FolderRowTest, DifferenceKindsClimbAndLeaveTheAncestors) {
  Rows t;
  FolderRow* f1 = t.add("d/f1");
  FolderRow* f2 = t.add("d/f2");
  FolderRow* f3 = t.add("e/f3");
  FolderRow* d = t.root.findCreateRow("//depot/d/", 0, true, false, true, false);
  ASSERT_TRUE(d && d->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_FALSE(f1->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_TRUE(f1->getProperty(FolderRow::ACTIVATED));
  for (FolderRow* f : {f1, f2, f3}) f->setDiffProp(0, kUnique);
  for (SwooshRow* a : {static_cast<SwooshRow*>(d), static_cast<SwooshRow*>(t.top), static_cast<SwooshRow*>(&t.root)})
    EXPECT_TRUE(a->getProperty(0, kUnique)) << a->name.toStdString();

  // The same mask again changes nothing anywhere.
  const unsigned before[] = {Mask(f1, 0), Mask(d, 0), Mask(t.top, 0), Mask(&t.root, 0)};
  f1->setDiffProp(0, kUnique);
  const unsigned after[] = {Mask(f1, 0), Mask(d, 0), Mask(t.top, 0), Mask(&t.root, 0)};
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));

  f1->setDiffProp(0, FolderRow::IDENTICAL);
  EXPECT_EQ(f1->oldDiffMask(0), unsigned(FolderRow::IDENTICAL));
  EXPECT_TRUE(d->getProperty(0, kUnique));  // f2 still unique
  f2->setDiffProp(0, FolderRow::IDENTICAL);
  EXPECT_FALSE(d->getProperty(0, kUnique));
  EXPECT_TRUE(t.top->getProperty(0, kUnique));  // e/f3 still unique
  EXPECT_TRUE(t.root.getProperty(0, kUnique));
  EXPECT_FALSE(f1->getProperty(1, kUnique));  // the other pane untouched

  // Folders only gain kinds.
  FolderRow* e = static_cast<FolderRow*>(f3->parent);
  e->setDiffProp(0, FolderRow::IDENTICAL);
  EXPECT_EQ(e->oldDiffMask(0), unsigned(FolderRow::IDENTICAL | kUnique));
}

TEST(FolderRowTest, RedAlertsStayWhileASiblingIsRed) {
  Rows t;
  FolderRow* f1 = t.add("d/f1");
  FolderRow* f2 = t.add("d/f2");
  SwooshRow* d = f1->parent;
  f1->setRedAlert(1, kRed, true);
  f2->setRedAlert(1, kRed, true);
  EXPECT_TRUE(t.root.getProperty(1, kRed));
  EXPECT_TRUE(f1->isRedAlert());
  EXPECT_FALSE(f1->getProperty(0, kRed));
  const unsigned top = Mask(t.top, 1);
  f1->setRedAlert(1, kRed, true);
  EXPECT_EQ(Mask(t.top, 1), top);
  f1->setRedAlert(1, kRed, false);
  EXPECT_FALSE(f1->isRedAlert());
  EXPECT_TRUE(d->getProperty(1, kRed));
  f2->setRedAlert(1, kRed, false);
  for (SwooshRow* a : {d, static_cast<SwooshRow*>(t.top), static_cast<SwooshRow*>(&t.root)})
    EXPECT_FALSE(a->getProperty(1, kRed)) << a->name.toStdString();
  // Clearing what is not there does nothing.
  f2->setRedAlert(1, kRed, false);
  EXPECT_FALSE(f2->isRedAlert());
}

TEST(FolderRowTest, ClearingTheDepotPaneLeavesTheOtherSideUnique) {
  Rows t;
  FolderRow* f = t.add("d/f");
  FolderRow* g = t.add("g");
  SwooshRow* d = f->parent;
  f->clearPane(0, FolderRow::DEPOT_PANE, FolderRow::DONT_ABORT_PARENT_CHECK);
  EXPECT_FALSE(f->inPane(0));
  EXPECT_TRUE(f->getProperty(1, kUnique));
  EXPECT_FALSE(d->inPane(0));  // the emptied parent went too
  for (SwooshRow* a : {d, static_cast<SwooshRow*>(t.top)}) EXPECT_TRUE(a->getProperty(1, kUnique));
  EXPECT_TRUE(g->inPane(0));
}

TEST(FolderRowTest, ClearingTheLocalPaneClimbsThroughFoldersGoneFromDisk) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString ws = QDir::cleanPath(tmp.path());
  ASSERT_TRUE(QDir().mkpath(ws + "/d1"));
  FormStore store;
  FolderRow root(store.stash.get(), nullptr, "root");
  FolderRow* top = root.findTopLevel(1, ws + "/...", 0, "//depot/...", true, true, true, false);
  top->setBaseName(1, ws + "/");
  FolderRow* f = root.findCreateRow(ws + "/d1/d2/d3/f.c", 1, true, true, false, false);
  ASSERT_TRUE(f);
  FolderRow* d3 = static_cast<FolderRow*>(f->parent);
  FolderRow* d2 = d3->parentRow();
  FolderRow* d1 = d2->parentRow();
  for (FolderRow* r : {d1, d2, d3}) {
    Ptr<Obj::Directory> dir = store.stash->createDirectory(ws + "/" + r->getFullName(1, true).mid(ws.length() + 1));
    r->setObject(1, dir.get());
  }
  ASSERT_FALSE(static_cast<Obj::FileSpec*>(d3->getObject(1))->localPath(store.stash.get()).isEmpty());
  f->clearPane(1, FolderRow::LOCAL_PANE, FolderRow::DONT_ABORT_PARENT_CHECK);
  EXPECT_FALSE(f->inPane(1));
  EXPECT_FALSE(d3->inPane(1));
  EXPECT_FALSE(d2->inPane(1));
  EXPECT_TRUE(d1->inPane(1));  // its folder is still on disk

  // Without an object to ask, the check stops at the first parent.
  FolderRow* h = root.findCreateRow(ws + "/x/y/h.c", 1, true, true, false, false);
  FolderRow* y = h->parentRow();
  h->clearPane(1, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
  EXPECT_TRUE(y->inPane(1));
  h->clearPane(1, FolderRow::LOCAL_PANE, FolderRow::DONT_ABORT_PARENT_CHECK);
  EXPECT_FALSE(y->inPane(1));
  EXPECT_TRUE(y->parentRow()->inPane(1));
}

TEST(FolderRowTest, LookupByPath) {
  Rows t;
  EXPECT_EQ(t.top->getBestMatch(0, "//depot/a", true, false), t.top);  // no children
  FolderRow* a = t.add("d/a.c");
  EXPECT_EQ(t.root.findCreateRow("\\\\depot\\d\\a.c", 0, true, false, false, false), a);
  EXPECT_EQ(t.root.findCreateRow("//depot/", 0, true, false, true, false), t.top);
  EXPECT_EQ(t.root.findCreateRow("//depot", 0, true, false, true, false), t.top);
  EXPECT_EQ(t.root.findCreateRow("//depot/d/b.c", 0, true, false, false, false), nullptr);
  EXPECT_EQ(t.root.findCreateRow("//other/d/a.c", 0, true, true, false, false), nullptr);
  EXPECT_EQ(t.top->getFullName(0, false), "//depot/");
  EXPECT_EQ(a->getFullName(0, false), "//depot/d/a.c");
  EXPECT_EQ(a->getFullName(1, false), "/ws/d/a.c");

  FolderRow* o1 = t.root.findTopLevel(0, "//o1/...", 1, "/o1/...", true, true, true, true);
  t.root.findTopLevel(0, "//o2/...", 1, "/o2/...", true, true, true, true);
  EXPECT_TRUE(o1->getProperty(FolderRow::ORPHAN));
  EXPECT_EQ(t.root.getBestMatch(0, "//o1/x", true, true), o1);  // orphans are not tested
  EXPECT_EQ(t.root.getBestMatch(0, "//nowhere/x", true, false), nullptr);
  EXPECT_EQ(t.root.getBestMatch(0, "//depot/x", true, true), t.top);
  EXPECT_EQ(t.root.getBestMatch(0, "//depot/x", 1, "", true, false), t.top);
  EXPECT_EQ(t.root.getBestMatch(0, "//depot/x", 1, "/o1/x", true, true), o1);
  // Found again, not made again; a different inclusion makes a new row.
  const int n = t.root.childCount();
  EXPECT_EQ(t.root.findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, true, false), t.top);
  EXPECT_EQ(t.root.findTopLevel(0, "", 1, "/ws/...", true, true, true, false), t.top);
  FolderRow* excluded = t.root.findTopLevel(0, "//depot/...", 1, "/ws/...", true, true, false, false);
  EXPECT_NE(excluded, t.top);
  EXPECT_FALSE(excluded->getProperty(FolderRow::INCLUDED));
  EXPECT_EQ(t.root.childCount(), n + 1);
  EXPECT_EQ(t.root.getLastChild(), excluded);
}

TEST(FolderRowTest, MatchingFoldsOnlyTheClientRoot) {
  FormStore store;
  FolderRow row(store.stash.get(), nullptr, "top");
  row.setAltName(1, "/ws/a...");
  const struct {
    const char* root;
    const char* path;
    bool caseSensitive;
    bool match;
  } cases[] = {{"/ws", "/WS/a.c", true, true},      {"\\ws\\", "/WS/a.c", true, true},
               {"/ws", "/WS/A.c", true, false},     {"", "/WS/a.c", true, false},
               {"/ws", "/ws/a.c", true, true},      {"/ws", "/WS/A.c", false, true},
               {"/other", "/WS/a.c", true, false},  {"/ws", "/ws/b.c", false, false}};
  for (const auto& c : cases) {
    row.setClientRoot(1, c.root);
    EXPECT_EQ(row.isMatch(1, c.path, c.caseSensitive), c.match) << c.root << " " << c.path;
  }
  EXPECT_FALSE(row.isMatch(0, "/ws/a.c", false));  // no pattern in that pane
}

TEST(FolderRowTest, WildTopLevelRowsNameTheirPattern) {
  FormStore store;
  FolderRow root(store.stash.get(), nullptr, "root");
  FolderRow* top = root.findTopLevel(0, "//depot/*.c", 1, "/ws/*.c", true, true, true, false);
  top->setProperty(FolderRow::WILD, true);
  top->setBaseName(0, "//depot/");
  EXPECT_EQ(top->getFullName(0, false), "//depot/*.c");
  EXPECT_EQ(top->getFullName(0, true), "//depot/");
  EXPECT_EQ(top->getSortName(0), "//depot/*.c");
  EXPECT_TRUE(top->hasAltName());
  FolderRow* a = root.findCreateRow("//depot/a.c", 0, true, true, false, false);
  EXPECT_EQ(a->getFullName(0, false), "//depot/a.c");
}

TEST(FolderRowTest, DrawTexts) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  FolderRow root(stash, nullptr, "root");
  Ptr<Obj::Directory> dir = stash->createDirectory("//depot/x");
  const QString dirText = "//depot/x";

  FolderRow* orphan = root.findTopLevel(0, "//o/...", 1, "/o/...", true, true, true, true);
  orphan->setObject(0, dir.get());
  EXPECT_EQ(orphan->getDrawText(0), "No unmapped files (" + dirText + ")");
  EXPECT_EQ(orphan->getDrawText(1), "");  // no object there
  orphan->appendChild(new FolderRow(stash, orphan, "child"));
  EXPECT_EQ(orphan->getDrawText(0), "Unmapped (" + dirText + ")");
  FolderRow* excluded = root.findTopLevel(0, "//e/...", 1, "/e/...", true, true, false, false);
  excluded->setObject(0, dir.get());
  EXPECT_EQ(excluded->getDrawText(0), "Excluded files (" + dirText + ")");

  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  Obj::FileState* s = file->state();
  s->disposition = Op::FileDisp_InDepot;
  s->haveRevision = 3;
  s->headRevision = 5;
  auto* row = new FolderRow(stash, &root, "a.c");
  root.appendChild(row);
  row->setObject(0, file.get());
  EXPECT_EQ(row->getDrawText(0), "a.c #3/5");
  row->setProperty(0, SwooshRow::CASE_CONFLICT, true, SwooshRow::FORCE_IN_PANE);
  row->name = "A.c";
  EXPECT_EQ(row->getDrawText(0), "A.c #3/5");
  EXPECT_EQ(row->getDrawText2(0), "<case conflict>");
  s->filetype = Op::VostrellFiletype(QStringLiteral("symlink"));
  EXPECT_EQ(row->getDrawText2(0), "<case conflict>");  // not yet valid
  file->markValid(true);
  EXPECT_EQ(row->getDrawText2(0), "<symlink>");

  Ptr<Obj::FileRevision> rev(new Obj::FileRevision(stash, "//depot/a.c", 3));
  row->setObject(1, rev.get());
  EXPECT_EQ(row->getDrawText(1), "a.c#3");
  EXPECT_EQ(row->getDrawText2(1), "");
  row->setProperty(1, FolderRow::TYPE_CHANGE, true, SwooshRow::FORCE_IN_PANE);
  EXPECT_EQ(row->getDrawText(1), "a.c#3   <" + rev->fileType() + ">");
  EXPECT_EQ(row->getObject(1), rev.get());
  row->clearObject(1);
  EXPECT_EQ(row->getObject(1), nullptr);
  EXPECT_EQ(row->getObject(-1), nullptr);
  EXPECT_EQ(row->getRevision(9), "");

  QPixmap icon(4, 4);
  row->getDrawIcon(1, &icon, stash);
  EXPECT_TRUE(icon.isNull());  // no object there now
  orphan->getDrawIcon(0, &icon, stash);
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(icon.toImage(), Gui::IconManager::ObjectIcon(dir.get(), stash).toImage());

  QFont font;
  row->setProperty(0, FolderRow::STRIKE_OUT, true, SwooshRow::FORCE_IN_PANE);
  row->getDrawFont(0, &font);
  EXPECT_TRUE(font.strikeOut());
  row->getDrawFont(1, &font);
  EXPECT_FALSE(font.strikeOut());
}

TEST(FolderRowTest, ColourIndices) {
  FormStore store;
  FolderRow root(store.stash.get(), nullptr, "root");
  const unsigned none = 0;
  const struct {
    unsigned rowBits, paneBits, neighbourBits;
    bool selected;
    unsigned filter;
    int fg, bg;
  } cases[] = {
      {FolderRow::ACTIVATED, none, none, false, 0, 1, 10},
      {none, none, none, false, 0, 5, 10},
      {FolderRow::ACTIVATED | FolderRow::BROKEN_LINE, kRed, none, false, 0, 2, 10},
      {FolderRow::ACTIVATED, kRed, none, false, 0, 3, 10},
      {FolderRow::TOP_MAP | FolderRow::ORPHAN | FolderRow::ACTIVATED, none, none, false, 0, 4, 10},
      {FolderRow::ACTIVATED, FolderRow::GHOST, none, false, 0, 6, 10},
      {FolderRow::ACTIVATED | FolderRow::GREEN_LINE, FolderRow::CONTENT, none, true, 0, 1, 13},
      {FolderRow::ACTIVATED | SwooshRow::EXPANDABLE | SwooshRow::OPEN, kUnique, SwooshRow::IN_PANE, false, 0, 1, 10},
      {FolderRow::ACTIVATED | SwooshRow::EXPANDABLE | SwooshRow::OPEN, kUnique, none, false, 0, 1, 14},
      {FolderRow::ACTIVATED | SwooshRow::EXPANDABLE | SwooshRow::OPEN, kUnique, none, true, kUnique, 7, 11},
      {FolderRow::ACTIVATED, FolderRow::CONTENT | kUnique, none, false, 0, 1, 16},
      {FolderRow::ACTIVATED, FolderRow::CONTENT | kUnique | kRed, none, true, 0, 7, 17},
      {FolderRow::ACTIVATED, FolderRow::CONTENT | kUnique, none, true, FolderRow::CONTENT, 7, 15},
      {FolderRow::ACTIVATED, kUnique, none, false, kUnique, 1, 10},
      {FolderRow::ACTIVATED | SwooshRow::EXPANDABLE, none, kUnique | SwooshRow::IN_PANE, false, 0, 1, 14},
      {FolderRow::ACTIVATED | SwooshRow::EXPANDABLE, none, kUnique | SwooshRow::IN_PANE, false, kUnique, 1, 10},
  };
  int i = 0;
  for (const auto& c : cases) {
    FolderRow row(store.stash.get(), &root, "r");
    row.props = c.rowBits | FolderRow::INCLUDED;
    row.setPanePropMask(0, c.paneBits | SwooshRow::IN_PANE | (c.selected ? unsigned(SwooshRow::SELECTED) : 0u));
    row.setPanePropMask(1, c.neighbourBits);
    const SwooshRow::DrawCommands dc = row.calcDrawCommands(0, c.filter);
    EXPECT_EQ(dc.fgColor, row.colorTable(c.fg)) << i;
    EXPECT_EQ(dc.bgColor, row.colorTable(c.bg)) << i;
    EXPECT_EQ(row.calcBGColorIndex(0, c.filter), c.bg) << i;
    ++i;
  }
  FolderRow excluded(store.stash.get(), &root, "x");
  excluded.props = FolderRow::TOP_MAP | FolderRow::ACTIVATED;
  EXPECT_EQ(excluded.calcFGColorIndex(0), 4);
  EXPECT_EQ(*root.colorTable(15), QColor(209, 150, 5));
  EXPECT_EQ(*root.colorTable(16), SwooshRow::lightBlue);
  EXPECT_EQ(root.colorTable(18), nullptr);
  EXPECT_EQ(root.colorTable(-1), nullptr);
}

TEST(FolderRowTest, StatusBitsAndDumps) {
  Rows t;
  FolderRow* f = t.add("d/f");
  FolderRow* d = f->parentRow();
  f->setDiffProp(0, kUnique);
  const struct {
    FolderRow* row;
    unsigned status;
    bool pass;
  } cases[] = {{f, 0x40, true}, {f, 0x80, false}, {d, 0x40, false}, {d, 0x80, true},
               {f, 0x100, false}, {f, 0x41, false}};  // f's folder is closed
  for (const auto& c : cases) EXPECT_EQ(c.row->testStatus(c.status), c.pass) << c.row->name.toStdString() << c.status;
  f->setRedAlert(0, kRed, true);
  EXPECT_TRUE(f->testStatus(0x140));
  EXPECT_EQ(f->propToStr(f->props), "ACTIVATED INCLUDED ");
  EXPECT_EQ(f->propToStr(0), "NO PROPS");
  EXPECT_EQ(t.top->propToStr(t.top->props), "EXPANDABLE TOP_MAP INCLUDED ");
  EXPECT_TRUE(f->dumpOne(0).contains("y[0]=0    y[1]=0"));
  t.root.setProperty(SwooshRow::OPEN, true);
  t.top->setProperty(SwooshRow::OPEN, true);
  d->setProperty(SwooshRow::OPEN, true);
  EXPECT_EQ(t.root.nextRow(0x40 | 17, 0, SwooshRow::PANE_ANY), f);
}

TEST(FolderRowTest, StateIsFetchedOnlyForRowsAboutToBeDrawn) {
  FormStore store;
  FolderRow root(store.stash.get(), nullptr, "root");
  auto* drawn = new FolderRow(store.stash.get(), &root, "a");
  auto* hidden = new FolderRow(store.stash.get(), &root, "b");
  root.appendChild(drawn);
  root.appendChild(hidden);
  Ptr<CountingRevision> r1(new CountingRevision(store.stash.get(), "//depot/a", 1));
  Ptr<CountingRevision> r2(new CountingRevision(store.stash.get(), "//depot/b", 1));
  drawn->setObject(0, r1.get());
  hidden->setObject(0, r2.get());
  drawn->aboutToDraw(0, store.stash.get());
  EXPECT_EQ(r1->fetches, 1);
  EXPECT_EQ(r2->fetches, 0);
  drawn->aboutToDraw(1, store.stash.get());  // nothing in that pane
  EXPECT_EQ(r1->fetches, 1);
}

TEST(FolderDiffUtilTest, PathHelpers) {
  const struct {
    QString got, want;
  } cases[] = {{FolderDiffUtil::MonocaseLeft("ABC", 2), "abC"},
               {FolderDiffUtil::MonocaseLeft("ABC", 0), "ABC"},
               {FolderDiffUtil::MonocaseLeft("ABC", 3), "abc"},
               {FolderDiffUtil::MonocaseLeft("ABC", 7), "abc"},
               {FolderDiffUtil::ForceTrailingDelimiter(""), "/"},
               {FolderDiffUtil::ForceTrailingDelimiter("a/"), "a/"},
               {FolderDiffUtil::ForceTrailingDelimiter("a"), "a/"},
               {FolderDiffUtil::DOSToFDPath("a\\b\\c"), "a/b/c"},
               {FolderDiffUtil::DOSToFDPath("a/b:c"), "a/b:c"}};
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_TRUE(FolderDiffUtil::Charset(nullptr).isNull());
  FormStore store;
  Op::Configuration config = store.stash->configuration();
  config.setCharset("utf8");
  store.stash->setConfiguration(config);
  EXPECT_EQ(FolderDiffUtil::Charset(store.stash.get()), "utf8");
}

}  // namespace
