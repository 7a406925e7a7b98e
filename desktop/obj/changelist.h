// What submitted and pending changes share: the change's files and jobs,
// its refresh by a tagged "describe -s", which fills the spec values, the
// file and job sets and, for a submitted change of at most the store's
// file limit, the revision objects; and the filtered list of changes by
// status, user, workspace and paths. A large description is read with
// pending events let run, into sets of its own that replace the change's
// only once the whole row is read. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHANGELIST_H
#define QX_DESKTOP_OBJ_CHANGELIST_H

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class Change;
class Job;

enum ChangelistType { ChangelistTypePublic = 0, ChangelistTypeRestricted = 1, ChangelistTypeNone = 2 };

typedef QHash<QString, Ptr<Object>> ObjectHash;

// Counts items read in a long loop on the GUI thread and lets pending
// events run after the first 100, then after 1000 * k * k more at the k-th
// time, and whenever 50 ms have passed since they last ran: the growing
// gaps alone leave thousands of costly items between two turns.
class GrowingYield {
 public:
  GrowingYield() { sinceYield.start(); }
  void step();

 private:
  int countdown = 100;
  int passes = 0;
  QElapsedTimer sinceYield;
};

class Changelist : public Form {
  Q_OBJECT
 public:
  Changelist(ObjectType type, Stash* stash, const QString& name);

  static QString ChangeTypeToString(ChangelistType type);
  static ChangelistType ChangeTypeFromString(const QString& text);

  ChangelistType changeType() const;
  QString date() const;
  QString shortDescription() const;
  virtual int changeNum() const;
  // False once the server said there is no such change, and for a change
  // whose status is known and is not "submitted".
  bool exists() const override;

  int fileCount() const { return files.size(); }
  int jobCount() const { return jobs.size(); }
  QStringList fileList() const { return files.values(); }
  QStringList jobList() const { return jobs.values(); }
  bool addFileUnescaped(const QString& path);
  bool addFileEscaped(const QString& path);
  bool removeFileUnescaped(const QString& path);
  void setFileListEscaped(const QStringList& paths);
  bool addJob(const QString& job);
  bool removeJob(const QString& job);
  void setJobList(const QStringList& jobs);
  // Whether the change has at most the store's file limit of files.
  bool showFiles() const;
  bool fetchedLists() const;
  // The jobs by hash key; jobs not valid yet are validated.
  QHash<QString, Ptr<Job>> jobHash(Stash* stash);

  void performUpdate(Stash* stash) override;
  virtual ObjectHash objectList(Stash* stash) = 0;

 protected slots:
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  virtual void processDone(const Op::Operation& operation);

 protected:
  // Empties the file set.
  void clearFileSet() { files.clear(); }

 private:
  QSet<QString> files;
  QSet<QString> jobs;
};

// Changes of one status that match the filter's user, workspace, paths and
// integration option; its forms are those of the per-server lists.
class ChangePathFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  ChangePathFormList(ObjectType type, Stash* stash);

  // Only pending lists on servers above level 27 list shelved changes.
  void setShelvedChangesOnly();
  bool shelvedChangesOnly() const { return shelvedOnly; }
  Ptr<Change> changeForID(const QString& name) const;
  Op::Operation* buildOperation() const override;

 private:
  bool shelvedOnly = false;
};

}  // namespace Obj

#endif
