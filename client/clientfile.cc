#include "client/clientfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/clientdigestqueue.h"
#include "client/clientresolve.h"
#include "client/clientstatcache.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/fdcloser.h"
#include "support/fileio.h"
#include "support/fileiobuffer.h"
#include "support/hostenv.h"
#include "support/md5.h"
#include "support/msgclient.h"
#include "support/msgos.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/tunable.h"

namespace {

// Replacing a workspace file frees the old file's blocks, which waits on
// the disk; a descriptor kept on the old file moves that wait from the
// rename to this closer, which works while the next files arrive.
FdCloser& ReplacedFiles() {
  static FdCloser closer;
  return closer;
}

// The server's name of the diff variant of the open.
const char kOpenDiff[] = "client-OpenDiff";
// A handle of this name starts a new sync: earlier failures are forgotten.
const char kSyncHandle[] = "sync";
// Set by the server on a file whose replaced content must be kept aside.
const char kKeepReplaced[] = "keepReplaced";

// Kinds whose on-disk bytes differ from what the server sent: the digest is
// taken over the data as received instead of over the bytes written.
bool DigestsReceived(int type) {
  int low = type & 0xF;
  return low == FileText || low == FileUnicode || low == FileUtf16 ||
         (type & FileModApple) || type == FileResource;
}

void Absolute(const StrPtr& path, StrBuf& out) {
  if (path.Length() && path.Text()[0] == '/') {
    out.Set(path);
    return;
  }
  HostEnv::GetCwd(out, nullptr);
  if (path.Length()) {
    if (!out.Length() || out.Text()[out.Length() - 1] != '/') out.Append("/");
    out.Append(&path);
  }
}

// The path with every existing directory above its last component
// resolved; names not yet created are appended as they are. With folders,
// a directory resolved before is taken from there and one resolved now is
// kept there.
void RealParent(const StrPtr& path, StrBuf& out,
                std::unordered_map<std::string, std::string>* folders = nullptr) {
  StrBuf abs;
  Absolute(path, abs);
  StrBuf dir(abs), rest;
  for (;;) {
    char* slash = std::strrchr(dir.Text(), '/');
    if (!slash) {
      out.Set(abs);
      return;
    }
    StrBuf tail(slash);
    tail.Append(&rest);
    rest.Set(tail);
    dir.SetLength(static_cast<int>(slash - dir.Text()));
    dir.Terminate();
    if (folders) {
      auto it = folders->find(std::string(dir.Text(), static_cast<size_t>(dir.Length())));
      if (it != folders->end()) {
        out.Set(it->second.c_str());
        out.Append(&rest);
        return;
      }
    }
    char real[PATH_MAX];
    if (realpath(dir.Length() ? dir.Text() : "/", real)) {
      const char* resolved = std::strcmp(real, "/") ? real : "";
      if (folders) folders->emplace(std::string(dir.Text(), static_cast<size_t>(dir.Length())), resolved);
      out.Set(resolved);
      out.Append(&rest);
      return;
    }
  }
}

void RealRoot(const StrPtr& root, StrBuf& out) {
  char real[PATH_MAX];
  if (realpath(root.Text(), real))
    out.Set(real);
  else
    out.Set(root);
}

void RealRoots(const StrPtr& roots, std::vector<std::string>& out) {
  out.clear();
  StrArray list;
  FileSys::PathRoots(roots, &list);
  for (int i = 0; i < list.Count(); ++i) {
    StrBuf rr;
    RealRoot(*list.Get(i), rr);
    out.emplace_back(rr.Text(), static_cast<size_t>(rr.Length()));
  }
}

bool UnderRealRoots(const StrBuf& real, const std::vector<std::string>& realRoots) {
  PathSys* p = PathSys::Create();
  p->Set(real);
  bool under = false;
  for (size_t i = 0; i < realRoots.size() && !under; ++i)
    under = p->IsUnderRoot(StrRef(realRoots[i].c_str()));
  delete p;
  return under;
}

bool Permitted(Client* client, FileSys* f, bool followLeaf, ClientLeafState* leaf) {
  const StrPtr& path = *f->Path();
  const StrPtr& ticket = client->GetTicketFile();
  const StrPtr& trust = client->GetTrustFile();
  if (!path.SCompare(ticket) || !path.SCompare(trust)) return false;
  // Another spelling of the same file, or a link to it. Only a link needs
  // the stat of what it points to; the lstat is kept for the caller.
  // Whether the leaf is a link: only then can resolving it lead elsewhere
  // than resolving its folder did.
  bool leafLink = true;
  if (path.Length()) {
    struct stat ls;
    const bool there = lstat(path.Text(), &ls) == 0;
    leafLink = there && S_ISLNK(ls.st_mode);
    if (leaf) {
      leaf->taken = true;
      leaf->there = there;
      leaf->st = ls;
    }
    struct stat sp;
    if (there && S_ISLNK(ls.st_mode)) {
      if (stat(path.Text(), &sp) == 0 && client->IsTicketOrTrust(sp)) return false;
    } else if (there && client->IsTicketOrTrust(ls)) {
      return false;
    }
  }

  const StrPtr& roots = client->GetClientPath();
  if (!f->IsUnderPath(roots)) return false;
  if (!roots.Length()) return true;
  if (!RealUnderPath(client, path, roots)) return false;
  if (followLeaf && leafLink) {
    char real[PATH_MAX];
    if (realpath(path.Text(), real) && !RealUnderPath(StrRef(real), roots)) return false;
  }
  return true;
}

// The client root the server named when path lies under it as written:
// the length of its text without trailing slashes (0 for "/"); -1 when
// there is none or path lies elsewhere; -2, with e set, when it is not
// absolute.
int NamedRoot(Client* client, const StrPtr& path, StrPtr** rootOut, Error* e) {
  // In the character set of the paths it is compared with.
  StrPtr* root = client->GetTransFileNames()->GetVar(QXTag::v_clientRoot);
  *rootOut = root;
  if (!root || !root->Length()) return -1;
  if (root->Text()[0] != '/') {
    e->Set(MsgClient::RootNotAbsolute) << path << *root;
    return -2;
  }
  int n = root->Length();
  while (n > 1 && root->Text()[n - 1] == '/') --n;
  const int top = n == 1 ? 0 : n;
  const char* p = path.Text();
  if (path.Length() <= top || std::strncmp(p, root->Text(), top) || p[top] != '/') return -1;
  return top;
}

// A workspace file is written only through real directories: none of
// those between the client root the server named and the file may be a
// link, whether the depot made it (a symlink revision with files "under"
// it) or someone placed it. Directories not there yet are made as real
// ones. Without a root (print -o, a null root) the path is taken as sent.
// parentIsDir, when given, is set when the file's own directory was found
// to be a real one.
bool InsideRoot(Client* client, const StrPtr& path, Error* e, bool* parentIsDir = nullptr) {
  StrPtr* root;
  const int top = NamedRoot(client, path, &root, e);
  if (top < 0) return top == -1;
  const char* p = path.Text();
  ClientRealPaths* known = client->GetRealPaths();

  for (const char* at = p + top + 1;;) {
    const char* slash = std::strchr(at, '/');
    const int len = static_cast<int>((slash ? slash : p + path.Length()) - at);
    if ((len == 1 && at[0] == '.') || (len == 2 && at[0] == '.' && at[1] == '.')) {
      e->Set(MsgClient::NotUnderPath) << path << *root;
      return false;
    }
    if (!slash) return true;
    // The files of a command share their folders: each is looked at once.
    std::string dir(p, static_cast<size_t>(slash - p));
    bool isDir = known->realDirs.count(dir) != 0;
    if (!isDir) {
      struct stat st;
      const bool there = lstat(dir.c_str(), &st) == 0;
      if (there && S_ISLNK(st.st_mode)) {
        e->Set(MsgClient::LinkUnderRoot) << path << StrRef(dir.c_str(), static_cast<int>(dir.size()));
        return false;
      }
      isDir = there && S_ISDIR(st.st_mode);
      if (isDir) known->realDirs.insert(std::move(dir));
    }
    if (parentIsDir) *parentIsDir = isDir;
    at = slash + 1;
  }
}

// The client root the server names with the file at path, held as this
// command first found it (made first with make); null when none is named
// (named false: the path is then taken as sent), when it is not there
// and make is false, or with e set when it is refused.
std::shared_ptr<ClientRoot> HeldRoot(Client* client, const StrPtr& path, bool make, int type,
                                     bool* named, size_t* top, Error* e) {
  StrPtr* root;
  const int n = NamedRoot(client, path, &root, e);
  *named = n != -1;
  if (n < 0) return nullptr;
  *top = static_cast<size_t>(n);
  const std::string rootPath = n ? std::string(path.Text(), static_cast<size_t>(n)) : "/";
  auto& roots = client->GetRealPaths()->heldRoots;
  auto it = roots.find(rootPath);
  if (it != roots.end()) return it->second;
  std::shared_ptr<ClientRoot> held = ClientRoot::Take(rootPath, make, (type & FileModPrivate) != 0, e);
  if (held) roots.emplace(rootPath, held);
  return held;
}

}  // namespace

std::shared_ptr<ClientRoot> clientHeldRoot(Client* client, const StrPtr& path, int type, size_t* top,
                                           Error* e) {
  bool named;
  return HeldRoot(client, path, false, type, &named, top, e);
}

