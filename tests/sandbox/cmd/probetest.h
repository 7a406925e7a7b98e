// Broker tests that run a piece of code as a routed command would: the
// client invokes "user-t-probe" through the broker, whose handler runs the
// body with the broker of that connection, past the client's checks.

#ifndef QX_TESTS_SANDBOX_CMD_PROBETEST_H
#define QX_TESTS_SANDBOX_CMD_PROBETEST_H

#include <functional>
#include <string>
#include <vector>

#include "tests/sandbox/broker/brokertest.h"
#include "tests/sandbox/broker/rawclient.h"

// The command behind "user-t-probe": runs probeBody.
extern std::function<void(Sand::Broker&)> probeBody;
struct ProbeCommand {
  static void Handle(Sand::Broker& b) { probeBody(b); }
};

class ProbeTest : public BrokerTest {
 protected:
  void SetUp() override;

  // What the client heard; vars replace the client's variables of their
  // name (user alice, client ws, cwd the scratch folder, host h ...) or
  // come after them; func, when given, is a command of the test's own
  // routes that runs probeBody too.
  std::vector<RawClient::Seen> SeenByProbe(std::function<void(Sand::Broker&)> body,
                                           const RawClient::Vars& vars = {},
                                           const std::string& func = "user-t-probe");
  // The texts of the messages the client heard.
  std::vector<std::string> RunProbe(std::function<void(Sand::Broker&)> body,
                                    const RawClient::Vars& vars = {}) {
    return RawClient::Messages(SeenByProbe(body, vars));
  }
  // The body run by "t-probe" as qxrun sends it through the broker.
  QxResult QxProbe(std::function<void(Sand::Broker&)> body, const QxOptions& opts = QxOptions()) {
    probeBody = body;
    return ViaBroker({"t-probe"}, opts);
  }
  // The command lines of the broker's connections of the name, without
  // the name and trace id, since the line holding the mark.
  std::vector<std::string> LinesAfter(const std::string& mark, const std::string& name) const;
};

#endif
