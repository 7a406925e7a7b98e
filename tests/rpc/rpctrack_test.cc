/*
 * Runs real RPC connections over loopback to check the traffic statistics and the check of a
 * server's key against a trust file. The fixture's server service listens in the test process, and
 * Serve then forks a child that accepts one connection on it while the parent acts as client.
 * Depending on the test, the child dispatches messages until released or holds the connection open
 * until a byte arrives on a pipe. Wait collects its exit code, so a failure on the server side
 * fails the test too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "net/netsslcredentials.h"
#include "net/netsslendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/ticket.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Text(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Each run of digits and dots becomes "N".
std::string Shape(const std::string& text) {
  // Makes reports comparable although counts and times vary: 21+0/0mb+20mb becomes N+N/Nmb+Nmb.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool num = isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.';
    if (!num)
      out += text[i];
    else if (out.empty() || out.back() != 'N')
      out += 'N';
  }
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Ignore(Rpc*, Error*) {}
const RpcDispatch kServer[] = {{"blob", Ignore}, {nullptr, nullptr}};

// A server in a child process: accepts one connection on the service,
// handshakes and dispatches until released, or until told to stop.
pid_t Serve(RpcService& service, int stopFd) {
  // The service must be listening before this call: the child inherits the open socket, and the
  // parent can connect without waiting for the child to start. Flushing first keeps buffered
  // output from being copied into the child.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Ends a child that hangs; Wait then returns 100 plus the signal number instead of an exit
    // code.
    alarm(30);
    Rpc srv(&service);
    Error e;
    srv.Connect(&e);
    srv.DoHandshake(&e);
    if (e.Test()) _exit(1);
    if (stopFd >= 0) {
      char c;
      // The child inherited the pipe's write end as well, so closing the parent's end would not
      // wake this read; the test has to write a byte.
      if (read(stopFd, &c, 1) < 0) _exit(2);
    } else {
      srv.Dispatch(Rpc::DfComplete, service.GetDispatcher());
    }
    _exit(0);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class RpcTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxtunable.Set("net.maxwait=10");
    server.Dispatcher(kServer);
  }
  void TearDown() override { qxtunable.Unset("net.maxwait"); }

  std::string Listen(const char* port) {
    Error e;
    server.SetEndpoint(port, &e);
    server.Listen(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    StrPtr* a = server.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
    std::string prefix = std::string(port).compare(0, 4, "ssl:") == 0 ? "ssl:" : "";
    return prefix + "127.0.0.1" + std::strrchr(a->Text(), ':');
  }

  RpcService server, client;
};

TEST_F(RpcTrackTest, StatisticsAgainstTrackingLevels) {
  std::string port = Listen("127.0.0.1:0");
  pid_t child = Serve(server, -1);
  Rpc cli(&client);
  Error e;
  client.SetEndpoint(port.c_str(), &e);
  cli.Connect(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(cli.Trackable(0), 0);

  std::string mb(1 << 20, 'b');
  for (int i = 0; i < 20; ++i) {
    cli.SetVar("data", StrRef(mb.c_str()));
    cli.Invoke("blob");
  }
  cli.Release();
  cli.FlushTransport();
  ASSERT_FALSE(cli.Dropped());

  // 20 megabytes: over the level-2 threshold of 10, under level 3's 100.
  EXPECT_EQ(cli.Trackable(1), 1);
  EXPECT_EQ(cli.Trackable(2), 1);
  EXPECT_EQ(cli.Trackable(3), 0);
  EXPECT_EQ(cli.Trackable(-1), 0);

  RpcTrack track;
  cli.GetTrack(2, &track);
  EXPECT_EQ(track.trackable, 1);
  // The 20 blobs and the release make 21. The byte count is a lower bound too, since names,
  // lengths and headers come on top of the values.
  EXPECT_GE(track.sendCount, 21);
  EXPECT_GE(track.sendBytes, 20LL << 20);
  cli.GetTrack(3, &track);
  EXPECT_EQ(track.trackable, 0);

  StrBuf report;
  cli.TrackReport(3, report);
  EXPECT_EQ(report.Length(), 0);
  cli.TrackReport(2, report);
  EXPECT_EQ(Shape(report.Text()),
            "--- rpc msgs/size in+out N+N/Nmb+Nmb himarks N/N snd/rcv Ns/Ns\n")
      << report.Text();
  EXPECT_NE(std::string(report.Text()).find("/0mb+20mb "), std::string::npos) << report.Text();

  // Starts the statistics afresh, so the level 1 threshold passed above is no longer reached.
  cli.TrackStart();
  EXPECT_EQ(cli.Trackable(1), 0);
  cli.Disconnect();
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(RpcTrackTest, ErrorsAreTrackedFromLevelZero) {
  std::string port = Listen("127.0.0.1:0");
  // Leaves an address that was valid a moment ago but has no listener, so that Connect fails.
  server.GetEndPoint()->Unlisten();
  Rpc cli(&client);
  Error e;
  client.SetEndpoint(port.c_str(), &e);
  cli.Connect(&e);
  ASSERT_TRUE(e.Test());
  EXPECT_EQ(cli.Trackable(0), 1);
  EXPECT_EQ(cli.Trackable(5), 1);
  EXPECT_EQ(cli.Trackable(-1), 0);
  StrBuf report;
  cli.TrackReport(0, report);
  EXPECT_NE(std::string(report.Text()).find("--- rpc send receive errors, duplexing F/R 0/0\n"),
            std::string::npos)
      << report.Text();
}

TEST_F(RpcTrackTest, ClearTextPeerNeedsNoTrust) {
  ScratchDir d;
  std::string port = Listen("127.0.0.1:0");
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  pid_t child = Serve(server, stop[0]);
  Rpc cli(&client);
  Error e;
  client.SetEndpoint(port.c_str(), &e);
  cli.Connect(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::string trust = d / "trust";
  cli.CheckKnownHost(&e, StrRef(trust.c_str()));
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_NE(access(trust.c_str(), F_OK), 0);
  // Lets the child exit; without this byte Wait would block until the child's alarm.
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  cli.Disconnect();
  EXPECT_EQ(Wait(child), 0);
  close(stop[0]);
  close(stop[1]);
}

TEST_F(RpcTrackTest, SslPeerKeyAgainstTheTrustFile) {
  NetSslEndPoint::Install();
  ScratchDir ssl, d;
  EnvGuard guard({"QXSSLDIR"});
  // Set before the credentials are made and before the fork, so that this process and the server
  // child use the same key from the scratch directory.
  setenv("QXSSLDIR", ssl.path().c_str(), 1);
  NetSslCredentials creds;
  Error e;
  creds.GenerateCredentials(&e);
  creds.ReadCredentials(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  const std::string fp = creds.GetFingerprint()->Text();

  std::string port = Listen("ssl:127.0.0.1:0");
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  pid_t child = Serve(server, stop[0]);
  Rpc cli(&client);
  client.SetEndpoint(port.c_str(), &e);
  cli.Connect(&e);
  cli.DoHandshake(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrBuf peerFp;
  cli.GetPeerFingerprint(peerFp);
  ASSERT_EQ(fp, peerFp.Text());
  StrBuf address(*cli.GetPeerAddress(NetTransport::AF_PORT));

  std::string trust = d / "trust";
  StrBuf path(trust.c_str());
  StrRef trustRef(trust.c_str());
  // Entries for one address are told apart by user: **++** holds the trusted fingerprint, ++++++ a
  // replacement waiting to be promoted. AA:BB is a fingerprint that differs from the server's.
  StrBuf trusted("**++**"), replacement("++++++"), other("AA:BB");
  auto put = [&](StrBuf& user, StrBuf& value) {
    Error te;
    Ticket(&path).UpdateTicket(address, user, value, 0, &te);
    // A failed ASSERT returns from this lambda only; the test itself goes on.
    ASSERT_FALSE(te.Test()) << Text(te);
  };

  // Unknown: nothing is recorded.
  cli.CheckKnownHost(&e, trustRef);
  EXPECT_TRUE(e.CheckId(MsgRpc::HostKeyUnknown)) << Text(e);
  EXPECT_EQ(Text(e), "The authenticity of '" + std::string(address.Text()) +
                         "' can't be established,\nthis may be your first attempt to connect "
                         "to this QXPORT.\nThe fingerprint for the key sent to your client is\n" +
                         fp);
  EXPECT_NE(access(trust.c_str(), F_OK), 0);

  // Trusted under another key: a mismatch, and the file stays as it was.
  e.Clear();
  put(trusted, other);
  std::string before = ReadText(trust);
  cli.CheckKnownHost(&e, trustRef);
  EXPECT_TRUE(e.CheckId(MsgRpc::HostKeyMismatch)) << Text(e);
  EXPECT_NE(Text(e).find(fp), std::string::npos);
  EXPECT_EQ(ReadText(trust), before);

  // An accepted replacement is promoted.
  e.Clear();
  // The trusted entry is still AA:BB. As the waiting replacement equals the key the peer presents,
  // CheckKnownHost makes it the trusted one and removes the replacement entry.
  put(replacement, peerFp);
  cli.CheckKnownHost(&e, trustRef);
  EXPECT_FALSE(e.Test()) << Text(e);
  std::string after = ReadText(trust);
  EXPECT_NE(after.find(std::string(address.Text()) + "=**++**:" + fp), std::string::npos)
      << after;
  EXPECT_EQ(after.find("++++++"), std::string::npos) << after;

  // And now it simply matches. Its trace goes to the debug channel, never
  // to the program's own output.
  std::string traced;
  QXDebugConfig cfg;
  cfg.SetHook([](void* to, const StrPtr& line) {
    static_cast<std::string*>(to)->append(line.Text(), line.Length());
  }, &traced);
  QXDebugConfig* installed = QXDebugConfig::Current();
  cfg.Install();
  qxtunable.Set("rpc=1");
  std::fflush(stdout);
  int savedOut = dup(1);
  FILE* out = std::tmpfile();
  dup2(fileno(out), 1);
  cli.CheckKnownHost(&e, trustRef);
  // Flushed while descriptor 1 still points at the temporary file; text left in the buffer would
  // come out on the real output and escape the check.
  std::fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);
  qxtunable.Unset("rpc");
  if (installed) installed->Install();
  EXPECT_FALSE(e.Test()) << Text(e);
  // After dup2, descriptor 1 shares its file offset with out, so anything written to standard
  // output would have moved this position from 0.
  EXPECT_EQ(std::ftell(out), 0L);
  std::fclose(out);
  EXPECT_NE(traced.find("Checking host " + std::string(address.Text()) + " pubkey " + fp),
            std::string::npos)
      << traced;

  ASSERT_EQ(write(stop[1], "x", 1), 1);
  cli.Disconnect();
  EXPECT_EQ(Wait(child), 0);
  close(stop[0]);
  close(stop[1]);
  // Clears the SSL factory so that it does not carry over into later tests.
  NetEndPoint::SetFactory(NetEndPoint::KIND_SSL, nullptr);
}

}  // namespace
