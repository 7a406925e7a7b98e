// The payload of a drag of model objects between the program's views: the
// objects themselves, by counted reference, and the workspace they came
// from, never encoded into bytes, so it serves within this process only.
// A QDrag owns it once the drag starts. The workspace is not owned; when it
// goes first, the queries that need it answer false. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_QXVMIME_H
#define QX_DESKTOP_GUI_VIEWS_QXVMIME_H

#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/object.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/user.h"

namespace Gui {

class Workspace;

// The format a payload announces first.
extern const char* const kObjectMimeType;

class QXVMime : public QMimeData {
  Q_OBJECT
 public:
  QXVMime();
  ~QXVMime() override;

  // A source that adds text, HTML or URLs appends their format names here.
  QStringList formats() const override { return formatList; }

  bool isObject() const { return objects.size() == 1; }
  bool isHomogenous() const;

  bool hasBranches() const { return countOf(Obj::BRANCH) > 0; }
  bool isBranch() const { return countOf(Obj::BRANCH) == 1; }
  Ptr<Obj::Branch> getBranch() const;
  QVector<Ptr<Obj::Branch>> getBranches() const;
  bool hasChanges() const { return countOf(Obj::CHANGE) > 0; }
  bool isChange() const { return countOf(Obj::CHANGE) == 1; }
  Ptr<Obj::Change> getChange() const;
  QVector<Ptr<Obj::Change>> getChanges() const;
  bool hasClients() const { return countOf(Obj::CLIENT) > 0; }
  bool isClient() const { return countOf(Obj::CLIENT) == 1; }
  Ptr<Obj::Client> getClient() const;
  QVector<Ptr<Obj::Client>> getClients() const;
  bool hasGroups() const { return countOf(Obj::GROUP) > 0; }
  bool isGroup() const { return countOf(Obj::GROUP) == 1; }
  Ptr<Obj::Group> getGroup() const;
  QVector<Ptr<Obj::Group>> getGroups() const;
  bool hasJobs() const { return countOf(Obj::JOB) > 0; }
  bool isJob() const { return countOf(Obj::JOB) == 1; }
  Ptr<Obj::Job> getJob() const;
  QVector<Ptr<Obj::Job>> getJobs() const;
  bool hasLabels() const { return countOf(Obj::LABEL) > 0; }
  bool isLabel() const { return countOf(Obj::LABEL) == 1; }
  Ptr<Obj::Label> getLabel() const;
  QVector<Ptr<Obj::Label>> getLabels() const;
  bool hasUsers() const { return countOf(Obj::USER) > 0; }
  bool isUser() const { return countOf(Obj::USER) == 1; }
  Ptr<Obj::User> getUser() const;
  QVector<Ptr<Obj::User>> getUsers() const;
  bool hasDirectories() const { return countOf(Obj::DIRECTORY) > 0; }
  bool isDirectory() const { return countOf(Obj::DIRECTORY) == 1; }
  Ptr<Obj::Directory> getDirectory() const;
  QVector<Ptr<Obj::Directory>> getDirectories() const;
  bool hasFiles() const { return countOf(Obj::FILE) > 0; }
  bool isFile() const { return countOf(Obj::FILE) == 1; }
  Ptr<Obj::File> getFile() const;
  QVector<Ptr<Obj::File>> getFiles() const;
  bool hasFileRevisions() const { return countOf(Obj::FILE_REVISION) > 0; }
  bool isFileRevision() const { return countOf(Obj::FILE_REVISION) == 1; }
  Ptr<Obj::FileRevision> getFileRevision() const;
  QVector<Ptr<Obj::FileRevision>> getFileRevisions() const;
  bool hasShelvedFiles() const { return countOf(Obj::SHELVED_FILE) > 0; }
  bool isShelvedFile() const { return countOf(Obj::SHELVED_FILE) == 1; }
  Ptr<Obj::ShelvedFile> shelvedFile() const;
  QVector<Ptr<Obj::ShelvedFile>> shelvedFiles() const;

  QVector<Ptr<Obj::Stream>> streams() const;
  QVector<Ptr<Obj::FileSpec>> fileSpecs() const;
  bool hasStreams() const { return streamCount() >= 1; }
  bool isStream() const { return streamCount() == 1; }
  bool isStreamDepot() const;

  // Filled by the drag source.
  QStringList formatList;
  QVector<Ptr<Obj::Object>> objects;
  QPointer<Gui::Workspace> sourceWorkspace;

 private:
  int countOf(Obj::ObjectType type) const;
  // Stream folders below a depot's top, stream-depot files and streams.
  int streamCount() const;
  template <class T>
  Ptr<T> first() const;
  template <class T>
  QVector<Ptr<T>> all() const;
};

}  // namespace Gui

#endif
