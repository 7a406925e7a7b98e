// The filter manager over a test workspace's saved filters: its types,
// what it opens on, the questions before deleting, adding and moving
// through the filter editor, and which types' files it writes.

#include "desktop/widgets/filtercontainereditor.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/gui/foldereditor.h"
#include "desktop/widgets/definitiontree.h"
#include "desktop/widgets/editfiltereditor.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using DefinitionsTest::At;
using DefinitionsTest::Describe;
using DefinitionsTest::Tree;
using GuiTest::ClickButton;
using GuiTest::ModalWatch;

// Keeps at most one manager and works on filter files saved for the test workspace. The tests
// write a tree with save(), open a manager on it, act through its widgets and read the file back
// with stored(). A tree is written as text: commas part siblings and brackets hold a folder's
// children, so "mine,f[a]" is a filter followed by a folder with one filter.
struct FilterContainerEditorTest : SpecListsTest::ListTest {
  void TearDown() override {
    // The manager was given the workspace's raw pointer, so it must go before the base class tears
    // down. The pointer is already null if a test deleted the manager or its close was carried
    // through.
    if (manager) delete manager.data();
    ListTest::TearDown();
  }
  void save(Obj::ObjectType type, const char* tree) {
    QList<DefinitionElement*> entries = Tree(QLatin1String(tree));
    ASSERT_TRUE(QXVQueries(workspace->scopeName(), type, QString()).saveQueries(entries));
    // saveQueries() leaves the entries with the caller, so they are deleted here once written.
    DefinitionUtil::deleteAll(entries);
  }
  // Reads the saved state, not the open model, which is how the tests tell a change in memory from
  // one that was written.
  QString stored(Obj::ObjectType type) { return DefinitionsTest::Stored(workspace->scopeName(), type); }
  QString path(const char* name) { return file(workspace->scopeName() + QLatin1Char('/') + QLatin1String(name)); }
  // Overwrites the pointer without deleting what it held. A test that opens several managers must
  // delete each one first, since TearDown() sees just the last.
  void open(Obj::ObjectType type) { manager = new FilterContainerEditor(workspace.get(), type, nullptr); }
  QPushButton* button(const char* name) { return manager->findChild<QPushButton*>(QLatin1String(name)); }
  // Matches the full text, dots included, and gives null when no entry has it.
  QAction* newEntry(const char* text) {
    for (QAction* a : manager->findChild<QMenu*>(QStringLiteral("newMenu"))->actions())
      if (a->text() == QLatin1String(text)) return a;
    return nullptr;
  }
  // Fetched anew on each call because the tree gets another model when the type changes. A pointer
  // kept across a switch would still mean the old type.
  DefinitionModel* shown() { return qobject_cast<DefinitionModel*>(manager->tree()->model()); }
  void select(const char* at) {
    // Paths start at the root row T and go on with zero-based rows: in "mine,f[a]", T/1 is the
    // folder f and T/1/0 is the filter a.
    manager->setSelection(At(*shown(), QLatin1String(at)));
  }
  QPointer<FilterContainerEditor> manager;
};

// Selects the folder at path in the editor's placement tree.
void Place(EditFilterEditor* editor, const QString& path) {
  // The tree shows a proxy over the definition model. An index found in the source model has to be
  // mapped first, because a selection model works with indexes of its own model.
  auto* proxy = qobject_cast<QAbstractProxyModel*>(editor->placementTree()->model());
  editor->placementTree()->selectionModel()->select(proxy->mapFromSource(At(*editor->definitionModel(), path)),
                                                    QItemSelectionModel::ClearAndSelect);
}

