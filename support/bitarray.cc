/*
 * Keeps the bits in an array of 32-bit words and bounds-checks by word, not by bit.
 */
#include "support/bitarray.h"

// The extra word makes room for bit nbits itself: 64 gives 3 words.
BitArray::BitArray(unsigned int nbits) : bits(nullptr), words(nbits / 32 + 1) {
  bits = new std::uint32_t[words]();
}

BitArray::~BitArray() { delete[] bits; }

int BitArray::operator[](unsigned int bit) const {
  if (bit / 32 >= words) return 0;
  return (bits[bit / 32] >> (bit % 32)) & 1;
}

int BitArray::tas(unsigned int bit) {
  if (bit / 32 >= words) return 0;
  std::uint32_t mask = std::uint32_t(1) << (bit % 32);
  int old = (bits[bit / 32] & mask) != 0;
  bits[bit / 32] |= mask;
  return old;
}

int BitArray::clear(unsigned int bit) {
  if (bit / 32 >= words) return 0;
  std::uint32_t mask = std::uint32_t(1) << (bit % 32);
  int old = (bits[bit / 32] & mask) != 0;
  bits[bit / 32] &= ~mask;
  return old;
}
