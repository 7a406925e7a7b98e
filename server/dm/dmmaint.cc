#include "server/dm/dmmaint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/db/dbckpfile.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfixup.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/iofault.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/runcommand.h"
#include "support/strdict.h"
#include "support/tunable.h"

namespace {

// Header types the modes write into the journal.
enum {
  kHeaderCheckpointEnd = 3,
  kHeaderUnicode = 9,
  kHeaderFixup = 10,
  kHeaderRestore = 11,
};

// Server event types of the maintenance modes.
constexpr int kEventJournalMode = 1;
constexpr int kEventDatabaseMode = 2;

constexpr int kDefaultBatch = 5000;

const char kJournalCounter[] = "journal";
const char kUnicodeCounter[] = "unicode";
const char kUpgradeCounter[] = "upgrade";
const char kLastCheckpointCounter[] = "lastCheckpointAction";

int Flag(Options& opts, char c) { return opts[c] != nullptr; }

int Number(Options& opts, char c, int fallback) {
  StrPtr* v = opts[c];
  return v ? v->Atoi() : fallback;
}

void Say(int quiet, const char* fmt, const char* arg) {
  if (quiet) return;
  std::printf(fmt, arg);
  std::fflush(stdout);
}

void LogEvent(DmServer* server, int type, char letter, const StrPtr& option) {
  if (!server) return;
  StrBuf text;
  text << StrRef(&letter, 1) << option;
  DmEventLoggable event(type, text);
  server->LogEvent(event);
}

void WriteHeader(DmContext* dm, int type, int i1, const StrPtr& s1, Error* e) {
  DbJournalHeader h;
  h.type = type;
  h.i1 = i1;
  h.s1 = s1;
  dm->Journal()->PutHeader(&h, e);
}

void Restore(DmContext* dm, Options& opts, char second, int argc, const char* const* argv,
             Error* e) {
  if (!argc) {
    e->Set(MsgServer::NoCkptName);
    return;
  }
  int quiet = Flag(opts, 'q');
  int skipped = 0;
  // A damaged or cut checkpoint is refused before anything is restored.
  if (!Flag(opts, 'F') && !DbCheckRestoreFiles(argc, argv, Flag(opts, 'z'), e)) return;
  for (int i = 0; i < argc && !e->Test(); ++i) {
    int batch = Number(opts, 'b', kDefaultBatch);
    DbJournalFile f(StrRef(argv[i]), Flag(opts, 'z') ? FileGzip : FileText);
    int flags = DbReplayLockAll;
    if (second == 'c') {
      f.SetLineMode(1);
      flags = DbReplayXact;
    }
    if (Flag(opts, 'f')) flags |= DbReplayForce;
    Say(quiet, "Recovering from %s...\n", argv[i]);
    f.Open(OpenRead, e);
    if (e->Test()) break;
    if (Flag(opts, 's') && dm->Journal()) {
      WriteHeader(dm, kHeaderRestore, flags, StrRef(argv[i]), e);
      if (e->Test()) break;
    }
    dm->Tables()->SetRestoredTime(0);
    dm->Tables()->Replay(&f, flags, batch, nullptr, e);
    if (!e->Test() && dm->Tables()->RestoredTime()) SetLastCheckpointAction(dm, "restored", e);
    if (e->IsWarning()) {
      AssertLog.Report(e);
      e->Clear();
      ++skipped;
    }
    Error ce;
    f.Close(&ce);
  }
  if (skipped && !e->Test()) e->Set(MsgServer::SkippedJnls) << skipped;
}

// When the number could not be given back either (the journal is full).
const ErrorId kNumberKept = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "No checkpoint was made and the journal was not rotated; the journal counter stays at "
    "%counter%, and the next checkpoint takes the number after it."};

// Info: the failure came after the rotation, which stands.
const ErrorId kRotatedAnyway = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "The journal was rotated, but what follows the rotation failed (%reason%): the new journal "
    "may lack its first records, which a restore does without."};

// What failed after the rotation, told beside the checkpoint that stands.
void RotatedAnyway(Error* e) {
  StrBuf reason;
  DbTables::FmtReason(*e, &reason);
  e->Clear();
  e->Set(kRotatedAnyway) << reason;
}

