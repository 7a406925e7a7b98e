#include "server/db/dbckpfile.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtables.h"
#include "server/db/dbtemps.h"
#include "support/errorlog.h"
#include "support/fileiobuffer.h"
#include "support/iofault.h"
#include "support/md5.h"
#include "support/msgdb.h"
#include "support/msgserver.h"

namespace {

// Header types of checkpoint and journal files.
enum { HeaderCkpStart = 0, HeaderCkpEnd = 1, HeaderJnlStart = 2, HeaderDumpEnd = 3 };
constexpr int kLevelWithoutHeaders = 29;

bool IsStdout(const StrPtr& name) { return name == "-"; }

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
            Error* e, const StrPtr* s3 = nullptr) {
  DbJournalHeader h;
  h.type = type;
  h.i1 = i1;
  h.i2 = i2;
  h.s1 = s1;
  h.s2 = s2;
  if (s3) h.s3 = *s3;
  w->PutHeader(&h, e);
}

// One progress line, to standard output or where the caller says.
void SayLine(int quiet, const DbSay& say, const StrPtr& line) {
  if (quiet) return;
  if (say) {
    say(line);
    return;
  }
  std::fputs(line.Text(), stdout);
  std::fflush(stdout);
}

void Say(int quiet, const char* fmt, const char* a, const char* b = "", const DbSay& say = DbSay()) {
  if (quiet) return;
  char small[1024];
  std::snprintf(small, sizeof small, fmt, a, b);
  SayLine(quiet, say, StrRef(small));
}

}  // namespace

bool DbIsGzipFile(const StrPtr& name) {
  // The two bytes every gzip member starts with; no journal line does.
  static const unsigned char kGzipMagic[2] = {0x1f, 0x8b};
  if (IsStdout(name)) return false;
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(name);
  Error e;
  f->Open(OpenRead, &e);
  unsigned char head[2] = {0, 0};
  const int n = e.Test() ? 0 : f->Read(reinterpret_cast<char*>(head), 2, &e);
  Error ce;
  f->Close(&ce);
  return n == 2 && !e.Test() && !memcmp(head, kGzipMagic, 2);
}

void DbFormatMark(int journal, long long end, const char* before, int length, StrBuf& mark) {
  MD5 md;
  md.Update(StrRef(before, length));
  StrBuf digest;
  md.Final(digest);
  mark.Clear();
  mark << journal << "/" << end << "/" << length << "/" << digest;
}

bool DbMarkOfJournalEnd(const StrPtr& path, int journal, StrBuf& mark, Error* e) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(path);
  f->Open(OpenRead, e);
  if (e->Test()) return false;
  const long long end = f->GetSize();
  const int length = end < kDbMarkBytes ? static_cast<int>(end) : kDbMarkBytes;
  std::vector<char> tail(static_cast<size_t>(length) + 1);
  if (end > length) f->Seek(end - length, e);
  int got = 0;
  while (!e->Test() && got < length) {
    const int n = f->Read(tail.data() + got, length - got, e);
    if (n <= 0) break;
    got += n;
  }
  Error ce;
  f->Close(&ce);
  if (e->Test()) return false;
  DbFormatMark(journal, end - length + got, tail.data(), got, mark);
  return true;
}

StrBuf DbWithoutGz(const StrPtr& name) {
  StrBuf s(name);
  if (s.Length() > 3 && !strcmp(s.End() - 3, ".gz")) {
    s.SetLength(s.Length() - 3);
    s.Terminate();
  }
  return s;
}

int DbJournalHeaderFlags(int unicode) {
  int mode = StrPtr::caseUse;
  int flags = mode == 1 ? 2 : mode == 2 ? 4 : 1;
  return flags | (unicode ? 8 : 0);
}

int DbJournalHeaderCaseMode(int flags) { return flags & 1 ? 0 : flags & 2 ? 1 : flags & 4 ? 2 : -1; }

namespace {

void CaseUsageText(int mode, StrBuf& out) {
  switch (mode) {
    case 0: out << "Unix-style (-C0)"; break;
    case 1: out << "Windows-style (-C1)"; break;
    case 2: out << "Hybrid (-C2)"; break;
    default: out << "Unknown (" << mode << ")"; break;
  }
}

}  // namespace

