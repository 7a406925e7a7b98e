// Converters between UTF-8 and the double-byte code pages 936, 949 and 950:
// one table-driven pair of classes, and a small class per set naming its
// table and lead bytes. The tables are constant and shared; a converter
// serves one stream on one thread.

#ifndef QX_SUPPORT_CHARSETCP_H
#define QX_SUPPORT_CHARSETCP_H

#include "support/charset.h"

// Code page to UTF-8. Keys are a single byte above 0x7F or lead * 256 + trail.
class CharSetCvtCptoUTF8 : public CharSetCvt {
 public:
  CharSetCvtCptoUTF8(const MapEnt* table, int count)
      : mapTable(table), mapCount(count), index(DirectMap(table, count)), leadsKnown(false) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;

 protected:
  // Whether byte b (0-255) leads a double-byte code.
  virtual bool isDoubleByte(int b) = 0;

  const MapEnt* mapTable;  // not owned
  int mapCount;

 private:
  const unsigned short* index;  // mapTable by key, shared
  bool leadsKnown;
  bool leads[256];  // isDoubleByte of each byte, asked once
};

// UTF-8 to code page. Values up to 0xFF are written as one byte.
class CharSetCvtUTF8toCp : public CharSetCvtFromUTF8 {
 public:
  CharSetCvtUTF8toCp(const MapEnt* table, int count)
      : mapTable(table), mapCount(count), index(DirectMap(table, count)) {}
  int Cvt(const char** source, const char* send, char** target, char* tend) override;
  void printmap(unsigned short from, unsigned short to, unsigned short back) override;
  void printmap(unsigned short from, unsigned short to) override;

 protected:
  const MapEnt* mapTable;  // not owned
  int mapCount;

 private:
  const unsigned short* index;  // mapTable by code point, shared
};

class CharSetCvtCp936toUTF8 : public CharSetCvtCptoUTF8 {
 public:
  CharSetCvtCp936toUTF8() : CharSetCvtCptoUTF8(Cp936toUCS2, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  CharStep* FromCharStep(char* position) override;
  static const MapEnt Cp936toUCS2[];
  static const int MapCount;

 protected:
  bool isDoubleByte(int b) override { return b >= 0x81 && b <= 0xFE; }
};

class CharSetCvtUTF8toCp936 : public CharSetCvtUTF8toCp {
 public:
  CharSetCvtUTF8toCp936() : CharSetCvtUTF8toCp(UCS2toCp936, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  static const MapEnt UCS2toCp936[];
  static const int MapCount;
};

class CharSetCvtCp949toUTF8 : public CharSetCvtCptoUTF8 {
 public:
  CharSetCvtCp949toUTF8() : CharSetCvtCptoUTF8(Cp949toUCS2, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  CharStep* FromCharStep(char* position) override;
  static const MapEnt Cp949toUCS2[];
  static const int MapCount;

 protected:
  bool isDoubleByte(int b) override { return b >= 0x81 && b <= 0xFD && b != 0xC9; }
};

class CharSetCvtUTF8toCp949 : public CharSetCvtUTF8toCp {
 public:
  CharSetCvtUTF8toCp949() : CharSetCvtUTF8toCp(UCS2toCp949, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  static const MapEnt UCS2toCp949[];
  static const int MapCount;
};

class CharSetCvtCp950toUTF8 : public CharSetCvtCptoUTF8 {
 public:
  CharSetCvtCp950toUTF8() : CharSetCvtCptoUTF8(Cp950toUCS2, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  CharStep* FromCharStep(char* position) override;
  static const MapEnt Cp950toUCS2[];
  static const int MapCount;

 protected:
  bool isDoubleByte(int b) override { return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9); }
};

class CharSetCvtUTF8toCp950 : public CharSetCvtUTF8toCp {
 public:
  CharSetCvtUTF8toCp950() : CharSetCvtUTF8toCp(UCS2toCp950, MapCount) {}
  CharSetCvt* Clone() override;
  CharSetCvt* ReverseCvt() override;
  static const MapEnt UCS2toCp950[];
  static const int MapCount;
};

#endif