TEST_F(FilterContainerEditorTest, TheComboOffersTheTenTypesAndOpensOnTheOneAsked) {
  open(Obj::CLIENT);
  QStringList texts;
  QList<int> types;
  for (int i = 0; i < manager->typeCombo()->count(); ++i) {
    texts << manager->typeCombo()->itemText(i);
    types << manager->typeCombo()->itemData(i).toInt();
  }
  EXPECT_EQ(texts.join('|').toStdString(),
            "Branch Mapping Filters|Folder Diff Filters|Submitted Changelist Filters|Workspace Filters|Job Filters|"
            "Reconcile Filters|Label Filters|Pending Changelist Filters|Stream Filters|File Searches");
  // These pair with the texts above by position: 0 is Branch Mapping Filters, 17 Folder Diff
  // Filters, and so on to 14 for File Searches. The numbers are the object types stored as item
  // data.
  EXPECT_EQ(types, (QList<int>{0, 17, 1, 2, 5, 22, 6, 7, 9, 14}));
  EXPECT_EQ(manager->objectName(), QStringLiteral("FilterContainerEditor"));
  EXPECT_EQ(manager->windowTitle(), QStringLiteral("Manage Filters"));
  delete manager.data();

  // The combo text and the root row can differ, as for file searches. A type without an entry,
  // here DEPOT, falls back to BRANCH, the first one in the combo.
  const struct {
    Obj::ObjectType asked;
    Obj::ObjectType opened;
    const char* combo;
    const char* top;
  } cases[] = {{Obj::CLIENT, Obj::CLIENT, "Workspace Filters", "Workspace Filters"},
               {Obj::FILE, Obj::FILE, "File Searches", "File Searches Filters"},
               {static_cast<Obj::ObjectType>(22), static_cast<Obj::ObjectType>(22), "Reconcile Filters",
                "Reconcile Filters"},
               {Obj::DEPOT, Obj::BRANCH, "Branch Mapping Filters", "Branch Mapping Filters"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo);
    open(c.asked);
    EXPECT_EQ(manager->type(), c.opened);
    EXPECT_EQ(manager->typeCombo()->currentText().toStdString(), c.combo);
    // Must hold before going on, since the next lines dereference shown().
    ASSERT_EQ(shown(), manager->typeModel(c.opened));
    EXPECT_EQ(shown()->rootIndex().data().toString().toStdString(), c.top);
    EXPECT_EQ(manager->tree()->currentIndex(), shown()->rootIndex());
    // The root row is current after opening, and it can be neither removed nor edited.
    EXPECT_FALSE(button("remove")->isEnabled());
    EXPECT_FALSE(button("edit")->isEnabled());
    delete manager.data();
  }
}

