/*
 * Checks how a query delegate driven by a spec form turns the form's fields into the keys, words
 * and editors of a query row, and editors back into a query. Most tests hand the delegate a form
 * built in memory and go down the key path: an empty path gives fields, a field gives comparisons,
 * a field with a comparison gives the value key. The FormOnStoreTest cases give it a workspace
 * instead, so the form comes from the store and may arrive late. Editors that come back are raw
 * pointers inside variants, which the tests delete themselves.
 */
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"

#include <gtest/gtest.h>

#include "desktop/core/util/queryexpression.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/obj/object.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/widgets/formfilters/filtereditorvalues.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/specnameedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/formfilters/testutil_formfilters.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace FormFiltersTest;
using D = FormDescQueryEditorDelegate;

// The text comparisons in the order they are offered, each followed by its negation. The lists are
// compared whole, so a change of order fails as well as a missing key.
const QStringList kStringKeys{"contains", "!contains", "=", "!=", "beginsWith", "!beginsWith", "endsWith", "!endsWith"};

TEST(FormDescDelegateTest, PropertyNamesWithAndWithoutAnyField) {
  // The separator "---" stands only between "*" and at least two fields: A and B give "*", "---",
  // "A", "B", while A alone gives "*", "A". A form without fields offers nothing, not even "*".
  const struct {
    const char* form;
    QStringList offered;
  } cases[] = {{"A;code:1;;B;code:2;;", {"*", "---", "A", "B"}}, {"A;code:1;;", {"*", "A"}}, {"", {}}};
  for (const auto& c : cases) {
    D d(Obj::LABEL, Form(c.form));
    d.setAllowsAnyField(true);
    EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeComparison, {}), c.offered) << c.form;
  }
  // With the any field not switched on, only the form's own fields come, in the order of the
  // specdef and not of their codes: Owner (653) stands before Update (652).
  D d(Obj::LABEL, LabelForm());
  EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeComparison, {}),
            (QStringList{"Label", "Owner", "Update", "Options", "Files", "Description"}));
  EXPECT_EQ(d.identifierName(), QStringLiteral("Label"));
  // The type decides what an empty path means: a compound row starts with its and/or choice and
  // takes nothing from the form.
  EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeCompound, {}), (QStringList{"and", "or"}));
}

TEST(FormDescDelegateTest, ComparisonsAndValueKeysByFieldType) {
  D d(Obj::LABEL, LabelForm());
  // One key in the path asks for comparisons, two for the value key, three for nothing, as the
  // sentence is complete. Owner gets the isEmpty pair, but Label and Update, marked rq in the
  // form, do not. A field the form lacks gets the same four keys as the select field. Value keys
  // are editor class names, except for the select field, whose val:x/y/z is split into x, y and z.
  // After isEmpty no value follows, so the list is empty.
  const struct {
    QStringList path;
    QStringList keys;
  } cases[] = {
      {{"Update"}, {"=", "!=", "<", "<=", ">", ">="}},
      {{"Owner"}, kStringKeys + QStringList{"isEmpty", "!isEmpty"}},
      {{"Label"}, kStringKeys},
      {{"*"}, kStringKeys},
      {{"Options"}, {"=", "!=", "isEmpty", "!isEmpty"}},
      {{"Nothing"}, {"=", "!=", "isEmpty", "!isEmpty"}},
      {{"Options", "="}, {"x", "y", "z"}},
      {{"Update", "<"}, {"QDate"}},
      {{"Files", "contains"}, {"QStringList"}},
      {{"Owner", "="}, {"QString"}},
      {{"Owner", "isEmpty"}, {}},
      {{"Owner", "!isEmpty"}, {}},
      {{"Owner", "=", "QString"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeComparison, c.path), c.keys) << qPrintable(c.path.join("."));
  EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeCompound, {"and"}), QStringList{"matches"});
}

