/*
 * Keeps a copy of the files of a submit passing through the proxy, for its own cache. Each handler
 * first relays its message's variables upward, then does its local part: LbrOpen ties a new
 * archive to the client's handle, WriteFile fills it, and SubmitFile closes it and hands it to the
 * submit's cache, or ForsakeFile drops it. Finish at last checks the held archives in or discards
 * them. A file marked with an error takes no more data and is never held.
 */
#include "server/lbr/proxysubmit.h"

#include <cstring>

#include "net/qxtag.h"
#include "server/dm/dmarchivenames.h"
#include "server/dm/dmtcheck.h"
#include "server/lbr/dmrpc.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrkeyed.h"
#include "server/lbr/pxkeywords.h"
#include "server/rh/forward/rpcforward.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

// DmtCheckName bits of a local archive path named by the depot name.
constexpr int kArchiveNameBits =
    kDmtNameAllowSlash | kDmtNameNoPathChecks | kDmtNameAllowDashAndNumber;
// Type bits that expand keywords; the one of them that expands them all.
constexpr int kTypeKeywords = 0x30;
constexpr int kTypeKeywordsAll = 0x20;
constexpr int kKindMask = 0xF;

bool Traced() { return qxdebug.Level(DT_LBR) > 1; }

// A path that stays under the server root: not absolute, no "..".
bool Confined(const StrPtr& path) {
  const char* p = path.Text();
  if (!path.Length() || *p == '/') return false;
  for (const char* s = p; *s;) {
    const char* end = std::strchr(s, '/');
    size_t n = end ? static_cast<size_t>(end - s) : std::strlen(s);
    if (n == 2 && s[0] == '.' && s[1] == '.') return false;
    if (!end) break;
    s = end + 1;
  }
  return true;
}

// Null when the message has no handle or the handle is not one of these files, as when LbrOpen
// chose not to cache; the other handlers then only relay.
ProxySubmitFile* FindFile(DmRpc* rpc) {
  StrPtr* name = rpc->GetVar(QXTag::v_handle);
  if (!name) return nullptr;
  Error ignored;
  StrBuf n(*name);
  return dynamic_cast<ProxySubmitFile*>(rpc->handles->Get(&n, &ignored));
}

void RelayUp(DmRpc* rpc) {
  if (rpc->forwardTo) RpcForward::CopyVars(rpc, rpc->forwardTo);
}

void LbrOpen(Rpc* r, Error* e) {
  DmRpc* rpc = static_cast<DmRpc*>(r);
  RelayUp(rpc);
  if (!rpc->mode || !rpc->submitCache) return;
  // Only an open whose func2 is among those recorded as issued for this submit may create a local
  // archive.
  if (!rpc->submitCache->WasIssued(rpc->GetVar("func2"))) return;
  StrPtr* depotName = rpc->GetVar("depotName");
  if (!depotName) return;
  StrPtr* handle = rpc->GetVar(QXTag::v_handle, e);
  StrPtr* lbrType = rpc->GetVar("lbrType", e);
  StrPtr* lbrRev = rpc->GetVar("lbrRev", e);
  if (e->Test()) return;
  int type = lbrType->Atoi();
  // Revisions of this kind are kept by a trigger program, so there is no archive file to fill.
  if ((type & kKindMask) == LbrKindScript) return;

  StrBuf path;
  StrPtr* depotRec = rpc->GetVar("depotRec");
  if (depotRec && rpc->depotMap) {
    // Named as the server's own reads name it.
    if (!DmArchivePath(rpc->depotMap, rpc->escapeArchiveNames, *depotRec, path)) return;
  } else {
    path = *depotName;
    DmtCheckName(path, kArchiveNameBits, e);
    if (e->Test()) return;
  }
  if (!Confined(path)) return;
  if (Traced())
    qxdebug.printf("Cache-on-submit %s#%s (%s)\n", path.Text(), lbrRev->Text(), lbrType->Text());

  Lbr* archive = Lbr::Create(type & kKindMask, *depotName, path, *lbrRev, e);
  if (archive) archive->caseFold = 1;
  // The wrapper takes the plain archive's place: later writes, Close and Checkin go through it.
  if (archive && (type & kTypeKeywords))
    archive = new LbrKeyed(
        archive, new PxKeywords(type & kTypeKeywordsAll, nullptr, nullptr, nullptr, nullptr));
  if (e->Test()) {
    delete archive;
    return;
  }
  ProxySubmitFile* file = new ProxySubmitFile(archive);
  StrBuf name(*handle);
  rpc->handles->Install(&name, file, e);
  if (e->Test()) {
    delete file;
    return;
  }
  // Kept out of e: a copy that cannot be opened only marks the file, and the handlers after this
  // one skip their local work.
  Error oe;
  archive->Open(LbrWrite, &oe);
  if (oe.Test()) file->SetError();
}

