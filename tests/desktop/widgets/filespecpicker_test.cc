// The file and folder pickers over the fake context: the tabs a connection
// gets, what a picker answers for no, one and several selected rows, where
// a single pane starts and what it lists, the window flags per platform,
// and, on screen, both dialogs as a user sees them.

#include "desktop/widgets/filespecpicker.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSizeGrip>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/directorytreeview.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
using P = UIFileSpecPicker;

// One tagged row of a "dirs" answer, with the folder under the key "dir".
Op::TagDict Dir(const QString& path) { return FormStore::Row({{"dir", path}}); }

// What an untagged "dirs" of one folder prints.
Op::Message DirsLine(const QString& path) {
  // The text is made from the message the server itself defines, filled with the folder, so it has
  // the same form as a real reply and need not be spelled out here.
  Error e;
  e.Set(MsgDm::DirsData);
  e << path.toStdString().c_str();
  return Op::Message(&e, StringTranslator());
}

struct FileSpecPickerTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    store.reset(new FormStore(true, 31, false));
    // Taken before release() below empties the store's own pointer; after that the tests reach the
    // stash through this copy.
    stash = store->stash.get();
    workspace.reset(new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray("pickers")), nullptr));
    workspace->setStash(store->stash.release());
    // The server's folders: //depot/a/b and //depot/c, each validated and listed.
    FakeContext& c = store->context;
    // Scripted with and without -D, so a folder is found whichever form a picker sends. These
    // answers are untagged lines and fill the second list of the Answer; the listings below are
    // tagged rows and fill the first.
    for (const char* d : {"//depot", "//depot/a", "//depot/a/b", "//depot/c"}) {
      c.script(QStringLiteral("dirs %1").arg(d), FakeContext::Answer{{}, {DirsLine(d)}});
      c.script(QStringLiteral("dirs -D %1").arg(d), FakeContext::Answer{{}, {DirsLine(d)}});
    }
    c.script("depots", FakeContext::Answer{{FormStore::Row({{"Depot", "depot"}, {"Type", "local"}, {"Date", "1"}})}, {}});
    // A listing covers one level, so a tree opening "//depot/a/b" gets there in steps: first
    // "//depot/a", then "//depot/a/b" from the next listing.
    c.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/a"), Dir("//depot/c")}, {}});
    c.script("dirs //depot/a/*", FakeContext::Answer{{Dir("//depot/a/b")}, {}});
    // Both folders asked at once.
    c.script("dirs //depot/a/* //depot/*",
             FakeContext::Answer{{Dir("//depot/a/b"), Dir("//depot/a"), Dir("//depot/c")}, {}});
  }
  void TearDown() override {
    // The commands sent are printed with the boxes, which helps to find the one that led to a
    // message.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString() << "\n"
                                 << store->context.commandLines().join("\n").toStdString();
    // The workspace is reset before the store, because its stash was made there and the store also
    // holds the fake context.
    workspace.reset();
    store.reset();
    PrefsTest::TearDown();
  }
  // The workspace ws on the root made valid, as its "client -o" would.
  void workspaceAt(const QString& root) { store->workspace(root, QString(), stash); }
  // Tests compare the pointer from here with what a picker returns, which relies on the stash
  // giving one object for the same path.
  Ptr<Obj::Directory> dir(const QString& path) const { return stash->createDirectory(path); }
  // Gives the last part of each path, so "//depot/a" is listed as "a".
  static QStringList Names(const QVector<Ptr<Obj::Object>>& objects) {
    QStringList out;
    for (const Ptr<Obj::Object>& o : objects) out << o->name();
    return out;
  }
  static QModelIndex Row(Gui::DirectoryTreeView* tree, const QString& path, Obj::Stash* stash) {
    // The view shows a proxy over the directory model, so a source index has to be mapped before
    // the view or its selection can use it. The result is invalid while the folder has no row yet,
    // which makes this usable as a condition to wait for.
    return tree->mapFromSource(tree->directoryModel()->index(Ptr<Obj::Object>(stash->createDirectory(path).get()), 0));
  }

  std::unique_ptr<FormStore> store;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Shell::Workspace> workspace;
  // No message box is expected: each is noted and closed.
  QStringList boxes;
  // Closing the box lets the code that opened it go on, so an unexpected message fails the test in
  // TearDown instead of hanging it. The watch is declared after boxes and so is destroyed before
  // the list its callback writes to.
  GuiTest::ModalWatch watch{[this](QWidget* w) {
    boxes << w->property("text").toString();
    w->close();
  }};
};

