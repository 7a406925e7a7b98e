/*
 * Drives the query editor through a test delegate and checks rows, widgets, signals, layout and
 * stored values. Setting a delegate builds rows for its default query; setQuery() replaces them,
 * and the row tree is read back as a query. Key picks, typing and button clicks change that tree
 * and are reported through signals. Layout work is deferred to the event loop, so tests that look
 * at cells, hidden widgets or deleted labels call Settle() first. The fixture holds one editor per
 * test, and the helpers address rows by index and widgets by their position in the row.
 */
#include "desktop/widgets/queryeditor.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "desktop/settings/prefs.h"
#include "desktop/settings/qxvsettings.h"
#include "desktop/widgets/multivalueedit.h"
#include "desktop/widgets/queryeditorrow.h"
#include "desktop/widgets/sentencekeyedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testdelegate.h"

namespace {

// Short form for the casts in the loops below, which use 0 to 2 as the three button types.
typedef QueryEditorRow::ButtonType B;

Query Rule(const char* property, const char* value, Query::ComparisonType c = Query::ComparisonTypeEqualTo) {
  return Query::ComparisonQuery(QLatin1String(property), c, QVariant(QLatin1String(value)));
}

Query All(const QList<Query>& subs) { return Query::CompoundQuery(Query::CompoundTypeAnd, subs); }

// Searches nested layouts too, because some styles put several widgets into a box inside one grid
// cell. The widget must not be null: a spacer item has a null widget and would match.
bool Holds(const QLayout* layout, const QWidget* widget) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget || (item->layout() && Holds(item->layout(), widget))) return true;
  }
  return false;
}

// Lets the zero-interval relayout run.
void Settle() {
  // Several passes, so that work queued during one pass still runs in a later one.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Position 0 of a rule is the property and 1 the comparison; on a compound row, 0 is the and/or
// key. The result is null for a position past the end or for a widget of another kind.
SentenceKeyEdit* KeyEdit(const QueryEditorRow* row, int position) {
  return qobject_cast<SentenceKeyEdit*>(row->widgets().value(position));
}

// Null when position 2 holds no line edit, as with a list of values. Key changes can replace the
// editor, so tests fetch it anew after a pick.
QLineEdit* ValueEdit(const QueryEditorRow* row) { return qobject_cast<QLineEdit*>(row->widgets().value(2)); }

// Picks key in the sentence-key edit at position, as a user would.
void Pick(const QueryEditorRow* row, int position, const QString& key) {
  SentenceKeyEdit* edit = KeyEdit(row, position);
  ASSERT_TRUE(edit);
  // The combo box lists its entries in the order of sentenceKeys(), so one index serves both.
  // Setting the index that is already current signals nothing, so a pick has an effect only if it
  // changes the key.
  const int index = edit->sentenceKeys().indexOf(key);
  ASSERT_GE(index, 0) << key.toStdString();
  edit->comboBox()->setCurrentIndex(index);
}

class QueryEditorTest : public ::testing::Test {
 protected:
  // The nesting mode is set before the delegate because setDelegate() builds rows at once, and
  // rows keep the buttons they were made with. The editor takes over the delegate; callers use the
  // returned pointer only to change its answers.
  TestDelegate* start(QueryEditor::NestingMode mode = QueryEditor::NestingModeCompound,
                      TestDelegate::ValueKind kind = TestDelegate::LineValue) {
    TestDelegate* delegate = new TestDelegate;
    delegate->kind = kind;
    editor.setNestingMode(mode);
    editor.setDelegate(delegate);
    return delegate;
  }
  // Looks at direct children of the root only, and gives null past the end.
  QueryEditorRow* rule(int i) const { return editor.rootRow()->allChildRows().value(i); }
  QStringList firstKeys() const {
    QStringList keys;
    for (const QueryEditorRow* row : editor.rootRow()->allChildRows()) keys.append(row->sentenceKeyPath().value(0));
    return keys;
  }

  QueryEditor editor;
};

TEST_F(QueryEditorTest, NewRulesStartWithAPropertyTheirSiblingsDoNotUse) {
  TestDelegate* delegate = start();
  editor.setQuery(All({Rule("p1", "a"), Rule("p2", "b")}));
  // p1 and p2 are taken, so the new rule gets p3. The next call finds all three in use and falls
  // back to the first, p1, placed right behind the rule it was given.
  editor.addRow(Query::TypeComparison, rule(1));
  EXPECT_EQ(firstKeys(), (QStringList{"p1", "p2", "p3"}));
  editor.addRow(Query::TypeComparison, rule(0));
  EXPECT_EQ(firstKeys(), (QStringList{"p1", "p1", "p2", "p3"}));

  // The separator is never a rule's first choice while another key exists.
  delegate->properties = QStringList{"---", "p1", "p2"};
  editor.setQuery(All({Rule("p2", "b")}));
  editor.addRow(Query::TypeComparison, rule(0));
  // p2 is in use and "---" is passed over although it comes first in the list, which leaves p1.
  EXPECT_EQ(firstKeys(), (QStringList{"p2", "p1"}));
  // Without a sibling there is nothing to add behind.
  QxTest::CapturedWarnings warnings;
  editor.addRow(Query::TypeComparison, nullptr);
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_TRUE(warnings.messages().first().endsWith(" - can't add a row when there is no sibling row above it"));
}

// The minimum width is raised to 60 but not lowered: 59 becomes 60 and 100 stays. An editor
// without a name gets one from the row type and the keys before and at its position, while a name
// of its own is kept.
TEST_F(QueryEditorTest, ValueEditorsAreWidenedAndNamed) {
  const struct {
    int minimum;
    const char* name;
    int expectedMinimum;
    const char* expectedName;
  } cases[] = {
      {59, "", 60, "COMPARISON/p1.=.QString"},
      {60, "", 60, "COMPARISON/p1.=.QString"},
      {0, "own", 60, "own"},
      {100, "", 100, "COMPARISON/p1.=.QString"},
  };
  for (const auto& c : cases) {
    TestDelegate* delegate = new TestDelegate;
    // Width and name are set before setDelegate(), since that call already creates the value
    // editor. The default query supplies the rule looked at below.
    delegate->editorMinimumWidth = c.minimum;
    delegate->editorName = QLatin1String(c.name);
    editor.setDelegate(delegate);
    QLineEdit* value = ValueEdit(rule(0));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->minimumWidth(), c.expectedMinimum) << c.minimum;
    EXPECT_EQ(value->objectName(), QLatin1String(c.expectedName));
    EXPECT_EQ(value->parentWidget(), &editor);
    EXPECT_TRUE(rule(0)->isDelegateEditor(value));
    EXPECT_EQ(KeyEdit(rule(0), 1)->objectName(), QStringLiteral("COMPARISON/p1"));
  }
}

