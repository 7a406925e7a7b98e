// The pane base: an object or filter it holds already changes nothing, a
// pane behind another tab works once its tab is selected, the pane bits'
// names and titles, the text row of the pane lists, the applet entry-point
// names, and the applet switch of a revision pane: kept fields while the
// settings file is not loaded, one switch once it loads and names an
// applet, and no switch without an applet factory.

#include "desktop/gui/panes/revpane.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "desktop/gui/panes/paneapplets.h"
#include "desktop/gui/panes/revdetailspane.h"
#include "desktop/obj/filerevision.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using PanesTest::Factory;
using PanesTest::PaneTest;

// Counts the updates and whether each could do its work.
class CountingPane : public RevPane {
 public:
  using RevPane::RevPane;
  int created = 0;
  // Counts every call, whether the pane is showing or not; the difference to worked is the number
  // of updates that came while it was not showing.
  int updates = 0;
  int worked = 0;
  int filters = 0;

 protected:
  void createUI() override { ++created; }
  void handleObjectUpdate() override {
    ++updates;
    // Asked during the update itself, because the pane's state at that moment decides whether a
    // real pane could do its work.
    if (isShowing()) ++worked;
  }
  void handleFilterUpdate() override { ++filters; }
};

using RevPaneTest = PaneTest;

TEST_F(RevPaneTest, TheSameObjectOrFilterTwiceChangesNothing) {
  CountingPane* pane = add<CountingPane>(Obj::FILE_REVISION);
  EXPECT_EQ(pane->created, 1);
  Ptr<Obj::FileRevision> a = stash->createFileRevision("//depot/a.c#1");
  Ptr<Obj::FileRevision> b = stash->createFileRevision("//depot/b.c#1");
  // Adding and showing the pane may already have caused updates, so the test counts from here.
  const int before = pane->updates;
  pane->handleObjectChanged(a.get());
  pane->handleObjectChanged(a.get());
  EXPECT_EQ(pane->updates, before + 1);
  EXPECT_EQ(pane->getObject().get(), a.get());
  pane->handleObjectChanged(b.get());
  EXPECT_EQ(pane->updates, before + 2);
  pane->handleObjectChanged(nullptr);
  pane->handleObjectChanged(nullptr);
  // Going from b to null is a change like any other and counts once; the second null finds null
  // already held and adds nothing.
  EXPECT_EQ(pane->updates, before + 3);
  EXPECT_FALSE(pane->getObject());

  pane->handleFilterChanged("//depot/...");
  pane->handleFilterChanged("//depot/...");
  EXPECT_EQ(pane->filters, 1);
  pane->handleFilterChanged("");
  // The empty filter differs from the one held, so clearing it is reported too.
  EXPECT_EQ(pane->filters, 2);
}

TEST_F(RevPaneTest, APaneBehindAnotherTabWorksOnceItsTabIsSelected) {
  // With false the plain first tab stays current and the pane starts out behind it.
  CountingPane* pane = add<CountingPane>(Obj::FILE_REVISION, false);
  Ptr<Obj::FileRevision> a = stash->createFileRevision("//depot/a.c#1");
  pane->handleObjectChanged(a.get());
  EXPECT_EQ(pane->worked, 0) << "behind the first tab";
  // Taken after the object was handed over, so the next update can come only from selecting the
  // tab.
  const int updates = pane->updates;
  tabs->setCurrentWidget(pane);
  EXPECT_EQ(pane->updates, updates + 1);
  EXPECT_EQ(pane->worked, 1);

  pane->markAsHidden(true);
  // Hiding causes an update of its own, but isShowing() is already false in it: updates rises
  // while worked stays at 1.
  EXPECT_EQ(pane->updates, updates + 2);
  EXPECT_EQ(pane->worked, 1) << "marked hidden";
  pane->markAsHidden(false);
  // The tab is still the current one, so taking the mark away is enough for the pane to work
  // again.
  EXPECT_EQ(pane->worked, 2);
}

