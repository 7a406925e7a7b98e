// Small pieces the benchmark programs share: scratch files, generated text
// lines, and the peak memory of this process (its resident size, and its
// own memory sampled) or of a peer program run to compare against.

#ifndef QX_BENCH_BENCHUTIL_H
#define QX_BENCH_BENCHUTIL_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A new empty file under /tmp; the caller removes it.
inline std::string TempPath() {
  char tmpl[] = "/tmp/qxbench.XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return tmpl;
}

// Line i of a generated text, its words varied by rng.
inline std::string Line(std::mt19937& rng, const char* tag, int i) {
  return std::string(tag) + " " + std::to_string(i) + " value " + std::to_string(rng() % 100000) +
         " of the benchmark text\n";
}

inline long PeakKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Fields of /proc/PID/status in kilobytes ("RssAnon", "VmHWM"), -1 for
// each one it does not show (a process that has ended); pid 0 is this
// process.
inline void StatusKb(pid_t pid, const std::vector<const char*>& fields, std::vector<long>* kb) {
  kb->assign(fields.size(), -1);
  char path[64];
  if (pid) std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* in = std::fopen(pid ? path : "/proc/self/status", "r");
  if (!in) return;
  char line[256];
  while (std::fgets(line, sizeof line, in))
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t n = std::strlen(fields[i]);
      if (!std::strncmp(line, fields[i], n) && line[n] == ':') (*kb)[i] = std::atol(line + n + 1);
    }
  std::fclose(in);
}

// A field of /proc/self/status in kilobytes ("RssAnon", "VmHWM"), or -1.
inline long StatusKb(const char* field) {
  std::vector<long> kb;
  StatusKb(0, {field}, &kb);
  return kb[0];
}

