// Each detail pane in a real window: shown in its tab as a user meets it,
// its grab saved, and what it shows checked in the grab: the file pane's
// red reconcile options, the legend's red samples, the files pane's plain
// list over the limit under its counted tab, the integration, label, job
// and opener lists' rows, and the fields, links and forms of the other
// panes drawn where they stand.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include "desktop/gui/codetextedit.h"
#include "desktop/gui/formwidget.h"
#include "desktop/gui/panes/checkedoutbypane.h"
#include "desktop/gui/panes/difflegendpane.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/panes/folderdetailspane.h"
#include "desktop/gui/panes/folderfilespane.h"
#include "desktop/gui/panes/jobsrevpane.h"
#include "desktop/gui/panes/revintegpane.h"
#include "desktop/gui/panes/revlabelspane.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/revdetailspane.h"
#include "desktop/gui/panes/filepreviewpane.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/gui/uitextview.h"
#include "desktop/obj/objectcache.h"
#include <QFile>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include "desktop/obj/client.h"
#include "desktop/obj/checkedoutbymodel.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/views/joblistview.h"
#include "desktop/shell/views/speclistview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

// Shows a pane in a real window, grabs it and judges the drawing by counting pixels of a given
// colour inside one widget. Each test scripts its answers or fills the object's state, hands the
// object to the pane and waits for pending data before it calls grab, because the image is a
// snapshot and later changes do not reach it. Widget positions are read live when counting, so an
// image must be used before the window is laid out again. The label list test builds its own tab
// widget and repeats the same steps by hand.
class PaneScreenTest : public PaneTest {
 protected:
  // Shows the window and saves its grab.
  QImage grab() {
    tabs->resize(560, 380);
    tabs->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(tabs.get()));
    const QString saved = GuiTest::SaveGrab(tabs.get());
    EXPECT_FALSE(saved.isEmpty());
    // The picture is read back from the saved file and so is measured in device pixels: at a ratio
    // of 2 the 560 by 380 window gives 1120 by 760.
    QImage image(saved);
    EXPECT_EQ(image.size(), tabs->size() * tabs->devicePixelRatioF());
    // One fixed format without alpha, so the colour tests below compare plain red, green and blue
    // values.
    return image.convertToFormat(QImage::Format_RGB32);
  }
  // The pixels of the grab inside the widget that pass the test.
  int count(const QImage& image, QWidget* widget, const std::function<bool(QRgb)>& test) const {
    const qreal ratio = tabs->devicePixelRatioF();
    // Widget coordinates are logical and the image's are not. At a ratio of 2, a widget at (10,
    // 20) of size 100 by 30 covers the image from (20, 40) with size 200 by 60.
    const QRect r(widget->mapTo(tabs.get(), QPoint(0, 0)) * ratio, widget->size() * ratio);
    int n = 0;
    // QRect's bottom and right are the last pixels inside, hence the <=. The check against the
    // image size keeps pixel() in range when a widget reaches past the window's lower or right
    // edge.
    for (int y = r.top(); y <= r.bottom() && y < image.height(); ++y)
      for (int x = r.left(); x <= r.right() && x < image.width(); ++x)
        if (test(image.pixel(x, y))) ++n;
    return n;
  }
  // Pure red (255, 0, 0) passes; white fails on its green and blue, and black fails on its red.
  // Pale pixels at the smoothed edges of red letters fail too, so counts are lower than the inked
  // area.
  static bool Red(QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90; }
  // qGray weighs the channels 11, 16 and 5 out of 32. Pure red gives 87 and pure blue 39, so
  // coloured text counts as dark as well, not only black.
  static bool Dark(QRgb p) { return qGray(p) < 110; }
  // Something is drawn in the widget: some dark pixels of text.
  void expectText(const QImage& image, QWidget* widget, const char* what) {
    // Guards the calls below against a child that was not found. The ASSERT leaves only this
    // helper, so the caller goes on to its next check.
    ASSERT_TRUE(widget) << what;
    EXPECT_TRUE(widget->isVisible()) << what;
    EXPECT_GT(count(image, widget, Dark), 5) << what;
  }
  Ptr<Obj::Change> submitted(const QString& number) {
    Ptr<Obj::Change> c = change(number, {{"Client", "ws"}, {"User", "alice"}, {"Date", "1700000000"},
                                         {"Description", "first change"}, {"Type", "public"}});
    c->markValid(true);
    return c;
  }
};

