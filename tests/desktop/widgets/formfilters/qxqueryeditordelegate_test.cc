/*
 * Checks the editors that the base query delegate makes for object types: their class, their first
 * rows, how Return behaves in them, and who deletes them. A workspace decides the outcome. Without
 * one, the tested types give a plain line edit that the delegate does not track. With one, the
 * combos and name editors are entered in createdEditors, leave it when destroyed, and are deleted
 * with the delegate if they still have no parent. Path editors are made by another method and stay
 * outside that set.
 */
#include "desktop/widgets/formfilters/qxqueryeditordelegate.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uidepotcombobox.h"
#include "desktop/widgets/uistreamcombobox.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;

// The object type editors of the base, summarised as nothing.
class Delegate : public QXQueryEditorDelegate {
 public:
  explicit Delegate(Shell::Workspace* ws) : QXQueryEditorDelegate(ws) {}
  QStringList getSummaryTextForQuery(const Query&, QSet<int>*, QSet<int>*,
                                     const QHash<QString, QVariant>&) const override {
    return {};
  }
};

// Owns the query editor, so it outlives the delegates and editors that the test bodies hold as
// locals.
struct DelegateTest : ListTest {
  void close() override {
    // The query editor goes first, while what the base class closes is still there.
    editor.reset();
    ListTest::close();
  }
  std::unique_ptr<QueryEditor> editor;
};

TEST(QXQueryEditorDelegateKeysTest, TheThreeKeyListsInTheirOrder) {
  // Order counts in these comparisons. The name filter list has no negations, and the string list
  // has no "=".
  EXPECT_EQ(QXQueryEditorDelegate::DateComparisonKeys(), (QStringList{"<", "<=", ">", ">="}));
  EXPECT_EQ(QXQueryEditorDelegate::NameFilterComparisonKeys(),
            (QStringList{"contains", "=", "beginsWith", "endsWith"}));
  EXPECT_EQ(QXQueryEditorDelegate::StringComparisonKeys(),
            (QStringList{"contains", "!contains", "beginsWith", "!beginsWith", "endsWith", "!endsWith"}));
}

TEST(QXQueryEditorDelegateKeysTest, WithoutAWorkspaceEveryTypeGivesAnUntrackedLineEdit) {
  QWidget parent;
  QPointer<QWidget> kept;
  {
    Delegate d(nullptr);
    EXPECT_TRUE(d.editorsUseVariables());
    EXPECT_TRUE(d.isLimitedToCommandLineParameters());
    for (Obj::ObjectType t : {Obj::STREAM, Obj::DEPOT, Obj::USER, Obj::CLIENT}) {
      QWidget* w = d.createEditorForObjectType(t, nullptr, nullptr);
      // Comparing the class name demands exactly QLineEdit; a qobject_cast would let a subclass
      // such as a richer line edit pass.
      EXPECT_STREQ(w->metaObject()->className(), "QLineEdit") << t;
      delete w;
    }
    // This editor has no parent and is not tracked, so it must survive the delegate that dies at
    // the end of the block. The QPointer would turn null if it did not.
    kept = d.createEditorForObjectType(Obj::USER, nullptr, nullptr);
    EXPECT_TRUE(d.createdEditors().isEmpty());
  }
  ASSERT_FALSE(kept.isNull());
  delete kept;
}

TEST_F(DelegateTest, AStreamComboForAQueryEditorStartsWithBrowseAndNothingChosen) {
  editor.reset(new QueryEditor);
  Delegate d(workspace.get());
  // The two combos differ only in the query editor argument, so each difference checked below
  // comes from it.
  std::unique_ptr<QWidget> plain(d.createEditorForObjectType(Obj::STREAM, nullptr, nullptr));
  std::unique_ptr<QWidget> forEditor(d.createEditorForObjectType(Obj::STREAM, nullptr, editor.get()));
  auto* without = qobject_cast<UIStreamComboBox*>(plain.get());
  auto* with = qobject_cast<UIStreamComboBox*>(forEditor.get());
  ASSERT_TRUE(without && with);
  // The limit grows by one with the browse row, so that row does not cost a place for a recent
  // stream. The first recent index moves down by one for the same reason.
  EXPECT_EQ(with->maxCount(), without->maxCount() + 1);
  ASSERT_GT(with->count(), 0);
  EXPECT_EQ(with->itemText(0), QStringLiteral("Browse..."));
  EXPECT_FALSE(with->itemData(0).isValid());
  // Nothing is chosen, so "Browse..." is not taken for a stream name.
  EXPECT_EQ(with->currentIndex(), -1);
  EXPECT_EQ(with->firstRecentIndex(), without->firstRecentIndex() + 1);
  EXPECT_EQ(without->findText(QStringLiteral("Browse...")), -1);
  EXPECT_EQ(d.createdEditors(), (QSet<QWidget*>{plain.get(), forEditor.get()}));
}

