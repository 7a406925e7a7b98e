// Incremental well-formedness checks of byte streams. A checker keeps the
// state of a character that continues into the next call; Reset clears it.
// One stream, one thread at a time.

#ifndef QX_SUPPORT_CHARSETVALID_H
#define QX_SUPPORT_CHARSETVALID_H

class CharSetValid {
 public:
  virtual ~CharSetValid() {}
  virtual void Reset() = 0;
  // 0 invalid, 1 valid and complete, 3 valid so far but inside a character.
  virtual int Valid(const char* buf, int len, const char** lastStart = nullptr) = 0;
};

// Accepts exactly RFC 3629 UTF-8: no over-long forms, no surrogates,
// nothing above U+10FFFF.
class CharSetUTF8Valid : public CharSetValid {
 public:
  CharSetUTF8Valid() : followBytes(0), check(0) {}
  void Reset() override {
    followBytes = 0;
    check = 0;
  }
  // lastStart receives the lead byte of the last character begun, or the
  // end of the bytes when they end on a character boundary.
  int Valid(const char* buf, int len, const char** lastStart = nullptr) override;

  static const unsigned char validmap[256];

 private:
  int followBytes;
  int check;
};

#endif