// A checkpoint that failed before its journal was rotated leaves nothing
// done: its number is given back (the next one takes it) and its file, if
// it was made, is removed (also when the number cannot be given back). Without a rotation the journal still holds
// every change since the last checkpoint. True when the rotation was made.
bool GiveBackNumber(DmContext* dm, const StrPtr& prefix, int n, const DbCheckpointOptions& o,
                    int keepCounter, Error* e) {
  DbCheckpointNames names;
  DbCheckpointFileNames(prefix, n, o.gzJournal, o.gzCheckpoint, &names);
  struct stat st;
  if (stat(names.journal.Text(), &st) == 0) return true;
  Error undo;
  StrRef name(kJournalCounter);
  // A counter the table could not take is still the journal's: kept.
  if (dm->Tables()->WriteBackFailed()) undo.Set(kNumberKept) << n;
  if (!undo.Test() && !keepCounter && dm->GetCounterInt(name, 0, &undo) == n && !undo.Test()) {
    dm->SetCounterInt(name, n - 1, 1, 0, &undo);
    if (!undo.Test()) dm->Flush(&undo);
  }
  // The file is never a checkpoint to restore from, whatever the counter.
  if (o.checkpoint) {
    IoUnlink(names.checkpoint.Text());
    IoUnlink(names.digest.Text());
  }
  if (undo.Test()) {
    if (!keepCounter) e->Set(kNumberKept) << n;
    return false;
  }
  DbTables::NothingDone(e);
  return false;
}

void Checkpoint(DmContext* dm, DmServer* server, DbQuery& q, Options& opts, char c,
                const StrPtr* journal, const StrPtr& root, int argc, const char* const* argv,
                Error* e, int keepCounter, int prefixFromClient) {
  StrBuf prefix;
  if (argc) prefix = argv[0];
  else if (server) prefix = server->JournalPrefix();
  StrBuf configured;
  if (server) configured = server->JournalPrefix();
  if (argc && prefixFromClient && !DbCheckJournalPrefix(prefix, root, configured, e)) return;

  if (!q.LockAllTables(1, e)) return;
  StrRef name(kJournalCounter);
  int n = keepCounter ? dm->GetCounterInt(name, 0, e) : dm->NextCounter(name, 0, e);
  if (e->Test()) return;

  DbCheckpointOptions o;
  o.gzJournal = Flag(opts, 'z');
  o.gzCheckpoint = Flag(opts, 'z') || Flag(opts, 'Z');
  o.quiet = Flag(opts, 'q');
  o.checkpoint = c == 'c';
  o.headerFlags = JournalHeaderFlags(dm, e);
  if (e->Test()) return;
  StrBuf journalPath;
  if (journal) journalPath = *journal;
  DbCheckpointFiles(dm->Tables(), root, journalPath, prefix, n, o, e);
  if (e->Test()) {
    if (GiveBackNumber(dm, prefix, n, o, keepCounter || !dm->Journal(), e)) RotatedAnyway(e);
    return;
  }
  if (dm->Journal()) {
    dm->JournalCounter(name, e);
    if (!e->Test()) dm->Flush(e);
    if (!e->Test() && server) server->RotateLogs(nullptr, e);
    if (e->Test()) {
      RotatedAnyway(e);
      return;
    }
  }
  if (c == 'c' && !keepCounter) SetLastCheckpointAction(dm, "completed", e);
}

}  // namespace

int JournalHeaderFlags(DmContext* dm, Error* e) {
  int unicode = dm->GetCounterInt(StrRef(kUnicodeCounter), 0, e);
  return DbJournalHeaderFlags(unicode);
}

void WriteDigestFile(MD5& digest, const StrPtr& name, int quiet) {
  DbWriteDigestFile(digest, name, quiet);
}

void SetLastCheckpointAction(DmContext* dm, const char* action, Error* e) {
  bool restored = !std::strcmp(action, "restored");
  long long t = restored ? dm->Tables()->RestoredTime() : DateTime::Now();
  DateTime when(t);
  char date[DateTimeBufSize], zone[DateTimeBufSize];
  when.Fmt(date);
  when.FmtTz(zone);
  StrBuf value;
  value << static_cast<int>(t) << " (" << date << " " << zone << ") checkpoint " << action;
  dm->SetCounter(StrRef(kLastCheckpointCounter), value, 1, 0, e);
}

void ReportNewDatabase(DmContext* dm, const StrPtr& root, ErrorLog* log, Error* e) {
  int level = dm->GetCounterInt(StrRef(kUpgradeCounter), 0, e);
  if (level || e->Test()) return;
  Error notice;
  notice.Set(MsgServer::CreatingDb) << root;
  StrBuf text;
  notice.Fmt(text, Error::FmtNewline);
  if (log) log->Report(&notice);
  std::fputs(text.Text(), stdout);
  std::fflush(stdout);
}

void LoadMessageFormats(DmContext* dm, DmrMessage& row, StrDict* out, const Error& msgs,
                        Error* e) {
  DbQuery q(dm->Tables());
  DbTable* messages = q.GetDb(kDmtTabMessage, 1);
  if (!q.LockAll(e)) return;
  for (int i = 0; i < msgs.GetErrorCount(); ++i) {
    const ErrorId* id = msgs.GetId(i);
    if (!id) continue;
    row.MSid = id->UniqueCode();
    if (!messages->Get(reinterpret_cast<char*>(&row), e)) {
      if (e->Test()) return;
      continue;
    }
    out->SetVar("lfmt", i, row.MSmsg);
  }
}

