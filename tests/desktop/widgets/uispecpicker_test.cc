// The spec picker over the fake-context store: what it emits for a
// selection and when it goes, text rows, its sizes, titles and names per
// page, two pickers of one type at once, its list view, the workspace
// states, the Mac sheet, and a "Select Workspace" picker on screen.

#include "desktop/widgets/uispecpicker.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "desktop/obj/speclistmodel.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/obj/text.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uisplitter.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using namespace SpecListsTest;
using Obj::Testing::FormStore;
using ShellViewsTest::Model;

// A test calls open() first, answer() next to fill the list, then row() to find a listed name in
// the view. The dialogs that open() records are cleared away in close(), so a test may leave its
// pickers open.
struct UISpecPickerTest : ListTest {
  // Leftover dialogs go before the base class closes down. A dialog that has already deleted
  // itself reads as null here, and deleting null does nothing.
  void close() override {
    for (const QPointer<QDialog>& d : dialogs) delete d.data();
    dialogs.clear();
    ListTest::close();
  }
  // A failed creation is recorded as a test failure and null is returned, since an ASSERT can't be
  // used in a function that returns a value. The tests use the result without checking it again.
  UISpecPicker* open(ShowPage::PageType page, const Query& q = Query(), bool sheet = false,
                     UISpecPicker::SpecPickerState state = UISpecPicker::DefaultPicker, QWidget* parent = nullptr) {
    // The factory takes the parent before the state, the other way round from open().
    UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage(page), workspace.get(), q, sheet, parent, state);
    EXPECT_TRUE(picker);
    if (picker) dialogs << dialog(picker);
    return picker;
  }
  // The dialog is the picker's direct parent, so deleting the dialog deletes the picker with it.
  static QDialog* dialog(UISpecPicker* picker) { return qobject_cast<QDialog*>(picker->parentWidget()); }
  // The list asks the server, then gets these rows.
  void answer(UISpecPicker* picker, const char* word, const char* key, const QStringList& names) {
    // The order matters: deliver what opening the picker asked, find the recorded command lines,
    // script their answers, refresh, and deliver again. A failed ASSERT leaves only this helper,
    // and the calling test runs on.
    ASSERT_TRUE(store->context.deliver());
    const QStringList lines = store->commands(QLatin1String(word));
    ASSERT_FALSE(lines.isEmpty()) << qPrintable(store->context.commandLines().join('|'));
    FakeContext::Answer a;
    // The name goes under the field that belongs to the command, such as "Label" for labels and
    // "Client" for clients. The other two fields are the same in each row.
    for (const QString& n : names) a.rows << FormStore::Row({{key, n}, {"Owner", "alice"}, {"Update", "1700000000"}});
    // Each matching line gets the same answer, so it doesn't matter which of them the refresh
    // sends again.
    for (const QString& line : lines) store->context.script(line, a);
    picker->listWidget()->model()->refreshList(0);
    ASSERT_TRUE(store->context.deliver());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return picker->listWidget()->model()->adjustedRowCount() == names.size(); }))
        << picker->listWidget()->model()->adjustedRowCount();
  }
  // Selection and clicks work on the view's own model. When that is a proxy, an index from the
  // list model would be foreign to it, so the index is mapped first.
  QModelIndex row(UISpecPicker* picker, const QString& name) {
    Obj::SpecListModel* m = picker->listWidget()->model();
    const QModelIndex source = m->index(Ptr<Obj::Object>(m->getForm(name)), 0);
    auto* proxy = qobject_cast<QAbstractProxyModel*>(picker->listWidget()->listView()->model());
    return proxy ? proxy->mapFromSource(source) : source;
  }
  // QPointer, because a dialog may delete itself during a test; a plain pointer would be deleted
  // twice in close().
  QList<QPointer<QDialog>> dialogs;
};

