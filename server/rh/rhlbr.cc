// Archive transfer: opening a revision's archive for a command, streaming
// archives to the client as files or text, the server-side diff, and the
// transfer handles that client content is written into, with their
// callbacks ("lbr-OpenMerge", "lbr-WriteFile", "lbr-ForsakeFile",
// "dm-LbrOpen").

#include "server/rh/rhlbr.h"

#include <string.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbschema.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/diffmerge3.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrfile.h"
#include "server/rh/rh.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/tunable.h"

namespace {

const char kDepotRec[] = "depotRec";

LbrHandle* FindHandle(Rh* rh, const StrPtr& name) {
  Handler* h = rh->handles->Find(&name);
  return h ? dynamic_cast<LbrHandle*>(h->lastChance) : nullptr;
}

// The handle the message names; null with e set when there is none (the
// table's lookup error) or the name holds something else.
LbrHandle* MessageHandle(Rh* rh, Error* e) {
  StrPtr* name = rh->GetVar(QXTag::v_handle, e);
  if (!name) return nullptr;
  LastChance* lc = rh->handles->Get(name, e);
  if (!lc) return nullptr;
  LbrHandle* h = dynamic_cast<LbrHandle*>(lc);
  if (!h) e->Set(MsgServer::IllegalCommand);
  return h;
}

const StrPtr& FileOf(const Lbr* a) {
  static const StrRef unknown("(unknown)");
  if (a && a->file.Length()) return a->file;
  return unknown;
}

// Blocks of text output: each cut after its last newline, or, without one,
// whole or (utf8) before an incomplete UTF-8 character; the rest goes in
// front of the next block. read fills buf with up to len bytes and answers
// how many, 0 at the end, negative on failure.
template <class Read>
void SendText(Rh* rh, const char* trans, int utf8, Read read, Error* e) {
  const int size = Lbr::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  int held = 0;
  for (;;) {
    if (rh->Cancelled(0)) return;
    int n = read(buf.get() + held, size - held, e);
    if (n < 0 || e->Test()) return;
    int have = held + n;
    if (!have) return;
    int cut = have;
    if (n) {
      int nl = have;
      while (nl > 0 && buf[nl - 1] != '\n') --nl;
      if (nl > 0) {
        cut = nl;
      } else if (utf8) {
        // Back over continuation bytes to the start of the last character;
        // keep it when it is not complete.
        int start = have - 1;
        while (start > 0 && (static_cast<unsigned char>(buf[start]) & 0xC0) == 0x80) --start;
        unsigned char lead = static_cast<unsigned char>(buf[start]);
        int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start > 0 && have - start < need) cut = start;
      }
    }
    rh->SetVar(QXTag::v_data, StrRef(buf.get(), cut));
    if (trans) rh->SetVar("trans", trans);
    rh->Invoke(QXTag::c_OutputText);
    held = have - cut;
    memmove(buf.get(), buf.get() + cut, held);
    if (!n && !held) return;
  }
}

// The largest read of stored content in one piece: larger reads cost more
// here than they save.
constexpr int kLargeRead = 64 * 1024;

// A buffer of at least size bytes: the thread's own, kept from file to
// file, unless a send on this thread already holds it.
class ReadBuffer {
 public:
  explicit ReadBuffer(int size) {
    if (busy) {
      own.reset(new char[size]);
      buf = own.get();
      return;
    }
    busy = mine = true;
    if (held < size) {
      kept.reset(new char[size]);
      held = size;
    }
    buf = kept.get();
  }
  ~ReadBuffer() {
    if (mine) busy = false;
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  char* Get() const { return buf; }

 private:
  static thread_local std::unique_ptr<char[]> kept;
  static thread_local int held;
  static thread_local bool busy;
  std::unique_ptr<char[]> own;
  char* buf = nullptr;
  bool mine = false;
};

thread_local std::unique_ptr<char[]> ReadBuffer::kept;
thread_local int ReadBuffer::held = 0;
thread_local bool ReadBuffer::busy = false;

// The archive opened for reading; on a replica the content would first be
// fetched from the master, which this server cannot do yet.
bool OpenForRead(Lbr* a, Error* e) {
  a->Open(LbrRead, e);
  return !e->Test();
}

// The three inputs of a merge as temporary files and the merge over them.
class MergeInputs {
 public:
  MergeInputs(Lbr* base, Lbr* theirs, Lbr* yours, const DiffFlags& flags, Error* e) {
    for (std::unique_ptr<FileSys>* f : {&fb, &ft, &fy}) {
      f->reset(FileSys::Create(FileBinary));
      (*f)->isTemp = 1;
      (*f)->MakeGlobalTemp();
    }
    // Without a base the merge is two-way: its diff flags carry "t".
    if (base) Lbr::CopyToFile(base, fb.get(), e);
    if (!e->Test()) Lbr::CopyToFile(theirs, ft.get(), e);
    if (!e->Test()) Lbr::CopyToFile(yours, fy.get(), e);
    DiffFlags f = flags;
    if (!base) f.grid = 2;
    if (!e->Test()) merge.reset(new DiffMerge3(fb.get(), ft.get(), fy.get(), f, LineLf, e));
  }
  ~MergeInputs() {
    merge.reset();
    for (FileSys* f : {fb.get(), ft.get(), fy.get()}) f->Cleanup();
  }
  DiffMerge3* Merge() { return merge.get(); }