TEST_F(PaneScreenTest, OnScreenFilePaneWithTheReconcileOptions) {
  auto* pane = add<FileDetailsPane>(Obj::FILE);
  pane->useStatusWidget();
  Ptr<Obj::File> f = stash->createFile("//depot/a.c");
  Obj::FileState* s = f->state();
  // The state is written straight into the file, so no server answer is needed. Head revision 5
  // and have revision 3 are what the revision field turns into #3 of 5.
  s->disposition = Op::FileDisp_InDepot;
  s->depotPath = "//depot/a.c";
  s->localPath = "/ws/a.c";
  s->headRevision = 5;
  s->haveRevision = 3;
  pane->handleObjectChanged(f.get());
  // The text is made by the pane's own StatusString and handed in directly, so the reconcile
  // options appear without any real check of a local file.
  pane->handleStatusText(FileDetailsPane::StatusString(FileDetailsPane::StatusTextMissing, false));
  const QImage image = grab();
  QLabel* label = pane->findChild<QLabel*>("statusLabel");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Reconcile options:");
  expectText(image, label, "Reconcile options:");
  QTextEdit* status = pane->findChild<QTextEdit*>("statusText");
  ASSERT_TRUE(status && status->isVisible());
  EXPECT_GT(count(image, status, Red), 30) << "the options are red";
  // The counterpart of the line above: red found in the status text means little unless the
  // caption beside it has none.
  EXPECT_EQ(count(image, label, Red), 0) << "the caption is not";
  expectText(image, pane->findChild<QLineEdit*>("rev"), "#3 of 5");
}

TEST_F(PaneScreenTest, OnScreenRevisionPane) {
  auto* pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/a.c#3");
  Op::TagDict record = FormStore::Row({{"rev", "3"}, {"change", "12"}, {"action", "edit"}, {"user", "alice"},
                                       {"client", "ws"}, {"desc", "fix the loop"}, {"type", "text"},
                                       {"time", "1700000000"}});
  // The record's keys carry no number and go with the index -1. The integrations test passes 0
  // with numbered keys such as rev0.
  r->update(record, -1);
  pane->handleObjectChanged(r.get());
  const QImage image = grab();
  expectText(image, pane->findChild<QLineEdit*>("rev"), "path");
  expectText(image, pane->findChild<QLineEdit*>("submittedBy"), "user");
  expectText(image, pane->findChild<QTextEdit*>("mDesc"), "description");
  QLabel* link = nullptr;
  // The name may belong to more than one label, so the one wanted is picked by its text, which
  // starts with an anchor tag.
  for (QLabel* l : pane->findChildren<QLabel*>("changeLabel"))
    if (l->text().startsWith("<a")) link = l;
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isVisible());
  // Asks for blue to exceed red by more than 60. Black, grey and white have equal channels and
  // never pass, so ordinary text cannot be taken for a link.
  EXPECT_GT(count(image, link, [](QRgb p) { return qBlue(p) > qRed(p) + 60; }), 3) << "a link is drawn blue";
}

TEST_F(PaneScreenTest, OnScreenFormPane) {
  store->context.script("spec -o client", FormStore::Spec({"Client 301 word", "Root 307 line", "Host 305 line"}));
  stash->formDesc(Obj::CLIENT);
  // The client spec has to be in before the pane is built, since the form's fields are laid out
  // from it.
  ASSERT_TRUE(store->context.deliver());
  auto* pane = add<FormDetailsPane>(Obj::CLIENT);
  Ptr<Obj::Form> ws(new Obj::Client(stash, "ws1"));
  ws->setValue("Client", "ws1");
  ws->setValue("Root", "/home/ws1");
  ws->setValue("Host", "box");
  ws->markValid(true);
  // The pane refreshes the form and shows it greyed until the answer is in.
  store->context.script("client -o ws1",
                        FakeContext::Answer{{FormStore::Row({{"Client", "ws1"}, {"Root", "/home/ws1"}, {"Host", "box"}})},
                                            {}});
  pane->handleObjectChanged(ws.get());
  // Lets the refresh finish before the grab. The scripted answer repeats the values set above, so
  // the Root checked at the end is the same before and after it.
  ASSERT_TRUE(store->context.deliver());
  const QImage image = grab();
  expectText(image, pane->mEditButton, "Edit");
  auto* form = pane->findChild<Gui::FormWidget*>("form");
  ASSERT_TRUE(form);
  expectText(image, form, "form");
  EXPECT_EQ(form->getData("Root"), QStringList{"/home/ws1"});
}

