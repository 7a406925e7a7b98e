#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "sandbox/cmd/routes.h"
#include "tests/sandbox/broker/brokertest.h"

void BrokerTest::SetUp() {
  QxdTest::SetUp();
  audit = std::make_shared<Log::AuditLog>();
  audit->Open(Path("audit.log"));
  Error e;
  service.Dispatcher(Sand::brokerDispatch);
  service.SetEndpoint("127.0.0.1:0", &e);
  if (!e.Test()) service.Listen(&e);
  ASSERT_FALSE(e.Test());
  StrPtr* a = service.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
  ASSERT_TRUE(a);
  brokerPort = a->Text();
}

void BrokerTest::TearDown() {
  StopBroker();
  QxdTest::TearDown();
}

void BrokerTest::StartBroker(const std::string& upstream,
                             std::function<void(Sand::Broker&)> setup) {
  const std::string local = upstream.empty() ? port : upstream;
  const std::string own = listen.empty() ? brokerPort : listen;
  serving = std::thread([this, local, own, setup] {
    while (!stopping) {
      Sand::Broker b(&service, local, scratch, own, audit);
      if (setup) setup(b);
      Error e;
      b.Connect(&e);
      if (e.Test() || stopping) break;
      b.Run();
      std::lock_guard<std::mutex> lock(mu);
      releases.push_back(b.InvokeCount());
      done.notify_all();
    }
  });
}

void BrokerTest::StopBroker() {
  if (!serving.joinable()) return;
  stopping = true;
  // An accept still waiting is woken by a connection that closes at once.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(brokerPort.substr(brokerPort.rfind(':') + 1).c_str())));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) shutdown(fd, SHUT_RDWR);
  if (fd >= 0) close(fd);
  serving.join();
}

QxResult BrokerTest::ViaBroker(const std::vector<std::string>& command, const QxOptions& opts) {
  std::string saved = port;
  port = brokerPort;
  QxResult r = Qx(command, opts);
  port = saved;
  return r;
}

std::vector<int> BrokerTest::Releases(size_t n) {
  std::unique_lock<std::mutex> lock(mu);
  done.wait_for(lock, std::chrono::seconds(10), [&] { return releases.size() >= n; });
  return releases;
}
