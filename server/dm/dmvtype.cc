/*
 * Supplies the single instances, display names, format kinds and word exports of the data
 * manager's value types, and finds a type by its name. An export gets a pointer to the raw field
 * in a record, loads a four or eight byte number through I32 or I64, passes it to a formatter and
 * sets the text in the dictionary under the caller's variable name. Control starts at
 * DmvInstallTypes, which hands DmvTypeResolve to the table catalogue. The resolver searches
 * kNamed, makes the instance on demand and accepts it if its storage matches the column's. The
 * instances are the state the functions share, and they hold no value of their own: the field
 * comes in with the call.
 */
#include "server/dm/dmvtype.h"

#include <cstring>

#include "server/db/dbtableinfo.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtservices.h"
#include "server/dm/dmtwords.h"
#include "support/strdict.h"

namespace {

// Fields need not be aligned inside a record.
struct I32 {
  // Copies the bytes into an aligned int, since reading through a cast pointer would be undefined
  // for a field at an odd address.
  explicit I32(const char* v) { std::memcpy(&x, v, sizeof x); }
  // Lets I32(v) stand directly as a formatter's const int* argument. The temporary lives to the
  // end of the full expression, so the pointer holds through the SetVar call around it but must
  // not be kept longer.
  operator const int*() const { return &x; }
  int x;
};

// The same loader for fields of long long size. Reading such a field through I32 would pick up
// only part of its bytes.
struct I64 {
  explicit I64(const char* v) { std::memcpy(&x, v, sizeof x); }
  operator const long long*() const { return &x; }
  long long x;
};

}  // namespace

// The static local is set on the first call, and C++ makes that step safe when threads race to it.
// The object comes from new with no matching delete, so pointers held elsewhere stay valid while
// the process shuts down. The constructors are protected, so the new has to sit inside a member
// such as Instance.
#define QX_DMV_INSTANCE(Name)                           \
  const DmvType##Name* DmvType##Name::Instance() {      \
    static const DmvType##Name* instance = new DmvType##Name; \
    return instance;                                    \
  }

// The storage bases need an instance and nothing more; their behaviour comes whole from the
// DbvType classes beneath them.
QX_DMV_INSTANCE(Text)
QX_DMV_INSTANCE(Key)
QX_DMV_INSTANCE(Int)
QX_DMV_INSTANCE(Int8)
QX_DMV_INSTANCE(Int64)
QX_DMV_INSTANCE(Octet)
QX_DMV_INSTANCE(Octets)
QX_DMV_INSTANCE(RCS)

QX_DMV_INSTANCE(Value)
const char* DmvTypeValue::DmName() const { return "value"; }
// There is no export here, so the text goes out through the one inherited from the storage type.
// The other kinds without an Export2Var of their own work the same way.
const char* DmvTypeValue::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(UserType)
const char* DmvTypeUserType::DmName() const { return "usertype"; }
// Reported as a number: no formatter turns this value into words.
const char* DmvTypeUserType::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(User)
const char* DmvTypeUser::DmName() const { return "user"; }
const char* DmvTypeUser::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(UserWild)
const char* DmvTypeUserWild::DmName() const { return "userwild"; }
// Gives the same answer as the User base, so the display name is what sets the two apart.
const char* DmvTypeUserWild::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(UserLevel)
const char* DmvTypeUserLevel::DmName() const { return "userlevel"; }
const char* DmvTypeUserLevel::FmtKind() const { return "string"; }
// The pattern for kinds stored as an int: load the field, format it, set the text under the given
// name. The format kind is "string" because the reader gets the formatter's words, not the stored
// number.
void DmvTypeUserLevel::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtUserLevel(I32(v)));
}

QX_DMV_INSTANCE(Trigger)
const char* DmvTypeTrigger::DmName() const { return "trigger"; }
const char* DmvTypeTrigger::FmtKind() const { return "string"; }
void DmvTypeTrigger::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtTrigger(I32(v)));
}

QX_DMV_INSTANCE(TraitValue)
const char* DmvTypeTraitValue::DmName() const { return "trait"; }
// The bytes are announced as hex, while the export itself is left to the Octets base. Digest, by
// contrast, does its own conversion.
const char* DmvTypeTraitValue::FmtKind() const { return "hex"; }

