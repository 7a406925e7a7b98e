// The context menus: which objects get a list for a workspace's connection
// state, the lists of each kind by program mode, features and permission,
// the edits of customizeActionList and the dropping of disabled entries,
// the "Show In" and "Open With" submenus, and, on screen, the menu of a
// local file.

#include "desktop/gui/contextmenuhandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "desktop/gui/admincommandids.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/editormappinglist.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/obj/viewentry.h"
#include "desktop/op/operation.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/features.h"
#include "tests/desktop/gui/testutil_contextmenu.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

using Gui::ContextMenuHandler;
using MenuTest::Free;
using MenuTest::Ids;

namespace {

// Asks ContextMenuHandler for the list of an object, joins the command ids to one line with "-"
// for a separator, and compares that line with the expected one. The plain tests pass a store of
// their own, filled in SetUp, and dispose of each list through Free once its ids are read. The
// tests of the derived fixture go on to real menus and submenus, which take their actions from the
// global store and their enabled state from a focused edit. Program mode is process-wide, so it is
// saved before a test and put back after it.
class ContextMenuTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    appKey = Platform::getAppKey();
    // Set before the workspace is made, so that the workspace and the commands start out in the
    // visual client's mode; a test that needs another mode switches later.
    Platform::SetApplication(Platform::QXVAppKey);
    ws.reset(new ShellTest::TestShellWorkspace);
    ASSERT_EQ(ws->init(ShellTest::Config(), false), Op::CCS_Ok);
    // Fills the test's own store. The administration commands are not among those defined here,
    // which a later test relies on.
    ObjectCommandGlobals::DefineObjectCommands(&tables, &store);
    ObjectCommandGlobals::DefineObjectVisualCommands(&tables, &store);
  }
  // Runs in the reverse order of SetUp: the workspace goes while the test's mode still holds, then
  // the saved mode returns, and the base class cleans up last.
  void TearDown() override {
    ws.reset();
    Platform::SetApplication(appKey);
    PrefsTest::TearDown();
  }
  Obj::Stash* stash() const { return ws->stash(); }
  // Goes through the raw pointer to turn the typed form into the Ptr<Obj::Object> that actionList
  // takes.
  Ptr<Obj::Object> form(Obj::ObjectType type, const char* name) {
    return Ptr<Obj::Object>(stash()->formForID(type, name).get());
  }
  // The ids of the object's list in the test store, as one line.
  QString List(const Ptr<Obj::Object>& object, Gui::Workspace* workspace = nullptr) {
    // A null workspace here means the fixture's own, so this helper cannot ask for a list without
    // one; the tests that need that call actionList themselves.
    const QList<QAction*> list = ContextMenuHandler::actionList(workspace ? workspace : ws.get(), store, object, &receiver);
    // The ids are copied out before Free, after which the actions in the list must not be touched.
    const QString ids = Ids(list).join(' ');
    Free(list);
    return ids;
  }
  Obj::ViewEntry* ViewLine(Obj::ViewEntry::Type type, Obj::ViewEntry::State state) {
    return new Obj::ViewEntry(stash()->createDirectory("//depot/dir"), stash(), type, state);
  }
  // What the protections sniffer learns from "protects -m".
  void SetPermission(const char* permMax) {
    // The operation is never run. It only serves as the sender of the two signals below and is
    // gone when the function returns.
    std::unique_ptr<Op::Operation> op(Op::Operation::Create(Op::OP_PROTECTS));
    op->addArgs({"-m"});
    // Has to come before the data: a listener can connect to this operation's taggedData only
    // after it has been told of the operation.
    emit ws->context()->schedulingOperation(*op);
    Op::TagDict row;
    row.insert("permMax", permMax);
    emit op->taggedData(*op, row);
  }

  QWidget tables;  // what the test store's actions aim within
  // Declared after tables and so destroyed before it, as members go in reverse order.
  ActionStore store;
  // Stands for the view that asks for a menu; copies of actions made for that view are parented to
  // it.
  QWidget receiver;
  std::unique_ptr<ShellTest::TestShellWorkspace> ws;
  Platform::AppKey appKey = Platform::NoAppKey;
};

