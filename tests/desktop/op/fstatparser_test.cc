// One fstat row into one Fstat record: every field, the other opens with
// the action and lock derived from them, attributes and the disposition.

#include "desktop/op/fstatparser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/strdict.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

using Row = std::vector<std::pair<const char*, const char*>>;

// Runs one row of tagged variables through a fresh parser, so no state passes between rows. The
// hex setting has to come before parse() to take effect on the row. The offset is in seconds and
// is added to the head time.
Fstat Parse(const Row& row, int offset = 0, bool hex = false) {
  StrBufDict d;
  for (const auto& kv : row) d.SetVar(kv.first, kv.second);
  FstatParser p(true, offset);
  if (hex) p.setAttributesAreHexEncoded();
  return p.parse(&d);
}

// The digest, the size and the times differ in value from one another, so a field filled from the
// wrong key shows up. Flags such as isMapped come with an empty value: their presence alone sets
// them.
TEST(FstatParserTest, AFullRow) {
  const Fstat f = Parse({{"depotFile", "//depot/a%40b%20c.txt"},
                         {"clientFile", "//ws/a@b c.txt"},
                         {"path", "/home/u/ws/a@b c.txt"},
                         {"movedFile", "//depot/old.txt"},
                         {"movedRev", "2"},
                         {"haveRev", "3"},
                         {"headRev", "5"},
                         {"headType", "text+x"},
                         {"action", "edit"},
                         {"headAction", "add"},
                         {"actionOwner", "bob"},
                         {"change", "default"},
                         {"headChange", "12"},
                         {"headTime", "1000"},
                         {"isMapped", ""},
                         {"ourLock", ""},
                         {"unresolved", ""},
                         {"otherOpen", "2"},
                         {"otherOpen0", "ann@ws1"},
                         {"otherAction0", "edit"},
                         {"otherOpen2", "cy@ws2"},
                         {"fileSize", "123456789012"},
                         {"digest", "0CC175B9C0F1B6A831C399E269772661"},
                         {"attr-tag", "414243"},
                         {"attrDigest-tag", "ABCD"},
                         {"attrProp-tag", "x"},
                         {"openattr-mine", "4142"}},
                        3600, true);
  // Escapes of the wildcard characters turn back; others stay.
  EXPECT_EQ(f.rawDepotPath, "//depot/a%40b%20c.txt");
  // %40 turns into @, but %20 stays as it is, since a blank is no wildcard character. The client
  // path arrives with a plain @ and is taken over unchanged.
  EXPECT_EQ(f.depotPath, "//depot/a@b%20c.txt");
  EXPECT_EQ(f.clientPath, "//ws/a@b c.txt");
  EXPECT_EQ(f.localPath, "/home/u/ws/a@b c.txt");
  EXPECT_EQ(f.movedPath, "//depot/old.txt");
  EXPECT_EQ(f.movedRevision, 2);
  EXPECT_EQ(f.haveRevision, 3);
  EXPECT_EQ(f.headRevision, 5);
  EXPECT_EQ(f.headType.toString(), "text+x");
  // The row has no "type" key, so the file type falls back to the head type.
  EXPECT_EQ(f.fileType, f.headType);
  EXPECT_EQ(f.openAction, FileAction_Edit);
  EXPECT_EQ(f.headAction, FileAction_Add);
  EXPECT_EQ(f.actionOwner, "bob");
  // The default changelist is stored as 0, which keeps it apart from -1 for a row without a
  // change.
  EXPECT_EQ(f.change, 0);
  EXPECT_EQ(f.headChange, 12);
  // 1000 from the row plus the offset of 3600.
  EXPECT_EQ(f.headTime, 4600);
  EXPECT_TRUE(f.mapped);
  EXPECT_TRUE(f.ourLock);
  EXPECT_TRUE(f.unresolved);
  EXPECT_FALSE(f.resolved);
  EXPECT_FALSE(f.shelved);
  // The other opens end at the first missing index.
  ASSERT_EQ(f.otherOpens.size(), 1);
  // The row announces two opens, but index 1 is missing, so the entry at index 2 is not reached.
  // The count in otherOpen does not change that.
  EXPECT_EQ(f.otherOpens[0].owner, "ann@ws1");
  // There is no otherChange0 in the row, and such an open counts as being in the default
  // changelist.
  EXPECT_EQ(f.otherOpens[0].change, "default");
  EXPECT_EQ(f.otherAction, FileAction_Edit);
  EXPECT_FALSE(f.otherLock);
  // The size lies past the 32-bit range, so it needs a 64-bit field and conversion.
  EXPECT_EQ(f.depotSize, 123456789012LL);
  EXPECT_EQ(f.depotDigest, "0CC175B9C0F1B6A831C399E269772661");
  // attrProp-tag is left out; the keys starting with attr-, attrDigest- and openattr- are kept
  // under their full names. Hex decoding turns 414243 into the bytes ABC, but the digest stays a
  // text even though ABCD is valid hex too.
  EXPECT_EQ(f.attributes.size(), 3);
  EXPECT_EQ(f.attributes.value("attr-tag"), QVariant(QByteArray("ABC")));
  EXPECT_EQ(f.attributes.value("openattr-mine"), QVariant(QByteArray("AB")));
  EXPECT_EQ(f.attributes.value("attrDigest-tag"), QVariant(QString("ABCD")));
  EXPECT_EQ(f.disposition, FileDisp_InDepot);

  // Without hex encoding attributes are texts; without an offset the time stays.
  const Fstat plain = Parse({{"depotFile", "//depot/a"}, {"attr-tag", "414243"},
                             {"headTime", "1000"}, {"type", "binary"}, {"headType", "text"}});
  EXPECT_EQ(plain.attributes.value("attr-tag"), QVariant(QString("414243")));
  EXPECT_EQ(plain.headTime, 1000);
  // When both are present, "type" decides the file type and the head type keeps its own value.
  EXPECT_EQ(plain.fileType.toString(), "binary");
  EXPECT_EQ(plain.headType.toString(), "text");
}

