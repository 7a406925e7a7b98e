// The log commands: "user-logger" (change notifications read and
// acknowledged), "user-logappend", "user-logparse", "user-logschema",
// "user-logstat", "user-logrotate" and "user-logtail".

#include <stdlib.h>

#include <vector>

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/logreader.h"
#include "server/dm/proc/dmpmonitor.h"
#include "server/rh/rh.h"
#include "server/rh/rhadmin.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhtagged.h"
#include "support/errorlog.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strarray.h"

namespace {

const char kLoggerCounter[] = "logger";
// Past this the sequence starts again once every entry was read.
constexpr int kLoggerWrap = 1073741824;
constexpr int kMaxAppended = 25;
constexpr int kDefaultTailBlock = 8192;

// A consumer marks what it has read: its counter, the table emptied when
// it has read everything, both counters back to 0 once the sequence is
// large and nothing is left. One lock set over both tables, so entries
// written meanwhile are never dropped nor numbered again.
void Acknowledge(DmContext* dm, const StrPtr& mark, int seq, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabCounters, 2);
  DbTable* logger = q.GetDb(kDmtTabLogger, 2);
  if (!q.LockAll(e)) return;
  StrRef last(kLoggerCounter);
  int top = dm->GetCounterInt(last, 0, e);
  if (e->Test()) return;
  dm->SetCounterInt(mark, seq, 0, 0, e);
  if (e->Test()) return;
  if (top == seq) dm->ClearLogger(e);
  if (e->Test() || top <= kLoggerWrap) return;
  DbCursor c(logger);
  DmrLogger row;
  if (c.Scan(Rec(&row), e) || e->Test()) return;
  dm->SetCounterInt(mark, 0, 0, 0, e);
  if (!e->Test()) dm->SetCounterInt(last, 0, 1, 0, e);
}

// Whether the name is a configured log's name or file; its file in file.
bool ConfiguredLog(DmServer* server, const StrPtr& name, StrBuf& file) {
  server->LogFileName(name, file);
  return file.Length() != 0;
}

}  // namespace