// Each row sets a mode, may switch one feature off, sends a permission and compares the whole
// list, order and separators included. Rows that differ in one setting show its effect: without
// CLIENTS the stream's list loses newWorkspace alone, and "super" adds adminShowPermissions to
// that of a group with members.
TEST_F(ContextMenuTest, TheListsByKindModeFeatureAndPermission) {
  const Platform::AppKey visual = Platform::QXVAppKey;
  const Platform::AppKey commandLine = Platform::QXVCommandLineAppKey;
  const Platform::AppKey admin = Platform::QXAdminAppKey;
  const Platform::AppKey wizard = Platform::QXSandboxConfigAppKey;
  Ptr<Obj::Object> user = form(Obj::USER, "bob");
  // A user with an access time gets the full list. The row for "nobody", which has none, ends
  // after newSpecTemplate, with no openSpec, editSpec or deleteSpec.
  static_cast<Obj::Form*>(user.get())->setValue("Access", QStringLiteral("2026/12/01 10:00:00"));
  Ptr<Obj::Object> members = form(Obj::GROUP, "staff");
  // One member is enough for the full list; the group "g", left without any, gets neither openSpec
  // nor deleteSpec.
  static_cast<Obj::Group*>(members.get())->setUsers({"bob"});
  Ptr<Obj::Object> shelveFolder(new Obj::Text(stash()));
  // This property is what sets the folder of shelved files apart from other text: with it the list
  // is "unshelve deleteShelve refreshItem", without it the list is empty.
  shelveFolder->setProperty("shelveFolder", 12);
  const struct {
    const char* what;
    // A function rather than an object, so that a form or file is looked up only once the row's
    // mode, feature and permission are in force. The user, the group with a member and the shelve
    // folder are prepared above and merely returned.
    std::function<Ptr<Obj::Object>()> object;
    Platform::AppKey mode;
    // Null leaves the features alone.
    const char* featureOff;
    const char* permission;
    const char* ids;
  } cases[] = {
      {"stream", [&] { return form(Obj::STREAM, "//streams/main"); }, visual, nullptr, "write",
       "openSpec - pullFromCentralServer merge copyFiles branchFiles - switchTo newWorkspace - createStream editSpec "
       "deleteSpec - diffdialog diffStream labelSync - showInDepot - printPreview print - refreshStreamList "
       "refreshItem"},
      {"stream without workspaces", [&] { return form(Obj::STREAM, "//streams/main"); }, visual, Gui::Features::CLIENTS,
       "write",
       "openSpec - pullFromCentralServer merge copyFiles branchFiles - switchTo - createStream editSpec deleteSpec - "
       "diffdialog diffStream labelSync - showInDepot - printPreview print - refreshStreamList refreshItem"},
      {"job", [&] { return form(Obj::JOB, "job000001"); }, visual, nullptr, "write",
       "openSpec - removeFromChange - newSpec editSpec deleteSpec - printPreview print - refreshJobList refreshItem"},
      {"label", [&] { return form(Obj::LABEL, "rel"); }, visual, nullptr, "write",
       "openSpec - syncCustom diffdialog rollback labelSync - newSpec newSpecTemplate editSpec deleteSpec - "
       "printPreview print - refreshLabelList refreshItem"},
      {"branch", [&] { return form(Obj::BRANCH, "b"); }, visual, nullptr, "write",
       "openSpec - merge copyFiles branchFiles - diffBranch - newSpec editSpec deleteSpec - printPreview print - "
       "refreshBranchList refreshItem"},
      {"branch outside the visual client", [&] { return form(Obj::BRANCH, "b"); }, wizard, nullptr, "write",
       "openSpec - newSpec editSpec deleteSpec - printPreview print - refreshBranchList refreshItem"},
      {"workspace from the command line", [&] { return form(Obj::CLIENT, "ws1"); }, commandLine, nullptr, "write",
       "openSpec switchTo - syncCustom - newSpec newSpecTemplate editSpec deleteSpec - print - refreshWorkspaceList "
       "refreshItem"},
      {"pending change", [&] { return form(Obj::PENDING_CHANGE, "12"); }, visual, nullptr, "write",
       "submit - openSpec - revertUnchanged revert resolveFiles reResolve reopen - shelve unshelve deleteShelve - "
       "diffAgainstFile - newSpec editSpec deleteSpec changeOwnership - printPreview print removeJobs - "
       "refreshPendingChangeList refreshItem"},
      {"submitted change", [&] { return form(Obj::CHANGE, "11"); }, visual, nullptr, "write",
       "openSpec - syncCustom merge copyFiles branchFiles - rollback backout labelSync - diffAgainstFile diffdialog - "
       "editSpec - printPreview print - refreshSubmittedChangeList refreshPathChangeList refreshItem"},
      {"submitted change outside the visual client", [&] { return form(Obj::CHANGE, "11"); }, wizard, nullptr,
       "write",
       "openSpec - syncCustom - diffAgainstFile diffdialog - editSpec - printPreview print - "
       "refreshSubmittedChangeList refreshPathChangeList refreshItem"},
      {"empty group", [&] { return form(Obj::GROUP, "g"); }, visual, nullptr, "super",
       "adminRemoveFromGroup - newSpec editSpec refreshGroupList"},
      {"group for super", [&] { return members; }, visual, nullptr, "super",
       "openSpec - adminRemoveFromGroup - newSpec newSpecTemplate editSpec deleteSpec - printPreview print - "
       "adminShowPermissions - refreshGroupList refreshItem"},
      {"group", [&] { return members; }, visual, nullptr, "write",
       "openSpec - adminRemoveFromGroup - newSpec newSpecTemplate editSpec deleteSpec - printPreview print - "
       "refreshGroupList refreshItem"},
      {"user without access", [&] { return form(Obj::USER, "nobody"); }, visual, nullptr, "super",
       "adminRemoveFromGroup - newSpec newSpecTemplate"},
      {"user", [&] { return user; }, visual, nullptr, "write",
       "openSpec - adminRemoveFromGroup - newSpec newSpecTemplate editSpec deleteSpec - printPreview print - "
       "refreshUserList refreshItem"},
      {"user for super", [&] { return user; }, visual, nullptr, "super",
       "openSpec - adminRemoveFromGroup - newSpec newSpecTemplate editSpec deleteSpec - printPreview print - "
       "adminChangePassword adminShowPermissions - refreshUserList refreshItem"},
      {"text", [&] { return Ptr<Obj::Object>(new Obj::Text(stash())); }, visual, nullptr, "write", ""},
      {"shelved files' folder", [&] { return shelveFolder; }, visual, nullptr, "write",
       "unshelve deleteShelve refreshItem"},
      {"folder", [&] { return Ptr<Obj::Object>(stash()->createDirectory("//depot/dir").get()); }, visual, nullptr,
       "write",
       "syncHead syncCustom removeFromWorkspace addLineToWorkspace - checkOut addFiles - markForDelete - submit "
       "revertUnchanged revert resolveFiles reconcile shelve - switchTo fileDetails showRevisionHistory showTree "
       "diffdialog findFiles showStreamsAsGraph - lock unlock - openSpec editSpec deleteSpec - merge copyFiles "
       "branchFiles - moveRename rollback - labelSync newFilespec - addBookmark2 openTerminal - refreshItem"},
      {"folder without labels", [&] { return Ptr<Obj::Object>(stash()->createDirectory("//depot/dir").get()); },
       wizard, Gui::Features::LABELING, "write",
       "syncHead syncCustom removeFromWorkspace addLineToWorkspace - checkOut addFiles - markForDelete - submit "
       "revertUnchanged revert resolveFiles reconcile shelve - switchTo fileDetails showRevisionHistory showTree "
       "diffdialog findFiles showStreamsAsGraph - lock unlock - openSpec editSpec deleteSpec - newFilespec - "
       "revealFile openTerminal - refreshItem"},
      {"file", [&] { return Ptr<Obj::Object>(stash()->createFile("//depot/a.c").get()); }, visual, nullptr, "write",
       "openFile - syncHead syncCustom removeFromWorkspace addLineToWorkspace deleteFile - checkOut checkOutandOpen "
       "addFiles - markForDelete - submit revertUnchanged revert reopen resolve reResolve resolveMovedFile shelve - "
       "showRevisionHistory showTree showAnnotate diff diffAgainstFile diffdialog - changeAttributes lock unlock - "
       "merge copyFiles branchFiles - moveRename rollback - labelSync - addBookmark2 saveDepotFile openTerminal - "
       "refreshItem"},
      {"file without labels", [&] { return Ptr<Obj::Object>(stash()->createFile("//depot/a.c").get()); }, visual,
       Gui::Features::LABELING, "write",
       "openFile - syncHead syncCustom removeFromWorkspace addLineToWorkspace deleteFile - checkOut checkOutandOpen "
       "addFiles - markForDelete - submit revertUnchanged revert reopen resolve reResolve resolveMovedFile shelve - "
       "showRevisionHistory showTree showAnnotate diff diffAgainstFile diffdialog - changeAttributes lock unlock - "
       "merge copyFiles branchFiles - moveRename rollback - addBookmark2 saveDepotFile openTerminal - refreshItem"},
      {"file revision in the administration tool",
       [&] { return Ptr<Obj::Object>(stash()->createFileRevision("//depot/a.c", "3").get()); }, admin,
       Gui::Features::TIMELAPSE, "write",
       "openFile - syncRevision - showRevisionHistory showTree diff diffAgainstFile diffdialog - viewRevisionChange - "
       "merge copyFiles branchFiles - rollback backout labelSync"},
      {"file revision from the command line",
       [&] { return Ptr<Obj::Object>(stash()->createFileRevision("//depot/a.c", "3").get()); }, commandLine,
       Gui::Features::REVISIONGRAPH, "write",
       "- syncRevision - showRevisionHistory showAnnotate diff diffAgainstFile diffAgainstWorkspace diffdialog "
       "viewRevisionChange - merge copyFiles branchFiles - rollback backout labelSync"},
      {"shelved file", [&] { return Ptr<Obj::Object>(stash()->createShelveFile("//depot/a.c", "12").get()); }, visual,
       nullptr, "write",
       "openFile - unshelve deleteShelve - showRevisionHistory showTree showAnnotate diffAgainstFile "
       "diffAgainstWorkspace"},
      {"depot", [&] { return form(Obj::DEPOT, "depot"); }, visual, nullptr, "write", ""},
  };
  for (const auto& c : cases) {
    // Not undone at the end of a row, since the next row sets its own mode and TearDown restores
    // the one from before the test.
    Platform::SetApplication(c.mode);
    if (c.featureOff) ws->setFeatureEnabled(c.featureOff, false);
    // Sent again for every row, or the "super" of one row would still hold in the next and add
    // administration entries there.
    SetPermission(c.permission);
    // A mismatch is recorded without leaving the loop, so the feature below is still switched back
    // on and the remaining rows run.
    EXPECT_EQ(List(c.object()), QString::fromLatin1(c.ids)) << c.what;
    // The workspace is shared by the rows; a feature left off would shorten the lists of those
    // that follow.
    if (c.featureOff) ws->setFeatureEnabled(c.featureOff, true);
  }
}

