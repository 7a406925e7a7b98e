/*
 * Checks the fixed vocabulary a query row is built from, the editors made for its values, and the
 * queries a delegate proposes by default. A sentence key path such as {"p1", "=", "QString"} runs
 * through the tests: its third element gives the value type, the type selects the editor, and the
 * editor's value completes a comparison. The static functions are called without a delegate, while
 * the plain base class shows the fallbacks and TestDelegate shows a delegate that can fill in a
 * whole row. Warnings are captured wherever a failed lookup is expected to report itself.
 */
#include "desktop/widgets/queryeditordelegate.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/widgets/queryeditor.h"

#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testdelegate.h"

namespace {

using D = QueryEditorDelegate;

// The wording depends on the key and the value type together. A leading "!" selects a phrase of
// its own where one exists: "!<" reads "is on or after" for a date but "is greater than or equal
// to" for a string, and "!or" becomes "None".
TEST(QueryEditorDelegateTest, StandardWordsOfKeysForValueTypes) {
  const struct {
    const char* key;
    int type;
    const char* words;
  } cases[] = {
      {"!<", QMetaType::QDate, "is on or after"},
      {"!<", QMetaType::QString, "is greater than or equal to"},
      {"<=>", QMetaType::QDate, "between"},
      {"!<=>", QMetaType::QString, "between"},
      {"!or", QMetaType::QString, "None"},
      {"or", QMetaType::QString, "Any"},
      {"!and", QMetaType::QString, "Any do not"},
      {"and", 0, "All"},
      {"=", QMetaType::QTime, "is at"},
      {"!=", QMetaType::QDateTime, "is not at"},
      {"!=", QMetaType::QDate, "is not on"},
      {"<=", QMetaType::QDate, "is on or before"},
      {"!>", QMetaType::QTime, "is before or at"},
      {"=", QMetaType::QString, "is"},
      {"!=", QMetaType::QString, "is not"},
      {"beginsWith", QMetaType::QDate, "starts with"},
      {"!endsWith", QMetaType::QString, "does not end with"},
      {"!contains", QMetaType::QString, "does not contain"},
      {"!matches", QMetaType::QString, "does not match"},
  };
  for (const auto& c : cases) {
    const QVariant words = D::StandardDisplayableValue(QLatin1String(c.key), c.type);
    // A missing translation is a null variant, so the type is checked before the text.
    EXPECT_EQ(words.userType(), int(QMetaType::QString)) << c.key;
    EXPECT_EQ(words.toString(), QLatin1String(c.words)) << c.key << " " << c.type;
  }

  // An unknown key gives a null variant and a warning. Only the two ends of the message are
  // compared, the source path in front and the text behind, so whatever stands between them may
  // change.
  QxTest::CapturedWarnings warnings;
  EXPECT_TRUE(D::StandardDisplayableValue(QStringLiteral("p1"), QMetaType::QString).isNull());
  ASSERT_FALSE(warnings.messages().isEmpty());
  EXPECT_TRUE(warnings.messages().last().endsWith(
      QStringLiteral(" - No standard translation for sentence key 'p1'. Returning null QVariant.")))
      << warnings.messages().last().toStdString();
  EXPECT_TRUE(warnings.messages().last().startsWith(QStringLiteral("desktop/widgets/queryeditordelegate.cc:")));
}

TEST(QueryEditorDelegateTest, TheVocabulary) {
  // There are ten comparisons, indexed 0 to 9, so 10 is the first index past the end and gives a
  // null key, as a negative index does.
  EXPECT_TRUE(D::SentenceKeyForComparison(10).isNull());
  EXPECT_TRUE(D::SentenceKeyForComparison(-1).isNull());
  EXPECT_EQ(D::SentenceKeyForComparison(8), QStringLiteral("contains"));
  EXPECT_EQ(D::ComparisonKeys().size(), 10);
  // Going from index to key and back must return the same index, which also fails if two
  // comparisons ever share a key.
  for (int i = 0; i < D::ComparisonKeys().size(); ++i) EXPECT_EQ(D::ComparisonForKey(D::ComparisonKeys()[i]), i);
  {
    // Keys match with their exact case, and each failed lookup adds one warning. A null string is
    // printed as 'NULL', which keeps it recognisable in the message.
    QxTest::CapturedWarnings warnings;
    EXPECT_EQ(D::ComparisonForKey(QStringLiteral("Contains")), -1);
    EXPECT_EQ(D::ComparisonForKey(QString()), -1);
    ASSERT_EQ(warnings.messages().size(), 2);
    EXPECT_TRUE(warnings.messages()[0].endsWith(QStringLiteral(" - Unknown comparisonKey 'Contains'")));
    EXPECT_TRUE(warnings.messages()[1].endsWith(QStringLiteral(" - Unknown comparisonKey 'NULL'")));
  }
  EXPECT_EQ(D::SentenceKeyForCompoundType(0), QStringLiteral("and"));
  EXPECT_EQ(D::SentenceKeyForCompoundType(1), QStringLiteral("or"));
  EXPECT_TRUE(D::SentenceKeyForCompoundType(2).isNull());
  // The reverse lookup is case-sensitive too: "or" gives 1, while "And" gives -1 although "and" is
  // a key.
  EXPECT_EQ(D::CompoundTypeForSentenceKey(QStringLiteral("or")), 1);
  EXPECT_EQ(D::CompoundTypeForSentenceKey(QStringLiteral("And")), -1);
  EXPECT_EQ(D::NotSentenceKeyPrefix(), QStringLiteral("!"));
  EXPECT_EQ(D::SeparatorSentenceKey(), QStringLiteral("---"));

  QueryEditorDelegate base;
  // The type name is read from the third element, so paths that stop earlier have no value type
  // yet and give 0.
  EXPECT_EQ(base.valueTypeForSentenceKeyPath(Query::TypeComparison, {"p1", "=", "QString"}), QMetaType::QString);
  EXPECT_EQ(base.valueTypeForSentenceKeyPath(Query::TypeComparison, {}), QMetaType::Type(0));
  EXPECT_EQ(base.valueTypeForSentenceKeyPath(Query::TypeComparison, {"p1"}), QMetaType::Type(0));
  EXPECT_TRUE(base.identifierName().isEmpty());
  EXPECT_FALSE(base.caseSensitiveSupport(nullptr));
  EXPECT_TRUE(base.allowedSentenceKeys(nullptr, Query::TypeComparison, {}).isEmpty());
  EXPECT_TRUE(base.displayableValue(nullptr, Query::TypeComparison, {"p1"}).isNull());
}

TEST(QueryEditorDelegateTest, DefaultEditors) {
  // No parent is passed, so the test owns the editor. A date-time value is edited as a date alone:
  // the widget is a QDateEdit, starts at today and displays no time sections.
  std::unique_ptr<QWidget> date(D::CreateDefaultEditorForValueType(QMetaType::QDateTime, nullptr, nullptr));
  QDateEdit* dateEdit = qobject_cast<QDateEdit*>(date.get());
  ASSERT_TRUE(dateEdit);
  EXPECT_EQ(dateEdit->date(), QDate::currentDate());
  EXPECT_TRUE(dateEdit->calendarPopup());
  EXPECT_EQ(dateEdit->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);

  QWidget parent;
  QWidget* text = D::CreateDefaultEditorForValueType(QMetaType::QString, &parent, nullptr);
  QLineEdit* line = qobject_cast<QLineEdit*>(text);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->parentWidget(), &parent);
  // The parent is made much wider than the field, so there is room to grow. Typing 40 characters
  // must still leave the width at the size hint, otherwise a row would shift while the user types.
  parent.resize(600, 100);
  line->resize(line->sizeHint());
  const int width = line->width();
  QTest::keyClicks(line, QString(40, QLatin1Char('x')));
  EXPECT_EQ(line->text().size(), 40);
  EXPECT_EQ(line->width(), width);

