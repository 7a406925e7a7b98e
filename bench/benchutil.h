// Small pieces the benchmark programs share: scratch files, generated text
// lines, and the peak memory of this process (its resident size, and its
// own memory sampled) or of a peer program run to compare against.

#ifndef QX_BENCH_BENCHUTIL_H
#define QX_BENCH_BENCHUTIL_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Runs program with argv, its output dropped; its peak memory in KB, or -1
// when it could not run or exited above 1 (diff programs exit 1 on a
// difference).
inline long RunPeer(const char* program, const std::vector<const char*>& argv) {
  std::vector<char*> args;
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    execv(program, args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
    return -1;
  return ru.ru_maxrss;
}

// A field of /proc/self/status in kilobytes ("RssAnon", "VmHWM"), or -1.
inline long StatusKb(const char* field) {
  FILE* in = std::fopen("/proc/self/status", "r");
  if (!in) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (kb < 0 && std::fgets(line, sizeof line, in))
    if (!std::strncmp(line, field, n) && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(in);
  return kb;
}

// The peak of this process's own memory (RssAnon: heap, stacks, private
// pages; not the pages of the files it maps, which are the system's cache
// of them), sampled every few milliseconds from its making to end().
class AnonPeak {
 public:
  AnonPeak()
      : sampler([this] {
          while (!done) {
            peak = std::max(peak.load(), StatusKb("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~AnonPeak() {
    if (sampler.joinable()) end();
  }
  // The peak in kilobytes, or -1 when it cannot be read.
  long end() {
    done = true;
    sampler.join();
    return std::max(peak.load(), StatusKb("RssAnon"));
  }

 private:
  std::atomic<bool> done{false};
  std::atomic<long> peak{-1};
  std::thread sampler;
};

}  // namespace bench

#endif