// The peak of a process's own memory (RssAnon: heap, stacks, private
// pages; not the pages of the files it maps, which are the system's cache
// of them), sampled every few milliseconds from its making to end(); pid 0
// is this process. Of several processes, the highest of any one. Another
// process must be dropped before it is reaped, so that its number is not
// yet another's.
class AnonPeak {
 public:
  explicit AnonPeak(pid_t pid = 0)
      : pids{pid}, sampler([this] {
          while (!done) {
            Sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~AnonPeak() {
    if (sampler.joinable()) end();
  }
  void Add(pid_t pid) {
    std::lock_guard<std::mutex> hold(mu);
    pids.push_back(pid);
  }
  void Drop(pid_t pid) {
    std::lock_guard<std::mutex> hold(mu);
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
  }
  // The peak in kilobytes, or -1 when it cannot be read.
  long end() {
    if (sampler.joinable()) {
      done = true;
      sampler.join();
      Sample();
    }
    return peak;
  }
  // The highest VmHWM seen, -1 when none was.
  long residentKb() const { return resident; }

 private:
  void Sample() {
    std::lock_guard<std::mutex> hold(mu);
    std::vector<long> kb;
    for (pid_t pid : pids) {
      StatusKb(pid, {"RssAnon", "VmHWM"}, &kb);
      peak = std::max(peak.load(), kb[0]);
      resident = std::max(resident.load(), kb[1]);
    }
  }

  std::mutex mu;
  std::vector<pid_t> pids;
  std::atomic<bool> done{false};
  std::atomic<long> peak{-1};
  std::atomic<long> resident{-1};
  std::thread sampler;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What a peer program run beside us took, in kilobytes, the highest of it
// and of the programs it starts: its own memory (the peak of RssAnon,
// sampled, and read again as it ends) and its peak resident size (VmHWM as
// it ends). Not the child's ru_maxrss: a forked child counts the pages it
// shares with this process until it execs.
struct Peaks {
  bool ok = false;  // it ran and exited with a status it was allowed
  long anonKb = -1;
  long residentKb = -1;
};

// Runs argv[0] (looked up in PATH) with argv without a shell, its standard
// output to the file out (made or emptied), or this process's when null;
// ok when it exits at most maxStatus (diff programs exit 1 on a
// difference). Its memory is noted when measure is set: it and the
// programs it starts are then traced (ptrace), in a process group of their
// own, to be stopped as each ends, when its memory is still there to read.
// Where tracing is refused, or in a sanitizer build (whose leak check
// cannot run traced), its resident size is the highest sampled, of it alone.
inline Peaks RunPeer(const std::vector<std::string>& argv, const char* out = "/dev/null",
                     int maxStatus = 0, bool measure = true) {
  Peaks peaks;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // go: the child waits for its tracer; execd: closed by the exec, or the
  // errno of a failed one.
  int go[2], execd[2];
  if (pipe2(go, O_CLOEXEC) != 0) return peaks;
  if (pipe2(execd, O_CLOEXEC) != 0) {
    close(go[0]);
    close(go[1]);
    return peaks;
  }
  const bool trace = measure && !kSanitized;
  pid_t pid = fork();
  if (pid == 0) {
    close(go[1]);
    close(execd[0]);
    if (trace) setpgid(0, 0);
    char c;
    while (read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    if (out) {
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      close(fd);
    }
    execvp(args[0], args.data());
    int err = errno;
    if (write(execd[1], &err, sizeof err) < 0) {
    }
    _exit(127);
  }
  close(go[0]);
  close(execd[1]);
  const long options = PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_TRACEFORK |
                       PTRACE_O_TRACEVFORK | PTRACE_O_EXITKILL;
  const bool traced = pid > 0 && trace && setpgid(pid, pid) == 0 &&
                      ptrace(PTRACE_SEIZE, pid, nullptr, options) == 0;
  close(go[1]);
  if (pid < 0) {
    close(execd[0]);
    return peaks;
  }
  int err = 0;
  ssize_t n = -1;
  auto readExecd = [&] {
    while ((n = read(execd[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
  };
  // Sampled only once it runs the program: before, it is a copy of us.
  std::unique_ptr<AnonPeak> sampled;
  auto sample = [&] {
    if (measure && !sampled) sampled.reset(new AnonPeak(pid));
  };
  // A traced child stops at its signals, which must not wait on the pipe.
  if (!traced) {
    readExecd();
    sample();
  }
  long endAnon = -1, endResident = -1;
  int status = -1;
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(traced ? P_PGID : P_PID, pid, &info, WEXITED | WNOWAIT | __WALL) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Waited for with WNOWAIT first: an untraced child is sampled until it
    // is reaped.
    const pid_t who = info.si_pid;
    if (sampled && info.si_code != CLD_TRAPPED) sampled->Drop(who);
    int st;
    if (waitpid(who, &st, __WALL) != who) break;
    if (info.si_code != CLD_TRAPPED) {
      if (who != pid) continue;
      status = st;
      break;
    }
    int signal = WSTOPSIG(st);
    switch (st >> 16) {
      case PTRACE_EVENT_EXEC:
        if (who == pid) sample();
        signal = 0;
        break;
      case PTRACE_EVENT_FORK:
      case PTRACE_EVENT_VFORK: {
        unsigned long child = 0;
        if (sampled && ptrace(PTRACE_GETEVENTMSG, who, nullptr, &child) == 0)
          sampled->Add(static_cast<pid_t>(child));
        signal = 0;
        break;
      }
      case PTRACE_EVENT_EXIT: {
        if (sampled) sampled->Drop(who);
        std::vector<long> kb;
        StatusKb(who, {"RssAnon", "VmHWM"}, &kb);
        endAnon = std::max(endAnon, kb[0]);
        endResident = std::max(endResident, kb[1]);
        signal = 0;
        break;
      }
      case PTRACE_EVENT_STOP:
        signal = 0;
        break;
    }
    ptrace(PTRACE_CONT, who, nullptr, signal);
  }
  if (traced) readExecd();
  close(execd[0]);
  if (sampled) {
    peaks.anonKb = std::max(sampled->end(), endAnon);
    peaks.residentKb = traced && endResident >= 0 ? endResident : sampled->residentKb();
  }
  peaks.ok = n == 0 && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) <= maxStatus;
  return peaks;
}

}  // namespace bench

#endif
