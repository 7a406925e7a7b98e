/*
 * Holds a server's settings and builds them up from several sources, each laid over the one
 * before. Configure drives this: environment values and defaults, the stored server row, the
 * configuration rows and the command-line options arrive in that order, mostly through
 * SetConfigurable, which turns a name and a text into a member or passes them on as a tunable. The
 * id file selects the server row that supplies type, services, name and address. Structured logs
 * live in an array that grows as settings mention them, and Configure opens them only after the
 * last setting is in.
 */
#include "server/dm/dmserver.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "net/zcservice.h"
#include "rpc/rpc.h"
#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserverconfig.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtservices.h"
#include "server/dm/serverlog.h"
#include "support/debug.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/mangle.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

const char kServerTag[] = "Vostrell server";
const char kServerIdFile[] = "server.id";
const char kAnyServer[] = "any";
const char kServerLogPrefix[] = "serverlog.";
// 10 times 1048576 bytes, the starting limit of every free-space entry.
constexpr long long kDefaultFreeSpace = 10485760LL;
constexpr int kDefaultTriggerTimeout = 600;
constexpr int kDefaultFetchTimeout = 600;
constexpr int kDefaultFirstCommandTimeout = 60;
// Connections yet to send a command: a client sends its first at once, so
// only a peer that holds connections silent reaches these.
constexpr int kDefaultFirstCommandMaxPerPeer = 32;
constexpr int kDefaultFirstCommandMax = 256;
constexpr int kMaxDebugWords = 50;

// A name's position is its index into freeSpace, so the order here must follow the indexes that
// kFsCount counts.
const char* const kFreeSpaceNames[kFsCount] = {
    "filesys.QXROOT.min", "filesys.QXJOURNAL.min", "filesys.QXLOG.min",
    "filesys.TEMP.min", "filesys.depot.min",
};

int Decimal(const StrPtr& v) { return v.Atoi(); }

// A bound no value lifts: one of none or less is the default.
int Positive(const StrPtr& v, int fallback) {
  // A value of 45 stays 45, while 0 or -5 gives the fallback.
  const int n = Decimal(v);
  return n > 0 ? n : fallback;
}

void StripLineEnd(StrBuf& s) {
  int n = s.Length();
  while (n > 0 && (s.Text()[n - 1] == '\n' || s.Text()[n - 1] == '\r')) --n;
  // The text is copied first, because Set would otherwise read from the very buffer it is writing.
  // The temporary lives until the statement ends.
  if (n != s.Length()) s.Set(StrBuf(s).Text(), n);
}

}  // namespace

// The replication modes start at -1, which SetConfigurable never stores, so an unset mode stays
// distinct from 0, 1 and 2.
DmServer::DmServer()
    : errorLog(new ErrorLog),
      auditLog(new ErrorLog),
      debugConfig(new QXDebugConfig),
      auditOn(0),
      monitor(0),
      security(0),
      mimCheck(1),
      roleChecks(0),
      unicode(0),
      authTriggerKinds(0),
      trackingLevel(0),
      zeroConf(0),
      replicaFlags(0),
      metadataReplication(-1),
      archiveReplication(-1),
      threadingMode(1),
      minClient(0),
      triggerTimeout(kDefaultTriggerTimeout),
      fetchTimeout(kDefaultFetchTimeout),
      firstCommandTimeout(kDefaultFirstCommandTimeout),
      firstCommandMaxPerPeer(kDefaultFirstCommandMaxPerPeer),
      firstCommandMax(kDefaultFirstCommandMax),
      serverLogs(nullptr),
      serverType(0),
      services(0),
      serverLogCount(0) {
  stateFile = "state";
  Error ignored;
  // These are the services of a server without a stored row; LoadServerSpec replaces them when it
  // finds one. A constructor has no caller's Error to fill, so the result of the scan is dropped.
  DmtScanServerServices(services, StrRef("standard"), &ignored);
  for (long long& f : freeSpace) f = kDefaultFreeSpace;
  int values[Mangle::KeyTableSize];
  Mangle::DefaultKeyTable(values);
  char raw[Mangle::KeyTableSize];
  for (int i = 0; i < Mangle::KeyTableSize; ++i) raw[i] = static_cast<char>(values[i]);
  // The length is given explicitly because a key entry may be a zero byte, which would end a C
  // string early.
  serverKey.Set(raw, Mangle::KeyTableSize);
}

