#include "client/clientheld.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filesys.h"
#include "support/msgclient.h"
#include "support/strbuf.h"

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder at the absolute path in one call, no link followed anywhere
// on it; -1 when it is not so or the kernel has no such call (the walk
// then finds out which).
int OpenWithoutLinks(const std::string& path) {
  static std::atomic<bool> none{false};
  if (none.load(std::memory_order_relaxed)) return -1;
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) none.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

enum class Walked { kHeld, kAbsent, kLink, kFailed };

// The same one folder at a time from fd, the folder of path's first from
// bytes (-1: from "/"), each opened without following a link; a missing
// one past the first made bytes of path (the root's) is made with make.
// On kLink, at is where the link's name ends in path. Takes fd. With
// chain, each folder passed on the way (fd first) is kept there, not
// closed.
Walked Walk(const std::string& path, int fd, size_t from, size_t made, bool make, bool priv, int* out,
            size_t* at, std::vector<int>* chain = nullptr) {
  if (fd < 0) {
    fd = open("/", kFolderFlags);
    from = 1;
  }
  if (fd < 0) return Walked::kFailed;
  while (from < path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(from, slash - from);
    from = slash + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      close(fd);
      errno = EINVAL;
      return Walked::kFailed;
    }
    int next = openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && make && slash > made) {
      if (mkdirat(fd, name.c_str(), priv ? 0700 : 0777) == 0 || errno == EEXIST)
        next = openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st;
      const bool isLink = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      close(fd);
      if (isLink) {
        *at = slash;
        return Walked::kLink;
      }
      errno = err;
      // A file where a folder is to be: no folder there either.
      return err == ENOENT || (err == ENOTDIR && !make) ? Walked::kAbsent : Walked::kFailed;
    }
    if (chain)
      chain->push_back(fd);
    else
      close(fd);
    fd = next;
  }
  *out = fd;
  return Walked::kHeld;
}

std::atomic<bool> useProc{true};

