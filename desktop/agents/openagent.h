// Opens workspace files for add, delete, edit or reopen with one server
// command built from the path arguments. Wildcard adds are expanded from the
// disk ("*" one level, "..." the whole tree, links not entered, nothing
// outside the workspace root), each file keeping its folder below the
// wildcard's base. An edit can sync the files first. Refusals are reported
// with fileLocked; an optional handler object is asked, by method name,
// about writable, ignored and out-of-date files, and is only ever given
// paths inside the workspace. Single shot; GUI thread only, apart from the
// directory reading that run waits for in place.

#ifndef QX_DESKTOP_AGENTS_OPENAGENT_H
#define QX_DESKTOP_AGENTS_OPENAGENT_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/agents/syncfirstagent.h"
#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class DirtyAgent;

class OpenAgent : public SyncFirstAgent {
  Q_OBJECT
 public:
  enum OpenCommand { NoCommand = 0, Add = 1, Delete = 2, Edit = 3, Reopen = 4 };
  Q_ENUM(OpenCommand)

  // The handler is not owned and may be null.
  OpenAgent(Agency* agency, QObject* handler);

  // A value outside the enumeration leaves the command as it was.
  void setCommand(OpenCommand c);
  OpenCommand command() const { return mCommand; }
  void limitToPendingChange(const QString& change) { pendingChange = change; }
  QString pendingChangeLimitedTo() const { return pendingChange; }
  void setFileType(const QString& type) { fileType = type; }
  void setAddHiddenFiles(bool on) { hidden = on; }
  bool addHiddenFiles() const { return hidden; }
  void setRefresh(Agent::RefreshAction action) { refresh = action; }

  void run();
  void preview();

  // The depot path a scanned local file is added under: the depot base of
  // the first wildcard path whose folder holds it (at a "/" boundary),
  // followed by the file's path below that folder; else the file itself.
  static QString MapScannedFile(const QString& localFile, const Op::QXPathList& paths);
  // Adds the paths to `op` as arguments: a plain path as it is, a wildcard
  // one ("*" one level, "..." the tree) as the files a scan of its folder
  // finds inside the workspace, mapped by the paths. Sets *added when it
  // added any and *wildcard when it scanned. The files it names are marked
  // on the dirty agent it returns (made for `op`; none if nothing to mark).
  static DirtyAgent* AddPathArguments(Agent* owner, Op::Operation* op, const Op::QXPathList& paths,
                                      bool hidden, Agent::RefreshAction refresh, bool* added,
                                      bool* wildcard);
  // A wildcard run also marks the pending change it opens into (the
  // default one for an empty name) once its lists are fetched.
  static DirtyAgent* DirtyPendingChange(Agent* owner, Op::Operation* op, const QString& pendingChange,
                                        DirtyAgent* dirty);

 signals:
  void fileCheckedOut(const QString& file, const QString& rev, bool isReopen);
  void fileLocked();

 private slots:
  void openMessage(const Op::Operation& operation, const Op::Message& message);
  void openDone(const Op::Operation& operation);

 private:
  void run(bool preview) override;

  QString fileType;
  QString pendingChange;
  bool openRefused = false;
  bool argsAdded = false;
  OpenCommand mCommand = NoCommand;
  Agent::RefreshAction refresh = Agent::DirtyTouched;
  bool hidden = false;
  QStringList writableFiles;
  QStringList ignoredFiles;
};

}  // namespace Obj

#endif
