// A server started again on its own port: the port may still be bound a
// while after the server went (by the local end of another's connection,
// or one in TIME-WAIT), and the start waits until it is let go.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2etest.h"

namespace {

class RestartTest : public QxdTest {};

TEST_F(RestartTest, ARestartWaitsUntilItsPortIsLetGo) {
  const int number = std::stoi(port.substr(port.rfind(':') + 1));
  KillServer();
  // Another socket holds the port; it lets go once the restart found it
  // held, so that the start that follows would bind it at once.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  const int one = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(number));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  int found = 0;
  onPortHeld = [&] {
    ++found;
    close(holder);
    holder = -1;
  };
  RestartServer();
  if (holder >= 0) close(holder);
  EXPECT_EQ(found, 1) << "the restart did not look whether the port was free";
  const QxResult info = Qx({"info"});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("Server address: "), std::string::npos) << info.out;
}

}  // namespace
