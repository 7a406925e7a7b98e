// Connection map entries that are skipped, and what the debug log then
// says of them. (Apart from the other map tests: the log capture's header
// and the desktop settings headers cannot share a file.)

#include <gtest/gtest.h>

#include "desktop/shell/connectionmap.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/desktop/shell/testutil_connectionmap.h"

namespace {

using Shell::ConnectionMap;
using ShellTest::ConnectionMapTest;

// The capture's lines without the log's own date lines.
QStringList Entries(const DebugCapture& log) {
  QStringList out;
  for (const QString& line : log.lines())
    if (!line.startsWith(QLatin1Char('#'))) out << line;
  return out;
}

TEST_F(ConnectionMapTest, AConflictingEntryIsDiscardedWithItsReport) {
  writeFile(Entry("0001", "bob", "s", "h:1") + Entry("0001", "eve", "s", "h:2") + Entry("", "x", "s", "h:3"));
  DebugCapture log({{"Shell.ConnectionMap", 0}});
  const QHash<QString, ConnectionMap> maps = Load();
  ASSERT_EQ(maps.size(), 1);
  EXPECT_EQ(maps.value("0001").user(), "bob");
  EXPECT_EQ(maps.value("0001").qxPorts(), QStringList{"h:1"});
  EXPECT_EQ(Entries(log), QStringList({"Entry in connectionmap.xml conflicts with prior entry and will be discarded:",
                                      "    Name: 0001", "    ServerAdress: s", "    QXPort: h:2", "    User: eve"}));
}
TEST_F(ConnectionMapTest, AnEntryWithoutAServerAddressLeavesNoMapAndFiveLines) {
  writeFile(Entry("0001", "bob", "", "h:1"));
  DebugCapture log({{"Shell.ConnectionMap", 0}});
  EXPECT_TRUE(Load().isEmpty());
  EXPECT_EQ(Entries(log), QStringList({"Invalid entry in connectionmap.xml will be ignored:", "    Name: 0001",
                                      "    ServerAdress: ", "    QXPort: h:1", "    User: bob"}));
}
}  // namespace
