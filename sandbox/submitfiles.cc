#include "sandbox/submitfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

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

std::string SubmitFilePath(const std::string& root, const std::string& user, const std::string& client,
                           const char* suffix) {
  std::string name = EncodeForFileName(user) + "@" + EncodeForFileName(client);
  if (name.size() > kMaxLockName) {
    char hash[20];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(user + '\0' + client)));
    name = name.substr(0, kMaxLockName) + "~" + hash;
  }
  return API::File::ConcatPaths(root, "qxsandbox.submit." + name + suffix);
}

}  // namespace

std::string SubmitLockPath(const std::string& root, const std::string& user, const std::string& client) {
  return SubmitFilePath(root, user, client, ".lock");
}

std::string SubmitNoteMarkPath(const std::string& root, const std::string& user, const std::string& client) {
  return SubmitFilePath(root, user, client, ".note");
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

}  // namespace Sand
