// counter, configure, admin, monitor, logger, logtail, logappend, dbschema,
// export and help against a running qxd, as an administrator runs them.

#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2etest.h"

namespace {

// The length test comes first because s.size() - end.size() is unsigned and would wrap when s is
// the shorter string. An empty end matches every string.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One command line for Qx with the exact exit status, output and error text it must give. Nothing
// is matched loosely, so an extra warning line fails the step too.
struct Step {
  std::vector<std::string> command;
  int status;
  std::string out;
  std::string err;
};

// Fixture with two ways to the server's state: Steps goes through client commands, while the row
// helpers open the tables directly through InRoot. The direct way lets a test set up what no quick
// command would produce, such as a monitor row that is already a minute old.
class AdminTest : public QxdTest {
 protected:
  // Runs the steps in order against the one server, so each step sees what the earlier ones
  // stored. The checks are EXPECTs: a failed step is reported and the rest still run, which means
  // one wrong step early in a list can make later ones fail as well.
  void Steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      QxResult r = Qx(s.command);
      std::string what;
      // The words of the command are joined into the failure message, as a list of steps would
      // otherwise not tell which one failed.
      for (const std::string& w : s.command) what += w + " ";
      EXPECT_EQ(r.status, s.status) << what << r.err;
      EXPECT_EQ(r.out, s.out) << what;
      EXPECT_EQ(r.err, s.err) << what;
    }
  }
  // Writes a monitor row as if a command had started age seconds ago. The run state is left as the
  // row type sets it, which the monitor test reads back as 0.
  void PutMonitorRow(int id, const char* user, const char* func, int age) {
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      // The second argument is the lock wanted: 2 gives a write lock and 1 a read lock, as the
      // lockstat test at the end shows with db.have and db.rev. The table is named before LockAll,
      // which takes the locks of the query together.
      DbTable* t = q.GetDb(kDmtTabMonitor, 2);
      if (!q.LockAll(&e)) return;
      DmrMonitor row;
      row.MOid = id;
      row.MOuser = user;
      row.MOfunc = func;
      row.MOargs = "//depot/...";
      // The table holds a start time, not an age. With age 60 the row starts a minute before now,
      // and the listing shows it as 00:01 and some seconds.
      row.MOstart = static_cast<int>(time(nullptr)) - age;
      row.MOclient = "ws";
      row.MOhost = "127.0.0.1";
      row.MOApp = "qx";
      t->Put(CRec(&row), &e);
    });
  }
  // The run state of a row, -1 when there is none.
  int RunState(int id) {
    // Stays -1 when the row is missing and also when the lock cannot be taken, since both paths
    // leave the lambda without setting it.
    int state = -1;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabMonitor, 1);
      if (!q.LockAll(&e)) return;
      DmrMonitor row;
      // The id is the part of the row that Get looks up by, so it has to be filled in before the
      // call; the other fields come back from the table.
      row.MOid = id;
      if (t->Get(Rec(&row), &e)) state = row.MOrunstate;
    });
    return state;
  }
  // Adds one entry per number from first to last, both included, and stops at the first error.
  // PutLogger(3, 9) gives seven rows. The counter named logger is not touched here, so tests that
  // need it set it with a command of their own.
  void PutLogger(int first, int last) {
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabLogger, 2);
      if (!q.LockAll(&e)) return;
      for (int i = first; i <= last && !e.Test(); ++i) {
        // A new row for each pass, because the number is appended to LGattr below; a row kept
        // across passes would collect the digits of the earlier ones.
        DmrLogger row;
        row.LGseq = i;
        row.LGkey = "change";
        row.LGattr << i;
        t->Put(CRec(&row), &e);
      }
    });
  }
  // Counts by scanning the whole table under a read lock. The result is 0 for an empty table and
  // also when the lock fails.
  int LoggerRows() {
    int n = 0;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabLogger, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrLogger row;
      while (c.Scan(Rec(&row), &e)) ++n;
    });
    return n;
  }
};

// The steps build on each other. Reading an unset counter prints 0, and incrementing one starts it
// at 1. The counter top goes from one below the largest signed 64-bit value to that value, and the
// next increment is refused and leaves it unchanged. A longer string of digits is stored as text
// and then counts as not numeric.
TEST_F(AdminTest, CountersAreReadSetIncrementedAndProtected) {
  Steps({
      {{"counter", "never"}, 0, "0\n", ""},
      {{"counter", "-i", "missing"}, 0, "1\n", ""},
      {{"counter", "build", "41"}, 0, "Counter build set.\n", ""},
      {{"counter", "-i", "build"}, 0, "42\n", ""},
      {{"counter", "word", "abc"}, 0, "Counter word set.\n", ""},
      {{"counter", "-i", "word"}, 1, "", "Can't increment counter 'word' - value is not numeric.\n"},
      {{"counter", "-i", "build", "5"}, 1, "", "Usage: counter [ -i ] counter_name\n"},
      // At and past 64 bits: refused, never wrapped (on both tables).
      {{"counter", "top", "9223372036854775806"}, 0, "Counter top set.\n", ""},
      {{"counter", "-i", "top"}, 0, "9223372036854775807\n", ""},
      {{"counter", "-i", "top"},
       1,
       "",
       "Can't increment counter 'top' - value 9223372036854775807 is the largest a counter holds.\n"},
      {{"counter", "top"}, 0, "9223372036854775807\n", ""},
      {{"counter", "-u", "top", "99999999999999999999"}, 0, "Counter top set.\n", ""},
      {{"counter", "-u", "-i", "top"}, 1, "", "Can't increment counter 'top' - value is not numeric.\n"},
      {{"counter", "low", "-9223372036854775808"}, 0, "Counter low set.\n", ""},
      {{"counter", "-i", "low"}, 0, "-9223372036854775807\n", ""},
      {{"counter", "change", "5"}, 1, "", "Too dangerous to touch counter 'change'.\n"},
      {{"counter", "-d", "change"}, 1, "", "Too dangerous to touch counter 'change'.\n"},
      {{"counter", "-f", "change", "-1"}, 1, "", "Negative value not allowed for counter 'change'.\n"},
      {{"counter", "-f", "change", "3000000000"},
       1,
       "",
       "Negative value not allowed for counter 'change'.\n"},
      {{"counter", "-f", "change", "18446744073709551617"},
       1,
       "",
       "Negative value not allowed for counter 'change'.\n"},
      {{"counter", "-f", "change", "7"}, 0, "Counter change set.\n", ""},
      {{"counter", "change"}, 0, "7\n", ""},
      // The name-value table protects nothing and is apart from the counters.
      {{"counter", "-u", "change", "5"}, 0, "Counter change set.\n", ""},
      {{"counter", "change"}, 0, "7\n", ""},
      {{"counter", "-d", "build"}, 0, "Counter build deleted.\n", ""},
      {{"counter", "-d", "build"}, 1, "", "No such counter 'build'.\n"},
      {{"counter", "-f", "monitor", "1"}, 0, "Counter monitor set.\n", ""},
      {{"configure", "show", "allservers"}, 0, "any: monitor = 1\n", ""},
  });
  QxOptions tagged;
  tagged.tagged = true;
  // The second step above left this counter at 1, so the increment gives 2. Tagged output names
  // the counter and its value, where the plain form prints the bare number.
  QxResult r = Qx({"counter", "-i", "missing"}, tagged);
  EXPECT_EQ(r.out, "... counter missing\n... value 2\n\n");
}

