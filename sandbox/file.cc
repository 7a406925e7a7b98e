/*
 * Wraps the support library's file objects in free functions that build one for a path, use it
 * once and let it go. Acting functions gather failures in an Error and hand it to
 * Err::ThrowIfError, while ReadFile and RemoveTree leave it with the caller so that code which
 * must not throw, such as a destructor, can use them. Directory creation, temporary directories
 * and the usability check lean on the path-joining helpers, whose treatment of "/" therefore
 * matters beyond plain text. RemoveBelow works apart from the library, on directory descriptors,
 * because its answer has to hold while the tree changes.
 */
#include "sandbox/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/msgrefused.h"
#include "sandbox/pathops.h"
#include "sandbox/strops.h"
#include "sandbox/textref.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/pathsys.h"
#include "support/strarray.h"

namespace API {
namespace File {

namespace {

// The modifiers are OR-ed into the type, so they must be flag bits that leave the type itself
// intact. The caller owns the object, which is why an exception in any function here still
// destroys it.
std::unique_ptr<FileSys> FileOf(FileSysType type, const StrPtr& path, Mods mods = 0) {
  std::unique_ptr<FileSys> f(FileSys::Create(type | mods));
  f->Set(path);
  return f;
}

std::unique_ptr<FileSys> FileOf(FileSysType type, const char* path, Mods mods = 0) {
  return FileOf(type, StrRef(path ? path : ""), mods);
}

PError NewError() { return PError(new Error); }

bool IsEolByte(char c) { return c == '\r' || c == '\n'; }

}  // namespace

const std::string& PathSeparator() {
  static const std::string sep = "/";
  return sep;
}

void ReadFile(const char* path, StrBuf& out, Error* e) {
  if (Log::IsDebug(2)) Log::Debug() << "File::ReadFile path=" << path << std::endl;
  FileOf(FileText, path)->ReadFile(&out, e);
  if (!e->Test() && Log::IsDebug(2))
    Log::Debug() << "File::ReadFile got bufsiz=" << out.Length() << std::endl;
}

// The throwing form of ReadFile: text is returned only when the whole read left no error.
std::string ReadText(const std::string& path) {
  PError e = NewError();
  StrBuf buf;
  ReadFile(path.c_str(), buf, e.get());
  Err::ThrowIfError(e);
  return TextOf(buf);
}

void WriteFile(const char* path, const StrPtr& content, Mods mods) {
  if (Log::IsDebug(2))
    Log::Debug() << "File::WriteFile path=" << path << " bufsiz=" << content.Length() << std::endl;
  PError e = NewError();
  std::unique_ptr<FileSys> f = FileOf(FileText, path, mods);
  f->perms = PermReadWrite;
  f->WriteFile(&content, e.get());
  Err::ThrowIfError(e);
}

void WriteText(const char* path, const std::string& content, Mods mods) {
  WriteFile(path, RefOf(content), mods);
}

void AppendFile(const char* path, const char* bytes, size_t length, Mods mods) {
  PError e = NewError();
  std::unique_ptr<FileSys> f = FileOf(FileAppend, path, mods);
  f->perms = PermReadWrite;
  f->Open(OpenWrite, e.get());
  Err::ThrowIfError(e);
  // The size is taken after the open, so a file just created starts at 0 and an existing one is
  // continued at its end. Each step is checked before the next, so nothing is written at a wrong
  // position after a failed seek.
  f->Seek(f->GetSize(), e.get());
  Err::ThrowIfError(e);
  f->Write(bytes, static_cast<int>(length), e.get());
  Err::ThrowIfError(e);
  f->Close(e.get());
  Err::ThrowIfError(e);
}

// For a limit of 1000 and a file of 1500 bytes, reading starts at byte 1000 and yields 500 bytes.
// If the first line end is the single byte at index 40 of those, the file is rewritten with the
// 459 bytes from index 41 on. A tail without any line end leaves the file empty.
void TrimFile(const char* path, unsigned long limit, Mods mods) {
  std::unique_ptr<FileSys> f = FileOf(FileBinary, path);
  long long size = f->GetSize();
  // A file of exactly limit bytes is left alone. The comparison is signed so that a negative size
  // would also return here instead of turning into a huge unsigned number.
  if (size <= static_cast<long long>(limit)) return;

  // Keep what follows the first line end in the last limit/2 bytes, so the
  // kept part starts at a line start and stays below limit/2; nothing
  // before them is read.
  PError e = NewError();
  f->Open(FileOpenMode::OpenRead, e.get());
  Err::ThrowIfError(e);
  f->Seek(size - static_cast<long long>(limit / 2), e.get());
  std::string text;
  text.reserve(limit / 2);
  char chunk[64 * 1024];
  for (int got; !e->Test() && (got = f->Read(chunk, sizeof chunk, e.get())) > 0;) text.append(chunk, got);
  // Closing reports into its own Error so that it cannot disturb a seek or read failure held in e.
  // Such a failure throws before the rewrite, leaving the file as it was.
  Error closing;
  f->Close(&closing);
  Err::ThrowIfError(e);
  const size_t length = text.size();
  size_t at = 0;
  while (at < length && !IsEolByte(text[at])) ++at;
  while (at < length && IsEolByte(text[at])) ++at;
  WriteFile(path, StrRef(text.data() + at, static_cast<int>(length - at)), mods);
}

void MkParentDir(const char* path) {
  std::string parent = DirName(AsString(path));
  if (IsDir(parent.c_str())) {
    if (Log::IsDebug(3)) Log::Debug() << "File::MkParentDir path exists " << path << std::endl;
    return;
  }
  if (Log::IsDebug(3)) Log::Debug() << "File::MkParentDir " << path << std::endl;
  PError e = NewError();
  FileOf(FileBinary, path)->MkDir(StrRef(path), e.get());
  Err::ThrowIfError(e);
}

// The added "x" makes path itself the parent: "/a/b" becomes "/a/b/x", whose leading directories
// include "/a/b". The "x" is never created.
void MkDir(const char* path) { MkParentDir(Concat(path, "x").c_str()); }

std::vector<std::string> ListDir(const char* path) {
  PError e = NewError();
  std::unique_ptr<StrArray> names(FileOf(FileBinary, path)->ScanDir(e.get()));
  Err::ThrowIfError(e);
  // A missing list without an error counts as an empty directory.
  if (!names) return {};
  return StrOps::FromStrArray(*names);
}

std::vector<std::string> ListDir(const StrPtr& path) { return ListDir(TextOf(path).c_str()); }

// Works depth first, since rmdir accepts only an empty directory. The same e travels through the
// recursion, so a failure deep down ends every level above it and leaves the remaining entries in
// place. Pass in a clear e: an old error could stop the loop after its first entry.
void RemoveTree(const std::string& path, Error* e) {
  std::unique_ptr<StrArray> names(FileOf(FileBinary, path.c_str())->ScanDir(e));
  if (!names) return;
  for (int i = 0; i < names->Count(); ++i) {
    std::string entry = path + PathSeparator() + names->Get(i)->Text();
    std::unique_ptr<FileSys> f = FileOf(FileBinary, entry.c_str());
    if (f->CheckType() == FileDirectory)
      RemoveTree(entry, e);
    else
      f->Unlink(e);
    if (e->GetSeverity() > E_INFO) return;
  }
  // Only the tree's own directory: the one above may hold other work even
  // when it is empty now.
  if (::rmdir(path.c_str()) < 0) e->Sys("rmdir", path.c_str());
}

// With keep 3 and five matching files, the sort puts the newest first and the files at indexes 3
// and 4 go. A listing failure is dropped, but Remove throws, so the first file that cannot be
// deleted ends the pruning and reaches the caller.
void PruneOldFiles(const std::string& dir, const std::string& prefix, unsigned keep) {
  Error e;
  std::unique_ptr<StrArray> names(FileOf(FileBinary, dir.c_str())->ScanDir(&e));
  if (!names) return;
  std::vector<nameAndTime> matching;
  for (int i = 0; i < names->Count(); ++i) {
    std::string name = names->Get(i)->Text();
    if (!StrOps::StartsWith(name, prefix)) continue;
    std::string full = Rel2Abs(dir, name);
    // Each time is read once, before sorting, so the comparison stays consistent even if a file is
    // written to meanwhile.
    matching.push_back({full, ModTime(full)});
  }
  if (matching.size() <= keep) return;
  std::sort(matching.begin(), matching.end(), DateSorter());
  for (size_t i = keep; i < matching.size(); ++i) Remove(matching[i].name);
}

int Stat(const StrPtr& path) { return FileOf(FileBinary, path)->Stat(); }

int Stat(const char* path) { return FileOf(FileBinary, path)->Stat(); }

bool Exists(const std::string& path) { return Stat(path.c_str()) & StatExists; }

bool Exists(const StrPtr& path) { return Stat(path) & StatExists; }

bool IsDir(const char* path) {
  int flags = Stat(path);
  return (flags & StatExists) && (flags & StatDirectory);
}

bool ParentDirUsable(const char* path) {
  const int wanted = StatExists | StatWritable | StatDirectory | StatExecutable;
  StrBuf parent = ParentDir(path);
  // Comparing with the full mask demands all four flags; a plain non-zero test would accept a
  // parent that merely exists.
  return (Stat(parent) & wanted) == wanted;
}

long long ModTime(const std::string& path) {
  return FileOf(FileBinary, path.c_str())->StatModTime();
}

bool Rename(const char* from, const char* to) {
  Error e;
  std::unique_ptr<FileSys> target = FileOf(FileBinary, to);
  FileOf(FileBinary, from)->Rename(target.get(), &e);
  // Messages milder than E_FAILED still count as a successful rename.
  return e.GetSeverity() < E_FAILED;
}

void Remove(const std::string& path) {
  PError e = NewError();
  FileOf(FileBinary, path.c_str())->Unlink(e.get());
  Err::ThrowIfError(e);
}

// First decides from the text alone, then walks down one directory at a time. For root "/w/" and
// path "/w/a/b.txt" the prefix is "/w/" and the steps are "a" and "b.txt": "/w" is opened, "a" is
// opened relative to it, and "b.txt" is unlinked relative to "a".
bool RemoveBelow(const std::string& root, const std::string& path,
                 const std::function<void()>& beforeDelete) {
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  // The closing "/" keeps "/work2/x" from counting as below "/work". Root "/" already is its own
  // prefix.
  const std::string prefix = top == "/" ? top : top + "/";
  if (top.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
    return false;
  std::vector<std::string> steps;
  for (const std::string& s : StrOps::Split(path.substr(prefix.size()), '/')) {
    if (s == "." || s == "..") return false;
    // Doubled slashes give empty steps, which are skipped as the kernel would skip them.
    if (!s.empty()) steps.push_back(s);
  }
  if (steps.empty()) return false;
  // Descriptors, not names: a directory swapped for a link while we walk
  // is refused by the kernel, not missed by a test made before.
  int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // False is kept for a refused path. A root that cannot be opened is a failure to delete, so the
  // answer is true although nothing was removed.
  if (dir < 0) return true;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const int next = openat(dir, steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved first, because close may overwrite errno.
    const int err = errno;
    close(dir);
    // ELOOP and ENOTDIR mean that the step is a link or no directory, which is a refusal. Other
    // errors, such as ENOENT for a step that is gone, only mean there is nothing to delete.
    if (next < 0) return err != ELOOP && err != ENOTDIR;
    dir = next;
  }
  if (beforeDelete) beforeDelete();
  Sand::AtFileCutPoint(false, path.c_str());
  // With flags 0 a directory is not removed, and a link in the last place is removed itself, not
  // its target.
  unlinkat(dir, steps.back().c_str(), 0);
  Sand::AtFileCutPoint(true, path.c_str());
  close(dir);
  return true;
}

// Both "/a" with "b" and "/a/" with "/b" give "/a/b". A leading "/" of second is dropped only when
// first is not empty, so "" with "/b" stays absolute, and an empty second adds no slash.
std::string ConcatPaths(const std::string& first, const std::string& second) {
  std::string path = first;
  if (!path.empty() && !StrOps::EndsWith(path, PathSeparator()) && !second.empty())
    path += PathSeparator();
  if (!second.empty()) {
    if (second[0] == '/' && !path.empty())
      path.append(second, 1, std::string::npos);
    else
      path += second;
  }
  return path;
}

std::vector<std::string> ConcatEach(const std::string& base, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(Concat(base, name));
  return paths;
}

std::string Rel2AbsCore(const std::string& base, const std::string& relative) {
  std::unique_ptr<PathSys> p(PathSys::Create());
  p->SetLocal(RefOf(base), RefOf(relative));
  return TextOf(*p);
}

std::string WithTrailingSlash(const std::string& path) {
  return StrOps::EndsWith(path, PathSeparator()) ? path : path + PathSeparator();
}

// "/a/b" gives "/a", and "/a" gives "", not "/". Loops that climb with this function rely on the
// empty result to end.
std::string DirName(const std::string& path) {
  size_t at = path.rfind('/');
  if (at == std::string::npos || at == 0) return std::string();
  return path.substr(0, at);
}

StrBuf ParentDir(const char* path) {
  StrBuf buf;
  buf.Set(DirName(AsString(path)).c_str());
  return buf;
}

std::string Cwd() {
  StrBuf buf;
  HostEnv::GetCwd(buf);
  return TextOf(buf);
}

// Server root "/ws/sb/root" in client root "/ws" leaves "sb/root", from which "/sb/root/..." is
// made. The slash added to the client root keeps "/ws2/sb" from matching.
std::string CalcQXROOTIgnored(const std::string& serverRoot, const std::string& clientRoot) {
  if (Log::IsDebug(2))
    Log::Debug() << "API::File::CalcQXROOTIgnored()" << " qxroot=" << serverRoot
                 << " clientRoot=" << clientRoot << std::endl;
  if (serverRoot.empty() || clientRoot.empty()) return std::string();
  std::string prefix = WithTrailingSlash(clientRoot);
  if (!StrOps::StartsWith(serverRoot, prefix)) return std::string();
  // A server root that is the client root with a "/" added would give "/",
  // an entry that ignores the whole workspace.
  if (serverRoot.size() == prefix.size()) return std::string();
  // Escaped before the wildcard is appended: special characters in directory names must stay
  // literal, while the wildcard itself must keep its meaning.
  std::string rel = StrOps::EscapeWild(serverRoot.substr(prefix.size()).c_str());
  return PathOps::MakeDepotPath(rel, Const::Path::Wildcard).substr(1);
}

std::string HomeSettingsDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) Err::Throw(MsgBroker::EnvNotSet, "HOME");
  return std::string(home) + "/.qxsand";
}

void CheckDirUsable(const std::string& dir) {
  if (!ParentDirUsable(Concat(dir, "x").c_str()))
    Conn::AssertFailed(("Directory stat failed for " + dir).c_str(), __FILE__, __LINE__);
}

TreeRemover::~TreeRemover() {
  // A destructor must not throw, hence the form of removal that reports into an Error, which is
  // then dropped.
  Error ignored;
  RemoveTree(dir, &ignored);
}

namespace {

// A fresh name from the library's temporary area, taken over as a directory.
std::string MakeTempDir() {
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
    f->MakeGlobalTemp();
    std::string path = TextOf(f->Path());
    // The object must give up the name before it is destroyed, since the path is about to become a
    // directory that outlives it.
    f->isTemp = 0;
    ::unlink(path.c_str());
    // mkdir fails on any existing name, so success proves that this call made the directory.
    // EEXIST means someone took the name after the unlink, and another name is tried; attempts 0
    // to 100 may be repeated, and attempt 101 throws. Other errors throw at once.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST || attempt > 100) {
      PError e = NewError();
      e->Sys("mkdir", path.c_str());
      Err::ThrowIfError(e);
    }
  }
}

}  // namespace

// If MakeTempDir throws, remover was never built, so no removal runs.
TempDir::TempDir() : remover(MakeTempDir()) {}

}  // namespace File
}  // namespace API

std::vector<std::string> MakeConfigureSetCommand(const std::string& server, const std::string& name,
                                                 const std::string& value) {
  std::string setting = server + "#" + name + "=" + value;
  // Checking the joined text covers server, name and value in one test, before any command is
  // built from them.
  if (API::HoldsSpaceOrControl(setting)) Err::Throw(MsgRefused::ConfigureText, setting);
  return {"configure", "set", setting};
}
