// Running other programs: RunArgs and RunArgv build a command, RunCommand
// starts it (waiting for it, or as a child joined by pipes or a socket pair)
// and RunCommandIo feeds and drains the child's pipes. Programs are always
// started directly from an argument vector, never through a shell, so no
// argument can be read as shell syntax. Each object owns its buffers and
// descriptors; one thread at a time per object.

#ifndef QX_SUPPORT_RUNCOMMAND_H
#define QX_SUPPORT_RUNCOMMAND_H

#include <vector>

#include "support/strarray.h"
#include "support/strbuf.h"

class Error;
class StrDict;

// A command line kept both as display text and as the words to execute.
// AddArg adds one word exactly as given; AddCmd adds a command text whose
// words are split as Argc splits (white space separates, double quotes
// group). The display line wraps words holding a space in single quotes.
class RunArgs {
 public:
  RunArgs() {}
  explicit RunArgs(const StrPtr& cmd) { AddCmd(cmd.Text()); }
  RunArgs(const RunArgs&) = delete;
  RunArgs& operator=(const RunArgs&) = delete;

  void AddArg(const StrPtr& arg);
  void AddArg(const char* arg);
  // Text separated at single spaces into the line; words as Argc splits.
  void AddCmd(const char* cmd);
  // Marks the end of one program of a pipeline: the output of the words
  // before it feeds the input of the words after it.
  void AddPipe();
  void SetArgs(int argc, const char* const* argv);

  // The line's words (StrOps::Words) into vec; they point into this object.
  int Argc(char** vec, int maxVec);

  const StrPtr& Text() const { return line; }
  // The words to execute, pipe marks included (see IsPipe).
  const StrArray& Words() const { return words; }
  bool IsPipe(int i) const;

 private:
  StrBuf line;
  StrBuf scratch;
  StrArray words;
  // Word indexes of the pipe marks, in order.
  std::vector<int> pipes;
};

// An argument vector passed to the program unchanged.
class RunArgv {
 public:
  RunArgv() : args(new StrArray) {}
  ~RunArgv() { delete args; }
  RunArgv(const RunArgv&) = delete;
  RunArgv& operator=(const RunArgv&) = delete;

  void AddArg(const StrPtr& arg) { args->Put(arg); }
  void AddArg(const char* arg) { args->Put(StrRef(arg)); }
  // Splits at every single space; two spaces give an empty argument.
  void AddCmd(const char* cmd);
  void SetArgs(int argc, const char* const* argv);

  // At most maxVec - 1 arguments and a null pointer; returns their count.
  int Argc(char** vec, int maxVec);
  // The arguments joined by spaces, those holding a space in single quotes.
  StrBuf& Text(StrBuf& buf) const;

  const StrArray& Args() const { return *args; }

 private:
  StrArray* args;
};

// Adds the words of a command template to args with its "%name%" variables
// filled in from vars only after the split, so that no value can add, split
// or join arguments. The template splits as RunArgs::AddCmd does (white
// space separates, double quotes group and are removed), "%quote%" counting
// as such a quote; each word is then expanded as StrOps::Expand does, except
// that a word which is exactly "%listVar%" gives one argument per
// blank-separated item of that variable.
void RunExpandArgs(RunArgv& args, const StrPtr& text, StrDict& vars, const char* listVar);

// RunChild flags.
enum {
  RUN_SOCKETPAIR = 0x01,   // one socket pair for input and output
  RUN_CAPTURE = 0x02,      // no effect of its own; RunCommandIo passes it
  RUN_NO_OUTPUT = 0x04,    // only an input pipe; output stays the parent's
  RUN_STDOUT_ONLY = 0x08,  // standard error stays the parent's
  RUN_OWN_GROUP = 0x10,    // the child leads a process group of its own
  // No pipes: the standard streams are /dev/null and the program runs as a
  // grandchild that nobody waits for (Pid stays 0; DetachedPid names it),
  // for a long-running server that must neither block on a full pipe nor
  // be left a zombie.
  RUN_DETACHED = 0x20
};

class RunCommand {
 public:
  // Most words a started command may have.
  static const int MaxArgs = 1024;

  RunCommand() : pid(0), ended(false), endStatus(0) {}
  ~RunCommand() { WaitChild(); }
  RunCommand(const RunCommand&) = delete;
  RunCommand& operator=(const RunCommand&) = delete;

  // Starts the command, waits for it and returns its exit status; a
  // program that cannot be started sets e and returns -1.
  int Run(RunArgs& args, Error* e);
  int Run(RunArgv& args, Error* e);
  // With a display set, starts the command detached and returns 0 at once;
  // otherwise (no window server here) runs nothing and returns 0.
  int RunInWindow(RunArgs& args, Error* e);
  int RunInWindow(RunArgv& args, Error* e);

