// The object icons: which base image and which badges each composition
// paints, read from the images it asks the loader for (the loader stands in
// for the resources), and the images themselves as the build draws them.

#include "desktop/gui/iconmanager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QResource>
#include <QSet>
#include <QStringList>

#include "desktop/agents/diffquery.h"
#include "desktop/gui/objectcommandglobals.h"
#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/group.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/text.h"
#include "desktop/obj/viewentry.h"
#include "desktop/op/scheduler.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_images.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Gui::IconManager;
using Obj::Testing::FormStore;

class IconManagerTest : public ::testing::Test {
 protected:
  // The images that went into an icon, in the order painted.
  QStringList Parts(const QPixmap& icon) { return images.take(icon); }

  // As a member it is built before a test's body runs and lives until the fixture goes, so the
  // icons made in the body are painted from its images. GoogleTest makes a new fixture for each
  // test, so no names carry over between tests.
  QxTest::ScopedImageLoader images;
};

// A store whose depot list holds one depot of each kind the icons tell.
void HoldDepots(FormStore& store) {
  store.stash->setSpecListFetchMode(0);
  FakeContext::Answer depots;
  // A depot's name is the same as its type, so a path such as "//spec/d" in a test tells at once
  // which kind of depot it lies in.
  for (const char* kind : {"local", "remote", "spec", "stream", "archive", "unload"})
    depots.rows << FormStore::Row({{"Depot", kind}, {"Type", kind}, {"Date", "1"}});
  // The answer has to be scripted before validate() asks for the list. The deliver() below hands
  // it over, so the depots are known when this helper returns.
  store.context.script("depots", depots);
  store.stash->depotList()->validate(store.stash.get(), -1, true);
  store.context.deliver();
}

// The table asks by type alone, the part after it by object, where the object's own values can add
// a badge or change the base. An icon without an image is expected as the single name "null", not
// as an empty list.
TEST_F(IconManagerTest, FormTypes) {
  const struct {
    Obj::ObjectType type;
    const char* image;
  } cases[] = {{Obj::BRANCH, "branches_icon"},   {Obj::CHANGE, "submitted_change_icon"},
               {Obj::CLIENT, "clients_icon"},    {Obj::DEPOT, "depot_icon"},
               {Obj::GROUP, "group_icon"},       {Obj::JOB, "jobs_icon"},
               {Obj::LABEL, "labels_icon"},      {Obj::PENDING_CHANGE, "pending_icon"},
               {Obj::STREAM, "stream"},          {Obj::USER, "users_icon"},
               {Obj::PROTECT, "null"},           {Obj::TRIGGERS, "null"},
               {Obj::TYPEMAP, "null"},           {Obj::DIRECTORY, "null"},
               {Obj::TEXT, "null"}};
  for (const auto& c : cases) EXPECT_EQ(Parts(IconManager::FormIcon(c.type)), QStringList({c.image})) << c.type;

  FormStore store;
  Obj::Stash* stash = store.stash.get();
  Obj::Depot depot(stash, "d");
  // The badge follows the depot's present Type: the same object gets stream_badge now and loses it
  // once the Type is set to "local" below.
  depot.setValue("Type", "stream");
  EXPECT_EQ(Parts(IconManager::ObjectIcon(&depot, stash)), QStringList({"depot_icon", "stream_badge"}));
  depot.setValue("Type", "local");
  EXPECT_EQ(Parts(IconManager::FormIcon(&depot)), QStringList({"depot_icon"}));
  Obj::Client client(stash, "ws1");
  EXPECT_EQ(Parts(IconManager::FormIcon(&client)), QStringList({"clients_icon"}));
  // A group with no data behind it gets a base of its own, while the bare type GROUP above gives
  // group_icon. The client just before is equally bare and still has the usual clients_icon.
  Obj::Group group(stash, "g");
  EXPECT_EQ(Parts(IconManager::FormIcon(&group)), QStringList({"nonexistent_group_icon"}));

  // Objects that are no forms, files, folders or mapping lines have none.
  Obj::Text text(stash);
  Obj::DiffQuery query(stash);
  // The casts give the list's elements one common type, without which the loop could not deduce
  // it. The null pointer is a case of its own: asking for its icon must be allowed and give the
  // null image.
  for (Obj::Object* o : {static_cast<Obj::Object*>(nullptr), static_cast<Obj::Object*>(&text),
                         static_cast<Obj::Object*>(&query)})
    EXPECT_EQ(Parts(IconManager::ObjectIcon(o, stash)), QStringList({"null"}));
}