TEST_F(QueryEditorTest, AnEmptyListLeavesAGapAndTheNextPositionKeepsItsIndex) {
  TestDelegate* delegate = new TestDelegate;
  delegate->gap = true;
  editor.setDelegate(delegate);
  const QueryEditorRow* row = rule(0);
  EXPECT_EQ(row->sentenceKeyPath(), (QStringList{"p1", "=", "gap", "QString"}));
  // The path has four keys and so the row has four positions. The gap at 2 holds a null widget
  // instead of closing up, which puts the value editor at 3, out of reach of ValueEdit().
  ASSERT_EQ(row->widgets().size(), 4);
  EXPECT_EQ(row->widgets()[2], nullptr);
  EXPECT_TRUE(qobject_cast<QLineEdit*>(row->widgets()[3]));
  // The values leave the gap out; the query still reads the editor.
  EXPECT_EQ(row->displayableValues().size(), 3);
  qobject_cast<QLineEdit*>(row->widgets()[3])->setText("v");
  EXPECT_EQ(row->query().rightExpression().value(), QVariant("v"));
}

TEST_F(QueryEditorTest, TheTreeIsWalkedInDisplayOrder) {
  start(QueryEditor::NestingModeCompound, TestDelegate::ListValue);
  editor.setQuery(All({Rule("p1", "a"), Rule("p2", "b")}));
  QueryEditorRow* first = rule(0);
  MultiValueEdit* values = qobject_cast<MultiValueEdit*>(first->widgets().value(2));
  ASSERT_TRUE(values);
  // Two values make two editor rows below the rule; the second rule keeps its single one.
  values->setValues({"x", "y"});
  const QList<QueryEditorRow*> editors = first->allChildRows();
  ASSERT_EQ(editors.size(), 2);
  QList<QueryEditorRow*> walked;
  // next() goes depth first: a row, then its children, then its next sibling, and null after the
  // last. With two rules this gives the root, the first rule, its two editors, the second rule and
  // its one editor.
  for (QueryEditorRow* row = editor.rootRow(); row; row = row->next()) walked.append(row);
  ASSERT_EQ(rule(1)->allChildRows().size(), 1);
  QueryEditorRow* last = rule(1)->allChildRows().first();
  EXPECT_EQ(walked, (QList<QueryEditorRow*>{editor.rootRow(), first, editors[0], editors[1], rule(1), last}));
  EXPECT_EQ(last->next(), nullptr);
  EXPECT_TRUE(first->childrenAreEditors());
  // childRows() leaves out the rows that stand for value editors, while allChildRows() includes
  // them.
  EXPECT_TRUE(first->childRows().isEmpty());
  // The root is at level 0, a rule at 1 and its value editor at 2.
  EXPECT_EQ(editors[1]->indentLevel(), 2);

  // An editor row stands for no query of its own.
  EXPECT_TRUE(editors[0]->query().isNull());
  EXPECT_TRUE(editors[0]->displayableValues().isEmpty());
  EXPECT_EQ(editor.query().subQueries().first().rightExpression().value(), QVariant(QVariantList{"x", "y"}));

  // Insertion behind no row or behind the last.
  QueryEditorRow* front = new QueryEditorRow(Query::TypeComparison, &editor, editor.rootRow());
  editor.rootRow()->insertRowAfterRow(front, nullptr);
  QueryEditorRow* back = new QueryEditorRow(Query::TypeComparison, &editor, editor.rootRow());
  // With front in place the former second rule has moved to index 2, so this inserts behind the
  // last row.
  editor.rootRow()->insertRowAfterRow(back, rule(2));
  EXPECT_EQ(editor.rootRow()->allChildRows(), (QList<QueryEditorRow*>{front, first, rule(2), back}));
}

