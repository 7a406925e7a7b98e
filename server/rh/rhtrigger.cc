#include "server/rh/rhtrigger.h"

#include <ctype.h>
#include <string.h>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipetriggers.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbrscript.h"
#include "server/rh/rh.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgserver.h"
#include "support/runcommand.h"
#include "support/strops.h"

namespace {

// The client level from which a passing trigger's output is shown.
constexpr int kShowOutputAbove = 61;

const DmrTrigger& Row(const DbArray& rows, int i) {
  return *reinterpret_cast<const DmrTrigger*>(rows.Get(i));
}

// When text is word alone or word and one white-space character, the rest
// after that character goes to rest.
bool IsWord(const StrPtr& text, const char* word, StrRef& rest) {
  int n = static_cast<int>(strlen(word));
  if (text.Length() < n || memcmp(text.Text(), word, static_cast<size_t>(n))) return false;
  if (text.Length() == n) {
    rest.Set("", 0);
    return true;
  }
  if (!isspace(static_cast<unsigned char>(text.Text()[n]))) return false;
  rest.Set(text.Text() + n + 1, text.Length() - n - 1);
  return true;
}

void Log(Rh* rh, int action, const StrPtr& text) {
  RhTriggerLoggable ev(rh, action, text.Text(), text.Length());
  rh->GetServer()->LogEvent(ev);
}

}  // namespace

RhTrigger::RhTrigger(Rh* rh)
    : rh(rh), rows(new DbArray(DmtTableList()[kDmtTabTrigger].schema)) {
  SetBaseVars();
}

RhTrigger::RhTrigger(Rh* rh, const StrPtr& name, Error* e) : RhTrigger(rh) {
  DbArray* all = rh->GetCommandEnv()->Triggers(e);
  for (int i = 0; all && i < all->Count() && !e->Test(); ++i) {
    const DmrTrigger& r = Row(*all, i);
    if (r.TRmapflag == MapFlagMap && !r.TRdfile.SCompare(name)) rows->Put(all->Get(i), e);
  }
  if (e->Test()) rows->Clear();
}

RhTrigger::~RhTrigger() { delete rows; }

void RhTrigger::VSetVar(const StrPtr& var, const StrPtr& val) {
  StrBufDict::VRemoveVar(var);
  StrBufDict::VSetVar(var, val);
}

void RhTrigger::SetBaseVars() {
  SetVar("quote", "\"");
  if (DmCaller* caller = rh->GetCaller()) {
    SetVar("user", caller->User().USuser);
    SetVar("client", caller->Client().DOname);
  }
  // Each address as the connection gives it; empty when it has none.
  auto address = [&](const char* var, StrPtr* value) { SetVar(var, value ? value->Text() : ""); };
  address("clientip", rh->GetPeerAddress(0));
  SetVar("clientprog", rh->ProgramName());
  SetVar("clientversion", rh->ProgramVersion());
  address("serverip", rh->GetAddress(0));
  address("serverhost", rh->GetAddress(1));
  address("serverport", rh->GetAddress(2));
  SetVar("serverroot", rh->GetServer()->Root());
}

void RhTrigger::LoadForPath(const StrPtr& path, Error* e) {
  rows->Clear();
  DbArray* all = rh->GetCommandEnv()->Triggers(e);
  for (int i = 0; all && i < all->Count() && !e->Test(); ++i) {
    const DmrTrigger& r = Row(*all, i);
    // Each line on its own: an exclusion line maps nothing by itself.
    MapTable line;
    line.Insert(r.TRdfile, StrRef(""), static_cast<MapFlag>(r.TRmapflag));
    if (line.Check(LHS, path)) rows->Put(all->Get(i), e);
  }
  if (e->Test()) rows->Clear();
}

void RhTrigger::LoadForChange(DmFileMapper* fm, int change, Error* e) {
  rows->Clear();
  DbArray* got = fm->MatchTriggers(change, e);
  if (got && !e->Test()) rows->Transfer(*got);
  delete got;
  if (e->Test()) rows->Clear();
}