QX_DMV_INSTANCE(TraitType)
const char* DmvTypeTraitType::DmName() const { return "traittype"; }
const char* DmvTypeTraitType::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(TraitLot)
const char* DmvTypeTraitLot::DmName() const { return "traitlot"; }
const char* DmvTypeTraitLot::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(TraitKey)
const char* DmvTypeTraitKey::DmName() const { return "traitkey"; }
const char* DmvTypeTraitKey::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(GroupLimit)
const char* DmvTypeGroupLimit::DmName() const { return "grouplimit"; }
const char* DmvTypeGroupLimit::FmtKind() const { return "string"; }
// Timeout and MaxResult derive from this type and export through this method too, so a change here
// shows in the values of all three.
void DmvTypeGroupLimit::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtGroupLimit(I32(v)));
}

// Defines a display name alone; the "string" kind and the export come from GroupLimit.
QX_DMV_INSTANCE(Timeout)
const char* DmvTypeTimeout::DmName() const { return "timeout"; }

QX_DMV_INSTANCE(TamperCheck)
const char* DmvTypeTamperCheck::DmName() const { return "tampercheck"; }
const char* DmvTypeTamperCheck::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(Strength)
const char* DmvTypeStrength::DmName() const { return "strength"; }
const char* DmvTypeStrength::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(StreamPathType)
const char* DmvTypeStreamPathType::DmName() const { return "streampathtype"; }
const char* DmvTypeStreamPathType::FmtKind() const { return "string"; }
void DmvTypeStreamPathType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtStreamPathType(I32(v)));
}

QX_DMV_INSTANCE(StreamType)
const char* DmvTypeStreamType::DmName() const { return "streamtype"; }
const char* DmvTypeStreamType::FmtKind() const { return "string"; }
void DmvTypeStreamType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtStreamType(I32(v)));
}

QX_DMV_INSTANCE(Status)
const char* DmvTypeStatus::DmName() const { return "status"; }
const char* DmvTypeStatus::FmtKind() const { return "string"; }
void DmvTypeStatus::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtStatus(v));
}

QX_DMV_INSTANCE(ServerType)
const char* DmvTypeServerType::DmName() const { return "servertype"; }
const char* DmvTypeServerType::FmtKind() const { return "string"; }
void DmvTypeServerType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtServerType(I32(v)));
}

QX_DMV_INSTANCE(ServerServices)
const char* DmvTypeServerServices::DmName() const { return "serverservices"; }
const char* DmvTypeServerServices::FmtKind() const { return "string"; }
// The one export here that needs I64, because its base is Int64. With I32 the part of the value
// outside the first int would be lost.
void DmvTypeServerServices::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtServerServices(I64(v)));
}

// The display name keeps capitals, as do domainCIDR and changeType, so a comparison that respects
// case must spell them exactly so.
QX_DMV_INSTANCE(ServerID)
const char* DmvTypeServerID::DmName() const { return "serverID"; }
const char* DmvTypeServerID::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(RunState)
const char* DmvTypeRunState::DmName() const { return "runstate"; }
const char* DmvTypeRunState::FmtKind() const { return "string"; }
void DmvTypeRunState::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtRunState(I32(v)));
}

QX_DMV_INSTANCE(Reviewer)
const char* DmvTypeReviewer::DmName() const { return "reviewer"; }
const char* DmvTypeReviewer::FmtKind() const { return "string"; }
// The formatter is DmtFmtReviewType, and it takes the byte field by pointer as Status does.
void DmvTypeReviewer::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtReviewType(v));
}

QX_DMV_INSTANCE(Rev)
const char* DmvTypeRev::DmName() const { return "rev"; }
const char* DmvTypeRev::FmtKind() const { return "string"; }
void DmvTypeRev::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtRev(I32(v)));
}

// Inherits the format kind and export of Rev, so its values are worded exactly as revisions are;
// the display name is what differs.
QX_DMV_INSTANCE(RevNone)
const char* DmvTypeRevNone::DmName() const { return "revnone"; }

