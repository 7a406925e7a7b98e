#include "support/checkmemory.h"

#include <cstdlib>

namespace {

// Large requests are probed a little short of their size, leaving room for
// the allocator's own header.
constexpr std::size_t kSlackFrom = 1024;
constexpr std::size_t kSlack = 32;

}  // namespace

int CheckMemory(std::size_t size, std::size_t second) {
  void* a = std::malloc(size > kSlackFrom ? size - kSlack : (size ? size : 1));
  if (!a) return 0;
  void* b = nullptr;
  if (second) {
    b = std::malloc(second);
    if (!b) {
      std::free(a);
      return 0;
    }
  }
  std::free(a);
  std::free(b);
  return 1;
}
