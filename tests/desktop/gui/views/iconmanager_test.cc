// The object icons: which base image and which badges each composition
// paints. Every resource image of the icons carries a mark of its own (a
// base or background a coloured bottom row, a badge one coloured pixel), so
// a composed icon tells which images went into it.

#include "desktop/gui/views/iconmanager.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/group.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/viewentry.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Gui::IconManager;
using Obj::Testing::FormStore;

const char* const kBases[] = {
    "branches_icon", "submitted_change_icon", "clients_icon", "depot_icon", "group_icon", "jobs_icon",
    "labels_icon", "pending_icon", "stream", "users_icon", "nonexistent_group_icon", "pending_other",
    "pending_resolve", "file_depot_icon", "file_notInClient_icon", "file_local_icon", "file_unmapped_icon",
    "file_changed_icon", "revision_icon_base", "shelve_icon_base", "not_in_client_folder", "remote_depot_icon",
    "remote_folder_icon", "depot_folder", "mapping_filebase", "revision_sync_backround"};
const char* const kBadges[] = {
    "shelved_pending_badge", "stream_badge", "virtual_file_badge", "resolve_badge", "out_of_sync_badge",
    "delete_move_center_badge", "delete_center_badge", "head_dot_badge", "lock_badge", "lock_other_badge",
    "symlink_badge", "add_badge", "addO_badge", "branch_badge", "branchO_badge", "delete_badge", "deleteO_badge",
    "edit_badge", "editO_badge", "integrate_badge", "integrateO_badge", "add_move_badge", "add_moveO_badge",
    "delete_move_badge", "delete_moveO_badge", "revision_badge_add", "revision_badge_archive",
    "revision_badge_branch", "revision_badge_integrate", "revision_badge_delete", "revision_badge_edit",
    "revision_badge_moveadd", "revision_badge_movedelete", "revision_badge_purge", "virtual_folder_badge",
    "symlink_badge_wide", "more_arrow_badge", "spec_depot_badge", "archive_depot_badge", "unload_depot_badge",
    "mapping_star", "mapping_ext", "mapping_text", "mapping_included", "mapping_excluded",
    "mapping_implicit_included", "mapping_implicit_excluded"};

struct Mark {
  QString name;
  QPoint at;
  QRgb colour;
};

// Where each image puts its mark, read from the images themselves.
const QList<Mark>& Marks() {
  static const QList<Mark> marks = [] {
    QList<Mark> out;
    IconManager::FileRevisionBaseIcon();  // registers the images
    for (const char* n : kBases) {
      const QImage img = QImage(QStringLiteral(":/%1.png").arg(n)).convertToFormat(QImage::Format_ARGB32);
      for (int y : {15, 14})
        if (qAlpha(img.pixel(0, y))) out << Mark{n, QPoint(0, y), img.pixel(0, y)};
    }
    for (const char* n : kBadges) {
      const QImage img = QImage(QStringLiteral(":/%1.png").arg(n)).convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (qAlpha(img.pixel(x, y))) out << Mark{n, QPoint(x, y), img.pixel(x, y)};
    }
    return out;
  }();
  return marks;
}

// The images that went into an icon, bases first; "null" for a null one.
QStringList Parts(const QPixmap& icon) {
  if (icon.isNull()) return {"null"};
  const QImage img = icon.toImage().convertToFormat(QImage::Format_ARGB32);
  QStringList out;
  for (const Mark& m : Marks())
    if (img.valid(m.at) && img.pixel(m.at) == m.colour) out << m.name;
  return out;
}

TEST(IconManagerTest, EveryImageHasAMarkOfItsOwn) {
  EXPECT_EQ(Marks().size(), int(std::size(kBases) + std::size(kBadges)));
  EXPECT_EQ(Parts(QPixmap(":/lock_badge.png")), QStringList({"lock_badge"}));
}

TEST(IconManagerTest, FormTypes) {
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
  Obj::Depot depot(store.stash.get(), "d");
  depot.setValue("Type", "stream");
  EXPECT_EQ(Parts(IconManager::ObjectIcon(&depot, store.stash.get())), QStringList({"depot_icon", "stream_badge"}));
  depot.setValue("Type", "local");
  EXPECT_EQ(Parts(IconManager::FormIcon(&depot)), QStringList({"depot_icon"}));
  Obj::Group group(store.stash.get(), "g");
  EXPECT_EQ(Parts(IconManager::FormIcon(&group)), QStringList({"nonexistent_group_icon"}));
  EXPECT_EQ(Parts(IconManager::ObjectIcon(nullptr, store.stash.get())), QStringList({"null"}));
}

