// The filter editor dialog over a test workspace: the queries its panels
// save, the folders a rejection takes back, the summary texts, and the
// launcher writing the type's file of saved filters.

#include "desktop/widgets/editfiltereditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/gui/foldereditor.h"
#include "desktop/widgets/jobviewedit.h"
#include "desktop/widgets/queryeditor.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using DefinitionsTest::Describe;
using DefinitionsTest::Tree;
using GuiTest::ModalWatch;

// An equality test between a field and a constant, used both to build input and to state what the
// dialog should return.
Query Comparison(const char* field, const QVariant& value) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo, value);
}

// Like Comparison(), but the right side names a variable instead of holding a constant, which the
// summary shows as a text such as "[Current User]".
Query Variable(const char* field, const char* variable) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeVariableName, QLatin1String(variable), true));
}

// Adds a small definition model to the base fixture's workspace. The dialogs get plain pointers to
// both, so each test must let go of its dialog before TearDown() runs; a local unique_ptr does
// that.
struct EditFilterEditorTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    model.reset(new DefinitionModel(Tree(QStringLiteral("A,F[]")), QStringLiteral("Workspace Filters")));
  }
  void TearDown() override {
    model.reset();
    ListTest::TearDown();
  }
  // The caller owns the dialog. New folders start under the top folder, whose index is passed as
  // the starting place.
  std::unique_ptr<EditFilterEditor> open(Obj::ObjectType type, const Query& query, const QString& name = QString()) {
    return std::unique_ptr<EditFilterEditor>(
        new EditFilterEditor(workspace.get(), type, query, name, model.get(), model->rootIndex(), nullptr));
  }
  QString stored(Obj::ObjectType type) { return DefinitionsTest::Stored(workspace->scopeName(), type); }
  std::unique_ptr<DefinitionModel> model;
};

TEST_F(EditFilterEditorTest, OkFollowsTheNameAsTyped) {
  auto dialog = open(Obj::CLIENT, Query());
  // Nothing is trimmed, so three spaces count as a name. The first empty case checks the state the
  // dialog opens in, the last that clearing the name disables OK again.
  const struct {
    const char* name;
    bool enabled;
  } cases[] = {{"", false}, {"   ", true}, {"mine", true}, {"", false}};
  for (const auto& c : cases) {
    dialog->nameEdit()->setText(QLatin1String(c.name));
    EXPECT_EQ(dialog->okButton()->isEnabled(), c.enabled) << '"' << c.name << '"';
  }
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Filter"));
  // The unique_ptr from open() owns the dialog, so one that deleted itself on closing would be
  // deleted twice.
  EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_GE(dialog->width(), 520);
  EXPECT_GE(dialog->height(), 410);
}

