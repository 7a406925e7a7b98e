// Connection maps: free names, the file's one element per port, maps told
// apart by user and port case, conflicting and invalid entries, what
// updateConnection records, and the lookups by configuration.

#include "desktop/shell/connectionmap.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>

#include "desktop/op/configuration.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/shell/testutil_connectionmap.h"

namespace {

using Shell::ConnectionMap;
using Shell::QXVConnectionMaps;
using ShellTest::ConnectionMapTest;

TEST_F(ConnectionMapTest, NewNamesTakeTheFirstGapAfterTheStoredOnes) {
  EXPECT_EQ(QXVConnectionMaps::CreateName(), "0001");
  // The file is read again once the module is gone.
  XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
  // With 0001 and 0003 taken, the name is the gap 0002, not 0004 after the highest one.
  writeFile(Entry("0001", "bob", "s1", "h:1") + Entry("0003", "bob", "s3", "h:3"));
  EXPECT_EQ(QXVConnectionMaps::CreateName(), "0002");
}

TEST_F(ConnectionMapTest, AMapIsWrittenAsOneElementPerPortAndReadBackInFileOrder) {
  QXVConnectionMaps store;
  store.load();
  const ConnectionMap made = store.updateConnection("bob", "10.0.0.1:1666", "h:1");
  EXPECT_EQ(made.name(), "0001");
  // The same user and server address with another port join the existing map, so the name stays
  // 0001 and no second map is made.
  EXPECT_EQ(store.updateConnection("bob", "10.0.0.1:1666", "alias:1").name(), "0001");
  store.save();
  // One map with two ports becomes two elements that repeat the name, user and address. Reading
  // them back has to merge them by name, with the ports in the order of the elements.
  EXPECT_EQ(savedElements(), (QList<QStringList>{{"Name=0001", "User=bob", "ServerAddress=10.0.0.1:1666", "QXPort=h:1"},
                                                 {"Name=0001", "User=bob", "ServerAddress=10.0.0.1:1666",
                                                  "QXPort=alias:1"}}));
  XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
  const QHash<QString, ConnectionMap> maps = Load();
  ASSERT_EQ(maps.size(), 1);
  EXPECT_EQ(maps.value("0001").qxPorts(), QStringList({"h:1", "alias:1"}));
  // The scope is the map's name with "Clients" added. Settings of the connection, such as its
  // charset, are stored under it.
  EXPECT_EQ(maps.value("0001").scopeName(), "0001Clients");
}

TEST_F(ConnectionMapTest, UsersAndPortsInAnotherCaseAreOthers) {
  QXVConnectionMaps store;
  store.load();
  const QString bob = store.updateConnection("Bob", "s", "h:1").name();
  const QString lower = store.updateConnection("bob", "s", "h:1").name();
  EXPECT_NE(bob, lower);
  EXPECT_EQ(store.maps().size(), 2);
  // User and address equal those of the second map, so "H:1" is added there as a further port
  // beside "h:1".
  store.updateConnection("bob", "s", "H:1");
  EXPECT_EQ(store.maps().value(lower).qxPorts(), QStringList({"h:1", "H:1"}));
  EXPECT_TRUE(store.findByQXPort("bob", "H:1").matchesQXPort("bob", "H:1"));
  // A failed lookup gives a map with an empty name. "BOB" finds neither "Bob" nor "bob".
  EXPECT_TRUE(store.findByQXPort("BOB", "h:1").name().isEmpty());
}

TEST_F(ConnectionMapTest, UpdateConnectionKeepsNamesAndRecordsPortsAndAddresses) {
  // The two elements named 0001 agree in user and address, so they load as one map with the ports
  // h:1 and h:2.
  writeFile(Entry("0001", "bob", "old", "h:1") + Entry("0001", "bob", "old", "h:2") + Entry("0002", "eve", "s", "e:1"));
  QXVConnectionMaps store;
  store.load();
  // The steps run on one store and build on each other, so their order matters. In the first, h:1
  // turns up at a new address: the map keeps its name and takes the address, but drops h:2, which
  // was recorded for the old one.
  const struct {
    const char* what;
    const char* user;
    const char* address;
    const char* port;
    const char* name;
    QStringList portsAfter;
    const char* addressAfter;
  } steps[] = {
      {"a new address for a known port", "bob", "new", "h:1", "0001", {"h:1"}, "new"},
      {"a new port on a known server", "bob", "new", "h:9", "0001", {"h:1", "h:9"}, "new"},
      {"the same again", "bob", "new", "h:9", "0001", {"h:1", "h:9"}, "new"},
      {"a new server", "bob", "other", "o:1", "0003", {"o:1"}, "other"},
      {"another new server before saving", "bob", "third", "t:1", "0004", {"t:1"}, "third"},
  };
  // The new servers get 0003 and then 0004. The second name must take account of the first
  // although it has not been saved, so free names are sought among the maps in memory.
  for (const auto& s : steps) {
    const ConnectionMap r = store.updateConnection(s.user, s.address, s.port);
    EXPECT_EQ(r.name(), s.name) << s.what;
    // The stored map is read again by name, since the returned one alone would not show that the
    // store was changed.
    const ConnectionMap stored = store.maps().value(s.name);
    EXPECT_EQ(stored.qxPorts(), s.portsAfter) << s.what;
    EXPECT_EQ(stored.serverAddress(), s.addressAfter) << s.what;
  }
  EXPECT_EQ(store.maps().size(), 4);
  // Updates for bob must leave eve's map as it was loaded.
  EXPECT_EQ(store.maps().value("0002").qxPorts(), QStringList{"e:1"});
}

TEST_F(ConnectionMapTest, LookupsByConfigurationAndTheStoredCharset) {
  writeFile(Entry("0001", "bob", "s", "h:1") + Entry("0002", "bob", "t", "h:2"));
  Prefs::SetValue<QString>(Prefs::WS("0001Clients", Shell::WORKSPACE_CHARSET), "utf8");
  Prefs::SetValue<QString>(Prefs::WS("0002Clients", Shell::WORKSPACE_CHARSET), "none");
  const struct {
    const char* port;
    const char* charsetAfter;
    const char* scope;
    bool mapped;
  } cases[] = {{"h:1", "utf8", "0001Clients", true}, {"h:2", "iso8859-1", "0002Clients", true},
               {"h:3", "iso8859-1", "", false}};
  // For h:1 the stored "utf8" replaces the configuration's set. For h:2 the stored "none" leaves
  // it alone, though the map and its scope are found. For h:3 there is no map, so the scope is
  // empty and the set stays.
  for (const auto& c : cases) {
    Op::Configuration config;
    config.setPort(c.port);
    config.setUser("bob");
    // A starting value that differs from both stored ones, so that a replacement can be told from
    // no change.
    config.setCharset("iso8859-1");
    QXVConnectionMaps::SetCharset(&config);
    EXPECT_EQ(config.charset(), c.charsetAfter) << c.port;
    EXPECT_EQ(QXVConnectionMaps::ScopeName(config), c.scope) << c.port;
    EXPECT_EQ(QXVConnectionMaps::IsConfigurationMapped(config), c.mapped) << c.port;
  }
}

}  // namespace
