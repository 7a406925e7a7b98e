/*
 * Documents by example how the path helpers treat depot paths, stream roots, view lines and
 * revision suffixes, chiefly at their edges: doubled, missing or trailing slashes, empty
 * components, wildcards and quotes. Most cases are rows that pair a computed result with the
 * expected text; predicates get a table with one column per question. The last test covers the
 * rewrites that report a too short path by throwing.
 */
#include "sandbox/pathops.h"

#include <gtest/gtest.h>

#include "sandbox/err.h"
#include "support/error.h"

namespace {

using namespace API::PathOps;
using Strings = std::vector<std::string>;

// The bars keep empty fields visible: "//d//x" gives "d||x", with the empty stream between them.
std::string Parts(const DepotStream& p) { return p.depot + "|" + p.stream + "|" + p.rest; }

// Brackets around each element show empty ones and tell {"a", "b"} from {"ab"}.
std::string Joined(const Strings& v) {
  std::string s;
  for (const std::string& x : v) s += "[" + x + "]";
  return s;
}

// Every helper call runs while the table is being built, so an exception from one of them ends the
// test before any row is compared. Classify answers 2 for the root or a path below it, 1 for
// another depot path and 3 for a local path. It compares whole components: "//d/mainline/x" is not
// under "d/main". The joining helpers differ on empty pieces: JoinAll keeps one as a doubled
// slash, whereas MakeDepotPath ends the path there. ViewDepots returns sorted names without
// duplicates, so b, though listed first, comes after a.
TEST(PathOpsTest, TakesPathsApartAndPutsThemTogether) {
  struct Row {
    const char* what;
    std::string got;
    std::string want;
  } rows[] = {
      {"DepotStreamRest full", Parts(DepotStreamRest("//d/s/x/y")), "d|s|x/y"},
      {"DepotStreamRest empty stream", Parts(DepotStreamRest("//d//x")), "d||x"},
      {"DepotStreamRest prefix only", Parts(DepotStreamRest("//")), "||"},
      {"DepotStreamRest depot only", Parts(DepotStreamRest("//d")), "d||"},
      {"DepotStreamRest trailing slash", Parts(DepotStreamRest("//d/s/")), "d|s|"},
      {"DepotStreamRest local path", Parts(DepotStreamRest("d/s/x")), "||"},
      {"Classify under root", std::to_string(Classify("//d/main/x", "d/main")), "2"},
      {"Classify the root itself", std::to_string(Classify("//d/main", "//d/main")), "2"},
      {"Classify sibling with common prefix", std::to_string(Classify("//d/mainline/x", "d/main")),
       "1"},
      {"Classify local path", std::to_string(Classify("a/b", "d/main")), "3"},
      {"JoinPath after //", JoinPath("//", "a"), "//a"},
      {"JoinPath slashes on both sides", JoinPath("//d/", "/s"), "//d/s"},
      {"JoinPath empty first", JoinPath("", "/s"), "s"},
      {"JoinAll", JoinAll({"//d", "/s/", "x"}), "//d/s/x"},
      {"JoinAll keeps empty pieces", JoinAll({"//d", "", "x"}), "//d//x"},
      {"MakeDepotPath stops at empty piece", MakeDepotPath("a", "", "b"), "//a"},
      {"MakeDepotPath pieces", MakeDepotPath("depot", "main", "..."), "//depot/main/..."},
      {"MakeDepotPath slash piece", MakeDepotPath("//depot/", "main"), "//depot/main"},
      {"MakeDepotPath nothing", MakeDepotPath(""), "//"},
      {"StreamNameOf ...", StreamNameOf("//d/..."), ""},
      {"StreamNameOf *", StreamNameOf("//d/*"), ""},
      {"StreamNameOf name", StreamNameOf("//d/main/..."), "main"},
      {"StreamOf", StreamOf("//d/s/x"), "//d/s"},
      {"StreamOf keeps a wildcard stream", StreamOf("//d/..."), "//d/..."},
      {"StreamRelative", StreamRelative("//d/s/a/b"), "a/b"},
      {"StreamRelative relative", StreamRelative("d/s/a"), "a"},
      {"StreamRelative root", StreamRelative("//d/s/"), ""},
      {"Split", Joined(Split("//a//b")), "[//][a][][b]"},
      {"Split drops after last separator", Joined(Split("//a/b/")), "[//][a][b]"},
      {"Prefixes skip empty parts", Joined(Prefixes("//a//b")), "[//a][//a/b]"},
      {"Prefixes relative", Joined(Prefixes("a/b")), "[a][a/b]"},
      {"StreamsOf", Joined(StreamsOf({"//d/s/x", "//d/s/y", "//d/t", "//d/..."})), "[//d/s][//d/t]"},
      {"ViewDepots",
       Joined(ViewDepots({"//b/... //w/b/...", "-//a/x/... //w/a/x/...", "//a/... //w/a/...",
                          "//b/y/... //w/b/y/..."})),
       "[a][b]"},
      {"ViewMapLineToLR quoted sides", Joined(ViewMapLineToLR("\"//d/a b/...\" //w/x")),
       "[//d/a b/...][//w/x]"},
      {"Wildcard", Wildcard("//d/s"), "//d/s/..."},
      {"Wildcard slash", Wildcard("//d/s/"), "//d/s/..."},
      {"DirWildcard depot root", DirWildcard("//d"), "//d/..."},
      {"DirWildcard file", DirWildcard("//d/s"), "//d/s"},
      {"DepotWildcard name", DepotWildcard("depot"), "//depot/..."},
      {"DepotWildcard prefix", DepotWildcard("//"), "//..."},
      {"WithoutTrailingSlash //", WithoutTrailingSlash("//"), "//"},
      {"WithoutTrailingSlash /", WithoutTrailingSlash("/"), ""},
      {"WithDepotPrefix /d", WithDepotPrefix("/d"), "///d"},
      {"TrimSlashes", TrimSlashes("//x/"), "x"},
      {"InnerStreamPath", InnerStreamPath("//mirror/depot/main/x"), "//depot/main"},
      {"InnerStreamPath too short", InnerStreamPath("//mirror/depot"), ""},
      {"InnerStreamPath relative too short", InnerStreamPath("a/b/c"), ""},
      {"ReplaceStreamRoot", ReplaceStreamRoot("//d/s/x", "//e/t"), "//e/t/x"},
      {"ReplaceDepot", ReplaceDepot("//a/b/c", "x"), "//x/b/c"},
      {"DropFirstComponent", DropFirstComponent("//a/b/c"), "//b/c"},
      {"ViewLine quotes blanks only", ViewLine("//d/a b", "//w/a\tb"), "\"//d/a b\" //w/a\tb"},
      {"StripRevision @ before #", StripRevision("//d/f#3@5"), "//d/f#3"},
      {"StripRevision #", StripRevision("//d/f#3"), "//d/f"},
      {"StripMapType", StripMapType("-//d/x"), "//d/x"},
      {"WithAt", API::StrOps::WithAt("//d/f", "12"), "//d/f@12"},
      {"WithHash empty suffix", API::StrOps::WithHash("//d/f", ""), "//d/f"},
  };
  // The label goes into the failure output because the row no longer holds the input that produced
  // the result.
  for (const Row& row : rows) EXPECT_EQ(row.want, row.got) << row.what;
}

// A trailing slash matters differently to each question: "//depot/" is no depot root, yet
// "//depot/main/" is still a stream path. A wildcard does not count as a stream, so "//depot/..."
// is only a depot path. The exclude check also looks past an opening quote, as in the last row.
TEST(PathOpsTest, Predicates) {
  struct Row {
    const char* path;
    bool depotPath, depotRoot, streamPath, exclude;
  } rows[] = {
      {"", false, false, false, false},
      {"/", false, false, false, false},
      {"//", true, false, false, false},
      {"//depot", true, true, false, false},
      {"//depot/", true, false, false, false},
      {"//depot/main", true, false, true, false},
      {"//depot/main/", true, false, true, false},
      {"//depot/main/x", true, false, false, false},
      {"//depot/...", true, false, false, false},
      {"-//depot/x/... //w/x/...", false, false, false, true},
      {"\"-//d/a b/...\" \"//w/a b/...\"", false, false, false, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.depotPath, IsDepotPath(row.path)) << row.path;
    EXPECT_EQ(row.depotRoot, IsDepotRoot(row.path)) << row.path;
    EXPECT_EQ(row.streamPath, IsStreamPath(row.path)) << row.path;
    EXPECT_EQ(row.exclude, IsExcludeLine(row.path)) << row.path;
  }
  // DepotFileUnder reads the depotFile variable of a record. An empty prefix matches nothing
  // rather than everything, and a null record gives false. The prefixes end in a slash, so
  // "//d/s/" can't match a sibling stream such as "//d/s2".
  API::PDict record(API::PDict::NewDict);
  record.SetVar("depotFile", "//d/s/x");
  EXPECT_TRUE(DepotFileUnder("//d/s/", record));
  EXPECT_FALSE(DepotFileUnder("//d/t/", record));
  EXPECT_FALSE(DepotFileUnder("", record));
  EXPECT_FALSE(DepotFileUnder("//d/", API::PDict()));
}

// Without a second component there is nothing to replace or drop: the
// caller must get a broker error naming the path, not a bare exception.
TEST(PathOpsTest, ComponentRewritesOfAShortPathThrowABrokerError) {
  // The paths are a lone depot, a relative name without any slash, and an empty path; both
  // operations run on each.
  for (const char* path : {"//depot", "ab", ""}) {
    for (int op = 0; op < 2; ++op) {
      // A standard exception, such as one for a bad string position, is not caught here and fails
      // the test, which is how the broker error is told from a bare one.
      try {
        if (op == 0)
          ReplaceDepot(path, "x");
        else
          DropFirstComponent(path);
        // Reached only when the call returned; ADD_FAILURE records the failure without throwing,
        // so the loops go on to the remaining cases.
        ADD_FAILURE() << "no throw for " << path;
      } catch (const PError& e) {
        StrBuf text;
        e->Fmt(text);
        EXPECT_NE(std::string::npos, std::string(text.Text()).find("assertion failure")) << text.Text();
        // The path is looked for behind ": ", which for the empty path leaves just the separator
        // to be found.
        EXPECT_NE(std::string::npos, std::string(text.Text()).find(std::string(": ") + path))
            << text.Text();
      }
    }
  }
}

}  // namespace
