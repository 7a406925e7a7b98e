#include "server/lbr/rcsvfile.h"

#include <fcntl.h>

#include "server/db/dbtemps.h"
#include "server/lbr/lbrdurable.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msglbr.h"
#include "support/readfile.h"
#include "support/tunable.h"

namespace {

bool Syncs() { return qxtunable.Get(TUN_RCS_NOFSYNC) != 1; }

// Most archives a submit writes then go out in one write.
const unsigned long kWriteBuffer = 64 * 1024;

}  // namespace

RcsVfile::RcsVfile()
    : rcsFile(nullptr),
      replacement(nullptr),
      reader(nullptr),
      flags(0),
      fellBack(0),
      held(0),
      existed(0) {}

RcsVfile::~RcsVfile() {
  delete reader;
  // Removes a replacement that was never committed.
  delete replacement;
  delete rcsFile;
}

void RcsVfile::Open(const StrPtr& name, int f, int caseFold, Error* e) {
  flags = f;
  StrBuf path;
  path << name << ",v";
  // Archives hold depot content: owner-only files in owner-only folders.
  rcsFile = FileSys::Create(FileBinary | FileModPrivate);
  rcsFile->Set(path);
  given.Set(path);
  if (caseFold) rcsFile->LowerCasePath();
  const StrPtr& rcsName = *rcsFile->Path();
  // The name as given is looked at only when folding changed it: a new
  // archive's name is otherwise looked up again for nothing.
  const bool otherName = caseFold && !given.Same(rcsName);
  bool absent = false;

  if (flags & RcsVfileWrite) {
    // Looked up once: a new archive is neither opened to be read nor
    // looked up again when the read finds nothing.
    absent = (!otherName && LbrDurable::InFolderMade(rcsName)) ||
             (!FileSys::FileExists(rcsName.Text()) &&
              !(otherName && FileSys::FileExists(given.Text())));
    // A caller that writes only new archives neither makes a replacement
    // it would remove again nor reads what it would not use.
    if ((flags & RcsVfileOnlyNew) && !absent) {
      existed = 1;
      return;
    }
    // A new archive written in a durable batch is synced with the batch.
    held = LbrDurable::Active() && absent;
    FileSysType t = FileText | FileLineUnix | FileModPrivate;
    // In a batch the sync before the rename then finds most of it written.
    if (LbrDurable::StartsWriteBack()) t = t | FileModWriteBack;
    else if (!LbrDurable::Active() && Syncs()) t = t | FileModSync;
    replacement = FileSys::Create(t);
    replacement->SetBufferSize(kWriteBuffer);
    replacement->isTemp = 1;
    replacement->perms = (flags & RcsVfileKeepWritable) ? PermReadWrite : PermReadOnly;
    // The folder is looked for only when the temporary file beside the
    // archive cannot be made: in a folder that exists that costs nothing.
    DbHoldTemps();
    replacement->OpenLocalTemp(rcsName.Text(), e);
    if (e->Test()) {
      e->Clear();
      // Only a folder that was missing holds nothing to look up.
      const bool missing = held && !otherName && LbrDurable::FolderMissing(rcsName);
      rcsFile->MkDir(rcsName, e);
      if (e->Test()) {
        e->Set(MsgLbr::RcsCantMkdir) << rcsName;
        return;
      }
      if (missing) LbrDurable::FolderMade(rcsName);
      replacement->isTemp = 1;
      replacement->OpenLocalTemp(rcsName.Text(), e);
    }
    if (e->Test()) {
      e->Set(MsgLbr::RcsLockFailed) << rcsName;
      return;
    }
  }

  if ((flags & RcsVfileRead) && !absent) {
    reader = new ReadFile;
    reader->Open(rcsFile, e);
    // An archive from before case folding: read it under the name as given,
    // unless the lower-cased file exists and is what failed.
    if (e->Test() && otherName && !FileSys::FileExists(rcsName.Text()) &&
        FileSys::FileExists(given.Text())) {
      StrBuf folded(rcsName);
      e->Clear();
      rcsFile->Set(given);
      reader->Open(rcsFile, e);
      if (!e->Test()) fellBack = 1;
      // The replacement is committed under the lower-cased name.
      rcsFile->Set(folded);
    }
    if (e->Test()) {
      delete reader;
      reader = nullptr;
      bool present =
          FileSys::FileExists(rcsName.Text()) || (otherName && FileSys::FileExists(given.Text()));
      if ((flags & RcsVfileWrite) && !present) e->Clear();  // a new archive
    }
  }

  if (qxdebug.Level(DT_RCS) >= 2) {
    qxdebug.printf("rcsVfile (read) %s", rcsFile->Path()->Text());
    if (replacement) qxdebug.printf(" (write) %s", replacement->Path()->Text());
    qxdebug.printf("\n");
  }
}