ClientHold clientHoldAgain(const ClientRoot* root, size_t top, FileSys* f, const char* absentOp, ClientPlace* place,
                           Error* e) {
  if (!root) return ClientHold::kAsSent;
  const StrPtr& path = *f->Path();
  const ClientHold hold = clientHoldIn(*root, std::string(path.Text(), static_cast<size_t>(path.Length())), top,
                                       false, (f->type & FileModPrivate) != 0, place, e);
  if (hold == ClientHold::kAbsent && absentOp) clientHeldAbsent(absentOp, path, e);
  return hold;
}

bool clientHeldServes(const FileSys* f, bool moved) {
  return dynamic_cast<const FileIO*>(f) && !(f->type & FileModApple) &&
         !(moved && dynamic_cast<const FileIOAppend*>(f));
}

namespace {

// Whatever is done to the file at path now goes through its folder, held
// here from the client root on (see clientHoldIn). The root, and its
// length in the path, are left in cf for a later step of the file that
// the server sends without its root.
ClientHold HoldFolder(Client* client, const StrPtr& path, bool make, int type, ClientPlace* place,
                      Error* e, ClientFile* cf = nullptr) {
  bool named;
  size_t top = 0;
  std::shared_ptr<ClientRoot> root = HeldRoot(client, path, make, type, &named, &top, e);
  if (e->Test()) return ClientHold::kRefused;
  if (!named) return ClientHold::kAsSent;
  if (!root) return ClientHold::kAbsent;
  if (cf) {
    cf->root = root;
    cf->top = top;
  }
  return clientHoldIn(*root, std::string(path.Text(), static_cast<size_t>(path.Length())), top, make,
                      (type & FileModPrivate) != 0, place, e);
}

// The file at another path to it; owned by the caller.
FileSys* AtPath(Client* client, FileSys* file, const std::string& at) {
  FileSys* via = client->GetUi()->File(file->type);
  if (!via) via = FileSys::Create(file->type);
  via->contentCharSet = file->contentCharSet;
  via->perms = file->perms;
  via->Set(StrRef(at.c_str()));
  return via;
}

// The file through its folder held in place, or, when none is held, null
// (as named); owned by the caller.
FileSys* Through(Client* client, FileSys* file, const ClientPlace& place) {
  return place.Held() ? AtPath(client, file, place.at) : nullptr;
}

// Whether f's file, in its folder held in place, is removed and moved by
// the folder's own *at calls: without /proc (whose entries otherwise
// stand for the folder in the file object's calls), for a kind whose
// calls are the system's alone.
bool ByHeldFolder(FileSys* f, const ClientPlace& place) {
  return place.Held() && !clientHeldProc() && clientHeldServes(f, true);
}

// A failure of a call made through a held folder names the file as the
// user knows it: the folder's entry under /proc means nothing to them.
void NameAsKnown(Error* e, const char* op, const StrPtr& named) {
  if (!e->Test()) return;
  const int err = errno;
  e->Clear();
  errno = err;
  e->Sys(op, named);
}

// Opens file to write it where it is, through its folder held; under its
// own name again after.
void OpenThrough(FileSys* file, const ClientPlace& place, Error* e) {
  const StrBuf own(*file->Path());
  file->Set(StrRef(place.at.c_str()));
  file->Open(OpenWrite, e);
  file->Set(own);
  NameAsKnown(e, FileIOBinary::openModes[OpenWrite].modeName, own);
}

}  // namespace

void clientPlaceOver(FileSys* from, FileSys* target, const ClientPlace* now, const ClientPlace* fromIn,
                     Error* e) {
  if (!now || !now->Held()) {
    from->Rename(target, e);
    return;
  }
  const std::string own(from->Path()->Text(), static_cast<size_t>(from->Path()->Length()));
  const std::string ownLeaf = own.substr(own.rfind('/') + 1);
  // A named temporary of a plain kind goes by its name in the folder it
  // was made in (held), into the target's as held now, whatever either
  // path leads to meanwhile.
  const ClientPlace* in = fromIn ? fromIn : now;
  const bool named = from->isTemp;
  if (named && clientHeldServes(from, true)) {
    if (renameat(in->fd, ownLeaf.c_str(), now->fd, now->leaf.c_str()) == 0)
      from->isTemp = 0;
    else
      e->Sys("rename", *target->Path());
    return;
  }
  // Else through the folders' entries under /proc (the only way an
  // unnamed temporary, which its descriptor alone holds, is named).
  std::unique_ptr<FileSys> to(FileSys::Create(target->type));
  to->Set(StrRef(now->at.c_str()));
  if (named) from->Set(StrRef((in->at.substr(0, in->at.rfind('/') + 1) + ownLeaf).c_str()));
  from->Rename(to.get(), e);
  // Its own name again: the folder's entry under /proc lasts no longer
  // than this placing.
  if (named) from->Set(StrRef(own.c_str()));
  NameAsKnown(e, "rename", *target->Path());
}

bool clientOtherLinks(Client* client, const ClientLeaf& leaf, const StrPtr& named, Error* e) {
  if (!client->GetPinnedRoots() || leaf.fd < 0 || !S_ISREG(leaf.st.st_mode) || leaf.st.st_nlink < 2)
    return false;
  e->Set(MsgClient::OtherLinks) << named;
  return true;
}

namespace {

// What f's file is now in its folder held (by path when none is), as a
// Stat of it says, looked at once through the file then opened into leaf
// (fd -1 when it is not there, or is a link to nothing): with follow, a
// link is its target where f's type is not a link's (the path check
// allowed that target), else the link itself.
int LookAtLeaf(FileSys* f, const ClientPlace& place, ClientHold hold, bool follow, ClientLeaf* leaf) {
  const auto open = [&](bool through) {
    return place.Held() ? leaf->Open(place, through) : leaf->Open(f->Path()->Text(), through);
  };
  if (hold == ClientHold::kAbsent || hold == ClientHold::kRefused || !open(false)) return 0;
  int flags = StatExists;
  if (S_ISLNK(leaf->st.st_mode)) {
    if (!follow || (f->type & 0xF) == FileSymlink) return StatExists | StatSymlink;
    if (!open(true)) return StatSymlink;
    flags |= StatSymlink;
  }
  const mode_t mode = leaf->st.st_mode;
  if (mode & S_IWUSR) flags |= StatWritable;
  if (mode & S_IXUSR) flags |= StatExecutable;
  if (S_ISDIR(mode))
    flags |= StatDirectory | StatSpecial;
  else if (!S_ISREG(mode))
    flags |= StatSpecial;
  if (leaf->st.st_size == 0) flags |= StatEmpty;
  return flags;
}

// Whether LookAtLeaf opened f's file into leaf; false, e set to say so
// for the operation op, when it did not.
bool LeafOpened(FileSys* f, ClientHold hold, const char* op, const ClientLeaf& leaf, Error* e) {
  const bool opened = leaf.fd >= 0;
  if (!opened && hold == ClientHold::kAbsent)
    clientHeldAbsent(op, *f->Path(), e);
  else if (!opened)
    e->Sys(op, *f->Path());
  return opened;
}

// Whether f's name in its folder held (its path when none is) still leads
// to the file leaf holds, as itself.
bool StillLeaf(FileSys* f, const ClientPlace& place, const ClientLeaf& leaf) {
  struct stat now;
  return fstatat(place.Held() ? place.fd : AT_FDCWD, place.Held() ? place.leaf.c_str() : f->Path()->Text(), &now,
                 AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == leaf.st.st_dev && now.st_ino == leaf.st.st_ino;
}

// The file of f as LookAtLeaf finds it, followed. False, e set, when it is
// not there.
bool OpenLeaf(FileSys* f, const ClientPlace& place, ClientHold hold, const char* op, ClientLeaf* leaf,
              Error* e) {
  LookAtLeaf(f, place, hold, true, leaf);
  return LeafOpened(f, hold, op, *leaf, e);
}

// Sets the mode of the file leaf holds (f's, in place's folder) to perm as
// f's type gives it; under pinned roots one of other names too is refused
// (their mode is theirs). A refused change (a file of another owner)
// replaces the file by a copy of our own, made beside it in its folder.
// False when no mode was changed.
bool ChmodLeaf(Client* client, FileSys* f, const ClientPlace& place, const ClientLeaf& leaf, FilePerm perm,
               Error* e) {
  if (clientOtherLinks(client, leaf, *f->Path(), e)) return false;
  FileIO* io = dynamic_cast<FileIO*>(f);
  if (io && clientHeldServes(f, false) && S_ISREG(leaf.st.st_mode)) {
    const mode_t bits = static_cast<mode_t>(io->ModeBits(perm));
    if (leaf.Chmod(place.Held() ? place.fd : AT_FDCWD, place.Held() ? place.leaf.c_str() : f->Path()->Text(),
                   bits) == 0)
      return true;
    if (errno != EPERM) {
      e->Sys("chmod", *f->Path());
      return false;
    }
  }
  std::unique_ptr<FileSys> via(Through(client, f, place));
  (via ? via.get() : f)->Chmod2(perm, e);
  NameAsKnown(e, "chmod", *f->Path());
  return !e->Test();
}

}  // namespace

bool clientOtherLinksNow(Client* client, FileSys* f, const ClientPlace& place, Error* e) {
  if (!client->GetPinnedRoots()) return false;
  ClientLeaf leaf;
  Error absent;
  return OpenLeaf(f, place, place.Held() ? ClientHold::kHeld : ClientHold::kAsSent, "stat", &leaf, &absent) &&
         clientOtherLinks(client, leaf, *f->Path(), e);
}

bool clientChmodLeaf(Client* client, FileSys* f, const ClientLeaf& leaf, FilePerm perm, Error* e) {
  const ClientPlace none;
  return ChmodLeaf(client, f, none, leaf, perm, e);
}

bool clientChmodIn(Client* client, FileSys* f, const ClientPlace& place, ClientHold hold, FilePerm perm,
                   Error* e) {
  if (hold == ClientHold::kRefused) return false;
  ClientLeaf leaf;
  return OpenLeaf(f, place, hold, "chmod", &leaf, e) && ChmodLeaf(client, f, place, leaf, perm, e);
}

bool clientReadInsideRoot(Client* client, const StrPtr& path, bool asLink, Error* e) {
  StrPtr* root;
  const int top = NamedRoot(client, path, &root, e);
  if (top < 0) return top == -1;
  // The files of a command share their root and folders: each is
  // resolved once.
  ClientRealPaths* known = client->GetRealPaths();
  StrBuf real;
  if (asLink) {
    RealParent(path, real, &known->folders);
  } else {
    char resolved[PATH_MAX];
    if (!realpath(path.Text(), resolved)) return true;
    real.Set(resolved);
  }
  if (!known->namedRootTaken ||
      known->namedRoot.compare(0, std::string::npos, root->Text(),
                               static_cast<size_t>(root->Length()))) {
    StrBuf realRoot;
    RealRoot(*root, realRoot);
    known->namedRoot.assign(root->Text(), static_cast<size_t>(root->Length()));
    known->realNamedRoot.assign(
        1, std::string(realRoot.Text(), static_cast<size_t>(realRoot.Length())));
    known->namedRootTaken = true;
  }
  if (UnderRealRoots(real, known->realNamedRoot)) return true;
  e->Set(MsgClient::LinkLeavesRoot) << path << *root;
  return false;
}

namespace {

// A root as compared: its text without trailing slashes ("/" stays).
std::string TrimmedRoot(const char* text, size_t n) {
  while (n > 1 && text[n - 1] == '/') --n;
  return std::string(text, n);
}

// Whether path lies below root as written, or is root itself when
// itself may be; no "." or ".." component below the root leads back.
bool UnderAsWritten(const std::string& path, const std::string& root, bool itself) {
  if (itself && path == root) return true;
  const size_t top = root == "/" ? 0 : root.size();
  if (path.size() <= top + 1 || path.compare(0, top, root, 0, top) || path[top] != '/') return false;
  for (size_t at = top + 1; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "." || part == "..") return false;
    at = slash + 1;
  }
  return true;
}

}  // namespace

