/*
 * Checks how the per-type delegates translate between a query and a sentence, which is a path of
 * keys plus a matching list of display values that may be plain text or live widgets. Most tests
 * ask a delegate directly for its allowed keys, phrases and values, then build a query from a
 * sentence or a sentence from a query and compare. Others place delegates in a query editor to see
 * default queries, signals and rows. Widgets handed out without an owner are deleted by the test,
 * and a sentence must be read back before its widgets go. The fixture supplies a workspace and a
 * fixed job form, so the job fields do not depend on a server.
 */
#include "desktop/widgets/filterdelegates.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "desktop/core/util/queryexpression.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/obj/label.h"
#include "desktop/obj/object.h"
#include "desktop/obj/stream.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/shell/features.h"
#include "desktop/widgets/formfilters/filtereditorvalues.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditorrow.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/sentencekeyedit.h"
#include "desktop/widgets/specnameedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/formfilters/testutil_formfilters.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace FormFiltersTest;
using SpecListsTest::All;
using SpecListsTest::FilesList;
using SpecListsTest::Value;

// Fields are parted by a double semicolon and each starts with its name. The types matter to the
// tests below: Description is text and Severity a word, so the same comparison key reads
// differently for them, and Date is a date, so ">" reads as "is after".
const char kJobForm[] =
    "Job;code:101;rq;;Status;code:102;type:select;val:open/closed;;User;code:103;;Date;code:104;type:date;;"
    "Description;code:105;type:text;rq;;Severity;code:106;type:word;;";

struct DelegatesTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    // Comes after the base SetUp(), which has to provide the stash first. Without this form the
    // job tests would not have the field names they expect.
    stash->formDescList()->setSpecDef(Op::FORM_JOB, kJobForm, "");
  }
  Shell::Workspace* ws() { return workspace.get(); }
};

// A value is either text or a pointer to an editor widget. For a widget the text comes from its
// user property, which is how a line edit and a path editor can be read the same way.
QString TextOfValue(const QVariant& v) {
  if (v.userType() == qMetaTypeId<QWidget*>()) return WidgetUtil::UserProperty(v.value<QWidget*>()).toString();
  return v.toString();
}

// Flattens display values into strings for comparing. A nested list becomes one bracketed entry,
// so two path editors read as "[//depot/a/...,$QXPATH]".
QStringList Texts(const QList<QVariant>& values) {
  QStringList out;
  for (const QVariant& v : values) {
    if (v.userType() == QMetaType::QVariantList) {
      QStringList inner;
      for (const QVariant& e : v.toList()) inner << TextOfValue(e);
      out << "[" + inner.join(",") + "]";
    } else {
      out << TextOfValue(v);
    }
  }
  return out;
}

// This is how "is empty" is stored: equal to an empty string, with empty not allowed as an
// unfilled value. Negating it gives "is not empty". A row that merely waits for input has the same
// empty string but allows empty, so the flag is what tells the two apart.
Query EmptyNotAllowed(const char* field, bool negated = false) {
  Query q = Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                   QueryExpression(QueryExpression::TypeConstantValue, QString(""), false));
  q.setNegatesResult(negated);
  return q;
}

// A sentence read back into a query, its widgets deleted afterwards.
Query RoundTrip(const QueryEditorDelegate& d, const Sentence& s) {
  // The query is built before the widgets are deleted because the values are read out of them.
  // After this call the sentence's keys may still be used, but its widget pointers may not.
  const Query q = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, s.keys, s.values);
  DeleteWidgets(s.values);
  return q;
}