// Accepted and refused values are mixed on purpose of order: filesys.depot.min is accepted four
// times, and the listing after the loop must show the last accepted one, 123, although five
// refused values for it follow.
TEST_F(AdminTest, ConfigureValidatesBeforeItWrites) {
  // The argument of one configure set and the full error text expected for it.
  struct Case {
    std::string arg;
    std::string err;  // empty: accepted
  } cases[] = {
      {"filesys.depot.min=500M", ""},
      {"filesys.depot.min=5%", ""},
      {"filesys.depot.min=99%", ""},
      {"filesys.depot.min=123", ""},
      {"filesys.depot.min=100%",
       "Configuration variable 'filesys.depot.min' may not be set to '100%'.\n"},
      {"filesys.depot.min=%", "Configuration variable 'filesys.depot.min' may not be set to '%'.\n"},
      {"filesys.depot.min=5MB",
       "Configuration variable 'filesys.depot.min' may not be set to '5MB'.\n"},
      {"filesys.depot.min=M", "Configuration variable 'filesys.depot.min' may not be set to 'M'.\n"},
      {"filesys.depot.min=", "Configuration variable 'filesys.depot.min' may not be set to ''.\n"},
      // For another server: this one stays a master.
      {"beta#db.replication=readonly", ""},
      {"db.replication=full", "Unknown replication mode 'full'.\n"},
      {"QXTARGET=nohost", "Unknown replication target 'nohost'.\n"},
      {"QXROOT=/tmp", "Configuration variable 'QXROOT' may not be changed.\n"},
      {"monitor=yes", "Configuration variable 'monitor' may not be set to 'yes'.\n"},
      // A number the server would not read as it says: outside the range.
      {"beta#security=3", ""},
      {"beta#triggers.timeout=0", ""},
      {"security=99", "Configuration variable 'security' may not be set to '99'.\n"},
      {"security=-1", "Configuration variable 'security' may not be set to '-1'.\n"},
      {"monitor=3", "Configuration variable 'monitor' may not be set to '3'.\n"},
      {"triggers.timeout=-5", "Configuration variable 'triggers.timeout' may not be set to '-5'.\n"},
      {"rpl.fetch.timeout=99999999999",
       "Configuration variable 'rpl.fetch.timeout' may not be set to '99999999999'.\n"},
      {"net.firstcommand.max=-1",
       "Configuration variable 'net.firstcommand.max' may not be set to '-1'.\n"},
      {"nosuch.thing=1", "No such configuration variable 'nosuch.thing'.\n"},
      {"filesys.depot.min", "Usage: { set [name#]var=value | unset [name#]var }\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx({"configure", "set", c.arg});
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << c.arg << r.err;
      // The expected reply is built from the argument. In "beta#security=3" the # is at 4, so the
      // server is "beta", the name starts at 5 and runs for 13 - 5 = 8 characters, and the value
      // is "3". With no # the server is "any" and the name starts at 0.
      size_t hash = c.arg.find('#');
      std::string server = hash == std::string::npos ? "any" : c.arg.substr(0, hash);
      size_t from = hash == std::string::npos ? 0 : hash + 1;
      // Relies on the argument holding an equals sign. The one case without it is refused, so it
      // takes the other branch.
      std::string var = c.arg.substr(from, c.arg.find('=') - from);
      std::string value = c.arg.substr(c.arg.find('=') + 1);
      EXPECT_EQ(r.out, "For server '" + server + "', configuration variable '" + var +
                           "' set to '" + value + "'\n");
    } else {
      EXPECT_EQ(r.status, 1) << c.arg;
      EXPECT_EQ(r.err, c.err) << c.arg;
    }
  }
  // Only the accepted values were written; the change count never shows.
  Steps({
      {{"configure", "show", "allservers"},
       0,
       "any: filesys.depot.min = 123\nbeta: db.replication = readonly\nbeta: security = 3\n"
       "beta: triggers.timeout = 0\n",
       ""},
      {{"configure", "show", "filesys.depot.min"},
       0,
       "filesys.depot.min=123 (configure)\nfilesys.depot.min=10M (default)\n",
       ""},
      {{"configure", "unset", "unicode"}, 1, "", "Configuration variable 'unicode' may not be changed.\n"},
      {{"configure", "unset", "QXROOT"},
       1,
       "",
       "Configuration variable 'QXROOT' did not have a value.\n"},
      {{"configure", "unset", "beta#filesys.depot.min"},
       1,
       "",
       "Configuration variable 'filesys.depot.min' did not have a value.\n"},
      {{"configure", "unset", "filesys.depot.min"},
       0,
       "For server 'any', configuration variable 'filesys.depot.min' removed.\n",
       ""},
      {{"configure", "show", "gamma"}, 0, "No configurables have been set for server 'gamma'.\n", ""},
  });
}

// A tunable set outside its bounds (or off its rounding) is taken as the
// nearest value it holds, and the set says which.
TEST_F(AdminTest, ASetTunableSaysTheValueItHolds) {
  // Pairs of a value given and the value held, covering both ends of a range: for filesys.bufsize,
  // 100 is raised to 4096 and 99999999 is lowered to 10485760. A size with a suffix, 4k, counts as
  // held as given.
  const struct {
    const char* name;
    const char* value;
    const char* kept;  // null: held as given
  } cases[] = {
      {"lbr.bufsize", "0", "1"},
      {"lbr.bufsize", "8192", nullptr},
      {"lbr.bufsize", "4k", nullptr},
      {"dbjournal.bufsize", "0", "1"},
      {"filesys.bufsize", "100", "4096"},
      {"filesys.bufsize", "99999999", "10485760"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.name) + "=" + c.value;
    QxResult r = Qx({"configure", "set", what});
    // An out-of-range tunable is a success with a remark, unlike the configurables in the test
    // before, which are refused with status 1.
    EXPECT_EQ(r.status, 0) << what << r.err;
    // The first line repeats the value as it was typed, even when another one is held; the value
    // in effect appears in the second line alone.
    std::string out = "For server 'any', configuration variable '" + std::string(c.name) +
                      "' set to '" + c.value + "'\n";
    if (c.kept)
      out += "Configuration variable '" + std::string(c.name) + "' holds " + c.kept +
             ", the nearest value it can take.\n";
    EXPECT_EQ(r.out, out) << what;
  }
}