// A folder line in state 1 offers only excludeTree and in state 2 only includeTree, while state 3
// offers both. removeEntry appears in states 1 and 2 but not in 3 or 4.
TEST_F(ContextMenuTest, ViewEntriesByTypeAndState) {
  const struct {
    int type, state;
    // When false, refreshItem is left out but the separator before it stays. The third row shows
    // this, and its "- -" shows that a group without entries also keeps its separator at this
    // stage.
    bool valid;
    const char* ids;
  } cases[] = {
      // Folder lines, and the others (expressions, all files, files).
      {1, 1, true, "excludeTree - removeEntry - includeFiles excludeFiles - includeSpecial excludeSpecial - refreshItem"},
      {1, 2, true, "includeTree - removeEntry - includeFiles excludeFiles - includeSpecial excludeSpecial - refreshItem"},
      {1, 3, false, "includeTree excludeTree - - includeFiles excludeFiles - includeSpecial excludeSpecial -"},
      {3, 1, true, "excludeEntry - removeEntry - refreshItem"},
      {3, 3, true, "includeEntry excludeEntry - refreshItem"},
      {2, 4, true, "includeEntry excludeEntry - refreshItem"},
  };
  for (const auto& c : cases) {
    // Takes bare numbers instead of an object, which lets the table reach a combination such as an
    // invalid line directly.
    const QList<QAction*> list = ContextMenuHandler::ViewEntryList(store, c.type, c.state, c.valid);
    EXPECT_EQ(Ids(list).join(' '), QString::fromLatin1(c.ids)) << c.type << " " << c.state;
    Free(list);
  }
  // Read from the object, with or without a workspace.
  Ptr<Obj::Object> entry(ViewLine(Obj::ViewEntry::FileType, Obj::ViewEntry::ImplicitlyIncluded));
  EXPECT_EQ(List(entry), "includeEntry excludeEntry - refreshItem");
  // Calls actionList itself, because List would replace the null workspace with the fixture's.
  const QList<QAction*> alone = ContextMenuHandler::actionList(nullptr, store, entry, &receiver);
  EXPECT_EQ(Ids(alone).join(' '), "includeEntry excludeEntry - refreshItem");
  Free(alone);
}

