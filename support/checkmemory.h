// CheckMemory: whether blocks of the given sizes could be allocated now,
// asked by in-memory record arrays and trees before they grow. Allocates and
// frees at once; safe from any thread.

#ifndef QX_SUPPORT_CHECKMEMORY_H
#define QX_SUPPORT_CHECKMEMORY_H

#include <cstddef>

// 1 when both blocks can be allocated; a second size of 0 is not tried.
int CheckMemory(std::size_t size, std::size_t second = 0);

#endif