void WriteFile(Rpc* r, Error* e) {
  DmRpc* rpc = static_cast<DmRpc*>(r);
  RelayUp(rpc);
  ProxySubmitFile* file = FindFile(rpc);
  if (!file || file->IsError()) return;
  StrPtr* data = rpc->GetVar(QXTag::v_data, e);
  if (e->Test()) {
    file->SetError();
    return;
  }
  file->archive->Write(data->Text(), data->Length(), e);
  if (e->Test()) file->SetError();
}

// The archive is closed but not checked in here, since the submit may still be refused. Once held
// it belongs to the cache, so the file's pointer is cleared before the file is deleted; its
// destructor would otherwise delete the archive as well.
void SubmitFile(Rpc* r, Error* e) {
  DmRpc* rpc = static_cast<DmRpc*>(r);
  RelayUp(rpc);
  ProxySubmitFile* file = FindFile(rpc);
  if (!file) return;
  if (!file->IsError()) {
    Lbr* a = file->archive;
    if (Traced()) qxdebug.printf("Cache-on-submit COMPLETE %s#%s\n", a->file.Text(), a->lbrRev.Text());
    a->Close(e);
    if (e->Test() || !rpc->submitCache) {
      file->SetError();
    } else {
      rpc->submitCache->Hold(a);
      file->archive = nullptr;
    }
  }
  delete file;
}

// Deleting the file deletes its archive without a Checkin, so the revision never enters the cache.
void ForsakeFile(Rpc* r, Error*) {
  DmRpc* rpc = static_cast<DmRpc*>(r);
  RelayUp(rpc);
  ProxySubmitFile* file = FindFile(rpc);
  if (!file) return;
  if (Traced() && file->archive)
    qxdebug.printf("Cache-on-submit FORSAKE %s#%s\n", file->archive->file.Text(),
                   file->archive->lbrRev.Text());
  file->SetError();
  delete file;
}

}  // namespace

const RpcDispatch proxySubmitTable[] = {
    {"dm-LbrOpen", LbrOpen},
    {"lbr-WriteFile", WriteFile},
    {"dm-SubmitFile", SubmitFile},
    {"lbr-ForsakeFile", ForsakeFile},
    {nullptr, nullptr},
};

ProxySubmitFile::~ProxySubmitFile() { delete archive; }

ProxySubmitCache::~ProxySubmitCache() {
  for (Lbr* a : held) delete a;
}

bool ProxySubmitCache::WasIssued(const StrPtr* func2) const {
  return func2 && issued.count(std::string(func2->Text(), func2->Length())) > 0;
}

// Archives are checked in only for an accepted submit with no failure noted. The first Checkin
// that fails sets e and the remaining archives are discarded, while those checked in before it
// stay. Each one is deleted either way, and the list is emptied so that the destructor does not
// delete them again.
void ProxySubmitCache::Finish(int accepted, Error* e) {
  for (Lbr* a : held) {
    if (accepted && !failed && !e->Test()) a->Checkin(e);
    delete a;
  }
  held.clear();
}
