// Column value types: one immutable, process-wide instance per storage type
// knows a column's in-memory form inside a record, its packed B-tree form,
// its compact RPC form, its journal form and its order. Instances are made
// on first use (thread-safe) and never destroyed; callers hold plain
// pointers. A value argument is the address of the field inside a record.

#ifndef QX_SERVER_DB_DBVTYPE_H
#define QX_SERVER_DB_DBVTYPE_H

#include "support/strbuf.h"

class DbGetPut;
class Error;
class StrDict;

// The nine storage types, as the catalogue names them.
enum DbvKind {
  DbvKindInt,
  DbvKindInt8,
  DbvKindInt64,
  DbvKindIntR,
  DbvKindOctet,
  DbvKindOctets,
  DbvKindText,
  DbvKindKey,
  DbvKindRCS,
};

// Bytes of a digest column.
constexpr int kDbvOctetSize = 16;

class DbvType {
 public:
  virtual const char* Name() const = 0;
  virtual void SetMin(char* v) const = 0;
  virtual void SetMax(char* v) const = 0;
  virtual void Init(char* v) const;
  virtual void Destroy(char* v) const;
  virtual void PackVar(StrBuf& buf, const char* v) const = 0;
  virtual void UnpackVar(StrRef& in, char* v) const = 0;
  virtual void Copy(char* target, const char* source) const = 0;
  virtual void SetInt(char* v, int i) const;
  virtual int GetInt(const char* v) const;
  virtual StrBuf* GetStr(char* v) const;
  virtual int AlignMask() const = 0;
  // Reads one packed value; returns the bytes it used.
  virtual int Unpack(const char* packed, char* v) const = 0;
  virtual void Pack(const char* v, StrBuf& buf) const = 0;
  virtual int Compare(const char* a, const char* b) const = 0;
  virtual int NCompare(const char* a, const char* b) const;
  // Nonzero unless v begins with prefix.
  virtual int LeftCompare(const char* prefix, const char* v) const;
  virtual int PrefixCompare(const char* prefix, const char* v) const;
  virtual int PackedSize(const char* packed) const = 0;
  virtual int ComparePacked(const char* a, const char* b) const = 0;
  // Never fails; returns 0.
  virtual int Parse(const StrPtr& text, char* v) const = 0;
  virtual void SetVar(const char* v, StrDict* d, const char* name) const = 0;
  virtual void Put(const char* v, DbGetPut* w, Error* e) const = 0;
  virtual bool Get(DbGetPut* r, char* v, Error* e) const = 0;
  virtual const char* DmName() const;
  virtual const char* FmtKind() const = 0;
  virtual void Export2Var(const char* v, StrDict* d, const char* name) const;
  virtual bool IsString() const;
  // ComparePacked of values with at most aRoom and bRoom bytes readable at
  // them (0: not known).
  virtual int ComparePackedWithin(const char* a, size_t aRoom, const char* b, size_t bRoom) const;

  // The shared instance of a storage type.
  static const DbvType* ForKind(DbvKind kind);

  // Bytes a value occupies inside an in-memory record.
  short width;

 protected:
  explicit DbvType(int w) : width(static_cast<short>(w)) {}
  ~DbvType() {}
};

class DbvTypeInt : public DbvType {
 public:
  static const DbvTypeInt* Instance();

  const char* Name() const override;
  void SetMin(char* v) const override;
  void SetMax(char* v) const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  void Copy(char* target, const char* source) const override;
  void SetInt(char* v, int i) const override;
  int GetInt(const char* v) const override;
  int AlignMask() const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  int Parse(const StrPtr& text, char* v) const override;
  void SetVar(const char* v, StrDict* d, const char* name) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;

 protected:
  DbvTypeInt();
};

// Behaves as "int" in every operation; only the name differs.
class DbvTypeIntR : public DbvTypeInt {
 public:
  static const DbvTypeIntR* Instance();
  const char* Name() const override;

 protected:
  DbvTypeIntR() {}
};

class DbvTypeInt8 : public DbvType {
 public:
  static const DbvTypeInt8* Instance();

  const char* Name() const override;
  void SetMin(char* v) const override;
  void SetMax(char* v) const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  void Copy(char* target, const char* source) const override;
  void SetInt(char* v, int i) const override;
  int GetInt(const char* v) const override;
  int AlignMask() const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  int Parse(const StrPtr& text, char* v) const override;
  void SetVar(const char* v, StrDict* d, const char* name) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;

