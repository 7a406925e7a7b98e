#include "client/clientrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/error.h"
#include "support/strarray.h"

namespace {

// Exit status of a child whose program could not be started.
const int kExecFailed = 127;

pid_t Spawn(const std::vector<char*>& argv, int in, int out, int closeFd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (in >= 0) dup2(in, 0);
  if (out >= 0) dup2(out, 1);
  if (closeFd >= 0) close(closeFd);
  if (in >= 0 && in != 0) close(in);
  if (out >= 0 && out != 1) close(out);
  execvp(argv[0], argv.data());
  _exit(kExecFailed);
}

void Wait(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> Argv(StrArray& words) {
  std::vector<char*> argv;
  for (int i = 0; i < words.Count(); i++) argv.push_back(words.Edit(i)->Text());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

void ClientSplitCommand(const char* command, StrArray* words) {
  const char* p = command;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) return;
    StrBuf* w = words->Put();
    char quote = 0;
    for (; *p && (quote || (*p != ' ' && *p != '\t')); p++) {
      if (quote && *p == quote)
        quote = 0;
      else if (!quote && (*p == '\'' || *p == '"'))
        quote = *p;
      else
        w->Extend(*p);
    }
    w->Terminate();
  }
}

void ClientRunCommand(const char* command, const char* const* args, int nargs,
                      const char* pager, Error* e) {
  StrArray words;
  ClientSplitCommand(command, &words);
  if (!words.Count()) return;
  for (int i = 0; i < nargs; i++)
    if (args[i]) words.Put()->Set(args[i]);
  std::vector<char*> argv = Argv(words);

  StrArray pagerWords;
  if (pager) ClientSplitCommand(pager, &pagerWords);
  if (!pagerWords.Count()) {
    pid_t pid = Spawn(argv, -1, -1, -1);
    if (pid < 0)
      e->Sys("fork", command);
    else
      Wait(pid);
    return;
  }

  std::vector<char*> pargv = Argv(pagerWords);
  int fds[2];
  if (pipe(fds) < 0) {
    e->Sys("pipe", command);
    return;
  }
  pid_t cmd = Spawn(argv, -1, fds[1], fds[0]);
  pid_t pg = cmd < 0 ? -1 : Spawn(pargv, fds[0], -1, fds[1]);
  close(fds[0]);
  close(fds[1]);
  if (cmd < 0 || pg < 0) e->Sys("fork", command);
  if (cmd > 0) Wait(cmd);
  if (pg > 0) Wait(pg);
}
