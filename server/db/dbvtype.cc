/*
 * Implements the column value types: for each storage type, how a field is set, copied, compared
 * and moved between its record, packed, RPC, dictionary and journal forms. Callers get a shared
 * object from ForKind or an Instance method and pass it field addresses; the objects keep no
 * per-value state. Integers and digests live directly in the record, while octets, text, key and
 * RCS fields hold a StrBuf, so Init must come before other use and Destroy at the end. For a given
 * type, Pack, Unpack, PackedSize and ComparePacked have to agree on one byte layout. Text, key and
 * RCS form an inheritance chain that mostly changes the ordering.
 */
#include "server/db/dbvtype.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "server/db/dbgetput.h"
#include "support/strdict.h"
#include "support/strops.h"

namespace {

// Takes a 64-bit argument so that callers can widen 32-bit operands before subtracting them.
inline int Sign(long long d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Goes through memcpy because v is a plain byte address: a cast to an int pointer would require
// alignment and break the aliasing rules. The bytes are in host order, unlike the packed form.
inline std::int32_t LoadI32(const char* v) {
  std::int32_t x;
  std::memcpy(&x, v, sizeof x);
  return x;
}
inline void StoreI32(char* v, std::int32_t x) { std::memcpy(v, &x, sizeof x); }

// Packed integers are little-endian whatever the host.
inline std::int32_t LoadLE32(const char* p) {
  // Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bytes. FF FF
  // FF FF still comes out as -1, through the final cast.
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) |
                                   static_cast<std::uint32_t>(u[1]) << 8 |
                                   static_cast<std::uint32_t>(u[2]) << 16 |
                                   static_cast<std::uint32_t>(u[3]) << 24);
}
// Writes the lowest byte first, the inverse of LoadLE32: 0x01020304 becomes 04 03 02 01.
inline void AppendLE32(StrBuf& b, std::uint32_t x) {
  char* p = b.Alloc(4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(x >> (8 * i));
}
inline long long LoadLE64(const char* p) {
  // The low half passes through uint32 so that its top bit isn't spread over the high half: FF FF
  // FF FF 00 00 00 00 reads as 4294967295, not -1.
  std::uint64_t lo = static_cast<std::uint32_t>(LoadLE32(p));
  std::uint64_t hi = static_cast<std::uint32_t>(LoadLE32(p + 4));
  return static_cast<long long>(hi << 32 | lo);
}

// How many bytes, a multiple of eight, two texts begin with alike and hold
// no NUL in: a bytewise comparison decides only on what follows. Reads
// stay within aRoom and bRoom bytes.
size_t SamePrefix(const char* a, size_t aRoom, const char* b, size_t bRoom) {
  // A room of 0, meaning not known, makes this 0, so nothing is skipped and the caller compares
  // from the start.
  const size_t room = aRoom < bRoom ? aRoom : bRoom;
  const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  size_t k = 0;
  for (; k + 8 <= room; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    // The second test is nonzero exactly when some byte of x is zero. Testing x alone is enough,
    // since x equals y by then. Stopping at a NUL matters: past it the texts have ended, and a
    // comparison resumed there would look at unrelated bytes.
    if (x != y || ((x - ones) & ~x & highs)) break;
  }
  // The first difference may lie up to seven bytes further on. "abcdefgh12" and "abcdefgh13" with
  // 10 bytes of room each give 8, and the caller's comparison finds the 2 against the 3.
  return k;
}

// Appending raw bytes keeps the buffer NUL-terminated.
inline void AppendBytes(StrBuf& b, const char* p, int n) {
  if (n > 0) b.Append(p, static_cast<unsigned long>(n));
}

// Replaces a string value; an empty source on a never-grown target keeps
// the shared empty buffer rather than allocating.
inline void SetBytes(StrBuf* t, const char* p, int n) {
  // A negative length, which a packed length word can yield, counts as empty.
  if (n <= 0) {
    if (t->Text() != StrBuf::nullStrBuf) t->Set("", 0);
    return;
  }
  t->Set(p, n);
}

// Upper bound for the string types: in a bytewise comparison it sorts above every value whose
// first byte is below 0xFF.
const char kMaxText[] = "\xff";

}  // namespace

// --- base ---

