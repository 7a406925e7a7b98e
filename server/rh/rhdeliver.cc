// File delivery to clients: the variables that describe a revision to a
// client of each level, the delivery and deletion of client files, the
// transfer type, what a proxy or replica caches, the variables of its
// on-demand fetch, and the audit record of a content access.

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtfiletype.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrkeyed.h"
#include "server/lbr/pxkeywords.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rh.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "support/datetime.h"
#include "support/errorlog.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// Options of the client workspace.
constexpr unsigned kOptModTime = 0x01;
constexpr unsigned kOptClobber = 0x02;
constexpr unsigned kOptAllWrite = 0x04;
constexpr unsigned kOptRmdir = 0x40;

// Client levels that read a type, the "noclobber" of a deletion, and
// compressed binaries as the archive holds them.
constexpr int kLevelUtf16 = 60;
constexpr int kLevelNoClobberDelete = 6;
constexpr int kLevelTransferType = 56;
// Proxy modes that take content as the client does.
constexpr int kProxyPlainLow = 1;
constexpr int kProxyPlainHigh = 5;
// A utf16 type for a client that knows only unicode keeps these bits.
constexpr int kUtf16KeptBits = 0x720000;
// The archive type's bits of the storage kind and its compression.
constexpr int kArchiveKindBits = 0x3F;
// Archive type bit: the keyword values travel with a fault.
constexpr int kArchiveKeywords = 0x20;

// Audit kinds the audit log names (others are only structured events).
const int kAuditLogged[] = {1, 2, 3, 5, 7, 8, 11, 12, 18, 20, 21};

bool Writable(int type) { return type != kFtUnset && (type & kFtWritable); }

int StorageKind(const DmrRev& rev) { return rev.REatype & kFtStorageMask; }

bool HasDigest(const DmrRev& rev) {
  for (unsigned char b : rev.REdigest)
    if (b) return true;
  return false;
}

}  // namespace

Lbr* RhKeywordArchive(Lbr* archive, const DmrRev& rev, int kind, DmContext* dm, StrDict* vars,
                      StrDict* keywords) {
  int keyed = rev.REtype & kFtKeywordMask;
  if (!keyed || (kind != kRhArchiveContracted && kind != kRhArchiveExpanded)) {
    delete keywords;
    return archive;
  }
  int full = rev.REtype & kFtKeywordAll;
  if (kind == kRhArchiveContracted) {
    delete keywords;
    return new LbrKeyed(archive, new PxKeywords(full, nullptr, nullptr, nullptr, nullptr));
  }
  if (!keywords) {
    StrPtr* author = vars ? vars->GetVar("Author") : nullptr;
    StrPtr* tz = vars ? vars->GetVar("tzoffset") : nullptr;
    keywords = new PxKeywords(full, &rev, dm, author, tz);
  }
  return new LbrKeyed(archive, keywords);
}

unsigned Rh::ClientOptions() const {
  return caller ? static_cast<unsigned>(caller->Client().DOoptions) : 0;
}

const char* Rh::Perms(int type, int force) const {
  return force || (ClientOptions() & kOptAllWrite) || Writable(type) ? "rw" : "ro";
}

void Rh::SetPermsVar(int type, int force) { SetVar("perms", Perms(type, force)); }

void Rh::SetMergePerms(int type, int force) { SetVar("mergePerms", Perms(type, force)); }

void Rh::SetNoClobber(int type, int override) {
  if (override || (ClientOptions() & (kOptClobber | kOptAllWrite)) || Writable(type)) return;
  SetVar("noclobber", "");
}

void Rh::SetTypeVar(int type, int binaryAsText, int deltaBinaryAsText) {
  int t = type;
  if (clientLevel <= kLevelUtf16 && (t & kFtBaseMask) == kFtUtf16)
    t = (t & kUtf16KeptBits) | kFtUnicode;
  unsigned options = ClientOptions();
  SetVar("type", DmtFmtClientFileType(&t, &options, binaryAsText, deltaBinaryAsText));
}

void Rh::SetTimeVar(const DmrRev& rev) {
  if (!(ClientOptions() & kOptModTime) && !(rev.REtype & kFtModTime)) return;
  StrBuf t;
  t << rev.REdate;
  SetVar("time", t);
}

