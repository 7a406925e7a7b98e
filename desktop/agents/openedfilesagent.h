// Lists the opened files of the workspace, or of every workspace, with
// "opened" and reports each one; afterwards offers them as the store's file
// objects and the pending changes they belong to as its change forms. On a
// server too old for "-u" the user limit is applied to the records. Single
// shot; GUI thread only.

#ifndef QX_DESKTOP_AGENTS_OPENEDFILESAGENT_H
#define QX_DESKTOP_AGENTS_OPENEDFILESAGENT_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class File;
class PendingChange;

class OpenedFilesAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit OpenedFilesAgent(Agency* agency) : AgentSingleShot(agency) {}

  void setAllFiles() { allFiles = true; }
  void setSendPathsAndAction() { sendPathsAndAction = true; }
  void limitToUser(const QString& name) { user = name; }
  void limitToClient(const QString& name) { client = name; }
  // The change is one of changes() from now on, whatever the answer.
  void limitToPendingChange(const QString& change);
  void addPathArgument(const Op::QXPath& path) { paths << path; }
  void addPathArguments(const Op::QXPathList& list) { paths << list; }
  Op::QXPathList pathArguments() const { return paths; }

  // max of 0 or less: no limit.
  void run(int max);

  // Unescaped depot paths, in the order reported.
  QStringList fileList() const { return files; }
  // Each number once, in the order first seen.
  QStringList changeList() const { return changes; }
  QVector<Ptr<File>> fileVector() const;
  // Null where the store has no such change.
  QVector<Ptr<PendingChange>> pendingChangeVector() const;

 signals:
  void fileOpened(const QString& file);
  void fileOpened(const QString& depotPath, const QString& clientPath, Op::FileOpenAction action,
                  const QString& user, const QString& client);

 private slots:
  void openedTaggedData(const Op::Operation& operation, const Op::TagDict& dict);
  void openedMessage(const Op::Operation& operation, const Op::Message& message);
  void openedDone(const Op::Operation& operation);

 private:
  // "-u" reaches servers above this level.
  static const int kUserFlagLevel = 26;

  Op::QXPathList paths;
  bool allFiles = false;
  bool sendPathsAndAction = false;
  QString pendingChange;
  QString user;
  QString client;
  QStringList files;
  QStringList changes;
};

}  // namespace Obj

#endif