TEST(FormDescDelegateTest, TheWordsOfRowsAndASelectValue) {
  D d(Obj::LABEL, LabelForm());
  // The text is that of the last key, read in the light of the keys before it: after the date
  // field Update, "<" is worded "is before".
  const struct {
    Query::Type type;
    QStringList path;
    const char* word;
  } cases[] = {
      {Query::TypeCompound, {"and"}, "All"},
      {Query::TypeCompound, {"or"}, "Any"},
      {Query::TypeCompound, {"and", "matches"}, "of the following conditions:"},
      {Query::TypeComparison, {"*"}, "Any Field"},
      {Query::TypeComparison, {"Owner", "isEmpty"}, "is empty"},
      {Query::TypeComparison, {"Owner", "!isEmpty"}, "is not empty"},
      {Query::TypeComparison, {"Owner", "!="}, "is not"},
      {Query::TypeComparison, {"Update", "<"}, "is before"},
      {Query::TypeComparison, {"Options", "=", "y"}, "y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.displayableValue(nullptr, c.type, c.path).toString(), QLatin1String(c.word))
        << qPrintable(c.path.join("."));
  // A select value is a key itself, so the sentence ends in "y" with plain text as its third
  // value, and there is no widget to delete.
  Sentence s = SentenceOf(d, Query::ComparisonQuery("Options", Query::ComparisonTypeEqualTo, QVariant("y")));
  EXPECT_EQ(s.keys, (QStringList{"Options", "=", "y"}));
  ASSERT_EQ(s.values.size(), 3);
  EXPECT_EQ(s.values[2].toString(), QStringLiteral("y"));
}

TEST(FormDescDelegateTest, FilesMatchingPathsGetOnePathEditorEach) {
  D d(Obj::LABEL, LabelForm());
  // The right side is an aggregate of two constants, a depot path and a bare name, to cover both
  // ways a path editor shows its value.
  const Query q = Query::ComparisonQuery(
      "Files", Query::ComparisonTypeMatchesFileSyntax,
      QueryExpression::AggregateWithValues({QStringLiteral("//depot/a/..."), QStringLiteral("QXPATH")},
                                           QueryExpression::TypeConstantValue));
  Sentence s = SentenceOf(d, q);
  EXPECT_EQ(s.keys, (QStringList{"Files", "matches", "QXPathEdit"}));
  ASSERT_EQ(s.values.size(), 3);
  // The third value is a list of widgets although the sentence has a single key, QXPathEdit, for
  // all of them.
  const QVariantList editors = s.values[2].toList();
  ASSERT_EQ(editors.size(), 2);
  auto* first = qobject_cast<QXPathEdit*>(editors[0].value<QWidget*>());
  auto* second = qobject_cast<QXPathEdit*>(editors[1].value<QWidget*>());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path(), QStringLiteral("//depot/a/..."));
  EXPECT_EQ(second->path(), QStringLiteral("$QXPATH"));
  // The bare name makes a round trip: QXPATH is shown as $QXPATH and read back as QXPATH. The
  // query is read from the live widgets, so they may be deleted only after this call.
  const Query back = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, s.keys, s.values);
  EXPECT_EQ(Query::expressionListToStringList(back.rightExpression().value<QueryExpressionList>()),
            (QStringList{"//depot/a/...", "QXPATH"}));
  DeleteWidgets(s.values);

  // Other lists come as a list of editors, warned about when not a list.
  QxTest::CapturedWarnings warnings;
  // The value is a plain string and not an aggregate. The sentence is still built with all three
  // keys, and exactly one warning tells of the wrong expression type.
  Sentence other = SentenceOf(d, Query::ComparisonQuery("Files", Query::ComparisonTypeContains, QVariant("a")));
  EXPECT_EQ(other.keys, (QStringList{"Files", "contains", "QStringList"}));
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_TRUE(warnings.messages()[0].endsWith(
      QLatin1String("The expression type must be 'QueryExpression::TypeAggregate' for the element 'Files'")));
  DeleteWidgets(other.values);
}

TEST(FormDescDelegateTest, WithoutAWorkspaceThereIsNoFormAndSentencesStopAfterTwoKeys) {
  // Held by pointer because the constructor itself warns: it has to run inside the block that
  // captures warnings, while the delegate is needed after it.
  std::unique_ptr<D> d;
  {
    QxTest::CapturedWarnings warnings;
    d.reset(new D(Obj::CLIENT, static_cast<Shell::Workspace*>(nullptr)));
    ASSERT_EQ(warnings.messages().size(), 1);
    EXPECT_TRUE(warnings.messages()[0].endsWith(QLatin1String(
        " - A NULL workspace was passed in as result, this delegate with Op::FormType = 2 has no form descriptor.")))
        << qPrintable(warnings.messages()[0]);
  }
  EXPECT_TRUE(d->formDesc().isNull());
  EXPECT_TRUE(d->propertyNames().isEmpty());
  EXPECT_TRUE(d->identifierName().isEmpty());
  // Without a form there is no type for Owner and so no value key: the keys end at "=" and "bob"
  // gets no editor.
  Sentence s = SentenceOf(*d, Query::ComparisonQuery("Owner", Query::ComparisonTypeEqualTo, QVariant("bob")));
  EXPECT_EQ(s.keys, (QStringList{"Owner", "="}));
  // A change of connection does not help here, as there is no workspace to take a form from.
  d->connectionStatusChanged();
  EXPECT_TRUE(d->formDesc().isNull());
}

