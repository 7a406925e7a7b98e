// ClientMerge2: the two-way driver for files without a merged text. Their
// file arrives in a temporary beside yours; with the server's base digest
// the changes of each side are told apart by digests. Owns its files.

#ifndef QX_CLIENT_CLIENTMERGE2_H
#define QX_CLIENT_CLIENTMERGE2_H

#include "client/clientmerge.h"
#include "support/strbuf.h"

class MD5;

class ClientMerge2 : public ClientMerge {
 public:
  ClientMerge2(ClientUser* ui, FileSysType yourType, FileSysType theirType);
  ~ClientMerge2() override;

  MergeStatus AutoResolve(MergeForce forceMerge) override;
  MergeStatus Resolve(Error* e) override;
  MergeStatus DetectResolve() override { return CMS_SKIP; }
  bool IsAcceptable() override { return true; }

  FileSys* GetBaseFile() override { return nullptr; }
  FileSys* GetYourFile() override { return yours; }
  FileSys* GetTheirFile() override { return theirs; }
  FileSys* GetResultFile() override { return nullptr; }

  int GetYourChunks() override { return yourChunks; }
  int GetTheirChunks() override { return theirChunks; }
  int GetBothChunks() override { return bothChunks; }
  int GetConflictChunks() override { return conflictChunks; }

  StrPtr* GetYourDigest() override { return &yourDigest; }
  StrPtr* GetTheirDigest() override { return &theirDigest; }

  void CopyDigest(StrPtr* digest, Error* e) override;

  void Open(StrPtr* name, Error* e, CharSetCvt* cvt, int charset) override;
  void Write(StrPtr* buf, StrPtr* bits, Error* e) override;
  void Close(Error* e) override;
  void Select(MergeStatus stat, Error* e) override;
  void Chmod(const char* perms, Error* e) override { ChmodFile(yours, perms, e); }
  using ClientMerge::Chmod;

 private:
  FileSys* yours;
  FileSys* theirs;
  MD5* checksum;
  StrBuf baseDigest;
  StrBuf yourDigest;
  StrBuf theirDigest;
  int yourChunks;
  int theirChunks;
  int conflictChunks;
  int bothChunks;
  int hasDigest;
};

#endif