void Rh::SetFileSizeVar(const DmrRev& rev) {
  long long low = qxtunable.Get(TUN_FILESYS_EXTENDLOWMARK);
  int base = rev.REtype & kFtBaseMask;
  if (rev.REsize < 0 || !low || rev.REsize < low || base == kFtUnicode || base == kFtUtf16) return;
  char size[32];
  snprintf(size, sizeof size, "%lld", rev.REsize);
  SetVar("fileSize", size);
}

void Rh::SetDeliveryVars(int override, int force, const StrPtr& path, const DmrRev& rev,
                         int clientType) {
  SetVar("path", path);
  SetPermsVar(rev.REtype, force);
  SetTypeVar(rev.REtype, 0, 0);
  SetTimeVar(rev);
  SetNoClobber(clientType, override);
  SetFileSizeVar(rev);
  // An expanded file differs from the archive's digest.
  if (qxtunable.Get(TUN_LBR_VERIFY_OUT) && HasDigest(rev) && !(rev.REtype & kFtKeywordMask)) {
    StrBuf digest;
    StrOps::OtoX(rev.REdigest, sizeof rev.REdigest, digest);
    SetVar("digest", digest);
  }
}

void Rh::SendFile(int override, int force, const StrPtr& path, const char* handle,
                  const DmrRev& rev, int clientType, int audit, Error* e, StrDict* keywords) {
  Lbr* archive = OpenRevArchive(rev, kRhArchiveExpanded, audit, e, keywords);
  if (!archive) return;
  SetDeliveryVars(override, force, path, rev, clientType);
  // print -o writes where its user says, not into the workspace.
  if (audit != kAuditPrint) {
    SetClientRootVar();
    SetCaseTwinVars(path);
  }
  SendLbrContent(handle, archive, "client-OpenFile", "client-WriteFile", "client-CloseFile", e);
  delete archive;
}

void Rh::SetCaseTwinVars(const StrPtr& path) {
  // Asked in every case mode: a server that folds case folds ASCII alone,
  // and keeps apart names a disk folds together (é composed and not, ß
  // and "SS", the KELVIN SIGN and K).
  if (!caller || !dm) return;
  Error e;
  StrBuf file;
  if (!caller->LocalPathToClient(path, file, &e)) return;
  if (!caseTwins) caseTwins = new RhCaseTwins;
  // The workspace's rows of the have list, in or out of its view now;
  // without them the client's disk alone decides, as before. Each file
  // looks up its own spellings, for a cost that does not grow with the
  // list; as many rows of the list are read in order beside it, so that a
  // command of many files has read the list whole (and stops looking up)
  // before its look-ups cost more than that read.
  StrBuf prefix;
  prefix << "//" << caller->Client().DOname << "/";
  std::vector<std::string> had;
  if (!caseTwins->Loaded()) {
    DbQuery q(dm->Tables());
    DbTable* have = q.GetDb(dm->HaveTable(), 1);
    if (have && q.LockAll(&e)) {
      DbCursor rows(have);
      RhCaseTwins::Cursor<DmrHave> source(rows, &DmrHave::HAcfile, e);
      const auto first = &RhCaseTwins::Cursor<DmrHave>::First;
      const std::string workspace(prefix.Text(), static_cast<size_t>(prefix.Length()));
      RhCaseTwins::RowsOfKey(first, &source, workspace, file, had);
      std::string at = caseTwins->ReadUpTo();
      const bool resume = !at.empty();
      if (!resume) at = workspace;
      std::string next;
      const int budget = source.reads;
      for (int n = 0; n < budget; ++n) {
        if (!first(&source, at, resume || n, &next) || next.compare(0, workspace.size(), workspace)) {
          // Past the workspace's last row; a read the system refused is no end.
          if (!e.Test()) caseTwins->SetLoaded();
          break;
        }
        caseTwins->Add(StrRef(next.c_str(), static_cast<int>(next.size())), true);
        at = next;
      }
      caseTwins->SetReadUpTo(at);
    }
  }
  std::vector<std::string> twins;
  if (caseTwins->Twins(file, had, twins)) SetVar("had", "");
  int n = 0;
  for (const std::string& twin : twins) {
    Error le;
    if (const StrPtr* local = caller->ClientPathToLocal(StrRef(twin.data(), static_cast<int>(twin.size())), &le))
      SetVar("caseTwin", n++, *local);
  }
  // A file written this command is one a later one may meet.
  caseTwins->Add(file, false);
}

