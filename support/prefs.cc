/*
 * Keeps preferences as escaped key=value lines, one file per domain, in a per-user or a
 * system-wide directory. A read loads the whole file and takes the first entry with the key,
 * without locking. A write holds an exclusive lock while it loads the file, changes the entries in
 * memory and renames a complete new file over the old one, so a reader sees either the old or the
 * new contents. Failures come back as false, and the write path takes care to keep the errno of
 * the step that failed.
 */
#include "support/prefs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fileio.h"
#include "support/iofault.h"

namespace {

// Folder of this system's stores inside the configuration directories.
const char kStoreFolder[] = "qx";
const char kSystemConfigDir[] = "/etc";
// The user store may hold private values; the system store is read by all.
const mode_t kUserFileMode = 0600, kUserDirMode = 0700;
const mode_t kSystemFileMode = 0644, kSystemDirMode = 0755;

// Indexed by scope; a non-empty entry replaces the whole store directory, so the "qx" folder is
// not added to it.
std::string testLocation[2];

using Entries = std::vector<std::pair<std::string, std::string>>;

bool UserConfigDir(std::string& dir) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {  // relative values are to be ignored
    dir = xdg;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Without a usable HOME the directory comes from the user database, looked up by the real user
    // id.
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) != 0 || !res || !res->pw_dir[0])
      return false;
    dir = res->pw_dir;
  } else {
    dir = home;
  }
  dir += "/.config";
  return true;
}

bool StoreDir(Prefs::Scope scope, std::string& dir) {
  if (!testLocation[scope].empty()) {
    dir = testLocation[scope];
    return true;
  }
  if (scope == Prefs::SystemScope) {
    dir = kSystemConfigDir;
  } else if (!UserConfigDir(dir)) {
    return false;
  }
  dir += "/";
  dir += kStoreFolder;
  return true;
}

// Keys and values are written with "\" escapes for "\", newline and
// carriage return; keys also escape "=" and a leading "#" (a comment).
void Escape(const std::string& s, bool isKey, std::string& out) {
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Escaping keeps the line format unambiguous: the key "#a=b" is written "\#a\=b", so loading
    // neither skips it as a comment nor splits it at its own "=".
    if (c == '\\' || (isKey && (c == '=' || (c == '#' && i == 0)))) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

void ParseLine(const char* p, const char* e, Entries& entries) {
  std::string key, value;
  std::string* cur = &key;
  bool sawEquals = false;
  for (; p < e; ++p) {
    char c = *p;
    // A "\" that is the last byte of a line has nothing to escape and is kept as it stands.
    if (c == '\\' && p + 1 < e) {
      c = *++p;
      *cur += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else if (c == '=' && !sawEquals) {
      sawEquals = true;
      cur = &value;
    } else {
      *cur += c;
    }
  }
  // Lines without "=" or with an empty key yield no entry, so they vanish, as comments do, at the
  // next write.
  if (sawEquals && !key.empty()) entries.emplace_back(std::move(key), std::move(value));
}

bool ReadAll(int fd, std::string& data) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data.append(buf, n);
  }
}