// Asking for a user's list has two results to check: the store gains the missing commands, and the
// list carries separate copies of them that belong to the receiver.
TEST_F(ContextMenuTest, AdministrationEntriesAreMadeWhenTheStoreLacksThem) {
  // The precondition of the whole test: were the command already in the store, finding it there
  // later would prove nothing.
  ASSERT_FALSE(store.findAction(ADMIN_CHANGE_PASSWORD));
  Ptr<Obj::Object> user = form(Obj::USER, "bob");
  static_cast<Obj::Form*>(user.get())->setValue("Access", QStringLiteral("2026/12/01 10:00:00"));
  // Change Password and Show Permissions are offered to a super user only, so with "write" two of
  // the three commands below would be absent from the list.
  SetPermission("super");
  const QList<QAction*> list = ContextMenuHandler::actionList(ws.get(), store, user, &receiver);
  const struct {
    const StringID& id;
    const char* text;
  } made[] = {{ADMIN_REMOVE_FROM_GROUP, "Remove From Group"},
              {ADMIN_CHANGE_PASSWORD, "Change Password..."},
              {ADMIN_SHOW_PERMISSIONS, "Show Permissions"}};
  for (const auto& m : made) {
    CmdAction* inStore = store.findAction(m.id);
    ASSERT_TRUE(inStore) << m.text;
    EXPECT_EQ(inStore->text(), m.text);
    // The list holds a copy for the view that asked.
    int copies = 0;
    for (QAction* a : list) {
      // The cast gives null for an action that is not a command, so the pointer is tested before
      // its id is read.
      auto* c = qobject_cast<CmdAction*>(a);
      if (c && c->commandID() == m.id) {
        ++copies;
        // The same command must be present twice, once in the store and once in the list. Changing
        // the copy for one view then leaves the store's action as it was.
        EXPECT_NE(c, inStore) << m.text;
        EXPECT_EQ(c->parent(), &receiver) << m.text;
        EXPECT_EQ(c->text(), m.text);
      }
    }
    // Fails both when the command is missing from the list (0) and when it was added twice (2).
    EXPECT_EQ(copies, 1) << m.text;
  }
  // Nothing in this test enables the command, and it is expected to be disabled from the moment it
  // is made.
  EXPECT_FALSE(store.findAction(ADMIN_REMOVE_FROM_GROUP)->isEnabled());
  Free(list);

  // A group takes the store's own action once it is there, disabled.
  const QList<QAction*> group = ContextMenuHandler::actionList(ws.get(), store, form(Obj::GROUP, "g"), &receiver);
  // Stops here on an empty list, as first() may not be called on one.
  ASSERT_FALSE(group.isEmpty());
  // The same pointer is expected, not just the same id: here the group's list differs from the
  // user's, which holds a copy.
  EXPECT_EQ(group.first(), store.findAction(ADMIN_REMOVE_FROM_GROUP));
  EXPECT_FALSE(group.first()->isEnabled());
  Free(group);
}