QX_DMV_INSTANCE(ResolveState)
const char* DmvTypeResolveState::DmName() const { return "resolvestate"; }
// An int shown as its number. Resolved, Locked, Strength and TamperCheck are handled alike.
const char* DmvTypeResolveState::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(Resolved)
const char* DmvTypeResolved::DmName() const { return "resolved"; }
const char* DmvTypeResolved::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(Perm)
const char* DmvTypePerm::DmName() const { return "perm"; }
const char* DmvTypePerm::FmtKind() const { return "string"; }
void DmvTypePerm::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtPerm(v));
}

QX_DMV_INSTANCE(Password)
const char* DmvTypePassword::DmName() const { return "password"; }
const char* DmvTypePassword::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(Partition)
const char* DmvTypePartition::DmName() const { return "partition"; }
const char* DmvTypePartition::FmtKind() const { return "string"; }
void DmvTypePartition::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtPartition(I32(v)));
}

// Like Timeout, a new display name over GroupLimit, whose wording of the limit it shares.
QX_DMV_INSTANCE(MaxResult)
const char* DmvTypeMaxResult::DmName() const { return "maxresult"; }

QX_DMV_INSTANCE(MapFlag)
const char* DmvTypeMapFlag::DmName() const { return "mapflag"; }
const char* DmvTypeMapFlag::FmtKind() const { return "string"; }
void DmvTypeMapFlag::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtMapFlag(I32(v)));
}

QX_DMV_INSTANCE(File)
const char* DmvTypeFile::DmName() const { return "file"; }
const char* DmvTypeFile::FmtKind() const { return "string"; }

// Derives from File, so it has key storage and matches a column under the same storage test as
// File does.
QX_DMV_INSTANCE(Mapping)
const char* DmvTypeMapping::DmName() const { return "mapping"; }
const char* DmvTypeMapping::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(Locked)
const char* DmvTypeLocked::DmName() const { return "locked"; }
const char* DmvTypeLocked::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(JobStat)
const char* DmvTypeJobStat::DmName() const { return "jobstat"; }
const char* DmvTypeJobStat::FmtKind() const { return "string"; }
void DmvTypeJobStat::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtJobStatus(v));
}

QX_DMV_INSTANCE(Job)
const char* DmvTypeJob::DmName() const { return "job"; }
const char* DmvTypeJob::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(IntegHow)
const char* DmvTypeIntegHow::DmName() const { return "integhow"; }
const char* DmvTypeIntegHow::FmtKind() const { return "string"; }
void DmvTypeIntegHow::Export2Var(const char* v, StrDict* d, const char* name) const {
  // The second argument is fixed here, so callers of the export cannot vary the wording. FileType
  // and Action also pass a constant of their own.
  d->SetVar(name, DmtFmtIntegHow(v, 1));
}

QX_DMV_INSTANCE(FixStatus)
const char* DmvTypeFixStatus::DmName() const { return "fixstatus"; }
const char* DmvTypeFixStatus::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(FileType)
const char* DmvTypeFileType::DmName() const { return "filetype"; }
const char* DmvTypeFileType::FmtKind() const { return "string"; }
void DmvTypeFileType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtFileType(I32(v), 0));
}

// Stored as Int64 but needs no I64 here, since the number is exported by the inherited method.
QX_DMV_INSTANCE(FileSize)
const char* DmvTypeFileSize::DmName() const { return "filesize"; }
const char* DmvTypeFileSize::FmtKind() const { return "integer"; }

// Shares the Octets base with TraitValue but reports "string" where that one reports "hex", so the
// format kind cannot be derived from the storage.
QX_DMV_INSTANCE(ErrorValue)
const char* DmvTypeErrorValue::DmName() const { return "errorvalue"; }
const char* DmvTypeErrorValue::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(DomainOpts)
const char* DmvTypeDomainOpts::DmName() const { return "domainopts"; }
const char* DmvTypeDomainOpts::FmtKind() const { return "integer"; }

QX_DMV_INSTANCE(Domain)
const char* DmvTypeDomain::DmName() const { return "domain"; }
const char* DmvTypeDomain::FmtKind() const { return "string"; }