TEST_F(UISpecPickerTest, ThreeSelectedRowsAreEmittedOnceInOrderThenTheDialogGoes) {
  UISpecPicker* picker = open(ShowPage::LabelsPage);
  answer(picker, "labels", "Label", {"l1", "l2", "l3"});
  QStringList events;
  // The names are copied to strings while the signal runs, so nothing from the forms array is
  // needed after the picker has gone.
  QObject::connect(picker, &UISpecPicker::itemsSelected, [&](Obj::Form** forms, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) names << forms[i]->name();
    events << QStringLiteral("items %1: %2").arg(count).arg(names.join(','));
  });
  QObject::connect(picker, &UISpecPicker::accepted, [&] { events << "accepted"; });
  // All three signals write to one list, so the comparison below also checks their order. The
  // lambda refers to a local, so the picker has to be destroyed before the test returns.
  QObject::connect(picker, &QObject::destroyed, [&] { events << "destroyed"; });
  QItemSelectionModel* selection = picker->listWidget()->listView()->selectionModel();
  // The rows are picked out of list order on purpose: the expected "l3,l1,l2" is the order of
  // selection, where list order would give "l1,l2,l3".
  for (const char* name : {"l3", "l1", "l2"}) {
    const QModelIndex r = row(picker, name);
    ASSERT_TRUE(r.isValid()) << name;
    // Select adds to what is already selected, so after three rounds three rows are selected.
    // Making the row current with NoUpdate then leaves that selection alone.
    selection->select(r, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(r, QItemSelectionModel::NoUpdate);
  }
  ASSERT_TRUE(picker->okButton()->isEnabled());
  QPointer<QDialog> d(dialog(picker));
  picker->okButton()->click();
  // Checked before the event loop runs again: both signals have come by the time click() returns,
  // but "destroyed" has not. The deletion is deferred, which is why the dialog can still be asked
  // whether it is visible.
  EXPECT_EQ(events, (QStringList{"items 3: l3,l1,l2", "accepted"}));
  EXPECT_FALSE(d->isVisible()) << "closed";
  EXPECT_TRUE(QxTest::WaitUntil([&] { return d.isNull(); }));
  EXPECT_EQ(events, (QStringList{"items 3: l3,l1,l2", "accepted", "destroyed"}));
}

TEST_F(UISpecPickerTest, CancelAndEscapeEmitNothingAndDeleteTheDialog) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    UISpecPicker* picker = open(ShowPage::LabelsPage);
    // One counter serves both signals, so a single zero at the end proves that neither was
    // emitted.
    int emitted = 0;
    QObject::connect(picker, &UISpecPicker::itemsSelected, [&] { ++emitted; });
    QObject::connect(picker, &UISpecPicker::accepted, [&] { ++emitted; });
    QPointer<QDialog> d(dialog(picker));
    // Escape is sent to the dialog itself and Cancel is clicked in the picker; both ways must end
    // the same.
    if (escape)
      QTest::keyClick(d.data(), Qt::Key_Escape);
    else
      picker->cancelButton()->click();
    EXPECT_TRUE(QxTest::WaitUntil([&] { return d.isNull(); }));
    EXPECT_EQ(emitted, 0);
  }
}

