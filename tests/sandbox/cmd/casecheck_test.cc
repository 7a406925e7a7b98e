// The marking of paths that differ only in case from names already known,
// without a server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace {

API::PDict File(const std::string& depotFile) {
  API::PDict d(API::PDict::NewDict);
  // An empty path leaves the field unset, so the row is a real dictionary without a depotFile
  // rather than one holding an empty value.
  if (!depotFile.empty()) d.Set("depotFile", depotFile);
  return d;
}

VDict Files(const std::vector<std::string>& paths) {
  VDict rows;
  for (const std::string& p : paths) rows.push_back(File(p));
  return rows;
}

// "CaseConflict/duplicate" of each row.
std::vector<std::string> Marks(const VDict& rows) {
  // A row without marks gives "/", and "1///d/src" reads as CaseConflict "1", the separator, then
  // duplicate "//d/src".
  std::vector<std::string> marks;
  for (const API::PDict& d : rows) marks.push_back(d.Get("CaseConflict") + "/" + d.Get("duplicate"));
  return marks;
}

TEST(CaseConflicts, RowsAreMarkedAgainstDirectoriesKnownFilesAndEachOther) {
  const struct {
    std::vector<std::string> dirs;
    std::vector<std::string> known;
    std::vector<std::string> rows;
    int count;
    std::vector<std::string> marks;
  } cases[] = {
      // The later of a pair collides; the earlier is marked by the second pass.
      {{}, {}, {"//d/Src/a.c", "//d/src/b.c"}, 1, {"1/", "1///d/src"}},
      {{}, {"//d/s/a.c"}, {"//d/s/a.c"}, 0, {"/"}},
      {{}, {"//d/s/new.c"}, {"//d/s/NEW.c"}, 1, {"1///d/s/NEW.c"}},
      // Below a directory that collided, new levels too.
      {{"//d/src"}, {}, {"//d/Src/x/y.c"}, 1, {"1///d/Src"}},
      {{"//d/src"}, {}, {"//d/src/x/y.c", ""}, 0, {"/", "/"}},
      {{}, {}, {"", "//d/a.c"}, 0, {"/", "/"}},
  };
  for (const auto& c : cases) {
    const VDict rows = Files(c.rows);
    // The rows are const here, yet the marks show up in them afterwards because they are written
    // into the dictionaries the rows refer to. The count covers only rows that collide when met:
    // in the first case both rows end up marked, but the result is 1.
    EXPECT_EQ(Cmd::Base::MarkCaseConflictsX(c.dirs, Files(c.known), rows, true), c.count) << c.rows[0];
    EXPECT_EQ(Marks(rows), c.marks) << c.rows[0];
  }
}

TEST(CaseConflicts, TheIndexKeepsTheFirstSpellingAndTheLastThatMetIt) {
  // One index serves all the calls below, so their order matters: each expectation depends on the
  // spellings entered before it.
  Cmd::CaseIndex index;
  EXPECT_EQ(Cmd::MarkCasePrefixes("//d/A/b.c", index), "");
  EXPECT_EQ(Cmd::MarkCasePrefixes("//d/A/b.c", index), "");
  // Both the directory and the file differ in case here, and the deepest colliding prefix is
  // returned, so the answer is the whole path and not "//d/a".
  EXPECT_EQ(Cmd::MarkCasePrefixes("//d/a/B.c", index), "//d/a/B.c");
  // Entries are keyed by the lower-case path, while the values keep the spellings as they were
  // given.
  EXPECT_EQ(index["//d/a"].Get("depotFile"), "//d/A");
  EXPECT_EQ(index["//d/a"].Get("CaseConflict"), "//d/a");
  // Once met, the first spelling collides too.
  EXPECT_EQ(Cmd::MarkCasePrefixes("//d/A/c.c", index), "//d/A");
  EXPECT_EQ(Cmd::MarkCasePrefixes("", index), "");
}

TEST(CaseConflicts, ParentDirectoriesAndRowTests) {
  // The two siblings yield "//d/s" just once.
  EXPECT_EQ(Cmd::Base::ParentDirs({"//d/s/x.c", "//d/s/y.c", "//d"}),
            (std::vector<std::string>{"//d", "//d/s"}));
  const struct {
    const char* type;
    bool unicode;
  } types[] = {{"unicode", true}, {"unicode+x", true}, {"unicode+lF", true},
               {"utf16", false},  {"xunicode", false}, {"text+unicode", false}};
  // Only the base type before the "+" decides, and it must match whole: "unicode+x" passes,
  // "xunicode" and "text+unicode" do not.
  for (const auto& t : types) {
    API::PDict d(API::PDict::NewDict);
    d.Set("type", t.type);
    EXPECT_EQ(Cmd::IsUnicodeFile(d), t.unicode) << t.type;
  }
  API::PDict row = File("//d/a.c");
  EXPECT_FALSE(Cmd::HasDuplicate(row));
  EXPECT_FALSE(Cmd::HasBadFileType(row));
  row.Set("duplicate", "//d/a.c").Set("BadFileType", "apple");
  EXPECT_TRUE(Cmd::HasDuplicate(row));
  EXPECT_TRUE(Cmd::HasBadFileType(row));
}

}  // namespace
