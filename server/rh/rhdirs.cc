// "user-dirs": the depot directories directly below each argument that
// hold files, through the directory procedure.

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/proc/dmpdirs.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Older desktop clients expect directories of deleted files listed.
constexpr int kWinguiShowsDeletedBelow = 4;

}  // namespace

void userDirs(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("dirs"), Options::OPT_SOME, MsgServer::UseDirs, e);
  if (e->Test()) return;
  const int clientMapped = opts['C'] != nullptr;
  const int haveOnly = opts['H'] != nullptr;
  int deleted = opts['D'] != nullptr;
  // Levels 1 to 3 act as if -D were given. Zero fails the first test and, like 4 and up, follows
  // the option.
  if (rh->Wingui() > 0 && rh->Wingui() < kWinguiShowsDeletedBelow) deleted = 1;
  // -C takes precedence: a stream given with it is dropped.
  const StrPtr* stream = clientMapped ? nullptr : opts['S'];

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  // DmpDirs works from two mappings of each argument, so both mappers need the same setup and the
  // same list access.
  DmFileMapper dirs, marks;
  dirs.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (!e->Test()) marks.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  const bool tagged = rh->TaggedRows();

  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    RhSetDirPath(dirs, *arg, "/...", &ae);
    // Both paths are built from the same argument with different endings. The second is tried only
    // if the first worked, so ae holds the first failure.
    if (!ae.Test()) RhSetDirPath(marks, *arg, "///...", &ae);
    if (rh->ReportIfError(&ae)) continue;
    // A failure here lands in e and ends the command, while a bad argument above costs only
    // itself.
    DmpDirs found(&dirs, &marks, clientMapped, deleted, haveOnly, stream, e);
    if (e->Test()) return;
    while (const StrBuf* dir = found.Next()) {
      if (rh->Cancelled(0)) return;
      if (tagged) {
        rh->SetVar("dir", *dir);
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        DmpDirs::FormatRow(*dir, &line);
        rh->ReportError(&line);
      }
    }
    // Tagged clients get no message for an argument without directories; they simply see no rows.
    if (tagged) continue;
    Error empty;
    found.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  rh->EndCommand(e);
}