DmServer::~DmServer() {
  for (int i = 0; i < serverLogCount; ++i) delete serverLogs[i];
  delete[] serverLogs;
  // Goes before errorLog, which Configure may have handed to it.
  delete debugConfig;
  delete auditLog;
  delete errorLog;
}

// The last character picks the unit: "20M" gives 20 times 1048576, or 20971520. Empty text leaves
// the target as it was.
void DmServer::ParseSize(const StrPtr& text, long long& target) {
  if (!text.Length()) return;
  long long v = text.Atoi64();
  long long factor = 1;
  switch (text.Text()[text.Length() - 1]) {
    case 'K': case 'k': factor = 1024LL; break;
    case 'M': case 'm': factor = 1048576LL; break;
    case 'G': case 'g': factor = 1073741824LL; break;
    case 'T': case 't': factor = 1099511627776LL; break;
    // A percentage is stored as a negative number, so "5%" becomes -5 and readers can tell it from
    // a byte count.
    case '%': factor = -1; break;
    default: break;
  }
  // Wrapping arithmetic: an absurd size must not be undefined behaviour.
  target = static_cast<long long>(static_cast<unsigned long long>(v) *
                                  static_cast<unsigned long long>(factor));
}

// Names are matched exactly, case included. A name that no branch or free-space entry takes is
// stored as a tunable, so an unknown name is not an error here.
void DmServer::SetConfigurable(const StrPtr& name, const StrPtr& value, Error* e) {
  const char* n = name.Text();
  auto is = [n](const char* s) { return !strcmp(n, s); };

  if (is("QXNAME")) {
    // A separate Error keeps whatever e already holds unless this check fails; a refused name
    // leaves serverName unchanged.
    Error check;
    ZCService::Validate(value.Text(), &check);
    if (check.Test()) *e = check;
    else serverName = value;
  } else if (is("security")) {
    security = Decimal(value);
  } else if (is("net.mimcheck")) {
    mimCheck = Decimal(value);
  } else if (is("unicode")) {
    unicode = Decimal(value);
  } else if (is("QXZEROCONF")) {
    zeroConf = Decimal(value);
  } else if (is("QXAUDIT")) {
    auditPath = value;
  } else if (is("QXLOG")) {
    log = value;
  } else if (is("QXDESCRIPTION")) {
    description = value;
  } else if (is("QXJOURNAL")) {
    if (value == "off") journal.Set("");
    else journal = value;
  } else if (is("QXTARGET")) {
    target = value;
    // Only a value with a colon marks the server as having a replica target.
    if (strchr(value.Text(), ':')) replicaFlags |= ReplicaTarget;
    else e->Set(MsgDm::UnknownReplicationTarget) << value;
  } else if (is("lbr.replication")) {
    if (value == "none") {
      archiveReplication = 0;
    } else if (value == "readonly") {
      archiveReplication = 1;
      replicaFlags |= ReplicaArchive;
    } else {
      e->Set(MsgDm::UnknownReplicationMode) << value;
    }
  } else if (is("db.replication")) {
    if (value == "readonly") {
      metadataReplication = 1;
      replicaFlags |= ReplicaMetadata;
    } else if (value == "update") {
      metadataReplication = 2;
      // Update mode carries the metadata flag as well, so a test for a metadata replica holds in
      // both modes.
      replicaFlags |= ReplicaMetadata | ReplicaUpdate;
    } else {
      e->Set(MsgDm::UnknownReplicationMode) << value;
    }
  } else if (is("QXPORT")) {
    port = value;
  } else if (is("serviceUser")) {
    serviceUser = value;
  } else if (is("QXTICKETS")) {
    tickets = value;
  } else if (is("QXROOT")) {
    root = value;
  } else if (is("QXAUTH")) {
    authServer = value;
  } else if (is("QXCHANGE")) {
    changeServer = value;
  } else if (is("QXDEBUG")) {
    StrBuf tmp;
    char* words[kMaxDebugWords];
    int count = StrOps::Words(tmp, value.Text(), words, kMaxDebugWords);
    for (int i = 0; i < count; ++i) qxdebug.SetLevel(words[i]);
  } else if (is("threadingmode")) {
    // An unrecognised word leaves the mode as it was.
    if (value == "daemon") threadingMode = 2;
    else if (value == "multi") threadingMode = 1;
    else if (value == "single") threadingMode = 0;
  } else if (is("minClient")) {
    minClient = Decimal(value);
  } else if (is("minClientMessage")) {
    minClientMessage = value;
  } else if (is("monitor")) {
    monitor = Decimal(value);
    if (monitor < 0) monitor = 0;
  } else if (is("rpl.journalwait.timeout")) {
    journalWaitTimeout = Decimal(value);
  } else if (is("statefile")) {
    stateFile = value;
  } else if (is("journalPrefix")) {
    journalPrefix = value;
  } else if (is("server.locks.dir")) {
    lockDir = value;
  } else if (!strncmp(n, kServerLogPrefix, strlen(kServerLogPrefix))) {
    // The whole name is passed on, since SetServerLogProperty skips the prefix itself.
    SetServerLogProperty(name, value);
  } else if (is("server.rolechecks")) {
    roleChecks = Decimal(value);
  } else if (is("triggers.timeout")) {
    // Every trigger ends some time.
    triggerTimeout = Positive(value, kDefaultTriggerTimeout);
  } else if (is("rpl.fetch.timeout")) {
    // An owner that hangs without dying must not hold its waiters forever.
    fetchTimeout = Positive(value, kDefaultFetchTimeout);
  } else if (is("net.firstcommand.timeout")) {
    // A peer that never speaks must not hold a process.
    firstCommandTimeout = Positive(value, kDefaultFirstCommandTimeout);
  } else if (is("net.firstcommand.maxperpeer")) {
    // A cap of none would refuse every connection.
    firstCommandMaxPerPeer = Positive(value, kDefaultFirstCommandMaxPerPeer);
  } else if (is("net.firstcommand.max")) {
    firstCommandMax = Positive(value, kDefaultFirstCommandMax);
  } else if (is("security.scramblekey")) {
    if (!ScanServerKey(value, serverKey)) e->Set(MsgDm::BadScrambleKey);  // the value is not echoed: it is a key
  } else {
    // The return below keeps a free-space limit from being stored as a tunable too.
    for (int i = 0; i < kFsCount; ++i) {
      if (is(kFreeSpaceNames[i])) {
        ParseSize(value, freeSpace[i]);
        return;
      }
    }
    StrBuf setting;
    setting << name << "=" << value;
    qxtunable.Set(setting);
  }
}

