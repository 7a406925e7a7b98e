// The folder diff's filter dialog on a fresh settings folder: the Filter
// button's state, the filters made from a query, the summaries, clearing,
// the saved list and the scope's default, and the hand-over to the saved-
// filter editor.

#include "desktop/windows/diff/uifilterdialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "desktop/core/util/platform.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/settings/propertylist.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/swoosh/swooshfilter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

// Makes one condition on the file name. With negate set the comparison type stays the same and
// only the result is turned round, so "ends with .o" becomes "does not end with .o".
Query Name(Query::ComparisonType type, const QString& value, bool negate = false) {
  Query q = Query::ComparisonQuery(FD_QueryEditorDelegate::FileNameKey(), type,
                                   QueryExpression(QueryExpression::TypeConstantValue, value, true));
  q.setNegatesResult(negate);
  return q;
}

// Whether some condition of q has a value.
bool HasValue(const Query& q) {
  // Looks only at the direct sub-queries. A null query has none and gives false, and so does a
  // lone comparison, so callers pass a compound query such as And({...}).
  for (const Query& sub : q.subQueries())
    if (!sub.rightExpression().value().toString().isEmpty()) return true;
  return false;
}

Query And(const QList<Query>& subs) { return Query::CompoundQuery(Query::CompoundTypeAnd, subs); }

// A copy of the filter fields the tests compare, so a list noted earlier can still be checked
// after the dialog has closed or built new filters.
struct FilterText {
  bool enabled;
  bool match;
  QString expression;
  int action;
  bool folder;
  bool operator==(const FilterText& o) const {
    return enabled == o.enabled && match == o.match && expression == o.expression && action == o.action &&
           folder == o.folder;
  }
};

// Lets a failed comparison print readable filters instead of raw bytes. It sits in the namespace
// of FilterText, where gtest finds it by the argument's type.
std::ostream& operator<<(std::ostream& os, const FilterText& f) {
  return os << (f.enabled ? "on " : "off ") << (f.match ? "match " : "nomatch ") << f.expression.toStdString() << " "
            << f.action << (f.folder ? " folder" : " name");
}

// Keeps the order of the list, which matters: the catch-all comes first and the conditions follow
// as they stand in the query.
std::vector<FilterText> Texts(const QList<SwooshFilter*>& filters) {
  std::vector<FilterText> out;
  for (const SwooshFilter* f : filters)
    out.push_back({f->enabled, f->match, f->expression, int(f->action), f->folderPathFilter != 0});
  return out;
}

class UIFilterDialogTest : public DiffRequestFixture {
 protected:
  // The dialog was built on the fixture's workspace, so it has to go before the base tear-down
  // drops that.
  void TearDown() override {
    dialog.reset();
    DiffRequestFixture::TearDown();
  }
  UIFilterDialog* Dialog() {
    // The new dialog is built before the old one is deleted. A pointer from an earlier call is
    // dangling afterwards, so each test or loop round takes the returned one.
    dialog.reset(new UIFilterDialog(nullptr, ws.get(), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint));
    return dialog.get();
  }
  // The editor's line edits once it laid its rows out.
  QList<QLineEdit*> Edits() {
    // The rows are laid out from the event loop, so the edits have to be fetched again after each
    // setQuery; pointers from before may belong to rows that are gone.
    QCoreApplication::processEvents();
    return dialog->queryEditor()->findChildren<QLineEdit*>();
  }
  std::unique_ptr<UIFilterDialog> dialog;
};

TEST_F(UIFilterDialogTest, WithNothingStoredFilterStartsDisabledAndFollowsWhetherEveryConditionHasAValue) {
  UIFilterDialog* d = Dialog();
  EXPECT_EQ(d->objectName(), "UIFilterDialog");
  EXPECT_EQ(d->windowTitle(), "Filter Files");
  EXPECT_EQ(d->windowModality(), Qt::NonModal);
  // The editor's initial query: one condition without a value.
  EXPECT_FALSE(HasValue(d->defaultQuery()));
  EXPECT_FALSE(d->filterButton()->isEnabled());

  d->show();
  QList<QLineEdit*> edits = Edits();
  ASSERT_EQ(edits.size(), 1);
  QTest::keyClicks(edits[0], "a.c");
  EXPECT_TRUE(d->filterButton()->isEnabled());
  // Emptying the only value must switch the button off again, so the state follows each edit and
  // is not just turned on once.
  edits[0]->selectAll();
  QTest::keyClick(edits[0], Qt::Key_Backspace);
  EXPECT_FALSE(d->filterButton()->isEnabled());
  QTest::keyClicks(edits[0], "b");
  EXPECT_TRUE(d->filterButton()->isEnabled());

  // A second condition that lacks a value disables it again.
  d->queryEditor()->setQuery(And({Name(Query::ComparisonTypeContains, "b"), Name(Query::ComparisonTypeContains, "")}));
  edits = Edits();
  ASSERT_EQ(edits.size(), 2);
  // The first condition was complete already; typing there makes the dialog work out the state
  // again, and the empty second row alone keeps the button off.
  QTest::keyClicks(edits[0], "x");
  EXPECT_FALSE(d->filterButton()->isEnabled());
  QTest::keyClicks(edits[1], "y");
  EXPECT_TRUE(d->filterButton()->isEnabled());
}

