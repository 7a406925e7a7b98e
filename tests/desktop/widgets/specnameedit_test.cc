// The spec name field: its fixed rows per object type, variable entries
// and the names it reports, setting names, and browsing; the workspace
// type's variable against a real server is in specnameedit_qxd_test.cc.

#include "desktop/widgets/specnameedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>

#include "desktop/obj/formlistfilter.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispecpicker.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"
#include "tests/desktop/widgets/testutil_specnameedit.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

// Reads every row in order, fixed ones included, so that a misplaced or doubled entry shows up in
// the comparison.
QStringList Rows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

TEST(SpecNameEditTest, FixedRowsByObjectType) {
  struct Case {
    Obj::ObjectType type;
    QStringList rows;
    QString variable;  // the variable row's data
    unsigned long mask;  // of dropped objects
    bool dots;
  };
  // All edits here have no workspace. A user or directory field has its variable row even so,
  // while a workspace field needs a valid client for one.
  const Case cases[] = {
      {Obj::USER, {"Browse...", "Current User"}, "$QXUSER", 64, false},
      {Obj::DIRECTORY, {"Current depot or workspace tree selection"}, "$QXPATH", 5, true},
      // Without a workspace there is no valid client.
      {Obj::CLIENT, {"Browse..."}, QString(), 32, false},
      {Obj::LABEL, {"Browse..."}, QString(), 16, false},
      {Obj::PENDING_CHANGE, {"Browse..."}, QString(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SpecNameEdit edit(c.type, nullptr);
    EXPECT_EQ(Rows(edit), c.rows);
    EXPECT_EQ(edit.editField()->acceptMask(), c.mask);
    EXPECT_EQ(edit.editField()->dotsForFolders(), c.dots);
    EXPECT_FALSE(edit.editField()->announceBeforeText());
    EXPECT_EQ(edit.firstRecentIndex(), c.rows.size());
    // The limit grows with the fixed rows so that they take no room from the 15 recent names: 17
    // for a user field, 16 for a label field.
    EXPECT_EQ(edit.maxCount(), 15 + c.rows.size());
    EXPECT_EQ(edit.currentIndex(), -1);
    EXPECT_TRUE(edit.specName().isNull());
    // Looks at the last fixed row. For a user field that is row 1 with "$QXUSER"; for a label
    // field it is the browse row itself, which must carry no variable.
    EXPECT_EQ(edit.itemData(c.rows.size() - 1, Qt::UserRole).toString(), c.variable);
    QSignalSpy updated(&edit, &SpecNameEdit::specNameEditorMenuUpdated);
    edit.updateVariableMenuItems();
    EXPECT_EQ(Rows(edit), c.rows) << "only a workspace field with a valid client gains a row";
    EXPECT_EQ(updated.count(), 0);
  }
}

TEST(SpecNameEditTest, VariableEntryGivesTheVariableName) {
  SpecNameEdit edit(Obj::USER, nullptr);
  QSignalSpy changed(&edit, &SpecNameEdit::specNameChanged);
  edit.setCurrentIndex(1);
  EXPECT_EQ(edit.specName(), "$QXUSER");
  // The number of signals for one selection is left open; only the name in the last one counts.
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last()[0].toString(), "$QXUSER");
  // Typed by hand the row's text means the same.
  edit.setEditText("Current User");
  EXPECT_EQ(edit.specName(), "$QXUSER");
  edit.setEditText("bob");
  EXPECT_EQ(edit.specName(), "bob");
  EXPECT_EQ(changed.last()[0].toString(), "bob");
  edit.setCurrentIndex(0);
  EXPECT_TRUE(edit.specName().isNull()) << "the browse row names nothing";
}

TEST(SpecNameEditTest, SetSpecNameSelectsAppendsOrClears) {
  SpecNameEdit edit(Obj::USER, nullptr);
  // The steps run on one field in order, so each expectation builds on the rows and the selection
  // left by the steps before it.
  struct Step {
    QString name;
    QStringList rows;
    int current;
    int cleared;  // textCleared so far
  };
  const QStringList fixed{"Browse...", "Current User"};
  // A known variable selects its fixed row, while the unknown "$x" is neither added nor selected
  // and leaves index 1 current. New names are appended, "bob" at 2 and "ann" at 3, and a repeated
  // "bob" goes back to 2 without a second row. A null name drops the selection and emits
  // textCleared once, but keeps the rows.
  const Step steps[] = {
      {"$QXUSER", fixed, 1, 0},
      {"$x", fixed, 1, 0},
      {"bob", fixed + QStringList{"bob"}, 2, 0},
      {"bob", fixed + QStringList{"bob"}, 2, 0},
      {"ann", fixed + QStringList{"bob", "ann"}, 3, 0},
      {"bob", fixed + QStringList{"bob", "ann"}, 2, 0},
      {QString(), fixed + QStringList{"bob", "ann"}, -1, 1},
      {"$QXUSER", fixed + QStringList{"bob", "ann"}, 1, 1},
  };
  QSignalSpy cleared(&edit, &UIClearableComboBox::textCleared);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name.isNull() ? std::string("(null)") : s.name.toStdString());
    edit.setSpecName(s.name);
    EXPECT_EQ(Rows(edit), s.rows);
    EXPECT_EQ(edit.currentIndex(), s.current);
    EXPECT_EQ(cleared.count(), s.cleared);
    // Rows below 2 are fixed, and there the name passed in need not be the one reported: after
    // "$x" the field still stands on "$QXUSER".
    if (s.current >= 2) {
      EXPECT_EQ(edit.specName(), s.name);
    }
  }
}

