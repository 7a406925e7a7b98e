#include "server/lbr/lbrrcs.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "server/db/dbcrashpoint.h"
#include "server/lbr/lbrdurable.h"
#include "server/lbr/rcsckin.h"
#include "server/lbr/rcsckout.h"
#include "server/lbr/rcsrev.h"
#include "server/lbr/rcsvfile.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filestrptr.h"
#include "support/filesys.h"
#include "support/msglbr.h"

const StrRef LbrRcs::author("qx");

namespace {

const StrRef kState("Exp");

// Whether the archive holds nothing but revision rev: what a submit that
// ended between writing its archives and recording them leaves. That
// revision is recorded nowhere, so the archive may be made anew.
bool HoldsOnly(const StrPtr& file, const StrPtr& rev, int caseFold) {
  Error e;
  RcsFile old;
  old.Open(file, nullptr, RcsVfileRead, caseFold, &e);
  if (e.Test() || old.vfile.fellBack || !old.vfile.reader) return false;
  const RcsRev* r = old.archive.revs;
  return r && !r->next && r->number == rev && !r->branches.HasRevision() &&
         old.archive.head == rev && !old.archive.symbols.First() && !old.archive.locks.First();
}

// Files a scope holds at once: each keeps its archive open.
const size_t kHeldFiles = 8;
// Pieces a file's kept revisions may hold together (some 40 bytes each),
// each revision counted as kPerRevision more for its own record.
const long long kKeptPieces = 1 << 18;
const long long kPerRevision = 4;

thread_local LbrRcsReads* currentReads = nullptr;

}  // namespace

struct LbrRcsReads::Archive {
  StrBuf file;
  int caseFold = 0;
  int parsed = 0;
  RcsFile rcs;
  std::map<std::string, std::unique_ptr<RcsCkout>> kept;
  long long pieces = 0;

  // Walks from the head to rev keeping each revision passed not kept yet.
  void Walk(const StrPtr& rev) {
    Error e;
    RcsCkout walk(&rcs.archive);
    walk.Start(&rev, &e);
    for (;;) {
      const RcsRev* r = walk.At();
      if (!r || pieces + walk.PieceCount() + kPerRevision > kKeptPieces) return;
      std::unique_ptr<RcsCkout>& k = kept[std::string(r->number.Text(), r->number.Length())];
      if (!k) {
        k.reset(new RcsCkout(&rcs.archive));
        k->CopyFrom(walk);
        pieces += k->PieceCount() + kPerRevision;
      }
      if (!walk.Step(&e)) return;
    }
  }
};

LbrRcsReads::LbrRcsReads() : outer(currentReads) { currentReads = this; }

LbrRcsReads::~LbrRcsReads() { currentReads = outer; }

LbrRcsReads* LbrRcsReads::Current() { return currentReads; }

std::shared_ptr<LbrRcsReads::Archive> LbrRcsReads::Find(const StrPtr& file, int caseFold) {
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i]->caseFold != caseFold || !(held[i]->file == file)) continue;
    std::shared_ptr<Archive> a = held[i];
    held.erase(held.begin() + static_cast<long>(i));
    held.push_back(a);
    return a->parsed ? a : nullptr;
  }
  std::shared_ptr<Archive> a(new Archive);
  a->file.Set(file);
  a->caseFold = caseFold;
  Error e;
  a->rcs.Open(file, nullptr, RcsVfileRead, caseFold, &e);
  a->parsed = !e.Test() && a->rcs.vfile.reader;
  if (held.size() >= kHeldFiles) held.erase(held.begin());
  held.push_back(a);
  return a->parsed ? a : nullptr;
}

LbrRcs::LbrRcs(const StrPtr& f, const StrPtr& rev)
    : content(nullptr),
      inMemory(0),
      direct(nullptr),
      directEnded(0),
      modTime(0),
      ckout(nullptr),
      rcs(nullptr),
      readArchive(nullptr),
      wholeParse(0) {
  file.Set(f);
  lbrRev.Set(rev);
}

LbrRcs::~LbrRcs() {
  CloseRead();
  delete content;
  // A replacement never checked in is removed with it.
  delete direct;
}

bool LbrRcs::OpenDirect(Error* e) {
  std::unique_ptr<RcsFile> f(new RcsFile);
  f->Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable | RcsVfileOnlyNew,
          caseFold, e);
  if (e->Test() || f->vfile.reader) return false;
  if (f->vfile.existed) {
    // An archive of only this revision is replaced at the cost of a new
    // one, not read and rewritten: a resubmit after a crash finds many.
    if (!replaceWhole && !HoldsOnly(file, lbrRev, caseFold)) return false;
    f.reset(new RcsFile);
    f->Open(file, nullptr, RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
    if (e->Test() || !f->vfile.replacement) return false;
    f->vfile.held = LbrDurable::Active();
  }
  // The archive RcsCkin would make of the text, written up to the text.
  RcsArchive& a = f->archive;
  RcsPlace p;
  if (!RcsRevPlace(&a, lbrRev, &p, e) || p.previous || p.equal) return false;
  RcsRev* r = a.Insert(nullptr, lbrRev);
  RcsDateFormat(modTime ? modTime : DateTime::Now(), r->date);
  r->author.Set(author);
  r->state.Set(kState);
  p.link->Set(lbrRev);
  RcsWriter(&a, f->vfile.replacement, e, 1);
  if (e->Test()) return false;
  direct = f.release();
  directEnded = 0;
  return true;
}

