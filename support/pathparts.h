// Judgements of a path name's components that the server, its archives
// and the file helpers make alike. Header only; no state.

#ifndef QX_SUPPORT_PATHPARTS_H
#define QX_SUPPORT_PATHPARTS_H

#include <cstring>

#include "support/strbuf.h"

// Whether a "/"-separated name has a ".." component, which climbs out of
// whatever root the rest names; ".." inside a name ("dot..dot.txt") is an
// ordinary name.
inline bool HasParentComponent(const StrPtr& name) {
  const char* s = name.Text();
  const char* end = s + name.Length();
  while (s < end) {
    const char* slash = static_cast<const char*>(std::memchr(s, '/', static_cast<size_t>(end - s)));
    const char* stop = slash ? slash : end;
    if (stop - s == 2 && s[0] == '.' && s[1] == '.') return true;
    s = stop + 1;
  }
  return false;
}

#endif  // QX_SUPPORT_PATHPARTS_H
