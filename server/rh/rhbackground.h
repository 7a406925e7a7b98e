// BackgroundRh: a request handler without a client, for one "startup.N"
// command line. It runs its one command directly instead of a dispatch
// loop, keeps the variables of the messages it would exchange in a
// private dictionary, and writes whatever would go to a client to the
// server error log with its command line. Owned by the thread object the
// launcher runs it in; one thread.

#ifndef QX_SERVER_RH_RHBACKGROUND_H
#define QX_SERVER_RH_RHBACKGROUND_H

#include "server/rh/rh.h"
#include "support/strarray.h"
#include "support/strdict.h"

class BackgroundRh : public Rh {
 public:
  static const int kMaxWords = 50;

  explicit BackgroundRh(RhService* service);
  ~BackgroundRh() override;

  // Refuses a line without a word.
  void SetCommandLine(const StrPtr& line, Error* e);

  StrPtr* VGetVar(const StrPtr& var) override { return vars.GetVar(var); }
  void VSetVar(const StrPtr& var, const StrPtr& val) override { vars.SetVar(var, val); }
  void VRemoveVar(const StrPtr& var) override { vars.RemoveVar(var); }
  int VGetVarX(int i, StrRef& var, StrRef& val) override { return vars.GetVar(i, var, val); }
  void VClear() override { vars.Clear(); }

  void Invoke(const char* func) override;
  // The words after the command.
  int GetArgc() override { return words > 0 ? words - 1 : 0; }
  const StrPtrArray* GetArgv() override { return &argv; }
  const StrPtr* ServerAddress() override { return nullptr; }
  void LogFailure(Error* e) override;
  void Serve() override;
  bool IsBackground() override { return true; }

  // Fresh variables for the next message: who the command runs as.
  void ResetVars();

 private:
  StrBuf commandLine;
  StrBuf split;
  char* word[kMaxWords];
  int words;
  StrPtrArray argv;
  StrBufDict vars;
};

#endif
