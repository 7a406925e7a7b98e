// The files-in-folder viewer over the directory models of a fake stash: a
// depot folder //depot/main and a workspace folder on disk, in docked,
// floating and standalone viewers of one workspace.

#include "desktop/windows/file/uifileviewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/gui/panes/revpane.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/gui/views/thumbnailwidget.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "desktop/widgets/uicombofilter.h"
#include "tests/desktop/widgets/testutil_speclists.h"
#include "tests/desktop/windows/file/testutil_fileviewer.h"

namespace {

// Rows come only from the test: a refresh is counted, never listed.
class StillModel : public Obj::LightDirectoryModel {
 public:
  // The path syntax is a parameter so that one class can stand for both the depot's and the
  // workspace's model. Both get the same file columns, which lets a column index taken from one be
  // used with the other.
  StillModel(Obj::Stash* stash, Core::PathSyntax syntax) : LightDirectoryModel(stash, Obj::ShowDirsAndFiles) {
    setListType(syntax);
    FileViewerTest::AddFileColumns(this);
  }
  // The rows put in by fill stay as they are, and the count still shows that a viewer asked for
  // its folder to be read again.
  void refreshItem(const QModelIndex&) override { ++refreshes; }
  int refreshes = 0;
};

// Ownership is split: tables holds the child tables, viewers holds the windows made by make, and
// the two models are plain pointers that close deletes. A test may keep a raw viewer pointer as
// long as its entry stays in viewers.
struct FileViewerTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    ASSERT_TRUE(root.isValid());
    store->workspace(root.path(), QString(), stash);
    depot = new StillModel(stash, Core::DepotPathSyntax);
    depot->setAnchor("//depot");
    // The folder sub is there to be left out: the viewer's list must show the three files without
    // it.
    fill(depot, "//depot/main", {"a.c", "b.c", "c.c"}, {"sub"});
    local = new StillModel(stash, Core::LocalPathSyntax);
    local->setAnchor(root.path());
    // tracked has a revision, added is opened for add, loose is in neither.
    for (const char* name : {"tracked.c", "added.c", "loose.c", ".hidden.c"}) {
      QFile f(root.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    fill(local, root.path(), {"tracked.c", "added.c", "loose.c", ".hidden.c"}, {});
    // The state is set on the stash's file objects, and the filters see it through the model's
    // rows. loose.c is left without a revision or an open action, which is what makes it a
    // local-only file.
    localFile("tracked.c")->state()->haveRevision = 1;
    // With a revision the hidden file is no local-only file, so whether it is listed in the
    // default state depends on the hidden-files option alone.
    localFile(".hidden.c")->state()->haveRevision = 1;
    localFile("added.c")->state()->openAction = Op::FileAction_Add;
    workspace->setDepotDirectoryModel(depot);
    workspace->setLocalDirectoryModel(local);
  }
  // Viewers look into the models, so they go first, and the workspace gives up its pointers before
  // the models are deleted. The child tables outlive the models, because they are members freed
  // with the fixture.
  void close() override {
    viewers.clear();
    // No event loop runs here, so objects waiting for deleteLater would survive into the next
    // steps. This destroys them while the models still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (workspace) {
      workspace->setDepotDirectoryModel(nullptr);
      workspace->setLocalDirectoryModel(nullptr);
    }
    delete depot;
    delete local;
    // Cleared so that a later use of either pointer finds null, and deleting it again would do
    // nothing.
    depot = local = nullptr;
    ListTest::close();
  }
  // Builds the entry tree a listing would have given: the folder with its children and, unless the
  // folder is the model's anchor, the level above with the folder in it. For //depot/main under
  // the anchor //depot this makes two entries, for the workspace root just one.
  void fill(StillModel* model, const QString& folder, const QStringList& files, const QStringList& dirs) {
    auto* table = new Obj::ChildTable;
    // The entry tree carries plain pointers, so the table is kept here for as long as the fixture
    // lives.
    tables.emplace_back(table);
    for (const QString& f : files)
      table->insert(folder + '/' + f, Ptr<Obj::FileSpec>(stash->createFile(folder + '/' + f).get()));
    for (const QString& d : dirs)
      table->insert(folder + '/' + d, Ptr<Obj::FileSpec>(stash->createDirectory(folder + '/' + d).get()));
    auto* parent = new Obj::ChildTable;
    tables.emplace_back(parent);
    // Cuts off the last path component: in //depot/main the last slash is at index 7, which leaves
    // //depot.
    const QString up = folder.left(folder.lastIndexOf('/'));
    if (folder != model->anchor())
      parent->insert(folder, Ptr<Obj::FileSpec>(stash->createDirectory(folder).get()));
    Obj::EntryTree entries{{folder, table}};
    // For the anchor itself the parent table stays empty and is left out, so the model gets no
    // entry for a folder above its anchor.
    if (!parent->isEmpty()) entries.insert(up, parent);
    model->addTree(entries);
  }
  // Relies on the stash giving the same object for the same path: SetUp changes the state through
  // this pointer and expects the viewer's filters to see it.
  Ptr<Obj::File> localFile(const char* name) { return stash->createFile(root.filePath(name)); }
  // The viewer has no parent widget, so the entry in viewers is its owner. Dropping the entry
  // destroys the viewer at once.
  UIFileViewer* make(bool standalone) {
    UIFileViewer* v = UIFileViewer::Create(ShowPage(ShowPage::FolderDetailsPage), workspace.get(), standalone, nullptr);
    viewers.emplace_back(v);
    return v;
  }
  // The names the viewer's proxy lists under its root.
  static QStringList Names(UIFileViewer* v) {
    QStringList out;
    const QModelIndex root = v->proxy()->mapFromSource(v->proxy()->rootIndex());
    // Without a valid root there is no folder to list, and the top-level rows must not be taken
    // for its files.
    if (!v->proxy()->rootIndex().isValid()) return out;
    for (int r = 0; r < v->proxy()->rowCount(root); ++r)
      if (Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(v->proxy()->index(r, 0, root)))
        out << item->object()->name();
    out.sort();
    return out;
  }
  Ptr<Obj::Object> folder(const QString& path) { return Ptr<Obj::Object>(stash->createDirectory(path)); }
  Ptr<Obj::Object> depotMain() { return folder("//depot/main"); }
  Ptr<Obj::Object> workspaceFolder() { return folder(root.path()); }
  // Commands reach their slots queued, as from a menu.
  static bool Run(UIFileViewer* v, const StringID& command) {
    // The answer tells whether the viewer took the command, not whether it has had its effect. The
    // effect comes with the posted calls, which are delivered before returning so that callers can
    // read the options straight away.
    const bool taken = v->handleCommand(command, QVariant());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return taken;
  }
  // The state the viewer gives the command's action.
  static std::pair<bool, bool> State(UIFileViewer* v, const StringID& command) {
    // The pair is enabled, then checked. The action starts enabled and unchecked, so a false first
    // value or a true second one must have come from the viewer.
    QAction a(nullptr);
    // An action that is not checkable cannot be checked in Qt, and the second value would then say
    // nothing.
    a.setCheckable(true);
    a.setEnabled(true);
    v->customizeAction(command, &a);
    return {a.isEnabled(), a.isChecked()};
  }
  QTemporaryDir root;
  StillModel* depot = nullptr;
  StillModel* local = nullptr;
  std::vector<std::unique_ptr<Obj::ChildTable>> tables;
  // Declared after tables and root, and so destroyed before them: a viewer that is still here does
  // not outlive the rows or the folder on disk.
  std::vector<std::unique_ptr<UIFileViewer>> viewers;
};

