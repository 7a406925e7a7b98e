// The files pane of a change or label: the tree up to the store's limit and
// the plain list, one path a line, above it; the tab title with and without
// counts, shown or behind another tab; other objects emptying both lists;
// the revisions button's text per type; the switch to the file list taking
// a label's listed revisions and querying a change; no object handed over
// while a fetch runs; the find dialog only over the plain list; and the
// filter mapped to depot paths.

#include "desktop/gui/panes/folderfilespane.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTextCursor>

#include "desktop/agents/filemodel.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

// Scripts the server's answers so that the number of files in a change or label is known exactly,
// then watches the two models behind the pane. The pane has a list of revisions and a list of
// workspace files, and each can appear as a tree or as plain text.
class FolderFilesPaneTest : public PaneTest {
 protected:
  // A submitted change of n files //depot/f00000.c#1 ..., answered by its
  // describe.
  Ptr<Obj::Change> scripted(const QString& number, int n) {
    Op::TagDict row;
    row.insert("Change", number);
    row.insert("Status", "submitted");
    // The files are numbered fields of a single row: depotFile0 with rev0, depotFile1 with rev1
    // and so on, each at revision 1.
    for (int i = 0; i < n; ++i) {
      row.insert(QStringLiteral("depotFile%1").arg(i), Path(i));
      row.insert(QStringLiteral("rev%1").arg(i), "1");
    }
    store->context.script("describe -s " + number, FakeContext::Answer{{row}, {}});
    // The change is created with just its number; its files become known only through the describe
    // scripted above.
    return Ptr<Obj::Change>(new Obj::Change(stash, number));
  }
  // The number is padded to five digits, so 3 gives //depot/f00003.c and sorting by name keeps the
  // numeric order.
  static QString Path(int i) { return QStringLiteral("//depot/f%1.c").arg(i, 5, 10, QLatin1Char('0')); }
  // The label L holding //depot/a.c#2 and //depot/b.c#1.
  Ptr<Obj::Label> label() {
    FakeContext::Answer answer;
    for (const auto& f : {std::make_pair("//depot/a.c", 2), std::make_pair("//depot/b.c", 1)}) {
      Op::Fstat r;
      r.depotPath = f.first;
      r.headRevision = f.second;
      r.headAction = Op::FileAction_Edit;
      r.headChange = 7;
      answer.fstats << r;
    }
    // The answer is found by the command text, so this has to match the query that the label's
    // revision list sends.
    store->context.script("fstat -Olp //...@L", answer);
    return Ptr<Obj::Label>(new Obj::Label(stash, "L"));
  }
  void counts(bool on) { Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_ITEM_COUNTS), on); }
  // Hands the object over and waits for the fetch it starts.
  void select(Obj::Object* object) {
    pane->handleObjectChanged(object);
    ASSERT_TRUE(store->context.deliver());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !busy(); }));
  }
  // Either model may be the one that fetches, depending on the chosen list, so both have to be
  // idle.
  bool busy() const { return pane->revisionsModel()->loading() || pane->fileModel()->fetchingFiles(); }
  QWidget* current() const { return pane->findChild<QStackedLayout*>("stack")->currentWidget(); }
  QWidget* page(const char* name) const { return pane->findChild<QWidget*>(name); }
  CodeTextEdit* plain() const { return pane->findChild<CodeTextEdit*>("mOverLimitView"); }
  QString title() const { return tabs->tabText(tabs->indexOf(pane)); }
  int revisionRows() const { return pane->revisionsModel()->rowCount(); }
  void click(const char* button) {
    auto* b = pane->findChild<QRadioButton*>(button);
    b->click();
    ASSERT_TRUE(store->context.deliver());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !busy(); }));
  }

  FolderFilesPane* pane = nullptr;
};

