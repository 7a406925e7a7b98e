// Character sets and their converters. Every converter turns a byte stream
// of one set into another (always to or from UTF-8) in pieces, keeping its
// error and line count; FindCvt, Clone and ReverseCvt hand out new objects
// that the caller deletes. One converter serves one stream on one thread;
// the tables are constant.

#ifndef QX_SUPPORT_CHARSET_H
#define QX_SUPPORT_CHARSET_H

#include "support/strbuf.h"

class CharStep;

class CharSetApi {
 public:
  // Stored in settings and exchanged with callers: the numbers are fixed.
  enum CharSet {
    CSLOOKUP_ERROR = -1,
    NOCONV = 0,
    UTF_8 = 1,
    ISO8859_1 = 2,
    UTF_16 = 3,
    SHIFTJIS = 4,
    EUCJP = 5,
    WIN_US_ANSI = 6,
    WIN_US_OEM = 7,
    MACOS_ROMAN = 8,
    ISO8859_15 = 9,
    ISO8859_5 = 10,
    KOI8_R = 11,
    WIN_CP_1251 = 12,
    UTF_16_LE = 13,
    UTF_16_BE = 14,
    UTF_16_LE_BOM = 15,
    UTF_16_BE_BOM = 16,
    UTF_16_BOM = 17,
    UTF_8_BOM = 18,
    UTF_32 = 19,
    UTF_32_LE = 20,
    UTF_32_BE = 21,
    UTF_32_LE_BOM = 22,
    UTF_32_BE_BOM = 23,
    UTF_32_BOM = 24,
    UTF_8_UNCHECKED = 25,
    UTF_8_UNCHECKED_BOM = 26,
    CP949 = 27,
    CP936 = 28,
    CP950 = 29,
  };
  static const int kCharSetCount = 30;

  // Null outside 0..29.
  static const char* Name(CharSet cs);
  // Exact, case-sensitive; -1 when no set has the name.
  static CharSet Lookup(const char* name);
  static bool isUnicode(CharSet cs);
  // Bytes of one code unit of the set's file form; 0 outside 0..29.
  static int Granularity(CharSet cs);
};

// The set the client library chose; read by string, path and file code.
class GlobalCharSet {
 public:
  static int globCharSet;
};

class CharSetCvt : public CharSetApi {
 public:
  enum { NONE = 0, NOMAPPING = 1, PARTIALCHAR = 2 };

  struct MapEnt {
    unsigned short cfrom;
    unsigned short cto;
  };

  CharSetCvt() : lastError(0), currentLine(1), column(0), fastBuffer(nullptr), fastBufferSize(0) {}
  CharSetCvt(const CharSetCvt&) = delete;
  CharSetCvt& operator=(const CharSetCvt&) = delete;
  virtual ~CharSetCvt();

  // Fresh state, same class and settings.
  virtual CharSetCvt* Clone();
  // The opposite direction with the same settings.
  virtual CharSetCvt* ReverseCvt();
  // Converts [*source, send) into [*target, tend), advancing both past what
  // was consumed and produced; stops on an error kept in lastError.
  virtual int Cvt(const char** source, const char* send, char** target, char* tend);
  virtual int LastErr() { return lastError; }
  virtual void ResetErr() { lastError = 0; }
  // The whole buffer into a new array the caller deletes; null on failure.
  virtual char* CvtBuffer(const char* data, int len, int* retlen = nullptr);
  // The whole buffer into the converter's scratch buffer, valid until the
  // next FastCvt or FastCvtQues; two NULs follow the result. Null on failure.
  virtual const char* FastCvt(const char* data, int len, int* retlen = nullptr);
  // As FastCvt, writing "?" for each character without a mapping.
  virtual const char* FastCvtQues(const char* data, int len, int* retlen = nullptr);
  // The next input starts a stream (byte-order marks are handled).
  virtual void IgnoreBOM() {}
  virtual void printmap(unsigned short from, unsigned short to, unsigned short back);
  virtual void printmap(unsigned short from, unsigned short to);
  // A stepper over the converter's input set; the caller deletes it.
  virtual CharStep* FromCharStep(char* position);

  // A new converter for the pair, or null when there is none.
  static CharSetCvt* FindCvt(CharSet from, CharSet to);
  static unsigned short MapThru(unsigned short key, const MapEnt* table, int count,
                                unsigned short notFound);
  // The sorted table indexed by the whole 16-bit key: entry k is what
  // MapThru(k, table, count, 0xFFFD) gives. Built once for each table on
  // its first use and kept until exit, so the table must be constant data.
  // Safe from any thread.
  static const unsigned short* DirectMap(const MapEnt* table, int count);
  // Appends the simple case fold of UTF-8 text; 1 on invalid input.
  static int Utf8Fold(const StrPtr& text, StrBuf& out);

  // Continuation bytes after each lead byte, and the decoding offsets.
  static const signed char bytesFromUTF8[256];
  static const unsigned int offsetsFromUTF8[6];

  int lastError;
  int currentLine;
  int column;

 protected:
  // Counts one converted character.
  void Count(unsigned int ch) {
    if (ch == '\n') {
      ++currentLine;
      column = 0;
    } else {
      ++column;
    }
  }

  char* fastBuffer;
  int fastBufferSize;

 private:
  const char* FastLoop(const char* data, int len, int* retlen, bool ques);
};

// Base of the converters whose input is UTF-8.
class CharSetCvtFromUTF8 : public CharSetCvt {
 public:
  CharSetCvtFromUTF8() : atStart(0) {}
  void IgnoreBOM() override { atStart = 1; }
  CharStep* FromCharStep(char* position) override;

 protected:
  // The loop of the table converters out of UTF-8 (defined in
  // charsetutf8.h): bytes below direct pass as they are; any other
  // character of up to three bytes goes to encode(c, out), which writes
  // its code of up to three bytes and returns the count, 0 when the set
  // has none. A byte-order mark at the start is dropped.
  template <class Encode>
  int CvtThroughTable(const char** source, const char* send, char** target, char* tend,
                      unsigned int direct, Encode encode);

  int atStart;
};

#endif
