// Connections that never complete a first command: one that sends nothing
// and one that trickles a byte at a time are closed by the server after the
// configured wait, each logged with the peer's address, while a client
// that speaks at once is served.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "rpc/rpcbuffer.h"
#include "tests/e2e/e2etest.h"

namespace {

class IdleTest : public QxdTest {
 protected:
  // A plain TCP connection to the server from the loopback address given
  // (host order), or -1.
  int Open(uint32_t from = INADDR_LOOPBACK) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(from);
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      close(fd);
      return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(port.substr(port.rfind(':') + 1).c_str())));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

TEST_F(IdleTest, APeerThatCompletesNoCommandIsClosedAndLogged) {
  ASSERT_EQ(QxdMode({"-c", "set net.firstcommand.timeout=1"}).status, 0);
  int silent = Open();
  int trickle = Open();
  ASSERT_GE(silent, 0);
  ASSERT_GE(trickle, 0);
  bool silentClosed = false, trickleClosed = false;
  const auto start = std::chrono::steady_clock::now();
  const auto bound = start + std::chrono::seconds(15);
  // A well-formed start of a message of 100 bytes, then one byte of it
  // every 0.2 s: it would take 20 s to complete.
  unsigned char header[RpcFrame::kHeaderSize];
  RpcFrame::BuildHeader(100, header);
  ASSERT_EQ(send(trickle, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
  char byte = 'x';
  while ((!silentClosed || !trickleClosed) && std::chrono::steady_clock::now() < bound) {
    if (!trickleClosed && send(trickle, &byte, 1, MSG_NOSIGNAL) < 0) trickleClosed = true;
    pollfd p[2] = {{silent, POLLIN, 0}, {trickle, POLLIN, 0}};
    if (poll(p, 2, 200) <= 0) continue;
    char buf[256];
    if (!silentClosed && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
      silentClosed = recv(silent, buf, sizeof buf, 0) <= 0;
    if (!trickleClosed && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
      trickleClosed = recv(trickle, buf, sizeof buf, 0) <= 0;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(silent);
  close(trickle);
  EXPECT_TRUE(silentClosed);
  EXPECT_TRUE(trickleClosed);
  EXPECT_GE(took, std::chrono::milliseconds(900));

  // Each is logged with its address; a real client is served as before.
  EXPECT_EQ(Qx({"info"}).status, 0);
  const std::string log = ReadFile("qxd.log");
  const std::string line = "Connection from 127.0.0.1 closed: no command within 1 seconds.";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
}

// Whether the server closes the connection within the milliseconds.
bool ClosedWithin(int fd, int ms) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < bound) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[64];
    return recv(fd, buf, sizeof buf, 0) <= 0;
  }
  return false;
}

TEST_F(IdleTest, SilentConnectionsPastTheirCapsAreRefusedAndLogged) {
  ASSERT_EQ(QxdMode({"-c", "set net.firstcommand.maxperpeer=3"}).status, 0);
  ASSERT_EQ(QxdMode({"-c", "set net.firstcommand.max=4"}).status, 0);
  KillServer();
  RestartServer();
  const uint32_t other = INADDR_LOOPBACK + 1;  // 127.0.0.2
  struct Step {
    uint32_t from;
    bool refused;
  } steps[] = {
      {INADDR_LOOPBACK, false}, {INADDR_LOOPBACK, false}, {INADDR_LOOPBACK, false},
      {INADDR_LOOPBACK, true},  // its peer's cap
      {other, false},
      {other, true},  // the cap in all
  };
  std::vector<int> held;
  for (const Step& s : steps) {
    int fd = Open(s.from);
    ASSERT_GE(fd, 0);
    // A refused one is closed at once; an admitted one waits its minute.
    EXPECT_EQ(ClosedWithin(fd, s.refused ? 5000 : 300), s.refused) << (s.from & 0xff);
    if (s.refused) close(fd);
    else held.push_back(fd);
  }
  // A client from a full peer is refused as well; once the silent ones
  // go, their places are free again.
  EXPECT_NE(Qx({"info"}).status, 0);
  for (int fd : held) close(fd);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int status = -1;
  while (status != 0 && std::chrono::steady_clock::now() < bound) status = Qx({"info"}).status;
  EXPECT_EQ(status, 0);
  const std::string log = ReadFile("qxd.log");
  EXPECT_NE(log.find("Connection from 127.0.0.1 refused: 3 of its connections have sent no "
                     "command yet."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Connection from 127.0.0.2 refused: 4 connections have sent no command yet."),
            std::string::npos)
      << log;
}

}  // namespace