bool clientPinnedRootHolds(Client* client, const StrPtr& path, bool follow, bool itself, Error* e) {
  const std::vector<std::string>* pins = client->GetPinnedRoots();
  if (!pins) return true;
  // The root the server names with the file, when it names one, is one
  // of those pinned: another is a root someone moved since.
  if (StrPtr* named = client->GetTransFileNames()->GetVar(QXTag::v_clientRoot)) {
    const std::string root = TrimmedRoot(named->Text(), static_cast<size_t>(named->Length()));
    const bool pinned = std::any_of(pins->begin(), pins->end(), [&](const std::string& pin) {
      return TrimmedRoot(pin.data(), pin.size()) == root;
    });
    if (named->Length() && !pinned) {
      e->Set(MsgClient::RootNotPinned) << path << *named;
      return false;
    }
  }
  const std::string written(path.Text(), static_cast<size_t>(path.Length()));
  ClientRealPaths* known = client->GetRealPaths();
  if (!known->pinsTaken) {
    known->realPins.clear();
    for (const std::string& pin : *pins) {
      // A root not made yet resolves through the folders above it that are.
      StrBuf probe, real;
      probe << TrimmedRoot(pin.data(), pin.size()).c_str() << "/_";
      RealParent(probe, real);
      std::string resolved(real.Text(), static_cast<size_t>(real.Length()) - 2);
      known->realPins.push_back(resolved.empty() ? "/" : resolved);
    }
    known->pinsTaken = true;
  }
  // As written, and once links are followed: its folders always, the file
  // itself where what is done to it follows a link.
  StrBuf real;
  char resolved[PATH_MAX];
  if (follow && path.Length() && realpath(path.Text(), resolved))
    real.Set(resolved);
  else
    RealParent(path, real, &known->folders);
  const std::string really(real.Text(), static_cast<size_t>(real.Length()));
  for (size_t i = 0; i < pins->size(); ++i) {
    const std::string pin = TrimmedRoot((*pins)[i].data(), (*pins)[i].size());
    const std::string& realPin = known->realPins[i];
    if (UnderAsWritten(written, pin, itself) && UnderAsWritten(really, realPin, true)) return true;
  }
  e->Set(MsgClient::NotUnderPinnedRoot) << path;
  return false;
}

