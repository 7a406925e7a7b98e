// The byte holder through which keys and values cross into the B-tree:
// short and long contents, bytes referred to and then copied, a copy of
// its own bytes, contents filled piece by piece, and its order.

#include <gtest/gtest.h>
#include <functional>

#include "server/db/btkey.h"
#include "tests/server/db/testutil_bt.h"

TEST(BTreeBytes, HoldsWhatItWasLastGiven) {
  const std::string shortText = "short", external = "external bytes";
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += static_cast<char>('a' + i % 26);
  BTBytes b;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string want;
  } steps[] = {
      {"short copy", [&] { b.Set(shortText.data(), 5); }, shortText},
      {"long copy", [&] { b.Set(longText.data(), 300); }, longText},
      {"short after long", [&] { b.Set("abc", 3); }, "abc"},
      {"referred to",
       [&] { b.initialize(0, 8, reinterpret_cast<const unsigned char*>(external.data())); },
       "external"},
      {"copied after referring", [&] { b.Set(longText.data(), 41); }, longText.substr(0, 41)},
      {"copy of its own tail", [&] { b.initialize(1, 11, b.data() + 30); },
       longText.substr(30, 11)},
      {"filled in pieces",
       [&] {
         b.initialize(6);
         b.addData(0, 3, reinterpret_cast<const unsigned char*>("abc"));
         b.addData(3, 3, reinterpret_cast<const unsigned char*>("def"));
       },
       "abcdef"},
      {"empty", [&] { b.Set("", 0); }, ""},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(s.want, Str(b)) << s.what;
  }
  // The referred bytes were never written to.
  EXPECT_EQ("external bytes", external);
}

TEST(BTreeBytes, OrdersBytewiseWithAPrefixFirst) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"abc", "abc", 0},  {"", "a", -1},     {"\xff", "a", 1},
      {std::string(50, 'x'), std::string(50, 'x'), 0},
      // The first differing byte decides, whatever the bytes after it.
      {"\x01xxxxxx\x09", "\x02xxxxxx\x01", -1},
      {"12345678abcdefgh-z", "12345678abcdefgh+a", 1},
  };
  for (const Case& c : cases) {
    BTBytes k(c.a.data(), static_cast<unsigned>(c.a.size()));
    int r = k.compare(reinterpret_cast<const unsigned char*>(c.b.data()),
                      static_cast<int>(c.b.size()));
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
  }
}
