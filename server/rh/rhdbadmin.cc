// The database administration commands: "user-dbschema" (record layouts),
// "user-dbpack" (table files packed), "user-dbstat" (statistics and file
// sizes) and "user-dbverify" (table files checked). Each walk over tables
// locks one table at a time.

#include <string.h>

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/rh/rh.h"
#include "server/rh/rhadmin.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// Sends one schema as one message, with numbered variables for the fields: field 2 goes out as
// name2, key2, type2, dmtype2 and fmtkind2. The key is taken to be the leading fields, so a key of
// two fields marks 0 and 1 "yes" and the rest "no"; a table without a key object marks all "no".
void SendSchema(Rh* rh, DbTableInfo* info, DbSchema* schema) {
  rh->SetVar("table", info->name);
  StrBuf version;
  version << schema->Version();
  rh->SetVar("version", version);
  int keys = info->key ? info->key->Count() : 0;
  for (int i = 0; i < schema->Count(); ++i) {
    const DbField& f = schema->GetField(i);
    StrBuf n;
    n << i;
    StrBuf name("name"), key("key"), type("type"), dmtype("dmtype"), fmtkind("fmtkind");
    name << n;
    key << n;
    type << n;
    dmtype << n;
    fmtkind << n;
    rh->SetVar(name, StrRef(f.name));
    rh->SetVar(key, StrRef(i < keys ? "yes" : "no"));
    rh->SetVar(type, StrRef(f.type->Name()));
    rh->SetVar(dmtype, StrRef(f.type->DmName()));
    rh->SetVar(fmtkind, StrRef(f.type->FmtKind()));
  }
  rh->Invoke(QXTag::c_FstatInfo);
}

// A report of the table layer as one info message.
void SendReport(Rh* rh, StrBuf& report) {
  // The message gets no trailing line ends: "a\n\n" goes out as "a", and a report of nothing but
  // newlines becomes empty and is not sent.
  while (report.Length() && report.Text()[report.Length() - 1] == '\n')
    report.SetLength(report.Length() - 1);
  report.Terminate();
  if (!report.Length()) return;
  Error msg;
  msg.Set(MsgServer::DbReport) << report;
  rh->ReportError(&msg);
}

// -a or table names, never both nor neither.
bool ExclusiveChoice(Options& opts, const RhArgs& args) {
  // The two tests must differ: -a with no names passes and so do names without -a, while both
  // together or neither fail.
  return (opts['a'] != nullptr) != (args.Count() > 0);
}

// Each table (all of them with -a, else each argument) locked alone in
// mode and its report sent; an error of one table is reported and the
// next follows. pausable: a pause of the command is honoured first.
template <class Work>
void ReportEachTable(Rh* rh, Options& opts, const RhArgs& args, int mode, int pausable,
                     Work work, Error* e) {
  DbTables* tables = rh->GetDm()->Tables();
  int n = opts['a'] ? tables->Count() : args.Count();
  for (int k = 0; k < n && !rh->Cancelled(0); ++k) {
    // k counts arguments or tables, i is the table's index. With -a the two are equal and obsolete
    // tables are skipped; otherwise FindLive turns the name into the index.
    int i = k;
    if (!opts['a']) {
      i = tables->FindLive(args.Arg(k) ? args.Arg(k)->Text() : "", e);
      if (rh->ReportIfError(e)) continue;
    } else if (tables->Info(i)->levelObsolete) {
      continue;
    }
    // The wait comes before the lock, so a paused command does not hold up the table it is about
    // to read. An error from the wait ends the whole walk and stays in e for the caller.
    if (pausable) {
      rh->WaitWhilePaused(e);
      if (e->Test()) return;
    }
    StrBuf report;
    {
      // The query lives in its own block so that it is gone before the report is sent, and a slow
      // client does not prolong the lock. The work of the callers writes to this same e, so its
      // failures reach the check below, as those of LockAll do.
      DbQuery q(tables);
      DbTable* t = q.GetDb(i, mode);
      if (q.LockAll(e)) work(t, report);
    }
    if (rh->ReportIfError(e)) continue;
    SendReport(rh, report);
  }
}

// Debug lines of the table layer go to the client while verifying.
void DebugToClient(void* context, const StrPtr& line) {
  static_cast<Rh*>(context)->OutputText(line);
}

}  // namespace