TEST_F(FileSpecPickerTest, WithoutAValidWorkspaceTheAllSpecsPickerHasOnlyTheDepot) {
  UIFileAllSpecsPicker picker;
  picker.init(workspace.get(), P::SelectOne, P::FilesAndFolders, P::AllDepotFiles, P::HideDeletedDepotFiles);
  EXPECT_EQ(picker.windowTitle(), "Select a Folder or File");
  ASSERT_EQ(picker.tabWidget()->count(), 1);
  EXPECT_EQ(picker.tabWidget()->tabText(0), "&Depot");
  // There is no pane to return without a valid workspace, so callers have to check for null.
  EXPECT_EQ(picker.workspace(), nullptr);
  EXPECT_EQ(picker.depot()->objectName(), "depot");
  // This init has no argument for imported files; the depot pane hides them regardless.
  EXPECT_TRUE(picker.depot()->treeView()->proxyModel()->isFilterEnabled(Gui::DefaultProxyModel::HideImportedFiles));
  EXPECT_EQ(picker.fileSpec(), nullptr) << "nothing selected";

  QTemporaryDir local;
  // A real folder on disk, so it is refused for being local and not for being absent. With no
  // workspace tab there is no pane that could show it.
  picker.setFileSpec(Ptr<Obj::FileSpec>(stash->createDirectory(local.path()).get()));
  EXPECT_EQ(picker.tabWidget()->currentIndex(), 0);
  EXPECT_EQ(picker.fileSpec(), nullptr) << "a local path changes nothing";

  picker.show();
  picker.setFileSpec(Ptr<Obj::FileSpec>(dir("//depot/c").get()));
  // The row may have to be loaded before it can be selected, so the selection can come some time
  // after setFileSpec returns.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return picker.fileSpec() != nullptr; }, 5000));
  EXPECT_EQ(picker.fileSpec(), dir("//depot/c").get()) << "the selected folder";
}

TEST_F(FileSpecPickerTest, AValidWorkspaceAddsItsTab) {
  QTemporaryDir root;
  // The workspace is made valid before init, which decides what tabs there are.
  workspaceAt(root.path());
  UIFileAllSpecsPicker picker;
  picker.init(workspace.get(), P::SelectOne, P::FilesAndFolders, P::AllDepotFiles, P::HideDeletedDepotFiles);
  ASSERT_EQ(picker.tabWidget()->count(), 2);
  EXPECT_EQ(picker.tabWidget()->tabText(1), "&Workspace");
  EXPECT_EQ(picker.workspace()->objectName(), "local");
  // The workspace tab starts at the client's root on disk, unlike the depot tab, which works with
  // depot paths.
  EXPECT_EQ(picker.workspace()->treeView()->anchor(), root.path());
  EXPECT_FALSE(picker.workspace()->treeView()->isDepot());
  auto* ok = picker.findChild<QPushButton*>("accept");
  ASSERT_TRUE(ok) << "the standard names";
  EXPECT_TRUE(ok->isDefault());
}