void DbvType::Init(char*) const {}
// Init and Destroy do nothing by default because integers and digests are plain bytes in the
// record. A type that keeps an object in its field must override both.
void DbvType::Destroy(char*) const {}
void DbvType::SetInt(char*, int) const {}
int DbvType::GetInt(const char*) const { return 0; }
// Null says that the value can't be reached as text. Octets keeps this default although its field
// is a StrBuf; text, key and RCS return theirs.
StrBuf* DbvType::GetStr(char*) const { return nullptr; }
int DbvType::NCompare(const char*, const char*) const { return 0; }
// Zero means a match, so a type that doesn't override this reports every value as beginning with
// any prefix.
int DbvType::LeftCompare(const char*, const char*) const { return 0; }
int DbvType::PrefixCompare(const char*, const char*) const { return 0; }
const char* DbvType::DmName() const { return Name(); }
// SetVar is virtual, so a type that overrides only SetVar changes its exported form too.
void DbvType::Export2Var(const char* v, StrDict* d, const char* name) const {
  SetVar(v, d, name);
}
bool DbvType::IsString() const { return false; }
// The room is only a help for skipping ahead, so a type with nothing to skip ignores it.
int DbvType::ComparePackedWithin(const char* a, size_t, const char* b, size_t) const {
  return ComparePacked(a, b);
}

// A new kind needs its own case here; a value without one drops out of the switch and yields null.
const DbvType* DbvType::ForKind(DbvKind kind) {
  switch (kind) {
    case DbvKindInt: return DbvTypeInt::Instance();
    case DbvKindInt8: return DbvTypeInt8::Instance();
    case DbvKindInt64: return DbvTypeInt64::Instance();
    case DbvKindIntR: return DbvTypeIntR::Instance();
    case DbvKindOctet: return DbvTypeOctet::Instance();
    case DbvKindOctets: return DbvTypeOctets::Instance();
    case DbvKindText: return DbvTypeText::Instance();
    case DbvKindKey: return DbvTypeKey::Instance();
    case DbvKindRCS: return DbvTypeRCS::Instance();
  }
  return nullptr;
}

// --- int ---

DbvTypeInt::DbvTypeInt() : DbvType(sizeof(std::int32_t)) {}

const DbvTypeInt* DbvTypeInt::Instance() {
  // Allocated and never deleted, so the pointer also stays valid for code that runs in static
  // destructors at exit. The other Instance methods do the same.
  static const DbvTypeInt* t = new DbvTypeInt;
  return t;
}

const char* DbvTypeInt::Name() const { return "int"; }
// The bounds span the non-negative range: a negative value is storable but compares below SetMin.
void DbvTypeInt::SetMin(char* v) const { StoreI32(v, 0); }
void DbvTypeInt::SetMax(char* v) const { StoreI32(v, 2147483647); }
void DbvTypeInt::PackVar(StrBuf& buf, const char* v) const { StrOps::PackInt(buf, LoadI32(v)); }
void DbvTypeInt::UnpackVar(StrRef& in, char* v) const { StoreI32(v, StrOps::UnpackInt(in)); }
void DbvTypeInt::Copy(char* t, const char* s) const { std::memcpy(t, s, sizeof(std::int32_t)); }
void DbvTypeInt::SetInt(char* v, int i) const { StoreI32(v, i); }
int DbvTypeInt::GetInt(const char* v) const { return LoadI32(v); }
// Alignment minus one, the form that rounds an offset up: with a mask of 3, offset 5 becomes (5 +
// 3) & ~3 = 8.
int DbvTypeInt::AlignMask() const { return alignof(std::int32_t) - 1; }
int DbvTypeInt::Unpack(const char* p, char* v) const {
  StoreI32(v, LoadLE32(p));
  return 4;
}
void DbvTypeInt::Pack(const char* v, StrBuf& buf) const {
  AppendLE32(buf, static_cast<std::uint32_t>(LoadI32(v)));
}
// The sign of the comparison: a difference would overflow for operands of
// opposite sign.
int DbvTypeInt::Compare(const char* a, const char* b) const {
  return Sign(static_cast<long long>(LoadI32(a)) - LoadI32(b));
}
int DbvTypeInt::PackedSize(const char*) const { return 4; }
// Both values are decoded first, because the little-endian bytes don't sort numerically: 256 is 00
// 01 00 00 and 1 is 01 00 00 00, so memcmp would put 256 first.
int DbvTypeInt::ComparePacked(const char* a, const char* b) const {
  return Sign(static_cast<long long>(LoadLE32(a)) - LoadLE32(b));
}
int DbvTypeInt::Parse(const StrPtr& text, char* v) const {
  // The cast keeps the low 32 bits, so a parsed 4294967297 is stored as 1.
  StoreI32(v, static_cast<std::int32_t>(StrPtr::Atoi64(text.Text())));
  return 0;
}
void DbvTypeInt::SetVar(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, static_cast<int>(LoadI32(v)));
}
void DbvTypeInt::Put(const char* v, DbGetPut* w, Error* e) const { w->PutInt(LoadI32(v), e); }
bool DbvTypeInt::Get(DbGetPut* r, char* v, Error* e) const {
  int x;
  // On failure the field keeps its earlier value, since the store happens only after a good read.
  if (!r->GetInt(&x, e)) return false;
  StoreI32(v, x);
  return true;
}
const char* DbvTypeInt::FmtKind() const { return "integer"; }