TEST_F(UIFilterDialogTest, QueriesBecomeACatchAllAndOneFilterPerCondition) {
  UIFilterDialog* d = Dialog();
  QSignalSpy runs(d, &UIFilterDialog::runFilters);
  // A null query is allowed: it still signals one run and leaves just the catch-all "*", which
  // lets all files through.
  d->filterQuery(Query());
  EXPECT_EQ(runs.size(), 1);
  EXPECT_EQ(Texts(d->allFilters()), (std::vector<FilterText>{{true, true, "*", 1, false}}));
  EXPECT_EQ(d->allFilters()[0]->queryEditor, d->queryEditor());

  const Query three = And({Name(Query::ComparisonTypeBeginsWith, "a"), Name(Query::ComparisonTypeEndsWith, ".o", true),
                           Query::ComparisonQuery(FD_QueryEditorDelegate::FolderPathKey(), Query::ComparisonTypeEqualTo,
                                                  QueryExpression(QueryExpression::TypeConstantValue, "src", true))});
  d->filterQuery(three);
  EXPECT_EQ(runs.size(), 2);
  // Filtering with a query also puts it into the editor, so the active query and the editor's
  // agree.
  EXPECT_EQ(d->activeQuery(), d->queryEditor()->query());
  // The comparison type shapes the pattern: begins with a gives "a*", ends with .o gives "*.o" and
  // equals src stays "src". Negation only clears match. There are four entries and not five, as
  // the earlier catch-all was replaced and not added to.
  EXPECT_EQ(Texts(d->allFilters()), (std::vector<FilterText>{{true, true, "*", 1, false},
                                                             {true, true, "a*", 0, false},
                                                             {true, false, "*.o", 0, false},
                                                             {true, true, "src", 0, true}}));
  // The flag is set directly on the filter. filterList() reads it when called, leaves this entry
  // out and returns the others as the same objects in the same order.
  d->allFilters()[1]->enabled = false;
  const QList<SwooshFilter*> on = d->filterList();
  ASSERT_EQ(on.size(), 3);
  EXPECT_EQ(on[0], d->allFilters()[0]);
  EXPECT_EQ(on[1], d->allFilters()[2]);
  EXPECT_EQ(on[2], d->allFilters()[3]);

  // A condition whose pattern is empty gives no filter.
  d->filterQuery(And({Name(Query::ComparisonTypeContains, ""), Name(Query::ComparisonTypeContains, "k")}));
  EXPECT_EQ(Texts(d->allFilters()),
            (std::vector<FilterText>{{true, true, "*", 1, false}, {true, true, "*k*", 0, false}}));
}

