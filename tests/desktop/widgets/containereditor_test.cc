// The definition container editor over a subclass whose definitions are
// saved queries with a name, whose add and edit dialogs are a name field,
// and whose save counts. Dialogs and questions are answered by button name.

#include "desktop/widgets/containereditor.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/widgets/definitiontree.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testutil_definitiontree.h"

namespace {

using DefinitionTreeTest::Row;
using DefinitionsTest::Describe;
using DefinitionsTest::Str;
using GuiTest::ClickButton;
using GuiTest::ModalWatch;

// The add and edit dialog: a name, and the folder it was opened for.
class NameDialog : public QDialog {
 public:
  // The object names set here are what Name() hands to ClickButton, so renaming a button leaves
  // the dialog unanswered in the tests.
  NameDialog(QWidget* parent, const QModelIndex& folder, const QString& name) : QDialog(parent), folder(folder) {
    edit = new QLineEdit(name, this);
    edit->setObjectName(QStringLiteral("name"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  QLineEdit* edit;
  // Kept as a persistent index so that it goes on naming the same folder if rows are inserted or
  // removed while the dialog is open.
  QPersistentModelIndex folder;
};

// What the editor's subclass was asked and what it answers.
struct Record {
  // One for each saveAndApplyChanges() call; the tests compare it to tell an action that saves
  // from one that was cancelled.
  int saves = 0;
  QPersistentModelIndex addFolder;   // given to the last add dialog
  QPersistentModelIndex editFolder;  // given to the last edit dialog
  // Invalid by default, which makes folderIndex() answer with the folder the dialog was opened
  // for. A test sets it to act as a user who picks another folder.
  QPersistentModelIndex chooseFolder;  // the dialogs' choice when valid
  QString shortcut;                    // the edit dialog's
};

// Implements the hooks that ContainerEditor calls and writes what it was asked into a Record it
// does not own. The record must outlive the editor, because closing the editor still calls
// saveAndApplyChanges(), which increments the count.
class TestEditor : public ContainerEditor {
 public:
  TestEditor(const QString& tree, const QString& label, Record* record)
      : ContainerEditor(nullptr, label, nullptr), record(record),
        definitions(new DefinitionModel(DefinitionsTest::Tree(tree), QStringLiteral("Queries"), this)) {
    auto* buttons = new QVBoxLayout;
    // The buttons and the view come from the base class; this subclass only decides where they
    // stand.
    for (QPushButton* b : {newButton, editButton, removeButton, upButton, downButton}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(view);
    layout->addLayout(buttons);
    // Comes last because definitions is a member of this subclass: it is set only after the base
    // constructor has run, so the base could not have been given it any earlier.
    loadModel(definitions);
  }

  // Finds the button by object name and returns null when there is none. Most callers use the
  // result unchecked, so a wrong name crashes the test instead of failing it.
  QPushButton* button(const char* name) const { return findChild<QPushButton*>(QLatin1String(name)); }
  // Writes the tree as text: "A,F[B,-]" is a definition A, then a folder F holding B and a
  // separator. Only the children of the top folder are listed, so an emptied tree gives "".
  std::string shape() const { return Str(Describe(definitions->top()->children)); }
  // Looks the row up anew on each call. A plain QModelIndex may be stale once rows have moved, so
  // the tests call this again after a change instead of keeping the old index.
  QModelIndex row(const char* name) const { return Row(*definitions, QString::fromLatin1(name)); }
  DefinitionModel* definitionModel() const { return definitions; }
  void select(const QModelIndex& index) { setSelection(index); }

 protected:
  QDialog* createEditDlg(const QModelIndex& folder, DefinitionElement* element) override {
    // Recorded before the dialog is shown, so it holds the folder the editor passed in and not the
    // one chosen later.
    record->editFolder = folder;
    return new NameDialog(this, folder, element->name);
  }
  QDialog* createAddDlg(const QModelIndex& folder, DefinitionElement*) override {
    record->addFolder = folder;
    return new NameDialog(this, folder, QString());
  }
  QModelIndex folderIndex(QDialog* dialog) override {
    // The record's choice wins over the dialog's own folder. The cast below relies on the dialog
    // coming from createAddDlg() or createEditDlg(), which both make a NameDialog.
    if (record->chooseFolder.isValid()) return record->chooseFolder;
    return static_cast<NameDialog*>(dialog)->folder;
  }
  QString editDlgShortcut(QDialog*) override { return record->shortcut; }
  DefinitionElement* createElementFromDialog(QDialog* dialog) override {
    return new QueryDef(static_cast<NameDialog*>(dialog)->edit->text(), Query());
  }
  DefinitionModel* model() override { return definitions; }
  DefinitionElement* createFolder(const QString& name) override { return new QueryFolder(name); }
  DefinitionElement* createSeparator() override { return new QuerySeparator; }
  DefinitionElement* updateData(QDialog* dialog, DefinitionElement* element) override {
    // A null element means there is nothing to change yet, so a new one is made. Otherwise the
    // given element is renamed and returned itself, which leaves its other data, such as the
    // shortcut, as it was.
    if (!element) element = new QueryDef(QString(), Query());
    element->name = static_cast<NameDialog*>(dialog)->edit->text();
    return element;
  }
  void saveAndApplyChanges() override { ++record->saves; }
  QString removeDefMsg(DefinitionElement* element) override { return "Delete " + element->name + "?"; }
  QString deleteFolderMsg(QString name) override {
    // An empty name stands for the top folder: removing that row asks "Delete everything?", while
    // F asks "Delete folder F?".
    return name.isEmpty() ? QStringLiteral("Delete everything?") : "Delete folder " + name + "?";
  }

 private:
  Record* record;
  DefinitionModel* definitions;
};

// Names the dialog's result and clicks button.
std::function<void(QWidget*)> Name(const char* name, const char* button = "ok") {
  // The lambda holds the pointer and not a copy of the text, so name has to live as long as the
  // watch; the tests pass string literals. A failed ASSERT_NE leaves only the lambda, not the
  // test.
  return ClickButton(QLatin1String(button), [name](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromUtf8(name));
  });
}

// The enabled buttons among new, edit, remove, up and down.
std::string Enabled(const TestEditor& editor) {
  // Joined in the fixed order of the list below, whatever order the buttons have on screen: with
  // only New and Delete enabled the result is "new,remove".
  std::string on;
  for (const char* name : {"new", "edit", "remove", "up", "down"})
    if (editor.button(name)->isEnabled()) on += std::string(on.empty() ? "" : ",") + name;
  return on;
}

// Holds the record and the editor for one test. The editor is a QPointer, which turns null when
// the editor deletes itself, so deleting editor.data() is right both for an editor left open and
// for one already gone.
class ContainerEditorTest : public ::testing::Test {
 protected:
  // The editor deletes itself when closed; one left open goes here.
  void TearDown() override { delete editor.data(); }

  // Overwrites the pointer without deleting an editor that is still open, so a test that opens a
  // second one deletes the first beforehand. The record is not reset either; tests that count from
  // zero assign a new Record().
  TestEditor* open(const char* tree, const char* label = "Query...") {
    editor = new TestEditor(QString::fromUtf8(tree), QString::fromUtf8(label), &record);
    return editor;
  }
  // Matches the whole text, dots included, and returns null when no entry has it.
  QAction* newEntry(const char* text) {
    for (QAction* a : editor->button("new")->menu()->actions())
      if (a->text() == QLatin1String(text)) return a;
    return nullptr;
  }

  Record record;
  QPointer<TestEditor> editor;
};

TEST_F(ContainerEditorTest, TheWidgetsAndTheNewMenu) {
  open("A");
  EXPECT_FALSE(editor->isModal());
  EXPECT_TRUE(editor->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_TRUE(editor->isSizeGripEnabled());
  EXPECT_GE(editor->width(), 430);
  EXPECT_GE(editor->height(), 350);
  EXPECT_EQ(editor->tree()->objectName(), "view");
  EXPECT_TRUE(editor->tree()->isHeaderHidden());
  const struct {
    const char* name;
    const char* text;
    const char* key;
  } buttons[] = {{"new", "&New", "Alt+N"},
                 {"edit", "&Edit...", "Alt+E"},
                 {"remove", "Dele&te", "Alt+T"},
                 {"up", "Move &Up", "Alt+U"},
                 {"down", "Move &Down", "Alt+D"}};
  for (const auto& b : buttons) {
    QPushButton* button = editor->button(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.text);
    EXPECT_EQ(button->shortcut(), QKeySequence(QLatin1String(b.key)));
    // In a QDialog an auto-default button can be pressed by the Enter key, so this keeps Enter
    // from setting off one of the actions.
    EXPECT_FALSE(button->autoDefault()) << b.name;
  }
  QMenu* menu = editor->button("new")->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "newMenu");
  auto texts = [](QMenu* m) {
    QStringList t;
    for (QAction* a : m->actions()) t << a->text();
    return t.join('|').toStdString();
  };
  EXPECT_EQ(texts(menu), "Query...|Folder...|Separator");
  // An empty label leaves the definition entry out, and the menu then begins with "Folder...".
  delete editor.data();
  open("A", "");
  EXPECT_EQ(texts(editor->button("new")->menu()), "Folder...|Separator");
}

TEST_F(ContainerEditorTest, TheButtonsFollowTheSelectedRow) {
  open("A,F[B,-],C");
  EXPECT_EQ(editor->tree()->currentIndex(), editor->definitionModel()->rootIndex());
  // Up and down depend on the place among siblings: F stands between A and C and has both, B is
  // first in its folder and has only down, the separator is last there and has only up.
  const struct {
    const char* row;
    bool canRemoveRoot;
    const char* enabled;
  } cases[] = {
      {nullptr, true, "new,remove"},  // the top folder
      {nullptr, false, "new"},
      {"A", true, "new,edit,remove,down"},
      {"F", true, "new,edit,remove,up,down"},
      {"C", true, "new,edit,remove,up"},
      {"B", true, "new,edit,remove,down"},
      {"-", true, "new,remove,up"},  // a separator is not edited
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row ? c.row : "top");
    editor->setCanRemoveRoot(c.canRemoveRoot);
    // Clearing the selection first makes the next call a real change. The first two cases both
    // pick the top folder and differ only in canRemoveRoot.
    editor->select(QModelIndex());
    editor->select(c.row ? editor->row(c.row) : editor->definitionModel()->rootIndex());
    EXPECT_EQ(Enabled(*editor), c.enabled);
  }
}

TEST_F(ContainerEditorTest, ANewDefinitionGoesToTheEndOfTheFolderChosen) {
  open("A,F[B,C],D");
  // A selected folder takes the new definition itself, and a selected definition passes it to its
  // parent: B leads to F, A to the top. A folder chosen in the dialog overrides both, as in the
  // last case.
  const struct {
    const char* selected;  // null: the top folder
    const char* chosen;    // the dialog's folder, null: as given
    const char* after;
  } cases[] = {
      {"B", nullptr, "A,F[B,C,N],D"},
      {"F", nullptr, "A,F[B,C,N],D"},
      {"A", nullptr, "A,F[B,C],D,N"},
      {nullptr, nullptr, "A,F[B,C],D,N"},
      {"A", "F", "A,F[B,C,N],D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected ? c.selected : "top");
    delete editor.data();
    open("A,F[B,C],D");
    // Assigned in place, because the open editor holds a pointer to this very object.
    record = Record();
    editor->select(c.selected ? editor->row(c.selected) : editor->definitionModel()->rootIndex());
    // Has to be looked up in the editor just opened, since an index into the previous model is
    // worthless once that model is gone.
    if (c.chosen) record.chooseFolder = editor->row(c.chosen);
    {
      // The watch must exist before the action is triggered: the dialog has been shown and
      // answered by the time trigger() returns, as the checks right after it require.
      ModalWatch watch(Name("N"));
      editor->button("new")->menu()->actions()[0]->trigger();
      EXPECT_EQ(watch.seen(), 1);
    }
    EXPECT_EQ(editor->shape(), c.after);
    const QModelIndex added = editor->row("N");
    EXPECT_EQ(editor->tree()->currentIndex(), added);
    EXPECT_EQ(editor->tree()->selectionModel()->selectedIndexes(), QModelIndexList{added});
    EXPECT_EQ(record.saves, 1);
  }
  // The add dialog was opened for the top folder's row, and a cancelled
  // one changes nothing.
  EXPECT_EQ(record.addFolder, editor->definitionModel()->rootIndex());
  // The last case left chooseFolder at F, so an X would appear in F if the cancelled dialog were
  // used after all.
  ModalWatch cancel(Name("X", "cancel"));
  newEntry("Query...")->trigger();
  EXPECT_EQ(editor->shape(), "A,F[B,C,N],D");
  EXPECT_EQ(record.saves, 1);
}

TEST_F(ContainerEditorTest, FoldersAndSeparatorsAreAddedWhereTheCurrentRowIs) {
  open("A,F[B]");
  editor->select(editor->row("B"));
  {
    // The folder dialog is not a NameDialog, and its buttons go by "accept" and "reject" instead
    // of "ok" and "cancel".
    ModalWatch watch(ClickButton("accept", [](QWidget* modal) {
      EXPECT_EQ(modal->windowTitle(), "New Folder");
      EXPECT_EQ(modal->windowModality(), Qt::WindowModal);
      auto* name = modal->findChild<QLineEdit*>();
      ASSERT_NE(name, nullptr);
      name->setText("G");
    }));
    newEntry("Folder...")->trigger();
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(editor->shape(), "A,F[B,G[]]");
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("G"));
  // The new folder G has just become the current row, so the separator goes into G and not beside
  // it in F.
  newEntry("Separator")->trigger();
  EXPECT_EQ(editor->shape(), "A,F[B,G[-]]");
  EXPECT_EQ(record.saves, 2);
  ModalWatch cancel(ClickButton("reject"));
  newEntry("Folder...")->trigger();
  EXPECT_EQ(editor->shape(), "A,F[B,G[-]]");
  EXPECT_EQ(record.saves, 2);
}

TEST_F(ContainerEditorTest, TheTopFolderIsEmptiedAndKept) {
  // No row is selected here because a newly opened editor already has the top folder as its
  // current row.
  open("A,F[B,G[C]],-");
  QStringList buttons;
  {
    ModalWatch watch(ClickButton("cancel", [&](QWidget* modal) {
      EXPECT_EQ(modal->windowTitle(), "Delete Folder");
      EXPECT_EQ(GuiTest::TextOf(modal, "qt_msgbox_label"), "Delete everything?");
      const int wanted = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
      // Masking with wanted checks that all three flags are set and ignores whatever other flags
      // the window has.
      EXPECT_EQ(int(modal->windowFlags() & wanted), wanted);
      for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) buttons << b->text();
    }));
    editor->button("remove")->click();
  }
  // The top folder cannot be removed on its own, so there is no "Delete &Folder Only" choice as
  // there is for other folders.
  EXPECT_EQ(buttons.join(QLatin1Char('|')).toStdString(), "&Delete All|Cancel");
  EXPECT_EQ(editor->shape(), "A,F[B,G[C]],-");
  EXPECT_EQ(record.saves, 0);
  {
    ModalWatch watch(ClickButton("yes"));
    editor->button("remove")->click();
  }
  EXPECT_EQ(editor->shape(), "");
  // The one row left under the invalid index is the top folder itself; shape() does not show it.
  EXPECT_EQ(editor->definitionModel()->rowCount(QModelIndex()), 1);
  EXPECT_EQ(editor->tree()->currentIndex(), editor->definitionModel()->rootIndex());
  EXPECT_EQ(record.saves, 1);
}

TEST_F(ContainerEditorTest, AFolderGoesWithItsTreeOrLeavesItToItsParent) {
  // With "no" the children of F go to the end of its parent, behind Y, and B keeps its own child
  // D. In both cases Y is selected, the row that followed F.
  const struct {
    const char* button;
    const char* after;
    const char* selected;
  } cases[] = {
      {"yes", "X,Y", "Y"},                   // "&Delete All"
      {"no", "X,Y,A,B[D],C", "Y"},           // "Delete &Folder Only"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    delete editor.data();
    record = Record();
    open("X,F[A,B[D],C],Y");
    editor->select(editor->row("F"));
    // Filled while the question is open and compared afterwards, since the message box can no
    // longer be read once the click has returned.
    QString text;
    {
      ModalWatch watch(ClickButton(c.button, [&](QWidget* modal) { text = GuiTest::TextOf(modal, "qt_msgbox_label"); }));
      editor->button("remove")->click();
      EXPECT_EQ(watch.seen(), 1);
    }
    EXPECT_EQ(text, "Delete folder F?");
    EXPECT_EQ(editor->shape(), c.after);
    EXPECT_EQ(editor->tree()->currentIndex(), editor->row(c.selected));
    EXPECT_EQ(record.saves, 1);
  }
  // The last folder of its parent: the parent is selected.
  delete editor.data();
  open("F[G[]]");
  editor->select(editor->row("G"));
  ModalWatch watch(ClickButton("no"));
  editor->button("remove")->click();
  EXPECT_EQ(editor->shape(), "F[]");
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("F"));
}

TEST_F(ContainerEditorTest, DefinitionsAreDeletedOnYesAndSeparatorsWithoutAQuestion) {
  open("A,-,B");
  editor->select(editor->row("-"));
  {
    // Nothing should be asked here. Were a question to appear, "no" would keep the separator, so
    // both the count and the shape would show it.
    ModalWatch watch(ClickButton("no"));
    editor->button("remove")->click();
    EXPECT_EQ(watch.seen(), 0);
  }
  EXPECT_EQ(editor->shape(), "A,B");
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("B"));
  EXPECT_EQ(record.saves, 1);
  QString text;
  {
    ModalWatch watch(ClickButton("no", [&](QWidget* modal) { text = GuiTest::TextOf(modal, "text"); }));
    editor->button("remove")->click();
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(text, "Delete B?");
  EXPECT_EQ(editor->shape(), "A,B");
  EXPECT_EQ(record.saves, 1);
  {
    ModalWatch watch(ClickButton("yes"));
    editor->button("remove")->click();
  }
  EXPECT_EQ(editor->shape(), "A");
  // B had no row after it, so the selection falls back to the row before. With a next row that one
  // is taken, as above, and an only child gives way to its parent, as with G in the folder test.
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("A"));
  EXPECT_EQ(record.saves, 2);
}

TEST_F(ContainerEditorTest, EditingMovesToTheChosenFolderAndTakesTheShortcut) {
  open("A,F[B],C");
  auto* model = editor->definitionModel();
  // C holds the shortcut that A is about to be given, which sets up the conflict checked below.
  model->entryAt(editor->row("C"))->shortcut = "Ctrl+1";
  editor->select(editor->row("A"));
  record.chooseFolder = editor->row("F");
  record.shortcut = "Ctrl+1";
  {
    ModalWatch watch(Name("A2"));
    editor->button("edit")->click();
    EXPECT_EQ(watch.seen(), 1);
  }
  // The dialog was opened for A's own folder, the top one; the move to F comes only from
  // chooseFolder.
  EXPECT_EQ(record.editFolder, model->rootIndex());
  EXPECT_EQ(editor->shape(), "F[B,A2],C");
  const QModelIndex moved = editor->row("A2");
  EXPECT_EQ(editor->tree()->currentIndex(), moved);
  EXPECT_EQ(model->entryAt(moved)->shortcut, "Ctrl+1");
  // A shortcut belongs to one definition at a time, so giving it to A2 takes it away from C.
  EXPECT_EQ(model->entryAt(editor->row("C"))->shortcut, "");
  EXPECT_TRUE(model->modified);
  EXPECT_EQ(record.saves, 1);

  // In its own folder it is changed in place.
  record.chooseFolder = QModelIndex();
  record.shortcut = "";
  editor->select(editor->row("C"));
  {
    ModalWatch watch(Name("C2"));
    editor->button("edit")->click();
  }
  EXPECT_EQ(editor->shape(), "F[B,A2],C2");
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("C2"));
  // Read through the view's current index, to show that the row displays the new name and not only
  // that the element holds it.
  EXPECT_EQ(editor->tree()->currentIndex().data().toString(), "C2");
  EXPECT_EQ(record.saves, 2);
  ModalWatch cancel(Name("never", "cancel"));
  editor->button("edit")->click();
  EXPECT_EQ(editor->shape(), "F[B,A2],C2");
  EXPECT_EQ(record.saves, 2);
}