namespace {

bool ReadInsideRoot(Client* client, FileSys* f, Error* e) {
  return clientReadInsideRoot(client, *f->Path(), (f->type & 0xF) == FileSymlink, e);
}

enum class Use { kWrite, kRead };

// A refused path is reported unless report is false: then it is left in e.
FileSys* LocalFile(Client* client, const char* name, bool followLeaf, Error* e,
                   bool* parentIsDir = nullptr, ClientLeafState* leaf = nullptr,
                   bool report = true, Use use = Use::kWrite) {
  StrPtr* path = client->GetTransFileNames()->GetVar(name, e);
  StrPtr* type = client->GetVar(QXTag::v_type);
  if (e->Test()) return nullptr;

  FileSys* f = client->GetUi()->File(LookupType(type));
  if (!f) f = FileSys::Create(FileBinary);
  f->contentCharSet = client->ContentCharset();
  f->Set(*path);

  // A command whose roots the caller pinned touches nothing elsewhere;
  // a link, as a file sent is read through it, only when it stays there.
  const bool followPinned = followLeaf || (use == Use::kRead && (f->type & 0xF) != FileSymlink);
  if (!clientPinnedRootHolds(client, *f->Path(), followPinned, false, e)) {
    if (report) client->OutputError(e);
    delete f;
    return nullptr;
  }

  ClientLeafState own;
  if (!leaf) leaf = &own;
  if (Permitted(client, f, followLeaf, leaf)) {
    // The lookup of the root may move the translated path: use the copy.
    bool inside = use == Use::kRead ? ReadInsideRoot(client, f, e)
                                    : InsideRoot(client, *f->Path(), e, parentIsDir);
    // What follows a link changes its target, which must lie inside the
    // root as a file read through it must. A file that is no link lies
    // where its folders, real ones, put it.
    const bool leafLink = !leaf->taken || (leaf->there && S_ISLNK(leaf->st.st_mode));
    if (inside && followLeaf && use == Use::kWrite && leafLink) inside = ReadInsideRoot(client, f, e);
    if (inside) return f;
  } else {
    e->Set(MsgClient::NotUnderPath) << *path << client->GetClientPath();
  }
  if (report) client->OutputError(e);
  delete f;
  return nullptr;
}

// A directory at or above the working directory, the client root or a
// QXCLIENTPATH root is never removed: empty-directory clean-up stays
// inside the workspace.
bool IsBoundary(Client* client, const StrPtr& dir) {
  auto above = [&](const StrPtr& p) {
    StrBuf abs;
    Absolute(p, abs);
    int n = dir.Length();
    return abs.Length() >= n && !std::memcmp(abs.Text(), dir.Text(), n) &&
           (abs.Length() == n || abs.Text()[n] == '/');
  };
  StrBuf cwd;
  HostEnv::GetCwd(cwd, nullptr);
  if (above(cwd) || above(client->GetCwd())) return true;
  // Nor the client root the server names: the command's files are held
  // under it as it was first found.
  StrPtr* named = client->GetTransFileNames()->GetVar(QXTag::v_clientRoot);
  if (named && named->Length() && above(*named)) return true;
  bool stop = false;
  StrArray list;
  FileSys::PathRoots(client->GetClientPath(), &list);
  for (int i = 0; i < list.Count(); ++i) {
    StrBuf rr;
    RealRoot(*list.Get(i), rr);
    if (above(*list.Get(i)) || above(rr)) stop = true;
  }
  return stop;
}

bool RemoveDir(const StrBuf& dir) {
  if (rmdir(dir.Text()) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return false;
  // A directory holding only the desktop's folder settings counts as empty.
  StrBuf ds(dir);
  ds << "/" << DS_STORE_NAME;
  if (!FileSys::FileExists(ds.Text())) return false;
  FileSys* lister = FileSys::Create(FileBinary);
  lister->Set(dir);
  Error e;
  StrArray* names = lister->ScanDir(&e);
  bool only = names && names->Count() == 1;
  delete names;
  delete lister;
  return only && unlink(ds.Text()) == 0 && rmdir(dir.Text()) == 0;
}

// Removes the directories above path that are now empty, up to the first
// boundary: each by its name in the folder above it, all of them held in
// one walk down from the client root the server names (by path when it
// names none).
void RemoveEmptyParents(Client* client, const StrPtr& path) {
  StrBuf dir;
  Absolute(path, dir);
  bool named;
  size_t top = 0;
  Error refused;
  std::shared_ptr<ClientRoot> root = HeldRoot(client, dir, false, FileBinary, &named, &top, &refused);
  ClientPlaces held;
  const std::string whole(dir.Text(), static_cast<size_t>(dir.Length()));
  if (named && (!root || clientHoldEach(*root, whole, top, &held, &refused) != ClientHold::kHeld)) return;
  // The folder dir names now is held.fds[k - 1], the one above it held.fds[k - 2].
  for (size_t k = held.fds.size();; --k) {
    char* slash = std::strrchr(dir.Text(), '/');
    if (!slash || slash == dir.Text()) return;
    dir.SetLength(static_cast<int>(slash - dir.Text()));
    dir.Terminate();
    if (IsBoundary(client, dir) || (named && k < 2)) return;
    // Without /proc by the held folder's own call (a folder of the
    // desktop's settings alone then stays).
    const int above = named ? held.fds[k - 2] : -1;
    const std::string name = named ? held.names[k - 1] : std::string();
    const std::string at = "/proc/self/fd/" + std::to_string(above) + "/" + name;
    const bool gone = !named             ? RemoveDir(dir)
                      : clientHeldProc() ? RemoveDir(StrBuf(StrRef(at.c_str())))
                                         : unlinkat(above, name.c_str(), AT_REMOVEDIR) == 0;
    if (!gone) return;
    // Something else may take the folder's name, a link among others.
    client->GetRealPaths()->ForgetFolders();
  }
}

// Marks the handle as failed by installing and dropping a failed object.
void FailHandle(Client* client, const StrPtr* handle) {
  LastChance* lc = new LastChance;
  lc->SetError();
  Error ie;
  client->GetHandlers()->Install(handle, lc, &ie);
  delete lc;
}

// The transfer goes to a temporary file beside the target, renamed over it
// when the transfer is committed; returns the temporary. For a file not
// there yet the temporary has no name where the file system allows it: it
// is linked in under the target's name, made with the mode perms gives.
FileSys* NewBeside(Client* client, ClientFile* cf, FileSys* target, FilePerm perms) {
  FileSys* temp = client->GetUi()->File(target->type);
  temp->contentCharSet = target->contentCharSet;
  temp->perms = perms;
  cf->indirectFile = target;
  cf->file = temp;
  return temp;
}

// The temporary is made beside the file at path (the target's, or the
// target's through its folder held).
void MakeBeside(FileSys* temp, const char* path, bool fresh) {
  StrBuf beside(path);
  // An unnamed one is named through /proc alone.
  if (fresh && clientHeldProc() && temp->MakeUnnamedTemp(beside.Text())) {
    temp->isTemp = 0;
  } else {
    temp->MakeLocalTemp(beside.Text());
    temp->isTemp = 1;
  }
}

FileSys* WriteBeside(Client* client, ClientFile* cf, FileSys* target, const char* path,
                     bool fresh = false, FilePerm perms = PermReadOnly) {
  FileSys* temp = NewBeside(client, cf, target, perms);
  MakeBeside(temp, path, fresh);
  return temp;
}

// The temporary goes (or, unnamed, is linked) in under the target's name:
// through the target's folder as now held, when it is.
void Commit(ClientFile* cf, const ClientPlace& now, Error* e) {
  clientPlaceOver(cf->file, cf->indirectFile, &now, cf->place.Held() ? &cf->place : nullptr, e);
}

// A new file's folder, unless known to be there; "can't create directory"
// when it cannot be made.
void MakeFolder(FileSys* target, bool makeDir, Error* e) {
  if (makeDir) target->MkDir(*target->Path(), e);
  if (e->Test()) e->Set(MsgClient::MkDir) << *target->Path();
}

void NameTarget(ClientFile* cf, Error* e) { clientNameTarget(cf->indirectFile, e); }

// What a deferred open left to do: the folder, the temporary beside the
// target, and the content held so far. Touches nothing of the client, so
// it may run on a worker.
void MakeDeferred(ClientFile* cf, Error* e) {
  cf->deferred = false;
  const char* beside = cf->indirectFile->Path()->Text();
  if (cf->root) {
    // Its folders are held now, when it is made.
    const std::string path(beside);
    const bool priv = (cf->indirectFile->type & FileModPrivate) != 0;
    if (clientHoldIn(*cf->root, path, cf->top, true, priv, &cf->place, e) != ClientHold::kHeld) {
      if (!e->Test()) e->Set(MsgClient::MkDir) << *cf->indirectFile->Path();
      return;
    }
    beside = cf->place.at.c_str();
  } else {
    MakeFolder(cf->indirectFile, cf->makeDir, e);
    if (e->Test()) return;
  }
  MakeBeside(cf->file, beside, true);
  cf->file->OpenReservedTemp(e);
  if (!e->Test() && cf->held.Length()) {
    if (cf->serverDigest.Length() && DigestsReceived(cf->file->type)) cf->checksum->Update(cf->held);
    cf->file->Write(cf->held.Text(), cf->held.Length(), e);
    cf->held.Clear();
  }
  NameTarget(cf, e);
}

// Content held at most for a deferred file; a larger one is made at once.
const int kHeldMax = 1 << 20;

// The digest just checked is what the placed file holds in its state now.
void RecordPlaced(Client* client, ClientFile* cf) {
  FileSys* placed = cf->indirectFile ? cf->indirectFile : cf->file;
  const int kind = ClientStatCache::KindOf(client, placed);
  struct stat now;
  if (cf->file->PlacedState(&now))
    client->GetStatCache()->RecordAs(*placed->Path(), kind, cf->serverDigest, now);
  else
    client->GetStatCache()->Record(*placed->Path(), kind, cf->serverDigest);
}

// A new file of a sync may be made on a worker while the next ones arrive:
// a plain file of the client's own kinds, with no content conversion.
bool MayDefer(Client* client, FileSys* file, const StrPtr* handle, const ClientLeafState& leaf) {
  if (!leaf.taken || leaf.there || !StrPtr::Same(handle, kSyncHandle)) return false;
  if (client->GetContentFromUtf8() || client->GetServerLevel() <= 5) return false;
  const int kind = file->type & FileKindMask;
  if ((kind != FileText && kind != FileBinary) || (file->type & (FileModPrivate | FileModExclusive)))
    return false;
  const std::type_info& t = typeid(*file);
  return t == typeid(FileIOBinary) || t == typeid(FileIOBuffer);
}

// A deferred file made now, on the connection's thread, after every file
// placed before it; a failure marks the transfer failed and is reported.
void MakeNow(Client* client, ClientFile* cf, Error* e) {
  if (ClientDigestQueue* q = client->PlacingQueue()) q->Drain();
  MakeDeferred(cf, e);
  if (e->Test()) {
    cf->SetError();
    client->OutputError(e);
  }
}

// The names a folder lists, "." and ".." aside; false when it cannot be read.
bool ListFolder(const std::string& dir, std::unordered_set<std::string>& names) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return false;
  names.clear();
  while (struct dirent* ent = readdir(d)) {
    const char* n = ent->d_name;
    if (std::strcmp(n, ".") && std::strcmp(n, "..")) names.insert(n);
  }
  closedir(d);
  return true;
}

// Whether the folder lists name as it is spelled. A listing kept from
// earlier in the command stands for a name it has; one that lacks the name
// is read again, as the name may have been made since.
bool Listed(ClientRealPaths* known, const std::string& dir, const std::string& name) {
  auto it = known->listings.find(dir);
  if (it != known->listings.end() && it->second.count(name)) return true;
  std::unordered_set<std::string> names;
  if (!ListFolder(dir, names)) return true;  // nothing to tell a twin by
  const bool there = names.count(name) != 0;
  known->listings[dir] = std::move(names);
  return there;
}

// Whether a folder holds nothing but folders that hold nothing, looked
// into this deep at most.
bool HoldsNothing(const std::string& dir, int depth = 8) {
  std::unordered_set<std::string> names;
  if (depth < 0 || !ListFolder(dir, names)) return false;
  for (const std::string& n : names) {
    struct stat st;
    const std::string inside = dir + "/" + n;
    if (lstat(inside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !HoldsNothing(inside, depth - 1))
      return false;
  }
  return true;
}

// Two lstats that say one entry, whatever numbers the folder gives it.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) &&
         a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The name the folder lists for the entry that name resolves to (st): the
// entry in the same state, the names that may fold with it looked at
// first, one of the same number preferred; empty when none is.
std::string HolderOf(const std::string& dir, const std::string& name, const struct stat& st,
                     const std::unordered_set<std::string>& names) {
  std::string found;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& n : names) {
      if (n == name || clientMayFoldTogether(n, name) != (pass == 0)) continue;
      struct stat es;
      if (lstat((dir + "/" + n).c_str(), &es) != 0 || !SameState(es, st)) continue;
      if (es.st_ino == st.st_ino) return n;
      if (found.empty()) found = n;
    }
    if (!found.empty()) return found;
  }
  return found;
}

ClientFile* GetClientFile(Client* client, const StrPtr* handle, Error* e) {
  LastChance* lc = client->GetHandlers()->Get(handle, e);
  if (e->Test()) return nullptr;
  ClientFile* cf = dynamic_cast<ClientFile*>(lc);
  if (!cf) e->Set(MsgOs::NoSuch) << handle;
  return cf;
}

}  // namespace

// The path still lies under one of the roots once links are followed.
bool RealUnderPath(const StrPtr& path, const StrPtr& roots) {
  StrBuf real;
  RealParent(path, real);
  std::vector<std::string> realRoots;
  RealRoots(roots, realRoots);
  return UnderRealRoots(real, realRoots);
}

