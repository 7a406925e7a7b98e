#include "sandbox/specinfo.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sandbox/err.h"
#include "sandbox/print.h"
#include "support/error.h"

namespace {

using Lines = std::vector<std::string>;

const char kExclude[] = "list user bob * -//d/...";
const char kInclude[] = "list user bob * //d/a/...";

TEST(SpecInfoTest, DescribesExactlyTheSevenSpecTypes) {
  struct Row {
    const char* word;
    const char* list;
    const char* listKey;
    int kind;
  } rows[] = {
      {"depot", "depots", "name", 4}, {"stream", "streams", "Stream", 3},
      {"change", "changes", "change", 2}, {"user", "users", "User", 4},
      {"Branch", "", "", 0}, {"branches", "", "", 0},
  };
  for (const Row& row : rows) {
    API::SpecInfo info = API::SpecInfoOf(row.word);
    EXPECT_EQ(row.list, info.listCommand) << row.word;
    EXPECT_EQ(row.listKey, info.listKey) << row.word;
    EXPECT_EQ(row.kind, info.kind) << row.word;
  }
  std::ostringstream out;
  out << API::PUC::FromPortUserClient("localhost:1666", "u", "ws");
  EXPECT_EQ("p=localhost:1666 u=u c=ws", out.str());
}

TEST(ProtectionsTest, RestrictListingEndsWithDepotExclusionThenPath) {
  struct Row {
    const char* what;
    Lines given;
    std::string path;
    Lines want;
  } rows[] = {
      {"empty table", {}, "//d/a/...", {kExclude, kInclude}},
      {"already restricted", {kExclude, kInclude}, "//d/a/...", {kExclude, kInclude}},
      {"inclusion alone", {kInclude}, "//d/a/...", {kInclude, kExclude, kInclude}},
      {"inclusion before exclusion", {kInclude, kExclude}, "//d/a/...",
       {kInclude, kExclude, kInclude}},
      {"depot wildcard as path", {}, "//d/...", {kExclude}},
      {"blank in path",
       {},
       "//d/a b/...",
       {kExclude, "list user bob * \"//d/a b/...\""}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.want, API::RestrictListing(row.given, "bob", row.path)) << row.what;

  Lines once = API::RestrictListing({}, "bob", "//d/a/...");
  EXPECT_EQ(once, API::RestrictListing(once, "bob", "//d/a/..."));
  EXPECT_EQ(Lines({"x", kInclude, kExclude}),
            API::UnrestrictListing({"x", kExclude, kInclude, kExclude}, "bob", "//d/a/..."));
  EXPECT_EQ(Lines({"x"}), API::UnrestrictListing({"x"}, "bob", "//d/a/..."));
}

// A user name goes unquoted into the whole protections table, so a name
// that could end the line or add words would grant rights to others.
TEST(ProtectionsTest, RefusesUserNamesThatCouldAddEntries) {
  const Lines table = {"super user admin * //..."};
  for (const char* user : {"bob\nsuper user eve * //...", "bob eve", "bob\teve", "bob\r",
                           "\"bob\"", "b'ob", "-bob", ""}) {
    Lines result = table;
    try {
      result = API::RestrictListing(table, user, "//d/a/...");
      ADD_FAILURE() << "accepted " << user;
    } catch (const PError& e) {
      EXPECT_TRUE(e->IsError()) << user;
    }
    EXPECT_EQ(table, result);
    EXPECT_THROW(API::ProtectionLine("list", user, "//d/...", true), PError) << user;
  }
  EXPECT_EQ("list user bob.smith-2 * //d/...",
            API::ProtectionLine("list", "bob.smith-2", "//d/...", false));
  // A path that holds a line end would add a line of its own.
  for (const char* path : {"//d/a\nsuper user eve * //...", "//d/a\r", "//d/\n/..."}) {
    Lines result = table;
    try {
      result = API::RestrictListing(table, "bob", path);
      ADD_FAILURE() << "accepted " << path;
    } catch (const PError& e) {
      EXPECT_TRUE(e->IsError()) << path;
      EXPECT_NE(API::Util::ErrorText(*e).find("it holds a line end"), std::string::npos) << path;
    }
    EXPECT_EQ(table, result);
  }
  EXPECT_EQ("list user bob * \"-//d/a b/...\"", API::ProtectionLine("list", "bob", "//d/a b/...", true));
}

}  // namespace
