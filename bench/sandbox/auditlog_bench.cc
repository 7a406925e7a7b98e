// The broker's audit log: entries per second and the longest wait for the
// entry lock with 1, 4 and 16 writing processes, the cost of one entry of a
// single writer, and one trim of a log that has passed 2,000,000 bytes.
// Each beside its floor (_Floor) in the same run: the same bytes appended to
// a file kept open with O_APPEND, no lock, no size check, no reopen; for the
// trim, one read and one rewrite of the file.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "sandbox/auditlog.h"
#include "sandbox/file.h"
#include "support/filesys.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kEntriesPerWriter = 2000;
const std::vector<std::string> kArgs = {"-f", "//depot/main/src/..."};

// The bytes of one entry as LogCommand writes them.
std::string EntryBytes() { return "\n2026/12/16 18:00:00 ----\nuser qx sync -f //depot/main/src/...\n"; }

long long Nanos(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
}

// One writer process: kEntriesPerWriter entries; its longest lock wait in
// nanoseconds is written to out.
void Writer(const std::string& path, bool locked, int out) {
  long long longest = 0;
  if (locked) {
    Log::PAuditLog log(new Log::AuditLog);
    log->Open(path);
    const std::string entry = EntryBytes();
    for (int i = 0; i < kEntriesPerWriter; ++i) {
      // LogCommand's steps, with the wait for the lock timed on its own.
      Clock::time_point start = Clock::now();
      Log::AuditLogGuard guard(log);
      longest = std::max(longest, Nanos(start));
      guard.TrimIfLarge();
      guard.Stream() << entry << std::flush;
    }
  } else {
    const std::string entry = EntryBytes();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    for (int i = 0; i < kEntriesPerWriter; ++i)
      if (write(fd, entry.data(), entry.size()) < 0) _exit(1);
    close(fd);
  }
  if (write(out, &longest, sizeof longest) != sizeof longest) _exit(1);
  _exit(0);
}

void RunWriters(benchmark::State& state, bool locked) {
  const int writers = static_cast<int>(state.range(0));
  long long longest = 0;
  for (auto _ : state) {
    std::string path = bench::TempPath();
    int fds[2];
    if (pipe(fds) < 0) state.SkipWithError("pipe");
    Clock::time_point start = Clock::now();
    for (int w = 0; w < writers; ++w)
      if (fork() == 0) Writer(path, locked, fds[1]);
    for (int w = 0; w < writers; ++w) {
      long long wait = 0;
      if (read(fds[0], &wait, sizeof wait) != sizeof wait) state.SkipWithError("writer failed");
      longest = std::max(longest, wait);
    }
    while (wait(nullptr) > 0) {
    }
    state.SetIterationTime(Nanos(start) / 1e9);
    close(fds[0]);
    close(fds[1]);
    unlink(path.c_str());
    unlink((path + ".lock").c_str());
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      static_cast<double>(writers) * kEntriesPerWriter * state.iterations(),
      benchmark::Counter::kIsRate);
  if (locked) state.counters["longest_lock_wait_us"] = longest / 1000.0;
}

void BM_AuditEntries_Ours(benchmark::State& state) { RunWriters(state, true); }
void BM_AuditEntries_Floor(benchmark::State& state) { RunWriters(state, false); }
BENCHMARK(BM_AuditEntries_Ours)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditEntries_Floor)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// One entry of a single writer through the real entry function.
void BM_AuditEntry_Ours(benchmark::State& state) {
  std::string path = bench::TempPath();
  Log::PAuditLog log(new Log::AuditLog);
  log->Open(path);
  for (auto _ : state) Log::AuditLog::LogUserCommand(log, "sync", kArgs);
  unlink(path.c_str());
  unlink((path + ".lock").c_str());
}
void BM_AuditEntry_Floor(benchmark::State& state) {
  std::string path = bench::TempPath();
  const std::string entry = EntryBytes();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  for (auto _ : state)
    if (write(fd, entry.data(), entry.size()) < 0) state.SkipWithError("write");
  close(fd);
  unlink(path.c_str());
}
BENCHMARK(BM_AuditEntry_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AuditEntry_Floor)->Unit(benchmark::kMicrosecond);

// A log just past the limit, in lines of entry size.
void FillLog(const std::string& path) {
  std::string text;
  const std::string entry = EntryBytes();
  while (text.size() <= Log::AuditLog::TrimLimit) text += entry;
  API::File::WriteText(path.c_str(), text);
}

void BM_AuditTrim_Ours(benchmark::State& state) {
  std::string path = bench::TempPath();
  for (auto _ : state) {
    state.PauseTiming();
    FillLog(path);
    state.ResumeTiming();
    API::File::TrimFile(path.c_str(), Log::AuditLog::TrimLimit, FileModPrivate);
  }
  unlink(path.c_str());
}

// The floor: read the file, find the first line end in its last half-limit
// bytes, rewrite the file with what follows.
void BM_AuditTrim_Floor(benchmark::State& state) {
  std::string path = bench::TempPath();
  std::string buf(Log::AuditLog::TrimLimit * 2, '\0');
  for (auto _ : state) {
    state.PauseTiming();
    FillLog(path);
    state.ResumeTiming();
    int fd = open(path.c_str(), O_RDWR);
    ssize_t n = read(fd, &buf[0], buf.size());
    size_t at = static_cast<size_t>(n) - Log::AuditLog::TrimLimit / 2;
    at = buf.find('\n', at) + 1;
    if (ftruncate(fd, 0) < 0 || pwrite(fd, buf.data() + at, n - at, 0) < 0)
      state.SkipWithError("rewrite");
    close(fd);
  }
  unlink(path.c_str());
}
BENCHMARK(BM_AuditTrim_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditTrim_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