void LbrRcs::CloseRead() {
  delete ckout;
  ckout = nullptr;
  delete rcs;
  rcs = nullptr;
  shared.reset();
  readArchive = nullptr;
}

bool LbrRcs::OpenShared(LbrRcsReads* reads) {
  shared = reads->Find(file, caseFold);
  if (!shared) return false;
  std::string rev(lbrRev.Text(), lbrRev.Length());
  auto k = shared->kept.find(rev);
  if (k == shared->kept.end()) {
    shared->Walk(lbrRev);
    k = shared->kept.find(rev);
  }
  readArchive = &shared->rcs.archive;
  ckout = new RcsCkout(readArchive);
  if (k != shared->kept.end()) {
    ckout->CopyFrom(*k->second);
    return true;
  }
  // Past the bound: checked out alone, from the same parse. A failure is
  // left to the read without the scope, which tells it as it always has.
  Error ce;
  ckout->Init(&lbrRev, &ce);
  if (!ce.Test()) return true;
  CloseRead();
  return false;
}

void LbrRcs::Open(int mode, Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("LbrRcs Open: %s %s\n", file.Text(), lbrRev.Text());
  if (mode == LbrWrite) {
    delete content;
    content = nullptr;
    text.Clear();
    inMemory = 0;
    delete direct;
    direct = nullptr;
    Error de;
    if (OpenDirect(&de)) return;
    delete direct;
    direct = nullptr;
    inMemory = 1;
    return;
  }
  CloseRead();
  if (LbrRcsReads* reads = LbrRcsReads::Current())
    if (OpenShared(reads)) return;
  rcs = new RcsFile;
  rcs->Open(file, wholeParse ? nullptr : &lbrRev, RcsVfileRead, caseFold, e);
  if (!e->Test()) {
    readArchive = &rcs->archive;
    ckout = new RcsCkout(&rcs->archive);
    ckout->Init(&lbrRev, e);
  }
  if (e->Test()) CloseRead();
}

void LbrRcs::Spill(Error* e) {
  content = FileSys::Create(FileText);
  content->isTemp = 1;
  content->MakeGlobalTemp();
  content->perms = PermReadWrite;
  content->Open(OpenWrite, e);
  if (!e->Test()) content->Write(text.Text(), text.Length(), e);
  text.Clear();
  inMemory = 0;
}

void LbrRcs::Write(const char* buf, int len, Error* e) {
  if (DbFaultPoint("archive", "write", file.Text(), e)) return;
  if (inMemory && text.Length() + static_cast<long long>(len) > RcsDeltaChunk::memoryLimit) Spill(e);
  if (inMemory)
    text.Append(buf, len);
  else if (content)
    content->Write(buf, len, e);
  if (!direct || directEnded) return;
  FileSys* out = direct->vfile.replacement;
  // Inside an @-string each "@" is doubled.
  const char* end = buf + len;
  while (buf < end && !e->Test()) {
    const char* at = static_cast<const char*>(memchr(buf, '@', static_cast<size_t>(end - buf)));
    const char* upto = at ? at + 1 : end;
    out->Write(buf, static_cast<int>(upto - buf), e);
    if (at && !e->Test()) out->Write("@", 1, e);
    buf = upto;
  }
}

int LbrRcs::Read(char* buf, int len, Error* e) { return ckout ? ckout->Read(buf, len, e) : 0; }

void LbrRcs::Close(Error* e) {
  if (content) content->Close(e);
  if (direct && !directEnded) {
    direct->vfile.replacement->Write("@\n", 2, e);
    directEnded = 1;
  }
  CloseRead();
}

long long LbrRcs::ModTime(Error* e) {
  if (!readArchive) return 0;
  RcsRev* r = RcsRevFind(readArchive, lbrRev, e);
  return r ? RcsDateTime(r->date) : 0;
}

void LbrRcs::Checkin(Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("RcsCkin: %s %s\n", file.Text(), lbrRev.Text());
  if (direct) {
    direct->vfile.Commit(e);
    delete direct;
    direct = nullptr;
    if (e->Test()) e->Set(MsgLbr::RcsCheckinFailed) << file << lbrRev;
    return;
  }
  if (!content && !inMemory) {
    e->Set(MsgLbr::RcsCheckinFailed) << file << lbrRev;
    return;
  }
  RcsFile f;
  f.Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
  {
    // The texts made for the checkin are read while the archive is written.
    RcsCkinResult result;
    std::unique_ptr<FileSys> newText;
    if (inMemory) {
      newText.reset(new FileStrPtr(&text));
      // Messages name the new text by the archive it goes into.
      newText->Set(file);
    } else {
      newText.reset(FileSys::Create(FileBinary));
      newText->Set(*content->Path());
    }
    if (!e->Test())
      RcsCkin(&f.archive, newText.get(), lbrRev, RcsChunk(), author, kState, modTime, &result, e);
    if (!e->Test()) RcsWriter(&f.archive, f.vfile.replacement, e);
  }
  if (!e->Test()) f.vfile.Commit(e);
}

void LbrRcs::Delete(Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("RcsDelete: %s %s\n", file.Text(), lbrRev.Text());
  RcsFile f;
  f.Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
  if (e->Test()) return;
  if (RcsDelete(&f.archive, lbrRev, e))
    f.vfile.flags |= RcsVfileRemove;
  else if (!e->Test())
    RcsWriter(&f.archive, f.vfile.replacement, e);
  if (!e->Test()) f.vfile.Commit(e);
}
