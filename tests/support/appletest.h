// Helpers of the Apple file tests: AppleSingle (single) or AppleDouble
// streams built byte by byte from their entries, independent of the code
// under test.

#ifndef QX_TESTS_SUPPORT_APPLETEST_H
#define QX_TESTS_SUPPORT_APPLETEST_H

#include <string>
#include <vector>

struct Entry {
  unsigned int id;
  std::string data;
};

inline void Put32(std::string& s, unsigned int v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string Stream(const std::vector<Entry>& entries, bool single = false) {
  std::string s("\x00\x05\x16", 3);
  s += single ? '\x00' : '\x07';
  s += std::string("\x00\x02\x00\x00", 4) + std::string(16, '\0');
  s += static_cast<char>(entries.size() >> 8);
  s += static_cast<char>(entries.size() & 0xFF);
  unsigned int offset = static_cast<unsigned int>(26 + 12 * entries.size());
  for (const Entry& e : entries) {
    Put32(s, e.id);
    Put32(s, offset);
    Put32(s, static_cast<unsigned int>(e.data.size()));
    offset += static_cast<unsigned int>(e.data.size());
  }
  for (const Entry& e : entries) s += e.data;
  return s;
}

#endif
