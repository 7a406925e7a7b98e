// A count of every heap allocation the program makes, kept by the global
// allocation functions that countingnew.cc replaces. Under a sanitizer its
// own allocator serves and the count stays 0. Any thread may read it.
// The replacements live in a file of their own so that no caller's code
// is inlined against them.

#ifndef QX_BENCH_SERVER_DM_COUNTINGNEW_H
#define QX_BENCH_SERVER_DM_COUNTINGNEW_H

namespace bench {

// Allocations so far; only differences between two reads mean anything.
long long HeapAllocations();

}  // namespace bench

#endif