TEST_F(PaneScreenTest, OnScreenSubmittedChangePane) {
  auto* pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("12");
  pane->handleObjectChanged(c.get());
  const QImage image = grab();
  expectText(image, pane->findChild<QLineEdit*>("workspace"), "workspace");
  expectText(image, pane->findChild<QLineEdit*>("accessType"), "access type");
  expectText(image, pane->findChild<QTextEdit*>("desc"), "description");
  QLabel* link = pane->findChild<QLabel*>("change");
  // The same blue test as for the revision pane: the caption's black text would not pass it.
  EXPECT_GT(count(image, link, [](QRgb p) { return qBlue(p) > qRed(p) + 60; }), 3) << "a link is drawn blue";
}

TEST_F(PaneScreenTest, OnScreenFolderHistoryPane) {
  auto* pane = add<FolderDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("1234");
  // The folder path and the change arrive by separate calls, and the field joins them:
  // //depot/main/... and 1234 become //depot/main/...@1234.
  pane->handleFilterChanged("//depot/main/...");
  pane->handleObjectChanged(c.get());
  const QImage image = grab();
  QLineEdit* folder = pane->findChild<QLineEdit*>("folder");
  EXPECT_EQ(folder->text(), "//depot/main/...@1234");
  expectText(image, folder, "revision range");
  expectText(image, pane->findChild<QLineEdit*>("submittedBy"), "user");
  expectText(image, pane->findChild<QTextEdit*>("mDesc"), "description");
}

TEST_F(PaneScreenTest, OnScreenDiffLegend) {
  // The legend is given no object at all; its samples must be there as soon as the pane is shown.
  auto* pane = add<DiffLegendPane>(Obj::UNKNOWN);
  const QImage image = grab();
  for (const char* sample : {"localText", "delAddText", "modifyText", "deleteText", "addText", "editText"}) {
    QLabel* l = pane->findChild<QLabel*>(sample);
    ASSERT_TRUE(l && l->isVisible()) << sample;
    EXPECT_GT(count(image, l, Red), 5) << sample << " is red";
  }
  for (const char* icon : {"localIcon", "deleteIcon", "editIcon"}) {
    QLabel* l = pane->findChild<QLabel*>(icon);
    ASSERT_TRUE(l) << icon;
    // Icons need be neither red nor dark, so anything clearly off white counts as drawn, with a
    // much looser limit than Dark's 110.
    EXPECT_GT(count(image, l, [](QRgb p) { return qGray(p) < 235; }), 5) << icon << " is drawn";
  }
  expectText(image, pane->findChild<QLabel*>("localDesc"), "description");
  EXPECT_EQ(count(image, pane->findChild<QLabel*>("localDesc"), Red), 0) << "descriptions are not red";
}

TEST_F(PaneScreenTest, OnScreenFilesPaneOverTheLimit) {
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_ITEM_COUNTS), true);
  // A limit of 3 against the 4 files scripted below is the smallest case that goes over, so the
  // pane must fall back to its plain list.
  stash->setMaxChangelistFileCount(3);
  Op::TagDict row = FormStore::Row({{"Change", "12"}, {"Status", "submitted"}});
  for (int i = 0; i < 4; ++i) {
    row.insert(QStringLiteral("depotFile%1").arg(i), QStringLiteral("//depot/src/file%1.c").arg(i));
    row.insert(QStringLiteral("rev%1").arg(i), "1");
  }
  store->context.script("describe -s 12", FakeContext::Answer{{row}, {}});
  auto* pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> c(new Obj::Change(stash, "12"));
  pane->handleObjectChanged(c.get());
  ASSERT_TRUE(store->context.deliver());
  auto* plain = pane->findChild<CodeTextEdit*>("mOverLimitView");
  // The list is filled some time after the answer is delivered. A grab taken before that would
  // show an empty view.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !plain->toPlainText().isEmpty(); }));
  const QImage image = grab();
  // The tab counts all four files, not the three that the limit allows.
  EXPECT_EQ(tabs->tabText(tabs->indexOf(pane)), "Files (4)");
  EXPECT_TRUE(plain->isVisible());
  // Four paths, one to a line, are parted by three line breaks, with none after the last.
  EXPECT_EQ(plain->toPlainText().count('\n'), 3);
  expectText(image, plain, "the plain list");
  auto* revisions = pane->findChild<QRadioButton*>("revisions");
  EXPECT_TRUE(revisions->isChecked());
  expectText(image, revisions, "the revisions button");
  EXPECT_FALSE(pane->findChild<QWidget*>("revList")->isVisible()) << "no tree over the limit";
}

