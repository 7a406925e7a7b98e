// The folder history pane: the revision ranges of depot, root, wildcard
// and local folders, the folder taken from the filter without its "...",
// an empty filter emptying the pane, a description of exactly 250
// characters refreshing the change once, the link opening the change, and
// the folder history applet getting the change and the folder.

#include "desktop/gui/panes/folderdetailspane.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include "desktop/core/util/dateutil.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using PanesTest::Factory;
using PanesTest::PaneTest;

// Drives the pane through a filter, which gives the folder, and a change, which gives the rest,
// then reads the child widgets by object name. The lookups are not checked for null, so a renamed
// widget crashes the test rather than failing it.
class FolderDetailsPaneTest : public PaneTest {
 protected:
  Ptr<Obj::Change> submitted(const QString& number, const QString& description = "first") {
    Ptr<Obj::Change> c =
        change(number, {{"User", "alice"}, {"Date", "1700000000"}, {"Description", description}});
    c->markValid(true);
    return c;
  }
  // A new filter alone does not refresh the pane: the change is selected
  // again.
  void select(const Ptr<Obj::Change>& c, const QString& filter) {
    // The filter goes first because the pane only stores it; handing over the change is what works
    // out the range from it.
    pane->handleFilterChanged(filter);
    pane->handleObjectChanged(nullptr);
    pane->handleObjectChanged(c.get());
  }
  QString field(const char* name) const { return pane->findChild<QLineEdit*>(name)->text(); }
  QString link() const { return pane->findChild<QLabel*>("change")->text(); }
  QString desc() const { return pane->findChild<QTextEdit*>("mDesc")->toPlainText(); }

  FolderDetailsPane* pane = nullptr;
};

TEST_F(FolderDetailsPaneTest, RevisionRanges) {
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  // A trailing "/..." is taken off before the wildcard is added, so "//depot/main" and
  // "//depot/main/..." give the same range. The root keeps its two slashes and gets no third.
  const struct {
    const char* filter;
    const char* range;
  } cases[] = {
      {"//depot/main", "//depot/main/...@1234"},
      {"//depot/main/...", "//depot/main/...@1234"},
      {"//...", "//...@1234"},
      {"//", "//...@1234"},
  };
  for (const auto& k : cases) {
    select(c, k.filter);
    EXPECT_EQ(field("folder"), k.range) << k.filter;
  }
  EXPECT_EQ(field("submittedBy"), "alice");
  // The expected text comes from the same formatter, so the check does not depend on the machine's
  // time zone or date format.
  EXPECT_EQ(field("date"), DateUtility::FormatDate(QString("1700000000")));
  EXPECT_EQ(link(), "<a href=\"1234\">1234</a>");
  EXPECT_EQ(desc(), "first");
}

