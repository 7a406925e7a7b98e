// The FileSys operations built on the primitive virtual ones, the same for
// every file class: temporary files, whole-file I/O, copy, compare, digest,
// line reading and directories.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/charset.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/iofault.h"
#include "support/md5.h"
#include "support/pathparts.h"
#include "support/pathsys.h"
#include "support/pid.h"
#include "support/strarray.h"
#include "support/strops.h"
#include "support/tunable.h"

const StrRef DS_STORE_NAME(".DS_Store", 9);

namespace {

// Leaf names of temporary files: the process id and a number below
// filesys.maxtmp.
const char kTempFormat[] = "tmp.%d.%u";
// Last resort of MakeGlobalTemp.
const char kGlobalTempDir[] = "/tmp";
// MakeGlobalTemp tries this many names whatever filesys.maketmp says.
const int kGlobalTempAttempts = 10;

// Kernel randomness drawn a block at a time: a submit makes a temporary
// name for every file it writes. A forked child draws its own.
struct RandomPool {
  unsigned int values[64];
  size_t left = 0;
};
thread_local RandomPool randomPool;
std::atomic<unsigned> randomGeneration{0};
thread_local unsigned randomPoolGeneration = 0;

void NewRandomGeneration() { randomGeneration.fetch_add(1, std::memory_order_relaxed); }

bool FillRandom(void* buf, size_t len) {
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(p + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// An unpredictable number: temporary names must not be guessable.
unsigned int RandomNumber() {
  static const bool forkSafe = pthread_atfork(nullptr, nullptr, NewRandomGeneration) == 0;
  RandomPool& pool = randomPool;
  const unsigned generation = randomGeneration.load(std::memory_order_relaxed);
  if (!forkSafe || randomPoolGeneration != generation) pool.left = 0;
  randomPoolGeneration = generation;
  if (pool.left == 0 && FillRandom(pool.values, sizeof pool.values))
    pool.left = sizeof pool.values / sizeof pool.values[0];
  if (pool.left) {
    unsigned int r = pool.values[--pool.left];
    pool.values[pool.left] = 0;
    return r;
  }
  // No kernel randomness: still differ between processes and calls; the
  // exclusive create keeps this safe, only less private.
  static unsigned int fallback = 0;
  return static_cast<unsigned int>(getpid()) * 2654435761u + ++fallback * 40503u;
}

enum class Reserve { Ours, Taken, Failed };

// Takes the name: created exclusively, never through a link, readable by the
// owner alone; fd is the file's descriptor. A link is created by symlink(2)
// at close, which is exclusive by itself, so for links the name only has to
// be free.
Reserve ReserveName(const char* name, bool forLink, int* fd) {
  *fd = -1;
  if (forLink) {
    struct stat sb;
    if (lstat(name, &sb) == 0) return Reserve::Taken;
    return errno == ENOENT ? Reserve::Ours : Reserve::Failed;
  }

  do {
    *fd = IoOpen(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (*fd < 0 && errno == EINTR);
  if (*fd >= 0) return Reserve::Ours;
  return errno == EEXIST ? Reserve::Taken : Reserve::Failed;
}

// Reads until len bytes, the end or an error, so that two files are compared
// by content and not by how their reads happen to split.
int ReadFull(FileSys* f, char* buf, int len, Error* e) {
  int done = 0;
  while (done < len) {
    int n = f->Read(buf + done, len - done, e);
    if (n < 0 || e->Test()) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The directory of global temporary files: TEMP, else TMP, else /tmp.
const char* TempDirectory(Enviro& env) {
  const char* dir = env.Get("TEMP");
  if (!dir) dir = env.Get("TMP");
  if (!dir) dir = kGlobalTempDir;
  return dir;
}

}  // namespace

// --- temporary files ---

void FileSys::TempName(char* buf) {
  unsigned int max = static_cast<unsigned int>(qxtunable.Get(TUN_FILESYS_MAXTMP));
  if (max == 0) max = 1;
  std::snprintf(buf, 50, kTempFormat, Pid().GetID(), RandomNumber() % max);
}

void FileSys::MakeTemp(const StrPtr& base, bool local, int attempts) {
  DropReserved();
  PathSys* p = PathSys::Create();
  p->SetCharSet(charSet);
  bool forLink = (type & 0xF) == FileSymlink;
  Reserve r = Reserve::Taken;

  for (int i = 0; i < attempts && r == Reserve::Taken; ++i) {
    char name[50];
    TempName(name);
    p->Set(base);
    if (local) p->ToParent();
    p->SetLocal(*p, StrRef(name));
    Set(*p);
    // A failure other than "exists" (no such directory, no access) leaves the
    // name for the open to report.
    int fd;
    r = ReserveName(path.Text(), forLink, &fd);
    reservedFd = fd;
    reservedNamed = fd >= 0;
  }
  reservedBits = reservedFd >= 0 && global_umask >= 0 ? 0600 & ~global_umask : -1;

  // Every name tried belongs to another file: the open must not take it.
  tempNameTaken = r == Reserve::Taken;
  delete p;
}

void FileSys::MakeLocalTemp(char* file) {
  MakeTemp(StrRef(file), true, qxtunable.Get(TUN_FILESYS_MAKETMP));
}

void FileSys::OpenLocalTemp(char* file, Error* e) {
  MakeLocalTemp(file);
  OpenReservedTemp(e);
}

void FileSys::OpenReservedTemp(Error* e) {
  reservedJustNow = true;
  Open(OpenWrite, e);
  reservedJustNow = false;
}

void FileSys::GlobalTempDir(StrBuf& dir) {
  Enviro env;
  dir.Set(TempDirectory(env));
}

void FileSys::MakeGlobalTemp() {
  Enviro env;
  env.SetCharSet(charSet);
  StrBuf base(TempDirectory(env));
  MakeTemp(base, false, kGlobalTempAttempts);
}

// --- whole files ---

void FileSys::ReadWhole(StrBuf* buf, Error* e) {
  buf->Clear();
  const int size = BufferSize();
  for (;;) {
    int old = buf->Length();
    char* p = buf->Alloc(size);
    int n = Read(p, size, e);
    buf->SetLength(old + (n > 0 ? n : 0));
    if (n <= 0 || e->Test()) break;
  }
  buf->Terminate();
}

void FileSys::WriteFile(const StrPtr* buf, Error* e) {
  Open(OpenWrite, e);
  if (e->Test()) return;
  Write(buf->Text(), buf->Length(), e);
  if (e->Test()) return;
  Close(e);
}

void FileSys::ReadFile(StrBuf* buf, Error* e) {
  Open(OpenRead, e);
  if (e->Test()) return;
  ReadWhole(buf, e);
  if (e->Test()) return;
  Close(e);
}

void FileSys::Copy(FileSys* target, FilePerm perm, Error* e) {
  Open(OpenRead, e);
  if (e->Test()) return;

  target->perms = perm;
  target->Open(OpenWrite, e);
  if (e->Test()) {
    Error closeErr;
    Close(&closeErr);
    return;
  }

  const int size = BufferSize();
  StrFixed buf(static_cast<unsigned long>(size));
  for (;;) {
    int n = Read(buf.Text(), size, e);
    if (n <= 0 || e->Test()) break;
    target->Write(buf.Text(), n, e);
    if (e->Test()) break;
  }

  Close(e);
  target->Close(e);
}

void FileSys::Chmod2(FilePerm perm, Error* e) {
  Chmod(perm, e);
  if (!e->Test()) return;

  // The mode may not be changed (a file of another owner in our directory):
  // replace the file by a copy of our own with the wanted mode.
  Error e2;
  FileSys* copy = Create(type);
  if (!copy) return;
  copy->isTemp = 1;
  copy->MakeLocalTemp(path.Text());
  Copy(copy, perm, &e2);
  if (!e2.Test()) copy->Rename(this, &e2);
  delete copy;

  if (!e2.Test()) e->Clear();
}

int FileSys::Compare(FileSys* other, Error* e) {
  Open(OpenRead, e);
  if (e->Test()) return 0;
  other->Open(OpenRead, e);
  if (e->Test()) {
    Error closeErr;
    Close(&closeErr);
    return 0;
  }

  const int size = BufferSize();
  StrFixed a(static_cast<unsigned long>(size));
  StrFixed b(static_cast<unsigned long>(size));
  int result = 0;
  for (;;) {
    int na = ReadFull(this, a.Text(), size, e);
    int nb = na < 0 ? -1 : ReadFull(other, b.Text(), size, e);
    if (na < 0 || nb < 0) break;
    if (na != nb || std::memcmp(a.Text(), b.Text(), static_cast<size_t>(na)) != 0) {
      result = 1;
      break;
    }
    if (na == 0) break;
  }

  Close(e);
  other->Close(e);
  return result;
}

void FileSys::Digest(StrBuf* digest, Error* e) {
  // Most files are read whole in one call; the object's own buffer is
  // given back its usual size after.
  const int size = BufferSize() > kDigestBufferSize ? BufferSize() : kDigestBufferSize;
  SetBufferSize(static_cast<unsigned long>(size));
  Open(OpenRead, e);
  if (e->Test()) {
    SetBufferSize(static_cast<unsigned long>(BufferSize()));
    return;
  }

  MD5 md5;
  StrFixed buf(static_cast<unsigned long>(size));
  for (;;) {
    int n = Read(buf.Text(), size, e);
    if (n <= 0 || e->Test()) break;
    md5.Update(StrRef(buf.Text(), n));
  }

  Close(e);
  SetBufferSize(static_cast<unsigned long>(BufferSize()));
  md5.Final(*digest);
}

int FileSys::ReadLine(StrBuf* line, Error* e) {
  line->Clear();
  const int cap = BufferSize();
  bool any = false;
  char c = 0;
  while (line->Length() < cap) {
    if (Read(&c, 1, e) != 1) break;
    any = true;
    if (c == '\n') break;
    line->Extend(c);
  }

  if (!any) return 0;
  line->Terminate();
  return c == '\n' ? 1 : -1;
}

// --- directories ---

StrArray* FileSys::ScanDir(Error* e) { return ScanDir(e, nullptr); }

StrArray* FileSys::ScanDir(Error* e, StrArray* plainFiles) {
  DIR* d = opendir(path.Text());
  if (!d) {
    e->Sys("opendir", path);
    return nullptr;
  }

  StrArray* names = new StrArray;
  while (struct dirent* ent = readdir(d)) {
    if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
    names->Put(StrRef(ent->d_name));
    // A file system that does not tell (DT_UNKNOWN) has its entries stated.
    if (plainFiles && ent->d_type == DT_REG) plainFiles->Put(StrRef(ent->d_name));
  }
  closedir(d);
  return names;
}

void FileSys::MkDir(const StrPtr& p, Error* e) {
  PathSys* dir = PathSys::Create();
  dir->SetCharSet(charSet);
  dir->Set(p);

  struct stat sb;
  if (!dir->ToParent() || !dir->Length() ||
      (stat(dir->Text(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
    delete dir;
    return;
  }

  MkDir(*dir, e);
  // Another process making the same directory at the same moment is no
  // failure. A private file's new directories are the owner's alone,
  // whatever the umask.
  const bool owner = (type & FileModPrivate) != 0;
  if (!e->Test()) {
    if (IoMkdir(dir->Text(), owner ? 0700 : 0777) == 0) {
      if (owner && IoChmod(dir->Text(), 0700) < 0) e->Sys("chmod", *dir);
    } else if (!(errno == EEXIST && stat(dir->Text(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
      e->Sys("mkdir", *dir);
    }
  }
  delete dir;
}

void FileSys::RmDir(const StrPtr& p, Error* e) {
  PathSys* dir = PathSys::Create();
  dir->SetCharSet(charSet);
  dir->Set(p);
  if (!dir->ToParent() || !dir->Length()) {
    delete dir;
    return;
  }

  bool removed = IoRmdir(dir->Text()) == 0;
  if (!removed) {
    // A directory holding only the desktop's folder settings counts as empty.
    PathSys* ds = PathSys::Create();
    ds->SetCharSet(charSet);
    ds->SetLocal(*dir, DS_STORE_NAME);
    if (FileExists(ds->Text())) {
      FileSys* lister = Create(FileBinary);
      lister->Set(*dir);
      StrArray* names = lister->ScanDir(e);
      if (names && names->Count() == 1) {
        lister->Set(*ds);
        lister->Unlink(e);
      }
      delete names;
      delete lister;
      removed = IoRmdir(dir->Text()) == 0;
    }
    delete ds;
  }

  if (removed) RmDir(*dir, e);
  delete dir;
}

// --- paths ---

void FileSys::PathRoots(const StrPtr& roots, StrArray* out) {
  StrBuf cwd;
  HostEnv::GetCwd(cwd, nullptr);
  const char* s = roots.Text();
  const char* end = roots.End();
  while (s < end) {
    const char* semi = static_cast<const char*>(std::memchr(s, ';', static_cast<size_t>(end - s)));
    const char* stop = semi ? semi : end;
    if (stop > s) {
      StrBuf* root = out->Put();
      if (*s == '.') {
        root->Set(cwd);
        root->Append(s + 1, static_cast<unsigned long>(stop - s - 1));
      } else {
        root->Set(s, static_cast<int>(stop - s));
      }
    }
    s = stop + 1;
  }
}

bool FileSys::IsUnderPath(const StrPtr& roots) {
  if (!roots.Length()) return true;
  if (HasParentComponent(path)) return false;

  PathSys* p = PathSys::Create();
  if (path.Text()[0] == '/') {
    p->Set(path);
  } else {
    // Only a relative path needs the working folder: asking for it costs a
    // system call a file.
    StrBuf cwd;
    HostEnv::GetCwd(cwd, nullptr);
    p->Set(cwd);
  }

  StrArray list;
  PathRoots(roots, &list);
  bool under = false;
  for (int i = 0; i < list.Count() && !under; ++i) under = p->IsUnderRoot(*list.Get(i));

  delete p;
  return under;
}

void FileSys::LowerCasePath() {
  if (CharSetApi::isUnicode(static_cast<CharSetApi::CharSet>(charSet))) {
    StrBuf folded;
    if (CharSetCvt::Utf8Fold(path, folded) == 0) {
      path.Set(folded);
      return;
    }
  }
  StrOps::Lower(path);
}
