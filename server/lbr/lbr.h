// Lbr: one revision of one archive file, the only way the server reaches
// file content. An object is opened for reading or for writing, streams
// bytes, and after a write and Close is checked in to become the revision.
// Lbr::Create makes the class of a storage kind; the caller owns what it
// returns, and each object owns its strings (a wrapper also owns the
// object it wraps). One thread per object; processes share nothing but
// the archive files, which each kind replaces in one step.

#ifndef QX_SERVER_LBR_LBR_H
#define QX_SERVER_LBR_LBR_H

#include <string>

#include "support/strbuf.h"

class Error;
class FileSys;
class LbrTemp;
class StrDict;
struct DmrLbr;

// Storage kinds: the low four bits of a revision's archive file type.
enum LbrKind : int {
  LbrKindRcs = 0,           // all revisions as deltas in file",v"
  LbrKindBinary = 1,        // full copy file",d"/rev
  LbrKindTiny = 2,          // row file"/"rev of "tiny.db"
  LbrKindCompress = 3,      // gzip copy file",d"/rev".gz"
  LbrKindTempobj = 4,       // latest revision only, file",t"
  LbrKindPurged = 5,        // no content
  LbrKindCompTempobj = 6,   // latest revision only, gzip file".gz"
  LbrKindUncompress = 7,    // kind 3's file as its raw compressed bytes
  LbrKindScript = 8,        // kept by an archive trigger program
  LbrKindCount = 9,
};

// Open modes.
enum { LbrRead = 0, LbrWrite = 1 };

class Lbr {
 public:
  virtual ~Lbr();
  Lbr(const Lbr&) = delete;
  Lbr& operator=(const Lbr&) = delete;

  virtual void Open(int mode, Error* e) = 0;
  virtual void Write(const char* buf, int len, Error* e) = 0;
  // Bytes read; 0 at the end, negative on failure (e set).
  virtual int Read(char* buf, int len, Error* e) = 0;
  virtual void Close(Error* e) = 0;
  // The time to stamp on written content; call it before Close.
  virtual void ModTime(long long) {}
  // Requires: a successful write and Close. Makes the content this revision.
  virtual void Checkin(Error* e) = 0;
  // Seconds since the epoch; 0 when not known.
  virtual long long ModTime(Error*) { return 0; }
  virtual void Delete(Error* e) = 0;
  virtual void SetTrigger(const StrPtr&, const StrPtr&, StrDict*) {}
  // Whether content is read as stored, so that a read fills as much of
  // its buffer as the file holds (not expanded or uncompressed on the way).
  virtual bool ReadsAsStored() const { return false; }
  // Reads from now on check the whole archive as a checkin into it would,
  // not only what the revision needs, so that a check passes nothing the
  // next checkin refuses. Kinds holding one revision a file have nothing
  // more to check.
  virtual void CheckWhole() {}
  // The next write makes the stored file anew with this revision alone,
  // renamed over what stands (an archive too damaged to be read, which a
  // replica fetches again). Kinds holding one revision a file always do.
  virtual void ReplaceWhole() {}
  // What a replacement of the file the revision is stored in is found by
  // (LbrDurable::ReplacementKey of the name a write uses), for kinds that
  // keep a file of their own; empty for others.
  virtual std::string ReplacementKey() const { return std::string(); }
  // A replacement of the stored file that a dead process held back
  // (LbrDurable::HoldReplacements): put in when its content has the
  // digest the records give (16 bytes; null when they give none),
  // removed otherwise.
  virtual void SettleReplacement(const std::string&, const unsigned char*, Error*) {}

  // A new archive object of the storage kind, or null with e set. Opens
  // nothing. file and lbrRev must stay under the server root (relative,
  // no ".." component).
  static Lbr* Create(int kind, const StrPtr& depotFile, const StrPtr& file,
                     const StrPtr& lbrRev, Error* e);
  // A temporary archive in the system's temporary directory, removed with
  // the object; binary or text content.
  static LbrTemp* CreateTemp(int binary);

  // The tunable lbr.bufsize: the one buffer every streaming step uses.
  static int BufferSize();

  // The revision's size in bytes, by reading it; 0 on failure.
  static long long FileSize(Lbr* a, Error* e);
  // The MD5 of the content: as hexadecimal text into text when given,
  // else as 16 bytes into digest; its size in bytes into size when given,
  // from the same read. Nothing is written on failure.
  static void Digest(Lbr* a, StrBuf* text, unsigned char* digest, Error* e,
                     long long* size = nullptr);
  // Writes the revision into a local file, which is opened here.
  static void CopyToFile(Lbr* a, FileSys* to, Error* e);
  // Copies source into a new content of dest and checks it in when every
  // step succeeded.
  static void CopyArchive(Lbr* dest, Lbr* source, Error* e);
  // Copies the content into out, raw or as hexadecimal text, block by
  // block while it fits in outLength bytes; the number of bytes written.
  static int ReadContent(Lbr* a, char* out, int outLength, int hex, Error* e);
  // A replica transfer row for this revision: state new, size unknown.
  static void Describe(Lbr* a, DmrLbr& row);

  int lbrType;
  StrBuf file;       // local syntax, relative to the server root
  StrBuf depotFile;  // depot syntax, as the caller gave it
  StrBuf lbrRev;
  int caseFold;      // names are lower-cased first, as given as fallback

 protected:
  Lbr();
};

#endif
