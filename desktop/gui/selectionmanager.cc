/*
 * Stores a reported selection, emits itemSelected so that listeners can read it through the
 * getters, then drops the model and the object list but keeps the selected object. Object commands
 * go the other way: they turn a file, file revision or directory into a request signal, or have
 * the parent workspace open a spec.
 */
#include "desktop/gui/selectionmanager.h"

#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/workspace.h"

namespace Gui {

SelectionManager::SelectionManager(QObject* parent) : QObject(parent) {}

void SelectionManager::itemChanged(const Ptr<Obj::Object>& object, QObject* source,
                                   QItemSelectionModel* selectionModel, const QVector<Ptr<Obj::Object>>& objects) {
  // A listener that changes its own selection while handling itemSelected and reports it would
  // otherwise recurse. The nested report is dropped, not queued.
  if (busy) return;
  busy = true;
  selected = object;
  model = selectionModel;
  current = objects;
  if (source) {
    // Only the slot's name is known, so the connection is made by name;
    // the reporting view is not told of its own selection.
    const bool hasSlot = source->metaObject()->indexOfSlot("itemSelected()") >= 0;
    // disconnect tells whether source was connected, so a view that never listened is not
    // connected by the last step.
    const bool wasConnected = hasSlot && disconnect(this, SIGNAL(itemSelected()), source, SLOT(itemSelected()));
    emit itemSelected();
    if (wasConnected) connect(this, SIGNAL(itemSelected()), source, SLOT(itemSelected()));
  } else {
    emit itemSelected();
  }
  current.clear();
  model = nullptr;
  busy = false;
}

void SelectionManager::handleObjectCommand(const StringID& command, const Ptr<Obj::Object>& object) {
  if (command == CMD_SHOW_IN_PENDING || command == CMD_SHOW_IN_DEPOT || command == CMD_SHOW_IN_WORKSPACE)
    handleFileSpecCommand(command, object);
  else if (command == CMD_OPEN_SPEC)
    handleSpecCommand(command, object);
}

void SelectionManager::handleFileSpecCommand(const StringID& command, const Ptr<Obj::Object>& object) {
  if (!object) return;
  Ptr<Obj::File> file;
  if (object->objectType() == Obj::FILE)
    file.reset(qobject_cast<Obj::File*>(object.get()));
  else if (auto* revision = qobject_cast<Obj::FileRevision*>(object.get()))
    file = revision->file();
  // Files end here even without a depot or local counterpart, in which case nothing is requested;
  // a directory is its own target and has no pending case.
  if (file) {
    if (command == CMD_SHOW_IN_PENDING) {
      if (const Ptr<Obj::File> depot = file->depotFile()) requestPendingSelection(depot.get());
    } else if (command == CMD_SHOW_IN_DEPOT) {
      if (const Ptr<Obj::File> depot = file->depotFile()) requestItemChange(depot.get());
    } else if (command == CMD_SHOW_IN_WORKSPACE) {
      if (const Ptr<Obj::File> local = file->localFile()) requestItemChange(local.get());
    }
    return;
  }
  if (qobject_cast<Obj::Directory*>(object.get()) &&
      (command == CMD_SHOW_IN_DEPOT || command == CMD_SHOW_IN_WORKSPACE))
    requestItemChange(object.get());
}

void SelectionManager::handleSpecCommand(const StringID& command, const Ptr<Obj::Object>& object) {
  if (command != CMD_OPEN_SPEC || !object) return;
  auto* workspace = qobject_cast<Workspace*>(parent());
  if (!workspace) return;
  // The slot is named by a string, so renaming it in Workspace would go unnoticed by the compiler.
  object->invokeWhenValid(workspace, "onOpenValidSpec", workspace->stash());
}

}  // namespace Gui