TEST_F(FileViewerTest, AFileOpensItsFolderWithTheFileSelectedAndTheSameFolderKeepsTheDetails) {
  UIFileViewer* v = make(false);
  ASSERT_TRUE(v);
  // Before a folder is opened the stack shows a placeholder page instead of the list or the
  // thumbnails.
  EXPECT_EQ(v->stack()->currentWidget()->objectName(), QString("dummy"));
  // A null object is refused, and the viewer stays usable for the next call.
  EXPECT_FALSE(v->open(Ptr<Obj::Object>()));
  // Given a file, the viewer opens the folder that holds it and then selects the file, as the
  // checks on the path and the selection show.
  ASSERT_TRUE(v->open(Ptr<Obj::Object>(stash->createFile("//depot/main/b.c"))));
  EXPECT_EQ(v->folder()->path(), QString("//depot/main"));
  EXPECT_EQ(v->pathField()->text(), QString("//depot/main"));
  EXPECT_EQ(Names(v), QStringList({"a.c", "b.c", "c.c"})) << "folders are never listed";
  EXPECT_EQ(v->stack()->currentWidget(), v->list());
  const QVector<Ptr<Obj::Object>> selected = v->list()->currentSelections();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first()->name(), QString("b.c"));
  // A lower bound, because what matters is that opening asks for a fresh listing, not how many
  // times.
  EXPECT_GE(depot->refreshes, 1);

  auto* pane = v->details()->findChild<RevPane*>();
  ASSERT_TRUE(pane);
  // Held by a counted pointer, so the comparison after opening the folder again is with an object
  // that still exists.
  const Ptr<Obj::Object> shown = pane->getObject();
  ASSERT_TRUE(shown) << "the selection reached the details";
  // This time the folder itself is passed, not a file in it. It is already the current folder, so
  // the details must not be reset although no file is named.
  ASSERT_TRUE(v->open(depotMain()));
  EXPECT_EQ(pane->getObject(), shown) << "the same folder again keeps the details";
  ASSERT_TRUE(v->open(workspaceFolder()));
  EXPECT_FALSE(pane->getObject()) << "another folder clears them";
}

