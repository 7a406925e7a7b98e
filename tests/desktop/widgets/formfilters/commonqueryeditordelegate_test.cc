/*
 * Turns filter queries into sentences, meaning a list of keys with a list of display values beside
 * it, then rebuilds queries from them and compares the two ends. Operand values can be live
 * widgets, so a test reads them back through the delegate first and deletes them afterwards. The
 * later tests put the same kinds of query through the summary text, a whole QueryEditor, and the
 * static conversions between expressions and widgets.
 */
#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "desktop/core/util/queryexpression.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditorrow.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/formfilters/testutil_formfilters.h"

namespace {

using namespace FormFiltersTest;

// Negation is a flag on the query, not a comparison type of its own. In a sentence it shows up as
// a "!" before the operator key, as in "!isEmpty".
Query Compare(const char* field, Query::ComparisonType c, const QueryExpression& right, bool negated = false) {
  Query q = Query::ComparisonQuery(QLatin1String(field), c, right);
  q.setNegatesResult(negated);
  return q;
}

// Holds the same empty string as Text("") and differs only in the last argument. That false,
// meaning the value may not be empty, is what makes a comparison read "isEmpty" instead of "="
// with an empty operand.
QueryExpression Empty() { return QueryExpression(QueryExpression::TypeConstantValue, QString(QLatin1String("")), false); }
QueryExpression Text(const char* s) { return QueryExpression(QueryExpression::TypeConstantValue, QLatin1String(s), true); }
// The name is given without its "$". The sign belongs to the displayed text only.
QueryExpression Variable(const char* s) { return QueryExpression(QueryExpression::TypeVariableName, QLatin1String(s), true); }

struct SentenceTest : ::testing::Test {
  FormDescQueryEditorDelegate d{Obj::LABEL, LabelForm()};
  Query roundTrip(const Query& q) {
    Sentence s = SentenceOf(d, q);
    const Query back = d.queryForSentenceKeysAndDisplayValues(nullptr, q.type(), s.keys, s.values);
    // The operand is read out of these widgets while the query is rebuilt, so they can go only
    // after that call.
    DeleteWidgets(s.values);
    return back;
  }
};

TEST_F(SentenceTest, ACompoundIsItsKeyAlone) {
  Sentence s = SentenceOf(d, Query::CompoundQuery(Query::CompoundTypeAnd, {}));
  EXPECT_EQ(s.keys, QStringList{"and"});
  EXPECT_TRUE(s.values.isEmpty());
  const Query back = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeCompound, s.keys, s.values);
  EXPECT_EQ(back.type(), Query::TypeCompound);
  EXPECT_EQ(back.compoundType(), Query::CompoundTypeAnd);
  // With no keys there is not even a field to compare, and the result is a null query.
  EXPECT_TRUE(d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {}, {}).isNull());
}

TEST_F(SentenceTest, AnEmptyValueThatMayNotBeEmptyReadsIsEmptyExceptOnAnyField) {
  // Only the first two rows take the short two-key form. "*" and "Label" keep "=" with a "QString"
  // operand although their value is the same Empty(), and Text("") on Owner keeps it because that
  // value is allowed to be empty.
  const struct {
    const char* name;
    Query query;
    QStringList keys;
  } cases[] = {
      {"empty", Compare("Owner", Query::ComparisonTypeEqualTo, Empty()), {"Owner", "isEmpty"}},
      {"negated", Compare("Owner", Query::ComparisonTypeEqualTo, Empty(), true), {"Owner", "!isEmpty"}},
      {"any field", Compare("*", Query::ComparisonTypeEqualTo, Empty()), {"*", "=", "QString"}},
      {"allows empty", Compare("Owner", Query::ComparisonTypeEqualTo, Text("")), {"Owner", "=", "QString"}},
      {"required field", Compare("Label", Query::ComparisonTypeEqualTo, Empty()), {"Label", "=", "QString"}},
  };
  for (const auto& c : cases) {
    Sentence s = SentenceOf(d, c.query);
    EXPECT_EQ(s.keys, c.keys) << c.name;
    // Values run parallel to keys: two for "Owner", "isEmpty" and three for "Owner", "=",
    // "QString".
    EXPECT_EQ(s.values.size(), c.keys.size()) << c.name;
    DeleteWidgets(s.values);
  }
  // The "isEmpty" form carries no operand, so the way back has to restore the empty value and its
  // may-not-be-empty flag from the key alone. If the flag were lost, the second sentence would
  // read "=" with three keys instead of two.
  for (bool negated : {false, true}) {
    const Query q = Compare("Owner", Query::ComparisonTypeEqualTo, Empty(), negated);
    EXPECT_EQ(roundTrip(q), q) << negated;
    EXPECT_EQ(SentenceOf(d, roundTrip(q)).keys, SentenceOf(d, q).keys) << negated;
  }
}

