#include "client/clientstatcache.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "client/client.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/md5.h"

namespace {

const char kHeader[] = "qxstatcache 1\n";
const int kDigestLength = 32;

long long Nanos(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The clock a file's times are taken from: the precise clock runs up to a
// tick ahead of it, so a record timed by the precise clock just past a
// change's tick may still be within it, and a cache saved then carries a
// time that does not show it settled.
long long FileClockNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanos(now);
}

bool ParseNumber(const char*& p, unsigned long long& out) {
  char* end = nullptr;
  errno = 0;
  out = strtoull(p, &end, 10);
  if (errno || end == p || *end != ' ') return false;
  p = end + 1;
  return true;
}

}  // namespace

ClientStatCache::ClientStatCache(const StrPtr& f) : file(f.Text(), f.Length()) {}

ClientStatCache::~ClientStatCache() { WaitForLoader(); }

void ClientStatCache::FileFor(Client* client, StrBuf& out) {
  out.Clear();
  StrBuf dir;
  if (!HostEnv::GetHomeName(StrRef("qxstatcache"), dir, client->GetEnviro(), "QXSTATCACHE"))
    return;
  // The workspace name alone may be used on several servers.
  MD5 md5;
  md5.Update(client->GetPort());
  md5.Update("\n", 1);
  md5.Update(client->GetClient());
  StrBuf name;
  md5.Final(name);
  out << dir << "/" << name;
}

int ClientStatCache::KindOf(Client* client, FileSys* f) {
  if (client->GetContentToUtf8() || client->GetContentFromUtf8()) return -1;
  // Text with this platform's line ends is read as it is stored, as
  // binary is: the same bytes, whichever of the two a caller names.
  const int kind = f->type & FileKindMask;
  const int line = f->type & FileLineMask;
  if (kind == FileBinary || (kind == FileText && (line == FileLineLocal || line == FileLineUnix)))
    return kKindBytes;
  return -1;
}

bool ClientStatCache::Same(const Entry& e, const struct stat& st) {
  return S_ISREG(st.st_mode) && e.dev == static_cast<unsigned long long>(st.st_dev) &&
         e.ino == static_cast<unsigned long long>(st.st_ino) && e.size == st.st_size &&
         e.mtime == Nanos(st.st_mtim) && e.ctime == Nanos(st.st_ctim);
}

bool ClientStatCache::Settled(const Entry& e) {
  const long long fileTime = e.mtime > e.ctime ? e.mtime : e.ctime;
  // Times in whole seconds come from a coarse file system (some keep two
  // seconds); others advance with the kernel's clock tick, well below this.
  return e.written - fileTime > Tick(e);
}

long long ClientStatCache::Tick(const Entry& e) {
  const long long second = 1000000000LL;
  // Times in whole seconds come from a coarse file system (some keep two
  // seconds); others advance with the kernel's coarse clock.
  if (e.mtime % second == 0 && e.ctime % second == 0) return 2 * second;
  static const long long tick = [] {
    struct timespec res;
    if (clock_getres(CLOCK_REALTIME_COARSE, &res) != 0) return second / 100;
    const long long n = Nanos(res);
    return n > 0 && n < second ? n : second / 100;
  }();
  return tick;
}

