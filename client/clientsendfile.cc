#include "client/clientsendfile.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientprogress.h"
#include "client/clientprogressreport.h"
#include "client/clientstatcache.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/ignore.h"
#include "support/md5.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/msgclient.h"

namespace {

// Server levels: above this one the digest travels with the final call...
const int kDigestLevel = 16;
// ...and above this one the size too.
const int kSizeLevel = 18;
// The server's digest of its copy; not among the shared protocol words.
const char kServerDigest[] = "serverDigest";
// The progress kind of a file transfer, and its units (kilobytes).
#ifndef QX_CLIENT_BROKER
const int kProgressTransfer = 1;
#endif
const int kUnitsKb = 3;

void Report(Client* client, Error* e) {
  if (!e->IsFatal()) client->OutputError(e);
}

void SetNumber(Client* client, const char* var, long long v) {
  StrBuf b;
  b << v;
  client->SetVar(var, b);
}

// One row per kind that CheckType gives; actions by the server's level.
enum Action { Plain = 0, Assume = 1, Substitute = 2, BySize = 3, Refuse = 4 };

struct TypeRow {
  int kind;
  const char* name;
  int level;
  Action below, atOrAbove;
  const char* fallback;
  const char* compressed;
};

const TypeRow kTypes[] = {
    {0x0001, "text", 0, Plain, BySize, "text", "ctext"},
    {0x0101, "xtext", 0, Substitute, BySize, "text", "text+Cx"},
    {0x0002, "binary", 0, Plain, Plain, "binary", nullptr},
    {0x0102, "xbinary", 0, Substitute, Plain, "binary", nullptr},
    {0x0202, "apple", 4, Substitute, Plain, "binary", nullptr},
    {0x0302, "apple+x", 4, Substitute, Plain, "binary", nullptr},
    {0x0402, "ubinary", 3, Substitute, Plain, "binary", nullptr},
    {0x0006, "symlink", 1, Refuse, Plain, nullptr, nullptr},
    {0x0007, "resource", 2, Refuse, Plain, nullptr, nullptr},
    {0x0008, "special", -1, Refuse, Refuse, nullptr, nullptr},
    {0x0005, "directory", -1, Refuse, Refuse, nullptr, nullptr},
    {0x0009, "missing", -1, Assume, Assume, "text", nullptr},
    {0x000A, "unreadable", -1, Assume, Assume, "text", nullptr},
    {0x000B, "empty", -1, Assume, Assume, "text", nullptr},
    {0x000C, "unicode", 5, Substitute, BySize, "text", "unicode+C"},
    {0x010C, "xunicode", 5, Substitute, BySize, "text", "xunicode+C"},
    {0x000E, "utf16", 6, Substitute, BySize, "binary", "utf16+C"},
    {0x010E, "xutf16", 6, Substitute, BySize, "binary", "xutf16+C"},
};

const TypeRow& RowOf(int kind) {
  for (const TypeRow& r : kTypes)
    if (r.kind == kind) return r;
  return kTypes[0];
}

// The local entry and the type disagree on being a link.
bool LinkMismatch(int stat, int type) {
  bool isLink = stat & StatSymlink;
  bool typeLink = (type & 0xF) == FileSymlink;
  return isLink != typeLink;
}

// Compares the file's digest with the server's; errors are dropped.
bool DigestMatches(Client* client, FileSys* f, const StrPtr& digest) {
  f->Translator(client->GetContentToUtf8());
  StrBuf local;
  Error de;
  f->Digest(&local, &de);
  return !de.Test() && local.Same(digest);
}

#ifdef QX_CLIENT_BROKER
// Refused without a client path, or when the path, resolved, lies outside
// every root of it; a path that does not resolve is left to the open.
bool SendPermitted(Client* client, const StrPtr& path) {
  const StrPtr& roots = client->GetClientPath();
  if (!roots.Length()) return false;
  // The file itself may be a link: what is sent is what it leads to.
  char real[PATH_MAX];
  return !realpath(path.Text(), real) || RealUnderPath(StrRef(real), roots);
}
#endif

// The mode a send leaves on the file it read, set on that very file (held:
// opened when it was checked); false when none was set.
bool ChmodRead(Client* client, FileSys* f, const ClientLeaf& held, const StrBuf& perms, Error* e) {
  if (held.fd >= 0) return clientChmodLeaf(client, f, held, FileSys::Perm(perms.Text()), e);
  clientHeldAbsent("chmod", *f->Path(), e);
  return false;
}

// Whether f reads a file by opening its path, as the held file's entry
// under /proc stands for it: not a link's (its text) nor one of two forks.
bool ReadsByOpen(const FileSys* f) { return (f->type & 0xF) != FileSymlink && clientHeldServes(f, false); }

// Opens f to read the very file held: through the held file's entry under
// /proc, or without /proc by its path, the file opened then refused unless
// it is the one held. A failure names the file as the user knows it.
void OpenHeld(FileSys* f, const ClientLeaf& held, int heldErrno, Error* e) {
  const StrBuf own(*f->Path());
  if (held.fd < 0) {
    errno = heldErrno;
    e->Sys(FileIOBinary::openModes[OpenRead].modeName, own);
    return;
  }
  if (!held.at.empty()) f->Set(StrRef(held.at.c_str()));
  f->Open(OpenRead, e);
  f->Set(own);
  if (e->Test()) {
    const int err = errno;
    e->Clear();
    errno = err;
    e->Sys(FileIOBinary::openModes[OpenRead].modeName, own);
    return;
  }
  struct stat now;
  if (held.at.empty() && f->GetFd() >= 0 &&
      (fstat(f->GetFd(), &now) != 0 || now.st_dev != held.st.st_dev || now.st_ino != held.st.st_ino)) {
    Error ignored;
    f->Close(&ignored);
    e->Set(MsgClient::FileSwapped) << own;
  }
}

// The digest of the file held, read as OpenHeld opens it.
void DigestHeld(FileSys* f, const ClientLeaf& held, int heldErrno, StrBuf* digest, Error* e) {
  OpenHeld(f, held, heldErrno, e);
  if (e->Test()) return;
  MD5 md5;
  const int size = FileSys::BufferSize();
  StrFixed buf(static_cast<unsigned long>(size));
  for (;;) {
    const int n = f->Read(buf.Text(), size, e);
    if (n <= 0 || e->Test()) break;
    md5.Update(StrRef(buf.Text(), n));
  }
  f->Close(e);
  md5.Final(*digest);
}

}  // namespace

