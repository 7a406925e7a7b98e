// The template language of the custom tools: the $-codes filled from the
// connection, the %-codes found, and the words of a run, where quotes group
// the template's words and every inserted item stays one argument.

#include <gtest/gtest.h>

#include <QStringList>

#include "desktop/tools/qxvtools.h"
#include "tests/desktop/tools/testutil_tools.h"

namespace {

// Members not set here, such as answer, keep their defaults, which is why "$D" is expected to fill
// with nothing in the table below.
QXVTools::DollarValues Values() {
  QXVTools::DollarValues v;
  v.user = "u1";
  v.client = "c1";
  v.port = "127.0.0.1:1666";
  v.root = "/ws";
  return v;
}

TEST(ToolArgumentsTest, DollarCodesAreALetterBeforeTheEndABlankOrASlash) {
  // In these cases a code counts when the word ends or a slash of either kind follows: "$u/bin" is
  // filled, "$uname" is not, and "$c@$p" keeps "$c" because an at sign follows. "$$u" shrinks to
  // "$u", and the u left over is not taken for a code.
  const struct {
    const char* word;
    const char* filled;
  } cases[] = {
      {"$u", "u1"},
      {"$uname", "$uname"},
      {"$x", "$x"},
      {"$u/bin", "u1/bin"},
      {"$r\\sub", "/ws\\sub"},
      {"$rx", "$rx"},
      {"$$u", "$u"},
      {"-p$p", "-p127.0.0.1:1666"},
      {"$c@$p", "$c@127.0.0.1:1666"},
      {"100$%", "100%"},
      {"$D", ""},
      {"$", "$"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXVTools::FillWord(c.word, Values()), c.filled) << c.word;
}

TEST(ToolArgumentsTest, FilledValuesAreNeitherUnescapedNorScannedAgain) {
  QXVTools::DollarValues v = Values();
  // A template would have these pairs unescaped; coming from a value they must survive as they
  // are.
  v.user = "a$$b$%c";
  v.client = "$u";
  EXPECT_EQ(QXVTools::FillWord("$u", v), "a$$b$%c");
  EXPECT_EQ(QXVTools::FillWord("$c", v), "$u");
  v.answer = "typed $u";
  EXPECT_EQ(QXVTools::FillWord("-m=$D", v), "-m=typed $u");
}

TEST(ToolArgumentsTest, PercentCodesAreALetterAfterThePercentSign) {
  const struct {
    const char* text;
    int at;
  } cases[] = {
      {"100% done", -1}, {"%1", -1}, {"50%", -1}, {"%F", 0}, {"x%Fy", 1}, {"$%F", 1}, {"a %% %f", 5},
  };
  // The result is the index of the percent sign, or -1. In "a %% %f" the pair at 2 and 3 is passed
  // over, giving 5; in "$%F" the dollar sign does not hide the code at 1.
  for (const auto& c : cases) EXPECT_EQ(QXVTools::FindPercentArg(c.text, 0), c.at) << c.text;
  // Searching from 1 passes over the code at 0 and finds the next one.
  EXPECT_EQ(QXVTools::FindPercentArg("%F %D", 1), 3);
}

TEST(ToolArgumentsTest, QuotesJoinWordsIntoOneArgument) {
  // A group opens and closes in different words, so a single word with both quotes keeps them, and
  // a lone quote mark is an ordinary word. An unclosed group is dropped with the words in it. An
  // empty word adds a blank inside a group and vanishes outside one.
  const struct {
    QStringList words;
    QStringList arguments;
  } cases[] = {
      {{"a", "\"b", "c\"", "d"}, {"a", "b c", "d"}},
      {{"x", "\"y", "z"}, {"x"}},
      {{"\"q\""}, {"\"q\""}},
      {{"\"", "x"}, {"\"", "x"}},
      {{"\"a", "", "b\""}, {"a  b"}},
      {{"a", "", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QXVTools::concatQuotedArgs(c.words), c.arguments) << c.words.join('|').toStdString();
}

TEST(ToolArgumentsTest, EveryInsertedItemIsExactlyOneArgument) {
  QXVTools::DollarValues spaced = Values();
  spaced.root = "/my ws";
  // The items stand between left and right. Next to plain text they split it, so x, p1, y become
  // three arguments, but inside a quoted group they join it, as in "x p q y".
  const struct {
    const char* what;
    const char* left;
    QStringList items;
    const char* right;
    const char* typed;
    QString last;
    QXVTools::DollarValues values;
    QStringList arguments;
  } cases[] = {
      {"around the code", "-a ", {"p1", "p2"}, " -b", "", QString(), Values(), {"-a", "p1", "p2", "-b"}},
      {"a quote in a name", "\"a b\" ", {"\"p", "q"}, "", "", QString(), Values(), {"a b", "\"p", "q"}},
      {"a blank in a name", "-f ", {"my file", "x"}, "", "", QString(), Values(), {"-f", "my file", "x"}},
      {"inside a group", "\"x ", {"p q"}, " y\"", "", QString(), Values(), {"x p q y"}},
      {"a closing quote in a name", "\"x ", {"b\""}, " y\"", "", QString(), Values(), {"x b\" y"}},
      {"codes in a name", "-u $u ", {"$u", "%F"}, "", "", QString(), Values(), {"-u", "u1", "$u", "%F"}},
      {"a blank in the root", "-C $r", {}, "", "", QString(), spaced, {"-C", "/my ws"}},
      {"a quote in the root", "-C $r x", {}, "", "", QString(), [] {
         // If the root were filled in before the words are grouped, its leading quote would open a
         // group and take in the x.
         QXVTools::DollarValues v = Values();
         v.root = "\"w s";
         return v;
       }(), {"-C", "\"w s", "x"}},
      {"typed words", "-x", {}, "", "abc", QString(), Values(), {"-x", "abc"}},
      {"typed words are grouped, not filled", "-x", {}, "", "\"a b\" $u", QString(), Values(),
       {"-x", "a b", "$u"}},
      {"the folder last", "-l", {}, "", "", "/ws/d d", Values(), {"-l", "/ws/d d"}},
      {"an item inside", "x", {"p1"}, "y", "", QString(), Values(), {"x", "p1", "y"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QXVTools::BuildArguments(c.left, c.items, c.right, c.typed, c.last, c.values), c.arguments) << c.what;
}

}  // namespace
