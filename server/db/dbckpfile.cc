#include "server/db/dbckpfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "server/db/dbjournalfile.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtables.h"
#include "support/errorlog.h"
#include "support/md5.h"
#include "support/msgdb.h"
#include "support/msgserver.h"

namespace {

// Header types of checkpoint and journal files.
enum { HeaderCkpStart = 0, HeaderCkpEnd = 1, HeaderJnlStart = 2, HeaderDumpEnd = 3 };
constexpr int kLevelWithoutHeaders = 29;

bool IsStdout(const StrPtr& name) { return name == "-"; }

StrBuf WithoutGz(const StrPtr& name) {
  StrBuf s(name);
  if (s.Length() > 3 && !strcmp(s.End() - 3, ".gz")) {
    s.SetLength(s.Length() - 3);
    s.Terminate();
  }
  return s;
}

bool HasDotDot(const StrPtr& p) {
  const char* s = p.Text();
  for (const char* c = s; (c = strstr(c, "..")); c += 2) {
    bool startOk = c == s || c[-1] == '/';
    bool endOk = !c[2] || c[2] == '/';
    if (startOk && endOk) return true;
  }
  return false;
}

bool Under(const StrPtr& path, const StrPtr& dir) {
  if (!dir.Length()) return false;
  int n = dir.Length();
  if (dir.Text()[n - 1] == '/') --n;
  return path.Length() > n && !strncmp(path.Text(), dir.Text(), n) && path.Text()[n] == '/';
}

void Header(DbJournal* w, int type, int i1, int i2, const StrPtr& s1, const StrPtr& s2,
            Error* e) {
  DbJournalHeader h;
  h.type = type;
  h.i1 = i1;
  h.i2 = i2;
  h.s1 = s1;
  h.s2 = s2;
  w->PutHeader(&h, e);
}

void Say(int quiet, const char* fmt, const char* a, const char* b = "") {
  if (quiet) return;
  std::printf(fmt, a, b);
  std::fflush(stdout);
}

}  // namespace

int DbJournalHeaderFlags(int unicode) {
  int mode = StrPtr::caseUse;
  int flags = mode == 1 ? 2 : mode == 2 ? 4 : 1;
  return flags | (unicode ? 8 : 0);
}

void DbCheckpointFileNames(const StrPtr& prefix, int n, int gzJournal, int gzCheckpoint,
                           DbCheckpointNames* out) {
  out->journal.Clear();
  out->checkpoint.Clear();
  if (prefix.Length()) {
    out->journal << prefix << ".jnl." << (n - 1);
    out->checkpoint << prefix << ".ckp." << n;
  } else {
    out->journal << "journal." << (n - 1);
    out->checkpoint << "checkpoint." << n;
  }
  out->digest.Set(out->checkpoint);
  out->digest << ".md5";
  if (gzJournal) out->journal << ".gz";
  if (gzCheckpoint) out->checkpoint << ".gz";
}

bool DbCheckJournalPrefix(const StrPtr& prefix, const StrPtr& root, const StrPtr& configured,
                          Error* e) {
  bool ok = !HasDotDot(prefix);
  if (ok && prefix.Length() && prefix.Text()[0] == '/') {
    StrBuf configuredDir(configured);
    const char* slash = strrchr(configuredDir.Text(), '/');
    if (slash) {
      configuredDir.SetLength(static_cast<int>(slash - configuredDir.Text()));
      configuredDir.Terminate();
    } else {
      configuredDir.Clear();
    }
    ok = Under(prefix, root) || (configured.Length() && prefix == configured) ||
         (configuredDir.Length() && Under(prefix, configuredDir));
  }
  if (!ok) e->Set(MsgDb::JnlPrefixBad) << prefix;
  return ok;
}

void DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet) {
  StrBuf hex, line, path;
  digest.Final(hex);
  line << "MD5 (" << name << ") = " << hex << "\n";
  if (!quiet) {
    std::fputs(line.Text(), stdout);
    std::fflush(stdout);
  }
  path << name << ".md5";
  Error e;
  FileSys* f = FileSys::Create(FileText);
  f->Set(path);
  f->Open(OpenWrite, &e);
  if (!e.Test()) f->Write(line.Text(), line.Length(), &e);
  Error ce;
  f->Close(e.Test() ? &ce : &e);
  delete f;
  if (e.Test()) AssertLog.Report(&e);
}