void clientSendFile(Client* client, Error* e) {
  client->NewHandler();
  client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* perms = client->GetVar(QXTag::v_perms);
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* open = client->GetVar(QXTag::v_open, e);
  StrPtr* write = client->GetVar(QXTag::v_write, e);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* decline = client->GetVar(QXTag::v_decline, e);
  StrPtr* serverDigest = client->GetVar(kServerDigest);
  StrPtr* revertUnchanged = client->GetVar(QXTag::v_revertUnchanged);
  StrPtr* reopen = client->GetVar(QXTag::v_reopen);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  // Invoke builds a new message: keep what the answers need.
  StrBuf openFn(*open), writeFn(*write), confirmFn(*confirm), declineFn(*decline);
  StrBuf handleV(*handle), permsV;
  if (perms) permsV.Set(perms);

#ifdef QX_CLIENT_BROKER
  // A server may name any path: the broker sends only what lies under the
  // connection's client path, links followed to the end.
  if (StrPtr* path = client->GetTransFileNames()->GetVar(QXTag::v_path)) {
    if (!SendPermitted(client, *path)) {
      e->Set(MsgClient::NotUnderPath) << *path << client->GetClientPath();
      client->OutputError(e);
      // Declined, as for a file that cannot be read: without the answer
      // the server takes the transfer for done.
      client->Confirm(&openFn);
      client->Confirm(&declineFn);
      return;
    }
  }
#endif
  // The lstat the path check makes serves for the file's time and its
  // state before the read.
  ClientLeafState leaf;
  FileSys* f = clientReadLocalFile(client, QXTag::v_path, e, &leaf);
  if (!f) {
    if (!e->Test()) {
      client->Confirm(&openFn);
      client->Confirm(&declineFn);
    }
    return;
  }

  // The file read, and whose mode is changed after the read, is the one
  // checked, opened once now and read through that whatever its path leads
  // to by then; one that is no longer the plain file the check found (made
  // a hard link to another, another put in its place) is refused.
  f->Translator(client->GetContentToUtf8());
  const bool byOpen = ReadsByOpen(f);
  ClientLeaf held;
  int heldErrno = 0;
  if ((byOpen || (perms && (!reopen || revertUnchanged))) &&
      !held.Open(f->Path()->Text(), (f->type & 0xF) != FileSymlink))
    heldErrno = errno;
  const bool looked = leaf.taken && leaf.there;
  if (looked && S_ISREG(leaf.st.st_mode) && held.fd >= 0 &&
      (held.st.st_dev != leaf.st.st_dev || held.st.st_ino != leaf.st.st_ino)) {
    e->Set(MsgClient::FileSwapped) << *f->Path();
    delete f;
    client->OutputError(e);
    client->Confirm(&openFn);
    client->Confirm(&declineFn);
    return;
  }

  // For a plain file read as one the lstat is its stat.
  const bool plain = looked && S_ISREG(leaf.st.st_mode) && (f->type & 0xF) != FileSymlink &&
                     !(f->type & FileModApple);
  long long modTime =
      plain ? DateTime::Centralize(static_cast<long long>(leaf.st.st_mtime)) : f->StatModTime();
  const bool digestLevel = client->GetServerLevel() > kDigestLevel;

  if (serverDigest) {
    StrBuf sdig(*serverDigest);
    StrBuf local;
    if (byOpen)
      DigestHeld(f, held, heldErrno, &local, e);
    else
      f->Digest(&local, e);
    if (!e->Test() && local.Same(sdig)) {
      client->SetVar(QXTag::v_status, StrRef("same"));
      client->SetVar(QXTag::v_digest, local);
      client->Confirm(&confirmFn);
      // A failed chmod stays for the error handler to end the command.
      // A file of other names too keeps its mode: theirs as well.
      if (perms && revertUnchanged) ChmodRead(client, f, held, permsV, e);
      delete f;
      return;
    }
  }

  if (!digestLevel && modTime) SetNumber(client, QXTag::v_time, modTime);
  client->Confirm(&openFn);

  MD5 md5;
  long long sent = 0;
  // The state before the first byte is read, for the record of digests.
  struct stat before;
  if (looked) before = leaf.st;
  const bool stated =
      digestLevel && !e->Test() && (looked || lstat(f->Path()->Text(), &before) == 0);
  bool chmodded = false;
  if (!e->Test() && byOpen)
    OpenHeld(f, held, heldErrno, e);
  else if (!e->Test())
    f->Open(OpenRead, e);
  ClientProgress* indicator = nullptr;
  ClientProgressReport* progress = nullptr;
  if (!e->Test()) {
#ifndef QX_CLIENT_BROKER
    if (ClientUser* ui = client->GetUi()) indicator = ui->CreateProgress(kProgressTransfer);
#endif
    // Only a progress report needs the size before the read.
    const long long size = indicator ? f->GetSize() : 0;
    if (indicator) {
      progress = new ClientProgressReport(indicator);
      progress->Description(*f->Path());
      progress->Units(kUnitsKb);
      progress->Total(static_cast<long>(size / 1024));
    }
    const int block = FileSys::BufferSize();
    for (;;) {
      if (client->Dropped()) break;
      client->MakeVar(QXTag::v_data);
      StrBuf* body = client->GetSendBody();
      const int start = body->Length();
      body->Reserve(block);
      int n = f->Read(body->Text() + start, block, e);
      body->SetLength(start + (n > 0 ? n : 0));
      body->Terminate();
      if (n < 0 || e->Test()) {
        if (progress) progress->Position(static_cast<long>(sent / 1024), ProgressReport::ReportFailDone);
        break;
      }
      sent += n;
      if (!n) {
        if (progress) progress->Position(static_cast<long>(size / 1024), ProgressReport::ReportDone);
        break;
      }
      if (progress) progress->Position(static_cast<long>(sent / 1024));
      if (digestLevel) md5.Update(body->Text() + start, n);
      client->SetVar(QXTag::v_handle, handleV);
      client->Invoke(writeFn.Text());
    }
    f->Close(e);
    if (!e->Test() && perms && !reopen) {
      chmodded = ChmodRead(client, f, held, permsV, e);
    }
  }

  if (digestLevel) {
    if (client->GetServerLevel() > kSizeLevel) SetNumber(client, QXTag::v_fileSize, sent);
    StrBuf digest;
    md5.Final(digest);
    // The chmod above changed the change time: the record takes the state
    // after it when the bytes kept their modification time.
    if (stated && !e->Test() && !client->Dropped()) {
      struct stat now;
      // A plain file's state is that of the file read; a link's, its own.
      const bool got = held.fd >= 0 && byOpen && looked && S_ISREG(leaf.st.st_mode) ? fstat(held.fd, &now) == 0
                                                                                     : lstat(f->Path()->Text(), &now) == 0;
      if (got && now.st_size == sent) {
        if (chmodded && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ino == before.st_ino &&
            now.st_dev == before.st_dev)
          before = now;
        client->GetStatCache()->Record(*f->Path(), ClientStatCache::KindOf(client, f), digest,
                                       before, now);
      }
    }
    client->SetVar(QXTag::v_digest, digest);
    if (modTime) SetNumber(client, QXTag::v_time, modTime);
  }
  delete f;
  delete progress;
  delete indicator;
  // Content the read could not take whole (a translation warning included)
  // is declined: a confirm would commit the blocks sent so far.
  client->Confirm(e->Test() ? &declineFn : &confirmFn);
  Report(client, e);
}

