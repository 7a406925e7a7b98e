// StreamMgr: the manager of stream specs. A stream lives in three places:
// its db.stream row (parent, title, type, integration bookkeeping), its
// domain row of type 's' (owner, dates, options, description) and its path
// rows in db.template (Paths, Remapped and Ignored lines, one generation
// per change). The manager loads them into one form, checks an edited form
// (owner, depot, parent and hierarchy, options, paths), writes what changed
// and deletes streams nothing depends on; with -v the form also shows the
// client view the stream generates. StreamSpecData holds the rows; both
// borrow the data-manager object. One manager per command; one thread.

#ifndef QX_SERVER_DM_DMSPECSTREAM_H
#define QX_SERVER_DM_DMSPECSTREAM_H

#include "server/db/dbarray.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class MapTable;

// Domain options of a stream.
enum : unsigned {
  kDmStreamOwnerSubmit = 0x1,
  kDmStreamLocked = 0x2,
  kDmStreamToParent = 0x4,
  kDmStreamFromParent = 0x8,
};

class StreamSpecData : public SpecData {
 public:
  // type: the stream type of a new stream.
  StreamSpecData(DmContext* dm, int force, int withView, int type);

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  int force;     // no owner check: -f, output, archiving
  int withView;  // fill and show the View field
  DmrStream stream;
  DmrDomain domain;
  DbArray paths;  // DmrTemplate rows, Paths, Remapped and Ignored in form order
  DbArray views;  // DmrView rows of the generated client view
  int exists;     // Validate found a stored stream row
  StrBuf defaultTitle;

 private:
  // The next path row of a list's kind, from the start when x is 0; null
  // at the first row of another kind.
  const DmrTemplate* NextPath(int field, int x);
  void AddPath(int type, const StrPtr& view, const StrPtr& depot, Error* e);

  StrBuf words[3];
  int cursor;
};

class StreamMgr : public DmSpecMgr {
 public:
  // accessible: the depot paths the user may access (import paths must lie
  // in it), not owned; parent: -P or null; typeWord: -t or null; withView:
  // -v, honoured only when the form is output. A -t word that is not a
  // stream type leaves its message in e.
  StreamMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, MapTable* accessible,
            const StrPtr* parent, const StrPtr* typeWord, int withView, Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;
  void ExtraTags(StrDict* tags) override;

  int StreamType() const { return streamType; }
  const StrPtr& BaseParent() const { return baseParent; }

 private:
  // A locked stream is changed only by its owner.
  void CheckOwner(const DmrDomain& domain, Error* e);
  // The text after the name's last "/", after the name's format checks.
  void DefaultTitle(const StrPtr& stream, StrBuf& title, Error* e);
  // The stream's depot must be a stream depot.
  void CheckDepot(const StrPtr& stream, Error* e);
  // The first real stream above a virtual parent.
  void FindBaseParent(const StrPtr& parent, Error* e);
  // Refuses a stream that is a parent or has clients.
  void CanDelete(const StrPtr& stream, Error* e);

  int withView;
  int streamType;
  StrBuf baseParent;
  MapTable* accessible;
  StrBuf parentArg;
  int hasParentArg;
};

#endif