TEST_F(ContainerEditorTest, AFolderIsRenamed) {
  open("F[A]");
  editor->select(editor->row("F"));
  {
    // Folders are edited in a dialog of their own, so createEditDlg() and its NameDialog play no
    // part here.
    ModalWatch watch(ClickButton("accept", [](QWidget* modal) {
      EXPECT_EQ(modal->objectName(), "folderEditor");
      EXPECT_EQ(modal->windowTitle(), "Edit Folder");
      auto* name = modal->findChild<QLineEdit*>();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), "F");
      name->setText("Renamed");
    }));
    editor->button("edit")->click();
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(editor->shape(), "Renamed[A]");
  EXPECT_EQ(editor->tree()->currentIndex().data().toString(), "Renamed");
  EXPECT_EQ(record.saves, 1);
}

TEST_F(ContainerEditorTest, RowsMoveUpAndDownWithinTheirFolder) {
  open("A,F[B],C");
  // Collapsing and then expanding leaves F expanded whatever state it had on opening, so the later
  // checks test that a move keeps that state.
  editor->tree()->collapse(editor->row("F"));
  editor->tree()->expand(editor->row("F"));
  editor->select(editor->row("F"));
  editor->button("up")->click();
  EXPECT_EQ(editor->shape(), "F[B],A,C");
  EXPECT_TRUE(editor->tree()->isExpanded(editor->row("F")));
  EXPECT_EQ(editor->tree()->currentIndex(), editor->row("F"));
  EXPECT_EQ(Enabled(*editor), "new,edit,remove,down");
  // The first click turns F[B],A,C into A,F[B],C and the second into A,C,F[B]. With the earlier
  // move up that makes three saves, one for each click.
  editor->button("down")->click();
  editor->button("down")->click();
  EXPECT_EQ(editor->shape(), "A,C,F[B]");
  EXPECT_TRUE(editor->tree()->isExpanded(editor->row("F")));
  EXPECT_EQ(Enabled(*editor), "new,edit,remove,up");
  EXPECT_EQ(record.saves, 3);
}