bool RealUnderPath(Client* client, const StrPtr& path, const StrPtr& roots) {
  ClientRealPaths* known = client->GetRealPaths();
  if (!known->rootsTaken || known->roots.compare(0, std::string::npos, roots.Text(),
                                                 static_cast<size_t>(roots.Length()))) {
    known->roots.assign(roots.Text(), static_cast<size_t>(roots.Length()));
    RealRoots(roots, known->realRoots);
    known->rootsTaken = true;
  }
  StrBuf real;
  RealParent(path, real, &known->folders);
  return UnderRealRoots(real, known->realRoots);
}

namespace {

// The ASCII bytes of a name that neither case folding nor a normal form
// makes or changes: all but letters, and ';' and '`', which are canonical
// forms of Greek marks.
std::string Unfolded(const std::string& name) {
  std::string out;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalpha(u) && c != ';' && c != '`') out += c;
  }
  return out;
}

bool PastAscii(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The next component of a path from at on, empty ones skipped: its start
// and length; false at the end.
bool NextComponent(const std::string& path, size_t& at, size_t& start, size_t& length) {
  while (at < path.size() && path[at] == '/') ++at;
  if (at >= path.size()) return false;
  start = at;
  at = path.find('/', at);
  if (at == std::string::npos) at = path.size();
  length = at - start;
  return true;
}

}  // namespace

bool clientMayFoldTogether(const std::string& a, const std::string& b) {
  if (PastAscii(a) || PastAscii(b)) return Unfolded(a) == Unfolded(b);
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool clientMayMeet(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0, as, al, bs, bl;
  while (NextComponent(a, i, as, al) && NextComponent(b, j, bs, bl)) {
    if (al == bl && !a.compare(as, al, b, bs, bl)) continue;
    return clientMayFoldTogether(a.substr(as, al), b.substr(bs, bl));
  }
  return true;
}

bool clientHeldUnderOtherName(Client* client, const StrPtr& path, int top, StrBuf& other,
                              ClientHeldFolder* emptyFolder, const ClientLeafState* leaf) {
  if (emptyFolder) emptyFolder->held.clear();
  const std::string full(path.Text(), static_cast<size_t>(path.Length()));
  const size_t leafAt = full.rfind('/');
  if (leafAt == std::string::npos) return false;
  ClientRealPaths* known = client->GetRealPaths();
  // The file's folder found spelled as listed, and every folder above it
  // with it; nothing there under the file's name: nothing to look at.
  const bool folderListed = known->listedDirs.count(full.substr(0, leafAt)) != 0;
  if (folderListed && leaf && leaf->taken && !leaf->there) return false;
  // Each component below the root, its folder first; without a root the
  // leaf alone. From the first one spelled otherwise on, the path is
  // followed as the disk spells it.
  size_t at = top < 0 || folderListed ? leafAt : static_cast<size_t>(top);
  std::string disk = full.substr(0, at);
  bool otherwise = false;
  while (at < full.size()) {
    const size_t end = std::min(full.find('/', at + 1), full.size());
    const std::string name = full.substr(at + 1, end - at - 1);
    const std::string here = full.substr(0, end);
    const bool folder = end < full.size();
    at = end;
    const std::string dir = disk;
    disk += "/" + name;
    if (name.empty() || (!otherwise && folder && known->listedDirs.count(here))) continue;
    struct stat st;
    // Nothing there under any spelling: nor below it. What the disk holds
    // is the folder above, as it spells it.
    if (lstat(here.c_str(), &st) != 0) {
      disk = dir;
      at = full.size();
      break;
    }
    if (Listed(known, dir, name)) {
      if (folder && !otherwise) known->listedDirs.insert(here);
      continue;
    }
    const std::string holder = HolderOf(dir, name, st, known->listings[dir]);
    // Unnamed, the folder that holds it stands for it.
    if (holder.empty()) {
      other.Set(dir.empty() ? "/" : dir.c_str());
      return true;
    }
    disk = dir + "/" + holder;
    if (!otherwise && emptyFolder && folder && S_ISDIR(st.st_mode) && HoldsNothing(disk)) {
      emptyFolder->held = disk;
      emptyFolder->own = here;
    }
    otherwise = true;
  }
  if (!otherwise) return false;
  other.Set((disk + full.substr(std::min(at, full.size()))).c_str());
  return true;
}

ClientFile::ClientFile(FileSys* f)
    : file(f), indirectFile(nullptr), isDiff(0), checksum(nullptr) {}

ClientFile::~ClientFile() {
  delete file;
  delete indirectFile;
  delete checksum;
}

void clientNameTarget(FileSys* target, Error* e) {
  if (e->Test() && target) e->Set(MsgClient::WriteFailed) << *target->Path();
}

FileSysType LookupType(const StrPtr* type) {
  if (!type || !type->Length()) return FileText;

  auto digit = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') return u - '0';
    if (u < 0x80 && std::isalpha(u)) return std::toupper(u) - 'A' + 10;
    return -1;
  };
  const char* t = type->Text();
  int kind = digit(t[0]);
  int line = type->Length() > 1 ? digit(t[1]) : 0;
  int high = type->Length() > 2 ? digit(t[2]) : 0;

  int result;
  bool lineApplies = true;
  switch (high * 256 + kind) {
    case 0: result = 0x0001; break;
    case 1: result = 0x0002; break;
    case 2: result = 0x0101; break;
    case 3: result = 0x0102; break;
    case 4: result = 0x0006; break;
    case 5: result = 0x0007; break;
    case 6: result = 0x0106; break;
    case 7: result = 0x0107; break;
    case 8: result = 0x000C; break;
    case 9: result = 0x1001; lineApplies = false; break;
    case 10: result = 0x010C; break;
    case 11: result = 0x1101; lineApplies = false; break;
    case 12: result = 0x0201; break;
    case 13: result = 0x0202; break;
    case 14: result = 0x0301; break;
    case 15: result = 0x0302; break;
    case 24: result = 0x000E; break;
    case 26: result = 0x010E; break;
    case 257: result = 0x000D; break;
    case 259: result = 0x010D; break;
    default: result = 0x0002; break;
  }
  if (lineApplies) {
    switch (line) {
      case 1: result |= FileLineUnix; break;
      case 2: result |= FileLineMac; break;
      case 3: result |= FileLineWin; break;
      case 4: result |= FileLineShare; break;
      default: break;
    }
  }
  return static_cast<FileSysType>(result);
}

namespace {

// Whether the disk holds the file, or its folder, under another spelling.
// A folder that holds nothing is respelt as the server names it instead,
// as a rename by case alone in the depot leaves one emptied: the disk
// follows the depot there as it does for a file's own name.
bool HeldUnderOtherName(Client* client, FileSys* file, const ClientLeafState& leaf, StrBuf& holder) {
  StrPtr* root;
  Error ignored;
  const int top = NamedRoot(client, *file->Path(), &root, &ignored);
  ClientHeldFolder empty;
  // Each respelling mends one level, and the path has no more levels than
  // slashes.
  const StrPtr& path = *file->Path();
  const long levels = std::count(path.Text(), path.Text() + path.Length(), '/');
  for (long level = 0; level < levels; ++level) {
    if (!clientHeldUnderOtherName(client, path, top < 0 ? -1 : top, holder, &empty, &leaf)) return false;
    if (empty.held.empty() || rename(empty.held.c_str(), empty.own.c_str()) != 0) return true;
    ClientRealPaths* known = client->GetRealPaths();
    known->ForgetFolders();
    // A disk that keeps one form of the name spells it its own way still:
    // an empty folder is this file's whatever its spelling.
    const size_t cut = empty.own.rfind('/');
    if (!Listed(known, empty.own.substr(0, cut), empty.own.substr(cut + 1)))
      known->listedDirs.insert(empty.own);
  }
  return true;
}

// Whether the entry at the file's path is another depot file's, its folder
// listing it otherwise. A server that folds case folds ASCII alone: an
// entry spelled otherwise by ASCII case alone is this file's own there, any
// other spelling (a short alias, another normal form) another's.
bool HeldByOtherFile(Client* client, FileSys* file, const ClientLeafState& leaf, StrBuf& holder) {
  if (!client->IsNocase()) return HeldUnderOtherName(client, file, leaf, holder);
  const StrPtr& path = *file->Path();
  StrPtr* root;
  Error ignored;
  const int top = NamedRoot(client, path, &root, &ignored);
  StrBuf other;
  if (!clientHeldUnderOtherName(client, path, top < 0 ? -1 : top, other, nullptr, &leaf)) return false;
  if (other.Length() == path.Length() && !strncasecmp(other.Text(), path.Text(), static_cast<size_t>(path.Length())))
    return false;
  holder.Set(other);
  return true;
}

// Whether two spellings of a path are one entry of the disk: one entry
// by number, or, where the folder numbers each spelling apart, in one
// state, unless the folder where the spellings part lists both names.
bool OneEntry(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0 || sa.st_dev != sb.st_dev) return false;
  if (sa.st_ino == sb.st_ino) return true;
  if (!SameState(sa, sb)) return false;
  size_t i = 0, j = 0, as, al, bs, bl;
  while (NextComponent(a, i, as, al) && NextComponent(b, j, bs, bl)) {
    if (al == bl && !a.compare(as, al, b, bs, bl)) continue;
    std::unordered_set<std::string> names;
    const std::string dir = a.substr(0, as ? as - 1 : 0);
    if (!ListFolder(dir, names)) return true;
    return !(names.count(a.substr(as, al)) && names.count(b.substr(bs, bl)));
  }
  return false;
}

