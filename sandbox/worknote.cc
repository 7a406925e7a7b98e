#include "sandbox/worknote.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>

#include "sandbox/submitfiles.h"

namespace Sand {

namespace {

// The lock files this process holds: a second flock of one of them on a
// descriptor of its own would wait for ever.
std::set<std::string>& Held() {
  static std::set<std::string> held;
  return held;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

WorkNote::WorkNote(const std::string& root, const std::string& kind, const std::string& user,
                   const std::string& client)
    : note(WorkspaceFilePath(root, kind, user, client, ".note")),
      lock(WorkspaceFilePath(root, kind, user, client, ".lock")) {}

WorkNote::~WorkNote() {
  if (fd < 0) return;
  Held().erase(lock);
  close(fd);
}

bool WorkNote::Lock(bool wait) {
  if (fd >= 0 || nested) return true;
  if (Held().count(lock)) {
    nested = true;
    return true;
  }
  const int opened = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (opened < 0) return false;
  if (flock(opened, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    close(opened);
    return false;
  }
  fd = opened;
  Held().insert(lock);
  return true;
}

bool WorkNote::Write(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string temp = note + "." + std::to_string(getpid()) + ".new";
  unlink(temp.c_str());
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool written = WriteAll(out, text);
  if (close(out) != 0 || !written || rename(temp.c_str(), note.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> WorkNote::Read() const {
  std::vector<std::string> lines;
  const int in = open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return lines;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(in);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // A line without its end was never written whole.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool WorkNote::Exists() const { return access(note.c_str(), F_OK) == 0; }

void WorkNote::Remove() { unlink(note.c_str()); }

}  // namespace Sand