// With the connection unavailable, depot files and labels lose their list, while local files,
// local folders and view entries keep theirs. Without a workspace a local file has no list either.
TEST_F(ContextMenuTest, WhichObjectsGetAListForTheConnection) {
  const Ptr<Obj::Object> depotFile(stash()->createFile("//depot/a.c").get());
  const Ptr<Obj::Object> localFile(stash()->createFile("/ws/a.c").get());
  const Ptr<Obj::Object> localFolder(stash()->createDirectory("/ws/dir").get());
  const Ptr<Obj::Object> label = form(Obj::LABEL, "rel");
  const Ptr<Obj::Object> entry(ViewLine(Obj::ViewEntry::DirectoryType, Obj::ViewEntry::Included));
  // The rows below differ by this property alone, so it is confirmed that "/ws/a.c" counts as
  // local and "//depot/a.c" does not.
  ASSERT_TRUE(static_cast<Obj::FileSpec*>(localFile.get())->isLocal());
  ASSERT_FALSE(static_cast<Obj::FileSpec*>(depotFile.get())->isLocal());
  // Both lists are taken while the connection is still up. Once it is unavailable the depot file
  // yields nothing, and its earlier list is what the local file is then measured against.
  const QString fileList = List(depotFile);
  const QString folderList = List(localFolder);
  ws->fake()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  // Checks that the status set on the scheduler has reached the context before any row depends on
  // it.
  ASSERT_EQ(ws->context()->status(), Op::CS_Unavailable);
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    bool withWorkspace;
    QString ids;
  } cases[] = {
      {"depot file", depotFile, true, ""},
      {"local file", localFile, true, fileList},
      {"local folder", localFolder, true, folderList},
      {"label", label, true, ""},
      {"view entry", entry, true, List(entry)},
      {"file without workspace", localFile, false, ""},
      {"label without workspace", label, false, ""},
  };
  for (const auto& c : cases) {
    // The null workspace must reach actionList unchanged, which List would not allow.
    const QList<QAction*> list =
        ContextMenuHandler::actionList(c.withWorkspace ? ws.get() : nullptr, store, c.object, &receiver);
    EXPECT_EQ(Ids(list).join(' '), c.ids) << c.what;
    Free(list);
  }
  const QList<QAction*> alone = ContextMenuHandler::actionList(nullptr, store, entry, &receiver);
  EXPECT_FALSE(alone.isEmpty()) << "a view entry needs no workspace";
  Free(alone);
}