TEST_F(FileViewerTest, TheSharedFileViewOptionReachesDockedAndFloatingViewersButNotAStandaloneOne) {
  UIFileViewer* docked = make(false);
  UIFileViewer* floating = make(false);
  UIFileViewer* alone = make(true);
  for (UIFileViewer* v : {docked, floating, alone}) ASSERT_TRUE(v->open(depotMain()));
  // Floating moves the viewer into a window of its own but does not make it standalone, so it goes
  // on following the workspace's shared options.
  floating->floatWidget();
  ASSERT_TRUE(floating->isFloating());
  // Called on the docked viewer alone. The floating one changes because the choice is stored in
  // the workspace's options, which both follow.
  docked->showFilesAs(int(Gui::FileViewOption_MediumThumb));
  EXPECT_EQ(workspace->workspaceViewOptions()->fileViewOption(), Gui::FileViewOption_MediumThumb);
  for (UIFileViewer* v : {docked, floating}) {
    EXPECT_EQ(v->stack()->currentWidget(), v->thumbnails());
    EXPECT_EQ(v->thumbnails()->thumbSize(), QSize(120, 120));
    EXPECT_EQ(State(v, CMD_SHOW_FILES_AS).second, false) << "the action carries mode 0";
  }
  // The standalone viewer was open during the change and still shows its list, so it did not
  // follow the shared option.
  EXPECT_EQ(alone->stack()->currentWidget(), alone->list());
  EXPECT_TRUE(alone->listView());
  // The standalone window's own mode stays its own.
  alone->showFilesAs(int(Gui::FileViewOption_SmallThumb));
  EXPECT_EQ(alone->thumbnails()->thumbSize(), QSize(80, 80));
  // The other direction: 80 pixel thumbnails in the standalone window leave the shared option at
  // medium and the docked viewer at 120.
  EXPECT_EQ(workspace->workspaceViewOptions()->fileViewOption(), Gui::FileViewOption_MediumThumb);
  EXPECT_EQ(docked->thumbnails()->thumbSize(), QSize(120, 120));
  // A window made now starts as the workspace shows files.
  UIFileViewer* later = make(true);
  ASSERT_TRUE(later->open(depotMain()));
  EXPECT_EQ(later->stack()->currentWidget(), later->thumbnails());
  EXPECT_EQ(later->thumbnails()->thumbSize(), QSize(120, 120));
  floating->closeParent();
  // Index 1 is the floating viewer, the second one made. Its entry has to go before the deferred
  // deletes are run, so that a parent destroyed by them has no child left that this vector would
  // delete a second time.
  viewers.erase(viewers.begin() + 1);  // the float window took it along
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FileViewerTest, TheLocalFilesStateAndTheHiddenFilesPickTheWorkspaceFiles) {
  UIFileViewer* v = make(false);
  ASSERT_TRUE(v->open(workspaceFolder()));
  Gui::WorkspaceViewOptions* o = workspace->workspaceViewOptions();
  EXPECT_EQ(Names(v), QStringList({"added.c", "loose.c", "tracked.c"})) << "hidden files are off by default";
  // The expected lists follow from the states set in SetUp: loose.c is the one local-only file,
  // while tracked.c has a revision and added.c is opened for add, so those two count as known to
  // the depot.
  const struct {
    const char* command;
    QStringList names;
    Obj::ShowLocalOnly state;
  } cases[] = {
      {"showOnlyLocalFiles", {"loose.c"}, Obj::ShowOnlyLocalFiles},
      {"hideLocalFiles", {"added.c", "tracked.c"}, Obj::HideLocalFiles},
      {"showLocalAndDepotFiles", {"added.c", "loose.c", "tracked.c"}, Obj::ShowLocalAndDepotFiles},
  };
  // The order of the cases matters for what follows: the last one leaves local and depot files
  // both shown, and the hidden-file checks below start from that.
  for (const auto& c : cases) {
    ASSERT_TRUE(Run(v, StringID(c.command))) << c.command;
    EXPECT_EQ(o->showLocalState(), c.state) << c.command;
    EXPECT_EQ(Names(v), c.names) << c.command;
    // The three commands behave as a group of radio buttons: they stay enabled, and the one that
    // was just run is the one checked.
    for (const char* other : {"showOnlyLocalFiles", "hideLocalFiles", "showLocalAndDepotFiles"})
      EXPECT_EQ(State(v, StringID(other)), std::make_pair(true, QString(other) == c.command)) << c.command << other;
  }

  ASSERT_TRUE(Run(v, CMD_SHOW_HIDDEN_FILES));
  EXPECT_TRUE(o->showHiddenFiles());
  // The dot sorts before the letters, which puts .hidden.c first.
  EXPECT_EQ(Names(v), QStringList({".hidden.c", "added.c", "loose.c", "tracked.c"}));
  EXPECT_EQ(State(v, CMD_SHOW_HIDDEN_FILES), std::make_pair(true, true));
  // Show and hide are two commands for one option, so their check marks must be opposite while
  // both stay enabled.
  EXPECT_EQ(State(v, CMD_HIDE_HIDDEN_FILES), std::make_pair(true, false));
  ASSERT_TRUE(Run(v, CMD_HIDE_HIDDEN_FILES));
  EXPECT_FALSE(o->showHiddenFiles());
  EXPECT_EQ(Names(v), QStringList({"added.c", "loose.c", "tracked.c"}));
  EXPECT_EQ(State(v, CMD_SHOW_HIDDEN_FILES), std::make_pair(true, false));
  EXPECT_EQ(State(v, CMD_HIDE_HIDDEN_FILES), std::make_pair(true, true));
}

