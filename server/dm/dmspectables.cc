// The protections, triggers and typemap forms: one list field each, the
// whole table loaded into it and written back from the first changed row.

#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/hostmatch.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/spec.h"

namespace {

enum { kProtections = 501, kTriggers = 551, kTypeMap = 601 };

// DmtCheckName rules: protection names, hosts, and the paths of lines.
constexpr int kProtectNameRules = 45;
constexpr int kProtectHostRules = 37;
constexpr int kPathRules = 100;

constexpr int kSuperBit = 0x40;
constexpr int kExcludeFlag = 1;
constexpr int kGroupLine = 1;

const char kTypeMapName[] = "typemap";
constexpr char kTypeMapDomain = 't';

// The form kinds a form trigger may name.
const char* const kFormTypes[] = {"branch",   "change",  "client", "depot",  "group",
                                  "job",      "label",   "protect", "spec",  "triggers",
                                  "typemap",  "user",    "stream",  "server", nullptr};

// Walks from the first word because a short line ends at its null and the entries after it must
// not be read. For a line of three words, asking for word 4 stops at the null in slot 3 and gives
// an empty string.
const char* Word(char** wv, int i) {
  for (int k = 0; k < i; ++k)
    if (!wv[k]) return "";
  return wv[i] ? wv[i] : "";
}

// A line's path with its "-" or "+" prefix.
void PathWord(StrBuf& out, int flag, const StrPtr& path) {
  // The buffers are used again for each line, so the old text must go first. For flags 4 to 11,
  // adding 45 gives the characters "1" to "8": 4 + 45 is 49, the code of "1".
  out.Clear();
  // Flags beyond the three of form input show as one digit.
  if (flag >= 4 && flag <= 11)
    out.Extend(static_cast<char>(flag + 45));
  else
    out << DmtFmtMapFlag(&flag);
  out << path;
}

// The flag of a path word and the path without its prefix, checked.
void ScanPathWord(const char* text, int& flag, StrBuf& path, Error* e) {
  // The flag scan moves word past the prefix, so the path must be taken after it. The name check
  // then sees the bare path.
  StrRef word(text);
  DmtScanMapFlag(flag, word);
  path = word;
  DmtCheckName(path, kPathRules, e);
}

// wv needs n + 1 slots. The pointers stay good only until the same words are filled again, and the
// constant 1 lets a Get return this call directly.
int Words(char** wv, StrBuf* words, int n) {
  for (int i = 0; i < n; ++i) wv[i] = words[i].Text();
  wv[n] = nullptr;
  return 1;
}

}  // namespace

// Protections.

ProtectSpecData::ProtectSpecData(DmContext* dm)
    : rows(dm->Tables()->Info(kDmtTabProtect)->schema) {}

// Lines are handed out by index, and 0 at the end of the rows closes the list. The word order here
// must match the positions Set reads: permission, user or group, name, host, path.
int ProtectSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  if (sd->code != kProtections || x >= rows.Count()) return 0;
  const DmrProtect& p = *reinterpret_cast<const DmrProtect*>(rows.Get(x));
  char perm = static_cast<char>(p.PRperm);
  words[0] = DmtFmtPerm(&perm);
  // Only the value 1 shows as a group; whatever else is stored shows as a user.
  words[1] = p.PRgroup == kGroupLine ? "group" : "user";
  words[2] = p.PRuser;
  words[3] = p.PRhost;
  PathWord(words[4], p.PRmapflag, p.PRdfile);
  return Words(wv, words, 5);
}

void ProtectSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  if (sd->code != kProtections) return;
  // The second word is checked first, and a line with neither "user" nor "group" returns without
  // adding a row. The later checks run only while e is clear, so the first message stands.
  StrRef indicator(Word(wv, 1));
  DmrProtect p;
  if (indicator == "user") {
    p.PRgroup = 0;
  } else if (indicator == "group") {
    p.PRgroup = kGroupLine;
  } else {
    e->Set(MsgDm::UserOrGroup) << indicator;
    return;
  }
  int perm = 0;
  DmtScanPerm(perm, StrRef(Word(wv, 0)), e);
  p.PRperm = static_cast<unsigned char>(perm);
  p.PRuser = Word(wv, 2);
  if (!e->Test()) DmtCheckName(p.PRuser, kProtectNameRules, e);
  p.PRhost = Word(wv, 3);
  if (!e->Test()) DmtCheckName(p.PRhost, kProtectHostRules, e);
  // A host that reads as no address would leave its line matching nothing:
  // an exclusion that excludes no one.
  if (!e->Test() && !HostMatch::Readable(p.PRhost)) e->Set(MsgDm::ProtectBadHost) << p.PRhost;
  if (!e->Test()) ScanPathWord(Word(wv, 4), p.PRmapflag, p.PRdfile, e);
  // The sequence number is the row count before the add, so lines are numbered from 0 in form
  // order.
  p.PRseq = rows.Count();
  rows.Add(CRec(&p));
}

