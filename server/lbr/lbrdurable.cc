#include "server/lbr/lbrdurable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbcrashpoint.h"
#include "support/error.h"

namespace {

struct Batch {
  bool open = false;
  std::vector<std::pair<std::string, std::string>> held;  // temp, target
  std::set<std::string> dirs;

  ~Batch() { Drop(); }
  void Drop() {
    for (auto& h : held) unlink(h.first.c_str());
    held.clear();
    dirs.clear();
    open = false;
  }
};

Batch& TheBatch() {
  static Batch batch;
  return batch;
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash ? path.substr(0, slash) : "/";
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
    int rc = syncfs(fd);
    close(fd);
    if (rc < 0) {
      e->Sys("syncfs", StrRef(d.c_str()));
      return;
    }
  }
}

}  // namespace

void LbrDurable::Begin() {
  Batch& b = TheBatch();
  b.Drop();
  b.open = true;
}

int LbrDurable::Active() { return TheBatch().open; }

bool LbrDurable::Hold(const StrPtr& temp, const StrPtr& target) {
  Batch& b = TheBatch();
  if (!b.open) return false;
  struct stat st;
  if (lstat(target.Text(), &st) == 0) return false;
  b.held.emplace_back(temp.Text(), target.Text());
  b.dirs.insert(Parent(target.Text()));
  return true;
}

void LbrDurable::Renamed(const StrPtr& file) {
  Batch& b = TheBatch();
  if (b.open) b.dirs.insert(Parent(file.Text()));
}

void LbrDurable::SyncFile(const StrPtr& path, Error* e) {
  int fd = open(path.Text(), O_RDONLY);
  if (fd < 0) {
    e->Sys("open", path);
    return;
  }
  if (fsync(fd) < 0) e->Sys("fsync", path);
  close(fd);
}

void LbrDurable::Commit(Error* e) {
  Batch& b = TheBatch();
  if (!b.open) return;
  // The contents first, so that no name ever points at unsynced data.
  SyncFileSystems(b.dirs, e);
  while (!e->Test() && !b.held.empty()) {
    const auto& h = b.held.back();
    if (DbFaultPoint("rename", "rename", h.second.c_str(), e) ||
        rename(h.first.c_str(), h.second.c_str()) < 0) {
      if (e->Test()) break;
      e->Sys("rename", StrRef(h.second.c_str()));
      break;
    }
    b.held.pop_back();
  }
  if (!e->Test()) SyncFileSystems(b.dirs, e);
  b.Drop();
}

void LbrDurable::Abandon() { TheBatch().Drop(); }
