/*
 * Runs a test's own code inside a request that the broker is serving, and reads back from the
 * audit what was run. SeenByProbe parks the body in a global and has a raw client send a function
 * name; the route registered at set-up turns user-t-probe into a ProbeCommand on that connection.
 * SetUp must therefore come before the first probe.
 */
#include <sstream>

#include "sandbox/broker/broker.h"
#include "tests/sandbox/cmd/probetest.h"

// Holds one body at a time: each SeenByProbe call overwrites it, and the copy stays here with its
// captures after the call returns.
std::function<void(Sand::Broker&)> probeBody;

namespace {

void RouteProbe(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<ProbeCommand>();
}

const RpcDispatch kProbeRoute[] = {{"user-t-probe", RouteProbe}, {nullptr, nullptr}};

}  // namespace

void ProbeTest::SetUp() {
  BrokerTest::SetUp();
  service.Dispatcher(kProbeRoute);
}

std::vector<RawClient::Seen> ProbeTest::SeenByProbe(std::function<void(Sand::Broker&)> body,
                                                    const RawClient::Vars& vars,
                                                    const std::string& func) {
  probeBody = body;
  RawClient client(brokerPort, {{"client", "57"}});
  RawClient::Vars all = {{"user", "alice"}, {"client", "ws"}, {"cwd", scratch},
                         {"os", "UNIX"},    {"host", "h"},    {"prog", "test"},
                         {"version", "1"}};
  // A caller's pair replaces the default of the same name, so client=alice-ws takes the place of
  // ws; an unknown name is appended. A name given twice ends with its last value.
  for (const auto& v : vars) {
    bool replaced = false;
    for (auto& a : all)
      if (a.first == v.first) {
        a.second = v.second;
        replaced = true;
      }
    if (!replaced) all.push_back(v);
  }
  return client.Run(func, {}, all);
}

std::vector<std::string> ProbeTest::LinesAfter(const std::string& mark, const std::string& name) const {
  std::vector<std::string> lines;
  std::istringstream in(Audit());
  bool marked = mark.empty();
  for (std::string line; std::getline(in, line);) {
    if (!marked) {
      marked = line.find(mark) != std::string::npos;
      continue;
    }
    // The added space keeps alice from matching alice2. For sand_t, "sand_t qx
    // trigger-change-content -c 1" yields "qx trigger-change-content -c 1".
    if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
    const size_t cmd = line.find(" qx ");
    if (cmd != std::string::npos) lines.push_back(line.substr(cmd + 1));
  }
  return lines;
}
