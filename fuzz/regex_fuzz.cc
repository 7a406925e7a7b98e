// Client-supplied patterns and depot lines through the line matcher: the
// first byte picks the flags, the pattern runs to the first NUL and each
// line after it is matched in turn. A match must lie within its line, and
// a line without the matcher's needle neither matches nor fails.
#include "server/rh/regexmatcher.h"
#include "support/error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int flags = data[0] & 0x3f;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string pattern = rest.substr(0, nul);
  std::string lines = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

  RegexMatcher m(flags);
  Error e;
  m.compile(pattern.c_str(), &e);
  bool refused = e.Test();
  StrRef n = m.Needle(4096);
  std::string needle(n.Text(), static_cast<size_t>(n.Length()));
  size_t at = 0;
  for (int n = 0; n < 16 && at <= lines.size(); ++n) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(at, end - at);
    Error me;
    int hit = m.matches(StrRef(line.data(), static_cast<int>(line.size())), &me);
    int length = static_cast<int>(line.size());
    int b = m.matchBegin(), f = m.matchEnd();
    if (b < 0 || f < b || f > length) __builtin_trap();
    if (refused && !(flags & RegexMatcher::kInvert) && hit) __builtin_trap();
    if (!needle.empty() && line.size() <= 4096 && line.find(needle) == std::string::npos &&
        (hit || me.Test()))
      __builtin_trap();
    at = end + 1;
  }
  return 0;
}
