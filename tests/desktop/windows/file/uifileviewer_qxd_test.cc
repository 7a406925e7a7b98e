// The standalone files-in-folder window against the built qxd: //depot/main
// holds three files and one deleted at head; the window lists what the
// server gives, with and without deleted files, and is looked at on screen.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "desktop/windows/file/uifileviewer.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/windows/file/testutil_fileviewer.h"

namespace {

// Milliseconds, shared by the wait for the workspace's context in SetUp and the polling in Lists,
// because both depend on answers from a real server process.
const int kWaitMs = 30000;

// The fixture owns the two directory models and lends them to the workspace as raw pointers.
// TearDown therefore has to take them back before it frees them.
class FileViewerAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A fatal failure in the base's SetUp leaves that function but not this one, so it has to be
    // asked for here before anything uses the server.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    // The files are written below ws1, while the commands that follow name them relative to that
    // client's root: ws1/main/a.c here is main/a.c there.
    for (const char* name : {"a.c", "b.c", "c.c", "gone.c"}) WriteFile(std::string("ws1/main/") + name, "x\n");
    Ok({"add", "main/a.c", "main/b.c", "main/c.c", "main/gone.c"});
    Ok({"submit", "-d", "four"});
    // The deletion needs a change of its own: gone.c must first have a submitted revision before
    // it can be deleted at head.
    Ok({"delete", "main/gone.c"});
    Ok({"submit", "-d", "one gone"});

    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(kWaitMs));
    // What the workspace window does: the directory models with their file
    // columns, the depot's showing deleted files as the shared option says.
    local.reset(new Obj::LightDirectoryModel(ws->stash(), Obj::ShowDirsAndFiles));
    local->setListType(Core::LocalPathSyntax);
    FileViewerTest::AddFileColumns(local.get());
    local->setAnchor(QString::fromStdString(Path("ws1")));
    ws->setLocalDirectoryModel(local.get());
    depot.reset(new Obj::LightDirectoryModel(ws->stash(), Obj::ShowDirsAndFiles));
    depot->setListType(Core::DepotPathSyntax);
    FileViewerTest::AddFileColumns(depot.get());
    depot->setShowsUnmapped(Obj::ShowAllDirs);
    depot->setAnchor("//depot");
    ws->setDepotDirectoryModel(depot.get());
    Gui::WorkspaceViewOptions* o = ws->workspaceViewOptions();
    // With the depot model as the connection's context object, Qt drops the connection when the
    // model is destroyed, so the lambda is not called for a model that has gone.
    QObject::connect(o, &Gui::WorkspaceViewOptions::showDeletedFilesChanged, depot.get(), [this, o] {
      depot->setShowsDeletedFiles(o->showDeletedFiles() ? Obj::ShowDeleted : Obj::HideDeletedFiles);
    });
    ASSERT_EQ(FileViewerHandler::Initialize(), qx::ok);
  }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, hence the tests of ws. The order
  // matters: the window goes first, then the workspace lets go of the models, then the context
  // shuts down, and the models are freed after that.
  void TearDown() override {
    if (ws && ws->windowManager()) {
      if (QWidget* w = ws->windowManager()->getWindow(Ptr<Obj::Object>(main()))) delete w;
    }
    FileViewerHandler::Uninitialize();
    if (ws) ws->setDepotDirectoryModel(nullptr);
    if (ws) ws->setLocalDirectoryModel(nullptr);
    if (ws && ws->context()) ws->context()->shutdown(20000);
    depot.reset();
    local.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // Gives a null pointer when the workspace did not open, which keeps TearDown usable after a
  // failed SetUp.
  Ptr<Obj::Directory> main() const { return ws ? ws->stash()->createDirectory("//depot/main") : Ptr<Obj::Directory>(); }
  // The window the "fileDetails" command opens for //depot/main.
  UIFileViewer* openWindow() {
    // The window is not returned by the command handler. It is looked up afterwards in the window
    // manager by its folder, and the cast gives null if nothing was opened or if it is another
    // kind of window.
    const Gui::Command command(CMD_FILE_DETAILS, Ptr<Obj::Object>(main()), 0);
    EXPECT_TRUE(Gui::CommandHandler::Handle(command, ws.get(), QVariant()));
    return qobject_cast<UIFileViewer*>(ws->windowManager()->getWindow(Ptr<Obj::Object>(main())));
  }
  static QStringList Names(UIFileViewer* v) {
    QStringList out;
    // An invalid root must stop here: mapped through the proxy it stays invalid, and Qt takes an
    // invalid parent to mean the top level, so unrelated rows would be counted.
    if (!v->proxy()->rootIndex().isValid()) return out;
    const QModelIndex root = v->proxy()->mapFromSource(v->proxy()->rootIndex());
    for (int r = 0; r < v->proxy()->rowCount(root); ++r) {
      Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(v->proxy()->index(r, 0, root));
      if (item && item->object()) out << item->object()->name();
    }
    // Sorted, so that the result does not depend on the view's sort order. Lists to compare with
    // must be in ascending order too.
    out.sort();
    return out;
  }
  static bool Lists(UIFileViewer* v, const QStringList& names) {
    // The listing arrives from the server some time after the window opens, so the names are
    // compared again and again until they match or the time is up.
    return QxTest::WaitUntil([&] { return Names(v) == names; }, kWaitMs);
  }
  std::unique_ptr<Obj::DirectoryTreeModel> depot;
  std::unique_ptr<Obj::DirectoryTreeModel> local;
};

