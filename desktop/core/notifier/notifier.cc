#include "desktop/core/notifier/notifier.h"

namespace notifier {

// Grown in steps of 32 bits, a little ahead of the event asked for.
std::size_t discontinuedSizeFor(int event) {
  return static_cast<std::size_t>(((event + 1) / 4 + 1) * 32);
}

}  // namespace notifier