ProtectMgr::ProtectMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeProtect, e) {}

SpecData* ProtectMgr::NewData(int, int, Error*) { return new ProtectSpecData(dm); }

void ProtectMgr::Load(const StrPtr&, SpecData* data, Error* e) {
  ProtectSpecData& d = *static_cast<ProtectSpecData*>(data);
  dm->GetProtections(d.rows, e);
  if (e->Test() || d.rows.Count()) return;
  // A server without protections: everybody writes, the caller is super.
  static const int kDefaultPerms[] = {0x1F, 0xFF};
  // Row 0 gives "*" the value 0x1F and row 1 gives the caller 0xFF. Only the second has the super
  // bit: 0x1F & 0x40 is 0, 0xFF & 0x40 is 0x40. The rows exist only in the form until it is saved.
  for (int i = 0; i < 2 && !e->Test(); ++i) {
    DmrProtect p;
    p.PRseq = i;
    p.PRperm = static_cast<unsigned char>(kDefaultPerms[i]);
    if (i == 0)
      p.PRuser = "*";
    else if (caller)
      p.PRuser = caller->User().USuser;
    p.PRhost = "*";
    p.PRdfile = DmtAllFilesPath();
    DmtCheckName(p.PRuser, kProtectNameRules, e);
    if (!e->Test()) DmtCheckName(p.PRhost, kProtectHostRules, e);
    if (!e->Test()) d.rows.Add(CRec(&p));
  }
}

// Someone must keep super access: a user line, or a group line of a group
// that has members.
void ProtectMgr::Validate(SpecData* data, Error* e) {
  ProtectSpecData& d = *static_cast<ProtectSpecData*>(data);
  // An empty table passes, since Load answers it with default lines that make the caller super.
  if (!d.rows.Count()) return;
  for (int i = 0; i < d.rows.Count(); ++i) {
    const DmrProtect& p = *reinterpret_cast<const DmrProtect*>(d.rows.Get(i));
    // Lines without the super bit grant no super access and exclusions take it away, so neither
    // counts. The first user line that is left settles the matter.
    if (!(p.PRperm & kSuperBit) || p.PRmapflag == kExcludeFlag) continue;
    if (p.PRgroup != kGroupLine) return;
    DbArray members(dm->Tables()->Info(kDmtTabGroup)->schema);
    // The group is read with an error of its own, so a failed read counts as a group without
    // members and the search goes on to the next line. If "super" is given only to a group with no
    // members, the form is refused.
    Error read;
    dm->GetGroupRows(p.PRuser, members, &read);
    if (!read.Test() && members.Count()) return;
  }
  e->Set(MsgDm::ProtectsNoSuper);
}

int ProtectMgr::Save(SpecData* data, Error* e) {
  ProtectSpecData& d = *static_cast<ProtectSpecData*>(data);
  int changed = dm->PutProtections(d.rows, e);
  if (e->Test()) return 0;
  e->Set(changed ? MsgDm::ProtectSave : MsgDm::ProtectNoChange);
  return changed;
}

// Triggers.

TriggerSpecData::TriggerSpecData(DmContext* dm)
    : rows(dm->Tables()->Info(kDmtTabTrigger)->schema) {}

int TriggerSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  if (sd->code != kTriggers || x >= rows.Count()) return 0;
  const DmrTrigger& t = *reinterpret_cast<const DmrTrigger*>(rows.Get(x));
  words[0] = t.TRname;
  words[1] = DmtFmtTrigger(&t.TRtrigger);
  PathWord(words[2], t.TRmapflag, t.TRdfile);
  words[3] = t.TRaction;
  return Words(wv, words, 4);
}

void TriggerSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  if (sd->code != kTriggers) return;
  DmrTrigger t;
  // Triggers are numbered from 0 in form order, as protections are.
  t.TRseq = rows.Count();
  t.TRname = Word(wv, 0);
  DmtScanTrigger(t.TRtrigger, StrRef(Word(wv, 1)), e);
  if (!e->Test()) ScanPathWord(Word(wv, 2), t.TRmapflag, t.TRdfile, e);
  t.TRaction = Word(wv, 3);
  rows.Add(CRec(&t));
  // The type is worth testing only if it was scanned without error. The row is already in the
  // list, and the checks below report through e alone.
  if (e->Test()) return;

  // What the path names depends on the type.
  switch (t.TRtrigger) {
    // Triggers of these types belong to no depot path, so their path word must be exactly "auth".
    case kTriggerAuthCheck:
    case kTriggerAuthCheckSso:
    case kTriggerAuthSet:
    case kTriggerServiceCheck:
      if (t.TRdfile != "auth") e->Set(MsgDm::InvalidType) << "auth path" << t.TRdfile;
      break;
    case kTriggerFixAdd:
    case kTriggerFixDelete:
      if (t.TRdfile != "fix") e->Set(MsgDm::InvalidType) << "fix path" << t.TRdfile;
      break;
    // Here the path word names a kind of form and must be one of kFormTypes, such as "client" or
    // "label".
    case kTriggerFormIn:
    case kTriggerFormOut:
    case kTriggerFormSave:
    case kTriggerFormDelete:
    case kTriggerFormCommit:
      DmtScanWord(t.TRdfile, kFormTypes, "form type", e);
      break;
    default:
      break;
  }
}

