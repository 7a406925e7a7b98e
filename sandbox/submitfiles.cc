#include "sandbox/submitfiles.h"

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

std::string LeftCentralPath(const std::string& root) {
  return API::File::ConcatPaths(root, "qxsandbox.central.left");
}

namespace {

LeftCentral ParseLeftCentral(const std::string& text) {
  LeftCentral rows;
  std::istringstream in(text);
  for (std::string mirror, change; in >> mirror >> change;) rows.emplace_back(mirror, change);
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
  for (const auto& row : rows) text += row.first + " " + row.second + "\n";
  bool ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  if (ok && !text.empty()) ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Taken away under the lock: a process waiting on it then finds it empty.
  if (ok && text.empty()) unlink(path.c_str());
  close(fd);
  return ok;
}

}  // namespace Sand
