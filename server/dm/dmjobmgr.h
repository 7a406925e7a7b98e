// Jobs as forms. A job's fields are the site's: the job spec names them by
// code (101 to 199), and a job keeps one db.bodtext row per field value (its
// body, DmxBody), a db.job row with its name and the head of its
// description, and the words of its values in db.ixtext. JobMgr loads,
// checks, numbers, saves and deletes job forms; it also applies fixes to
// jobs (status, "always" fields, re-indexing), remembers every job a fix
// touched for the spec depot and form-commit triggers, prints job summary
// lines and converts jobs of the old row form.
//
// A manager lives for one command and borrows the data-manager object and
// the caller; bodies and dictionaries are plain values. One thread.

#ifndef QX_SERVER_DM_DMJOBMGR_H
#define QX_SERVER_DM_DMJOBMGR_H

#include <functional>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "support/specdata.h"
#include "support/strbuf.h"
#include "support/strdict.h"

class SpecElem;

// Field codes of the job spec the server itself understands.
enum {
  kJobFieldJob = 101,
  kJobFieldStatus = 102,
  kJobFieldUser = 103,
  kJobFieldDate = 104,
  kJobFieldDescription = 105,
};

// A job body in memory: DmrBodText rows in the order read or added. Date
// values are kept as 12-digit seconds, as stored, so they sort as text.
class DmxBody : public SpecData {
 public:
  explicit DmxBody(DmContext* dm);

  // The text of the field's first row, or null.
  const StrPtr* Value(const SpecElem* field) const;
  // The n-th row of the code, from 0; null when there is none.
  DmrBodText* Find(int code, int n) const;
  // The first row of the field; with e, "Field ... missing from form."
  // when there is none.
  DmrBodText* FindField(const SpecElem* field, Error* e) const;
  // text is in form terms: a date is parsed and stored as seconds.
  void Add(const SpecElem* field, const StrPtr& text, Error* e);
  void Replace(const SpecElem* field, const StrPtr& text, Error* e);
  // A stored row back in place of the field's first row (text as stored).
  void Restore(const DmrBodText& stored);
  void CopyFrom(const DmxBody& other);
  // Removes the rows the two bodies share from both (so compare copies);
  // whether either has rows left. other must be sorted by attribute, as a
  // body read from the table is.
  int Differ(DmxBody& other);
  void Load(const StrPtr& job, Error* e);
  // Writes this body as the job's over old: old's rows go, these are
  // written, and the index moves by the words that changed.
  void Save(const StrPtr& job, DmxBody& old, Error* e);

  int Count() const { return rows.Count(); }
  void Clear() { rows.Clear(); }
  const DmrBodText& Row(int i) const { return *reinterpret_cast<DmrBodText*>(rows.Get(i)); }

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

 private:
  DmContext* dm;
  DbArray rows;
  DbRecord order;
  StrBuf value;
};

// The variables of job presets: "$user", "$now", "$blank", "%old%",
// "%action%" and the others of ExpandPreset.
class JobDict : public StrDict {
 public:
  // action may be null.
  JobDict(const StrPtr& user, const StrPtr* action);

  void SetOld(const StrPtr* old);
  // A preset starting with "$" names one variable whole; any other is
  // expanded with its "%name%" references.
  void ExpandPreset(const StrPtr& preset, StrBuf& out);

 protected:
  StrPtr* VGetVar(const StrPtr& var) override;

 private:
  StrBuf user, action, old, now, day, blank, newline, empty;
};

class JobSpecData : public SpecData {
 public:
  JobSpecData(DmContext* dm, int force);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override {
    return newBody.Get(sd, x, wv, cmt);
  }
  void Set(SpecElem* sd, int x, char** wv, Error* e) override { newBody.Set(sd, x, wv, e); }

  DmrJob jobRow;
  DmxBody newBody;
  DmxBody oldBody;
  int force;
  int changed;
  int numberIt;
  int exists;
};

// One record of the touch list.
struct JobTouch {
  int action = 0;  // 0 added, 1 deleted, 2 submitted
  StrBuf job;
  int change = 0;
  StrBuf fixStatus;
  StrBuf description;  // "submitted change 42 added": the trigger's "action"
  StrBuf jobText;      // the job's form after the fix
};

class JobMgr : public DmSpecMgr {
 public:
  enum { FixAdded = 0, FixDeleted = 1, FixSubmitted = 2 };

  // msg may be null (forms then have no comment).
  JobMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e);
  ~JobMgr() override;

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Exists(const StrPtr& name, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;

  // What a fix (action 0/1/2) does to the job: status, "always" fields,
  // body and index rewritten, a touch record kept. The job must exist.
  void FixJob(int action, const StrPtr& job, int change, int changeStatus,
              const StrPtr& fixStatus, Error* e);
  // The next touched job, or null; the cursor only advances.
  const JobTouch* NextTouched();
  int TouchedCount() const { return static_cast<int>(touched.size()); }

  SpecElem* StatusField() const { return status; }
  void CheckFixStatus(const StrPtr& fixStatus, Error* e) const;
  void DefaultFixStatus(StrBuf& out) const;

  // One informational line appended to e, for the caller to print.
  void JobListLine(const StrPtr& job, Error* e);
  void JobSummaryLine(const StrPtr& job, Error* e);
  void JobToDict(const StrPtr& job, StrDict* dict, Error* e);
  // Brings a job of the old row form into the field form; re-indexes any.
  void UpgradeJob(const StrPtr& job, Error* e);

 private:
  // The field set to its expanded preset, "old" its current value.
  void StampPreset(DmxBody& body, JobDict& presets, SpecElem* field, Error* e);
  // The same for every field which selects, in spec order.
  void StampPresets(DmxBody& body, JobDict& presets, Error* e,
                    const std::function<bool(const SpecElem*)>& which);
  void Summary(const StrPtr& job, int longForm, Error* e);
  void Format(DmxBody& body, StrBuf& out);

  SpecElem* jobField;
  SpecElem* status;
  SpecElem* user;
  SpecElem* date;
  SpecElem* description;
  std::vector<JobTouch> touched;
  size_t touchCursor;
};

#endif