TEST_F(PaneScreenTest, OnScreenIntegrationsPane) {
  auto* pane = add<RevIntegPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/g", "5");
  // The first number in a key stands for the revision record, matched by the 0 given to update;
  // keys with two numbers describe one integration within it.
  Op::TagDict row = FormStore::Row({{"rev0", "5"}, {"change0", "9"}, {"how0,0", "copy from"},
                                    {"file0,0", "//depot/f"}, {"srev0,0", "#2"}, {"erev0,0", "#5"}});
  r->update(row, 0);
  pane->handleObjectChanged(r.get());
  const QImage image = grab();
  auto* view = pane->findChild<QWidget*>("integ");
  expectText(image, view, "the groups and revisions");
  expectText(image, pane->findChild<QLineEdit*>("fileDisplay"), "the revision");
}

TEST_F(PaneScreenTest, OnScreenLabelsPane) {
  store->context.script("spec -o label", FormStore::Spec({"Label 301 word", "Owner 304 word"}));
  FakeContext::Answer a;
  a.rows << FormStore::Row({{"Label", "rel1"}, {"Owner", "alice"}});
  // The scripted command has to match what the pane sends, including the cap of 100 and the range
  // from #3 to #3, which asks for labels on that single revision. If the pane's command changes,
  // this line must change with it.
  store->context.script("labels -m 100 //depot/a.c#3,#3", a);
  auto* pane = add<RevLabelsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//depot/a.c", "3");
  pane->handleObjectChanged(r.get());
  ASSERT_TRUE(store->context.deliver());
  // Delivery alone is not the end of the fetch; the pane must also report that it is done before
  // its rows are drawn and counted.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !pane->isFetching(); }));
  const QImage image = grab();
  ASSERT_EQ(pane->model()->rowCount(), 1);
  // The viewport holds only the rows. Counting over the whole view would also take in anything
  // drawn around them, such as header text.
  expectText(image, pane->view()->viewport(), "the label row");
}

TEST_F(PaneScreenTest, OnScreenJobsAndOpenersPanes) {
  Op::TagDict row = FormStore::Row({{"Change", "12"}, {"Status", "submitted"}, {"job0", "job1"}});
  store->context.script("describe -s 12", FakeContext::Answer{{row}, {}});
  store->context.script("spec -o job", FormStore::Spec({"Job 101 word", "Status 102 select", "Description 105 text"}));
  store->context.script("jobs -m 1 -e Job=job1",
                        FakeContext::Answer{{FormStore::Row({{"Job", "job1"}, {"Status", "open"},
                                                             {"Description", "the loop"}})},
                                            {}});
  store->context.script("changes -s pending -l", FakeContext::Answer{{}, {}});
  stash->formListForType(Obj::PENDING_CHANGE)->validate(stash, 0, true);
  auto* jobs = add<JobsRevPane>(Obj::CHANGE);
  Ptr<Obj::Change> c(new Obj::Change(stash, "12"));
  jobs->handleObjectChanged(c.get());
  // Waits for the row to exist first and then delivers what is still queued, so that the grab is
  // taken with the job's answers in.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return jobs->model()->rowCount() == 1; }));
  ASSERT_TRUE(store->context.deliver());
  const QImage jobsImage = grab();
  EXPECT_EQ(tabs->tabText(tabs->indexOf(jobs)), "Jobs");
  // The limit of 200 also lets paler pixels through than expectText does, as this check only needs
  // the row to have left some mark.
  EXPECT_GT(count(jobsImage, jobs->view()->viewport(), [](QRgb p) { return qGray(p) < 200; }), 5)
      << "the job row is drawn";

  auto* openers = add<CheckedOutByPane>(Obj::FILE);
  Ptr<Obj::File> f = stash->createFile("//depot/a.c");
  // One opener in the list, so the model must reach exactly one row. The list is filled before
  // markValid and before the pane sees the file.
  f->state()->otherList = {{"bob@ws2", "edit", "default"}};
  f->state()->otherAction = Op::FileAction_Edit;
  f->markValid(true);
  openers->handleObjectChanged(f.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return openers->model()->rowCount() == 1; }));
  // A new grab is needed because jobsImage was taken before this pane was added.
  const QImage image = grab();
  expectText(image, openers->view()->viewport(), "bob's row");
}