TEST_F(DelegatesTest, EachTypeOffersItsPropertiesInTheFormsOrder) {
  // Turned off first because the workspace filter offers Stream only while the feature is on, as
  // checked at the end.
  workspace->setFeatureEnabled(Gui::Features::STREAMS, false);
  StreamQueryEditorDelegate stream(ws());
  ClientQueryEditorDelegate client(ws());
  BranchQueryEditorDelegate branch(ws());
  LabelQueryEditorDelegate label(ws());
  ChangeQueryEditorDelegate change(ws());
  JobQueryEditorDelegate job(ws());
  // The job delegate puts "*" and the separator "---" before the form's fields and leaves out Job,
  // although it is the form's first field.
  const struct {
    const QueryEditorDelegate* d;
    QStringList names;
  } cases[] = {
      {&stream, {"Owner", "Name", "Parent", "Type", "Depot"}},
      {&client, {"Client", "Owner"}},
      {&branch, {"Branch", "Owner"}},
      {&label, {"Label", "Owner", "Files"}},
      {&change, {"Client", "User", "Files"}},
      {&job, {"*", "---", "Status", "User", "Date", "Description", "Severity"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.d->allowedSentenceKeys(nullptr, Query::TypeComparison, {}), c.names) << c.names.join(",").toStdString();
  // The delegate made earlier gives the new answer without being rebuilt, so it looks at the
  // feature when asked and not when constructed.
  workspace->setFeatureEnabled(Gui::Features::STREAMS, true);
  EXPECT_EQ(client.allowedSentenceKeys(nullptr, Query::TypeComparison, {}),
            (QStringList{"Client", "Owner", "Stream"}));
}

TEST_F(DelegatesTest, AJobFieldMayAppearInSeveralRowsOfOneLevel) {
  JobQueryEditorDelegate job(ws());
  QueryEditor editor;
  editor.setDelegate(new JobQueryEditorDelegate(ws()));
  // The row using User sits in the editor, while the question goes to a separate delegate. What is
  // already in use is therefore learned from the editor passed in.
  editor.setQuery(All({Value("User", "bob")}));
  EXPECT_TRUE(job.allowedSentenceKeys(&editor, Query::TypeComparison, {}).contains("User"));
  ChangeQueryEditorDelegate change(ws());
  QueryEditor changes;
  changes.setDelegate(new ChangeQueryEditorDelegate(ws()));
  changes.setQuery(All({Value("User", "bob")}));
  // For changelists a field taken by one row is no longer offered to the next, in contrast to the
  // job fields above.
  EXPECT_FALSE(change.allowedSentenceKeys(&changes, Query::TypeComparison, {}).contains("User"));
}

TEST_F(DelegatesTest, ComparisonAndValueKeysByPath) {
  StreamQueryEditorDelegate stream(ws());
  ClientQueryEditorDelegate client(ws());
  BranchQueryEditorDelegate branch(ws());
  LabelQueryEditorDelegate label(ws());
  ChangeQueryEditorDelegate change(ws());
  JobQueryEditorDelegate job(ws());
  // Names have no negated comparisons on offer. A leading "!" in a key marks the negated form, as
  // in the longer lists below.
  const QStringList nameKeys{"contains", "=", "beginsWith", "endsWith"};
  // The path picks the level: a field alone yields its comparisons, and a field with a comparison
  // yields the value keys. Those are fixed choices such as "mainline", or the name of an editor
  // such as QXPathEdit. streamDirectoryName has comparisons even though it is not among the
  // offered stream fields.
  const struct {
    const QueryEditorDelegate* d;
    QStringList path;
    QStringList keys;
  } cases[] = {
      {&stream, {"Type"}, {"="}},
      {&stream, {"Type", "="}, {"mainline", "development", "release", "virtual", "task"}},
      {&stream, {"Parent"}, {"=", "isEmpty"}},
      {&stream, {"Depot"}, {"="}},
      {&stream, {"Owner"}, {"="}},
      {&stream,
       {"streamDirectoryName"},
       {"=", "!=", "isEmpty", "!isEmpty", "contains", "!contains", "beginsWith", "!beginsWith", "endsWith",
        "!endsWith"}},
      {&client, {"Client"}, nameKeys},
      {&client, {"Owner"}, {"=", "isEmpty"}},
      {&client, {"Stream"}, {"=", "isEmpty"}},
      {&branch, {"Branch"}, nameKeys},
      {&branch, {"Owner"}, {"=", "isEmpty"}},
      {&label, {"Label"}, nameKeys},
      {&label, {"Owner"}, {"=", "isEmpty"}},
      {&label, {"Files"}, {"matches"}},
      {&label, {"Files", "matches"}, {"QXPathEdit"}},
      {&change, {"Files"}, {"matches"}},
      {&change, {"User"}, {"="}},
      {&change, {"Client"}, {"="}},
      {&job,
       {"Description"},
       {"contains", "!contains", "=", "!=", "beginsWith", "!beginsWith", "endsWith", "!endsWith", "isEmpty",
        "!isEmpty"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.d->allowedSentenceKeys(nullptr, Query::TypeComparison, c.path), c.keys)
        << c.path.join(".").toStdString();
}

TEST_F(DelegatesTest, JobComparisonsReadAsWordSearchPhrases) {
  JobQueryEditorDelegate job(ws());
  // Fields of type text, and "*", speak of words, so "=" on Description is "contains the exact
  // word" while on Severity it is "is". The blank after "contains" for Severity belongs to the
  // expected text, so trimming it would break the match.
  const struct {
    QStringList path;
    QString text;
  } cases[] = {
      {{"Severity", "="}, "is"},
      {{"Severity", "!="}, "is not"},
      {{"Severity", "beginsWith"}, "starts with"},
      {{"Severity", "!beginsWith"}, "does not start with"},
      {{"Severity", "endsWith"}, "ends with"},
      {{"Severity", "!endsWith"}, "does not end with"},
      {{"Severity", "contains"}, "contains "},
      {{"Severity", "!contains"}, "does not contain "},
      {{"Description", "="}, "contains the exact word"},
      {{"Description", "beginsWith"}, "contains word starting with"},
      {{"Description", "!endsWith"}, "does not contain word ending with"},
      {{"*", "="}, "contains the exact word"},
      {{"Date", ">"}, "is after"},
      {{"Status", "="}, "is"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(job.displayableValue(nullptr, Query::TypeComparison, c.path).toString(), c.text)
        << c.path.join(".").toStdString();
}

TEST_F(DelegatesTest, IsEmptySentencesTurnIntoEmptyValuesNotAllowingEmptyAndBack) {
  JobQueryEditorDelegate job(ws());
  StreamQueryEditorDelegate stream(ws());
  const struct {
    const QueryEditorDelegate* d;
    const char* field;
    bool negated;
    QStringList keys;
  } cases[] = {
      {&job, "Description", false, {"Description", "isEmpty"}},
      {&job, "Description", true, {"Description", "!isEmpty"}},
      {&stream, "Parent", false, {"Parent", "isEmpty"}},
  };
  for (const auto& c : cases) {
    // The display values are blank on purpose: the keys alone decide. There is no third key, since
    // an emptiness test needs no value editor.
    const Query q = c.d->queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, c.keys, {"", ""});
    EXPECT_EQ(q, EmptyNotAllowed(c.field, c.negated)) << c.keys.join(".").toStdString();
    const Sentence s = SentenceOf(*c.d, q);
    // Going back must give the two-key form and not "=" with a blank editor, which would mean a
    // row still to be filled in.
    EXPECT_EQ(s.keys, c.keys);
    DeleteWidgets(s.values);
  }
}

TEST_F(DelegatesTest, StreamSentencesAndQueries) {
  StreamQueryEditorDelegate d(ws());
  QueryEditor editor;
  // A stream picker's display text stands for its path.
  for (const auto& [shown, path] : {std::pair<QString, QString>{"main (//s/main)", "//s/main"},
                                    std::pair<QString, QString>{"//s/dev", "//s/dev"}}) {
    // The delegate gets a bare pointer and just reads from it, so the unique_ptr stays in charge
    // of the line edit.
    std::unique_ptr<QLineEdit> line(new QLineEdit(shown));
    const Query q = d.queryForSentenceKeysAndDisplayValues(&editor, Query::TypeComparison, {"Parent", "=", "QString"},
                                                           {"Parent", "is", QVariant::fromValue<QWidget*>(line.get())});
    // "main (//s/main)" yields the part in parentheses, //s/main, while "//s/dev" has none and is
    // taken as it is.
    EXPECT_EQ(q.rightExpression().value().toString(), path);
    EXPECT_FALSE(q.negatesResult());
  }
  // Too few values build nothing.
  EXPECT_TRUE(d.queryForSentenceKeysAndDisplayValues(&editor, Query::TypeComparison, {"Parent", "="}, {"Parent"})
                  .isNull());
  // An empty sentence gives a null query, like the one with too few values, so callers can test
  // isNull() rather than expect an error.
  EXPECT_TRUE(d.queryForSentenceKeysAndDisplayValues(&editor, Query::TypeComparison, {}, {}).isNull());

  // This field is not offered for new rows, yet a query that holds it must still open in the
  // editor and come back unchanged.
  const Query directory = Query::ComparisonQuery("streamDirectoryName", Query::ComparisonTypeContains,
                                                 QVariant(QStringLiteral("dev")));
  Sentence s = SentenceOf(d, directory, &editor);
  EXPECT_EQ(s.keys, (QStringList{"streamDirectoryName", "contains", "QString"}));
  EXPECT_EQ(Texts(s.values), (QStringList{"Directory Name", "contains", "dev"}));
  // Index 2 is the value slot: field and comparison come before it as plain text.
  EXPECT_TRUE(qobject_cast<QLineEdit*>(s.values[2].value<QWidget*>()));
  EXPECT_EQ(RoundTrip(d, s), directory);

  // "is not" survives the way back.
  Query negated = Value("Parent", "//s/a");
  // Negation is a flag beside the comparison. The sentence folds it into the key "!=", although
  // Parent offers just "=" and "isEmpty" for new rows.
  negated.setNegatesResult(true);
  s = SentenceOf(d, negated, &editor);
  EXPECT_EQ(s.keys, (QStringList{"Parent", "!=", "QString"}));
  EXPECT_EQ(TextOfValue(s.values[2]), "//s/a");
  const Query back = RoundTrip(d, s);
  EXPECT_TRUE(back.negatesResult());
  // On the way back "!=" is split again: the comparison is plain equality and the flag holds the
  // negation.
  EXPECT_EQ(back.comparison(), Query::ComparisonTypeEqualTo);
  EXPECT_EQ(back.rightExpression().value().toString(), "//s/a");

  s = SentenceOf(d, Value("Type", "release"), &editor);
  // For Type the value is itself a key from a fixed list, so the third slot holds text and no
  // editor.
  EXPECT_EQ(s.keys, (QStringList{"Type", "=", "release"}));
  EXPECT_EQ(s.values[2].toString(), "release");
  // Nothing reads this sentence back, so the cleanup that RoundTrip() would have done is called
  // directly.
  DeleteWidgets(s.values);

  // The value positions and the variable map are optional here: a null set and an empty map are
  // accepted. The Name property is worded as "Stream".
  const QStringList summary = d.getSummaryTextForQuery(Value("Name", "x"), nullptr, nullptr, {});
  EXPECT_EQ(summary.value(0), "Stream");
}

TEST_F(DelegatesTest, WorkspaceStreamKeepsNegationAndANewFilterStartsWithOwner) {
  // Needed before the delegate is asked, because Stream belongs to the workspace filter only with
  // this feature.
  workspace->setFeatureEnabled(Gui::Features::STREAMS, true);
  ClientQueryEditorDelegate d(ws());
  Query negated = Value("Stream", "//s/a");
  negated.setNegatesResult(true);
  const Sentence s = SentenceOf(d, negated);
  // The offered comparisons for Stream have no "!=", yet a stored negated query must show it and
  // keep it through the round trip.
  EXPECT_EQ(s.keys, (QStringList{"Stream", "!=", "QString"}));
  EXPECT_EQ(RoundTrip(d, s), negated);

  QueryEditor editor;
  editor.setDelegate(new ClientQueryEditorDelegate(ws()));
  // The default comes from the delegate set on the editor: one Owner row, blank and allowed to be
  // so. That makes it a row to fill in and not a search for workspaces without an owner.
  const Query start = editor.defaultQuery();
  ASSERT_EQ(start.subQueries().size(), 1);
  EXPECT_EQ(start.subQueries()[0].propertyName(), "Owner");
  EXPECT_EQ(start.subQueries()[0].rightExpression().value().toString(), "");
  EXPECT_TRUE(start.subQueries()[0].rightExpression().allowEmpty());
  EXPECT_EQ(d.getSummaryTextForQuery(Value("Client", "ws1"), nullptr, nullptr, {}).value(0), "Workspace");
}

TEST_F(DelegatesTest, ANewChangeFilterStartsWithUserAndClient) {
  for (bool pending : {false, true}) {
    QueryEditor editor;
    // The two delegate classes are siblings, so the conditional needs one branch cast to the
    // shared base to have a common type.
    editor.setDelegate(pending ? new PendingChangeQueryEditorDelegate(ws())
                               : static_cast<QueryEditorDelegate*>(new SubmittedChangeQueryEditorDelegate(ws())));
    const Query start = editor.defaultQuery();
    ASSERT_EQ(start.subQueries().size(), 2);
    EXPECT_EQ(start.subQueries()[0].propertyName(), "User");
    EXPECT_EQ(start.subQueries()[1].propertyName(), "Client");
    // Both rows start unfilled. If empty were not allowed, a new filter would ask for changelists
    // without user and workspace.
    for (const Query& q : start.subQueries()) EXPECT_TRUE(q.rightExpression().allowEmpty());
  }
}

TEST_F(DelegatesTest, LabelFilePathsBecomePathEditorsAndAnAggregateAgain) {
  LabelQueryEditorDelegate d(ws());
  QueryEditor editor;
  // The second path is the name of a variable. The editor shows it with a dollar sign, and reading
  // it back must restore the type as well as the name.
  const Query q = FilesList({"//depot/a/...", "QXPATH"});
  Sentence s = SentenceOf(d, q, &editor);
  EXPECT_EQ(s.keys, (QStringList{"Files", "matches", "QXPathEdit"}));
  // All paths share the third slot as a list of editors, so the sentence keeps three parts however
  // many paths there are.
  EXPECT_EQ(Texts(s.values), (QStringList{"Files", "match any of the following file paths:", "[//depot/a/...,$QXPATH]"}));
  const Query back = RoundTrip(d, s);
  EXPECT_EQ(back.comparison(), Query::ComparisonTypeMatchesFileSyntax);
  const QueryExpressionList paths = back.rightExpression().value<QueryExpressionList>();
  // Checked with an assertion because the lines below index into the list.
  ASSERT_EQ(paths.size(), 2);
  EXPECT_EQ(paths[0].type(), QueryExpression::TypeConstantValue);
  EXPECT_EQ(paths[0].value().toString(), "//depot/a/...");
  EXPECT_EQ(paths[1].type(), QueryExpression::TypeVariableName);
  EXPECT_EQ(paths[1].value().toString(), "QXPATH");

  // "=" still reads as "matches".
  Query equal = FilesList({"//depot/b"});
  // Files offers "matches" alone, so a query stored with equality is shown as a match and is also
  // read back as one. This round trip changes the query on purpose.
  equal.setComparison(Query::ComparisonTypeEqualTo);
  s = SentenceOf(d, equal, &editor);
  EXPECT_EQ(s.keys.value(1), "matches");
  EXPECT_EQ(RoundTrip(d, s).comparison(), Query::ComparisonTypeMatchesFileSyntax);

  // Two paths are worded with "are" and joined by a comma and a blank.
  EXPECT_EQ(d.getSummaryTextForQuery(FilesList({"//depot/a", "//depot/b"}), nullptr, nullptr, {}),
            (QStringList{"File paths", "are", "//depot/a, //depot/b"}));
  EXPECT_EQ(d.getSummaryTextForQuery(Value("Label", "rel1"), nullptr, nullptr, {}).value(0), "Label");

  // A value that is no list of editors builds nothing.
  EXPECT_TRUE(d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, s.keys, {"", "", "x"}).isNull());
}

TEST_F(DelegatesTest, PendingChangeEditorsRememberTheirOwnValuesAndHaveNoPathLimit) {
  // Remembered values are stored per workspace, field and object type. Pending and submitted
  // changelists share the field User, so the type string in the path is what keeps their lists
  // apart.
  const QByteArray key = QByteArray(FILTER_EDITOR_VALUES) + "User";
  Prefs::SetVariant(Prefs::WS(workspace->scopeName(), key.constData(), Obj::Object::ObjectTypeString(Obj::PENDING_CHANGE)),
                    QStringList{"pat"});
  Prefs::SetVariant(Prefs::WS(workspace->scopeName(), key.constData(), Obj::Object::ObjectTypeString(Obj::CHANGE)),
                    QStringList{"sub"});
  PendingChangeQueryEditorDelegate pending(ws());
  SubmittedChangeQueryEditorDelegate submitted(ws());
  LabelQueryEditorDelegate label(ws());
  QueryEditor editor;
  // Makes the User editor as a row would and collects its entries. No one else owns the widget, so
  // it is deleted on return. If it were not a SpecNameEdit the list would be empty, which the
  // checks for a present name would notice.
  auto items = [&](const QueryEditorDelegate& d) {
    std::unique_ptr<QWidget> w(d.displayableValue(&editor, Query::TypeComparison, {"User", "=", "QString"})
                                   .value<QWidget*>());
    auto* edit = qobject_cast<SpecNameEdit*>(w.get());
    QStringList rows;
    for (int i = 0; edit && i < edit->count(); ++i) rows << edit->itemText(i);
    return rows;
  };
  EXPECT_TRUE(items(pending).contains("pat"));
  // The other type's name must be missing too; finding "pat" alone would not show that the lists
  // are separate.
  EXPECT_FALSE(items(pending).contains("sub"));
  EXPECT_TRUE(items(submitted).contains("sub"));
  EXPECT_FALSE(items(submitted).contains("pat"));

  const struct {
    const QueryEditorDelegate* d;
    bool limit;
  } cases[] = {{&pending, false}, {&submitted, true}, {&label, true}};
  for (const auto& c : cases) {
    const QVariantList list =
        c.d->displayableValue(&editor, Query::TypeComparison, {"Files", "matches", "QXPathEdit"}).toList();
    // Without a query to fill in, the value is a list with a single path editor. The size is
    // asserted because the next line takes the first element.
    ASSERT_EQ(list.size(), 1);
    std::unique_ptr<QWidget> w(list[0].value<QWidget*>());
    auto* path = qobject_cast<QXPathEdit*>(w.get());
    ASSERT_TRUE(path);
    // Pending changelists are the one case of the three whose path editor has its limit switched
    // off.
    EXPECT_EQ(path->enableLimit(), c.limit);
  }
}

TEST_F(DelegatesTest, CaseSupportNeedsAProtocolAbove30) {
  for (int version : {30, 31}) {
    // Opens at the given protocol level before the delegates are made. They take ws() anew in each
    // round, so none is carried over to the other level.
    open(version);
    ClientQueryEditorDelegate client(ws());
    BranchQueryEditorDelegate branch(ws());
    LabelQueryEditorDelegate label(ws());
    StreamQueryEditorDelegate stream(ws());
    ChangeQueryEditorDelegate change(ws());
    JobQueryEditorDelegate job(ws());
    // The bound is exclusive: 30 gives no support and 31 does. Streams, changelists and jobs stay
    // without it at both levels.
    const bool expected = version > 30;
    EXPECT_EQ(client.caseSensitiveSupport(stash), expected) << version;
    EXPECT_EQ(branch.caseSensitiveSupport(stash), expected) << version;
    EXPECT_EQ(label.caseSensitiveSupport(stash), expected) << version;
    EXPECT_FALSE(stream.caseSensitiveSupport(stash));
    EXPECT_FALSE(change.caseSensitiveSupport(stash));
    EXPECT_FALSE(job.caseSensitiveSupport(stash));
  }
}

TEST_F(DelegatesTest, OnlyADraggedStreamFillsTheNameEditor) {
  StreamQueryEditorDelegate d(ws());
  QueryEditor editor;
  std::unique_ptr<QWidget> w(d.displayableValue(&editor, Query::TypeComparison, {"Name", "=", "QString"})
                                 .value<QWidget*>());
  auto* line = qobject_cast<QLineEdit*>(w.get());
  ASSERT_TRUE(line);
  line->setText("typed");
  // A dragged label is refused and the typed text stays, so a wrong drop cannot wipe what the user
  // entered.
  EXPECT_FALSE(Drop(line, {Ptr<Obj::Object>(new Obj::Label(stash, "rel1"))}));
  EXPECT_EQ(line->text(), "typed");
  Ptr<Obj::Stream> stream(new Obj::Stream(stash, "//s/dev"));
  // The Name value is what lands in the editor: the stream's path is //s/dev, but the text becomes
  // "dev". The drop replaces "typed" instead of adding to it.
  stream->setValue("Name", QStringLiteral("dev"));
  EXPECT_TRUE(Drop(line, {Ptr<Obj::Object>(stream)}));
  EXPECT_EQ(line->text(), "dev");
  // Plain text is the line edit's own business.
  QMimeData text;
  text.setText("plain");
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // False from an event filter means the event goes on to the widget itself. Returning true would
  // swallow it and stop the line edit from accepting dragged text.
  EXPECT_FALSE(d.eventFilter(line, &enter));
}

TEST_F(DelegatesTest, TheFactoryMakesADelegateForFilteredTypesOnly) {
  for (Obj::ObjectType t : {Obj::DEPOT, Obj::GROUP, Obj::USER, Obj::PROTECT, Obj::FILE})
    EXPECT_EQ(FormDescQueryEditorDelegate::createQueryEditorDelegate(t, ws()), nullptr) << t;
  // Pending changelists have no form of their own here and use the one for CHANGE; all other rows
  // use the form of the same type.
  const struct {
    Obj::ObjectType type;
    Obj::ObjectType form;
  } cases[] = {{Obj::BRANCH, Obj::BRANCH}, {Obj::CHANGE, Obj::CHANGE}, {Obj::CLIENT, Obj::CLIENT},
               {Obj::JOB, Obj::JOB},       {Obj::LABEL, Obj::LABEL},   {Obj::PENDING_CHANGE, Obj::CHANGE},
               {Obj::STREAM, Obj::STREAM}};
  for (const auto& c : cases) {
    std::unique_ptr<QueryEditorDelegate> d(FormDescQueryEditorDelegate::createQueryEditorDelegate(c.type, ws()));
    auto* form = dynamic_cast<FormDescQueryEditorDelegate*>(d.get());
    ASSERT_TRUE(form) << c.type;
    EXPECT_EQ(form->formType(), c.form);
    EXPECT_FALSE(form->formDesc().isNull()) << c.type;
  }
  // The form type cannot tell pending from submitted, since both report CHANGE, so the class
  // itself is checked.
  std::unique_ptr<QueryEditorDelegate> pending(
      FormDescQueryEditorDelegate::createQueryEditorDelegate(Obj::PENDING_CHANGE, ws()));
  EXPECT_TRUE(dynamic_cast<PendingChangeQueryEditorDelegate*>(pending.get()));
  // With no workspace a delegate is still made, but its form description is null. Code using it
  // must allow for that.
  std::unique_ptr<QueryEditorDelegate> bare(
      FormDescQueryEditorDelegate::createQueryEditorDelegate(Obj::CLIENT, nullptr));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(static_cast<FormDescQueryEditorDelegate*>(bare.get())->formDesc().isNull());
}

TEST_F(DelegatesTest, AFileListEditsOneOrOverPathRows) {
  SimpleFilesListQueryEditorDelegate d(ws());
  // Rows in this list can be joined by "or" alone, worded "Any": a file has to match one of the
  // paths.
  EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeCompound, {}), QStringList{"or"});
  EXPECT_EQ(d.displayableValue(nullptr, Query::TypeCompound, {"or"}).toString(), "Any");
  EXPECT_EQ(d.allowedSentenceKeys(nullptr, Query::TypeComparison, {}), QStringList{"Files"});
  // The path editor stands directly in the Files slot, so there is no comparison or value key
  // after it. The whole sentence is one widget.
  EXPECT_TRUE(d.allowedSentenceKeys(nullptr, Query::TypeComparison, {"Files"}).isEmpty());
  std::unique_ptr<QWidget> made(d.displayableValue(nullptr, Query::TypeComparison, {"Files"}).value<QWidget*>());
  EXPECT_TRUE(qobject_cast<QXPathEdit*>(made.get()));

  // Unlike the label delegate, this one does not turn "$QXPATH" into a variable. It stays constant
  // text with its dollar sign.
  for (const QString& path : {QStringLiteral("//depot/a/..."), QStringLiteral("$QXPATH")}) {
    static_cast<QXPathEdit*>(made.get())->setPath(path);
    const Query q = d.queryForSentenceKeysAndDisplayValues(nullptr, Query::TypeComparison, {"Files"},
                                                           {QVariant::fromValue(made.get())});
    EXPECT_EQ(q, Query::ComparisonQuery("Files", Query::ComparisonTypeMatchesFileSyntax, QVariant(path)));
    EXPECT_EQ(q.rightExpression().type(), QueryExpression::TypeConstantValue);
  }

  const Query matches = Query::ComparisonQuery("Files", Query::ComparisonTypeMatchesFileSyntax,
                                               QVariant(QStringLiteral("//depot/b/...")));
  Sentence s = SentenceOf(d, matches);
  EXPECT_EQ(s.keys, QStringList{"Files"});
  EXPECT_EQ(Texts(s.values), QStringList{"//depot/b/..."});
  DeleteWidgets(s.values);
  // A Files query with equality and a query on another field both have no row in this editor, so
  // neither gives a sentence.
  for (const Query& other : {Value("Files", "//depot/b/..."), Value("User", "bob")}) {
    // Filled with junk first, so the checks prove that the call empties both lists and does not
    // simply leave them alone.
    s = Sentence{{"x"}, {"y"}};
    d.getSentenceKeyPathAndDisplayableValuesForQuery(nullptr, other, s.keys, s.values);
    EXPECT_TRUE(s.keys.isEmpty());
    EXPECT_TRUE(s.values.isEmpty());
  }
}

TEST_F(DelegatesTest, FileListPathEditorsAnswerTheQueryEditor) {
  QueryEditor editor;
  editor.setNestingMode(QueryEditor::NestingModeList);
  // The pointer is kept after the delegate is handed over, so the test can ask it for another path
  // editor tied to the same query editor.
  auto* d = new SimpleFilesListQueryEditorDelegate(ws());
  editor.setDelegate(d);
  editor.setQuery(Query::CompoundQuery(
      Query::CompoundTypeOr, {Query::ComparisonQuery("Files", Query::ComparisonTypeMatchesFileSyntax,
                                                     QVariant(QStringLiteral("//depot/a/...")))}));
  // This widget is made for the editor without being its child, which is why the search below
  // finds one path editor and not two. Declared after the editor, it is also destroyed before it.
  std::unique_ptr<QWidget> fresh(d->displayableValue(&editor, Query::TypeComparison, {"Files"}).value<QWidget*>());
  QList<QXPathEdit*> paths = editor.findChildren<QXPathEdit*>();
  ASSERT_EQ(paths.size(), 1) << "the row rebuilt from the query";
  paths << static_cast<QXPathEdit*>(fresh.get());
  QSignalSpy applied(&editor, &QueryEditor::applyFilterRequested);
  // Pressing Return in a row's path editor must surface as one request from the query editor.
  emit paths[0]->returnPressed();
  EXPECT_EQ(applied.count(), 1);
  for (QXPathEdit* p : paths) {
    QSignalSpy handled(p, &QXPathEdit::handleReturnPressed);
    // The opposite direction: the apply signal makes each path editor handle Return, both the one
    // in the row and the one outside it.
    emit editor.applyFilterButtonClicked();
    EXPECT_EQ(handled.count(), 1);
  }
  // Handling Return must not alter the path already entered.
  EXPECT_EQ(editor.query().subQueries().value(0).rightExpression().value().toString(), "//depot/a/...");
  // A folder ending in a delimiter reads as everything below it once asked.
  for (QXPathEdit* p : paths) p->setPath(QStringLiteral("//depot/c/"));
  emit editor.updatePaths();
  for (QXPathEdit* p : paths) EXPECT_EQ(p->path(), "//depot/c/...");
}

TEST_F(DelegatesTest, OnScreenAStreamTypeRowInAListModeEditor) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* editor = new QueryEditor;
  editor->setNestingMode(QueryEditor::NestingModeList);
  editor->setDelegate(new StreamQueryEditorDelegate(ws()));
  editor->setQuery(All({Value("Type", "mainline")}));
  layout->addWidget(editor);
  window.resize(520, 160);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QList<const QueryEditorRow*> rows = editor->rootRow()->childRows();
  // The outer "and" is the root row, so the single Type condition is its one child.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->sentenceKeyPath(), (QStringList{"Type", "=", "mainline"}));
  const QList<QWidget*> widgets = rows[0]->widgets();
  ASSERT_GE(widgets.size(), 3);
  // Slot 0 is the field, slot 1 the comparison and slot 2 the value. The comparison widget holds
  // the key "=" and shows it as "is".
  auto* comparison = qobject_cast<SentenceKeyEdit*>(widgets[1]);
  ASSERT_TRUE(comparison);
  EXPECT_EQ(comparison->displayableStringForKey(comparison->currentKey()), "is");
  // Read through the user property, so the check does not depend on which kind of widget holds the
  // value.
  EXPECT_EQ(WidgetUtil::UserProperty(widgets[2]).toString(), "mainline");
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
}

}  // namespace