TEST_F(DelegateTest, ADepotComboTakesTheBrowseEntryAndTheKeyCounterWithOrWithoutAQueryEditor) {
  editor.reset(new QueryEditor);
  Delegate d(workspace.get());
  // The casts give both entries one type, which the braced list needs for its element type to be
  // deduced.
  for (const QueryEditor* e : {static_cast<const QueryEditor*>(nullptr), static_cast<const QueryEditor*>(editor.get())}) {
    std::unique_ptr<QWidget> made(d.createEditorForObjectType(Obj::DEPOT, nullptr, e));
    auto* combo = qobject_cast<UIDepotComboBox*>(made.get());
    ASSERT_TRUE(combo) << e;
    EXPECT_EQ(combo->parent(), nullptr);
    ASSERT_GT(combo->count(), 0);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Browse..."));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(d.createdEditors().contains(combo));
  }
}

TEST_F(DelegateTest, VariablesAreOfferedOnlyToNameEditorsMadeWhileTheyAreOn) {
  Delegate d(workspace.get());
  std::unique_ptr<QWidget> before(d.createEditorForObjectType(Obj::USER, nullptr, nullptr));
  // The setting is read when an editor is made. The first editor, made before this call, is
  // examined after it and must still offer variables.
  d.setEditorsUseVariables(false);
  std::unique_ptr<QWidget> after(d.createEditorForObjectType(Obj::USER, nullptr, nullptr));
  auto* with = qobject_cast<SpecNameEdit*>(before.get());
  auto* without = qobject_cast<SpecNameEdit*>(after.get());
  ASSERT_TRUE(with && without);
  EXPECT_TRUE(with->allowsVariables());
  EXPECT_GE(with->findData(SpecNameEdit::UserVariable()), 0);
  EXPECT_FALSE(without->allowsVariables());
  EXPECT_EQ(without->findData(SpecNameEdit::UserVariable()), -1);
}

TEST_F(DelegateTest, ReturnInANameEditorAppliesTheFilterAndNotTheDialogsDefaultButton) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  // A dialog presses its default button for a Return that reaches it, so an editor that let the
  // key through would show up as a click on this button.
  ok->setDefault(true);
  QSignalSpy pressed(ok, &QPushButton::clicked);
  editor.reset(new QueryEditor);
  QSignalSpy applied(editor.get(), &QueryEditor::applyFilterRequested);
  Delegate d(workspace.get());
  // The dialog is the parent, so it deletes the editor, and the delegate, which dies first, leaves
  // it alone.
  auto* edit = qobject_cast<SpecNameEdit*>(d.createEditorForObjectType(Obj::LABEL, &dialog, editor.get()));
  ASSERT_TRUE(edit);
  layout->addWidget(edit);
  layout->addWidget(ok);
  dialog.show();
  edit->lineEdit()->setFocus();
  edit->lineEdit()->setText(QStringLiteral("rel1"));
  QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
  // One request is enough; the test leaves open whether a single Return may ask more than once.
  EXPECT_GE(applied.count(), 1);
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DelegateTest, ADeletedEditorIsForgottenAndTheDyingDelegateDeletesOnlyItsParentlessEditors) {
  QWidget row;
  // These pointers turn null when their widget dies, so they can be checked after the delegate has
  // gone.
  QPointer<QWidget> parented, parentless, deleted;
  {
    Delegate d(workspace.get());
    parented = d.createEditorForObjectType(Obj::USER, &row, nullptr);
    parentless = d.createEditorForObjectType(Obj::CLIENT, nullptr, nullptr);
    deleted = d.createEditorForObjectType(Obj::LABEL, nullptr, nullptr);
    EXPECT_EQ(d.createdEditors().size(), 3);
    // The set must drop a widget deleted from outside, or the delegate's destructor would meet a
    // dangling pointer.
    delete deleted.data();
    EXPECT_EQ(d.createdEditors(), (QSet<QWidget*>{parented.data(), parentless.data()}));
  }
  // The parented editor belongs to row and lives on; the parentless one went with the delegate.
  EXPECT_FALSE(parented.isNull());
  EXPECT_TRUE(parentless.isNull());
}

// Path editors tell the query editor about edits only through a delegate
// that relays them; others connect nothing and warn about nothing.
TEST_F(DelegateTest, APathEditorOfADelegateWithoutThePathSlotsConnectsQuietly) {
  editor.reset(new QueryEditor);
  Delegate d(workspace.get());
  // Qt prints a warning when a connect by name finds no such slot, so the capture has to start
  // before the path editor is made.
  QxTest::CapturedWarnings warnings;
  std::unique_ptr<QXPathEdit> path(d.createQXPathEditor(nullptr, workspace.get(), editor.get(), true));
  EXPECT_TRUE(warnings.messages().isEmpty()) << qPrintable(warnings.messages().join("\n"));
  EXPECT_TRUE(d.createdEditors().isEmpty());
  QSignalSpy applied(editor.get(), &QueryEditor::applyFilterRequested);
  // Return needs no slot of the delegate: it still makes the query editor ask for the filter,
  // once.
  emit path->returnPressed();
  EXPECT_EQ(applied.count(), 1);
}

}  // namespace
