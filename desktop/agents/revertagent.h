// Discards the opened state of workspace files with "revert" (a preview
// with "-n"): for a list of paths or for the files of one pending change,
// optionally only the unchanged ones ("-a") or only in the server's records
// ("-k"). Reports each reverted file, each moved file left alone and each
// purged file that cannot be reverted. Unlike the single-shot agents it can
// be reset and run again; with auto-delete set, its done hands it back.
// GUI thread only.

#ifndef QX_DESKTOP_AGENTS_REVERTAGENT_H
#define QX_DESKTOP_AGENTS_REVERTAGENT_H

#include <QString>

#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class RevertAgent : public Agent {
  Q_OBJECT
 public:
  explicit RevertAgent(Agency* agency) : Agent(agency) {}

  void addPathArgument(const Op::QXPath& path) { paths << path; }
  void addPathArguments(const Op::QXPathList& list) { paths << list; }
  // Only reset() clears these two.
  void limitToUnchanged() { unchangedOnly = true; }
  void revertNoRefresh() { noRefresh = true; }
  void limitToPendingChange(const QString& change) { pendingChange = change; }
  QString getPendingChangeLimit() const { return pendingChange; }
  void reset();

  void run() { run(false); }
  void preview() { run(true); }
  void run(bool preview);

 signals:
  void fileReverted(const QString& file, const QString& oldAction);
  void done(bool success);
  void purgedFile(const QString& file);
  void fileMoved(const QString& file, const QString& oldAction);

 private slots:
  void revertMessage(const Op::Operation& operation, const Op::Message& message);
  void revertDone(const Op::Operation& operation);

 private:
  Op::QXPathList paths;
  bool noRefresh = false;
  bool unchangedOnly = false;
  QString pendingChange;
};

}  // namespace Obj

#endif
