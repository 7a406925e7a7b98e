// Hashed sets and maps of names that compare as StrPtr::SCompare does:
// letters are folded for the hash whatever the case mode, so names equal
// under any mode land in one bucket and the mode decides equality.

#ifndef QX_SUPPORT_STRHASH_H
#define QX_SUPPORT_STRHASH_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "support/strbuf.h"

struct StrNameHash {
  size_t operator()(std::string_view s) const {
    // FNV-1a of the folded bytes.
    size_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
      h = (h ^ c) * 1099511628211ull;
    }
    return h;
  }
  size_t operator()(const std::string& s) const { return (*this)(std::string_view(s)); }
};

struct StrSameName {
  bool operator()(const std::string& a, const std::string& b) const {
    return StrPtr::SCompare(a.c_str(), b.c_str()) == 0;
  }
  // Views of NUL-ended texts, such as those of StrBufs.
  bool operator()(std::string_view a, std::string_view b) const {
    return StrPtr::SCompare(a.data(), b.data()) == 0;
  }
};

using StrNameSet = std::unordered_set<std::string, StrNameHash, StrSameName>;
// Names kept elsewhere: each view must stay valid and end before a NUL.
using StrNameViewSet = std::unordered_set<std::string_view, StrNameHash, StrSameName>;
template <typename T>
using StrNameMap = std::unordered_map<std::string, T, StrNameHash, StrSameName>;

#endif