// A workspace on a stream, from the server's list of workspaces.
TEST_F(IconManagerTest, AWorkspaceOnAStream) {
  FormStore store(true, 31, false);
  // Scripted before the client list is fetched, so that the specification is at hand when the list
  // or its forms need it.
  store.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Stream 314 word"}));
  auto* list = qobject_cast<Obj::ClientFormList*>(store.stash->formListForType(Obj::CLIENT).get());
  // The cast gives null if the list is of another class, and the next line would then dereference
  // it.
  ASSERT_TRUE(list);
  Ptr<Obj::Client> onStream = list->clientForID("ws2");
  // The stream arrives as a row of the workspace list, not through setValue(), so the badge has to
  // work from list data alone.
  onStream->updateData(FormStore::Row({{"Client", "ws2"}, {"Stream", "//streams/dev"}, {"Update", "1"}}));
  // Makes sure the row was taken in. Without this a missing badge below could come from the data
  // and not from the icon.
  ASSERT_EQ(onStream->streamName(), "//streams/dev");
  EXPECT_EQ(Parts(IconManager::ObjectIcon(onStream.get(), store.stash.get())),
            QStringList({"clients_icon", "stream_badge"}));
}

// Whose change it is picks the base, and a shelf adds its badge to either base. The unshelved row
// for bob shows that the badge does not come with the other user's base.
TEST_F(IconManagerTest, PendingChangesOfOthersAndTheirShelves) {
  FormStore store;
  const struct {
    const char* user;
    bool shelved;
    QStringList parts;
  } cases[] = {{"bob", true, {"pending_other", "shelved_pending_badge"}},
               {"bob", false, {"pending_other"}},
               {"alice", true, {"pending_icon", "shelved_pending_badge"}}};
  for (const auto& c : cases) {
    Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(store.stash.get(), "12");
    change->setValue("User", c.user);
    // The client is the current one in all three rows, so the user alone decides: bob's change in
    // this very workspace still counts as another's.
    change->setValue("Client", store.context.configuration().client());
    // Shelved changes get their data as a server row. The unshelved one has only the two values
    // set above.
    if (c.shelved)
      change->updateData(FormStore::Row({{"Change", "12"}, {"Status", "pending"}, {"shelved", ""}}));
    EXPECT_EQ(Parts(IconManager::ObjectIcon(change.get(), store.stash.get())), c.parts) << c.user << c.shelved;
  }
}

// The user's own change with an unresolved file (found by the change's
// probe) shows the resolve base; another's keeps the other base.
TEST_F(IconManagerTest, PendingChangesWithUnresolvedFiles) {
  FormStore store(true, 31, false);
  store.context.script("spec -o job", FormStore::Spec({"Job 101 word", "Status 102 select"}));
  store.workspace(QDir::tempPath() + "/iconroot");
  store.stash->defaultChange()->checkDefaultState(store.stash.get());
  // Only the path and the unresolved flag are filled in. The probe's result is the file being
  // there at all with that flag.
  Op::Fstat unresolved;
  unresolved.depotPath = "//depot/a.c";
  unresolved.unresolved = true;
  // The command names change 12 and the workspace "ws", so the changes made in the loop must use
  // the same number and client for their probe to meet this answer.
  store.context.script("fstat -m1 -Olhp -Rcu -e 12 //ws/...", FakeContext::Answer{{}, {}, {unresolved}});
  store.context.deliver();
  const struct {
    const char* user;
    QStringList parts;
  } cases[] = {{"alice", {"pending_resolve", "shelved_pending_badge"}},
               {"bob", {"pending_other", "shelved_pending_badge"}}};
  for (const auto& c : cases) {
    Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(store.stash.get(), "12");
    change->setValue("User", c.user);
    change->setValue("Client", "ws");
    change->updateData(FormStore::Row({{"Change", "12"}, {"Status", "pending"}, {"shelved", ""}}));
    // This only starts the probe. Its answer comes with the deliver() on the next line, and before
    // that the change could not yet know of its unresolved file.
    change->fstatPendingChange(store.stash.get(), Obj::PendingChange::FstatUnresolved);
    store.context.deliver();
    // Checked for bob too: his change does have an unresolved file, so his pending_other base
    // below shows that ownership goes before the resolve state, not that the probe found nothing.
    EXPECT_TRUE(change->hasUnresolvedFiles()) << c.user;
    EXPECT_EQ(Parts(IconManager::ObjectIcon(change.get(), store.stash.get())), c.parts) << c.user;
  }
}

