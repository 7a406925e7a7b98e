// ClientMerge3: the three-way text driver. The server's blocks, tagged with
// the legs they belong to, are split into base, theirs and the merged
// result (with conflict markers) in temporaries beside your file; your file
// is only replaced by a rename. ClientMerge32 is the same without a common
// base. Owns its files and converter copies.

#ifndef QX_CLIENT_CLIENTMERGE3_H
#define QX_CLIENT_CLIENTMERGE3_H

#include "client/clientmerge.h"
#include "support/strbuf.h"

class MD5;

class ClientMerge3 : public ClientMerge {
 public:
  // Bits of a block: which legs it belongs to, and a conflict.
  enum Bits { kBase = 1, kTheirs = 2, kYours = 4, kResult = 8, kConflict = 16, kAllBits = 15 };

  ClientMerge3(ClientUser* ui, FileSysType yourType, FileSysType resultType,
               FileSysType theirType, FileSysType baseType);
  ~ClientMerge3() override;

  MergeStatus AutoResolve(MergeForce forceMerge) override;
  MergeStatus Resolve(Error* e) override;
  MergeStatus DetectResolve() override;
  bool IsAcceptable() override;

  FileSys* GetBaseFile() override { return base; }
  FileSys* GetYourFile() override { return yours; }
  FileSys* GetTheirFile() override { return theirs; }
  FileSys* GetResultFile() override { return result; }

  int GetYourChunks() override { return yourChunks; }
  int GetTheirChunks() override { return theirChunks; }
  int GetBothChunks() override { return bothChunks; }
  int GetConflictChunks() override { return conflictChunks; }

  StrPtr* GetMergeDigest() override;
  StrPtr* GetYourDigest() override { return &yourDigest; }
  StrPtr* GetTheirDigest() override { return &theirDigest; }

  void SetNames(StrPtr* baseName, StrPtr* theirName, StrPtr* yourName) override;
  void SetShowAll() override { showAll = 1; }
  void SetDiffFlags(const StrPtr* flags) override;

  void Open(StrPtr* name, Error* e, CharSetCvt* cvt, int charset) override;
  void Write(StrPtr* buf, StrPtr* bits, Error* e) override;
  void Close(Error* e) override;
  void Select(MergeStatus stat, Error* e) override;
  void Chmod(const char* perms, Error* e) override { ChmodFile(yours, perms, e); }
  using ClientMerge::Chmod;

  // Whether the file holds a line equal to one of the marker texts.
  bool CheckForMarkers(FileSys* f, Error* e) const;

 protected:
  bool IsMarker(const StrRef& line) const;
  enum { kOriginal, kTheirMark, kYourMark, kBothMark, kEndMark, kMarkers };

  StrBuf markers[kMarkers];
  FileSys* yours;
  FileSys* base;
  FileSys* theirs;
  FileSys* result;
  MD5* yourSum;
  MD5* theirSum;
  MD5* resultSum;
  StrBuf yourDigest;
  StrBuf theirDigest;
  StrBuf mergeDigest;
  int yourChunks;
  int theirChunks;
  int conflictChunks;
  int bothChunks;
  int lastBits;
  int markerCount;
  int showAll;
  int openLine;
  int crEnded;  // the merged file's last line ended with a bare CR that ends lines
  int crLines;  // the diff flags read a bare CR as a line end
  StrBuf diffFlags;
  CharSetCvt* theirCvt;
  CharSetCvt* resultCvt;

 private:
  bool namesSet;
};

class ClientMerge32 : public ClientMerge3 {
 public:
  using ClientMerge3::ClientMerge3;
  MergeStatus AutoResolve(MergeForce forceMerge) override;
};

#endif
