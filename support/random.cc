/*
 * Draws integers from the C library's generator, seeded on the first call to Integer, while Bytes
 * asks the kernel.
 */
#include "support/random.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>

#include <mutex>

#include "support/pid.h"

namespace {

std::once_flag seeded;

}  // namespace

int Random::Integer(int low, int high) {
  std::call_once(seeded, [] {
    srandom(static_cast<unsigned int>(static_cast<unsigned long>(time(nullptr)) ^
                                      static_cast<unsigned long>(Pid().GetID())));
  });
  if (high <= low) return low;
  // The span of a full int range does not fit in an int.
  long long span = static_cast<long long>(high) - low + 1;
  // With low 3 and high 5 the span is 3; a draw of 7 leaves remainder 1 and gives 4.
  return static_cast<int>(low + random() % span);
}

bool Random::Bytes(void* out, size_t length) {
  unsigned char* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < length) {
    ssize_t n = getrandom(p + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of zero sets no errno, so one is supplied.
      if (n == 0) errno = EIO;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}
