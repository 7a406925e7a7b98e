// DmSpecDriver: the order in which a spec command drives its manager
// (dmspecmgr.h) for each of its modes - output, the edit round trip, a form
// coming back, delete, update in place and spec depot refill - with the
// form triggers at their points. DmSpecIo is what the driver needs of the
// command around it: the connection's output, the form triggers and the
// spec depot; the request handler's spec command supplies it, so the data
// manager never reaches the connection itself.
//
// A driver holds nothing but its DmSpecIo (borrowed); managers and forms
// are the caller's. One thread.

#ifndef QX_SERVER_DM_DMSPECDRIVER_H
#define QX_SERVER_DM_DMSPECDRIVER_H

#include "support/strbuf.h"

class DmSpecMgr;
class Error;
class JobMgr;
class StrDict;

class DmSpecIo {
 public:
  virtual ~DmSpecIo() = default;

  // Whether the kind has triggers of a form trigger type (kTriggerFormIn
  // ... kTriggerFormCommit of dmtwords.h).
  virtual int HasFormTrigger(int type, const StrPtr& kind, Error* e) = 0;
  // Runs them with the form in a file ("formfile"), the kind as
  // "formtype", name as "formname" and, when given, action as "action";
  // form-in and form-out triggers may rewrite form.
  virtual void RunFormTrigger(int type, const StrPtr& kind, const StrPtr& name,
                              const StrPtr* action, StrBuf& form, Error* e) = 0;
  // The client speaks the old desktop protocol ("sendspec").
  virtual int SendsSpec() = 0;
  // Where the fields of an output form go for a client that takes forms
  // tagged; null for text.
  virtual StrDict* TaggedOutput() = 0;
  // An output form: text, or null once its fields are in TaggedOutput.
  virtual void Output(const StrPtr* text, const StrPtr& specDef, Error* e) = 0;
  // A form to edit. With reply the client answers with the edited form
  // through that function; without it nothing can come back.
  virtual void Edit(const StrPtr& text, const StrPtr& specDef, const StrPtr* reply, Error* e) = 0;
  // A form that failed goes back to the client with e, to be answered
  // through reply again; the error is the io's to report and clear.
  virtual void Retry(const StrPtr& text, const StrPtr& reply, Error* e) = 0;
  // Before a change form is saved: the fix-delete triggers of the jobs
  // it removes, then the fix-add triggers of those it adds (names, each
  // followed by one blank; either may be empty).
  virtual void RunFixTriggers(int change, const StrPtr& removed, const StrPtr& added,
                              Error* e) = 0;
  // Records the form text (null: the deletion) in the spec depot, when
  // the server has one; a failure there only warns.
  virtual void Archive(const StrPtr& kind, const StrPtr& name, const StrPtr* text, Error* e) = 0;
};

class DmSpecDriver {
 public:
  explicit DmSpecDriver(DmSpecIo* io) : io(io) {}

  // Each mode loads the named object (an empty name: a new one) into a
  // fresh form of the manager and stops at the first error.

  // -o. force: -f, which also shows rows forms normally hide.
  void Output(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e);
  // The edit round trip; reply: the type's reply function, whose force
  // variant ("F" appended) is named with -f. A read-only form without -f
  // is sent with no reply.
  void Edit(DmSpecMgr& mgr, const StrPtr& name, int force, const StrPtr& reply, Error* e);
  // A form coming back through reply (or with -i), to a fresh manager:
  // parse, validate, save, archive. noRetry: the client may not try again;
  // same: the client gave up ("compare" = "same"). 1 when the command is
  // done, 0 when it failed or the form went back for another try.
  int Change(DmSpecMgr& mgr, const StrPtr& text, const StrPtr& reply, int noRetry, int same,
             Error* e);
  // -d.
  void Delete(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e);
  // A change the command makes itself (client -s, change -t, label
  // updates): no round trip, no form-commit trigger.
  void Update(DmSpecMgr& mgr, const StrPtr& name, int force, Error* e);
  // The spec depot refill: archives the object's current form.
  void Rearchive(DmSpecMgr& mgr, const StrPtr& name, Error* e);
  // Archives each job a fix moved and runs its form-commit trigger, with
  // the fix's description as "action"; the first failure stays in e.
  void ArchiveJobs(JobMgr* jobs, Error* e);

 private:
  // Loads name and formats it; 0 when there is no form to go on with.
  int LoadForm(DmSpecMgr& mgr, const StrPtr& name, int force, int showAll, StrBuf& form,
               Error* e);
  void RunTrigger(DmSpecMgr& mgr, int type, StrBuf& form, Error* e);
  void DrainTouchedJobs(DmSpecMgr& mgr, Error* e);
  // Refuses the job form of a customised job spec to an old client.
  void CheckOldClient(DmSpecMgr& mgr, Error* e);

  DmSpecIo* io;
};

#endif
