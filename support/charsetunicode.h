// Converters between UTF-8 and the other Unicode forms: UTF-16 and UTF-32
// in either byte order, with or without a byte-order mark, and UTF-8 with
// an optional mark and validity check. Made by CharSetCvt::FindCvt (or
// directly by the Unicode files); one stream, one thread at a time.

#ifndef QX_SUPPORT_CHARSETUNICODE_H
#define QX_SUPPORT_CHARSETUNICODE_H

#include "support/charset.h"

class CharSetUTF8Valid;

// Common base of the 16- and 32-bit converters.
class CharSetCvtUTF16 : public CharSetCvtFromUTF8 {
 public:
  // Byte order 1 little-endian, 0 big-endian, -1 the host's.
  CharSetCvtUTF16(int order, int bom);
  void IgnoreBOM() override {
    atStart = 1;
    currentByteOrder = byteOrder;
  }

  int byteOrder;
  int currentByteOrder;
  int writeBom;

  // 1 on a little-endian host, 0 on a big-endian one.
  static int HostOrder();

 protected:
  void Put16(char*& t, unsigned int u) const;
  void Put32(char*& t, unsigned int u) const;
  unsigned int Get16(const unsigned char* s) const;
  unsigned int Get32(const unsigned char* s) const;
  // The UTF-8 to 16/32 loop; unit is 2 or 4.
  void FromUtf8(const char** source, const char* send, char** target, char* tend, int unit);
  // The 16/32 to UTF-8 loop; unit is 2 or 4.
  void ToUtf8(const char** source, const char* send, char** target, char* tend, int unit);
};

class CharSetCvtUTF816 : public CharSetCvtUTF16 {
 public:
  explicit CharSetCvtUTF816(int order = -1, int bom = 0) : CharSetCvtUTF16(order, bom) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

class CharSetCvtUTF168 : public CharSetCvtUTF16 {
 public:
  explicit CharSetCvtUTF168(int order = -1, int bom = 0) : CharSetCvtUTF16(order, bom) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

class CharSetCvtUTF832 : public CharSetCvtUTF16 {
 public:
  explicit CharSetCvtUTF832(int order = -1, int bom = 0) : CharSetCvtUTF16(order, bom) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

class CharSetCvtUTF328 : public CharSetCvtUTF16 {
 public:
  explicit CharSetCvtUTF328(int order = -1, int bom = 0) : CharSetCvtUTF16(order, bom) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

// UTF-8 to UTF-8: direction 1 writes the file form, -1 reads it; flag 1
// the file form has a mark, flag 2 it is validated when read.
class CharSetCvtUTF8UTF8 : public CharSetCvtFromUTF8 {
 public:
  CharSetCvtUTF8UTF8(int direction, int checkFlags);
  ~CharSetCvtUTF8UTF8() override;
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;

  int direction;
  int checkFlags;

 private:
  CharSetUTF8Valid* validator;  // owned; only on a validating reader
};

#endif