void RhTrigger::LoadForFileArgs(const StrPtr* args, int count, int access, int change,
                                Error* e) {
  rows->Clear();
  // By table key: each trigger once, and in the order the table gives.
  DbRecord keys;
  keys.SetOrder(*rows, "TRseq");
  for (int i = 0; i < count; ++i) {
    DmFileMapper fm;
    fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), access, e);
    if (!e->Test()) fm.SetArg(&args[i], kDmArgNoRev, e);
    DbArray* got = e->Test() ? nullptr : fm.MatchTriggers(change, e);
    if (got && !e->Test()) rows->Merge(got, keys, e);
    delete got;
    if (e->Test()) return;
  }
}

void RhTrigger::LoadForFiles(DbArray& integs, Error* e) {
  rows->Clear();
  DbArray* got = DmPipeTriggersForFiles(integs, rh->GetDm(), e);
  if (got && !e->Test()) rows->Transfer(*got);
  delete got;
  if (e->Test()) rows->Clear();
}

const DmrTrigger* RhTrigger::Find(int type) const {
  for (int i = 0; i < rows->Count(); ++i)
    if (Row(*rows, i).TRtrigger == type) return &Row(*rows, i);
  return nullptr;
}

int RhTrigger::Count() const { return rows->Count(); }

void RhTrigger::Run(int type, Error* e) {
  if (e->Test()) return;
  RunCommandIo io;
  io.SetLimits(MaxOutput, rh->GetServer()->TriggerTimeout());
  for (int i = 0; i < rows->Count(); ++i) {
    const DmrTrigger& row = Row(*rows, i);
    if (row.TRtrigger == type && !RunOne(row, io, e)) return;
  }
}

int RhTrigger::RunOne(const DmrTrigger& row, RunCommandIo& io, Error* e) {
  const StrPtr& action = row.TRaction;
  if (strstr(action.Text(), "%clienthost%") && !GetVar("clienthost")) {
    StrPtr* host = rh->GetPeerAddress(1);
    SetVar("clienthost", host ? host->Text() : "");
  }

  StrBuf line;
  StrOps::Expand(line, action, *this);
  Log(rh, kTriggerLogStart, line);

  // "pass" and "fail" are told from the command line as written, so no
  // value put into it can turn a program into either.
  StrBuf out;
  StrRef rest;
  int passed;
  if (IsWord(action, "pass", rest)) {
    StrOps::Expand(out, rest, *this);
    passed = 1;
  } else if (IsWord(action, "fail", rest)) {
    StrOps::Expand(out, rest, *this);
    passed = 0;
  } else {
    RunArgv args;
    RunExpandArgs(args, action, *this, "jobs");
    // A program that could not be run (or ran past its bound) fails as a
    // trigger, in its words: not as a fault of the server's own files,
    // which a submit would take for a change left waiting.
    Error ran;
    int status = io.Run(args, input, out, &ran);
    passed = status == 0 && !ran.Test();
    if (ran.Test()) {
      StrBuf why;
      ran.Fmt(why);
      if (out.Length() && out.Text()[out.Length() - 1] != '\n') out << "\n";
      out << why;
    }
    if (!passed && !out.Length()) out.Set(RunCommandIo::NoErrorMessage);
  }

  if (passed) {
    Log(rh, kTriggerLogPass, out);
    if (out.Length() && rh->ApiLevel() > kShowOutputAbove) {
      Error shown;
      shown.Set(MsgServer::TriggerOutput) << out;
      rh->ReportError(&shown);
    }
    return 1;
  }
  e->Set(MsgServer::TriggerFailed) << row.TRname << out;
  Log(rh, kTriggerLogFail, out);
  return 0;
}

void Rh::SetArchiveTrigger(Lbr* archive, const StrPtr& archiveFile, int type, Error* e) {
  if ((type & 0xF) != LbrKindScript || archive->lbrType != LbrKindScript) return;
  RhTrigger t(this);
  t.LoadForPath(archiveFile, e);
  if (e->Test()) return;
  const DmrTrigger* row = t.Find(kTriggerArchive);
  if (!row) {
    e->Set(MsgServer::LbrNoTrigger) << archiveFile;
    return;
  }
  archive->SetTrigger(row->TRname, row->TRaction, &t);
  static_cast<LbrScript*>(archive)->SetTimeLimit(serverState->TriggerTimeout());
}