 private:
  std::unique_ptr<FileSys> fb, ft, fy;
  std::unique_ptr<DiffMerge3> merge;
};

// Chunk bits of the merge's output: the text is in the result.
const int kMergeResultBit = 8;
const int kMergeConflictBit = 16;

// Whether the client's file is exactly what this merge gives without a
// conflict: the text an earlier resolve wrote there whose record did not
// stand (a failed commit, a server stopped before it).
bool IsMergeResult(Lbr* base, Lbr* theirs, Lbr* yours, const DiffFlags& flags,
                   const StrPtr& digest) {
  Error e;
  MergeInputs in(base, theirs, yours, flags, &e);
  if (e.Test()) return false;
  MD5 sum;
  const int size = Lbr::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  for (;;) {
    int len = 0;
    const int bits = in.Merge()->Read(buf.get(), size, &len);
    if (!bits) break;
    if (bits & kMergeConflictBit) return false;
    if (bits & kMergeResultBit) sum.Update(buf.get(), len);
  }
  StrBuf got;
  sum.Final(got);
  return got == digest;
}

}  // namespace

LbrHandle::~LbrHandle() {
  delete digest;
  delete archive;
}

// The journal records the removal before the content goes, so a crash in
// between leaves a replayable record, never content vanished unrecorded. A
// record the journal could not take is forgotten with its failure, when it
// was all that was pending: it must reach the journal neither later nor
// inside the next writer's text, and the next writer must not fail for it.
void Rh::RemoveRevArchive(const DmrRev& rev, int kind, int audit, const char* action,
                          const StrPtr& arg, Error* e) {
  std::unique_ptr<Lbr> a(OpenRevArchive(rev, kind, audit, e));
  if (e->Test() || !a) return;
  if (DbJournalFile* journal = dm ? dm->Journal() : nullptr) {
    const bool alone = journal->PendingLength() == 0 && !journal->Failed();
    DbJournalLbr l;
    l.op = DbJnlDl;
    l.file = rev.REafile;
    l.rev = rev.REarev;
    l.type = rev.REatype;
    l.action = action;
    l.arg = arg;
    journal->PutLbr(&l, e);
    if (!e->Test()) journal->Flush(e);
    if (e->Test()) {
      if (alone) journal->Forget();
      return;
    }
  }
  a->Delete(e);
}

Lbr* Rh::OpenRevArchive(const DmrRev& rev, int kind, int audit, Error* e, StrDict* keywords) {
  AuditFileAccess(rev, audit);
  Lbr* a = commandEnv->ArchivePathOf(rev, e);
  if (a) SetArchiveTrigger(a, a->depotFile, rev.REatype, e);
  if (e->Test()) {
    delete a;
    delete keywords;
    return nullptr;
  }
  a = FetchOnDemand(a, rev);
  return RhKeywordArchive(a, rev, kind, dm, this, keywords);
}

Lbr* Rh::OpenPackedRevArchive(const char* var, int kind, int audit, Error* e) {
  DmrRev rev;
  DbSchema* schema = revFormat ? revFormat : RhTableSchema(kDmtTabRev);
  if (!UnpackRecord(this, var, schema, &rev, e)) return nullptr;
  return OpenRevArchive(rev, kind, audit, e);
}

Lbr* Rh::OpenMergeTemp(const char* var, int binary, Error* e) {
  DmrRev rev;
  DbSchema* schema = revFormat ? revFormat : RhTableSchema(kDmtTabRev);
  if (!UnpackRecord(this, var, schema, &rev, e)) return nullptr;
  // Yours comes as the workspace holds it, keywords expanded: folded as
  // base and theirs are, a keyword's value is never an edit.
  Lbr* temp = Lbr::CreateTemp(binary);
  return binary ? temp : RhKeywordArchive(temp, rev, kRhArchiveContracted, dm, this, nullptr);
}

