// What the broker refuses, and how it says so: a broker program whose path
// would change the local server's trigger lines, remote depot names no
// depot path can use, a list file that is not one, a sandbox root that
// cannot be written.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"

namespace {

namespace fs = std::filesystem;

class Refusals : public SandboxTest {};

TEST_F(Refusals, ABrokerPathHoldingATriggerVariableIsRefusedBeforeAnythingIsMade) {
  const std::string bin = Path("odd%dir%");
  fs::create_directories(bin);
  for (const char* program : {"qxsandbox", "qxsandbox-qxd"})
    fs::copy_file(BinDir() + "/" + program, bin + "/" + program);
  const QxResult r = RunIn({bin + "/qxsandbox", "init", "-p", std::to_string(FreeLocalPort()), "-R", ws,
                            "-u", "alice", "-l", listPath},
                           "ws");
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Path " + bin + "/qxsandbox cannot be used for a sandbox: the local "
                                      "server's trigger lines would read its %dir% as their own."))
      << r.out << r.err;
  EXPECT_FALSE(fs::exists(sbRoot));
}

TEST_F(Refusals, RemoteDepotNamesThatNoDepotPathCanUse) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  for (const char* name : {"%", "a%b", "*", "x...y", "a@b", "a#b", "a/b", "a b", "-a", "123", "a,b"}) {
    const QxResult r = Sandboxed({"remote", "-p", port, "-B", name});
    EXPECT_NE(r.status, 0) << name;
    EXPECT_TRUE(Contains(r.out + r.err, std::string("Depot name '") + name + "' cannot be used in depot paths"))
        << name << ": " << r.out << r.err;
  }
  EXPECT_EQ(TaggedField(Sandboxed({"depots"}, "", true).out, "type"), "stream");
  const QxResult r = Sandboxed({"remote", "-p", port, "-B", "central_1.x"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Refusals, AListFileThatIsADirectoryIsNamedAsOne) {
  fs::create_directories(listPath);
  const QxResult r = Sandbox({"list", "-l", listPath});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Cannot read file " + listPath + ".\nIt is a directory, not a sandbox list file."))
      << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "unknown error")) << r.out << r.err;
}

// A user the sandbox's local server refuses still learns from info that
// a sandbox broker answers, and which: its version and port follow the
// refusal, as they follow an answer.
TEST_F(Refusals, ARefusedUserStillHearsFromInfoThatABrokerAnswers) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  for (const char* user : {"mallory", "alice"}) {
    SCOPED_TRACE(user);
    QxOptions o;
    o.user = user;
    o.client = "alice-ws";
    const QxResult r = ViaSandbox({"info"}, o);
    EXPECT_TRUE(Contains(r.out + r.err, "QXSandbox broker version: ")) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "QXSandbox broker port: localhost:" + std::to_string(brokerPort)))
        << r.out << r.err;
  }
}

TEST_F(Refusals, StartOnARootThatCannotBeWrittenSaysSo) {
  // A super user writes wherever the modes say otherwise.
  if (geteuid() == 0) GTEST_SKIP() << "run as root: a read-only folder is writable";
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  QxResult r = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_EQ(chmod(sbRoot.c_str(), 0555), 0);
  r = Sandbox({"start", "-r", sbRoot});
  chmod(sbRoot.c_str(), 0755);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "The qxsandbox directory " + sbRoot + " cannot be written: "))
      << r.out << r.err;
}

}  // namespace
