// The two commands whose output carries progress. TaskSubmit sends its
// change spec as the spec tasks do and reports each file's transfer as
// tagged rows ("func" "total" or "update", "name", "units", "size",
// "progress") through the library's progress objects, which all share the
// task's one handler. TaskSync turns its per-file rows into a percentage
// (when the server gives "totalFileCount") and stops the command after the
// number of files in the input "syncLimit". All callbacks run on the task's
// worker thread.

#ifndef QX_DESKTOP_OP_TASKPROGRESS_H
#define QX_DESKTOP_OP_TASKPROGRESS_H

#include <QString>
#include <memory>

#include "client/clientprogress.h"
#include "desktop/op/taskform.h"

namespace Op {

class TaskSubmit;

// Owned by its task; outlives every progress object of it.
class SubmitProgressHandler {
 public:
  explicit SubmitProgressHandler(TaskSubmit* task) : task(task) {}

  // The description becomes the text unless that is the same.
  void describe(const StrPtr* text);
  void submitProgressUpdate(const QString& func, int units, qint64 total, qint64 position);
  void submitProgressDone(int failed);

 private:
  TaskSubmit* const task;
  QString description;
};

// Owned by the client library, which deletes it at the end of a report.
class SubmitProgress : public ClientProgress {
 public:
  explicit SubmitProgress(SubmitProgressHandler* handler) : handler(handler) {}

  void Description(const StrPtr* desc, int units) override;
  void Total(long total) override;
  int Update(long position) override;
  void Done(int how) override;

 private:
  int units = 0;
  long total = 0;
  long position = 0;
  SubmitProgressHandler* const handler;
};

class TaskSubmit : public TaskForm {
  Q_OBJECT
 public:
  TaskSubmit();
  ~TaskSubmit() override;

  ClientProgress* CreateProgress(int type) override;

  void postTaggedData(const TagDict& tags);
  // Library text in the connection's encoding.
  QString decode(const StrPtr& text) const;

 private:
  std::unique_ptr<SubmitProgressHandler> handler;
};

class TaskSync : public Task {
  Q_OBJECT
 public:
  TaskSync() : Task(OP_SYNC) {}

  void OutputStat(StrDict* varList) override;

 private:
  int records = 0;
  int totalFileCount = 0;
  int lastPercent = -1;
};

}  // namespace Op

#endif