// This type and DomainCIDR add a name to Domain and repeat its "string" kind; key storage and
// export are inherited.
QX_DMV_INSTANCE(DomainWild)
const char* DmvTypeDomainWild::DmName() const { return "domainwild"; }
const char* DmvTypeDomainWild::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(DomainCIDR)
const char* DmvTypeDomainCIDR::DmName() const { return "domainCIDR"; }
const char* DmvTypeDomainCIDR::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(DomainType)
const char* DmvTypeDomainType::DmName() const { return "domaintype"; }
const char* DmvTypeDomainType::FmtKind() const { return "string"; }
void DmvTypeDomainType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtDomainType(v));
}

QX_DMV_INSTANCE(Digest)
const char* DmvTypeDigest::DmName() const { return "digest"; }
const char* DmvTypeDigest::FmtKind() const { return "hex"; }
void DmvTypeDigest::Export2Var(const char* v, StrDict* d, const char* name) const {
  // This formatter fills a buffer given by the caller instead of returning its text. No length is
  // passed with v, so the field must have the full size that DmtFmtDigest reads.
  StrBuf hex;
  DmtFmtDigest(reinterpret_cast<const unsigned char*>(v), hex);
  d->SetVar(name, hex);
}

// Differs from plain text in name and format kind; nothing in this type shortens the value.
QX_DMV_INSTANCE(DescShort)
const char* DmvTypeDescShort::DmName() const { return "descshort"; }
const char* DmvTypeDescShort::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(DepotType)
const char* DmvTypeDepotType::DmName() const { return "depottype"; }
const char* DmvTypeDepotType::FmtKind() const { return "string"; }
void DmvTypeDepotType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtDepotType(I32(v)));
}

QX_DMV_INSTANCE(Date)
const char* DmvTypeDate::DmName() const { return "date"; }
const char* DmvTypeDate::FmtKind() const { return "string"; }
// The stored int is turned into date text, hence "string" as the kind. Code that needs the number
// has to read the field itself, not the exported variable.
void DmvTypeDate::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtDate(I32(v)));
}

QX_DMV_INSTANCE(Counter)
const char* DmvTypeCounter::DmName() const { return "counter"; }
const char* DmvTypeCounter::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(ChangeType)
const char* DmvTypeChangeType::DmName() const { return "changeType"; }
const char* DmvTypeChangeType::FmtKind() const { return "string"; }
void DmvTypeChangeType::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtChangeType(I32(v)));
}

QX_DMV_INSTANCE(Change)
const char* DmvTypeChange::DmName() const { return "change"; }
const char* DmvTypeChange::FmtKind() const { return "string"; }
// Goes through a formatter although the field is an int, so the variable holds the formatter's
// text and the kind is "string".
void DmvTypeChange::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtChange(I32(v)));
}

QX_DMV_INSTANCE(LbrRev)
const char* DmvTypeLbrRev::DmName() const { return "lbrrev"; }
const char* DmvTypeLbrRev::FmtKind() const { return "string"; }

QX_DMV_INSTANCE(Action)
const char* DmvTypeAction::DmName() const { return "action"; }
const char* DmvTypeAction::FmtKind() const { return "string"; }
void DmvTypeAction::Export2Var(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, DmtFmtAction(v, 9));
}

