// counters and configure show against a running qxd, as a user runs them.

#include <string>

#include "tests/e2e/e2etest.h"

namespace {

class ListingsTest : public QxdTest {};

TEST_F(ListingsTest, CountersAndStoredConfigurablesAreListed) {
  // A fresh root is upgraded at start-up, which sets its level.
  QxResult r = Qx({"counters"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so this also shows that a fresh root lists no other counter, and
  // the number here must follow the server's upgrade level.
  EXPECT_EQ(r.out, "upgrade = 23\n");
  r = Qx({"configure", "show", "allservers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No configurables have been set.\n");

  // The server reads its configurables at each connection.
  ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
  // The "beta#" prefix ties the value to one server name; monitor, set without a prefix, is listed
  // under "any" below.
  ASSERT_EQ(QxdMode({"-c", "set beta#filesys.depot.min=20M"}).status, 0);

  r = Qx({"counters"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Two configurables were set but only monitor shows up here: the one stored for beta is not
  // listed among the counters.
  EXPECT_EQ(r.out, "monitor = 1\nupgrade = 23\n");
  r = Qx({"counters"}, [] {
    QxOptions o;
    o.tagged = true;
    return o;
  }());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "... counter monitor\n... value 1\n\n... counter upgrade\n... value 23\n\n");

  r = Qx({"configure", "show", "allservers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "any: monitor = 1\nbeta: filesys.depot.min = 20M\n");
  // Asking for one server lists only the rows stored under its name, so the "any" row for monitor
  // is absent.
  r = Qx({"configure", "show", "beta"});
  EXPECT_EQ(r.out, "beta: filesys.depot.min = 20M\n");
  // A name with nothing stored is not an error: the status stays 0 and the message goes to
  // standard output.
  r = Qx({"configure", "show", "gamma"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No configurables have been set for server 'gamma'.\n");
}

TEST_F(ListingsTest, MistakesAndUnbuiltFormsFail) {
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"counters", "extra"}, "Usage: counters\nUnexpected arguments.\n"},
      {{"configure"},
       "Usage: configure { show [ allservers | <QXNAME> | <variable> ] | set "
       "[<QXNAME>#]variable=value | unset [<QXNAME>#]variable }\nMissing/wrong number of "
       "arguments.\n"},
      {{"obliterate"},
       "Usage: obliterate [-y -A -b -a -h] files...\nMissing/wrong number of arguments.\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    // The command name is added to each failure because all cases share these two checks.
    EXPECT_EQ(r.status, 1) << c.command[0];
    EXPECT_EQ(r.err, c.err) << c.command[0];
  }
}

}  // namespace
