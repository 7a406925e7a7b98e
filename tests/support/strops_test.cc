/*
 * Feeds StrOps functions small inputs, mostly from tables, and compares the exact bytes that come
 * out. S converts results by length, so a NUL inside them counts. Some output buffers start with
 * old text to show whether a function appends or replaces. The case mode and the character set are
 * global settings that steer results, so tests that change them put them back. The packing tests
 * read values in the order they were written, since a successful unpack moves its StrRef past what
 * it consumed.
 */
#include "support/strops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/charset.h"
#include "support/debug.h"
#include "support/strdict.h"

namespace {

std::string S(const StrPtr& p) { return std::string(p.Text(), p.Length()); }

// Expand replaces %name% and copies brackets as they stand. Expand2 also treats [text %name%] as a
// section that drops out when the value is missing or empty, or yields the text after a bar: with
// missing unset, [%missing% files|no files]! becomes no files!
TEST(StrOpsExpand, BothForms) {
  StrBufDict d;
  d.SetVar("v", "x");
  d.SetVar("name", "a.c");
  d.SetVar("count", "3");
  d.SetVar("empty", "");
  // A lone % at the end is dropped by Expand and kept by Expand2: 50% gives 50 and 50%.
  const struct {
    const char* fmt;
    const char* expand;
    const char* expand2;
  } cases[] = {
      {"50%", "50", "50%"},
      {"100%% done", "100% done", "100% done"},
      {"a %v% b %missing% c", "a x b  c", "a x b  c"},
      {"(%v%)", "(x)", "(x)"},
      {"see[ (%v%)]", "see[ (x)]", "see (x)"},
      {"see[ (%missing%)]", "see[ ()]", "see"},
      {"open[ file %name%].", "open[ file a.c].", "open file a.c."},
      {"open[ file %empty%].", "open[ file ].", "open."},
      {"[%count% files|no files]", "[3 files|no files]", "3 files"},
      {"[%missing% files|no files]!", "[ files|no files]!", "no files!"},
      {"[%empty% - no|No] such change.", "[ - no|No] such change.", "No such change."},
      // No closing bracket: the rest is copied as it stands.
      {"x [%v% y", "x [x y", "x [%v% y"},
      // The bracket nearest the placeholder opens the section.
      {"[a] [b %v%]", "[a] [b x]", "[a] b x"},
      {"%v%[ and %name%][ and %count%]", "x[ and a.c][ and 3]", "x and a.c and 3"},
      {"%%v%%", "%v%", "%v%"},
  };
  for (auto& c : cases) {
    StrBuf o1, o2;
    o1.Set("pre:");
    StrOps::Expand(o1, StrRef(c.fmt), d);
    StrOps::Expand2(o2, StrRef(c.fmt), d);
    EXPECT_EQ(S(o1), std::string("pre:") + c.expand) << c.fmt;
    EXPECT_EQ(S(o2), c.expand2) << c.fmt;
  }
}

TEST(StrOpsExpand, LongNameDoesNotOverrun) {
  StrBufDict d;
  std::string name(63, 'n');
  d.SetVar(name.c_str(), "hit");
  // The placeholder name is 67 characters long; lookup uses the first 63, which match the
  // variable, and the rest is skipped up to the closing %.
  std::string fmt = "<%" + name + "tail%>";
  StrBuf o;
  StrOps::Expand2(o, StrRef(fmt.c_str()), d);
  EXPECT_EQ(S(o), "<hit>");
}

// Counts of every length around the width compared at once, and runs long
// enough that a count kept in a byte would wrap.
TEST(StrOps, CountFindsEveryByte) {
  std::string mixed;
  for (int i = 0; i < 20000; ++i) mixed += i % 7 == 0 || i % 11 == 0 ? '\n' : 'a' + i % 26;
  // Two full rounds of 255 blocks of 32 bytes plus 17, 16337 in all. A byte counter that gains one
  // per block reaches 255 at length 8160, hence the lengths 8159 to 8161 below.
  const std::string feeds(2 * 255 * 32 + 17, '\n');
  const std::string* texts[] = {&mixed, &feeds};
  for (const std::string* s : texts) {
    for (size_t length : {0, 1, 31, 32, 33, 63, 64, 65, 8159, 8160, 8161, 16337}) {
      if (length > s->size()) continue;
      for (size_t from : {0, 1, 7}) {
        if (from > length) continue;
        const char* p = s->data();
        long long want = std::count(p + from, p + length, '\n');
        EXPECT_EQ(StrOps::Count(p + from, p + length, '\n'), want) << length << " " << from;
      }
    }
  }
  EXPECT_EQ(StrOps::Count(mixed.data(), mixed.data() + mixed.size(), 'b'),
            std::count(mixed.begin(), mixed.end(), 'b'));
}

TEST(StrOps, Indent) {
  const struct {
    const char* in;
    // An unfinished last line gains a newline, an empty line still gets its tab, and empty input
    // stays empty.
    const char* out;
  } cases[] = {{"", ""}, {"a", "\ta\n"}, {"a\nb\n", "\ta\n\tb\n"}, {"a\n\nb", "\ta\n\t\n\tb\n"}};
  for (auto& c : cases) {
    StrBuf o;
    StrOps::Indent(o, StrRef(c.in));
    EXPECT_EQ(S(o), c.out) << c.in;
  }
}

TEST(StrOps, Replace) {
  // Matches are taken left to right without overlap, so aaaa with aa to b gives bb. An empty
  // search text matches nothing, and in aab the failed try at index 0 must not skip the match at
  // index 1.
  const struct {
    const char* in;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"abcabc", "bc", "", "aa"},
      {"x", "", "y", "x"},
      {"a.b.c", ".", "::", "a::b::c"},
      {"ab", "abc", "z", "ab"},
      {"aab", "ab", "X", "aX"},
  };
  for (auto& c : cases) {
    StrBuf o;
    o.Set("old");
    StrOps::Replace(o, StrRef(c.in), StrRef(c.from), StrRef(c.to));
    EXPECT_EQ(S(o), c.out) << c.in;
  }
  StrBuf self("one two");
  // Input and output are the same buffer, so the text must be read before it is overwritten.
  StrOps::Replace(self, self, StrRef("o"), StrRef("0"));
  EXPECT_EQ(S(self), "0ne tw0");
}

