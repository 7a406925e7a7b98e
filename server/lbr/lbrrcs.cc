#include "server/lbr/lbrrcs.h"

#include <memory>

#include "server/lbr/rcsckin.h"
#include "server/lbr/rcsckout.h"
#include "server/lbr/rcsvfile.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msglbr.h"

const StrRef LbrRcs::author("qx");

namespace {

const StrRef kState("Exp");

}  // namespace

LbrRcs::LbrRcs(const StrPtr& f, const StrPtr& rev) : content(nullptr), modTime(0), ckout(nullptr), rcs(nullptr) {
  file.Set(f);
  lbrRev.Set(rev);
}

LbrRcs::~LbrRcs() {
  CloseRead();
  delete content;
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
    content = FileSys::Create(FileText);
    content->isTemp = 1;
    content->MakeGlobalTemp();
    content->perms = PermReadWrite;
    content->Open(OpenWrite, e);
    return;
  }
  CloseRead();
  rcs = new RcsFile;
  rcs->Open(file, &lbrRev, RcsVfileRead, caseFold, e);
  if (!e->Test()) {
    ckout = new RcsCkout(&rcs->archive);
    ckout->Init(&lbrRev, e);
  }
  if (e->Test()) CloseRead();
}

void LbrRcs::Write(const char* buf, int len, Error* e) {
  if (content) content->Write(buf, len, e);
}

int LbrRcs::Read(char* buf, int len, Error* e) { return ckout ? ckout->Read(buf, len, e) : 0; }

void LbrRcs::Close(Error* e) {
  if (content) content->Close(e);
  CloseRead();
}

long long LbrRcs::ModTime(Error* e) {
  if (!rcs) return 0;
  RcsRev* r = RcsRevFind(&rcs->archive, lbrRev, e);
  return r ? RcsDateTime(r->date) : 0;
}

void LbrRcs::Checkin(Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("RcsCkin: %s %s\n", file.Text(), lbrRev.Text());
  if (!content) {
    e->Set(MsgLbr::RcsCheckinFailed) << file << lbrRev;
    return;
  }
  RcsFile f;
  f.Open(file, nullptr, RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, caseFold, e);
  {
    // The texts made for the checkin are read while the archive is written.
    RcsCkinResult result;
    std::unique_ptr<FileSys> text(FileSys::Create(FileBinary));
    text->Set(*content->Path());
    if (!e->Test())
      RcsCkin(&f.archive, text.get(), lbrRev, RcsChunk(), author, kState, modTime, &result, e);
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
