// Random: a uniformly drawn integer in a closed range, from the C library's
// generator, seeded once per process (safe to call from several threads for
// the seeding; the draws share the C library's state).

#ifndef QX_SUPPORT_RANDOM_H
#define QX_SUPPORT_RANDOM_H

class Random {
 public:
  // low to high inclusive; high below low gives low.
  static int Integer(int low, int high);
};

#endif
