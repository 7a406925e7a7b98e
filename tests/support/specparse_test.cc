#include "support/specparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"
#include "support/spec.h"
#include "support/specdata.h"
#include "support/strdict.h"

namespace {

const char* const kDefinition =
    "Client;rq;ro;;Owner;;Options;type:line;;Status;type:select;val:open/closed;;"
    "View;type:llist;;Description;type:text;;";

// The variables a parse leaves, in order, or the formatted error; a
// counted form is parsed as one.
std::string ParseResult(const char* form, int validate = 0, const std::string* counted = nullptr) {
  Error e;
  Spec s(kDefinition, "", &e);
  SpecDataTable data;
  if (counted)
    s.Parse(StrRef(counted->data(), static_cast<int>(counted->size())), &data, &e, validate);
  else
    s.Parse(form, &data, &e, validate);
  std::string out;
  StrRef var, val;
  for (int i = 0; data.Dict()->VGetVarX(i, var, val); ++i)
    out += std::string(var.Text()) + "=[" + std::string(val.Text(), val.Length()) + "] ";
  if (e.Test()) {
    StrBuf b;
    e.Fmt(b);
    out += "ERROR " + std::string(b.Text());
  }
  return out;
}

TEST(SpecParse, FormsAndTheirValues) {
  struct Case {
    const char* form;
    const char* want;
  } cases[] = {
      {"Client:\tws1\n", "Client=[ws1] "},
      {"# comment\nClient: ws1  \n\nOwner:\tme\n", "Client=[ws1] Owner=[me] "},
      // A value loses a comment after it; quotes stay with their blanks.
      {"Client: ws1 # the name\n", "Client=[ws1] "},
      {"Options: \" a  b \"\n", "Options=[\" a  b \"] "},
      {"View: x\n  \"two\n lines\"\n", "View0=[x] View1=[\"two\n lines\"] "},
      // A value may sit on the line after its tag.
      {"Owner:\n\tme\n", "Owner=[me] "},
      {"View:\n\t//a/... //b/...\n\n\t-//a/x/... //b/x/...\nClient: c\n",
       "View0=[//a/... //b/...] View1=[-//a/x/... //b/x/...] Client=[c] "},
      // A tag at the end of the text with its newline is a field without
      // a value.
      {"Client: c\nOwner:\n", "Client=[c] "},
      // Blocks: one blank or tab comes off each line; inner blank lines
      // stay, trailing ones go; the block always ends with a newline.
      {"Description:\n\t    four blanks kept\n", "Description=[    four blanks kept\n] "},
      {"Description:\n\tone\n\n\ttwo\n\n\nClient: c\n", "Description=[one\n\ntwo\n] Client=[c] "},
      {"Description: same line\n\tnext\n", "Description=[same line\nnext\n] "},
      {"Description:\n\tlast line", "Description=[last line\n] "},
      {"Description:\n\nOwner: o\n", "Description=[] Owner=[o] "},
      // A comment line inside a block stands for a blank line.
      {"Description:\n# a comment line\n\tbody\n", "Description=[\nbody\n] "},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseResult(c.form), c.want) << c.form;
}

TEST(SpecParse, ErrorsCarryTheirLine) {
  struct Case {
    const char* form;
    int validate;
    const char* want;
  } cases[] = {
      {"Client: c\nOwner:", 0,
       "Client=[c] ERROR Error detected at line 2.\nSyntax error in 'Owner'."},
      {"Client: a\nOwner: o\nClient: b\n", 0,
       "Client=[a] Owner=[o] ERROR Error detected at line 3.\nToo many entries for field 'Client'."},
      {"Two words: x\n", 0, "ERROR Error detected at line 1.\nSyntax error in 'Two'."},
      {"Client: a\nHost: h\n", 0, "Client=[a] ERROR Error detected at line 2.\nUnknown field name 'Host'."},
      {"Client: a\n: x\n", 0, "Client=[a] ERROR Error detected at line 2.\nSyntax error in 'a'."},
      {"Owner: \"unended\nClient: c\n", 0,
       "ERROR Error detected at line 3.\nNo matching end quote in '\"unended'."},
      {"Client: c\nStatus: pending\n", 1,
       "Client=[c] ERROR Error detected at line 2.\nValue for field 'Status' must be one of open/closed."},
      {"Client: c\nStatus: OPEN\n", 1, "Client=[c] Status=[open] "},
      {"Client: c\nStatus: pending\n", 0, "Client=[c] Status=[pending] "},
      // A missing required field has no line number.
      {"Owner: o\n", 1, "Owner=[o] ERROR Missing required field 'Client'."},
      {"Owner: o\n", 0, "Owner=[o] "},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseResult(c.form, c.validate), c.want) << c.form;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(SpecParse, ACountedFormHoldingANulIsRefusedWhole) {
  struct Case {
    std::string form;
    const char* want;
  } cases[] = {
      {"Client: c\nOwner: o\n", "Client=[c] Owner=[o] "},
      // In front of every field: the one it stands before is named.
      {Bytes("\0Client: c\nOwner: o\n"),
       "ERROR Error detected at line 1.\nField 'Client' holds a NUL byte."},
      {Bytes("Client: c\nDescription:\n\tbefore\0after\n"),
       "ERROR Error detected at line 3.\nField 'Description' holds a NUL byte."},
      {Bytes("Client: c\0\nOwner: o\n"),
       "ERROR Error detected at line 1.\nField 'Client' holds a NUL byte."},
      // The definition's spelling of the tag.
      {Bytes("client: c\nowner: o\0"),
       "ERROR Error detected at line 2.\nField 'Owner' holds a NUL byte."},
      {Bytes("# only a comment\n\0"),
       "ERROR Error detected at line 2.\nThe form holds a NUL byte."},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseResult(nullptr, 1, &c.form), c.want) << c.form;
}

TEST(SpecParse, TokensAndLineNumbers) {
  SpecParse p("A: x y\n\tz\nB:\n\tblock\n");
  Error e;
  StrBuf t;
  struct Step {
    int text;
    int kind;
    const char* token;
  } steps[] = {
      {0, 1, "A"}, {0, 2, "x y"}, {0, 2, "z"}, {0, 3, nullptr}, {0, 1, "B"}, {1, 2, "block\n"}, {0, 0, nullptr},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(p.GetToken(s.text, &t, &e), s.kind);
    if (s.token) {
      EXPECT_STREQ(t.Text(), s.token);
    }
  }
  EXPECT_FALSE(e.Test());
  p.ErrorLine(&e);
  StrBuf b;
  e.Fmt(b);
  EXPECT_STREQ(b.Text(), "Error detected at line 5.");

  SpecChar c;
  c.Set("a:\n");
  EXPECT_STREQ(c.CharName(), "*");
  c.Advance();
  EXPECT_STREQ(c.CharName(), ":");
  c.Advance();
  EXPECT_STREQ(c.CharName(), "nl");
  c.Advance();
  EXPECT_STREQ(c.CharName(), "EOS");
  EXPECT_EQ(c.line, 2);
  c.Advance();  // stays on the end
  EXPECT_EQ(*c.p, 0);
}

}  // namespace
