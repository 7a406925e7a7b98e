// The integrate family's parsed arguments and classification values: parse,
// rebuild and print, without a server.

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/cmd/integargs.h"
#include "sandbox/cmd/integtypes.h"
#include "sandbox/err.h"
#include "support/error.h"

namespace {

using Args = std::vector<std::string>;

// Each message of the error in the order it was set, a line each.
std::string InOrder(const Error& e) {
  std::string text;
  for (int i = 1; i <= e.GetErrorCount(); ++i) {
    StrBuf line;
    e.Fmt(i, line);
    text += std::string(line.Text()) + "\n";
  }
  return text;
}

std::string Failure(const Args& argv) {
  try {
    Cmd::IntegArgs::Parse(argv);
  } catch (const PError& e) {
    return InOrder(*e);
  }
  return "accepted";
}

template <class T>
std::string Printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(IntegArgsTest, ParsedArgumentsRebuildInTheFixedOrder) {
  const struct {
    Args argv;
    Args rebuilt;
  } cases[] = {
      {{"-Dt", "-b", "rel", "-n", "a", "b"}, {"-b", "rel", "-D", "t", "-n", "a", "b"}},
      {{"-D", "i", "-D", "s"}, {"-D", "i", "-D", "s"}},
      {{}, {}},
      // -I leaves no trace.
      {{"-I", "-m", "5", "x"}, {"-m", "5", "x"}},
      {{"-v", "-t", "-Sx", "-s", "spec", "-Rd", "-Rb", "-r", "-Pp", "-o", "-i", "-h", "-F", "-f",
        "-d", "-C", "9", "-c", "7", "-3", "-2", "-1"},
       {"-1", "-2", "-3", "-c", "7", "-C", "9", "-d", "-f", "-F", "-h", "-i", "-o", "-P", "p", "-r",
        "-R", "d", "-R", "b", "-s", "spec", "-S", "x", "-t", "-v"}},
      {{"a", "b", "c"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    const Cmd::IntegArgs a = Cmd::IntegArgs::Parse(c.argv);
    EXPECT_EQ(a.ToArgv(), c.rebuilt) << ::testing::PrintToString(c.argv);
    EXPECT_FALSE(a.I);
  }

  const Cmd::IntegArgs twice = Cmd::IntegArgs::Parse({"-D", "i", "-D", "s", "-m", "5"});
  EXPECT_EQ(twice.D, (Args{"i", "s"}));
  EXPECT_EQ(twice.m, "5");

  // Values only the broker sets are written back, and cleared together.
  Cmd::IntegArgs own = Cmd::IntegArgs::Parse({"-n", "a"});
  own.B = "bb";
  own.j = "jj";
  own.p = "pp";
  own.I = true;
  EXPECT_EQ(own.ToArgv(), (Args{"-B", "bb", "-j", "jj", "-n", "-p", "pp", "a"}));
  own.ClearExtraValues();
  EXPECT_EQ(own.ToArgv(), (Args{"-n", "a"}));
}

// Only "-" and a depot path after a source and a target, every one of
// them, are paths to leave out; the two-argument form stays, and they are
// written back after the files.
TEST(IntegArgsTest, DepotPathsWithADashAfterTwoArgumentsArePathsToLeaveOut) {
  const struct {
    Args argv;
    Args files;
    Args exclusions;
    bool twoArg;
  } cases[] = {
      {{"a", "b", "-//r/d/x", "-//r/d/y/..."}, {"a", "b"}, {"-//r/d/x", "-//r/d/y/..."}, true},
      {{"a", "b", "-//r/d/x", "c"}, {"a", "b", "-//r/d/x", "c"}, {}, false},
      {{"a", "b", "-n"}, {"a", "b", "-n"}, {}, false},
      {{"a", "b", "-//"}, {"a", "b", "-//"}, {}, false},
      {{"a", "-//r/d/x"}, {"a", "-//r/d/x"}, {}, true},
      {{"-b", "br", "a", "b", "-//r/d/x"}, {"a", "b", "-//r/d/x"}, {}, false},
      {{"-S", "//d/s", "a", "b", "-//r/d/x"}, {"a", "b", "-//r/d/x"}, {}, false},
  };
  for (const auto& c : cases) {
    const Cmd::IntegArgs a = Cmd::IntegArgs::Parse(c.argv);
    EXPECT_EQ(a.files, c.files) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(a.exclusions, c.exclusions) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(a.IsTwoArgForm(), c.twoArg) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(a.ToArgv(), c.argv) << ::testing::PrintToString(c.argv);
  }
}

TEST(IntegArgsTest, BadOptionsFailWithTheParsersMessageAndTheUsage) {
  const struct {
    Args argv;
    std::string message;
  } cases[] = {
      {{"-j", "x"}, "Invalid option: -j.\nUnable to parse arguments.\n"},
      {{"-m", "x"}, "Option: -m needs a non-negative integer argument.\nUnable to parse arguments.\n"},
      {{"-m", "-1"}, "Option: -m needs a non-negative integer argument.\nUnable to parse arguments.\n"},
      {{"-b"}, "Option: -b needs argument.\nUnable to parse arguments.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.argv), c.message) << c.argv[0];
}

TEST(IntegArgsTest, FormsChangeAndPrintedForm) {
  const struct {
    Args argv;
    bool twoArg;
  } forms[] = {
      {{"a", "b"}, true},          {{"-b", "br", "a", "b"}, false}, {{"-S", "//d/s", "a", "b"}, false},
      {{"a"}, false},              {{"a", "b", "c"}, false},        {{}, false},
  };
  for (const auto& f : forms)
    EXPECT_EQ(Cmd::IntegArgs::Parse(f.argv).IsTwoArgForm(), f.twoArg) << ::testing::PrintToString(f.argv);

  EXPECT_EQ(Cmd::IntegArgs::Parse({"-c", "12"}).ChangeOrDefault(), "12");
  EXPECT_EQ(Cmd::IntegArgs::Parse({}).ChangeOrDefault(), "default");

  const std::string empty = Printed(Cmd::IntegArgs::Parse({}));
  EXPECT_EQ(empty.substr(0, empty.find('\n')), "123dfFhiInortv : ..............");

  Cmd::IntegArgs a = Cmd::IntegArgs::Parse(
      {"-1", "-f", "-I", "-v", "-Di", "-Ds", "-Rb", "-b", "br", "-m", "3", "-S", "//d/s", "x", "y"});
  a.B = "bb";
  EXPECT_EQ(Printed(a),
            "123dfFhiInortv : 1...f........v\n"
            "        -D ist : i, s\n"
            "       -R bdos : b\n"
            "             b : br\n"
            "             B : bb\n"
            "             c : \n"
            "             C : \n"
            "             j : \n"
            "             m : 3\n"
            "             p : \n"
            "             P : \n"
            "             s : \n"
            "             S : //d/s\n"
            "          args : x, y\n");
}

TEST(IntegTypesTest, WordsEqualityAndPrintedForms) {
  Cmd::StreamTypeInfo depotOnly;
  depotOnly.depot = "d";
  EXPECT_EQ(depotOnly.StreamPath(), "");
  Cmd::StreamTypeInfo main = depotOnly;
  main.stream = "main";
  EXPECT_EQ(main.StreamPath(), "//d/main");
  Cmd::StreamTypeInfo mirror = main;
  mirror.type = Cmd::ST_MIRROR;
  EXPECT_FALSE(main == mirror);
  EXPECT_TRUE(main != mirror);
  Cmd::StreamTypeInfo other = main;
  other.depot = "e";
  EXPECT_FALSE(main == other);

  const struct {
    int value;
    const char* type;
    const char* relation;
  } words[] = {{0, "unknown", "unknown"},     {1, "central", "parentToChild"},
               {2, "mirror", "childToParent"}, {3, "local", "same"},
               {4, "nonExist", "unrelated"},   {5, "empty", "5"},
               {7, "7", "7"},                  {-1, "-1", "-1"}};
  for (const auto& w : words) {
    EXPECT_EQ(Cmd::StreamTypeToString(static_cast<Cmd::StreamType>(w.value)), w.type);
    EXPECT_EQ(Cmd::FromToRelationToString(static_cast<Cmd::FromToRelation>(w.value)), w.relation);
  }

  EXPECT_EQ(Printed(Cmd::IntegDirection()),
            "from=unknown  d=         s=                    \n"
            "  to=unknown  d=         s=                    \n"
            " rel=unknown\n");
  Cmd::IntegDirection d;
  d.from = mirror;
  d.to.type = Cmd::ST_NONEXIST;
  d.to.depot = "longdepotname";
  d.to.stream = "a-stream-name-longer-than-twenty";
  d.relation = static_cast<Cmd::FromToRelation>(7);
  std::ostringstream out;
  // The columns leave the stream's own formatting as it was.
  out << d << std::setw(4) << 42;
  EXPECT_EQ(out.str(),
            "from=mirror   d=d        s=main                \n"
            "  to=nonExist d=longdepotname s=a-stream-name-longer-than-twenty\n"
            " rel=7\n  42");
}

}  // namespace
