// A real qxd as the sandbox's local server and a broker in this process in
// front of it: a listening service with the routing table, served one
// connection after another by a thread, each by a fresh Sand::Broker.
// Commands run through it with qxrun as a user would.

#ifndef QX_TESTS_SANDBOX_BROKER_BROKERTEST_H
#define QX_TESTS_SANDBOX_BROKER_BROKERTEST_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpc/rpcservice.h"
#include "sandbox/auditlog.h"
#include "sandbox/broker/broker.h"
#include "tests/e2e/e2etest.h"

class BrokerTest : public QxdTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves connections, each with a broker whose local server is at
  // upstream (the qxd unless told otherwise); setup runs on each broker
  // before it accepts, and its release count is kept once it is done.
  void StartBroker(const std::string& upstream = "",
                   std::function<void(Sand::Broker&)> setup = nullptr);
  void StopBroker();
  // One command through the broker.
  QxResult ViaBroker(const std::vector<std::string>& command, const QxOptions& opts = QxOptions());
  // The release counts of the connections served, once there are n (or
  // after 10 s, whatever there is).
  std::vector<int> Releases(size_t n);
  std::string Audit() const { return ReadFile("audit.log"); }

  RpcService service;
  std::string brokerPort;
  // The address the brokers give as their own (brokerPort when empty).
  std::string listen;
  Log::PAuditLog audit;

 private:
  std::thread serving;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable done;
  std::vector<int> releases;
};

#endif