TriggerMgr::TriggerMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeTriggers, e) {}

SpecData* TriggerMgr::NewData(int, int, Error*) { return new TriggerSpecData(dm); }

void TriggerMgr::Load(const StrPtr&, SpecData* data, Error* e) {
  dm->GetTriggers(static_cast<TriggerSpecData*>(data)->rows, e);
}

// Nothing is left to check here, because Set tests each line as it is read.
void TriggerMgr::Validate(SpecData*, Error*) {}

int TriggerMgr::Save(SpecData* data, Error* e) {
  // Must be read before PutTriggers replaces the rows it describes. If the write fails, after
  // takes the value of before and the table is not read again.
  int before = dm->AuthTriggerKinds(e);
  if (e->Test()) return 0;
  int changed = dm->PutTriggers(static_cast<TriggerSpecData*>(data)->rows, e);
  int after = e->Test() ? before : dm->AuthTriggerKinds(e);
  if (e->Test()) return 0;
  // Who must prove themselves, and how, changes with the table: say so,
  // after the saved message (the messages show last set first).
  if (after != before) e->Set(after ? MsgDm::TriggerAuthAdded : MsgDm::TriggerAuthRemoved);
  e->Set(changed ? MsgDm::TriggerSave : MsgDm::TriggerNoChange);
  return changed;
}

// Typemap.

TypeMapSpecData::TypeMapSpecData(DmContext* dm)
    : rows(dm->Tables()->Info(dm->ViewTable())->schema) {
  // Load fills only the view rows, so this domain row, with its fixed name and the current time,
  // is the one Save hands to PutDomain.
  domain.DOname = kTypeMapName;
  domain.DOtype = kTypeMapDomain;
  DmtDateNow(domain.DOupdate);
  domain.DOaccess = domain.DOupdate;
}

int TypeMapSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  if (sd->code != kTypeMap || x >= rows.Count()) return 0;
  const DmrView& v = *reinterpret_cast<const DmrView*>(rows.Get(x));
  // The map is kept in view rows: the client side holds the file type and the depot side holds the
  // path.
  words[0] = v.VIvfile;
  PathWord(words[1], v.VImapflag, v.VIdfile);
  return Words(wv, words, 2);
}

void TypeMapSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  if (sd->code != kTypeMap) return;
  int type = 0;
  // The parsed value is used only to refuse an unknown type; such a line returns before a row is
  // added.
  DmtScanFileType(type, StrRef(Word(wv, 0)), e);
  if (e->Test()) return;
  DmrView v;
  v.VIname = kTypeMapName;
  v.VIseq = rows.Count();
  ScanPathWord(Word(wv, 1), v.VImapflag, v.VIdfile, e);
  // The type is kept as written, not as parsed.
  v.VIvfile = Word(wv, 0);
  if (!e->Test()) DmtCheckName(v.VIvfile, kPathRules, e);
  rows.Add(CRec(&v));
}

DmTypeMapMgr::DmTypeMapMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeTypeMap, e) {}

SpecData* DmTypeMapMgr::NewData(int, int, Error*) { return new TypeMapSpecData(dm); }

void DmTypeMapMgr::Load(const StrPtr&, SpecData* data, Error* e) {
  dm->GetViewRows(StrRef(kTypeMapName), nullptr, static_cast<TypeMapSpecData*>(data)->rows, e);
}

void DmTypeMapMgr::Validate(SpecData*, Error*) {}

void DmTypeMapMgr::WholeSaveTables(std::vector<int>* tables) {
  // These are the two tables Save writes, through PutDomain and PutView.
  tables->push_back(kDmtTabDomain);
  tables->push_back(dm->ViewTable());
}

int DmTypeMapMgr::Save(SpecData* data, Error* e) {
  TypeMapSpecData& d = *static_cast<TypeMapSpecData*>(data);
  StrRef name(kTypeMapName);
  int differs = dm->ViewChanged(name, d.rows, nullptr, e);
  if (e->Test()) return 0;
  // An unchanged map is not written again. The same flag goes on to PutDomain, whose result
  // decides which message is shown.
  if (differs) dm->PutView(name, d.rows, e);
  if (e->Test()) return 0;
  int written = dm->PutDomain(d.domain, differs, e);
  if (e->Test()) return 0;
  char type = kTypeMapDomain;
  e->Set(written ? MsgDm::TypeMapSave : MsgDm::TypeMapNoChange) << DmtFmtDomainTypeTitle(&type);
  return written;
}
