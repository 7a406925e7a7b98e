// The resolve command. Run plainly it leaves every file unresolved. Run
// interactively (the input "startResolve" or "acceptResolve" is "yes") it
// resolves one file the caller chose ("localPath", "serverFromFile" and the
// revision range) in two runs: a preview that copies the merge's base,
// theirs and result files into new files of the private temporary folder
// and reports the chunk counts, then a commit that answers with the action
// the caller picked. Callbacks run on the task's worker thread.

#ifndef QX_DESKTOP_OP_TASKRESOLVE_H
#define QX_DESKTOP_OP_TASKRESOLVE_H

#include "desktop/op/task.h"

namespace Op {

class TaskResolve : public Task {
  Q_OBJECT
 public:
  TaskResolve() : Task(OP_RESOLVE) {}

  // "AcceptNone" 1 ... "AcceptYours" 5; any other word 1.
  static MergeStatus mergeStatusFromAction(const QString& word);
  // The word of a status; empty for 0 and above 5.
  static QString actionFromMergeStatus(int status);

  void Message(Error* err) override;
  void OutputStat(StrDict* varList) override;
  MergeStatus Resolve(ClientMerge* m, Error* e) override;
  MergeStatus Resolve(ClientResolveA* r, int preview, Error* e) override;

  // A path from the client library, in the connection's encoding.
  QString translatePath(const char* path) const;

 private:
  bool interactive() const;
  bool gateOpen() const;
  void testMessage(Error* err);
  MergeStatus previewContent(ClientMerge* m);
  MergeStatus commitContent(ClientMerge* m);
  // Warns and answers false unless path names a file of the private folder
  // that is new (mustExist false) or a regular file already there.
  bool inPrivateFolder(const QString& path, bool mustExist);

  bool chosenFile = false;
  bool failed = false;
};

}  // namespace Op

#endif
