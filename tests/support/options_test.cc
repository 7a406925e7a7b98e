/*
 * Runs Options::Parse on short argument lists and checks the options it stores, the arguments it
 * leaves over and the errors it reports. ParseArgs keeps all the inputs and results of one run in
 * a Parsed, which the tests then query. In the option string a bare letter is a flag, ":" asks for
 * a value, "." allows an attached one, "#" wants a number and "+" wants a second letter and a
 * value. The OPT_ flag says how many arguments may remain.
 */
#include "support/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// Passed as the usage message of each parse; the error test recognises it again by its code.
const ErrorId kUsage = {ErrorCode(E_FAILED, 0, GenericUsage, 9, 900), "Usage: prog [-f] args"};

// Shows a missing option as "<null>", so it can't be confused with one whose value is empty.
std::string S(const StrPtr* p) { return p ? std::string(p->Text(), p->Length()) : "<null>"; }

struct Parsed {
  Options opts;
  Error e;
  // argv points into this vector, so it must not grow or move once ParseArgs has taken its
  // address.
  std::vector<StrRef> refs;
  int argc = 0;
  StrPtr* argv = nullptr;
};

// Meant for one call per Parsed. Parse gets argc and argv by reference and leaves them describing
// the arguments after the options.
void ParseArgs(Parsed& p, const std::vector<const char*>& args, const char* optstr, int flag) {
  for (const char* a : args) p.refs.emplace_back(a);
  p.argc = static_cast<int>(p.refs.size());
  p.argv = p.refs.empty() ? nullptr : p.refs.data();
  p.opts.Parse(p.argc, p.argv, optstr, flag, kUsage, &p.e);
}

// Checks argv because argc can be 1 while argv is null, as OPT_DEFAULT produces.
std::string Remaining(const Parsed& p) {
  std::string out;
  for (int i = 0; p.argv && i < p.argc; ++i) out += (i ? " " : "") + std::string(p.argv[i].Text());
  return out;
}

// In "-fcX" the flag f is followed by c, which takes the rest, "X". A lone "-c" takes the next
// argument even if it looks like an option, so "-f" becomes its value. "-Zproxy=1" splits into
// name "Zp" and value "roxy=1". Parsing ends at the first argument that is no option, and a lone
// "-" is such an argument and stays in the rest.
TEST(Options, ValuesAndRemainingArguments) {
  const struct {
    std::vector<const char*> args;
    const char* optstr;
    const char* expect;  // letter=value pairs in order
    const char* rest;
  } cases[] = {
      {{"-fcX", "y"}, "c:f", "f=true c=X", "y"},
      {{"-c", "-f", "z"}, "c:f", "c=-f", "z"},
      {{"-cfoo", "z"}, "c:f", "c=foo", "z"},
      {{"-fi", "z"}, "fi", "f=true i=true", "z"},
      {{"-x", "z"}, "x.", "x=", "z"},
      {{"-xabc", "z"}, "x.", "x=abc", "z"},
      {{"-n", "12", "z"}, "n#", "n=12", "z"},
      {{"-Zproxy=1", "z"}, "Z+", "Zp=roxy=1", "z"},
      {{"-Za", "v", "z"}, "Z+", "Za=v", "z"},
      {{"-f", "-", "-f"}, "f", "f=true", "- -f"},
      {{"-f", "y", "-i"}, "fi", "f=true", "y -i"},
  };
  for (const auto& c : cases) {
    Parsed p;
    ParseArgs(p, c.args, c.optstr, Options::OPT_ANY);
    SCOPED_TRACE(c.optstr);
    ASSERT_FALSE(p.e.Test());
    std::string got;
    // Options are numbered from 0 in the order given, so the first missing index ends the loop.
    for (int i = 0; p.opts.HasOption(i); ++i) {
      StrBuf name, value;
      p.opts.GetOptionName(i, name);
      p.opts.GetOptionValue(i, value);
      got += (i ? " " : "") + std::string(name.Text()) + "=" + value.Text();
    }
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(Remaining(p), c.rest);
  }
}

