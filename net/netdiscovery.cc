/*
 * Announces services through small text files, one per type and name, in a folder private to the
 * user. Register writes a complete temporary file and then gives it its final name; Resolve
 * computes that same name and opens it, while Browse scans the folder for the type's part of it.
 * Both readers and Register go through ReadRecord, which tests whether the recorded process still
 * exists and clears away records of dead ones. The shared state is on disk, and files are reached
 * relative to a folder descriptor that OpenDir has checked.
 */
#include "net/netdiscovery.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fileio.h"
#include "support/strarray.h"
#include "support/strops.h"

namespace NetDiscovery {

namespace {

// The first line of a record; a file that starts otherwise is treated as unreadable.
const char kMagic[] = "qx-discovery 1";
const int kMaxRecord = 64 * 1024;
// An entry's length is stored in one byte.
const int kMaxTxtEntry = 255;

// Lower case: the names and records already on disk are written so.
void Hex(StrBuf& out, const char* p, int len) {
  // Appends to out without clearing it, which lets Register build a whole record in one buffer.
  StrOps::OtoX(reinterpret_cast<const unsigned char*>(p), len, out, 0, true);
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts only what Hex writes: an odd length or an upper-case digit fails. "7a" gives 7 * 16 + 10
// = 122, the letter z.
bool Unhex(const std::string& in, StrBuf& out) {
  out.Clear();
  if (in.size() % 2) return false;
  for (size_t i = 0; i < in.size(); i += 2) {
    int hi = HexVal(in[i]), lo = HexVal(in[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.Extend(static_cast<char>(hi * 16 + lo));
  }
  out.Terminate();
  return true;
}

// File name of a record: hex of type and name, so no name can reach
// outside the folder or collide with another type's.
void RecordName(StrBuf& out, const char* type, const char* name) {
  // Type "_a" with name "b" gives "5f61.62". The dot is not a hex digit, so it marks where the
  // type ends.
  out.Clear();
  Hex(out, type, static_cast<int>(std::strlen(type)));
  out.Extend('.');
  Hex(out, name, static_cast<int>(std::strlen(name)));
  out.Terminate();
}

// The limit also keeps file names short: 63 bytes each for type and name make 126 + 1 + 126 = 253
// characters, within the usual limit of 255.
bool ValidArg(const char* s) {
  if (!s || !*s) return false;
  size_t n = std::strlen(s);
  return n <= static_cast<size_t>(kMaxName);
}

// Opens the registry folder, creating it; refuses one that is not a
// real directory of ours with no access for others.
int OpenDir() {
  StrBuf path;
  RegistryDir(path);
  if (mkdir(path.Text(), 0700) < 0 && errno != EEXIST) return -1;
  // The checks below are made on the opened descriptor, not the path, so they hold for the very
  // folder that callers then use.
  int fd = open(path.Text(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Record {
  long pid = 0;
  StrBuf type, name, host, txt;
  int port = 0;
};

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
// belongs to someone else. Zero and negative values are refused first because kill would take them
// as process groups.
bool Alive(long pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Each line must end in a newline, so a record cut short inside a line is refused. Unknown keys
// are skipped, and a repeated key overwrites the earlier value.
bool ParseRecord(const std::string& data, Record& r) {
  size_t pos = 0;
  int seen = 0;
  bool first = true;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) return false;
    std::string line = data.substr(pos, nl - pos);
    pos = nl + 1;
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq), val = line.substr(eq + 1);
    if (key == "pid" || key == "port") {
      // Nine digits at most keep the number below 2^31, so neither strtol nor the later cast to
      // pid_t can overflow.
      if (val.empty() || val.size() > 9 ||
          val.find_first_not_of("0123456789") != std::string::npos)
        return false;
      long v = std::strtol(val.c_str(), nullptr, 10);
      if (key == "pid") r.pid = v, seen |= 1;
      else if (v > 65535) return false;
      else r.port = static_cast<int>(v), seen |= 2;
    } else if (key == "type") {
      if (!Unhex(val, r.type)) return false;
      seen |= 4;
    } else if (key == "name") {
      if (!Unhex(val, r.name)) return false;
      seen |= 8;
    } else if (key == "host") {
      if (!Unhex(val, r.host)) return false;
      seen |= 16;
    } else if (key == "txt") {
      if (!Unhex(val, r.txt)) return false;
      seen |= 32;
    }
  }
  // Each of the six required keys sets its own bit: 1 + 2 + 4 + 8 + 16 + 32 = 63. A missing key,
  // or an empty file, fails here.
  return seen == 63;
}

// Reads one record; a record whose owner is gone is removed (unless the
// file was replaced meanwhile) and reported as absent.
// Returns 1 live record, 0 absent or stale, -1 unreadable.
int ReadRecord(int dirfd, const char* file, Record& r) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
  int fd = openat(dirfd, file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size > kMaxRecord) {
    close(fd);
    return -1;
  }
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The size is tested again because the file may have grown since fstat.
    if (data.size() > static_cast<size_t>(kMaxRecord)) break;
  }
  close(fd);
  if (!ParseRecord(data, r)) return -1;
  if (Alive(r.pid)) return 1;
  struct stat now;
  // Same inode and device mean the name still leads to the file that was read, not to a new
  // owner's record. The result is 0 even when the removal fails.
  if (fstatat(dirfd, file, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_ino == st.st_ino && now.st_dev == st.st_dev)
    unlinkat(dirfd, file, 0);
  return 0;
}

// Moves tmp to final only when final does not exist.
int PlaceNoReplace(int dirfd, const char* tmp, const char* final) {
#ifdef RENAME_NOREPLACE
  // On failure errno is left for Register, which tells a taken name (EEXIST) from other errors.
  // EINVAL and ENOSYS mean that the kernel or file system lacks this call, and the link below is
  // tried.
  if (renameat2(dirfd, tmp, dirfd, final, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // linkat fails with EEXIST when the final name is taken, which gives the same no-replace result;
  // the temporary name is then dropped.
  if (linkat(dirfd, tmp, dirfd, final, 0) < 0) return -1;
  unlinkat(dirfd, tmp, 0);
  return 0;
}

}  // namespace

void RegistryDir(StrBuf& out) {
  out.Clear();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // A relative path is ignored, since it would lead to a different folder in each working
  // directory.
  if (xdg && *xdg == '/') {
    out << xdg << "/qx-discovery";
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  if (!tmp || *tmp != '/') tmp = "/tmp";
  out << tmp << "/qx-discovery-";
  char num[24];
  std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(geteuid()));
  out << num;
}

// names is emptied first, so it holds nothing after a failure.
int Browse(const char* type, StrArray& names) {
  names.Clear();
  if (!ValidArg(type)) return kBadParam;
  int dirfd = OpenDir();
  if (dirfd < 0) return kUnknown;
  // closedir closes the descriptor it was given, and dirfd is still needed for the records, so the
  // scan gets a duplicate.
  int scanfd = dup(dirfd);
  DIR* d = scanfd < 0 ? nullptr : fdopendir(scanfd);
  if (!d) {
    if (scanfd >= 0) close(scanfd);
    close(dirfd);
    return kUnknown;
  }
  StrBuf prefix;
  // The trailing dot keeps type "ab" from matching files of type "abc". Temporary files begin with
  // a dot and so never match.
  Hex(prefix, type, static_cast<int>(std::strlen(type)));
  prefix.Extend('.');
  prefix.Terminate();
  std::vector<std::string> found;
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.Text(), prefix.Length()) != 0) continue;
    Record r;
    if (ReadRecord(dirfd, e->d_name, r) != 1) continue;
    if (r.type != type) continue;
    found.emplace_back(r.name.Text(), r.name.Length());
  }
  closedir(d);
  close(dirfd);
  std::sort(found.begin(), found.end());
  for (const std::string& n : found)
    names.Put()->Set(n.data(), static_cast<int>(n.size()));
  return kNoError;
}

// out is written only on success.
int Resolve(const char* type, const char* name, Found* out) {
  if (!ValidArg(type) || !ValidArg(name) || !out) return kBadParam;
  int dirfd = OpenDir();
  if (dirfd < 0) return kUnknown;
  StrBuf file;
  RecordName(file, type, name);
  Record r;
  int rc = ReadRecord(dirfd, file.Text(), r);
  close(dirfd);
  if (rc < 0) return kUnknown;
  // The contents must agree with the file name, or the record counts as not found.
  if (rc == 0 || r.type != type || r.name != name) return kNoSuchName;
  out->host.Set(r.host);
  out->port = r.port;
  out->txt.Set(r.txt);
  return kNoError;
}

Registration::~Registration() { Release(); }

// One object holds one registration; a second call fails with kBadParam until Release. The record
// is written in full under a temporary name first, so a reader never finds half of one under the
// final name.
int Registration::Register(const char* type, const char* name,
                           const char* host, int port, const StrPtr& txt) {
  if (file.Length()) return kBadParam;
  if (!ValidArg(type) || !ValidArg(name) || !host || port < 0 || port > 65535)
    return kBadParam;
  int dirfd = OpenDir();
  if (dirfd < 0) return kUnknown;

  StrBuf body;
  char num[32];
  body << kMagic << "\npid=";
  std::snprintf(num, sizeof num, "%ld", static_cast<long>(getpid()));
  body << num << "\nport=";
  std::snprintf(num, sizeof num, "%d", port);
  body << num << "\ntype=";
  Hex(body, type, static_cast<int>(std::strlen(type)));
  body << "\nname=";
  Hex(body, name, static_cast<int>(std::strlen(name)));
  body << "\nhost=";
  Hex(body, host, static_cast<int>(std::strlen(host)));
  body << "\ntxt=";
  Hex(body, txt.Text(), txt.Length());
  body << "\n";

  // The process id separates processes and the atomic counter separates threads and repeated calls
  // within one.
  static std::atomic<unsigned> counter{0};
  char tmp[64];
  std::snprintf(tmp, sizeof tmp, ".tmp.%ld.%u", static_cast<long>(getpid()),
                counter++);
  int fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
  if (fd < 0) {
    close(dirfd);
    return kUnknown;
  }
  bool ok = FdWriteAll(fd, body.Text(), static_cast<size_t>(body.Length()));
  // Some write errors are reported only by close, so its failure counts as a failed write.
  if (close(fd) < 0) ok = false;
  if (!ok) {
    unlinkat(dirfd, tmp, 0);
    close(dirfd);
    return kUnknown;
  }

  StrBuf final;
  RecordName(final, type, name);
  int rc = kUnknown;
  // A second try only after a stale record of a dead owner was removed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (PlaceNoReplace(dirfd, tmp, final.Text()) == 0) {
      rc = kNoError;
      break;
    }
    if (errno != EEXIST) break;
    Record other;
    int live = ReadRecord(dirfd, final.Text(), other);
    rc = kNameConflict;
    // Only 0, an absent or stale record, is worth another try; a live or unreadable one keeps the
    // name.
    if (live != 0) break;
  }
  if (rc != kNoError) {
    unlinkat(dirfd, tmp, 0);
  } else {
    file.Set(final);
    ownerPid = static_cast<int>(getpid());
  }
  close(dirfd);
  return rc;
}

void Registration::Release() {
  if (!file.Length()) return;
  // A forked child must not withdraw its parent's announcement.
  if (ownerPid == static_cast<int>(getpid())) {
    int dirfd = OpenDir();
    if (dirfd >= 0) {
      Record r;
      // The record is read again before removal, so that one placed since by another process under
      // the same name stays.
      if (ReadRecord(dirfd, file.Text(), r) == 1 && r.pid == ownerPid)
        unlinkat(dirfd, file.Text(), 0);
      close(dirfd);
    }
  }
  // Forgotten even when the removal failed, so a second Release does nothing and the object can
  // register again.
  file.Clear();
  ownerPid = 0;
}

// Replaces all entries for the key, compared without regard to case, with one at the end. A null
// value stores a bare key, an empty one "key=". Key "a" with value "12" takes 1 + 1 + 2 = 4 bytes
// behind a length byte of 4. txt is unchanged on kBadParam.
int TxtSet(StrBuf& txt, const char* key, const char* value) {
  if (!key || !*key || std::strchr(key, '=')) return kBadParam;
  size_t klen = std::strlen(key);
  size_t vlen = value ? std::strlen(value) : 0;
  size_t entry = klen + (value ? 1 + vlen : 0);
  if (entry > static_cast<size_t>(kMaxTxtEntry)) return kBadParam;

  // Rebuild without any earlier entry for the key.
  StrBuf kept;
  const unsigned char* p = txt.UText();
  const unsigned char* end = txt.UEnd();
  while (p < end) {
    size_t n = *p;
    // An entry that claims more bytes than remain ends the walk, and that tail is not kept.
    if (static_cast<size_t>(end - p - 1) < n) break;
    const char* s = reinterpret_cast<const char*>(p + 1);
    size_t k = 0;
    while (k < n && s[k] != '=') ++k;
    bool same = k == klen && strncasecmp(s, key, klen) == 0;
    if (!same) kept.Append(reinterpret_cast<const char*>(p), n + 1);
    p += n + 1;
  }
  kept.Extend(static_cast<char>(entry));
  kept.Append(key, klen);
  if (value) {
    kept.Extend('=');
    kept.Append(value, vlen);
  }
  txt.Set(kept);
  return kNoError;
}

// The first matching entry wins. value may be null to test for presence only, and is left alone
// when the key is absent.
int TxtGet(const StrPtr& txt, const char* key, StrBuf* value) {
  if (!key) return 0;
  size_t klen = std::strlen(key);
  const unsigned char* p = txt.UText();
  const unsigned char* end = txt.UEnd();
  while (p < end) {
    size_t n = *p;
    if (static_cast<size_t>(end - p - 1) < n) return 0;
    const char* s = reinterpret_cast<const char*>(p + 1);
    size_t k = 0;
    while (k < n && s[k] != '=') ++k;
    // The lengths are compared first, so a key that is only a prefix of another does not match.
    if (k == klen && strncasecmp(s, key, klen) == 0) {
      if (value) {
        if (k < n) value->Set(s + k + 1, static_cast<int>(n - k - 1));
        else value->Clear();
      }
      return 1;
    }
    p += n + 1;
  }
  return 0;
}

}  // namespace NetDiscovery
