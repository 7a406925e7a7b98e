#include "server/rh/rhservice.h"

#include <stdio.h>

#include "server/dm/dmarchivenames.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/rh/rhmonitor.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgserver.h"
#include "support/strbuf.h"
#include "server/db/dbtables.h"

namespace {

// A server with more changes than this counts as busy.
constexpr int kBusyChanges = 1000;

// The archive names the root keeps (fixed when it was made), for every
// command of this server; and how the root's disk folds names, learned at
// each start, told with them.
void TellRootFolding(DmContext& dm, DmServer* settings, int quiet, Error* e) {
  const bool escaped = dm.GetCounterInt(StrRef(kDmArchiveNamesCounter), 0, e) == 1;
  if (e->Test()) return;
  settings->SetEscapesArchiveNames(escaped);
  const unsigned folding = DmProbeFolding(".");
  settings->SetRootFolding(folding);
  if (!folding) return;
  // A replica takes every depot file its master holds and can refuse none:
  // with its master's plain names on such a disk, one twin's revision
  // would be kept and served for the other's. It does not start.
  if (settings->ReplicaFlags() && !escaped) {
    e->Set(MsgServer::ReplicaRootFoldsPlainNames) << settings->Root() << DmFoldingText(folding).c_str();
    return;
  }
  Error note;
  note.Set(escaped ? MsgServer::RootFoldsNames : MsgServer::RootFoldsPlainNames)
      << settings->Root() << DmFoldingText(folding).c_str();
  StrBuf text;
  note.Fmt(text, Error::FmtNewline);
  if (!escaped && !quiet) {
    fputs(text.Text(), stderr);
    fflush(stderr);
  }
  if (settings->Log().Length()) AssertLog.LogWrite(text);
}

}  // namespace

RhService::RhService(DbTableInfo* t, DmServer* s, const RhVersion* v, int quiet, Options* o,
                     Enviro* en, Error* e)
    : tables(t), version(v), opts(o), env(en), settings(s), startTime(0), busy(0),
      restartCount(0) {
  DmContext dm(tables);
  unsigned type = settings->ReplicaFlags();
  if (type) dm.SetReplicaMode(static_cast<int>(type));
  if (type && settings->Monitor()) {
    RhMonitor monitor(dm.Tables());
    monitor.Cleanup(e);
    if (e->Test()) return;
  }

  if (settings->Log().Length()) AssertLog.SetLog(settings->Log().Text());

  // A read-only replica must not create tables its master never made.
  const bool readOnly = type && !(type & DmServer::ReplicaUpdate);
  if (readOnly) dm.Tables()->SetNoCreate();
  else if (settings->Journal().Length()) dm.OpenJournal(&settings->Journal(), e);
  if (e->Test()) return;

  if (quiet < 2 && dm.GetCounterInt(StrRef("upgrade"), 0, e) == 0 && !e->Test()) {
    Error note;
    note.Set(MsgServer::CreatingDb) << settings->Root();
    StrBuf text;
    note.Fmt(text, Error::FmtNewline);
    if (!quiet) {
      fputs(text.Text(), stdout);
      fflush(stdout);
    }
    if (settings->Log().Length()) AssertLog.LogWrite(text);
  }
  if (e->Test()) return;

  busy = dm.GetCounterInt(StrRef("change"), 0, e) > kBusyChanges;
  if (e->Test()) return;
  startTime = DateTime::Now();

  // A new or small database is brought to this server's level here, so a
  // fresh root serves with its default depot; a large one is left to -xu
  // (CheckUpgrade says so). A read-only replica takes its tables from its
  // master and may not change them: one whose tables need an upgrade does
  // not start.
  if (dm.CheckUpgrade(e) && !e->Test()) {
    if (readOnly) e->Set(MsgServer::ReplicaNoUpgrade);
    else dm.Upgrade(1, e);
  }
  if (e->Test()) return;
  TellRootFolding(dm, settings, quiet, e);
  if (e->Test()) return;

  dm.Flush(e);
}

RhService::~RhService() { delete settings; }
