#include "support/random.h"

#include <stdlib.h>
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
  return static_cast<int>(low + random() % span);
}