TEST(SpecNameEditTest, VariablesOffAndOnKeepBrowseFirst) {
  SpecNameEdit edit(Obj::USER, nullptr);
  edit.setSpecName("bob");
  // Removing the variable row moves "bob" up to index 1, and both the first recent index and the
  // row limit go down by one.
  edit.setAllowsVariables(false);
  EXPECT_FALSE(edit.allowsVariables());
  EXPECT_EQ(Rows(edit), (QStringList{"Browse...", "bob"}));
  EXPECT_EQ(edit.firstRecentIndex(), 1);
  EXPECT_EQ(edit.maxCount(), 16);
  // Switching off twice must not lower the index again; at 0 the browse row would count as a
  // recent name.
  edit.setAllowsVariables(false);
  EXPECT_EQ(edit.firstRecentIndex(), 1);
  edit.setAllowsVariables(true);
  EXPECT_EQ(Rows(edit), (QStringList{"Browse...", "Current User", "bob"}));
  EXPECT_EQ(edit.firstRecentIndex(), 2);
  EXPECT_EQ(edit.maxCount(), 17);
  // Commits land below the variable row.
  edit.setEditText("cat");
  // A commit goes in at the first recent index, so "cat" lands at 2 and pushes "bob" to 3. This
  // differs from setSpecName, which appends at the end.
  edit.handleReturnPressed();
  EXPECT_EQ(Rows(edit), (QStringList{"Browse...", "Current User", "cat", "bob"}));
}

// A workspace of the shell wants a settings folder.
class SpecNameEditWorkspaceTest : public GuiTest::PrefsTest {};

TEST_F(SpecNameEditWorkspaceTest, BrowsingOpensThePickerForTheType) {
  ShellTest::TestShellWorkspace ws;
  const Query labels = Query::ComparisonQuery("Owner", Query::ComparisonTypeEqualTo, QVariant("ann"));
  struct Case {
    Obj::ObjectType type;
    int picks;  // after activating row 0
    ShowPage page;
    Query query;
  };
  const Case cases[] = {
      {Obj::LABEL, 1, ShowPage(ShowPage::LabelsPage), labels},
      // A workspace field browses the current user's workspaces whatever it was given.
      {Obj::CLIENT, 1, ShowPage(ShowPage::WorkspacesPage), Obj::FormListFilter::CurrentUserQuery()},
      {Obj::DIRECTORY, 0, ShowPage(), Query()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PickerRecordingEdit edit(c.type, &ws);
    edit.setBrowseQuery(labels);
    // Gives the field some text, so that the empty text checked after a pick shows that browsing
    // cleared it.
    edit.setEditText("typed");
    emit edit.activated(0);
    ASSERT_EQ(edit.picks.size(), c.picks);
    // Row 0 of a directory field is its variable entry, not a browse row, so activating it asks
    // for no picker and there is nothing more to compare.
    if (!c.picks) continue;
    EXPECT_TRUE(edit.currentText().isEmpty());
    EXPECT_EQ(edit.picks[0].page, c.page);
    EXPECT_EQ(edit.picks[0].workspace, &ws);
    EXPECT_EQ(edit.picks[0].query, c.query);
  }
}

// A workspace of the shell over the fake-context store, for the picker.
struct SpecNameEditPickerTest : SpecListsTest::ListTest {};

TEST_F(SpecNameEditPickerTest, BrowsingAWorkspaceFieldOpensSelectWorkspaceWithTheCurrentUsersQuery) {
  SpecNameEdit edit(Obj::CLIENT, workspace.get());
  // Guards the next call: activating row 0 only means browsing if the browse entry is there.
  ASSERT_EQ(edit.itemText(0), edit.browseString());
  emit edit.activated(0);
  // Found from the field, because the dialog that holds the picker is opened as a descendant of
  // it.
  UISpecPicker* picker = edit.findChild<UISpecPicker*>();
  ASSERT_TRUE(picker);
  auto* dialog = qobject_cast<QDialog*>(picker->parentWidget());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Select Workspace");
  EXPECT_EQ(picker->pageType(), ShowPage(ShowPage::WorkspacesPage));
  const Query q = picker->defaultQuery();
  // The picker wraps the query it was opened with, so the current user's query is the single
  // sub-query and not the default query itself.
  ASSERT_EQ(q.subQueries().size(), 1);
  EXPECT_EQ(q.subQueries().first(), Obj::FormListFilter::CurrentUserQuery());
  // The pick lands in the field.
  const Ptr<Obj::Form> ws9 = stash->formListForType(Obj::CLIENT)->newFormWithID(QStringLiteral("ws9"));
  ASSERT_TRUE(ws9);
  Obj::Form* picked[] = {ws9.get()};
  // Stands in for the OK button: the signal carries an array of forms and its length, and the
  // field takes over the name of the form.
  emit picker->itemsSelected(picked, 1);
  EXPECT_EQ(edit.specName(), "ws9");
  // Takes the picker with it, while the field and the workspace it was opened for still exist.
  delete dialog;
}

}  // namespace