void DbSetCaseMismatch(int mode, int flags, Error* e) {
  StrBuf usage, flagsText;
  CaseUsageText(mode, usage);
  const int recorded = DbJournalHeaderCaseMode(flags);
  if (recorded >= 0)
    CaseUsageText(recorded, flagsText);
  else
    flagsText << flags;
  if (flags & 8) flagsText << ",UNICODE";
  e->Set(MsgDb::JnlCaseUsageBad) << usage << flagsText;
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

bool DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet, bool readOnly, Error* e,
                       const DbSay& say) {
  StrBuf hex, line, path;
  digest.Final(hex);
  line << "MD5 (" << name << ") = " << hex << "\n";
  SayLine(quiet, say, line);
  path << name << ".md5";
  // Whole or not at all: a digest cut short would refuse its checkpoint.
  DbJournalFile f(path, FileText);
  f.OpenPrivate(e);
  if (!e->Test()) f.File()->Write(line.Text(), line.Length(), e);
  f.ClosePrivate(e, readOnly);
  return !e->Test();
}

void DbWriteDigestFile(MD5& digest, const StrPtr& name, int quiet) {
  Error e;
  if (!DbWriteDigestFile(digest, name, quiet, false, &e)) AssertLog.Report(&e);
}

bool DbWriteDigestOf(const StrPtr& checkpoint, int gz, Error* e) {
  FileSys* f = FileSys::Create(gz ? FileGzip : FileBinary);
  f->Set(checkpoint);
  f->Open(OpenRead, e);
  MD5 md;
  std::vector<char> block(64 * 1024);
  int n;
  while (!e->Test() && (n = f->Read(block.data(), static_cast<int>(block.size()), e)) > 0)
    md.Update(block.data(), n);
  Error ce;
  f->Close(&ce);
  delete f;
  return !e->Test() && DbWriteDigestFile(md, DbWithoutGz(checkpoint), 1, true, e);
}

namespace {

// What failed that did not stop the checkpoint, for its caller to tell.
const ErrorId kDigestNotWritten = {
    ErrorCode(E_WARN, 2, GenericFault, 0, 0),
    "The checkpoint %ckpFile% was made, but its digest file %ckpDigest% could not be written "
    "(%ckpReason%): a restore cannot check the checkpoint against it. Take another checkpoint "
    "once the cause is mended."};
const ErrorId kNotCompressed = {
    ErrorCode(E_WARN, 2, GenericFault, 0, 0),
    "The journal was rotated to %ckpRotated%, but could not be compressed (%ckpReason%): it "
    "stays uncompressed, and restores as it is."};

// The warning into told (the first one kept), or to the log without one.
void Tell(Error* told, Error& warning) {
  if (!told) AssertLog.Report(&warning);
  else if (!told->Test()) *told = warning;
}

}  // namespace

void DbCompressRotated(const StrPtr& plain, const StrPtr& gz, Error* e) {
  FileSys* from = FileSys::Create(FileBinary);
  from->Set(plain);
  FileSys* to = FileSys::Create(FileGzip | FileModPrivate | FileModSync);
  DbHoldTemps();
  StrBuf name(gz);
  to->MakeLocalTemp(name.Text());
  to->isTemp = 1;
  from->Copy(to, PermOwnerRead, e);
  if (!e->Test()) {
    FileSys* done = FileSys::Create(FileBinary);
    done->Set(gz);
    to->Rename(done, e);
    delete done;
  }
  if (e->Test()) to->Unlink(nullptr);
  delete to;
  delete from;
  if (!e->Test() && IoUnlink(plain.Text()) != 0 && errno != ENOENT) e->Sys("unlink", plain.Text());
}

namespace {

// "N", "N.gz" or "N.md5" (and "N.gz.md5"): what follows the stem of a
// rotated file's name.
bool RotatedSuffix(const char* rest) {
  const char* p = rest;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  if (p == rest) return false;
  return !*p || !std::strcmp(p, ".gz") || !std::strcmp(p, ".md5") || !std::strcmp(p, ".gz.md5");
}

}  // namespace

