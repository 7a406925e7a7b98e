#include "server/db/dbjournalfile.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "server/db/dbcrashpoint.h"
#include "server/db/dbtemps.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/fileio.h"
#include "support/fileiobuffer.h"
#include "support/md5.h"
#include "support/tunable.h"

namespace {

// Built here: only the live journal's append can find it.
const ErrorId kTornTail = {
    ErrorCode(E_WARN, 3, GenericFault, 0, 0),
    "Journal '%file%' ended in a torn record: its last %bytes% bytes, from offset %offset%, "
    "were cut off before the next record. A writer stopped in the middle of that record, or its "
    "append failed and could not be cut back: that record never stood, and no table took any "
    "of it. Should the file have been damaged instead, the tables may hold records it lost, "
    "which a restore from the journal would lack. Take a checkpoint now (qxd -jc, or 'admin "
    "checkpoint') in that case, so that a restore starts from the tables as they are."};

}  // namespace

DbJournalFile::DbJournalFile(const StrPtr& path, FileSysType type)
    : file(FileSys::Create(type)), lineMode(0), digest(nullptr), written(0) {
  if (!file) file = FileSys::Create(FileText);
  file->Set(path);
  // A record is only ever written whole: what a killed writer left of one
  // must not stand before the records that follow.
  if (FileIOAppend* append = dynamic_cast<FileIOAppend*>(file)) {
    append->CutTornLines(&DbJournalFile::IsBlockEnd);
    live = true;
    guardsPages = 1;
  }
}

DbJournalFile::~DbJournalFile() {
  delete file;
  delete unsynced;
}

bool DbJournalFile::IsBlockEnd(const char* line, int length) {
  return length > 5 && (!std::strncmp(line, "@ex@ ", 5) || !std::strncmp(line, "@mx@ ", 5));
}

const char* DbJournalFile::Name() { return file->Path()->Text(); }

namespace {

// Journals are read front to back in one pass: a larger buffer spares the
// system calls. Writes keep the file's own buffer, whose flushes the
// journal's transactions are timed by.
const unsigned long kReadBufferSize = 64 * 1024;

}  // namespace

void DbJournalFile::Open(FileOpenMode mode, Error* e) {
  if (mode == OpenRead) file->SetBufferSize(kReadBufferSize);
  file->Open(mode, e);
}

void DbJournalFile::Close(Error* e) { file->Close(e); }

namespace {

// 1 synced (or nothing to sync), 0 failed with e set.
int SyncFd(int fd, const char* name, Error* e) {
  if (fd < 0) return 1;
  if (DbFaultPoint("sync", "fsync", name, e)) return 0;
  if (!FdSync(fd) && errno != EINVAL) {
    e->Sys("fsync", name);
    return 0;
  }
  return 1;
}

}  // namespace

void DbJournalFile::Sync(Error* e) { SyncFd(file->GetFd(), Name(), e); }

void DbJournalFile::OpenPrivate(Error* e) {
  if (*file->Path() == "-") {
    file->Open(OpenWrite, e);
    return;
  }
  target.Set(*file->Path());
  file->type = file->type | FileModPrivate;
  file->perms = PermOwnerReadWrite;
  // A process killed before the rename leaves its temporary to the
  // sweep of those no live process holds.
  DbHoldTemps();
  file->MakeLocalTemp(target.Text());
  file->isTemp = 1;
  file->Open(OpenWrite, e);
}

void DbJournalFile::ClosePrivate(Error* e, bool readOnly) {
  Error ce;
  // Its mode is set through the descriptor before the name is given.
  if (readOnly && !e->Test() && target.Length()) file->perms = PermOwnerRead;
  file->Close(e->Test() ? &ce : e);
  if (!target.Length()) return;
  if (!e->Test()) {
    FileSys* to = FileSys::Create(FileBinary);
    to->Set(target);
    file->Rename(to, e);
    delete to;
  }
  if (e->Test()) file->Unlink(nullptr);
  file->isTemp = 0;
  file->Set(target);
  target.Clear();
}

void DbJournalFile::Write(const StrPtr& text, Error* e) {
  if (live && syncAppends) {
    FileAppendPiece whole(text.Text(), text.Length());
    WriteFrom(&whole, e);
    return;
  }
  if (live && DbFaultPoint("journal", "write", Name(), e)) return;
  if (digest) digest->Update(text);
  file->Write(text.Text(), text.Length(), e);
  if (live) ReportTornCut();
  if (syncAppends && !e->Test()) Sync(e);
  // Only text that is in the file counts as written.
  if (!e->Test()) written = 1;
}

