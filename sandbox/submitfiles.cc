#include "sandbox/submitfiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "sandbox/file.h"

namespace Sand {

namespace {

// Longest part of a file's name kept as written; longer names end in
// a hash so that they stay within a file system's name limit.
const size_t kMaxLockName = 160;

std::string EncodeForFileName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

std::string WorkspaceFilePath(const std::string& root, const std::string& kind, const std::string& user,
                              const std::string& client, const char* suffix) {
  std::string name = EncodeForFileName(user) + "@" + EncodeForFileName(client);
  if (name.size() > kMaxLockName) {
    char hash[20];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(user + '\0' + client)));
    name = name.substr(0, kMaxLockName) + "~" + hash;
  }
  return API::File::ConcatPaths(root, "qxsandbox." + kind + "." + name + suffix);
}

std::string SubmitLockPath(const std::string& root, const std::string& user, const std::string& client) {
  return WorkspaceFilePath(root, "submit", user, client, ".lock");
}

std::string SubmitNoteMarkPath(const std::string& root, const std::string& user, const std::string& client) {
  return WorkspaceFilePath(root, "submit", user, client, ".note");
}

bool SubmitNoteMarkNames(const std::string& mark, const std::string& change) {
  if (change.empty()) return false;
  const int fd = open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[32];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n > 0 && std::string(buf, static_cast<size_t>(n)) == change + "\n";
}

std::string ShelveMarkPath(const std::string& root, const std::string& user, const std::string& client) {
  return WorkspaceFilePath(root, "submit", user, client, ".shelve");
}

namespace {

const char kSubmitPrefix[] = "qxsandbox.submit.";

bool EndsWith(const std::string& name, const std::string& tail) {
  return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The root's entries named qxsandbox.submit.* ending in one of the tails.
std::vector<std::string> SubmitFiles(const std::string& root, const std::vector<std::string>& tails) {
  std::vector<std::string> out;
  DIR* d = opendir(root.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kSubmitPrefix, 0) != 0) continue;
    for (const std::string& tail : tails)
      if (EndsWith(name, tail)) out.push_back(API::File::ConcatPaths(root, name));
  }
  closedir(d);
  return out;
}

}  // namespace

std::string SettleLockPath(const std::string& root) { return API::File::ConcatPaths(root, "qxsandbox.settle.lock"); }

std::vector<ShelveMark> ReadShelveMarks(const std::string& root) {
  std::vector<ShelveMark> marks;
  for (const std::string& path : SubmitFiles(root, {".shelve"})) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    std::istringstream in(std::string(buf, static_cast<size_t>(n)));
    ShelveMark mark;
    mark.path = path;
    if (std::getline(in, mark.user) && std::getline(in, mark.client) && !mark.user.empty() && !mark.client.empty())
      marks.push_back(mark);
  }
  return marks;
}

bool AnySubmitNoteMark(const std::string& root) { return !SubmitFiles(root, {".note"}).empty(); }

bool AnySubmitOrShelveMark(const std::string& root) { return !SubmitFiles(root, {".note", ".shelve"}).empty(); }

bool OtherSubmitRunning(const std::string& root, const std::string& except) {
  for (const std::string& path : SubmitFiles(root, {".lock"})) {
    if (path == except) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (held) return true;
  }
  return false;
}

std::string LeftCentralPath(const std::string& root) {
  return API::File::ConcatPaths(root, "qxsandbox.central.left");
}

namespace {

LeftCentral ParseLeftCentral(const std::string& text) {
  LeftCentral rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    LeftCentralRow row;
    if (!(words >> row.mirror >> row.change)) continue;
    if (!(words >> row.local)) row.local = "-";
    rows.push_back(row);
  }
  return rows;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

LeftCentral ReadLeftCentral(const std::string& root) {
  const int fd = open(LeftCentralPath(root).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LeftCentral();
  flock(fd, LOCK_SH);
  const LeftCentral rows = ParseLeftCentral(ReadAll(fd));
  close(fd);
  return rows;
}

bool UpdateLeftCentral(const std::string& root, const std::function<void(LeftCentral&)>& update) {
  const std::string path = LeftCentralPath(root);
  int fd = -1;
  // Another update may take the file away while this one waits for it.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat held, named;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  LeftCentral rows = ParseLeftCentral(ReadAll(fd));
  update(rows);
  std::string text;
  for (const auto& row : rows) text += row.mirror + " " + row.change + " " + (row.local.empty() ? "-" : row.local) + "\n";
  bool ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  if (ok && !text.empty()) ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Taken away under the lock: a process waiting on it then finds it empty.
  if (ok && text.empty()) unlink(path.c_str());
  close(fd);
  return ok;
}

}  // namespace Sand
