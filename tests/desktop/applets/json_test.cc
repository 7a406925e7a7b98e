// The settings file's JSON reader: values, the error messages at their
// line and column, the nesting bound, and the assignment finder.

#include "desktop/applets/json.h"

#include <gtest/gtest.h>

#include <QVariantHash>
#include <QVariantList>

namespace {

// Feeds short texts to the reader and checks what comes back: the value with its exact QVariant
// type, or the message with its place. Lines and columns count from 0. The reader stops after the
// first complete value and ignores the rest, and findJson() relies on that, since it returns
// everything from the value to the end of the script. The other cases pin down where the reader is
// looser than strict JSON and where it is not.
struct Failure {
  const char* text;
  const char* message;
  int line;
  int column;
};

TEST(JsonReader, ErrorsCarryMessageAndPosition) {
  const Failure cases[] = {Failure{"", "unexpected end of input", 0, 0},
                           Failure{"  ", "unexpected end of input", 0, 0},
                           Failure{"{\"a\" 1}", "missing ':'", 0, 5},
                           Failure{"[1,]", "expected value", 0, 3},
                           Failure{"[,1]", "expected ']' or value", 0, 1},
                           Failure{"[1 2]", "expected ']' or ','", 0, 3},
                           Failure{"[1", "unexpected end of input", 0, 2},
                           Failure{".5", "unexpected end of input", 0, 0},
                           Failure{"+1", "unexpected end of input", 0, 0},
                           Failure{"\"\\u00g9\"", "invalid escape sequence", 0, 5},
                           Failure{"\"\\x\"", "invalid escape sequence", 0, 2},
                           Failure{"\"\\u00\"", "invalid escape sequence", 0, 3},
                           Failure{"\"abc", "unexpected end of input", 0, 4},
                           Failure{"{\r\n\r\n]", "expected '}' or member name", 2, 0},
                           Failure{"{\n\"a\":1\n\n\"b\" true", "missing ':'", 3, 4},
                           Failure{"{,}", "expected '}' or member name", 0, 1},
                           Failure{"{\"a\":1 ]", "expected '}' or ','", 0, 7},
                           Failure{"[}", "parse error", 0, 1},
                           Failure{"[1-2]", "error parsing number", 0, 4},
                           Failure{"-", "error parsing number", 0, 1},
                           Failure{"{\"a\":[1,]}", "expected value", 0, 8}};
  for (const Failure& f : cases) {
    const Json::ParseResult r = Json::Parser::parse(QString::fromUtf8(f.text));
    EXPECT_FALSE(r.ok) << f.text;
    EXPECT_FALSE(r.value.isValid()) << f.text << ": a failure reads nothing";
    EXPECT_EQ(r.errorString, QString::fromLatin1(f.message)) << f.text;
    EXPECT_EQ(r.line, f.line) << f.text;
    EXPECT_EQ(r.column, f.column) << f.text;
  }
}

TEST(JsonReader, ScalarsAndArrays) {
  // The word after the array is not an error. Success leaves line at -1 and errorString null.
  Json::ParseResult r = Json::Parser::parse("[1, 2.5, true, null] words");
  ASSERT_TRUE(r.ok) << r.errorString.toStdString();
  EXPECT_EQ(r.line, -1);
  EXPECT_TRUE(r.errorString.isNull());
  ASSERT_EQ(r.value.type(), QVariant::List);
  const QVariantList list = r.value.toList();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0].type(), QVariant::Int);
  EXPECT_EQ(list[0].toInt(), 1);
  EXPECT_EQ(list[1].type(), QVariant::Double);
  EXPECT_EQ(list[1].toDouble(), 2.5);
  EXPECT_EQ(list[2].type(), QVariant::Bool);
  EXPECT_TRUE(list[2].toBool());
  // null reads as an invalid QVariant, the same value that a failure leaves behind, so callers
  // have to look at ok to tell the two apart.
  EXPECT_FALSE(list[3].isValid());

  r = Json::Parser::parse("[]");
  ASSERT_TRUE(r.ok);
  // An empty array keeps its list type and does not turn into an invalid value.
  EXPECT_EQ(r.value.type(), QVariant::List);
  EXPECT_TRUE(r.value.toList().isEmpty());

  // Reading ends after the four letters of null, and the x counts as ignored text like the words
  // above.
  r = Json::Parser::parse("nullx");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.value.isValid());
}

// 2147483647 is the largest Int, and one more turns into a Double. A point or an exponent gives a
// Double even for whole numbers such as 1.0 and 1e3.
TEST(JsonReader, NumbersBecomeIntOnlyWithin32Bits) {
  const struct {
    const char* text;
    QVariant::Type type;
    double value;
  } cases[] = {{"2147483647", QVariant::Int, 2147483647.0},
               {"2147483648", QVariant::Double, 2147483648.0},
               {"-2147483648", QVariant::Int, -2147483648.0},
               {"1.0", QVariant::Double, 1.0},
               {"-0", QVariant::Int, 0},
               {"1e3", QVariant::Double, 1000},
               {"  12", QVariant::Int, 12}};
  for (const auto& c : cases) {
    const Json::ParseResult r = Json::Parser::parse(QString::fromLatin1(c.text));
    ASSERT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.value.type(), c.type) << c.text;
    // Every 32-bit integer is exact as a double, so one comparison serves both types.
    EXPECT_EQ(r.value.toDouble(), c.value) << c.text;
  }
}

