#include "server/lbr/lbrstranded.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "server/lbr/lbrdurable.h"
#include "support/iofault.h"

namespace {

const char kHoldFile[] = "server.temps";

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

// "tmp." digits "." digits, as temporary names are made.
bool IsTempName(const char* n) {
  if (std::strncmp(n, "tmp.", 4) != 0) return false;
  const char* p = n + 4;
  for (int part = 0; part < 2; ++part) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (part == 0 && *p++ != '.') return false;
  }
  return *p == '\0';
}

int Walk(const std::string& dir, bool remove, std::vector<std::string>* found, LbrReplacements* held,
         int depth) {
  // Archive folders are a few levels deep; a loop of bind mounts is not
  // followed for ever.
  if (depth > 256) return 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  std::vector<std::string> below;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      below.push_back(dir + "/" + name);
      continue;
    }
    if (type != DT_REG) continue;
    std::string target;
    long pid = 0;
    if (held && LbrDurable::ReplacementOf(name, &target, &pid)) {
      if (pid != static_cast<long>(getpid()) && !LbrTempsHeld(pid))
        held->emplace_back(dir + "/" + name, dir + "/" + target);
      continue;
    }
    if (!IsTempName(name)) continue;
    pid = std::atol(name + 4);
    if (pid == static_cast<long>(getpid()) || LbrTempsHeld(pid)) continue;
    if (remove && IoUnlinkat(dirfd(d), name, 0) != 0) continue;
    ++n;
    if (found) found->push_back(dir + "/" + name);
  }
  closedir(d);
  for (const std::string& b : below) n += Walk(b, remove, found, held, depth + 1);
  return n;
}

}  // namespace

void LbrHoldTemps() {
  static pid_t holder = 0;
  if (holder == getpid()) return;
  const int fd = HoldFd();
  struct flock l = ByteOf(getpid(), F_WRLCK);
  if (fd >= 0 && fcntl(fd, F_SETLK, &l) == 0) holder = getpid();
}

bool LbrTempsHeld(long pid) {
  if (pid <= 0) return false;
  // No file: no process has held a temporary since the root was made.
  if (access(kHoldFile, F_OK) != 0) return false;
  const int fd = HoldFd();
  struct flock l = ByteOf(pid, F_WRLCK);
  // Unknown is held: a temporary is only ever removed when surely dead.
  if (fd < 0 || fcntl(fd, F_GETLK, &l) != 0) return true;
  return l.l_type != F_UNLCK;
}

int LbrStrandedTemps(const std::string& dir, bool remove, std::vector<std::string>* found,
                     LbrReplacements* held) {
  return Walk(dir, remove, found, held, 0);
}

std::string LbrDepotFolder(const std::string& map) {
  const std::string suffix = "/...";
  if (map.size() <= suffix.size() || map.compare(map.size() - suffix.size(), suffix.size(), suffix))
    return "";
  const std::string dir = map.substr(0, map.size() - suffix.size());
  // A map with wildcards inside names no single folder.
  if (dir.find("...") != std::string::npos || dir.find('*') != std::string::npos) return "";
  return dir;
}