TEST(StrOps, Lines) {
  StrBuf b;
  b.Set("a\r\nb\rc\n\nd\n");
  char* vec[10];
  int n = StrOps::Lines(b, vec, 10);
  std::vector<std::string> got(vec, vec + n);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "", "d"}));

  b.Set("x\ny\nz");
  EXPECT_EQ(StrOps::Lines(b, vec, 2), 2);
  EXPECT_STREQ(vec[1], "y");
  StrBuf empty;
  EXPECT_EQ(StrOps::Lines(empty, vec, 10), 0);
  EXPECT_EQ(StrOps::Lines(b, vec, 0), 0);
}

TEST(StrOps, Words) {
  const struct {
    const char* in;
    int max;
    // Quotes group words, and a doubled quote stands for a literal one, which is why two quotes
    // alone yield a word of one quote. An unclosed quote runs to the end of the input.
    std::vector<std::string> words;
  } cases[] = {
      {"one \"two words\" three", 10, {"one", "two words", "three"}},
      {"  say\"\"hi\"\"  ", 10, {"say\"hi\""}},
      {"\"a \"\"q\"\" b\"", 10, {"a \"q\" b"}},
      {"\"\"", 10, {"\""}},
      {"a b c d", 2, {"a", "b"}},
      {" \t\n", 10, {}},
      {"\"open quote", 10, {"open quote"}},
  };
  for (auto& c : cases) {
    StrBuf tmp;
    char* vec[10];
    int n = StrOps::Words(tmp, c.in, vec, c.max);
    EXPECT_EQ(std::vector<std::string>(vec, vec + n), c.words) << c.in;
  }
}