TEST_F(RevPaneTest, TheTabTypeTable) {
  const struct {
    TabType tab;
    const char* name;
    const char* title;
  } cases[] = {
      {FileDetailsTab, "fileDetails", "Details"},
      {RevDetailsTab, "revisionDetails", "Details"},
      {CheckedOutByTab, "checkedOutByDetails", "Checked Out By"},
      {FilePreviewTab, "previewDetails", "Preview"},
      {RevIntegTab, "integDetails", "Integrations"},
      {RevLabelsTab, "labelDetails", "Labels"},
      {FolderFilesTab, "folderFileDetails", "Files"},
      {DiffLegendTab, "folderDiffLegendDetails", "Legend"},
      {FormDetailsTab, "formDetails", "Details"},
      {JobsRevTab, "jobDetails", "Jobs"},
      {SubmittedDetailsTab, "submittedDetails", "Details"},
      {FolderDetailsTab, "folderDetails", "Details"},
  };
  // The rows must stay in bit order without gaps: the first is 1, the second 2, and the twelfth
  // 2048. A new tab type belongs at the end, with the next bit.
  quint32 bit = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<quint32>(c.tab), bit) << c.name;
    bit <<= 1;
    EXPECT_EQ(RevPane::TabObjectName(c.tab), c.name);
    EXPECT_EQ(RevPane::TabTitle(c.tab), c.title);
  }
  // 3 is 1 | 2, the file details and revision details bits together. A combination has no name,
  // not even that of its lowest bit.
  EXPECT_EQ(RevPane::TabObjectName(TabType(3)), "") << "two bits";
  // 4096 is the first bit past the twelve in the table.
  EXPECT_EQ(RevPane::TabTitle(TabType(4096)), "");
}

TEST(FileTextTest, SortsAmongTheFiles) {
  Obj::Testing::FormStore store(true, 31, false);
  Gui::FileText fileText(store.stash.get());
  Gui::Text text(store.stash.get());
  // The plain text row has priority 0, so the file text row needs a value of its own to be placed
  // differently.
  EXPECT_EQ(fileText.sortPriority(), 40);
  EXPECT_EQ(text.sortPriority(), 0);
}

TEST(EntryPointTest, NamesAreTheUntranslatedTypeNames) {
  const struct {
    Obj::ObjectType type;
    const char* name;
  } cases[] = {
      {Obj::FILE_REVISION, "qxv_detailspane_revision"},
      {Obj::FILE, "qxv_detailspane_file"},
      {Obj::CHANGE, "qxv_detailspane_submitted_changelist"},
      {Obj::PENDING_CHANGE, "qxv_detailspane_pending_changelist"},
      {Obj::CLIENT, "qxv_detailspane_workspace"},
      {Obj::BRANCH, "qxv_detailspane_branch_mapping"},
      {Obj::STREAM, "qxv_detailspane_stream"},
  };
  // These strings are the keys looked up in the settings file, so a changed spelling would make an
  // existing entry go unnoticed.
  for (const auto& c : cases) EXPECT_EQ(Gui::DetailsPaneEntryPoint(c.type), c.name);
  EXPECT_EQ(Gui::FolderHistoryEntryPoint(), "qxv_detailspane_folderhistory");
  // The untranslated names are the source texts of the shown ones.
  EXPECT_EQ(Gui::DetailsPaneEntryPoint(Obj::FILE_REVISION),
            "qxv_detailspane_" + Obj::Object::ObjectTypeString(Obj::FILE_REVISION).toLower());
  // This type name has two words, so besides lower case it needs the space turned into an
  // underscore: "submitted changelist" becomes "submitted_changelist".
  EXPECT_EQ(Gui::DetailsPaneEntryPoint(Obj::CHANGE),
            "qxv_detailspane_" + Obj::Object::ObjectTypeString(Obj::CHANGE).toLower().replace(' ', '_'));
}

// The applet switch, seen on the revision pane.
class AppletSwitchTest : public PaneTest {
 protected:
  // The widget around the built-in fields, found through the "rev" field. Its visibility tells
  // whether the pane shows its fields or an applet. The pane must have that field, as the result
  // of findChild is not checked.
  QWidget* content(RevPane* pane) const { return pane->findChild<QLineEdit*>("rev")->parentWidget(); }
  Ptr<Obj::FileRevision> revision() {
    Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/a.c#1");
    QString user = "alice", client = "ws", desc = "first", shortDesc = "first";
    r->setBasicInfo(1, "0", user, client, desc, shortDesc);
    return r;
  }
};