struct FormOnStoreTest : SpecListsTest::ListTest {};

TEST_F(FormOnStoreTest, ANullFormIsFetchedAgainOnceTheConnectionIsBackAndThenKept) {
  Op::FormDescList* forms = stash->formDescList();
  // The store is emptied and given a blank label form before the delegate is made, so that the
  // later definition is what fills in the names.
  forms->clear();
  forms->setSpecDef(Op::FORM_LABEL, "", "");
  D d(Obj::LABEL, workspace.get());
  // The store has no label form yet (the fake server answers nothing).
  const bool startedNull = d.formDesc().isNull();
  forms->setSpecDef(Op::FORM_LABEL, "Label;code:651;rq;;Owner;code:653;;", "");
  d.connectionStatusChanged();
  EXPECT_EQ(d.propertyNames(), (QStringList{"Label", "Owner"})) << startedNull;
  // The new definition has no Owner. A delegate that took it would list Label alone, so the two
  // names below show that neither call replaces a form already held.
  forms->setSpecDef(Op::FORM_LABEL, "Label;code:651;rq;;", "");
  d.refreshFormDesc();
  d.connectionStatusChanged();
  EXPECT_EQ(d.propertyNames(), (QStringList{"Label", "Owner"}));
}

TEST_F(FormOnStoreTest, AnOwnerEditorListsTheRememberedValuesAfterItsOwnOnce) {
  D d(Obj::LABEL, workspace.get());
  // The remembered values are kept per field: the field name ends the key, and the workspace's
  // scope name and the object type complete the path.
  const QByteArray key = QByteArray(FILTER_EDITOR_VALUES) + "Owner";
  Prefs::SetVariant(Prefs::WS(workspace->scopeName(), key.constData(), Obj::Object::ObjectTypeString(Obj::LABEL)),
                    QStringList{"bob", "carol", "bob"});
  QueryEditor editor;
  const QVariant shown = d.displayableValue(&editor, Query::TypeComparison, {"Owner", "=", "QString"});
  auto* edit = qobject_cast<SpecNameEdit*>(shown.value<QWidget*>());
  ASSERT_TRUE(edit);
  QStringList rows;
  for (int i = 0; i < edit->count(); ++i) rows << edit->itemText(i);
  // What comes before the remembered values is left open, so only the last two rows are compared.
  // The stored bob, carol, bob must end up as bob, carol.
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows.mid(rows.size() - 2), (QStringList{"bob", "carol"}));
  EXPECT_EQ(rows.count(QStringLiteral("bob")), 1);
  EXPECT_EQ(rows.first(), QStringLiteral("Browse..."));
  // Without a query editor nothing is read.
  std::unique_ptr<QWidget> bare(d.displayableValue(nullptr, Query::TypeComparison, {"Owner", "=", "QString"})
                                    .value<QWidget*>());
  auto* plain = qobject_cast<SpecNameEdit*>(bare.get());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->findText(QStringLiteral("carol")), -1);
  // Nothing else in the test owns this widget; it is deleted while the query editor and the
  // delegate it was made with still exist.
  delete edit;
}

// A path edit in a row makes the query editor report a changed query.
TEST_F(FormOnStoreTest, APathEditReportsAChangedQueryThroughTheDelegate) {
  D d(Obj::CHANGE, workspace.get());
  QueryEditor editor;
  // Both path editors are declared after the query editor and the delegate, so they are destroyed
  // before them.
  std::unique_ptr<QXPathEdit> path(d.createQXPathEditor(nullptr, workspace.get(), &editor, true));
  std::unique_ptr<QXPathEdit> other(d.createQXPathEditor(nullptr, workspace.get(), &editor, true));
  int changed = 0;
  QObject::connect(&editor, &QueryEditor::queryChanged, [&] { ++changed; });
  emit path->pathChanged(QStringLiteral("//depot/x/..."));
  EXPECT_EQ(changed, 1);
  emit other->pathChanged(QStringLiteral("//depot/y/..."));
  // Two edits in two editors give a count of two, so connecting the second editor did not make any
  // edit count twice.
  EXPECT_EQ(changed, 2);
}

}  // namespace