namespace {

// Each rotated journal (stem 0) and checkpoint or digest (stem 1) of prefix
// ("" for journal.N and checkpoint.N in the current folder), by path and
// number; the live journal is never one.
template <class Each>
void EachRotated(const StrPtr& prefix, const StrPtr& liveJournal, Each each) {
  std::string dir = ".", base;
  if (prefix.Length()) {
    const std::string p = prefix.Text();
    const size_t slash = p.rfind('/');
    if (slash != std::string::npos) dir = slash ? p.substr(0, slash) : "/";
    base = slash == std::string::npos ? p : p.substr(slash + 1);
  }
  const std::vector<std::string> stems =
      prefix.Length() ? std::vector<std::string>{base + ".jnl.", base + ".ckp."}
                      : std::vector<std::string>{"journal.", "checkpoint."};
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::string live = liveJournal.Length() ? liveJournal.Text() : "";
  if (!live.compare(0, 2, "./")) live.erase(0, 2);
  while (const dirent* ent = readdir(d)) {
    const std::string name = ent->d_name;
    int stem = -1;
    for (size_t i = 0; i < stems.size(); ++i)
      if (!name.compare(0, stems[i].size(), stems[i]) &&
          RotatedSuffix(name.c_str() + stems[i].size()))
        stem = static_cast<int>(i);
    const std::string path = dir == "." ? name : dir + "/" + name;
    if (stem < 0 || path == live) continue;
    each(path, stem, std::atoi(name.c_str() + stems[static_cast<size_t>(stem)].size()));
  }
  closedir(d);
}

}  // namespace

void DbSealRotated(const StrPtr& prefix, const StrPtr& liveJournal) {
  EachRotated(prefix, liveJournal, [](const std::string& path, int, int) {
    // Through the file itself: a link put in its place is not followed.
    const int fd = IoOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222))
      IoFchmod(fd, st.st_mode & 0555, path.c_str());
    close(fd);
  });
}

int DbFirstFreeCheckpoint(const StrPtr& prefix, const StrPtr& liveJournal, int n) {
  int first = n;
  EachRotated(prefix, liveJournal, [&first](const std::string&, int stem, int number) {
    // checkpoint n comes with journal n - 1: both past what stands.
    const int past = stem == 0 ? number + 2 : number + 1;
    if (past > first) first = past;
  });
  return first;
}

void DbRotateJournal(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                     const StrPtr& rotated, const DbCheckpointOptions& o, Error* e, Error* told) {
  DbJournalFile* journal = t->Journal();
  Say(o.quiet, "Rotating %s to %s...\n", journalPath.Text(), rotated.Text(), o.say);
  // Compressed or not, the live journal is renamed away whole, as it is: a
  // reader holding it goes on reading the same bytes, and writers holding
  // it follow the name to a new file. Read-only tells them it rotated.
  const StrBuf plain = o.gzJournal ? DbWithoutGz(rotated) : StrBuf(rotated);
  FileSys* target = FileSys::Create(FileText | FileModPrivate);
  target->Set(plain);
  FileSys* live = FileSys::Create(FileAppend | FileModPrivate);
  live->Set(journalPath);
  live->Rename(target, e);
  delete live;
  delete target;
  if (e->Test()) return;
  Header(journal, HeaderJnlStart, o.headerFlags, 0, root, journalPath, e);
  t->Flush(e);
  if (e->Test() || !o.gzJournal) return;
  Error ze;
  DbCompressRotated(plain, rotated, &ze);
  if (!ze.Test()) return;
  StrBuf reason;
  DbTables::FmtReason(ze, &reason);
  Error w;
  w.Set(kNotCompressed) << plain << reason;
  Tell(told, w);
}