void clientCheckFile(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* path = client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* type = client->GetVar(QXTag::v_type);
  StrPtr* type2 = client->GetVar(QXTag::v_type2);
  StrPtr* forceType = client->GetVar(QXTag::v_forceType);
  StrPtr* digest = client->GetVar(QXTag::v_digest);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* fileSize = client->GetVar(QXTag::v_fileSize);
  StrPtr* scanSize = client->GetVar(QXTag::v_scanSize);
  StrPtr* ignore = client->GetVar(QXTag::v_ignore);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  ClientUser* ui = client->GetUi();
  StrBuf answer(type ? type->Text() : "text");
  const long long expected = fileSize ? std::strtoll(fileSize->Text(), nullptr, 10) : 0;
  StrBuf status;

  if (ignore) {
    if (client->GetIgnore()->Reject(*path, client->GetIgnoreFile())) {
      Error msg;
      msg.Set(MsgClient::CheckFileCant) << *path << "ignored";
      ui->Message(&msg);
      client->AddErrors();
      return;
    }
    if (StrPtr::Same(ignore, "client-Ack")) {
      if (confirm->Length()) {
        StrBuf fn(*confirm);
        client->Confirm(&fn);
      }
      return;
    }
  }

  if (!type) {
    int scan = scanSize ? std::atoi(scanSize->Text()) : -1;
    FileSys* f = ui->File(FileBinary);
    if (!f) f = FileSys::Create(FileBinary);
    f->contentCharSet = client->ContentCharset();
    f->Set(*path);
    int kind = f->CheckType(scan);
    if (!clientReadInsideRoot(client, *f->Path(), kind == FileSymlink, e)) {
      delete f;
      Report(client, e);
      return;
    }
    long long size = f->GetSize();
    const TypeRow& row = RowOf(kind);
    Action act = client->GetXfiles() >= row.level ? row.atOrAbove : row.below;
    Error msg;
    switch (act) {
      case Plain:
        answer.Set(forceType ? forceType->Text() : row.name);
        break;
      case Assume:
        answer.Set(forceType ? forceType->Text() : row.fallback);
        if (type2)
          msg.Set(MsgClient::CheckFileAssumeWild) << *path << row.name << answer << *type2;
        else
          msg.Set(MsgClient::CheckFileAssume) << *path << row.name << answer;
        ui->Message(&msg);
        break;
      case Substitute:
        answer.Set(row.fallback);
        msg.Set(MsgClient::CheckFileSubst) << *path << row.fallback << row.name;
        ui->Message(&msg);
        break;
      case BySize:
        if (forceType)
          answer.Set(forceType);
        else if (fileSize && size > expected)
          answer.Set(row.compressed);
        else
          answer.Set(row.name);
        break;
      case Refuse:
        msg.Set(MsgClient::CheckFileCant) << *path << row.name;
        ui->Message(&msg);
        client->AddErrors();
        delete f;
        return;
    }
    delete f;
    status.Set("exists");
  } else {
    // A file the command goes on to change is checked as a change.
    ClientLeafState leaf;
    FileSys* f = client->GetVar(QXTag::v_toChange)
                     ? clientChangeLocalFile(client, QXTag::v_path, e, &leaf)
                     : clientReadLocalFile(client, QXTag::v_path, e, &leaf);
    if (!f || e->Test()) {
      delete f;
      Report(client, e);
      return;
    }
    // The check's lstat said whether the file is there and a link.
    const bool link = leaf.there && S_ISLNK(leaf.st.st_mode);
    int st = !leaf.taken ? f->Stat() : (leaf.there ? StatExists : 0) | (link ? StatSymlink : 0);
    status.Set((st & (StatExists | StatSymlink)) ? "exists" : "missing");
    if ((st & (StatExists | StatSymlink)) && !LinkMismatch(st, f->type) && digest &&
        (!expected || expected == f->GetSize()) && DigestMatches(client, f, *digest))
      status.Set("same");
    delete f;
    // A file that differs may be another's: on a disk that folds names the
    // entry can be a twin's spelling, and this file is then not there.
    StrBuf other;
    if (status == "exists" && digest && clientHeldUnderOtherName(client, *path, -1, other))
      status.Set("missing");
  }

  StrBuf fn(*confirm);
  client->SetVar(QXTag::v_type, answer);
  client->SetVar(QXTag::v_status, status);
  client->Confirm(&fn);
  Report(client, e);
}
