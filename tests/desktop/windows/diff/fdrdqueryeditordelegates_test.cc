// The folder diff's and the reconcile dialog's filter delegates: the
// sentences they offer, their words, the queries they build and the
// summary words of their values.

#include "desktop/windows/diff/fdrdqueryeditordelegates.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLineEdit>
#include <memory>

#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/definitionmodel.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/gui/widgetutil.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// Runs the folder diff delegate and the reconcile delegate through one set of checks, using a
// small table that pairs each delegate with its own two property names. The tests call the
// delegates directly with null widgets: a key path goes in, and the next keys, the word or editor
// to show, or a finished query comes out. A path grows from property to comparison to value type,
// or from "and"/"or" to "matches". The last test reaches the delegates through the filter editor's
// static registration instead, and takes that registration back at its end.
struct Both {
  FD_QueryEditorDelegate fd{nullptr};
  RD_QueryEditorDelegate rd{nullptr};
  // One delegate with the names it uses as property keys. The pointer d leads into the Both that
  // built the list, so that object must outlive the list; name only labels failures.
  struct One {
    const CommonQueryEditorDelegate* d;
    const char* name;
    const char* file;
    const char* folder;
  };
  QList<One> each() const { return {{&fd, "FD", "File Name", "Folder Path"}, {&rd, "RD", "name", "directoryPath"}}; }
};

// Builds the constant on the right side of a comparison. The literal is read as Latin-1, so a
// non-ASCII character in a UTF-8 source would turn into several.
QueryExpression Text(const char* s) {
  return QueryExpression(QueryExpression::TypeConstantValue, QLatin1String(s), true);
}

TEST(FolderDiffReconcileDelegatesTest, AFreshRowComparesTheFileNameAndTheDefaultQueryHoldsIt) {
  Both b;
  for (const auto& o : b.each()) {
    // An empty path asks for the first level, which for a comparison is the properties themselves.
    // The order matters, as the lists are compared whole and the file property comes first.
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {}), QStringList({o.file, o.folder}))
        << o.name;
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeCompound, {}), QStringList({"and", "or"})) << o.name;
    const Query row = o.d->defaultQueryRow(nullptr, Query::TypeComparison);
    EXPECT_EQ(row.type(), Query::TypeComparison) << o.name;
    EXPECT_EQ(row.propertyName(), o.file) << o.name;
    EXPECT_EQ(row.comparison(), Query::ComparisonTypeContains) << o.name;
    EXPECT_FALSE(row.negatesResult()) << o.name;
    // An empty and a null QString compare equal, so this accepts either as the blank value of a
    // new row.
    EXPECT_EQ(row.rightExpression().value().toString(), QString()) << o.name;
    const Query whole = o.d->defaultQuery(nullptr);
    EXPECT_EQ(whole.type(), Query::TypeCompound) << o.name;
    EXPECT_EQ(whole.compoundType(), Query::CompoundTypeAnd) << o.name;
    // Asserted rather than expected, because the next check indexes the first subquery.
    ASSERT_EQ(whole.subQueries().size(), 1) << o.name;
    // The row inside the default query comes from a separate call, so this compares by content:
    // both calls must build the same row.
    EXPECT_EQ(whole.subQueries()[0], row) << o.name;
  }
}