  // Starts a child joined by pipes: fds[0] reads its output (-1 with
  // RUN_NO_OUTPUT), fds[1] writes its input. A failure sets e and leaves
  // both -1.
  void RunChild(RunArgs& args, int flags, int* fds, Error* e);
  void RunChild(RunArgv& args, int flags, int* fds, Error* e);

  // The child's exit status (0-255, 128 plus the signal number when a signal
  // ended it), 0 with no child, or the negative waitpid result. The child
  // is forgotten in every case.
  int WaitChild();
  // 1 once the child has ended (reaped: WaitChild then gives its status),
  // looking again every 10 ms for at most the milliseconds; 0 while it
  // runs, and with no child.
  int PollChild(unsigned long ms);

  int Pid() const { return pid; }
  // The program RUN_DETACHED last started (no child of this process), 0
  // when it did not start.
  int DetachedPid() const { return detachedPid; }
  // The next program RUN_DETACHED starts gets a copy of fd (which stays
  // the caller's) as its descriptor 3: a socket it is to serve on.
  void HandDescriptor(int fd) { handed = fd; }

 protected:
  // The group a RUN_OWN_GROUP child joins: 0 for one it leads itself; and
  // where the child then writes its pid before it runs its program (-1:
  // nowhere), for what watches that group.
  int joinGroup = 0;
  int tellGroupFd = -1;

 private:
  void DoRunChild(const StrPtr& cmd, char* const* argv, int flags, int* fds, Error* e);
  int GroupOf(int flags) const { return (flags & RUN_OWN_GROUP) ? joinGroup : -1; }

  int pid;
  int detachedPid = 0;
  int handed = -1;
  bool ended;
  int endStatus;
};

// A child whose input is written and whose output (standard error too) is
// read back, with failures collected in an Error.
class RunCommandIo : public RunCommand {
 public:
  RunCommandIo() : rfd(-1), wfd(-1), outputLimit(0), timeLimit(0), ownGroup(false) {}
  ~RunCommandIo();

  // Limits for the children started afterwards. Run and ProcessRunResults
  // keep at most maxOutput bytes of output (0: all of it), reading and
  // dropping the rest so the child is never stuck on a full pipe; a child
  // not done within seconds (0: no limit) is stopped with its process
  // group, which it then leads, and the run fails with that reason. For
  // Read, Write and ReadError the time limit bounds each wait instead.
  void SetLimits(int maxOutput, int seconds);

  // Starts the command, writes input, collects its output and returns its
  // exit status, or -1 when it could not be run.
  int Run(RunArgs& args, const StrPtr& in, StrBuf& out, Error* e);
  int Run(RunArgv& args, const StrPtr& in, StrBuf& out, Error* e);

  // Starts the command, keeping its pipes for Write, Read and ReadError.
  void Start(RunArgs& args, Error* e);
  void Start(RunArgv& args, Error* e);

  // Writes input and collects output of the started child; see Run.
  int ProcessRunResults(const StrPtr& in, StrBuf& out, Error* e);

  // Closes the child's input first; 0 at the end of its output.
  int Read(char* buf, int len, Error* e);
  // Hands out pending output first; fills at most buf's length.
  int Read(const StrPtr& buf, Error* e);
  int Write(const StrPtr& buf, Error* e);

  // Reads up to 4096 bytes of output. Null when the output filled that,
  // a read failed, or the child ended with status 0 (the output stays
  // pending for Read); otherwise the output of a failed child, which is
  // its error text.
  StrBuf* ReadError(Error* e);

  // Closes both pipes and collects the child, waiting no longer than the
  // time limit: its exit status (0 with no child), or -1 with e set when
  // it had to be stopped.
  int Finish(Error* e);

  // How much ReadError collects at most.
  static const int MaxErrorText = 4096;
  // The output Run gives a failing child that printed nothing.
  static constexpr const char* NoErrorMessage = "no error message";

 private:
  void CloseRead();
  void CloseWrite();
  void Begin(const StrPtr& text);
  // Waits for the child's exit until deadline (milliseconds on the
  // monotonic clock, negative for no limit); stops it past that.
  int WaitUntil(long long deadline, Error* e);
  // Kills the child and its group, collects it and reports why.
  void Stop(Error* e);
  // A child in a group of its own (one with a time limit) gets a watchdog
  // first: the leader of the group the child then joins, which, should
  // this process end first, however it ends, ends the whole group at the
  // time limit counted from the child's start (at once when that has
  // passed), unless the child ends first, so a limited child never
  // outlives its limit for want of the process that enforces it. Ended
  // once the child is collected.
  void StartWatchdog();
  void EndWatchdog();

  int rfd;
  int wfd;
  StrBuf pending;
  int outputLimit;
  int timeLimit;
  bool ownGroup;
  int watchdog = 0;
  int watchdogPipe = -1;  // its other end is the watchdog's: EOF once this process ends
  // The started command's display line, for the stop message.
  StrBuf command;
};

#endif
