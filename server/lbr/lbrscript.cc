#include "server/lbr/lbrscript.h"

#include <cstdio>
#include <cstring>

#include "support/debug.h"
#include "support/msglbr.h"
#include "support/runcommand.h"
#include "support/strdict.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// How much of a "modtime" program's output holds its number.
constexpr int kModTimeText = 1023;

}  // namespace

LbrScript::LbrScript(const StrPtr& f, const StrPtr& rev)
    : vars(new StrBufDict), child(new RunCommandIo), state(kRunning), timeLimit(0) {
  file.Set(f);
  lbrRev.Set(rev);
  vars->SetVar("file", file);
  vars->SetVar("rev", lbrRev);
}

LbrScript::~LbrScript() {
  Error ignored;
  child->Finish(&ignored);
  delete child;
  delete vars;
}

void LbrScript::SetTrigger(const StrPtr& name, const StrPtr& cmd, StrDict* given) {
  triggerName.Set(name);
  command.Set(cmd);
  StrRef var, val;
  for (int i = 0; given && given->GetVar(i, var, val); ++i) vars->ReplaceVar(var, val);
}

void LbrScript::SetTimeLimit(int seconds) {
  timeLimit = seconds;
  child->SetLimits(0, seconds);
}

void LbrScript::Fail(const char* op, const StrPtr& result, Error* e) {
  e->Set(MsgLbr::TriggerFailed) << triggerName << op << result;
}

void LbrScript::RunOp(const char* op, Error* e) {
  // The program of an earlier operation is done with.
  Error ignored;
  child->Finish(&ignored);
  writeError.Clear();
  state = kRunning;

  vars->ReplaceVar(StrRef("op"), StrRef(op));
  expanded.Clear();
  StrOps::Expand(expanded, command, *vars);
  // Told from the command line as written: no value put into it can turn
  // a program into "pass" or "fail".
  if (!strncmp(command.Text(), "pass", 4)) {
    state = kPass;
    return;
  }
  if (!strncmp(command.Text(), "fail", 4)) {
    state = kFail;
    Fail(op, expanded, e);
    return;
  }
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("Running %s\n", expanded.Text());
  RunArgv args;
  RunExpandArgs(args, command, *vars, nullptr);
  child->Start(args, e);
}

void LbrScript::Check(const char* op, bool ended, Error* e) {
  StrBuf* text = child->ReadError(e);
  if (e->Test()) return;
  if (text) {
    Fail(op, text->Length() ? StrRef(*text) : StrRef(RunCommandIo::NoErrorMessage), e);
    return;
  }
  if (!ended) return;
  // A program that printed more than the read-ahead has not been waited
  // for yet; the start of what it printed is its failure text.
  char head[RunCommandIo::MaxErrorText];
  int n = child->Read(StrRef(head, sizeof head), e);
  int status = child->Finish(e);
  if (!e->Test() && status != 0)
    Fail(op, n > 0 ? StrRef(head, n) : StrRef(RunCommandIo::NoErrorMessage), e);
}

void LbrScript::Open(int mode, Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1)
    qxdebug.printf("LbrFile Open: %s %s\n", file.Text(), lbrRev.Text());
  RunOp(mode == LbrWrite ? "write" : "read", e);
  if (mode != LbrWrite && !e->Test() && state != kPass) Check("read", false, e);
}

int LbrScript::Read(char* buf, int len, Error* e) {
  if (state == kPass) {
    state = kPassGiven;
    if (expanded.Length() + 1 > len) return 0;
    memcpy(buf, expanded.Text(), static_cast<size_t>(expanded.Length()));
    buf[expanded.Length()] = '\n';
    return expanded.Length() + 1;
  }
  if (state != kRunning) return 0;
  int n = child->Read(StrRef(buf, len), e);
  if (n != 0) return n;
  // The whole output is only the revision when the program succeeded.
  int status = child->Finish(e);
  if (e->Test()) return -1;
  if (status != 0) {
    Fail("read", StrRef(RunCommandIo::NoErrorMessage), e);
    return -1;
  }
  return 0;
}

void LbrScript::Write(const char* buf, int len, Error*) {
  if (state != kRunning || writeError.Test() || len <= 0) return;
  child->Write(StrRef(buf, len), &writeError);
}

void LbrScript::Checkin(Error* e) {
  if (state == kPass) return;
  // A refused write is never a stored revision.
  if (state == kFail) {
    Fail("write", expanded, e);
    return;
  }
  Check("write", true, e);
  if (!e->Test() && writeError.Test()) *e = writeError;
}

void LbrScript::Delete(Error* e) {
  RunOp("delete", e);
  if (!e->Test() && state != kPass) Check("delete", true, e);
}

long long LbrScript::ModTime(Error* e) {
  RunOp("modtime", e);
  if (e->Test() || state == kPass) return 0;
  Check("modtime", false, e);
  if (e->Test()) return 0;
  char text[kModTimeText + 1];
  int got = 0;
  int n;
  while (got < kModTimeText && (n = child->Read(StrRef(text + got, kModTimeText - got), e)) > 0)
    got += n;
  text[got] = 0;
  int status = child->Finish(e);
  if (e->Test()) return 0;
  if (status != 0) {
    Fail("modtime", got ? StrRef(text, got) : StrRef(RunCommandIo::NoErrorMessage), e);
    return 0;
  }
  return StrPtr::Atoi64(text);
}

void LbrScript::ModTime(long long t) {
  if (!strncmp(command.Text(), "pass", 4) || !strncmp(command.Text(), "fail", 4)) return;
  char num[24];
  snprintf(num, sizeof num, "%lld", t);
  vars->ReplaceVar("time", num);
  vars->ReplaceVar("op", "modtime");
  // Its own runner: the stamp may come while a write's program still
  // takes the content.
  RunArgv args;
  RunExpandArgs(args, command, *vars, nullptr);
  RunCommandIo stamp;
  stamp.SetLimits(0, timeLimit);
  Error ignored;
  stamp.Start(args, &ignored);
  stamp.Finish(&ignored);
  // Only this run stamps a time.
  vars->RemoveVar("time");
}