void Rh::ForsakeTransfer(const StrPtr& handle) {
  if (LbrHandle* h = FindHandle(this, handle)) {
    h->SetError();
    delete h;
  }
}

void Rh::OpenTransferArchive(Error* e) {
  StrPtr* handle = GetVar(QXTag::v_handle, e);
  if (!handle) return;
  StrBuf name(*handle);
  // A handle of the name that was never committed is dropped unchecked.
  ForsakeTransfer(name);
  LbrHandle* h = new LbrHandle;
  handles->Install(&name, h, e);
  if (e->Test()) {
    delete h;
    return;
  }
  Error oe;
  h->archive = OpenPackedRevArchive(kDepotRec, 1, kAuditSubmit, &oe);
  if (h->archive) h->archive->Open(LbrWrite, &oe);
  if (oe.Test()) {
    h->SetError();
    ReportError(&oe);
    return;
  }
  if (qxtunable.Get(TUN_LBR_VERIFY_IN)) h->digest = new MD5;
}

void Rh::SendLbrContent(const char* handle, Lbr* archive, const char* open, const char* write,
                        const char* close, Error* e) {
  if (open) {
    if (handle) SetVar(QXTag::v_handle, handle);
    Invoke(open);
  }
  int cancelled = 0;
  if (archive && OpenForRead(archive, e)) {
    const int size = Lbr::BufferSize();
    // Content read as stored comes in large reads, cut into the blocks
    // that reads of the block size would give: a typical file takes one
    // read and the one that finds its end.
    int piece = size;
    if (archive->ReadsAsStored() && kLargeRead > size) piece = kLargeRead / size * size;
    ReadBuffer held(piece);
    char* buf = held.Get();
    while (!(cancelled = Cancelled(0))) {
      int n = archive->Read(buf, piece, e);
      if (n <= 0 || e->Test()) break;
      for (int at = 0; at < n && !cancelled;) {
        int len = n - at < size ? n - at : size;
        SetVar(QXTag::v_data, StrRef(buf + at, len));
        if (handle) SetVar(QXTag::v_handle, handle);
        Invoke(write);
        at += len;
        if (at < n) cancelled = Cancelled(0);
      }
    }
    Error ce;
    archive->Close(e->Test() ? &ce : e);
  }
  if (close) {
    if (!cancelled && !e->Test()) SetVar(QXTag::v_commit, "");
    if (handle) SetVar(QXTag::v_handle, handle);
    Invoke(close);
  }
  if (e->Test()) e->Set(MsgServer::LbrCheckout) << FileOf(archive);
}

void Rh::PrintLbrText(const char* trans, Lbr* archive, int utf8, Error* e) {
  if (OpenForRead(archive, e)) {
    SendText(this, trans, utf8,
             [archive](char* b, int n, Error* re) { return archive->Read(b, n, re); }, e);
    Error ce;
    archive->Close(e->Test() ? &ce : e);
  }
  if (e->Test()) e->Set(MsgServer::LbrCheckout) << FileOf(archive);
}

void Rh::DiffArchives(const char* trans, Lbr* a, Lbr* b, const StrPtr& flagText, Error* e) {
  std::unique_ptr<FileSys> fa(FileSys::Create(FileBinary));
  std::unique_ptr<FileSys> fb(FileSys::Create(FileBinary));
  std::unique_ptr<FileSys> out(FileSys::Create(FileBinary));
  for (FileSys* f : {fa.get(), fb.get(), out.get()}) {
    f->isTemp = 1;
    f->MakeGlobalTemp();
  }
  Lbr::CopyToFile(a, fa.get(), e);
  if (!e->Test()) Lbr::CopyToFile(b, fb.get(), e);
  DiffFlags flags;
  flags.Init(&flagText);
  if (!e->Test()) {
    Diff diff;
    diff.SetInput(fa.get(), fb.get(), flags, e);
    if (!e->Test()) diff.SetOutput(out->Path()->Text(), e);
    if (!e->Test()) {
      diff.DiffWithFlags(flags);
      diff.CloseOutput(e);
    }
  }
  if (!e->Test()) out->Open(OpenRead, e);
  if (!e->Test()) {
    int utf8 = serverState->Unicode();
    SendText(this, trans, utf8, [&out](char* buf, int n, Error* re) { return out->Read(buf, n, re); },
             e);
  }
  for (FileSys* f : {fa.get(), fb.get(), out.get()}) f->Cleanup();
  if (e->Test()) e->Set(MsgServer::LbrDiff) << FileOf(a);
}

