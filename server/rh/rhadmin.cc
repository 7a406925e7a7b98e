// "user-admin" (stop, restart, checkpoint, journal, dump, import and the
// statistics subcommands), "dm-Import", and the small admin handlers
// "user-tickets", "dm-AbortCommand", "user-serverid" and
// "user-journaldbchecksums".

#include <stdio.h>

#include <vector>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmmaint.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspecdepot.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhadmin.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rhservice.h"
#include "server/rh/rhspeccmd.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/pid.h"
#include "support/servercommands.h"
#include "support/strdict.h"
#include "support/threader.h"
#include "support/tunable.h"

namespace {

// Runs the server's administrative commands, with userAdmin parsing the subcommand and handing the
// same argument list to one handler. Handlers forward to the master where a replica needs it,
// check permission, shift off the subcommand word, parse their own flags and end the command
// themselves; on error they mostly return with the error set and the command not ended. Import is
// split in two: the first half asks the client for input, and dmImport replays what comes back.
// Dump and import plug the client connection in as a journal's sink and source, so table code
// needs no knowledge of the network.
constexpr int kDefaultImportBatch = 5000;
// The journal header that records one table's checksum.
constexpr int kHeaderTableChecksum = 12;

// A journal whose sink is the client: each block of text goes out as
// "client-OutputText".
class AdminJournal : public DbJournalBuf {
 public:
  explicit AdminJournal(Rh* rh) : rh(rh) {}
  const char* Name() override { return "admin command"; }
  // The cancel check after each block is what lets a long dump stop early: it puts an error in e,
  // which Dump tests before it flushes or ends the command.
  void Write(const StrPtr& text, Error* e) override {
    rh->SetVar("data", text);
    rh->Invoke(QXTag::c_OutputText);
    RhStopIfCancelled(rh, e);
  }
  int Read(StrBuf*, Error*) override { return 0; }
  void Rewind() override {}

 private:
  Rh* rh;
};

// A journal whose source is the client's "data", read in pieces of at
// most dbjournal.wordsize bytes.
class AdminImport : public DbJournalBuf {
 public:
  explicit AdminImport(Rh* rh) : rh(rh), offset(0) {}
  const char* Name() override { return "import"; }
  void Write(const StrPtr&, Error*) override {}
  // Returns 0 at the end of the data or when the client sent none. With 10 bytes of data and a
  // limit of 4, successive calls return 4, 4, 2 and then 0; a limit of zero or less hands over all
  // that remains at once.
  int Read(StrBuf* buf, Error*) override {
    StrPtr* data = rh->GetVar("data");
    if (!data || offset >= data->Length()) return 0;
    int n = data->Length() - offset;
    int max = qxtunable.Get(TUN_DBJOURNAL_WORDSIZE);
    if (max > 0 && n > max) n = max;
    buf->Set(data->Text() + offset, n);
    offset += n;
    return n;
  }
  // Resetting offset alone is not enough: text already buffered and the lexer's position belong to
  // the earlier pass, so they are reset with it and line numbers start again at 1.
  void Rewind() override {
    offset = 0;
    buffer.Clear();
    StartInput();
    line = 1;
    state = LexBetween;
  }