// The index counts only options that match the letters: 'Z', 'x', 1 is "-Zxthree", although a
// "-Zy" stands between the two x ones. A second letter of 0 doesn't act as a wildcard, so asking
// for 'Z' with it finds nothing.
TEST(Options, GetValueByLetterSecondLetterAndIndex) {
  Parsed p;
  ParseArgs(p, {"-va", "-vb", "-Zxone", "-Zytwo", "-Zxthree"}, "v:Z+", Options::OPT_NONE);
  ASSERT_FALSE(p.e.Test());
  EXPECT_EQ(S(p.opts['v']), "a");
  EXPECT_EQ(S(p.opts.GetValue('v', 0, 1)), "b");
  EXPECT_EQ(S(p.opts.GetValue('v', 0, 2)), "<null>");
  EXPECT_EQ(S(p.opts.GetValue('Z', 'x', 1)), "three");
  EXPECT_EQ(S(p.opts.GetValue('Z', 'y', 0)), "two");
  EXPECT_EQ(S(p.opts.GetValue('Z', 0, 0)), "<null>");
  // Five options take indexes 0 to 4, so 5 is past the end; a negative index is refused as well.
  EXPECT_FALSE(p.opts.HasOption(5));
  EXPECT_FALSE(p.opts.HasOption(-1));
}

// The specific error is added first and the usage second, and the text prints them newest first.
// For "-fqz" the f is accepted and the message names the rest from the bad letter on, "-qz". "--"
// is an invalid option here, not an end of options.
TEST(Options, ErrorsAddTheUsageMessage) {
  const struct {
    std::vector<const char*> args;
    const char* optstr;
    int flag;
    const char* text;  // newest first
  } cases[] = {
      {{"-n", "-3"}, "n#", Options::OPT_ANY,
       "Usage: prog [-f] args\nOption: -n needs a non-negative integer argument."},
      {{"-nabc"}, "n#", Options::OPT_ANY,
       "Usage: prog [-f] args\nOption: -n needs a non-negative integer argument."},
      {{"-fqz"}, "f", Options::OPT_ANY, "Usage: prog [-f] args\nInvalid option: -qz."},
      {{"-c"}, "c:", Options::OPT_ANY, "Usage: prog [-f] args\nOption: -c needs argument."},
      {{"-Z"}, "Z+", Options::OPT_ANY,
       "Usage: prog [-f] args\nOption: -Z needs a flag and an argument."},
      {{"-f"}, "f", Options::OPT_ONE,
       "Usage: prog [-f] args\nMissing/wrong number of arguments."},
      {{"a", "b"}, "f", Options::OPT_ONE,
       "Usage: prog [-f] args\nMissing/wrong number of arguments."},
      {{"a"}, "f", Options::OPT_NONE, "Usage: prog [-f] args\nUnexpected arguments."},
      {{"--"}, "f", Options::OPT_ANY, "Usage: prog [-f] args\nInvalid option: --."},
  };
  for (const auto& c : cases) {
    Parsed p;
    ParseArgs(p, c.args, c.optstr, c.flag);
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(p.e.Test());
    EXPECT_EQ(p.e.GetErrorCount(), 2);
    // Index 1 is the error added last, the usage message.
    EXPECT_EQ(p.e.GetId(1)->code, kUsage.code);
    StrBuf b;
    p.e.Fmt(b);
    EXPECT_EQ(std::string(b.Text()), c.text);
  }
}