// The expected lists also fix the painting order: base, then lock badges, then the user's own
// action, then the action of others. A later badge is painted over an earlier one, so a changed
// order can change the look.
TEST_F(IconManagerTest, FileBadges) {
  FormStore store;
  using S = Obj::FileState;
  // Gives a setter for a file the current user has open with the given action. The action is
  // captured by value because the setter is called long after this call has returned. Of the five
  // actions used with it, only MoveAdd brings a badge.
  const auto openByUs = [](Op::FileOpenAction a) {
    return [a](S* s) {
      s->openAction = a;
      s->actionOwnerIsCurrent = true;
    };
  };
  const struct {
    const char* what;
    // The lambdas all differ in type, so std::function is what lets them share one table column.
    // Each gets the state after the loop has filled in its defaults.
    std::function<void(S*)> set;
    QStringList parts;
  } cases[] = {
      {"not synced", [](S*) {}, {"file_depot_icon"}},
      {"at head", [](S* s) { s->haveRevision = 5; }, {"file_depot_icon", "head_dot_badge"}},
      {"behind", [](S* s) { s->haveRevision = 3; }, {"file_depot_icon", "out_of_sync_badge"}},
      {"behind, unresolved",
       [](S* s) {
         // Have 3 against head 5 would give out_of_sync_badge, as in the row before. The
         // unresolved flag replaces that badge and does not add a second one.
         s->haveRevision = 3;
         s->unresolved = true;
       },
       {"file_depot_icon", "resolve_badge"}},
      {"deleted by a move", [](S* s) { s->headAction = Op::FileAction_MoveDelete; },
       {"file_depot_icon", "delete_move_center_badge"}},
      {"deleted", [](S* s) { s->headAction = Op::FileAction_Delete; }, {"file_depot_icon", "delete_center_badge"}},
      {"locked and open by us, open by another",
       [](S* s) {
         // Both locks are set, yet only lock_badge is expected: with our own lock the other's is
         // not shown. Our edit and the other's edit still get a badge each.
         s->ourLock = true;
         s->actionOwnerIsCurrent = true;
         s->otherLock = true;
         s->openAction = Op::FileAction_Edit;
         // The list tells who has the file open and otherAction below tells what they do. The
         // import row further down sets only otherAction and still gets its badge.
         s->otherList.push_back(Obj::FileOtherOpen{"bob@ws2", "edit", "7"});
         s->otherAction = Op::FileAction_Edit;
       },
       {"file_depot_icon", "lock_badge", "edit_badge", "editO_badge"}},
      {"locked by its type for us and by another",
       [](S* s) {
         s->openAction = Op::FileAction_Edit;
         s->actionOwnerIsCurrent = true;
         // No ourLock here: the +l type together with our open action is enough for lock_badge.
         // Unlike the row above, the other's lock then keeps its badge beside it.
         s->filetype = Op::VostrellFiletype(QStringLiteral("text+l"));
         s->otherLock = true;
       },
       {"file_depot_icon", "lock_badge", "lock_other_badge", "edit_badge"}},
      {"imported by another", [](S* s) { s->otherAction = Op::FileAction_Import; }, {"file_depot_icon", "addO_badge"}},
      {"moved here by us", openByUs(Op::FileAction_MoveAdd), {"file_depot_icon", "add_move_badge"}},
      {"archived by us", openByUs(Op::FileAction_Archive), {"file_depot_icon"}},
      {"copied by us", openByUs(Op::FileAction_Copy), {"file_depot_icon"}},
      {"merged by us", openByUs(Op::FileAction_Merge), {"file_depot_icon"}},
      {"purged by us", openByUs(Op::FileAction_Purge), {"file_depot_icon"}},
      {"a link in the depot", [](S* s) { s->filetype = Op::VostrellFiletype(QStringLiteral("symlink")); },
       {"file_depot_icon"}},
      {"a link not in the depot",
       [](S* s) {
         // The same type as in the row before, which expects no badge. The disposition set next is
         // what makes the difference.
         s->filetype = Op::VostrellFiletype(QStringLiteral("symlink"));
         s->disposition = Op::FileDisp_NotInDepot;
       },
       {"file_depot_icon", "symlink_badge"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A path of its own for each case, so that no case starts from the state an earlier one left
    // on its file.
    Ptr<Obj::File> f = store.stash->createFile(QString("//depot/f%1.c").arg(i++));
    S* s = f->state();
    // The defaults come before the case's setter, which may override them, as the last row does
    // with NotInDepot. The head revision of 5 is what the have revisions 5 and 3 are measured
    // against; a file with no have revision is neither at head nor behind.
    s->disposition = Op::FileDisp_InDepot;
    s->headRevision = 5;
    c.set(s);
    EXPECT_EQ(Parts(IconManager::ObjectIcon(f.get(), store.stash.get())), c.parts) << c.what;
  }
}

TEST_F(IconManagerTest, FileBaseFollowsTheWorkspace) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  Ptr<Obj::File> f = stash->createFile("//depot/a.c");
  f->state()->disposition = Op::FileDisp_NotMapped;
  // Without a workspace a depot file keeps the depot base.
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), stash), ":/file_depot_icon.png");
  // Nothing in the file changes between the two checks. The workspace alone turns the NotMapped
  // file's base from depot to unmapped.
  store.workspace("/ws");
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), stash), ":/file_unmapped_icon.png");
  // An unmapped file keeps its base with the flag on too. The flag would outlast this test, so it
  // is turned off right after.
  IconManager::SetUseModifiedFileIcon(true);
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), stash), ":/file_unmapped_icon.png");
  IconManager::SetUseModifiedFileIcon(false);

  // Local files: outside the root; under it, in the depot, the local base
  // only while the connection is not in its normal state.
  Ptr<Obj::File> outside = stash->createFile("/elsewhere/b.c");
  // The two local files differ in the root: "/ws/b.c" lies under the workspace "/ws",
  // "/elsewhere/b.c" does not.
  Ptr<Obj::File> inside = stash->createFile("/ws/b.c");
  ASSERT_TRUE(outside->isLocal());
  ASSERT_TRUE(inside->isLocal());
  outside->state()->localPath = "/elsewhere/b.c";
  inside->state()->localPath = "/ws/b.c";
  inside->state()->disposition = Op::FileDisp_InDepot;
  EXPECT_EQ(IconManager::FileBaseIconPath(outside.get(), stash), ":/file_notInClient_icon.png");
  // The depot base expected next depends on this state, so a store that starts in another one
  // should stop the test here.
  ASSERT_EQ(store.context.status(), Op::CS_Normal);
  EXPECT_EQ(IconManager::FileBaseIconPath(inside.get(), stash), ":/file_depot_icon.png");
  // Only the connection's state changes, and the file still counts as in the depot, yet its base
  // becomes the local one.
  store.context.scheduler()->setStatus(Op::CS_LoggingIn, Op::Message());
  EXPECT_EQ(IconManager::FileBaseIconPath(inside.get(), stash), ":/file_local_icon.png");
  // Only the base is compared, as badges are not the point here. With an empty list value(0) gives
  // an empty string, so the check fails cleanly where indexing would be out of range.
  EXPECT_EQ(Parts(IconManager::FileIcon(inside.get(), stash)).value(0), "file_local_icon");
  // Back to normal first, so that the local base expected below can only come from the NotInDepot
  // disposition.
  store.context.scheduler()->setStatus(Op::CS_Normal, Op::Message());
  inside->state()->disposition = Op::FileDisp_NotInDepot;
  EXPECT_EQ(IconManager::FileBaseIconPath(inside.get(), stash), ":/file_local_icon.png");
}

