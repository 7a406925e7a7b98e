// Test helper: the bytes the process has allocated and not freed, for
// tests that keep a large piece of work under a memory bound.

#ifndef QX_TESTS_SUPPORT_LIVEHEAP_H
#define QX_TESTS_SUPPORT_LIVEHEAP_H

#include <malloc.h>

#include <cstddef>

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

inline size_t LiveHeap() {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

#endif
