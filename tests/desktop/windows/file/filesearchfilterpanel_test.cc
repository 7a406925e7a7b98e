// The filter editor's panel for file searches, registered as the program
// does: what it shows for a saved search and the query it saves back.

#include "desktop/windows/file/filesearchfilterpanel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <memory>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/widgets/mostrecentcombo.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/uicombofilter.h"
#include "desktop/windows/file/filefinderwidget.h"
#include "desktop/windows/file/uifilecombooptions.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

// A name row as the finder's grammar makes it: the pattern is matched with "contains", so
// Name("a") stands for any name with an a in it.
Query Name(const char* pattern) {
  return Query::ComparisonQuery(QStringLiteral("Name"), Query::ComparisonTypeContains, QVariant(QLatin1String(pattern)));
}

// Wraps rows in an And compound, the shape the query editor returns for its name list, so that
// whole queries can be compared with one EXPECT_EQ.
Query Names(const QList<Query>& rows) { return Query::CompoundQuery(Query::CompoundTypeAnd, rows); }

struct FileSearchPanelTest : SpecListsTest::ListTest {
  // The base goes first because open() needs its workspace. The panel must be registered for
  // Obj::FILE before a dialog is built, since open() takes the form from panelForm() right after
  // construction.
  void SetUp() override {
    ListTest::SetUp();
    RegisterFileSearchFilterPanel();
    model.reset(new DefinitionModel({}, QStringLiteral("File Searches Filters")));
  }
  // The dialog goes before the model and the workspace, because it was given raw pointers to both.
  // The null registration keeps the panel from staying registered for tests that run later.
  void TearDown() override {
    dialog.reset();
    model.reset();
    EditFilterEditor::RegisterPanel(Obj::FILE, nullptr);
    ListTest::TearDown();
  }
  // May be called repeatedly in one test. The new dialog is built before reset() deletes the old
  // one, and finder and options are then looked up again, since the old pointers died with the old
  // dialog.
  void open(const Query& query) {
    dialog.reset(new EditFilterEditor(workspace.get(), Obj::FILE, query, QStringLiteral("s"), model.get(),
                                      model->rootIndex(), nullptr));
    // The cast gives null when the form is of another type, which is why the first test asserts on
    // finder before using it.
    finder = dynamic_cast<Ui::FileFinderWidget*>(dialog->panelForm());
    options = dialog->findChild<UIFileComboOptions*>(QStringLiteral("FileComboOptions"));
  }
  void scope(const char* path) { finder->fileFilter->comboBox()->setEditText(QLatin1String(path)); }

  std::unique_ptr<DefinitionModel> model;
  std::unique_ptr<EditFilterEditor> dialog;
  Ui::FileFinderWidget* finder = nullptr;
  UIFileComboOptions* options = nullptr;
};

TEST_F(FileSearchPanelTest, ANullSearchOpensOnTheDefaultQueryInChangelistMode) {
  open(Query());
  ASSERT_TRUE(finder);
  ASSERT_TRUE(options);
  EXPECT_EQ(dialog->queryEditor(), finder->queryEditor);
  // The default query's rows are wrapped again with Names(), so this compares the rows and not the
  // compound type or metadata of the default query itself.
  EXPECT_EQ(dialog->queryEditor()->query(), Names(dialog->queryEditor()->defaultQuery().subQueries()));
  EXPECT_FALSE(dialog->queryEditor()->query().subQueries().isEmpty());
  EXPECT_EQ(options->mode(), UIFileComboOptions::ChangeIndex);
  EXPECT_TRUE(options->isSet(UIFileComboOptions::ChangeOption | UIFileComboOptions::DateOption));
  EXPECT_EQ(dialog->queryEditor()->nonQueryRows().size(), 2);
  // The scope field starts on its default text.
  EXPECT_FALSE(finder->fileFilter->currentText().isEmpty());
}

