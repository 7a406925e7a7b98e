// The job view field (remembered views, the initial query, the builder
// button) and the job query builder (its preview, what accepting and
// cancelling hand back, the scroll position while rows come and go), with
// the builder on screen.

#include "desktop/widgets/jobviewedit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "desktop/gui/iconbutton.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/jobviewbuilderdialog.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditorrow.h"
#include "desktop/widgets/uiclearablecombobox.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"
#include "tests/desktop/widgets/testdelegate.h"

namespace {

Query Rule(const char* property, const char* value) {
  // Two calls with the same arguments give equal queries, which the tests rely on when they
  // compare whole queries.
  return Query::ComparisonQuery(QLatin1String(property), Query::ComparisonTypeEqualTo, QVariant(QLatin1String(value)));
}

QStringList Rows(const QComboBox* combo) {
  QStringList rows;
  for (int i = 0; i < combo->count(); ++i) rows << combo->itemText(i);
  return rows;
}

// Names(3) gives status=s0, status=s1, status=s2. The number equals the position, so expected
// lists can be cut by index.
QStringList Names(int n) {
  QStringList names;
  for (int i = 0; i < n; ++i) names << QStringLiteral("status=s%1").arg(i);
  return names;
}

// Several passes, so that work queued while handling one event is also done before a result is
// read.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The workspace is a member of the fixture, so it outlives the fields and dialogs that the tests
// point at it.
class JobViewEditTest : public GuiTest::PrefsTest {
 protected:
  ShellTest::TestShellWorkspace ws;
};

TEST_F(JobViewEditTest, RemembersTheLastTenViewsNewestFirst) {
  struct Case {
    QStringList given;  // setPreviousJobQueries first, when not empty
    QStringList remembered;
    QStringList after;
  };
  const QStringList eleven = Names(11);
  QStringList newestTen = eleven;
  std::reverse(newestTen.begin(), newestTen.end());
  // s0 to s10 are remembered in turn, so the newest ten are s10 down to s1 and s0 is dropped.
  newestTen = newestTen.mid(0, 10);
  const QStringList twelve = Names(12);
  // The limit of ten applies to a list grown by remembering; a list of twelve that was handed in
  // stays whole. Adding "new" to it keeps s0 to s10 and drops s11. Remembering the known s5 gives
  // s5, s0 to s4, s6 to s10, so s11 goes there too and eleven are left. A repeated text moves to
  // the top, and an empty text is remembered like any other.
  const Case cases[] = {
      {{}, {"A", "B", "A"}, {"A", "B"}},
      {{}, eleven, newestTen},
      {twelve, {}, twelve},
      {twelve, {"new"}, QStringList{"new"} + twelve.mid(0, 11)},
      {twelve, {"status=s5"}, QStringList{"status=s5"} + twelve.mid(0, 5) + twelve.mid(6, 5)},
      {{}, {"", "A"}, {"A", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered.join(',').toStdString());
    JobViewEdit edit;
    // A case without a given list starts from an untouched field, not from one that was set to an
    // empty list.
    if (!c.given.isEmpty()) edit.setPreviousJobQueries(c.given);
    for (const QString& text : c.remembered) edit.rememberJobQuery(text);
    EXPECT_EQ(edit.previousJobQueries(), c.after);
    EXPECT_EQ(Rows(edit.jobViewCombo()), c.after);
  }
  JobViewEdit edit;
  QSignalSpy changed(&edit, &JobViewEdit::jobViewChanged);
  edit.setJobView("status=open");
  EXPECT_EQ(edit.jobView(), "status=open");
  EXPECT_EQ(edit.previousJobQueries(), QStringList{"status=open"});
  // The signal may come more than once on the way, so only the last text is compared.
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last()[0].toString(), "status=open");
}

TEST_F(JobViewEditTest, InitialQueryAndWorkspaceButton) {
  JobViewEdit edit;
  QSignalSpy changed(&edit, &JobViewEdit::initialJobQueryChanged);
  edit.setInitialJobQuery(Rule("Status", "open"));
  // The second query is a separate object with the same content. The count stays at one, so the
  // setter compares by value before it emits.
  edit.setInitialJobQuery(Rule("Status", "open"));
  EXPECT_EQ(changed.count(), 1);
  edit.setInitialJobQuery(Query());
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(edit.initialJobQuery().isNull());

  // isHidden tells whether the button itself was hidden. isVisible would be false throughout, as
  // the field is never shown in this test.
  EXPECT_TRUE(edit.editorButton()->isHidden());
  EXPECT_EQ(edit.editorButton()->toolTip(), "Construct a search query");
  EXPECT_FALSE(edit.editorButton()->icon().isNull());
  edit.setWorkspace(&ws);
  EXPECT_EQ(edit.workspace(), &ws);
  EXPECT_FALSE(edit.editorButton()->isHidden());
  edit.setWorkspace(nullptr);
  EXPECT_TRUE(edit.editorButton()->isHidden());
}

TEST_F(JobViewEditTest, FieldForwardsReturnPicksAndClearing) {
  JobViewEdit edit;
  edit.setPreviousJobQueries({"a", "b"});
  // Three different acts end in the same signal, and the count goes up by one after each: Return
  // in the combo, picking a row, and clearing the text.
  QSignalSpy returns(&edit, &JobViewEdit::returnPressed);
  edit.jobViewCombo()->setEditText("x");
  QTest::keyClick(edit.jobViewCombo(), Qt::Key_Return);
  EXPECT_EQ(returns.count(), 1);
  emit edit.jobViewCombo()->activated(1);
  EXPECT_EQ(returns.count(), 2);
  edit.jobViewCombo()->clearText();
  EXPECT_EQ(returns.count(), 3);
}

// Runs the builder from the field's button; inspect sees it before the
// button named buttonName is clicked.
void RunBuilder(JobViewEdit& edit, const QString& buttonName,
                const std::function<void(JobViewBuilderDialog*)>& inspect) {
  // The builder runs modally inside click(), so the watch must be in place before it. The watch
  // then calls inspect and presses the button that closes the dialog, which lets click() return.
  GuiTest::ModalWatch watch(GuiTest::ClickButton(buttonName, [&](QWidget* modal) {
    auto* d = qobject_cast<JobViewBuilderDialog*>(modal);
    // A failed assertion leaves only this lambda, but it keeps inspect from being called with a
    // null dialog.
    ASSERT_TRUE(d);
    inspect(d);
  }));
  edit.editorButton()->click();
  EXPECT_EQ(watch.seen(), 1);
}

TEST_F(JobViewEditTest, AcceptingHandsBackTheViewAndQueryCancellingNothing) {
  JobViewEdit edit;
  edit.setWorkspace(&ws);
  // A query that neither run sets, so it shows whether cancelling left the field alone.
  edit.setInitialJobQuery(Rule("p2", "old"));
  QSignalSpy returns(&edit, &JobViewEdit::returnPressed);
  QSignalSpy queries(&edit, &JobViewEdit::initialJobQueryChanged);

  RunBuilder(edit, "cancel", [&](JobViewBuilderDialog* d) {
    EXPECT_FALSE(edit.editorButton()->isEnabled());
    EXPECT_TRUE(dynamic_cast<JobQueryEditorDelegate*>(d->queryEditor()->delegate()));
    // The job delegate the builder opens with is replaced before the query is set, so the rows for
    // p1 are built by the test's own delegate.
    d->queryEditor()->setDelegate(new TestDelegate);
    d->queryEditor()->setQuery(Rule("p1", "changed"));
    EXPECT_EQ(d->jobQuery(), Rule("p1", "changed"));
    // A null query shows the delegate's default one.
    d->setJobQuery(Query());
    EXPECT_EQ(d->jobQuery(), d->queryEditor()->defaultQuery());
    // The query is changed again after the default was shown, so that there is an edit for Cancel
    // to throw away.
    d->queryEditor()->setQuery(Rule("p1", "changed"));
  });
  EXPECT_TRUE(edit.editorButton()->isEnabled());
  EXPECT_TRUE(edit.jobView().isEmpty());
  EXPECT_EQ(returns.count(), 0);
  EXPECT_EQ(queries.count(), 0);
  EXPECT_EQ(edit.initialJobQuery(), Rule("p2", "old"));

  QString preview;
  Query built;
  RunBuilder(edit, "ok", [&](JobViewBuilderDialog* d) {
    d->queryEditor()->setDelegate(new TestDelegate);
    d->setJobQuery(Rule("p1", "x"));
    // The preview is read only after pending events have run, so an update that comes late is
    // included.
    Settle();
    // Both results are copied out here, because the dialog is not available for checks after the
    // button has closed it.
    preview = d->jobView();
    built = d->jobQuery();
  });
  EXPECT_EQ(preview, "p1=x");
  // The field takes the text of the preview, and the query behind it becomes the initial query of
  // the next run. Each signal comes exactly once.
  EXPECT_EQ(edit.jobView(), preview);
  EXPECT_EQ(returns.count(), 1);
  EXPECT_EQ(queries.count(), 1);
  EXPECT_EQ(edit.initialJobQuery(), built);
  EXPECT_FALSE(built.isNull());
  EXPECT_TRUE(edit.previousJobQueries().isEmpty()) << "the owner remembers what it applies";
  EXPECT_TRUE(edit.editorButton()->isEnabled());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return !edit.editorDialog(); }, 2000)) << "the builder is deleted later";
}

