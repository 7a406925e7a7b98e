// File action words, disposition texts and fstat's option arguments by
// server level and client presence.

#include "desktop/op/fstatflags.h"

#include <gtest/gtest.h>

#include "tests/desktop/core/testing/qttest.h"

namespace {

using namespace Op;

// Words are matched by exact case, so "Edit" and the empty text both give FileAction_None. Numbers
// without a name take a fallback, and for dispositions it keeps the number in the text.
TEST(FstatFlagsTest, ActionWordsAndDispositions) {
  EXPECT_EQ(StringToFileOpenAction("edit"), FileAction_Edit);
  EXPECT_EQ(StringToFileOpenAction("Edit"), FileAction_None);
  EXPECT_EQ(StringToFileOpenAction(""), FileAction_None);
  EXPECT_EQ(StringToFileOpenAction("move/delete"), FileAction_MoveDelete);
  EXPECT_EQ(FileOpenActionToString(FileAction_Purge), "purge");
  EXPECT_EQ(FileOpenActionToString(static_cast<FileOpenAction>(14)), "none");
  EXPECT_EQ(FileOpenActionToString(static_cast<FileOpenAction>(-1)), "none");
  EXPECT_EQ(FileDispositionToString(FileDisp_NotInDepot), "2 FileDisp_NotInDepot");
  EXPECT_EQ(FileDispositionToString(static_cast<FileDisposition>(7)), "7 (unknown)");
  EXPECT_EQ(FileDispositionToString(static_cast<FileDisposition>(-1)), "-1 (unknown)");
  // Four of the codes 0 to 13 stand for a revision without content: 2, 5, 12 and 13.
  for (int a = 0; a <= 13; ++a) EXPECT_EQ(RevisionIsMissing(a), a == 2 || a == 5 || a == 12 || a == 13) << a;
}

// The flag sets are bit masks, one letter per bit: restrict 33 is 1 + 32 and gives c and s.
// Restrict letters need level 28 and a known client, dirs letters level 32. Sorting yields a
// single letter from level 25 on, so 6 (2 + 4) becomes "-Sd".
TEST(FstatFlagsTest, OptionsFollowTheServerLevelAndTheClient) {
  struct Case {
    int version;
    int client;  // 0 unset, 1 with, 2 without
    int ancillary, restrict, sort, dirs;
    QStringList args;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, {}},
      {40, 0, 0, 1, 0, 0, {}},
      {40, 2, 0, 1, 0, 0, {}},
      {27, 2, 0, 33, 0, 0, {}},
      {28, 1, 0, 33, 0, 0, {"-Rcs"}},
      {28, 1, 0, 127, 0, 0, {"-Rchnorsu"}},
      {25, 0, 0, 0, 6, 0, {"-Sd"}},
      {24, 0, 0, 0, 6, 0, {}},
      {25, 0, 0, 0, 32, 0, {}},
      {31, 0, 0, 0, 0, 1, {}},
      {32, 0, 0, 0, 0, 1, {"-Dl"}},
      {32, 2, 0, 0, 0, 2, {}},
      {32, 1, 0, 0, 0, 15, {"-Dlcdh"}},
      {0, 0, 63, 0, 0, 0, {"-Oflhprs"}},
      {40, 1, 14, 1, 16, 4, {"-Olhp", "-Rc", "-Ss", "-Dd"}},
  };
  for (const Case& c : cases) {
    FstatFlags f;
    f.setServerVersion(c.version);
    // A client of 0 skips the call, which tests the unset state apart from "without". Restrict
    // flags are dropped in both states, while "-Dl" still goes out when unset.
    if (c.client) f.setHasClient(c.client == 1);
    f.setAncillaryFlags(FstatAncillaryFlags(c.ancillary));
    f.setRestrictFlags(FstatRestrictFlags(c.restrict));
    f.setSortFlags(FstatSortFlags(c.sort));
    f.setDirsFlags(FstatDirsFlags(c.dirs));
    EXPECT_EQ(f.format(), c.args) << c.version << " " << c.restrict;
  }
}

}  // namespace