const DbvTypeIntR* DbvTypeIntR::Instance() {
  static const DbvTypeIntR* t = new DbvTypeIntR;
  return t;
}
const char* DbvTypeIntR::Name() const { return "intr"; }

// --- int8 ---

DbvTypeInt8::DbvTypeInt8() : DbvType(sizeof(std::uint8_t)) {}

const DbvTypeInt8* DbvTypeInt8::Instance() {
  static const DbvTypeInt8* t = new DbvTypeInt8;
  return t;
}

namespace {
// Plain char may be signed; without the cast 0xFF would read as -1 and sort below 0.
inline unsigned char U8(const char* v) { return static_cast<unsigned char>(*v); }
}  // namespace

const char* DbvTypeInt8::Name() const { return "int8"; }
void DbvTypeInt8::SetMin(char* v) const { *v = 0; }
void DbvTypeInt8::SetMax(char* v) const { *v = static_cast<char>(0xFF); }
void DbvTypeInt8::PackVar(StrBuf& buf, const char* v) const { StrOps::PackInt(buf, U8(v)); }
void DbvTypeInt8::UnpackVar(StrRef& in, char* v) const {
  *v = static_cast<char>(StrOps::UnpackInt(in) & 0xFF);
}
void DbvTypeInt8::Copy(char* t, const char* s) const { *t = *s; }
// Keeps the low eight bits: 300 is stored as 44 and -1 as 255. Parse and Get come through here and
// wrap the same way.
void DbvTypeInt8::SetInt(char* v, int i) const { *v = static_cast<char>(i & 0xFF); }
int DbvTypeInt8::GetInt(const char* v) const { return U8(v); }
int DbvTypeInt8::AlignMask() const { return alignof(std::uint8_t) - 1; }
int DbvTypeInt8::Unpack(const char* p, char* v) const {
  *v = *p;
  return 1;
}
void DbvTypeInt8::Pack(const char* v, StrBuf& buf) const { buf.Append(v, 1); }
// Both operands promote to int, so the difference stays within -255 to 255 and can't overflow.
int DbvTypeInt8::Compare(const char* a, const char* b) const { return Sign(U8(a) - U8(b)); }
int DbvTypeInt8::PackedSize(const char*) const { return 1; }
int DbvTypeInt8::ComparePacked(const char* a, const char* b) const { return Sign(U8(a) - U8(b)); }
int DbvTypeInt8::Parse(const StrPtr& text, char* v) const {
  SetInt(v, static_cast<int>(StrPtr::Atoi64(text.Text())));
  return 0;
}
void DbvTypeInt8::SetVar(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, static_cast<int>(U8(v)));
}
void DbvTypeInt8::Put(const char* v, DbGetPut* w, Error* e) const { w->PutInt(U8(v), e); }
bool DbvTypeInt8::Get(DbGetPut* r, char* v, Error* e) const {
  int x;
  if (!r->GetInt(&x, e)) return false;
  SetInt(v, x);
  return true;
}
const char* DbvTypeInt8::FmtKind() const { return "integer"; }

// --- int64 ---

DbvTypeInt64::DbvTypeInt64() : DbvType(sizeof(std::int64_t)) {}

const DbvTypeInt64* DbvTypeInt64::Instance() {
  static const DbvTypeInt64* t = new DbvTypeInt64;
  return t;
}

long long DbvTypeInt64::Load(const char* v) {
  std::int64_t x;
  std::memcpy(&x, v, sizeof x);
  return x;
}
void DbvTypeInt64::Store(char* v, long long x) {
  std::int64_t y = x;
  std::memcpy(v, &y, sizeof y);
}