// The file of the workspace the server names as one such a disk may
// take for this one ("caseTwin0", ...) whose entry the path resolves to:
// whatever the folder lists, that file is another's.
bool HeldByTwin(Client* client, const StrPtr& path, StrBuf& holder) {
  const std::string own(path.Text(), static_cast<size_t>(path.Length()));
  for (int i = 0;; ++i) {
    const StrPtr* twin = client->GetTransFileNames()->GetVar(StrRef("caseTwin"), i);
    if (!twin) return false;
    const std::string other(twin->Text(), static_cast<size_t>(twin->Length()));
    if (other != own && OneEntry(own, other)) {
      holder.Set(*twin);
      return true;
    }
  }
}

std::string Text(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// The code points of a name ("U+0065 U+0301"), a byte that is no part of
// UTF-8 as "%XX".
std::string CodePoints(const std::string& name) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    unsigned cp = len == 1 ? c : len ? (c & (0x7Fu >> len)) : 0;
    bool whole = len && i + len <= name.size();
    for (size_t k = 1; whole && k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(name[i + k]);
      whole = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (whole) snprintf(buf, sizeof buf, "U+%04X", cp);
    else snprintf(buf, sizeof buf, "%%%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
    i += whole ? len : 1;
  }
  return out;
}

// The refusal of a file whose entry a twin holds. Where the two names part
// beyond ASCII (é composed and decomposed, a KELVIN SIGN) they may look
// alike: each is told by its code points too.
void SetCaseTwin(Error* e, const StrPtr& file, const StrPtr& holder) {
  const std::string a = Text(file), b = Text(holder);
  size_t i = 0, j = 0, as = 0, al = 0, bs = 0, bl = 0;
  bool parted = false;
  while (NextComponent(a, i, as, al) && NextComponent(b, j, bs, bl))
    if (al != bl || a.compare(as, al, b, bs, bl)) {
      parted = true;
      break;
    }
  std::string an = parted ? a.substr(as, al) : "", bn = parted ? b.substr(bs, bl) : "";
  // Names no folding of case or form makes one: the disk's alias of the other.
  if (parted && !clientMayFoldTogether(an, bn)) {
    e->Set(MsgClient::CaseTwinAlias) << file << holder;
    return;
  }
  // Only the characters where they part: the same start and end go, cut
  // where a character starts.
  const auto starts = [](const std::string& s, size_t at) {
    return at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
  };
  size_t head = 0;
  while (head < an.size() && head < bn.size() && an[head] == bn[head]) ++head;
  while (head && !(starts(an, head) && starts(bn, head))) --head;
  size_t tail = 0;
  while (tail < an.size() - head && tail < bn.size() - head && an[an.size() - 1 - tail] == bn[bn.size() - 1 - tail])
    ++tail;
  while (tail && !(starts(an, an.size() - tail) && starts(bn, bn.size() - tail))) --tail;
  an = an.substr(head, an.size() - head - tail);
  bn = bn.substr(head, bn.size() - head - tail);
  const auto pastAscii = [](const std::string& s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
  };
  if (!parted || (!pastAscii(an) && !pastAscii(bn))) {
    e->Set(MsgClient::CaseTwin) << file << holder;
    return;
  }
  e->Set(MsgClient::CaseTwinSpelled) << file << holder << an.c_str() << CodePoints(an).c_str() << bn.c_str()
                                     << CodePoints(bn).c_str();
}

// Whether the entry at path is another file's: one of the server's twins,
// or one its folder lists under another spelling.
bool TwinHolds(Client* client, const StrPtr& path, StrBuf& holder) {
  if (HeldByTwin(client, path, holder)) return true;
  StrPtr* root;
  Error ignored;
  const int top = NamedRoot(client, path, &root, &ignored);
  return clientHeldUnderOtherName(client, path, top < 0 ? -1 : top, holder);
}

}  // namespace

FileSys* clientLocalFile(Client* client, const char* name, Error* e, ClientLeafState* leaf) {
  return LocalFile(client, name, false, e, nullptr, leaf);
}

FileSys* clientReadLocalFile(Client* client, const char* name, Error* e, ClientLeafState* leaf) {
  return LocalFile(client, name, false, e, nullptr, leaf, true, Use::kRead);
}

FileSys* clientChangeLocalFile(Client* client, const char* name, Error* e, ClientLeafState* leaf) {
  return LocalFile(client, name, true, e, nullptr, leaf);
}

void clientOpenFile(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* path = client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* func = client->GetVar(QXTag::v_func, e);
  StrPtr* time = client->GetVar(QXTag::v_time);
  StrPtr* noclobber = client->GetVar(QXTag::v_noclobber);
  StrPtr* fileSize = client->GetVar(QXTag::v_fileSize);
  StrPtr* perms = client->GetVar(QXTag::v_perms);
  StrPtr* diffFlags = client->GetVar(QXTag::v_diffFlags);
  StrPtr* digest = client->GetVar(QXTag::v_digest);

  if (e->Test()) {
    if (e->IsFatal()) return;
    ClientFile* failed = new ClientFile(nullptr);
    failed->SetError();
    Error ie;
    client->GetHandlers()->Install(handle, failed, &ie);
    if (ie.Test()) delete failed;
    client->OutputError(e);
    return;
  }

  // Files placed before this one on workers: a file that is this one or
  // one of its folders must be there first.
  // A name this folder may take for the pending one waits for it too, so
  // the check below sees it: a server that folds case folds ASCII alone.
  ClientDigestQueue* q = client->PlacingQueue();
  if (q && q->Pending(*path, true)) q->Drain();

  bool parentIsDir = false;
  ClientLeafState leaf;
  // Reported below, after the files placed before it.
  FileSys* file = LocalFile(client, QXTag::v_path, false, e, &parentIsDir, &leaf, false);
  const bool diff = StrPtr::Same(func, kOpenDiff);
  // The server names files that differ in case or form alone apart; a
  // folder that folds names holds one of them, which another's text must
  // not replace, nor another's file join under the folder's spelling.
  // The entry decides: one the server's twins resolve to is theirs (in
  // every case mode of the server, which never names a file's own other
  // spellings so); a file the workspace has is its own entry under
  // whatever spelling the disk keeps for it; else, against a server that
  // tells case apart, an entry the folder lists otherwise is not this
  // file's (one that folds case may spell the same file another way).
  StrBuf holder;
  const bool twin = file && !diff &&
                    (HeldByTwin(client, *file->Path(), holder) ||
                     (!client->GetVar("had") && HeldByOtherFile(client, file, leaf, holder)));
  // Between the calls of other files (their messages aside, which wait
  // their turn), a worker would only be waited for: each file is then
  // made as it comes.
  const bool defer = file && !twin && !diff && MayDefer(client, file, handle, leaf) &&
                     !client->GetDigestQueue()->TakeOtherCall();
  // Anything else sees the files placed before it, and reports in turn.
  if (q && !defer) {
    q->Drain();
    q = nullptr;
  }
  if (!file) client->OutputError(e);
  ClientFile* cf = new ClientFile(file);
  if (!file) {
    cf->SetError();
    e->Clear();
  }

  client->GetHandlers()->Install(handle, cf, e);
  if (e->Test()) {
    delete cf;
    return;
  }
  if (cf->IsError()) return;
  cf->keepReplaced = client->GetVar(kKeepReplaced) != nullptr;

  if (StrPtr::Same(handle, kSyncHandle)) {
    if (q && !q->Empty()) {
      StrBuf name(*handle);
      q->InTurn([client, name] { client->GetHandlers()->AnyErrors(&name); });
    } else {
      client->GetHandlers()->AnyErrors(handle);
    }
  }

  bool beside = false, inPlace = false;
  const bool rw = perms && StrPtr::Same(perms, "rw");
  if (defer) {
    // Made when the content is all here, on a worker (see clientCloseFile).
    cf->deferred = true;
    cf->makeDir = !parentIsDir;
    bool named;
    cf->root = HeldRoot(client, *file->Path(), true, file->type, &named, &cf->top, e);
    if (e->Test()) {
      cf->SetError();
      client->OutputError(e);
      return;
    }
    file = NewBeside(client, cf, file, rw ? PermReadWrite : PermReadOnly);
    if (time) file->modTime = time->Atoi64();
    if (fileSize) file->sizeHint = fileSize->Atoi64();
    if ((file->type & 0xF) == FileText) file->SetBufferSize(FileSys::kDigestBufferSize);
    if (digest && qxtunable.Get(TUN_LBR_VERIFY_OUT)) {
      cf->serverDigest.Set(digest);
      cf->checksum = new MD5;
      if (!DigestsReceived(file->type)) file->checksum = cf->checksum;
    }
    return;
  }
  if (diff) {
    cf->isDiff = 1;
    file->isTemp = 1;
    cf->diffName.Set(path);
    if (diffFlags) cf->diffFlags.Set(diffFlags);
    file->MakeGlobalTemp();
  } else {
    // The file's folders are held from here on: what was checked a moment
    // ago may have changed since. A folder the check did not find is made
    // as it is held, in the one walk (the file is a new one then).
    ClientHold hold = twin ? ClientHold::kAsSent
                           : HoldFolder(client, *file->Path(), !parentIsDir, file->type, &cf->place, e, cf);
    std::unique_ptr<FileSys> via(Through(client, file, cf->place));
    FileSys* local = via ? via.get() : file;
    // Nothing there a moment ago, when the path was checked: a plain file
    // object's own stat would only say so again.
    const bool absent = hold == ClientHold::kAbsent ||
                        (leaf.taken && !leaf.there && dynamic_cast<FileIOBinary*>(file));
    int st = absent || hold == ClientHold::kRefused ? 0 : local->Stat();
    bool exists = st & (StatExists | StatSymlink);

    // A twin's own word first: what is writable there is the other's file.
    if (hold == ClientHold::kRefused) {
      // e names the file and what refused it.
    } else if (twin) {
      SetCaseTwin(e, *file->Path(), holder);
    } else if (noclobber && (st & StatWritable) && !(st & StatSymlink)) {
      e->Set(MsgClient::ClobberFile) << path;
    } else if (exists && !(st & StatSpecial) &&
               (file->DoIndirectWrites() || !(st & StatSymlink))) {
      // Links are always written indirectly; an existing file is too, so
      // a transfer that fails or is not committed leaves it as it was.
      file = WriteBeside(client, cf, file, local->Path()->Text());
      beside = true;
    } else if ((st & StatSymlink) && !via) {
      file->Unlink(e);
      if (!e->Test()) file->isTemp = 1;
    } else if ((st & StatExists) && !(st & StatSymlink)) {
      // A special file is written where it is, through its folder held.
      local->Chmod2(PermReadWrite, e);
      e->Clear();
      inPlace = via != nullptr;
    } else {
      // A link a file replaces goes first; the file is then made as a new
      // one, beside, through the folder held.
      if (st & StatSymlink) {
        local->Unlink(e);
        NameAsKnown(e, "unlink", *file->Path());
      }
      // A new file too is written beside its name and renamed in at the
      // end, so a client that dies mid-transfer leaves no partial file
      // under the workspace name. Its folders are made as they are held.
      if (!e->Test() && hold == ClientHold::kAbsent)
        hold = HoldFolder(client, *file->Path(), true, file->type, &cf->place, e, cf);
      // The check under the root has just seen its directory.
      if (!e->Test() && hold == ClientHold::kAsSent) MakeFolder(file, !parentIsDir, e);
      if (!e->Test() && hold == ClientHold::kAbsent) e->Set(MsgClient::MkDir) << *file->Path();
      if (!e->Test()) {
        const char* at = cf->place.Held() ? cf->place.at.c_str() : file->Path()->Text();
        file = WriteBeside(client, cf, file, at, true, rw ? PermReadWrite : PermReadOnly);
        beside = true;
      }
    }

    if (!e->Test()) {
      if (rw) file->perms = PermReadWrite;
      if (time) file->modTime = time->Atoi64();
      if (fileSize) file->sizeHint = fileSize->Atoi64();
      // Most text files then go to the disk in one write.
      if ((file->type & 0xF) == FileText) file->SetBufferSize(FileSys::kDigestBufferSize);
    }
  }

  // A temporary made a moment ago is written through the descriptor that
  // made it, taken as it is.
  if (!e->Test()) {
    if (beside)
      file->OpenReservedTemp(e);
    else if (inPlace)
      OpenThrough(file, cf->place, e);
    else
      file->Open(OpenWrite, e);
  }

  if (!e->Test()) {
    if (digest && qxtunable.Get(TUN_LBR_VERIFY_OUT) && (file->type & 0xF) != FileSymlink) {
      cf->serverDigest.Set(digest);
      cf->checksum = new MD5;
      if (!DigestsReceived(file->type)) file->checksum = cf->checksum;
    }
    file->Translator(client->GetContentFromUtf8());
  }

  if (e->Test()) {
    cf->SetError();
    client->OutputError(e);
  }
}

