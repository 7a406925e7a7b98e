#include "server/db/dbtemps.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/db/btinflight.h"
#include "support/iofault.h"

namespace {

const char kHoldFile[] = "server.temps";
const char kAside[] = ".new.";

// One descriptor for the process's life: closing any descriptor of the
// file would let go of the process's lock on it.
int HoldFd() {
  static int fd = -1;
  if (fd < 0) fd = IoOpen(kHoldFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd;
}

struct flock ByteOf(long pid, short type) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(pid);
  l.l_len = 1;
  return l;
}

// The digits at p as a process id, with the end of them; 0 when none.
long Digits(const char* p, const char** end) {
  const char* s = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  *end = p;
  return p == s ? 0 : std::atol(s);
}

}  // namespace

void DbHoldTemps() {
  static pid_t holder = 0;
  if (holder == getpid()) return;
  const int fd = HoldFd();
  struct flock l = ByteOf(getpid(), F_WRLCK);
  if (fd >= 0 && fcntl(fd, F_SETLK, &l) == 0) holder = getpid();
}

bool DbTempsHeld(long pid) {
  if (pid <= 0) return false;
  // No file: no process has held a temporary since the root was made.
  if (access(kHoldFile, F_OK) != 0) return false;
  const int fd = HoldFd();
  struct flock l = ByteOf(pid, F_WRLCK);
  // Unknown is held: a temporary is only ever removed when surely dead.
  if (fd < 0 || fcntl(fd, F_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

long DbTempPid(const char* name) {
  if (std::strncmp(name, "tmp.", 4) != 0) return 0;
  const char* p;
  const long pid = Digits(name + 4, &p);
  if (!pid || *p++ != '.') return 0;
  const char* end;
  if (!Digits(p, &end) || *end) return 0;
  return pid;
}

long DbTableAsidePid(const char* name) {
  const char* at = std::strstr(name, kAside);
  if (!at || at == name) return 0;
  // Table files only: "db." names and the few outside the catalogue.
  const std::string table(name, static_cast<size_t>(at - name));
  if (table.compare(0, 3, "db.") && table != "tiny.db" && table != "rdb.lbr" && table != "pdb.lbr")
    return 0;
  const char* end;
  const long pid = Digits(at + std::strlen(kAside), &end);
  if (!pid) return 0;
  return !*end || !std::strcmp(end, BTInFlight::kSuffix) ? pid : 0;
}

std::string DbTableAsideName(const char* table) {
  return std::string(table) + kAside + std::to_string(static_cast<long>(getpid()));
}

namespace {

// Removes the regular files directly in dir whose names give a process id
// (pidOf, 0 for none) that may go (gone), none of this process's; their
// number.
template <class PidOf, class Gone>
int RemoveTempsIn(const std::string& dir, PidOf pidOf, Gone gone, std::vector<std::string>* removed) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  while (dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    const long pid = pidOf(name);
    if (!pid || pid == static_cast<long>(getpid()) || DbTempsHeld(pid) || !gone(pid)) continue;
    struct stat st;
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string path = dir + "/" + name;
    if (IoUnlink(path.c_str()) != 0) continue;
    ++n;
    if (removed) removed->push_back(path);
  }
  closedir(d);
  return n;
}

}  // namespace

int DbRemoveStrandedTemps(const std::string& dir, bool tables, std::vector<std::string>* removed) {
  return RemoveTempsIn(
      dir,
      [tables](const char* name) {
        const long pid = DbTempPid(name);
        return !pid && tables ? DbTableAsidePid(name) : pid;
      },
      [](long) { return true; }, removed);
}

int DbRemoveTempsOf(const std::string& dir, const std::vector<long>& ended,
                    std::vector<std::string>* removed) {
  if (ended.empty()) return 0;
  return RemoveTempsIn(
      dir, DbTempPid,
      [&ended](long pid) {
        // A process that took the id since is not the one that ended.
        return std::find(ended.begin(), ended.end(), pid) != ended.end() &&
               kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
      },
      removed);
}
