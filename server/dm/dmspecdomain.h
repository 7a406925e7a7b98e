// DmDomainMgr: the manager of client, label and branch specs. Each is a
// domain row of db.domain (type 'c', 'l' or 'b') with its view rows in the
// view table in use; DomainSpecData moves both between the form and the
// rows. The manager fills the defaults of a new spec (its default view
// from the depots the user may list), keeps locked specs to their owners,
// switches clients between streams and static views, has the views of
// stream clients generated, hides the havemap ("$") rows a client save
// appends, and deletes a client with its opened files, have rows and
// pending changes. One manager per command; borrows the data-manager
// object, the command environment, the server locks and the protections
// map; one thread.

#ifndef QX_SERVER_DM_DMSPECDOMAIN_H
#define QX_SERVER_DM_DMSPECDOMAIN_H

#include "server/db/dbarray.h"
#include "server/db/dbpipefilter.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "support/maptable.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class DmCommandEnv;
class ServerLocks;

// Bits of a domain row's options word. Labels and branches use only
// locked; LineEnd and SubmitOptions share the word with Options.
enum : unsigned {
  kDmDomainModtime = 0x1,
  kDmDomainClobber = 0x2,
  kDmDomainAllwrite = 0x4,
  kDmDomainLocked = 0x8,
  kDmDomainCompress = 0x20,
  kDmDomainRmdir = 0x40,
};

// Kinds of domain spec.
enum : int { kDmDomainBranch = 0, kDmDomainClient = 1, kDmDomainLabel = 2 };

// The client form of an old desktop client ("wingui" 1 to 8).
extern const char kDmOldClientSpec[];

// A view line's first word: its "+" or "-" flag and the depot path after
// it, checked as a path (slashes, wildcards and an initial dash pass).
void DmScanViewWord(const char* word, DmrView& row, Error* e);

// Keeps the db.changex rows whose status has the shelved bit.
class StatusIsShelved : public DbPipeSelector {
 public:
  const ErrorId* Reason() override;
  int Select(const char* record) override;
};

class DomainSpecData : public SpecData {
 public:
  // viewLayout: the layout of the view table in use.
  DomainSpecData(char type, int force, int showAll, const DbRecord* viewLayout);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DmrDomain domain;  // DOstream holds the Stream text with any "@change"
  DbArray views;     // DmrView rows in form order, havemap rows last
  int force;         // dates are taken from the form
  int showAll;       // with force, havemap rows are shown
  int oneColumn;     // labels: a depot path per view line

 private:
  // The x-th view row the form shows, or null.
  const DmrView* ShownView(int x);

  StrBuf words[2];
};

class DmDomainMgr : public DmSpecMgr {
 public:
  // What the command gives the manager; pointers are borrowed and may be
  // null (no map: every depot may be listed; no environment: no server
  // identity; no locks: no "clients" lock).
  struct Args {
    int kind = kDmDomainClient;
    int streamsEnabled = 0;  // the request enabled streams
    int oldClient = 0;       // an old desktop client
    MapTable* protections = nullptr;  // the depot paths the user may list
    const StrPtr* templ = nullptr;    // -t; for branches the -P parent
    const StrPtr* stream = nullptr;   // -S (or -F for branches)
    int change = 0;                   // -c; for branches whether -F was given
    int switchMode = 0;               // client -s
    int forceSwitch = 0;              // client -s -f
    DmCommandEnv* env = nullptr;
    ServerLocks* locks = nullptr;
  };

  DmDomainMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, const Args& args, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  // Labels and branches: the domain row and its view. A client's save
  // takes the clients' server lock, which goes before table locks.
  void WholeSaveTables(std::vector<int>* tables) override;
  int Exists(const StrPtr& name, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;

  char DomainType() const { return type; }
  // The maps of the last name default views were made for.
  MapTable& DepotMap() { return depotMap; }
  MapTable& ClientMap() { return clientMap; }
  MapTable& DefaultView() { return defaultView; }

 private:
  // The depot map, the client-side default map and the default view of
  // the spec name n.
  void DefaultViews(const StrPtr& n, Error* e);
  // Without force a locked spec is changed by its owner only.
  void CheckLocked(const DmrDomain& row, Error* e);
  // A client bound to this server keeps its have and view rows in the
  // replica-local tables.
  void ChooseTables(const DmrDomain& row);
  const StrPtr& ServerId() const;
  const StrPtr& UserName() const;
  const StrPtr& Title() const;
  // Opened files of the client, 0 on error.
  int HasOpened(const StrPtr& client, Error* e);
  void LoadExisting(DomainSpecData& d, Error* e);
  void LoadNew(DomainSpecData& d, Error* e);
  void ApplyTemplate(DomainSpecData& d, Error* e);
  int SaveView(DomainSpecData& d, const DmrDomain* stored, Error* e);
  // One pass of a client delete: its opened files, have rows, pending
  // changes and their fixes; check refuses what force does not allow.
  void DeleteClientFiles(const StrPtr& client, int force, int check, Error* e);
  void DeleteLabelFiles(const StrPtr& label, Error* e);

  char type;
  int streamsEnabled;
  int switchMode;
  int forceSwitch;
  int change;
  int hasTemplate;
  int hasStream;
  StrBuf templ;
  StrBuf stream;
  MapTable* protections;
  DmCommandEnv* env;
  ServerLocks* locks;
  MapTable depotMap;
  MapTable clientMap;
  MapTable defaultView;
};

#endif
