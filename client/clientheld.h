// The folders the client library places workspace files in, held open
// while a file is placed: the folder is reached from the client root
// without following a link, and every write, rename, link, removal and
// change of mode goes through that descriptor, so that a folder made a
// link, removed or moved while a command runs takes no file elsewhere.
// The root itself is held as the command first found it, by identity.

#ifndef QX_CLIENT_CLIENTHELD_H
#define QX_CLIENT_CLIENTHELD_H

#include <sys/types.h>

#include <memory>
#include <string>

class Error;

// A client root as a command first found it: its path as named, a
// descriptor on it and its identity.
struct ClientRoot {
  ClientRoot() = default;
  ClientRoot(const ClientRoot&) = delete;
  ClientRoot& operator=(const ClientRoot&) = delete;
  ~ClientRoot();
  // The root at path held now; null with e clear when it is not there
  // and make is false, null with e set when it cannot be opened or made.
  static std::shared_ptr<ClientRoot> Take(const std::string& path, bool make, bool priv, Error* e);
  // Whether the path still names the folder held.
  bool Holds() const;

  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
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

enum class ClientHold {
  kHeld,     // place holds the folder
  kAsSent,   // no client root is named: the path is taken as sent
  kAbsent,   // the folder (or the root) is not there, and none was made
  kRefused,  // e says why: a link on the way, the root replaced
};

// Holds the folder of the file at path (absolute, under root, its root
// the first top bytes) in place: each folder between the root and the
// file a real one, none a link, missing ones made with make (0700 ones
// with priv), and the root still the folder it was (unless checkRoot is
// false: for a temporary whose placing looks again). A refusal names the
// file and what refused it.
ClientHold clientHoldIn(const ClientRoot& root, const std::string& path, size_t top, bool make,
                        bool priv, ClientPlace* place, Error* e, bool checkRoot = true);

#endif