void clientWriteFile(Client* client, Error* e) {
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* data = client->GetVar(QXTag::v_data, e);
  if (e->Test()) return;

  ClientFile* cf = GetClientFile(client, handle, e);
  if (!cf || cf->IsError() || !cf->file) return;

  if (cf->deferred) {
    if (cf->held.Length() + data->Length() <= kHeldMax) {
      cf->held.Append(data);
      return;
    }
    // Too large to hold: written from here on as it comes.
    MakeNow(client, cf, e);
    if (cf->IsError()) return;
  }

  if (cf->serverDigest.Length() && DigestsReceived(cf->file->type))
    cf->checksum->Update(*data);

  cf->file->Write(data->Text(), data->Length(), e);
  NameTarget(cf, e);
  if (e->Test()) {
    cf->SetError();
    client->OutputError(e);
  }
}

namespace {

// The content written against the server's digest of it. Touches nothing
// of the client, so it may run on a worker.
void CheckDigest(ClientFile* cf, Error* e) {
  StrBuf got;
  cf->checksum->Final(got);
  if (got.Same(cf->serverDigest)) return;
  FileSys* target = cf->indirectFile ? cf->indirectFile : cf->file;
  e->Set(MsgClient::DigestMisMatch) << *target->Path() << got << cf->serverDigest;
}

// A committed deferred file goes to a worker, which makes, writes, checks
// and links it in as the close would; its result is taken in its turn
// among the answers, before the acknowledgement that follows it.
void Place(Client* client, ClientDigestQueue* q, ClientFile* cf, const StrPtr& handle) {
  // The transfer leaves its handle now and goes on by itself.
  client->GetHandlers()->Release(cf);
  std::shared_ptr<ClientFile> job(cf);
  const int held = cf->held.Length();

  struct Result {
    Error e;
  };
  std::shared_ptr<Result> result = std::make_shared<Result>();
  StrBuf name(handle);
  client->GetUi()->FileChange(*job->indirectFile->Path(), 0);
  q->Place(
      *job->indirectFile->Path(), held,
      [job, result] {
        Error* e = &result->e;
        MakeDeferred(job.get(), e);
        if (!e->Test()) {
          job->file->Close(e);
          NameTarget(job.get(), e);
        }
        if (!e->Test() && job->serverDigest.Length()) CheckDigest(job.get(), e);
        if (!e->Test()) Commit(job.get(), job->place, e);
        if (!e->Test()) job->file->isTemp = 0;
      },
      [client, job, result, name]() mutable {
        if (!result->e.Test()) {
          if (job->serverDigest.Length()) RecordPlaced(client, job.get());
          client->GetUi()->FileChange(*job->indirectFile->Path(), 1);
        } else {
          Error ie;
          client->GetHandlers()->SetError(&name, &ie);
          client->OutputError(&result->e);
        }
        // What was not linked in goes, here on the connection's thread.
        job.reset();
      });
}

}  // namespace

