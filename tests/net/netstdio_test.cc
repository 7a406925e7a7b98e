/*
 * Drives a transport over plain descriptors, and the end point that makes it, against real shells,
 * socket pairs and pipes. An address of "rsh:" plus a command is used to connect, a bare "rsh" to
 * accept or listen. Some tests swap descriptor 0 or 2 of the test process and put it back
 * afterwards, so the order of dup2 and close matters throughout. The listen test does its work in
 * a forked child.
 */
#include "net/netstdioendpoint.h"
#include "net/netstdiotransport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

class Never : public KeepAlive {
 public:
  int IsAlive() override { return 0; }
};

// The caller owns the result. A creation error fails the test but does not stop it, so the pointer
// is returned either way.
std::unique_ptr<NetEndPoint> Rsh(const std::string& port) {
  NetStdioEndPoint::Install();
  Error e;
  std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(port.c_str(), &e));
  EXPECT_FALSE(e.Test());
  return ep;
}

// Reads what the transport delivers until the end of the stream.
std::string Drain(NetTransport* t) {
  std::string got;
  char buf[256];
  Error e;
  int n;
  while ((n = t->Receive(buf, sizeof buf, &e)) > 0) got.append(buf, static_cast<size_t>(n));
  // The loop ends on 0 and on a negative count alike, so only the error tells a failed receive
  // from the end of the stream.
  EXPECT_FALSE(e.Test()) << Fmt(e);
  return got;
}

TEST(NetStdio, ConnectRunsTheCommandOverASocketPair) {
  auto ep = Rsh("rsh:/bin/sh -c \"read x; echo got $x; echo err-$x >&2\"");
  // The child's error output stays the parent's: collect it in a pipe.
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  int savedErr = dup(2);
  dup2(errPipe[1], 2);
  close(errPipe[1]);
  Error e;
  std::unique_ptr<NetTransport> t(ep->Connect(&e));
  // This drops the parent's last write end of the pipe; while it stayed open, the read loop below
  // would never see the end.
  dup2(savedErr, 2);
  close(savedErr);
  ASSERT_TRUE(t) << Fmt(e);
  t->Send("ping\n", 5, &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(Drain(t.get()), "got ping\n");
  t.reset();
  ep.reset();  // waits for the child, so its error output is complete
  std::string err;
  char buf[64];
  ssize_t n;
  while ((n = read(errPipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  EXPECT_EQ(err, "err-ping\n");
}

TEST(NetStdio, CommandThatCannotStartGivesNoTransport) {
  auto ep = Rsh("rsh:qx-no-such-remote-shell -x");
  Error e;
  NetTransport* t = ep->Connect(&e);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(Fmt(e).find("Execution Failed"), std::string::npos) << Fmt(e);
  EXPECT_NE(Fmt(e).find("qx-no-such-remote-shell -x"), std::string::npos) << Fmt(e);
}

TEST(NetStdio, SendToAClosedPeerFails) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  close(sv[1]);
  NetStdioTransport t(sv[0], dup(sv[0]));
  Error e;
  // Writing to a stream socket with no peer raises SIGPIPE, fatal by default, so reaching the
  // checks also shows the signal did not end the process.
  t.Send("x", 1, &e);
  EXPECT_TRUE(e.HasId(MsgRpc::TcpSend)) << Fmt(e);
  EXPECT_NE(Fmt(e).find("socket stdio"), std::string::npos);
  EXPECT_EQ(t.IsAlive(), 0);
}

TEST(NetStdio, BreakEndsAWaitingReceive) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  NetStdioTransport t(sv[0], sv[0]);
  EXPECT_EQ(t.IsAlive(), 1);
  Never never;
  t.SetBreak(&never);
  char buf[8];
  Error e;
  auto start = std::chrono::steady_clock::now();
  // The other end stays open and silent until the test is over, so neither data nor end of stream
  // can end this wait.
  EXPECT_EQ(t.Receive(buf, sizeof buf, &e), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(e.HasId(MsgRpc::Break)) << Fmt(e);
  EXPECT_LT(ms, 3000);
  close(sv[1]);
}

TEST(NetStdio, AcceptServesStandardInputBothWays) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int savedIn = dup(0);
  dup2(sv[1], 0);
  close(sv[1]);
  auto ep = Rsh("rsh");
  EXPECT_EQ(ep->IsSingle(), 1);
  EXPECT_EQ(ep->GetHost(), nullptr);
  EXPECT_STREQ(ep->GetListenAddress(0)->Text(), "unknown");
  Error e;
  std::unique_ptr<NetTransport> t(ep->Accept(&e));
  ASSERT_TRUE(t);
  ASSERT_EQ(write(sv[0], "hi", 2), 2);
  char buf[8];
  EXPECT_EQ(t->Receive(buf, sizeof buf, &e), 2);
  t->Send("yo", 2, &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  ASSERT_EQ(read(sv[0], buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "yo");
  t.reset();  // closes descriptor 0
  // Must follow the reset, which would otherwise close the restored descriptor.
  dup2(savedIn, 0);
  close(savedIn);
  close(sv[0]);
}

TEST(NetStdio, ListenSendsStandardOutputToStandardError) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    auto ep = Rsh("rsh");
    Error e;
    // The test itself points only descriptor 2 at the pipe, so what is written to 1 below arrives
    // there only if this call redirected it.
    ep->Listen(&e);
    struct sigaction pipeAct, intAct;
    sigaction(SIGPIPE, nullptr, &pipeAct);
    sigaction(SIGINT, nullptr, &intAct);
    const char* says = pipeAct.sa_handler == SIG_IGN && intAct.sa_handler == SIG_IGN ? "ignored" : "caught";
    ssize_t ignored = write(1, says, strlen(says));
    (void)ignored;
    // Leaves without running the exit handlers and buffered output inherited from the parent.
    _exit(0);
  }
  close(p[1]);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(got, "ignored");
}

}  // namespace
