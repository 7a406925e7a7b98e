// The data manager's value types: one per kind of stored value (an action,
// a change number, a date, a file type, a user name ...), each keeping the
// storage behaviour of its base and adding a display name, a format kind
// ("string", "integer" or "hex") and the export of the value in its display
// words. One immutable instance per type, made on first use and never
// destroyed; the table catalogue holds plain pointers to them. Exports use
// the formatter pools, so they run on one thread at a time.

#ifndef QX_SERVER_DM_DMVTYPE_H
#define QX_SERVER_DM_DMVTYPE_H

#include "server/db/dbvtype.h"

// Storage bases: the storage types under the data manager's names.
#define QX_DMV_STORAGE(Name)                                \
  class DmvType##Name : public DbvType##Name {              \
   public:                                                  \
    static const DmvType##Name* Instance();                 \
                                                            \
   protected:                                               \
    DmvType##Name() {}                                      \
  };

// These come before the kinds because each kind derives, directly or through another kind, from
// one of them. The protected constructor lets derived classes build on a base while keeping
// outside code to Instance().
QX_DMV_STORAGE(Text)
QX_DMV_STORAGE(Key)
QX_DMV_STORAGE(Int)
QX_DMV_STORAGE(Int8)
QX_DMV_STORAGE(Int64)
QX_DMV_STORAGE(Octet)
QX_DMV_STORAGE(Octets)
QX_DMV_STORAGE(RCS)

#undef QX_DMV_STORAGE

// A value kind: its display name, and the format kind and export it
// overrides where it shows the value in words.
#define QX_DMV_KIND_BEGIN(Name, Base)                       \
  class DmvType##Name : public DmvType##Base {              \
   public:                                                  \
    static const DmvType##Name* Instance();                 \
    const char* DmName() const override;

#define QX_DMV_KIND_END(Name) \
   protected:                 \
    DmvType##Name() {}        \
  };

QX_DMV_KIND_BEGIN(Value, Text)
  const char* FmtKind() const override;