// Runs ExecContextMenu on list; inspect sees the shown menu, which is then
// closed. Whether a menu was shown, and its entries' texts.
struct Shown {
  // Keeps false unless ExecContextMenu reports that a menu was shown.
  bool result = false;
  QStringList texts;
};
Shown RunMenu(const QList<QAction*>& list, const std::function<void(QMenu*)>& inspect = {}) {
  Shown shown;
  // ExecContextMenu does not return while its menu is open, so the menu is read in the second
  // callback and the result is stored by the first.
  GuiTest::WhileMenusShow(
      [&] { shown.result = ContextMenuHandler::ExecContextMenu(list, Ptr<Obj::Object>(), QPoint(20, 20)); },
      [&](QMenu* menu) {
        // Copied as strings while the menu exists; a separator is written as "-" to match the
        // expected lists.
        for (QAction* a : menu->actions()) shown.texts << (a->isSeparator() ? QString("-") : a->text());
        // The test is needed because calling an empty std::function throws.
        if (inspect) inspect(menu);
      });
  return shown;
}

// Adds what a real menu needs: the global store and a window with a focused edit. Command ids
// placed in the edit's disabled set are the ones a menu then leaves out.
class ContextMenuRunTest : public ContextMenuTest {
 protected:
  void SetUp() override {
    ContextMenuTest::SetUp();
    // Looked up after the base SetUp has made the workspace and set the mode. The pointer is only
    // borrowed; the fixture does not delete it.
    global = MenuTest::GlobalStore();
    // Without focus the edit's disabled set would not decide which entries appear, so the test
    // stops here if focus cannot be had.
    ASSERT_TRUE(window.focus());
  }
  // Searches the global store, not the fixture's own store that the list tests use.
  CmdAction* action(const StringID& id) { return global->findAction(id); }

  ActionStore* global = nullptr;
  MenuTest::FocusWindow window;
};

// Every row starts from Open, a separator, a null and Diff. The null is skipped, so "as given"
// shows three entries. With diff disabled only Open and a separator remain, which trims to Open;
// with both commands disabled no menu is shown and the result is false.
TEST_F(ContextMenuRunTest, TheListCanBeEditedAndDisabledEntriesAreDropped) {
  ContextMenuHandler* handler = ContextMenuHandler::GetHandler();
  const struct {
    const char* what;
    // Left empty where the handler's signal should have no listener.
    std::function<void(QList<QAction*>&)> edit;
    QSet<QString> disabled;
    bool result;
    QStringList texts;
  } cases[] = {
      {"as given", {}, {}, true, {"&Open", "-", "Diff"}},
      {"emptied", [](QList<QAction*>& l) { l.clear(); }, {}, false, {}},
      {"a plain action added",
       [this](QList<QAction*>& l) { l << new QAction(QStringLiteral("Custom Tool"), &receiver); }, {}, true,
       {"&Open", "-", "Diff", "Custom Tool"}},
      {"one disabled", {}, {"diff"}, true, {"&Open"}},
      {"all disabled", {}, {"diff", "openFile"}, false, {}},
  };
  for (const auto& c : cases) {
    QMetaObject::Connection edit;
    // The slot receives the list by reference and changes it before the menu is built. It captures
    // this row by reference too, which holds because it is disconnected before the row ends.
    if (c.edit) edit = QObject::connect(handler, &ContextMenuHandler::customizeActionList, [&](QWidget*, QList<QAction*>& l) { c.edit(l); });
    window.edit->disabled = c.disabled;
    ASSERT_TRUE(window.focus()) << "a shown menu took it";
    // A QPointer turns null if the menu takes the separator and deletes it, which is how the
    // clean-up below knows whether the separator is still there to delete.
    QPointer<QAction> separator = Gui::NewSeparator();
    const QList<QAction*> list = {action(CMD_OPEN_FILE), separator, nullptr, global->findAction("diff")};
    const Shown shown = RunMenu(list);
    if (separator && !separator->parent()) delete separator.data();  // the list never reached a menu
    EXPECT_EQ(shown.result, c.result) << c.what;
    // Separators that end up leading or trailing are not drawn.
    QStringList texts = shown.texts;
    while (!texts.isEmpty() && texts.last() == "-") texts.removeLast();
    EXPECT_EQ(texts, c.texts) << c.what;
    // Otherwise the slot of the "emptied" row would go on clearing the list in the rows after it.
    // For a row without an edit the connection is empty and this does nothing.
    QObject::disconnect(edit);
  }
}