TEST_F(FolderFilesPaneTest, AtTheLimitATreeAndAboveItThePlainList) {
  // The limit is inclusive: three files still make a tree and four make the plain list.
  stash->setMaxChangelistFileCount(3);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> three = scripted("12", 3);
  select(three.get());
  EXPECT_EQ(current(), page("revList"));
  EXPECT_EQ(revisionRows(), 3);

  Ptr<Obj::Change> four = scripted("13", 4);
  select(four.get());
  EXPECT_EQ(current(), plain());
  EXPECT_TRUE(plain()->isReadOnly());
  EXPECT_EQ(plain()->toPlainText(), QStringList({Path(0) + "#1", Path(1) + "#1", Path(2) + "#1", Path(3) + "#1"}).join('\n'));
  EXPECT_EQ(revisionRows(), 0) << "no tree rows above the limit";

  // The same four files are now listed as workspace files, so the lines lose their "#1".
  click("files");
  EXPECT_EQ(current(), plain()) << "the file list is over the limit too";
  EXPECT_EQ(plain()->toPlainText(), QStringList({Path(0), Path(1), Path(2), Path(3)}).join('\n'));
  // The chosen list survives the change of object: back under the limit, the tree of files appears
  // and not the tree of revisions.
  select(three.get());
  EXPECT_EQ(current(), page("fileList"));
  EXPECT_EQ(pane->fileModel()->rowCount(), 3);
}

TEST_F(FolderFilesPaneTest, TheTabTitleCountsWhenCountsAreOn) {
  // Far above the counts used here, so the plain list plays no part in the titles.
  stash->setMaxChangelistFileCount(100);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> twelve = scripted("12", 12);
  select(twelve.get());
  EXPECT_EQ(title(), "Files");
  counts(true);
  // Turning the preference on is followed by a handover before the title is read; with no object
  // the count is 0, not left out.
  pane->handleObjectChanged(nullptr);
  EXPECT_EQ(title(), "Files (0)");
  select(twelve.get());
  EXPECT_EQ(title(), "Files (12)");
  pane->clearAll();
  EXPECT_EQ(title(), "Files (0)");

  // Behind another tab: fetched only to count.
  tabs->setCurrentIndex(0);
  Ptr<Obj::Change> two = scripted("14", 2);
  select(two.get());
  EXPECT_EQ(title(), "Files (2)");
  EXPECT_EQ(store->commands("describe -s 14").size(), 1);
  counts(false);
  Ptr<Obj::Change> five = scripted("15", 5);
  // With counts off there is nothing to show for a hidden pane, so the title stays plain and the
  // rows wait until the tab is brought forward.
  select(five.get());
  EXPECT_EQ(title(), "Files") << "not counted behind another tab";
  tabs->setCurrentWidget(pane);
  ASSERT_TRUE(store->context.deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return revisionRows() == 5; })) << "shown, it catches up";
}

TEST_F(FolderFilesPaneTest, APendingChangeOrAJobEmptiesBothLists) {
  stash->setMaxChangelistFileCount(100);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> two = scripted("12", 2);
  const Ptr<Obj::Object> others[] = {Ptr<Obj::Object>(stash->formForID(Obj::PENDING_CHANGE, "20").get()),
                                     Ptr<Obj::Object>(new Obj::Job(stash, "job1"))};
  for (const Ptr<Obj::Object>& other : others) {
    select(two.get());
    // Each list is filled when it is first shown, so both buttons are clicked to give both models
    // rows. Otherwise the zero counts below would prove nothing.
    click("files");
    click("revisions");
    ASSERT_EQ(revisionRows(), 2);
    ASSERT_EQ(pane->fileModel()->rowCount(), 2);
    // Handed over directly, without waiting: the lists must be empty as soon as the call returns.
    pane->handleObjectChanged(other.get());
    EXPECT_EQ(revisionRows(), 0) << other->name().toStdString();
    EXPECT_EQ(pane->fileModel()->rowCount(), 0) << other->name().toStdString();
    pane->handleObjectChanged(nullptr);
  }
}

TEST_F(FolderFilesPaneTest, TheRevisionsButtonNamesTheType) {
  // Only a label has its own wording; a file, which is neither a label nor a change, gets the
  // changelist text.
  const struct {
    Obj::ObjectType type;
    const char* text;
  } cases[] = {{Obj::LABEL, "Labeled revisions"}, {Obj::CHANGE, "Revisions in changelist"},
               {Obj::FILE, "Revisions in changelist"}};
  for (const auto& c : cases) {
    auto* p = add<FolderFilesPane>(c.type);
    auto* b = p->findChild<QRadioButton*>("revisions");
    EXPECT_EQ(b->text(), c.text);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(p->findChild<QRadioButton*>("files")->text(), "Workspace versions of files");
  }
}

