// "user-duplicate": the revisions of depot files copied onto other depot
// paths, as lazy copies in their source's changes, with their integration
// history; an administrator's command.

#include <memory>

#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpdup.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhrevfix.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

constexpr int kNeedsAll =
    Rh::kNeedReadMeta | Rh::kNeedWriteMeta | Rh::kNeedReadArchive | Rh::kNeedWriteArchive;

}  // namespace

void userDuplicate(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("duplicate"), Options::OPT_TWO, MsgServer::UseDup, e);
  if (e->Test()) return;
  const int preview = opts['n'] != nullptr;
  const int quiet = opts['q'] != nullptr;

  if (rh->ForwardIfReplica(kNeedsAll, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;

  DmFileMapper from, to;
  from.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessAdmin, e);
  if (!e->Test()) to.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessAdmin, e);
  if (e->Test()) return;
  from.SetArg(args.Arg(0), kDmArgExact, e);
  if (!e->Test()) to.SetArg(args.Arg(1), kDmArgNoRev1, e);
  if (e->Test()) return;

  DmpDup dup(&from, &to, quiet, e);
  if (e->Test()) return;
  while (!rh->Cancelled(0)) {
    DmDupRow* row = dup.Next();
    if (!row) break;
    Error re;
    if (!preview && row->state == kDupWrite) {
      dup.Duplicate(*row, &re);
      // Digests of keyword types are of the content as delivered, which
      // names the target file.
      if (!re.Test() && row->state == kDupWrite && (row->target.REtype & kFtKeywordMask)) {
        RhExpandedDigest(rh, row->target, &re);
        if (!re.Test()) rh->GetDm()->PutRev(row->target, 0, &re);
      }
    }
    if (re.Test()) {
      rh->ReportError(&re);
      continue;
    }
    dup.FormatRow(*row, &re);
    rh->ReportError(&re);
  }
  if (!e->Test()) {
    Error empty;
    dup.EmptyResult(args.Arg(0), &empty);
    rh->ReportError(&empty);
  }

  // A preview writes nothing, change roots included.
  while (!preview && !rh->Cancelled(0)) {
    DmDupChange* c = dup.NextChange();
    if (!c) break;
    Error ce;
    dup.ChangeRoot(*c, &from, &ce);
    if (!ce.Test()) rh->GetDm()->SetChangeRoot(c->change, c->root, &ce);
    rh->ReportError(&ce);
  }
  if (!e->Test() && !rh->Cancelled(0)) rh->EndCommand(e);
}