  QueryEditorDelegate base;
  // With the type present in the path, the displayable value is a widget pointer inside the
  // variant. A variant does not delete the widget it points to, so the test takes ownership.
  const QVariant value = base.displayableValue(nullptr, Query::TypeComparison, {"p1", "=", "QString"});
  ASSERT_EQ(value.userType(), qMetaTypeId<QWidget*>());
  std::unique_ptr<QWidget> editor(value.value<QWidget*>());
  EXPECT_TRUE(qobject_cast<QLineEdit*>(editor.get()));
}

TEST(QueryEditorDelegateTest, EditorsForAQueryEditorTalkToIt) {
  QueryEditor editor;
  QSignalSpy apply(&editor, &QueryEditor::applyFilterRequested);
  QSignalSpy edited(&editor, &QueryEditor::textEdited);
  QLineEdit* line = qobject_cast<QLineEdit*>(D::CreateDefaultEditorForValueType(QMetaType::QString, &editor, &editor));
  ASSERT_TRUE(line);
  // Return asks for the filter at once and does not count as an edit.
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(apply.count(), 1);
  EXPECT_EQ(edited.count(), 0);
  // Each keystroke is reported as an edit, but none of them applies the filter right away.
  QTest::keyClicks(line, "ab");
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(apply.count(), 1);
  // Then a pause in typing applies the filter.
  EXPECT_TRUE(apply.wait(KeyPressCounterEventFilter::kStoppedTypingMs + 2000));
  // The two keystrokes share one delayed request, so the count goes from 1 to 2 and not to 3.
  EXPECT_EQ(apply.count(), 2);

  // Without an editor Return only ends the edit.
  std::unique_ptr<QWidget> alone(D::CreateDefaultEditorForValueType(QMetaType::QString, nullptr, nullptr));
  QTest::keyClick(alone.get(), Qt::Key_Return);
  EXPECT_EQ(apply.count(), 2);
}

