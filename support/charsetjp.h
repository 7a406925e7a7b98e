// Converters between UTF-8 and the Japanese sets Shift-JIS and EUC-JP,
// table-driven with the user-defined areas mapped to private-use code
// points by arithmetic. Tables are constant and shared; a converter serves
// one stream on one thread.

#ifndef QX_SUPPORT_CHARSETJP_H
#define QX_SUPPORT_CHARSETJP_H

#include "support/charset.h"

// Keys: a single byte, or lead * 256 + trail.
class CharSetCvtShiftJistoUTF8 : public CharSetCvt {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  CharStep* FromCharStep(char* position) override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;
  static const MapEnt ShiftJistoUCS2[];
  static const int MapCount;
};

class CharSetCvtUTF8toShiftJis : public CharSetCvtFromUTF8 {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;
  static const MapEnt UCS2toShiftJis[];
  static const int MapCount;
};

// Keys: 0x20-0xFF single bytes (0xA1-0xDF behind 0x8E), 0x2121-0x7E7E the
// three-byte codes behind 0x8F less 0x8080, 0xA1A1-0xFEFE two-byte codes.
class CharSetCvtEUCJPtoUTF8 : public CharSetCvt {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  CharStep* FromCharStep(char* position) override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;
  static const MapEnt EUCJPtoUCS2[];
  static const int MapCount;
};

class CharSetCvtUTF8toEUCJP : public CharSetCvtFromUTF8 {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;
  static const MapEnt UCS2toEUCJP[];
  static const int MapCount;
};

#endif
