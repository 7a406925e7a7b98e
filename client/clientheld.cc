#include "client/clientheld.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "support/error.h"
#include "support/filesys.h"
#include "support/msgclient.h"
#include "support/strbuf.h"

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder rel names below dir in one call, no link followed on the
// way and nothing above dir reached; -1 when it is not so or the kernel
// has no such call (the walk then finds out which).
int OpenBeneath(int dir, const std::string& rel) {
  static std::atomic<bool> none{false};
  if (none.load(std::memory_order_relaxed)) return -1;
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) none.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

enum class Walked { kHeld, kAbsent, kLink, kFailed };

// The same one folder at a time, each opened without following a link;
// a missing one is made with make. On kLink, link is the part of rel up
// to the link.
Walked Walk(int dir, const std::string& rel, bool make, bool priv, int* out, std::string* link) {
  int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Walked::kFailed;
  for (size_t at = 0; at < rel.size();) {
    size_t slash = rel.find('/', at);
    if (slash == std::string::npos) slash = rel.size();
    const std::string name = rel.substr(at, slash - at);
    at = slash + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      close(fd);
      errno = EINVAL;
      return Walked::kFailed;
    }
    int next = openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && make) {
      if (mkdirat(fd, name.c_str(), priv ? 0700 : 0777) == 0 || errno == EEXIST)
        next = openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st;
      const bool isLink = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      close(fd);
      if (isLink) {
        link->assign(rel, 0, slash);
        return Walked::kLink;
      }
      errno = err;
      // A file where a folder is to be: no folder there either.
      return err == ENOENT || (err == ENOTDIR && !make) ? Walked::kAbsent : Walked::kFailed;
    }
    close(fd);
    fd = next;
  }
  *out = fd;
  return Walked::kHeld;
}

bool ProcFds() {
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there;
}

}  // namespace

ClientRoot::~ClientRoot() {
  if (fd >= 0) close(fd);
}

std::shared_ptr<ClientRoot> ClientRoot::Take(const std::string& path, bool make, bool priv, Error* e) {
  // The root itself may be reached through links: it is the user's own
  // choice of where the workspace is.
  int fd = open(path.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT) {
    if (!make) return nullptr;
    std::unique_ptr<FileSys> maker(FileSys::Create(priv ? FileSysType(FileBinary | FileModPrivate) : FileBinary));
    const std::string inside = path + "/_";
    maker->MkDir(StrRef(inside.c_str()), e);
    if (e->Test()) return nullptr;
    fd = open(path.c_str(), kFolderFlags);
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    e->Sys("open", path.c_str());
    if (fd >= 0) close(fd);
    return nullptr;
  }
  std::shared_ptr<ClientRoot> root = std::make_shared<ClientRoot>();
  root->path = path;
  root->fd = fd;
  root->dev = st.st_dev;
  root->ino = st.st_ino;
  return root;
}

bool ClientRoot::Holds() const {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

void ClientPlace::Release() {
  if (fd >= 0) close(fd);
  fd = -1;
  leaf.clear();
  at.clear();
}

ClientHold clientHoldIn(const ClientRoot& root, const std::string& path, size_t top, bool make,
                        bool priv, ClientPlace* place, Error* e, bool checkRoot) {
  place->Release();
  const StrRef file(path.c_str(), static_cast<int>(path.size()));
  if (checkRoot && !root.Holds()) {
    e->Set(MsgClient::RootChanged) << file << StrRef(root.path.c_str());
    return ClientHold::kRefused;
  }
  const size_t leafAt = path.rfind('/');
  const std::string rel = leafAt > top ? path.substr(top + 1, leafAt - top - 1) : std::string();
  int fd = rel.empty() ? fcntl(root.fd, F_DUPFD_CLOEXEC, 0) : OpenBeneath(root.fd, rel);
  if (fd < 0 && !rel.empty()) {
    std::string link;
    switch (Walk(root.fd, rel, make, priv, &fd, &link)) {
      case Walked::kHeld:
        break;
      case Walked::kAbsent:
        return ClientHold::kAbsent;
      case Walked::kLink: {
        const std::string linkPath = path.substr(0, top) + "/" + link;
        e->Set(MsgClient::LinkUnderRoot) << file << StrRef(linkPath.c_str());
        return ClientHold::kRefused;
      }
      case Walked::kFailed: {
        const std::string dir = path.substr(0, leafAt);
        e->Sys(make ? "mkdir" : "open", dir.c_str());
        if (make) e->Set(MsgClient::MkDir) << file;
        return ClientHold::kRefused;
      }
    }
  }
  if (fd < 0) {
    e->Sys("open", root.path.c_str());
    return ClientHold::kRefused;
  }
  place->fd = fd;
  place->leaf = path.substr(leafAt + 1);
  // Without /proc, the path as named: its folders were just found real.
  place->at = ProcFds() ? "/proc/self/fd/" + std::to_string(fd) + "/" + place->leaf : path;
  return ClientHold::kHeld;
}