void userDbschema(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckStrictAdminPerm(e)) return;
  DbTables* tables = rh->GetDm()->Tables();
  if (!args.Count()) {
    for (int i = 0; i < tables->Count(); ++i) {
      DbTableInfo* info = tables->Info(i);
      // Only the listing of all tables leaves these out; the loop over arguments matches on the
      // name alone and shows them when asked.
      if ((info->flags & DbTableNoJournal) || info->levelObsolete) continue;
      SendSchema(rh, info, info->schema);
    }
  }
  for (int a = 0; a < args.Count(); ++a) {
    const char* arg = args.Arg(a) ? args.Arg(a)->Text() : "";
    const char* colon = strchr(arg, ':');
    StrBuf name;
    // An argument is a table name with an optional version: "db.have:2" gives the name "db.have"
    // and version 2, "db.have" alone the current schema. A name or version that is not found sends
    // nothing.
    name.Set(arg, colon ? static_cast<int>(colon - arg) : static_cast<int>(strlen(arg)));
    for (int i = 0; i < tables->Count(); ++i) {
      DbTableInfo* info = tables->Info(i);
      if (strcmp(info->name, name.Text())) continue;
      DbSchema* schema = colon ? info->schema->FindVersion(atoi(colon + 1)) : info->schema;
      if (schema) SendSchema(rh, info, schema);
      break;
    }
  }
  rh->EndCommand(e);
}

// Unlike the other commands here, this one is not offered to ForwardIfReplica: it works on the
// tables of the server that received it.
void userDbpack(Rh* rh, Error* e) {
  rh->SetLanguage();
  if (!rh->CheckStrictAdminPerm(e)) return;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("dbpack"), Options::OPT_ANY, MsgServer::UseDbpack, e);
  if (e->Test()) return;
  if (!ExclusiveChoice(opts, args)) {
    e->Set(MsgServer::UseDbpack);
    return;
  }
  int level = StrPtr::IntOf(opts['l']);
  int pages = StrPtr::IntOf(opts['c']);
  ReportEachTable(rh, opts, args, 2, 0,
                  [&](DbTable* t, StrBuf& report) { t->Reorder(&report, level, pages, e); }, e);
  rh->EndCommand(e);
}

void userDbstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  RhArgs args(rh);
  StrPtr* func = rh->GetVar("func");
  // Under "user-admin" the first argument comes before dbstat's own, so it is dropped before the
  // options are parsed.
  if (func && *func == "user-admin") args.Shift();
  Options opts;
  args.Parse(opts, ServerCommandFlags("dbstat"), Options::OPT_ANY, MsgServer::UseDbstat, e);
  if (e->Test()) return;
  bool sizes = opts['s'] != nullptr;
  // -s stands alone, with no -h, -a or table names; without it exactly one of -a and names is
  // needed. So "-h -a" passes, and "-s" with a table name is a usage error.
  if (sizes ? (opts['h'] || opts['a'] || args.Count()) : !ExclusiveChoice(opts, args)) {
    e->Set(MsgServer::UseDbstat);
    return;
  }
  DbTables* tables = rh->GetDm()->Tables();
  if (sizes) {
    DbQuery q(tables);
    for (int i = 0; i < tables->Count() && !rh->Cancelled(0); ++i) {
      if (tables->Info(i)->levelObsolete) continue;
      long long size = q.TableFileSize(i, e);
      // Sizes are read without LockAll. A failure ends the walk and is handed to EndCommand, and a
      // table of size zero is left out.
      if (e->Test()) break;
      if (!size) continue;
      RhSendFileSize(rh, tables->Info(i)->name, "db", size);
    }
    rh->EndCommand(e);
    return;
  }
  int histogram = opts['h'] ? 1 : 0;
  ReportEachTable(rh, opts, args, 1, 1,
                  [&](DbTable* t, StrBuf& report) { t->PrintStats(&report, histogram, e); }, e);
  // e can still be set here when the wait for a pause failed; errors of single tables were
  // reported inside the walk.
  if (!e->Test()) rh->EndCommand(e);
}

void userDbverify(Rh* rh, Error* e) {
  rh->SetLanguage();
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("dbverify"), Options::OPT_ANY, MsgServer::UseDbverify, e);
  if (e->Test()) return;
  DbTables* tables = rh->GetDm()->Tables();
  const char* only = nullptr;
  if (StrPtr* t = opts['t']) {
    // Called only to refuse an unknown name before any work starts; the index it returns is not
    // needed. Without -t, only stays null.
    tables->FindLive(t->Text(), e);
    if (e->Test()) return;
    only = t->Text();
  }
  Options none;
  // The first parse took the flags and let any arguments through; this one accepts none, so a
  // leftover word is a usage error.
  args.Parse(none, "", Options::OPT_NONE, MsgServer::UseDbverify, e);
  if (e->Test()) return;

  QXDebugConfig* debug = QXDebugConfig::Current();
  // The hook holds rh as its bare context, so it must be removed once the check is done, whether
  // that failed or not; otherwise later debug lines would go to a finished command. -U replaces
  // the validation, it does not add to it.
  if (debug) debug->SetHook(DebugToClient, rh);
  if (opts['U']) tables->CheckUnlockCounts(only, e);
  else tables->Validate(only, 0, e);
  if (debug) debug->SetHook(nullptr, nullptr);
  if (!e->Test()) rh->EndCommand(e);
}