void Rh::LbrDigest(Lbr* archive, StrBuf& digest, Error* e) {
  Lbr::Digest(archive, &digest, nullptr, e);
  if (e->Test()) e->Set(MsgServer::LbrDigest) << FileOf(archive);
}

void Rh::LbrFileSize(Lbr* archive, StrBuf& size, Error* e) {
  long long n = Lbr::FileSize(archive, e);
  size.Clear();
  if (e->Test()) e->Set(MsgServer::LbrFileSize) << FileOf(archive);
  else size << n;
}

void Rh::TransferDigest(StrBuf& digest) {
  digest.Clear();
  StrPtr* name = GetVar(QXTag::v_handle);
  LbrHandle* h = name ? FindHandle(this, *name) : nullptr;
  if (!h || h->IsError() || !h->digest) return;
  MD5 copy = *h->digest;
  copy.Final(digest);
}

long long Rh::TransferBytes() {
  StrPtr* name = GetVar(QXTag::v_handle);
  LbrHandle* h = name ? FindHandle(this, *name) : nullptr;
  return h ? h->written : 0;
}

bool Rh::TransferFailed() {
  StrPtr* name = GetVar(QXTag::v_handle);
  LbrHandle* h = name ? FindHandle(this, *name) : nullptr;
  return h && h->IsError();
}

void Rh::CommitTransfer(Error* e) {
  Error le;
  LbrHandle* h = MessageHandle(this, &le);
  if (!h) {
    if (le.Test() && !e->Test()) *e = le;
    return;
  }
  if (e->Test()) {
    h->SetError();
    e->Set(MsgServer::LbrCheckin) << FileOf(h->archive);
  } else if (!h->IsError() && h->archive) {
    h->archive->Close(e);
    if (!e->Test()) h->archive->Checkin(e);
    if (e->Test()) {
      h->SetError();
      e->Set(MsgServer::LbrCheckin) << FileOf(h->archive);
    }
  }
  delete h;
}

void lbrOpenMerge(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"depotRec", "handle"}, e)) return;
  StrPtr* handle = rh->GetVar(QXTag::v_handle, e);
  if (!handle) return;
  StrBuf name(*handle);
  Lbr* temp = rh->OpenMergeTemp(kDepotRec, rh->GetVar("asBinary") != nullptr, e);
  if (!temp) return;
  rh->ForsakeTransfer(name);
  LbrHandle* h = new LbrHandle;
  h->archive = temp;
  rh->handles->Install(&name, h, e);
  if (e->Test()) {
    delete h;
    return;
  }
  Error oe;
  temp->Open(LbrWrite, &oe);
  if (oe.Test()) {
    h->SetError();
    rh->ReportError(&oe);
  }
}

void lbrWriteFile(Rh* rh, Error* e) {
  rh->GetVar(QXTag::v_handle, e);
  StrPtr* data = rh->GetVar(QXTag::v_data, e);
  if (e->Test() || !rh->GetCaller() || rh->NestingCount() <= 0) return;
  LbrHandle* h = MessageHandle(rh, e);
  if (!h || h->IsError() || !h->archive) return;
  Error we;
  h->archive->Write(data->Text(), data->Length(), &we);
  if (we.Test()) {
    // Later blocks are not written: this first failure is the one that
    // says why (a full disk, and which file).
    h->SetError();
    we.Set(MsgServer::LbrCheckin) << FileOf(h->archive);
    Error logged(we);
    rh->LogFailure(&logged);
    rh->ReportError(&we);
    return;
  }
  h->written += data->Length();
  if (h->digest) h->digest->Update(*data);
}