TEST(IconManagerTest, PendingChangesOfOthersAndTheirShelves) {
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
    change->setValue("Client", store.context.configuration().client());
    if (c.shelved)
      change->updateData(FormStore::Row({{"Change", "12"}, {"Status", "pending"}, {"shelved", ""}}));
    EXPECT_EQ(Parts(IconManager::ObjectIcon(change.get(), store.stash.get())), c.parts) << c.user << c.shelved;
  }
}

TEST(IconManagerTest, FileBadges) {
  FormStore store;
  using S = Obj::FileState;
  const struct {
    const char* what;
    std::function<void(S*)> set;
    QStringList parts;
  } cases[] = {
      {"not synced", [](S*) {}, {"file_depot_icon"}},
      {"at head", [](S* s) { s->haveRevision = 5; }, {"file_depot_icon", "head_dot_badge"}},
      {"behind", [](S* s) { s->haveRevision = 3; }, {"file_depot_icon", "out_of_sync_badge"}},
      {"behind, unresolved",
       [](S* s) {
         s->haveRevision = 3;
         s->unresolved = true;
       },
       {"file_depot_icon", "resolve_badge"}},
      {"deleted by a move", [](S* s) { s->headAction = Op::FileAction_MoveDelete; },
       {"file_depot_icon", "delete_move_center_badge"}},
      {"deleted", [](S* s) { s->headAction = Op::FileAction_Delete; }, {"file_depot_icon", "delete_center_badge"}},
      {"locked and open by us, open by another",
       [](S* s) {
         s->ourLock = true;
         s->actionOwnerIsCurrent = true;
         s->otherLock = true;
         s->openAction = Op::FileAction_Edit;
         s->otherList.push_back(Obj::FileOtherOpen{"bob@ws2", "edit", "7"});
         s->otherAction = Op::FileAction_Edit;
       },
       {"file_depot_icon", "lock_badge", "edit_badge", "editO_badge"}},
      {"imported by another", [](S* s) { s->otherAction = Op::FileAction_Import; }, {"file_depot_icon", "addO_badge"}},
      {"moved here by us",
       [](S* s) {
         s->openAction = Op::FileAction_MoveAdd;
         s->actionOwnerIsCurrent = true;
       },
       {"file_depot_icon", "add_move_badge"}},
      {"archived by us",
       [](S* s) {
         s->openAction = Op::FileAction_Archive;
         s->actionOwnerIsCurrent = true;
       },
       {"file_depot_icon"}},
      {"a link in the depot", [](S* s) { s->filetype = Op::VostrellFiletype(QStringLiteral("symlink")); },
       {"file_depot_icon"}},
      {"a link not in the depot",
       [](S* s) {
         s->filetype = Op::VostrellFiletype(QStringLiteral("symlink"));
         s->disposition = Op::FileDisp_NotInDepot;
       },
       {"file_depot_icon", "symlink_badge"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    Ptr<Obj::File> f = store.stash->createFile(QString("//depot/f%1.c").arg(i++));
    S* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->headRevision = 5;
    c.set(s);
    EXPECT_EQ(Parts(IconManager::ObjectIcon(f.get(), store.stash.get())), c.parts) << c.what;
  }
}

TEST(IconManagerTest, FileBaseFollowsTheWorkspace) {
  FormStore store;
  Ptr<Obj::File> f = store.stash->createFile("//depot/a.c");
  f->state()->disposition = Op::FileDisp_NotMapped;
  // Without a workspace a depot file keeps the depot base.
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), store.stash.get()), ":/file_depot_icon.png");
  store.workspace("/ws");
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), store.stash.get()), ":/file_unmapped_icon.png");
  IconManager::SetUseModifiedFileIcon(true);
  EXPECT_EQ(IconManager::FileBaseIconPath(f.get(), store.stash.get()), ":/file_unmapped_icon.png");
  IconManager::SetUseModifiedFileIcon(false);
}

