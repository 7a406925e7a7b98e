/*
 * Collects the done resolves into rows once, in the constructor, then hands them out through a
 * cursor and turns each into a message. FormatRow is static and works from the row alone, so it
 * needs no lock or table.
 */
#include "server/dm/proc/dmpresolved.h"

#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpresolve.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

constexpr int kHowMerge = 0;
constexpr int kHowEdit = 12;
constexpr int kHowIgnoredMoved = 18;

}  // namespace

DmpResolved::DmpResolved(DmFileMapper* fm, Error* e) : cursor(0) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  std::unique_ptr<DbPipe> scan(DmPipeResolves(&q, fm));
  // If locking fails, the object stays empty and the error is left in e.
  if (!q.LockAll(e)) return;
  // In depot terms the argument also limits the sources.
  MapTable* limit = fm->ClientSyntax() ? nullptr : fm->LimitMap();
  DmrResolve r;
  while (scan->Fetch(Rec(&r), e)) {
    // A numeric source path can't be matched against the argument, so the base file stands in for
    // it; FormatRow shows the same substitute.
    const StrBuf& from = DmtIsNumericDepotPath(r.RSffile) ? r.RSbfile : r.RSffile;
    if (limit && !limit->Check(LHS, from)) continue;
    // One record can yield several rows: state 0x202 has the done bits of kinds 0 and 4, giving a
    // content row, then a move row.
    for (int k = 0; k < 6; ++k)
      if (r.RSstate & DmResolveDone(k)) rows.push_back({r, k});
  }
  // A scan that fails midway leaves no partial list.
  if (e->Test()) rows.clear();
}

// The pointer stays valid as long as this object, since rows does not change after construction.
const DmResolvedRow* DmpResolved::Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }

void DmpResolved::EmptyResult(const StrPtr* arg, Error* e) const {
  if (rows.empty()) DmtSetEmptyError(e, nullptr, 0, MsgDm::ExRESOLVED, arg, nullptr);
}

void DmpResolved::FormatRow(const DmResolvedRow& row, const StrPtr& localPath, int showBase,
                            int protocolFlag, Error* e) {
  const DmrResolve& r = row.resolve;
  const bool base = showBase && r.RSbfile.Length() && r.RSbrev && r.RShow != kHowIgnoredMoved;
  StrBuf how(DmtFmtIntegHow(r.RShow, protocolFlag));
  StrBuf from, fromRev;
  if (DmtIsNumericDepotPath(r.RSffile)) {
    from = r.RSbfile;
    fromRev = DmtFmtAtEqualsNum(r.RSffile);
  } else {
    from = r.RSffile;
    fromRev = DmtFmtRevRange(&r.RSsfrev, &r.RSefrev);
  }
  StrBuf baseFile, baseRev;
  if (base) {
    baseFile = r.RSbfile;
    baseRev = DmtFmtRev(&r.RSbrev);
  }
  const StrPtr* bf = base ? &baseFile : nullptr;
  switch (row.kind) {
    case kResolveMove:
      e->Set(MsgDm::ResolvedActionMove) << localPath << how << from << bf;
      break;
    case kResolveContent:
      // Only how 0 and 12 name the base here; any other how gets the plain message even with
      // showBase set.
      if (base && (r.RShow == kHowMerge || r.RShow == kHowEdit))
        e->Set(MsgDm::ResolvedDataBase) << localPath << how << from << fromRev << baseFile << baseRev;
      else
        e->Set(MsgDm::ResolvedData) << localPath << how << from << fromRev;
      break;
    default: {
      StrBuf type(DmtFmtResolveType(&row.kind));
      e->Set(MsgDm::ResolvedAction) << localPath << type << from << fromRev << bf << (base ? &baseRev : nullptr);
      break;
    }
  }
}
