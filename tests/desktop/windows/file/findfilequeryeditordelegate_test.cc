/*
 * Checks the grammar, the words and the queries that the file finder's delegate supplies to a
 * query editor. A sentence is a path of keys: allowedSentenceKeys tells what may follow a path,
 * and displayableValue turns the path into a word or a value editor. Finished paths and their
 * displayed values become a Query, and the summary functions lead from a Query or a value back to
 * readable words. The calls pass a null editor, so the results checked here follow from the
 * arguments alone.
 */
#include "desktop/windows/file/findfilequeryeditordelegate.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QWidget>

#include "desktop/widgets/uiclearabledateedit.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using QL = QStringList;

// Each test gets a new fixture and so a new delegate; no state passes from one test to another.
struct FindFileDelegateTest : ::testing::Test {
  FindFileQueryEditorDelegate d{nullptr};
};

TEST_F(FindFileDelegateTest, OffersTheFileFinderGrammar) {
  const QL comparisons{"=", "<", "<=", ">", ">=", "<=>"};
  // The path holds the keys chosen so far and keys lists what may come next, in order. For a date
  // the steps are "Name" or another property, then a comparison such as "<", then "QDate", which
  // names the kind of value editor. An empty list ends the sentence or offers no way on.
  const struct {
    Query::Type type;
    QL path;
    QL keys;
  } cases[] = {
      {Query::TypeComparison, {}, {"Name"}},
      {Query::TypeCompound, {}, {"or"}},
      {Query::TypeCompound, {"or"}, {"matches"}},
      {Query::TypeComparison, {"Name"}, {"contains", "=", "beginsWith", "endsWith"}},
      {Query::TypeComparison, {"Date"}, comparisons},
      {Query::TypeComparison, {"Change"}, comparisons},
      {Query::TypeComparison, {"Status"}, {}},
      {Query::TypeComparison, {"Date", "<=>"}, {"BetweenDatesEdit"}},
      {Query::TypeComparison, {"Change", "<=>"}, {"BetweenDatesEdit"}},
      {Query::TypeComparison, {"Date", "<"}, {"QDate"}},
      {Query::TypeComparison, {"Change", "<"}, {"QString"}},
      {Query::TypeComparison, {"Name", "!isEmpty"}, {}},
      {Query::TypeComparison, {"Name", "isEmpty"}, {}},
      {Query::TypeComparison, {"Status", "="}, {}},
      {Query::TypeComparison, {"Status", "checkedOutBy"}, {"QString"}},
      {Query::TypeCompound, {"or", "matches"}, {}},
      {Query::TypeComparison, {"Name", "=", "QString"}, {}},
  };
  // The type matters as well as the path: an empty path leads to "Name" in a comparison but to
  // "or" in a compound.
  for (const auto& c : cases)
    EXPECT_EQ(d.allowedSentenceKeys(nullptr, c.type, c.path), c.keys) << c.path.join(".").toStdString();
}

TEST_F(FindFileDelegateTest, ShowsWordsAndValueEditors) {
  const struct {
    Query::Type type;
    QL path;
    const char* shown;
  } words[] = {
      {Query::TypeComparison, {"Date"}, "Submitted"},
      {Query::TypeComparison, {"Change"}, "Change"},
      {Query::TypeComparison, {"Name", "!isEmpty"}, "is not empty"},
      {Query::TypeComparison, {"Name", "isEmpty"}, "is empty"},
      {Query::TypeComparison, {"Date", "<=>"}, "is between"},
      {Query::TypeCompound, {"or", "matches"}, "of the following conditions:"},
  };
  for (const auto& c : words)
    EXPECT_EQ(d.displayableValue(nullptr, c.type, c.path).toString(), QString(c.shown))
        << c.path.join(".").toStdString();
  // With no key there is nothing to show, and the result is an invalid variant, not an empty
  // string.
  EXPECT_FALSE(d.displayableValue(nullptr, Query::TypeComparison, {}).isValid());

  // A path that ends in a value type yields a widget inside the variant. It has no parent, so the
  // caller owns it and must delete it or give it one.
  const QVariant date = d.displayableValue(nullptr, Query::TypeComparison, {"Date", "<", "QDate"});
  QWidget* dateEditor = date.value<QWidget*>();
  EXPECT_NE(qobject_cast<UIClearableDateEdit*>(dateEditor), nullptr);
  // The EXPECT above does not stop the test, so a null pointer must be kept from the dereference;
  // deleting null is harmless.
  if (dateEditor) {
    EXPECT_EQ(dateEditor->parent(), nullptr);
  }
  delete dateEditor;

  const QVariant user = d.displayableValue(nullptr, Query::TypeComparison, {"Status", "checkedOutBy", "QString"});
  QWidget* picker = user.value<QWidget*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->parent(), nullptr);
  delete picker;
}

