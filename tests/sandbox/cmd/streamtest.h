// Broker command tests over a local qxd that holds streams: the depot
// "streams" with //streams/local (a mainline) and its child //streams/dev,
// and the workspace alice-ws of alice rooted at the scratch folder "ws".
// The commands under test go through the broker with qxrun as that user
// (Sandbox); the helpers set up and read back on the qxd itself.

#ifndef QX_TESTS_SANDBOX_CMD_STREAMTEST_H
#define QX_TESTS_SANDBOX_CMD_STREAMTEST_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/conn/connection.h"
#include "tests/sandbox/cmd/probetest.h"

class StreamTest : public ProbeTest {
 protected:
  void SetUp() override;

  // alice in alice-ws, in the folder "ws".
  static QxOptions Alice(bool tagged = false);
  QxResult Sandbox(const std::vector<std::string>& command, const QxOptions& opts = Alice()) {
    return ViaBroker(command, opts);
  }
  // The body as a routed command of alice in alice-ws run from "ws"; the
  // messages the client heard.
  std::vector<std::string> AsAlice(std::function<void(Sand::Broker&)> body,
                                   const RawClient::Vars& vars = {});
  // Marks the audit log on the service connection; LinesAfter(mark) reads on.
  static std::string Mark(Cmd::Base& base, const std::string& name);
  // Output and errors of a run, as the user read them.
  static std::string Said(const QxResult& r) { return r.out + r.err; }

  // A spec written from its form on the qxd; the test fails when refused.
  // Every helper below works on the qxd over a connection of the test's
  // own, as alice.
  void Form(const std::string& type, const std::string& form);
  void StreamSpec(const std::string& path, const std::string& type, const std::string& parent,
                  const std::string& owner = "alice");
  // A client of alice rooted at the folder dir (the scratch folder itself
  // when empty), on stream (none when empty).
  void Client(const std::string& name, const std::string& stream, const std::string& dir = "ws",
              const std::string& options = "noallwrite noclobber");
  // A pending change of the client; its number.
  int NewChange(const std::string& description, const std::string& client = "alice-ws");
  // One command on the qxd in the client, from the folder "ws"; the test
  // fails when it is refused.
  void Run(const std::vector<std::string>& command, const std::string& client = "alice-ws");
  // Adds and submits files (path relative to "ws", content) in the client.
  void Submit(const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& client = "alice-ws");
  // A connection of the test's own straight to the qxd, as alice in the
  // client, in the folder "ws" and sending files from there; it throws
  // nothing.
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
