/*
 * Answers questions about a dragged set of model objects by scanning the payload's list afresh for
 * each one, so the answers follow whatever the drag source has put there. Counts go by an object's
 * type tag, while the typed getters go by dynamic_cast, so a subclass with a tag of its own would
 * be returned without being counted. The stream queries also ask the source workspace's stash for
 * the type of the depot a folder or file lies in.
 */
#include "desktop/gui/views/qxvmime.h"

#include "desktop/obj/branch.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/user.h"
#include "desktop/shell/workspace.h"

namespace Gui {

const char* const kObjectMimeType = "qxvobject/plain";

QXVMime::QXVMime() : formatList(QString::fromLatin1(kObjectMimeType)) {}

QXVMime::~QXVMime() = default;

// An empty payload is not homogenous, and neither is one with a null entry anywhere; a single
// object is. The first round compares the head with itself, so a null head ends the loop before
// its type is read.
bool QXVMime::isHomogenous() const {
  if (objects.isEmpty()) return false;
  const Obj::Object* head = objects.first().get();
  for (const Ptr<Obj::Object>& o : objects)
    if (!o || !head || o->objectType() != head->objectType()) return false;
  return true;
}

int QXVMime::countOf(Obj::ObjectType type) const {
  int n = 0;
  for (const Ptr<Obj::Object>& o : objects)
    if (o && o->objectType() == type) ++n;
  return n;
}

// Looks at the first entry alone, wherever the match may be. With a file followed by a job,
// isJob() is true, yet getJob() casts the file and gives null, so callers must test the result.
template <class T>
Ptr<T> QXVMime::first() const {
  if (objects.isEmpty()) return Ptr<T>();
  return Ptr<T>(dynamic_cast<T*>(objects.first().get()));
}

// Keeps the payload's order and any duplicates; null entries fail the cast and drop out.
template <class T>
QVector<Ptr<T>> QXVMime::all() const {
  QVector<Ptr<T>> out;
  for (const Ptr<Obj::Object>& o : objects)
    if (T* t = dynamic_cast<T*>(o.get())) out.append(Ptr<T>(t));
  return out;
}

Ptr<Obj::Branch> QXVMime::getBranch() const { return first<Obj::Branch>(); }
QVector<Ptr<Obj::Branch>> QXVMime::getBranches() const { return all<Obj::Branch>(); }
Ptr<Obj::Change> QXVMime::getChange() const { return first<Obj::Change>(); }
QVector<Ptr<Obj::Change>> QXVMime::getChanges() const { return all<Obj::Change>(); }
Ptr<Obj::Client> QXVMime::getClient() const { return first<Obj::Client>(); }
QVector<Ptr<Obj::Client>> QXVMime::getClients() const { return all<Obj::Client>(); }
Ptr<Obj::Group> QXVMime::getGroup() const { return first<Obj::Group>(); }
QVector<Ptr<Obj::Group>> QXVMime::getGroups() const { return all<Obj::Group>(); }
Ptr<Obj::Job> QXVMime::getJob() const { return first<Obj::Job>(); }
QVector<Ptr<Obj::Job>> QXVMime::getJobs() const { return all<Obj::Job>(); }
Ptr<Obj::Label> QXVMime::getLabel() const { return first<Obj::Label>(); }
QVector<Ptr<Obj::Label>> QXVMime::getLabels() const { return all<Obj::Label>(); }
Ptr<Obj::User> QXVMime::getUser() const { return first<Obj::User>(); }
QVector<Ptr<Obj::User>> QXVMime::getUsers() const { return all<Obj::User>(); }
Ptr<Obj::Directory> QXVMime::getDirectory() const { return first<Obj::Directory>(); }
QVector<Ptr<Obj::Directory>> QXVMime::getDirectories() const { return all<Obj::Directory>(); }
Ptr<Obj::File> QXVMime::getFile() const { return first<Obj::File>(); }
QVector<Ptr<Obj::File>> QXVMime::getFiles() const { return all<Obj::File>(); }
Ptr<Obj::FileRevision> QXVMime::getFileRevision() const { return first<Obj::FileRevision>(); }
QVector<Ptr<Obj::FileRevision>> QXVMime::getFileRevisions() const { return all<Obj::FileRevision>(); }
Ptr<Obj::ShelvedFile> QXVMime::shelvedFile() const { return first<Obj::ShelvedFile>(); }
QVector<Ptr<Obj::ShelvedFile>> QXVMime::shelvedFiles() const { return all<Obj::ShelvedFile>(); }
QVector<Ptr<Obj::Stream>> QXVMime::streams() const { return all<Obj::Stream>(); }
QVector<Ptr<Obj::FileSpec>> QXVMime::fileSpecs() const { return all<Obj::FileSpec>(); }

// Without the workspace even plain stream specs count as none, as the check comes before the loop.
// A stream, a folder inside a stream depot and that depot's top folder together give 2.
int QXVMime::streamCount() const {
  if (!sourceWorkspace) return 0;
  Obj::Stash* stash = sourceWorkspace->stash();
  int n = 0;
  for (const Ptr<Obj::Object>& o : objects) {
    if (!o) continue;
    if (o->objectType() == Obj::STREAM) {
      ++n;
    } else if (const auto* dir = dynamic_cast<const Obj::Directory*>(o.get())) {
      if (dir->depotType(stash) == Obj::DEPOT_TYPE_STREAM && !dir->isTopDepot()) ++n;
    } else if (const auto* file = dynamic_cast<const Obj::File*>(o.get())) {
      if (file->depotType(stash) == Obj::DEPOT_TYPE_STREAM) ++n;
    }
  }
  return n;
}

bool QXVMime::isStreamDepot() const {
  if (!sourceWorkspace) return false;
  Obj::Stash* stash = sourceWorkspace->stash();
  int n = 0;
  for (const Ptr<Obj::Object>& o : objects) {
    const auto* spec = dynamic_cast<const Obj::FileSpec*>(o.get());
    // A null entry yields a null spec, so this test leaves before the object is touched.
    if (!spec || (o->objectType() != Obj::DIRECTORY && o->objectType() != Obj::FILE)) continue;
    if (spec->depotType(stash) == Obj::DEPOT_TYPE_STREAM) ++n;
  }
  // Entries of other kinds do not disturb the answer: one stream-depot folder beside two jobs is
  // still true, two such folders are not.
  return n == 1;
}

}  // namespace Gui
