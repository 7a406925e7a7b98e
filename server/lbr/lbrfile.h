// The storage kinds whose revisions are plain files (full copies, gzip
// copies, latest-only copies), the temporary archive and the purged one.
// An LbrFile owns its file objects. A write goes to a fresh temporary file
// beside the archive file (an unpredictable name, created exclusively);
// only Checkin renames it over the archive file (or, while replacements
// are held back, beside it: LbrDurable::HoldReplacements), so readers see
// the old or the new content whole, and a write that is never checked in
// leaves the archive untouched and no temporary file behind.

#ifndef QX_SERVER_LBR_LBRFILE_H
#define QX_SERVER_LBR_LBRFILE_H

#include "server/lbr/lbr.h"
#include "support/filesys.h"

class LbrFile : public Lbr {
 public:
  ~LbrFile() override;

  void Open(int mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  void ModTime(long long t) override;
  void Checkin(Error* e) override;
  long long ModTime(Error* e) override;
  void Delete(Error* e) override;
  bool ReadsAsStored() const override;
  std::string ReplacementKey() const override;
  void SettleReplacement(const std::string& replacement, const unsigned char* digest,
                         Error* e) override;

 protected:
  // The physical name is path; the file object is of the given type.
  LbrFile(const StrPtr& file, const StrPtr& lbrRev, FileSysType type, const StrPtr& path);

  // file",d"/lbrRev with the suffix appended.
  static StrBuf RevisionPath(const StrPtr& file, const StrPtr& lbrRev, const char* suffix);
  // file with the suffix appended.
  static StrBuf ArchivePath(const StrPtr& file, const char* suffix);

  // The archive file a write replaces: the name lower-cased when case is
  // folded.
  std::string WrittenPath() const;

  FileSys* current;  // the file being read or written
  FileSys* target;   // while writing: the archive file itself; else null
};

// Kind 1: a full copy per revision.
class LbrBinary : public LbrFile {
 public:
  LbrBinary(const StrPtr& file, const StrPtr& lbrRev);
};

// Kind 3: a gzip copy per revision, uncompressed on read.
class LbrCompress : public LbrFile {
 public:
  LbrCompress(const StrPtr& file, const StrPtr& lbrRev);
};

// Kind 7: kind 3's file, read and written as its compressed bytes.
class LbrUncompress : public LbrFile {
 public:
  LbrUncompress(const StrPtr& file, const StrPtr& lbrRev);
};

// Kind 4: one full copy of the latest revision. Construction makes an
// existing copy writable.
class LbrTempobj : public LbrFile {
 public:
  LbrTempobj(const StrPtr& file, const StrPtr& lbrRev);
};

// Kind 6: one gzip copy of the latest revision.
class LbrCompTempobj : public LbrFile {
 public:
  LbrCompTempobj(const StrPtr& file, const StrPtr& lbrRev);
};

// A scratch archive in the system's temporary directory: written and read
// in place, Checkin does nothing, the file goes with the object.
class LbrTemp : public LbrFile {
 public:
  explicit LbrTemp(int binary);
};

// Kind 5: the content was purged; opening it says so.
class LbrPurged : public Lbr {
 public:
  LbrPurged(const StrPtr& file, const StrPtr& lbrRev);

  void Open(int mode, Error* e) override;
  void Write(const char*, int, Error*) override {}
  int Read(char*, int, Error*) override { return 0; }
  void Close(Error*) override {}
  void Checkin(Error*) override {}
  void Delete(Error*) override {}
};

#endif
