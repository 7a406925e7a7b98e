#include "server/lbr/lbrdurable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/db/dbcrashpoint.h"
#include "support/error.h"

namespace {

// Past this many files a batch is made durable by one flush of its file
// system instead of a sync of each file.
constexpr size_t kWholeFlush = 4096;
// Threads that sync a large batch's folders.
constexpr size_t kCommitThreads = 4;

struct Batch {
  bool open = false;
  bool whole = false;  // known at Begin to pass kWholeFlush
  std::vector<std::pair<std::string, std::string>> held;  // temp, target
  std::set<std::string> dirs;

  ~Batch() { Drop(); }
  void Drop() {
    for (auto& h : held) unlink(h.first.c_str());
    // A batch of many files must not keep its list's room afterwards.
    std::vector<std::pair<std::string, std::string>>().swap(held);
    dirs.clear();
    open = false;
    whole = false;
  }
};

Batch& TheBatch() {
  static Batch batch;
  return batch;
}

LbrDurable::Observer observer = nullptr;

void Tell(const char* step, const std::string& path) {
  if (observer) observer(step, path.c_str());
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash ? path.substr(0, slash) : "/";
}

// Opens path and applies sync (fsync or fdatasync) to it.
void SyncPath(const std::string& path, int flags, bool dataOnly, Error* e) {
  Tell(dataOnly ? "fdatasync" : "fsync", path);
  int fd = open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) {
    e->Sys("open", StrRef(path.c_str()));
    return;
  }
  if ((dataOnly ? fdatasync(fd) : fsync(fd)) < 0) e->Sys(dataOnly ? "fdatasync" : "fsync", StrRef(path.c_str()));
  close(fd);
}

// The directories whose entries the batch changed, with the ancestors a
// new archive's folder may have been made in, deepest first so that no
// entry is made durable before what it names.
std::vector<std::string> Directories(const std::set<std::string>& dirs) {
  std::set<std::string> all;
  for (std::string d : dirs) {
    while (all.insert(d).second) {
      std::string up = Parent(d);
      if (up == d) break;
      d = up;
    }
  }
  std::vector<std::string> out(all.begin(), all.end());
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return out;
}

// One syncfs per file system that holds one of the directories: the data
// and entries of every file written there reach the disk in one flush.
void SyncFileSystems(const std::set<std::string>& dirs, Error* e) {
  std::set<dev_t> done;
  for (const std::string& d : dirs) {
    struct stat st;
    if (stat(d.c_str(), &st) < 0) {
      e->Sys("stat", StrRef(d.c_str()));
      return;
    }
    if (!done.insert(st.st_dev).second) continue;
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      e->Sys("open", StrRef(d.c_str()));
      return;
    }
    Tell("syncfs", d);
    int rc = syncfs(fd);
    close(fd);
    if (rc < 0) {
      e->Sys("syncfs", StrRef(d.c_str()));
      return;
    }
  }
}

// Runs work(i) for i in [0, n) on a few threads, until one answers false;
// after a failure no further work is started. The syncs of different
// folders then wait on the disk together instead of one after another.
template <class Work>
void OnThreads(size_t n, Work work) {
  const size_t threads = std::min<size_t>(kCommitThreads, (n + 15) / 16);
  std::atomic<size_t> next(0);
  std::atomic<bool> failed(false);
  auto run = [&] {
    for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;)
      if (!work(i)) failed = true;
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; t++) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

// Syncs the directories, given deepest first, one depth at a time: no
// entry is made durable before the directory it names.
void SyncDirectories(const std::vector<std::string>& dirs, Error* e) {
  auto depth = [](const std::string& d) { return std::count(d.begin(), d.end(), '/'); };
  for (size_t at = 0; at < dirs.size() && !e->Test();) {
    size_t end = at;
    while (end < dirs.size() && depth(dirs[end]) == depth(dirs[at])) end++;
    std::vector<int> failed(end - at, 0);
    std::vector<char> tried(end - at, 0);
    OnThreads(end - at, [&](size_t k) {
      tried[k] = 1;
      int fd = open(dirs[at + k].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || fsync(fd) < 0) failed[k] = fd < 0 ? -errno : errno;
      if (fd >= 0) close(fd);
      return !failed[k];
    });
    for (size_t k = 0; k < failed.size() && tried[k]; k++) {
      Tell("fsync", dirs[at + k]);
      if (failed[k] && !e->Test()) {
        errno = failed[k] < 0 ? -failed[k] : failed[k];
        e->Sys(failed[k] < 0 ? "open" : "fsync", StrRef(dirs[at + k].c_str()));
      }
    }
    at = end;
  }
}

}  // namespace

void LbrDurable::Begin(int expected) {
  Batch& b = TheBatch();
  b.Drop();
  b.open = true;
  b.whole = expected > 0 && static_cast<size_t>(expected) > kWholeFlush;
}

int LbrDurable::Active() { return TheBatch().open; }

bool LbrDurable::StartsWriteBack() {
  const Batch& b = TheBatch();
  return b.open && !b.whole;
}

bool LbrDurable::Hold(const StrPtr& temp, const StrPtr& target, bool knownAbsent) {
  Batch& b = TheBatch();
  if (!b.open) return false;
  struct stat st;
  if (!knownAbsent && lstat(target.Text(), &st) == 0) return false;
  b.held.emplace_back(temp.Text(), target.Text());
  b.dirs.insert(Parent(target.Text()));
  return true;
}

void LbrDurable::Renamed(const StrPtr& file) {
  Batch& b = TheBatch();
  if (!b.open) return;
  Tell("rename", file.Text());
  b.dirs.insert(Parent(file.Text()));
}

void LbrDurable::SyncFile(const StrPtr& path, Error* e) { SyncPath(path.Text(), 0, false, e); }

void LbrDurable::SyncContent(const StrPtr& path, Error* e) { SyncPath(path.Text(), 0, true, e); }

void LbrDurable::SyncDirectoryOf(const StrPtr& path, Error* e) {
  SyncPath(Parent(path.Text()), O_DIRECTORY, false, e);
}

void LbrDurable::Observe(Observer o) { observer = o; }

void LbrDurable::Commit(Error* e) {
  Batch& b = TheBatch();
  if (!b.open) return;
  // Each file's own sync costs about a tenth of a millisecond even on an
  // idle disk; one flush of the file system costs what other programs left
  // unwritten (about half a second per gigabyte). Past this many files the
  // flush wins whatever the others write. The names need no second flush:
  // syncing each directory commits them, as for a smaller batch.
  const bool whole = b.held.size() > kWholeFlush;
  // The contents first, so that no name ever points at unsynced data.
  if (whole) SyncFileSystems(b.dirs, e);
  for (size_t i = 0; !whole && i < b.held.size() && !e->Test(); i++) SyncPath(b.held[i].first, 0, true, e);
  while (!e->Test() && !b.held.empty()) {
    const auto& h = b.held.back();
    if (DbFaultPoint("rename", "rename", h.second.c_str(), e) ||
        rename(h.first.c_str(), h.second.c_str()) < 0) {
      if (e->Test()) break;
      e->Sys("rename", StrRef(h.second.c_str()));
      break;
    }
    Tell("rename", h.second);
    b.held.pop_back();
  }
  if (!e->Test() && whole) SyncDirectories(Directories(b.dirs), e);
  else if (!e->Test())
    for (const std::string& d : Directories(b.dirs)) {
      SyncPath(d, O_DIRECTORY, false, e);
      if (e->Test()) break;
    }
  b.Drop();
}

void LbrDurable::Abandon() { TheBatch().Drop(); }