namespace {

// Each piece of a block passes the fault point and the digest on its way.
// With a descriptor to sync, the end of the text is reported only once
// what was written of it is durable, still under the append's lock.
class WatchedPieces : public FileAppendSource {
 public:
  WatchedPieces(FileAppendSource* t, const char* n, MD5* d, FileSys* sync = nullptr)
      : text(t), name(n), digest(d), syncFile(sync) {}
  int Next(const char** piece, Error* e) override {
    const int n = text->Next(piece, e);
    // The descriptor as it is now: a rotated journal was opened again.
    if (n == 0 && syncFile && !SyncFd(syncFile->GetFd(), name, e)) {
      syncFailed = true;
      return -1;
    }
    if (n <= 0) return n;
    if (DbFaultPoint("journal", "write", name, e)) return -1;
    if (digest) digest->Update(StrRef(*piece, n));
    return n;
  }

 private:
  FileAppendSource* text;
  const char* name;
  MD5* digest;
  FileSys* syncFile;

 public:
  // Every piece was written, and the sync after them failed.
  bool syncFailed = false;
};

}  // namespace

void DbJournalFile::WriteFrom(FileAppendSource* text, Error* e) {
  FileIOAppend* append = dynamic_cast<FileIOAppend*>(file);
  if (!append) {
    DbJournalBuf::WriteFrom(text, e);
    return;
  }
  WatchedPieces pieces(text, Name(), digest, syncAppends ? file : nullptr);
  append->WriteFrom(&pieces, e);
  if (append->TakeCutFailed() && pieces.syncFailed && e->Test()) {
    // The block is in the journal whole, its end marker with it, and
    // stays there: it is journaled, so it stands, for its owner to make
    // in the tables too and to tell that its sync failed.
    if (!unsynced) unsynced = new Error;
    *unsynced = *e;
    e->Clear();
  }
  ReportTornCut();
  if (!e->Test()) written = 1;
}

bool DbJournalFile::TakeUnsynced(Error* why) {
  if (!unsynced) return false;
  *why = *unsynced;
  delete unsynced;
  unsynced = nullptr;
  return true;
}

void DbJournalFile::ReplaceTailFrom(long long offset) {
  if (FileIOAppend* append = dynamic_cast<FileIOAppend*>(file)) append->CutBackTo(offset);
}

void DbJournalFile::ReportTornCut() {
  FileIOAppend* append = dynamic_cast<FileIOAppend*>(file);
  long long at, bytes;
  if (!append || !append->TakeTornCut(&at, &bytes)) return;
  StrBuf cut, from;
  cut << bytes;
  from << at;
  Error torn;
  torn.Set(kTornTail) << Name() << cut << from;
  AssertLog.Report(&torn);
  // An administrator starting the server by hand sees it at once.
  if (AssertLog.GetLogType() != ErrorLog::LogToStderr) {
    StrBuf text;
    torn.Fmt(text);
    std::fputs(text.Text(), stderr);
    std::fflush(stderr);
  }
}

int DbJournalFile::ReadSome(StrBuf* buf, int max, Error* e, long long* consumed) {
  *consumed = 0;
  if (lineMode) {
    // A line cut short (no newline, or longer than the file's buffer) is
    // kept as it is: the next piece continues the same word.
    int r = file->ReadLine(buf, e);
    if (r == 0 || e->Test()) return -1;
    *consumed = buf->Length();
    if (r == 1) {
      buf->Append("\n", 1);
      *consumed += 1;
    }
    return buf->Length();
  }
  if (max <= 0) return -1;
  int old = buf->Length();
  char* p = buf->Alloc(max);
  int n = file->Read(p, max, e);
  if (n <= 0 || e->Test()) {
    buf->SetLength(old);
    buf->Terminate();
    return -1;
  }
  buf->SetLength(old + n);
  buf->Terminate();
  *consumed = n;
  return n;
}

int DbJournalFile::Read(StrBuf* buf, Error* e) {
  long long consumed;
  return ReadSome(buf, qxtunable.Get(TUN_DBJOURNAL_WORDSIZE), e, &consumed);
}

void DbJournalFileLimited::SetRange(long long start, long long endOffset, Error* e) {
  end = endOffset;
  pos = start;
  file->Seek(start, e);
}

int DbJournalFileLimited::Read(StrBuf* buf, Error* e) {
  if (pos >= end) return 0;
  long long left = end - pos;
  int max = qxtunable.Get(TUN_DBJOURNAL_WORDSIZE);
  if (left < max) max = static_cast<int>(left);
  long long consumed;
  int n = ReadSome(buf, max, e, &consumed);
  if (n > 0) pos += consumed;
  return n;
}
