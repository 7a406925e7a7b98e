#include "sandbox/launch/localconfig.h"

#include <unistd.h>

#include "gtest/gtest.h"
#include "sandbox/file.h"
#include "tests/e2e/e2etest.h"
#include "tests/sandbox/launch/launchtest.h"
#include "tests/support/freeport.h"
#include "tests/support/scratch_dir.h"

namespace QXD = Launch::QXDControl;

namespace {

TEST(QXDControl, ConfigurationLinesAndLookups) {
  struct Case {
    const char* line;
    const char* name;
    const char* var;
    const char* val;  // null: not kept
  } cases[] = {
      {"any: unicode = 1", "any", "unicode", "1"},
      {"QXSANDQXD: QXPORT = 20001", "QXSANDQXD", "QXPORT", "20001"},
      {"QXSANDBOX: QXPORT =", nullptr, nullptr, nullptr},
      {"QXSANDBOX: QXPORT = ", nullptr, nullptr, nullptr},
      {"any: monitor text = a = b c", "any", "monitor text", "a = b c"},
      {"Vostrell db files in '/r' will be created if missing...", nullptr, nullptr, nullptr},
      {"any: ", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  std::string text;
  QXD::Configuration expect;
  for (const Case& c : cases) {
    text += std::string(c.line) + "\n";
    QXD::ConfigurationLine got = QXD::ParseConfigurationLine(c.line);
    if (!c.val) {
      EXPECT_TRUE(got.IsEmpty()) << c.line;
      continue;
    }
    EXPECT_EQ(got.name, c.name) << c.line;
    EXPECT_EQ(got.var, c.var) << c.line;
    EXPECT_EQ(got.val, c.val) << c.line;
    expect.push_back(got);
  }
  QXD::Configuration config = QXD::ToVConfigurationLine(text);
  ASSERT_EQ(config.size(), expect.size());
  EXPECT_EQ(QXD::FindValue(config, "any", "unicode"), "1");
  EXPECT_EQ(QXD::FindValue(config, "QXSANDQXD", "QXPORT"), "20001");
  EXPECT_EQ(QXD::FindValue(config, "QXSANDQXD", "qxport"), "20001");
  EXPECT_EQ(QXD::FindValue(config, "qxsandqxd", "QXPORT"), "");
  EXPECT_EQ(QXD::FindValue(config, "QXSANDBOX", "QXPORT"), "");
  // A line of "any" answers for every server, the first line winning.
  QXD::Configuration anyFirst = QXD::ToVConfigurationLine(
      "any: QXPORT = 1234\nQXSANDBOX: QXPORT = 1666\n");
  EXPECT_EQ(QXD::FindValue(anyFirst, "QXSANDBOX", "QXPORT"), "1234");
}

TEST(QXDControl, ARootWithoutItsConfigTableIsNoSandboxAndNotRun) {
  ScratchDir dir;
  std::string marker = dir.path() + "/ran";
  std::string program = WriteScript(dir.path() + "/qxsandbox-qxd",
                                    "touch " + marker + "; echo 'QXSANDBOX: QXPORT = 1'; "
                                    "echo 'QXSANDQXD: QXPORT = 2'");
  EXPECT_FALSE(QXD::IsSandboxRoot(dir.path(), program));
  QXD::Status s = QXD::GetStatus(program, dir.path(), nullptr);
  EXPECT_EQ(s.brokerPort, "");
  EXPECT_EQ(s.qxdPort, "");
  EXPECT_FALSE(s.brokerRunning || s.qxdRunning || s.unicode);
  EXPECT_FALSE(API::File::Exists(marker));
  // With the table, what the program lists decides.
  API::File::WriteText((dir.path() + "/db.config").c_str(), "");
  EXPECT_TRUE(QXD::IsSandboxRoot(dir.path(), program));
  EXPECT_TRUE(API::File::Exists(marker));
}

class LocalConfigTest : public QxdTest {
 protected:
  void Set(const std::string& setting) {
    QxResult r = QxdMode({"-c", "set " + setting});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  QXD::Status Status() { return QXD::GetStatus(QXD_PROGRAM, root, nullptr); }
};

TEST_F(LocalConfigTest, StatusProbesThePortsTheRootNames) {
  Set("QXSANDQXD#QXPORT=" + port);
  EXPECT_FALSE(QXD::IsSandboxRoot(root, QXD_PROGRAM));
  // Nothing listens at the broker's port, nor starts to meanwhile.
  const ClosedLocalPort closed;
  ASSERT_NE(closed.Number(), 0);
  std::string nobody = "127.0.0.1:" + std::to_string(closed.Number());
  Set("QXSANDBOX#QXPORT=" + nobody);
  EXPECT_TRUE(QXD::IsSandboxRoot(root, QXD_PROGRAM));
  QXD::Status s = Status();
  EXPECT_EQ(s.qxdPort, port);
  EXPECT_EQ(s.brokerPort, nobody);
  EXPECT_TRUE(s.qxdRunning);
  EXPECT_FALSE(s.brokerRunning);
  EXPECT_FALSE(s.unicode);
  EXPECT_FALSE(s.BothRunning());
  struct Case {
    bool answers;  // the broker's "help" prints something
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    ScriptedPeer broker;
    if (c.answers) broker.On("help").Send("client-Message", MessageVars(E_INFO, "broker help"));
    broker.Start();
    Set("QXSANDBOX#QXPORT=" + broker.Port());
    s = Status();
    broker.Join();
    EXPECT_EQ(s.brokerRunning, c.answers);
    EXPECT_EQ(s.BothRunning(), c.answers);
    EXPECT_EQ(broker.Received("user-help").size(), 1u);
  }
}

TEST_F(LocalConfigTest, WriteConfigurationSetsEachLineAsOneSetting) {
  Conn::PConnection c = Conn::Connection::Create(
      Conn::Connection::FromArgs("sand_p").Port(port).User("alice"));
  QXD::WriteConfiguration(c, {{"QXSANDBOX", "QXPORT", "localhost:1777"},
                              {"any", "serviceUser", "svc"}});
  QXD::Configuration config = QXD::ReadConfiguration(QXD_PROGRAM, root);
  EXPECT_EQ(QXD::FindValue(config, "QXSANDBOX", "QXPORT"), "localhost:1777");
  EXPECT_EQ(QXD::FindValue(config, "QXSANDQXD", "serviceUser"), "svc");
  // A value that would split into more arguments is refused before it is sent.
  EXPECT_THROW(QXD::WriteConfiguration(c, {{"any", "serviceUser", "a b"}}), PError);
  config = QXD::ReadConfiguration(QXD_PROGRAM, root);
  EXPECT_EQ(QXD::FindValue(config, "any", "serviceUser"), "svc");
}

// Runs in a directory, as a shell would have it (PWD too), and returns to
// where it was.
class InDir {
 public:
  explicit InDir(const std::string& dir) : env({"PWD"}) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) saved = buf;
    ok = chdir(dir.c_str()) == 0;
    setenv("PWD", dir.c_str(), 1);
  }
  ~InDir() {
    if (!saved.empty() && chdir(saved.c_str()) != 0) ADD_FAILURE() << "back to " << saved;
  }
  bool ok;

 private:
  EnvGuard env;
  std::string saved;
};

TEST(FindSandboxDir, UpwardsForANameAtOnceForAPath) {
  ScratchDir scratch;
  char real[4096];
  ASSERT_TRUE(realpath(scratch.path().c_str(), real));
  const std::string top = real;
  API::File::MkDir((top + "/.qxsandbox").c_str());
  API::File::MkDir((top + "/a/b/c").c_str());
  API::File::WriteText((top + "/a/.plain").c_str(), "");
  API::File::MkDir((top + "/.plain").c_str());
  InDir in(top + "/a/b/c");
  ASSERT_TRUE(in.ok);
  EXPECT_EQ(Launch::FindSandboxDir(".qxsandbox"), top + "/.qxsandbox");
  // A plain file of the name is passed over for the directory above it.
  EXPECT_EQ(Launch::FindSandboxDir(".plain"), top + "/.plain");
  EXPECT_EQ(Launch::FindSandboxDir(".qx-nowhere-at-all"), "");
  // A path is tested where it points and nowhere else.
  EXPECT_EQ(Launch::FindSandboxDir("../../b"), top + "/a/b");
  EXPECT_EQ(Launch::FindSandboxDir("./.qxsandbox"), "");
  EXPECT_EQ(Launch::FindSandboxDir(top + "/.qxsandbox"), top + "/.qxsandbox");
  EXPECT_EQ(Launch::FindSandboxDir("../../.plain"), "");
}

}  // namespace