// Every way of setting a configurable holds it to what the server reads of
// it: configure set, a counter that stands for it (set or incremented with
// -f) and qxd -c, for this server's value and another's. Each way sets an
// in-range value, so the refusals are the range's, not the way's.
TEST_F(AdminTest, EveryWayOfSettingAConfigurableRefusesAValueOutsideItsRange) {
  // Monitoring at its highest level (a higher security level would ask
  // this test's user for a ticket).
  ASSERT_EQ(Qx({"configure", "set", "monitor=2"}).status, 0);
  // The listing for all servers serves as a snapshot of the stored values. Comparing it whole also
  // catches a way that writes under a wrong server or name.
  auto stored = [&] { return Qx({"configure", "show", "allservers"}).out; };
  // Holds monitor = 2 from the line above. Each pass of the loops must end with the store in
  // exactly this state, because the next pass compares against it.
  const std::string before = stored();
  // One route by which a value reaches the store. The server is the name under which the listing
  // shows the result, so "any" stands for a route that names no server.
  struct Way {
    const char* name;
    const char* server;  // whose value it sets
    bool countersOnly;   // only the configurables that stand for counters
    std::function<QxResult(const std::string& server, const std::string& var, const std::string& value)> set;
  } ways[] = {
      {"configure set", "beta", false,
       [&](const std::string& server, const std::string& var, const std::string& value) {
         return Qx({"configure", "set", server + "#" + var + "=" + value});
       }},
      {"counter -f", "any", true,
       [&](const std::string&, const std::string& var, const std::string& value) {
         // A counter command has no place for a server, so that argument is ignored and the value
         // lands under "any".
         return Qx({"counter", "-f", var, value});
       }},
      {"counter -f -i", "any", true,
       [&](const std::string&, const std::string& var, const std::string&) {
         // An increment takes no value either. With monitor at 2 it tries to store 3, which is out
         // of range.
         return Qx({"counter", "-f", "-i", var});
       }},
      {"qxd -c set", "beta", false,
       [&](const std::string& server, const std::string& var, const std::string& value) {
         return QxdMode({"-c", "set " + server + "#" + var + "=" + value});
       }},
      {"qxd -c set without a server", "any", false,
       [&](const std::string&, const std::string& var, const std::string& value) {
         return QxdMode({"-c", "set " + var + "=" + value});
       }},
  };
  // For each variable a value inside its range and one outside it. The good value also has to
  // differ from what is stored, or the check that it was written would prove nothing; for monitor
  // that is 1 against 2.
  const struct {
    const char* var;
    const char* good;
    const char* bad;
  } names[] = {
      {"security", "0", "99"},
      {"monitor", "1", "3"},
      {"triggers.timeout", "5", "-5"},
      {"rpl.fetch.timeout", "7", "99999999999"},
      {"net.firstcommand.max", "100", "-1"},
      {"filesys.depot.min", "5M", "5MB"},
  };
  for (const Way& w : ways) {
    for (const auto& n : names) {
      // Two of the six variables can be set through a counter, so the counter routes skip the
      // other four.
      const bool counter = !strcmp(n.var, "security") || !strcmp(n.var, "monitor");
      if (w.countersOnly && !counter) continue;
      // An increment of the stored maximum, monitoring's, is out of range.
      const bool increments = !strcmp(w.name, "counter -f -i");
      // Just monitor has been put at its highest level beforehand. For security an increment would
      // not be sure to leave the range, so it is left out.
      if (increments && strcmp(n.var, "monitor")) continue;
      SCOPED_TRACE(std::string(w.name) + " " + n.var);
      // The message must quote the value that was refused. The increment route ignores n.bad and
      // works out 2 + 1 itself, so its expected text is fixed here.
      const std::string bad = increments ? "3" : n.bad;
      const QxResult r = w.set(w.server, n.var, n.bad);
      // Any nonzero status will do, and both output streams are searched together, so the same
      // check fits the client commands and the qxd runs.
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("Configuration variable '" + std::string(n.var) + "' may not be set to '" +
                                     bad + "'."),
                std::string::npos)
          << r.out << r.err;
      // A refusal must not leave a partial write behind.
      EXPECT_EQ(stored(), before);
      // An increment has no in-range value to try from here, so its part ends with the refusal.
      if (increments) continue;
      // The way itself works: a value in range is kept, and taken back.
      const QxResult ok = w.set(w.server, n.var, n.good);
      EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
      EXPECT_NE(stored().find(std::string(w.server) + ": " + n.var + " = " + n.good + "\n"), std::string::npos)
          << stored();
      // Undoes the good value by the way it was stored. A value for beta is unset under that name.
      // The value of monitor for "any" has to go back to 2 instead of being unset, since the
      // snapshot contains it. The others had no value before and are removed.
      if (strcmp(w.server, "any")) {
        ASSERT_EQ(Qx({"configure", "unset", std::string(w.server) + "#" + n.var}).status, 0);
      } else if (!strcmp(n.var, "monitor")) {
        ASSERT_EQ(Qx({"configure", "set", "monitor=2"}).status, 0);
      } else {
        ASSERT_EQ(Qx({"configure", "unset", n.var}).status, 0);
      }
      // An ASSERT, because with a store that differs from the snapshot every later comparison
      // would fail for the wrong reason.
      ASSERT_EQ(stored(), before);
    }
  }
}