TEST_F(JobViewEditTest, BuilderSizeIsKeptForTheNextRun) {
  JobViewEdit edit;
  edit.setWorkspace(&ws);
  RunBuilder(edit, "cancel", [&](JobViewBuilderDialog* d) {
    // The builder must not have this size already, or the match in the second run would prove
    // nothing.
    EXPECT_NE(d->size(), QSize(777, 333));
    d->resize(777, 333);
  });
  // The closed builder is deleted later. Waiting for that makes sure that the next run opens a new
  // one and does not measure the old one.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !edit.editorDialog(); }, 2000));
  QSize next;
  RunBuilder(edit, "ok", [&](JobViewBuilderDialog* d) { next = d->size(); });
  EXPECT_EQ(next, QSize(777, 333));
}

TEST_F(JobViewEditTest, BuilderKeepsTheScrollPositionWhileRowsComeAndGo) {
  JobViewBuilderDialog d(&ws);
  EXPECT_EQ(d.windowTitle(), "Job Query Builder");
  EXPECT_EQ(d.scrollArea()->objectName(), "JobViewBuilderScrollArea");
  QueryEditor* editor = d.queryEditor();
  editor->setDelegate(new TestDelegate);
  QList<Query> rules;
  // Twelve rows are far more than a window 200 pixels high can show, so there is something to
  // scroll.
  for (int i = 0; i < 12; ++i) rules << Rule("p1", qPrintable(QString::number(i)));
  d.setJobQuery(Query::CompoundQuery(Query::CompoundTypeAnd, rules));
  d.resize(700, 200);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QScrollBar* bar = d.scrollArea()->verticalScrollBar();
  // The range must be well above 100, so that position 60 is valid both now and after one row has
  // gone.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return bar->maximum() > 100; }, 2000)) << bar->maximum();

  // Removing a row: the position from before comes back once the content
  // has shrunk, whatever moved it meanwhile.
  bar->setValue(60);
  QueryEditorRow* last = editor->rootRow()->allChildRows().last();
  const int before = bar->maximum();
  last->buttonforType(QueryEditorRow::ButtonTypeRemove)->click();
  // The click itself makes the dialog note the position and the range; both are checked before the
  // layout has had time to shrink.
  EXPECT_EQ(d.scrollPos(), 60);
  EXPECT_EQ(d.scrollMax(), before);
  // Stands in for a layout that moves the bar meanwhile. The noted 60 must win over this 0 once
  // the range is smaller.
  bar->setValue(0);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return bar->maximum() < before; }, 2000));
  EXPECT_EQ(bar->value(), 60);

  // Adding a row brings the row the editor names into view.
  bar->setValue(0);
  // The rows are fetched again, because the last one from before has been removed.
  QueryEditorRow* end = editor->rootRow()->allChildRows().last();
  end->buttonforType(QueryEditorRow::ButtonTypeAddComparison)->click();
  // The editor names the widget only until it has been scrolled to, so the pointer is kept here
  // for the check further down. The wait below ends when the name is cleared.
  QWidget* named = editor->ensureVisibleWidget();
  ASSERT_TRUE(named);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !editor->ensureVisibleWidget(); }, 2000));
  EXPECT_GT(bar->value(), 0);
  const QRect shown = d.scrollArea()->viewport()->rect();
  // The row's corner is mapped into the viewport, so the whole row has to lie inside it; a partly
  // visible row fails.
  const QRect row(named->mapTo(d.scrollArea()->viewport(), QPoint(0, 0)), named->size());
  EXPECT_TRUE(shown.contains(row)) << "row at " << row.y() << " of " << shown.height();
}