void DbCheckpointFiles(DbTables* t, const StrPtr& root, const StrPtr& journalPath,
                       const StrPtr& prefix, int n, const DbCheckpointOptions& o, Error* e,
                       Error* told) {
  DbJournalFile* journal = t->Journal();
  StrBuf mark(o.historyMark);
  if (journal) {
    Header(journal, HeaderDumpEnd, 0, 0, StrRef(""), StrRef(""), e);
    t->Flush(e);
    if (e->Test()) return;
    // Every table is read-locked: the journal ends here until its rotation.
    Error me;
    if (o.markJournal && !DbMarkOfJournalEnd(journalPath, n - 1, mark, &me)) {
      mark.Clear();
      AssertLog.Report(&me);
    }
  }
  DbCheckpointNames names;
  DbCheckpointFileNames(prefix, n, o.gzJournal, o.gzCheckpoint, &names);
  if (o.checkpoint) {
    Say(o.quiet, "Checkpointing to %s...\n", names.checkpoint.Text(), "", o.say);
    MD5 digest;
    DbJournalFile f(names.checkpoint, o.gzCheckpoint ? FileGzip : FileText);
    f.SetDigest(&digest);
    f.OpenPrivate(e);
    if (e->Test()) return;
    Header(&f, HeaderCkpStart, o.headerFlags, 0, root, journal ? journalPath : StrRef(""), e,
           &mark);
    if (!e->Test()) t->Checkpoint(&f, 0, e);
    if (!e->Test()) Header(&f, HeaderCkpEnd, 0, 0, StrRef(""), StrRef(""), e);
    f.Flush(e);
    // Every row, the owner's alone: read-only once whole, as a rotated
    // journal is.
    f.ClosePrivate(e, true);
    if (e->Test()) return;
    Error de;
    if (!DbWriteDigestFile(digest, DbWithoutGz(names.checkpoint), o.quiet, true, &de, o.say)) {
      StrBuf reason;
      DbTables::FmtReason(de, &reason);
      Error w;
      w.Set(kDigestNotWritten) << names.checkpoint << names.digest << reason;
      Tell(told, w);
    }
  }
  if (journal) DbRotateJournal(t, root, journalPath, names.journal, o, e, told);
}

void DbDumpFile(DbTables* t, const StrPtr& name, const StrPtr& root, int level, int scanKind,
                const char* table, const DbCheckpointOptions& o, Error* e) {
  // A table no one has is refused before the dump file is made.
  if (table) {
    t->Find(table, e);
    if (e->Test()) return;
  }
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
const ErrorId kDigestUnread = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "%file% could not be checked: its digest file %digestFile% could not be read (the reason is "
    "above). Nothing was restored."};
const ErrorId kNoEndRecord = {
    ErrorCode(E_FAILED, 1, GenericFault, 0, 0),
    "%file% ends without its end record: it was cut short. Nothing was restored. Restore from a "
    "whole copy, or add -F to restore what it holds."};

// The end of a checkpoint or dump: its end header, then the markers that
// close it, and nothing after. Well within this many bytes.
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
  // Then markers alone, the last an end: a journal buffer smaller than the
  // header sends it with a marker of its own before the file's last.
  bool ended = false;
  for (;;) {
    r.BeginGet(&e);
    if (!r.GetOp(&op, &e)) return ended && !e.Test();
    if ((op != DbJnlEx && op != DbJnlMx) || !r.GetMarker(&writer, &time, &e)) return false;
    r.EndGet(&e);
    ended = op == DbJnlEx;
  }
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

// The digest of a digest file's line, upper-case; empty when it has none,
// or when it cannot be read (the system's reason in e).
std::string DigestOf(const StrPtr& digestFile, Error* e) {
  FileSys* f = FileSys::Create(FileText);
  f->Set(digestFile);
  StrBuf line;
  f->ReadFile(&line, e);
  delete f;
  if (e->Test()) return "";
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
  gz = gz || DbIsGzipFile(name);
  StrBuf digestFile = DbWithoutGz(name);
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
    Error de;
    const std::string want = DigestOf(digestFile, &de);
    StrBuf got;
    md.Final(got);
    if (de.Test()) {
      // A disk that fails to read the digest may fail the checkpoint too:
      // its reason, and no advice to restore unchecked.
      *e = de;
      e->Set(kDigestUnread) << name << digestFile;
      return false;
    }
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

const char kRestoreMark[] = "db.restore";
const char kRepairMark[] = "db.repair";

namespace {

const ErrorId kRestoreUnfinished = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "A restore into this server root did not finish: its tables hold only a part of what it "
    "restores, and the server does not start on them until it has. Run the same restore again "
    "to finish it: %restoreCommand% (to restore other files instead, first move this root's db.* "
    "files aside, db.restore with them, or restore into a new root)."};
const ErrorId kRestoreRunning = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "A restore into this server root is running (%restoreCommand%): the server does not start on "
    "its tables until it has finished."};
const ErrorId kRestoreOther = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "A restore into this server root did not finish (%restoreCommand%): another restore is not "
    "run over its part. Run that restore again to finish it; or, to restore these files instead, "
    "first move this root's db.* files aside, db.restore with them, or restore into a new root."};

