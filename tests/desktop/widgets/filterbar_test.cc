/*
 * Drives the filter bar, the query editor with its per-type delegates, and the named-filter
 * dialogs through real widgets, with a null workspace wherever one is asked for. The bar is
 * steered both through its own methods and through child buttons found by object name, while
 * signal spies count what comes out. Two helpers build queries around variables and path lists,
 * which then pass through an editor or a summary and are compared as whole queries or word lists.
 * The dialog test reads a launch record that outlives a single launch, so it compares counts with
 * the value found at its start.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include "desktop/core/util/queryexpression.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"

namespace {

// Types the right side as a variable name rather than a constant, so comparing whole queries also
// catches a variable that came back as plain text.
Query Variable(const char* field, const char* variable) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeVariableName, QLatin1String(variable), false));
}

// All paths go into one aggregate on the right side, so a list of two paths is still a single
// comparison and not two joined conditions.
Query FilesList(const QStringList& paths) {
  QList<QVariant> values;
  for (const QString& p : paths) values.append(p);
  return Query::ComparisonQuery(QStringLiteral("Files"), Query::ComparisonTypeMatchesFileSyntax,
                                QueryExpression::AggregateWithValues(values, QueryExpression::TypeConstantValue));
}

TEST(SpecListFilterWidgetTest, OptionWidgetsFollowTheDisclosureButtonAndTheBarCarriesSummaryAndCount) {
  QWidget window;
  auto* menu = new QMenu;
  auto* bar = new SpecListFilterWidget(&window, menu);
  // The bar becomes the menu's parent, and the window on the stack is the bar's. That chain
  // deletes both, so the test deletes neither.
  EXPECT_EQ(menu->parent(), bar);
  auto* box = new QCheckBox(QStringLiteral("option"));
  bar->insertOptionsWidget(box);
  window.show();
  // isVisible() is true only once all ancestors are shown as well. The window is therefore shown
  // first; otherwise the later check for a visible box could not pass.
  EXPECT_FALSE(bar->showFilterContainerWidget());
  EXPECT_FALSE(box->isVisible());
  QSignalSpy toggled(bar, &SpecListFilterWidget::filtDiscBtnToggled);
  bar->toggleFilterDisclosureButton();
  EXPECT_TRUE(bar->showFilterContainerWidget());
  EXPECT_TRUE(box->isVisible());
  // Stops here if nothing was emitted, because first() on an empty spy is not allowed.
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.first().first().toBool());
  bar->setFilterDislosureButton(false);
  EXPECT_FALSE(box->isVisible());

  bar->setFilterSummaryText(QStringLiteral("<font color=\"gray\">none applied</font>"));
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("filterSummary"))->text(), bar->filterSummaryText());
  EXPECT_FALSE(bar->canClear());
  QSignalSpy cleared(bar, &SpecListFilterWidget::clearFilterRequested);
  // click() does nothing on a disabled button, so the bar is told there is something to clear
  // before the button is pressed.
  bar->setCanClear(true);
  bar->findChild<QToolButton*>(QStringLiteral("clearFilter"))->click();
  EXPECT_EQ(cleared.count(), 1);
  bar->setMatchCount(7);
  // While items are still outstanding the label marks the number as a lower bound: 7 reads as
  // "7+", yet matchCount() stays the plain 7.
  bar->setAllItemsFetched(false);
  EXPECT_EQ(bar->matchCount(), 7);
  EXPECT_TRUE(bar->findChild<QLabel*>(QStringLiteral("matchCount"))->text().contains(QLatin1String("7+")));
}

TEST(SpecListFilterWidgetTest, ApplyButtonReachesAQueryEditorMainWidget) {
  SpecListFilterWidget bar(nullptr, nullptr);
  auto* editor = new QueryEditor;
  bar.setMainWidget(editor);
  EXPECT_EQ(bar.mainWidget(), editor);
  // Exactly one widget sits between bar and editor. Through it the bar owns the editor, which goes
  // away with the bar at the end of the test.
  EXPECT_EQ(editor->parentWidget()->parentWidget(), &bar);
  QSignalSpy clicked(editor, &QueryEditor::applyFilterButtonClicked);
  QSignalSpy applied(&bar, &SpecListFilterWidget::applyFilterRequested);
  // One click has two effects: the editor is told through its own signal, and the bar announces
  // the request to whoever listens to it.
  bar.findChild<QAbstractButton*>(QStringLiteral("applyFilter"))->click();
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(applied.count(), 1);
}

// The lists put their filters into the editor and read them back; the
// variables and path lists must come back as they went in.
TEST(FormDescQueryEditorDelegateTest, ConditionsWithVariablesAndListsRoundTripThroughTheEditor) {
  QueryEditor editor;
  editor.setDelegate(new PendingChangeQueryEditorDelegate(Obj::PENDING_CHANGE, nullptr));
  Query name = Query::ComparisonQuery(QStringLiteral("Client"), Query::ComparisonTypeEqualTo, QVariant("ws1"));
  const struct {
    const char* name;
    Query query;
  } cases[] = {
      {"variables", Query::CompoundQuery(Query::CompoundTypeAnd, {Variable("User", "QXUSER"), Variable("Client", "QXCLIENT")})},
      {"path list", Query::CompoundQuery(Query::CompoundTypeAnd, {FilesList({"QXPATH", "//depot/a/..."})})},
      {"or of plain values", Query::CompoundQuery(Query::CompoundTypeOr, {name, Variable("User", "QXUSER")})},
  };
  for (const auto& c : cases) {
    // The same editor serves all cases, so setQuery() must replace the earlier rows completely. A
    // leftover row would show up in the next comparison.
    editor.setQuery(c.query);
    EXPECT_EQ(editor.query(), c.query) << c.name << ": " << qPrintable(editor.query().description());
  }
}

TEST(FormDescQueryEditorDelegateTest, FieldsIdentifierAndSummaryWordsByType) {
  ClientQueryEditorDelegate clients(Obj::CLIENT, nullptr);
  EXPECT_EQ(clients.identifierName(), QStringLiteral("Client"));
  // No stash is passed here, so these answers come without a server level: the workspace delegate
  // says yes, the pending changelist delegate no.
  EXPECT_TRUE(clients.caseSensitiveSupport(nullptr));
  EXPECT_FALSE(clients.allowedSentenceKeys(nullptr, Query::TypeComparison, {}).contains(QStringLiteral("Files")));
  PendingChangeQueryEditorDelegate pending(Obj::CHANGE, nullptr);
  EXPECT_TRUE(pending.identifierName().isEmpty());
  EXPECT_FALSE(pending.caseSensitiveSupport(nullptr));
  EXPECT_TRUE(pending.allowedSentenceKeys(nullptr, Query::TypeComparison, {}).contains(QStringLiteral("Files")));
  SimpleFilesListQueryEditorDelegate files(nullptr);
  EXPECT_EQ(files.allowedSentenceKeys(nullptr, Query::TypeComparison, {}), QStringList{QStringLiteral("Files")});

  // Receives the positions of the words that are values. In "Owner", "is", "alice" that is index
  // 2, and the variable QXUSER has already been replaced from the map.
  QSet<int> values;
  EXPECT_EQ(clients.getSummaryTextForQuery(Variable("Owner", "QXUSER"), &values, nullptr,
                                           {{QStringLiteral("QXUSER"), QStringLiteral("alice")}}),
            (QStringList{"Owner", "is", "alice"}));
  EXPECT_EQ(values, QSet<int>{2});
  // Emptied so the next call does not start with the index 2 from before.
  values.clear();
  EXPECT_EQ(clients.getSummaryTextForQuery(FilesList({"//a/...", "//b/..."}), &values, nullptr, {}).last(),
            QStringLiteral("//a/..., //b/..."));
}

TEST(NamedFiltersTest, DialogsRecordTheirLaunches) {
  QWidget parent;
  // The record is shared by the whole process and may already hold launches from other tests, so
  // the count is kept as a number and only its growth is checked.
  const int before = EditFilterEditor::LastLaunch().count;
  const Query q = Variable("Owner", "QXUSER");
  EditFilterEditor::launchEditFilterEditor(nullptr, Obj::LABEL, q, &parent, Qt::Dialog);
  const FilterEditorLaunch& edit = EditFilterEditor::LastLaunch();
  EXPECT_EQ(edit.count, before + 1);
  EXPECT_EQ(edit.type, Obj::LABEL);
  EXPECT_EQ(edit.query, q);
  EXPECT_EQ(edit.parent, &parent);
  // Created without a parent, so the unique_ptr has to delete it.
  std::unique_ptr<NamedFiltersMenu> menu(NamedFiltersMenu::CreateNamedFiltersMenu(nullptr, nullptr, Obj::CLIENT));
  EXPECT_EQ(menu->type(), Obj::CLIENT);
  menu->loadFilters();
  // A count of 1 after one explicit load also shows that creating the menu does not load by
  // itself.
  EXPECT_EQ(menu->loadCount(), 1);
}

}  // namespace