TEST(RevisionRangeTest, TheSeparatorBeforeTheChange) {
  // With no change number the path comes back without a wildcard or '@'. Two dots are not the
  // wildcard, so "//depot/main/.." keeps them and becomes "//depot/main/../...@7".
  const struct {
    const char* path;
    const char* change;
    bool local;
    const char* range;
  } cases[] = {
      {"//depot/main", "1234", false, "//depot/main/...@1234"},
      {"//depot/main/...", "1234", false, "//depot/main/...@1234"},
      {"//", "1234", false, "//...@1234"},
      {"//depot/main", "", false, "//depot/main"},
      {"//depot/main/..", "7", false, "//depot/main/../...@7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderDetailsPane::RevisionRange(c.path, c.change, c.local), c.range) << c.path;
  // The platform stays switched until the end of the test, so the cases above have to run first.
  // Afterwards the local flag decides: the workspace path gets backslashes and the depot path
  // keeps its slashes.
  QxTest::ScopedPlatformID windows(2);
  EXPECT_EQ(FolderDetailsPane::RevisionRange("C:/ws/src", "9", true), "C:\\ws\\src\\...@9");
  EXPECT_EQ(FolderDetailsPane::RevisionRange("//depot/x", "9", false), "//depot/x/...@9");
}

TEST_F(FolderDetailsPaneTest, ALocalFolderUsesNativeSeparators) {
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  select(c, "/ws/src");
  Ptr<Obj::Directory> folder = stash->createDirectory("/ws/src");
  // Only a local folder is converted to native separators, so the rest of the test depends on
  // this.
  ASSERT_TRUE(folder->isLocal());
  EXPECT_EQ(field("folder"), "/ws/src/...@1234");
  QxTest::ScopedPlatformID windows(2);
  // This is the folder the filter already named, so the pane accepts it and writes the range
  // again, now with the separators of the switched platform.
  pane->setPath(folder);
  EXPECT_EQ(field("folder"), "\\ws\\src\\...@1234");
  Ptr<Obj::Directory> other = stash->createDirectory("//depot/other");
  pane->setPath(other);
  EXPECT_EQ(field("folder"), "\\ws\\src\\...@1234") << "a folder other than the held one is ignored";
}

TEST_F(FolderDetailsPaneTest, AnEmptyFilterEmptiesThePane) {
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  select(c, "//depot/main/...");
  ASSERT_FALSE(field("folder").isEmpty());
  pane->handleFilterChanged("");
  EXPECT_FALSE(field("folder").isEmpty()) << "a new filter alone does not refresh";
  // A second change is needed because the pane reads the new filter only when an object is handed
  // over. The empty filter then outweighs a valid change, and all fields are cleared.
  Ptr<Obj::Change> d = submitted("1235");
  pane->handleObjectChanged(d.get());
  for (const char* name : {"folder", "date", "submittedBy"}) EXPECT_EQ(field(name), "") << name;
  EXPECT_EQ(link(), "");
  EXPECT_EQ(desc(), "");

  // The filter is valid again, so the empty field below can only come from the object's type.
  pane->handleFilterChanged("//depot/main/...");
  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  EXPECT_EQ(field("folder"), "") << "not a change";
}

TEST_F(FolderDetailsPaneTest, ADescriptionOfExactly250RefreshesTheChangeOnce) {
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  // The neighbours 249 and 251 ask for nothing, so the test is for equality and not for a minimum
  // length.
  const struct {
    const char* number;
    int length;
    int describes;
  } cases[] = {{"201", 249, 0}, {"202", 250, 1}, {"203", 251, 0}};
  for (const auto& k : cases) {
    Ptr<Obj::Change> c = submitted(k.number, QString(k.length, 'd'));
    select(c, "//depot/main/...");
    EXPECT_EQ(desc(), QString(k.length, 'd'));
    ASSERT_TRUE(store->context.deliver());
    // The commands are counted by change number, so the earlier cases do not add to this one.
    EXPECT_EQ(store->commands(QString("describe -s %1").arg(k.number)).size(), k.describes) << k.length;
  }
}

TEST_F(FolderDetailsPaneTest, TheChangesUpdateBringsItsDescription) {
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  select(c, "//depot/main/...");
  c->setValue("Description", "first, in full");
  // Setting the value alone is not the signal; marking the change valid is what the pane answers
  // to, without a new handover.
  c->markValid(true);
  EXPECT_EQ(desc(), "first, in full");
}

TEST_F(FolderDetailsPaneTest, TheLinkOpensTheChange) {
  QStringList runs;
  Gui::CommandHandlerMap map;
  // The handler writes through the pointer it is given, so the list has to outlive it; the list is
  // declared before the map for that reason.
  map.registerHandler(CMD_OPEN_SPEC, new PanesTest::RecordingHandler(&runs));
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  select(c, "//depot/main/...");
  emit pane->findChild<QLabel*>("change")->linkActivated("1234");
  EXPECT_EQ(runs, QStringList{"openSpec 1234 0"});
}

TEST_F(FolderDetailsPaneTest, TheFolderHistoryAppletGetsTheChangeAndTheFolder) {
  Factory factory;
  // The applet's entry and the factory have to be in place before the pane is added, since the
  // applet already exists right after that.
  settings.entries.insert("qxv_detailspane_folderhistory", {"history.html"});
  settings.loadedFlag = true;
  pane = add<FolderDetailsPane>(Obj::CHANGE);
  ASSERT_EQ(factory.formApplets.size(), 1);
  PanesTest::FormApplet* applet = factory.formApplets.first();
  EXPECT_EQ(applet->initType, Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  select(c, "//depot/main/...");
  EXPECT_EQ(applet->forms.last(), "1234/0");
  // The applet gets the folder object, recorded by its name "main" and not by its path. The pane's
  // own folder field stays empty while the applet shows the data.
  EXPECT_EQ(applet->selected.last(), "main/0");
  EXPECT_EQ(field("folder"), "");
  pane->handleFilterChanged("");
  pane->clearAll();
  EXPECT_EQ(applet->forms.last(), "null/0");
  EXPECT_EQ(applet->selected.last(), "null/0");
}

}  // namespace
