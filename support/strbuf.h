// Counted strings: StrPtr is a non-owning view of counted bytes, StrRef a view
// of bytes owned elsewhere, StrBuf an owning growable buffer that is always
// NUL-terminated after a write, StrFixed a plain fixed-size heap array.
// None has locks: an object is used by one thread at a time. StrPtr::caseUse
// is process-wide and set before other threads start.

#ifndef QX_SUPPORT_STRBUF_H
#define QX_SUPPORT_STRBUF_H

#include <cstdint>
#include <cstring>

class StrBuf;

class StrPtr {
 public:
  // Process-wide case mode: 0 case-sensitive, 1 case-insensitive, 2 hybrid;
  // foldingSet once the mode is fixed for the rest of the process.
  static int caseUse;
  static int foldingSet;
  static void SetCaseUse(int mode) {
    caseUse = mode;
    foldingSet = 1;
  }

  enum CaseMode { ST_UNIX = 0, ST_WINDOWS = 1, ST_HYBRID = 2 };

  char* Text() const { return buffer; }
  char* Value() const { return buffer; }
  unsigned char* UText() const { return reinterpret_cast<unsigned char*>(buffer); }
  int Length() const { return length; }
  char* End() const { return buffer + length; }
  unsigned char* UEnd() const { return UText() + length; }

  int Atoi() const { return static_cast<int>(Atoi64(buffer)); }
  long long Atoi64() const { return Atoi64(buffer); }
  bool IsNumeric() const;

  // Byte-wise equality of the NUL-terminated texts.
  int operator==(const char* s) const { return std::strcmp(buffer, s) == 0; }
  int operator!=(const char* s) const { return std::strcmp(buffer, s) != 0; }
  int operator==(const StrPtr& s) const { return std::strcmp(buffer, s.buffer) == 0; }
  int operator!=(const StrPtr& s) const { return std::strcmp(buffer, s.buffer) != 0; }
  int operator[](int x) const { return buffer[x]; }

  // Byte for byte, length included: values may hold NUL bytes.
  bool Same(const StrPtr& s) const {
    return length == s.length && !std::memcmp(buffer, s.buffer, static_cast<size_t>(length));
  }
  bool Same(const char* s) const {
    size_t n = std::strlen(s);
    return static_cast<size_t>(length) == n && !std::memcmp(buffer, s, n);
  }
  // The same for a value that may be absent, which is no word.
  static bool Same(const StrPtr* v, const char* s) { return v && v->Same(s); }
  // The number of a value that may be absent: 0 when it is.
  static int IntOf(const StrPtr* v) { return v ? static_cast<int>(v->Atoi64()) : 0; }

  // Comparisons under the process case mode.
  int Compare(const StrPtr& s) const { return SCompare(buffer, s.buffer); }
  int XCompare(const StrPtr& s) const { return std::strcmp(buffer, s.buffer); }
  int CCompare(const StrPtr& s) const { return CCompare(buffer, s.buffer); }
  int SCompare(const StrPtr& s) const { return SCompare(buffer, s.buffer); }
  int NCompare(const StrPtr& s) const { return NCompare(buffer, s.buffer); }
  int SCompareN(const StrPtr& s) const;

  static int CCompare(const char* a, const char* b);
  static int SCompare(const char* a, const char* b);
  static int NCompare(const char* a, const char* b);
  static int SCompareF(unsigned char a, unsigned char b);
  static int SEqualF(unsigned char a, unsigned char b);
  static bool SEqual(unsigned char a, unsigned char b) { return SEqualF(a, b) != 0; }

  static long long Atoi64(const char* p);
  // Both write backwards from the end of a caller's buffer and return the
  // start of the text; Itoa64 needs at least 21 bytes, Itox at least 11.
  static char* Itoa64(long long v, char* bufEnd);
  static char* Itox(unsigned int v, char* bufEnd);
  static char* Itoa(int v, char* bufEnd) { return Itoa64(v, bufEnd); }

  // Identity comparisons take the address, not the text.
  int EqualPtr(const StrPtr& s) const { return buffer == s.buffer; }

  void Set(char* buf, int len) { buffer = buf; length = len; }
  void SetLength(int len) { length = len; }
  void SetEnd(char* p) { length = static_cast<int>(p - buffer); }

 protected:
  char* buffer;
  int length;
  // StrBuf's capacity. It lives here, in the padding after length, so that
  // every string class keeps all its members in one class: structures of
  // them stay standard-layout, which the table rows read as raw records
  // rely on.
  unsigned int size = 0;
};

class StrRef : public StrPtr {
 public:
  StrRef() { Set(const_cast<char*>(""), 0); }
  StrRef(const StrRef& s) : StrPtr(s) {}
  StrRef(const StrPtr& s) { Set(s.Text(), s.Length()); }
  StrRef(const char* s) { Set(const_cast<char*>(s), static_cast<int>(std::strlen(s))); }
  StrRef(const char* s, int len) { Set(const_cast<char*>(s), len); }

