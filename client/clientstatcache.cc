#include "client/clientstatcache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "client/client.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/md5.h"

namespace {

const char kHeader[] = "qxstatcache 1\n";
const int kDigestLength = 32;

long long Nanos(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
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
  if (fstat(fileno(in), &st) == 0) into.reserve(static_cast<size_t>(st.st_size / 100));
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
  if (found->kind != kind || !Same(*found, now)) return false;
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