 protected:
  DbvTypeInt8();
};

class DbvTypeInt64 : public DbvType {
 public:
  static const DbvTypeInt64* Instance();

  const char* Name() const override;
  void SetMin(char* v) const override;
  void SetMax(char* v) const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  void Copy(char* target, const char* source) const override;
  void SetInt(char* v, int i) const override;
  int GetInt(const char* v) const override;
  int AlignMask() const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  int Parse(const StrPtr& text, char* v) const override;
  void SetVar(const char* v, StrDict* d, const char* name) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;

  // The value of a field (records need not align it).
  static long long Load(const char* v);
  static void Store(char* v, long long x);

 protected:
  DbvTypeInt64();
};

class DbvTypeOctet : public DbvType {
 public:
  static const DbvTypeOctet* Instance();

  const char* Name() const override;
  void SetMin(char* v) const override;
  void SetMax(char* v) const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  void Copy(char* target, const char* source) const override;
  int AlignMask() const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  // 32 hexadecimal digits give their 16 bytes; any other text is taken as
  // raw bytes (the form SetVar writes), cut or zero-filled to 16.
  int Parse(const StrPtr& text, char* v) const override;
  void SetVar(const char* v, StrDict* d, const char* name) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;

 protected:
  DbvTypeOctet();
};

// Any bytes in a string buffer. Ordered by bytes, then length, alike in
// memory and packed.
class DbvTypeOctets : public DbvType {
 public:
  static const DbvTypeOctets* Instance();

  const char* Name() const override;
  void SetMin(char* v) const override;
  void SetMax(char* v) const override;
  void Init(char* v) const override;
  void Destroy(char* v) const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  void Copy(char* target, const char* source) const override;
  int AlignMask() const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  int Parse(const StrPtr& text, char* v) const override;
  void SetVar(const char* v, StrDict* d, const char* name) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;

  static StrBuf* Buf(char* v) { return reinterpret_cast<StrBuf*>(v); }
  static const StrBuf* Buf(const char* v) { return reinterpret_cast<const StrBuf*>(v); }

 protected:
  DbvTypeOctets();
};

// NUL-free text, packed NUL-terminated, ordered by strcmp.
class DbvTypeText : public DbvTypeOctets {
 public:
  static const DbvTypeText* Instance();

  const char* Name() const override;
  void PackVar(StrBuf& buf, const char* v) const override;
  void UnpackVar(StrRef& in, char* v) const override;
  StrBuf* GetStr(char* v) const override;
  int Unpack(const char* packed, char* v) const override;
  void Pack(const char* v, StrBuf& buf) const override;
  int Compare(const char* a, const char* b) const override;
  int NCompare(const char* a, const char* b) const override;
  int LeftCompare(const char* prefix, const char* v) const override;
  int PrefixCompare(const char* prefix, const char* v) const override;
  int PackedSize(const char* packed) const override;
  int ComparePacked(const char* a, const char* b) const override;
  void Put(const char* v, DbGetPut* w, Error* e) const override;
  bool Get(DbGetPut* r, char* v, Error* e) const override;
  const char* FmtKind() const override;
  bool IsString() const override;
  // Skips the bytes both values begin with before comparing the rest: the
  // packed comparisons of text order bytewise, NUL-terminated.
  int ComparePackedWithin(const char* a, size_t aRoom, const char* b, size_t bRoom) const override;

 protected:
  DbvTypeText() {}
};

// Text ordered under the server's case-handling mode.
class DbvTypeKey : public DbvTypeText {
 public:
  static const DbvTypeKey* Instance();

  const char* Name() const override;
  int Compare(const char* a, const char* b) const override;
  int LeftCompare(const char* prefix, const char* v) const override;
  int ComparePacked(const char* a, const char* b) const override;

 protected:
  DbvTypeKey() {}
};

// An archive revision such as 1.12; in memory "1.9" sorts before "1.10".
class DbvTypeRCS : public DbvTypeKey {
 public:
  static const DbvTypeRCS* Instance();

  const char* Name() const override;
  int Compare(const char* a, const char* b) const override;

 protected:
  DbvTypeRCS() {}
};

#endif
