/*
 * Checks the field value types through the shared DbvType interface: parsing, comparing, packing,
 * copying and the least and greatest values. Most tests walk a table of rows that picks a type by
 * kind, parse text into Slots and call the type on their raw memory. CaseMode changes a
 * process-wide setting that key comparisons follow, so it is held for one scope at a time.
 */
#include "server/db/dbvtype.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/strdict.h"

namespace {

// One field's worth of memory, aligned for any value type.
struct Slot {
  // The memory starts as raw bytes, so Init has to run before any other call on it. Destroy pairs
  // with it and releases what a string value holds.
  explicit Slot(const DbvType* t) : type(t) { type->Init(mem); }
  ~Slot() { type->Destroy(mem); }
  // A bytewise copy would leave two Slots destroying the same string memory.
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  void Parse(const char* text) { type->Parse(StrRef(text), mem); }
  // Valid just for kinds stored as a StrBuf, such as text and octets; an integer's bytes are no
  // string object.
  StrBuf* Str() { return reinterpret_cast<StrBuf*>(mem); }

  const DbvType* type;
  // A type wider than 64 bytes, or aligned to more than 16, needs a larger buffer here.
  alignas(16) char mem[64];
};

// Puts the old case mode back at the end of the scope, also when an ASSERT leaves the test early,
// so later tests start from the same mode.
struct CaseMode {
  explicit CaseMode(int m) : saved(StrPtr::caseUse) { StrPtr::caseUse = m; }
  ~CaseMode() { StrPtr::caseUse = saved; }
  int saved;
};

// Reduces a comparison to -1, 0 or 1, so the tables state an order without relying on the size of
// the result.
int Sign(int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

const DbvType* Kind(DbvKind k) { return DbvType::ForKind(k); }

TEST(DbvType, NamesWidthsAndKinds) {
  struct Row {
    DbvKind kind;
    const char* name;
    int width;
    // The alignment less one: an int aligned to 4 bytes has mask 3, and 0 lets a value start at
    // any address.
    int mask;
    const char* fmtKind;
    bool isString;
  } rows[] = {
      {DbvKindInt, "int", sizeof(std::int32_t), alignof(std::int32_t) - 1, "integer", false},
      {DbvKindInt8, "int8", 1, 0, "integer", false},
      {DbvKindInt64, "int64", sizeof(std::int64_t), alignof(std::int64_t) - 1, "integer", false},
      {DbvKindIntR, "intr", sizeof(std::int32_t), alignof(std::int32_t) - 1, "integer", false},
      {DbvKindOctet, "octet", 16, 0, "hex", false},
      {DbvKindOctets, "octets", sizeof(StrBuf), alignof(StrBuf) - 1, "hex", false},
      {DbvKindText, "text", sizeof(StrBuf), alignof(StrBuf) - 1, "string", true},
      {DbvKindKey, "key", sizeof(StrBuf), alignof(StrBuf) - 1, "string", true},
      {DbvKindRCS, "RCS", sizeof(StrBuf), alignof(StrBuf) - 1, "string", true},
  };
  for (const Row& r : rows) {
    const DbvType* t = Kind(r.kind);
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(t->Name(), r.name);
    EXPECT_STREQ(t->DmName(), r.name);
    EXPECT_EQ(t->width, r.width);
    EXPECT_EQ(t->AlignMask(), r.mask);
    EXPECT_STREQ(t->FmtKind(), r.fmtKind);
    EXPECT_EQ(t->IsString(), r.isString);
    EXPECT_EQ(t, Kind(r.kind)) << "one shared instance";
  }
}

TEST(DbvType, CompareInMemoryAndPacked) {
  struct Row {
    DbvKind kind;
    const char* a;
    const char* b;
    // In the key rows, 0 compares exact bytes, 1 ignores case, and 2 ignores case first and lets
    // it decide ties. So in mode 2 file1.c comes before File2.c, although 'F' is a smaller byte
    // than 'f'.
    int mode;
    int memory;  // sign of Compare
    // Differs from the memory order for 1.9 and 1.10: there 9 comes before 10, while the packed
    // text compares '9' with '1'.
    int packed;  // sign of ComparePacked
  } rows[] = {
      // Opposite signs must not overflow.
      {DbvKindInt, "2147483647", "-1", 1, 1, 1},
      {DbvKindInt, "-2147483648", "1", 1, -1, -1},
      {DbvKindInt, "5", "7", 1, -1, -1},
      {DbvKindIntR, "7", "7", 1, 0, 0},
      {DbvKindInt8, "255", "1", 1, 1, 1},
      {DbvKindInt64, "5000000000", "-1", 1, 1, 1},
      {DbvKindInt64, "-5000000000", "4294967295", 1, -1, -1},
      {DbvKindInt64, "4294967296", "4294967295", 1, 1, 1},
      {DbvKindText, "abc", "abd", 1, -1, -1},
      {DbvKindText, "ABC", "abc", 1, -1, -1},
      {DbvKindKey, "ABC", "abc", 1, 0, 0},
      {DbvKindKey, "ABC", "abc", 0, -1, -1},
      {DbvKindKey, "abc", "ABC", 2, 1, 1},
      // Revisions: by number in memory, as text when packed.
      {DbvKindRCS, "1.9", "1.10", 1, -1, 1},
      {DbvKindRCS, "2.3", "1.5", 1, 1, 1},
      {DbvKindRCS, "1.10", "1.10", 1, 0, 0},
      {DbvKindOctets, "ab", "abc", 1, -1, -1},
      {DbvKindOctets, "b", "abc", 1, 1, 1},
      // Long texts alike at the start, in each case mode.
      {DbvKindKey, "//depot/main/dir12/file1.c", "//depot/main/dir12/file2.c", 1, -1, -1},
      {DbvKindKey, "//depot/main/DIR12/file1.c", "//depot/main/dir12/file1.c", 0, -1, -1},
      {DbvKindKey, "//depot/main/DIR12/file1.c", "//depot/main/dir12/file1.c", 1, 0, 0},
      {DbvKindKey, "//depot/main/DIR12/file1.c", "//depot/main/dir12/file1.c", 2, -1, -1},
      {DbvKindKey, "//depot/main/dir12/file1.c", "//depot/main/dir12/File2.c", 2, -1, -1},
      {DbvKindKey, "//depot/main/dir12/", "//depot/main/dir12/file", 1, -1, -1},
      {DbvKindKey, "//depot/main/dir12/file", "//depot/main/dir12/file", 1, 0, 0},
      {DbvKindText, "//depot/main/dir12/fileB", "//depot/main/dir12/filea", 1, -1, -1},
  };
  for (const Row& r : rows) {
    CaseMode mode(r.mode);
    const DbvType* t = Kind(r.kind);
    SCOPED_TRACE(std::string(t->Name()) + " " + r.a + " " + r.b);
    Slot a(t), b(t);
    a.Parse(r.a);
    b.Parse(r.b);
    EXPECT_EQ(Sign(t->Compare(a.mem, b.mem)), r.memory);
    // Swapping the arguments must flip the sign. A comparison by subtraction would fail on the
    // first row, where 2147483647 - (-1) does not fit an int.
    EXPECT_EQ(Sign(t->Compare(b.mem, a.mem)), -r.memory);
    StrBuf pa, pb;
    t->Pack(a.mem, pa);
    t->Pack(b.mem, pb);
    EXPECT_EQ(Sign(t->ComparePacked(pa.Text(), pb.Text())), r.packed);
    size_t la = static_cast<size_t>(pa.Length()), lb = static_cast<size_t>(pb.Length());
    // Given the full packed lengths, the bounded comparison has to agree with the unbounded one.
    EXPECT_EQ(Sign(t->ComparePackedWithin(pa.Text(), la, pb.Text(), lb)), r.packed);
    EXPECT_EQ(Sign(t->ComparePackedWithin(pb.Text(), lb, pa.Text(), la)), -r.packed);
  }
}

TEST(DbvType, RcsOtherFormsFollowTheCaseRule) {
  Slot a(DbvTypeRCS::Instance()), b(DbvTypeRCS::Instance());
  a.Parse("1.2.1.1");
  b.Parse("1.10");
  // Four numbers instead of two: the order expected is that of SCompare on the plain text, so the
  // sign is computed here rather than written down.
  EXPECT_EQ(Sign(a.type->Compare(a.mem, b.mem)), Sign(StrPtr::SCompare("1.2.1.1", "1.10")));
}

TEST(DbvType, PackAndUnpackRoundTrip) {
  struct Row {
    DbvKind kind;
    const char* value;
    // Text takes its length plus one byte, so "depot/a" needs 8 and "" needs 1. Octets take four
    // bytes more than their length, so "xyz" needs 7.
    int packedBytes;
  } rows[] = {
      {DbvKindInt, "-123456", 4},  {DbvKindInt8, "200", 1},     {DbvKindInt64, "-5000000000", 8},
      {DbvKindIntR, "9", 4},       {DbvKindText, "", 1},        {DbvKindText, "depot/a", 8},
      {DbvKindKey, "K", 2},        {DbvKindRCS, "1.42", 5},     {DbvKindOctets, "", 4},
      {DbvKindOctets, "xyz", 7},
  };
  for (const Row& r : rows) {
    const DbvType* t = Kind(r.kind);
    SCOPED_TRACE(std::string(t->Name()) + " '" + r.value + "'");
    Slot in(t), out(t);
    in.Parse(r.value);
    StrBuf packed;
    // Shifts the packed value by one byte: Pack has to append rather than overwrite, and Unpack
    // can't count on alignment. Hence the - 1 and + 1 below.
    packed.Append("<");
    t->Pack(in.mem, packed);
    ASSERT_EQ(packed.Length() - 1, r.packedBytes);
    EXPECT_EQ(t->PackedSize(packed.Text() + 1), r.packedBytes);
    EXPECT_EQ(t->Unpack(packed.Text() + 1, out.mem), r.packedBytes);
    EXPECT_EQ(t->Compare(in.mem, out.mem), 0);

    StrBuf var;
    t->PackVar(var, in.mem);
    // UnpackVar moves the reader past what it used, so an empty reader afterwards shows that the
    // whole value was taken.
    StrRef reader(var);
    Slot back(t);
    t->UnpackVar(reader, back.mem);
    EXPECT_EQ(reader.Length(), 0);
    EXPECT_EQ(t->Compare(in.mem, back.mem), 0);
  }
}

TEST(DbvType, OctetDigestRoundTrip) {
  const DbvType* t = DbvTypeOctet::Instance();
  Slot a(t), b(t);
  // Two hex digits make one byte, so 32 digits fill the 16 bytes, from 00 in byte 0 to FF in byte
  // 15.
  a.Parse("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(static_cast<unsigned char>(a.mem[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(a.mem[15]), 0xFF);
  StrBuf p;
  t->Pack(a.mem, p);
  EXPECT_EQ(t->Unpack(p.Text(), b.mem), 16);
  EXPECT_EQ(std::memcmp(a.mem, b.mem, 16), 0);

  // The dictionary form is the 16 raw bytes; parsing it gives them back.
  StrBufDict d;
  t->SetVar(a.mem, &d, "dig");
  ASSERT_NE(d.GetVar("dig"), nullptr);
  EXPECT_EQ(d.GetVar("dig")->Length(), 16);
  Slot c(t);
  t->Parse(*d.GetVar("dig"), c.mem);
  EXPECT_EQ(std::memcmp(a.mem, c.mem, 16), 0);
}

TEST(DbvType, UnpackVarNeverReadsPastTheInput) {
  // A peer's octets length larger than what follows is cut to the bytes.
  StrBuf var;
  // Four length bytes, then three of data. The literal is split because "\x00abc" would be read as
  // one long hex escape, and the explicit 7 keeps the zero bytes that would end a C string.
  var.Append("\x40\x00\x00\x00" "abc", 7);
  StrRef reader(var);
  Slot v(DbvTypeOctets::Instance());
  v.type->UnpackVar(reader, v.mem);
  EXPECT_EQ(v.Str()->Length(), 3);
  EXPECT_EQ(reader.Length(), 0);

  // With no input at all, not even a terminator may be looked for; the value comes out empty.
  StrRef none("", 0);
  Slot s(DbvTypeText::Instance());
  s.type->UnpackVar(none, s.mem);
  EXPECT_EQ(s.Str()->Length(), 0);
}

TEST(DbvType, ParseAndIntegerAccess) {
  struct Row {
    DbvKind kind;
    const char* text;
    // An int8 keeps the low 8 bits, so 300 gives 300 - 256 = 44. GetInt on an int64 keeps the low
    // 32, so 4294967297 gives 1. Parsing skips leading blanks and stops at the first character
    // that is no digit.
    int asInt;
  } rows[] = {
      {DbvKindInt8, "300", 44}, {DbvKindInt8, "255", 255}, {DbvKindInt, "  -12x", -12},
      {DbvKindInt, "abc", 0},   {DbvKindIntR, "+7", 7},    {DbvKindInt64, "4294967297", 1},
      {DbvKindText, "99", 0},
  };
  for (const Row& r : rows) {
    const DbvType* t = Kind(r.kind);
    SCOPED_TRACE(std::string(t->Name()) + " " + r.text);
    Slot s(t);
    s.Parse(r.text);
    EXPECT_EQ(t->GetInt(s.mem), r.asInt);
  }
  Slot big(DbvTypeInt64::Instance());
  big.Parse("5000000000");
  EXPECT_EQ(DbvTypeInt64::Load(big.mem), 5000000000LL);
  // Writing just the low four bytes would leave the upper half of 5000000000, which is 1, and Load
  // would give 8589934590.
  DbvTypeInt64::Instance()->SetInt(big.mem, -2);
  EXPECT_EQ(DbvTypeInt64::Load(big.mem), -2) << "SetInt sign-extends";
}

TEST(DbvType, GetStrOnlyForTextTypes) {
  for (DbvKind k : {DbvKindText, DbvKindKey, DbvKindRCS}) {
    Slot s(Kind(k));
    s.Parse("x");
    ASSERT_NE(s.type->GetStr(s.mem), nullptr);
    EXPECT_STREQ(s.type->GetStr(s.mem)->Text(), "x");
  }
  // Octets are stored in a StrBuf too, yet GetStr gives null for them, so callers must test the
  // result and not judge by the storage.
  for (DbvKind k : {DbvKindOctets, DbvKindInt, DbvKindOctet}) {
    Slot s(Kind(k));
    EXPECT_EQ(s.type->GetStr(s.mem), nullptr) << s.type->Name();
  }
}

TEST(DbvType, ExtremesBoundEveryValue) {
  struct Row {
    DbvKind kind;
    // The integers are one below their type's largest, because the checks are strict: 2147483647
    // would equal the maximum instead of lying under it.
    const char* value;
  } rows[] = {
      {DbvKindInt, "2147483646"}, {DbvKindInt8, "254"}, {DbvKindInt64, "9223372036854775806"},
      {DbvKindText, "~~~~"},      {DbvKindKey, "ZZZ"},  {DbvKindOctets, "\xfe"},
  };
  for (int mode = 0; mode < 3; ++mode) {
    // The string extremes must hold whichever case rule orders the keys, so all rows run in all
    // three modes.
    CaseMode cm(mode);
    for (const Row& r : rows) {
      const DbvType* t = Kind(r.kind);
      SCOPED_TRACE(std::string(t->Name()) + " mode " + std::to_string(mode));
      Slot lo(t), hi(t), v(t);
      t->SetMin(lo.mem);
      t->SetMax(hi.mem);
      v.Parse(r.value);
      EXPECT_LT(t->Compare(lo.mem, v.mem), 0);
      EXPECT_GT(t->Compare(hi.mem, v.mem), 0);
    }
  }
}

TEST(DbvType, PrefixComparisons) {
  CaseMode mode(1);
  Slot p(DbvTypeKey::Instance()), v(DbvTypeKey::Instance());
  p.Parse("//DEPOT/");
  v.Parse("//depot/main/a.c");
  // The prefix goes first. Its 8 characters are matched against the start of the path, and 0 means
  // that they agree.
  EXPECT_EQ(p.type->LeftCompare(p.mem, v.mem), 0) << "case rule";
  EXPECT_NE(p.type->PrefixCompare(p.mem, v.mem), 0) << "exact case";
  Slot tp(DbvTypeText::Instance()), tv(DbvTypeText::Instance());
  tp.Parse("//DEPOT/");
  tv.Parse("//depot/main/a.c");
  EXPECT_NE(tp.type->LeftCompare(tp.mem, tv.mem), 0);
  Slot i(DbvTypeInt::Instance()), j(DbvTypeInt::Instance());
  i.Parse("1");
  j.Parse("2");
  EXPECT_EQ(i.type->LeftCompare(i.mem, j.mem), 0) << "integers always agree";
}

TEST(DbvType, CopyAndStringMemory) {
  Slot a(DbvTypeText::Instance()), b(DbvTypeText::Instance());
  a.Parse("some text");
  a.type->Copy(b.mem, a.mem);
  EXPECT_STREQ(b.Str()->Text(), "some text");
  EXPECT_NE(a.Str()->Text(), b.Str()->Text()) << "copies own their bytes";
  Slot empty(DbvTypeText::Instance());
  EXPECT_EQ(empty.Str()->Text(), StrBuf::nullStrBuf) << "Init allocates nothing";
  // Copying onto a value that already holds text has to replace it, here with an empty, terminated
  // string.
  empty.type->Copy(b.mem, empty.mem);
  EXPECT_EQ(b.Str()->Length(), 0);
  EXPECT_STREQ(b.Str()->Text(), "");
}

}  // namespace
