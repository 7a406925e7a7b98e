#include "sandbox/viewmap.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sandbox/err.h"
#include "support/error.h"

namespace API {
void PrintTo(const MapApiLine& line, std::ostream* out) {
  *out << line.type << " [" << line.left << "] [" << line.right << "]";
}
}  // namespace API

namespace {

using API::MapApiLine;
using Lines = std::vector<MapApiLine>;

Lines LinesOf(const std::vector<std::string>& view) {
  return API::MapApiLines(*API::CreateMapApi(view));
}

TEST(ViewMapTest, ViewLinesBecomeMappingLines) {
  struct Row {
    const char* line;
    MapApiLine built;   // by CreateMapApi
    MapApiLine parsed;  // by MapApiLine::Parse
  } rows[] = {
      {"\"//depot/a b/...\" \"//ws/a b/...\"", {0, "//depot/a b/...", "//ws/a b/..."},
       {0, "//depot/a b/...", "//ws/a b/..."}},
      {"-//depot/x/... //ws/x/...", {1, "//depot/x/...", "//ws/x/..."},
       {1, "//depot/x/...", "//ws/x/..."}},
      {"\"-//depot/a b/...\" \"//ws/a b/...\"", {1, "//depot/a b/...", "//ws/a b/..."},
       {1, "//depot/a b/...", "//ws/a b/..."}},
      {"+//depot/y/... //ws/y/...", {2, "//depot/y/...", "//ws/y/..."},
       {2, "//depot/y/...", "//ws/y/..."}},
      {"&//depot/z/... //ws/z/...", {0, "&//depot/z/...", "//ws/z/..."},
       {0, "&//depot/z/...", "//ws/z/..."}},
  };
  // After a line that maps everything, so that an exclusion has something
  // to exclude and survives the mapping's disambiguation.
  for (const Row& row : rows) {
    Lines built = LinesOf({"//depot/... //ws/...", row.line});
    ASSERT_LE(2u, built.size()) << row.line;
    EXPECT_EQ(row.built, built.back()) << row.line;
    EXPECT_EQ(row.parsed, MapApiLine::Parse(row.line)) << row.line;
  }
  EXPECT_EQ(MapApiLine(), MapApiLine::Parse("//depot/a b/... //ws/a b/..."));

  // A left word of "-" alone is an exclusion with an empty left side to the
  // builder (the mapping then excludes what the right side names), and a
  // plain line whose left side is "-" to the parser.
  API::MapApiPtr map = API::CreateMapApi({"//depot/... //ws/...", "- //ws/q/..."});
  Lines built = API::MapApiLines(*map);
  EXPECT_EQ(MapTypeExclude, built.back().type);
  EXPECT_EQ("//ws/q/...", built.back().right);
  EXPECT_EQ("", API::MapTranslate(map, "//depot/q/x"));
  EXPECT_EQ("//ws/r/x", API::MapTranslate(map, "//depot/r/x"));
  EXPECT_EQ(MapApiLine(0, "-", "//ws/q/..."), MapApiLine::Parse("- //ws/q/..."));
}

TEST(ViewMapTest, LinesThatAreNotTwoWordsFail) {
  for (const char* bad : {"//depot/a b/... //ws/a b/...", "//depot/...", ""}) {
    try {
      API::CreateMapApi({"//ok/... //ws/ok/...", bad});
      ADD_FAILURE() << bad;
    } catch (const PError& e) {
      StrBuf text;
      e->Fmt(text);
      EXPECT_EQ("Broker error: could not parse client view mapping", std::string(text.Text()));
    }
  }
  EXPECT_FALSE(API::CreateMapApi({}));
}

TEST(ViewMapTest, ViewFromSpecRecord) {
  API::PDict spec(API::PDict::NewDict);
  EXPECT_FALSE(API::CreateMapApiFromView(spec));
  EXPECT_FALSE(API::CreateMapApiFromView(API::PDict()));
  spec.SetVar("View0", "//d/a/... //ws/a/...");
  spec.SetVar("View1", "-//d/a/x/... //ws/a/x/...");
  spec.SetVar("View3", "//d/c/... //ws/c/...");  // after a gap: not read
  API::MapApiPtr map = API::CreateMapApiFromView(spec);
  ASSERT_TRUE(map);
  EXPECT_EQ(std::vector<std::string>({"//d/a/... //ws/a/...", "-//d/a/x/... //ws/a/x/..."}),
            API::MapApiLineTexts(map));
  EXPECT_EQ("//ws/a/b", API::MapTranslate(map, "//d/a/b"));
  EXPECT_EQ("", API::MapTranslate(map, "//d/a/x/b"));
  EXPECT_EQ("", API::MapTranslate(map, "//d/c/b"));
}

TEST(ViewMapTest, PrintingAndText) {
  std::ostringstream out;
  API::PrintMapApiLines(out, {{0, "//a/...", "//w/a/..."}, {1, "//abc/...", "//w/abc/..."}});
  EXPECT_EQ(" //a/...   //w/a/...\n-//abc/... //w/abc/...\n", out.str());
  std::ostringstream empty;
  API::PrintMapApiLines(empty, {{0, "", "r"}});
  EXPECT_EQ("   r\n", empty.str());
  EXPECT_EQ("\"+//d/x y\" \"//w/x y\"", MapApiLine(2, "//d/x y", "//w/x y").ToString());
  EXPECT_EQ(std::vector<std::string>({"//a", "-//b"}),
            API::LeftSidesOf({{0, "//a", "r"}, {1, "//b", "r"}}, true));
  std::ostringstream null;
  null << API::MapApiPtr();
  EXPECT_EQ("NULL", null.str());
}

TEST(ViewMapTest, RestrictAndExclude) {
  API::MapApiPtr map = API::CreateMapApi({"//depot/... //ws/..."});
  EXPECT_EQ(Lines({{0, "//depot/sub/...", "//ws/sub/..."}}), API::MapApiLinesUnder(map, "//ws/sub/..."));

  API::PDict inside(API::PDict::NewDict), outside(API::PDict::NewDict);
  inside.SetVar("clientFile", "//ws/x/...");
  outside.SetVar("clientFile", "//other/...");
  API::MapApiPtr copy = map;
  API::AddExclusions(map, {outside}, "clientFile");
  EXPECT_EQ(1u, API::MapApiLines(*copy).size());
  API::AddExclusions(map, {inside, outside}, "clientFile");
  EXPECT_EQ("", API::MapTranslate(copy, "//depot/x/f"));
  EXPECT_EQ("//ws/y/f", API::MapTranslate(copy, "//depot/y/f"));
}

}  // namespace