// Each character is one hexadecimal digit and gives one key entry from 0 to 15, so 'b' becomes 11.
// The length must be exactly Mangle::KeyTableSize.
bool DmServer::ScanServerKey(const StrPtr& text, StrBuf& key) {
  if (text.Length() != Mangle::KeyTableSize) return false;
  char raw[Mangle::KeyTableSize];
  for (int i = 0; i < Mangle::KeyTableSize; ++i) {
    char c = text.Text()[i];
    if (c >= '0' && c <= '9') raw[i] = static_cast<char>(c - '0');
    else if (c >= 'a' && c <= 'f') raw[i] = static_cast<char>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') raw[i] = static_cast<char>(c - 'A' + 10);
    else return false;
  }
  // The key is written only after every digit has been read, so a bad text leaves the caller's old
  // key whole.
  key.Set(raw, Mangle::KeyTableSize);
  return true;
}

// Takes "name=value" pairs separated by commas, so a value cannot contain a comma. Pairs are
// applied as they are read: when one is refused the rest are not looked at, but the earlier ones
// stay in force.
void DmServer::ApplySettingList(const StrPtr& list, Error* e) {
  const char* p = list.Text();
  const char* end = list.End();
  while (p < end) {
    const char* comma = static_cast<const char*>(memchr(p, ',', end - p));
    const char* stop = comma ? comma : end;
    // The search stops at the comma, so that a pair without '=' does not borrow the sign of the
    // next one. In "monitor,track=3" the first name is "monitor" with no value, and the second is
    // "track" with "3".
    const char* eq = static_cast<const char*>(memchr(p, '=', stop - p));
    StrBuf name, value;
    name.Set(p, static_cast<int>((eq ? eq : stop) - p));
    if (eq) value.Set(eq + 1, static_cast<int>(stop - eq - 1));
    // Refused as `configure set` refuses it: a server started with a value
    // it cannot read of its configurable would run on another one.
    if (!ServerConfigValueCheck(name, value, e)) return;
    // A name no configurable or tunable has (a typing slip) sets nothing
    // the server reads: said, so that no one relies on it.
    if (name.Length() && !DmContext::IsKnownConfig(name)) {
      // Reported through an Error of its own, so an unknown name is logged without making the
      // start fail.
      Error w;
      w.Set(MsgServer::UnknownStartSetting) << name;
      AssertLog.Report(&w);
    }
    SetConfigurable(name, value, e);
    if (!comma) break;
    p = comma + 1;
  }
}