TEST_F(FileSearchPanelTest, ARestrictionOfThreeKeysSetsTheControl) {
  const struct {
    const char* label;
    Query restriction;
    UIFileComboOptions::IndexType mode;
    const char* comparison;
    const char* text;
  } cases[] = {
      {"changelist", Query::ComparisonQuery(QStringLiteral("Change"), Query::ComparisonTypeLessThan, QVariant(QStringLiteral("15"))),
       UIFileComboOptions::ChangeIndex, "<", "15"},
      {"date",
       Query::ComparisonQuery(QStringLiteral("Date"), Query::ComparisonTypeGreaterThan,
                              QVariant(QStringLiteral("2012/1/1"))),
       UIFileComboOptions::DateIndex, ">", "2012/1/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Three rows that part on opening: PATH goes to the scope field, Change or Date to the options
    // control, and Name alone stays in the query editor.
    Query saved = Names({Name("a"), c.restriction,
                         Query::ComparisonQuery(QStringLiteral("PATH"), Query::ComparisonTypeEqualTo,
                                                QVariant(QStringLiteral("//depot/x/...")))});
    // The deleted-files flag travels in the query's metadata, not as a row, so it has to be
    // checked separately from the subqueries.
    saved.setMetaData({{QStringLiteral("includeDeleted"), true}});
    open(saved);
    EXPECT_EQ(finder->fileFilter->currentText(), QStringLiteral("//depot/x/..."));
    EXPECT_EQ(dialog->queryEditor()->query(), Names({Name("a")}));
    EXPECT_EQ(options->mode(), c.mode);
    EXPECT_EQ(options->comparison(), QLatin1String(c.comparison));
    EXPECT_EQ(options->currentText(), QLatin1String(c.text));
    EXPECT_TRUE(finder->includeDeleted->isChecked());
    // Read back, it is the same search.
    const Query again = dialog->query();
    // Rows are looked up by property name here, so their order is left open; the next test fixes
    // it.
    EXPECT_EQ(again.subQueryForPropertyName(QStringLiteral("PATH")).rightExpression().value().toString(),
              QStringLiteral("//depot/x/..."));
    // The mode doubles as a truth value: ChangeIndex has to be zero for this to choose "Change",
    // and DateIndex non-zero to choose "Date".
    EXPECT_EQ(again.subQueryForPropertyName(QString::fromLatin1(c.mode ? "Date" : "Change")).rightExpression(),
              c.restriction.rightExpression());
    EXPECT_EQ(again.metaData().value(QStringLiteral("includeDeleted")), QVariant(true));
  }
}

TEST_F(FileSearchPanelTest, TheScopeAndTheRestrictionAreSavedOnlyAsFarAsTheyAreGiven) {
  const Query names = Names({Name("a"), Name("b")});
  open(names);
  // The scope starts on a default text, so it has to be emptied explicitly to get the case without
  // one.
  scope("");
  EXPECT_EQ(dialog->query(), names) << "no scope: the bare name query";
  EXPECT_TRUE(dialog->query().metaData().isEmpty());

  scope("//depot/a/...");
  options->setComparison(QStringLiteral(">"));
  options->setCurrentText(QStringLiteral("40"));
  finder->includeDeleted->setChecked(true);
  const Query full = dialog->query();
  // Two names, then the scope, then the restriction: 2 + 1 + 1 = 4. The size is asserted because
  // the lines below index up to 3.
  ASSERT_EQ(full.subQueries().size(), 4);
  EXPECT_EQ(full.subQueries().mid(0, 2), names.subQueries());
  EXPECT_EQ(full.subQueries()[2], Query::ComparisonQuery(QStringLiteral("PATH"), Query::ComparisonTypeEqualTo,
                                                         QVariant(QStringLiteral("//depot/a/..."))));
  EXPECT_EQ(full.subQueries()[3].propertyName(), QStringLiteral("Change"));
  EXPECT_EQ(full.subQueries()[3].comparison(), Query::ComparisonTypeGreaterThan);
  EXPECT_EQ(full.subQueries()[3].rightExpression().value().toString(), QStringLiteral("40"));
  EXPECT_EQ(full.metaData(), (QHash<QString, QVariant>{{QStringLiteral("includeDeleted"), true}}));
  // A box the form disabled counts as unchecked.
  finder->includeDeleted->setEnabled(false);
  // The box is still checked from above, so the false comes from its disabled state. With a scope
  // given, the key is written as false and not left out.
  EXPECT_EQ(dialog->query().metaData(), (QHash<QString, QVariant>{{QStringLiteral("includeDeleted"), false}}));
}

}  // namespace
