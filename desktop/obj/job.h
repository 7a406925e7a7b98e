// Jobs: one job spec, whose fields are those of the server's job spec; the
// per-server list of all jobs ("jobs -r", newest first, page by page), keyed
// by the field the job spec numbers 101; the filtered list by job view and
// paths; and the question whether a job exists, asked of the server when
// the loaded list cannot answer it. GUI thread only.

#ifndef QX_DESKTOP_OBJ_JOB_H
#define QX_DESKTOP_OBJ_JOB_H

#include <QString>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class Job : public Form {
  Q_OBJECT
 public:
  Job(Stash* stash, const QString& name);

  QString description() const override;
  virtual QString status() const;

  // Whether the text can name a job: no blank, quote or character that
  // the server reads as part of a search expression.
  static bool IsPossibleJobName(const QString& name);
};

// The name of the job spec's field numbered 101; empty while the spec is
// not known.
QString JobKeyField(Stash* stash);

class JobFormListMgr : public FormListMgr {
  Q_OBJECT
 public:
  explicit JobFormListMgr(Stash* stash);

  void inList(const QString& name, Stash* stash, QObject* receiver, const char* member) override;
};

class JobFormList : public FormList {
  Q_OBJECT
 public:
  explicit JobFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  Ptr<Job> jobForID(const QString& name) const;
};

// Answers whether one job exists with a tagged "jobs -m 1 -e <key>=<name>".
class JobInListCallbackMgr : public AbstractInListCallbackMgr {
  Q_OBJECT
 public:
  JobInListCallbackMgr(FormListMgr* manager, const QString& name, Stash* stash);

 protected:
  void startAsync() override;

 private slots:
  void jobsTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void jobsDone(const Op::Operation& operation);

 private:
  QString key;
  bool found = false;
};

class JobFilterFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit JobFilterFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Job> jobForID(const QString& name) const;
};

}  // namespace Obj

#endif
