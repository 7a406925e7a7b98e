// Benchmark helper: running a peer program without a shell, as the
// benchmarks of the librarian measure us beside it.

#ifndef QX_BENCH_SERVER_LBR_BENCHRUN_H
#define QX_BENCH_SERVER_LBR_BENCHRUN_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Runs a program without a shell, standard output to a file when given;
// the child's peak resident size in kB, or -1 when it failed.
inline long Run(const std::vector<std::string>& argv, const char* out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (out) {
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      close(fd);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status))
    return -1;
  return ru.ru_maxrss;
}

#endif