const ErrorId kRestoreCaseMixed = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "Nothing is restored: %file% records another case handling than %first%, and one server root "
    "holds one. Restore the files of each case handling into a root of their own."};

const ErrorId kRestoreCaseMismatch = {
    ErrorCode(E_FAILED, 1, GenericFault, 0, 0),
    "Nothing of %file% is restored: restore it without -C (into a new server root, which takes "
    "the case handling the file records), or with the -C it records."};

const ErrorId kRepairLost = {
    ErrorCode(E_FAILED, 2, GenericFault, 0, 0),
    "The repair '%repairCommand%' left out rows that %tables% held: this root's tables hold less "
    "than its journal says, and the server does not start on them. Restore the tables from the "
    "last checkpoint and the journal (qxd -jr) into a new server root, or into this one once its "
    "db.* files, db.repair among them, are moved aside."};
const ErrorId kRepairUnfinished = {
    ErrorCode(E_FAILED, 1, GenericFault, 0, 0),
    "The repair '%repairCommand%' did not finish: what it left of the tables is not known, and "
    "the server does not start on them. Restore the tables from the last checkpoint and the "
    "journal (qxd -jr) into a new server root, or into this one once its db.* files, db.repair "
    "among them, are moved aside."};

bool RepairMarked(Error* e);

const ErrorId kMarkRemovedUnsynced = {
    ErrorCode(E_WARN, 2, GenericFault, 0, 0),
    "%file% was removed, but its folder could not be synced after it (%reason%): should the "
    "system stop before it writes the folder out, %file% may stand again, and the work it "
    "marks is then settled as one that stopped."};

// The mark's text: the command that runs the restore again, then one line
// "file NAME" per file restored.
std::string MarkText(const StrPtr& command, int count, const char* const* files) {
  std::string text(command.Text(), static_cast<size_t>(command.Length()));
  text += "\n";
  for (int i = 0; i < count; ++i) text += std::string("file ") + files[i] + "\n";
  return text;
}

// What the mark names: its command (the first line) and its files.
struct MarkRead {
  std::string command;
  std::vector<std::string> files;
};

MarkRead ParseMark(const std::string& text) {
  MarkRead m;
  size_t at = 0;
  for (bool first = true; at < text.size(); first = false) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    if (first) m.command = line;
    else if (!line.compare(0, 5, "file ")) m.files.push_back(line.substr(5));
    at = nl + 1;
  }
  return m;
}

bool SameFiles(const MarkRead& m, int count, const char* const* files) {
  if (static_cast<int>(m.files.size()) != count) return false;
  for (int i = 0; i < count; ++i)
    if (m.files[static_cast<size_t>(i)] != files[i]) return false;
  return true;
}

// fsync of the working folder: names made or removed in it stand.
bool SyncFolder(Error* e) {
  const int fd = IoOpen(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    e->Sys("open", ".");
    return false;
  }
  const bool ok = IoSync(fd, true, ".") == 0 || errno == EINVAL;
  if (!ok) e->Sys("fsync", ".");
  close(fd);
  return ok;
}

// The whole text of a descriptor's file; false on a read error.
bool ReadAll(int fd, std::string* text) {
  text->clear();
  char block[4096];
  ssize_t n;
  while ((n = pread(fd, block, sizeof block, static_cast<off_t>(text->size()))) > 0)
    text->append(block, static_cast<size_t>(n));
  return n == 0;
}

const ErrorId kTornLeftOut = {
    ErrorCode(E_INFO, 2, GenericNone, 0, 0),
    "%file% ends in %bytes% bytes that no transaction marker follows, what a writer stopped "
    "inside its append left: they never stood, and are not restored."};

// A plain file is read only up to the end of its last whole block: what a
// writer killed inside its append left after it (in the live journal until
// its next append cuts it) never stood, and no table took any of it. That
// end, or -1 to read it all (it ends whole, holds no block end, or is no
// regular file).
long long WholeEndOf(const char* path, Error* e) {
  const int fd = IoOpen(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  long long end = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    end = FileIOAppend::WholeBlocksEnd(fd, 0, st.st_size, &DbJournalFile::IsBlockEnd);
    if (end < 0) e->Sys("read", path);
    if (end == 0 || end == st.st_size) end = -1;
  }
  close(fd);
  if (end < 0) return -1;
  StrBuf bytes;
  bytes << (static_cast<long long>(st.st_size) - end);
  Error note;
  note.Set(kTornLeftOut) << path << bytes;
  AssertLog.Report(&note);
  return end;
}

