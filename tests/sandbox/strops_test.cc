#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "sandbox/strops.h"
#include "support/charset.h"

namespace {

using API::StrOps::List;
namespace S = API::StrOps;

TEST(BrokerStrOps, CleanName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"my ws", "my_ws"},  {"a,b", "a_b"},        {"-x", "_x"},
      {"42", "42_"},       {"a...b", "a._.b"},    {"....", "._.."},
      {"......", "._._.."}, {"a/b(c)", "a_b_c_"}, {"ws-1", "ws-1"},
      {"", ""},            {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S::CleanName(c.in), c.out) << c.in;
    EXPECT_EQ(S::IsCleanName(c.in), std::string(c.in) == c.out) << c.in;
  }
}

TEST(BrokerStrOps, ToIntAndLeadingInt) {
  struct Case {
    const char* in;
    int value;
    bool ok;
    int leading;
  } cases[] = {
      {"007", 7, true, 7},  {"-7", 0, false, 0}, {" 7", 0, false, 0},
      {"7a", 0, false, 7},  {"", 0, false, 0},   {"99999999999", INT_MAX, true, INT_MAX},
      {"486203 (x)", 0, false, 486203},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(S::ToInt(c.in, &ok), c.value) << c.in;
    EXPECT_EQ(ok, c.ok) << c.in;
    EXPECT_EQ(S::LeadingInt(c.in), c.leading) << c.in;
  }
}

TEST(BrokerStrOps, SplitKeepsInnerEmptyFieldsOnly) {
  struct Case {
    const char* in;
    List fields;
  } cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {",", {""}}, {",a", {"", "a"}}, {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(S::Split(c.in, ','), c.fields) << c.in;
}

TEST(BrokerStrOps, WordsKeepQuotesTogether) {
  struct Case {
    const char* in;
    List words;
  } cases[] = {
      {"  a \"b c\"d  e ", {"a", "\"b c\"d", "e"}},
      {"\\\"a b", {"\\\"a", "b"}},
      {"x \"open to end", {"x", "\"open to end"}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(S::Words(c.in), c.words) << c.in;
  EXPECT_EQ(S::AllUnquotedWords({"\"//a b/...\" //c/...", "d"}),
            List({"//a b/...", "//c/...", "d"}));
}

TEST(BrokerStrOps, Lines) {
  struct Case {
    std::string in;
    List lines;
  } cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}}, {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}}, {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S::LinesOf(c.in), c.lines) << c.in;
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back(0);
    List inPlace;
    for (char* p : S::SplitLinesInPlace(buf.data(), buf.data() + c.in.size())) inPlace.push_back(p);
    EXPECT_EQ(inPlace, c.lines) << c.in;
  }
}

TEST(BrokerStrOps, QuotingAndTrimming) {
  struct Case {
    std::string out, expected;
  } cases[] = {
      {S::Unquote("\""), "\""},
      {S::Unquote("\"ab"), "\"ab"},
      {S::Unquote("\"\""), ""},
      {S::Unquote("\"a\"b\""), "a\"b"},
      {S::QuoteIfBlank("a b"), "\"a b\""},
      {S::QuoteIfBlank("a\tb"), "a\tb"},
      {S::TrimEol("abc\r\n\r"), "abc"},
      {S::TrimEol("\n"), "\n"},
      {S::Trim("  "), ""},
      {S::Trim(" a b "), "a b"},
      {S::Replace("aaa", "a", "b"), "bbb"},
      {S::Replace("aaa", "", "b"), "aaa"},
      {S::Fold("ABC\xc3"), "abc\xc3"},
      {S::Fold("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9"},
      {S::Join(",", {}), ""},
      {S::Join(",", {"a"}), "a"},
      {S::UniqueName("w", {"w", "w2"}), "w3"},
      {S::UniqueName("w", {"w2"}), "w"},
      {S::TimeStamp(static_cast<std::time_t>(LLONG_MAX)), "1970.01.01"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, c.expected);
}

TEST(BrokerStrOps, PrefixAndSuffixNeedBoth) {
  EXPECT_FALSE(S::StartsWith("abc", ""));
  EXPECT_FALSE(S::StartsWith("", ""));
  EXPECT_TRUE(S::StartsWith("abc", "abc"));
  EXPECT_FALSE(S::EndsWith("a", "ab"));
  EXPECT_FALSE(S::StartsWithC(nullptr, "a"));
  EXPECT_TRUE(S::EndsWithC("abc", "bc"));
}

TEST(BrokerStrOps, FirstLineEndLooksFortyBytesOn) {
  const std::string longText(100, 'x');
  EXPECT_EQ(S::FirstLineEnd(longText.c_str()), longText.c_str() + 40);
  const char* shortText = "abc\ndef";
  EXPECT_EQ(S::FirstLineEnd(shortText), shortText + 3);
  const char* startsAtEnd = "\nabc";
  EXPECT_EQ(S::FirstLineEnd(startsAtEnd), startsAtEnd);
  EXPECT_EQ(S::FirstLineEnd(nullptr), nullptr);
}

TEST(BrokerStrOps, CharsetByNameOrNumber) {
  EXPECT_EQ(S::CharsetOf("utf8"), CharSetApi::UTF_8);
  EXPECT_EQ(S::CharsetOf("1"), CharSetApi::UTF_8);
  EXPECT_EQ(S::CharsetOf("999"), -1);
  EXPECT_EQ(S::CharsetOf("no-such-set"), -1);

  EXPECT_EQ(API::GetCommandCharset(), -2);
  EXPECT_EQ(API::GetCommandCharsetName(), nullptr);
  API::SetCharsetByName("no-such-set");
  EXPECT_EQ(API::GetCharset(), -1);
  EXPECT_EQ(API::GetCharsetName(), nullptr);
  API::SetCharsetByName(std::string("utf8"));
  EXPECT_STREQ(API::GetCharsetName(), "utf8");
}

}  // namespace
