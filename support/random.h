// Random: a uniformly drawn integer in a closed range, from the C library's
// generator, seeded once per process (safe to call from several threads for
// the seeding; the draws share the C library's state); and bytes from the
// kernel for whatever must not be guessed.

#ifndef QX_SUPPORT_RANDOM_H
#define QX_SUPPORT_RANDOM_H

#include <stddef.h>

class Random {
 public:
  // low to high inclusive; high below low gives low.
  static int Integer(int low, int high);
  // Fills out with length unpredictable bytes; false, errno set, when the
  // kernel gives none.
  static bool Bytes(void* out, size_t length);
};

#endif
