// The client functions that change the workspace: open, write and close a
// transfer under a handle, delete, chmod and move a file; the ClientFile
// that carries one transfer; the check that a server-named path is one the
// client permits; and LookupType. A ClientFile owns its file objects and
// lives in the connection's Handlers table from the open to the close.
// Used on the thread that dispatches the connection.

#ifndef QX_CLIENT_CLIENTFILE_H
#define QX_CLIENT_CLIENTFILE_H

#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/clientheld.h"
#include "support/filesys.h"
#include "support/handler.h"
#include "support/strbuf.h"

class Client;
class Error;
class MD5;

class ClientFile : public LastChance {
 public:
  explicit ClientFile(FileSys* f);
  // Deletes the file objects: whatever still has isTemp is removed.
  ~ClientFile() override;

  FileSys* file;
  FileSys* indirectFile;  // the real target while file is a temporary beside it
  int isDiff;
  StrBuf diffName;
  StrBuf diffFlags;
  StrBuf serverDigest;  // empty: no digest check
  MD5* checksum;
  // A new file whose making waits until its content is all here: nothing
  // is on the disk yet, file is the temporary to make beside indirectFile,
  // held the content so far.
  bool deferred = false;
  bool makeDir = false;  // its folder is to be made first
  StrBuf held;
  // The folder the temporary was made in, held until the file is placed
  // (closed after the file objects, whose paths may lead through it); and
  // the root it is placed under (null: its path is taken as sent), and
  // that root's length in its path, which the close does not name.
  ClientPlace place;
  std::shared_ptr<ClientRoot> root;
  size_t top = 0;
  // The file it replaces is kept aside (Client::MergeBackups) until the
  // server's record of the change stands: a resolve's accepted revision.
  bool keepReplaced = false;
};

// The server's type text ("0" ... "301") as a file type code.
FileSysType LookupType(const StrPtr* type);

// A failure of a temporary written beside target (a transfer's, a
// merge's) names target too: the temporary's name means nothing to the
// user. Nothing without a failure or a target.
void clientNameTarget(FileSys* target, Error* e);

// The file object for the local path in variable name, or null when the
// path is refused (reported already) or a variable is missing (left in e).
// With leaf, what the check's lstat of the path found is left there.
struct ClientLeafState;
FileSys* clientLocalFile(Client* client, const char* name, Error* e, ClientLeafState* leaf = nullptr);
// The same for a file the command reads: it must really lie under the
// client root the server named, links in its path followed.
FileSys* clientReadLocalFile(Client* client, const char* name, Error* e,
                             ClientLeafState* leaf = nullptr);
// The same for a file the command changes where it is (its mode, or what
// a later resolve writes): no folder of its path may be a link, and the
// file itself only one that stays inside the root, unless its type is a
// link's.
FileSys* clientChangeLocalFile(Client* client, const char* name, Error* e,
                               ClientLeafState* leaf = nullptr);
// Whether a file read at path really lies under the client root the server
// named: its folders and the file itself may be links as long as none
// leads out of the root; asLink reads a link as itself. A path that does
// not resolve is left to the open to refuse. false with e set otherwise.
bool clientReadInsideRoot(Client* client, const StrPtr& path, bool asLink, Error* e);

// Whether a path the server named lies under the roots the caller pinned
// (Client::SetPinnedRoots), as written and once links are followed (the
// leaf's too with follow; the root itself too with itself), and the client
// root the server named with it, if any, is one of them; true while
// nothing is pinned. false with e set, naming the path, otherwise.
bool clientPinnedRootHolds(Client* client, const StrPtr& path, bool follow, bool itself, Error* e);

// Whether the file leaf holds (named as the user knows it) is a plain file
// with other hard links while the caller pinned the command's roots: its
// mode is then not changed in place, which would change theirs, e set to
// say so.
bool clientOtherLinks(Client* client, const ClientLeaf& leaf, const StrPtr& named, Error* e);

// The same of f's file as it is now in place's folder (f's path when none
// is held), looked at only while roots are pinned.
bool clientOtherLinksNow(Client* client, FileSys* f, const ClientPlace& place, Error* e);

// Changes the mode of the file leaf holds, opened by f's path, to perm as
// f's type gives it (clientOtherLinks refuses one of other names); false,
// e set, when no mode was changed.
bool clientChmodLeaf(Client* client, FileSys* f, const ClientLeaf& leaf, FilePerm perm, Error* e);

// Changes the mode of f's file to perm through its folder held now in
// place (as hold found it; kRefused changes nothing, e says why), the file
// opened once and changed through that (clientOtherLinks refuses one of
// other names); false, e set, when no mode was changed.
bool clientChmodIn(Client* client, FileSys* f, const ClientPlace& place, ClientHold hold, FilePerm perm,
                   Error* e);

// Moves from (a temporary beside target) over target: into target's
// folder held in now when it is, from looked up in the folder held in
// fromIn (null: in now's, where one made elsewhere is not there), else by
// path. A failure names target as the user knows it.
void clientPlaceOver(FileSys* from, FileSys* target, const ClientPlace* now, const ClientPlace* fromIn,
                     Error* e);

