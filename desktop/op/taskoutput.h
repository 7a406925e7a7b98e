// Tasks that only change how a command's output becomes results: annotate
// (a UTF-16 file's lines arrive as UTF-8), diff of two local files (text
// through the library's line diff, other kinds compared as bytes), dirs
// (a path of another workspace is the caller's to explain, not a dialog's)
// and print (what it writes is UTF-8). Their callbacks run on the task's
// worker thread and leave only through postResult and Message.

#ifndef QX_DESKTOP_OP_TASKOUTPUT_H
#define QX_DESKTOP_OP_TASKOUTPUT_H

#include "desktop/op/task.h"

namespace Op {

class TaskAnnotate : public Task {
  Q_OBJECT
 public:
  TaskAnnotate() : Task(OP_ANNOTATE) {}

  void OutputStat(StrDict* varList) override;

 private:
  // Set by a header of type "utf16", for the rest of the task.
  bool utf16 = false;
};

class TaskDiff : public Task {
  Q_OBJECT
 public:
  TaskDiff() : Task(OP_DIFF) {}

  // f1 is the depot's copy, f2 the workspace file; the differences come
  // as one text result, or one message for missing or non-text files.
  void Diff(FileSys* f1, FileSys* f2, int doPage, char* diffFlags, Error* e) override;

 private:
  void diffText(FileSys* f1, FileSys* f2, const char* diffFlags);
};

class TaskDirs : public Task {
  Q_OBJECT
 public:
  TaskDirs() : Task(OP_DIRS) {}

  void Message(Error* err) override;
};

class TaskPrint : public Task {
  Q_OBJECT
 public:
  TaskPrint() : Task(OP_PRINT) {}

  FileSys* File(FileSysType type) override;
};

}  // namespace Op

#endif