bool ProcFds() {
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there && useProc.load(std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<ClientRoot> ClientRoot::Take(const std::string& path, bool make, bool priv, Error* e) {
  // The root itself may be reached through links: it is the user's own
  // choice of where the workspace is.
  char real[PATH_MAX];
  const char* got = realpath(path.c_str(), real);
  if (!got && errno == ENOENT) {
    if (!make) return nullptr;
    std::unique_ptr<FileSys> maker(FileSys::Create(priv ? FileSysType(FileBinary | FileModPrivate) : FileBinary));
    const std::string inside = path + "/_";
    maker->MkDir(StrRef(inside.c_str()), e);
    if (e->Test()) return nullptr;
    got = realpath(path.c_str(), real);
  }
  if (!got) {
    e->Sys("realpath", path.c_str());
    return nullptr;
  }
  std::shared_ptr<ClientRoot> root = std::make_shared<ClientRoot>();
  root->path = path;
  root->real = std::strcmp(real, "/") ? real : "";
  return root;
}

void ClientPlace::Release() {
  if (fd >= 0) close(fd);
  fd = -1;
  leaf.clear();
  at.clear();
}

ClientLeaf::~ClientLeaf() {
  if (fd >= 0) close(fd);
}

namespace {

bool Opened(ClientLeaf* leaf, int fd) {
  if (leaf->fd >= 0) close(leaf->fd);
  leaf->fd = fd;
  leaf->at.clear();
  if (fd < 0) return false;
  if (fstat(fd, &leaf->st) != 0) {
    close(fd);
    leaf->fd = -1;
    return false;
  }
  if (ProcFds()) leaf->at = "/proc/self/fd/" + std::to_string(fd);
  return true;
}

}  // namespace

bool ClientLeaf::Open(int dir, const char* name, bool follow) {
  return Opened(this, openat(dir, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
}

int ClientLeaf::Chmod(int dir, const char* name, mode_t bits) const {
  if (!at.empty()) return chmod(at.c_str(), bits);
  const int own = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return errno == EACCES ? fchmodat(dir, name, bits, 0) : -1;
  struct stat now;
  int rc = fstat(own, &now);
  if (rc == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
    errno = ENOENT;
    rc = -1;
  }
  if (rc == 0) rc = fchmod(own, bits);
  const int err = errno;
  close(own);
  errno = err;
  return rc;
}

bool clientHeldProc() { return ProcFds(); }

void clientHeldSetProc(bool use) { useProc.store(use, std::memory_order_relaxed); }

void clientHeldAbsent(const char* op, const StrPtr& file, Error* e) {
  errno = ENOENT;
  e->Sys(op, file);
}

namespace {

// What a walk to the folder of the file at path (folder, along the root's
// resolved path) that did not hold it says: the link at on the way, or the
// folder that could not be opened or made, named.
ClientHold NotHeld(Walked walked, const ClientRoot& root, const std::string& path, const std::string& folder,
                   size_t at, bool make, Error* e) {
  const StrRef file(path.c_str(), static_cast<int>(path.size()));
  switch (walked) {
    case Walked::kHeld:
      return ClientHold::kHeld;
    case Walked::kAbsent:
      return ClientHold::kAbsent;
    case Walked::kLink: {
      if (at <= root.real.size()) {
        e->Set(MsgClient::RootChanged) << file << StrRef(root.path.c_str());
        return ClientHold::kRefused;
      }
      const std::string linkPath = root.path + folder.substr(root.real.size(), at - root.real.size());
      e->Set(MsgClient::LinkUnderRoot) << file << StrRef(linkPath.c_str());
      return ClientHold::kRefused;
    }
    case Walked::kFailed:
      break;
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  e->Sys(make ? "mkdir" : "open", dir.c_str());
  if (make) e->Set(MsgClient::MkDir) << file;
  return ClientHold::kRefused;
}

// The file's folder along the root's resolved path.
std::string FolderOf(const ClientRoot& root, const std::string& path, size_t top) {
  const size_t leafAt = path.rfind('/');
  return root.real + (leafAt > top ? path.substr(top, leafAt - top) : std::string());
}

}  // namespace

ClientHold clientHoldIn(const ClientRoot& root, const std::string& path, size_t top, bool make,
                        bool priv, ClientPlace* place, Error* e) {
  place->Release();
  const size_t leafAt = path.rfind('/');
  const std::string folder = FolderOf(root, path, top);
  int fd = OpenWithoutLinks(folder.empty() ? "/" : folder);
  if (fd < 0) {
    // Down from the root, when the kernel takes it whole without a link
    // in one call: only the folders under it are walked.
    const int from = folder.size() == root.real.size() || root.real.empty() ? -1 : OpenWithoutLinks(root.real);
    size_t at = 0;
    const Walked walked =
        Walk(folder.empty() ? "/" : folder, from, root.real.size() + 1, root.real.size(), make, priv, &fd, &at);
    if (walked != Walked::kHeld) return NotHeld(walked, root, path, folder, at, make, e);
  }
  place->fd = fd;
  place->leaf = path.substr(leafAt + 1);
  // Without /proc, the path as named: its folders were just found real.
  place->at = ProcFds() ? "/proc/self/fd/" + std::to_string(fd) + "/" + place->leaf : path;
  return ClientHold::kHeld;
}

void ClientPlaces::Release() {
  for (int fd : fds) close(fd);
  fds.clear();
  names.clear();
}

ClientHold clientHoldEach(const ClientRoot& root, const std::string& path, size_t top, ClientPlaces* places,
                          Error* e) {
  places->Release();
  const std::string folder = FolderOf(root, path, top);
  size_t at = 0;
  int fd = OpenWithoutLinks(root.real.empty() ? "/" : root.real);
  Walked walked = fd >= 0 ? Walked::kHeld : Walk(root.real, -1, 1, root.real.size(), false, false, &fd, &at);
  // Then one folder at a time below it, each kept.
  if (walked == Walked::kHeld)
    walked = Walk(folder, fd, root.real.size() + 1, root.real.size(), false, false, &fd, &at, &places->fds);
  if (walked != Walked::kHeld) {
    places->Release();
    return NotHeld(walked, root, path, folder, at, false, e);
  }
  places->fds.push_back(fd);
  places->names.push_back(std::string());
  for (size_t from = root.real.size() + 1; from < folder.size();) {
    size_t slash = folder.find('/', from);
    if (slash == std::string::npos) slash = folder.size();
    if (slash > from) places->names.push_back(folder.substr(from, slash - from));
    from = slash + 1;
  }
  return ClientHold::kHeld;
}
