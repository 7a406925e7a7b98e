/*
 * Guards the table of command identifiers: the size of its three sets, the uniqueness of names and
 * numbers across them, and the exact spelling of chosen names. The spelling matters because a
 * responder recognises a command by a slot of the same name, which the two small classes at the
 * end show.
 */
#include "desktop/gui/commandids.h"

#include <gtest/gtest.h>

#include <QSet>

#include "desktop/gui/responder.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

TEST(CommandIDsTest, ThreeSetsOfDistinctNames) {
  EXPECT_EQ(ObjectCommandIDs().size(), 195);
  EXPECT_EQ(MainWindowCommandIDs().size(), 29);
  EXPECT_EQ(ApplicationCommandIDs().size(), 28);
  QSet<QByteArray> names;
  QSet<int> numbers;
  for (const auto* set : {&ObjectCommandIDs(), &MainWindowCommandIDs(), &ApplicationCommandIDs()}) {
    for (const StringID* id : *set) {
      EXPECT_FALSE(id->bytes().isEmpty());
      names.insert(id->bytes());
      numbers.insert(id->id());
    }
  }
  // 195, 29 and 28 add up to 252, so a name or number shared by two entries, even from different
  // sets, would make the count fall short.
  EXPECT_EQ(names.size(), 252);
  EXPECT_EQ(numbers.size(), 252);
}

TEST(CommandIDsTest, NamesBindAsWritten) {
  EXPECT_EQ(StringID("refreshAll"), CMD_REFRESH_ALL);
  EXPECT_EQ(StringID("refreshAll"), StringID("refreshAll"));
  EXPECT_NE(StringID("refreshAll"), CMD_REFRESH_ITEM);
  struct Case {
    const StringID& id;
    const char* name;
  } cases[] = {{CMD_FILE_PROPERTIES, "showFilePropeties"},
               {CMD_TREE_HL_DESCENDANTS, "treeHighlightDecendants"},
               {CMD_EDIT, "checkOut"},
               {CMD_CHANGE_WORKSPACE, "change"},
               {CMD_COPY_TO_FIND, "copyToFind"},
               {CMD_AGENT_TEST, "agentTest"}};
  // Compared byte for byte, because a name can differ from what its constant suggests: CMD_EDIT is
  // "checkOut".
  for (const Case& c : cases) EXPECT_EQ(c.id.bytes(), QByteArray(c.name));
}

class RefreshAll : public QObject, public Responder {
  Q_OBJECT
 public:
  RefreshAll() : Responder(this) {}
 public slots:
  void refreshAll(QVariant) {}
};

class RefreshAllNoData : public QObject, public Responder {
  Q_OBJECT
 public:
  RefreshAllNoData() : Responder(this) {}
 public slots:
  // Without the QVariant parameter the slot does not count as a match, although its name is right.
  void refreshAll() {}
};

TEST(CommandIDsTest, SlotsOfTheNameAreRecognised) {
  RefreshAll with;
  RefreshAllNoData without;
  EXPECT_TRUE(with.recognizesCommand(CMD_REFRESH_ALL));
  EXPECT_FALSE(without.recognizesCommand(CMD_REFRESH_ALL));
}

}  // namespace

#include "commandids_test.moc"
