// DmSpecMgr: the base of the spec managers. Every object users edit as a
// form (a client, a stream, the job spec ...) has one manager subclass with
// a SpecData subclass that moves values between the form and the object's
// rows; the spec command driver (dmspecdriver.h) creates the manager of the
// command's type and calls its operations in a fixed order. SpecType rows
// name the types with their built-in form definitions.
//
// A manager lives for one command or one reply: it owns its Spec (the
// type's stored or built-in definition) and borrows the data-manager
// object, the caller and the message formatter. One thread.
//
// A new manager: derive from DmSpecMgr with the index of its SpecType row,
// give NewData a SpecData whose Get and Set dispatch on the field codes of
// that row's definition, read the object in Load, check it in Validate and
// write it in Save; override the other operations only where the base
// behaviour (noted below) does not fit.

#ifndef QX_SERVER_DM_DMSPECMGR_H
#define QX_SERVER_DM_DMSPECMGR_H

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "support/strbuf.h"

class DmCaller;
class DmContext;
class DmSpecTemplate;
class JobMgr;
class Error;
class Spec;
class SpecData;
class StrDict;
struct ErrorId;

// One spec type. Names ending in "x" or "w" are variants of a kind:
// "changex" carries a fix status on its Jobs lines, "clientx" has no stream
// fields, "specw" lists the required and read-only fields.
struct SpecType {
  const char* name;
  const char* kind;      // "formtype" of form triggers, the spec depot folder
  const char* specDef;   // the built-in definition, in the grammar of Spec
  const ErrorId* comment;  // the comment block heading every form
  int firstCode;         // site fields of the type take codes in
  int lastCode;          //   firstCode..lastCode
  int lastBuiltinCode;   // fields up to this code are built in
};

// Positions in the table; a manager names its row by one of these.
enum SpecTypeIndex : int {
  kSpecTypeBranch = 0,
  kSpecTypeChange = 1,
  kSpecTypeChangeX = 2,
  kSpecTypeClient = 3,
  kSpecTypeClientX = 4,
  kSpecTypeDepot = 5,
  kSpecTypeGroup = 6,
  kSpecTypeJob = 7,
  kSpecTypeLabel = 8,
  kSpecTypeProtect = 9,
  kSpecTypeServer = 10,
  kSpecTypeSpec = 11,
  kSpecTypeSpecW = 12,
  kSpecTypeStream = 13,
  kSpecTypeTriggers = 14,
  kSpecTypeTypeMap = 15,
  kSpecTypeUser = 16,
  kSpecTypeCount = 17,
};

// Null and "Unknown spec type %type%." outside the table.
const SpecType* LookupSpecType(int index, Error* e);
// Exact (case-sensitive) match of the name, in table order.
const SpecType* LookupSpecTypeByName(const StrPtr& name, Error* e);

// Renders a catalogue message for the forms, in the client's language
// (the request handler supplies one; without it forms have no comment).
class DmSpecMsg {
 public:
  virtual ~DmSpecMsg() = default;
  virtual void Format(const ErrorId& id, StrBuf& text, Error* e) = 0;
};

class DmSpecMgr {
 public:
  // type: a SpecTypeIndex. On an error the manager has no Spec and must
  // not be used.
  DmSpecMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int type, Error* e);
  virtual ~DmSpecMgr();
  DmSpecMgr(const DmSpecMgr&) = delete;
  DmSpecMgr& operator=(const DmSpecMgr&) = delete;

  // The operations the driver calls, in their slot order.

  // An empty SpecData of the type, the caller's. force: "-f", output and
  // spec depot archiving (no refusal for lack of ownership); showAll:
  // output with -f, rows forms normally hide appear.
  virtual SpecData* NewData(int force, int showAll, Error* e) = 0;
  // Reads the named object, or fills the defaults of a new one (also for
  // an empty name); sets what IsReadOnly and IsEmpty answer.
  virtual void Load(const StrPtr& name, SpecData* data, Error* e) = 0;
  // After the edited form was parsed into data: checks what may not
  // change, completes defaults, prepares Save.
  virtual void Validate(SpecData* data, Error* e) = 0;
  // Writes the rows and sets the saved or not-changed message; 1 when the
  // form is to be archived in the spec depot and form-commit triggers run.
  virtual int Save(SpecData* data, Error* e) = 0;
  // Before a delete; 0 (with the not-found message) stops it. Base: 1.
  virtual int Exists(const StrPtr& name, Error* e);
  // Sets the deleted message; 1 when the deletion is to be recorded in
  // the spec depot. Base: deletes nothing, 0.
  virtual int Delete(const StrPtr& name, int force, Error* e);
  // Values of the tagged form that the form itself does not carry. Base:
  // none.
  virtual void ExtraTags(StrDict* tags);
  // After Load: the form may be shown but not changed by this user. Base: 0.
  virtual int IsReadOnly();
  // After Load: nothing to show, no form is sent. Base: 0.
  virtual int IsEmpty();
  // The definition in effect, sent as "specdef". Base: that of the Spec.
  virtual const StrPtr& SpecDef();
  // The jobs a save fixed, for the driver to archive and run form-commit
  // triggers on. Base: none.
  virtual JobMgr* TouchedJobs() { return nullptr; }
  // After Validate, for a change form: the change (0 while new) and the
  // jobs its save removes and adds, each name followed by one blank; 0
  // for the other forms. Base: 0.
  virtual int FixedJobs(SpecData* data, int& change, StrBuf& removed, StrBuf& added);
  // The tables a Save writes in more than one lock set, each of which it
  // locks only after those before it in the catalogue: the driver locks
  // them for writing first and commits the save whole (DbAtomic). Base:
  // none, the save's own lock sets commit one by one.
  virtual void WholeSaveTables(std::vector<int>* tables) { (void)tables; }

  const SpecType* Type() const { return type; }
  // The name users see for the type (trigger "formtype", spec depot folder).
  StrRef SpecKind() const;
  // The stored definition or comment of the type differs from the built-in.
  int IsCustomSpec() const;
  // Null when construction failed.
  Spec* GetSpec();
  const StrPtr& Comment() const { return comment; }
  // The spec being handled: the driver sets it before Load; a manager that
  // creates an object sets the object's name. "formname" of the triggers.
  const StrPtr& Name() const { return name; }
  void SetName(const StrPtr& n) { name = n; }
  DmContext* Context() const { return dm; }

 protected:
  // The command's user; empty without a caller.
  const StrPtr& CommandUser() const;

  DmContext* dm;
  DmCaller* caller;
  std::unique_ptr<DmSpecTemplate> spec;
  StrBuf comment;
  StrBuf name;
  const SpecType* type;
};

// The built-in comment of a type rendered through msg; empty without one.
void DmFormatSpecComment(DmSpecMsg* msg, const SpecType& type, StrBuf& out, Error* e);

// Runs save with its tables locked first (each with its mode: 1 to read,
// 2 to write), in catalogue order, so that the lock sets inside it take
// nothing out of that order, and commits all it wrote as one group, or
// none when the journal cannot take it (e then says why, and 0 comes
// back). Inside another group (a command's own), that one commits it;
// without a journal, save just runs.
int DmSaveWhole(DmContext* dm, std::vector<std::pair<int, int>> tables,
                const std::function<int(Error*)>& save, Error* e);

#endif