void lbrMergeFile3(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"depotRec", "handle", "path", "type", "type2", "type3", "type4"}, e))
    return;
  StrPtr* handle = rh->GetVar(QXTag::v_handle, e);
  if (!handle) return;
  StrBuf name(*handle);

  // Yours: a depot revision equal to the client's file, or what it uploaded.
  Error me;
  std::unique_ptr<Lbr> yourRev;
  Lbr* yours = nullptr;
  LbrHandle* h = nullptr;
  if (StrPtr::Same(rh->GetVar(QXTag::v_status), "same") && rh->GetVar("yourDepotRec")) {
    rh->ForsakeTransfer(name);
    yourRev.reset(rh->OpenPackedRevArchive("yourDepotRec", 1, kAuditMerge, &me));
    yours = yourRev.get();
  } else {
    h = MessageHandle(rh, e);
    if (!h) return;
    if (h->IsError() || !h->archive) {
      me.Set(MsgServer::LbrMerge);
    } else {
      h->archive->Close(&me);
      yours = h->archive;
    }
  }
  std::unique_ptr<Lbr> baseRev, theirRev;
  if (!me.Test() && rh->GetVar("baseDepotRec"))
    baseRev.reset(rh->OpenPackedRevArchive("baseDepotRec", 1, kAuditMerge, &me));
  if (!me.Test()) theirRev.reset(rh->OpenPackedRevArchive(kDepotRec, 1, kAuditMerge, &me));
  DiffFlags flags;
  flags.Init(rh->GetVar(QXTag::v_diffFlags));
  StrPtr* serverDigest = rh->GetVar("serverDigest");
  StrPtr* digest = rh->GetVar(QXTag::v_digest);
  if (!me.Test() && serverDigest && digest && *serverDigest != *digest) {
    // Not the user's doing when it is this very merge's result: merged
    // again from the revision the file was, it is written back unchanged.
    Error ye;
    if (!yourRev && rh->GetVar("yourDepotRec"))
      yourRev.reset(rh->OpenPackedRevArchive("yourDepotRec", 1, kAuditMerge, &ye));
    if (yourRev && !ye.Test() &&
        IsMergeResult(baseRev.get(), theirRev.get(), yourRev.get(), flags, *digest)) {
      yours = yourRev.get();
    } else {
      me.Set(MsgServer::ResolveTampered) << rh->GetVar(QXTag::v_path);
    }
  }
  auto finish = [&](bool failed) {
    if (h) {
      if (failed) h->SetError();
      delete h;
    }
  };
  if (me.Test()) {
    finish(true);
    rh->ReportError(&me);
    return;
  }

  for (const char* v : {"path", "type", "type2", "type3", "type4", "showAll", "diffFlags", "baseName",
                        "theirName", "yourName"})
    if (StrPtr* val = rh->GetVar(v)) rh->SetVar(v, *val);

  std::unique_ptr<MergeInputs> in(new MergeInputs(baseRev.get(), theirRev.get(), yours, flags, &me));
  DiffMerge3* merge = in->Merge();
  bool cancelled = false;
  if (!me.Test()) {
    rh->SetVar(QXTag::v_handle, name);
    rh->Invoke(QXTag::c_OpenMerge3);
    const int size = Lbr::BufferSize();
    std::unique_ptr<char[]> buf(new char[size]);
    for (;;) {
      if (rh->Cancelled(0)) {
        cancelled = true;
        break;
      }
      int len = 0;
      int bits = merge->Read(buf.get(), size, &len);
      if (!bits) break;
      rh->SetVar(QXTag::v_data, StrRef(buf.get(), len));
      StrBuf b;
      b << bits;
      rh->SetVar(QXTag::v_bits, b);
      rh->SetVar(QXTag::v_handle, name);
      rh->Invoke(QXTag::c_WriteMerge);
    }
  }
  in.reset();
  if (me.Test()) me.Set(MsgServer::LbrMerge);
  finish(me.Test());
  if (me.Test()) {
    rh->ReportError(&me);
    return;
  }
  if (cancelled) return;
  rh->RemoveVar(QXTag::v_digest);
  rh->CopyVars();
  // Duplex, so that the command's next flush also waits for the answer.
  rh->InvokeDuplex(QXTag::c_CloseMerge);
}

void lbrForsakeFile(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"handle"}, e)) return;
  StrPtr* handle = rh->GetVar(QXTag::v_handle, e);
  if (handle) rh->ForsakeTransfer(*handle);
}

void dmLbrOpen(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Transfer", {"depotRec", "workRec", "handle"}, e)) return;
  StrPtr* time = rh->GetVar(QXTag::v_time);
  DmrWorking row;
  if (time && UnpackOptionalRecord(rh, "workRec", RhTableSchema(kDmtTabWorking), &row)) {
    if (!rh->OwnRow(row, e)) return;
    if (time->IsNumeric()) row.WOmodtime = static_cast<int>(time->Atoi64());
    else DmtScanDate(row.WOmodtime, *time, e);
    row.WOsize = -1;
    if (!e->Test()) rh->GetDm()->PutWorkingIfUnaltered(row, e);
    if (e->Test()) return;
  }
  rh->OpenTransferArchive(e);
}