// Only skipped journals: every file in sequence was restored.
bool OnlySkipped(const Error& e) {
  return e.GetErrorCount() == 1 && e.CheckId(MsgServer::SkippedJnls);
}

}  // namespace

DbRestore::DbRestore(int c, const char* const* f, const DbRestoreOptions& o)
    : count(c), files(f), options(o) {}

namespace {

// The case and Unicode flags (DbJournalHeaderFlags) of the header a
// journal file opened for reading starts with; 0 when it starts with none
// or cannot be read.
int RecordedFlags(DbJournalFile& f) {
  Error e;
  int op = 0;
  DbJournalHeader h;
  f.BeginGet(&e);
  // Checkpoint (0) and journal (2) headers carry the flags.
  const bool found = f.GetOp(&op, &e) && op == DbJnlNx && f.GetHeader(&h, &e) && (h.type == 0 || h.type == 2);
  f.EndGet(&e);
  return found && !e.Test() ? h.i1 : 0;
}

}  // namespace

bool DbRestore::Begin(Error* e) {
  // Tables a repair left short are restored into a root without them.
  if (RepairMarked(e)) return false;
  if (!options.unchecked && !DbCheckRestoreFiles(count, files, options.gz, e)) return false;
  // One that cannot be read stops the restore before the root is marked;
  // so does one whose case mode is not the first's (the first that records
  // one), which its replay would refuse only after the files before it.
  int firstFile = -1, firstFlags = 0;
  for (int i = 0; i < count; ++i) {
    const StrRef name(files[i]);
    DbJournalFile f(name, options.gz || DbIsGzipFile(name) ? FileGzip : FileText);
    f.Open(OpenRead, e);
    const int flags = !e->Test() ? RecordedFlags(f) : 0;
    Error ce;
    f.Close(&ce);
    if (e->Test()) return false;
    const int recorded = DbJournalHeaderCaseMode(flags);
    if (recorded < 0) continue;
    if (firstFile >= 0) {
      if (recorded != DbJournalHeaderCaseMode(firstFlags)) {
        DbSetCaseMismatch(DbJournalHeaderCaseMode(firstFlags), flags, e);
        e->Set(kRestoreCaseMixed) << files[i] << files[firstFile];
        return false;
      }
      continue;
    }
    firstFile = i;
    firstFlags = flags;
    // A new root whose case mode nothing fixed (no -C) takes the one its
    // first file records; one -C fixed otherwise is refused here, before
    // the root is marked or a table made. A root holding tables has its own.
    struct stat tables;
    if (recorded == StrPtr::caseUse || lstat("db.counters", &tables) == 0) continue;
    if (StrPtr::foldingSet) {
      DbSetCaseMismatch(StrPtr::caseUse, flags, e);
      e->Set(kRestoreCaseMismatch) << files[i];
      return false;
    }
    StrPtr::SetCaseUse(recorded);
  }
  std::string text;
  bool held = false;
  if (mark.Take(&text, &held, e)) {
    const MarkRead m = ParseMark(text);
    if (held) e->Set(kRestoreRunning) << m.command.c_str();
    else if (!e->Test() && !SameFiles(m, count, files)) e->Set(kRestoreOther) << m.command.c_str();
    marked = !held;
  } else if (!e->Test()) {
    marked = mark.Make(MarkText(options.command, count, files), e);
  }
  // What stands in the root now is not the whole restore: said with its cure.
  if (marked && e->Test()) e->Set(kRestoreUnfinished) << options.command;
  return marked && !e->Test();
}