const char* DbvTypeInt64::Name() const { return "int64"; }
void DbvTypeInt64::SetMin(char* v) const { Store(v, 0); }
void DbvTypeInt64::SetMax(char* v) const { Store(v, INT64_MAX); }
void DbvTypeInt64::PackVar(StrBuf& buf, const char* v) const { StrOps::PackInt64(buf, Load(v)); }
void DbvTypeInt64::UnpackVar(StrRef& in, char* v) const { Store(v, StrOps::UnpackInt64(in)); }
void DbvTypeInt64::Copy(char* t, const char* s) const { std::memcpy(t, s, sizeof(std::int64_t)); }
void DbvTypeInt64::SetInt(char* v, int i) const { Store(v, i); }
int DbvTypeInt64::GetInt(const char* v) const {
  // Keeps the low 32 bits, going through unsigned types: 4294967301 comes back as 5. Use Load
  // where the whole value matters.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(Load(v))));
}
int DbvTypeInt64::AlignMask() const { return alignof(std::int64_t) - 1; }
int DbvTypeInt64::Unpack(const char* p, char* v) const {
  Store(v, LoadLE64(p));
  return 8;
}
void DbvTypeInt64::Pack(const char* v, StrBuf& buf) const {
  std::uint64_t x = static_cast<std::uint64_t>(Load(v));
  // Low half first, so the two words together form the eight little-endian bytes that LoadLE64
  // reads.
  AppendLE32(buf, static_cast<std::uint32_t>(x));
  AppendLE32(buf, static_cast<std::uint32_t>(x >> 32));
}
int DbvTypeInt64::Compare(const char* a, const char* b) const {
  // Compared directly instead of by difference: there is no wider type here to hold the difference
  // of two 64-bit values.
  long long x = Load(a), y = Load(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
int DbvTypeInt64::PackedSize(const char*) const { return 8; }
int DbvTypeInt64::ComparePacked(const char* a, const char* b) const {
  long long x = LoadLE64(a), y = LoadLE64(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
int DbvTypeInt64::Parse(const StrPtr& text, char* v) const {
  Store(v, StrPtr::Atoi64(text.Text()));
  return 0;
}
void DbvTypeInt64::SetVar(const char* v, StrDict* d, const char* name) const {
  // The value goes into the dictionary as text, since the int used by the narrower types could not
  // hold it.
  StrBuf s;
  s << Load(v);
  d->SetVar(name, s);
}
void DbvTypeInt64::Put(const char* v, DbGetPut* w, Error* e) const { w->PutInt64(Load(v), e); }
bool DbvTypeInt64::Get(DbGetPut* r, char* v, Error* e) const {
  long long x;
  if (!r->GetInt64(&x, e)) return false;
  Store(v, x);
  return true;
}
const char* DbvTypeInt64::FmtKind() const { return "integer"; }

// --- octet ---

DbvTypeOctet::DbvTypeOctet() : DbvType(kDbvOctetSize) {}

const DbvTypeOctet* DbvTypeOctet::Instance() {
  static const DbvTypeOctet* t = new DbvTypeOctet;
  return t;
}

const char* DbvTypeOctet::Name() const { return "octet"; }
void DbvTypeOctet::SetMin(char* v) const { v[0] = 0; }
void DbvTypeOctet::SetMax(char* v) const { v[0] = static_cast<char>(0xFF); }
void DbvTypeOctet::PackVar(StrBuf& buf, const char* v) const {
  StrOps::PackOctet(buf, StrRef(v, kDbvOctetSize));
}
void DbvTypeOctet::UnpackVar(StrRef& in, char* v) const {
  // Refers to the field's own bytes, so the digest is unpacked straight into the record.
  StrRef target(v, kDbvOctetSize);
  StrOps::UnpackOctet(in, target);
}
void DbvTypeOctet::Copy(char* t, const char* s) const { std::memcpy(t, s, kDbvOctetSize); }
// A digest is handled as bytes, so it may start at any offset.
int DbvTypeOctet::AlignMask() const { return 0; }
int DbvTypeOctet::Unpack(const char* p, char* v) const {
  std::memcpy(v, p, kDbvOctetSize);
  return kDbvOctetSize;
}
void DbvTypeOctet::Pack(const char* v, StrBuf& buf) const { buf.Append(v, kDbvOctetSize); }
int DbvTypeOctet::Compare(const char* a, const char* b) const {
  // Callers may rely only on the sign of the result, which memcmp doesn't limit to -1, 0 and 1.
  return std::memcmp(a, b, kDbvOctetSize);
}
int DbvTypeOctet::PackedSize(const char*) const { return kDbvOctetSize; }
int DbvTypeOctet::ComparePacked(const char* a, const char* b) const {
  return std::memcmp(a, b, kDbvOctetSize);
}
int DbvTypeOctet::Parse(const StrPtr& text, char* v) const {
  if (text.Length() == 2 * kDbvOctetSize && StrOps::IsDigest(text)) {
    StrOps::XtoO(text.Text(), reinterpret_cast<unsigned char*>(v), kDbvOctetSize);
    return 0;
  }
  int n = text.Length() < kDbvOctetSize ? text.Length() : kDbvOctetSize;
  // Zeroed before the copy so that a short text leaves no bytes of an earlier value: "abc" gives
  // three bytes and 13 zeros, while a 40-byte text keeps its first 16.
  std::memset(v, 0, kDbvOctetSize);
  if (n > 0) std::memcpy(v, text.Text(), n);
  return 0;
}
void DbvTypeOctet::SetVar(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, StrRef(v, kDbvOctetSize));
}
void DbvTypeOctet::Put(const char* v, DbGetPut* w, Error* e) const {
  w->PutOctets(v, kDbvOctetSize, e);
}
bool DbvTypeOctet::Get(DbGetPut* r, char* v, Error* e) const {
  return r->GetOctets(v, kDbvOctetSize, e);
}
const char* DbvTypeOctet::FmtKind() const { return "hex"; }

// --- octets ---

DbvTypeOctets::DbvTypeOctets() : DbvType(sizeof(StrBuf)) {}

const DbvTypeOctets* DbvTypeOctets::Instance() {
  static const DbvTypeOctets* t = new DbvTypeOctets;
  return t;
}

const char* DbvTypeOctets::Name() const { return "octets"; }
void DbvTypeOctets::SetMin(char* v) const { SetBytes(Buf(v), "", 0); }
void DbvTypeOctets::SetMax(char* v) const { SetBytes(Buf(v), kMaxText, 1); }
// Constructs the buffer in raw record memory. The other methods treat the field as a live StrBuf,
// so they must not run before this or after Destroy.
void DbvTypeOctets::Init(char* v) const { new (v) StrBuf(); }
void DbvTypeOctets::Destroy(char* v) const { Buf(v)->~StrBuf(); }
void DbvTypeOctets::PackVar(StrBuf& buf, const char* v) const {
  // The length goes first because the bytes may include NUL, so no terminator could mark their
  // end.
  StrOps::PackInt(buf, Buf(v)->Length());
  StrOps::PackOctet(buf, *Buf(v));
}
void DbvTypeOctets::UnpackVar(StrRef& in, char* v) const {
  // The length comes from the peer: never more than the bytes that follow.
  int n = StrOps::UnpackInt(in);
  if (n < 0) n = 0;
  // With a claimed length of 100 and 10 bytes left, the value gets those 10 and in ends up empty.
  if (n > in.Length()) n = in.Length();
  // Has to come before in is advanced, as in.Text() must still point at this value's first byte.
  SetBytes(Buf(v), in.Text(), n);
  in += n;
}
void DbvTypeOctets::Copy(char* t, const char* s) const {
  // Copying a field onto itself is skipped, so a buffer is never set from its own text.
  if (t != s) SetBytes(Buf(t), Buf(s)->Text(), Buf(s)->Length());
}
int DbvTypeOctets::AlignMask() const { return alignof(StrBuf) - 1; }
// Returns the same count as PackedSize, so a reader can step to the next value by either. A
// negative length reads as empty and uses just the four length bytes.
int DbvTypeOctets::Unpack(const char* p, char* v) const {
  int n = LoadLE32(p);
  SetBytes(Buf(v), p + 4, n);
  return 4 + (n > 0 ? n : 0);
}
// Four length bytes, then the data: "abc" packs to seven bytes, 03 00 00 00 61 62 63.
void DbvTypeOctets::Pack(const char* v, StrBuf& buf) const {
  AppendLE32(buf, static_cast<std::uint32_t>(Buf(v)->Length()));
  AppendBytes(buf, Buf(v)->Text(), Buf(v)->Length());
}

namespace {
// The shorter length bounds memcmp and the lengths decide only a tie: "ab" sorts before "abc", but
// "b" after "abc". NUL bytes compare like any others.
int CompareBytes(const char* a, int na, const char* b, int nb) {
  int n = na < nb ? na : nb;
  int r = n > 0 ? std::memcmp(a, b, n) : 0;
  if (r) return r;
  return Sign(static_cast<long long>(na) - nb);
}
}  // namespace

int DbvTypeOctets::Compare(const char* a, const char* b) const {
  return CompareBytes(Buf(a)->Text(), Buf(a)->Length(), Buf(b)->Text(), Buf(b)->Length());
}
int DbvTypeOctets::PackedSize(const char* p) const {
  int n = LoadLE32(p);
  return 4 + (n > 0 ? n : 0);
}
int DbvTypeOctets::ComparePacked(const char* a, const char* b) const {
  int na = LoadLE32(a), nb = LoadLE32(b);
  // The data starts after the four length bytes; negative lengths count as 0, as in Unpack and
  // PackedSize.
  return CompareBytes(a + 4, na > 0 ? na : 0, b + 4, nb > 0 ? nb : 0);
}
int DbvTypeOctets::Parse(const StrPtr& text, char* v) const {
  SetBytes(Buf(v), text.Text(), text.Length());
  return 0;
}
void DbvTypeOctets::SetVar(const char* v, StrDict* d, const char* name) const {
  d->SetVar(name, *Buf(v));
}
void DbvTypeOctets::Put(const char* v, DbGetPut* w, Error* e) const {
  w->PutInt(Buf(v)->Length(), e);
  w->PutOctets(Buf(v)->Text(), Buf(v)->Length(), e);
}
bool DbvTypeOctets::Get(DbGetPut* r, char* v, Error* e) const {
  int n;
  if (!r->GetInt(&n, e)) return false;
  // A zero length completes the value, so the field is emptied without asking the reader for any
  // bytes.
  if (n == 0) {
    SetBytes(Buf(v), "", 0);
    return true;
  }
  return r->GetOctets(Buf(v), n, e);
}
const char* DbvTypeOctets::FmtKind() const { return "hex"; }

// --- text ---

const DbvTypeText* DbvTypeText::Instance() {
  static const DbvTypeText* t = new DbvTypeText;
  return t;
}

const char* DbvTypeText::Name() const { return "text"; }
void DbvTypeText::PackVar(StrBuf& buf, const char* v) const { StrOps::PackString(buf, *Buf(v)); }
void DbvTypeText::UnpackVar(StrRef& in, char* v) const {
  StrRef s;
  StrOps::UnpackString(in, s);
  SetBytes(Buf(v), s.Text(), s.Length());
}
StrBuf* DbvTypeText::GetStr(char* v) const { return Buf(v); }
// The NUL is counted in the result but not stored in the value's length: "abc" uses four bytes and
// gives a length of 3.
int DbvTypeText::Unpack(const char* p, char* v) const {
  int n = static_cast<int>(std::strlen(p));
  SetBytes(Buf(v), p, n);
  return n + 1;
}
void DbvTypeText::Pack(const char* v, StrBuf& buf) const {
  // Up to the first NUL, so that the packed value always ends at one.
  const char* s = Buf(v)->Text();
  // A buffer holding "ab", a NUL and "cd" packs as "ab" and one NUL. Packing the rest as well
  // would make PackedSize stop inside the value and put the reader out of step with what follows.
  int n = static_cast<int>(std::strlen(s));
  if (n > Buf(v)->Length()) n = Buf(v)->Length();
  AppendBytes(buf, s, n);
  // This NUL is part of the packed value; PackedSize and Unpack count it.
  buf.Extend('\0');
  buf.Terminate();
}
int DbvTypeText::Compare(const char* a, const char* b) const {
  return std::strcmp(Buf(a)->Text(), Buf(b)->Text());
}
int DbvTypeText::NCompare(const char* a, const char* b) const {
  return StrPtr::NCompare(Buf(a)->Text(), Buf(b)->Text());
}
int DbvTypeText::LeftCompare(const char* prefix, const char* v) const {
  // Only as many bytes as the prefix has are compared, so "ab" against "abc" gives 0 and an empty
  // prefix matches everything.
  return std::strncmp(Buf(prefix)->Text(), Buf(v)->Text(), Buf(prefix)->Length());
}
int DbvTypeText::PrefixCompare(const char* prefix, const char* v) const {
  return std::strncmp(Buf(prefix)->Text(), Buf(v)->Text(), Buf(prefix)->Length());
}
int DbvTypeText::PackedSize(const char* p) const { return static_cast<int>(std::strlen(p)) + 1; }
int DbvTypeText::ComparePacked(const char* a, const char* b) const { return std::strcmp(a, b); }
void DbvTypeText::Put(const char* v, DbGetPut* w, Error* e) const { w->PutString(*Buf(v), e); }
bool DbvTypeText::Get(DbGetPut* r, char* v, Error* e) const { return r->GetString(Buf(v), e); }
const char* DbvTypeText::FmtKind() const { return "string"; }
bool DbvTypeText::IsString() const { return true; }
int DbvTypeText::ComparePackedWithin(const char* a, size_t aRoom, const char* b,
                                     size_t bRoom) const {
  size_t k = SamePrefix(a, aRoom, b, bRoom);
  // The skipped bytes are equal and hold no NUL, so neither value has ended before k.
  // ComparePacked is virtual: key and RCS values inherit this shortcut but compare the rest by
  // their own rule.
  return ComparePacked(a + k, b + k);
}

// --- key ---

const DbvTypeKey* DbvTypeKey::Instance() {
  static const DbvTypeKey* t = new DbvTypeKey;
  return t;
}

const char* DbvTypeKey::Name() const { return "key"; }
int DbvTypeKey::Compare(const char* a, const char* b) const {
  const StrBuf* x = Buf(a);
  const StrBuf* y = Buf(b);
  // The lengths serve as room, so the eight-byte reads stay inside both texts. Identical bytes
  // can't decide the order under any case mode, which makes skipping them harmless.
  size_t k = SamePrefix(x->Text(), static_cast<size_t>(x->Length()), y->Text(),
                        static_cast<size_t>(y->Length()));
  return StrPtr::SCompare(x->Text() + k, y->Text() + k);
}
// PrefixCompare isn't overridden along with this, so for keys it remains the bytewise strncmp of
// text.
int DbvTypeKey::LeftCompare(const char* prefix, const char* v) const {
  return Buf(prefix)->SCompareN(*Buf(v));
}
// RCS inherits this, so packed revisions compare as text and 1.10 comes before 1.9 there, unlike
// in DbvTypeRCS::Compare. Code that walks packed values must not assume the in-memory order.
int DbvTypeKey::ComparePacked(const char* a, const char* b) const { return StrPtr::SCompare(a, b); }

// --- RCS ---

const DbvTypeRCS* DbvTypeRCS::Instance() {
  static const DbvTypeRCS* t = new DbvTypeRCS;
  return t;
}

const char* DbvTypeRCS::Name() const { return "RCS"; }

// Revisions of the form D.N (one character before the last ".") order by D,
// then by the number N, so 1.9 < 1.10 and 1.5 < 2.3; anything else by the
// case rule.
int DbvTypeRCS::Compare(const char* a, const char* b) const {
  const char* x = Buf(a)->Text();
  const char* y = Buf(b)->Text();
  // The last dot is the one looked for, so 1.2.3 has it at index 3 and doesn't count as D.N.
  const char* dx = std::strrchr(x, '.');
  const char* dy = std::strrchr(y, '.');
  // Both sides must have the form. Without a dot strrchr gives null, which never equals x + 1, so
  // such text falls to the case rule; so does 10.1, whose dot is at index 2.
  if (dx == x + 1 && dy == y + 1) {
    int major = static_cast<unsigned char>(x[0]) - static_cast<unsigned char>(y[0]);
    if (major) return Sign(major);
    // For 1.9 and 1.10 this is the sign of 9 - 10, which is -1.
    return Sign(StrPtr::Atoi64(dx + 1) - StrPtr::Atoi64(dy + 1));
  }
  return StrPtr::SCompare(x, y);
}

// --- DbGetPut default ---

bool DbGetPut::GetOctets(StrBuf* out, int len, Error* e) {
  if (len < 0) len = 0;
  // Alloc adds at the end of what the buffer holds, so old content has to go first or the new
  // bytes would land after it.
  out->Clear();
  char* p = out->Alloc(len);
  p[len] = 0;
  if (!GetOctets(p, len, e)) {
    // Drops whatever a failed read left behind, so the caller sees an empty buffer and not part of
    // a value.
    out->Clear();
    return false;
  }
  return true;
}