// The status key decides both value and sense: "!checkedOut" becomes an equality with "CheckedOut"
// whose result is negated, so there is no separate "not equal" comparison.
TEST_F(FindFileDelegateTest, BuildsStatusQueries) {
  const Query out = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison,
                                                           {"Status", "!checkedOut"}, {});
  EXPECT_EQ(out.type(), Query::TypeComparison);
  EXPECT_EQ(out.propertyName(), QString("Status"));
  EXPECT_TRUE(out.negatesResult());
  EXPECT_EQ(out.comparison(), Query::ComparisonTypeEqualTo);
  EXPECT_EQ(out.rightExpression().value().toString(), QString("CheckedOut"));

  // The key "checkedOutBy" takes its value from the displayed values, which run parallel to the
  // path: the third entry, "ann", belongs to "QString".
  const Query by = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison,
                                                          {"Status", "checkedOutBy", "QString"},
                                                          {QString("Status"), QString("checkedOutBy"), QString("ann")});
  EXPECT_FALSE(by.negatesResult());
  EXPECT_EQ(by.comparison(), Query::ComparisonTypeEqualTo);
  EXPECT_EQ(by.rightExpression().value().toString(), QString("ann"));

  const Query empty = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Status", "isEmpty"}, {});
  EXPECT_EQ(empty.rightExpression().value().toString(), QString(""));
  EXPECT_FALSE(empty.rightExpression().allowEmpty());

  // Capturing starts here so that the count of two below covers just the next two calls.
  QxTest::CapturedWarnings warnings;
  EXPECT_TRUE(d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {}, {}).isNull());
  // Three keys with no displayed values still give a Query, but its right side is null and a
  // warning reports the count of 0.
  const Query shortValues = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison,
                                                                   {"Status", "checkedOutBy", "QString"}, {});
  EXPECT_TRUE(shortValues.rightExpression().isNull());
  const QL messages = warnings.messages();
  // Asserted, because the next lines index the list.
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[0].contains("sentenceKeyPath is empty. Returning NULL Query."));
  EXPECT_TRUE(messages[1].contains("received short list of displayableValues: (count = 0)"));
}

TEST_F(FindFileDelegateTest, NameSentencesAreTheCommonDelegates) {
  const Query q = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Name", "contains", "QString"},
                                                         {QString("Name"), QString("contains"), QString("foo")});
  EXPECT_EQ(q.propertyName(), QString("Name"));
  EXPECT_EQ(q.comparison(), Query::ComparisonTypeContains);
  EXPECT_EQ(q.rightExpression().value().toString(), QString("foo"));
}

// A comma range is joined with "and", and a leading "is" is dropped, while the one inside "this is
// a" stays. A date with a time keeps just its day, without padding zeros: 7 March 2012, 10:00
// gives "2012/3/7".
TEST_F(FindFileDelegateTest, SummaryWordsOfValues) {
  const Query q;
  const struct {
    QVariant value;
    const char* word;
  } cases[] = {
      {QString("2012/1/1,2012/2/1"), "2012/1/1 and 2012/2/1"},
      {QString("is empty"), "empty"},
      {QString("this is a"), "this is a"},
      {QDateTime(QDate(2012, 3, 7), QTime(10, 0)), "2012/3/7"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.summaryWordForDisplayableValue(c.value, q, {}), QString(c.word));

  UIClearableDateEdit edit;
  edit.setSpecDate(QDate(2011, 12, 31));
  // An editor widget is summarised by the date it holds. It stays on this test's stack, so the
  // variant carries a borrowed pointer.
  EXPECT_EQ(d.summaryWordForDisplayableValue(QVariant::fromValue<QWidget*>(&edit), q, {}), QString("2011/12/31"));
}

// The comparison comes back HTML-escaped, so "<" reads "&lt;". The property word also differs from
// the editor's: "Changelist" here, "Change" from displayableValue.
TEST_F(FindFileDelegateTest, ChangelistSummariesEscapeTheirComparison) {
  const auto words = [&](Query::ComparisonType c) {
    return d.getSummaryTextForQuery(Query::ComparisonQuery("Change", c, QVariant(QString("15"))), nullptr, nullptr, {});
  };
  const QL less = words(Query::ComparisonTypeLessThan);
  ASSERT_GE(less.size(), 3);
  EXPECT_EQ(less[0], QString("Changelist"));
  EXPECT_EQ(less[1], QString("&lt;"));
  // value(1) returns an empty string when the list is too short, so a missing word fails the
  // comparison without an index out of range.
  EXPECT_EQ(words(Query::ComparisonTypeLessThanOrEqualTo).value(1), QString("&lt;="));
  const QL equal = words(Query::ComparisonTypeEqualTo);
  ASSERT_GE(equal.size(), 3);
  EXPECT_EQ(equal[0], QString("Changelist"));
  // The expected word is asked of the base delegate, so this holds whatever wording that uses for
  // "=".
  EXPECT_EQ(equal[1], QueryEditorDelegate::StandardDisplayableValue("=", QMetaType::QString).toString());
  EXPECT_EQ(equal[2], QString("15"));

  const QL date = d.getSummaryTextForQuery(
      Query::ComparisonQuery("Date", Query::ComparisonTypeGreaterThan, QVariant(QString("2012/1/1"))), nullptr, nullptr,
      {});
  EXPECT_EQ(date.value(0), QString("Submitted"));
  // A PATH row is summarised by its value alone, with neither property nor comparison.
  const QL path = d.getSummaryTextForQuery(
      Query::ComparisonQuery("PATH", Query::ComparisonTypeEqualTo, QVariant(QString("//depot/..."))), nullptr, nullptr,
      {});
  EXPECT_EQ(path, QL{"//depot/..."});
}

}  // namespace
