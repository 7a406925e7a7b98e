// ClientMerge: the abstract merge driver that receives the texts of a
// resolve into files, counts the changes of each side and puts the chosen
// text in place. It is a LastChance so that it can live under a handle
// between the server's open and close; the driver owns its file objects.
// One thread at a time.

#ifndef QX_CLIENT_CLIENTMERGE_H
#define QX_CLIENT_CLIENTMERGE_H

#include <memory>
#include <string>

#include "client/clientheld.h"

#include "support/filesys.h"
#include "support/handler.h"

class CharSetCvt;
class Client;
class ClientUser;
class Error;
class FileSys;
class StrPtr;

// Two-way (no merged text), three-way, and three-way without a base.
enum MergeType : int { CMT_BINARY = 0, CMT_3WAY = 1, CMT_NOBASE = 2 };

enum MergeStatus : int {
  CMS_QUIT = 0,    // quit the resolve
  CMS_SKIP = 1,    // leave the file unresolved
  CMS_MERGED = 2,  // accept the merged file
  CMS_EDIT = 3,    // accept the merged file as edited
  CMS_THEIRS = 4,  // accept theirs
  CMS_YOURS = 5,   // accept yours
};

enum MergeForce : int { CMF_AUTO = 0, CMF_SAFE = 1, CMF_FORCE = 2 };

class ClientMerge : public LastChance {
 public:
  ~ClientMerge() override {}

  // A driver of the given kind for the types of your file, the result,
  // their file and the base; owned by the caller.
  static ClientMerge* Create(ClientUser* ui, FileSysType yourType, FileSysType resultType,
                             FileSysType theirType, FileSysType baseType, MergeType type);
  static ClientMerge* Create(ClientUser* ui, FileSysType yourType, FileSysType theirType,
                             MergeType type);

  virtual MergeStatus AutoResolve(MergeForce forceMerge) = 0;
  virtual MergeStatus Resolve(Error* e) = 0;
  virtual MergeStatus DetectResolve() = 0;
  virtual bool IsAcceptable() = 0;

  virtual FileSys* GetBaseFile() = 0;
  virtual FileSys* GetYourFile() = 0;
  virtual FileSys* GetTheirFile() = 0;
  virtual FileSys* GetResultFile() = 0;

  virtual int GetYourChunks() = 0;
  virtual int GetTheirChunks() = 0;
  virtual int GetBothChunks() = 0;
  virtual int GetConflictChunks() = 0;

  virtual StrPtr* GetMergeDigest() { return nullptr; }
  virtual StrPtr* GetYourDigest() { return nullptr; }
  virtual StrPtr* GetTheirDigest() { return nullptr; }

  virtual void SetNames(StrPtr*, StrPtr*, StrPtr*) {}
  virtual void CopyDigest(StrPtr*, Error*) {}
  virtual void SetShowAll() {}
  virtual void SetDiffFlags(const StrPtr*) {}

  virtual void Open(StrPtr* name, Error* e, CharSetCvt* cvt, int charset) = 0;
  virtual void Write(StrPtr* buf, StrPtr* bits, Error* e) = 0;
  virtual void Close(Error* e) = 0;
  virtual void Select(MergeStatus stat, Error* e) = 0;
  virtual void Chmod(const char* perms, Error* e) = 0;
  virtual int Chmod(char* perms, Error* e) {
    Chmod(static_cast<const char*>(perms), e);
    return 0;
  }

  // Asks the yes-or-no question until the reply starts with y or n; false
  // for no and when the prompt fails.
  bool Verify(const Error* message, Error* e);

  // The client root your file lies under, as its open held it (null: its
  // path is taken as sent), and that root's length in the path; and, while
  // a choice is placed, your file's folder held now (null or not held: by
  // path).
  std::shared_ptr<ClientRoot> root;
  size_t top = 0;
  const ClientPlace* place = nullptr;
  // The command's client, whose folders hold your file when its mode is
  // changed (null: by path).
  Client* client = nullptr;

 protected:
  explicit ClientMerge(ClientUser* u) : ui(u) {}

  // Sets the file's mode, replacing it by a copy when that is refused:
  // through its folder held now when client is set.
  void ChmodFile(FileSys* f, const char* perms, Error* e);
  // Moves from (a temporary beside yours) over yours: in the folder held
  // in place when set, from looked up there too (one made elsewhere is not
  // there), else by path.
  void PlaceOver(FileSys* from, FileSys* yours, Error* e);

  ClientUser* ui;
};

#endif
