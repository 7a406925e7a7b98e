// A client that leaves while the local server waits for its answer: the
// broker's forwarder drops the upstream connection, the command ends and
// what it held (the user's submit lock, the local server's connection
// processes) goes with it.

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class LeftPrompt : public SandboxTest {
 protected:
  // The file name of the program the process runs.
  static std::string ProgramOf(pid_t pid) {
    char buf[4096];
    const ssize_t len = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    const std::string exe = len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string();
    return exe.substr(exe.rfind('/') + 1);
  }
  // The local server's processes: the daemon and one per connection.
  size_t LocalServerProcesses() {
    size_t n = 0;
    for (pid_t pid : SandboxProcesses()) n += ProgramOf(pid) == "qxsandbox-qxd";
    return n;
  }
};

TEST_F(LeftPrompt, AClientGoneAtTheFormsPauseLeavesNoSubmitRunning) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  WriteTree("ws/a.txt", "alpha\n");
  const std::vector<pid_t> running = SandboxProcesses();
  QxResult r = Sandboxed({"add", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Settled: the broker's workers of the add and their connections of the
  // local server have ended; the broker's own ones stay.
  std::set<pid_t> workers;
  for (pid_t pid : SandboxProcesses())
    if (std::find(running.begin(), running.end(), pid) == running.end() && ProgramOf(pid) == "qxsandbox")
      workers.insert(pid);
  ASSERT_EQ(WaitServedEnded(workers), 0);
  const size_t idle = LocalServerProcesses();

  // The form comes back emptied: the server says what is wrong and pauses
  // for return, and the client, whose input has ended, leaves there.
  QxOptions emptied;
  emptied.formIn = "\n";
  r = ViaSandbox({"submit"}, emptied);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Hit return to continue...")) << r.out << r.err;

  // The broker's child and the local server's connections end with it.
  size_t left = 0;
  for (int i = 0; i < 1500 && (left = LocalServerProcesses()) > idle; ++i) usleep(20000);
  EXPECT_LE(left, idle);

  r = Sandboxed({"submit", "-d", "after the pause"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "is already running in this sandbox")) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/local/a.txt"}).out, "alpha\n");
}

}  // namespace
