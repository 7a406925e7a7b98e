// Helpers of the character-set tests: one Cvt call over a whole input into
// a fixed amount of room, UTF-8 of one code point, and converters to and
// from UTF-8 owned by the caller.

#ifndef QX_TESTS_SUPPORT_CHARSETTEST_H
#define QX_TESTS_SUPPORT_CHARSETTEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/charset.h"

struct CvtResult {
  std::string out;
  int consumed;
  int err;
};

inline CvtResult Convert(CharSetCvt* cvt, const std::string& in, int room = 256) {
  std::string buf(static_cast<size_t>(room), '\0');
  const char* s = in.data();
  char* t = &buf[0];
  cvt->ResetErr();
  EXPECT_EQ(cvt->Cvt(&s, in.data() + in.size(), &t, &buf[0] + room), 0);
  return {buf.substr(0, static_cast<size_t>(t - &buf[0])), static_cast<int>(s - in.data()),
          cvt->LastErr()};
}

// A code point of the Basic Multilingual Plane in UTF-8.
inline std::string Utf8(unsigned int c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

inline std::unique_ptr<CharSetCvt> To8(CharSetApi::CharSet cs) {
  return std::unique_ptr<CharSetCvt>(CharSetCvt::FindCvt(cs, CharSetApi::UTF_8));
}
inline std::unique_ptr<CharSetCvt> From8(CharSetApi::CharSet cs) {
  return std::unique_ptr<CharSetCvt>(CharSetCvt::FindCvt(CharSetApi::UTF_8, cs));
}

#endif