// Objects take a trailing comma and a missing one between members, whereas the error cases above
// refuse [1,] and [1 2]. With a name given twice the second value stays: a is 2.
TEST(JsonReader, ObjectsAreLenientAndLaterMembersWin) {
  const struct {
    const char* text;
    QVariantHash expected;
  } cases[] = {
      {"{\"a\":1,\"a\":2}", {{"a", 2}}},
      {"{\"a\":1,}", {{"a", 1}}},
      {"{\"a\":1 \"b\":2}", {{"a", 1}, {"b", 2}}},
      {"{ }", {}},
      {"{\"o\": {\"k\": [\"v\"]}}", {{"o", QVariantHash{{"k", QVariantList{"v"}}}}}},
  };
  for (const auto& c : cases) {
    const Json::ParseResult r = Json::Parser::parse(QString::fromLatin1(c.text));
    ASSERT_TRUE(r.ok) << c.text << ": " << r.errorString.toStdString();
    // The type is QVariant::Hash and not Map, which matters to callers that test the type before
    // converting.
    EXPECT_EQ(r.value.type(), QVariant::Hash) << c.text;
    EXPECT_EQ(r.value.toHash(), c.expected) << c.text;
  }
}

TEST(JsonReader, StringEscapes) {
  const struct {
    const char* text;
    QString expected;
  } cases[] = {
      {"\"\\u00e9\"", QString(QChar(0xe9))},
      {"\"\\ud83d\\ude00\"", QString::fromUtf8("\xf0\x9f\x98\x80")},
      {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", QString::fromLatin1("a\"b\\c/d\b\f\n\r\t")},
      {"\"line\nbreak\"", QStringLiteral("line\nbreak")},
  };
  for (const auto& c : cases) {
    const Json::ParseResult r = Json::Parser::parse(QString::fromUtf8(c.text));
    ASSERT_TRUE(r.ok) << c.text << ": " << r.errorString.toStdString();
    EXPECT_EQ(r.value.toString(), c.expected) << c.text;
  }
}

TEST(JsonReader, NestingIsBoundedWithoutACrash) {
  // Depth 2 gives [[]], so the text is well formed and depth is the one thing that can be wrong
  // with it.
  const auto nested = [](int depth, const char* open, const char* close) {
    return QString::fromLatin1(open).repeated(depth) + QString::fromLatin1(close).repeated(depth);
  };
  EXPECT_TRUE(Json::Parser::parse(nested(Json::kMaxDepth, "[", "]")).ok);

  Json::ParseResult r = Json::Parser::parse(nested(Json::kMaxDepth + 1, "[", "]"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorString, "maximum nesting depth exceeded");
  // Columns count from 0, so the bracket that opens level kMaxDepth + 1 stands at column
  // kMaxDepth.
  EXPECT_EQ(r.column, Json::kMaxDepth) << "at the bracket one level too deep";

  QString objects;
  // The <= opens kMaxDepth + 1 objects and closes none. The depth message shows that the bound is
  // met before the end of the text is noticed, and that objects count as well as arrays.
  for (int i = 0; i <= Json::kMaxDepth; ++i) objects += "{\"a\":";
  r = Json::Parser::parse(objects);
  EXPECT_EQ(r.errorString, "maximum nesting depth exceeded");

  // Far more brackets than the bound, so a reader that went one call deeper for each of them could
  // run out of stack.
  r = Json::Parser::parse(QString(100000, QLatin1Char('[')));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorString, "maximum nesting depth exceeded");
}

TEST(JsonReader, FindJsonSkipsLeadingCommentsAndNeedsTheExactName) {
  const QString script = QStringLiteral("// c\n/* d */ var SETTINGS = {\"a\":[1]};");
  const QString json = Json::Parser::findJson(script, "SETTINGS");
  // The text runs on to the end of the script, semicolon included; parse() then stops after the
  // object.
  EXPECT_EQ(json, "{\"a\":[1]};");
  const Json::ParseResult r = Json::Parser::parse(json);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.toHash(), (QVariantHash{{"a", QVariantList{1}}}));

  // SETTING is merely the beginning of the name in the script and must not match. A name that is
  // not found gives a null string, as do a missing var and a comment that never closes.
  EXPECT_TRUE(Json::Parser::findJson(script, "SETTING").isNull());
  EXPECT_TRUE(Json::Parser::findJson("SETTINGS = {}", "SETTINGS").isNull()) << "no var";
  EXPECT_TRUE(Json::Parser::findJson("// only a comment", "SETTINGS").isNull());
  EXPECT_TRUE(Json::Parser::findJson("/* never closed var SETTINGS = {}", "SETTINGS").isNull());
  // Tabs, comments and line breaks may stand between the name, the equals sign and the value.
  EXPECT_EQ(Json::Parser::findJson("var\tS /* x */ =\r\n// y\r\n[2]", "S"), "[2]");
}

TEST(JsonReader, SkipCommentsOnlyAtTheFront) {
  // Goes on through any mix of blanks and comments until other text begins; the comment after x
  // stays.
  EXPECT_EQ(Json::Parser::skipComments("  // a\n\n  /* b */ x // c"), "x // c");
  // Blanks at the end are removed too.
  EXPECT_EQ(Json::Parser::skipComments(" plain "), "plain");
  EXPECT_TRUE(Json::Parser::skipComments("// a\n").isEmpty());
}

TEST(JsonReader, LegalVariableNames) {
  // The name ending in a line break is there because a pattern closed with $ alone would accept
  // it.
  const struct {
    const char* name;
    bool legal;
  } cases[] = {{"a_1", true}, {"_", true}, {"1a", false}, {"", false}, {"a-b", false}, {"a\n", false}};
  for (const auto& c : cases) EXPECT_EQ(Json::isLegalVarName(QString::fromLatin1(c.name)), c.legal) << c.name;
}

}  // namespace