void ClientStatCache::Settle() {
  long long latest = 0;
  for (const auto& kv : added) {
    const Entry& e = kv.second;
    if (Settled(e) || Tick(e) > kMaxSettleWait) continue;
    const long long fileTime = e.mtime > e.ctime ? e.mtime : e.ctime;
    if (fileTime + Tick(e) > latest) latest = fileTime + Tick(e);
  }
  if (!latest) return;
  // Once the tick of the newest change has passed, a file that still reads
  // as recorded was recorded settled. The file clock moves a tick at a
  // time, so it is looked at again after each pause.
  const long long start = FileClockNow();
  for (long long now = start; now <= latest && latest - start < 2 * kMaxSettleWait; now = FileClockNow()) {
    const long long wait = latest - now + 1;
    struct timespec pause = {static_cast<time_t>(wait / 1000000000LL), static_cast<long>(wait % 1000000000LL)};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  const long long after = FileClockNow();
  // The entries to read again; a sync leaves one for each file it wrote, so
  // they are read on a few threads, each entry by one of them alone.
  std::vector<std::pair<const std::string*, Entry*>> reread;
  for (auto& kv : added)
    if (!Settled(kv.second) && Tick(kv.second) <= kMaxSettleWait) reread.emplace_back(&kv.first, &kv.second);
  std::vector<char> holds(reread.size(), 0);
  // Each reader takes the next entry no other has; the ones that could not
  // be started leave theirs to the others.
  std::atomic<size_t> taken{0};
  auto check = [&] {
    for (size_t i; (i = taken++) < reread.size();) holds[i] = StillAsRecorded(*reread[i].first, *reread[i].second);
  };
  size_t threads = std::min<size_t>(kSettleThreads, reread.size() / kSettlePerThread);
  threads = std::min<size_t>(threads, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(check);
    } catch (const std::system_error&) {
      break;
    }
  }
  check();
  for (std::thread& w : workers) w.join();

  size_t next = 0;  // reread is in the order of added
  for (auto it = added.begin(); it != added.end();) {
    Entry& e = it->second;
    bool keep = Settled(e);
    if (!keep && next < reread.size() && reread[next].second == &e) {
      keep = holds[next++];
      if (keep) e.written = after;
    }
    // Saved unsettled, it would look older than it is.
    if (!keep) forgotten.insert(it->first);
    it = keep ? std::next(it) : added.erase(it);
  }
}

bool ClientStatCache::StillAsRecorded(const std::string& path, const Entry& e) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !Same(e, st)) return false;
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(path.c_str()));
  StrBuf digest;
  Error de;
  f->Digest(&digest, &de);
  struct stat again;
  return !de.Test() && strcasecmp(digest.Text(), e.digest) == 0 && lstat(path.c_str(), &again) == 0 &&
         Same(e, again);
}

void ClientStatCache::Fill(Entry& e, const struct stat& st) {
  e.dev = static_cast<unsigned long long>(st.st_dev);
  e.ino = static_cast<unsigned long long>(st.st_ino);
  e.size = st.st_size;
  e.mtime = Nanos(st.st_mtim);
  e.ctime = Nanos(st.st_ctim);
}

void ClientStatCache::Read(const std::string& name, Map& into) {
  FILE* in = fopen(name.c_str(), "re");
  if (!in) return;
  struct stat st;
  // About a hundred bytes a line.
  long long written = 0;
  if (fstat(fileno(in), &st) == 0) {
    into.reserve(static_cast<size_t>(st.st_size / 100));
    written = Nanos(st.st_mtim);
  }
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n = getline(&line, &cap, in);
  if (n > 0 && strcmp(line, kHeader) == 0) {
    while ((n = getline(&line, &cap, in)) > 0) {
      if (line[n - 1] != '\n') break;  // cut short: the rest is lost
      line[n - 1] = 0;
      const char* p = line;
      if (n < kDigestLength + 2 || p[kDigestLength] != ' ') continue;
      if (strspn(p, "0123456789ABCDEFabcdef") != static_cast<size_t>(kDigestLength)) continue;
      Entry e;
      memcpy(e.digest, p, kDigestLength);
      p += kDigestLength + 1;
      unsigned long long kind, size, mtime, ctime;
      if (!ParseNumber(p, kind) || !ParseNumber(p, e.dev) || !ParseNumber(p, e.ino) ||
          !ParseNumber(p, size) || !ParseNumber(p, mtime) || !ParseNumber(p, ctime) || !*p)
        continue;
      e.kind = static_cast<int>(kind);
      e.size = static_cast<long long>(size);
      e.mtime = static_cast<long long>(mtime);
      e.ctime = static_cast<long long>(ctime);
      e.written = written;
      into[p] = std::move(e);
    }
  }
  free(line);
  fclose(in);
}

void ClientStatCache::WaitForLoader() {
  if (loader.joinable()) loader.join();
}

void ClientStatCache::Preload() {
  if (loaded || file.empty()) return;
  try {
    loader = std::thread([this] { Read(file, entries); });
  } catch (const std::system_error&) {
    return;  // read when first needed
  }
  loaded = true;
}