TEST(StrOps, InPlaceCaseAndNewlines) {
  StrBuf b("Mixed Case 123 \xc3\x84");
  StrOps::Upper(b);
  // Only the ASCII letters change; the two UTF-8 bytes at the end stay as they are.
  EXPECT_EQ(S(b), "MIXED CASE 123 \xc3\x84");
  StrOps::Lower(b);
  EXPECT_EQ(S(b), "mixed case 123 \xc3\x84");
  StrOps::Caps(b);
  EXPECT_EQ(S(b), "Mixed case 123 \xc3\x84");

  // One line ending goes per call, with \r\n taken as a unit: a\r\n becomes a, but a\n\n keeps a
  // feed and a\n\r loses just the \r.
  const struct {
    const char* in;
    const char* out;
  } nl[] = {{"a\n\n", "a\n"}, {"a\r\n", "a"}, {"a\r", "a"}, {"a\n\r", "a\n"}, {"a", "a"}, {"", ""}};
  for (auto& c : nl) {
    StrBuf s(c.in);
    StrOps::StripNewline(s);
    EXPECT_EQ(S(s), c.out);
    EXPECT_EQ(s.Text()[s.Length()], 0);
  }

  StrBuf path("a/b/c");
  StrOps::Sub(path, '/', '\\');
  EXPECT_EQ(S(path), "a\\b\\c");

  StrBuf in("a\nb\n"), out("junk");
  StrOps::LFtoCRLF(&in, &out);
  EXPECT_EQ(S(out), "a\r\nb\r\n");
}

TEST(StrOps, Hex) {
  StrBuf x("pre");
  StrOps::OtoX(StrRef("\x01\xab\xff", 3), x);
  EXPECT_EQ(S(x), "pre01ABFF");

  StrBuf o;
  // Digits are read in pairs in either case; the unpaired 7 is dropped.
  StrOps::XtoO(StrRef("01abFF7"), o);
  EXPECT_EQ(S(o), std::string("\x01\xab\xff", 3));

  unsigned char raw[2];
  char digits[] = "7f80";
  EXPECT_EQ(StrOps::XtoO(digits, raw, 2), 2);
  EXPECT_EQ(raw[0], 0x7f);
  EXPECT_EQ(raw[1], 0x80);

  // A digest is exactly 32 hex digits, in either case. The last row is 32 bytes long but ends in a
  // NUL, which is not a digit.
  const struct {
    std::string text;
    bool digest;
  } cases[] = {
      {std::string(32, 'a'), true},
      {"0123456789abcdefABCDEF0123456789", true},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "g", false},
      {std::string(31, 'a') + '\0', false},
  };
  for (auto& c : cases)
    EXPECT_EQ(StrOps::IsDigest(StrRef(c.text.data(), static_cast<int>(c.text.size()))), c.digest)
        << c.text;
}

TEST(StrOps, WildEscapes) {
  StrBuf o;
  StrOps::WildToStr(StrRef("//a/@b*#%c"), o);
  EXPECT_EQ(S(o), "//a/%40b%2A%23%25c");
  StrBuf back;
  StrOps::StrToWild(o, back);
  EXPECT_EQ(S(back), "//a/@b*#%c");

  // Decoding covers the codes of the special characters: %2a becomes *, in lower case too, but %41
  // stays, as does a code behind a doubled %.
  const struct {
    const char* in;
    const char* out;
  } unwild[] = {
      {"%41", "%41"}, {"%%40", "%%40"}, {"a%4", "a%4"}, {"%", "%"}, {"%2a", "*"}, {"%zz", "%zz"},
  };
  for (auto& c : unwild) {
    StrOps::StrToWild(StrRef(c.in), o);
    EXPECT_EQ(S(o), c.out) << c.in;
  }

  StrOps::WildToStr(StrRef("a b,c"), o, " ,");
  EXPECT_EQ(S(o), "a%20b%2Cc");

  StrOps::WildCompat(StrRef("%%1 %%x %%"), o);
  EXPECT_EQ(S(o), "%1 %%x %%");
}

TEST(StrOps, NonPrintable) {
  std::string raw("a\tb\x7f%\xc3\xa9\n", 8);
  StrRef in(raw.data(), static_cast<int>(raw.size()));
  StrBuf enc, dec, mask;
  StrOps::EncodeNonPrintable(in, enc);
  // The bare % is not encoded. It survives decoding here because the byte after it is no hex
  // digit.
  EXPECT_EQ(S(enc), "a%09b%7F%\xc3\xa9%0A");
  StrOps::DecodeNonPrintable(enc, dec);
  EXPECT_EQ(S(dec), raw);
  StrOps::DecodeNonPrintable(StrRef("%%41 %4"), dec);
  EXPECT_EQ(S(dec), "%%41 %4");

  std::string withNul("a\0b\x01", 4);
  StrOps::MaskNonPrintable(StrRef(withNul.data(), 4), mask);
  EXPECT_EQ(S(mask), "a_b_");
}