TEST_F(SentenceTest, AVariableShowsWithItsSignAndComesBackAsAVariable) {
  const Query q = Compare("Owner", Query::ComparisonTypeEqualTo, Variable("QXUSER"));
  Sentence s = SentenceOf(d, q);
  // Field, operator and operand. The assertion stops the test before index 2 is read from a
  // shorter list.
  ASSERT_EQ(s.values.size(), 3);
  EXPECT_EQ(WidgetUtil::UserProperty(s.values[2].value<QWidget*>()).toString(), QStringLiteral("$QXUSER"));
  const Query back = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, s.keys, s.values);
  EXPECT_EQ(back.rightExpression().type(), QueryExpression::TypeVariableName);
  EXPECT_EQ(back.rightExpression().value().toString(), QStringLiteral("QXUSER"));
  EXPECT_EQ(back, q);
  DeleteWidgets(s.values);
}

TEST_F(SentenceTest, ShortSentencesWarnAndGiveWhatWasBuilt) {
  // Each of the three calls below adds one warning, and the messages are matched by position, so
  // the order of the calls matters.
  QxTest::CapturedWarnings warnings;
  const Query one = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Owner"}, {});
  EXPECT_EQ(one.propertyName(), QStringLiteral("Owner"));
  const Query two = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Owner", "!contains"}, {});
  // The "!" is split off into the negation flag and the rest, "contains", selects the comparison.
  EXPECT_TRUE(two.negatesResult());
  EXPECT_EQ(two.comparison(), Query::ComparisonTypeContains);
  // Here the keys are complete but there are two values for three keys. The field and operator are
  // still applied, and the warning reports the number of values, 2, instead of the keys.
  const Query values =
      d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Owner", "=", "QString"}, {"a", "b"});
  EXPECT_EQ(values.comparison(), Query::ComparisonTypeEqualTo);
  const QStringList m = warnings.messages();
  ASSERT_EQ(m.size(), 3) << qPrintable(m.join("\n"));
  EXPECT_TRUE(m[0].endsWith(QLatin1String(" - received short sentence: Owner"))) << qPrintable(m[0]);
  EXPECT_TRUE(m[0].contains(QLatin1String("commonqueryeditordelegate.cc:")));
  EXPECT_TRUE(m[1].endsWith(QLatin1String(" - received short sentence: Owner.!contains"))) << qPrintable(m[1]);
  EXPECT_TRUE(m[2].endsWith(QLatin1String(" - received short list of displayableValues: (count = 2)")));
}

TEST_F(SentenceTest, TheSummaryReadsTheSentenceAndMarksTheIdentifiersCase) {
  const QHash<QString, QVariant> vars{{QStringLiteral("QXUSER"), QStringLiteral("alice")}};
  Query named = Compare("Label", Query::ComparisonTypeContains, Text("rel"));
  // Case sensitivity on the identifier field is what appends "and" and the "Match case" phrase
  // after the three words of the sentence.
  named.setCaseSensitivity(Qt::CaseSensitive);
  QSet<int> property, value;
  const QStringList words = d.getSummaryTextForQuery(named, &property, &value, vars);
  ASSERT_GE(words.size(), 5) << qPrintable(words.join("|"));
  EXPECT_EQ(words.mid(1, 2), (QStringList{"contains", "rel"}));
  EXPECT_EQ(words[3], QStringLiteral("and"));
  EXPECT_EQ(words[4], QStringLiteral("Match case for %1 name").arg(words[0]));
  // The sets receive positions in the word list: 0 for the field's word and 2 for the value, here
  // "rel".
  EXPECT_EQ(property, QSet<int>{0});
  EXPECT_EQ(value, QSet<int>{2});

  // The variable is looked up in vars, so QXUSER reads "alice" with no sign. Both position sets
  // may be null, and mid(1) skips the field's word.
  EXPECT_EQ(d.getSummaryTextForQuery(Compare("Owner", Query::ComparisonTypeEqualTo, Variable("QXUSER")), nullptr,
                                     nullptr, vars)
                .mid(1),
            (QStringList{"is", "alice"}));
  EXPECT_EQ(d.getSummaryTextForQuery(Compare("Owner", Query::ComparisonTypeEqualTo, Empty()), nullptr, nullptr, vars)
                .mid(1),
            (QStringList{"is", "empty"}));
  // Each of these gives no words at all. vars has an entry for QXUSER only, none for QXPATH.
  const struct {
    const char* name;
    Query query;
  } empty[] = {
      {"negated is empty", Compare("Owner", Query::ComparisonTypeEqualTo, Empty(), true)},
      {"empty word", Compare("Owner", Query::ComparisonTypeEqualTo, Text(""))},
      {"path variable", Compare("Description", Query::ComparisonTypeContains, Variable("QXPATH"))},
      {"no field", Compare("Nothing", Query::ComparisonTypeEqualTo, Text("a"))},
  };
  QxTest::CapturedWarnings warnings;
  for (const auto& c : empty) {
    // Cleared for each case so that positions left by the one before cannot satisfy the checks.
    // The sets are filled with 0 and 2 even when the summary is empty, so a caller must check the
    // list before using them as indexes.
    property.clear();
    value.clear();
    EXPECT_TRUE(d.getSummaryTextForQuery(c.query, &property, &value, vars).isEmpty()) << c.name;
    EXPECT_EQ(property, QSet<int>{0}) << c.name;
    EXPECT_EQ(value, QSet<int>{2}) << c.name;
  }
}

