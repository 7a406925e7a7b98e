// Uuid: a 16-byte random identifier (version 4, variant bits 10) and its
// 36-character text, for generated server ids. A plain value; creating one
// draws from the C library's generator, so creation is not thread-safe.

#ifndef QX_SUPPORT_UUID_H
#define QX_SUPPORT_UUID_H

#include <cstdint>

class StrBuf;

class Uuid {
 public:
  static constexpr int kBytes = 16;
  static constexpr int kTextLength = 36;

  // A new random identifier.
  Uuid();
  Uuid(const Uuid&) = default;
  Uuid& operator=(const Uuid&) = default;

  // Appends "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", hex digits uppercase.
  void Fmt(StrBuf* buf) const;

  bool operator==(const Uuid& o) const;
  bool operator!=(const Uuid& o) const { return !(*this == o); }
  bool IsNil() const;
  int Version() const { return bytes[6] & 0xF0; }
  int Variant() const { return bytes[8] & 0xC0; }
  void Swap(Uuid& o);
  void Fill(std::uint8_t value);
  const std::uint8_t* Data() const { return bytes; }

 private:
  std::uint8_t bytes[kBytes];
};

#endif
