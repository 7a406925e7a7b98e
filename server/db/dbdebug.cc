/*
 * Formats a trace line on the stack, or in a StrBuf when too long, for qxdebug.
 */
#include "server/db/dbdebug.h"

#include <cstdarg>
#include <cstdio>

#include "support/debug.h"
#include "support/strbuf.h"
#include "support/tunable.h"

int DbDebugLevel() { return qxtunable.Get(DT_DB); }

void DbDebugPrintf(const char* fmt, ...) {
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // n excludes the terminator: 255 fits, 256 does not.
  if (n < static_cast<int>(sizeof small)) {
    qxdebug.printf("%s", small);
    return;
  }
  StrBuf big;
  char* p = big.Alloc(n);
  // The first pass used up ap, so it starts again.
  va_start(ap, fmt);
  std::vsnprintf(p, n + 1, fmt, ap);
  va_end(ap);
  qxdebug.printf("%s", big.Text());
}