TEST_F(ContainerEditorTest, ClosingAlwaysSavesAndDeletesTheEditor) {
  // Escape rejects a QDialog while close() sends it a close event. The two ways out must each save
  // exactly once, even though nothing was changed.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "close");
    record = Record();
    open("A");
    editor->show();
    if (escape)
      QTest::keyClick(editor, Qt::Key_Escape);
    else
      editor->close();
    EXPECT_EQ(record.saves, 1);
    EXPECT_FALSE(editor->isVisible());
    // Deletion on close waits for the event loop, so the pointer turns null only after events have
    // run. Waiting here also lets the next pass open an editor without leaking this one.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return editor.isNull(); }));
  }
}

TEST_F(ContainerEditorTest, ADraggedRowIsSavedWhenTheEditorCloses) {
  open("A,F[B]");
  editor->show();
  DefinitionTree* tree = editor->tree();
  const QModelIndex f = editor->row("F");
  // A drop on the upper part of a folder's row puts the dragged row at the end of that folder, so
  // A lands behind B.
  ASSERT_TRUE(DefinitionTreeTest::Drag(tree, editor->row("A"), tree, {{DefinitionTreeTest::Upper(tree, f)}}));
  EXPECT_EQ(editor->shape(), "F[B,A]");
  // Unlike the buttons and the menu, a drag changes the model without saving at once; the save on
  // closing is what keeps it.
  EXPECT_EQ(record.saves, 0);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(record.saves, 1);
}