TEST_F(EditFilterEditorTest, AJobFilterKeepsItsViewAndPathsAndAnEmptyListStaysAnAggregate) {
  const struct {
    const char* label;
    Query query;
    QString view;
    QStringList paths;
  } cases[] = {
      {"nothing", Query(), QString(), {}},
      {"a view and two paths",
       Query::CompoundQuery(Query::CompoundTypeAnd,
                            {Comparison("JobView", QStringLiteral("status=open")),
                             Query::ComparisonQuery(QStringLiteral("Files"), Query::ComparisonTypeMatchesFileSyntax,
                                                    QueryExpression::AggregateWithValues(
                                                        {QStringLiteral("//depot/a/..."), QStringLiteral("//depot/b")},
                                                        QueryExpression::TypeConstantValue))}),
       QStringLiteral("status=open"),
       {QStringLiteral("//depot/a/..."), QStringLiteral("//depot/b")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto dialog = open(Obj::JOB, c.query);
    ASSERT_TRUE(dialog->jobViewEdit());
    EXPECT_EQ(dialog->jobViewEdit()->jobView(), c.view);
    // Even a null query comes back as an And of two parts, JobView and Files, with an empty view
    // and an empty list.
    const Query saved = dialog->query();
    ASSERT_EQ(saved.type(), Query::TypeCompound);
    EXPECT_EQ(saved.compoundType(), Query::CompoundTypeAnd);
    // Has to stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(saved.subQueries().size(), 2);
    EXPECT_EQ(saved.subQueries()[0], Comparison("JobView", c.view));
    const Query files = saved.subQueries()[1];
    EXPECT_EQ(files.propertyName(), QStringLiteral("Files"));
    EXPECT_EQ(files.comparison(), Query::ComparisonTypeMatchesFileSyntax);
    EXPECT_EQ(files.rightExpression().type(), QueryExpression::TypeAggregate);
    QStringList paths;
    for (const QVariant& v : QueryExpression::ValuesFromAggregate(files.rightExpression())) paths << v.toString();
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(EditFilterEditorTest, TheWorkspaceBoxesSetTheHostFlagAndLeaveAQueryWithoutANameRowAlone) {
  // Has no comparison on "Client", the row that the case box acts on, so ticking that box must
  // leave this query as it is.
  const Query owner = Query::CompoundQuery(Query::CompoundTypeAnd, {Comparison("Owner", QStringLiteral("u"))});
  Query hosted = owner;
  hosted.setMetaData({{QStringLiteral("filterByHost"), true}});
  const struct {
    const char* label;
    Query query;
    bool checkedAtStart;
    bool check;
  } cases[] = {{"without the key", owner, false, false},
               {"saved true", hosted, true, true},
               {"saved true, then unchecked", hosted, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto dialog = open(Obj::CLIENT, c.query);
    auto* host = dialog->findChild<QCheckBox*>(QStringLiteral("FilterByHostCheck"));
    // From here to the end of the loop body this name hides the table the loop runs over; the loop
    // itself is not affected.
    auto* cases = dialog->findChild<QCheckBox*>(QStringLiteral("CaseSensitivityCheck"));
    ASSERT_TRUE(host);
    ASSERT_TRUE(cases);
    EXPECT_EQ(dialog->checkBoxes(), (QList<QCheckBox*>{host, cases}));
    EXPECT_EQ(host->isChecked(), c.checkedAtStart);
    host->setChecked(c.check);
    cases->setChecked(true);
    const Query saved = dialog->query();
    // The key is written even when the box is off and the query came without it: the first case
    // ends with filterByHost set to false.
    EXPECT_EQ(saved.metaData(), (QHash<QString, QVariant>{{QStringLiteral("filterByHost"), c.check}}));
    Query bare = saved;
    // With the metadata removed, what is left must equal the query the dialog was given.
    bare.setMetaData({});
    EXPECT_EQ(bare, owner);
    // Using value(0) on the saved side gives a default query if the list is empty, where an index
    // would be out of range.
    EXPECT_EQ(bare.subQueries().value(0).caseSensitivity(), owner.subQueries()[0].caseSensitivity());
  }
}

TEST_F(EditFilterEditorTest, TheCaseBoxSetsTheNameRowsSensitivity) {
  Query named = Query::CompoundQuery(Query::CompoundTypeAnd, {Comparison("Client", QStringLiteral("ws"))});
  auto dialog = open(Obj::CLIENT, named);
  auto* cases = dialog->findChild<QCheckBox*>(QStringLiteral("CaseSensitivityCheck"));
  ASSERT_TRUE(cases);
  EXPECT_FALSE(cases->isChecked());
  // Turning the box on and then off again shows that the sensitivity follows it both ways and is
  // not merely set once.
  for (bool on : {true, false}) {
    cases->setChecked(on);
    EXPECT_EQ(dialog->query().subQueryForPropertyName(QStringLiteral("Client")).caseSensitivity(),
              on ? Qt::CaseSensitive : Qt::CaseInsensitive);
  }
}

// Every way of rejecting the dialog takes its new folders out, newest
// first; OK keeps them.
TEST_F(EditFilterEditorTest, RejectingRemovesTheFoldersMadeInTheDialogNewestFirst) {
  const struct {
    const char* label;
    std::function<void(EditFilterEditor*)> leave;
    const char* after;
    QStringList removed;
  } cases[] = {
      {"Cancel",
       [](EditFilterEditor* d) {
         d->findChild<QDialogButtonBox*>(QStringLiteral("buttonbox"))->button(QDialogButtonBox::Cancel)->click();
       },
       "A,F[]", {QStringLiteral("inner"), QStringLiteral("outer")}},
      {"Escape", [](EditFilterEditor* d) { QTest::keyClick(d, Qt::Key_Escape); }, "A,F[]",
       {QStringLiteral("inner"), QStringLiteral("outer")}},
      {"closing the window", [](EditFilterEditor* d) { d->close(); }, "A,F[]",
       {QStringLiteral("inner"), QStringLiteral("outer")}},
      {"OK",
       [](EditFilterEditor* d) {
         // OK stays disabled while the name is empty, and a click on a disabled button does
         // nothing.
         d->nameEdit()->setText(QStringLiteral("x"));
         d->okButton()->click();
       },
       "A,F[],outer[inner[]]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    model.reset(new DefinitionModel(Tree(QStringLiteral("A,F[]")), QStringLiteral("Workspace Filters")));
    QStringList removed;
    // Listens before the removal because the entry can still be looked up then. Had outer gone
    // first, inner would have vanished inside it without a signal of its own, so the list shows
    // the order.
    QObject::connect(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [this, &removed](const QModelIndex& parent, int first, int) {
                       removed << model->entryAt(model->index(first, 0, parent))->name;
                     });
    auto dialog = open(Obj::CLIENT, Query());
    dialog->show();
    QStringList names{QStringLiteral("outer"), QStringLiteral("inner")};
    // One watch answers both folder dialogs, naming the first "outer" and the second "inner".
    // Other modal windows are left alone.
    ModalWatch watch([&names](QWidget* modal) {
      auto* folder = qobject_cast<FolderEditor*>(modal);
      if (!folder) return;
      folder->nameEdit()->setText(names.takeFirst());
      folder->okButton()->click();
    });
    auto* newFolder = dialog->findChild<QPushButton*>(QStringLiteral("newFolder"));
    ASSERT_TRUE(newFolder);
    newFolder->click();
    // The third child of the top folder, counted from zero: A is 0, F is 1 and the new folder is
    // 2.
    const QModelIndex outer = DefinitionsTest::At(*model, QStringLiteral("T/2"));
    ASSERT_EQ(model->entryAt(outer)->name, QStringLiteral("outer"));
    // The placement tree shows the model through a proxy, so an index from the model must be
    // mapped before the tree's selection can take it. Selecting outer is what puts the next folder
    // inside it.
    auto* proxy = qobject_cast<QAbstractProxyModel*>(dialog->placementTree()->model());
    dialog->placementTree()->selectionModel()->select(proxy->mapFromSource(outer),
                                                      QItemSelectionModel::ClearAndSelect);
    newFolder->click();
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(Describe(model->top()->children), QStringLiteral("A,F[],outer[inner[]]"));
    c.leave(dialog.get());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Describe(model->top()->children), QLatin1String(c.after));
    EXPECT_EQ(removed, c.removed);
  }
}

TEST_F(EditFilterEditorTest, SummariesNameTheVariablesAndShortenLongTexts) {
  auto dialog = open(Obj::CLIENT, Query());
  // One character over the limit: 39 are cut to the first 35 plus " ...", while 38 are shown
  // whole.
  const QString thirtyNine = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABC");
  ASSERT_EQ(thirtyNine.size(), 39);
  const struct {
    const char* label;
    Query query;
    QString summary;
  } cases[] = {
      {"null", Query(), QStringLiteral("NULL")},
      {"user and workspace",
       Query::CompoundQuery(Query::CompoundTypeAnd, {Variable("User", "QXUSER"), Variable("Client", "QXCLIENT")}),
       QStringLiteral("[Current User], [Current Workspace]")},
      {"39 characters", Comparison("Name", thirtyNine), thirtyNine.left(35) + QStringLiteral(" ...")},
      {"38 characters", Comparison("Name", thirtyNine.left(38)), thirtyNine.left(38)},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog->summary(c.query), c.summary) << c.label;
}

TEST_F(EditFilterEditorTest, TheLauncherSavesANewFilterOnlyWhenAccepted) {
  QList<DefinitionElement*> old = Tree(QStringLiteral("old"));
  QXVQueries(workspace->scopeName(), Obj::STREAM, QString()).saveQueries(old);
  // Saving leaves the elements with the caller, so they are deleted here; the same goes for the
  // list read back at the end of the test.
  DefinitionUtil::deleteAll(old);
  const QString path = file(workspace->scopeName() + QStringLiteral("/namedStreams.xml"));
  const QByteArray before = SettingsTest::ReadBytes(path);
  // Without a file to start from, the comparison after the rejected dialog would be between two
  // empty results and prove nothing.
  ASSERT_FALSE(before.isEmpty());
  {
    ModalWatch watch([](QWidget* modal) {
      EXPECT_EQ(modal->windowTitle(), QStringLiteral("Add Stream Filter"));
      static_cast<QDialog*>(modal)->reject();
    });
    QWidget parent;
    EditFilterEditor::launchEditFilterEditor(workspace.get(), Obj::STREAM, Comparison("Owner", "u"), &parent,
                                             Qt::WindowFlags());
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(SettingsTest::ReadBytes(path), before);
  {
    ModalWatch watch([](QWidget* modal) {
      auto* dialog = static_cast<EditFilterEditor*>(modal);
      dialog->nameEdit()->setText(QStringLiteral("mine"));
      dialog->okButton()->click();
    });
    EditFilterEditor::launchEditFilterEditor(workspace.get(), Obj::STREAM, Comparison("Owner", "u"), nullptr,
                                             Qt::WindowFlags());
  }
  // The accepted filter is added behind the stored one, so the launcher keeps what the file
  // already held.
  EXPECT_EQ(stored(Obj::STREAM), QStringLiteral("old,mine"));
  QXVQueries store(workspace->scopeName(), Obj::STREAM, QString());
  QList<DefinitionElement*> entries = store.queries();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(static_cast<QueryDef*>(entries[1])->query, Comparison("Owner", "u"));
  DefinitionUtil::deleteAll(entries);
}

TEST_F(EditFilterEditorTest, AScopeThatIsNoFolderNameWritesNothing) {
  Obj::Testing::FormStore other(true, 31, false);
  // With "../" in it, the scope name would lead to a folder beside the test root instead of one
  // inside it.
  Shell::Workspace escaping(Shell::WorkspaceScopeName(QByteArray("../qx-filters-escape")), nullptr);
  escaping.setStash(other.stash.release());
  ModalWatch watch([](QWidget* modal) {
    auto* dialog = static_cast<EditFilterEditor*>(modal);
    dialog->nameEdit()->setText(QStringLiteral("mine"));
    dialog->okButton()->click();
  });
  EditFilterEditor::launchEditFilterEditor(&escaping, Obj::STREAM, Query(), nullptr, Qt::WindowFlags());
  // The dialog is still shown and accepted; only the writing is left out.
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/../qx-filters-escape")));
  // Also rules out a file written straight into the root, as if the scope had been dropped from
  // the path.
  EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("namedStreams.xml")}).isEmpty());
}

}  // namespace

namespace {

TEST_F(EditFilterEditorTest, OnScreenTheEditorForAWorkspaceFilter) {
  auto dialog = open(Obj::CLIENT, Query::CompoundQuery(Query::CompoundTypeAnd, {Comparison("Owner", QStringLiteral("u"))}));
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  EXPECT_GE(dialog->width(), 520);
  EXPECT_GE(dialog->height(), 410);
  EXPECT_TRUE(dialog->nameEdit()->text().isEmpty());
  EXPECT_FALSE(dialog->okButton()->isEnabled());
  EXPECT_TRUE(dialog->placementTree()->isVisible());
  EXPECT_TRUE(dialog->queryEditor()->isVisible());
  // The query editor lays its rows out once shown.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->queryEditor()->height() > 0; }, 5000));
  EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("FilterByHostCheck"))->isVisible());
  EXPECT_FALSE(GuiTest::SaveGrab(dialog.get()).isEmpty());
  // Real key presses, where the other tests call setText(), so this also shows that the field
  // takes typed input.
  QTest::keyClicks(dialog->nameEdit(), "mine");
  EXPECT_TRUE(dialog->okButton()->isEnabled());
}

}  // namespace