void RhSendFileSize(Rh* rh, const char* name, const char* type, long long size) {
  StrBuf bytes;
  bytes << size;
  if (rh->TaggedRows()) {
    rh->SetVar("file", name);
    rh->SetVar("type", type);
    rh->SetVar("fileSize", bytes);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error line;
  line.Set(MsgServer::AdminSizeData) << name << bytes;
  rh->ReportError(&line);
}

long long RhFileSize(const StrPtr& path, Error* e) {
  FileSys* f = FileSys::Create(FileBinary);
  f->Set(path);
  f->Open(OpenRead, e);
  long long size = e->Test() ? 0 : f->GetSize();
  if (!e->Test()) f->Close(e);
  delete f;
  return size;
}

void userLogger(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logger"), Options::OPT_NONE, MsgServer::UseLogger, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  StrPtr* seq = opts['c'];
  StrPtr* mark = opts['t'];
  if (!rh->CheckPerm(seq && mark ? kDmAccessReview : kDmAccessList, e)) return;

  DmContext* dm = rh->GetDm();
  if (seq && mark) {
    Acknowledge(dm, *mark, seq->Atoi(), e);
    if (!e->Test()) rh->EndCommand(e);
    return;
  }
  int first = 1;
  if (seq) first = seq->Atoi();
  else if (mark) first = dm->GetCounterInt(*mark, 0, e) + 1;
  int last = dm->GetCounterInt(StrRef(kLoggerCounter), 0, e);
  if (e->Test()) return;
  DmpLogger entries(dm, first, last, e);
  if (e->Test()) return;
  while (!rh->Cancelled(0)) {
    DmrLogger* row = entries.Next();
    if (!row) {
      rh->EndCommand(e);
      return;
    }
    if (rh->TaggedRows()) {
      StrBuf n;
      n << row->LGseq;
      rh->SetVar("sequence", n);
      rh->SetVar("key", row->LGkey);
      rh->SetVar("attr", row->LGattr);
      rh->Invoke(QXTag::c_FstatInfo);
    } else {
      Error line;
      DmpLogger::FormatRow(*row, &line);
      rh->ReportError(&line);
    }
  }
}

void userLogappend(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logappend"), Options::OPT_SOME, MsgServer::UseLogAppend, e);
  if (e->Test()) return;
  if (!opts['a'] || args.Count() > kMaxAppended) {
    e->Set(MsgServer::UseLogAppend);
    return;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckPerm(kDmAccessList, e)) return;
  std::vector<StrBuf> values(static_cast<size_t>(args.Count()));
  for (int i = 0; i < args.Count(); ++i)
    if (args.Arg(i)) values[static_cast<size_t>(i)] = *args.Arg(i);
  RhUserLoggable event(rh, args.Count(), values.data());
  rh->GetServer()->LogEvent(event);
  rh->EndCommand(e);
}

void userLogparse(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logparse"), Options::OPT_SOME, MsgServer::UseLogParse, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;

  // A client reads only the logs the server writes, never a path it names.
  StrBuf file;
  if (!ConfiguredLog(rh->GetServer(), *args.Arg(0), file)) {
    e->Set(MsgServer::LogNotConfigured) << *args.Arg(0);
    return;
  }
  int max = StrPtr::IntOf(opts['m']);
  RhTagged row(rh);
  if (StrPtr* fields = opts['T']) {
    if (row.SetFields(*fields)) {
      e->Set(MsgServer::LogFieldsEmpty);
      return;
    }
  }
  if (StrPtr* filter = opts['F']) {
    row.SetFilter(*filter, e);
    if (e->Test()) return;
  }
  LogReader reader(file, opts['e'] != nullptr, opts['s'], e);
  if (e->Test()) return;
  int sent = 0;
  while (!rh->Cancelled(0) && (max <= 0 || sent < max)) {
    if (!reader.ReadRow(&row, e)) break;
    int before = row.RowsSent();
    row.OutputRow(QXTag::c_FstatInfo);
    sent += row.RowsSent() - before;
  }
  if (!e->Test()) rh->EndCommand(e);
}

void userLogschema(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logschema"), Options::OPT_ANY, MsgServer::UseLogSchema, e);
  if (e->Test()) return;
  bool all = opts['a'] != nullptr;
  int type = -1;
  if (all == (args.Count() == 1) || args.Count() > 1) {
    e->Set(MsgServer::UseLogSchema);
    return;
  }
  if (!all) {
    const StrPtr& word = *args.Arg(0);
    type = word.IsNumeric() ? word.Atoi() : -1;
    if (type < 0 || type >= kLogTypeCount) {
      e->Set(MsgServer::UseLogSchema);
      return;
    }
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  for (int t = 0; t < kLogTypeCount; ++t) {
    if (!all && t != type) continue;
    const StrArray* names = DmLogFieldNamesOf(t);
    for (int i = 0; names && i < names->Count(); ++i) {
      StrBuf ts, is;
      ts << t;
      is << i;
      rh->SetVar("f_recordType", ts);
      rh->SetVar("f_field", is);
      rh->SetVar("f_name", *names->Get(i));
      rh->Invoke(QXTag::c_FstatInfo);
    }
  }
  rh->EndCommand(e);
}

void userLogstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logstat"), Options::OPT_ANY, MsgServer::UseLogstat, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  DmServer* server = rh->GetServer();
  int any = 0;
  if (StrPtr* which = opts['l']) {
    long long size = server->LogSize(which);
    if (size) {
      RhSendFileSize(rh, which->Text(), "log", size);
      any = 1;
    }
  } else {
    if (rh->GetDm()->Journal() && server->Journal().Length()) {
      Error ignored;
      RhSendFileSize(rh, server->Journal().Text(), "journal", RhFileSize(server->Journal(), &ignored));
      any = 1;
    }
    ErrorLog* logs[] = {server->GetErrorLog(), server->GetAuditLog()};
    const char* types[] = {"errorLog", "auditLog"};
    for (int i = 0; i < 2; ++i) {
      ErrorLog* l = logs[i];
      if (!l || l->GetLogType() != ErrorLog::LogToFile || !l->Name()) continue;
      RhSendFileSize(rh, l->Name(), types[i], l->Size());
      any = 1;
    }
  }
  if (!any) {
    Error none;
    none.Set(MsgServer::AdminNothingLogged);
    rh->ReportError(&none);
  }
  rh->EndCommand(e);
}

void userLogrotate(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logrotate"), Options::OPT_NONE, MsgServer::UseLogRotate, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;
  rh->GetServer()->RotateLogs(opts['l'], e);
  if (!e->Test()) rh->EndCommand(e);
}

void userLogtail(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logtail"), Options::OPT_NONE, MsgServer::UseLogtail, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckAdminPerm(e)) return;

  int block = opts['b'] ? StrPtr::IntOf(opts['b']) : kDefaultTailBlock;
  if (block <= 0) block = kDefaultTailBlock;
  int maxBlocks = StrPtr::IntOf(opts['m']);
  long long start = -1;
  if (StrPtr* s = opts['s']) {
    if (s->IsNumeric()) start = s->Atoi64();
  }

  StrBuf file;
  DmServer* server = rh->GetServer();
  if (StrPtr* which = opts['l']) server->LogFileName(*which, file);
  if (!file.Length()) {
    ErrorLog* log = server->GetErrorLog();
    if (log && log->GetLogType() == ErrorLog::LogToFile && log->Name()) file = log->Name();
  }
  if (!file.Length()) {
    e->Set(MsgServer::LogtailNoLog);
    rh->ReportError(e);
    rh->EndCommand(e);
    return;
  }

  FileSys* f = FileSys::Create(FileAppend);
  f->Set(file);
  f->Open(OpenRead, e);
  if (e->Test()) {
    delete f;
    return;
  }
  long long size = f->GetSize();
  if (start < 0) {
    start = size > block ? size - block : 0;
    maxBlocks = 1;
  }
  long long offset = start;
  f->Seek(offset, e);
  rh->SetVar("file", file);
  int blocks = 0;
  while (!e->Test() && offset < size && !rh->Cancelled(0) && (maxBlocks <= 0 || blocks < maxBlocks)) {
    long long left = size - offset;
    int want = left < block ? static_cast<int>(left) : block;
    StrBuf data;
    char* p = data.Alloc(want);
    int n = f->Read(p, want, e);
    if (e->Test() || n <= 0) break;
    data.SetLength(n);
    data.Terminate();
    offset += n;
    ++blocks;
    rh->SetVar("data", data);
    rh->Invoke(QXTag::c_FstatInfo);
  }
  Error closing;
  f->Close(&closing);
  delete f;
  if (e->Test()) return;
  StrBuf at;
  at << offset;
  rh->SetVar("offset", at);
  rh->Invoke(QXTag::c_FstatInfo);
  rh->EndCommand(e);
}
