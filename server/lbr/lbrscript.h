// LbrScript: storage kind 8, revisions kept by an archive trigger program
// instead of a file. Every operation (read, write, delete, modtime) runs the
// trigger's command once, with the operation, the archive file and revision
// and the firing command's variables in its variables; content goes through
// the program's standard input or comes from its standard output. A command
// line beginning "pass" runs nothing and succeeds, one beginning "fail"
// fails. Programs start from argument vectors split before any variable is
// put in, never through a shell. Owns its variables and the runner of the
// current program. One thread.

#ifndef QX_SERVER_LBR_LBRSCRIPT_H
#define QX_SERVER_LBR_LBRSCRIPT_H

#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/strbuf.h"

class RunCommandIo;
class StrBufDict;

class LbrScript : public Lbr {
 public:
  LbrScript(const StrPtr& file, const StrPtr& lbrRev);
  ~LbrScript() override;

  void Open(int mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error*) override {}
  void ModTime(long long t) override;
  void Checkin(Error* e) override;
  long long ModTime(Error* e) override;
  void Delete(Error* e) override;
  // The trigger's name and command line; vars are added to this object's.
  void SetTrigger(const StrPtr& name, const StrPtr& command, StrDict* vars) override;

  // Seconds any wait for a program may last before it is stopped (0, the
  // default, for no limit).
  void SetTimeLimit(int seconds);

 private:
  enum { kRunning = 0, kPass = 1, kFail = 2, kPassGiven = 3 };

  // Starts the program of op, or settles "pass" and "fail".
  void RunOp(const char* op, Error* e);
  // The result check: closes the program's input and reads its output
  // ahead; when it failed, that output is the failure text. With ended, the
  // output is no content and the program must have exited with status 0.
  void Check(const char* op, bool ended, Error* e);
  void Fail(const char* op, const StrPtr& result, Error* e);

  StrBuf triggerName;
  StrBuf command;
  StrBufDict* vars;
  RunCommandIo* child;
  int state;
  int timeLimit;
  // The command line as the last operation expanded it.
  StrBuf expanded;
  // A failed write, reported at checkin, when the program's result is known.
  Error writeError;
};

#endif