TEST(StrOps, CommonPath) {
  // A first path with a slash contributes its directory, such as //depot/a/; after that the result
  // shrinks to the shared start, as ab and ac leave //depot/a. A dot at the end of that start is
  // dropped, so d. and d.y leave d. The mdir flag becomes 1 once the paths part at a directory,
  // and a later path does not reset it.
  struct Case {
    std::vector<const char*> paths;
    const char* common;
    int mdir;
  };
  const Case cases[] = {
      {{"//depot/a/x.c"}, "//depot/a/", 0},
      {{"file"}, "f", 0},
      {{"//depot/a/x.c", "//depot/a/y.c"}, "//depot/a/", 0},
      {{"//depot/a/b.c", "//depot/a/bx.d"}, "//depot/a/", 0},
      {{"//depot/ab/x", "//depot/ac"}, "//depot/a", 1},
      {{"//depot/a/x", "//depot/b/y"}, "//depot/", 1},
      {{"//depot/a/x", "//depot/b/y", "//depot/c"}, "//depot/", 1},
      {{"//depot/d./x", "//depot/d.y/z"}, "//depot/d", 1},
  };
  for (const Case& c : cases) {
    StrBuf common;
    int mdir = 0;
    for (const char* p : c.paths) StrOps::CommonPath(common, mdir, StrRef(p));
    EXPECT_EQ(S(common), c.common) << c.paths[0];
    EXPECT_EQ(mdir, c.mdir) << c.paths[0];
  }
}

TEST(StrOps, CommonPathFoldsByCaseMode) {
  // This setting is global, so it is put back at the end for the tests that follow.
  int saved = StrPtr::caseUse;
  StrBuf common;
  int mdir = 0;
  StrPtr::caseUse = 1;
  StrOps::CommonPath(common, mdir, StrRef("//Depot/a/x"));
  StrOps::CommonPath(common, mdir, StrRef("//depot/a/y"));
  EXPECT_EQ(S(common), "//Depot/a/");
  StrPtr::caseUse = 0;
  StrOps::CommonPath(common, mdir, StrRef("//depot/a/z"));
  // Now D and d differ, so the match ends after the two slashes.
  EXPECT_EQ(S(common), "//");
  StrPtr::caseUse = saved;
}

void Record(void* context, const StrPtr& line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line.Text());
}

TEST(StrOps, DumpWritesToTheDebugOutput) {
  std::vector<std::string> lines;
  QXDebugConfig config;
  config.SetHook(Record, &lines);
  config.Install();
  StrOps::Dump(StrRef(std::string("a b\0\n\xff~", 7).c_str(), 7));
  ASSERT_EQ(lines.size(), 1u);
  // Printable bytes go out as they are, the others as two lower-case hex digits in angle brackets,
  // and a newline is added.
  EXPECT_EQ(lines[0], "a b<00><0a><ff>~\n");
}

TEST(StrOps, GetDepotName) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"//depot/a/b", "depot"}, {"//depot", ""}, {"/depot/a", ""}, {"//x/", "x"}};
  for (auto& c : cases) {
    StrBuf n;
    StrOps::GetDepotName(c.path, n);
    EXPECT_EQ(S(n), c.name) << c.path;
  }
}

TEST(StrOps, CharCntAndCopy) {
  EXPECT_EQ(StrOps::CharCnt(StrRef("abc")), 3);
  StrBuf t("junk");
  StrOps::CharCopy(StrRef("abcdef"), t, 4);
  EXPECT_EQ(S(t), "abcd");
  StrOps::CharCopy(StrRef("ab"), t, 4);
  EXPECT_EQ(S(t), "ab");
}

// Sets the process character set for one test.
class CharSetScope {
 public:
  explicit CharSetScope(int cs) : saved_(GlobalCharSet::globCharSet) { GlobalCharSet::globCharSet = cs; }
  // Runs even when a failed ASSERT leaves the test early, so the setting does not leak into the
  // next test.
  ~CharSetScope() { GlobalCharSet::globCharSet = saved_; }

 private:
  int saved_;
};

