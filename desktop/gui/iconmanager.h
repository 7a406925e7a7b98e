// The small icons of server objects: a base image from the application's
// image resources with badges painted over it, composed on every call.
// Static functions only; the state is the modified-file flag and the image
// loader tests replace. GUI thread only.

#ifndef QX_DESKTOP_GUI_ICONMANAGER_H
#define QX_DESKTOP_GUI_ICONMANAGER_H

#include <QPixmap>
#include <QString>
#include <functional>

#include "desktop/obj/objecttype.h"
#include "desktop/op/fstat.h"

namespace Obj {
class Directory;
class File;
class FileRevision;
class Form;
class Object;
class ShelvedFile;
class Stash;
class ViewEntry;
}  // namespace Obj

namespace Gui {

class IconManager {
 public:
  enum FileState : int {
    FileState_NotLatest = 0,
    FileState_NeedsResolve = 1,
    FileState_Locked = 2,
    FileState_OpenForAdd = 3,
    FileState_OpenForEdit = 4,
    FileState_OpenForDelete = 5,
    FileState_DeleteAndEdit = 6,
    FileState_MoveDeleteAndEdit = 7
  };

  IconManager() = delete;

  static QPixmap FormIcon(Obj::ObjectType type);
  // Requires: form is not null.
  static QPixmap FormIcon(Obj::Form* form);
  static QPixmap ObjectIcon(Obj::Object* object, Obj::Stash* stash);
  static QPixmap FileIcon(Obj::File* file, Obj::Stash* stash);
  static QString FileBaseIconPath(Obj::File* file, Obj::Stash* stash);
  static QPixmap FileIcon(FileState state);
  static QPixmap FileRevisionIcon(Op::FileOpenAction action);
  // On the highlighted background when it is the workspace's revision and
  // highlightHave is set.
  static QPixmap FileRevisionIcon(Obj::FileRevision* revision, bool highlightHave);
  static QPixmap FileRevisionBaseIcon();
  static QPixmap ShelvedFileIcon(Op::FileOpenAction action);
  static QPixmap ShelvedFileIcon(Obj::ShelvedFile* file);
  static QPixmap DirectoryIcon(Obj::Directory* directory, Obj::Stash* stash, bool moreArrow);
  // On a transparent 25 x 18 canvas, a folder line's folder at (7, 0).
  static QPixmap ViewEntryIcon(Obj::ViewEntry* entry, Obj::Stash* stash);
  static void SetUseModifiedFileIcon(bool on);
  static bool UsesModifiedFileIcon();

  // Every image an icon is made of is loaded through this by resource
  // path; an empty loader restores loading from the resources.
  using ImageLoader = std::function<QPixmap(const QString& path)>;
  static void SetImageLoaderForTesting(ImageLoader loader);
};

// Makes the images compiled into the program reachable under ":/"; rich
// text that names them (the file tool tip) calls it first. Idempotent.
void InitImageResources();

// Registers the image resource file "images.rcc" found beside the program
// (Platform::ImageResourceFile) under the root of the resource paths; false
// when there is none or Qt refuses it. The program's start-up calls it.
bool RegisterImageResourceFile();

}  // namespace Gui

#endif