// A text column whose export is inherited; the override changes how the value is announced, not
// what is written.
QX_DMV_KIND_END(Value)
QX_DMV_KIND_BEGIN(UserType, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(UserType)
QX_DMV_KIND_BEGIN(User, Key)
  const char* FmtKind() const override;
QX_DMV_KIND_END(User)
QX_DMV_KIND_BEGIN(UserWild, User)
  const char* FmtKind() const override;
// Being a User, it shares the key storage, so the resolver accepts it for the same columns as
// User.
QX_DMV_KIND_END(UserWild)
QX_DMV_KIND_BEGIN(UserLevel, Int)
  const char* FmtKind() const override;
  // v points at the raw field inside a record, in the layout of the base type and perhaps
  // unaligned; name is the variable to set in d. The same contract holds for the other exports
  // below.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(UserLevel)
QX_DMV_KIND_BEGIN(Trigger, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Trigger)
QX_DMV_KIND_BEGIN(TraitValue, Octets)
  const char* FmtKind() const override;
// Octets storage with the "hex" kind; the conversion of the bytes is left to the base.
QX_DMV_KIND_END(TraitValue)
QX_DMV_KIND_BEGIN(TraitType, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(TraitType)
QX_DMV_KIND_BEGIN(TraitLot, Int)
  const char* FmtKind() const override;
// The value is announced as an integer and exported by the Int base.
QX_DMV_KIND_END(TraitLot)
QX_DMV_KIND_BEGIN(TraitKey, Key)
  const char* FmtKind() const override;
QX_DMV_KIND_END(TraitKey)
QX_DMV_KIND_BEGIN(GroupLimit, Int)
  const char* FmtKind() const override;
  // Virtual, so Timeout and MaxResult below use it unless they are given their own override.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(GroupLimit)
QX_DMV_KIND_BEGIN(Timeout, GroupLimit)
QX_DMV_KIND_END(Timeout)
QX_DMV_KIND_BEGIN(TamperCheck, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(TamperCheck)
QX_DMV_KIND_BEGIN(Strength, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Strength)
QX_DMV_KIND_BEGIN(StreamPathType, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(StreamPathType)
QX_DMV_KIND_BEGIN(StreamType, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(StreamType)
QX_DMV_KIND_BEGIN(Status, Int8)
  const char* FmtKind() const override;
  // The base is Int8, so v is a single stored byte and must not be read as an int.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Status)
QX_DMV_KIND_BEGIN(ServerType, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(ServerType)
QX_DMV_KIND_BEGIN(ServerServices, Int64)
  const char* FmtKind() const override;
  // The base is Int64, so the implementation has to load the full long long before formatting it.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(ServerServices)
QX_DMV_KIND_BEGIN(ServerID, Text)
  const char* FmtKind() const override;
// Text storage, where most other identifiers here, such as User, Domain and Job, use Key. Changing
// the base would make the resolver refuse the columns that now match.
QX_DMV_KIND_END(ServerID)
QX_DMV_KIND_BEGIN(RunState, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(RunState)
QX_DMV_KIND_BEGIN(Reviewer, Int8)
  const char* FmtKind() const override;
  // Stored as a byte although it is exported in words, so a column declared as Int would not
  // resolve to this type.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Reviewer)
QX_DMV_KIND_BEGIN(Rev, Int)
  const char* FmtKind() const override;
  // RevNone inherits this export, so both types word a revision number alike.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Rev)
QX_DMV_KIND_BEGIN(RevNone, Rev)
QX_DMV_KIND_END(RevNone)
QX_DMV_KIND_BEGIN(ResolveState, Int)
  const char* FmtKind() const override;
// An int without words: the reader gets the number and has to know its meaning.
QX_DMV_KIND_END(ResolveState)
QX_DMV_KIND_BEGIN(Resolved, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Resolved)
QX_DMV_KIND_BEGIN(Perm, Int8)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Perm)
QX_DMV_KIND_BEGIN(Password, Text)
  const char* FmtKind() const override;
// Text storage with the inherited export: this type does not mask or change the value, so whoever
// prints it must decide what to show.
QX_DMV_KIND_END(Password)
QX_DMV_KIND_BEGIN(Partition, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Partition)
QX_DMV_KIND_BEGIN(MaxResult, GroupLimit)
QX_DMV_KIND_END(MaxResult)
QX_DMV_KIND_BEGIN(MapFlag, Int)
  const char* FmtKind() const override;
  // Turns the stored flag of a mapping line into text; the Int base means the field is loaded as a
  // full int first.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(MapFlag)
QX_DMV_KIND_BEGIN(File, Key)
  const char* FmtKind() const override;
// Base of Mapping as well, so a change to the storage here moves both types.
QX_DMV_KIND_END(File)
QX_DMV_KIND_BEGIN(Mapping, File)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Mapping)
QX_DMV_KIND_BEGIN(Locked, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Locked)
QX_DMV_KIND_BEGIN(JobStat, Int8)
  const char* FmtKind() const override;
  // A byte field, unlike Job, which is a key; the two are not interchangeable for a column.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(JobStat)
QX_DMV_KIND_BEGIN(Job, Key)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Job)
QX_DMV_KIND_BEGIN(IntegHow, Int8)
  const char* FmtKind() const override;
  // The export fixes the formatter's second argument itself, so this interface offers no choice of
  // wording.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(IntegHow)
QX_DMV_KIND_BEGIN(FixStatus, Text)
  const char* FmtKind() const override;
QX_DMV_KIND_END(FixStatus)
QX_DMV_KIND_BEGIN(FileType, Int)
  const char* FmtKind() const override;
  // The int is exported as the formatter's text, so readers of the variable must not expect a
  // number.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(FileType)
QX_DMV_KIND_BEGIN(FileSize, Int64)
  const char* FmtKind() const override;
// Int64 storage, so sizes beyond the range of an int fit; a column stored as Int is refused by the
// resolver.
QX_DMV_KIND_END(FileSize)
QX_DMV_KIND_BEGIN(ErrorValue, Octets)
  const char* FmtKind() const override;
// Same storage as TraitValue but announced as "string", which is why the two need separate types.
QX_DMV_KIND_END(ErrorValue)
QX_DMV_KIND_BEGIN(DomainOpts, Int)
  const char* FmtKind() const override;
QX_DMV_KIND_END(DomainOpts)
QX_DMV_KIND_BEGIN(Domain, Key)
  const char* FmtKind() const override;
QX_DMV_KIND_END(Domain)
QX_DMV_KIND_BEGIN(DomainWild, Domain)
  const char* FmtKind() const override;
// A Domain in storage and export; the separate class lets a column report its own display name.
QX_DMV_KIND_END(DomainWild)
QX_DMV_KIND_BEGIN(DomainCIDR, Domain)
  const char* FmtKind() const override;
QX_DMV_KIND_END(DomainCIDR)
QX_DMV_KIND_BEGIN(DomainType, Int8)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(DomainType)
QX_DMV_KIND_BEGIN(Digest, Octet)
  const char* FmtKind() const override;
  // Needed because the Octet field is raw bytes: the override writes them as hex digits to match
  // the "hex" kind.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Digest)
QX_DMV_KIND_BEGIN(DescShort, Text)
  const char* FmtKind() const override;
QX_DMV_KIND_END(DescShort)
QX_DMV_KIND_BEGIN(DepotType, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(DepotType)
QX_DMV_KIND_BEGIN(Date, Int)
  const char* FmtKind() const override;
  // The field stays an int in the table, and the date text exists only in the exported variable.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Date)
QX_DMV_KIND_BEGIN(Counter, Key)
  const char* FmtKind() const override;
// Key storage and a "string" kind, so a counter is handled as text here even where its content
// looks like a number.
QX_DMV_KIND_END(Counter)
QX_DMV_KIND_BEGIN(ChangeType, Int)
  const char* FmtKind() const override;
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(ChangeType)
QX_DMV_KIND_BEGIN(Change, Int)
  const char* FmtKind() const override;
  // Stored as an int but exported as text, like Rev; comparisons by number must use the field and
  // not the variable.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Change)
QX_DMV_KIND_BEGIN(LbrRev, RCS)
  const char* FmtKind() const override;
// The one kind built on the RCS storage base, so it resolves only for columns of that storage.
QX_DMV_KIND_END(LbrRev)
QX_DMV_KIND_BEGIN(Action, Int8)
  const char* FmtKind() const override;
  // The byte is passed to the formatter by pointer, together with a constant chosen in the
  // implementation.
  void Export2Var(const char* v, StrDict* d, const char* name) const override;
QX_DMV_KIND_END(Action)

#undef QX_DMV_KIND_BEGIN
#undef QX_DMV_KIND_END

// The instance the catalogue names for a column ("DmvTypeFile" ...), when
// it has the given storage type; null otherwise.
const DbvType* DmvTypeResolve(const char* dmType, const DbvType* storage);

// Makes the table catalogue type its columns with these types. Call before
// anything reads the catalogue; false when it was built already.
bool DmvInstallTypes();

#endif