TEST_F(PaneScreenTest, OnScreenPreviewPane) {
  // The directory and the file in it are removed when this goes out of scope, so it must live
  // until the pane has been grabbed.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString local = dir.filePath("notes.txt");
  QFile out(local);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("first line of the notes\nsecond line\n");
  // Closing writes out what is still buffered, so the viewer reads both lines and not an empty or
  // partial file.
  out.close();
  auto* pane = add<FilePreviewPane>(Obj::FILE);
  Ptr<Obj::File> f = stash->createFile("//depot/notes.txt");
  Obj::FileState* s = f->state();
  s->disposition = Op::FileDisp_InDepot;
  s->depotPath = "//depot/notes.txt";
  s->localPath = local;
  // Having the head revision means the workspace copy stands for the newest one.
  s->haveRevision = s->headRevision = 2;
  s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
  Obj::ObjectCache::Instance()->createLocalState(stash, local);
  f->markValid(true);
  pane->handleObjectChanged(f.get());
  const QImage image = grab();
  // Checked before the text viewer is searched for pixels: if another page of the stack were on
  // top, its widgets would not be visible at all.
  ASSERT_EQ(pane->previewStack()->currentWidget(), pane->textViewer());
  expectText(image, pane->textViewer()->textView(), "the file's text");
  expectText(image, pane->textViewer()->findChild<QLineEdit*>("filename"), "workspace version");
}

TEST_F(PaneScreenTest, OnScreenLabelListTabs) {
  RevDetails details;
  // The tab flags are joined with a bitwise or, which yields a plain integer or flag value, hence
  // the cast back to TabType. Two flags must give exactly two tabs.
  ASSERT_TRUE(details.init(ws.get(), TabType(FormDetailsTab | FolderFilesTab), Obj::LABEL));
  details.resize(560, 380);
  details.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&details));
  const QString saved = GuiTest::SaveGrab(&details);
  ASSERT_FALSE(saved.isEmpty());
  const QImage image = QImage(saved).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(details.count(), 2);
  EXPECT_EQ(details.tabText(0), "Details");
  EXPECT_EQ(details.tabText(1), "Files");
  QTabBar* bar = details.tabBar();
  ASSERT_TRUE(bar->isVisible());
  // The titles are drawn in the tab bar.
  const qreal ratio = details.devicePixelRatioF();
  // The same scaling to device pixels as in count, written out because that helper maps positions
  // to the fixture's own tab window.
  const QRect r(bar->mapTo(&details, QPoint(0, 0)) * ratio, bar->size() * ratio);
  int dark = 0;
  // Dark returns a bool, so each dark pixel adds one.
  for (int y = r.top(); y <= r.bottom() && y < image.height(); ++y)
    for (int x = r.left(); x <= r.right() && x < image.width(); ++x) dark += Dark(image.pixel(x, y));
  EXPECT_GT(dark, 10);

  // A details widget with a single tab hides its bar, unlike the two-tab one above.
  RevDetails single;
  ASSERT_TRUE(single.init(ws.get(), FormDetailsTab, Obj::CLIENT));
  single.resize(400, 300);
  single.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&single));
  EXPECT_FALSE(GuiTest::SaveGrab(&single).isEmpty());
  EXPECT_FALSE(single.tabBar()->isVisible());
  // The page starts at the top, where the bar would be.
  EXPECT_LT(single.currentWidget()->mapTo(&single, QPoint(0, 0)).y(), 10);
  // The two-tab widget gives the contrast: its page starts more than 15 pixels down, below the
  // bar, while the single page starts within the first 10. Without it, the check above could pass
  // for a bar that never takes any room.
  EXPECT_GT(details.currentWidget()->mapTo(&details, QPoint(0, 0)).y(), 15);
}

}  // namespace
