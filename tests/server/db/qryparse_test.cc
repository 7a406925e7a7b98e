/*
 * Checks the query expression parser by printing its trees with brackets, and the splitter that
 * turns text into words. Parse hands over a tree that the caller deletes, or returns null and
 * leaves a message in the Error.
 */
#include "server/db/qryparse.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "tests/server/db/dbtest.h"

namespace {

TEST(QryParser, TreesOfGoodExpressions) {
  struct {
    const char* text;
    int lower;
    // The brackets show the binding: & is tighter than |, but a blank between terms, which also
    // means and, is looser than both. So "a | b & c" gives (a | (b & c)), while "a | b c" gives
    // ((a | b) & c).
    const char* tree;
  } cases[] = {
      {"a & b | c", 0, "((a & b) | c)"},
      {"a | b & c", 0, "(a | (b & c))"},
      {"a | b c", 0, "((a | b) & c)"},
      {"^a & b", 0, "(^a & b)"},
      {"a=b", 0, "(a = b)"},
      {"  a  =   b ", 0, "(a = b)"},
      {"x>=1 y<2 z~=q* w<=3 v>4", 0, "((x >= 1) & ((y < 2) & ((z ~= q*) & ((w <= 3) & (v > 4)))))"},
      {"(a | b) & ^(c)", 0, "((a | b) & ^c)"},
      {"a\\=b", 0, "a=b"},
      {"a\\ b\\", 0, "a b"},
      {"Fix=Now", 1, "(fix = now)"},
      {"Fix=Now", 0, "(Fix = Now)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    QryParser p;
    Error e;
    QryParse* t = p.Parse(c.text, &e, c.lower);
    ASSERT_NE(t, nullptr) << Messages(e);
    StrBuf out;
    t->Print(out);
    EXPECT_STREQ(out.Text(), c.tree);
    delete t;
  }
  QryParser p;
  Error e;
  QryParse* t = p.Parse("a & b | c", &e, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, QryParse::Or);
  EXPECT_EQ(t->left->type, QryParse::And);
  EXPECT_EQ(t->right->type, QryParse::Word);
  delete t;
}

TEST(QryParser, SyntaxErrorsQuoteTheRestFromTheFailingToken) {
  struct {
    const char* text;
    // Empty when the input ran out, as in "(a".
    const char* rest;
  } cases[] = {
      {"", ""},       {"a ~ b", "~ b"}, {"(a", ""},  {"a )", ")"},
      {"a =", ""},    {"a = & b", "& b"}, {"a |", ""}, {"& a", "& a"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    QryParser p;
    Error e;
    EXPECT_EQ(p.Parse(c.text, &e, 0), nullptr);
    EXPECT_EQ(Messages(e), std::string("Expression parse error at '") + c.rest + "'.\n");
  }
}

TEST(WordList, AlphanumericWordsAndBlankTokensOnce) {
  WordList w;
  w.Set(StrRef("Fix-it Now"));
  std::string all;
  for (int i = 0; i < w.Count(); ++i) all += std::string(w.Word(i)) + ";";
  // Words come out in lower case and sorted; Fix-it gives its two parts and the whole token.
  EXPECT_EQ(all, "fix;fix-it;it;now;");
  w.Set(StrRef("a a"));
  EXPECT_EQ(w.Count(), 1);
}

}  // namespace