// The client root the server names with the file at path, held as this
// command first found it, and its length in path; null when none is named
// or it is not there, or with e set when it is refused.
std::shared_ptr<ClientRoot> clientHeldRoot(Client* client, const StrPtr& path, int type, size_t* top,
                                           Error* e);

// f's folder held again in place as it is now, under the root its open
// held (null: none, kAsSent), that root's length in f's path top; with
// absentOp, a folder not there is an error of that operation in e.
ClientHold clientHoldAgain(const ClientRoot* root, size_t top, FileSys* f, const char* absentOp, ClientPlace* place,
                           Error* e);

// Whether the held folder's and file's own calls serve f's file for what
// is done to it: a file of one fork, whose calls are the system's on it
// (not, when it is moved, those of a kind that moves its own).
bool clientHeldServes(const FileSys* f, bool moved);

// What an lstat of the path found while the path was checked, so that the
// caller need not ask again: taken is false when no lstat was made.
struct ClientLeafState {
  bool taken = false;
  bool there = false;
  struct stat st;
};

// Whether path still lies under one of the roots (a client path list)
// once the links of its folders and of the roots are followed.
bool RealUnderPath(const StrPtr& path, const StrPtr& roots);

// What that check resolved during one command of a client, so that a sync
// of many files resolves the roots once and each folder once. A folder is
// kept only once it was there when resolved (one this command makes is
// resolved again when next asked); whatever the library removes, moves or
// places as a link drops the folders, and each command starts afresh.
struct ClientRealPaths {
  bool rootsTaken = false;
  std::string roots;  // the client path realRoots were taken from
  std::vector<std::string> realRoots;
  std::unordered_map<std::string, std::string> folders;  // absolute -> resolved
  // Folders under the client root found to be real directories, each
  // through real directories only.
  std::unordered_set<std::string> realDirs;
  // The names of folders as the disk lists them, and the folders found
  // spelled as listed (clientHeldUnderOtherName).
  std::unordered_map<std::string, std::unordered_set<std::string>> listings;
  std::unordered_set<std::string> listedDirs;
  // The client root the server named, and that root resolved.
  bool namedRootTaken = false;
  std::string namedRoot;
  std::vector<std::string> realNamedRoot;
  // The pinned roots resolved, in their order.
  bool pinsTaken = false;
  std::vector<std::string> realPins;
  // The client roots files were placed under, resolved as first found: a
  // root someone made a link while the command runs takes no file.
  std::unordered_map<std::string, std::shared_ptr<ClientRoot>> heldRoots;

  void Clear() {
    rootsTaken = false;
    realRoots.clear();
    heldRoots.clear();
    ForgetFolders();
  }
  // A file was removed: its folder no longer lists it.
  void Unlist(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    auto it = listings.find(path.substr(0, slash));
    if (it != listings.end()) it->second.erase(path.substr(slash + 1));
  }
  // A folder was removed or moved: another name may now take its place.
  void ForgetFolders() {
    folders.clear();
    realDirs.clear();
    listings.clear();
    listedDirs.clear();
    namedRootTaken = false;
    realNamedRoot.clear();
    pinsTaken = false;
    realPins.clear();
  }
};

// Whether a folder that folds names may take the two names for one: equal
// with ASCII letters folded or, where either has a byte past ASCII (full
// folding and normal forms change lengths and reach ASCII letters), equal
// in the ASCII bytes no folding makes or changes.
bool clientMayFoldTogether(const std::string& a, const std::string& b);
// Whether a disk that folds names may take the two paths, or a folder of
// one for the other, for one: at the first level where they differ the
// names may fold together, or one path ends there.
bool clientMayMeet(const std::string& a, const std::string& b);

// Whether the disk holds the file at path, or the folder it is to be made
// in, under another spelling: a component below the root (the first top
// bytes of path; -1 when there is none: then the leaf alone) that the disk
// resolves to an entry its folder lists under another name, as a folder
// that ignores case in names or forms of Unicode does. The folder's own
// listing decides. The path the disk takes for it is left in other; with
// emptyFolder, that entry's path and path's spelling of it when it is a
// folder holding nothing (but such folders), which only a folder above the
// leaf can be. leaf, when given, is what an lstat of path found just now.
struct ClientHeldFolder {
  std::string held;  // empty: no such folder
  std::string own;
};
struct ClientLeafState;
bool clientHeldUnderOtherName(Client* client, const StrPtr& path, int top, StrBuf& other,
                              ClientHeldFolder* emptyFolder = nullptr,
                              const ClientLeafState* leaf = nullptr);

// RealUnderPath with what the client resolved already this command.
bool RealUnderPath(Client* client, const StrPtr& path, const StrPtr& roots);

void clientOpenFile(Client* client, Error* e);
void clientWriteFile(Client* client, Error* e);
void clientCloseFile(Client* client, Error* e);
void clientDeleteFile(Client* client, Error* e);
void clientChmodFile(Client* client, Error* e);
void clientMoveFile(Client* client, Error* e);

#endif