TEST_F(QueryEditorTest, ACompoundRowWithoutAQueryOfItsOwnYieldsNull) {
  TestDelegate* delegate = start();
  editor.setQuery(All({Rule("p1", "a")}));
  EXPECT_FALSE(editor.query().isNull());
  // From here on the delegate yields no query for compound rows. Rules are not affected, so the
  // child still has its query while the root turns null.
  delegate->nullCompound = true;
  EXPECT_TRUE(editor.rootRow()->query().isNull());
  EXPECT_FALSE(rule(0)->query().isNull());
}

TEST_F(QueryEditorTest, TypedValuesFollowTheRuleThroughKeyChanges) {
  start();
  editor.show();
  QueryEditorRow* row = rule(0);
  QTest::keyClicks(ValueEdit(row), "abc");
  Pick(row, 1, "contains");
  ASSERT_TRUE(ValueEdit(row));
  EXPECT_EQ(ValueEdit(row)->text(), QStringLiteral("abc"));
  EXPECT_EQ(editor.query().subQueries().first().comparison(), Query::ComparisonTypeContains);

  // Values are remembered per property. p2 has none yet and starts empty, and the return to p1
  // brings back "abc".
  Pick(row, 0, "p2");
  EXPECT_EQ(ValueEdit(row)->text(), QString());
  QTest::keyClicks(ValueEdit(row), "second");
  Pick(row, 0, "p1");
  EXPECT_EQ(ValueEdit(row)->text(), QStringLiteral("abc"));

  // An emptied editor leaves the value it had recorded.
  ValueEdit(row)->clear();
  // Changing the comparison makes a new value editor, which is filled from the recorded value. The
  // empty text was not recorded over "abc", so "abc" returns.
  Pick(row, 1, "contains");
  EXPECT_EQ(ValueEdit(row)->text(), QStringLiteral("abc"));
  Pick(row, 0, "p2");
  EXPECT_EQ(ValueEdit(row)->text(), QStringLiteral("second"));
}

TEST_F(QueryEditorTest, OnlyAKeyThatEndsTheRowAppliesTheFilter) {
  start();
  // Both spies start after start(), so the signal for the default query is not counted.
  QSignalSpy changed(&editor, &QueryEditor::queryChanged);
  QSignalSpy apply(&editor, &QueryEditor::applyFilterRequested);
  // A value editor follows the comparison, so this key does not end the row: the query is reported
  // but not applied.
  Pick(rule(0), 1, "contains");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(apply.count(), 0);

  // The and/or key is the last one in the root's row, so it causes both signals.
  Pick(editor.rootRow(), 0, "or");
  EXPECT_EQ(apply.count(), 1);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.last().first().value<Query>().compoundType(), Query::CompoundTypeOr);

  // Typing reports the query, it does not apply it.
  QTest::keyClicks(ValueEdit(rule(0)), "z");
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(changed.last().first().value<Query>().subQueries().first().rightExpression().value(), QVariant("z"));
  EXPECT_EQ(apply.count(), 1);
}