TEST_F(ContainerEditorTest, OnScreenTheEditorOverAThreeLevelTree) {
  // Old lies two levels below the top folder. The top folder and Team start expanded and Old
  // starts collapsed, so Stale has no visible row.
  open("Nightly,Team[Build,Old[Stale]],-,Mine");
  editor->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  DefinitionTree* tree = editor->tree();
  const QModelIndex top = editor->definitionModel()->rootIndex();
  EXPECT_EQ(tree->currentIndex(), top);
  EXPECT_TRUE(tree->isExpanded(top));
  EXPECT_TRUE(tree->isExpanded(editor->row("Team")));
  EXPECT_FALSE(tree->isExpanded(editor->row("Old")));
  EXPECT_FALSE(GuiTest::SaveGrab(editor).isEmpty());

  const QImage shot = editor->grab().toImage();
  // Dark pixels (text) inside a part of the window.
  auto ink = [&](QRect rect) {
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (qGray(shot.pixel(x, y)) < 110) ++dark;
    return dark;
  };
  // Moves a rectangle from a widget's coordinates to those of the editor, which are the ones used
  // in shot. For tree rows the widget must be the viewport, because visualRect() is relative to
  // it.
  auto inWindow = [&](QWidget* w, QRect rect) { return QRect(w->mapTo(editor, rect.topLeft()), rect.size()); };
  // The rows of the top folder and of its expanded folder are drawn; the
  // collapsed folder's row is not.
  for (const char* name : {"Nightly", "Team", "Build", "Old", "Mine"}) {
    const QRect rect = tree->visualRect(editor->row(name));
    ASSERT_FALSE(rect.isEmpty()) << name;
    EXPECT_GT(ink(inWindow(tree->viewport(), rect)), 10) << name;
  }
  EXPECT_TRUE(tree->visualRect(editor->row("Stale")).isEmpty());
  // Edit is drawn disabled beside New: its text is lighter.
  QPushButton* edit = editor->button("edit");
  QPushButton* add = editor->button("new");
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(add->isEnabled());
  EXPECT_GT(ink(inWindow(add, add->rect())), 10);
  // Three pixels are cut off on each side so that the button's frame does not count as text.
  EXPECT_EQ(ink(inWindow(edit, edit->rect().adjusted(3, 3, -3, -3))), 0);
}

}  // namespace
