// ChangeMgr: the manager of change forms. A change is its db.change row,
// its description in db.desc, its fixes (db.fix, db.fixrev) and the opened
// files that belong to it (db.working). Saving a form creates the change
// with the next change number, moves opened files between the default
// change and this one, and adds and removes fixes, which move the jobs'
// status through the job manager it holds (whose touch list the driver
// then drains). ChangeSpecData holds the rows of one form. Both borrow the
// data-manager object, the command environment and the caller. One
// manager per command; one thread.

#ifndef QX_SERVER_DM_DMSPECCHANGE_H
#define QX_SERVER_DM_DMSPECCHANGE_H

#include <memory>
#include <vector>

#include "server/dm/dmjobmgr.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "server/dm/dmworkinglist.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class DmCommandEnv;
class DmFileMapper;
class MapTable;

// Bits of a change's status byte.
enum : unsigned char {
  kDmChangeSubmitted = 0x1,
  kDmChangeShelved = 0x2,
  kDmChangeRestricted = 0x4,
};

struct ChangeJobLine {
  StrBuf job;
  StrBuf fixStatus;
  StrBuf desc;  // the job's description head, the form line's comment
};

class ChangeSpecData : public SpecData {
 public:
  ChangeSpecData(DmContext* dm, JobMgr* jobs, int force);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  int force;
  DmrChange change;
  StrBuf description;
  int isNew;
  StrBuf jobStatus;
  int jobStatusGiven;
  int typeGiven;
  int dateGiven;
  int actionLevel;
  std::vector<ChangeJobLine> jobs;
  // The change's files (in depot-path order once loaded): a form of a
  // million files holds a few bytes a file in memory.
  DmWorkingList files{"change-files.spill"};
  DmWorkingList filesToAdd{"change-files.spill"};
  DmWorkingList filesToRemove{"change-files.spill"};
  std::vector<ChangeJobLine> jobsToRemove;

 private:
  DmContext* dm;
  JobMgr* jobMgr;
  StrBuf words[2];
  StrBuf comment;
  DmrWorking file;  // the row Get shows
};

struct ChangeArgs {
  int withFixStatus = 0;  // -s, or the submit form that asks for fix statuses
  int submitMode = 0;     // the form of a submit or shelve
  int oldClient = 0;      // a "wingui" client between 1 and 4
  int apiLevel = 0;       // the client's API level, for the action words
  int force = 0;          // -f
  int update = 0;         // -u
  const StrPtr* type = nullptr;         // -t, or null
  const StrPtr* description = nullptr;  // submit's -d, or null
  // The depot paths the caller may see, for restricted changes; not owned.
  MapTable* access = nullptr;
};

class ChangeMgr : public DmSpecMgr {
 public:
  ChangeMgr(DmContext* dm, DmCommandEnv* env, DmCaller* caller, DmSpecMsg* msg,
            const ChangeArgs& args, Error* e);
  ~ChangeMgr() override;

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Exists(const StrPtr& name, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;
  void ExtraTags(StrDict* tags) override;
  int IsReadOnly() override { return readOnly; }
  int IsEmpty() override { return empty; }
  const StrPtr& SpecDef() override;
  JobMgr* TouchedJobs() override { return jobs.get(); }
  int FixedJobs(SpecData* data, int& change, StrBuf& removed, StrBuf& added) override;

  // A submit form lists only the default change's files that the
  // mapper's argument names (not owned; null: every file).
  void LimitFiles(DmFileMapper* files) { limit = files; }

  JobMgr* Jobs() { return jobs.get(); }
  int SavedChange() const { return savedChange; }
  int SavedFixes() const { return savedFixes; }
  int SavedFiles() const { return savedFiles; }

 private:
  const StrPtr& CallerClient() const;
  // The fixes of a change, with their jobs' descriptions.
  void ReadFixes(int change, std::vector<ChangeJobLine>& out, Error* e);
  // The client's opened files in the change, in depot-path order; user,
  // when given, limits them to that user's.
  void ReadOpened(const StrPtr& client, const StrPtr* user, int change, DmWorkingList& out,
                  Error* e);
  // The caller's own default-change row of each listed file, in the list's
  // order, found in one pass over the opened files rather than in a copy of
  // them all; a file not among them is an error.
  void FindAvailable(const DmWorkingList& listed, DmWorkingList& out, Error* e);
  // Drops the files the caller's protections do not show.
  void DropHidden(DmWorkingList& files, Error* e) const;
  int MayView(const DmrChange& row, Error* e);
  // submit -d's description.
  void SubmitDescription(StrBuf& out) const;
  void ReadJobView(ChangeSpecData& d, Error* e);

  DmCommandEnv* env;
  DmFileMapper* limit = nullptr;
  ChangeArgs args;
  StrBuf typeArg;
  StrBuf descArg;
  std::unique_ptr<JobMgr> jobs;
  StrBuf specDef;
  int readOnly;
  int empty;
  int isPublic;
  int savedChange;
  int savedFixes;
  int savedFiles;
};

#endif