void JournalMaintenance(const StrPtr* journal, DmServer* server, const StrPtr& option,
                        Options& opts, const StrPtr& root, int argc, const char* const* argv,
                        Error* e, int keepCounter, int prefixFromClient) {
  DmContext dm(DmtTableList());
  // A damaged table's cure names the journal only where there is one.
  if (journal) dm.Tables()->SetJournalPath(*journal);
  DbQuery q(dm.Tables());
  // A checkpoint or a restore is what a stop of writes asks for.
  dm.Tables()->WriteWhileHalted();
  if (Flag(opts, 'z') && Flag(opts, 'Z')) {
    e->Set(MsgServer::ZFlagsConflict);
    return;
  }
  dm.Tables()->ResetTrack();
  char c = option.Length() ? option.Text()[0] : 0;
  char second = option.Length() > 1 ? option.Text()[1] : 0;
  LogEvent(server, kEventJournalMode, 'j', option);

  switch (c) {
    case 'd':
      dm.Tables()->SetNoCreate();
      break;
    case 'c':
    case 'j':
      dm.OpenJournal(journal, e);
      if (e->Test()) {
        DbTables::NothingDone(e);
        return;
      }
      q.GetDb(kDmtTabCounters, 2);
      [[fallthrough]];
    case 'r':
      if (c == 'r' && Flag(opts, 's') && journal) {
        dm.OpenJournal(journal, e);
        if (e->Test()) return;
      }
      if (!Flag(opts, 'q')) ReportNewDatabase(&dm, root, nullptr, e);
      if (e->Test()) return;
      break;
    default:
      e->Set(MsgServer::BadJnlFlag);
      return;
  }

  const char* mode = "";
  if (c == 'd') {
    mode = "checkpoint dump";
    if (!argc) {
      e->Set(MsgServer::NoDumpName);
      return;
    }
    if (!q.LockAllTables(1, e)) return;
    DbCheckpointOptions o;
    o.gzCheckpoint = Flag(opts, 'z');
    o.quiet = Flag(opts, 'q');
    o.headerFlags = JournalHeaderFlags(&dm, e);
    if (e->Test()) return;
    int level = opts['p'] ? Number(opts, 'p', 0) : -1;
    DbDumpFile(dm.Tables(), StrRef(argv[0]), root, level, second == 's' ? 1 : 0,
               argc >= 2 ? argv[1] : nullptr, o, e);
  } else if (c == 'r') {
    mode = "journal replay";
    Restore(&dm, opts, second, argc, argv, e);
  } else {
    mode = c == 'c' ? "checkpoint" : "journal rotation";
    Checkpoint(&dm, server, q, opts, c, journal, root, argc, argv, e, keepCounter,
               prefixFromClient);
  }
  if (e->Test()) return;

  int level = qxtunable.Get(DT_TRACK);
  if (level > 0 && dm.Tables()->TrackOver(level)) {
    StrBuf report;
    dm.Tables()->TrackReport(level, &report);
    Error track;
    track.Set(MsgServer::TrackCommand) << mode << report;
    AssertLog.Report(&track);
  }
}

namespace {

// The depot type of a path by the depot rows: the last depot whose tree
// holds it.
class DepotTypes {
 public:
  DepotTypes(DmContext* dm, Error* e) {
    DbArray* depots = dm->GetAllDepots(e);
    if (!depots) return;
    for (int i = 0; i < depots->Count(); ++i) {
      const DmrDepot* d = reinterpret_cast<const DmrDepot*>(depots->Get(i));
      StrBuf tree;
      tree << "//" << d->DPname << "/...";
      map.Insert(tree, tree, MapFlagMap);
      types.push_back(d->DPtype);
    }
    delete depots;
  }
  int TypeOf(const StrPtr& path) {
    MapItem* m = map.Check(LHS, path);
    return m ? types[m->slot] : 0;
  }