TEST_F(UISpecPickerTest, ATextRowDisablesOkAndItsDoubleClickClosesWithoutAPick) {
  UISpecPicker* picker = open(ShowPage::WorkspacesPage);
  answer(picker, "clients", "Client", {"ws1"});
  Model* texts = model(Obj::TEXT);
  Ptr<Obj::Text> message(new Obj::Text(stash));
  message->setText(QStringLiteral("No workspaces"));
  // The text row lives in a model of its own, not in the picker's list, so its index is handed
  // straight to the slots instead of being clicked in the view.
  const QModelIndex text = texts->index(Append(*texts, Ptr<Obj::Object>(message)), 0);
  const QModelIndex ws1 = row(picker, "ws1");
  struct Case {
    const char* name;
    QModelIndex index;
    bool ok;
  };
  // The workspace comes first because it enables OK; the text row after it then has to switch the
  // button off, not just find it off.
  const Case cases[] = {{"workspace", ws1, true}, {"text", text, false}, {"none", QModelIndex(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot is called by name. invokeMethod() returns false if no slot has that name and
    // argument type, so renaming it fails here.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "setOkButtonEnabled", Q_ARG(QModelIndex, c.index)));
    EXPECT_EQ(picker->okButton()->isEnabled(), c.ok);
  }
  int picked = 0;
  QObject::connect(picker, &UISpecPicker::itemsSelected, [&] { ++picked; });
  QPointer<QDialog> d(dialog(picker));
  // With nothing selected, the double-clicked index is the only thing that could be picked.
  picker->listWidget()->listView()->selectionModel()->clearSelection();
  ASSERT_TRUE(QMetaObject::invokeMethod(picker, "handleDoubleClick", Q_ARG(QModelIndex, text)));
  EXPECT_TRUE(QxTest::WaitUntil([&] { return d.isNull(); }));
  EXPECT_EQ(picked, 0);
}

TEST_F(UISpecPickerTest, UnnamedPagesShowNoFilterAndTakeThePickersSizes) {
  // No dialog is resized in this loop, so the size shared by all pickers stays at its default for
  // each page.
  for (ShowPage::PageType page : {ShowPage::DepotsPage, ShowPage::UsersPage, ShowPage::GroupsPage}) {
    SCOPED_TRACE(page);
    UISpecPicker* picker = open(page);
    SpecListFilterWidget* filter = picker->listWidget()->filterWidget();
    EXPECT_TRUE(filter->isHidden());
    EXPECT_TRUE(filter->collapsedFilterBar()->isHidden());
    EXPECT_EQ(dialog(picker)->size(), QSize(500, 500));
    EXPECT_TRUE(dialog(picker)->isSizeGripEnabled());
    // The last two sizes add up to 1000 in a dialog of 500 by 500. They are the sizes held in the
    // splitter's state, a 3 to 2 split, not pixels on screen.
    EXPECT_EQ(UISplitter::SizesOfState(picker->splitter()->saveState()), (QList<int>{0, 600, 400}));
  }
  // A named page ends with the spec list's defaults.
  UISpecPicker* workspaces = open(ShowPage::WorkspacesPage);
  // The first size is 0 here too, but the collapsed bar is not hidden: the filter is closed, not
  // left out.
  EXPECT_EQ(UISplitter::SizesOfState(workspaces->splitter()->saveState()), (QList<int>{0, 100, 130}));
  EXPECT_FALSE(workspaces->listWidget()->filterWidget()->collapsedFilterBar()->isHidden());
}

TEST_F(UISpecPickerTest, TitlesAndNamesByPage) {
  struct Case {
    ShowPage::PageType page;
    const char* title;
    const char* name;
  };
  // LogPage, the last case, gets the generic title and name.
  const Case cases[] = {
      {ShowPage::WorkspacesPage, "Select Workspace", "ClientPicker"},
      {ShowPage::StreamsPage, "Select Stream", "StreamPicker"},
      {ShowPage::UsersPage, "Select User", "UserPicker"},
      {ShowPage::LogPage, "Generic Spec Picker", "RandomPicker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UISpecPicker* picker = open(c.page);
    EXPECT_EQ(dialog(picker)->windowTitle(), QLatin1String(c.title));
    EXPECT_EQ(picker->getCaption(), QLatin1String(c.title));
    EXPECT_EQ(UISpecPicker::pageToStringName(ShowPage(c.page)), QLatin1String(c.name));
    // The object name is the same for each page; only pageToStringName() tells the pickers apart.
    EXPECT_EQ(dialog(picker)->objectName(), "formPicker");
    EXPECT_TRUE(picker->isPickerMode());
  }
}

TEST_F(UISpecPickerTest, ASecondPickerOfOneTypeShowsItsOwnWindowAndGoesWhenClosed) {
  UISpecPicker* first = open(ShowPage::WorkspacesPage);
  UISpecPicker* second = open(ShowPage::WorkspacesPage);
  QPointer<QDialog> one(dialog(first)), two(dialog(second));
  EXPECT_TRUE(one->isVisible());
  EXPECT_TRUE(two->isVisible()) << "not left unshown behind the first";
  Gui::WindowManager* windows = workspace->windowManager();
  EXPECT_TRUE(windows->hasWindow(one));
  EXPECT_TRUE(windows->hasWindow(two));
  // The picker is watched as well as its dialog, since closing the window must take both.
  QPointer<UISpecPicker> gone(second);
  two->close();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return two.isNull() && gone.isNull(); }));
  EXPECT_FALSE(one.isNull());
  EXPECT_FALSE(windows->hasWindow(two));
}

TEST_F(UISpecPickerTest, AllPickersShareOneSavedGeometry) {
  UISpecPicker* first = open(ShowPage::WorkspacesPage);
  QPointer<QDialog> one(dialog(first));
  // A size unlike the default 500 by 500, so that the second picker can't match it by chance.
  one->resize(620, 540);
  one->close();
  // The next picker opens only once this one is gone, so that whatever closing saves is there to
  // be read.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return one.isNull(); }));
  UISpecPicker* streams = open(ShowPage::StreamsPage);
  EXPECT_EQ(dialog(streams)->size(), QSize(620, 540));
}

TEST_F(UISpecPickerTest, TheListHasNoDragDropContextMenuOrDoubleClickAction) {
  UISpecPicker* picker = open(ShowPage::WorkspacesPage);
  Shell::SpecListView* view = picker->listWidget()->listView();
  EXPECT_FALSE(view->dragEnabled());
  EXPECT_FALSE(view->acceptDrops());
  EXPECT_EQ(view->dragDropMode(), QAbstractItemView::NoDragDrop);
  EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_TRUE(view->ignoresDoubleClick());
  // The details offer no Edit button in a picker.
  FormDetailsPane* pane = picker->formDetailsPane();
  ASSERT_TRUE(pane && pane->mEditButtonHolder);
  EXPECT_TRUE(pane->mEditButtonHolder->isHidden());
}