void ClientStatCache::Load() {
  WaitForLoader();
  if (loaded) return;
  loaded = true;
  if (!file.empty()) Read(file, entries);
}

bool ClientStatCache::Lookup(const StrPtr& path, int kind, StrBuf& digest) {
  struct stat st;
  return kind >= 0 && lstat(path.Text(), &st) == 0 && Lookup(path, kind, digest, st);
}

bool ClientStatCache::Lookup(const StrPtr& path, int kind, StrBuf& digest,
                             const struct stat& now) {
  if (kind < 0) return false;
  Load();
  // One key string and, in a status, one hashing per file: nothing was
  // recorded or forgotten yet.
  key.assign(path.Text(), static_cast<size_t>(path.Length()));
  const Entry* found = nullptr;
  if (!added.empty()) {
    auto it = added.find(key);
    if (it != added.end()) found = &it->second;
  }
  if (!found) {
    if (!forgotten.empty() && forgotten.count(key)) return false;
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    found = &it->second;
  }
  if (found->kind != kind || !Same(*found, now) || !Settled(*found)) return false;
  digest.Set(found->digest);
  return true;
}

void ClientStatCache::Record(const StrPtr& path, int kind, const StrPtr& digest) {
  struct stat st;
  if (kind >= 0 && lstat(path.Text(), &st) == 0) Put(path, kind, digest, st);
}

void ClientStatCache::Record(const StrPtr& path, int kind, const StrPtr& digest,
                             const struct stat& before) {
  if (kind < 0) return;
  struct stat now;
  if (lstat(path.Text(), &now) == 0) Record(path, kind, digest, before, now);
}

void ClientStatCache::Record(const StrPtr& path, int kind, const StrPtr& digest,
                             const struct stat& before, const struct stat& now) {
  if (kind < 0) return;
  Entry e;
  Fill(e, before);
  if (Same(e, now)) Put(path, kind, digest, now);
}

void ClientStatCache::RecordAs(const StrPtr& path, int kind, const StrPtr& digest,
                               const struct stat& now) {
  if (kind >= 0) Put(path, kind, digest, now);
}

void ClientStatCache::Put(const StrPtr& path, int kind, const StrPtr& digest,
                          const struct stat& st) {
  if (digest.Length() != kDigestLength || !S_ISREG(st.st_mode) ||
      memchr(path.Text(), '\n', static_cast<size_t>(path.Length())))
    return;
  Entry e;
  Fill(e, st);
  e.written = FileClockNow();
  // Recording needs nothing of what was saved: a sync of a whole
  // workspace neither reads the cache nor holds it twice.
  e.kind = kind;
  memcpy(e.digest, digest.Text(), kDigestLength);
  std::string key(path.Text(), path.Length());
  forgotten.erase(key);
  added[std::move(key)] = e;
}

void ClientStatCache::Forget(const StrPtr& path) {
  std::string key(path.Text(), path.Length());
  added.erase(key);
  forgotten.insert(std::move(key));
}

void ClientStatCache::Save() {
  WaitForLoader();
  if (file.empty() || (added.empty() && forgotten.empty())) return;
  Settle();
  // Another process may have saved since this one loaded.
  Map merged;
  Read(file, merged);
  for (const std::string& k : forgotten) {
    merged.erase(k);
    if (loaded) entries.erase(k);
  }
  for (auto& kv : added) {
    merged.erase(kv.first);
    if (loaded) entries[kv.first] = kv.second;
  }
  merged.merge(added);  // the nodes move, none is copied
  added.clear();
  forgotten.clear();

  std::string dir = file.substr(0, file.rfind('/'));
  if (!dir.empty()) mkdir(dir.c_str(), 0700);
  std::string temp = file + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return;
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    unlink(temp.c_str());
    return;
  }
  fputs(kHeader, out);
  for (const auto& kv : merged) {
    const Entry& e = kv.second;
    fprintf(out, "%s %d %llu %llu %lld %lld %lld %s\n", e.digest, e.kind, e.dev, e.ino,
            e.size, e.mtime, e.ctime, kv.first.c_str());
  }
  bool ok = fflush(out) == 0 && !ferror(out);
  ok = fclose(out) == 0 && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) unlink(temp.c_str());
}