TEST_F(UIFilterDialogTest, SummariesJoinTheConditionsAndEscapeWhatComesFromData) {
  UIFilterDialog* d = Dialog();
  const Query a = Name(Query::ComparisonTypeContains, "a");
  const Query b = Name(Query::ComparisonTypeEndsWith, ".c", true);
  // The expected text nests the fonts: an outer grey one around the whole condition, with the
  // comparison and the quoted value in fonts of their own.
  const QString richA =
      "<font color=\"grey\">File Name <font color=\"grey\">contains</font> <font color=\"black\">\"a\"</font></font>";
  const QString richB = "<font color=\"grey\">File Name <font color=\"grey\">does not end with</font> "
                        "<font color=\"black\">\".c\"</font></font>";
  // The count type has no joining word, so its font tag stays empty. Plain text carries only the
  // values and joining words, so the negation of the second condition does not show and nesting
  // gets no brackets.
  const struct {
    const char* name;
    Query query;
    Qt::TextFormat format;
    QString expected;
  } cases[] = {
      {"rich or", Query::CompoundQuery(Query::CompoundTypeOr, {a, b}), Qt::RichText,
       richA + " <font color=\"gray\">or</font> " + richB},
      {"rich and", And({a, b}), Qt::RichText, richA + " <font color=\"gray\">and</font> " + richB},
      {"rich count", Query::CompoundQuery(Query::CompoundTypeCount, {a, b}), Qt::RichText,
       richA + " <font color=\"gray\"></font> " + richB},
      {"plain and", And({a, b}), Qt::PlainText, "a and .c"},
      {"plain nested", Query::CompoundQuery(Query::CompoundTypeOr, {And({a, b}), a}), Qt::PlainText, "a and .c or a"},
      {"markup in a value", Name(Query::ComparisonTypeContains, "<b>x"), Qt::RichText,
       "<font color=\"grey\">File Name <font color=\"grey\">contains</font> "
       "<font color=\"black\">\"&lt;b&gt;x\"</font></font>"},
      {"no sub-queries", And({}), Qt::RichText, QString()},
      {"null", Query(), Qt::RichText, QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d->querySummaryString(c.query, d->queryEditor()->delegate(), c.format), c.expected) << c.name;
  // Without a delegate of the common kind there is no summary.
  EXPECT_EQ(d->querySummaryString(a, nullptr, Qt::RichText), QString());

  // Empty although the editor already shows a condition: the summary describes the query that was
  // applied, not the one being edited.
  EXPECT_EQ(d->activeSummary(), QString());
  d->filterQuery(And({a}));
  EXPECT_EQ(d->activeSummary(), richA);
  // Clearing empties the editor alone. The applied summary and the two filters, the catch-all and
  // "*a*", stay until another query is run.
  d->clearActiveQuery();
  EXPECT_FALSE(HasValue(d->queryEditor()->query()));
  EXPECT_EQ(d->activeSummary(), richA);
  EXPECT_EQ(d->allFilters().size(), 2);
}

TEST_F(UIFilterDialogTest, ClosingWritesEveryFilterAndTheListReadsBackInOrder) {
  UIFilterDialog* d = Dialog();
  d->filterQuery(And({Name(Query::ComparisonTypeBeginsWith, "a"), Name(Query::ComparisonTypeBeginsWith, "b"),
                      Name(Query::ComparisonTypeBeginsWith, "c"), Name(Query::ComparisonTypeBeginsWith, "d")}));
  ASSERT_EQ(d->allFilters().size(), 5);
  // Index 2 is the filter "b*", as the catch-all takes index 0. Turning it off shows that disabled
  // filters are saved too, with their flag.
  d->allFilters()[2]->enabled = false;
  // Noted after the change and before closing, so it is what the stored list has to give back.
  const std::vector<FilterText> written = Texts(d->allFilters());
  d->show();
  d->closeButton()->click();
  EXPECT_FALSE(d->isVisible());

  // The call hands out a copy, which the test owns and has to delete.
  std::unique_ptr<XMLSerializable> stored(Prefs::CopyXMLSerializable(Prefs::FQ(UIFilterDialog::kFiltersPref)));
  auto* list = dynamic_cast<PropertyList*>(stored.get());
  ASSERT_TRUE(list);
  QStringList keys = list->dict().keys();
  // Sorted so that the comparison does not depend on the order in which the dictionary returns its
  // keys.
  keys.sort();
  EXPECT_EQ(keys, QStringList({"0", "1", "2", "3", "4"}));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(dynamic_cast<SwooshFilter*>(list->find(QString::number(i)))) << i;

  // A second dialog, then the one settings folder read back.
  UIFilterDialog other(nullptr, ws.get(), Qt::Dialog);
  // Brings the list down to its own catch-all first. Reading the saved list then appends to it, so
  // the result has six entries with "*" twice: this dialog's and the stored one.
  other.makeFilterListFromQuery(Query());
  other.buildFilterList();
  std::vector<FilterText> expected = {{true, true, "*", 1, false}};
  expected.insert(expected.end(), written.begin(), written.end());
  EXPECT_EQ(Texts(other.allFilters()), expected);
}

TEST_F(UIFilterDialogTest, AForeignOrMissingSavedListIsIgnored) {
  UIFilterDialog* d = Dialog();
  // Nothing has been saved in the fresh settings folder, so reading finds no list and the
  // catch-all stays alone.
  d->buildFilterList();
  EXPECT_EQ(d->allFilters().size(), 1);
  // A plain string where a property list is expected must be skipped in the same way, without
  // adding filters.
  Prefs::SetValue<QString>(Prefs::FQ(UIFilterDialog::kFiltersPref), "not a list");
  d->buildFilterList();
  EXPECT_EQ(d->allFilters().size(), 1);
}

TEST_F(UIFilterDialogTest, SetAsDefaultStoresACompleteQueryForTheScopeAndTheEmptyOneForAnIncompleteQuery) {
  // Passed as the fallback when reading the default. Getting it back would mean that nothing is
  // stored, which sets that case apart from a stored null query.
  const Query sentinel = And({Name(Query::ComparisonTypeContains, "sentinel")});
  const Query complete = And({Name(Query::ComparisonTypeEndsWith, ".h")});
  UIFilterDialog* d = Dialog();
  d->queryEditor()->setQuery(complete);
  d->defaultButton()->click();
  EXPECT_EQ(QueryFilters(ws->scopeName()).getQuery(Obj::DIFF_QUERY, sentinel), d->queryEditor()->query());
  // Neither the active query nor the filters moved.
  EXPECT_FALSE(HasValue(d->activeQuery()));
  EXPECT_EQ(d->allFilters().size(), 1);

  // The next dialog starts from it, applied, with Filter enabled.
  UIFilterDialog next(nullptr, ws.get(), Qt::Dialog);
  EXPECT_EQ(next.queryEditor()->query(), d->queryEditor()->query());
  EXPECT_EQ(next.activeQuery(), next.queryEditor()->query());
  EXPECT_TRUE(next.filterButton()->isEnabled());
  // The stored default was turned into filters while the dialog was being made, with no click on
  // Filter.
  EXPECT_EQ(Texts(next.allFilters()),
            (std::vector<FilterText>{{true, true, "*", 1, false}, {true, true, "*.h", 0, false}}));

  // The second condition has no value, so the whole query counts as incomplete and a null query is
  // stored over the earlier "*.h" default.
  d->queryEditor()->setQuery(And({Name(Query::ComparisonTypeEndsWith, ".h"), Name(Query::ComparisonTypeContains, "")}));
  d->defaultButton()->click();
  const Query stored = QueryFilters(ws->scopeName()).getQuery(Obj::DIFF_QUERY, sentinel);
  EXPECT_TRUE(stored.isNull());
  // Together with the line above this shows that a null query was really written, and that the
  // fallback was not returned for want of an entry.
  EXPECT_FALSE(stored == sentinel);
}

TEST_F(UIFilterDialogTest, SaveHandsTheQueryToTheSavedFilterEditorWithThePlatformsFlags) {
  // What the program's start-up registers: the editor's panel for this type.
  RegisterDiffFilterDelegates();
  // The editor over the dialog takes the platform's dialog flags.
  const struct {
    int platform;
    Qt::WindowFlags flags;
    bool closeShown;
  } cases[] = {{0, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint, true},
               {1, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    // Set before the dialog is made, so that its buttons and flags follow this platform, and put
    // back at the end of each round.
    QxTest::ScopedPlatformID platform(c.platform);
    UIFilterDialog* d = Dialog();
    d->show();
    EXPECT_EQ(d->closeButton()->isVisible(), c.closeShown);
    const Query q = And({Name(Query::ComparisonTypeContains, "z")});
    d->queryEditor()->setQuery(q);
    int editors = 0;
    // Runs while the click on Save is still under way: the editor is modal, and the fixture's
    // watch hands it over because it is no message box. A failed ASSERT leaves only this function,
    // after which the watch closes the window.
    onOther = [&](QWidget* modal) {
      auto* editor = qobject_cast<EditFilterEditor*>(modal);
      ASSERT_TRUE(editor);
      ++editors;
      EXPECT_EQ(editor->windowTitle(), EditFilterEditor::AddTitle(Obj::DIFF_QUERY));
      EXPECT_EQ(editor->query(), d->queryEditor()->query());
      EXPECT_EQ(editor->parentWidget(), d);
      // As Qt adjusts these flags for any dialog.
      QDialog given(d, c.flags);
      EXPECT_EQ(editor->windowFlags(), given.windowFlags());
      editor->reject();
    };
    d->saveButton()->click();
    // The function refers to locals of this round, so it must be gone before they are.
    onOther = nullptr;
    // Without this count the round would pass even if no editor had opened, as the checks above
    // sit inside the function.
    EXPECT_EQ(editors, 1);
  }
}

}  // namespace