TEST_F(QueryEditorTest, RevalidationBringsKeyListsUpToDate) {
  TestDelegate* delegate = new TestDelegate;
  delegate->properties = QStringList{"a"};
  editor.setDelegate(delegate);
  QueryEditorRow* row = rule(0);
  SentenceKeyEdit* property = KeyEdit(row, 0);
  ASSERT_TRUE(property);
  EXPECT_EQ(property->sentenceKeys(), QStringList{"a"});

  delegate->properties = QStringList{"b", "a"};
  // True means that a key list changed and the layout needs a refresh. A second call with the same
  // delegate answers returns false.
  EXPECT_TRUE(row->validateReturningLayoutRefreshStatus());
  // The delegate now says b, a, but a key already listed keeps its place and the new one goes
  // behind it.
  EXPECT_EQ(property->sentenceKeys(), (QStringList{"a", "b"}));
  EXPECT_EQ(property->entries().last(), SentenceKeyEdit::Entry("b", "Property b"));
  EXPECT_FALSE(row->validateReturningLayoutRefreshStatus());

  // A key the delegate dropped stays current.
  delegate->properties = QStringList{"c"};
  EXPECT_TRUE(row->validateReturningLayoutRefreshStatus());
  // b was neither current nor offered any more, so it went. a remains only because the rule still
  // uses it.
  EXPECT_EQ(property->sentenceKeys(), (QStringList{"a", "c"}));
  EXPECT_EQ(property->currentKey(), QStringLiteral("a"));
  EXPECT_FALSE(KeyEdit(editor.rootRow(), 0)->entries().isEmpty());
  EXPECT_FALSE(editor.rootRow()->validateReturningLayoutRefreshStatus());
}

TEST_F(QueryEditorTest, SettingTheSameQueryKeepsTheRows) {
  // The spy is connected before start(), so the signal for the default query counts as the first.
  QSignalSpy changed(&editor, &QueryEditor::queryChanged);
  TestDelegate* delegate = start();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().first().value<Query>(), editor.defaultQuery());

  editor.setQuery(All({Rule("p1", "a"), Rule("p2", "b")}));
  ASSERT_EQ(changed.count(), 2);
  QLineEdit* typed = ValueEdit(rule(1));
  QTest::keyClicks(typed, "c");
  const int seen = changed.count();
  Query same = editor.query();
  // A difference in case sensitivity alone does not make another query here. The rows therefore
  // survive, which the unchanged widget pointer and the typed "bc" show; a rebuild would also lose
  // the user's place in the text.
  same.setCaseSensitivity(Qt::CaseInsensitive);
  editor.setQuery(same);
  EXPECT_EQ(changed.count(), seen);
  EXPECT_EQ(ValueEdit(rule(1)), typed);
  EXPECT_EQ(typed->text(), QStringLiteral("bc"));

  // A null query shows the default one.
  editor.setQuery(Query());
  ASSERT_EQ(changed.count(), seen + 1);
  EXPECT_EQ(changed.last().first().value<Query>(), delegate->defaultQuery(&editor));
  EXPECT_EQ(editor.rootRow()->allChildRows().size(), 1);

  QPointer<QueryEditorDelegate> first(delegate);
  TestDelegate* second = new TestDelegate;
  second->properties = QStringList{"p3"};
  editor.setDelegate(second);
  // The editor owns its delegate and deletes the old one within setDelegate(), without waiting for
  // the event loop.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(editor.query().subQueries().first().propertyName(), QStringLiteral("p3"));

  // Without a delegate nothing is shown.
  QueryEditor bare;
  // The object name goes into the warning and lets the test check which editor it names.
  bare.setObjectName("bare");
  QxTest::CapturedWarnings warnings;
  bare.setQuery(All({Rule("p1", "a")}));
  EXPECT_EQ(bare.rootRow(), nullptr);
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_TRUE(warnings.messages().first().endsWith(
      " - QueryEditor: Ignoring setQuery(). Must set QueryEditorDelegate before setting a query. Objects: bare"));
}