int DbRestore::Run(DbTables* t, DbRestoreSteps* steps, Error* e) {
  int skipped = 0;
  for (int i = 0; i < count && !e->Test(); ++i) {
    StrRef name(files[i]);
    const bool gz = options.gz || DbIsGzipFile(name);
    const long long whole = gz ? -1 : WholeEndOf(files[i], e);
    if (e->Test()) break;
    DbJournalFile all(name, gz ? FileGzip : FileText);
    DbJournalFileLimited part(name, FileText);
    DbJournalFile& f = whole < 0 ? all : part;
    if (options.flags & DbReplayXact) f.SetLineMode(1);
    Say(options.quiet, "Recovering from %s...\n", files[i]);
    f.Open(OpenRead, e);
    if (!e->Test() && whole >= 0) part.SetRange(0, whole, e);
    if (e->Test()) break;
    if (steps) steps->Before(files[i], options.flags, e);
    if (e->Test()) break;
    t->SetRestoredTime(0);
    t->ClearRestoredStart();
    t->Replay(&f, options.flags, options.batchSize, nullptr, e);
    if (!e->Test() && steps) steps->After(files[i], e);
    if (e->IsWarning()) {
      AssertLog.Report(e);
      e->Clear();
      ++skipped;
    }
    Error ce;
    f.Close(&ce);
  }
  if (skipped && !e->Test()) e->Set(MsgServer::SkippedJnls) << skipped;
  if (!e->Test() || OnlySkipped(*e)) {
    // Every table written synced, then the mark goes. An error keeps it.
    Error fe;
    t->Sync(&fe);
    if (!fe.Test()) mark.Remove(&fe);
    if (fe.Test()) {
      e->Clear();
      *e = fe;
    }
  }
  if (e->Test() && !OnlySkipped(*e)) e->Set(kRestoreUnfinished) << options.command;
  return skipped;
}

int DbRestoreFiles(DbTables* t, int count, const char* const* files, const DbRestoreOptions& o,
                   DbRestoreSteps* steps, Error* e) {
  DbRestore restore(count, files, o);
  if (!restore.Begin(e)) return 0;
  return restore.Run(t, steps, e);
}

int DbRestoreFiles(DbTables* t, int count, const char* const* files, int flags, int batchSize,
                   int gz, int quiet, Error* e) {
  DbRestoreOptions o;
  o.flags = flags;
  o.batchSize = batchSize;
  o.gz = gz;
  o.quiet = quiet;
  return DbRestoreFiles(t, count, files, o, nullptr, e);
}

namespace {

// The repair mark's text: the command, then one line "lost TABLE" for
// each table whose rows the repair left out.
bool RepairMarked(Error* e) {
  std::string text;
  bool held = false;
  if (!DbMarkFile::Read(kRepairMark, &text, &held)) return false;
  const size_t nl = text.find('\n');
  const std::string command = text.substr(0, nl);
  std::string tables;
  for (size_t at = nl; at != std::string::npos && at + 1 < text.size();) {
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (!line.compare(0, 5, "lost ")) tables += (tables.empty() ? "" : ", ") + line.substr(5);
    at = end;
  }
  if (tables.empty()) e->Set(kRepairUnfinished) << command.c_str();
  else e->Set(kRepairLost) << command.c_str() << tables.c_str();
  return true;
}

}  // namespace

void DbRepairTables(DbTables* t, const char* table, const StrPtr& command, Error* e) {
  if (RepairMarked(e)) return;
  const std::string begun = std::string(command.Text()) + "\n";
  DbMarkFile mark(kRepairMark);
  if (!mark.Make(begun, e)) return;
  std::vector<std::string> lost;
  t->Repair(table, &lost, e);
  // Problems found and mended are the repair's report; any other error
  // leaves what it did unknown, and the mark with it.
  const bool whole = !e->Test() ||
                     (e->GetErrorCount() == 1 && e->CheckId(MsgDb::ValidationFoundProblems));
  if (!whole) return;
  if (lost.empty()) {
    Error re;
    mark.Remove(&re);
    if (re.Test()) *e = re;
    return;
  }
  std::string text = begun;
  for (const std::string& name : lost) text += "lost " + name + "\n";
  DbMarkFile named(kRepairMark);
  Error me;
  named.Make(text, &me);
  if (me.Test()) AssertLog.Report(&me);
  e->Clear();
  RepairMarked(e);
}

bool DbRestoreUnfinished(Error* e) {
  if (RepairMarked(e)) return true;
  std::string text;
  bool held = false;
  if (!DbMarkFile::Read(kRestoreMark, &text, &held)) return false;
  e->Set(held ? kRestoreRunning : kRestoreUnfinished) << ParseMark(text).command.c_str();
  return true;
}

DbMarkFile::~DbMarkFile() {
  if (fd >= 0) close(fd);
}