TEST_F(AppletSwitchTest, FieldsStayUntilTheFileLoadsThenTheAppletTakesOverOnce) {
  // Installs itself when constructed and uninstalls at the end of the test, so it has to stand
  // before the pane is added.
  Factory factory;
  // Two applets are named for the entry point; the checks below expect one applet, made from the
  // first name.
  settings.entries.insert("qxv_detailspane_revision", {"rev.html", "other.html"});
  auto* pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = revision();
  pane->handleObjectChanged(r.get());
  // The entry is in the settings already, but isLoaded() still says no, so the pane must not act
  // on it.
  EXPECT_TRUE(factory.objectApplets.isEmpty()) << "not loaded yet";
  EXPECT_TRUE(content(pane)->isVisible());
  EXPECT_EQ(pane->findChild<QLineEdit*>("rev")->text(), "//depot/a.c#1");

  // Emits loaded() directly, so the switch has taken place when the call returns and no wait is
  // needed.
  settings.finishLoading();
  ASSERT_EQ(factory.objectApplets.size(), 1);
  PanesTest::ObjectApplet* applet = factory.objectApplets.first();
  EXPECT_EQ(applet->entryPoint, "rev.html");
  EXPECT_EQ(applet->type, Obj::FILE_REVISION);
  EXPECT_EQ(applet->inits, 1);
  EXPECT_EQ(applet->parentWidget(), pane);
  EXPECT_TRUE(applet->isVisible());
  EXPECT_FALSE(content(pane)->isVisible());
  // The 0 after the slash is the validate flag, false here, and not a revision number. The
  // revision was selected before the applet existed, so the pane has to pass it on when it
  // switches.
  EXPECT_EQ(applet->objects, QStringList{"a.c/0"}) << "the selected revision is handed over";

  settings.finishLoading();
  EXPECT_EQ(factory.objectApplets.size(), 1) << "the switch happens once";
  // The second loaded signal does not even make the pane look up its entry point again.
  EXPECT_EQ(settings.asked.count("qxv_detailspane_revision"), 1);
}

TEST_F(AppletSwitchTest, WithoutAnAppletFactoryANamedEntryPointChangesNothing) {
  settings.entries.insert("qxv_detailspane_revision", {"rev.html"});
  // Set directly, without the signal: the pane finds the file loaded when it is initialised and
  // has nothing to wait for.
  settings.loadedFlag = true;
  auto* pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  // No Factory is constructed in this test, so nothing can make the applet that the entry names.
  EXPECT_EQ(pane->findChildren<Gui::PaneObjectApplet*>().size(), 0);
  Ptr<Obj::FileRevision> r = revision();
  pane->handleObjectChanged(r.get());
  EXPECT_TRUE(content(pane)->isVisible());
  EXPECT_EQ(pane->findChild<QLineEdit*>("submittedBy")->text(), "alice");
}

TEST_F(AppletSwitchTest, ALoadedFileThatNamesNoneKeepsTheFields) {
  Factory factory;
  // Names an applet for files only; the pane shows a revision and asks for a different key.
  settings.entries.insert("qxv_detailspane_file", {"file.html"});
  auto* pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  // A failed read leaves the file not loaded; the pane waits on, connected
  // once however often it asks.
  settings.finishLoading(false);
  settings.finishLoading(false);
  // The name is not asked for while the file is not loaded, even after two failed reads.
  EXPECT_TRUE(settings.asked.isEmpty());
  settings.finishLoading();
  EXPECT_TRUE(factory.objectApplets.isEmpty());
  EXPECT_TRUE(content(pane)->isVisible());
  // Exactly one lookup: had each failed read added another connection, the successful one would
  // have been answered several times.
  EXPECT_EQ(settings.asked, QStringList{"qxv_detailspane_revision"});
}

}  // namespace