TEST(QueryEditorDelegateTest, DefaultQueries) {
  QueryEditorDelegate base;
  // The base class allows no sentence keys, so it has nothing to build a row from and both kinds
  // come back null.
  EXPECT_TRUE(base.defaultQueryRow(nullptr, Query::TypeCompound).isNull());
  EXPECT_TRUE(base.defaultQueryRow(nullptr, Query::TypeComparison).isNull());
  {
    // A null compound row ignores the append, and says so.
    QxTest::CapturedWarnings warnings;
    EXPECT_TRUE(base.defaultQuery(nullptr).isNull());
    EXPECT_EQ(warnings.messages().size(), 1);
  }

  TestDelegate delegate;
  // The row takes the property "p1" and the comparison "=" from the delegate. Its value has to be
  // read from an editor, which is created just for that.
  const Query row = delegate.defaultQueryRow(nullptr, Query::TypeComparison);
  EXPECT_EQ(row.type(), Query::TypeComparison);
  EXPECT_EQ(row.propertyName(), QStringLiteral("p1"));
  EXPECT_EQ(row.comparison(), Query::ComparisonTypeEqualTo);
  // The editor the row was read from is gone.
  ASSERT_EQ(delegate.editors.size(), 1);
  // The delegate keeps its editors in QPointers, which turn null once the widget is destroyed, so
  // a null entry proves that the temporary editor was not leaked.
  EXPECT_TRUE(delegate.editors.first().isNull());

  // The default query wraps the default comparison row in an "and" compound, so more rows can be
  // added beside it.
  const Query query = delegate.defaultQuery(nullptr);
  EXPECT_EQ(query.type(), Query::TypeCompound);
  EXPECT_EQ(query.compoundType(), Query::CompoundTypeAnd);
  ASSERT_EQ(query.subQueries().size(), 1);
  EXPECT_EQ(query.subQueries().first().propertyName(), QStringLiteral("p1"));
  for (const QPointer<QWidget>& editor : delegate.editors) EXPECT_TRUE(editor.isNull());
}

}  // namespace