// Expects a name such as "serverlog.file.3", and the caller must have checked the prefix. Names
// without a second dot are ignored.
void DmServer::SetServerLogProperty(const StrPtr& name, const StrPtr& value) {
  const char* prop = name.Text() + strlen(kServerLogPrefix);
  const char* dot = strchr(prop, '.');
  if (!dot) return;
  StrBuf property;
  property.Set(prop, static_cast<int>(dot - prop));
  // Read as 64 bits so that a huge number meets the range test below instead of wrapping into a
  // valid one when narrowed to int.
  long long n = StrPtr::Atoi64(dot + 1);
  if (n < 1 || n > kMaxServerLogs) return;
  // Mentioning log 3 while only log 1 exists creates logs 2 and 3, so no slot below serverLogCount
  // is ever null. The existing ServerLog objects move over by pointer; only the old pointer array
  // is freed.
  if (n > serverLogCount) {
    ServerLog** grown = new ServerLog*[n];
    for (int i = 0; i < serverLogCount; ++i) grown[i] = serverLogs[i];
    for (int i = serverLogCount; i < n; ++i) grown[i] = new ServerLog;
    delete[] serverLogs;
    serverLogs = grown;
    serverLogCount = static_cast<int>(n);
  }
  // Settings count logs from 1, the array from 0.
  ServerLog* l = serverLogs[n - 1];
  if (property == "file") l->SetFile(value);
  else if (property == "events") l->SetEvents(value);
  else if (property == "format") l->SetFormat(value);
  else if (property == "name") l->SetName(value);
  else if (property == "maxmb") l->SetMaxMb(value.Atoi64());
  else if (property == "retain") l->SetRetain(value.Atoi());
  else qxdebug.printf("Unknown serverlog property %s\n", property.Text());
}

void DmServer::OpenLogs() {
  for (int i = 0; i < serverLogCount; ++i) serverLogs[i]->Open();
}

// Offers the event to each log without testing Enabled, unlike the rotation and lookup below.
void DmServer::LogEvent(DmLoggable& event) {
  for (int i = 0; i < serverLogCount; ++i) serverLogs[i]->Write(event);
}

void DmServer::RotateLogs(const StrPtr* which, Error* e) {
  for (int i = 0; i < serverLogCount; ++i) {
    ServerLog* l = serverLogs[i];
    if (!l->Enabled()) continue;
    // SCompare is nonzero on a difference, so a log is skipped only when neither its name nor its
    // file matches. Without a selector every enabled log is rotated.
    if (which && l->Name().SCompare(*which) && l->File().SCompare(*which)) continue;
    l->Rotate(e);
  }
}

// Without a selector the first enabled log is the answer, which is also what LogSize then
// measures.
ServerLog* DmServer::FindLog(const StrPtr* which) {
  for (int i = 0; i < serverLogCount; ++i) {
    ServerLog* l = serverLogs[i];
    if (!l->Enabled()) continue;
    if (!which || !l->Name().SCompare(*which) || !l->File().SCompare(*which)) return l;
  }
  return nullptr;
}

void DmServer::LogFileName(const StrPtr& which, StrBuf& file) {
  // The file is overwritten even when no log matches, so the caller's old text does not survive.
  ServerLog* l = FindLog(&which);
  file.Set(l ? l->File().Text() : "");
}

long long DmServer::LogSize(const StrPtr* which) {
  ServerLog* l = FindLog(which);
  // Zero is also the answer when no log matches, so it does not prove that a log exists.
  return l ? l->Size() : 0;
}

void DmServer::ReadServerId(Error* e) {
  FileSys* f = FileSys::Create(FileText);
  f->Set(StrRef(kServerIdFile));
  // A missing file is no error: serverId keeps its value, and Configure skips the server row when
  // that is empty.
  if (f->Stat() & StatExists) {
    f->Open(OpenRead, e);
    if (!e->Test()) {
      serverId.Clear();
      serverId.Terminate();
      f->ReadLine(&serverId, e);
      // A failure to close does not spoil an id that was read, so it is kept out of e.
      Error closing;
      f->Close(&closing);
      StripLineEnd(serverId);
    }
  }
  delete f;
}