TEST_F(FileSpecPickerTest, OneSelectionReplacesTheLastAndManyAreAllReturned) {
  for (P::SelectionStyle style : {P::SelectOne, P::SelectMany}) {
    UIFileSpecPicker picker;
    // With no start folder the pane begins at the root, and the rows needed are opened by hand
    // below.
    picker.init(workspace.get(), Ptr<Obj::Directory>(), style, P::FoldersOnly, P::AllDepotFiles,
                P::HideDeletedDepotFiles, P::ShowImportedFiles, false);
    Gui::DirectoryTreeView* tree = picker.pickerPane()->treeView();
    // Both folders need rows before the loop, which asserts on them without waiting.
    tree->ensureDir("//depot/a", Gui::eh_ForceExpand);
    tree->ensureDir("//depot/c", Gui::eh_ForceExpand);
    for (const char* p : {"//depot/a", "//depot/c"}) {
      const QModelIndex row = Row(tree, p, stash);
      ASSERT_TRUE(row.isValid()) << p;
      // Select without a clear adds to what is selected already. The selection model does not
      // apply the view's selection mode by itself, so the single style is not put to the test
      // until the view sets its current row below.
      tree->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (style == P::SelectOne) {
      EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
      // This goes through the view, whose single selection mode replaces the old selection,
      // leaving "c" alone.
      tree->setCurrentIndex(Row(tree, "//depot/c", stash));
      EXPECT_EQ(Names(picker.getFileSpecList()), QStringList({"c"}));
    } else {
      EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
      QStringList names = Names(picker.getFileSpecList());
      // Sorted because the order in which selected folders come back is not part of what is
      // tested.
      names.sort();
      EXPECT_EQ(names, QStringList({"a", "c"}));
    }
  }
}

TEST_F(FileSpecPickerTest, ASinglePaneStartsAtTheRootWithItsFolderSelectedOrAtTheFolder) {
  {
    UIFileSpecPicker picker;
    // The last argument decides how the start folder is used: false keeps the tree at the root and
    // selects the folder in it, true makes the folder itself the top of the tree.
    picker.init(workspace.get(), dir("//depot/a/b"), P::SelectOne, P::FoldersOnly, P::AllDepotFiles,
                P::HideDeletedDepotFiles, P::ShowImportedFiles, false);
    picker.show();
    Gui::DirectoryTreeView* tree = picker.pickerPane()->treeView();
    EXPECT_EQ(tree->anchor(), "//");
    // Reaching "//depot/a/b" takes several answers from the server, so the selection is waited
    // for. A failure prints the commands sent.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return tree->currentSelections().size() == 1; }, 5000)) << store->context.commandLines().join("\n").toStdString();
    EXPECT_EQ(tree->currentSelections()[0].get(), dir("//depot/a/b").get());
    EXPECT_TRUE(tree->isExpanded(Row(tree, "//depot/a", stash))) << "opened down to it";
    EXPECT_EQ(picker.windowTitle(), "Browse for Folder");
    // FoldersOnly works through a filter on the proxy that hides rows by object type.
    EXPECT_TRUE(tree->proxyModel()->isFilterEnabled(Gui::DefaultProxyModel::HideObjectType)) << "no files";
    EXPECT_FALSE(tree->proxyModel()->isFilterEnabled(Gui::DefaultProxyModel::HideImportedFiles));
    EXPECT_TRUE(tree->header()->isHidden());
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::NoContextMenu);
  }
  UIFileSpecPicker picker;
  // Each option is set opposite to the first picker, so a setting that ignored its argument would
  // fail in one of the two.
  picker.init(workspace.get(), dir("//depot/a/b"), P::SelectMany, P::FilesAndFolders, P::AllDepotFiles,
              P::ShowDeletedDepotFiles, P::HideImportedFiles, true);
  Gui::DirectoryTreeView* tree = picker.pickerPane()->treeView();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return tree->anchor() == "//depot/a/b"; }, 5000))
      << "the anchor is validated on the server first";
  // The top row shows the full path, as it has no parent row to give the rest.
  EXPECT_EQ(tree->model()->index(0, 0).data().toString(), "//depot/a/b");
  EXPECT_EQ(picker.windowTitle(), "Browse for Files/Folder");
  EXPECT_FALSE(tree->proxyModel()->isFilterEnabled(Gui::DefaultProxyModel::HideObjectType));
  EXPECT_TRUE(tree->proxyModel()->isFilterEnabled(Gui::DefaultProxyModel::HideImportedFiles));
  EXPECT_TRUE(tree->includeDeletedFiles());
}

