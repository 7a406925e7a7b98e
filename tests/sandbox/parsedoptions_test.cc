/*
 * Checks how ParsedOptions turns an argument list and an option spec into option values plus the
 * plain arguments that follow, and which message a bad command line throws. Accepted lines are
 * queried through the parsed object; refused ones go through a helper that turns the thrown error
 * into text, so that good and bad lines fit in one table.
 */
#include "sandbox/parsedoptions.h"

#include <gtest/gtest.h>

#include "sandbox/err.h"
#include "sandbox/errorcodes.h"
#include "support/error.h"

namespace {

using API::ParsedOptions;
using Args = std::vector<std::string>;

// The text has no placeholders, so its argument count is 0 and it formats without any arguments.
const ErrorId kUsage = {ErrorCode(E_FAILED, 0, GenericUsage, ES_BROKER, 999),
                        "Usage: qx test [-c client] [-m max]"};

// Only PError is caught; any other exception leaves the helper and fails the test.
std::string Failure(const Args& args, const char* spec, int rule) {
  try {
    ParsedOptions::Parse(args, spec, rule, kUsage);
  } catch (const PError& e) {
    StrBuf text;
    e->Fmt(text);
    return text.Text();
  }
  return "accepted";
}

TEST(ParsedOptionsTest, FlagsValuesAndPlainArguments) {
  // "-c" takes the next argument because its letter has a colon in the spec, while "-f" has none
  // and reads back as "true". That makes "x", at index 3, the first plain argument.
  ParsedOptions p = ParsedOptions::Parse({"-c", "ws", "-f", "x"}, "c:dfiosS:t:", 31, kUsage);
  std::string c, f, unset = "unchanged";
  EXPECT_TRUE(p.Get("c", c));
  EXPECT_TRUE(p.Get("f", f));
  EXPECT_FALSE(p.Get("d", unset));
  EXPECT_EQ("ws", c);
  EXPECT_EQ("true", f);
  EXPECT_EQ("unchanged", unset);
  EXPECT_EQ(3, p.FirstArg());
  EXPECT_EQ(Args({"x"}), p.Args());

  // A value may stand apart ("-s a") or be attached ("-sb"), and flags may be bundled: "-fd" sets
  // both f and d. GetAll replaces what the vector held, and Get returns the first value.
  ParsedOptions twice = ParsedOptions::Parse({"-s", "a", "-sb", "-fd"}, "s:df", 31, kUsage);
  Args all = {"old"};
  twice.GetAll("s", all);
  EXPECT_EQ(Args({"a", "b"}), all);
  std::string first;
  twice.Get("s", first);
  EXPECT_EQ("a", first);
  // A query is an option letter, optionally followed by the value it must have: "sb" matches the
  // second -s, and "dtrue" matches because a set flag holds "true".
  struct Row {
    const char* query;
    bool want;
  } queries[] = {{"s", true}, {"sa", true}, {"sb", true}, {"sc", false}, {"d", true},
                 {"dtrue", true}, {"c", false}, {"", false}};
  for (const Row& q : queries) {
    EXPECT_EQ(q.want, twice.HasValue(q.query)) << q.query;
    bool found = false;
    twice.Has(q.query, found);
    EXPECT_EQ(q.want, found) << q.query;
  }

  // Parsing stops at the first plain argument, so this "-f" stays an argument.
  EXPECT_EQ(Args({"a", "-f"}), ParsedOptions::Parse({"a", "-f"}, "f", 31, kUsage).Args());
  ParsedOptions none = ParsedOptions::Parse({}, "f", 15, kUsage);
  EXPECT_EQ(0, none.FirstArg());
  EXPECT_TRUE(none.Args().empty());
  EXPECT_TRUE(ParsedOptions::Parse({"-s", "v"}, "s:", 31, kUsage).HasValue("sv"));
  EXPECT_FALSE(ParsedOptions::Parse({"-s", "v"}, "s:", 31, kUsage).HasValue("sw"));
}

TEST(ParsedOptionsTest, BadCommandLinesThrowTheParserMessageAndUsage) {
  // The thrown error holds two messages: the caller's usage comes first, then the parser's reason
  // on a new line.
  const std::string usage = std::string(kUsage.fmt) + "\n";
  struct Row {
    Args args;
    const char* spec;
    int rule;
    std::string want;
  } rows[] = {
      {{"-m", "5"}, "m#", 31, "accepted"},
      {{"-m", "-1"}, "m#", 31, usage + "Option: -m needs a non-negative integer argument."},
      {{"-m", "x"}, "m#", 31, usage + "Option: -m needs a non-negative integer argument."},
      {{"-c"}, "c:", 31, usage + "Option: -c needs argument."},
      {{"-fx"}, "f", 31, usage + "Invalid option: -x."},
      {{"--"}, "f", 31, usage + "Invalid option: --."},
      {{"-f"}, "f", 15, usage + "Missing/wrong number of arguments."},
      {{"a", "b"}, "f", 17, usage + "Unexpected arguments."},
      {{"a"}, "f", 17, "accepted"},
  };
  // A failing row is labelled with its first argument, so each row needs at least one. The empty
  // line, which rule 15 accepts although it refuses a lone "-f", is therefore tested above.
  for (const Row& row : rows)
    EXPECT_EQ(row.want, Failure(row.args, row.spec, row.rule)) << row.args[0];
}

}  // namespace
