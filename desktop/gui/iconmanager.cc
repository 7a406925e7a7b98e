/*
 * Turns objects, types and file states into pixmaps by painting badges over a base picture.
 * ObjectIcon looks at an object's type and hands it to the specialised function, which picks the
 * base and the badges from the object's state. Pictures are fetched by name through Image, which
 * asks a test loader first and otherwise loads them itself, caching resource images. The loader
 * and the modified-file switch are shared by the whole process. A type or action without a picture
 * gives a null pixmap or no badge, not an error.
 */
#include "desktop/gui/iconmanager.h"

#include <QPainter>
#include <QPixmapCache>
#include <QResource>
#include <initializer_list>

#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/group.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/viewentry.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"

// A static library's resources are registered only when asked for. At
// global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void InitImages() {
  // The initialiser of a local static runs once, so later calls cost only a check.
  static const bool done = [] {
    Q_INIT_RESOURCE(images);
    return true;
  }();
  (void)done;
}

namespace Gui {

void InitImageResources() { InitImages(); }

// Returns false both when the platform names no file and when Qt cannot register the one it names.
bool RegisterImageResourceFile() {
  const QString file = Platform::ImageResourceFile();
  return !file.isEmpty() && QResource::registerResource(file, QString());
}

namespace {

bool gUseModifiedFileIcon = false;

// Created on first use and returned by reference, so SetImageLoaderForTesting can assign through
// it.
IconManager::ImageLoader& Loader() {
  static IconManager::ImageLoader loader;
  return loader;
}

// An installed loader answers before resources and cache are touched, so its pictures do not end
// up in the cache. Names outside the resource system are read from their path on each call and not
// cached, as such files can change.
QPixmap Image(const char* path) {
  const QString name = QLatin1String(path);
  if (Loader()) return Loader()(name);
  InitImages();
  if (!name.startsWith(QLatin1String(":/"))) return QPixmap(name);
  // A resource image never changes, and a loaded pixmap looks its file up
  // again on every load, which the views' rows paid for each icon they drew.
  const QString key = QStringLiteral("qx-image") + name;
  QPixmap image;
  if (QPixmapCache::find(key, &image)) return image;
  image = QPixmap(name);
  // A failed load is not cached, so an image whose resources are registered later is found on the
  // next call. Qt may also drop entries when the cache is full, and the image is then simply
  // loaded again.
  if (!image.isNull()) QPixmapCache::insert(key, image);
  return image;
}

// Every badge has its base's size and is drawn at the origin.
QPixmap Compose(QPixmap base, std::initializer_list<const char*> badges) {
  // base is a copy sharing its data with the cached pixmap; painting detaches it, so the cached
  // picture stays as it was. A null pixmap cannot be painted on and goes back unchanged.
  if (base.isNull()) return base;
  QPainter p(&base);
  // Badges are painted in list order, later ones on top. Null entries are skipped, which lets
  // callers write a condition straight into the list.
  for (const char* b : badges)
    if (b) p.drawPixmap(0, 0, Image(b));
  return base;
}

// An action not listed gives null, which callers take as no badge.
const char* OpenBadge(Op::FileOpenAction action, bool byOthers) {
  switch (action) {
    case Op::FileAction_Add:
    case Op::FileAction_Import:
      return byOthers ? ":/addO_badge.png" : ":/add_badge.png";
    case Op::FileAction_Branch:
      return byOthers ? ":/branchO_badge.png" : ":/branch_badge.png";
    case Op::FileAction_Delete:
      return byOthers ? ":/deleteO_badge.png" : ":/delete_badge.png";
    case Op::FileAction_Edit:
      return byOthers ? ":/editO_badge.png" : ":/edit_badge.png";
    case Op::FileAction_Integrate:
      return byOthers ? ":/integrateO_badge.png" : ":/integrate_badge.png";
    case Op::FileAction_MoveAdd:
      return byOthers ? ":/add_moveO_badge.png" : ":/add_move_badge.png";
    case Op::FileAction_MoveDelete:
      return byOthers ? ":/delete_moveO_badge.png" : ":/delete_move_badge.png";
    default:
      return nullptr;
  }
}

// shelved matters for an import alone: it shows the add badge on a shelved file and the branch
// badge on a revision. Copy, integrate and merge share one badge.
const char* RevisionBadge(Op::FileOpenAction action, bool shelved) {
  switch (action) {
    case Op::FileAction_Add:
      return ":/revision_badge_add.png";
    case Op::FileAction_Archive:
      return ":/revision_badge_archive.png";
    case Op::FileAction_Branch:
      return ":/revision_badge_branch.png";
    case Op::FileAction_Import:
      return shelved ? ":/revision_badge_add.png" : ":/revision_badge_branch.png";
    case Op::FileAction_Copy:
    case Op::FileAction_Integrate:
    case Op::FileAction_Merge:
      return ":/revision_badge_integrate.png";
    case Op::FileAction_Delete:
      return ":/revision_badge_delete.png";
    case Op::FileAction_Edit:
      return ":/revision_badge_edit.png";
    case Op::FileAction_MoveAdd:
      return ":/revision_badge_moveadd.png";
    case Op::FileAction_MoveDelete:
      return ":/revision_badge_movedelete.png";
    case Op::FileAction_Purge:
      return ":/revision_badge_purge.png";
    default:
      return nullptr;
  }
}

}  // namespace

QPixmap IconManager::FormIcon(Obj::ObjectType type) {
  switch (type) {
    case Obj::BRANCH:
      return Image(":/branches_icon.png");
    case Obj::CHANGE:
      return Image(":/submitted_change_icon.png");
    case Obj::CLIENT:
      return Image(":/clients_icon.png");
    case Obj::DEPOT:
      return Image(":/depot_icon.png");
    case Obj::GROUP:
      return Image(":/group_icon.png");
    case Obj::JOB:
      return Image(":/jobs_icon.png");
    case Obj::LABEL:
      return Image(":/labels_icon.png");
    case Obj::PENDING_CHANGE:
      return Image(":/pending_icon.png");
    case Obj::STREAM:
      return Image(":/stream.png");
    case Obj::USER:
      return Image(":/users_icon.png");
    default:
      return QPixmap();
  }
}

// Refines the icon of the type with what this object's state adds. A type without a refinement, or
// an object that fails its cast, falls through to the plain type icon. form must not be null.
QPixmap IconManager::FormIcon(Obj::Form* form) {
  const Obj::ObjectType type = form->objectType();
  switch (type) {
    case Obj::GROUP:
      if (auto* g = qobject_cast<Obj::Group*>(form))
        if (g->isEmpty()) return Image(":/nonexistent_group_icon.png");
      break;
    case Obj::PENDING_CHANGE:
      if (auto* c = qobject_cast<Obj::PendingChange*>(form)) {
        // Being unable to edit the change outranks unresolved files, so such a change shows the
        // pending_other base even when it has some. The shelved badge is independent: an editable
        // change with unresolved and shelved files gets the resolve base plus that badge.
        const char* base = ":/pending_icon.png";
        if (!c->canEdit())
          base = ":/pending_other.png";
        else if (c->hasUnresolvedFiles())
          base = ":/pending_resolve.png";
        return Compose(Image(base), {c->hasShelvedFiles() ? ":/shelved_pending_badge.png" : nullptr});
      }
      break;
    case Obj::CLIENT:
      if (auto* c = qobject_cast<Obj::Client*>(form))
        return Compose(FormIcon(type), {c->streamName().isEmpty() ? nullptr : ":/stream_badge.png"});
      break;
    case Obj::DEPOT:
      if (auto* d = qobject_cast<Obj::Depot*>(form))
        return Compose(FormIcon(type), {d->type() == Obj::DEPOT_TYPE_STREAM ? ":/stream_badge.png" : nullptr});
      break;
    default:
      break;
  }
  return FormIcon(type);
}

// Goes by the object's own type code first, then checks it with a cast; a mismatch gives a null
// pixmap.
QPixmap IconManager::ObjectIcon(Obj::Object* object, Obj::Stash* stash) {
  if (!object) return QPixmap();
  const int type = object->objectType();
  switch (type) {
    case Obj::DIRECTORY:
      if (auto* d = qobject_cast<Obj::Directory*>(object)) return DirectoryIcon(d, stash, false);
      return QPixmap();
    case Obj::FILE:
      if (auto* f = qobject_cast<Obj::File*>(object)) return FileIcon(f, stash);
      return QPixmap();
    case Obj::FILE_REVISION:
      if (auto* r = qobject_cast<Obj::FileRevision*>(object)) return FileRevisionIcon(r->revAction());
      return QPixmap();
    case Obj::SHELVED_FILE:
      if (auto* s = qobject_cast<Obj::ShelvedFile*>(object)) return ShelvedFileIcon(s);
      return QPixmap();
    case Obj::VIEW_ENTRY:
      // This cast is unchecked and relies on the type code alone.
      return ViewEntryIcon(static_cast<Obj::ViewEntry*>(object), stash);
    default:
      break;
  }
  // Takes the form types to lie between BRANCH and USER in the enum, so a form type placed outside
  // that range would get no icon here. The cast filters out anything in the range that is not a
  // form.
  if (type >= Obj::BRANCH && type <= Obj::USER) {
    if (auto* form = qobject_cast<Obj::Form*>(object)) return FormIcon(form);
  }
  return QPixmap();
}

// Picks the base picture before any badges. A local file outside the root gets the not-in-client
// icon; one under the root gets the local icon if it is not in the depot or the connection is not
// normal, and otherwise keeps the depot icon. A depot file without a valid client returns early,
// so neither its mapping nor local changes are looked at.
QString IconManager::FileBaseIconPath(Obj::File* file, Obj::Stash* stash) {
  Op::Context* context = stash ? stash->context() : nullptr;
  const Op::FileDisposition disposition = file->disposition();
  QString path = QStringLiteral(":/file_depot_icon.png");
  if (file->isLocal()) {
    if (!file->underRootPath(stash))
      path = QStringLiteral(":/file_notInClient_icon.png");
    else if (disposition == Op::FileDisp_NotInDepot || !context || context->status() != Op::CS_Normal)
      path = QStringLiteral(":/file_local_icon.png");
  } else if (!context || !context->isClientValid()) {
    return path;
  }
  // Not mapped overrides whatever was chosen above, including the not-in-client icon. The
  // comparison with the depot is asked for only when the switch is on.
  if (disposition == Op::FileDisp_NotMapped)
    path = QStringLiteral(":/file_unmapped_icon.png");
  else if (gUseModifiedFileIcon && file->localDiffersFromDepot(stash))
    path = QStringLiteral(":/file_changed_icon.png");
  return path;
}

// Layers badges from the bottom up: imported, one sync state, locks, symlink, then open actions.
QPixmap IconManager::FileIcon(Obj::File* file, Obj::Stash* stash) {
  const uint have = file->haveRevision();
  const Op::FileDisposition disposition = file->disposition();
  const bool needsSync = file->needsSync();
  // The temporary byte array lives until the end of this statement, long enough for Image to copy
  // the name.
  QPixmap icon = Image(FileBaseIconPath(file, stash).toLatin1().constData());
  if (icon.isNull()) return icon;
  QPainter p(&icon);
  if (file->isImported(stash) && disposition == Op::FileDisp_InDepot)
    p.drawPixmap(0, 0, Image(":/virtual_file_badge.png"));
  // Only one of these is drawn, and the first match wins. With have at 3 and a sync needed, the
  // file shows out of sync even if it is deleted at head; with have at 0 the same file shows the
  // delete mark instead. A file with have at 0 that needs no resolve and is not deleted gets none.
  const char* state = nullptr;
  if (file->needsResolve())
    state = ":/resolve_badge.png";
  else if (needsSync && have != 0)
    state = ":/out_of_sync_badge.png";
  else if (file->isDeletedAtHead())
    state = file->headAction() == Op::FileAction_MoveDelete ? ":/delete_move_center_badge.png"
                                                              : ":/delete_center_badge.png";
  else if (have != 0)
    state = ":/head_dot_badge.png";
  if (state) p.drawPixmap(0, 0, Image(state));
  // The two lock badges are tested separately, so a file can carry both.
  if (file->isLockedByUser() || file->isLockedByAttribute()) p.drawPixmap(0, 0, Image(":/lock_badge.png"));
  if (file->isLockedByOther()) p.drawPixmap(0, 0, Image(":/lock_other_badge.png"));
  if (disposition != Op::FileDisp_InDepot && file->isSymLink()) p.drawPixmap(0, 0, Image(":/symlink_badge.png"));
  // The user's own action and another user's use different pictures and can both appear, the other
  // user's painted last.
  if (file->isOpenByUser())
    if (const char* b = OpenBadge(file->openAction(), false)) p.drawPixmap(0, 0, Image(b));
  if (file->isOpenByOther())
    if (const char* b = OpenBadge(file->otherAction(), true)) p.drawPixmap(0, 0, Image(b));
  p.end();
  return icon;
}

// Draws a state without needing a file. The base is chosen by enum order: states from
// OpenForDelete to MoveDeleteAndEdit get the local icon, so a value inserted between them would
// too. A state with no case shows the bare base.
QPixmap IconManager::FileIcon(FileState state) {
  const char* base = state >= FileState_OpenForDelete && state <= FileState_MoveDeleteAndEdit ? ":/file_local_icon.png"
                                                                                             : ":/file_depot_icon.png";
  switch (state) {
    case FileState_NotLatest:
      return Compose(Image(base), {":/out_of_sync_badge.png"});
    case FileState_NeedsResolve:
      return Compose(Image(base), {":/resolve_badge.png"});
    case FileState_Locked:
      return Compose(Image(base), {":/lock_badge.png"});
    case FileState_OpenForAdd:
      return Compose(Image(base), {":/add_badge.png"});
    case FileState_OpenForEdit:
      return Compose(Image(base), {":/edit_badge.png"});
    case FileState_OpenForDelete:
      return Compose(Image(base), {":/delete_center_badge.png"});
    case FileState_DeleteAndEdit:
      return Compose(Image(base), {":/delete_center_badge.png", ":/edit_badge.png"});
    case FileState_MoveDeleteAndEdit:
      return Compose(Image(base), {":/delete_move_center_badge.png", ":/edit_badge.png"});
  }
  return Image(base);
}

QPixmap IconManager::FileRevisionIcon(Op::FileOpenAction action) {
  return Compose(Image(":/revision_icon_base.png"), {RevisionBadge(action, false)});
}

// With have at 4, revision 4 is painted over the sync background and revision 5 is drawn plain. A
// missing file counts as have 0, and the test against 0 keeps that from matching a revision
// numbered 0.
QPixmap IconManager::FileRevisionIcon(Obj::FileRevision* revision, bool highlightHave) {
  const Op::FileOpenAction action = revision->revAction();
  const unsigned long number = revision->revision();
  const Ptr<Obj::File> file = revision->file();
  const uint have = file ? file->haveRevision() : 0;
  if (highlightHave && have != 0 && number == have) {
    QPixmap icon = Image(":/revision_sync_backround.png");
    if (icon.isNull()) return icon;
    QPainter p(&icon);
    p.drawPixmap(0, 0, FileRevisionIcon(action));
    p.end();
    return icon;
  }
  return FileRevisionIcon(action);
}

QPixmap IconManager::FileRevisionBaseIcon() {
  return Compose(Image(":/revision_icon_base.png"), {":/revision_badge_edit.png"});
}

// Shares the revision badges but passes true, so an imported file shows as an add.
QPixmap IconManager::ShelvedFileIcon(Op::FileOpenAction action) {
  return Compose(Image(":/shelve_icon_base.png"), {RevisionBadge(action, true)});
}

QPixmap IconManager::ShelvedFileIcon(Obj::ShelvedFile* file) { return ShelvedFileIcon(file->openAction()); }

// Local wins over top depot when choosing the base, so the remote pictures are used for depot
// paths alone.
QPixmap IconManager::DirectoryIcon(Obj::Directory* directory, Obj::Stash* stash, bool moreArrow) {
  const Obj::DepotType depotType = directory->depotType(stash);
  const bool local = directory->isLocal();
  const bool top = directory->isTopDepot();
  const bool remote = depotType == Obj::DEPOT_TYPE_REMOTE;
  const char* base;
  if (local)
    base = directory->underRootPath(stash) ? ":/client_folder.png" : ":/not_in_client_folder.png";
  else if (top)
    base = remote ? ":/remote_depot_icon.png" : ":/depot_icon.png";
  else
    base = remote ? ":/remote_folder_icon.png" : ":/depot_folder.png";
  const bool stream = directory->isStream(stash);
  // A depot has one type, so at most one of these applies; it is painted last, above the other
  // badges.
  const char* depotBadge = depotType == Obj::DEPOT_TYPE_SPEC      ? ":/spec_depot_badge.png"
                           : depotType == Obj::DEPOT_TYPE_ARCHIVE ? ":/archive_depot_badge.png"
                           : depotType == Obj::DEPOT_TYPE_UNLOAD  ? ":/unload_depot_badge.png"
                                                                  : nullptr;
  // Only an ordinary folder inside a non-remote depot can count as virtual. isImported stands last
  // so that it is asked only once the other tests have passed.
  const bool virtualFolder = !local && !top && !remote && !stream && directory->isImported(stash);
  return Compose(Image(base),
                 {virtualFolder ? ":/virtual_folder_badge.png" : nullptr,
                  stream || (top && depotType == Obj::DEPOT_TYPE_STREAM) ? ":/stream_badge.png" : nullptr,
                  directory->isSymLink() ? ":/symlink_badge_wide.png" : nullptr,
                  moreArrow ? ":/more_arrow_badge.png" : nullptr, depotBadge});
}

// Paints on a canvas 25 wide and 18 high. The folder starts at x 7, leaving 18 of the width for
// it, while the mapping marks are painted from x 0. A null entry gets a plain depot folder.
QPixmap IconManager::ViewEntryIcon(Obj::ViewEntry* entry, Obj::Stash* stash) {
  if (!entry) return Image(":/depot_folder.png");
  QPixmap canvas(25, 18);
  // A new pixmap's contents are undefined, so it has to be cleared before partial pictures go on
  // it.
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  if (entry->mEntryType == Obj::ViewEntry::DirectoryType) {
    Ptr<Obj::Directory> d = entry->directory();
    if (d) p.drawPixmap(7, 0, DirectoryIcon(d.get(), stash, false));
  } else {
    p.drawPixmap(0, 0, Image(":/mapping_filebase.png"));
  }
  // Uses the folder's offset of 7, so the arrow lines up with a directory icon drawn there.
  if (entry->mExplicitNum > 0) p.drawPixmap(7, 0, Image(":/more_arrow_badge.png"));
  const char* mark = nullptr;
  switch (entry->mEntryType) {
    case Obj::ViewEntry::AllFilesType: mark = ":/mapping_star.png"; break;
    case Obj::ViewEntry::ExtensionType: mark = ":/mapping_ext.png"; break;
    case Obj::ViewEntry::ExpressionType: mark = ":/mapping_text.png"; break;
    default: break;
  }
  if (mark) p.drawPixmap(0, 0, Image(mark));
  // The inclusion state goes on last, over the type mark. A state or type without a case adds
  // nothing.
  const char* state = nullptr;
  switch (entry->mEntryState) {
    case Obj::ViewEntry::Included: state = ":/mapping_included.png"; break;
    case Obj::ViewEntry::Excluded: state = ":/mapping_excluded.png"; break;
    case Obj::ViewEntry::ImplicitlyIncluded: state = ":/mapping_implicit_included.png"; break;
    case Obj::ViewEntry::ImplicitlyExcluded: state = ":/mapping_implicit_excluded.png"; break;
    default: break;
  }
  if (state) p.drawPixmap(0, 0, Image(state));
  p.end();
  return canvas;
}

// Affects icons built from now on; pixmaps already handed out keep their look.
void IconManager::SetUseModifiedFileIcon(bool on) { gUseModifiedFileIcon = on; }
bool IconManager::UsesModifiedFileIcon() { return gUseModifiedFileIcon; }

// Passing an empty loader goes back to the built-in images.
void IconManager::SetImageLoaderForTesting(ImageLoader loader) { Loader() = std::move(loader); }

}  // namespace Gui
