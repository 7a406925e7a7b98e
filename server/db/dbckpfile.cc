#include "server/db/dbckpfile.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtables.h"
#include "support/errorlog.h"
#include "support/iofault.h"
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
  // Whole or not at all: a digest cut short would refuse its checkpoint.
  Error e;
  DbJournalFile f(path, FileText);
  f.OpenPrivate(&e);
  if (!e.Test()) f.File()->Write(line.Text(), line.Length(), &e);
  f.ClosePrivate(&e);
  if (e.Test()) AssertLog.Report(&e);
}

namespace {

// Tries of a change of mode that a passing fault may refuse.
const int kModeAttempts = 3;

// A file made read-only (its owner's only); one that stays writable is
// logged, as a digest that cannot be written is.
void MakeReadOnly(const char* path) {
  for (int i = 0; i < kModeAttempts; ++i)
    if (IoChmod(path, 0400) == 0 || errno == ENOENT) return;
  Error e;
  e.Sys("chmod", path);
  AssertLog.Report(&e);
}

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
    // Whole, the checkpoint and its digest are read-only, as a rotated
    // journal is.
    StrBuf sum;
    sum << WithoutGz(names.checkpoint) << ".md5";
    MakeReadOnly(names.checkpoint.Text());
    MakeReadOnly(sum.Text());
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

namespace {

// Built here: only a restore's own check can give them.
const ErrorId kDigestMismatch = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "%file% does not match its digest in %digestFile%: it changed after it was written. Nothing "
    "was restored. Restore from a copy that matches, or add -F to restore it as it is."};
const ErrorId kDigestUnreadable = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "%file% could not be checked: its digest file %digestFile% holds no digest. Nothing was "
    "restored. Mend or remove the digest file, or add -F to restore it unchecked."};
const ErrorId kNoEndRecord = {
    ErrorCode(E_FAILED, 1, GenericFault, 0, 0),
    "%file% ends without its end record: it was cut short. Nothing was restored. Restore from a "
    "whole copy, or add -F to restore what it holds."};

// The end of a checkpoint or dump: its end header, then the marker that
// closes it, and nothing after. Well within this many bytes.
const size_t kTailBytes = 4096;

bool EndsWithHeader(const std::string& tail, bool whole, int type) {
  size_t at = tail.rfind("\n@nx@ ");
  if (at != std::string::npos) ++at;
  else if (whole && !tail.compare(0, 5, "@nx@ ")) at = 0;
  else return false;
  DbJournalStrPtr r(StrRef(tail.data() + at, static_cast<int>(tail.size() - at)));
  Error e;
  int op = -1, writer = 0, time = 0;
  DbJournalHeader h;
  r.BeginGet(&e);
  if (!r.GetOp(&op, &e) || op != DbJnlNx || !r.GetHeader(&h, &e) || h.type != type) return false;
  r.EndGet(&e);
  r.BeginGet(&e);
  if (!r.GetOp(&op, &e) || op != DbJnlEx || !r.GetMarker(&writer, &time, &e)) return false;
  r.EndGet(&e);
  r.BeginGet(&e);
  return !r.GetOp(&op, &e) && !e.Test();
}

// The end header a file must close with, by the header it starts with:
// a checkpoint's start, or a dump's; -1 for a journal or anything else.
int WantedEnd(const StrPtr& name, int gz) {
  DbJournalFile f(name, gz ? FileGzip : FileText);
  Error e;
  f.Open(OpenRead, &e);
  int op = -1;
  DbJournalHeader h;
  f.BeginGet(&e);
  const bool header = !e.Test() && f.GetOp(&op, &e) && op == DbJnlNx && f.GetHeader(&h, &e);
  Error ce;
  f.Close(&ce);
  if (!header || e.Test()) return -1;
  if (h.type == HeaderCkpStart) return HeaderCkpEnd;
  if (h.type == HeaderJnlStart && (h.i2 == 1 || h.i2 == 2)) return HeaderDumpEnd;
  return -1;
}

// The digest of a digest file's line, upper-case; empty when it has none.
std::string DigestOf(const StrPtr& digestFile) {
  FileSys* f = FileSys::Create(FileText);
  f->Set(digestFile);
  StrBuf line;
  Error e;
  f->ReadFile(&line, &e);
  delete f;
  if (e.Test()) return "";
  std::string text(line.Text(), static_cast<size_t>(line.Length()));
  const size_t eq = text.rfind(") = ");
  if (eq == std::string::npos) return "";
  std::string hex = text.substr(eq + 4);
  while (!hex.empty() && isspace(static_cast<unsigned char>(hex.back()))) hex.pop_back();
  if (hex.size() != 2 * MD5::kDigestSize) return "";
  for (char& c : hex) {
    if (!isxdigit(static_cast<unsigned char>(c))) return "";
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return hex;
}

}  // namespace

bool DbCheckRestoreFile(const StrPtr& name, int gz, Error* e) {
  if (IsStdout(name)) return true;
  StrBuf digestFile = WithoutGz(name);
  digestFile << ".md5";
  struct stat st;
  const bool digested = stat(digestFile.Text(), &st) == 0;
  const int end = WantedEnd(name, gz);
  if (!digested && end < 0) return true;

  // Read as the restore reads it: a compressed file whole, a plain one
  // only at its end unless its digest is wanted.
  FileSys* f = FileSys::Create(gz ? FileGzip : FileBinary);
  f->Set(name);
  Error re;
  f->Open(OpenRead, &re);
  bool whole = true;  // the tail starts at the file's start
  if (!re.Test() && !digested && !gz) {
    const long long size = f->GetSize();
    if (size > static_cast<long long>(kTailBytes)) {
      f->Seek(size - static_cast<long long>(kTailBytes), &re);
      whole = false;
    }
  }
  MD5 md;
  std::string tail;
  std::vector<char> block(64 * 1024);
  int n;
  while (!re.Test() && (n = f->Read(block.data(), static_cast<int>(block.size()), &re)) > 0) {
    md.Update(block.data(), n);
    tail.append(block.data(), static_cast<size_t>(n));
    if (tail.size() > 2 * kTailBytes) {
      tail.erase(0, tail.size() - kTailBytes);
      whole = false;
    }
  }
  Error ce;
  f->Close(&ce);
  delete f;
  // What cannot be read is the replay's to report, with its line.
  if (re.Test()) return true;

  if (digested) {
    const std::string want = DigestOf(digestFile);
    StrBuf got;
    md.Final(got);
    if (want.empty()) {
      e->Set(kDigestUnreadable) << name << digestFile;
      return false;
    }
    if (want != got.Text()) {
      e->Set(kDigestMismatch) << name << digestFile;
      return false;
    }
  }
  if (end >= 0 && !EndsWithHeader(tail, whole, end)) {
    e->Set(kNoEndRecord) << name;
    return false;
  }
  return true;
}

bool DbCheckRestoreFiles(int count, const char* const* files, int gz, Error* e) {
  for (int i = 0; i < count; ++i)
    if (!DbCheckRestoreFile(StrRef(files[i]), gz, e)) return false;
  return true;
}

int DbRestoreFiles(DbTables* t, int count, const char* const* files, int flags, int batchSize,
                   int gz, int quiet, Error* e) {
  int skipped = 0;
  if (!DbCheckRestoreFiles(count, files, gz, e)) return 0;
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