TEST_F(FileSpecPickerTest, TheWindowFlagsPerPlatform) {
  {
    // Set before the picker is built and kept until the block ends, since the flags are checked
    // straight after construction, without init or show.
    QxTest::ScopedPlatformID mac(1);
    UIFileAllSpecsPicker picker;
    EXPECT_EQ(picker.objectName(), "UIFileAllSpecsPicker");
    EXPECT_TRUE(picker.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(picker.windowFlags().testFlag(Qt::WindowSystemMenuHint));
  }
  QxTest::ScopedPlatformID other(0);
  UIFileAllSpecsPicker picker;
  EXPECT_TRUE(picker.windowFlags().testFlag(Qt::WindowSystemMenuHint));
  QWidget parent;
  // A picker with a parent has no maximize button, while one standing alone has it.
  UIFileSpecPicker child(&parent);
  EXPECT_FALSE(child.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  UIFileSpecPicker alone;
  EXPECT_TRUE(alone.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // The two dialogs differ in width alone: 600 for the single pane and 400 for the tabbed one.
  EXPECT_EQ(alone.sizeHint(), QSize(600, 450));
  EXPECT_EQ(picker.sizeHint(), QSize(400, 450));
}

TEST_F(FileSpecPickerTest, OnScreenTheAllSpecsPickerOpenAtTheDepot) {
  QTemporaryDir root;
  workspaceAt(root.path());
  UIFileAllSpecsPicker picker;
  // Folders only: the fake server answers the listing of folders.
  picker.init(workspace.get(), P::SelectOne, P::FoldersOnly, P::AllDepotFiles, P::HideDeletedDepotFiles);
  picker.resize(picker.sizeHint());
  picker.show();
  // Visibility and pixels are checked below, so the window has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  Gui::DirectoryTreeView* tree = picker.depot()->treeView();
  tree->ensureDir("//depot", Gui::eh_ForceExpand);
  // Opening "//depot" asks for its folders, and the row for "//depot/a" exists once that answer
  // has been taken in.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Row(tree, "//depot/a", stash).isValid(); }, 5000));
  EXPECT_EQ(picker.tabWidget()->tabText(0), "&Depot");
  EXPECT_EQ(picker.tabWidget()->tabText(1), "&Workspace");
  auto* ok = picker.findChild<QPushButton*>("accept");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(tree->model()->headerData(0, Qt::Horizontal).toString(), QString());
  // The first column is the one left visible, and its heading is blank.
  for (int c = 1; c < tree->model()->columnCount(); ++c) EXPECT_TRUE(tree->isColumnHidden(c)) << c;
  // A row can exist in the model and still not be laid out, for example under a closed parent. Its
  // rectangle would then be invalid.
  EXPECT_TRUE(tree->visualRect(Row(tree, "//depot/a", stash)).isValid()) << "the depot's folders show";
  const QImage grab = picker.grab().toImage();
  EXPECT_FALSE(GuiTest::SaveGrab(&picker).isEmpty());
  // The tree draws rows: not one colour from edge to edge.
  const QRect rows = tree->viewport()->geometry().translated(tree->mapTo(&picker, QPoint(0, 0)));
  QSet<QRgb> colours;
  // The top 60 pixel rows and every third column are enough to meet some text, and the extra
  // bounds keep the reads inside the image.
  for (int y = rows.top(); y < rows.top() + 60 && y < grab.height(); ++y)
    for (int x = rows.left(); x < rows.right() && x < grab.width(); x += 3) colours.insert(grab.pixel(x, y));
  // A blank area has one colour, and a plain frame or line would add a second, so more than two
  // are asked for.
  EXPECT_GT(colours.size(), 2);
}

TEST_F(FileSpecPickerTest, OnScreenTheFolderPickerAtAFolder) {
  store->context.script("dirs //depot/a/*", FakeContext::Answer{{Dir("//depot/a/b")}, {}});
  UIFileSpecPicker picker;
  picker.init(workspace.get(), dir("//depot/a"), P::SelectOne, P::FoldersOnly, P::AllDepotFiles,
              P::HideDeletedDepotFiles, P::ShowImportedFiles, false);
  picker.resize(picker.sizeHint());
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  Gui::DirectoryTreeView* tree = picker.pickerPane()->treeView();
  // Once the start folder is selected its own row is loaded, and opening it then brings in the
  // folder below.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return tree->currentSelections().size() == 1; }, 5000));
  tree->ensureDir("//depot/a", Gui::eh_ForceExpand);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Row(tree, "//depot/a/b", stash).isValid(); }, 5000));
  EXPECT_EQ(picker.windowTitle(), "Browse for Folder");
  EXPECT_TRUE(picker.isSizeGripEnabled());
  QSizeGrip* grip = picker.findChild<QSizeGrip*>();
  ASSERT_TRUE(grip);
  EXPECT_TRUE(grip->isVisible());
  // No file rows anywhere in the tree.
  for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i)) {
    const auto* item = i.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
    // A row without an item behind it passes, since it cannot be a file.
    EXPECT_TRUE(!item || item->objectType() != Obj::FILE) << i.data().toString().toStdString();
  }
  EXPECT_FALSE(GuiTest::SaveGrab(&picker).isEmpty());
}

}  // namespace
