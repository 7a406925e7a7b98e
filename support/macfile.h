// MacFile: one object per file or folder in the shape of the Mac file
// services: a reference, a snapshot of catalog information, a printable
// path and the open forks. This build has no Mac file services: the data
// fork is the file's content, and what the file system cannot hold here (a
// resource fork, Finder information) answers kMacNotAvailable. Objects are
// owned by their caller; one thread at a time per object.

#ifndef QX_SUPPORT_MACFILE_H
#define QX_SUPPORT_MACFILE_H

#include "support/strbuf.h"

// Result codes of the file services that callers look at.
constexpr short kMacNoErr = 0;
constexpr short kMacNotAvailable = -4;  // the operation has no counterpart here
constexpr short kMacIoErr = -36;
constexpr short kMacEofErr = -39;    // a read reached the end of the fork
constexpr short kMacFnfErr = -43;    // file not found
constexpr short kMacDupFnErr = -48;  // the name is taken
constexpr short kMacPermErr = -54;

// A file reference: here the file's path.
struct FSRef {
  StrBuf path;
};

// Finder information, 16 bytes each, host byte order in memory.
struct FInfo {
  unsigned int fdType;
  unsigned int fdCreator;
  unsigned short fdFlags;
  short fdLocationV;
  short fdLocationH;
  short fdFldr;
};

struct FXInfo {
  unsigned char bytes[16];
};

// The cached part of the catalog information.
struct FSCatalogInfo {
  unsigned short nodeFlags;
  FInfo finderInfo;
  FXInfo extFinderInfo;
  unsigned long long dataLogicalSize;
  unsigned long long rsrcLogicalSize;
};

class MacFile {
 public:
  // Catalog-information bitmap values.
  static const unsigned int kNodeFlags = 0x0002;
  static const unsigned int kFinderInfo = 0x0800;
  static const unsigned int kExtFinderInfo = 0x1000;
  static const unsigned int kDataSizes = 0x4000;
  static const unsigned int kRsrcSizes = 0x8000;
  // Node flags.
  static const unsigned short kNodeLocked = 0x0001;
  static const unsigned short kNodeIsDirectory = 0x0010;
  // Fork permissions.
  static const int kReadPerm = 1;
  static const int kWritePerm = 2;

  // New objects owned by the caller, or null with the code through err.
  static MacFile* GetFromPath(const char* path, short* err = nullptr);
  static MacFile* GetFromFSRef(const FSRef* ref, short* err = nullptr);
  // Creates the file or folder; the parent must exist.
  static MacFile* CreateFromPath(const char* path, bool isFolder, short* err = nullptr);
  static MacFile* CreateFromDirAndName(const FSRef* parent, const StrPtr& name, bool isFolder,
                                       short* err = nullptr);

  explicit MacFile(FSRef* ref);  // takes ownership
  virtual ~MacFile();
  MacFile(const MacFile&) = delete;
  MacFile& operator=(const MacFile&) = delete;

  short LoadCatalogInfo();
  short SaveCatalogInfo();
  unsigned int GetDataForkSize();
  unsigned int GetResourceForkSize();
  bool HasDataFork() { return GetDataForkSize() != 0; }
  bool HasResourceFork() { return GetResourceForkSize() != 0; }

  short SetFInfo(const FInfo* info);
  short SetFXInfo(const FXInfo* info);
  short SetTypeAndCreator(unsigned int type, unsigned int creator);
  short SetLocked(bool locked);

  bool IsDir() const { return (catalogInfo.nodeFlags & kNodeIsDirectory) != 0; }
  bool IsLocked() const { return (catalogInfo.nodeFlags & kNodeLocked) != 0; }
  bool IsHidden() const { return (catalogInfo.finderInfo.fdFlags & 0x4000) != 0; }
  bool IsUnbundledApp() const;
  bool IsBundledApp() const;
  void GetTypeAndCreator(unsigned int* type, unsigned int* creator) const;
  const FInfo* GetFInfo() const { return &catalogInfo.finderInfo; }
  const FXInfo* GetFXInfo() const { return &catalogInfo.extFinderInfo; }
  const FSRef* GetFSRef(FSRef* out = nullptr) const;
  const char* GetPrintableFullPath() const { return printablePath; }

  // Comments are not kept.
  short PreloadComment() { return 0; }
  const char* GetComment(int* len) {
    if (len) *len = 0;
    return nullptr;
  }
  short SetComment(const char*, int) { return 0; }

  short OpenDataFork(int permission);
  short OpenResourceFork(int permission);
  short ReadDataFork(int count, char* buf, int* got);
  short ReadResourceFork(int count, char* buf, int* got);
  short WriteDataFork(int count, const char* buf, int* put);
  short WriteResourceFork(int count, const char* buf, int* put);
  short SetDataForkPosition(unsigned int offset);
  // Cuts the fork at the current position, then closes it.
  short CloseDataFork();
  short CloseResourceFork();
  short Delete();

  // 0 hfs (and anything unknown), 1 ufs, 2 nfs.
  int GetFileSystemType() const;

  // Each Finder-information half is swapped between host order and the
  // big-endian order of the Apple file formats; its own inverse.
  static void SwapFInfo(FInfo* info);
  static void SwapFXInfo(FXInfo* info);
  static bool HostIsBigEndian();

 private:
  char* printablePath;  // owned, malloc'd
  FSRef* ref;           // owned
  FSCatalogInfo catalogInfo;
  unsigned int changedInfo;
  int dataForkRef;  // descriptor + 1; 0 when closed; no resource fork opens here
  char* comment;  // always null
};

// A path for the reference, allocated with malloc; null on failure.
char* FSRefToPath(const FSRef* ref);
// 0: Unix-style paths.
int GetSystemPathStyle();
char GetFileSeparator(int style);
char GetSystemFileSeparator();

#endif