  StrRef& operator=(const StrRef& s) { Set(s.Text(), s.Length()); return *this; }
  StrRef& operator=(const StrPtr& s) { Set(s.Text(), s.Length()); return *this; }
  StrRef& operator=(const char* s) { Set(const_cast<char*>(s), static_cast<int>(std::strlen(s))); return *this; }

  void Set(char* buf, int len) { StrPtr::Set(buf, len); }
  void Set(const char* buf) { StrPtr::Set(const_cast<char*>(buf), static_cast<int>(std::strlen(buf))); }
  void Set(const char* buf, int len) { StrPtr::Set(const_cast<char*>(buf), len); }
  void Set(const StrPtr& s) { StrPtr::Set(s.Text(), s.Length()); }
  void Set(const StrPtr* s) { StrPtr::Set(s->Text(), s->Length()); }

  void operator+=(int n) { buffer += n; length -= n; }

  static const StrRef& Null() { return null; }
  static const StrRef null;
};

class StrBuf : public StrPtr {
 public:
  // The shared empty text of every buffer that has not allocated yet.
  static char nullStrBuf[1];

  StrBuf() { buffer = nullStrBuf; length = 0; }
  StrBuf(const StrBuf& s) : StrPtr() { buffer = nullStrBuf; length = 0; Append(&s); }
  StrBuf(const StrPtr& s) { buffer = nullStrBuf; length = 0; Append(&s); }
  StrBuf(const char* s) { buffer = nullStrBuf; length = 0; Append(s); }
  StrBuf(StrBuf&& s) noexcept : StrPtr(s) {
    s.buffer = nullStrBuf; s.length = 0; s.size = 0;
  }
  ~StrBuf() { if (buffer != nullStrBuf && buffer) delete[] buffer; }

  StrBuf& operator=(const StrBuf& s) { if (this != &s) Set(&s); return *this; }
  StrBuf& operator=(const StrPtr& s) { if (static_cast<StrPtr*>(this) != &s) Set(&s); return *this; }
  StrBuf& operator=(const char* s) { if (s != buffer) Set(s); return *this; }
  StrBuf& operator=(StrBuf&& s) noexcept;

  // Length 0; the memory stays and no terminator is written.
  void Clear() { length = 0; }
  void Reset() { length = 0; }

  void Set(const char* s) { if (s != buffer) { Clear(); Append(s); } }
  void Set(const char* s, int len) { if (s != buffer) { Clear(); Append(s, len); } }
  void Set(const StrPtr* s) { if (s->Text() != buffer) { Clear(); Append(s); } }
  void Set(const StrPtr& s) { Set(&s); }

  void Append(const char* s) { Append(s, std::strlen(s)); }
  void Append(const char* s, unsigned long len);
  void Append(const StrPtr* s) { Append(s->Text(), static_cast<unsigned long>(s->Length())); }
  void Append(const StrPtr& s) { Append(&s); }
  void UAppend(const unsigned char* s, int len) { Append(reinterpret_cast<const char*>(s), len); }

  void Extend(char c) { Reserve(1)[0] = c; }
  void Extend(const char* s, int len) { std::memcpy(Reserve(len), s, len); }
  // Re-writes the terminator after the counted bytes (after Extend).
  void Terminate() { Reserve(1)[0] = 0; --length; }

  // Makes room for n more bytes plus a terminator, counts them and returns
  // where they go; the caller fills them. The terminator is not written.
  char* Alloc(int n);
  char* Reserve(int n) { return Alloc(n); }
  // Makes room for a text of n bytes before it is built byte by byte; the
  // buffer ends empty and what it held is not kept.
  void Prealloc(int n);
  unsigned int BufSize() const { return size; }

  StrBuf& operator<<(const char* s) { Append(s); return *this; }
  StrBuf& operator<<(const StrPtr* s) { Append(s); return *this; }
  StrBuf& operator<<(const StrPtr& s) { Append(&s); return *this; }
  StrBuf& operator<<(int v);
  StrBuf& operator<<(long long v);
  StrBuf& operator<<(unsigned int v) { return *this << static_cast<long long>(v); }
  StrBuf& operator<<(long v) { return *this << static_cast<long long>(v); }
  StrBuf& operator<<(unsigned long v) { return *this << static_cast<long long>(v); }

  void Fill(const char* c, unsigned long n);
  void TrimBlanks();
  void TruncateBlanks();

  // The growth step: keeps the first oldLength bytes; on entry the length
  // field holds the required size, terminator included.
  void Grow(unsigned long oldLength);

  // The capacity the growth rule gives for a required size (terminator
  // included), or 0 when it would pass the largest text a StrPtr can count.
  static std::uint64_t GrowSize(std::uint64_t required, bool firstAllocation);
};

class StrFixed {
 public:
  StrFixed() : buffer(nullptr), size(0) {}
  explicit StrFixed(unsigned long n) : buffer(new char[n]), size(n) {}
  ~StrFixed() { delete[] buffer; }
  StrFixed(const StrFixed&) = delete;
  StrFixed& operator=(const StrFixed&) = delete;

  void SetBufferSize(unsigned long n);
  char* Text() { return buffer; }
  unsigned long Length() const { return size; }

 private:
  char* buffer;
  unsigned long size;
};

#endif
