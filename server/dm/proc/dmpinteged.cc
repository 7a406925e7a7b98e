/*
 * Answers from one pipe over db.integed, narrowed by path maps and gathered into an owned array.
 * The constructor does all the reading: it loads the branch view first, then locks, fills the rows
 * and, if none came out, keeps the pipe's reason. Next, FormatRow and EmptyResult work from what
 * was kept.
 */
#include "server/dm/proc/dmpinteged.h"

#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Rows whose source the caller may not see are passed over as if they were
// not there: the empty answer stays the listing's own.
class VisibleSource : public DbPipeSelector {
 public:
  // The field is looked up in the layout once; Select then reads each record at its offset.
  VisibleSource(const DbRecord* layout, MapTable* access)
      : source(layout->Field("INffile")), access(access) {}
  int Select(const char* record) override {
    const StrBuf* path = source->type->GetStr(const_cast<char*>(record) + source->offset);
    return access->Check(LHS, *path) ? 1 : 0;
  }

 private:
  const DbField* source;
  MapTable* access;
};

}  // namespace

DmpInteged::DmpInteged(DmFileMapper* fm, const StrPtr* branch, int reverse, Error* e)
    : emptyReason(nullptr) {
  DmContext* dm = fm->Context();
  std::unique_ptr<MapTable> view;
  if (branch) {
    DmrDomain row;
    if (!dm->GetDomain('b', *branch, row, 1, e)) return;
    view.reset(dm->GetView(row.DOname, e));
    if (e->Test() || !view) return;
    view->Disambiguate();
    if (reverse) {
      // The stages below take the target from the view's right side, so a reversed view is rebuilt
      // with its sides exchanged.
      std::unique_ptr<MapTable> swapped(new MapTable);
      swapped->Insert(*view, 0, 1);
      view.swap(swapped);
    }
  }
  MapTable* files = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  DbQuery q(dm->Tables(), fm->Caller());
  DbPipe* p = new DbPipeMapScan(new DbPipeDb(&q, kDmtTabInteged), "INtfile", files, LHS);
  if (view) {
    p = new DbPipeMapScan(p, "INtfile", view.get(), RHS);
    p = new DbPipeMapCheck(p, "INtfile", view.get(), RHS);
    p = new DbPipeMapCheck(p, "INffile", view.get(), LHS);
  }
  p = new DbPipeMapCheck(p, "INtfile", files, LHS);
  if (MapTable* access = fm->AccessMap())
    p = new DbPipeSelect(p, new VisibleSource(p->layout, access));
  // Declared after q and view, so the chain is destroyed before the query and the map it was built
  // on.
  std::unique_ptr<DbPipe> pipe(p);
  if (!q.LockAll(e)) return;
  rows.Adopt(pipe->NewArrayKeepAlive(fm->Caller(), e), "DmpInteged");
  // Rows gathered before a failure are dropped, so that a partial list is not taken for the whole
  // answer.
  if (e->Test()) {
    rows.Adopt(nullptr, "DmpInteged");
    return;
  }
  if (!rows.Count()) emptyReason = pipe->EmptyReason(0);
}

void DmpInteged::FormatRow(const DmrInteged& r, int newHowNames, Error* e) {
  StrBuf toRev(DmtFmtRevRange(&r.INstrev, &r.INetrev));
  StrBuf fromRev(DmtFmtRevRange(&r.INsfrev, &r.INefrev));
  e->Set(MsgDm::IntegedData) << r.INtfile << toRev << DmtFmtIntegHow(r.INhow, newHowNames)
                             << r.INffile << fromRev;
}

void DmpInteged::EmptyResult(const StrPtr* arg, Error* e) {
  if (rows.Count()) return;
  // emptyReason is still null if the constructor stopped early; the general message then stands
  // in.
  e->Set(emptyReason ? *emptyReason : MsgDm::ExINTEGRATED) << (arg ? *arg : StrRef());
}