 private:
  Rh* rh;
  int offset;
};

// argv of the arguments that follow the flags, for the maintenance modes.
struct ArgVector {
  // The pointers are borrowed from args, which must outlive this object and not be shifted while
  // it is in use. The closing null is not counted, so callers pass args.Count() and not
  // ptrs.size().
  explicit ArgVector(const RhArgs& args) {
    for (int i = 0; i < args.Count(); ++i) ptrs.push_back(args.Arg(i) ? args.Arg(i)->Text() : "");
    ptrs.push_back(nullptr);
  }
  std::vector<const char*> ptrs;
};

// Null means there is no journal to work on: either the context has none open or the configured
// name is empty.
const StrPtr* JournalOf(Rh* rh) {
  const StrBuf& j = rh->GetServer()->Journal();
  return rh->GetDm()->Journal() && j.Length() ? &j : nullptr;
}

// A replica checkpoints when its journal pull next sees the master rotate:
// the request waits in the state file's companion "CKP".
void ScheduleReplicaCheckpoint(Rh* rh, const RhArgs& args, Error* e) {
  long long now = DateTime::Now();
  DateTime when(now);
  char date[DateTimeBufSize], zone[DateTimeBufSize];
  when.Fmt(date);
  when.FmtTz(zone);
  StrBuf line;
  line << "Checkpoint scheduled at " << now << " (" << date << " " << zone << " ); opts:";
  // Starts at 1 because this runs before args.Shift(), so argument 0 is still the word
  // "checkpoint". For "checkpoint -z" the line ends in "opts: -z".
  for (int i = 1; i < args.Count(); ++i) line << " " << *args.Arg(i);
  line << "\n";
  StrBuf name(rh->GetServer()->StateFile().Length() ? rh->GetServer()->StateFile()
                                                    : StrBuf("state"));
  // With no state file configured the request goes to "stateCKP".
  name << "CKP";
  FileSys* f = FileSys::Create(FileText);
  f->Set(name);
  f->WriteFile(&line, e);
  delete f;
}

void StopOrRestart(Rh* rh, int restart, Error* e) {
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  // The monitor entry and the completion log are settled before the threader is told to act, while
  // this command can still do so in the normal way.
  rh->DropMonitor();
  rh->LogCompleted(e);
  if (Threader* t = Threader::Current()) {
    if (restart) t->Restart();
    else t->Cancel();
  }
  rh->EndCommand(e);
}

void Checkpoint(Rh* rh, RhArgs& args, int rotateOnly, Error* e) {
  // Only a checkpoint is deferred on a replica. A journal rotation falls through to the ordinary
  // path, whose forwarding also asks for write access to the metadata.
  if (!rotateOnly && rh->GetDm()->IsReplica()) {
    if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
    if (!rh->CheckAdminPerm(e)) return;
    ScheduleReplicaCheckpoint(rh, args, e);
    if (e->Test()) return;
    e->Set(MsgServer::AdminReplicaCkp);
    rh->ReportError(e);
    rh->EndCommand(e);
    return;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  Options opts;
  // Drops the subcommand word so that parsing starts at its flags. The replica branch above has to
  // come first, as it expects the word still in place.
  args.Shift();
  if (rotateOnly)
    args.Parse(opts, ServerCommandFlags("admin journal"), Options::OPT_OPT,
               MsgServer::UseAdminJournal, e);
  else
    args.Parse(opts, ServerCommandFlags("admin checkpoint"), Options::OPT_OPT,
               MsgServer::UseAdminCheckpoint, e);
  if (e->Test()) return;
  ArgVector av(args);
  // Its progress is the administrator's, as -jc and -jj print theirs.
  JournalMaintenance(JournalOf(rh), rh->GetServer(), StrRef(rotateOnly ? "j" : "c"), opts,
                     rh->GetServer()->Root(), args.Count(), av.ptrs.data(), e, 0, 1,
                     [rh](const StrPtr& line) { rh->OutputText(line); });
  if (!e->Test()) rh->EndCommand(e);
}

void Dump(Rh* rh, RhArgs& args, Error* e) {
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckStrictAdminPerm(e)) return;
  Options opts;
  args.Shift();
  args.Parse(opts, ServerCommandFlags("admin dump"), Options::OPT_NONE, MsgServer::UseAdmin, e);
  if (e->Test()) return;
  AdminJournal out(rh);
  {
    // The inner block bounds the life of q: the locks are taken before the first table is written,
    // q lasts through the flush, and it is gone before the command ends.
    DbQuery q(rh->GetDm()->Tables());
    if (!q.LockAllTables(1, e)) return;
    rh->GetDm()->Tables()->Checkpoint(&out, 0, e);
    if (!e->Test()) out.Flush(e);
  }
  if (!e->Test()) rh->EndCommand(e);
}

void Import(Rh* rh, RhArgs& args, Error* e) {
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  if (!rh->CheckStrictAdminPerm(e)) return;
  Options opts;
  args.Shift();
  args.Parse(opts, ServerCommandFlags("admin import"), Options::OPT_ANY, MsgServer::UseAdminImport,
             e);
  if (e->Test()) return;
  // These variables are read again by dmImport when the client answers: "lockAll" counts by its
  // presence alone, and "line" carries the batch size.
  if (opts['l']) rh->SetVar("lockAll", "");
  if (StrPtr* b = opts['b']) rh->SetVar("line", *b);
  rh->SetVar("confirm", "dm-Import");
  // The signed name must match the one dmImport checks. The command is not ended here, since
  // dmImport does that once the data has been replayed.
  rh->SetSignedFunc2("dm-Import", 0, nullptr);
  rh->Invoke(QXTag::c_InputData);
}

// Every spec of the type not yet in the spec depot goes there in its
// current form.
void ArchiveSpecs(Rh* rh, const RhSpecDepotType& t, Error* e) {
  // Under -a the caller loops over all types without testing e, so this test turns the remaining
  // calls into no-ops and keeps the first failure.
  if (e->Test()) return;
  const DmrDepot* depot = rh->GetCommandEnv()->SpecDepot();
  if (!depot) {
    e->Set(MsgServer::AdminNoSpecDepot);
    return;
  }
  DmSpecDepotScan scan;
  scan.Start(rh->GetDm(), nullptr, t.table, t.letter, depot, e);
  if (e->Test()) return;
  StrRef job("job");
  bool jobspec = t.type == SpecForm;
  while (!rh->Cancelled(0)) {
    const StrPtr* name = scan.NextName();
    if (!name) break;
    StrBuf key(*name);
    // A fresh msg for each spec keeps notices apart from failures: a failure is copied to e and
    // ends the scan, while a mere notice is reported and the scan goes on.
    Error msg;
    scan.ReportCreated(key, &msg);
    StrBufDict extra;
    if (jobspec) extra.SetVar("altArg", "job");
    SpecCmd cmd(rh, t.type);
    // The typemap and the jobspec are run without a name. The jobspec is instead told which form
    // it describes, through the "job" argument and "altArg".
    cmd.Run(t.type == SpecTypeMap || jobspec ? nullptr : &key, ActionRearchive, 1,
            kDmAccessAdmin, nullptr, jobspec ? &job : nullptr, nullptr,
            jobspec ? &extra : nullptr, 0, &msg);
    if (msg.Test()) {
      *e = msg;
      return;
    }
    if (!msg.IsEmpty()) rh->ReportError(&msg);
  }
}

void UpdateSpecDepot(Rh* rh, RhArgs& args, Error* e) {
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  if (!rh->CheckStrictAdminPerm(e)) return;
  Options opts;
  args.Shift();
  args.Parse(opts, ServerCommandFlags("admin updatespecdepot"), Options::OPT_ANY,
             MsgServer::UseAdminSpecDepot, e);
  if (e->Test()) return;
  // If both flags are given, -a wins and -s is not looked at; with neither, the usage message is
  // the result.
  if (opts['a']) {
    for (const RhSpecDepotType* t = kRhSpecDepotTypes; t->word; ++t) ArchiveSpecs(rh, *t, e);
  } else if (StrPtr* word = opts['s']) {
    const RhSpecDepotType* found = RhFindSpecDepotType(*word);
    if (!found) e->Set(MsgServer::AdminNoSuchSpec) << *word;
    else ArchiveSpecs(rh, *found, e);
  } else {
    e->Set(MsgServer::UseAdminSpecDepot);
  }
  if (e->Test()) return;
  rh->EndCommand(e);
}

}  // namespace