void RcsVfile::Commit(Error* e) {
  if (qxdebug.Level(DT_RCS) >= 2) qxdebug.printf("committing changes to %s\n", rcsFile ? rcsFile->Path()->Text() : "");
  if (!(flags & RcsVfileWrite) || !replacement) return;
  const StrPtr& rcsName = *rcsFile->Path();

  replacement->Close(e);
  if (e->Test()) {
    e->Set(MsgLbr::RcsCantCommit) << rcsName;
    return;
  }
  // In a batch the old file's last descriptor is closed after the rename,
  // off this thread: freeing a replaced file's blocks waits on the disk.
  struct LaterClose {
    int fd = -1;
    ~LaterClose() {
      if (fd >= 0) LbrDurable::CloseLater(fd);
    }
  } old;
  if (reader && LbrDurable::Active() && !(flags & RcsVfileRemove) && rcsFile->GetFd() >= 0)
    old.fd = fcntl(rcsFile->GetFd(), F_DUPFD_CLOEXEC, 0);
  if (reader) reader->Close();

  if (flags & RcsVfileRemove) {
    if (!FileSys::FileExists(rcsName.Text())) rcsFile->Set(given);
    rcsFile->Unlink(nullptr);
    replacement->Cleanup();
    return;
  }

  if (held) {
    // Open found no archive under this name.
    if (LbrDurable::Hold(*replacement->Path(), rcsName, true)) {
      // The batch owns the temporary file now.
      replacement->isTemp = 0;
      return;
    }
    // Someone made the archive meanwhile: it is replaced the usual way.
  }
  // A replacement written in a batch was not synced at close.
  if (LbrDurable::Active() && Syncs()) {
    LbrDurable::SyncContent(*replacement->Path(), e);
    if (e->Test()) {
      e->Set(MsgLbr::RcsCantCommit) << rcsName;
      return;
    }
  }
  replacement->Rename(rcsFile, e);
  if (e->Test()) {
    e->Set(MsgLbr::RcsCantCommit) << rcsName;
    return;
  }
  if (LbrDurable::Active()) {
    LbrDurable::Renamed(rcsName);
  } else if (Syncs()) {
    LbrDurable::SyncDirectoryOf(rcsName, e);
    if (e->Test()) {
      e->Set(MsgLbr::RcsCantCommit) << rcsName;
      return;
    }
  }
  if (fellBack) {
    FileSys* old = FileSys::Create(FileBinary);
    old->Set(given);
    old->Unlink(nullptr);
    delete old;
  }
}

void RcsFile::Open(const StrPtr& name, const StrPtr* stop, int flags, int caseFold, Error* e) {
  vfile.Open(name, flags, caseFold, e);
  if (e->Test() || !vfile.reader) return;
  if (qxdebug.Level(DT_RCS) >= 1) qxdebug.printf("RcsParse: %s\n", name.Text());
  RcsParse(&archive, vfile.reader, stop, e);
}