namespace {

// Checkpoints hold every row and rotated journals every change: both are
// the owner's alone. Read-only tells writers still holding the old journal
// that it rotated.
void Rotate(DbTables* t, const StrPtr& root, const StrPtr& journalPath, const StrPtr& rotated,
            const DbCheckpointOptions& o, Error* e) {
  DbJournalFile* journal = t->Journal();
  Say(o.quiet, "Rotating %s to %s...\n", journalPath.Text(), rotated.Text());
  FileSys* target = FileSys::Create((o.gzJournal ? FileGzip : FileText) | FileModPrivate);
  target->Set(rotated);
  FileSys* live = FileSys::Create(FileAppend | FileModPrivate);
  live->Set(journalPath);
  if (o.gzJournal) {
    // Compressed beside the rotated name and renamed onto it when complete.
    StrBuf name(rotated);
    target->MakeLocalTemp(name.Text());
    target->isTemp = 1;
    live->Copy(target, PermOwnerRead, e);
    if (!e->Test()) {
      FileSys* done = FileSys::Create(FileBinary);
      done->Set(rotated);
      target->Rename(done, e);
      delete done;
    }
    if (!e->Test()) {
      // Emptied in place, the live journal must stay writable when closed.
      live->perms = PermReadWrite;
      live->Open(OpenWrite, e);
      if (!e->Test()) live->Truncate(e);
      Error ce;
      live->Close(e->Test() ? &ce : e);
    }
  } else {
    live->Rename(target, e);
  }
  delete live;
  delete target;
  if (e->Test()) return;
  Header(journal, HeaderJnlStart, o.headerFlags, 0, root, journalPath, e);
  t->Flush(e);
}

}  // namespace

void DbCheckpointFiles(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                       const StrPtr& prefix, int n, const DbCheckpointOptions& o, Error* e) {
  DbJournalFile* journal = t->Journal();
  if (journal) {
    Header(journal, HeaderDumpEnd, 0, 0, StrRef(""), StrRef(""), e);
    t->Flush(e);
    if (e->Test()) return;
  }
  DbCheckpointNames names;
  DbCheckpointFileNames(prefix, n, o.gzJournal, o.gzCheckpoint, &names);
  if (o.checkpoint) {
    Say(o.quiet, "Checkpointing to %s...\n", names.checkpoint.Text());
    MD5 digest;
    DbJournalFile f(names.checkpoint, o.gzCheckpoint ? FileGzip : FileText);
    f.SetDigest(&digest);
    f.OpenPrivate(e);
    if (e->Test()) return;
    Header(&f, HeaderCkpStart, o.headerFlags, 0, root, journal ? journalPath : StrRef(""), e);
    if (!e->Test()) t->Checkpoint(&f, 0, e);
    if (!e->Test()) Header(&f, HeaderCkpEnd, 0, 0, StrRef(""), StrRef(""), e);
    f.Flush(e);
    f.ClosePrivate(e);
    if (e->Test()) return;
    DbWriteDigestFile(digest, WithoutGz(names.checkpoint), o.quiet);
  }
  if (journal) Rotate(t, root, journalPath, names.journal, o, e);
}

void DbDumpFile(DbTables* t, const StrPtr& name, const StrPtr& root, int level, int scanKind,
                const char* table, const DbCheckpointOptions& o, Error* e) {
  Say(o.quiet, "Dumping to %s...\n", name.Text());
  bool headers = level < 0 || level > kLevelWithoutHeaders;
  MD5 digest;
  DbJournalFile f(name, o.gzCheckpoint ? FileGzip : FileText);
  if (!IsStdout(name)) f.SetDigest(&digest);
  f.OpenPrivate(e);
  if (e->Test()) return;
  if (headers) Header(&f, HeaderJnlStart, o.headerFlags, scanKind ? 2 : 1, root, name, e);
  if (!e->Test()) t->Checkpoint(&f, scanKind, e, level < 0 ? 0 : level, table);
  if (headers && !e->Test()) Header(&f, HeaderDumpEnd, 0, 0, StrRef(""), StrRef(""), e);
  f.Flush(e);
  f.ClosePrivate(e);
  if (!e->Test() && !IsStdout(name)) DbWriteDigestFile(digest, name, o.quiet);
}

int DbRestoreFiles(DbTables* t, int count, const char* const* files, int flags, int batchSize,
                   int gz, int quiet, Error* e) {
  int skipped = 0;
  for (int i = 0; i < count && !e->Test(); ++i) {
    StrRef name(files[i]);
    DbJournalFile f(name, gz ? FileGzip : FileText);
    if (flags & DbReplayXact) f.SetLineMode(1);
    Say(quiet, "Recovering from %s...\n", files[i]);
    f.Open(OpenRead, e);
    if (e->Test()) break;
    t->Replay(&f, flags, batchSize, nullptr, e);
    if (e->IsWarning()) {
      AssertLog.Report(e);
      e->Clear();
      ++skipped;
    }
    Error ce;
    f.Close(&ce);
  }
  if (skipped && !e->Test()) e->Set(MsgServer::SkippedJnls) << skipped;
  return skipped;
}