TEST(FolderDiffReconcileDelegatesTest, EachFieldOffersItsComparisonsAndTheirWords) {
  Both b;
  for (const auto& o : b.each()) {
    // A leading "!" marks the negated form of a comparison. It is part of the key, and becomes the
    // query's negation flag when a query is built.
    const QStringList text = {"contains", "!contains", "beginsWith", "!beginsWith", "endsWith", "!endsWith"};
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {o.file}), text) << o.name;
    // The folder property is matched only as a whole, so the partial text comparisons are not
    // offered for it.
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {o.folder}), QStringList({"=", "!="}))
        << o.name;
    // A property the delegate does not know leads nowhere: the empty list ends the sentence.
    EXPECT_TRUE(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {"size"}).isEmpty()) << o.name;
    // After the comparison comes one more key, the type of the value. The path is complete there,
    // so asking past "QString" gives an empty list.
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {o.folder, "="}), QStringList("QString"));
    EXPECT_TRUE(o.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {o.folder, "=", "QString"}).isEmpty());
    EXPECT_EQ(o.d->allowedSentenceKeys(nullptr, Query::TypeCompound, {"or"}), QStringList("matches"));
    EXPECT_TRUE(o.d->allowedSentenceKeys(nullptr, Query::TypeCompound, {"or", "matches"}).isEmpty());
    // Each path ends in a comparison key, and the word shown belongs to that last key, not to the
    // property before it.
    const struct {
      QStringList path;
      const char* word;
    } words[] = {{{o.folder, "="}, "is"},
                 {{o.folder, "!="}, "is not"},
                 {{o.file, "contains"}, "contains"},
                 {{o.file, "!contains"}, "does not contain"},
                 {{o.file, "beginsWith"}, "starts with"},
                 {{o.file, "!beginsWith"}, "does not start with"},
                 {{o.file, "endsWith"}, "ends with"},
                 {{o.file, "!endsWith"}, "does not end with"}};
    for (const auto& w : words)
      EXPECT_EQ(o.d->displayableValue(nullptr, Query::TypeComparison, w.path).toString(), w.word) << o.name;
    EXPECT_EQ(o.d->displayableValue(nullptr, Query::TypeCompound, {"and"}).toString(), "All");
    EXPECT_EQ(o.d->displayableValue(nullptr, Query::TypeCompound, {"or"}).toString(), "Any");
    EXPECT_EQ(o.d->displayableValue(nullptr, Query::TypeCompound, {"or", "matches"}).toString(),
              "of the following conditions:");
    // With no key there is nothing to name, and the answer is a null variant rather than an empty
    // text.
    EXPECT_TRUE(o.d->displayableValue(nullptr, Query::TypeComparison, {}).isNull());
    // At the value level the answer is not text but a new editor, carried in the variant as a
    // plain QWidget pointer. It was made with a null parent, so the test takes ownership and frees
    // it.
    const QVariant field = o.d->displayableValue(nullptr, Query::TypeComparison, {o.file, "contains", "QString"});
    std::unique_ptr<QWidget> edit(field.value<QWidget*>());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(edit.get())) << o.name;
  }
}

TEST(FolderDiffReconcileDelegatesTest, TheFieldsShowTheirTitles) {
  Both b;
  // The reconcile keys differ from their titles, while the folder diff keys already are the
  // titles. "size" is offered by neither delegate and falls back to showing the key itself.
  const struct {
    const CommonQueryEditorDelegate* d;
    const char* key;
    const char* shown;
  } cases[] = {{&b.rd, "name", "File name"},         {&b.rd, "directoryPath", "Folder path"},
               {&b.rd, "size", "size"},              {&b.fd, "File Name", "File Name"},
               {&b.fd, "Folder Path", "Folder Path"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.d->displayableValue(nullptr, Query::TypeComparison, {c.key}).toString(), c.shown) << c.key;
}

TEST(FolderDiffReconcileDelegatesTest, AChoiceBecomesAComparisonOnTheDelegatesProperty) {
  Both b;
  for (const auto& o : b.each()) {
    auto* edit = new QLineEdit;
    edit->setText("tmp");
    // The values run parallel to the key path. The first two may be null because the property and
    // the comparison are taken from the keys; only the third, the line edit, supplies text.
    const QList<QVariant> values{QVariant(), QVariant(), QVariant::fromValue<QWidget*>(edit)};
    const Query q =
        o.d->queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {o.file, "!beginsWith", "QString"},
                                                  values);
    // The edit is gone before the query is read, so "tmp" must have been copied into the query and
    // not be fetched from the widget later.
    delete edit;
    EXPECT_EQ(q.propertyName(), o.file) << o.name;
    // "!beginsWith" is split in two: the comparison is the plain BeginsWith, and the "!" shows
    // only in negatesResult.
    EXPECT_EQ(q.comparison(), Query::ComparisonTypeBeginsWith) << o.name;
    EXPECT_TRUE(q.negatesResult()) << o.name;
    EXPECT_EQ(q.rightExpression().value().toString(), "tmp") << o.name;
  }
  // Capturing starts after the loop, so the messages counted below come only from the two calls
  // with an empty path, one for each delegate.
  QxTest::CapturedWarnings warnings;
  EXPECT_TRUE(b.fd.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {}, {}).isNull());
  EXPECT_TRUE(b.rd.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeCompound, {}, {}).isNull());
  const QStringList m = warnings.messages();
  ASSERT_EQ(m.size(), 2);
  for (const QString& w : m) {
    EXPECT_TRUE(w.endsWith(" - sentenceKeyPath is empty. Returning NULL Query.")) << qPrintable(w);
    // The warning names the source file it came from, followed by a colon, so renaming that file
    // changes this text.
    EXPECT_TRUE(w.contains("fdrdqueryeditordelegates.cc:")) << qPrintable(w);
  }
}

