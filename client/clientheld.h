// The folders the client library places workspace files in, held open
// while a file is placed: the folder is reached from the client root
// without following a link, and every write, rename, link, removal and
// change of mode goes through that descriptor, so that a folder made a
// link, removed or moved while a command runs takes no file elsewhere.
// Without /proc one call is made by path instead: a transfer's temporary
// is made at its path as named, its folders found real just before. One
// made elsewhere meanwhile (a folder made a link in between) may take the
// content there, in a file of the owner's alone under a fresh name, but is
// never placed: it is moved only by its name in the folder held, where it
// is not, and is removed as the transfer fails.
// The root itself is resolved once, as the command first found it (it
// may be reached through links, the user's choice): each folder is then
// opened along that resolved path with no link anywhere on it, one call
// where the kernel allows.

#ifndef QX_CLIENT_CLIENTHELD_H
#define QX_CLIENT_CLIENTHELD_H

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

class Error;
class StrPtr;

// A client root as a command first found it: its path as named, and as
// resolved then.
struct ClientRoot {
  // The root at path found now; null with e clear when it is not there
  // and make is false, null with e set when it cannot be resolved or made.
  static std::shared_ptr<ClientRoot> Take(const std::string& path, bool make, bool priv, Error* e);

  std::string path;
  std::string real;  // no link on it
};

// The folder of one file, held.
struct ClientPlace {
  ClientPlace() = default;
  ClientPlace(const ClientPlace&) = delete;
  ClientPlace& operator=(const ClientPlace&) = delete;
  ~ClientPlace() { Release(); }
  void Release();
  bool Held() const { return fd >= 0; }

  int fd = -1;
  std::string leaf;  // the file's name in the folder
  // The file through the folder held, for calls that take a path: the
  // descriptor's entry under /proc leads to that very folder.
  std::string at;
};

// One file, opened without following a link (a link is taken as itself),
// so that a look at it and a change of its mode reach that very file
// whatever its name comes to lead to meanwhile.
struct ClientLeaf {
  ClientLeaf() = default;
  ClientLeaf(const ClientLeaf&) = delete;
  ClientLeaf& operator=(const ClientLeaf&) = delete;
  ~ClientLeaf();
  // The file name in the folder dir (AT_FDCWD: name is a path); false,
  // errno set, when it is not there. With follow, a link's target (the
  // link itself otherwise).
  bool Open(int dir, const char* name, bool follow = false);
  // The file in the folder held.
  bool Open(const ClientPlace& place, bool follow = false) { return Open(place.fd, place.leaf.c_str(), follow); }
  // The file at path as named, no folder held.
  bool Open(const char* path, bool follow = false) { return Open(AT_FDCWD, path, follow); }

  // Sets the mode of this very file: through at, or without /proc through
  // a descriptor of it that name in the folder dir gives (AT_FDCWD: name
  // is a path), by that name when it cannot be opened to read. -1 with
  // errno when refused.
  int Chmod(int dir, const char* name, mode_t bits) const;

  int fd = -1;
  struct stat st = {};
  // A path to this very file for calls that take one (its descriptor's
  // entry under /proc); empty without /proc.
  std::string at;
};

enum class ClientHold {
  kHeld,     // place holds the folder
  kAsSent,   // no client root is named: the path is taken as sent
  kAbsent,   // the folder (or the root) is not there, and none was made
  kRefused,  // e says why: a link on the way, the root made one
};

// Whether a held descriptor's entry under /proc stands for it in calls
// that take a path; without one (no /proc), the calls made on a held
// folder are its own *at calls, and what takes a path is given the path
// as named. A test sets it off to try the system without /proc.
bool clientHeldProc();
void clientHeldSetProc(bool use);

// The error of an operation op on file whose folder (or root) is not there
// when it is held, as the system says it.
void clientHeldAbsent(const char* op, const StrPtr& file, Error* e);

// Holds the folder of the file at path (absolute, under root, its root
// the first top bytes) in place: each folder between the root and the
// file a real one, none a link, missing ones made with make (0700 ones
// with priv), and no link on the root's resolved path either (the root
// made a link, or a folder above it, since the command found it). A
// refusal names the file and what refused it.
ClientHold clientHoldIn(const ClientRoot& root, const std::string& path, size_t top, bool make,
                        bool priv, ClientPlace* place, Error* e);

// Every folder of a file held, from its client root down to its own:
// fds[0] the root's, then each folder below it, and names[i] the name of
// fds[i] in fds[i - 1].
struct ClientPlaces {
  ClientPlaces() = default;
  ClientPlaces(const ClientPlaces&) = delete;
  ClientPlaces& operator=(const ClientPlaces&) = delete;
  ~ClientPlaces() { Release(); }
  void Release();

  std::vector<int> fds;
  std::vector<std::string> names;
};

// Holds each folder of the file at path in places in one walk down, as
// clientHoldIn holds its own (none a link, nor any on the root's resolved
// path), nothing made.
ClientHold clientHoldEach(const ClientRoot& root, const std::string& path, size_t top, ClientPlaces* places,
                          Error* e);

#endif