// The null word ends the table and must stay last, as both loops over it stop there. Letters are
// case-sensitive: 's' is stream and 'S' server, 't' is typemap and 'T' triggers. Six types share
// kDmtTabDomain, so the table alone does not identify a type.
const RhSpecDepotType kRhSpecDepotTypes[] = {
    {"client", kDmtTabDomain, 'c', SpecClient},   {"label", kDmtTabDomain, 'l', SpecLabel},
    {"branch", kDmtTabDomain, 'b', SpecBranch},   {"depot", kDmtTabDomain, 'd', SpecDepot},
    {"typemap", kDmtTabDomain, 't', SpecTypeMap}, {"group", kDmtTabGroup, 'g', SpecGroup},
    {"user", kDmtTabUser, 'u', SpecUser},         {"job", kDmtTabJob, 'j', SpecJob},
    {"stream", kDmtTabDomain, 's', SpecStream},   {"server", kDmtTabServer, 'S', SpecServer},
    {"protect", kDmtTabProtect, 'p', SpecProtect}, {"triggers", kDmtTabTrigger, 'T', SpecTriggers},
    {"jobspec", kDmtTabBodtext, 'e', SpecForm},   {nullptr, 0, 0, SpecBranch},
};

const RhSpecDepotType* RhFindSpecDepotType(const StrPtr& word) {
  for (const RhSpecDepotType* t = kRhSpecDepotTypes; t->word; ++t)
    if (word.Same(t->word)) return t;
  return nullptr;
}

// Returns 1 with e set if the command was cancelled, else 0 with e untouched. A receive error is
// preferred over a send error, and the plain cancelled message is used only when neither
// connection error explains the stop.
int RhStopIfCancelled(Rh* rh, Error* e) {
  if (!rh->Cancelled(1)) return 0;
  if (rh->GetRecvError()->Test()) *e = *rh->GetRecvError();
  else if (rh->GetSendError()->Test()) *e = *rh->GetSendError();
  else e->Set(MsgServer::CommandCancelled);
  return 1;
}

// A missing, zero or negative size gives the default, so a null line, "0" and "-5" all yield 5000
// while "200" yields 200.
int AdminImportBatchSize(const StrPtr* line) {
  int n = line ? line->Atoi() : 0;
  return n > 0 ? n : kDefaultImportBatch;
}

