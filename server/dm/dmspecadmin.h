// The spec managers of the administrators' forms. Three tables are edited
// whole as one list form each and rewritten from their first changed row:
// protections (ProtectMgr), triggers (TriggerMgr) and the typemap
// (DmTypeMapMgr, kept as the view rows of the "typemap" domain). Three
// forms show, save and delete one object: a user with its reviews and
// password (DmUserMgr), a group as the set of its member rows (GroupMgr)
// and a server of the installation (ServerMgr). Each SpecData holds the
// rows of one form; managers and their data borrow the data-manager
// object. One manager per command; one thread.

#ifndef QX_SERVER_DM_DMSPECADMIN_H
#define QX_SERVER_DM_DMSPECADMIN_H

#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class ProtectSpecData : public SpecData {
 public:
  explicit ProtectSpecData(DmContext* dm);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DbArray rows;  // DmrProtect, in table order

 private:
  StrBuf words[5];
};

class ProtectMgr : public DmSpecMgr {
 public:
  ProtectMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
};

class TriggerSpecData : public SpecData {
 public:
  explicit TriggerSpecData(DmContext* dm);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DbArray rows;  // DmrTrigger, in table order

 private:
  StrBuf words[4];
};

class TriggerMgr : public DmSpecMgr {
 public:
  TriggerMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
};

class TypeMapSpecData : public SpecData {
 public:
  explicit TypeMapSpecData(DmContext* dm);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DbArray rows;  // DmrView: VIvfile the file type, VIdfile the path
  DmrDomain domain;

 private:
  StrBuf words[2];
};

class DmTypeMapMgr : public DmSpecMgr {
 public:
  DmTypeMapMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  // Its view rows, then its domain row.
  void WholeSaveTables(std::vector<int>* tables) override;
};

class ServerSpecData : public SpecData {
 public:
  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DmrServer row;

 private:
  StrBuf word;
};

class ServerMgr : public DmSpecMgr {
 public:
  // flag: the command's, kept for it.
  ServerMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int flag, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;

  int Flag() const { return flag; }

 private:
  int flag;
};

// The strength rules of a new password: sets an error when it fails them.
using DmPasswordRule = void (*)(const StrPtr& password, Error* e);

class UserSpecData : public SpecData {
 public:
  // serverKey: the key stored passwords are scrambled under.
  UserSpecData(DmContext* dm, int force, int hidePassword, const StrPtr& serverKey);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;
  void CommentCut(SpecElem* sd, Error* e) override;

  int force;
  int hidePassword;
  int showPasswordChange;
  DbArray reviews;  // DmrReview, in form order
  DmrUser userRow;
  // The rules a form's new password is held to, and whether failing them
  // refuses it (else they only decide its strength flag); null: none.
  DmPasswordRule rule = nullptr;
  int enforceRule = 0;
  // The strength flag of the form's new password.
  int newStrength = 0;

 private:
  StrBuf serverKey;
  StrBuf word;
};

class DmUserMgr : public DmSpecMgr {
 public:
  // canSetPassword: the client may set a password through the form;
  // passwdOnly: the security level wants the password command for it;
  // showPasswordChange: the client shows the password-change date.
  // serverKey: the key stored passwords are scrambled under (DmServer).
  DmUserMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int canSetPassword,
            int passwdOnly, int showPasswordChange, const StrPtr& serverKey, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;
  void ExtraTags(StrDict* tags) override;
  int IsReadOnly() override;
  // The strength rules of a password the form sets, as the password
  // command's: enforced (the security level asks for them) or only taken
  // for the strength flag.
  void SetPasswordRule(DmPasswordRule r, int enforce) {
    rule = r;
    enforceRule = enforce;
  }

 private:
  // Distinct clients with files opened by user.
  int OpenedClients(const StrPtr& user, Error* e);

  int canSetPassword;
  int passwdOnly;
  int showPasswordChange;
  int otherUser;
  int tagFlags;
  int passwordChangeDate;
  StrBuf serverKey;
  DmPasswordRule rule = nullptr;
  int enforceRule = 0;
};

class GroupSpecData : public SpecData {
 public:
  GroupSpecData();

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DmrGroup templ;  // the name and the limits of the form
  std::vector<DmrGroup> formRows;
  std::vector<DmrGroup> newRows;
  std::vector<DmrGroup> oldRows;
  int oldCount;
  int passwordTimeoutGiven;
  int showPasswordTimeout;

 private:
  StrBuf word;
};

class GroupMgr : public DmSpecMgr {
 public:
  // Mode bits.
  enum { OwnerOnly = 1, NewOnly = 2 };

  GroupMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int mode, int showPasswordTimeout,
           Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;

 private:
  // The -a and -A refusals.
  void CheckAccess(const StrPtr& group, Error* e);
  void ReadRows(const StrPtr& group, std::vector<DmrGroup>& rows, Error* e);
  void WriteRows(const std::vector<DmrGroup>& gone, const std::vector<DmrGroup>& put, Error* e);

  int ownerOnly;
  int newOnly;
  int showPasswordTimeout;
};

#endif