TEST_F(UISpecPickerTest, WorkspaceStatesAddTheirButtons) {
  struct Case {
    UISpecPicker::SpecPickerState state;
    bool autoSync;
    bool newWorkspace;
  };
  const Case cases[] = {{UISpecPicker::DefaultPicker, false, false},
                        {UISpecPicker::SwitchWorkspacePicker, true, true},
                        {UISpecPicker::NewWorkspacePicker, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    UISpecPicker* picker = open(ShowPage::WorkspacesPage, Query(), false, c.state);
    EXPECT_EQ(picker->pickerState(), c.state);
    // A null pointer means that the state has no such control.
    EXPECT_EQ(picker->autoSyncCheckbox() != nullptr, c.autoSync);
    if (c.autoSync) {
      EXPECT_EQ(picker->autoSyncCheckbox()->text(),
                "Automatically get the latest revisions after switching your workspace");
    }
    // ASSERT, because the checks below use the button when one is expected.
    ASSERT_EQ(picker->newWorkspaceButton() != nullptr, c.newWorkspace);
    if (!c.newWorkspace) continue;
    EXPECT_EQ(picker->newWorkspaceButton()->text(), "New Workspace");
    EXPECT_TRUE(picker->newWorkspaceButton()->isVisible());
    EXPECT_TRUE(picker->newWorkspaceButton()->isEnabled());
    // Reached only in the two states with a New Workspace button; the filter is hidden in both.
    EXPECT_TRUE(picker->listWidget()->filterWidget()->isHidden());
  }
}

TEST_F(UISpecPickerTest, OnTheMacASheetIsShownDirectlyAndNotRegistered) {
  // Set before the first picker is created, so that each of them is built under this platform.
  QxTest::ScopedPlatformID mac(1);
  QDialog owner;
  owner.show();
  struct Case {
    const char* name;
    bool sheet;
    QWidget* parent;
    bool registered;
  };
  // The parent decides about registration, not the sheet flag: both cases with an owner stay out
  // of the window manager, and the one without is registered.
  const Case cases[] = {{"sheet", true, &owner, false},
                        {"dialog parent", false, &owner, false},
                        {"no dialog parent", false, nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UISpecPicker* picker = open(ShowPage::WorkspacesPage, Query(), c.sheet, UISpecPicker::DefaultPicker, c.parent);
    QDialog* d = dialog(picker);
    EXPECT_EQ(workspace->windowManager()->hasWindow(d), c.registered);
    if (c.sheet) {
      EXPECT_EQ(d->windowType(), Qt::Sheet);
      EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    } else {
      EXPECT_TRUE(d->windowFlags() & Qt::CustomizeWindowHint);
    }
    // Deleted in each round, before the owner on the stack goes. The recorded QPointer turns null,
    // so close() won't delete it again.
    delete d;
  }
}

TEST_F(UISpecPickerTest, OnScreenSelectWorkspaceOverThreeWorkspaces) {
  UISpecPicker* picker = open(ShowPage::WorkspacesPage);
  QDialog* d = dialog(picker);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  ASSERT_TRUE(store->context.deliver());
  EXPECT_EQ(d->windowTitle(), "Select Workspace");
  EXPECT_EQ(d->size(), QSize(500, 500));
  // Masked to the three flags of interest, so other window flags may be set without failing this.
  EXPECT_EQ(d->windowFlags() & (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
            Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  EXPECT_FALSE(picker->okButton()->isEnabled()) << "nothing to pick yet";
  EXPECT_FALSE(GuiTest::SaveGrab(d, "nothing-selected").isEmpty());
  answer(picker, "clients", "Client", {"ws1", "ws2", "ws3"});
  const QModelIndex ws2 = row(picker, "ws2");
  ASSERT_TRUE(ws2.isValid());
  Shell::SpecListView* view = picker->listWidget()->listView();
  // visualRect() is in viewport coordinates, so the click has to go to the viewport and not to the
  // view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(ws2).center());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return picker->okButton()->isEnabled(); }));
  EXPECT_EQ(view->selectionModel()->selectedRows(0), QModelIndexList{ws2});
  ASSERT_TRUE(picker->currentForm());
  EXPECT_EQ(picker->currentForm()->name(), "ws2") << "the details show it";
  // Picking one row leaves all three in the list.
  EXPECT_EQ(view->model()->rowCount(), 3);
  EXPECT_FALSE(GuiTest::SaveGrab(d, "ws2-selected").isEmpty());
}

}  // namespace
