/*
 * Checks the character set table: lookup by name and by number, the labels, and which rows are
 * offered for a given use on and off Windows. Many expectations are positions in
 * CharSetMap::List(), so inserting or moving a row means updating the numbers here.
 */
#include "desktop/core/util/charsetmap.h"

#include <gtest/gtest.h>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// Gives the position of the first row with the same name, or -1 if the table has none.
int RowOf(const CharSetMap::CharSetInfo& info) {
  const QList<CharSetMap::CharSetInfo> all = CharSetMap::List();
  for (int i = 0; i < all.size(); ++i)
    if (all[i].name == info.name) return i;
  return -1;
}

TEST(CharSetMapTest, LookupByName) {
  struct Case {
    const char* name;
    int row;
  } cases[] = {
      {"UTF-8", 1},       {"utf-8", 1},        {"utf8", 1},         {"Shift-JIS", 20},
      {"ISO-8859-1", 15}, {"utf16", 3},        {"Apple Roman", 18}, {"AppleRoman", 0},
      {"Shift_JIS", 0},   {"", 0},             {"utf8-BOM", 2},     {"big5", 27},
  };
  // A row is found by its name or its label, ignoring case: "utf8" and "UTF-8" both lead to row 1.
  // Other spelling counts, so "Shift-JIS" is found but "Shift_JIS" is not. Unknown and empty names
  // fall back to row 0, the system default.
  for (const Case& c : cases) EXPECT_EQ(RowOf(CharSetMap::Lookup(QString(c.name))), c.row) << c.name;
}

TEST(CharSetMapTest, LookupByNumber) {
  EXPECT_EQ(CharSetMap::Lookup(1).name, "utf8");
  // The number is a key and not an index: 29 finds a row although the list has 28, at positions 0
  // to 27.
  EXPECT_EQ(CharSetMap::Lookup(29).name, "cp950");
  EXPECT_EQ(CharSetMap::Lookup(3).name, "utf16-nobom");
  EXPECT_EQ(CharSetMap::Lookup(25).name, "none");
  EXPECT_EQ(CharSetMap::List().size(), 28);
}

TEST(CharSetMapTest, LabelsAndOfferedRowsOutsideWindows) {
  const QList<CharSetMap::CharSetInfo> all = CharSetMap::List();
  EXPECT_EQ(all[1].displayName, "UTF-8");
  EXPECT_EQ(all[2].displayName, "UTF-8, BOM");
  EXPECT_TRUE(all[2].bom);
  EXPECT_EQ(all[4].displayName, "UTF-16, no BOM");
  EXPECT_EQ(all[5].displayName, "UTF-16, Big-Endian, no BOM");
  EXPECT_EQ(all[6].displayName, "UTF-16");
  EXPECT_EQ(all[7].displayName, "UTF-16, Big-Endian");
  EXPECT_EQ(all[8].displayName, "UTF-16, no BOM");
  // Labels are not unique. Rows 3 and 6 share "UTF-16", and rows 4 and 8 share "UTF-16, no BOM",
  // so a label alone does not identify a row.
  EXPECT_EQ(all[3].displayName, "UTF-16");
  EXPECT_EQ(all[0].displayName, "System Default");
  EXPECT_EQ(all[0].mib, -1);

  for (CMUsedBy use : {CMUsedByDefault, CMUsedBySystemDefault}) {
    const QList<CharSetMap::CharSetInfo> offered = CharSetMap::SupportedQXCharsets(use);
    ASSERT_EQ(offered.size(), 22);
    EXPECT_EQ(offered[0].name, "utf8");
    EXPECT_EQ(offered[1].name, "utf8-bom");
    EXPECT_EQ(offered[2].name, "utf16le-bom");
    EXPECT_EQ(offered.last().name, "cp950");
    for (const CharSetMap::CharSetInfo& info : offered)
      for (const char* never : {"utf16", "utf16-nobom", "utf32", "utf32-nobom", "winoem", "none"})
        EXPECT_NE(info.name, never);
  }
}

TEST(CharSetMapTest, OfferedRowsOnWindows) {
  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  const QList<CharSetMap::CharSetInfo> plain = CharSetMap::SupportedQXCharsets(CMUsedByDefault);
  ASSERT_EQ(plain.size(), 22);
  // On Windows the variant with a BOM comes first, the reverse of the order elsewhere.
  EXPECT_EQ(plain[0].name, "utf8-bom");
  EXPECT_EQ(plain[1].name, "utf8");
  const QList<CharSetMap::CharSetInfo> system =
      CharSetMap::SupportedQXCharsets(CMUsedBySystemDefault);
  // One row more than the plain list: "none" is offered for this use, and in first place.
  ASSERT_EQ(system.size(), 23);
  EXPECT_EQ(system[0].name, "none");
}

}  // namespace
