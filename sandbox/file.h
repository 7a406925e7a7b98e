// API::File: the broker's whole-file and path operations over the support
// library's file objects: read, write and append whole files, trim a growing
// log, make and remove directory trees, list, stat, rename, delete, prune old
// rotated files, and join and resolve local paths ("/"-separated). Failures
// of the operations that act are thrown as PError; the tests and the path
// text never throw. No shared state beyond constants: any thread may call.

#ifndef QX_SANDBOX_FILE_H
#define QX_SANDBOX_FILE_H

#include <functional>
#include <string>
#include <vector>

#include "support/strbuf.h"

class Error;

namespace API {
namespace File {

// FileModPrivate for files that must be created owner-only (logs that record
// command lines); 0 for the default permissions.
typedef int Mods;

const std::string& PathSeparator();

// Whole files.
// A failure stays in e; nothing is thrown.
void ReadFile(const char* path, StrBuf& out, Error* e);
std::string ReadText(const std::string& path);
void WriteFile(const char* path, const StrPtr& content, Mods mods = 0);
void WriteText(const char* path, const std::string& content, Mods mods = 0);
// Open for appending (the file is created when missing), write, close.
void AppendFile(const char* path, const char* bytes, size_t length, Mods mods = 0);
// A file larger than limit keeps its last whole lines, fewer than limit/2
// bytes.
void TrimFile(const char* path, unsigned long limit, Mods mods = 0);

// Directories and listings.
// Every missing directory leading to path, not path itself.
void MkParentDir(const char* path);
void MkDir(const char* path);
std::vector<std::string> ListDir(const char* path);
std::vector<std::string> ListDir(const StrPtr& path);
// The directory and everything below it, never a parent; symbolic links are
// removed, not followed. Failures are left in e.
void RemoveTree(const std::string& path, Error* e);
// Deletes the oldest files of dir whose names start with prefix, keeping
// keep of them; nothing when dir cannot be listed.
void PruneOldFiles(const std::string& dir, const std::string& prefix, unsigned keep);

// Tests and metadata (FileSys::Stat flags; 0 for a missing path).
int Stat(const StrPtr& path);
int Stat(const char* path);
bool Exists(const std::string& path);
bool Exists(const StrPtr& path);
bool IsDir(const char* path);
// The parent exists, is a directory, and the owner may write and search it.
bool ParentDirUsable(const char* path);
long long ModTime(const std::string& path);
// False when the rename failed; nothing is thrown.
bool Rename(const char* from, const char* to);
void Remove(const std::string& path);
// Deletes the file at path when it lies below root and is reached from root
// through real directories only: no symbolic link, "." or ".." on the way.
// False, with nothing touched, when it is not; a failure to delete is not
// told. Root itself may be a link. beforeDelete, when set, runs just
// before the file is deleted.
bool RemoveBelow(const std::string& root, const std::string& path,
                 const std::function<void()>& beforeDelete = nullptr);

// Path text.
// Exactly one "/" between two non-empty parts.
std::string ConcatPaths(const std::string& first, const std::string& second);
inline std::string AsString(const char* s) { return s ? std::string(s) : std::string(); }
inline const std::string& AsString(const std::string& s) { return s; }
template <typename A, typename B>
std::string Concat(const A& first, const B& second) {
  return ConcatPaths(AsString(first), AsString(second));
}
std::vector<std::string> ConcatEach(const std::string& base, const std::vector<std::string>& names);
// relative resolved against base as the platform path object does it.
std::string Rel2AbsCore(const std::string& base, const std::string& relative);
template <typename R>
std::string Rel2Abs(const std::string& base, const R& relative) {
  return Rel2AbsCore(base, AsString(relative));
}
std::string WithTrailingSlash(const std::string& path);
// The text before the last "/"; empty when there is none or it is the first
// byte.
std::string DirName(const std::string& path);
StrBuf ParentDir(const char* path);
std::string Cwd();
// The server root as a workspace-relative entry ("/sb/root/...") of a
// stream's ignored paths, or "" when it is not inside the client root.
std::string CalcQXROOTIgnored(const std::string& serverRoot, const std::string& clientRoot);
// HOME + "/.qxsand"; throws when HOME is unset or empty.
std::string HomeSettingsDir();
// Throws through Conn::AssertFailed when dir is not a usable directory.
void CheckDirUsable(const std::string& dir);

// A file path with its modification time; DateSorter puts the newest first.
struct nameAndTime {
  std::string name;
  long long time;
};
struct DateSorter {
  bool operator()(const nameAndTime& a, const nameAndTime& b) const { return a.time > b.time; }
};

// Removes the directory tree when destroyed, ignoring failures.
class TreeRemover {
 public:
  explicit TreeRemover(std::string dir) : dir(std::move(dir)) {}
  ~TreeRemover();
  TreeRemover(const TreeRemover&) = delete;
  TreeRemover& operator=(const TreeRemover&) = delete;
  const std::string& Path() const { return dir; }

 private:
  std::string dir;
};

// A fresh owner-only directory in the global temporary area, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  const std::string& Path() const { return remover.Path(); }

 private:
  TreeRemover remover;
};

}  // namespace File
}  // namespace API

// The arguments of the command that sets a configurable of the local server:
// "configure", "set", "<server>#<name>=<value>" as one argument. Throws a
// PError when a part holds white space or a control character.
std::vector<std::string> MakeConfigureSetCommand(const std::string& server, const std::string& name,
                                                 const std::string& value);

#endif