// Follows one function through its outcomes: a single command outside the visual client, a submenu
// when several commands are enabled, a single command again when one is left, and null for a
// label.
TEST_F(ContextMenuRunTest, ShowInOutsideTheVisualClientIsTheFileManagerAlone) {
  const Ptr<Obj::Object> file(stash()->createFile("//depot/a.c").get());
  Platform::SetApplication(Platform::QXSandboxConfigAppKey);
  // The single command belongs to the receiver, so it is held by a plain pointer and not deleted
  // here, unlike the submenu's entry further down.
  QAction* entry = ContextMenuHandler::createShowInSubMenuAction(file, &receiver);
  auto* single = qobject_cast<CmdAction*>(entry);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->commandID(), CMD_REVEAL_FILE);
  EXPECT_FALSE(single->menu());
  EXPECT_EQ(single->text(), action(CMD_REVEAL_FILE)->text()) << "its own text, having no special one";
  EXPECT_FALSE(single->text().isEmpty());
  // The copy is also registered among the receiver's actions, where the next request can find it.
  EXPECT_TRUE(receiver.actions().contains(single));
  // Asked again, the receiver's copy is used.
  EXPECT_EQ(ContextMenuHandler::createShowInSubMenuAction(file, &receiver), single);

  Platform::SetApplication(Platform::QXVAppKey);
  window.edit->disabled = {"showInPending"};
  // The submenu's entry is held by the test and deleted at the end of the scope, before the
  // receiver.
  std::unique_ptr<QAction> menu(ContextMenuHandler::createShowInSubMenuAction(file, &receiver));
  ASSERT_TRUE(menu && menu->menu());
  EXPECT_EQ(menu->text(), "Show In");
  // Three of the four candidates remain, in this order, because showInPending was disabled just
  // above.
  EXPECT_EQ(Ids(menu->menu()->actions()), QStringList({"revealFile", "showInDepot", "showInWorkspace"}));
  // A lone depot candidate takes its special text.
  window.edit->disabled = {"revealFile", "showInWorkspace", "showInPending"};
  // A new widget has no copies from the earlier calls, so the depot command is made afresh for it.
  QWidget other;
  auto* depot = qobject_cast<CmdAction*>(ContextMenuHandler::createShowInSubMenuAction(file, &other));
  ASSERT_TRUE(depot);
  EXPECT_EQ(depot->text(), "Show in &Depot Tree");
  // Only showInDepot is still enabled at this point, and a label has no use for it even in the
  // visual client.
  EXPECT_EQ(ContextMenuHandler::createShowInSubMenuAction(form(Obj::LABEL, "rel"), &receiver), nullptr);
}

