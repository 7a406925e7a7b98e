#include "server/lbr/lbrfile.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "server/db/dbcrashpoint.h"
#include "server/db/dbtemps.h"
#include "server/lbr/lbrdurable.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/md5.h"
#include "support/msglbr.h"
#include "support/pathsys.h"

LbrFile::LbrFile(const StrPtr& f, const StrPtr& rev, FileSysType type, const StrPtr& path)
    // Archives hold depot content: owner-only files in owner-only folders.
    : current(FileSys::Create(type | FileModPrivate)), target(nullptr) {
  file.Set(f);
  lbrRev.Set(rev);
  current->Set(path);
}

LbrFile::~LbrFile() {
  delete current;
  delete target;
}

StrBuf LbrFile::RevisionPath(const StrPtr& f, const StrPtr& rev, const char* suffix) {
  StrBuf dir;
  dir << f << ",d";
  PathSys* p = PathSys::Create();
  p->SetLocal(dir, rev);
  StrBuf path(*p);
  delete p;
  path << suffix;
  return path;
}

StrBuf LbrFile::ArchivePath(const StrPtr& f, const char* suffix) {
  StrBuf path(f);
  path << suffix;
  return path;
}

void LbrFile::Open(int mode, Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("LbrFile Open: %s %s\n", file.Text(), lbrRev.Text());

  StrBuf given;
  if (caseFold) {
    given.Set(*current->Path());
    current->LowerCasePath();
  }
  if (mode == LbrWrite) current->MkDir(*current->Path(), e);
  if (e->Test()) return;

  if (mode == LbrRead) {
    current->Open(OpenRead, e);
    // The archive may predate case folding: fall back to the name as
    // given, but never hide a lower-cased file that exists and fails.
    if (caseFold && e->Test() && !FileSys::FileExists(current->Path()->Text())) {
      e->Clear();
      current->Set(given);
      current->Open(OpenRead, e);
    }
    return;
  }

  if (!current->isTemp) {
    target = current;
    current = FileSys::Create(LbrDurable::StartsWriteBack() ? target->type | FileModWriteBack
                                                            : target->type);
    current->isTemp = 1;
    current->perms = PermReadWrite;
    DbHoldTemps();
    current->OpenLocalTemp(target->Path()->Text(), e);
    return;
  }
  current->perms = PermReadWrite;
  current->Open(OpenWrite, e);
}

void LbrFile::Write(const char* buf, int len, Error* e) {
  if (DbFaultPoint("archive", "write", current->Path()->Text(), e)) return;
  current->Write(buf, len, e);
}

int LbrFile::Read(char* buf, int len, Error* e) { return current->Read(buf, len, e); }

// The temporary file keeps its mark through Close: only the rename of
// Checkin clears it, so content that is never checked in is removed with
// the object instead of lingering beside the archive.
void LbrFile::Close(Error* e) { current->Close(e); }

bool LbrFile::ReadsAsStored() const { return (current->type & FileKindMask) == FileBinary; }

void LbrFile::ModTime(long long t) { current->modTime = t; }

long long LbrFile::ModTime(Error*) { return current->StatModTime(); }

void LbrFile::Checkin(Error* e) {
  if (!target) return;
  if (LbrDurable::Hold(*current->Path(), *target->Path())) {
    // The batch renames it in once its content is on disk.
    current->isTemp = 0;
  } else if (LbrDurable::HoldReplacement(*current->Path(), *target->Path(), e)) {
    if (e->Test()) return;
    current->isTemp = 0;
  } else {
    // The content of an archive replaced in a batch is durable before its name.
    if (LbrDurable::Active()) LbrDurable::SyncContent(*current->Path(), e);
    if (e->Test()) return;
    current->Rename(target, e);
    if (e->Test()) return;
    LbrDurable::Renamed(*target->Path());
  }
  // The object stands for the archive file again, so it can be read or
  // written anew.
  delete current;
  current = target;
  target = nullptr;
}

std::string LbrFile::WrittenPath() const {
  if (target) return target->Path()->Text();
  if (!caseFold) return current->Path()->Text();
  // A write lower-cases the name first (Open).
  std::unique_ptr<FileSys> folded(FileSys::Create(current->type));
  folded->charSet = current->charSet;
  folded->Set(*current->Path());
  folded->LowerCasePath();
  return folded->Path()->Text();
}

std::string LbrFile::ReplacementKey() const { return LbrDurable::ReplacementKey(WrittenPath()); }

void LbrFile::SettleReplacement(const std::string& replacement, const unsigned char* digest,
                                Error* e) {
  // Read as the archive is, so that the digest is of the content stored.
  std::unique_ptr<FileSys> held(FileSys::Create(current->type));
  held->Set(StrRef(replacement.c_str()));
  MD5 md5;
  Error re;
  held->Open(OpenRead, &re);
  const int size = BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  for (int n; !re.Test() && (n = held->Read(buf.get(), size, &re)) > 0;) md5.Update(buf.get(), n);
  Error ignored;
  held->Close(&ignored);
  unsigned char got[MD5::kDigestSize];
  md5.Final(got);
  if (!re.Test() && digest && !memcmp(got, digest, sizeof got)) {
    const std::string to = WrittenPath();
    if (IoRename(replacement.c_str(), to.c_str()) < 0) e->Sys("rename", StrRef(to.c_str()));
    return;
  }
  // Content the records never named: its shelve did not stand.
  if (unlink(replacement.c_str()) < 0 && errno != ENOENT) e->Sys("unlink", StrRef(replacement.c_str()));
}

void LbrFile::Delete(Error* e) {
  if (caseFold && !(current->Stat() & StatExists)) current->LowerCasePath();
  current->Unlink(e);
  Error ignored;
  current->RmDir(*current->Path(), &ignored);
}

LbrBinary::LbrBinary(const StrPtr& f, const StrPtr& rev)
    : LbrFile(f, rev, FileBinary, RevisionPath(f, rev, "")) {}

LbrCompress::LbrCompress(const StrPtr& f, const StrPtr& rev)
    : LbrFile(f, rev, FileGzip, RevisionPath(f, rev, ".gz")) {}

LbrUncompress::LbrUncompress(const StrPtr& f, const StrPtr& rev)
    : LbrFile(f, rev, FileBinary, RevisionPath(f, rev, ".gz")) {}

LbrTempobj::LbrTempobj(const StrPtr& f, const StrPtr& rev)
    : LbrFile(f, rev, FileBinary, ArchivePath(f, ",t")) {
  if (current->Stat() & StatExists) current->Chmod(PermReadWrite, nullptr);
}

LbrCompTempobj::LbrCompTempobj(const StrPtr& f, const StrPtr& rev)
    : LbrFile(f, rev, FileGzip, ArchivePath(f, ".gz")) {}

LbrTemp::LbrTemp(int binary)
    : LbrFile(StrRef(""), StrRef(""), binary ? FileBinary : FileText, StrRef("")) {
  current->MakeGlobalTemp();
  current->isTemp = 1;
  file.Set(*current->Path());
}

LbrPurged::LbrPurged(const StrPtr& f, const StrPtr& rev) {
  file.Set(f);
  lbrRev.Set(rev);
}

void LbrPurged::Open(int, Error* e) { e->Set(MsgLbr::PurgedRevision) << lbrRev << file; }