TEST(FolderDiffReconcileDelegatesTest, SummaryWordsAreTheValuesTextAndADatesDay) {
  Both b;
  const Query tmp = Query::ComparisonQuery("File Name", Query::ComparisonTypeContains, Text("tmp"));
  // The folder diff summary is the value alone. The reconcile delegate's list, checked at the end
  // of this test, also holds the comparison word and an entry before it.
  EXPECT_EQ(b.fd.getSummaryTextForQuery(tmp, nullptr, nullptr, {}), QStringList("tmp"));

  const Query named = Query::ComparisonQuery("name", Query::ComparisonTypeContains, Text("tmp"));
  EXPECT_EQ(b.rd.summaryWordForDisplayableValue(QString("tmp"), named, {}), "tmp");
  QLineEdit edit;
  edit.setText("typed");
  // The text comes from the editor passed in, not from the query: named holds "tmp", yet the word
  // is "typed".
  EXPECT_EQ(b.rd.summaryWordForDisplayableValue(QVariant::fromValue<QWidget*>(&edit), named, {}), "typed");
  const QDateTime when(QDate(2026, 12, 18), QTime(1, 30));
  // Only the day is kept; the time of 1:30 must not appear in the word.
  EXPECT_EQ(b.rd.summaryWordForDisplayableValue(when, named, {}), QDate(2026, 12, 18).toString(Qt::ISODate));
  // Through the inherited summary, as the reconcile filter bar asks for it.
  EXPECT_EQ(b.rd.getSummaryTextForQuery(named, nullptr, nullptr, {}).mid(1), QStringList({"contains", "tmp"}));
}

}  // namespace

namespace {

// Registered as the program does, the filter editor edits folder diff and
// reconcile filters with these delegates, without the spec lists' boxes.
TEST(FolderDiffReconcileDelegatesTest, TheFilterEditorUsesThemOnceRegistered) {
  // Registers a delegate for both object types used below. The registration is reached through
  // static calls, not through an editor, so it outlasts the editors made here.
  RegisterDiffFilterDelegates();
  DefinitionModel model({}, QStringLiteral("Filters"));
  const struct {
    Obj::ObjectType type;
    const char* delegate;
    const char* addTitle;
  } cases[] = {{Obj::DIFF_QUERY, "FD_QueryEditorDelegate", "Add Filter Files"},
               {static_cast<Obj::ObjectType>(22), "RD_QueryEditorDelegate", "Add Reconcile Filter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delegate);
    // The editor starts from a null query.
    EditFilterEditor editor(nullptr, c.type, Query(), QStringLiteral("f"), &model, model.rootIndex(), nullptr);
    ASSERT_TRUE(editor.queryEditor());
    ASSERT_TRUE(editor.queryEditor()->delegate());
    // className() gives the derived name only when the class has its own Q_OBJECT macro; without
    // it the base class would be reported and this would fail.
    EXPECT_STREQ(editor.queryEditor()->delegate()->metaObject()->className(), c.delegate);
    EXPECT_TRUE(editor.checkBoxes().isEmpty());
    // The outer editor keeps no differing copy: it reports just what the inner query editor holds.
    EXPECT_EQ(editor.query(), editor.queryEditor()->query());
    EXPECT_EQ(EditFilterEditor::AddTitle(c.type), QLatin1String(c.addTitle));
  }
  // Replaces both registrations with null, so that later tests in the same process do not meet
  // these delegates.
  EditFilterEditor::RegisterDelegate(Obj::DIFF_QUERY, nullptr);
  EditFilterEditor::RegisterDelegate(static_cast<Obj::ObjectType>(22), nullptr);
}

}  // namespace