TEST(StrOps, CharCntAndCopyUnderMultiByteSets) {
  const struct {
    int charSet;
    // One literal is split before its final a, because a hex escape runs on through further hex
    // digits.
    std::string text;
    int chars;
    int copyN;
    std::string copied;
  } cases[] = {
      {0, "\xc3\xa9t\xc3\xa9", 5, 2, "\xc3\xa9"},
      {1, "\xc3\xa9t\xc3\xa9", 3, 2, "\xc3\xa9t"},
      {1, "\xe6\x97\xa5\xe6\x9c\xac", 2, 1, "\xe6\x97\xa5"},
      // A lead byte at the end claims bytes that are not there.
      {1, "a\xe6", 2, 5, "a\xe6"},
      {4, "\x93\xfa\x96\x7b" "a", 3, 1, "\x93\xfa"},
      {2, "\xe9t\xe9", 3, 2, "\xe9t"},
  };
  for (auto& c : cases) {
    CharSetScope scope(c.charSet);
    StrRef text(c.text.data(), static_cast<int>(c.text.size()));
    EXPECT_EQ(StrOps::CharCnt(text), c.chars) << c.charSet << " " << c.text;
    StrBuf t;
    StrOps::CharCopy(text, t, c.copyN);
    EXPECT_EQ(S(t), c.copied) << c.charSet << " " << c.text;
  }
}

TEST(StrOps, ScrunchArgsCutsWholeCharacters) {
  CharSetScope scope(1);
  std::string longArg;
  for (int i = 0; i < 20; ++i) longArg += "\xc3\xa9";
  StrPtr args[2] = {StrRef(longArg.c_str()), StrRef("end")};
  StrBuf out;
  StrOps::ScrunchArgs(out, 2, args, 22, ',', nullptr);
  // per = 11 characters, h = 4: four two-byte characters at each side.
  std::string four = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(S(out), four + "..." + four + ",end");
}

TEST(StrOps, ScrunchArgs) {
  std::vector<std::string> store;
  for (int i = 0; i < 10; ++i) store.push_back("arg" + std::to_string(i));
  std::vector<StrPtr> args;
  for (auto& a : store) args.push_back(StrRef(a.c_str()));

  StrBuf wide;
  StrOps::ScrunchArgs(wide, 3, args.data(), 80, ' ', nullptr);
  EXPECT_EQ(S(wide), "arg0 arg1 arg2");

  StrBuf narrow;
  StrOps::ScrunchArgs(narrow, 10, args.data(), 20, ' ', nullptr);
  // per = 5, limit = 20 - 4: three arguments fit; with six left before the
  // last, the count shown is one less.
  EXPECT_EQ(S(narrow), "arg0 arg1 arg2 (5) arg9");

  std::string longArg = "abcdefghijklmnopqrstuvwxyz";
  StrRef two[2] = {StrRef(longArg.c_str()), StrRef("end")};
  StrPtr ptrs[2] = {two[0], two[1]};
  StrBuf shortened;
  // The share per argument is 22 / 2 = 11; less three dots that leaves 8, or 4 characters at each
  // end.
  StrOps::ScrunchArgs(shortened, 2, ptrs, 22, ',', nullptr);
  // per = 11, h = 4.
  EXPECT_EQ(S(shortened), "abcd...wxyz,end");

  StrRef odd[1] = {StrRef("a b@c\n")};
  StrPtr oddPtr[1] = {odd[0]};
  StrBuf escaped;
  // The last argument lists characters to escape; the newline is not in it and is escaped all the
  // same.
  StrOps::ScrunchArgs(escaped, 1, oddPtr, 80, ' ', " @");
  EXPECT_EQ(S(escaped), "a%20b%40c%0A");

  StrBuf none("keep");
  StrOps::ScrunchArgs(none, 0, nullptr, 80, ' ', nullptr);
  EXPECT_EQ(S(none), "keep");
}