// Without a depot path the remaining keys of the row are ignored: head revision 4 is reported as 0
// and change 7 as -1, the same values a record without data has.
TEST(FstatParserTest, ARowWithoutADepotFileGivesAbsentValues) {
  // The cast gives both list elements the type const char*. A bare nullptr beside a string literal
  // would leave the element type of the list undecided, and the loop would not compile.
  for (const char* depotFile : {static_cast<const char*>(nullptr), ""}) {
    Row row = {{"headRev", "4"}, {"change", "7"}, {"otherOpen0", "ann@ws"}, {"path", "/x"}};
    // The null round leaves the key out altogether; the other round sends it with an empty value.
    // Both must end the same way.
    if (depotFile) row.push_back({"depotFile", depotFile});
    const Fstat f = Parse(row);
    EXPECT_TRUE(f.rawDepotPath.isEmpty());
    EXPECT_EQ(f.headRevision, 0);
    EXPECT_EQ(f.change, -1);
    EXPECT_EQ(f.depotSize, -1);
    EXPECT_TRUE(f.otherOpens.isEmpty());
    EXPECT_TRUE(f.localPath.isEmpty());
    EXPECT_EQ(f.disposition, FileDisp_Unknown);
  }
}

// A have revision and a path are not enough to count as mapped: the second row is NotMapped. With
// isMapped the fourth row is InDepot, even though it has no path. The first row gets there with a
// numbered change and a path.
TEST(FstatParserTest, ChangesAndDispositions) {
  struct Case {
    Row row;
    int change;
    FileDisposition disposition;
  } cases[] = {
      {{{"change", "1234"}, {"path", "/ws/a"}}, 1234, FileDisp_InDepot},
      {{{"change", "default"}, {"path", "/ws/a"}, {"haveRev", "3"}}, 0, FileDisp_NotMapped},
      {{}, -1, FileDisp_NotMapped},
      {{{"isMapped", ""}, {"haveRev", "3"}}, -1, FileDisp_InDepot},
  };
  // The loop variable is a non-const reference because the depot file is added here. That also
  // gives the third row, which starts out empty, an element for the row[0] in the failure text.
  for (Case& c : cases) {
    c.row.push_back({"depotFile", "//depot/a"});
    const Fstat f = Parse(c.row);
    EXPECT_EQ(f.change, c.change) << c.row[0].first;
    EXPECT_EQ(f.disposition, c.disposition) << c.row.size();
  }
}

// The action of the record is derived from all other opens together: delete outranks edit, and add
// outranks integrate. A word that names no action, such as "bogus", counts as none and yields to a
// known one.
TEST(FstatParserTest, TheStrongestOtherActionAndTheLastLockOwner) {
  struct Case {
    const char* first;
    const char* second;
    FileOpenAction want;
  } cases[] = {
      {"edit", "delete", FileAction_Delete},
      {"integrate", "add", FileAction_Add},
      {"bogus", "edit", FileAction_Edit},
      {"move/delete", "move/delete", FileAction_MoveDelete},
  };
  for (const Case& c : cases) {
    const Fstat f = Parse({{"depotFile", "//depot/a"},
                           {"otherOpen0", "ann@ws1"},
                           {"otherAction0", c.first},
                           {"otherOpen1", "cy@ws2"},
                           {"otherAction1", c.second}});
    EXPECT_EQ(f.otherAction, c.want) << c.first << " " << c.second;
  }
  // Opens 0 and 2 hold a lock, given by an empty otherLock value, and open 1 does not. A later
  // lock replaces the owner found before, so the record names cy@ws2 rather than ann@ws1.
  const Fstat locked = Parse({{"depotFile", "//depot/a"},
                              {"otherOpen0", "ann@ws1"},
                              {"otherLock0", ""},
                              {"otherChange0", "17"},
                              {"otherOpen1", "bo@ws3"},
                              {"otherOpen2", "cy@ws2"},
                              {"otherLock2", ""}});
  EXPECT_TRUE(locked.otherLock);
  EXPECT_EQ(locked.otherLockOwner, "cy@ws2");
  EXPECT_EQ(locked.otherOpens[0].change, "17");
  EXPECT_FALSE(locked.otherOpens[1].locked);
  // None of the three opens has an otherAction key, so there is nothing to derive an action from.
  EXPECT_EQ(locked.otherAction, FileAction_None);
}

}  // namespace