// Only the file is written; the serverId member keeps its value until ReadServerId runs again.
void DmServer::WriteServerId(const StrPtr& id, Error* e) {
  StrBuf checked;
  DmtSetCheckedName(checked, id, e);
  if (e->Test()) return;
  // Written beside and renamed into place: a failed write leaves no part
  // of an id that a later -xD would refuse to replace.
  std::unique_ptr<FileSys> target(FileSys::Create(FileBinary));
  target->Set(StrRef(kServerIdFile));
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->isTemp = 1;
  f->perms = PermReadWrite;
  StrBuf name(kServerIdFile);
  f->OpenLocalTemp(name.Text(), e);
  if (!e->Test()) f->Write(checked.Text(), checked.Length(), e);
  // Closed even after a failed write, and the error counts, because a write problem may first show
  // at the close. Only a file that closed cleanly is renamed over the target.
  f->Close(e);
  if (!e->Test()) f->Rename(target.get(), e);
  if (e->Test()) {
    // The clean-up has its own Error, so the caller sees the failure that caused it.
    Error ignored;
    f->Unlink(&ignored);
  }
}

// Needs serverId to be read first. Without a matching row it returns with type and services
// unchanged.
void DmServer::LoadServerSpec(DmContext* dm, Error* e) {
  DmrServer row;
  DmtSetCheckedName(row.SVid, serverId, e);
  if (e->Test()) return;
  {
    // The block ends the query before the settings are applied.
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabServer, 1);
    if (!q.LockAll(e)) return;
    if (!t->Get(Rec(&row), e)) return;
  }
  // Type and services are replaced outright, not merged with the values set at construction.
  serverType = row.SVtype;
  services = row.SVservices;
  if (row.SVname.Length()) {
    StripLineEnd(row.SVname);
    // Going through SetConfigurable gives the stored name the same validation as one from any
    // other source.
    SetConfigurable(StrRef("QXNAME"), row.SVname, e);
  }
  if (row.SVaddress.Length()) {
    StripLineEnd(row.SVaddress);
    SetConfigurable(StrRef("QXPORT"), row.SVaddress, e);
  }
}

// The caller owns the array. It is null when the lock fails, but a scan that fails part-way still
// returns the rows read so far with e set, so e must be tested and the array deleted in either
// case.
DbArray* DmServer::ReadConfigRows(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabConfig, 1);
  if (!q.LockAll(e)) return nullptr;
  DbArray* rows = new DbArray(dm->Tables()->Info(kDmtTabConfig)->schema);
  DbCursor c(t);
  DmrConfig row;
  while (c.Scan(Rec(&row), e)) rows->Add(Rec(&row));
  return rows;
}

