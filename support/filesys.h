// FileSys: the one interface through which the library, client and server
// touch local files. A file object is made by FileSys::Create for a type code
// (kind, modifiers and line-end setting) and owned by its caller; it may be
// opened and closed many times. One thread at a time per object; the only
// process-wide state is the interrupt registration made by Create.

#ifndef QX_SUPPORT_FILESYS_H
#define QX_SUPPORT_FILESYS_H

#include "support/strbuf.h"

class Error;
class MD5;
class StrArray;
class CharSetCvt;

// A 16-bit code: the kind is bits 0-4 with bit 9 (FileKindMask), modifiers
// are bits 5 to 8 and 10, the line-end setting bits 12-15.
enum FileSysType : int {
  FileText = 0x0001,
  FileBinary = 0x0002,
  FileGzip = 0x0003,
  FileDirectory = 0x0005,
  FileSymlink = 0x0006,
  FileResource = 0x0007,
  FileSpecial = 0x0008,
  FileMissing = 0x0009,
  FileCantTell = 0x000A,
  FileEmpty = 0x000B,
  FileUnicode = 0x000C,
  FileGunzip = 0x000D,
  FileUtf16 = 0x000E,
  FileAppend = 0x0011,
  FileAppleText = 0x0201,
  FileAppleBinary = 0x0202,

  FileModExclusive = 0x0020,   // opening for write fails when the file exists
  FileModSync = 0x0040,        // fsync before close
  FileModPrivate = 0x0080,     // created owner-only, never through a link, kept owner-only
  FileModExec = 0x0100,        // permissions get the execute bits
  FileModApple = 0x0200,       // part of the kind: the file carries Mac forks
  FileModCompressed = 0x0400,  // the content is already compressed
  FileModWriteBack = 0x0800,   // close starts writing the content to disk, without waiting

  FileLineLocal = 0x0000,
  FileLineUnix = 0x1000,
  FileLineMac = 0x2000,
  FileLineWin = 0x3000,
  FileLineShare = 0x4000,

  FileKindMask = 0x021F,
  FileLineMask = 0xF000,
};