 private:
  MapTable map;
  std::vector<int> types;
};

void ServerIdMode(DmServer* server, int argc, const char* const* argv, Error* e) {
  if (!server) return;
  if (argc) {
    if (argc != 1 || !*argv[0]) {
      e->Set(MsgServer::ExtraIDUsage);
      return;
    }
    if (server->ServerId().Length()) {
      e->Set(MsgServer::ServerIDAlreadySet) << server->ServerId();
      return;
    }
    server->WriteServerId(StrRef(argv[0]), e);
    if (!e->Test()) e->Set(MsgServer::ServerID) << argv[0];
    return;
  }
  if (!server->ServerId().Length())
    e->Set(MsgServer::NoServerID);
  else
    e->Set(MsgServer::ServerID) << server->ServerId();
}

void Fixup(DmContext* dm, int argc, const char* const* argv, Error* e) {
  if (!argc) {
    e->Set(MsgServer::BadJnlFlag);
    return;
  }
  static const struct {
    const char* number;
    void (*fix)(DbTables*, int, const char* const*, Error*);
  } kFixups[] = {
      {"18362", DmFixAuthTriggers}, {"12904", DmFixClientSlashes}, {"4164", DmFixLazyCopies},
      {"3104", DmFixReverseIntegs}, {"925", DmFixLockRows},
  };
  bool known = !std::strcmp(argv[0], "857");
  for (const auto& f : kFixups) known = known || !std::strcmp(argv[0], f.number);
  if (!known) {
    e->Set(MsgServer::BadJnlFlag);
    return;
  }
  if (dm->Journal()) {
    WriteHeader(dm, kHeaderFixup, 0, StrRef(argv[0]), e);
    if (e->Test()) return;
  }
  if (!std::strcmp(argv[0], "857")) {
    DmFixTinyDump(argc, argv, e);
    return;
  }
  for (const auto& f : kFixups)
    if (!std::strcmp(argv[0], f.number)) f.fix(dm->Tables(), argc, argv, e);
}

// tiny.db, outside the journaled tables, when the server keeps one: its
// lock first completes a write of it left part-done.
void ValidateTiny(Error* e) {
  struct stat st;
  if (stat(DbTinyTable()->name, &st) != 0) return;
  DbTableInfo info[2] = {*DbTinyTable(), {nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  DbTables tiny(info);
  tiny.Validate(nullptr, 0, e);
}

}  // namespace

void DatabaseMaintenance(const StrPtr* journal, const StrPtr& option, DmServer* server,
                         Options&, const StrPtr& root, int argc, const char* const* argv,
                         Error* e) {
  DmContext dm(DmtTableList());
  if (journal) dm.Tables()->SetJournalPath(*journal);
  char c = option.Length() ? option.Text()[0] : 0;
  if (std::strchr("Ufiu", c) && c) {
    dm.OpenJournal(journal, e);
    if (e->Test()) return;
  } else if (!c || !std::strchr("Dorvx", c)) {
    e->Set(MsgServer::BadExtraFlag);
    return;
  }
  ReportNewDatabase(&dm, root, nullptr, e);
  if (e->Test()) return;
  LogEvent(server, kEventDatabaseMode, 'x', option);

  bool unlockCounts = option.Length() > 1 && option.Text()[1] == 'U';
  const char* table = argc ? argv[0] : nullptr;
  switch (c) {
    case 'D':
      ServerIdMode(server, argc, argv, e);
      break;
    case 'U':
      if (!argc) e->Set(MsgServer::BadJnlFlag);
      for (int i = 0; i < argc && !e->Test(); ++i) dm.RunUpgradeStep(StrRef(argv[i]), e);
      break;
    case 'f':
      Fixup(&dm, argc, argv, e);
      break;
    case 'i':
      if (dm.Journal()) {
        WriteHeader(&dm, kHeaderUnicode, 0, StrRef(""), e);
        if (e->Test()) break;
      }
      DmCheckUtf8(dm.Tables(), e);
      if (e->Test()) break;
      dm.SetCounterInt(StrRef(kUnicodeCounter), 1, 1, 0, e);
      if (!e->Test()) {
        std::printf("Server switched to Unicode mode.\n");
        std::fflush(stdout);
      }
      break;
    case 'r':
      if (unlockCounts)
        dm.Tables()->RepairUnlockCounts(table, e);
      else
        dm.Tables()->Validate(table, 1, e);
      break;
    case 'u':
      dm.Upgrade(0, e);
      break;
    case 'v':
      if (unlockCounts)
        dm.Tables()->CheckUnlockCounts(table, e);
      else
        dm.Tables()->Validate(table, 0, e);
      if (!unlockCounts && !e->Test() && (!table || !std::strcmp(table, DbTinyTable()->name)))
        ValidateTiny(e);
      break;
    case 'x': {
      DepotTypes types(&dm, e);
      if (e->Test()) break;
      DmCheckHeader header{JournalHeaderFlags(&dm, e), StrBuf(root)};
      if (e->Test()) break;
      DmDepotTypeOf typeOf = [&types](const StrPtr& p) { return types.TypeOf(p); };
      DmCheckTables(dm.Tables(), typeOf, server ? &header : nullptr, argc, argv, e);
      break;
    }
    case 'o':
      break;
  }
}

int RunLockedCommand(const StrPtr& command, Error* e) {
  DmContext dm(DmtTableList());
  DbQuery q(dm.Tables());
  if (!q.LockAllTables(2, e)) return 0;
  RunArgs args(command);
  RunCommand run;
  return run.Run(args, e);
}
