/*
 * Checks how a server object gathers its settings and what it does with them. Values come from
 * stored rows for "any" server, then rows for the named server, then the command line, and a later
 * source wins. Run parses a flag list and hands it to Configure, while other tests call
 * SetConfigurable or ApplySettingList directly and need no stored rows. The remaining tests cover
 * size parsing, structured log slots, the server.id file and the key that stored passwords are
 * scrambled with.
 */
#include "server/dm/dmserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmserverconfig.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmvtype.h"
#include "server/dm/serverlog.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/options.h"
#include "support/strops.h"
#include "tests/server/dm/dmtest.h"

namespace {

const ErrorId kUsage = {ErrorCode(E_FAILED, 0, GenericUsage, 9, 901), "usage"};
const char kServerFlags[] = "dfi0p:J:r:u:a:g:L:A:t:I+M:D:v:";

class Server : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    DmvInstallTypes();
  }
  // Writes one stored setting. The context ends with this call, so Configure later reads the row
  // through a context of its own.
  void Config(const char* server, const char* name, const char* value) {
    DmContext dm(DmtTableList());
    Error e;
    dm.SetConfig(StrRef(server), StrRef(name), StrRef(value), &e);
    // ASSERT leaves this helper and not the calling test, so after a failure the test is marked as
    // failed but still runs on.
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Configures s from no environment and the given command line.
  void Run(DmServer& s, std::vector<const char*> args, Error* e) {
    // The references point at the caller's literals and argv points into this vector, so it must
    // stay alive and unresized until Configure has returned.
    std::vector<StrRef> refs;
    for (const char* a : args) refs.emplace_back(a);
    int argc = static_cast<int>(refs.size());
    StrPtr* argv = refs.empty() ? nullptr : refs.data();
    Options o;
    o.Parse(argc, argv, kServerFlags, Options::OPT_ANY, kUsage, e);
    ASSERT_FALSE(e->Test()) << Messages(*e);
    s.Configure(&s, nullptr, DmtTableList(), nullptr, &o, e);
  }
};