TEST_F(FilterContainerEditorTest, DeletingAsksAndNoKeepsTheFile) {
  save(Obj::CLIENT, "mine,f[a]");
  // Raw bytes, so that a refused delete which still rewrote the file differently would be noticed.
  const QByteArray before = SettingsTest::ReadBytes(path("namedClients.xml"));
  open(Obj::CLIENT);
  const struct {
    const char* row;
    const char* answer;
    const char* question;
  } cases[] = {{"T/0", "no", "Are you sure you want to delete the query 'mine'?"},
               {"T/1", "cancel", "Do you want to delete the folder 'f' and all of the queries it contains?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    select(c.row);
    EXPECT_TRUE(button("remove")->isEnabled());
    QStringList texts;
    // Set up before the click, because the click does not return until the question has been
    // answered.
    ModalWatch watch(ClickButton(QLatin1String(c.answer), [&texts](QWidget* modal) {
      for (QLabel* label : modal->findChildren<QLabel*>()) texts << label->text();
    }));
    button("remove")->click();
    EXPECT_EQ(watch.seen(), 1);
    EXPECT_TRUE(texts.contains(QLatin1String(c.question))) << texts.join('|').toStdString();
  }
  EXPECT_EQ(SettingsTest::ReadBytes(path("namedClients.xml")), before);
  {
    // The block ends this watch right after the click. Agreeing removes "mine" and writes at once,
    // with the manager still open, which leaves "f[a]".
    ModalWatch watch(ClickButton(QStringLiteral("yes")));
    select("T/0");
    button("remove")->click();
  }
  EXPECT_EQ(stored(Obj::CLIENT), QStringLiteral("f[a]"));
}

TEST_F(FilterContainerEditorTest, AFilterAddedUnderAFolderMadeInTheAddDialogIsSavedInsideIt) {
  save(Obj::CLIENT, "A");
  open(Obj::CLIENT);
  QStringList titles;
  bool answered = false;
  ModalWatch watch([&](QWidget* modal) {
    // The one watch answers both dialogs. The folder dialog opens from inside the add dialog, so
    // it is recognised first and closed at once.
    if (auto* folder = qobject_cast<FolderEditor*>(modal)) {
      folder->nameEdit()->setText(QStringLiteral("made"));
      folder->okButton()->click();
      return;
    }
    auto* editor = qobject_cast<EditFilterEditor*>(modal);
    // The watch can meet the add dialog again while it stays open. The flag makes sure it is
    // filled in a single time.
    if (!editor || answered) return;
    answered = true;
    titles << editor->windowTitle();
    editor->nameEdit()->setText(QStringLiteral("added"));
    // With the root chosen, the new folder is created beside A. A is T/0, so the folder becomes
    // T/1, the place selected further down.
    Place(editor, QStringLiteral("T"));
    // Out of the watch's own timer, which does not fire again inside itself.
    QTimer::singleShot(0, editor, [editor] {
      // Returns after the folder dialog is done, so T/1 exists by the time it is selected.
      editor->findChild<QPushButton*>(QStringLiteral("newFolder"))->click();
      Place(editor, QStringLiteral("T/1"));
      editor->okButton()->click();
    });
  });
  newEntry("Filter...")->trigger();
  EXPECT_EQ(titles, QStringList{QStringLiteral("Add Workspace Filter")});
  EXPECT_EQ(stored(Obj::CLIENT), QStringLiteral("A,made[added]"));
}

TEST_F(FilterContainerEditorTest, EditingAFilterIntoAnotherFolderMovesItToItsEnd) {
  save(Obj::CLIENT, "A,F[X],B");
  open(Obj::CLIENT);
  select("T/0");
  ModalWatch watch([](QWidget* modal) {
    auto* editor = qobject_cast<EditFilterEditor*>(modal);
    if (!editor) return;
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Filter"));
    EXPECT_EQ(editor->nameEdit()->text(), QStringLiteral("A"));
    editor->nameEdit()->setText(QStringLiteral("A2"));
    // The edited filter is still in the tree at this point, so for "A,F[X],B" the folder F is T/1.
    // Afterwards A2 follows X inside F and B moves up.
    Place(editor, QStringLiteral("T/1"));
    editor->okButton()->click();
  });
  button("edit")->click();
  EXPECT_EQ(stored(Obj::CLIENT), QStringLiteral("F[X,A2],B"));
}

TEST_F(FilterContainerEditorTest, SwitchingTheTypeWritesTheTypeLeftAndClosingTheOneShown) {
  save(Obj::JOB, "J1,J2");
  save(Obj::STREAM, "S1");
  open(Obj::JOB);
  // A drag rearranges the model without a command.
  shown()->moveRowDown(At(*shown(), QStringLiteral("T/0")));
  // Choosing the type shown again runs nothing, so writes nothing.
  manager->typeCombo()->setCurrentIndex(manager->typeCombo()->currentIndex());
  // The swapped order exists in memory alone so far; the file still has the order that was saved.
  EXPECT_EQ(stored(Obj::JOB), QStringLiteral("J1,J2"));
  manager->typeCombo()->setCurrentIndex(manager->typeCombo()->findData(int(Obj::STREAM)));
  EXPECT_EQ(shown(), manager->typeModel(Obj::STREAM));
  EXPECT_EQ(stored(Obj::JOB), QStringLiteral("J2,J1"));
  // S1 is the single row, so there is nothing below it to move past. The row appended next gives
  // "S1,S2".
  shown()->moveRowDown(At(*shown(), QStringLiteral("T/0")));
  shown()->appendRow(shown()->rootIndex(), new QueryDef(QStringLiteral("S2"), Query()));
  manager->close();
  EXPECT_EQ(stored(Obj::STREAM), QStringLiteral("S1,S2"));
  // Closing only schedules the deletion. No event loop runs here, so the deferred delete is
  // delivered by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());
}

TEST_F(FilterContainerEditorTest, TheLauncherShowsAnApplicationModalWindowThatKeepsTheApplication) {
  FilterContainerEditor::launchFilterContainerEditor(workspace.get(), Obj::CLIENT, nullptr, Qt::WindowFlags());
  // The launcher comes back while the window is still open and the call yields no pointer to use,
  // so the window is looked up as the active modal one.
  manager = qobject_cast<FilterContainerEditor*>(QApplication::activeModalWidget());
  ASSERT_TRUE(manager);
  EXPECT_TRUE(manager->isVisible());
  EXPECT_EQ(manager->windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(manager->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_TRUE(manager->testAttribute(Qt::WA_DeleteOnClose));
  // The caller passed no flags, so these must have been added on the way. Masking leaves other set
  // flags out of the comparison.
  const int wanted = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  EXPECT_EQ(int(manager->windowFlags() & wanted), wanted);
  manager->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());
}

}  // namespace

namespace {

TEST_F(FilterContainerEditorTest, OnScreenTheManagerForWorkspaces) {
  save(Obj::CLIENT, "mine,f[a],-,b");
  FilterContainerEditor::launchFilterContainerEditor(workspace.get(), Obj::CLIENT, nullptr, Qt::WindowFlags());
  manager = qobject_cast<FilterContainerEditor*>(QApplication::activeModalWidget());
  ASSERT_TRUE(manager);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.data()));
  // A row inside a collapsed folder has no valid rectangle, so the tree is expanded before T/1/0,
  // the filter a in f, is looked for.
  manager->tree()->expandAll();
  EXPECT_GE(manager->width(), 430);
  EXPECT_GE(manager->height(), 350);
  EXPECT_EQ(manager->typeCombo()->currentText(), QStringLiteral("Workspace Filters"));
  EXPECT_EQ(manager->tree()->currentIndex(), shown()->rootIndex());
  EXPECT_FALSE(button("remove")->isEnabled());
  EXPECT_TRUE(button("new")->isEnabled());
  EXPECT_TRUE(manager->tree()->visualRect(At(*shown(), QStringLiteral("T/1/0"))).isValid());
  EXPECT_FALSE(GuiTest::SaveGrab(manager.data()).isEmpty());
  manager->close();
}

}  // namespace