TEST_F(QueryEditorTest, NestingModesDecideTheRootRowAndTheGroupButtons) {
  start(QueryEditor::NestingModeList);
  editor.setQuery(All({Rule("p1", "a")}));
  Settle();
  EXPECT_FALSE(editor.shouldShowRootRow());
  // isHidden() is used because the editor itself is not shown: isVisible() would be false for all
  // of its widgets. The root's key edit still exists in list mode and is just hidden.
  EXPECT_TRUE(KeyEdit(editor.rootRow(), 0)->isHidden());
  EXPECT_FALSE(ValueEdit(rule(0))->isHidden());
  EXPECT_TRUE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeRemove));
  EXPECT_FALSE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeAddCompound));
  EXPECT_FALSE(editor.rootRow()->buttonforType(QueryEditorRow::ButtonTypeRemove));

  // Rows made before keep their buttons; new rows get the group button.
  editor.setNestingMode(QueryEditor::NestingModeCompound);
  Settle();
  EXPECT_FALSE(KeyEdit(editor.rootRow(), 0)->isHidden());
  EXPECT_FALSE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeAddCompound));
  editor.addRow(Query::TypeComparison, rule(0));
  ASSERT_TRUE(rule(1)->buttonforType(QueryEditorRow::ButtonTypeAddCompound));

  // Groups nest down to the maximum depth.
  Query deepest = Rule("p1", "a");
  // Five wraps give compound rows at levels 0 to 4 with the rule at level 5.
  for (int i = 0; i < 5; ++i) deepest = All({deepest});
  editor.setQuery(deepest);
  QueryEditorRow* row = editor.rootRow();
  while (!row->allChildRows().isEmpty()) row = row->allChildRows().first();
  ASSERT_EQ(row->indentLevel(), 5);
  // A group added beside this row would stand at level 5 and put its first rule at 6. Beside the
  // parent at level 4 its rule lands on 5, which is still allowed.
  EXPECT_FALSE(row->buttonforType(QueryEditorRow::ButtonTypeAddCompound)->isEnabled());
  EXPECT_TRUE(row->buttonforType(QueryEditorRow::ButtonTypeAddComparison)->isEnabled());
  EXPECT_TRUE(row->parentRow()->buttonforType(QueryEditorRow::ButtonTypeAddCompound)->isEnabled());
  // Every ancestor is an only child: nothing can be removed.
  EXPECT_FALSE(row->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
}