TEST_F(SentenceTest, ANameOfATopLevelRowIsOfferedOnceWhileOneInsideAGroupStaysOffered) {
  QueryEditor editor;
  editor.setNestingMode(QueryEditor::NestingModeCompound);
  editor.setDelegate(new FormDescQueryEditorDelegate(Obj::LABEL, LabelForm()));
  // Owner sits directly under the And, while Description sits one level down inside the Or group.
  editor.setQuery(Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Compare("Owner", Query::ComparisonTypeEqualTo, Text("bob")),
       Query::CompoundQuery(Query::CompoundTypeOr, {Compare("Description", Query::ComparisonTypeContains, Text("x"))})}));
  auto* delegate = static_cast<FormDescQueryEditorDelegate*>(editor.delegate());
  const QStringList names = delegate->filteredPropertyNames(&editor, delegate->propertyNames());
  EXPECT_FALSE(names.contains(QStringLiteral("Owner"))) << qPrintable(names.join("|"));
  EXPECT_TRUE(names.contains(QStringLiteral("Description")));
  // With the restriction off, names already used in rows are offered again and the list comes back
  // unchanged. It is still off for the null editor below, where the order "B", "A" is kept.
  delegate->setAllowsOneUniquePropertyNamePerLevel(false);
  EXPECT_EQ(delegate->filteredPropertyNames(&editor, delegate->propertyNames()), delegate->propertyNames());
  EXPECT_EQ(delegate->filteredPropertyNames(nullptr, {"B", "A"}), (QStringList{"B", "A"}));
}

// Filters go into the editor's rows and come back out as they went in.
TEST(SentenceEditorTest, VariablesPathListsAndAlternativesRoundTripThroughTheEditorsRows) {
  // One editor serves all cases, so each setQuery must fully replace the rows of the case before
  // it.
  QueryEditor editor;
  editor.setDelegate(new FormDescQueryEditorDelegate(
      Obj::CHANGE, Form("Change;code:201;rq;;Client;code:203;;User;code:204;;Files;code:210;type:llist;;")));
  // Both paths form a single aggregate operand of one comparison, not two comparisons.
  const Query files = Query::ComparisonQuery(
      "Files", Query::ComparisonTypeMatchesFileSyntax,
      QueryExpression::AggregateWithValues({QStringLiteral("//depot/a/..."), QStringLiteral("//depot/b/...")},
                                           QueryExpression::TypeConstantValue));
  const struct {
    const char* name;
    Query query;
  } cases[] = {
      {"variables", Query::CompoundQuery(Query::CompoundTypeAnd,
                                         {Compare("User", Query::ComparisonTypeEqualTo, Variable("QXUSER")),
                                          Compare("Client", Query::ComparisonTypeEqualTo, Variable("QXCLIENT"))})},
      {"path list", Query::CompoundQuery(Query::CompoundTypeAnd, {files})},
      {"or of values", Query::CompoundQuery(Query::CompoundTypeOr,
                                            {Compare("Client", Query::ComparisonTypeContains, Text("ws")),
                                             Compare("User", Query::ComparisonTypeEqualTo, Empty(), true)})},
  };
  for (const auto& c : cases) {
    editor.setQuery(c.query);
    EXPECT_EQ(editor.query(), c.query) << c.name << ": " << qPrintable(editor.query().description());
  }
}

TEST(ExpressionsTest, ListsBecomeAggregatesAndWidgetsTheirValues) {
  QLineEdit edit(QStringLiteral("$QXCLIENT"));
  // The list mixes a widget with a plain string. The widget contributes its text, whose "$" makes
  // it a variable named QXCLIENT, and the string without a sign becomes a constant. The line edit
  // lives on the stack and must not end up among the deleted widgets.
  const QueryExpression e = CommonQueryEditorDelegate::ExpressionForDisplayableValue(
      QVariantList{QVariant::fromValue(static_cast<QWidget*>(&edit)), QStringLiteral("//depot/...")});
  ASSERT_EQ(e.type(), QueryExpression::TypeAggregate);
  const QueryExpressionList parts = e.value<QueryExpressionList>();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0], QueryExpression(QueryExpression::TypeVariableName, QStringLiteral("QXCLIENT"), true));
  EXPECT_EQ(parts[1], QueryExpression(QueryExpression::TypeConstantValue, QStringLiteral("//depot/..."), true));
  // The way back yields one widget per part in the same order, with the "$" restored. These are
  // new widgets, which the test deletes itself.
  const QVariant editors = CommonQueryEditorDelegate::EditorForExpression(e);
  const QVariantList list = editors.toList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(WidgetUtil::UserProperty(list[0].value<QWidget*>()).toString(), QStringLiteral("$QXCLIENT"));
  EXPECT_EQ(WidgetUtil::UserProperty(list[1].value<QWidget*>()).toString(), QStringLiteral("//depot/..."));
  DeleteWidgets(list);
}

}  // namespace