void userAdmin(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("admin"), Options::OPT_SOME, MsgServer::UseAdmin, e);
  if (e->Test()) return;
  // OPT_SOME demands at least one argument, which is why Arg(0) can be dereferenced. The reference
  // points into args, which handlers shift, so sub should not be read after one has run.
  const StrPtr& sub = *args.Arg(0);
  if (sub == "stop" || sub == "restart") {
    if (args.Count() > 1) {
      e->Set(MsgServer::UseAdmin);
      return;
    }
    StopOrRestart(rh, sub == "restart", e);
  } else if (sub == "checkpoint" || sub == "journal") {
    Checkpoint(rh, args, sub == "journal", e);
  } else if (sub == "updatespecdepot") {
    UpdateSpecDepot(rh, args, e);
  } else if (sub == "dump") {
    Dump(rh, args, e);
  } else if (sub == "import") {
    Import(rh, args, e);
  } else if (sub == "dbstat") {
    // The statistics handlers get only rh, not the parsed args, so they have to read the arguments
    // for themselves.
    userDbstat(rh, e);
  } else if (sub == "lockstat") {
    userLockstat(rh, e);
  } else if (sub == "logstat") {
    userLogstat(rh, e);
  } else {
    e->Set(MsgServer::UseAdmin);
  }
}

void dmImport(Rh* rh, Error* e) {
  // Import checked the caller's permission before it signed this callback; the signature check
  // carries that decision over, so it must come before any data is replayed.
  rh->CheckSignedFunc2("dm-Import", e);
  if (e->Test()) return;
  AdminImport in(rh);
  int batch = AdminImportBatchSize(rh->GetVar("line"));
  int flags = rh->GetVar("lockAll") ? DbReplayLockAll : 0;
  int count = 0;
  rh->GetDm()->Tables()->Replay(&in, flags, batch, &count, e);
  if (e->Test()) return;
  Error done;
  done.Set(MsgServer::ImportReport) << count;
  rh->ReportError(&done);
  rh->EndCommand(e);
}

void userTickets(Rh* rh, Error* e) {
  rh->SetLanguage();
  e->Set(MsgServer::NoTicketSupport);
  rh->ReportIfError(e);
  rh->EndCommand(e);
}

void dmAbortCommand(Rh* rh, Error* e) {
  rh->SetLanguage();
  e->Set(MsgServer::ClientOpFailed);
  rh->ReportIfError(e);
  rh->EndCommand(e);
}

void userServerid(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("serverid"), Options::OPT_ANY, MsgServer::UseServerid, e);
  if (e->Test()) return;
  // No argument shows the identity and one sets it, which is why the permission asked for below
  // depends on the count.
  if (args.Count() > 1) {
    e->Set(MsgServer::UseServerid);
    return;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  // Setting the identity is for super users alone, never operators.
  if (args.Count() ? !rh->CheckStrictAdminPerm(e) : !rh->CheckPerm(kDmAccessList, e)) return;
  ArgVector av(args);
  Options none;
  DatabaseMaintenance(JournalOf(rh), StrRef("D"), rh->GetServer(), none, rh->GetServer()->Root(),
                      args.Count(), av.ptrs.data(), e);
  rh->ReportError(e);
  rh->EndCommand(e);
}

void userJournaldbchecksums(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("journaldbchecksums"), Options::OPT_ANY,
             MsgServer::UseAdminDBSigs, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  DbJournalFile* journal = rh->GetDm()->Journal();
  // Without a journal there is nowhere to record checksums, and the command ends without output.
  if (journal) {
    DbTables* tables = rh->GetDm()->Tables();
    DbQuery q(tables);
    // -1 selects all tables; otherwise this is the index of the one named by -t.
    int only = -1;
    if (StrPtr* t = opts['t']) only = tables->FindLive(t->Text(), e);
    if (e->Test()) return;
    // All tables are locked before the first checksum, so the recorded values describe one state
    // of the database.
    if (!q.LockAllTables(1, e)) return;
    for (int i = 0; i < tables->Count(); ++i) {
      if (only >= 0 && i != only) continue;
      DbTableInfo* info = tables->Info(i);
      // Tables that are not journaled or are obsolete are skipped even when -t names one.
      if ((info->flags & DbTableNoJournal) || info->levelObsolete) continue;
      DbTable* t = tables->Table(i);
      t->Open(tables->OpenMode(), e);
      if (e->Test()) return;
      DbJournalHeader h;
      h.type = kHeaderTableChecksum;
      // The schema version goes in with the checksum, so that a reader can tell which table layout
      // it was computed over.
      h.i1 = info->schema->Version();
      h.i2 = static_cast<int>(t->Checksum());
      h.s1 = info->name;
      journal->PutHeader(&h, e);
      if (e->Test()) return;
    }
  }
  rh->EndCommand(e);
}