// Two applications are registered for the extension "c" and none for "txt", which gives a file
// with choices and one without. A third file has the extension "c" but is open for delete.
TEST_F(ContextMenuRunTest, OpenWithOffersTheRegisteredApplications) {
  EditorMappingList mappings;
  mappings.append("c", "/opt/tools/fancyedit", false);
  mappings.append("c", "/usr/bin/plainedit", true);
  // The handler is never given this object, so the mappings have to be saved for it to find them.
  mappings.save();
  Ptr<Obj::File> file = stash()->createFile("//depot/a.c");
  Ptr<Obj::File> text = stash()->createFile("//depot/notes.txt");
  Ptr<Obj::File> deleted = stash()->createFile("//depot/gone.c");
  // Set straight on the state, without running an operation; the assertion after it confirms that
  // the file now reads as open for delete.
  deleted->state()->openAction = Op::FileAction_Delete;
  ASSERT_TRUE(deleted->isOpenForDelete());

  QObject parent;
  // The actions belong to parent and go with it, so this list is not passed to Free.
  const QList<QAction*> apps = ContextMenuHandler::openWithActions(Ptr<Obj::Object>(file.get()), &parent);
  ASSERT_EQ(apps.size(), 2);
  // The text is the last part of the path and the data is the whole path. The order is that of the
  // appends: fancyedit comes first although plainedit was added with true.
  EXPECT_EQ(apps[0]->text(), "fancyedit");
  EXPECT_EQ(apps[0]->data().toString(), "/opt/tools/fancyedit");
  EXPECT_EQ(apps[1]->text(), "plainedit");
  EXPECT_EQ(apps[0]->parent(), &parent);
  // The applications share one command id, so the data is what tells their actions apart.
  EXPECT_EQ(qobject_cast<CmdAction*>(apps[0])->commandID(), CMD_OPEN_WITH_APP);
  // Being open for delete outweighs the mapping: the extension is "c", yet no application is
  // offered.
  EXPECT_TRUE(ContextMenuHandler::openWithActions(Ptr<Obj::Object>(deleted.get()), &parent).isEmpty());

  // The separator appears only between applications and the chooser, so a file without
  // applications gets the chooser alone. With the chooser disabled the whole entry is missing,
  // even for the file with two applications.
  const struct {
    const char* what;
    Ptr<Obj::File> file;
    QSet<QString> disabled;
    QStringList entries;  // empty: no "Open With" entry
  } cases[] = {
      {"registered", file, {}, {"openWithApp", "openWithApp", "-", "chooseApplication"}},
      {"none registered", text, {}, {"chooseApplication"}},
      {"opened for delete", deleted, {}, {"chooseApplication"}},
      {"chooser disabled", file, {"chooseApplication"}, {}},
  };
  for (const auto& c : cases) {
    window.edit->disabled = c.disabled;
    std::unique_ptr<QAction> entry(ContextMenuHandler::createOpenWithSubMenuAction(Ptr<Obj::Object>(c.file.get()), &parent));
    if (c.entries.isEmpty()) {
      EXPECT_FALSE(entry) << c.what;
      // There is no entry to look into, and the checks below would dereference it.
      continue;
    }
    ASSERT_TRUE(entry && entry->menu()) << c.what;
    EXPECT_EQ(entry->text(), "Open With");
    EXPECT_EQ(Ids(entry->menu()->actions()), c.entries) << c.what;
  }

  QMenu popup;
  // An entry from an earlier use of the popup. It must be gone after loading, since the check
  // expects the chooser and nothing else.
  popup.addAction("stale");
  ContextMenuHandler::loadOpenWithPopupMenu(&popup, Ptr<Obj::Object>(text.get()), &parent);
  EXPECT_EQ(Ids(popup.actions()), QStringList({"chooseApplication"}));
}

// Opens the menu through the overload that builds the list itself, and reads it from a timer,
// because the call does not return until the menu is closed.
TEST_F(ContextMenuRunTest, OnScreenTheMenuOfALocalFile) {
  const Ptr<Obj::Object> file(stash()->createFile("/ws/a.c").get());
  QStringList texts;
  bool anyDisabled = false;
  QString saved;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Waits until the menu is up, and does nothing more once a grab was saved; a second pass would
    // append the texts again.
    if (!menu || !saved.isEmpty()) return;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) texts << a->text();
      anyDisabled = anyDisabled || !a->isEnabled();
    }
    // The grab comes before Escape, which closes the menu and lets ExecContextMenu return.
    saved = GuiTest::SaveGrab(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  poll.start(20);
  // Closes a popup that is still open after ten seconds, so that a menu the poll could not deal
  // with does not block the run for good.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  guard.start(10000);
  const bool shown =
      ContextMenuHandler::ExecContextMenu(ws.get(), file, window.edit, window.mapToGlobal(QPoint(30, 30)));
  // True means that a menu was shown, not that an entry was chosen: Escape picked nothing.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(saved.isEmpty());
  // Ends the test if the poll read no texts, since first() needs at least one.
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.first(), "&Open");
  EXPECT_FALSE(anyDisabled);
  EXPECT_TRUE(texts.contains("Show In")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("Open With")) << texts.join('|').toStdString();
}

}  // namespace