// A missing store is empty; false only for a store that cannot be read.
bool Load(const std::string& path, Entries& entries) {
  int fd = IoOpen(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  std::string data;
  bool ok = ReadAll(fd, data);
  close(fd);
  if (!ok) return false;
  const char* p = data.data();
  const char* e = p + data.size();
  while (p < e) {
    // Splitting at raw newlines before unescaping works because a newline inside a key or value is
    // stored as "\n".
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', e - p));
    const char* le = nl ? nl : e;
    if (p < le && *p != '#') ParseLine(p, le, entries);
    p = nl ? nl + 1 : e;
  }
  return true;
}

bool MakeDirs(const std::string& dir, mode_t mode) {
  // EEXIST counts as success here and after the recursion, so another process creating the same
  // directory at the same moment does not make the call fail.
  if (IoMkdir(dir.c_str(), mode) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  std::string::size_type slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!MakeDirs(dir.substr(0, slash), mode)) return false;
  return IoMkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// Writes the entries to a fresh file beside path and renames it into place.
bool Store(const std::string& path, const Entries& entries, mode_t mode) {
  std::string data = "# preferences: one key=value a line\n";
  for (const auto& kv : entries) {
    Escape(kv.first, true, data);
    data += '=';
    Escape(kv.second, false, data);
    data += '\n';
  }
  // The temporary file sits in the same directory because a rename cannot cross file systems.
  std::string tmp = path + ".XXXXXX";
  int fd = IoMkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return false;
  // The data is synced before the rename, so that the final name is not given to contents still
  // waiting to be written. The mode is set explicitly because mkostemp creates files as 0600.
  bool ok = IoFchmod(fd, mode, tmp.c_str()) == 0 && FdWriteAll(fd, data.data(), data.size()) &&
            IoSync(fd, true, tmp.c_str()) == 0;
  // close and unlink may change errno, so the value of the first failure is kept and restored at
  // the end.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && IoRename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    IoUnlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

void Prefs::SetLocation(Scope scope, const char* dir) { testLocation[scope] = dir ? dir : ""; }

bool Prefs::StorePath(Scope scope, const char* domain, StrBuf& path) {
  std::string dir;
  if (!StoreDir(scope, dir)) return false;
  path.Set(dir.c_str());
  path << "/" << domain;
  return true;
}

bool Prefs::Available(Scope scope) {
  std::string dir;
  return StoreDir(scope, dir);
}

bool Prefs::Get(Scope scope, const char* domain, const StrPtr& key, StrBuf& value) {
  StrBuf path;
  if (!StorePath(scope, domain, path)) return false;
  Entries entries;
  // An unreadable store and an absent key both return false, and value is left untouched.
  if (!Load(path.Text(), entries)) return false;
  std::string k(key.Text(), key.Length());
  for (const auto& kv : entries) {
    if (kv.first == k) {
      value.Set(kv.second.data(), static_cast<int>(kv.second.size()));
      return true;
    }
  }
  return false;
}

bool Prefs::Set(Scope scope, const char* domain, const StrPtr& key, const char* value) {
  std::string dir;
  if (!StoreDir(scope, dir)) {
    errno = ENOENT;
    return false;
  }
  bool user = scope == UserScope;
  if (!MakeDirs(dir, user ? kUserDirMode : kSystemDirMode)) return false;
  std::string path = dir + "/" + domain;

  // The lock file serialises writers; readers rely on the atomic rename.
  std::string lockPath = path + ".lock";
  // The lock is on a separate file because each write replaces the store itself: a lock on the
  // store would stay with the old file while the next writer locked the new one. The lock file is
  // left in place.
  int lock = IoOpen(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  user ? kUserFileMode : kSystemFileMode);
  if (lock < 0) return false;
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int saved = errno;
      close(lock);
      errno = saved;
      return false;
    }
  }

  // Loading happens under the lock, so changes made by an earlier writer are carried over. If the
  // store cannot be read, nothing is written, which keeps its contents from being replaced by the
  // single new entry.
  Entries entries;
  bool ok = Load(path, entries);
  if (ok) {
    std::string k(key.Text(), key.Length());
    // A null or empty value means removal, so an empty string cannot be stored through this call.
    bool remove = !value || !*value;
    bool found = false;
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->first != k) {
        ++it;
      } else if (remove || found) {
        // Removal drops every entry with the key. When setting, the first one is updated in place
        // and later duplicates are dropped.
        it = entries.erase(it);
      } else {
        it->second = value;
        found = true;
        ++it;
      }
    }
    if (!remove && !found) entries.emplace_back(k, value);
    ok = Store(path, entries, user ? kUserFileMode : kSystemFileMode);
  }
  int saved = errno;
  // This comes after the rename, so the next writer loads the new file.
  close(lock);  // releases the lock
  errno = saved;
  return ok;
}