TEST_F(FolderFilesPaneTest, TheFileListOfALabelComesFromItsRevisionsAndOfAChangeFromItsQuery) {
  stash->setMaxChangelistFileCount(100);
  pane = add<FolderFilesPane>(Obj::LABEL);
  Ptr<Obj::Label> l = label();
  select(l.get());
  ASSERT_EQ(revisionRows(), 2);
  EXPECT_EQ(pane->revisionsModel()->revisionPaths(), QStringList({"//depot/a.c#2", "//depot/b.c#1"}));
  click("files");
  EXPECT_EQ(current(), page("fileList"));
  // The paths are the listed revisions without their numbers: //depot/a.c#2 becomes //depot/a.c.
  EXPECT_EQ(pane->fileModel()->files(), QStringList({"//depot/a.c", "//depot/b.c"}));
  EXPECT_EQ(store->commands("fstat").size(), 1) << "no second query for the label's files";
  click("revisions");
  EXPECT_EQ(store->commands("fstat").size(), 1) << "each list is fetched once per update";

  Ptr<Obj::Change> c = scripted("12", 2);
  // The file list is chosen while the label is still current, so the change arrives with that list
  // in front. It has no listed revisions to borrow, and one describe supplies its files.
  click("files");
  select(c.get());
  EXPECT_EQ(store->commands("describe -s 12").size(), 1);
  EXPECT_EQ(pane->fileModel()->files(), QStringList({Path(0), Path(1)}));
}

TEST_F(FolderFilesPaneTest, WhileAFetchRunsNoNewObjectReachesTheModels) {
  stash->setMaxChangelistFileCount(100);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> first = scripted("12", 2);
  Ptr<Obj::Change> second = scripted("13", 3);
  // Not the helper, which would wait for the fetch to end; the second change has to arrive while
  // the first is loading.
  pane->handleObjectChanged(first.get());
  ASSERT_TRUE(busy());
  pane->handleObjectChanged(second.get());
  EXPECT_EQ(pane->revisionsModel()->form(), Ptr<Obj::Form>(first.get()));
  EXPECT_EQ(pane->fileModel()->form(), Ptr<Obj::Form>(first.get()));
  ASSERT_TRUE(store->context.deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !busy(); }));
  // The second change was not queued for later: no describe for it is sent even after the first
  // fetch has ended.
  EXPECT_TRUE(store->commands("describe -s 13").isEmpty());
  EXPECT_EQ(revisionRows(), 2);
}

TEST_F(FolderFilesPaneTest, TheFindDialogOpensOnlyOverThePlainList) {
  stash->setMaxChangelistFileCount(3);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  Ptr<Obj::Change> three = scripted("12", 3);
  select(three.get());
  ASSERT_EQ(current(), page("revList"));
  pane->showFindDialog(QVariant());
  EXPECT_FALSE(pane->findChild<FindTextDialog*>()) << "a tree page is current";

  Ptr<Obj::Change> four = scripted("13", 4);
  select(four.get());
  ASSERT_EQ(current(), plain());
  QTextCursor cursor = plain()->textCursor();
  // Positions 2 to 7 of the first line, //depot/f00000.c#1, cover "depot" after the two slashes.
  // The dialog takes this selection as its search text.
  cursor.setPosition(2);
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  plain()->setTextCursor(cursor);
  pane->showFindDialog(QVariant());
  FindTextDialog* dialog = pane->findChild<FindTextDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->targetObject(), static_cast<Findable*>(plain()));
  EXPECT_EQ(dialog->searchString(), "depot");
  dialog->hide();
  pane->showFindDialog(QVariant());
  EXPECT_EQ(pane->findChildren<FindTextDialog*>().size(), 1) << "reused";
  EXPECT_TRUE(pane->recognizesCommand(StringID("showFindDialog")));
}

TEST_F(FolderFilesPaneTest, TheFilterBecomesDepotPaths) {
  // Maps the local root /ws so that a local filter can be translated, as in /ws/src/a.c to
  // //depot/src/a.c. A path outside the root maps to nothing and gives an empty list.
  store->workspace("/ws", QString(), stash);
  pane = add<FolderFilesPane>(Obj::CHANGE);
  const struct {
    const char* filter;
    QStringList paths;
  } cases[] = {
      {"//depot/src/...", {"//depot/src/..."}},
      {"/ws/src/a.c", {"//depot/src/a.c"}},
      {"/elsewhere/a.c", {}},
  };
  for (const auto& c : cases) {
    pane->handleFilterChanged(c.filter);
    EXPECT_EQ(pane->revisionsModel()->filterPaths(), c.paths) << c.filter;
  }
  // Setting a filter with no object selected starts no fetch.
  EXPECT_TRUE(store->commands("describe").isEmpty());
}

}  // namespace
