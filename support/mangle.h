// Mangle: reversible scrambling of short secrets, a 16-round transform over
// 16-byte blocks keyed by up to 16 bytes, written as hexadecimal text. Both
// ends of a password exchange must use this same table. Holds only constant
// data after construction; one object may be shared between threads.

#ifndef QX_SUPPORT_MANGLE_H
#define QX_SUPPORT_MANGLE_H

#include "support/strbuf.h"

class Error;

class Mangle {
 public:
  static const int BlockBytes = 16;
  static const int BlockHex = 2 * BlockBytes;
  static const int BlockBits = 8 * BlockBytes;

  Mangle();

  // Eight 4-bit values standing in for entries 4..11 of the second
  // substitution box in both directions, so a scrambler keyed this way
  // undoes its own scrambling. The built-in values are box 1's own.
  static const int KeyTableSize = 8;
  void SetKeyTable(const int* values);
  static void DefaultKeyTable(int* values);

  // One block: unscramble selects the reverse tables, hex says the input
  // (scrambling) or the output (unscrambling) is 32 hexadecimal digits.
  void DoIt(const StrPtr& data, const StrPtr& key, StrBuf& out, int unscramble,
            int hex, Error* e) const;

  // Any length, 16 bytes (In) or 32 digits (Out) at a time. The output is
  // replaced only when every block succeeded.
  void In(const StrPtr& data, const StrPtr& key, StrBuf& out, Error* e) const;
  void Out(const StrPtr& data, const StrPtr& key, StrBuf& out, Error* e) const;

  // a = a ^ b, both 32 hexadecimal digits.
  void XOR(StrBuf& a, const StrPtr& b, Error* e) const;

  // The block transform over 128-element bit arrays (one bit per int).
  void Getdval(int unscramble, int* message, int* key) const;

 private:
  enum { Rotation = 0, BitPerm = 8, Box0 = 16, Box1 = 32, Replace = 48, TableSize = 56 };
  int table[TableSize];
};

#endif
