// SpecCmd: what a spec command (and the change form of submit and shelve)
// needs around the spec driver (dmspecdriver.h): the manager of its type,
// the file mapper its protections come from, the client exchanges of each
// action, the form and fix triggers and, through SpecArchiver, the spec
// depot. One SpecCmd per command message, on the handler's stack; it owns
// its managers and mapper and borrows the request handler. One thread.
//
// SpecArchiver records saved and deleted specs as revisions of spec depot
// files and purges archived revisions that a limited file type no longer
// keeps. It borrows the connection's parts; one thread.

#ifndef QX_SERVER_RH_RHSPECCMD_H
#define QX_SERVER_RH_RHSPECCMD_H

#include <memory>

#include "server/dm/dmspecdriver.h"
#include "server/rh/rhtranslate.h"
#include "support/strbuf.h"
#include "support/strdict.h"

class ChangeMgr;
class DmCommandEnv;
class DmContext;
class DmFileMapper;
class DmServer;
class DmSpecMgr;
class JobMgr;
class Error;
class Rh;
class ServerLocks;
struct DmrDepot;
struct DmrRev;

enum SpecCmdType {
  SpecBranch,
  SpecChange,
  SpecChangeFix,
  SpecClient,
  SpecForm,
  SpecDepot,
  SpecGroup,
  SpecJob,
  SpecLabel,
  SpecProtect,
  SpecServer,
  SpecStream,
  SpecSubmitChange,
  SpecSubmitChangeFix,
  SpecTriggers,
  SpecTypeMap,
  SpecUser,
  SpecUserSecure,
};

enum SpecAction {
  ActionEdit,           // the form goes to the client to edit
  ActionInput,          // the client sends a form from its standard input
  ActionOutput,         // the form is shown
  ActionDelete,
  ActionUpdateInPlace,  // the manager's own change, saved without the client
  ActionRearchive,      // the current form goes to the spec depot
};

// The spec depot archive file of a spec, in depot syntax: "//" depot "/"
// kind, then for a key "/" and, with buckets, "<bucket>,d/", then the key
// with "%" and "/" written as "%25" and "%2F"; then the depot's suffix.
// The bucket is the sum of the escaped key's bytes as signed chars modulo
// buckets, keeping the sign of the sum.
void SpecArchiveFile(const DmrDepot& depot, const StrPtr& kind, const StrPtr& key, int buckets,
                     StrBuf& out);

class SpecArchiver {
 public:
  // The connection's parts; a null rh attaches no archive triggers.
  SpecArchiver(Rh* rh, DmContext* dm, DmCommandEnv* env, DmServer* server, ServerLocks* locks,
               const StrPtr& user);
  explicit SpecArchiver(Rh* rh);

  // Whether the server keeps specs of the kind under key in its spec
  // depot; the depot file in path when it does.
  int Covers(const StrPtr& kind, const StrPtr& key, StrBuf& path);
  // A new revision of the spec's depot file: text, or null for a
  // deletion. 1 when a form was archived. A failed archive write only
  // warns; a failed journal write of the revision is an error, and then
  // no older revision is purged.
  int Archive(const StrPtr& kind, const StrPtr& key, const StrPtr* text, Error* e);
  // Purges the revisions before rev that its limited type no longer keeps.
  void PurgeOld(const DmrRev& rev, Error* e);

 private:
  Rh* rh;
  DmContext* dm;
  DmCommandEnv* env;
  DmServer* server;
  ServerLocks* locks;
  StrBuf user;
};

class SpecCmd : public DmSpecIo {
 public:
  SpecCmd(Rh* rh, SpecCmdType type);
  ~SpecCmd() override;
  SpecCmd(const SpecCmd&) = delete;
  SpecCmd& operator=(const SpecCmd&) = delete;

  // key: the spec name or null; level: the file mapper's access level
  // (kDmAccess...); callback: the function the edited form comes back
  // through (null without one); arg1, arg2 and flag: the type's inputs
  // (the command's -t, -S, -P ... as its handler passes them); extra
  // (may be null): variables that go out with the form and come back with
  // it. Output, delete, update in place and a read-only edit end the
  // command; an edit or input goes on in the callback.
  void Run(const StrPtr* key, SpecAction action, int force, int level, const char* callback,
           const StrPtr* arg1, const StrPtr* arg2, StrDict* extra, int flag, Error* e);
  // The body of a "dm-Update..." callback: signature, form, end.
  void Update(Error* e);
  // The form the client sent back; true when the command's work is done.
  bool ChangeForm(Error* e);
  // Each job a fix moved goes to the spec depot and through its
  // form-commit triggers; the command's messages stay in e.
  void ArchiveJobs(JobMgr* jobs, Error* e);

  DmSpecMgr* Manager() { return manager.get(); }
  // The change manager of the change types, else null.
  ChangeMgr* Changes();

  // DmSpecIo.
  int HasFormTrigger(int type, const StrPtr& kind, Error* e) override;
  void RunFormTrigger(int type, const StrPtr& kind, const StrPtr& name, const StrPtr* action,
                      StrBuf& form, Error* e) override;
  int SendsSpec() override;
  StrDict* TaggedOutput() override;
  void Output(const StrPtr* text, const StrPtr& specDef, Error* e) override;
  void Edit(const StrPtr& text, const StrPtr& specDef, const StrPtr* reply, Error* e) override;
  void Retry(const StrPtr& text, const StrPtr& reply, Error* e) override;
  void RunFixTriggers(int change, const StrPtr& removed, const StrPtr& added, Error* e) override;
  void Archive(const StrPtr& kind, const StrPtr& name, const StrPtr* text, Error* e) override;

 private:
  void Mapper(int level, Error* e);
  void MakeManagers(const StrPtr* arg1, const StrPtr* arg2, int flag, SpecAction action,
                    int force, int state, Error* e);
  // sign: a callback follows, whose signature covers them.
  void SendExtraVars(StrDict* extra, int sign);
  void SetSpecDef(const StrPtr& specDef);
  // The signature of the callback, bound to the state and user of the
  // extra variables when a state was given.
  void SignCallback(const char* name);
  bool IsChangeType() const;
  // An optional variable of the form that came back, or null.
  const StrPtr* Carried(const char* name) { return received.GetVar(name); }

  Rh* rh;
  SpecCmdType type;
  RhSpecMsg msg;
  std::unique_ptr<DmFileMapper> mapper;
  std::unique_ptr<DmSpecMgr> manager;
  std::unique_ptr<SpecArchiver> archiver;
  StrDict* extra;
  int state;
  StrBuf stateUser;
  // An edit or input form went to the client with a callback.
  int awaiting;
  // The refill archived its form.
  int archived;
  // Of the form that came back: its callback, signature and the optional
  // variables a second chance sends again.
  StrBuf func;
  StrBuf func2;
  StrBufDict received;
};

#endif