const QStringList kAtHead = {"a.c", "b.c", "c.c"};

TEST_F(FileViewerAgainstQxdTest, TheStandaloneWindowListsTheFolderAndTheDeletedFilesOnCommand) {
  UIFileViewer* v = openWindow();
  ASSERT_TRUE(v);
  ASSERT_TRUE(Lists(v, kAtHead)) << Names(v).join(' ').toStdString();
  ASSERT_TRUE(v->handleCommand(CMD_SHOW_DELETED_FILES, QVariant()));
  // Delivers the queued slot calls now, so that the option has its new value when the next line
  // reads it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  ASSERT_TRUE(ws->workspaceViewOptions()->showDeletedFiles());
  // The folder is listed anew with the option, as when it is opened again.
  depot->refreshItem(depot->ensureDir(main()));
  EXPECT_TRUE(Lists(v, {"a.c", "b.c", "c.c", "gone.c"})) << Names(v).join(' ').toStdString();
  ASSERT_TRUE(v->handleCommand(CMD_HIDE_DELETED_FILES, QVariant()));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  depot->refreshItem(depot->ensureDir(main()));
  EXPECT_TRUE(Lists(v, kAtHead)) << Names(v).join(' ').toStdString();
}

TEST_F(FileViewerAgainstQxdTest, OnScreen) {
  UIFileViewer* v = openWindow();
  ASSERT_TRUE(v);
  // The window must be exposed before its children's visibility is checked and its picture taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  ASSERT_TRUE(Lists(v, kAtHead));
  auto* text = v->findChild<QLabel*>(QStringLiteral("floatText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text(), QString("Folder:"));
  ASSERT_TRUE(v->pathField()->isVisible());
  EXPECT_EQ(v->pathField()->text(), QString("//depot/main"));
  EXPECT_TRUE(v->list()->isVisible());
  // The view's root already belongs to the view's own model, so it needs no mapping, unlike the
  // proxy's root in Names.
  const QModelIndex root = v->list()->rootIndex();
  ASSERT_EQ(v->list()->model()->rowCount(root), 3);
  QStringList shown;
  // Collected in row order and left unsorted, since the order on screen is what is being checked.
  for (int r = 0; r < 3; ++r)
    if (Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(v->list()->model()->index(r, 0, root)))
      shown << item->object()->name();
  EXPECT_EQ(shown, kAtHead) << "by name, ascending";
  const QString saved = GuiTest::SaveGrab(v);
  EXPECT_FALSE(saved.isEmpty());
  // The grab is in device pixels while the widget's size is in logical ones: 400 by 300 at a ratio
  // of 1.5 gives an image of 600 by 450.
  EXPECT_EQ(QImage(saved).size(), v->size() * v->devicePixelRatioF());
}

}  // namespace