TEST_F(AdminTest, ConfigureShowTellsWhereEachValueCameFrom) {
  // Stored by a separate qxd run, not by a client command, and still listed by the server with the
  // source (configure). The port shows a command line source, and the journal name the default.
  ASSERT_EQ(QxdMode({"-c", "set QXDESCRIPTION=the test server"}).status, 0);
  QxResult all = Qx({"configure", "show"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("QXPORT=" + port + " (-p)\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("QXJOURNAL=journal (default)\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("QXDESCRIPTION=the test server (configure)\n"), std::string::npos)
      << all.out;
  // The key stored passwords are scrambled with is never shown, by any
  // listing of it, once set or not.
  EXPECT_NE(all.out.find("security.scramblekey=********"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("069a1285"), std::string::npos) << all.out;
  QxOptions tagged;
  tagged.tagged = true;
  // Nor is it shown back to whoever sets it.
  for (bool t : {false, true}) {
    // Done once in plain and once in tagged form, since the two replies are formatted differently
    // and either could repeat the value.
    QxResult set = Qx({"configure", "set", "security.scramblekey=0123abcd"}, t ? tagged : QxOptions());
    ASSERT_EQ(set.status, 0) << set.err;
    // The name has to be present, so that an empty reply cannot pass the test for the missing
    // value on the next line.
    EXPECT_NE(set.out.find("security.scramblekey"), std::string::npos) << set.out;
    EXPECT_EQ(set.out.find("0123abcd"), std::string::npos) << t << set.out;
  }
  for (bool t : {false, true}) {
    for (const char* which : {"allservers", "any"}) {
      // Covers four listings: the two server words, each in plain and in tagged form.
      QxResult listed = Qx({"configure", "show", which}, t ? tagged : QxOptions());
      EXPECT_EQ(listed.status, 0) << which << listed.err;
      EXPECT_NE(listed.out.find("security.scramblekey"), std::string::npos) << which << listed.out;
      EXPECT_EQ(listed.out.find("0123abcd"), std::string::npos) << which << " " << t << listed.out;
    }
  }
  QxResult env = Qx({"configure", "show", "env"});
  EXPECT_EQ(env.status, 0) << env.err;
  // The env listing gives the start options of the server in quotes, with the flag as the name.
  EXPECT_NE(env.out.find("-p='" + port + "'\n"), std::string::npos) << env.out;
}

// Every command's start line goes to the log.
class AdminLogTest : public AdminTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the options are in place for a server
  // started from there.
  AdminLogTest() { serverOptions = {"-v", "server=1"}; }
};

// The refused keys fail in different ways: characters that are not hexadecimal, one such character
// at the very end, and seven digits instead of eight. The accepted one mixes upper and lower case.
// A refusal gives the general message without repeating the key.
TEST_F(AdminLogTest, AMalformedScrambleKeyIsRefusedAndNoKeyReachesTheLog) {
  const std::string bad = "The scramble key must be 8 hexadecimal digits.\n";
  Steps({
      {{"configure", "set", "security.scramblekey=ScrKey77aa"}, 1, "", bad},
      {{"configure", "set", "any#security.scramblekey=0123abcz"}, 1, "", bad},
      {{"configure", "set", "security.scramblekey=0123abc"}, 1, "", bad},
      // Nothing was stored: the server still serves and sets a good key.
      {{"configure", "show", "security.scramblekey"}, 0,
       "security.scramblekey=******** (default)\n", ""},
      {{"configure", "set", "any#security.scramblekey=0123ABcd"}, 0,
       "For server 'any', configuration variable 'security.scramblekey' set to '********'\n", ""},
      {{"configure", "unset", "security.scramblekey"}, 0,
       "For server 'any', configuration variable 'security.scramblekey' removed.\n", ""},
  });
  // The server is started anew after the key was set and removed, and the info command shows that
  // it still comes up and answers.
  KillServer();
  RestartServer();
  QxResult r = Qx({"info"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = ReadFile("qxd.log");
  // Finding the masked command proves that the log does record these commands. Without it the
  // search for the keys below would also pass on an empty log.
  EXPECT_NE(log.find("'user-configure set any#security.scramblekey=********'"), std::string::npos)
      << log;
  // The refused keys count as well: a mistyped key may be close to the real one, and its command
  // line passes the log before the value is checked or refused.
  for (const char* key : {"ScrKey77aa", "0123abcz", "0123ABcd"})
    EXPECT_EQ(log.find(key), std::string::npos) << key << "\n" << log;
}

// The command that asks the listener to restart or stop takes no table
// lock once it has asked: the listener holds a read lock of every table
// until that command's process ends, and a monitor write after the request
// waited for it whenever the listener was there first. Each restart must
// be served after; a stop must end the server.
TEST_F(AdminTest, RestartAndStopWithMonitoringOnEnd) {
  ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
  // Started again after the value is stored, so that the server has monitoring on from its start.
  KillServer();
  RestartServer();
  // Whether the listener or the command gets to the tables first varies from run to run. Six
  // rounds give both orders a chance to occur.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Qx({"info"}).status, 0) << i;
    QxResult r = Qx({"admin", "restart"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string said;
    // Polls every millisecond for up to 30 seconds. The pieces read are appended to one string, so
    // a message split over two reads is still found.
    for (const time_t until = time(nullptr) + 30;
         said.find("Server re-starting...") == std::string::npos && time(nullptr) < until;
         usleep(1000))
      said += ServerOutput();
    // Waiting for this message matters: an info command sent straight after the request could
    // still be answered before the restart and would prove nothing.
    ASSERT_NE(said.find("Server re-starting..."), std::string::npos) << "restart " << i << said;
    bool serving = false;
    // A failed info means the server is not back yet and is simply tried again until the time is
    // up.
    for (const time_t until = time(nullptr) + 30; !serving && time(nullptr) < until;)
      serving = Qx({"info"}).status == 0;
    ASSERT_TRUE(serving) << "restart " << i;
  }
  QxResult r = Qx({"admin", "stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(WaitServerExit(), 0);
}

// Uses rows written straight into the monitor table, so that the ages are known without waiting
// for real commands to grow old.
TEST_F(AdminTest, MonitorActsOnlyOnCommandsOlderThanTenSeconds) {
  Steps({{{"monitor", "show"}, 1, "", "Monitor not currently enabled.\n"}});
  // No restart follows. The steps below expect the running server to take the new value up.
  ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
  // Live processes: the test's own and its parent.
  const int young = static_cast<int>(getpid());
  const int old = static_cast<int>(getppid());
  // The id has to belong to a live process, because listing the monitor table drops rows of
  // processes that are gone. At 60 seconds the row is well past the ten second limit.
  PutMonitorRow(old, "averylongname", "user-submit", 60);
  Steps({
      {{"monitor", "terminate", "0"}, 1, "", "Invalid session identifier: 0\n"},
      {{"monitor", "pause", "x"}, 1, "", "Invalid session identifier: x\n"},
      {{"monitor", "terminate", "999999"}, 1, "", "Invalid session identifier: 999999\n"},
      {{"monitor", "bogus"}, 1, "", "Usage: monitor { show | terminate | clear | pause | resume }\n"},
      {{"monitor", "show", "-s", "X"}, 1, "", "Usage: monitor show [ -a -l -e -s [ R | T | P | I ] ]\n"},
  });
  // Written only now, so a slow machine still runs its two steps before it
  // is ten seconds old.
  PutMonitorRow(young, "alice", "user-sync", 5);
  // At 5 seconds the row has about five more before it passes the limit, so these come first. All
  // three commands are refused for the young row, while pausing the old one succeeds.
  Steps({
      {{"monitor", "terminate", std::to_string(young)},
       1,
       "",
       "** process '" + std::to_string(young) + "' can't terminate, runtime < 10 seconds **\n"},
      {{"monitor", "pause", std::to_string(young)},
       1,
       "",
       "** process '" + std::to_string(young) + "' can't pause, runtime < 10 seconds **\n"},
      {{"monitor", "resume", std::to_string(young)},
       1,
       "",
       "** process '" + std::to_string(young) + "' can't resume, runtime < 10 seconds **\n"},
      {{"monitor", "pause", std::to_string(old)},
       0,
       "** process '" + std::to_string(old) + "' record paused **\n",
       ""},
  });
  // The refused commands left the young row at 0. State 2 is paused, and terminate further down
  // turns it into 1.
  EXPECT_EQ(RunState(young), 0);
  EXPECT_EQ(RunState(old), 2);

  // A user name cut to its 10 columns; the paused row by its state.
  QxResult r = Qx({"monitor", "show", "-s", "P"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string id = std::to_string(old);
  // The id is set right in five columns: 812 gets two spaces before it. The min keeps the
  // subtraction from wrapping for ids longer than five digits. The name is the first 10 characters
  // of the 13 given. The text stops before the seconds, which depend on how long the test has
  // taken.
  std::string start = std::string(5 - std::min<size_t>(5, id.size()), ' ') + id + " P averylongn 00:01:";
  EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
  // Skips the two digits of the seconds. The function is listed without its "user-" part, and
  // without -a the stored arguments do not appear.
  EXPECT_EQ(r.out.substr(start.size() + 2), " submit \n") << r.out;

  // Terminating only marks the row. It stays in the table until a clear removes it, as the state
  // read next shows.
  Steps({{{"monitor", "terminate", std::to_string(old)},
          0,
          "** process '" + std::to_string(old) + "' marked for termination **\n",
          ""}});
  EXPECT_EQ(RunState(old), 1);
  // Clears rows whatever their state: one is marked for termination here and the other still runs.
  r = Qx({"monitor", "clear", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("** process '" + std::to_string(old) + "' record cleared **\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("** process '" + std::to_string(young) + "' record cleared **\n"),
            std::string::npos);
  EXPECT_EQ(RunState(old), -1);
  EXPECT_EQ(RunState(young), -1);
}

TEST_F(AdminTest, MonitorShowDropsTheRowsOfProcessesThatAreGone) {
  ASSERT_EQ(QxdMode({"-c", "set monitor=1"}).status, 0);
  // A process id that is surely not running: a child already collected.
  pid_t gone = fork();
  // _exit ends the child at once, without the exit handlers and buffered output it shares with the
  // test program.
  if (gone == 0) _exit(0);
  // Has to come before the wait: a failed fork gives -1, and waitpid would take that as any child.
  ASSERT_GT(gone, 0);
  // Until it is collected, an ended child remains as a zombie whose process id still exists, so
  // the server could take it for a running one.
  waitpid(gone, nullptr, 0);
  PutMonitorRow(gone, "bob", "user-sync", 20);
  QxResult r = Qx({"monitor", "show", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("bob"), std::string::npos) << r.out;
  // The command itself is listed while it runs.
  EXPECT_NE(r.out.find("monitor show -a"), std::string::npos) << r.out;
  // The row is gone from the table itself, not merely left out of the listing.
  EXPECT_EQ(RunState(gone), -1);
}

TEST_F(AdminTest, LoggerListsRangesAndConsumersAcknowledge) {
  // An empty log is a success with no output.
  Steps({{{"logger"}, 0, "", ""}});
  PutLogger(3, 9);
  // With -c the listing starts at the number given, so 5 prints 5 to 9. With -t it starts after
  // the counter's value, so mark at 7 prints 8 and 9. Both together print nothing and set the
  // counter: mark becomes 8, with entry 9 still unread.
  Steps({
      {{"counter", "-f", "logger", "9"}, 0, "Counter logger set.\n", ""},
      {{"logger", "-c", "5"}, 0, "5 change 5\n6 change 6\n7 change 7\n8 change 8\n9 change 9\n", ""},
      {{"counter", "mark", "7"}, 0, "Counter mark set.\n", ""},
      {{"logger", "-t", "mark"}, 0, "8 change 8\n9 change 9\n", ""},
      // Not everything read: the entries stay.
      {{"logger", "-c", "8", "-t", "mark"}, 0, "", ""},
      {{"counter", "mark"}, 0, "8\n", ""},
  });
  // Entries 3 to 9 are still all there, although mark has moved past most of them.
  EXPECT_EQ(LoggerRows(), 7);
  // Acknowledging 9 reaches the value of the logger counter, so nothing is unread and the table is
  // emptied.
  Steps({{{"logger", "-c", "9", "-t", "mark"}, 0, "", ""}, {{"counter", "mark"}, 0, "9\n", ""}});
  EXPECT_EQ(LoggerRows(), 0);
}

TEST_F(AdminTest, LoggerSequenceStartsAgainOnlyOnceEveryEntryIsGone) {
  const int top = 1073741830;
  // Two entries, so that one acknowledgement can leave exactly one behind. The numbers are high
  // because the sequence starts again only then; in the test above, at 9, mark keeps its value
  // after the table is emptied.
  PutLogger(top - 1, top);
  // Acknowledging top - 1 leaves the last entry and both counters as numbered. Acknowledging top
  // empties the table, and then logger and mark both go back to 0, so the consumer does not wait
  // for numbers that will not come again.
  Steps({
      {{"counter", "-f", "logger", std::to_string(top)}, 0, "Counter logger set.\n", ""},
      // An entry is left: resetting now would number new entries over it.
      {{"logger", "-c", std::to_string(top - 1), "-t", "mark"}, 0, "", ""},
      {{"counter", "logger"}, 0, std::to_string(top) + "\n", ""},
      {{"counter", "mark"}, 0, std::to_string(top - 1) + "\n", ""},
      {{"logger", "-c", std::to_string(top), "-t", "mark"}, 0, "", ""},
      {{"counter", "logger"}, 0, "0\n", ""},
      {{"counter", "mark"}, 0, "0\n", ""},
  });
  EXPECT_EQ(LoggerRows(), 0);
}

TEST_F(AdminTest, LogCommandsCheckTheirArguments) {
  std::vector<std::string> many = {"logappend", "-a"};
  // With 26 values the command is refused with its usage text, although each value alone is fine.
  for (int i = 0; i < 26; ++i) many.push_back("v" + std::to_string(i));
  Steps({
      {many, 1, "", "Usage: logappend -a args...\n"},
      {{"logappend", "one"}, 1, "", "Usage: logappend -a args...\n"},
      {{"logappend", "-a", "one", "two"}, 0, "", ""},
      {{"logschema", "14"}, 1, "", "Usage: logschema [-a | recordtype]\n"},
      {{"logschema", "-a", "3"}, 1, "", "Usage: logschema [-a | recordtype]\n"},
      // Only the server's own logs are read, never a path a client names.
      {{"logparse", "/etc/passwd"}, 1, "", "Log '/etc/passwd' is not one of the server's logs.\n"},
      {{"logstat", "-l", "nosuch"}, 0, "", "No journal or log files found.\n"},
  });
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"logschema", "13"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  // The first 62 characters are the whole first record, 20 + 14 + 21 characters and a blank line,
  // plus the 6 that open the next. That checks the shape and shows that a second record follows.
  // Type 13 is answered while 14 is refused above.
  EXPECT_EQ(r.out.substr(0, 62), "... f_recordType 13\n... f_field 0\n... f_name eventtype\n\n... f_");
}

TEST_F(AdminTest, LogtailSendsTheLastBlockAndItsEndOffset) {
  // A log of 100 bytes, named by a structured log that records nothing else.
  WriteFile("tail.log", std::string(99, 'x') + "\n");
  ASSERT_EQ(QxdMode({"-c", "set serverlog.file.1=" + Path("tail.log")}).status, 0);
  ASSERT_EQ(QxdMode({"-c", "set serverlog.events.1=13"}).status, 0);
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"logtail", "-l", Path("tail.log")}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  // Three line ends follow the data: the last byte of the log itself, the end of the tagged field
  // and the blank line that closes the record. The offset is the size of the log, from which a
  // later call can go on.
  EXPECT_EQ(r.out, "... file " + Path("tail.log") + "\n... data " + std::string(99, 'x') +
                       "\n\n\n... offset 100\n\n");
  // Starts at byte 40 in blocks of 50. The first block is bytes 40 to 89, and the second is 90 to
  // 99, nine letters and the line end. The offset is again the end of the log, not the length
  // sent.
  r = Qx({"logtail", "-l", Path("tail.log"), "-s", "40", "-b", "50"}, tagged);
  EXPECT_EQ(r.out, "... file " + Path("tail.log") + "\n... data " + std::string(50, 'x') +
                       "\n\n... data " + std::string(9, 'x') + "\n\n\n... offset 100\n\n");
}

TEST_F(AdminTest, DbschemaDescribesVersionsAndIgnoresUnknownOnes) {
  QxOptions tagged;
  tagged.tagged = true;
  // Neither an unknown version nor an unknown table is an error. The reply is empty with status 0.
  QxResult r = Qx({"dbschema", "db.rev:99", "db.nosuch"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Qx({"dbschema", "db.counters"}, tagged);
  // The columns are numbered from 0 and each has the same group of fields. key0 yes and key1 no
  // tell that the name is the key and the value is not.
  EXPECT_EQ(r.out,
            "... table db.counters\n... version 1\n... name0 COname\n... key0 yes\n... type0 key\n"
            "... dmtype0 counter\n... fmtkind0 string\n... name1 COvalue\n... key1 no\n"
            "... type1 text\n... dmtype1 value\n... fmtkind1 string\n\n");
  Steps({
      {{"dbpack", "-a", "db.rev"}, 1, "", "Usage: dbpack [ -c pages -l 0|1|2 ] { -a | dbtable ... }\n"},
      {{"dbstat", "-s", "-h"}, 1, "", "Usage: dbstat [ -h ] { -a | dbtable ... }\n       dbstat -s\n"},
      {{"dbverify", "db.rev"}, 1, "", "Usage: dbverify [ -t db.table ] [ -U ]\nUnexpected arguments.\n"},
  });
}

// A table with a single row has nothing to move, hence 0 pages. Reading the counter afterwards
// shows that the row survived the packing.
TEST_F(AdminTest, DbpackPacksTablesThatHoldRows) {
  Steps({
      {{"counter", "a", "1"}, 0, "Counter a set.\n", ""},
      {{"dbpack", "db.counters"}, 0, "db.counters reordered 0 pages\n", ""},
      {{"counter", "a"}, 0, "1\n", ""},
  });
}

TEST_F(AdminTest, ExportReadsJournalsByNumberAndSaysWhereToGoOn) {
  // The last step is also the setup for what follows: the counter x goes into the current journal,
  // and the exports below look for it.
  Steps({
      {{"export", "-c", "0"}, 1, "", "Checkpoint 0 is not available\n"},
      {{"export"}, 1, "", "A journal or checkpoint number is required (-j or -c)\n"},
      {{"export", "-j", "5"}, 1, "", "Journal 5 is not available\n"},
      {{"export", "-j", "0", "-J", "../elsewhere"},
       1,
       "",
       "Checkpoint or journal prefix '../elsewhere' must lie under the server root or the "
       "configured journal prefix.\n"},
      {{"counter", "x", "1"}, 0, "Counter x set.\n", ""},
  });
  // Makes checkpoint 1 and rotates the journal, so that the records so far become journal 0 and
  // later ones go to journal 1.
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  QxOptions tagged;
  tagged.tagged = true;
  // The rotated journal to its end: the next journal from its start.
  QxResult r = Qx({"export", "-j", "0", "-F", "table=db.counters"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("... COname x\n... COvalue 1\n"), std::string::npos) << r.out;
  // The position names the next journal by its bare number. A position inside a journal has a
  // slash after the number, as with the limit below.
  EXPECT_TRUE(EndsWith(r.out, "\n\n... pos 1\n\n")) << r.out;
  // Left out by table: no row of db.counters.
  r = Qx({"export", "-j", "0", "-T", "db.counters db.user"}, tagged);
  EXPECT_EQ(r.out.find("db.counters"), std::string::npos) << r.out;
  // A limit stops early: the position is inside the journal.
  r = Qx({"export", "-j", "0", "-l", "1"}, tagged);
  EXPECT_NE(r.out.find("... pos 0/"), std::string::npos) << r.out;
  // The checkpoint read whole hands over to its journal.
  r = Qx({"export", "-c", "1", "-F", "table=db.counters"}, tagged);
  EXPECT_NE(r.out.find("... COname x\n"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\n\n... journal 1\n\n")) << r.out;
  r = Qx({"export", "-j", "1"}, tagged);
  // Journal 1 is the one in use since the rotation, and its reply carries an atend field.
  EXPECT_NE(r.out.find("... atend 0\n"), std::string::npos) << r.out;
}

TEST_F(AdminTest, ImportReplaysTheRecordsTheClientSends) {
  QxOptions in;
  // Two journal records, one to a line, with the fields between @ signs: the operation, the table
  // version, the table, and then the columns of the row.
  in.input = "@pv@ 1 @db.counters@ @imported@ @42@ \n@pv@ 1 @db.counters@ @other@ @7@ \n";
  QxResult r = Qx({"admin", "import", "-b", "0"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 2 journal record(s).\n");
  // The imported row is read back by an ordinary command, so the import wrote to the live tables.
  Steps({
      {{"counter", "imported"}, 0, "42\n", ""},
      {{"admin", "import", "-x"}, 1, "", "Usage: admin import [ -l ] [ -b batchsize ]\nInvalid option: -x.\n"},
  });
  in.input = "@pv@ 1 @db.nosuchtable@ @a@ \n";
  r = Qx({"admin", "import"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("import"), std::string::npos) << r.err;
  // A bad record is named by the line it is on.
  in.input = "@pv@ 1 @db.counters@ @third@ @3@ \njunk\n";
  r = Qx({"admin", "import"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Operation 'dm-Import' failed.\nJournal file 'import' replay failed at line 2!\n"
            "Bad opcode 'junk' journal record!\n");
}

TEST_F(AdminTest, AdminUsage) {
  const std::string usage =
      "Usage: admin { checkpoint | journal | restart | stop | updatespecdepot }\n";
  // A wrong word and a surplus argument give the same usage text. A prefix that leads out of the
  // root is refused before a checkpoint is made.
  Steps({
      {{"admin"}, 1, "", usage + "Missing/wrong number of arguments.\n"},
      {{"admin", "reboot"}, 1, "", usage},
      {{"admin", "stop", "now"}, 1, "", usage},
      {{"admin", "checkpoint", "-z", "-Z"}, 1, "", "Must not use both 'z' and 'Z' flags\n"},
      {{"admin", "checkpoint", "../../outside"},
       1,
       "",
       "Checkpoint or journal prefix '../../outside' must lie under the server root or the "
       "configured journal prefix.\n"},
  });
}

TEST_F(AdminTest, HelpAnswersTopicsAndEnvironmentNames) {
  QxResult env = Qx({"help", "environment"});
  QxResult port = Qx({"help", "QXPORT"});
  EXPECT_EQ(port.status, 0) << port.err;
  // A variable's name brings up the whole environment topic, not a page of its own. In the same
  // way rename and move share one text.
  EXPECT_EQ(port.out, env.out);
  EXPECT_NE(port.out.find("QXPORT"), std::string::npos);
  EXPECT_EQ(Qx({"help", "rename"}).out, Qx({"help", "move"}).out);
  QxResult general = Qx({"help"});
  EXPECT_NE(general.out.find("Server 2012.1/490371.\n"), std::string::npos) << general.out;
  QxResult r = Qx({"help", "nosuchtopic", "counter"});
  // An unknown topic sets the status to 1 but does not stop the command: the help for the next
  // topic is still printed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No help for nosuchtopic.\n");
  EXPECT_NE(r.out.find("counter -- "), std::string::npos) << r.out;
}

// A user of a server just started on an empty root works at once: the
// default depot is there and the root no longer reads as a new one.
TEST_F(AdminTest, AFreshRootServesTheDefaultDepot) {
  QxResult depots = Qx({"depots"});
  EXPECT_EQ(depots.status, 0) << depots.err;
  EXPECT_NE(depots.out.find("Depot depot "), std::string::npos) << depots.out;
  EXPECT_NE(depots.out.find(" local depot/... 'Default depot'"), std::string::npos)
      << depots.out;

  QxResult form = Qx({"client", "-o"});
  ASSERT_EQ(form.status, 0) << form.err;
  EXPECT_NE(form.out.find("\n\t//depot/... //ws/...\n"), std::string::npos) << form.out;
  QxOptions save;
  // The default form is sent back unchanged, so the view the server proposes must also be one that
  // it accepts.
  save.input = form.out;
  QxResult saved = Qx({"client", "-i"}, save);
  ASSERT_EQ(saved.status, 0) << saved.err;
  WriteFile("ws/a.txt", "a\n");
  Steps({
      {{"add", "a.txt"}, 0, "//depot/a.txt#1 - opened for add\n", ""},
      {{"submit", "-d", "first"},
       0,
       "Submitting change 1.\nLocking 1 files ...\nadd //depot/a.txt#1\nChange 1 submitted.\n",
       ""},
      {{"files", "//depot/..."}, 0, "//depot/a.txt#1 - add change 1 (text)\n", ""},
  });

  // Reads and drops what the server has printed so far, so that the checks below look at the
  // output of the two admin commands.
  ServerOutput();
  for (const char* which : {"checkpoint", "journal"}) {
    QxResult r = Qx({"admin", which});
    EXPECT_EQ(r.status, 0) << which << ": " << r.err;
    std::string said = ServerOutput();
    EXPECT_EQ(said.find("will be created if missing"), std::string::npos) << which << ": " << said;
  }
}

// Follows the data through a whole cycle: tables, checkpoint, stop, replay into an empty directory
// and a second server there. The lists taken before the stop are the measure for the restored
// ones.
TEST_F(AdminTest, CheckpointThenStopRestoresIntoANewRoot) {
  QxOptions form;
  form.input = "Depot: depot\nType: local\nMap: depot/...\n";
  QxResult made = Qx({"depot", "-i"}, form);
  ASSERT_EQ(made.status, 0) << made.err;
  Steps({
      {{"counter", "build", "17"}, 0, "Counter build set.\n", ""},
  });
  // The client is told what was made, as -jc tells its terminal.
  QxResult checkpoint = Qx({"admin", "checkpoint"});
  EXPECT_EQ(checkpoint.status, 0) << checkpoint.err;
  const std::string& said = checkpoint.out;
  // rfind with position 0 tests for a beginning: it can match at the start of the text or not at
  // all.
  EXPECT_EQ(said.rfind("Checkpointing to checkpoint.1...\nMD5 (checkpoint.1) = ", 0), 0u) << said;
  EXPECT_NE(said.find("\nRotating journal to journal.0...\n"), std::string::npos) << said;
  // The progress text went to the client, so it must not also show up in the server's own output.
  EXPECT_EQ(ServerOutput().find("Checkpointing"), std::string::npos);

  // Taken after the checkpoint, which records itself in a counter, and before the stop, while
  // there is still a server to ask.
  QxResult counters = Qx({"counters"});
  QxResult depots = Qx({"depots"});
  ASSERT_EQ(depots.status, 0) << depots.err;
  ASSERT_NE(depots.out.find("Depot depot"), std::string::npos) << depots.out;
  QxResult stop = Qx({"admin", "stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(WaitServerExit(), 0);
  EXPECT_NE(ReadFile("root/checkpoint.1").find("@build@ @17@"), std::string::npos);

  std::string restored = Path("restored");
  // Writing an empty file gives the new root its directory before anything is replayed into it.
  WriteFile("restored/.keep", "");
  // The helpers work on the fixture's root, so it is switched to the new directory for the replay.
  // The old value is kept to name the checkpoint file and is put back at the end.
  std::string saved = root;
  root = restored;
  QxResult replay = QxdMode({"-jr", saved + "/checkpoint.1"});
  EXPECT_EQ(replay.status, 0) << replay.err;
  // From here on client commands go to the second server, since they use this port.
  port = StartOtherServer(restored);
  ASSERT_FALSE(port.empty());
  // The same counters; the restore records itself as the last action, at
  // the checkpoint's own time (taken when it began, so a second or so
  // before the completion was recorded).
  auto action = [](std::string& text, long long* when) {
    // Takes the time out of the counter's line so that two listings can be compared as text. From
    // "= 1000 (date) checkpoint completed" it reads 1000 and cuts everything up to and including
    // the bracket, which leaves "=  checkpoint completed". It returns false, with the text
    // unchanged, when the line does not have this form.
    const std::string key = "lastCheckpointAction = ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const size_t end = text.find(") checkpoint ", at);
    if (end == std::string::npos) return false;
    *when = std::stoll(text.substr(at + key.size()));
    text.erase(at + key.size(), end + 1 - (at + key.size()));
    return true;
  };
  std::string want = counters.out;
  long long completed = 0, restoredAt = 0;
  ASSERT_TRUE(action(want, &completed)) << want;
  size_t at = want.find("checkpoint completed");
  ASSERT_NE(at, std::string::npos) << want;
  // With the time removed, this word is the one difference expected between the two listings. Any
  // other change in a counter makes the comparison fail.
  want.replace(at, strlen("checkpoint completed"), "checkpoint restored");
  std::string got = Qx({"counters"}).out;
  ASSERT_TRUE(action(got, &restoredAt)) << got;
  EXPECT_EQ(got, want);
  EXPECT_LE(restoredAt, completed);
  // The restored time may lie up to 60 seconds before the completion, which leaves room for a slow
  // checkpoint but rules out an unset or unrelated time.
  EXPECT_GE(restoredAt, completed - 60);
  EXPECT_EQ(Qx({"depots"}).out, depots.out);
  root = saved;
}

}  // namespace

namespace {

// Goes through the states in order: no spec depot, a spec depot with a client still missing from
// it, and one where it is present. Without a spec depot the command is refused.
TEST_F(AdminTest, UpdatespecdepotArchivesSpecsMissingFromTheSpecDepot) {
  Steps({
      {{"admin", "updatespecdepot"}, 1, "", "Usage: admin updatespecdepot [ -a | -s type ]\n"},
      {{"admin", "updatespecdepot", "-s", "client"},
       1,
       "",
       "Can't create forms - no 'spec' depot found.\n"},
  });
  QxOptions form;
  form.input = "Depot: spec\nType: spec\nMap: spec/...\n";
  QxResult made = Qx({"depot", "-i"}, form);
  ASSERT_EQ(made.status, 0) << made.err;
  // Written straight into the tables: not in the spec depot yet.
  Workspace("ws2", "alice");
  // A type with no specs is not a failure: the status is 0 and the remark goes to the error
  // output.
  Steps({
      {{"admin", "updatespecdepot", "-s", "nosuch"},
       0,
       "",
       "No form specifications of type nosuch were found.\n"},
  });
  QxResult r = Qx({"admin", "updatespecdepot", "-s", "client"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("//spec/client/ws2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" - created\n"), std::string::npos) << r.out;
  // Archived once: a second run has nothing to do.
  r = Qx({"admin", "updatespecdepot", "-s", "client"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Empty output is the check that nothing was archived twice; a second revision of the spec would
  // be listed here.
  EXPECT_EQ(r.out, "");
  QxResult files = Qx({"files", "//spec/..."});
  EXPECT_NE(files.out.find("//spec/client/ws2"), std::string::npos) << files.out << files.err;
}

}  // namespace

namespace {

TEST_F(AdminTest, LockstatNamesTheTablesOtherProcessesHold) {
  Steps({{{"lockstat"}, 0, "No tables locked.\n", ""}});
  // Declared outside the lambda, which fills it while the locks are held. If they cannot be taken
  // it stays empty and the check of the output fails.
  QxResult held;
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    q.GetDb(kDmtTabHave, 2);
    q.GetDb(kDmtTabRev, 1);
    if (!q.LockAll(&e)) return;
    // The command has to run inside the lambda, as the locks belong to the query and are gone once
    // that ends. The last step confirms it.
    held = Qx({"lockstat"});
  });
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(held.out, "Write: db.have\nRead : db.rev\n");
  Steps({{{"lockstat"}, 0, "No tables locked.\n", ""}});
}

}  // namespace

namespace {

TEST_F(AdminTest, DiskspaceMeasuresEachLocation) {
  QxResult r = Qx({"diskspace", "QXROOT", "nosuchdepot"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A word the depot map cannot place is measured where it names, under
  // the root.
  size_t cut = r.out.find('\n');
  ASSERT_NE(cut, std::string::npos) << r.out;
  // Cut after the first line end, so that each part keeps its own. The order of the answer must
  // follow the order of the arguments.
  std::string lines[] = {r.out.substr(0, cut + 1), r.out.substr(cut + 1)};
  const char* names[] = {"QXROOT", "nosuchdepot"};
  for (int i = 0; i < 2; ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.find(std::string(names[i]) + " (type "), 0u) << l;
    size_t free = l.find("B free, "), used = l.find("B used, "), total = l.find("B total (");
    EXPECT_TRUE(free != std::string::npos && free < used && used < total) << l;
    // The second test is needed because a line ending in a doubled percent sign would also pass
    // the first.
    EXPECT_TRUE(EndsWith(l, "% full)\n") && !EndsWith(l, "%% full)\n")) << l;
  }
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"diskspace", "QXROOT"}, tagged);
  EXPECT_EQ(r.out.substr(0, 20), "... location QXROOT\n") << r.out;
  EXPECT_NE(r.out.find("... pctUsed "), std::string::npos) << r.out;
}

}  // namespace
