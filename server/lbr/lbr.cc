/*
 * Creates archive objects by storage kind and runs the streaming jobs done on them. Create checks
 * the kind and the names before a maker builds the object. The measuring, digesting and copying
 * functions share one course: open, pass the content through EachBlock, close through
 * CloseQuietly, with e carrying a failure past the remaining steps. They open the archive
 * themselves, so callers pass it closed.
 */
#include "server/lbr/lbr.h"

#include <cstring>
#include <memory>

#include "server/dm/dmrows.h"
#include "server/lbr/lbrdb.h"
#include "server/lbr/lbrfile.h"
#include "server/lbr/lbrscript.h"
#include "server/lbr/lbrrcs.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msglbr.h"
#include "support/pathparts.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

typedef Lbr* (*LbrMaker)(const StrPtr& file, const StrPtr& lbrRev);

// A constructor has no address, so the table below holds one such function per class. It is
// indexed by kind and must stay in LbrKind order.
template <class T>
Lbr* Make(const StrPtr& file, const StrPtr& lbrRev) {
  return new T(file, lbrRev);
}

// By storage kind.
const LbrMaker kMakers[LbrKindCount] = {
    Make<LbrRcs>,            // LbrKindRcs
    Make<LbrBinary>,         // LbrKindBinary
    Make<LbrDb>,             // LbrKindTiny
    Make<LbrCompress>,       // LbrKindCompress
    Make<LbrTempobj>,        // LbrKindTempobj
    Make<LbrPurged>,         // LbrKindPurged
    Make<LbrCompTempobj>,    // LbrKindCompTempobj
    Make<LbrUncompress>,     // LbrKindUncompress
    Make<LbrScript>,         // LbrKindScript
};

// Whether a name relative to the server root could reach outside it: an
// absolute name or a ".." component. Depot maps come from specs that
// users write.
bool LeavesRoot(const StrPtr& name) {
  return (name.Length() > 0 && name.Text()[0] == '/') || HasParentComponent(name);
}

// Feeds the open archive's content to f block by block, through one
// buffer of lbr.bufsize bytes, until the end, an error, or f returns false.
template <class F>
void EachBlock(Lbr* a, Error* e, F f) {
  int size = Lbr::BufferSize();
  std::unique_ptr<char[]> buf(new char[size]);
  int n;
  // e is tested before the read, so a write that failed inside f stops the loop before another
  // block is taken.
  while (!e->Test() && (n = a->Read(buf.get(), size, e)) > 0 && f(buf.get(), n)) {
  }
}

// Closes a that was opened; a close failure is reported only when
// nothing failed before it.
void CloseQuietly(Lbr* a, Error* e) {
  if (!e->Test()) {
    a->Close(e);
    return;
  }
  Error ignored;
  a->Close(&ignored);
}

}  // namespace

Lbr::Lbr() : lbrType(-1), caseFold(0) {}

Lbr::~Lbr() {}

Lbr* Lbr::Create(int kind, const StrPtr& depotFile, const StrPtr& file, const StrPtr& lbrRev,
                 Error* e) {
  // The range test guards the index: kind 9 equals LbrKindCount and is refused before the table is
  // read.
  if (kind < 0 || kind >= LbrKindCount || !kMakers[kind]) {
    e->Set(MsgLbr::UnsupportedType) << kind;
    return nullptr;
  }
  if (LeavesRoot(file) || LeavesRoot(lbrRev)) {
    e->Set(MsgLbr::NotUnderRoot) << (LeavesRoot(file) ? file : lbrRev);
    return nullptr;
  }
  Lbr* a = kMakers[kind](file, lbrRev);
  a->depotFile.Set(depotFile);
  a->lbrType = kind;
  return a;
}

LbrTemp* Lbr::CreateTemp(int binary) { return new LbrTemp(binary); }

int Lbr::BufferSize() {
  int n = qxtunable.Get(TUN_LBR_BUFSIZE);
  // A buffer of 0 bytes would make Read return 0, which EachBlock takes for the end of the
  // content.
  return n < 1 ? 1 : n;
}

long long Lbr::FileSize(Lbr* a, Error* e) {
  a->Open(LbrRead, e);
  if (e->Test()) return 0;
  long long size = 0;
  EachBlock(a, e, [&](const char*, int n) {
    size += n;
    return true;
  });
  CloseQuietly(a, e);
  // An empty revision also gives 0, so callers must test e to tell it from a failure.
  return e->Test() ? 0 : size;
}

void Lbr::Digest(Lbr* a, StrBuf* text, unsigned char* digest, Error* e, long long* size) {
  a->Open(LbrRead, e);
  if (e->Test()) return;
  MD5 md5;
  long long bytes = 0;
  EachBlock(a, e, [&](const char* b, int n) {
    md5.Update(b, n);
    bytes += n;
    return true;
  });
  CloseQuietly(a, e);
  if (e->Test()) return;
  if (size) *size = bytes;
  if (text)
    md5.Final(*text);
  else
    md5.Final(digest);
}

void Lbr::CopyToFile(Lbr* a, FileSys* to, Error* e) {
  to->Open(OpenWrite, e);
  if (e->Test()) return;
  a->Open(LbrRead, e);
  EachBlock(a, e, [&](const char* b, int n) {
    to->Write(b, n, e);
    return true;
  });
  Error ignored;
  to->Close(e->Test() ? &ignored : e);
  CloseQuietly(a, e);
}

void Lbr::CopyArchive(Lbr* dest, Lbr* source, Error* e) {
  source->Open(LbrRead, e);
  if (e->Test()) return;
  dest->Open(LbrWrite, e);
  EachBlock(source, e, [&](const char* b, int n) {
    dest->Write(b, n, e);
    return true;
  });
  // source closes first: if that fails, e keeps dest from being checked in. dest must be closed
  // before its Checkin.
  CloseQuietly(source, e);
  CloseQuietly(dest, e);
  if (!e->Test()) dest->Checkin(e);
}

int Lbr::ReadContent(Lbr* a, char* out, int outLength, int hex, Error* e) {
  a->Open(LbrRead, e);
  if (e->Test()) return 0;
  StrBuf hexText;
  long long total = 0;
  int copied = 0;
  EachBlock(a, e, [&](const char* b, int n) {
    total += n;
    // A block that does not fit is dropped whole, and e stays clear. With hex, outLength 10 and
    // blocks of 4 bytes, the first gives 8 characters, the second would bring it to 16, and the
    // result is 8.
    if ((hex ? 2 * total : total) > outLength) return false;
    if (hex) {
      hexText.Clear();
      StrOps::OtoX(reinterpret_cast<const unsigned char*>(b), n, hexText);
      b = hexText.Text();
      n = hexText.Length();
    }
    std::memcpy(out + copied, b, n);
    copied += n;
    return true;
  });
  CloseQuietly(a, e);
  return copied;
}

void Lbr::Describe(Lbr* a, DmrLbr& row) {
  row.LSfile.Set(a->depotFile);
  row.LSrev.Set(a->lbrRev);
  row.LStype = a->lbrType;
  row.LSstatus = 0;
  std::memset(row.LSdigest, 0, sizeof row.LSdigest);
  // 0 would be the size of an empty revision, so unknown needs a value of its own.
  row.LSsize = -1;
}