TEST_F(JobViewEditTest, OnScreenBuilderFromTheFieldsButton) {
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);
  // Made without a parent; adding it to the layout hands it to the window, which deletes it.
  JobViewEdit* edit = new JobViewEdit;
  layout->addWidget(edit);
  edit->setWorkspace(&ws);
  window.resize(400, 60);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  RunBuilder(*edit, "cancel", [&](JobViewBuilderDialog* d) {
    // The dialog has to be on screen before it is grabbed and before visibility means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_FALSE(GuiTest::SaveGrab(d).isEmpty());
    EXPECT_EQ(d->windowTitle(), "Job Query Builder");
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->previewField()->isVisible());
    EXPECT_TRUE(d->previewField()->isReadOnly());
    EXPECT_EQ(GuiTest::TextOf(d, "previewLabel"), "Query preview:");
    EXPECT_FALSE(edit->editorButton()->isEnabled());
    for (const char* name : {"ok", "cancel"}) {
      QAbstractButton* b = d->findChild<QAbstractButton*>(name);
      ASSERT_TRUE(b) << name;
      EXPECT_TRUE(b->isVisible() && b->isEnabled()) << name;
    }
    EXPECT_TRUE(d->scrollArea()->isVisible());
    EXPECT_GE(d->scrollArea()->width(), 640);
  });
  EXPECT_TRUE(edit->editorButton()->isEnabled());
}

}  // namespace