// The modified-file flag changes a mapped file's base only while it is set
// and the workspace file differs from the depot's.
TEST_F(IconManagerTest, ChangedFilesWithTheModifiedFileFlag) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  store.workspace(QDir::tempPath());
  Ptr<Obj::File> f = stash->createFile("//depot/changed.c");
  Obj::FileState* s = f->state();
  s->disposition = Op::FileDisp_InDepot;
  s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
  s->headType = Op::VostrellFiletype(QStringLiteral("binary"));  // a type change differs at once
  // Both checks below need a file that differs. If it did not, the first would pass for the wrong
  // reason.
  ASSERT_TRUE(f->localDiffersFromDepot(stash));
  // With the flag off the difference is not shown: the file keeps the depot base.
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), stash), ":/file_depot_icon.png");
  IconManager::SetUseModifiedFileIcon(true);
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), stash), ":/file_changed_icon.png");
  IconManager::SetUseModifiedFileIcon(false);
}

// The legend's icons are made from a sample state alone, with no file or stash. The samples with a
// delete stand on the local base, the others on the depot base. A value outside the named states,
// such as 9, gives the bare base without a badge.
TEST_F(IconManagerTest, LegendSamples) {
  const struct {
    IconManager::FileState state;
    QStringList parts;
  } cases[] = {
      {IconManager::FileState_NotLatest, {"file_depot_icon", "out_of_sync_badge"}},
      {IconManager::FileState_NeedsResolve, {"file_depot_icon", "resolve_badge"}},
      {IconManager::FileState_Locked, {"file_depot_icon", "lock_badge"}},
      {IconManager::FileState_OpenForAdd, {"file_depot_icon", "add_badge"}},
      {IconManager::FileState_OpenForEdit, {"file_depot_icon", "edit_badge"}},
      {IconManager::FileState_OpenForDelete, {"file_local_icon", "delete_center_badge"}},
      {IconManager::FileState_DeleteAndEdit, {"file_local_icon", "delete_center_badge", "edit_badge"}},
      {IconManager::FileState_MoveDeleteAndEdit, {"file_local_icon", "delete_move_center_badge", "edit_badge"}},
      {IconManager::FileState(9), {"file_depot_icon"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(IconManager::FileIcon(c.state)), c.parts) << c.state;
}

TEST_F(IconManagerTest, RevisionsAndShelvedFiles) {
  // The two badge columns differ for an import only: a revision shows it as a branch, a shelved
  // file as an add. Null means that the action has no badge and only the base is painted.
  const struct {
    Op::FileOpenAction action;
    const char* badge;          // on a revision
    const char* shelvedBadge;   // on a shelved file
  } cases[] = {{Op::FileAction_Add, "revision_badge_add", "revision_badge_add"},
               {Op::FileAction_Import, "revision_badge_branch", "revision_badge_add"},
               {Op::FileAction_Merge, "revision_badge_integrate", "revision_badge_integrate"},
               {Op::FileAction_MoveDelete, "revision_badge_movedelete", "revision_badge_movedelete"},
               {Op::FileAction_Purge, "revision_badge_purge", "revision_badge_purge"},
               {Op::FileAction_Ignore, nullptr, nullptr}};
  for (const auto& c : cases) {
    QStringList rev({"revision_icon_base"}), shelved({"shelve_icon_base"});
    if (c.badge) rev << c.badge;
    if (c.shelvedBadge) shelved << c.shelvedBadge;
    EXPECT_EQ(Parts(IconManager::FileRevisionIcon(c.action)), rev) << c.action;
    EXPECT_EQ(Parts(IconManager::ShelvedFileIcon(c.action)), shelved) << c.action;
  }
  // Asked without an action, the icon is not a bare base: it carries the edit badge.
  EXPECT_EQ(Parts(IconManager::FileRevisionBaseIcon()), QStringList({"revision_icon_base", "revision_badge_edit"}));

  // The workspace's revision on the highlighted background, when asked.
  FormStore store;
  Ptr<Obj::File> file = store.stash->createFile("//depot/a.c");
  // The revisions below are built from the path and a number only, so this file's have revision is
  // what they are matched against. Revision 3 matches it and revision 2 does not.
  file->state()->haveRevision = 3;
  const struct {
    unsigned long rev;
    bool highlight;
    bool background;
  } revs[] = {{3, true, true}, {3, false, false}, {2, true, false}};
  for (const auto& r : revs) {
    Obj::FileRevision revision(store.stash.get(), "//depot/a.c", r.rev);
    QStringList want({"revision_icon_base"});
    // Prepended because the background is painted first and must lie under the base.
    if (r.background) want.prepend("revision_sync_backround");
    EXPECT_EQ(Parts(IconManager::FileRevisionIcon(&revision, r.highlight)), want) << r.rev << r.highlight;
  }
  // A file without a have revision matches no revision, not even one of 0.
  Obj::FileRevision none(store.stash.get(), "//depot/b.c", 0);
  EXPECT_EQ(Parts(IconManager::FileRevisionIcon(&none, true)), QStringList({"revision_icon_base"}));
}

// The depth of the path picks the base: "//remote" is a depot, "//remote/d" a folder. The depot's
// type then gives a remote depot its own base and the spec, archive, unload and stream depots a
// badge, which "//archive/d" shows on a folder too.
TEST_F(IconManagerTest, DepotFolders) {
  FormStore store;
  // The paths carry only depot names. The types come from this list, so it has to be held before
  // an icon is asked for.
  HoldDepots(store);
  Obj::Stash* stash = store.stash.get();
  const struct {
    const char* path;
    bool moreArrow;
    QStringList parts;
  } cases[] = {
      {"//local/d", false, {"depot_folder"}},
      {"//local/d", true, {"depot_folder", "more_arrow_badge"}},
      {"//local", false, {"depot_icon"}},
      {"//remote", false, {"remote_depot_icon"}},
      {"//remote/d", false, {"remote_folder_icon"}},
      {"//spec", false, {"depot_icon", "spec_depot_badge"}},
      {"//archive/d", false, {"depot_folder", "archive_depot_badge"}},
      {"//unload", false, {"depot_icon", "unload_depot_badge"}},
      {"//stream", false, {"depot_icon", "stream_badge"}},
  };
  for (const auto& c : cases) {
    Ptr<Obj::Directory> dir = stash->createDirectory(c.path);
    EXPECT_EQ(Parts(IconManager::DirectoryIcon(dir.get(), stash, c.moreArrow)), c.parts) << c.path;
  }
}

TEST_F(IconManagerTest, WorkspaceFolders) {
  FormStore store;
  store.workspace("/ws");
  Ptr<Obj::Directory> inside = store.stash->createDirectory("/ws/d");
  Ptr<Obj::Directory> outside = store.stash->createDirectory("/elsewhere/d");
  ASSERT_TRUE(inside->isLocal());
  // Tells a wrong root from a wrong icon: the client_folder base below is expected only for a
  // folder under the workspace's root.
  ASSERT_TRUE(inside->underRootPath(store.stash.get()));
  EXPECT_EQ(Parts(IconManager::ObjectIcon(inside.get(), store.stash.get())), QStringList({"client_folder"}));
  EXPECT_EQ(Parts(IconManager::ObjectIcon(outside.get(), store.stash.get())), QStringList({"not_in_client_folder"}));
}

// A mapping line's icon: its marks at the origin of the transparent 25 x 18
// canvas, a folder line's folder (and the more-arrow) at (7, 0).
TEST_F(IconManagerTest, MappingLines) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  // The type picks the picture and the state the mark on top of it. Overlay has no mark, so its
  // row ends with the type's own image. A count of 2 brings the more-arrow once, not twice.
  const struct {
    Obj::ViewEntry::Type type;
    Obj::ViewEntry::State state;
    int explicitCount;
    QStringList parts;
  } cases[] = {
      {Obj::ViewEntry::DirectoryType, Obj::ViewEntry::Included, 0, {"depot_folder", "mapping_included"}},
      {Obj::ViewEntry::DirectoryType, Obj::ViewEntry::Excluded, 2,
       {"depot_folder", "more_arrow_badge", "mapping_excluded"}},
      {Obj::ViewEntry::AllFilesType, Obj::ViewEntry::ImplicitlyIncluded, 0,
       {"mapping_filebase", "mapping_star", "mapping_implicit_included"}},
      {Obj::ViewEntry::ExtensionType, Obj::ViewEntry::ImplicitlyExcluded, 0,
       {"mapping_filebase", "mapping_ext", "mapping_implicit_excluded"}},
      {Obj::ViewEntry::ExpressionType, Obj::ViewEntry::Overlay, 0, {"mapping_filebase", "mapping_text"}},
  };
  for (const auto& c : cases) {
    Obj::ViewEntry entry(stash->createDirectory("//depot/dir"), stash, c.type, c.state);
    for (int i = 0; i < c.explicitCount; ++i) entry.incrementExplicitNum();
    // Kept in a variable because both its size and its parts are checked.
    const QPixmap icon = IconManager::ObjectIcon(&entry, stash);
    EXPECT_EQ(icon.size(), QSize(25, 18)) << c.type;
    EXPECT_EQ(Parts(icon), c.parts) << c.type << " " << c.state;
  }
  // Without an entry the plain folder is given, and a null pointer is no error.
  EXPECT_EQ(Parts(IconManager::ViewEntryIcon(nullptr, stash)), QStringList({"depot_folder"}));

  // Where the folder and the more-arrow land, with no state mark over them.
  const struct {
    int explicitCount;
    const char* atSeven;
  } places[] = {{0, "depot_folder"}, {1, "more_arrow_badge"}};
  for (const auto& c : places) {
    // Overlay is chosen because it paints no mark, which could otherwise cover the pixels read
    // below.
    Obj::ViewEntry entry(stash->createDirectory("//depot/dir"), stash, Obj::ViewEntry::DirectoryType,
                         Obj::ViewEntry::Overlay);
    for (int i = 0; i < c.explicitCount; ++i) entry.incrementExplicitNum();
    // A fixed 32-bit format with alpha, so that pixels can be compared with the loader's images
    // and tested for transparency.
    const QImage icon = IconManager::ViewEntryIcon(&entry, stash).toImage().convertToFormat(QImage::Format_ARGB32);
    // This part looks at pixels, so the names gathered for the icon are taken and dropped.
    images.take(QPixmap());
    // The two points are opposite corners of a 16 x 16 image placed at (7, 0): 7 + 15 = 22 and 0 +
    // 15 = 15. With a count of 1 the more-arrow is found at both, so it lies exactly over the
    // folder.
    EXPECT_EQ(images.nameAt(icon, 7, 0), c.atSeven);
    EXPECT_EQ(images.nameAt(icon, 22, 15), c.atSeven);
    // The points just outside that square, left at x 6, right at x 23 and below at y 16, and the
    // canvas's lower left corner. A shift by one pixel would colour one of them or miss a corner
    // above.
    for (const QPoint empty : {QPoint(6, 0), QPoint(0, 17), QPoint(23, 0), QPoint(7, 16)})
      EXPECT_EQ(qAlpha(icon.pixel(empty)), 0) << empty.x() << "," << empty.y();
  }
}

// The images as the build draws them: every one the icons and the file tool
// tip name is there at its size, badges and marks on transparency, no two
// alike.
TEST(IconImagesTest, EveryNamedImageIsDrawn) {
  const QStringList bases = {
      "branches_icon", "submitted_change_icon", "clients_icon", "depot_icon", "group_icon", "jobs_icon",
      "labels_icon", "pending_icon", "stream", "users_icon", "nonexistent_group_icon", "pending_other",
      "pending_resolve", "file_depot_icon", "file_notInClient_icon", "file_local_icon", "file_unmapped_icon",
      "file_changed_icon", "revision_icon_base", "shelve_icon_base", "client_folder", "not_in_client_folder",
      "remote_depot_icon", "remote_folder_icon", "depot_folder", "revision_sync_backround",
      "pending_shelve_container"};
  const QStringList badges = {
      "shelved_pending_badge", "stream_badge", "virtual_file_badge", "resolve_badge", "out_of_sync_badge",
      "delete_move_center_badge", "delete_center_badge", "head_dot_badge", "lock_badge", "lock_other_badge",
      "symlink_badge", "add_badge", "addO_badge", "branch_badge", "branchO_badge", "delete_badge", "deleteO_badge",
      "edit_badge", "editO_badge", "integrate_badge", "integrateO_badge", "add_move_badge", "add_moveO_badge",
      "delete_move_badge", "delete_moveO_badge", "revision_badge_add", "revision_badge_archive",
      "revision_badge_branch", "revision_badge_integrate", "revision_badge_delete", "revision_badge_edit",
      "revision_badge_moveadd", "revision_badge_movedelete", "revision_badge_purge", "virtual_folder_badge",
      "symlink_badge_wide", "more_arrow_badge", "spec_depot_badge", "archive_depot_badge", "unload_depot_badge"};
  const QStringList mapping = {"mapping_filebase", "mapping_star", "mapping_ext", "mapping_text",
                               "mapping_included", "mapping_excluded", "mapping_implicit_included",
                               "mapping_implicit_excluded"};
  const QStringList tips = {
      "add_tooltip", "addO_tooltip", "delete_tooltip", "deleteO_tooltip", "branch_tooltip", "branchO_tooltip",
      "integrate_tooltip", "integrateO_tooltip", "edit_tooltip", "editO_tooltip", "add_move_tooltip",
      "add_moveO_tooltip", "delete_move_tooltip", "delete_moveO_tooltip", "symlink_tooltip",
      "delete_move_center_tooltip", "delete_center_tooltip", "out_of_sync_tooltip", "resolve_tooltip",
      "head_dot_tooltip", "lock_tooltip", "lock_other_tooltip", "virtual_tooltip"};
  // The ":/" paths below find nothing until the compiled-in images are registered.
  Gui::InitImageResources();
  // Shared by the four groups, so a badge that equals a base or a tool tip image is found too, not
  // just twins within one list.
  QSet<QByteArray> seen;
  // A failed ASSERT leaves only this lambda, so a missing image ends its own group while the later
  // groups are still checked.
  const auto check = [&](const QStringList& names, QSize size, bool transparent) {
    for (const QString& n : names) {
      // One format for all, so that equal pictures give equal bytes however their files store the
      // colours.
      const QImage img = QImage(":/" + n + ".png").convertToFormat(QImage::Format_ARGB32);
      ASSERT_FALSE(img.isNull()) << n.toStdString();
      EXPECT_EQ(img.size(), size) << n.toStdString();
      int clear = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) clear += qAlpha(img.pixel(x, y)) == 0;
      if (transparent) {
        // More than a quarter must be fully transparent: at least 65 of the 256 pixels of a 16 x
        // 16 badge and 113 of the 450 of a 25 x 18 mark. Otherwise it would hide too much of what
        // it is painted on.
        EXPECT_GT(clear, img.width() * img.height() / 4) << n.toStdString();
      }
      // For all groups at least one pixel must show. An image that is wholly transparent would
      // load and have the right size but draw nothing.
      EXPECT_LT(clear, img.width() * img.height()) << n.toStdString() << " is blank";
      // The length is given because the pixel data can hold zero bytes. The array copies the
      // bytes, so they stay valid in the set after the image is gone. At four bytes a pixel the
      // rows have no padding that could differ.
      const QByteArray bits(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
      EXPECT_FALSE(seen.contains(bits)) << n.toStdString() << " looks like another image";
      seen.insert(bits);
    }
  };
  check(bases, QSize(16, 16), false);
  check(badges, QSize(16, 16), true);
  check(mapping, QSize(25, 18), true);
  check(tips, QSize(16, 16), false);
}

// The start-up registers "images.rcc" beside the program; the build puts
// one beside the programs that holds the same images, the command tables'
// and dialogs' too.
TEST(IconImagesTest, TheResourceFileBesideTheProgramRegisters) {
  const QString programs = qEnvironmentVariable("QX_BUILD_DIR") + "/programs";
  ASSERT_TRUE(QFile::exists(programs + "/images.rcc"));
  // A directory that does not exist, to show that registering reports false when there is no file.
  Platform::SetApplicationDirPathForTesting(QDir::tempPath() + "/no-such-program-dir");
  EXPECT_FALSE(Gui::RegisterImageResourceFile());
  Platform::SetApplicationDirPathForTesting(programs);
  ASSERT_TRUE(Gui::RegisterImageResourceFile());
  const QString file = Platform::ImageResourceFile();
  // Takes back the registration just made. Otherwise the ":/" images compared below could come
  // from this same file and the comparison would prove nothing.
  EXPECT_TRUE(QResource::unregisterResource(file, QString()));
  // Under a root of its own, to tell its images from the compiled-in ones.
  ASSERT_TRUE(QResource::registerResource(file, "/fromfile"));
  Gui::InitImageResources();
  ObjectCommandGlobals::IconForResource(":/refresh_icon.png");  // registers the command images
  // One sample each of the badges, mapping marks, tool tip images and command images.
  for (const char* n : {"lock_badge", "mapping_filebase", "lock_tooltip", "refresh_icon"})
    EXPECT_EQ(QImage(QString(":/fromfile/%1.png").arg(n)), QImage(QString(":/%1.png").arg(n))) << n;
  // Two null images compare equal, so the loop above would also pass if an image were missing on
  // both sides. This shows that the file really holds one.
  EXPECT_FALSE(QImage(":/fromfile/lock_badge.png").isNull());
  EXPECT_FALSE(QImage(":/fromfile/play.png").isNull());
  // The root must be the one used when registering, or the file would stay registered for the
  // tests that follow.
  EXPECT_TRUE(QResource::unregisterResource(file, "/fromfile"));
  Platform::SetApplicationDirPathForTesting(QString());
}

}  // namespace
