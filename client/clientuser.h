// ClientUser: where everything a server command produces reaches the program
// that runs it (output, tagged records, errors, prompts, edits, diffs,
// merges, progress, the end of the command). The base class is a complete
// terminal client; programs derive and override what they capture. It owns
// nothing: the Client and Enviro it points to are the running client's.
// Used by the thread that runs its command.

#ifndef QX_CLIENT_CLIENTUSER_H
#define QX_CLIENT_CLIENTUSER_H

#include "support/filesys.h"
#include "support/strbuf.h"

class Client;
class ClientMerge;
class ClientProgress;
class ClientResolveA;
class Enviro;
class Error;
class StrDict;

// The result of a resolve; the merge drivers give its values.
enum MergeStatus : int;

// Non-zero: InputData reads lines until one that is a lone ".".
extern int commandChaining;

class ClientUser {
 public:
  ClientUser();
  ClientUser(const ClientUser&) = delete;
  ClientUser& operator=(const ClientUser&) = delete;
  virtual ~ClientUser();

  virtual void InputData(StrBuf* strbuf, Error* e);

  virtual void HandleError(Error* err);
  virtual void Message(Error* err);
  virtual void OutputError(const char* errBuf);
  // Level '1' is indented once ("... "), '2' twice.
  virtual void OutputInfo(char level, const char* data);
  // As OutputInfo, for a text that holds a NUL: written whole to standard
  // output (OutputInfo would end it at the NUL).
  void OutputInfoWhole(char level, const StrPtr& data);
  virtual void OutputBinary(const char* data, int length);
  virtual void OutputText(const char* data, int length);

  virtual void OutputStat(StrDict* varList);

  virtual void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e);
  virtual void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, int noOutput,
                      Error* e);
  virtual void ErrorPause(char* errBuf, Error* e);

  virtual void Edit(FileSys* f1, Error* e);

  virtual void Diff(FileSys* f1, FileSys* f2, int doPage, char* diffFlags,
                    Error* e);
  // fout, when given, receives the output and is never deleted here.
  virtual void Diff(FileSys* f1, FileSys* f2, FileSys* fout, int doPage,
                    char* diffFlags, Error* e);

  virtual void Merge(FileSys* base, FileSys* leg1, FileSys* leg2,
                     FileSys* result, Error* e);

  virtual MergeStatus Resolve(ClientMerge* m, Error* e);
  virtual MergeStatus Resolve(ClientResolveA* r, int preview, Error* e);

  virtual void Help(const char* const* help);

  // Every file object the client's handlers use is made here.
  virtual FileSys* File(FileSysType type);
  // Just before (done 0) and after (done 1) the handlers change a file of
  // the workspace for the server: a transfer put in place, a file removed
  // or moved, a resolve's result put over yours. Nothing here.
  virtual void FileChange(const StrPtr& path, int done);

  virtual ClientProgress* CreateProgress(int type);
  // Non-zero asks the server for progress reports.
  virtual int ProgressIndicator();

  // The server has released the command.
  virtual void Finished();

  virtual void SetOutputCharset(int charset);
  virtual void DisableTmpCleanup();

  // The forms with non-constant text of the older interface; the base and
  // the client's handlers call through these so either override is reached.
  virtual int OutputError(char* errBuf);
  virtual int OutputInfo(char level, char* data);
  virtual int OutputBinary(char* data, int length);
  virtual int OutputText(char* data, int length);
  virtual int Help(char* const* help);

  // Runs the editor of env ($QXEDITOR, $EDITOR) on a text file.
  static void Edit(FileSys* f1, Enviro* env, Error* e);

  // Runs command (split into words, double quotes group) with the non-null
  // arguments, each one word, without a shell; with a pager the output is
  // piped into it. Interrupts are ignored meanwhile; neither the exit status
  // nor a failure to start (told on standard error) reaches e.
  static void RunCmd(const char* command, const char* arg1, const char* arg2,
                     const char* arg3, const char* arg4, const char* arg5,
                     const char* pager, Error* e);

  // Filled by the client before each command is sent.
  Client* client;
  Enviro* enviro;
  int outputCharSet;  // CharSetApi number; 0 for no translation
};

// A terminal user interface that also shows progress: the client then asks
// the server for progress reports. Indicators are owned by their caller.
class ClientUserProgress : public ClientUser {
 public:
  ClientProgress* CreateProgress(int type) override;
  int ProgressIndicator() override;
};

#endif