TEST_F(FileViewerTest, DepotAndWorkspaceFoldersEnableOppositeFilterCommands) {
  UIFileViewer* v = make(false);
  const StringID* const depotOnes[] = {&CMD_SHOW_DELETED_FILES, &CMD_HIDE_DELETED_FILES};
  const StringID* const localOnes[] = {&CMD_SHOW_HIDDEN_FILES, &CMD_HIDE_HIDDEN_FILES, &CMD_SHOW_LOCAL_AND_DEPOT_FILES,
                                       &CMD_HIDE_LOCAL_FILES, &CMD_SHOW_ONLY_LOCAL_FILES};
  // One viewer is taken from the depot folder to the workspace folder, so the enabled state must
  // follow the folder that is open now and not the one the viewer began with.
  for (bool isLocal : {false, true}) {
    ASSERT_TRUE(v->open(isLocal ? workspaceFolder() : depotMain()));
    for (const StringID* id : depotOnes) EXPECT_EQ(State(v, *id).first, !isLocal) << id->bytes().constData() << isLocal;
    for (const StringID* id : localOnes) EXPECT_EQ(State(v, *id).first, isLocal) << id->bytes().constData() << isLocal;
  }
  // The list offers no "show in" of the tree it already is.
  for (bool isLocal : {false, true}) {
    ASSERT_TRUE(v->open(Ptr<Obj::Object>(isLocal ? localFile("tracked.c") : stash->createFile("//depot/main/a.c"))));
    // Guards the check below: without a selected file the action could be disabled just because
    // there is nothing to show.
    ASSERT_EQ(v->list()->currentSelections().size(), 1);
    QAction a(nullptr);
    a.setEnabled(true);
    // The list's own customizeAction is asked here, not the viewer's, because this command belongs
    // to the selected file.
    v->list()->customizeAction(isLocal ? CMD_SHOW_IN_WORKSPACE : CMD_SHOW_IN_DEPOT, &a);
    EXPECT_FALSE(a.isEnabled()) << isLocal;
  }
  // The loop ended in the workspace folder, where the deleted-files commands are disabled, so the
  // depot folder has to be opened again before one is run.
  ASSERT_TRUE(v->open(depotMain()));
  ASSERT_TRUE(Run(v, CMD_SHOW_DELETED_FILES));
  EXPECT_TRUE(workspace->workspaceViewOptions()->showDeletedFiles());
  EXPECT_EQ(State(v, CMD_SHOW_DELETED_FILES), std::make_pair(true, true));
  EXPECT_EQ(State(v, CMD_HIDE_DELETED_FILES), std::make_pair(true, false));
}

