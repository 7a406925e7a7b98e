// The detail tabs over the fake connection: init without a workspace, the
// tab order and titles, one pane without a tab bar, panes by bit and class,
// the remembered object while hidden and after a collapse, the
// "ShowDetailPanes" setting, the tabs a connection that is not normal turns
// off, and the filter reaching hidden panes.

#include "desktop/gui/panes/revdetails.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTabBar>
#include <memory>

#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/obj/filerevision.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

// Builds a set of detail tabs from a bit mask over a fake connection and checks which panes exist,
// which tabs are enabled and what object a pane holds. make() creates and shows the set, held(),
// names() and titles() read it back, and status() plays a change of connection. The panes can be
// hidden by a collapse to a small height, by a preference or by markAsHidden; the first two differ
// in what the panes hold once they are back.
class RevDetailsTest : public PanesTest::PaneTest {
 protected:
  void TearDown() override {
    // The tabs got the workspace's pointer in init, so they go before the base class tears down.
    details.reset();
    PaneTest::TearDown();
  }
  // On a second call the new set is constructed before the old one is destroyed. Tests that need
  // another set therefore reset details first.
  RevDetails* make(quint32 tabs, Obj::ObjectType type = Obj::UNKNOWN) {
    details = std::make_unique<RevDetails>();
    details->resize(400, 300);
    EXPECT_TRUE(details->init(ws.get(), TabType(tabs), type));
    details->show();
    return details.get();
  }
  QStringList titles() const {
    QStringList out;
    for (int i = 0; i < details->count(); ++i) out << details->tabText(i);
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (int i = 0; i < details->count(); ++i) out << details->widget(i)->objectName();
    return out;
  }
  // Null means the pane is there but holds nothing. A missing pane gives the all-ones pointer
  // instead, so a comparison with null or with a real object fails for it. That value is for
  // comparing, not for dereferencing. The result is not owned: the tests keep their objects alive
  // through their own Ptr.
  Obj::Object* held(TabType tab) const {
    RevPane* p = details->pane(tab);
    return p ? p->getObject().get() : reinterpret_cast<Obj::Object*>(-1);
  }
  // Emits the stash's signal in its place, with an empty message. The tests read the tabs right
  // afterwards, without running the event loop.
  void status(Op::ConnectionStatus s) { emit stash->connectionStatusChanged(s, Op::Message()); }

  std::unique_ptr<RevDetails> details;
};

TEST_F(RevDetailsTest, WithoutAWorkspaceNothingIsMade) {
  RevDetails d;
  EXPECT_EQ(d.objectName(), "RevDetails");
  EXPECT_FALSE(d.init(nullptr, TabType(FileDetailsTab | FilePreviewTab), Obj::FILE));
  EXPECT_EQ(d.count(), 0);
  // The bit was asked for, yet it does not count as set after a refused init.
  EXPECT_FALSE(d.isSet(FileDetailsTab));
}

TEST_F(RevDetailsTest, EveryPaneInTheFixedTabOrder) {
  // 0xfff has the twelve bits from 1 to 2048 set, which matches the twelve names expected below.
  make(0xfff);
  EXPECT_EQ(names(), (QStringList{"formDetails", "submittedDetails", "revisionDetails", "folderDetails",
                                  "integDetails", "labelDetails", "folderFileDetails", "fileDetails",
                                  "checkedOutByDetails", "previewDetails", "folderDiffLegendDetails",
                                  "jobDetails"}));
  EXPECT_EQ(titles(), (QStringList{"Details", "Details", "Details", "Details", "Integrations", "Labels", "Files",
                                   "Details", "Checked Out By", "Preview", "Legend", "Jobs"}));
  // isVisibleTo asks whether the bar would show if the tabs did, so the answer does not depend on
  // the state of the window.
  EXPECT_TRUE(details->tabBar()->isVisibleTo(details.get()));
  // Doubling visits the mask's bits one at a time: 1, 2, 4 and so on up to 2048, twelve rounds.
  for (quint32 bit = 1; bit <= 2048; bit <<= 1) {
    ASSERT_TRUE(details->pane(bit)) << bit;
    EXPECT_EQ(details->pane(bit)->objectName(), RevPane::TabObjectName(TabType(bit))) << bit;
  }
  // pane() takes a single known bit: 3 is two bits at once, and 4096 lies above the highest one.
  EXPECT_FALSE(details->pane(3));
  EXPECT_FALSE(details->pane(4096));
}