bool DbMarkFile::Make(const std::string& text, Error* e) {
  // Made whole beside its name, locked before it is there.
  DbHoldTemps();
  const std::string made = DbTableAsideName(name);
  IoUnlink(made.c_str());
  fd = IoOpen(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    e->Sys("open", made.c_str());
    return false;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  const ssize_t n = IoWrite(fd, text.data(), text.size(), made.c_str());
  if (n != static_cast<ssize_t>(text.size())) {
    if (n >= 0) errno = ENOSPC;
    e->Sys("write", made.c_str());
  } else if (IoSync(fd, true, made.c_str()) != 0) {
    e->Sys("fsync", made.c_str());
  } else if (IoRename(made.c_str(), name) != 0) {
    e->Sys("rename", name);
  } else {
    // A mark whose name may not stand is still a mark.
    SyncFolder(e);
    return true;
  }
  IoUnlink(made.c_str());
  close(fd);
  fd = -1;
  return false;
}

bool DbMarkFile::Take(std::string* text, bool* held, Error* e) {
  fd = IoOpen(name, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    if (errno != ENOENT) e->Sys("open", name);
    return false;
  }
  *held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!ReadAll(fd, text)) e->Sys("read", name);
  if (*held) {
    close(fd);
    fd = -1;
  }
  return true;
}

bool DbMarkFile::Read(const char* name, std::string* text, bool* held) {
  const int fd = IoOpen(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  ReadAll(fd, text);
  // Its maker holds it locked while its work runs.
  *held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return true;
}

void DbMarkFile::Remove(Error* e) {
  SyncFolder(e);
  if (!e->Test() && IoUnlink(name) != 0 && errno != ENOENT) e->Sys("unlink", name);
  Error late;
  // Gone: the work it marked is done, whatever the folder's sync says.
  if (!e->Test() && !SyncFolder(&late)) {
    StrBuf reason;
    DbTables::FmtReason(late, &reason);
    Error w;
    w.Set(kMarkRemovedUnsynced) << name << reason;
    AssertLog.Report(&w);
  }
  if (fd >= 0) close(fd);
  fd = -1;
}

bool DbJournalEndsWithHeader(const StrPtr& journal, int type) {
  const int fd = IoOpen(journal.Text(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  std::string tail;
  bool whole = true;
  if (fstat(fd, &st) == 0) {
    const off_t from = st.st_size > static_cast<off_t>(kTailBytes) ? st.st_size - kTailBytes : 0;
    whole = from == 0;
    tail.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t n = pread(fd, &tail[0], tail.size(), from);
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return !tail.empty() && EndsWithHeader(tail, whole, type);
}

const char kRotationRecord[] = "db.checkpoint";

namespace {

const char* const kRecordKeys[] = {"number",     "keep",   "checkpoint", "gz",
                                   "checkpointName", "digest", "rotated",    "journal"};

}  // namespace

std::string DbRotationRecord::Text() const {
  std::string t;
  t += std::string(kRecordKeys[0]) + " " + std::to_string(number) + "\n";
  t += std::string(kRecordKeys[1]) + " " + std::to_string(keepCounter) + "\n";
  t += std::string(kRecordKeys[2]) + " " + std::to_string(checkpoint) + "\n";
  t += std::string(kRecordKeys[3]) + " " + std::to_string(gzJournal) + "\n";
  t += std::string(kRecordKeys[4]) + " " + checkpointName.Text() + "\n";
  t += std::string(kRecordKeys[5]) + " " + digestName.Text() + "\n";
  t += std::string(kRecordKeys[6]) + " " + rotated.Text() + "\n";
  t += std::string(kRecordKeys[7]) + " " + journal.Text() + "\n";
  return t;
}

bool DbRotationRecord::Parse(const std::string& text) {
  int found = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;  // cut short: never made whole
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
    for (int k = 0; k < 8; ++k) {
      if (key != kRecordKeys[k]) continue;
      found |= 1 << k;
      switch (k) {
        case 0: number = std::atoi(value.c_str()); break;
        case 1: keepCounter = std::atoi(value.c_str()); break;
        case 2: checkpoint = std::atoi(value.c_str()); break;
        case 3: gzJournal = std::atoi(value.c_str()); break;
        case 4: checkpointName.Set(value.c_str()); break;
        case 5: digestName.Set(value.c_str()); break;
        case 6: rotated.Set(value.c_str()); break;
        case 7: journal.Set(value.c_str()); break;
      }
    }
  }
  return found == 0xFF && number > 0;
}
