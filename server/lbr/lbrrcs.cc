#include "server/lbr/lbrrcs.h"

#include <cstring>
#include <memory>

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

}  // namespace

LbrRcs::LbrRcs(const StrPtr& f, const StrPtr& rev)
    : content(nullptr),
      inMemory(0),
      direct(nullptr),
      directEnded(0),
      modTime(0),
      ckout(nullptr),
      rcs(nullptr),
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
  rcs = new RcsFile;
  rcs->Open(file, wholeParse ? nullptr : &lbrRev, RcsVfileRead, caseFold, e);
  if (!e->Test()) {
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
  if (!rcs) return 0;
  RcsRev* r = RcsRevFind(&rcs->archive, lbrRev, e);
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
