/*
 * Builds the names of the files in the sandbox root that mark a user's submits and shelves, and
 * answers questions about them by scanning the root for those names. User and client go into each
 * name encoded, so a scan can tell whose a file is without opening it, unless the name ends in a
 * hash. Whether a submit runs is read from its flock, not from the file being there. The list of
 * left central changes is one shared file, which UpdateLeftCentral reads, changes and replaces
 * under an exclusive flock.
 */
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
#include "sandbox/worknote.h"

namespace Sand {

namespace {

// Longest part of a file's name kept as written; longer names end in
// a hash so that they stay within a file system's name limit.
const size_t kMaxLockName = 160;

// Percent-encodes each byte outside letters, digits, "-", "_" and ".", so neither a "/" nor the
// "@" and "~" that WorkspaceFilePath adds can come from a user or client: "a@b" gives "a%40b".
std::string EncodeForFileName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the closing NUL.
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The product wraps modulo 2^64, as unsigned arithmetic defines. The result becomes part of file
// names, so with other constants the files already made for long names would no longer be found.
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
  // A name of 200 bytes becomes its first 160, "~" and 16 hex digits, 177 in all. The hash covers
  // the unencoded pair with a NUL between, so "ab" with "c" and "a" with "bc" feed it different
  // bytes.
  if (name.size() > kMaxLockName) {
    char hash[20];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(user + '\0' + client)));
    name = name.substr(0, kMaxLockName) + "~" + hash;
  }
  return API::File::ConcatPaths(root, "qxsandbox." + kind + "." + name + suffix);
}

bool DecodeWorkspaceName(const std::string& name, std::string* user, std::string* client) {
  const size_t at = name.find('@');
  // A "~" can only come from the hash step, and a cut name cannot be turned back into its user and
  // client.
  if (at == std::string::npos || name.find('~') != std::string::npos) return false;
  const auto decode = [](const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned int byte = 0;
      if (text[i] == '%' && i + 2 < text.size() && sscanf(text.substr(i + 1, 2).c_str(), "%2X", &byte) == 1) {
        *out += static_cast<char>(byte);
        i += 2;
      } else {
        *out += text[i];
      }
    }
  };
  decode(name.substr(0, at), user);
  decode(name.substr(at + 1), client);
  return !user->empty() && !client->empty();
}

// The same path that a WorkNote of the kind "submit" locks for this user and client, so a lock
// taken through either is seen by the other.
std::string SubmitLockPath(const std::string& root, const std::string& user, const std::string& client) {
  return WorkspaceFilePath(root, "submit", user, client, ".lock");
}

std::string SubmitNoteMarkPath(const std::string& root, const std::string& user, const std::string& client) {
  return WorkspaceFilePath(root, "submit", user, client, ".note");
}

const char* const SubmitRecordKind = "submit";
const char* const SubmitNoteField = "note";
const char* const SubmitSweepField = "sweep";
const char* const SubmitMirrorField = "mirror";
const char* const SubmitStreamField = "stream";
const char* const SubmitAnswerField = "answer";

bool SubmitNoteMarkNames(const std::string& mark, const std::string& change) {
  // Get returns "" for a record with no sweep field, so an empty change would otherwise match it.
  if (change.empty()) return false;
  WorkNote note(mark);
  const std::vector<std::string> lines = note.Read();
  WorkFields record;
  if (WorkFields::Parse(lines, &record)) return record.Get(SubmitSweepField) == change;
  // An older broker's mark: the number and a line end.
  return lines.size() == 1 && lines[0] == change;
}

bool SubmitRecordHoldsNote(const std::string& mark) {
  WorkNote note(mark);
  if (!note.Exists()) return false;
  WorkFields record;
  if (WorkFields::Parse(note.Read(), &record)) return record.Has(SubmitNoteField);
  // A file that is there but does not parse counts as holding a note, so that its work is not
  // passed over.
  return true;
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
  // A root that cannot be opened looks to the callers like one with no such files.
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

const char* const ShelveRecordKind = "shelve";

std::vector<ShelveMark> ReadShelveMarks(const std::string& root) {
  std::vector<ShelveMark> marks;
  for (const LeftRecord& record : ListRecords(root, {ShelveRecordKind})) {
    std::string user = record.user;
    std::string client = record.client;
    // A hashed name without readable fields leaves both empty, and such a record cannot be matched
    // to anybody.
    if (user.empty() || client.empty()) continue;
    marks.push_back(ShelveMark{record.path, user, client});
  }
  for (const std::string& path : SubmitFiles(root, {".shelve"})) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::istringstream in(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    ShelveMark mark;
    mark.path = path;
    if (std::getline(in, mark.user) && std::getline(in, mark.client) && !mark.user.empty() && !mark.client.empty()) {
      marks.push_back(mark);
      continue;
    }
    // Cut short before it was written whole: its name tells whose it was.
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string who = name.substr(sizeof kSubmitPrefix - 1, name.size() - (sizeof kSubmitPrefix - 1) - 7);
    if (DecodeWorkspaceName(who, &mark.user, &mark.client)) marks.push_back(mark);
  }
  return marks;
}

bool AnySubmitNoteMark(const std::string& root) { return !SubmitFiles(root, {".note"}).empty(); }

bool AnySubmitOrShelveMark(const std::string& root) {
  return !SubmitFiles(root, {".note", ".shelve"}).empty() || AnyRecord(root, {ShelveRecordKind});
}

bool OtherSubmitRunning(const std::string& root, const std::string& except) {
  for (const std::string& path : SubmitFiles(root, {".lock"})) {
    if (path == except) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A shared lock that would block means that somebody holds the exclusive one; a lock won here
    // goes again with close. A new descriptor conflicts even with this process's own flock, which
    // is why the caller names its lock in except.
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
    // A line of fewer than two words is dropped; "m1 12" reads as mirror m1, change 12 and local
    // "-".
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
  // Updates replace or unlink the file instead of writing into it, so the open descriptor shows
  // one complete list even when a newer file takes the name.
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
    // The lock counts only if the path still names the locked file. Otherwise two updates could
    // hold locks on different files, and the rows of one would be lost.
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
  // A "-" takes the place of an empty local, so that the line keeps its three words.
  for (const auto& row : rows) text += row.mirror + " " + row.change + " " + (row.local.empty() ? "-" : row.local) + "\n";
  bool ok = true;
  if (text.empty()) {
    // Taken away under the lock: a process waiting on it then finds
    // another file, or none, and looks again.
    unlink(path.c_str());
  } else {
    // Whole or not at all: a temporary synced and renamed over it, under
    // the lock of the one it replaces (its waiters then look again).
    ok = WriteWhole(path, text);
  }
  // Closed last, as the lock has to cover the read, the update and the replacement.
  close(fd);
  return ok;
}

}  // namespace Sand
