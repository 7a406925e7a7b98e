// Converters between UTF-8 and the single-byte sets: ISO 8859-1 by
// arithmetic, and seven more sets through one table-driven pair of classes
// over the constant records of simpleCharSetMaps. A converter serves one
// stream on one thread; the records are shared and never change.

#ifndef QX_SUPPORT_CHARSETSIMPLE_H
#define QX_SUPPORT_CHARSETSIMPLE_H

#include "support/charset.h"

struct SimpleCharSetMap {
  const CharSetCvt::MapEnt* fromUnicode;  // {code point, byte}, by code point
  int fromUnicodeCount;
  const unsigned short* toUnicode;  // bytes firstByte..0xFF; 0xFFFD: none
  int firstByte;                    // high bytes below it have no character
};

// Map numbers: 0 winoem, 1 macosroman, 2 iso8859-15, 3 iso8859-5, 4 koi8-r,
// 5 cp1251, 6 winansi.
extern const SimpleCharSetMap simpleCharSetMaps[7];

class CharSetCvtSimpletoUTF8 : public CharSetCvt {
 public:
  explicit CharSetCvtSimpletoUTF8(int mapNumber) : map(&simpleCharSetMaps[mapNumber]) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;

 private:
  explicit CharSetCvtSimpletoUTF8(const SimpleCharSetMap* m) : map(m) {}
  friend class CharSetCvtUTF8toSimple;
  const SimpleCharSetMap* map;
};

class CharSetCvtUTF8toSimple : public CharSetCvtFromUTF8 {
 public:
  explicit CharSetCvtUTF8toSimple(int mapNumber) : map(&simpleCharSetMaps[mapNumber]) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;

 private:
  explicit CharSetCvtUTF8toSimple(const SimpleCharSetMap* m) : map(m) {}
  friend class CharSetCvtSimpletoUTF8;
  const SimpleCharSetMap* map;
};

class CharSetCvt8859_1toUTF8 : public CharSetCvt {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

class CharSetCvtUTF8to8859_1 : public CharSetCvtFromUTF8 {
 public:
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
};

#endif
