// The tasks that read what the server answers to the spec commands, to
// fstat and to info. A spec task sends the form in its "inputForm" input
// and names the form field of a syntax error; the fstat task turns each
// file row into an Fstat record, with a progress count every 100 files;
// the info task gathers its whole answer into one tagged row.

#ifndef QX_DESKTOP_OP_TASKFORM_H
#define QX_DESKTOP_OP_TASKFORM_H

#include "desktop/op/task.h"

class StrBufDict;

namespace Op {

class TaskForm : public Task {
  Q_OBJECT
 public:
  explicit TaskForm(OperationType type) : Task(type) {}

  void InputData(StrBuf* strbuf, Error* e) override;
  void Message(Error* err) override;
  void OutputStat(StrDict* varList) override;
};

class TaskFstat : public Task {
  Q_OBJECT
 public:
  TaskFstat() : Task(OP_FSTAT) {}

  void Message(Error* err) override;
  void OutputStat(StrDict* varList) override;

 private:
  int files = 0;
  bool argumentsInspected = false;
  bool hexAttributes = false;
};

class TaskInfo : public Task {
  Q_OBJECT
 public:
  TaskInfo() : Task(OP_INFO) {}
  ~TaskInfo() override;

  void OutputStat(StrDict* varList) override;
  void Finished() override;

 private:
  StrBufDict* vars = nullptr;
};

}  // namespace Op

#endif