TEST_F(FileViewerTest, HeaderClicksSetTheSharedSortOrderAndOption) {
  UIFileViewer* a = make(false);
  UIFileViewer* b = make(false);
  for (UIFileViewer* v : {a, b}) ASSERT_TRUE(v->open(depotMain()));
  Gui::WorkspaceViewOptions* o = workspace->workspaceViewOptions();
  QHeaderView* header = a->list()->header();
  // The index comes from the workspace model although a depot folder is open. That works because
  // both models were given the same columns when they were made.
  const int nameColumn = local->propertyIndex(QStringLiteral("name"));
  const int sizeColumn = local->propertyIndex(QStringLiteral("fileSize"));
  ASSERT_GE(nameColumn, 0);
  ASSERT_GE(sizeColumn, 0);
  // Makes name the current sort column first, so that the click below falls on the column already
  // sorted by.
  o->setSortOption(QStringLiteral("name"));
  // A click on the sort column turns its order; the order is shared.
  header->setSortIndicator(nameColumn, Qt::DescendingOrder);
  // Qt turns the indicator before it emits this signal on a real click, so the test sets the
  // indicator and then emits, in the same order.
  emit header->sectionClicked(nameColumn);
  EXPECT_EQ(o->sortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(o->sortOption(), QString("name"));
  // Another column becomes the shared option and both viewers sort by it.
  emit header->sectionClicked(sizeColumn);
  // The option is stored by property name, not by column number.
  EXPECT_EQ(o->sortOption(), QString("fileSize"));
  // Viewer b was not clicked, so its header can have changed only through the shared options. The
  // descending order set by the first click is kept when the column changes.
  for (UIFileViewer* v : {a, b}) {
    EXPECT_EQ(v->list()->header()->sortIndicatorSection(), sizeColumn);
    EXPECT_EQ(v->list()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  }
}

// The first open shows the files in the order of the shared sort option,
// or of the header's own column in a standalone window, in either
// direction: whether the proxy sorted them as they came or sorted them
// again there and back.
TEST_F(FileViewerTest, TheFirstOpenListsTheFilesInTheSortOrder) {
  // Sizes unlike the names' order and the model's (added.c comes last),
  // on disk before the model reads them.
  ASSERT_TRUE(QDir(root.path()).mkdir("sized"));
  const QString sized = root.filePath("sized");
  for (const auto& size : {std::make_pair("added.c", 2), std::make_pair("loose.c", 3), std::make_pair("tracked.c", 1)}) {
    QFile f(sized + '/' + size.first);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The files get 2, 3 and 1 bytes. By size, ascending, that is tracked.c, added.c, loose.c; by
    // name it is added.c, loose.c, tracked.c, so the two sort options cannot be mistaken for each
    // other.
    f.write(QByteArray(size.second, 'x'));
  }
  fill(local, sized, {"loose.c", "tracked.c"}, {});
  // Added as a second batch for the same folder, so that sorting also has to place a file that
  // reached the model after the others.
  fill(local, sized, {"added.c"}, {});
  struct Case {
    bool standalone;
    const char* option;
    Qt::SortOrder order;
    QStringList shown;
  };
  // The last case sets the workspace to descending by size and expects ascending by name, which
  // shows that a standalone window does not take over the shared sorting.
  const Case cases[] = {
      {false, "fileSize", Qt::AscendingOrder, {"tracked.c", "added.c", "loose.c"}},
      {false, "fileSize", Qt::DescendingOrder, {"loose.c", "added.c", "tracked.c"}},
      {false, "name", Qt::DescendingOrder, {"tracked.c", "loose.c", "added.c"}},
      {false, "name", Qt::AscendingOrder, {"added.c", "loose.c", "tracked.c"}},
      // Its header's default, ascending by name, whatever the workspace's.
      {true, "fileSize", Qt::DescendingOrder, {"added.c", "loose.c", "tracked.c"}},
  };
  Gui::WorkspaceViewOptions* o = workspace->workspaceViewOptions();
  o->setShowHiddenFiles(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2 %3").arg(c.standalone).arg(c.option).arg(int(c.order)).toStdString());
    // Option and order are set before the viewer is made, so that its first open has to apply them
    // by itself and not in answer to a change.
    o->setSortOption(QLatin1String(c.option));
    o->setSortOrder(c.order);
    UIFileViewer* v = make(c.standalone);
    ASSERT_TRUE(v->open(folder(sized)));
    QStringList shown;
    // The view's root is an index of the proxy, so it can serve as the parent as it is. The rows
    // are read in order and not sorted as Names does, since their order is the result.
    const QModelIndex at = v->list()->rootIndex();
    for (int r = 0; r < v->proxy()->rowCount(at); ++r)
      if (Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(v->proxy()->index(r, 0, at)))
        shown << item->object()->name();
    EXPECT_EQ(shown, c.shown);
    // Destroys this case's viewer before the next case changes the shared options, so no earlier
    // viewer reacts to them.
    viewers.pop_back();
  }
}

TEST_F(FileViewerTest, StandaloneTitlesAndAWorkspaceChange) {
  UIFileViewer* v = make(true);
  ASSERT_TRUE(v->open(depotMain()));
  // The title is put together from the viewer's label, the last component of the folder's path and
  // the workspace's caption in brackets.
  EXPECT_EQ(v->windowTitle(), QStringLiteral("%1 - main (%2)").arg(v->label(false), workspace->caption()));

  UIFileViewer* docked = make(false);
  ASSERT_TRUE(docked->open(depotMain()));
  // Makes sure there was something to lose, as the emptiness checked after the signal would
  // otherwise prove nothing.
  ASSERT_FALSE(Names(docked).isEmpty());
  emit workspace->workspaceChanged();
  EXPECT_FALSE(docked->folder());
  EXPECT_TRUE(Names(docked).isEmpty());
  // Counts the rows at the proxy's top level. Names gives an empty list for a missing root too, so
  // this shows that the proxy itself has been emptied.
  EXPECT_EQ(docked->proxy()->rowCount(), 0);
  // The next selection fills the view again.
  select(depotMain());
  // The folder came by way of the workspace's selection and not through open, so the docked viewer
  // still follows the selection after the change.
  EXPECT_EQ(Names(docked), QStringList({"a.c", "b.c", "c.c"}));
  // The folder chooser: a path, and one that names no folder.
  emit docked->folderChooser()->filterChanged(root.path());
  EXPECT_EQ(docked->folder()->path(), root.path());
  emit docked->folderChooser()->filterChanged(QString());
  ASSERT_TRUE(docked->folder());
  // An empty path does not leave the viewer without a folder: it falls back to the stash's root
  // directory.
  EXPECT_EQ(docked->folder(), stash->rootDirectory());
}

TEST_F(FileViewerTest, TearOffOpensOneStandaloneWindowPerFolderAndTheSplitterIsKept) {
  // Tearing off goes through the handler, so it is set up for this test and taken down again at
  // the end.
  ASSERT_EQ(FileViewerHandler::Initialize(), qx::ok);
  UIFileViewer* v = make(false);
  v->tearOff(QVariant());  // no folder: nothing
  EXPECT_FALSE(workspace->windowManager()->getWindow(depotMain()));
  ASSERT_TRUE(v->open(depotMain()));
  v->tearOff(QVariant());
  // This window is not in viewers. It deletes itself when closed, so the pointer must not be used
  // after that.
  auto* window = qobject_cast<UIFileViewer*>(workspace->windowManager()->getWindow(depotMain()));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isStandalone());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(window->folder()->path(), QString("//depot/main"));
  EXPECT_EQ(Names(window), QStringList({"a.c", "b.c", "c.c"}));
  window->hide();
  v->tearOff(QVariant());
  // The window is found again by its folder, so a second tear-off shows the hidden window instead
  // of making another for //depot/main.
  EXPECT_EQ(workspace->windowManager()->getWindow(depotMain()), window) << "the same window again";
  EXPECT_TRUE(window->isVisible());
  // A file is not a folder: not handled.
  EXPECT_FALSE(Gui::CommandHandler::Handle(
      Gui::Command(CMD_FILE_DETAILS, Ptr<Obj::Object>(stash->createFile("//depot/main/a.c")), 0), workspace.get(),
      QVariant()));

  // The splitter's state outlives the viewer.
  window->splitter()->setSizes({70, 30});
  // Read before closing, because the window and its splitter are gone afterwards.
  const QByteArray state = window->splitter()->saveState();
  window->close();
  // Closing just posts the deletion for a window with WA_DeleteOnClose. It is carried out here, so
  // the stored state is read when the window no longer exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The key contains the workspace's scope name, so the state is stored separately for each scope.
  EXPECT_EQ(Prefs::Value<QByteArray>(Prefs::WS(workspace->scopeName(), "%:FilesInFolder/Splitter"), QByteArray()),
            state);
  // A viewer made from nothing but the stored value must come up with the same splitter state.
  UIFileViewer* again = make(true);
  EXPECT_EQ(again->splitter()->saveState(), state);
  FileViewerHandler::Uninitialize();
}

}  // namespace
