// A fixed-size set of bits, chiefly for descriptor sets. Owns its words;
// not copyable. One thread at a time.

#ifndef QX_SUPPORT_BITARRAY_H
#define QX_SUPPORT_BITARRAY_H

#include <cstdint>

class BitArray {
 public:
  // Room for bits 0 to nbits inclusive, all clear: bit i is bit i % 32 of
  // word i / 32.
  explicit BitArray(unsigned int nbits);
  ~BitArray();
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  // A bit past the end reads as 0 and cannot be set.
  int operator[](unsigned int bit) const;
  // Test and set: returns the old bit.
  int tas(unsigned int bit);
  // Returns the old bit and clears it.
  int clear(unsigned int bit);

  unsigned int Words() const { return words; }

 private:
  std::uint32_t* bits;
  unsigned int words;
};

#endif