TEST_F(Server, DefaultsWithNothingSet) {
  // A database must exist for Configure to read db.config.
  Config("any", "startup.1", "x");
  DmServer s;
  Error e;
  Run(s, {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(s.Root(), ".");
  EXPECT_EQ(s.Port(), "1666");
  EXPECT_EQ(s.Journal(), "journal");
  EXPECT_EQ(s.ThreadingMode(), 1);
  EXPECT_EQ(s.StateFile(), "state");
  EXPECT_EQ(s.MimCheck(), 1);
  EXPECT_EQ(s.MetadataReplication(), -1);
  EXPECT_EQ(s.ArchiveReplication(), -1);
  // The default is 10 * 1024 * 1024 bytes, the same as "10M", for every file system index.
  for (int i = 0; i < kFsCount; ++i) EXPECT_EQ(s.FreeSpaceMin(i), 10485760LL);
}

TEST_F(Server, SourcesOverrideInOrder) {
  Config("any", "monitor", "1");
  Config("any", "security", "2");
  Config("any", "QXDESCRIPTION", "from any");
  Config("east", "monitor", "2");
  Config("west", "monitor", "0");
  Config("west", "security", "3");
  {
    DmServer s;
    Error e;
    Run(s, {"-Ineast"}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(s.ServerName(), "east");
    EXPECT_EQ(s.Monitor(), 2);
    // The east rows say nothing about security, so the value 2 from "any" shows through, while
    // east's own monitor 2 hides the 1.
    EXPECT_EQ(s.Security(), 2);
    EXPECT_EQ(s.Description(), "from any");
  }
  {
    DmServer s;
    Error e;
    // -v over west's row (monitor 0); a value in monitor's range, which
    // the start takes.
    Run(s, {"-Inwest", "-Id", "flag", "-v", "monitor=1,QXJOURNAL=off", "-p", "9000", "-f"}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(s.Monitor(), 1);
    EXPECT_EQ(s.Security(), 3);
    EXPECT_EQ(s.Description(), "flag");
    // The value "off" is not taken as a file name: it leaves the journal name empty, where an
    // unset one would be "journal".
    EXPECT_EQ(s.Journal(), "");
    EXPECT_EQ(s.Port(), "9000");
    // The -f flag selects mode 0 in place of the default 1.
    EXPECT_EQ(s.ThreadingMode(), 0);
  }
}

TEST_F(Server, SetConfigurable) {
  // The cases share one server and run in order, so the checks after the loop see what all of them
  // left behind. A refused value must not disturb an earlier good one: the second target and
  // "readonly" have to survive the bad entries near them.
  struct Case {
    const char* name;
    const char* value;
    const char* error;  // "" when none
  } cases[] = {
      {"QXTARGET", "master", "Unknown replication target 'master'.\n"},
      {"QXTARGET", "master:1666", ""},
      {"db.replication", "update", ""},
      {"lbr.replication", "readonly", ""},
      {"lbr.replication", "sometimes", "Unknown replication mode 'sometimes'.\n"},
      {"monitor", "-3", ""},
      {"filesys.depot.min", "5%", ""},
      {"filesys.QXROOT.min", "1G", ""},
      {"filesys.QXLOG.min", "", ""},
      {"threadingmode", "daemon", ""},
      {"threadingmode", "bogus", ""},
      {"QXNAME", "host:1666", "Invalid name 'host:1666'.\n"},
      {"QXNAME", "1234", "Invalid name '1234'.\n"},
      {"QXNAME", "build (2)", "Invalid name 'build (2)'.\n"},
      {"QXNAME", "build:0", ""},
  };
  DmServer s;
  for (const Case& c : cases) {
    // A new Error for each case keeps one refusal from showing up in the next comparison.
    Error e;
    s.SetConfigurable(StrRef(c.name), StrRef(c.value), &e);
    EXPECT_EQ(Messages(e), c.error) << c.name << "=" << c.value;
  }
  EXPECT_EQ(s.Target(), "master:1666");
  // The flags add up over several settings: the target sets one, "update" sets the two metadata
  // ones and "readonly" sets the archive one.
  EXPECT_EQ(s.ReplicaFlags(), unsigned(DmServer::ReplicaTarget | DmServer::ReplicaMetadata |
                                      DmServer::ReplicaUpdate | DmServer::ReplicaArchive));
  EXPECT_EQ(s.MetadataReplication(), 2);
  EXPECT_EQ(s.ArchiveReplication(), 1);
  // A value below the range is raised to its lower end without an error, so -3 becomes 0.
  EXPECT_EQ(s.Monitor(), 0);
  // Percentages share the field with byte counts and are told apart by sign: "5%" is kept as -5.
  EXPECT_EQ(s.FreeSpaceMin(kFsDepot), -5);
  EXPECT_EQ(s.FreeSpaceMin(kFsRoot), 1073741824LL);
  // An empty value is accepted but leaves the default of 10M in force.
  EXPECT_EQ(s.FreeSpaceMin(kFsLog), 10485760LL);
  // "daemon" gave 2, and the unknown "bogus" after it was passed over silently.
  EXPECT_EQ(s.ThreadingMode(), 2);
  EXPECT_EQ(s.ServerName(), "build:0");
}

TEST_F(Server, ParseSize) {
  // Units are powers of 1024, so "3k" is 3 * 1024 = 3072, and a percentage comes back negative.
  struct Case {
    const char* text;
    long long value;
  } cases[] = {
      {"10M", 10485760LL}, {"20%", -20},       {"3k", 3072}, {"2T", 2199023255552LL},
      {"7", 7},            {"", 99},           {"x", 0},
  };
  for (const Case& c : cases) {
    // The 99 shows whether ParseSize wrote at all: empty text leaves it alone, while "x" has no
    // digits and gives 0.
    long long v = 99;
    DmServer::ParseSize(StrRef(c.text), v);
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(Server, ServerLogSettingsGrowTheArray) {
  DmServer s;
  Error e;
  // Numbers in setting names count from 1 and the array from 0, so number 3 lands in slot 2 and
  // creates two blank slots before it. Number 0, number 501 and a name with no number are dropped
  // without an error.
  s.ApplySettingList(StrRef("serverlog.file.3=logs/commands.csv,serverlog.retain.3=4,"
                            "serverlog.file.0=x,serverlog.file.501=y,serverlog.file=z,"
                            "serverlog.maxmb.3=5000,serverlog.name.3=cmds"),
                     &e);
  EXPECT_FALSE(e.Test());
  ASSERT_EQ(s.ServerLogCount(), 3);
  EXPECT_EQ(s.GetServerLog(0)->File(), "");
  EXPECT_EQ(s.GetServerLog(1)->File(), "");
  EXPECT_EQ(s.GetServerLog(2)->File(), "logs/commands.csv");
  EXPECT_EQ(s.GetServerLog(2)->Retain(), 4);
  // Here a megabyte is 1,000,000 bytes, unlike the 1024-based units of ParseSize: 5000 gives
  // 5,000,000,000.
  EXPECT_EQ(s.GetServerLog(2)->SizeLimit(), 5000000000LL);
  // Opening is what enables a log, and a slot without a file name stays disabled.
  s.OpenLogs();
  EXPECT_FALSE(s.GetServerLog(0)->Enabled());
  EXPECT_TRUE(s.GetServerLog(2)->Enabled());
  StrBuf f;
  // Logs are looked up by name regardless of case. An unknown name empties the buffer, so the path
  // of the previous lookup does not linger.
  s.LogFileName(StrRef("CMDS"), f);
  EXPECT_EQ(f, "logs/commands.csv");
  s.LogFileName(StrRef("none"), f);
  EXPECT_EQ(f, "");
  EXPECT_TRUE(ServerConfigKnown("serverlog.file.3"));
  EXPECT_FALSE(ServerConfigKnown("serverlog.file"));
}

TEST_F(Server, ServerIdFile) {
  DmServer s;
  Error e;
  // Having no server.id file is a normal state: the id is empty and no error is set.
  s.ReadServerId(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(s.ServerId(), "");
  s.WriteServerId(StrRef("edge-1"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Contents("server.id"), "edge-1");
  s.ReadServerId(&e);
  EXPECT_EQ(s.ServerId(), "edge-1");

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next read. The newline an editor would add is not part of the id.
  std::ofstream("server.id") << "hand\n";
  s.ReadServerId(&e);
  EXPECT_EQ(s.ServerId(), "hand");

  s.WriteServerId(StrRef("bad#id"), &e);
  EXPECT_TRUE(e.Test());
  // The refusal comes before the file is touched, so even the newline of the hand-written content
  // is still there.
  EXPECT_EQ(Contents("server.id"), "hand\n");
}

// Takes a copy, so the caller's buffer keeps its case. Hex digests are compared this way because
// the two sides may differ in letter case.
std::string Low(StrBuf s) {
  StrOps::Lower(s);
  return s.Text();
}

// The key of stored passwords and tickets is a setting. Its default must read
// rows written before it existed (by the unkeyed scrambler); another key
// must read back what it wrote, and neither key reads the other's rows.
TEST_F(Server, ScrambleKeySetting) {
  Config("any", "startup.1", "x");
  DmServer configured;
  Error e;
  Run(configured, {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  const StrBuf builtinKey(configured.ServerKey());
  EXPECT_EQ(builtinKey.Length(), 8);
  EXPECT_EQ(builtinKey, DmServer().ServerKey()) << "the setting's default is the built-in key";

  // The setting takes exactly eight hex digits, in either case. The bad values are an empty one,
  // one of seven digits, one of nine, and two of the right length with a letter or a space that is
  // not hex.
  struct Bad {
    const char* value;
  } bad[] = {{""}, {"069a128"}, {"069a12855"}, {"069a128g"}, {"069a 285"}};
  DmServer s;
  for (const Bad& b : bad) {
    Error be;
    s.SetConfigurable(StrRef("security.scramblekey"), StrRef(b.value), &be);
    EXPECT_TRUE(be.CheckId(MsgDm::BadScrambleKey)) << b.value;
    // A refused key leaves the current one in place, so stored rows stay readable.
    EXPECT_EQ(s.ServerKey(), builtinKey) << b.value;
  }
  s.SetConfigurable(StrRef("security.scramblekey"), StrRef("F0e1D2c3"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  const StrBuf otherKey(s.ServerKey());
  EXPECT_EQ(otherKey.Length(), 8);
  EXPECT_NE(otherKey, builtinKey);

  struct Secret {
    const char* user;
    const char* value;  // a password, or a ticket (already a digest)
  } secrets[] = {{"bruno", "secret"}, {"carla", "0123456789abcdef0123456789abcdef"}, {"x", "p"}};
  for (const Secret& c : secrets) {
    StrBuf digest;
    // What is stored, and later recovered, is a digest and not the typed text. A value that
    // already is a digest goes in as it stands, and anything else is hashed with MD5 first.
    if (StrOps::IsDigest(StrRef(c.value))) {
      digest = c.value;
    } else {
      MD5 md5;
      md5.Update(StrRef(c.value));
      md5.Final(digest);
    }
    StrBuf old, withDefault, withOther, back;
    // The form without a key must give the same bytes as the default key; the first comparison
    // below is what keeps rows written earlier readable.
    DmtSetPassword(old, StrRef(c.value), StrRef(c.user));
    DmtSetPassword(withDefault, StrRef(c.value), StrRef(c.user), builtinKey);
    DmtSetPassword(withOther, StrRef(c.value), StrRef(c.user), otherKey);
    EXPECT_EQ(withDefault, old) << c.user;
    EXPECT_NE(withOther, old) << c.user;

    DmtRecoverPassword(old, StrRef(c.user), builtinKey, back, &e);
    EXPECT_EQ(Low(back), Low(digest)) << c.user << ": the default reads old rows";
    DmtRecoverPassword(withOther, StrRef(c.user), otherKey, back, &e);
    EXPECT_EQ(Low(back), Low(digest)) << c.user << ": another key round-trips";
    // A wrong key is not reported as an error; it yields some other digest. Callers therefore
    // learn of a mismatch by comparing digests, not from the Error.
    DmtRecoverPassword(withOther, StrRef(c.user), builtinKey, back, &e);
    EXPECT_NE(Low(back), Low(digest)) << c.user;
    DmtRecoverPassword(old, StrRef(c.user), otherKey, back, &e);
    EXPECT_NE(Low(back), Low(digest)) << c.user;
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
}

}  // namespace
