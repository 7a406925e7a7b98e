// Views between the broker's owned strings and the support library's
// counted strings: a StrRef on a std::string's bytes (valid while the
// string lives unchanged) and a std::string copied from a StrPtr (empty for
// a null one). Byte for byte, NULs included.

#ifndef QX_SANDBOX_TEXTREF_H
#define QX_SANDBOX_TEXTREF_H

#include <string>

#include "support/strbuf.h"

namespace API {

inline StrRef RefOf(const std::string& s) { return StrRef(s.data(), static_cast<int>(s.size())); }

inline std::string TextOf(const StrPtr& s) { return std::string(s.Text(), s.Length()); }
inline std::string TextOf(const StrPtr* s) { return s ? TextOf(*s) : std::string(); }

}  // namespace API

#endif