void Rh::SetClientRootVar() {
  if (!caller) return;
  const StrPtr& root = caller->Root();
  // A null root names files by their full paths: there is no root to keep to.
  if (root.Length() && root.CCompare(StrRef("null"))) SetVar(QXTag::v_clientRoot, root);
}

void Rh::SendDeleteFile(int override, const StrPtr& path, const char* handle, int type) {
  SetClientRootVar();
  SetVar("path", path);
  SetVar(QXTag::v_handle, handle);
  if (ClientOptions() & kOptRmdir) SetVar("rmdir", "");
  if (clientLevel > kLevelNoClobberDelete) SetNoClobber(type, override);
  if (type != kFtUnset) SetTypeVar(type, 0, 0);
  Invoke("client-DeleteFile");
}

void Rh::TransferType(DmrRev& rev) {
  if (clientLevel <= kLevelTransferType) return;
  if (proxyMode >= kProxyPlainLow && proxyMode <= kProxyPlainHigh) return;
  if ((rev.REtype & kFtBaseMask) != kFtBinary) return;
  if ((rev.REatype & kArchiveKindBits) != LbrKindCompress) return;
  if (!commandEnv || commandEnv->DepotTypeOf(rev.REdfile) == kDmDepotRemote) return;
  // The client takes the compressed bytes as they are and inflates them.
  rev.REtype |= kFtFlag22;
  rev.REatype = (rev.REatype & ~kFtStorageMask) | LbrKindUncompress;
}

int Rh::ProxyCacheable(const DmrRev& rev) const {
  if (proxyMode && (proxyMode != 1 || !(rev.REtype & kFtKeywordMask)))
    return (rev.REsize < 0 || rev.REsize > proxyFileSize) && StorageKind(rev) != LbrKindScript;
  if (replicaLevel) return StorageKind(rev) != LbrKindScript;
  return 0;
}

void Rh::SetFaultFileVars(const DmrRev& rev, Error* e) {
  SetTimeVar(rev);
  if (revFormat) PackRecordVar(this, "revRec", revFormat, &rev);
  if (proxyMode == 1) {
    SetVar("lbrFile", rev.REafile);
    SetVar("lbrRev", rev.REarev);
    SetVar("lbrType", rev.REatype);
    SetVar("revtime", rev.REdate);
  } else if ((rev.REatype & kArchiveKeywords) && dm) {
    DmrChange change;
    if (dm->GetChange(rev.REchange, change, e)) SetVar("Author", change.CHuser);
    if (e->Test()) return;
    SetVar("tzoffset", DateTime(rev.REdate).TzOffset());
  }
  if (commandEnv)
    if (const DmrDepot* depot = commandEnv->FindArchiveDepot(rev)) SetVar("depotName", depot->DPname);
  for (const char* name : {QXTag::v_client, QXTag::v_user})
    if (StrPtr* v = GetVar(name)) SetVar(name, *v);
  SetSignedFunc2("dm-FaultFile", 0, nullptr);
}

void Rh::AuditFileAccess(const DmrRev& rev, int kind, int proxy) {
  RhAuditLoggable ev(this, &rev, kind);
  serverState->LogEvent(ev);

  ErrorLog* audit = serverState->GetAuditLog();
  bool named = false;
  for (int k : kAuditLogged) named = named || k == kind;
  if (!audit || !serverState->AuditOn() || !named) return;

  char date[32];
  DateTime(DateTime::Now()).Fmt(date);
  StrPtr* user = GetVar(QXTag::v_user);
  StrPtr* client = GetVar(QXTag::v_client);
  StrPtr* hostVar = GetVar("host");
  StrBuf line, word;
  line << date << " " << (user ? *user : StrRef("unknown")) << "@"
       << (client ? *client : StrRef("unknown")) << " ";
  if (IsBackground()) line << "background";
  else if (peerAddress.Length()) line << peerAddress;
  else if (hostVar) line << *hostVar;
  else line << "unknown";
  if (const char* dash = strchr(peerAddress.Text(), '-')) line << "/" << (dash + 1);
  RhAuditLoggable::ActionWord(kind, word);
  line << " " << word << (proxy ? "-proxy " : " ") << rev.REdfile;
  if (rev.RErev) line << "#" << rev.RErev;
  else line << "#none";
  line << "\n";
  audit->LogWrite(line);
}