TEST_F(QueryEditorTest, GroupsAndRulesComeAndGoWithTheirButtons) {
  start();
  Settle();
  QSignalSpy apply(&editor, &QueryEditor::applyFilterRequested);
  QSignalSpy removing(&editor, &QueryEditor::removeRowRequested);
  QSignalSpy adding(&editor, &QueryEditor::childComparisonRowRequested);
  // The sole rule stays.
  EXPECT_FALSE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());

  // The new group becomes the next sibling of the rule and asks for a first rule of its own, which
  // is the one request the adding spy sees. Adding does not apply the filter, while the removal
  // further down does.
  rule(0)->buttonforType(QueryEditorRow::ButtonTypeAddCompound)->click();
  EXPECT_EQ(adding.count(), 1);
  EXPECT_EQ(apply.count(), 0);
  QueryEditorRow* group = rule(1);
  ASSERT_EQ(group->type(), Query::TypeCompound);
  ASSERT_EQ(group->allChildRows().size(), 1);
  EXPECT_EQ(editor.ensureVisibleWidget(), group->widgets().first());
  EXPECT_TRUE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
  // This rule is alone in its group, yet it can be removed because the group has a sibling to
  // leave behind.
  EXPECT_TRUE(group->allChildRows().first()->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
  Settle();

  // Removing the group's one rule removes the group.
  group->allChildRows().first()->buttonforType(QueryEditorRow::ButtonTypeRemove)->click();
  // One request is enough although two rows go, the rule and then the emptied group.
  EXPECT_EQ(removing.count(), 1);
  EXPECT_EQ(apply.count(), 1);
  EXPECT_EQ(editor.rootRow()->allChildRows().size(), 1);
  EXPECT_EQ(editor.query().subQueries().size(), 1);
  EXPECT_FALSE(rule(0)->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
}

TEST_F(QueryEditorTest, AValueEditorGoesOnlyWhileItsRuleHasAnother) {
  start(QueryEditor::NestingModeCompound, TestDelegate::ListValue);
  Settle();
  MultiValueEdit* values = qobject_cast<MultiValueEdit*>(rule(0)->widgets().value(2));
  ASSERT_TRUE(values);
  QueryEditorRow* only = rule(0)->allChildRows().first();
  EXPECT_FALSE(only->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
  EXPECT_TRUE(only->buttonforType(QueryEditorRow::ButtonTypeAddComparison)->isEnabled());
  EXPECT_FALSE(only->buttonforType(QueryEditorRow::ButtonTypeAddCompound)->isEnabled());

  // On an editor row the button for a comparison adds another value to the same rule, not a new
  // rule.
  only->buttonforType(QueryEditorRow::ButtonTypeAddComparison)->click();
  ASSERT_EQ(values->editors().size(), 2);
  EXPECT_EQ(editor.ensureVisibleWidget(), values->editors()[1]);
  for (const QueryEditorRow* row : rule(0)->allChildRows())
    EXPECT_TRUE(row->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
  Settle();
  QPointer<QWidget> second(values->editors()[1]);
  rule(0)->allChildRows()[1]->buttonforType(QueryEditorRow::ButtonTypeRemove)->click();
  // The editor widget is already deleted when the click returns; no Settle() is needed.
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(values->editors().size(), 1);
  EXPECT_FALSE(rule(0)->allChildRows().first()->buttonforType(QueryEditorRow::ButtonTypeRemove)->isEnabled());
}

TEST_F(QueryEditorTest, MultiValueEditsTakeOneEditorPerValue) {
  start(QueryEditor::NestingModeCompound, TestDelegate::ListValue);
  MultiValueEdit* values = qobject_cast<MultiValueEdit*>(rule(0)->widgets().value(2));
  ASSERT_TRUE(values);
  EXPECT_EQ(values->objectName(), QStringLiteral("COMPARISON/p1.=.QString"));
  ASSERT_EQ(values->editors().size(), 1);
  QSignalSpy changed(values, &MultiValueEdit::valuesChanged);
  values->setValues({"x", "y", "z"});
  ASSERT_EQ(rule(0)->allChildRows().size(), 3);
  QStringList shown;
  for (QWidget* e : values->editors()) shown.append(qobject_cast<QLineEdit*>(e)->text());
  EXPECT_EQ(shown, (QStringList{"x", "y", "z"}));
  EXPECT_EQ(values->values(), (QVariantList{"x", "y", "z"}));
  // The edit offers its whole list as its user property, so code that reads widgets generically
  // gets all values at once.
  EXPECT_EQ(WidgetUtil::UserProperty(values), QVariant(QVariantList{"x", "y", "z"}));
  ASSERT_EQ(changed.count(), 1);

  values->setValues({});
  // An empty list is ignored: no signal, and the three values stay. An edit therefore keeps at
  // least one editor.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(values->values(), (QVariantList{"x", "y", "z"}));

  values->setValues({"only"});
  EXPECT_EQ(values->values(), QVariantList{"only"});
  EXPECT_EQ(rule(0)->allChildRows().size(), 1);

  // The edit takes its editor rows with it.
  QList<QPointer<QWidget>> editors;
  for (QWidget* e : values->editors()) editors.append(e);
  // Another property replaces the whole edit. The old editors go with it and the new edit brings
  // one row, so the count is 1 again.
  Pick(rule(0), 0, "p2");
  EXPECT_TRUE(editors.first().isNull());
  EXPECT_EQ(rule(0)->allChildRows().size(), 1);
}

TEST_F(QueryEditorTest, ManyChangesInOnePassLayOutOnce) {
  start();
  Settle();
  const int passes = editor.layoutPasses();
  ASSERT_GT(passes, 0);
  // Odd steps mark the layout dirty. Even ones switch the style: 0, 4 and 8 to the single box, 2
  // and 6 to two parts. All ten requests fall before the next event pass and end in one relayout.
  for (int i = 0; i < 10; ++i) {
    if (i % 2)
      editor.dirtyTheLayout();
    else
      editor.setLayoutStyle(i % 4 ? QueryEditor::LayoutStyleTwoPart : QueryEditor::LayoutStyleSingleBox);
  }
  Settle();
  EXPECT_EQ(editor.layoutPasses(), passes + 1);
}

TEST_F(QueryEditorTest, TheGridGivesEachWidgetAColumn) {
  start();
  editor.setQuery(All({Rule("p1", "a"), Rule("p2", "b")}));
  Settle();
  ASSERT_EQ(editor.layout(), editor.gridLayout());
  // The grid cell that holds w, itself or in a box.
  auto cell = [&](QWidget* w) {
    QGridLayout* grid = editor.gridLayout();
    int row = -1, column = -1, rows = 0, columns = 0;
    for (int index = 0; index < grid->count(); ++index) {
      QLayoutItem* item = grid->itemAt(index);
      if (item->widget() == w || (item->layout() && Holds(item->layout(), w))) {
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        break;
      }
    }
    return std::make_pair(row, column);
  };
  const QueryEditorRow* second = rule(1);
  // The root takes grid row 0 and the first rule row 1, so the second rule is in row 2, with its
  // widgets in columns 0 to 2 and its buttons in 4 to 6.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell(second->widgets()[i]), std::make_pair(2, i)) << i;
  for (int type = 0; type < 3; ++type)
    EXPECT_EQ(cell(second->buttonforType(B(type))), std::make_pair(2, 4 + type)) << type;
  EXPECT_EQ(editor.gridLayout()->columnStretch(2), 4);
  EXPECT_LE(second->widgets()[0]->maximumHeight(), QueryEditor::kGridRowHeight);
  EXPECT_FALSE(second->widgets()[0]->isHidden());

  // Starting at the second part hides position 0 in all rows, the root included, and shows the
  // rest.
  editor.setShowStartAtQueryPart(QueryEditor::QueryPartSecond);
  QLabel* extra = new QLabel("extra");
  editor.insertNonQueryRow({extra});
  editor.dirtyTheLayout();
  Settle();
  for (QueryEditorRow* row = editor.rootRow(); row; row = row->next()) {
    EXPECT_TRUE(row->widgets().first()->isHidden());
    for (int i = 1; i < row->widgets().size(); ++i) EXPECT_FALSE(row->widgets()[i]->isHidden());
  }
  // The query rows fill grid rows 0 to 2; the extra row comes in row 4 and starts at column 1.
  EXPECT_EQ(cell(extra), std::make_pair(4, 1));

  // The other styles keep the same widgets in boxes.
  editor.setShowStartAtQueryPart(QueryEditor::QueryPartFirst);
  editor.setLayoutStyle(QueryEditor::LayoutStyleSingleBox);
  Settle();
  EXPECT_EQ(editor.gridLayout()->columnStretch(1), 3);
  // The three widgets share one box in column 0, so the lookup finds them through Holds(). Boxes
  // are layouts and not widgets, so the editor remains the parent.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell(second->widgets()[i]), std::make_pair(2, 0)) << i;
  EXPECT_EQ(cell(second->buttonforType(QueryEditorRow::ButtonTypeRemove)), std::make_pair(2, 2));
  EXPECT_EQ(second->widgets()[2]->parentWidget(), &editor);
  EXPECT_FALSE(second->widgets()[0]->isHidden());

  editor.setLayoutStyle(QueryEditor::LayoutStyleTwoPart);
  Settle();
  // In this style the property and comparison side is in column 0 and the value in column 1.
  EXPECT_EQ(cell(second->widgets()[1]), std::make_pair(2, 0));
  EXPECT_EQ(cell(second->widgets()[2]), std::make_pair(2, 1));
  QLabel* match = nullptr;
  for (QLabel* label : editor.findChildren<QLabel*>())
    if (label->text() == QLatin1String("Match")) match = label;
  ASSERT_TRUE(match);
  // The label stands in the same cell as the root's and/or key edit.
  EXPECT_EQ(cell(match), cell(editor.rootRow()->widgets().first()));
  // Each relayout makes its own label and drops the last one.
  QPointer<QLabel> old(match);
  editor.dirtyTheLayout();
  Settle();
  EXPECT_TRUE(old.isNull());
}

TEST_F(QueryEditorTest, AnUnknownLayoutStyleLaysOutAsTheGrid) {
  start();
  Settle();
  QxTest::CapturedWarnings warnings;
  editor.setLayoutStyle(QueryEditor::LayoutStyle(7));
  Settle();
  // The unknown value is reported once and the layout still runs; the first button in column 4
  // matches the grid style.
  EXPECT_EQ(warnings.messages(), QStringList{"No QueryEditor::LayoutStyle with the value 7"});
  int row, column, rows, columns;
  editor.gridLayout()->getItemPosition(editor.gridLayout()->indexOf(rule(0)->buttonforType(B(0))), &row, &column,
                                       &rows, &columns);
  EXPECT_EQ(column, 4);
}

TEST_F(QueryEditorTest, NonQueryRowsGoWithTheNextQuery) {
  start();
  QPointer<QLabel> early(new QLabel("early"));
  editor.insertNonQueryRow({early});
  editor.setQuery(All({Rule("p2", "b")}));
  EXPECT_TRUE(editor.nonQueryRows().isEmpty());
  Settle();
  // The label was dropped from the list before a layout gave it a parent, so the editor did not
  // delete it and the test has to.
  EXPECT_FALSE(early.isNull());
  delete early;

  QPointer<QLabel> late(new QLabel("late"));
  editor.insertNonQueryRow({late});
  editor.dirtyTheLayout();
  Settle();
  // The layout has made the editor the label's parent. From now on the editor disposes of it,
  // though not in setQuery() itself but in the relayout that follows.
  EXPECT_EQ(late->parentWidget(), &editor);
  editor.setQuery(All({Rule("p3", "c")}));
  EXPECT_TRUE(editor.nonQueryRows().isEmpty());
  EXPECT_FALSE(late.isNull());
  Settle();
  EXPECT_TRUE(late.isNull());
}

class QueryEditorPrefsTest : public GuiTest::PrefsTest {};

TEST_F(QueryEditorPrefsTest, RulesRememberTheirComboValues) {
  const QString scope = QStringLiteral("0123Clients");
  QueryEditor editor;
  TestDelegate* delegate = new TestDelegate;
  delegate->kind = TestDelegate::ComboValue;
  delegate->comboItems = QStringList{"x", QueryEditor::CurrentUserText(), "y"};
  editor.setDelegate(delegate);
  // An empty name for the list stores nothing, so the settings file is not even created by the
  // flush.
  editor.saveEditorValuesToPrefs(scope, QString());
  Prefs::Flush();
  EXPECT_FALSE(QFile::exists(file("0123Clients/WorkspaceSettings.xml")));

  editor.saveEditorValuesToPrefs(scope, QStringLiteral("STREAM"));
  const Prefs::Path key = Prefs::WS(scope, "%:SpecLists/%1/FilterEditorValues/p1", QStringLiteral("STREAM"));
  // The entry for the current user is left out of the stored values: x, current user, y becomes x,
  // y.
  EXPECT_EQ(Prefs::Variant(key, QStringList()).toStringList(), (QStringList{"x", "y"}));
  Prefs::Flush();
  ASSERT_TRUE(QFile::exists(file("0123Clients/WorkspaceSettings.xml")));
  // Read through a separate settings object, so the values come from the flushed file.
  QXVSettings stored(QStringLiteral("WorkspaceSettings.xml"), QStringLiteral("WorkspaceSettings"), scope);
  EXPECT_EQ(stored.value(QStringLiteral("SpecLists"), QStringLiteral("STREAM/FilterEditorValues/p1"), QVariant(), false)
                .toStringList(),
            (QStringList{"x", "y"}));

  // A combo holds no more than its maximum count.
  delegate->comboMaxCount = 2;
  // The limit of 2 reaches only combos made from now on. The rule for p1 keeps its three entries
  // and stores x, y again. The new rule gets p2 with x and the current user's entry, of which x
  // alone is stored.
  editor.addRow(Query::TypeComparison, editor.rootRow()->allChildRows().first());
  editor.saveEditorValuesToPrefs(scope, QStringLiteral("STREAM"));
  EXPECT_EQ(Prefs::Variant(key, QStringList()).toStringList(), (QStringList{"x", "y"}));
  const Prefs::Path second = Prefs::WS(scope, "%:SpecLists/%1/FilterEditorValues/p2", QStringLiteral("STREAM"));
  EXPECT_EQ(Prefs::Variant(second, QStringList()).toStringList(), QStringList{"x"});
}

TEST_F(QueryEditorTest, OnScreenTwoRulesInAGroup) {
  start();
  editor.setQuery(All({Rule("p1", "first"), Rule("p2", "second")}));
  editor.resize(640, 120);
  editor.show();
  // Positions and visibility mean something only once the window is on the screen, and the
  // relayout must have run as well.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  Settle();
  EXPECT_FALSE(GuiTest::SaveGrab(&editor).isEmpty());

  int rows = 0;
  for (QueryEditorRow* row = editor.rootRow(); row; row = row->next()) {
    ++rows;
    EXPECT_TRUE(row->isVisible());
  }
  // The root and two rules; plain line values add no rows of their own to the walk.
  EXPECT_EQ(rows, 3);
  for (int i = 0; i < 2; ++i) {
    QAbstractButton* remove = rule(i)->buttonforType(QueryEditorRow::ButtonTypeRemove);
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_TRUE(remove->isEnabled());
  }
  for (int type = 0; type < 3; ++type) EXPECT_FALSE(editor.rootRow()->buttonforType(B(type)));
  QWidget* comparison = rule(0)->widgets()[1];
  QLineEdit* value = ValueEdit(rule(0));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->text(), QStringLiteral("first"));
  // The value editor begins at or beyond the right edge of the comparison, and equal vertical
  // centers put both on one line.
  EXPECT_GE(value->geometry().left(), comparison->geometry().right());
  EXPECT_EQ(value->geometry().center().y(), comparison->geometry().center().y());
  // The second rule lies below the first.
  EXPECT_GT(ValueEdit(rule(1))->geometry().top(), value->geometry().top());
}

}  // namespace