TEST(StrOpsPack, IntegersRoundTrip) {
  StrBuf b;
  StrOps::PackInt(b, -2);
  StrOps::PackInt64(b, 0x0102030405060708LL);
  StrOps::PackIntA(b, -1234);
  StrOps::PackIntA(b, 0);
  // Binary integers take 4 and 8 bytes; the text form takes its sign, digits and a NUL, so -1234
  // takes 6 and 0 takes 2.
  EXPECT_EQ(b.Length(), 4 + 8 + 6 + 2);
  // Low byte first: -2 is fffffffe, stored as fe ff ff ff.
  EXPECT_EQ(std::string(b.Text(), 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(std::string(b.Text() + 4, 2), "\x08\x07");

  StrRef in(b.Text(), b.Length());
  EXPECT_EQ(StrOps::UnpackInt(in), -2);
  EXPECT_EQ(StrOps::UnpackInt64(in), 0x0102030405060708LL);
  EXPECT_EQ(StrOps::UnpackIntA(in), -1234);
  EXPECT_EQ(StrOps::UnpackIntA(in), 0);
  EXPECT_EQ(in.Length(), 0);
}

TEST(StrOpsPack, ShortInputConsumesNothing) {
  StrRef three("abc", 3);
  // Zero is also a valid value, so a short read shows in the unchanged length, not in the result.
  EXPECT_EQ(StrOps::UnpackInt(three), 0);
  EXPECT_EQ(three.Length(), 3);
  EXPECT_EQ(StrOps::UnpackInt64(three), 0);
  EXPECT_EQ(three.Length(), 3);

  StrRef noNul("42", 2);
  EXPECT_EQ(StrOps::UnpackIntA(noNul), 42);
  EXPECT_EQ(noNul.Length(), 0);

  // Overlong digit runs wrap rather than overflow.
  std::string big("99999999999999999999", 21);
  // The 21 bytes are the twenty nines and the literal's NUL. What matters is that the whole run is
  // consumed; the value is not checked.
  StrRef bigRef(big.data(), 21);
  StrOps::UnpackIntA(bigRef);
  EXPECT_EQ(bigRef.Length(), 0);
}

TEST(StrOpsPack, StringsRoundTripAndClampLengths) {
  StrBuf b;
  StrOps::PackString(b, StrRef("hello"));
  StrOps::PackStringA(b, StrRef(std::string("a\0b", 3).c_str(), 3));
  StrRef in(b.Text(), b.Length());
  StrBuf s;
  StrOps::UnpackString(in, s);
  EXPECT_EQ(S(s), "hello");
  StrRef r;
  StrOps::UnpackStringA(in, r);
  EXPECT_EQ(r.Length(), 3);
  EXPECT_EQ(in.Length(), 0);

  // A length beyond the input is cut to what remains, 16 to 3 bytes in the first row, and a
  // negative one counts as 0.
  const struct {
    std::string packed;
    bool ascii;
    std::string want;
  } bad[] = {
      {std::string("\x10\0\0\0abc", 7), false, "abc"},       // length past the end
      {std::string("\xff\xff\xff\xff" "abc", 7), false, ""},  // negative length
      {std::string("9\0ab", 4), true, "ab"},
      {std::string("-5\0ab", 5), true, ""},
  };
  for (auto& c : bad) {
    StrRef i(c.packed.data(), static_cast<int>(c.packed.size()));
    StrRef out;
    if (c.ascii) StrOps::UnpackStringA(i, out);
    else StrOps::UnpackString(i, out);
    EXPECT_EQ(S(out), c.want);
    EXPECT_GE(i.Length(), 0);
    EXPECT_LE(out.End(), c.packed.data() + c.packed.size());
  }
}

TEST(StrOpsPack, OctetsAndChars) {
  StrBuf b;
  StrOps::PackOctet(b, StrRef("xyz"));
  // PackChar stops after a NUL or at the given count: 5 yields ab and the NUL, and 2 below yields
  // ef. No length is written with the bytes.
  StrOps::PackChar(b, "ab\0cd", 5);
  StrOps::PackChar(b, "efg", 2);
  EXPECT_EQ(S(b), std::string("xyzab\0ef", 8));

  StrRef in(b.Text(), b.Length());
  char target[2];
  // The view's length says how much to read, and the bytes land in target.
  StrRef view(target, 2);
  EXPECT_EQ(StrOps::UnpackOctet(in, view), 2);
  EXPECT_EQ(std::string(target, 2), "xy");

  char chars[8];
  EXPECT_EQ(StrOps::UnpackChar(in, chars, 8), 4);  // "zab" and its NUL
  EXPECT_STREQ(chars, "zab");
  // The bytes up to the NUL are gone, so e comes next; with room for one byte no NUL is stored.
  EXPECT_EQ(StrOps::UnpackChar(in, chars, 1), 1);
  EXPECT_EQ(chars[0], 'e');
  EXPECT_EQ(in.Length(), 1);
  char big[8];
  StrRef bigView(big, 8);
  EXPECT_EQ(StrOps::UnpackOctet(in, bigView), 1);
  EXPECT_EQ(in.Length(), 0);
}

}  // namespace
