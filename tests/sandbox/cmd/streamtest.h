// Broker command tests over a local qxd that holds streams: the depot
// "streams" with //streams/local (a mainline) and its child //streams/dev,
// and the workspace alice-ws of alice rooted at the scratch folder "ws".
// Commands go to the qxd itself (Local) or through the broker (Sandbox),
// both with qxrun as that user.

#ifndef QX_TESTS_SANDBOX_CMD_STREAMTEST_H
#define QX_TESTS_SANDBOX_CMD_STREAMTEST_H

#include <string>
#include <vector>

#include "sandbox/conn/connection.h"
#include "tests/sandbox/cmd/probetest.h"

class StreamTest : public ProbeTest {
 protected:
  void SetUp() override;

  // alice in alice-ws, in the folder "ws".
  static QxOptions Alice(bool tagged = false);
  QxResult Local(const std::vector<std::string>& command, const QxOptions& opts = Alice()) {
    return Qx(command, opts);
  }
  QxResult Sandbox(const std::vector<std::string>& command, const QxOptions& opts = Alice()) {
    return ViaBroker(command, opts);
  }
  // Output and errors of a run, as the user read them.
  static std::string Said(const QxResult& r) { return r.out + r.err; }

  // A spec written from its form on the qxd; the test fails when refused.
  void Form(const std::string& type, const std::string& form);
  void StreamSpec(const std::string& path, const std::string& type, const std::string& parent,
                  const std::string& owner = "alice");
  // A client of alice rooted at the folder dir, on stream (none when empty).
  void Client(const std::string& name, const std::string& stream, const std::string& dir = "ws",
              const std::string& options = "noallwrite noclobber");
  // A pending change of alice-ws (or opts' client); its number.
  int NewChange(const std::string& description, const QxOptions& opts = Alice());
  // Adds and submits files (path relative to "ws", content) on the client's stream.
  void Submit(const std::vector<std::pair<std::string, std::string>>& files,
              const QxOptions& opts = Alice());
  // A connection of the test's own straight to the qxd, as alice in the
  // client; it throws nothing.
  Conn::PConnection Direct(const std::string& client = "alice-ws");
  // The tagged records of one command there.
  VDict Tagged(const std::vector<std::string>& command, const std::string& client = "alice-ws");
  // The client's pending changes, newest first.
  std::vector<int> PendingChanges(const std::string& client = "alice-ws");
  std::string Description(int change);
  // "depotFile change action" of each opened file of the client.
  std::vector<std::string> Opened(const std::string& client = "alice-ws");
};

#endif