TEST_F(RevDetailsTest, OnePaneShowsNoTabBarAndIsFoundOnlyByItsOwnClass) {
  make(SubmittedDetailsTab, Obj::CHANGE);
  EXPECT_EQ(details->count(), 1);
  EXPECT_FALSE(details->tabBar()->isVisibleTo(details.get()));
  EXPECT_TRUE(details->pane(SubmittedDetailsTab));
  EXPECT_FALSE(details->pane(FormDetailsTab)) << "a subclass is not found as its base";
  EXPECT_FALSE(details->findWidget("FormDetailsPane"));
  EXPECT_EQ(details->findWidget("SubmittedDetailsPane"), details->pane(SubmittedDetailsTab));
  EXPECT_TRUE(details->isSet(SubmittedDetailsTab));
  EXPECT_FALSE(details->isSet(FormDetailsTab));
}

TEST_F(RevDetailsTest, WhileCollapsedTheObjectIsRememberedAndReSentOnOpening) {
  make(FileDetailsTab | CheckedOutByTab | FilePreviewTab);
  Ptr<Obj::File> first = stash->createFile("//depot/first.c");
  Ptr<Obj::File> second = stash->createFile("//depot/second.c");
  details->objectChanged(first.get());
  EXPECT_EQ(held(FileDetailsTab), first.get());
  EXPECT_EQ(held(FilePreviewTab), first.get());

  // The pair of heights fixes the limit: 15 collapses the tabs, and 16 further down opens them
  // again.
  details->resize(400, 15);
  // The collapse is read only after pending events have run, and so is each later change of
  // height.
  QCoreApplication::processEvents();
  ASSERT_TRUE(details->isHidden());
  EXPECT_TRUE(details->pane(FileDetailsTab)->isMarkedHidden());
  details->objectChanged(second.get());
  EXPECT_EQ(held(FileDetailsTab), first.get()) << "remembered, not passed on";
  details->resize(400, 16);
  QCoreApplication::processEvents();
  EXPECT_FALSE(details->isHidden());
  EXPECT_EQ(held(FileDetailsTab), second.get());
  // This pane gets the object as well, although its tab was not brought to the front.
  EXPECT_EQ(held(CheckedOutByTab), second.get());

  // clear() empties the panes but keeps what was remembered.
  details->clear();
  EXPECT_EQ(held(FileDetailsTab), nullptr);
  // A collapse to 10 and a reopening at 200 make the tabs send the remembered object again, which
  // shows that clear() did not forget it.
  details->resize(400, 10);
  QCoreApplication::processEvents();
  details->resize(400, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(held(FileDetailsTab), second.get());
}

TEST_F(RevDetailsTest, TheShowDetailPanesSettingHidesTheTabsAndTheirWork) {
  make(FileDetailsTab | FilePreviewTab);
  Ptr<Obj::File> first = stash->createFile("//depot/first.c");
  Ptr<Obj::File> second = stash->createFile("//depot/second.c");
  details->objectChanged(first.get());
  Prefs::SetValue<bool>(Prefs::WS(ws->scopeName(), Gui::SHOW_DETAIL_PANES), false);
  EXPECT_FALSE(details->isVisible());
  EXPECT_TRUE(details->isHidden());
  EXPECT_TRUE(details->pane(FilePreviewTab)->isMarkedHidden());
  // Sent while the setting is off. Unlike after a collapse, turning the tabs on again does not
  // deliver it, so the pane still holds the first file below.
  details->objectChanged(second.get());
  Prefs::SetValue<bool>(Prefs::WS(ws->scopeName(), Gui::SHOW_DETAIL_PANES), true);
  EXPECT_TRUE(details->isVisible());
  EXPECT_FALSE(details->isHidden());
  EXPECT_FALSE(details->pane(FilePreviewTab)->isMarkedHidden());
  EXPECT_EQ(held(FileDetailsTab), first.get()) << "the setting re-sends nothing";

  // A new set of tabs reads the setting at once.
  Prefs::SetValue<bool>(Prefs::WS(ws->scopeName(), Gui::SHOW_DETAIL_PANES), false);
  RevDetails other;
  ASSERT_TRUE(other.init(ws.get(), FileDetailsTab, Obj::FILE));
  EXPECT_TRUE(other.isHidden());
  EXPECT_TRUE(other.pane(FileDetailsTab)->isMarkedHidden());
}

// Three tab sets are given three different states, logging in, unavailable and shut down. In each,
// the current tab is one that gets turned off, so the test also sees where the selection goes.
TEST_F(RevDetailsTest, AConnectionThatIsNotNormalTurnsTabsOff) {
  make(RevDetailsTab | RevLabelsTab | FilePreviewTab | RevIntegTab);
  details->setCurrentWidget(details->pane(RevLabelsTab));
  status(Op::CS_LoggingIn);
  EXPECT_EQ(details->currentWidget(), details->pane(RevDetailsTab));
  // The indexes are taken once and used again after the status is back to normal. That works
  // because tabs are disabled, not removed.
  const int labels = details->indexOf(details->pane(RevLabelsTab));
  const int preview = details->indexOf(details->pane(FilePreviewTab));
  EXPECT_FALSE(details->isTabEnabled(labels));
  EXPECT_FALSE(details->isTabEnabled(preview));
  EXPECT_TRUE(details->isTabEnabled(details->indexOf(details->pane(RevIntegTab))));
  status(Op::CS_Normal);
  EXPECT_TRUE(details->isTabEnabled(labels));
  EXPECT_TRUE(details->isTabEnabled(preview));
  EXPECT_EQ(details->currentWidget(), details->pane(RevDetailsTab)) << "the current tab stays";

  // Destroyed first, so that the next status does not also reach the old set.
  details.reset();
  make(FileDetailsTab | CheckedOutByTab | FilePreviewTab);
  details->setCurrentWidget(details->pane(CheckedOutByTab));
  status(Op::CS_Unavailable);
  EXPECT_EQ(details->currentWidget(), details->pane(FileDetailsTab));
  EXPECT_FALSE(details->isTabEnabled(details->indexOf(details->pane(CheckedOutByTab))));
  EXPECT_TRUE(details->isTabEnabled(details->indexOf(details->pane(FilePreviewTab))))
      << "with checked-out-by, the preview stays";

  details.reset();
  make(FolderDetailsTab | FolderFilesTab, Obj::CHANGE);
  details->setCurrentWidget(details->pane(FolderFilesTab));
  status(Op::CS_Shutdown);
  EXPECT_EQ(details->currentWidget(), details->pane(FolderDetailsTab));
  EXPECT_FALSE(details->isTabEnabled(details->indexOf(details->pane(FolderFilesTab))));
}

TEST_F(RevDetailsTest, TheFilterReachesHiddenPanes) {
  make(FolderDetailsTab | FolderFilesTab, Obj::CHANGE);
  // Hidden before the filter is sent: the filter goes straight through to the panes, whereas the
  // collapse test above holds an object back.
  details->markAsHidden(true);
  details->filterChanged("//depot/...");
  EXPECT_EQ(details->pane(FolderDetailsTab)->filter(), "//depot/...");
  EXPECT_EQ(details->pane(FolderFilesTab)->filter(), "//depot/...");
  // Clearing resets the panes' filter too, not just their object.
  details->clear();
  EXPECT_EQ(details->pane(FolderDetailsTab)->filter(), "");
}

TEST_F(RevDetailsTest, APanesSelectionIsPassedOn) {
  make(FolderFilesTab | FileDetailsTab, Obj::CHANGE);
  QSignalSpy spy(details.get(), &RevDetails::selectionChanged);
  // The signal is raised by hand on the pane. An invalid index is enough, as only the tab bit is
  // compared afterwards.
  emit details->pane(FolderFilesTab)->selectionChanged(FolderFilesTab, QModelIndex());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<TabType>(), FolderFilesTab);
}

}  // namespace