// Later sources win: with monitor at 1 in a row for any server and 2 in a row for this server's
// name, the result is 2, and -v monitor=3 makes it 3. The arguments global, conn, env and opts may
// each be null.
void DmServer::Configure(DmServer* global, Rpc* conn, DbTableInfo* tables, Enviro* env,
                         Options* opts, Error* e) {
  // Fixed for the root at the start, never read again by a connection.
  if (global && global != this) {
    escapeArchiveNames = global->escapeArchiveNames;
    rootFolding = global->rootFolding;
  }
  DmContext* dm = new DmContext(tables);
  // Makes no table, but writes the one it reads when a write of it was
  // left part-done (a page of it torn): completed from its record of pages
  // in flight before its rows are read.
  dm->Tables()->SetOpenMode(DbTable::OpenExisting);

  debugConfig->Install();
  errorLog->SetTag(kServerTag);
  auditLog->SetTag(kServerTag);

  for (const ServerConfigVar* v = ServerConfigVars; v->name; ++v) {
    // Variables without an environment name are passed over, so their table defaults are not
    // applied here.
    if (!v->env) continue;
    const char* set = env ? env->Get(v->env) : nullptr;
    if (set) SetConfigurable(StrRef(v->name), StrRef(set), e);
    else if (v->def) SetConfigurable(StrRef(v->name), StrRef(v->def), e);
  }

  ReadServerId(e);
  if (!e->Test() && serverId.Length()) LoadServerSpec(dm, e);

  // An error from any earlier step, such as a refused name, keeps the rows from being read and
  // ends the configuration just below.
  DbArray* rows = e->Test() ? nullptr : ReadConfigRows(dm, e);
  if (e->Test()) {
    delete rows;
    delete dm;
    return;
  }
  for (int i = 0; i < rows->Count(); ++i) {
    const DmrConfig* r = reinterpret_cast<const DmrConfig*>(rows->Get(i));
    // Rows for any server go first, so that rows for this server's name can override them.
    if (!r->CFsname.SCompare(StrRef(kAnyServer))) SetConfigurable(r->CFname, r->CFvalue, e);
  }
  // The name option is needed this early because it decides which rows are picked below. It is set
  // again among the options, since a row may itself have changed the name.
  StrPtr* idName = opts ? opts->GetValue('I', 'n', 0) : nullptr;
  if (idName) SetConfigurable(StrRef("QXNAME"), *idName, e);
  if (serverName.Length()) {
    // Checked on a copy, so serverName keeps its text; a bad name sets e, and the options and logs
    // below are then skipped.
    StrBuf checked = serverName;
    DmtCheckName(checked, kDmtNameBlanksToUnderscore, e);
    for (int i = 0; i < rows->Count(); ++i) {
      const DmrConfig* r = reinterpret_cast<const DmrConfig*>(rows->Get(i));
      if (!r->CFsname.SCompare(serverName)) SetConfigurable(r->CFname, r->CFvalue, e);
    }
  }
  delete rows;

  if (!e->Test()) {
    if (opts) {
      Options& o = *opts;
      if (o['d']) threadingMode = 2;
      // Tested after 'd', so this one wins when both are given; in the same way an explicit port
      // overrides the one set by 'i'.
      if (o['f']) threadingMode = 0;
      if (o['0']) zeroConf = 1;
      if (o['i']) port = "rsh";
      if (StrPtr* v = o['p']) port = *v;
      if (StrPtr* v = o['J']) SetConfigurable(StrRef("QXJOURNAL"), *v, e);
      if (StrPtr* v = o['r']) root = *v;
      if (StrPtr* v = o['u']) serviceUser = *v;
      if (StrPtr* v = o['a']) authServer = *v;
      if (StrPtr* v = o['g']) changeServer = *v;
      if (StrPtr* v = o['L']) SetConfigurable(StrRef("QXLOG"), *v, e);
      if (StrPtr* v = o['A']) SetConfigurable(StrRef("QXAUDIT"), *v, e);
      // Goes through SetConfigurable, as the replication options below do, so that the replica
      // flags are set along with the value.
      if (StrPtr* v = o['t']) SetConfigurable(StrRef("QXTARGET"), *v, e);
      if (idName) SetConfigurable(StrRef("QXNAME"), *idName, e);
      if (StrPtr* v = o.GetValue('I', 'd', 0)) description = *v;
      if (StrPtr* v = o['M']) SetConfigurable(StrRef("db.replication"), *v, e);
      if (StrPtr* v = o['D']) SetConfigurable(StrRef("lbr.replication"), *v, e);
      // The option may be repeated. Each text is applied as a list of settings and also handed to
      // qxdebug as debug levels.
      for (int i = 0; StrPtr* v = o.GetValue('v', 0, i); ++i) {
        ApplySettingList(*v, e);
        qxdebug.SetLevel(v->Text());
      }
    }

    // Comes after the options, so that logs described by -v settings are opened too.
    OpenLogs();

    // This server's own tracking level comes first; the global server's is taken only when none
    // was set.
    if (qxtunable.IsSet("track")) trackingLevel = qxtunable.GetLevel("track");
    else if (global) trackingLevel = global->trackingLevel;

    // Holds the length of the path, so any nonzero value means that auditing is on.
    auditOn = auditPath.Length();
    if (auditOn) auditLog->SetLog(auditPath.Text());

    if (log.Length()) {
      errorLog->SetLog(log.Text());
      debugConfig->SetErrorLog(errorLog);
      // With a log file the server level is raised to 1, but a level that was already set, even 0,
      // is kept.
      if (!qxtunable.IsSet("server")) qxtunable.Set("server=1");
    }

    if (conn) {
      if (security) {
        StrBuf v;
        v << security;
        conn->SetProtocolDynamic("security", v);
      } else {
        // Cleared explicitly when security is 0, so the connection does not go on announcing a
        // level set on it earlier.
        conn->ClearProtocolDynamic("security");
      }
    }
    // Taken over from the global server, since nothing in this method works the value out.
    if (global) authTriggerKinds = global->authTriggerKinds;
  }
  delete dm;
}
