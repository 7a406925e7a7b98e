// "user-diskspace" and "user-df": free, used and total space of the
// filesystems that hold the server's root, journal, log, temporary files,
// journal prefix and depots.

#include "net/qxtag.h"
#include "server/dm/dmcommandenv.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/diskspace.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strarray.h"

namespace {

// Clients above this level read the tagged rows.
constexpr int kLevelTaggedSpace = 55;

void Report(Rh* rh, const StrPtr& name, const DiskSpace& space) {
  // The limit itself is excluded: a tagged client at level 55 gets the text line, one at 56 the
  // variables.
  if (rh->Tagged() && rh->OutputLevel() > kLevelTaggedSpace) {
    // Tagged sizes go out as plain byte counts for programs to read; the text line passes the same
    // values through SizeText.
    StrBuf used, free, total, pct;
    used << space.usedBytes;
    free << space.freeBytes;
    total << space.totalBytes;
    pct << space.pctUsed;
    rh->SetVar("location", name);
    rh->SetVar("usedBytes", used);
    rh->SetVar("freeBytes", free);
    rh->SetVar("totalBytes", total);
    rh->SetVar("pctUsed", pct);
    rh->SetVar("fsType", space.fsType);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error line;
  line.Set(MsgServer::InfoDiskSpace) << name << space.fsType << SizeText(space.freeBytes)
                                     << SizeText(space.usedBytes) << SizeText(space.totalBytes)
                                     << space.pctUsed;
  rh->ReportError(&line);
}

}  // namespace

void userDf(Rh* rh, Error* e) {
  rh->SetLanguage();
  // Forwarding comes before the permission check, so a forwarded command is not checked here.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("df"), Options::OPT_ANY, MsgServer::UseDiskspace, e);
  if (e->Test()) return;

  DmCommandEnv* env = rh->GetCommandEnv();
  StrArray names;
  // Named filesystems replace the default set; without arguments the environment supplies the
  // names.
  if (args.Count()) {
    for (int i = 0; i < args.Count(); ++i)
      if (args.Arg(i)) names.Put(*args.Arg(i));
  } else {
    env->FilesystemNames(names);
  }
  // Cancellation is tested before each filesystem, and the command still reaches EndCommand.
  for (int i = 0; i < names.Count() && !rh->Cancelled(0); ++i) {
    DiskSpace space;
    Error ignored;
    // A name whose space cannot be read is left out without a message, and the others are still
    // reported.
    if (!env->FilesystemSpace(space, *names.Get(i), &ignored)) continue;
    Report(rh, *names.Get(i), space);
  }
  rh->EndCommand(e);
}