constexpr FileSysType operator|(FileSysType a, FileSysType b) {
  return static_cast<FileSysType>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr FileSysType operator|(FileSysType a, int b) {
  return static_cast<FileSysType>(static_cast<int>(a) | b);
}

// How text classes keep line ends on disk; in memory a line ends with LF.
enum LineType : int {
  LineLf = 0,     // no translation
  LineCr = 1,     // CR on disk
  LineCrLf = 2,   // CR LF on disk
  LineShare = 3,  // CR, CR LF and LF read as LF; LF written
};

enum FileOpenMode : int { OpenRead = 0, OpenWrite = 1 };

enum FilePerm : int {
  PermReadOnly = 0,
  PermReadWrite = 1,
  PermOwnerRead = 2,
  PermOwnerReadWrite = 3,
  PermOwnerAll = 4,
};

// Bits of the int that Stat() returns.
enum FileStatFlags : int {
  StatExists = 0x01,
  StatWritable = 0x02,
  StatDirectory = 0x04,   // always with StatSpecial
  StatSymlink = 0x08,     // the path itself is a link
  StatSpecial = 0x10,     // not a regular file
  StatExecutable = 0x20,
  StatEmpty = 0x40,
};

class FileSys {
 public:
  // The line type that the text classes use for a type code's line-end field.
  static LineType LineTypeOf(int type);

  // A new object for the code, or null for a kind without a class. The whole
  // code is kept in type; the object is registered for interrupt clean-up.
  static FileSys* Create(FileSysType type);

  // Whether the path names an existing file, directory or resolvable link.
  static bool FileExists(const char* path);
  // PermReadWrite for exactly "rw", PermReadOnly otherwise.
  static FilePerm Perm(const char* perm);
  // The size of every file and copy buffer (tunable filesys.bufsize).
  static int BufferSize();
  // The least a digest reads at a time, and what a client transfer buffers.
  static const int kDigestBufferSize = 64 * 1024;

  // Resource-fork probe used by CheckType for empty and binary files. Left
  // unset, no such test is made (the broker's behaviour); a program with a
  // Mac file layer installs one.
  typedef bool (*ResourceForkProbe)(const StrPtr& path);
  static ResourceForkProbe resourceForkProbe;

  FileSys();
  FileSys(const FileSys&) = delete;
  FileSys& operator=(const FileSys&) = delete;

  virtual void SetBufferSize(unsigned long) {}
  virtual ~FileSys();
  virtual void Set(const StrPtr& name) {
    DropReserved();
    path.Set(name);
    tempNameTaken = false;
  }
  virtual StrBuf* Path() { return &path; }
  // Symbolic links are written under a temporary name and renamed in place.
  virtual bool DoIndirectWrites() { return (type & 0xF) == FileSymlink; }
  virtual void Translator(CharSetCvt*) {}

  virtual void Open(FileOpenMode mode, Error* e) = 0;
  virtual void Write(const char* buf, int len, Error* e) = 0;
  // Bytes read, 0 at the end, -1 on error.
  virtual int Read(char* buf, int len, Error* e) = 0;
  virtual void Close(Error* e) = 0;
  virtual int Stat() = 0;
  virtual long long StatModTime() = 0;
  virtual void Truncate(Error* e) = 0;
  // e may be null: failures are then not reported.
  virtual void Unlink(Error* e) = 0;
  // Moves this file onto the target's path.
  virtual void Rename(FileSys* target, Error* e) = 0;
  // After a Rename that linked in a file made by MakeUnnamedTemp: its
  // state as placed, taken through its descriptor; false when not known.
  virtual bool PlacedState(struct stat*) { return false; }
  virtual void Chmod(FilePerm perm, Error* e) = 0;
  // Applies modTime when it is non-zero.
  virtual void ChmodTime(Error* e) = 0;
  virtual bool HasOnlyPerm(FilePerm) { return true; }
  virtual int GetFd() { return -1; }
  virtual int GetOwner() { return 0; }
  virtual long long GetSize() { return 0; }
  virtual void Seek(long long, Error*) {}
  virtual long long Tell() { return 0; }

  // Sets the path to a fresh temporary name beside the given file and
  // creates that file exclusively (mode 0600), so no other file is reused;
  // the first open for write writes to that very file.
  virtual void MakeLocalTemp(char* file);
  // MakeLocalTemp and the open for write at once: with nothing run between
  // the exclusive create and the open, the descriptor is taken as it is,
  // without asking whether the name still holds it.
  void OpenLocalTemp(char* file, Error* e);
  // The open for write of the temporary MakeLocalTemp (or MakeUnnamedTemp)
  // reserved just before, with nothing run between: its descriptor is taken
  // as it is.
  void OpenReservedTemp(Error* e);
  // A file without a name in the directory of the given file, for a
  // transfer that makes it: Rename links it in under the target's name, so
  // nothing partial is ever seen under any name and an abandoned one leaves
  // nothing behind. It is made with the mode perms gives, so set perms
  // first. Open it with OpenReservedTemp. False, with nothing
  // done, where the kind of file or the file system does not allow it.
  virtual bool MakeUnnamedTemp(const char*) { return false; }
  // The names in the directory that path names; owned by the caller, null
  // on failure.
  virtual StrArray* ScanDir(Error* e);
  // The same; the names the directory itself lists as plain files (no
  // link, folder or device) also go to plainFiles, so a walk need not stat
  // them.
  StrArray* ScanDir(Error* e, StrArray* plainFiles);
  // Creates every missing directory above the given path; for a private
  // file they are made 0700.
  virtual void MkDir(const StrPtr& p, Error* e);
  // Removes the directory holding the given path, then each parent that
  // becomes empty.
  virtual void RmDir(const StrPtr& p, Error* e);
  // 1 a line ended by LF, -1 a line without one, 0 nothing left.
  virtual int ReadLine(StrBuf* buf, Error* e);
  // The MD5 of the content as Read returns it.
  virtual void Digest(StrBuf* digest, Error* e);

  // The guessed type of the file at path from its status and first bytes;
  // scan is the number of bytes to examine, negative for the default.
  FileSysType CheckType(int scan = -1);

  // Close, then delete the file when isTemp; errors are ignored. A
  // temporary name reserved and never opened for write is removed too.
  void Cleanup();
  // Removes the file a temporary name reservation made when no open for
  // write took it (it still is that file): nothing else would.
  void DropUnusedTemp() { DropReserved(); }

  // Writes a fresh temporary leaf name into buf (at least 50 bytes).
  void TempName(char* buf);
  // As MakeLocalTemp, in the temporary directory (TEMP, TMP or /tmp).
  void MakeGlobalTemp();
  // That directory, as MakeGlobalTemp finds it; nothing is made there.
  static void GlobalTempDir(StrBuf& dir);

  void WriteFile(const StrPtr* buf, Error* e);
  void ReadFile(StrBuf* buf, Error* e);
  // Reads the rest of an open file into buf (cleared first).
  void ReadWhole(StrBuf* buf, Error* e);
  // Copies this file's content into target, created with perm.
  void Copy(FileSys* target, FilePerm perm, Error* e);
  // Chmod, replacing the file by a copy when the change is refused.
  void Chmod2(FilePerm perm, Error* e);
  // 0 when both contents are equal, 1 when they differ.
  int Compare(FileSys* other, Error* e);
  // Whether path lies under one of the ";"-separated roots.
  bool IsUnderPath(const StrPtr& roots);
  // The roots of such a list, a leading "." taken as the current directory.
  static void PathRoots(const StrPtr& roots, StrArray* out);
  void LowerCasePath();

  FileOpenMode mode;
  FilePerm perms;        // applied by Close of a file opened for write
  long long modTime;     // seconds, server-central; applied by Close when set
  long long sizeHint;    // expected content size, 0 when unknown
  StrBuf path;
  FileSysType type;
  MD5* checksum;         // not owned; fed every block written
  int isTemp;            // clean-up deletes the file
  int charSet;           // of the path
  int contentCharSet;    // of the text

 protected:
  // Set when a temporary name could not be reserved: the next open for
  // write must not take over the file that holds the name.
  bool tempNameTaken;
  // The descriptor the reservation created the temporary file with, until
  // an open for write takes it; -1 otherwise.
  int reservedFd;
  // Set while reservedFd is the file the exclusive create of a temporary
  // name made: dropping it unused removes that file.
  bool reservedNamed;
  // The mode the reservation created its file with (-1 when unknown), and
  // that of the file now open for write, when this object created it: Close
  // changes the mode only when it differs.
  int reservedBits;
  int createdBits;
  // Set by OpenLocalTemp and OpenReservedTemp for their open only.
  bool reservedJustNow;
  // The reserved descriptor when the path still names the file it was
  // opened on (ownership passes to the caller); -1 otherwise. A file put in
  // its place is refused, never written through.
  int TakeReserved();
  void DropReserved();

 private:
  void MakeTemp(const StrPtr& dir, bool local, int attempts);
};

// ".DS_Store": a directory holding only this file counts as empty for RmDir.
extern const StrRef DS_STORE_NAME;

// The interrupt clean-up that Create registers: Cleanup() of a temporary file.
void FileSysCleanup(void* fileSys);

#endif