namespace {

// One row of the lookup table: the type name as the catalogue spells it, and the function that
// yields its instance.
struct Named {
  const char* name;
  // A function and not an instance pointer, so building the table creates no types; an instance is
  // made when its name is first resolved.
  const DbvType* (*instance)();
};

// Each Instance returns a pointer to its own class, and C++ does not convert one function pointer
// type to another over that. The wrapper converts the result instead, giving all entries one
// signature.
template <class T>
const DbvType* Make() {
  return T::Instance();
}

// Builds the name from the class itself, so the two cannot drift apart: File gives {"DmvTypeFile",
// Make<DmvTypeFile>}, with the comma included.
#define QX_DMV_ENTRY(Name) {"DmvType" #Name, Make<DmvType##Name>},

// A type missing from this list resolves to null even if its class exists, so a new type needs a
// row here besides its declaration and instance. The names are distinct, so row order does not
// affect the result.
const Named kNamed[] = {
    QX_DMV_ENTRY(Text)
    QX_DMV_ENTRY(Key)
    QX_DMV_ENTRY(Int)
    QX_DMV_ENTRY(Int8)
    QX_DMV_ENTRY(Int64)
    QX_DMV_ENTRY(Octet)
    QX_DMV_ENTRY(Octets)
    QX_DMV_ENTRY(RCS)
    QX_DMV_ENTRY(Value)
    QX_DMV_ENTRY(UserType)
    QX_DMV_ENTRY(User)
    QX_DMV_ENTRY(UserWild)
    QX_DMV_ENTRY(UserLevel)
    QX_DMV_ENTRY(Trigger)
    QX_DMV_ENTRY(TraitValue)
    QX_DMV_ENTRY(TraitType)
    QX_DMV_ENTRY(TraitLot)
    QX_DMV_ENTRY(TraitKey)
    QX_DMV_ENTRY(GroupLimit)
    QX_DMV_ENTRY(Timeout)
    QX_DMV_ENTRY(TamperCheck)
    QX_DMV_ENTRY(Strength)
    QX_DMV_ENTRY(StreamPathType)
    QX_DMV_ENTRY(StreamType)
    QX_DMV_ENTRY(Status)
    QX_DMV_ENTRY(ServerType)
    QX_DMV_ENTRY(ServerServices)
    QX_DMV_ENTRY(ServerID)
    QX_DMV_ENTRY(RunState)
    QX_DMV_ENTRY(Reviewer)
    QX_DMV_ENTRY(Rev)
    QX_DMV_ENTRY(RevNone)
    QX_DMV_ENTRY(ResolveState)
    QX_DMV_ENTRY(Resolved)
    QX_DMV_ENTRY(Perm)
    QX_DMV_ENTRY(Password)
    QX_DMV_ENTRY(Partition)
    QX_DMV_ENTRY(MaxResult)
    QX_DMV_ENTRY(MapFlag)
    QX_DMV_ENTRY(File)
    QX_DMV_ENTRY(Mapping)
    QX_DMV_ENTRY(Locked)
    QX_DMV_ENTRY(JobStat)
    QX_DMV_ENTRY(Job)
    QX_DMV_ENTRY(IntegHow)
    QX_DMV_ENTRY(FixStatus)
    QX_DMV_ENTRY(FileType)
    QX_DMV_ENTRY(FileSize)
    QX_DMV_ENTRY(ErrorValue)
    QX_DMV_ENTRY(DomainOpts)
    QX_DMV_ENTRY(Domain)
    QX_DMV_ENTRY(DomainWild)
    QX_DMV_ENTRY(DomainCIDR)
    QX_DMV_ENTRY(DomainType)
    QX_DMV_ENTRY(Digest)
    QX_DMV_ENTRY(DescShort)
    QX_DMV_ENTRY(DepotType)
    QX_DMV_ENTRY(Date)
    QX_DMV_ENTRY(Counter)
    QX_DMV_ENTRY(ChangeType)
    QX_DMV_ENTRY(Change)
    QX_DMV_ENTRY(LbrRev)
    QX_DMV_ENTRY(Action)
};

#undef QX_DMV_ENTRY

}  // namespace

// Searches by exact, case-sensitive name; dmType must not be null, while a null storage gives
// null. For example, "DmvTypeFile" resolves when storage has the name its key base reports, and
// gives null for a column stored as an int.
const DbvType* DmvTypeResolve(const char* dmType, const DbvType* storage) {
  for (const Named& n : kNamed) {
    if (std::strcmp(n.name, dmType)) continue;
    // The instance is made before the storage test because the test needs its Name(). A refused
    // type therefore still exists afterwards, which is harmless as it is shared.
    const DbvType* t = n.instance();
    // A kind replaces a column's type only with the same storage behind it.
    return storage && !std::strcmp(t->Name(), storage->Name()) ? t : nullptr;
  }
  return nullptr;
}

// Passes on the function pointer and the catalogue's answer; this call itself makes no instance.
bool DmvInstallTypes() { return DbSetTypeResolver(DmvTypeResolve); }