TEST(IconManagerTest, LegendSamples) {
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

TEST(IconManagerTest, RevisionsAndShelvedFiles) {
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
  EXPECT_EQ(Parts(IconManager::FileRevisionBaseIcon()), QStringList({"revision_icon_base", "revision_badge_edit"}));

  // The workspace's revision on the highlighted background, when asked.
  FormStore store;
  Ptr<Obj::File> file = store.stash->createFile("//depot/a.c");
  file->state()->haveRevision = 3;
  const struct {
    unsigned long rev;
    bool highlight;
    bool background;
  } revs[] = {{3, true, true}, {3, false, false}, {2, true, false}};
  for (const auto& r : revs) {
    Obj::FileRevision revision(store.stash.get(), "//depot/a.c", r.rev);
    QStringList want({"revision_icon_base"});
    if (r.background) want << "revision_sync_backround";
    EXPECT_EQ(Parts(IconManager::FileRevisionIcon(&revision, r.highlight)), want) << r.rev << r.highlight;
  }
  // A file without a have revision matches no revision.
  Obj::FileRevision none(store.stash.get(), "//depot/b.c", 0);
  EXPECT_EQ(Parts(IconManager::FileRevisionIcon(&none, true)), QStringList({"revision_icon_base"}));
}

TEST(IconManagerTest, DepotFolders) {
  FormStore store;
  Ptr<Obj::Directory> dir = store.stash->createDirectory("//depot/d");
  EXPECT_EQ(Parts(IconManager::ObjectIcon(dir.get(), store.stash.get())), QStringList({"depot_folder"}));
  EXPECT_EQ(Parts(IconManager::DirectoryIcon(dir.get(), store.stash.get(), true)),
            QStringList({"depot_folder", "more_arrow_badge"}));
  Ptr<Obj::Directory> depot = store.stash->createDirectory("//depot");
  EXPECT_TRUE(depot->isTopDepot());
  EXPECT_EQ(Parts(IconManager::ObjectIcon(depot.get(), store.stash.get())), QStringList({"depot_icon"}));
}

TEST(IconManagerTest, WorkspaceFolders) {
  FormStore store;
  store.workspace("/ws");
  Ptr<Obj::Directory> inside = store.stash->createDirectory("/ws/d");
  Ptr<Obj::Directory> outside = store.stash->createDirectory("/elsewhere/d");
  ASSERT_TRUE(inside->isLocal());
  ASSERT_TRUE(inside->underRootPath(store.stash.get()));
  EXPECT_EQ(Parts(IconManager::ObjectIcon(inside.get(), store.stash.get())), QStringList());
  EXPECT_EQ(Parts(IconManager::ObjectIcon(outside.get(), store.stash.get())), QStringList({"not_in_client_folder"}));
  const QImage folder = QPixmap(":/client_folder.png").toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(folder.isNull());
  EXPECT_EQ(IconManager::ObjectIcon(inside.get(), store.stash.get()).toImage().convertToFormat(QImage::Format_ARGB32),
            folder);
}

// A mapping line's icon: its marks at the origin of the 25 x 18 canvas, a
// folder line's folder (and the more-arrow) at (7, 0).
TEST(IconManagerTest, MappingLines) {
  FormStore store;
  Obj::Stash* stash = store.stash.get();
  const QStringList folder = Parts(IconManager::DirectoryIcon(stash->createDirectory("//depot/dir").get(), stash, false));
  ASSERT_NE(folder, QStringList({"null"}));
  const struct {
    Obj::ViewEntry::Type type;
    Obj::ViewEntry::State state;
    int explicitCount;
    QStringList atOrigin;
    QStringList atSeven;
  } cases[] = {
      {Obj::ViewEntry::DirectoryType, Obj::ViewEntry::Included, 0, {"mapping_included"}, folder},
      {Obj::ViewEntry::DirectoryType, Obj::ViewEntry::Excluded, 2, {"mapping_excluded"},
       folder + QStringList({"more_arrow_badge"})},
      {Obj::ViewEntry::AllFilesType, Obj::ViewEntry::ImplicitlyIncluded, 0,
       {"mapping_filebase", "mapping_star", "mapping_implicit_included"}, {}},
      {Obj::ViewEntry::ExtensionType, Obj::ViewEntry::ImplicitlyExcluded, 0,
       {"mapping_filebase", "mapping_ext", "mapping_implicit_excluded"}, {}},
      {Obj::ViewEntry::ExpressionType, Obj::ViewEntry::Overlay, 0, {"mapping_filebase", "mapping_text"}, {}},
  };
  for (const auto& c : cases) {
    Obj::ViewEntry entry(stash->createDirectory("//depot/dir"), stash, c.type, c.state);
    for (int i = 0; i < c.explicitCount; ++i) entry.incrementExplicitNum();
    const QPixmap icon = IconManager::ObjectIcon(&entry, stash);
    ASSERT_EQ(icon.size(), QSize(25, 18)) << c.type;
    const QStringList origin = Parts(icon);
    QStringList atSeven = Parts(icon.copy(7, 0, 16, 16));
    for (const QString& p : origin) atSeven.removeAll(p);
    EXPECT_EQ(origin, c.atOrigin) << c.type << " " << c.state;
    EXPECT_EQ(atSeven, c.atSeven) << c.type << " " << c.state;
    if (c.type == Obj::ViewEntry::DirectoryType) {
      EXPECT_EQ(qAlpha(icon.toImage().pixel(3, 15)), 0) << "transparent left of the folder";
    }
  }
  EXPECT_EQ(Parts(IconManager::ViewEntryIcon(nullptr, stash)), QStringList({"depot_folder"}));
}

}  // namespace