void clientCloseFile(Client* client, Error* e) {
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* commit = client->GetVar(QXTag::v_commit);
  if (e->Test()) return;

  ClientFile* cf = GetClientFile(client, handle, e);
  if (!cf) return;

  if (cf->deferred && !cf->IsError()) {
    if (commit) {
      Place(client, client->GetDigestQueue(), cf, *handle);
      return;
    }
    // Not committed: made and dropped as any other.
    MakeNow(client, cf, e);
  }

  if (cf->file) {
    cf->file->Close(e);
    if (!cf->isDiff) NameTarget(cf, e);
  }

  if (!e->Test() && !cf->IsError() && cf->serverDigest.Length() && commit) CheckDigest(cf, e);

  if (!e->Test() && !cf->IsError()) {
    ClientUser* ui = client->GetUi();
    if (cf->isDiff) {
      FileSys* local = ui->File(cf->file->type);
      local->contentCharSet = cf->file->contentCharSet;
      local->Set(cf->diffName);
      ui->Diff(cf->file, local, 0, cf->diffFlags.Text(), e);
      delete local;
    } else if (!commit) {
      // Not committed: whatever the open created or staged goes away.
    } else if (cf->indirectFile) {
      // Placed through its folder as held now, not as it was at the open.
      // The close names no root: the one the open held stands.
      ClientPlace now;
      if (cf->place.Held()) clientHoldAgain(cf->root.get(), cf->top, cf->indirectFile, "rename", &now, e);
      // O_PATH: a reference to the old file that opens nothing and needs no
      // right to read it.
      const char* at = now.Held() ? now.at.c_str() : cf->indirectFile->Path()->Text();
      // What a resolve's accepted revision replaces is kept to put back
      // should the server's record of it not stand, through the folder held
      // now; one that cannot be kept stays.
      if (!e->Test() && cf->keepReplaced)
        clientKeepReplaced(client, *cf->indirectFile->Path(), now, e);
      int old = e->Test() ? -1 : open(at, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      ui->FileChange(*cf->indirectFile->Path(), 0);
      if (!e->Test()) Commit(cf, now, e);
      ui->FileChange(*cf->indirectFile->Path(), 1);
      if (old >= 0 && !e->Test())
        ReplacedFiles().Add(old);
      else if (old >= 0)
        close(old);
      if (!e->Test()) cf->file->isTemp = 0;
    } else {
      cf->file->isTemp = 0;
    }
    if (commit && !cf->isDiff && !e->Test() && cf->serverDigest.Length()) RecordPlaced(client, cf);
  }

  if (e->Test()) cf->SetError();
  client->OutputError(e);
  delete cf;
}

void clientDeleteFile(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* path = client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* noclobber = client->GetVar(QXTag::v_noclobber);
  StrPtr* handle = client->GetVar(QXTag::v_handle);
  StrPtr* rmdir = client->GetVar(QXTag::v_rmdir);
  if (e->Test()) {
    if (!e->IsFatal()) client->OutputError(e);
    return;
  }

  FileSys* file = clientLocalFile(client, QXTag::v_path, e);
  if (!file) {
    // A refused path is no file removed: what waits on the handle is
    // declined, as for a refused write.
    if (handle) FailHandle(client, handle);
    return;
  }

  // Removed through its folder held now; a folder not there holds nothing.
  ClientPlace place;
  const ClientHold hold = HoldFolder(client, *file->Path(), false, file->type, &place, e);
  if (hold == ClientHold::kRefused) {
    if (handle) FailHandle(client, handle);
    client->OutputError(e);
    delete file;
    return;
  }
  std::unique_ptr<FileSys> via(Through(client, file, place));
  FileSys* local = via ? via.get() : file;
  // Looked at once, the name as itself (what goes is the name, never what a
  // link leads to), through the file opened: only that file is removed.
  ClientLeaf leaf;
  int st = LookAtLeaf(file, place, hold, false, &leaf);
  if ((st & StatDirectory) && !(st & StatSymlink)) {
    delete file;
    return;
  }

  if (noclobber && handle && (st & StatWritable) && !(st & StatSymlink)) {
    FailHandle(client, handle);
    e->Set(MsgClient::ClobberFile) << path;
    client->OutputError(e);
    delete file;
    return;
  }

  client->GetUi()->FileChange(*file->Path(), 0);
  if (hold == ClientHold::kAbsent || leaf.fd < 0) {
    // Nothing to remove.
  } else if (!StillLeaf(file, place, leaf)) {
    // Another file took its name since it was looked at: that one is not
    // this command's to remove.
    client->GetUi()->FileChange(*file->Path(), 1);
    if (handle) FailHandle(client, handle);
    e->Set(MsgClient::FileSwapped) << *file->Path();
    client->OutputError(e);
    delete file;
    return;
  } else if (Error other; ByHeldFolder(file, place) || clientOtherLinks(client, leaf, *file->Path(), &other)) {
    // Removed by its name alone: without the loosening of its mode an
    // unlink makes first, which the file's other names would share; and
    // without /proc by the held folder's own call.
    if ((place.Held() ? unlinkat(place.fd, place.leaf.c_str(), 0) : unlink(file->Path()->Text())) != 0)
      e->Sys("unlink", *file->Path());
  } else {
    local->Unlink(e);
    NameAsKnown(e, "unlink", *file->Path());
  }
  client->GetUi()->FileChange(*file->Path(), 1);
  if (e->Test() && handle) {
    int now = (file->type & FileModApple) ? local->Stat() : st;
    if (now & StatExists) {
      FailHandle(client, handle);
      client->OutputError(e);
      Error ce;
      if (!(now & StatWritable) && StillLeaf(file, place, leaf) && !clientOtherLinks(client, leaf, *file->Path(), &ce))
        local->Chmod(PermReadOnly, &ce);
      delete file;
      return;
    }
  }
  e->Clear();
  client->GetStatCache()->Forget(*file->Path());
  client->GetRealPaths()->Unlist(std::string(file->Path()->Text(), static_cast<size_t>(file->Path()->Length())));

  if (rmdir) RemoveEmptyParents(client, *file->Path());
  delete file;
}

void clientChmodFile(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* path = client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* perms = client->GetVar(QXTag::v_perms, e);
  StrPtr* time = client->GetVar(QXTag::v_time);
  // A later acknowledgement under this handle is declined when the change
  // was not made.
  StrPtr* handle = client->GetVar(QXTag::v_handle);
  if (e->Test()) {
    if (!e->IsFatal()) client->OutputError(e);
    return;
  }

  // A change of mode or time follows a link: its target must be permitted.
  FileSys* file = clientChangeLocalFile(client, QXTag::v_path, e);
  if (!file) {
    if (handle) FailHandle(client, handle);
    return;
  }

  // A submit makes read-only what it stored without its content, and the
  // workspace need not hold such a file: nothing to do then. Nor when the
  // mode asked for comes without a handle (no command waits on it, as a
  // submit giving a copy opened without its content its +w mode). It is
  // looked at and changed through its folder held now.
  ClientPlace place;
  const ClientHold hold = HoldFolder(client, *file->Path(), false, file->type, &place, e);
  std::unique_ptr<FileSys> via(Through(client, file, place));
  FileSys* local = via ? via.get() : file;
  const bool readOnly = !StrPtr::Same(perms, "rw");
  // The file opened once, and looked at through that alone: its time and
  // mode are changed on that very file.
  ClientLeaf leaf;
  const int st = LookAtLeaf(file, place, hold, true, &leaf);
  if (hold != ClientHold::kRefused && !(st & (StatExists | StatSymlink))) {
    delete file;
    if (readOnly || !handle) return;
    // A file a command would open for a change is not there (a file or a
    // link alike): the command waiting on the handle is refused, saying so.
    Error missing;
    missing.Set(MsgClient::ChmodMissing) << *path;
    FailHandle(client, handle);
    client->OutputError(&missing);
    return;
  }
  if (!e->Test()) LeafOpened(file, hold, "chmod", leaf, e);
  // A file of other names too: its mode is theirs as well.
  if (!e->Test()) clientOtherLinks(client, leaf, *file->Path(), e);

  if (!e->Test() && time && (st & StatWritable)) {
    std::unique_ptr<FileSys> at;
    if (!leaf.at.empty() && S_ISREG(leaf.st.st_mode) && clientHeldServes(file, false))
      at.reset(AtPath(client, file, leaf.at));
    FileSys* timed = at ? at.get() : local;
    timed->modTime = time->Atoi64();
    timed->ChmodTime(e);
    NameAsKnown(e, "utime", *file->Path());
  }
  if (!e->Test()) ChmodLeaf(client, file, place, leaf, FileSys::Perm(perms->Text()), e);
  delete file;
  if (e->Test() && handle) FailHandle(client, handle);
  client->OutputError(e);
}

void clientMoveFile(Client* client, Error* e) {
  client->NewHandler();
  StrDict* names = client->GetTransFileNames();
  StrPtr* path = names->GetVar(QXTag::v_path, e);
  StrPtr* path2 = names->GetVar(QXTag::v_path2, e);
  client->GetVar(QXTag::v_type2, e);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* rmdir = client->GetVar(QXTag::v_rmdir);
  StrPtr* force = client->GetVar(QXTag::v_force);
  StrPtr* perm = client->GetVar(QXTag::v_perm);
  if (e->Test()) return;

  // Later lookups may move the translated values; keep copies.
  StrBuf from1(*path), to1(*path2), answer(*confirm);

  FileSys* from = clientLocalFile(client, QXTag::v_path, e);
  if (!from) return;

  int st = from->Stat();
  if (!(st & (StatExists | StatSymlink))) {
    e->Set(MsgClient::NoSuchFile) << from1;
    client->OutputError(e);
    delete from;
    return;
  }
  if (!perm || (st & StatWritable)) from->perms = PermReadWrite;

  FileSys* to = clientLocalFile(client, QXTag::v_path2, e);
  if (!to) {
    delete from;
    return;
  }

  // Both moved through their folders held now, the target's made.
  ClientPlace fromPlace, toPlace;
  if (HoldFolder(client, *from->Path(), false, from->type, &fromPlace, e) == ClientHold::kAbsent)
    clientHeldAbsent("rename", from1, e);
  if (!e->Test() && HoldFolder(client, *to->Path(), true, to->type, &toPlace, e) == ClientHold::kAbsent)
    e->Set(MsgClient::MkDir) << to1;
  std::unique_ptr<FileSys> fromVia(Through(client, from, fromPlace)), toVia(Through(client, to, toPlace));

  // Another file of the workspace under a spelling this disk takes for
  // the target is never moved over, forced or not.
  const bool there = !e->Test() && ((toVia ? toVia.get() : to)->Stat() & (StatExists | StatSymlink));
  StrBuf holder;
  if (there && !client->IsNocase() && !OneEntry(Text(*from->Path()), Text(*to->Path())) &&
      TwinHolds(client, *to->Path(), holder))
    SetCaseTwin(e, to1, holder);
  // A target that is the file itself, under a spelling the disk folds
  // (case, normal form), is a respelling, not a file to overwrite.
  else if (there && !force && (client->IsNocase() || from1.SCompare(to1) != 0) &&
           !OneEntry(Text(*from->Path()), Text(*to->Path())))
    e->Set(MsgClient::FileExists) << to1;

  if (!e->Test() && !toPlace.Held()) to->MkDir(*to->Path(), e);
  if (!e->Test()) {
    client->GetUi()->FileChange(*from->Path(), 0);
    if (ByHeldFolder(from, fromPlace) && toPlace.Held()) {
      if (renameat(fromPlace.fd, fromPlace.leaf.c_str(), toPlace.fd, toPlace.leaf.c_str()) != 0)
        e->Sys("rename", to1);
    } else {
      (fromVia ? fromVia.get() : from)->Rename(toVia ? toVia.get() : to, e);
      NameAsKnown(e, "rename", to1);
    }
    client->GetUi()->FileChange(*from->Path(), 1);
  }
  // What was moved may have been a folder another path resolves through.
  client->GetRealPaths()->ForgetFolders();
  if (!e->Test() && rmdir) RemoveEmptyParents(client, from1);

  delete from;
  delete to;
  if (!e->Test())
    client->Confirm(&answer);
  else
    client->OutputError(e);
}