// The count is taken after the options are removed; each run starts with "-f" to show that.
// OPT_MORE begins at four: 3 fails, 4 and 7 pass.
TEST(Options, RemainingCountBits) {
  const struct {
    int n;
    int flag;
    bool ok;
  } cases[] = {
      {0, Options::OPT_NONE, true},  {0, Options::OPT_ONE, false},
      {1, Options::OPT_ONE, true},   {1, Options::OPT_TWO, false},
      {2, Options::OPT_TWO, true},   {3, Options::OPT_THREE, true},
      {3, Options::OPT_MORE, false}, {4, Options::OPT_MORE, true},
      {7, Options::OPT_MORE, true},  {4, Options::OPT_THREE, false},
  };
  const char* words[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (const auto& c : cases) {
    Parsed p;
    std::vector<const char*> args{"-f"};
    for (int i = 0; i < c.n; ++i) args.push_back(words[i]);
    ParseArgs(p, args, "f", c.flag);
    EXPECT_EQ(!p.e.Test(), c.ok) << c.n << " " << c.flag;
    if (c.ok) {
      EXPECT_EQ(p.argc, c.n);
    }
  }
}

// With no arguments left, OPT_DEFAULT reports one argument and a null array, so a caller must test
// argv before reading it. Both forms of Parse behave this way.
TEST(Options, MakeOneGivesOneArgumentWithoutText) {
  Parsed p;
  ParseArgs(p, {"-f"}, "f", Options::OPT_DEFAULT);
  ASSERT_FALSE(p.e.Test());
  EXPECT_EQ(p.argc, 1);
  EXPECT_EQ(p.argv, nullptr);

  Options o;
  Error e;
  char a0[] = "-f";
  char* raw[] = {a0};
  char** av = raw;
  int ac = 1;
  o.Parse(ac, av, "f", Options::OPT_DEFAULT, kUsage, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(av, nullptr);
}

TEST(Options, CStringFormAdvancesCallersArray) {
  char a0[] = "-c", a1[] = "val", a2[] = "-f", a3[] = "file";
  char* raw[] = {a0, a1, a2, a3};
  char** av = raw;
  int ac = 4;
  Options o;
  Error e;
  o.Parse(ac, av, "c:f", Options::OPT_ONE, kUsage, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ac, 1);
  // "-c", "val" and "-f" are used up, so the caller's pointer moves three places within the same
  // array; nothing is copied.
  EXPECT_EQ(av, raw + 3);
  EXPECT_EQ(S(o['c']), "val");
  EXPECT_EQ(o['c']->Text(), a1);  // a view into the caller's text
}

// One argument can carry many flags: a dash and 257 letters is one option over the limit of 256.
// The first 256 stay readable at indexes 0 to 255, and this is the single error, with no usage
// added.
TEST(Options, TooManyHasNoUsageAndKeepsTheFull256) {
  std::string many(1 + 257, 'f');
  many[0] = '-';
  Parsed p;
  ParseArgs(p, {many.c_str()}, "f", Options::OPT_ANY);
  ASSERT_TRUE(p.e.Test());
  EXPECT_EQ(p.e.GetErrorCount(), 1);
  EXPECT_TRUE(p.e.CheckId(MsgSupp::TooMany));
  StrBuf b;
  p.e.Fmt(b);
  EXPECT_EQ(std::string(b.Text()), "Too many options on command!");
  EXPECT_TRUE(p.opts.HasOption(255));
  EXPECT_FALSE(p.opts.HasOption(256));

  Parsed q;
  // Exactly 256 must still parse without an error.
  std::string exact(1 + 256, 'f');
  exact[0] = '-';
  ParseArgs(q, {exact.c_str()}, "f", Options::OPT_ANY);
  EXPECT_FALSE(q.e.Test());
}

// The second letter is printed as part of the name, a flag shows the value 'true', and a quote
// inside a value is not escaped, so "it's" gives 'it's'.
TEST(Options, FormatOption) {
  Parsed p;
  ParseArgs(p, {"-c", "it's", "-Zxv", "-f"}, "c:fZ+", Options::OPT_NONE);
  ASSERT_FALSE(p.e.Test());
  const char* expect[] = {"-c='it's'", "-Zx='v'", "-f='true'"};
  for (int i = 0; i < 3; ++i) {
    Error e;
    EXPECT_EQ(p.opts.FormatOption(i, &e), 1);
    StrBuf b;
    e.Fmt(b);
    EXPECT_EQ(std::string(b.Text()), std::string(expect[i])) << i;
  }
  Error e;
  // An index past the last option returns 0 and adds nothing to the error, so a caller can loop
  // until 0.
  EXPECT_EQ(p.opts.FormatOption(3, &e), 0);
  EXPECT_TRUE(e.IsEmpty());
}

}  // namespace
