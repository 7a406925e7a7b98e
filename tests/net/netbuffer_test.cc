#include "net/netbuffer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/nettcptransport.h"
#include "support/error.h"
#include "support/debug.h"
#include "support/msgsupp.h"
#include "support/tunable.h"

namespace {

// Two buffered streams joined by a socket pair; each owns its transport.
struct Pair {
  Pair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    a = new NetBuffer(new NetTcpTransport(fds[0]));
    b = new NetBuffer(new NetTcpTransport(fds[1]));
  }
  ~Pair() {
    delete a;
    delete b;
  }
  NetBuffer* a;
  NetBuffer* b;
};

std::vector<char> Pattern(size_t n, int seed) {
  std::vector<char> v(n);
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    v[i] = static_cast<char>((x >> 16) % 7 + 'a');  // compressible
  }
  return v;
}

// Records what goes through, to show the wire bytes.
struct Tap : NetTransport {
  explicit Tap(NetTransport* t) : inner(t) {}
  ~Tap() override { delete inner; }
  int IsAlive() override { return inner->IsAlive(); }
  StrPtr* GetAddress(int f) override { return inner->GetAddress(f); }
  StrPtr* GetPeerAddress(int f) override { return inner->GetPeerAddress(f); }
  void Send(const char* p, int n, Error* e) override {
    wire.append(p, n);
    inner->Send(p, n, e);
  }
  int Receive(char* p, int n, Error* e) override { return inner->Receive(p, n, e); }
  void Close() override { inner->Close(); }
  void SetBreak(KeepAlive* k) override { inner->SetBreak(k); }
  int GetSendBuffering() override { return inner->GetSendBuffering(); }
  int GetRecvBuffering() override { return inner->GetRecvBuffering(); }
  NetTransport* inner;
  std::string wire;
};

TEST(NetBuffer, ZeroLengthAndRoundTrip) {
  Pair p;
  Error re, se;
  p.a->Send("", 0, &re, &se);
  char c;
  EXPECT_EQ(p.b->Receive(&c, 0, &re, &se), 0);

  // Small writes gather; large ones go direct; both arrive in order.
  std::vector<char> big = Pattern(10000, 1);
  p.a->Send("abc", 3, &re, &se);
  p.a->Send(big.data(), static_cast<int>(big.size()), &re, &se);
  p.a->Send("xyz", 3, &re, &se);
  p.a->Flush(&re, &se);
  ASSERT_FALSE(se.Test());
  std::vector<char> got(10006);
  ASSERT_EQ(p.b->Receive(got.data(), 10006, &re, &se), 10006);
  EXPECT_EQ(std::string(got.data(), 3), "abc");
  EXPECT_EQ(0, std::memcmp(got.data() + 3, big.data(), big.size()));
  EXPECT_EQ(std::string(got.data() + 10003, 3), "xyz");
}

TEST(NetBuffer, BothPeersSendMegabytesAtOnce) {
  const int kSize = 1 << 20;
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    close(fds[0]);
    NetBuffer nb(new NetTcpTransport(fds[1]));
    Error re, se;
    std::vector<char> out = Pattern(kSize, 2), in(kSize);
    // Odd-sized pieces so some are queued and some go direct.
    for (int off = 0; off < kSize; off += 3001)
      nb.Send(out.data() + off, std::min(3001, kSize - off), &re, &se);
    nb.Flush(&re, &se);
    int n = nb.Receive(in.data(), kSize, &re, &se);
    _exit(n == kSize && in == Pattern(kSize, 3) && !se.Test() ? 0 : 1);
  }
  close(fds[1]);
  NetBuffer nb(new NetTcpTransport(fds[0]));
  Error re, se;
  std::vector<char> out = Pattern(kSize, 3), in(kSize);
  nb.Send(out.data(), kSize, &re, &se);
  nb.Flush(&re, &se);
  EXPECT_EQ(nb.Receive(in.data(), kSize, &re, &se), kSize);
  EXPECT_TRUE(in == Pattern(kSize, 2));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(NetBuffer, CompressionSwitchKeepsReadAheadBytes) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Tap* tap = new Tap(new NetTcpTransport(fds[0]));
  // The writer is destroyed first, so the reader need not linger.
  NetBuffer b(new NetTcpTransport(fds[1])), a(tap);
  Error re, se;
  std::vector<char> msg = Pattern(50000, 4);
  // "plain" then compressed bytes in one burst: b reads ahead past the
  // switch point, and must still decode what it already holds.
  a.Send("plain", 5, &re, &se);
  a.SendCompression(&se);
  a.Send(msg.data(), static_cast<int>(msg.size()), &re, &se);
  a.Flush(&re, &se);
  ASSERT_FALSE(se.Test());

  char head[5];
  ASSERT_EQ(b.Receive(head, 5, &re, &se), 5);
  EXPECT_EQ(std::string(head, 5), "plain");
  b.RecvCompression(&re);
  std::vector<char> got(msg.size());
  ASSERT_EQ(b.Receive(got.data(), static_cast<int>(got.size()), &re, &se),
            static_cast<int>(got.size()));
  EXPECT_TRUE(got == msg);
  EXPECT_LT(tap->wire.size(), msg.size() / 2);

  // The wire form is plain raw deflate that zlib inflates by itself.
  z_stream z;
  std::memset(&z, 0, sizeof z);
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  std::vector<char> plain(msg.size() + 16);
  z.next_in = reinterpret_cast<Bytef*>(&tap->wire[5]);
  z.avail_in = static_cast<uInt>(tap->wire.size() - 5);
  z.next_out = reinterpret_cast<Bytef*>(plain.data());
  z.avail_out = static_cast<uInt>(plain.size());
  int r = inflate(&z, Z_SYNC_FLUSH);
  EXPECT_TRUE(r == Z_OK || r == Z_BUF_ERROR);
  EXPECT_EQ(z.total_out, msg.size());
  EXPECT_EQ(0, std::memcmp(plain.data(), msg.data(), msg.size()));
  inflateEnd(&z);
}

TEST(NetBuffer, StreamEndBeforeReadFilledIsInflateFailure) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  NetBuffer b(new NetTcpTransport(fds[1]));
  NetTcpTransport writer(fds[0]);
  // A finished raw-deflate stream of 3 bytes, then a read of 10.
  z_stream z;
  std::memset(&z, 0, sizeof z);
  ASSERT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                         Z_DEFAULT_STRATEGY), Z_OK);
  char in[] = "abc", out[64];
  z.next_in = reinterpret_cast<Bytef*>(in);
  z.avail_in = 3;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = sizeof out;
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  int n = static_cast<int>(sizeof out - z.avail_out);
  deflateEnd(&z);
  Error e;
  writer.Send(out, n, &e);
  writer.Send("more", 4, &e);

  Error re, se;
  b.RecvCompression(&re);
  char buf[10];
  EXPECT_EQ(b.Receive(buf, sizeof buf, &re, &se), 0);
  EXPECT_TRUE(re.CheckId(MsgSupp::Inflate));
}

// A peer that writes without end and never reads: every exchange that
// offers input space gets it filled; one that offers only output waits for
// a reader that never comes, which here ends at once with an error.
struct Flood : NetTransport {
  int IsAlive() override { return 1; }
  StrPtr* GetAddress(int) override { return &none; }
  StrPtr* GetPeerAddress(int) override { return &none; }
  void Send(const char*, int, Error*) override {}
  int Receive(char*, int, Error*) override { return 0; }
  void Close() override {}
  void SetBreak(KeepAlive*) override {}
  int GetSendBuffering() override { return 0; }
  int GetRecvBuffering() override { return 0; }
  int SendOrReceive(NetIoPtrs& io, Error* se, Error*) override {
    if (io.recvPtr != io.recvEnd && delivered < kGiveUp) {
      long long n = io.recvEnd - io.recvPtr;
      std::memset(io.recvPtr, 'x', static_cast<size_t>(n));
      io.recvPtr += n;
      delivered += n;
      return 1;
    }
    se->Set(MsgSupp::Deflate);  // any failure: the wait for a reader ended
    return 0;
  }
  static constexpr long long kGiveUp = 256LL << 20;
  long long delivered = 0;
  StrBuf none;
};

TEST(NetBuffer, ANonReadingPeerCannotGrowTheReceiveBufferWithoutBound) {
  Flood* flood = new Flood;
  NetBuffer nb(flood);
  Error re, se;
  std::vector<char> out = Pattern(100000, 5);
  nb.Send(out.data(), static_cast<int>(out.size()), &re, &se);
  EXPECT_TRUE(se.Test());
  // What the buffer took in is its bound, not what the peer had to give.
  EXPECT_GT(flood->delivered, 0);
  EXPECT_LE(flood->delivered, 8LL << 20);
  // The input already taken is still there to read.
  char c = 0;
  EXPECT_EQ(nb.Receive(&c, 1, &re, &se), 1);
  EXPECT_EQ(c, 'x');
}

TEST(NetBuffer, PeerCloseEndsReceiveAndSizesGrow) {
  Pair p;
  Error re, se;
  p.a->Send("12345", 5, &re, &se);
  p.a->Flush(&re, &se);
  char buf[3];
  ASSERT_EQ(p.b->Receive(buf, 3, &re, &se), 3);  // "45" stays unread
  p.b->SetBufferSizes(100000, 100000);
  p.b->SetBufferSizes(10, 10);  // never shrinks
  ASSERT_EQ(p.b->Receive(buf, 2, &re, &se), 2);
  EXPECT_EQ(std::string(buf, 2), "45");
  p.a->Close();
  EXPECT_EQ(p.b->Receive(buf, 3, &re, &se), 0);
  EXPECT_FALSE(re.Test());
}

// A transfer is tried before any wait: what the attempt meets is reported
// as after a wait. A peer gone with our bytes unread resets the connection
// (a failure, never the end of the input); a send to a closed peer fails
// and what it left can still be read.
TEST(NetBuffer, FailuresMetWithoutAWaitAreReportedAsAfterOne) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool peerLeavesBytes;  // the peer wrote to us before it closed
    bool send, receive;
    int moved;
    bool sendFails, receiveFails;
    const char* got;
  } cases[] = {
      {"a receive after a reset", false, false, true, 0, false, true, ""},
      {"a send to a closed peer", false, true, false, 0, true, false, ""},
      {"a send and receive to a closed peer", true, true, true, 1, true, false, "left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    NetTcpTransport ours(fds[0]);
    // Unread bytes at the peer's close reset the connection.
    if (!c.send) {
      ASSERT_EQ(write(fds[0], "unread", 6), 6);
    }
    if (c.peerLeavesBytes) {
      ASSERT_EQ(write(fds[1], "left", 4), 4);
    }
    close(fds[1]);
    char out[] = "bytes";
    char in[16];
    NetIoPtrs io;
    io.sendPtr = out;
    io.sendEnd = c.send ? out + 5 : out;
    io.recvPtr = in;
    io.recvEnd = c.receive ? in + sizeof in : in;
    Error se, re;
    EXPECT_EQ(ours.SendOrReceive(io, &se, &re), c.moved);
    EXPECT_EQ(se.Test() != 0, c.sendFails);
    EXPECT_EQ(re.Test() != 0, c.receiveFails);
    EXPECT_EQ(std::string(in, io.recvPtr - in), c.got);
    StrBuf said;
    (c.receiveFails ? re : se).Fmt(said);
    if (c.sendFails || c.receiveFails) {
      EXPECT_NE(std::string(said.Text()).find(c.receiveFails ? "read: socket" : "write: socket"),
                std::string::npos)
          << said.Text();
    }
  }
}

}  // namespace

namespace {

void Collect(void* ctx, const StrPtr& line) {
  static_cast<std::string*>(ctx)->append(line.Text(), line.Length());
}

// What the net trace shows of a message sent through a pair of
// connected buffers; the bytes received are the bytes sent.
std::string TracedThrough(const std::string& message) {
  std::string lines;
  QXDebugConfig cfg;
  cfg.SetHook(Collect, &lines);
  QXDebugConfig* before = QXDebugConfig::Current();
  cfg.Install();
  qxtunable.Set("net=5");
  {
    Pair p;
    Error re, se;
    const int n = static_cast<int>(message.size());
    p.a->Send(message.data(), n, &re, &se);
    p.a->Flush(&re, &se);
    std::vector<char> buf(message.size());
    EXPECT_EQ(p.b->Receive(buf.data(), n, &re, &se), n);
    EXPECT_EQ(std::string(buf.data(), buf.size()), message);  // data untouched
  }
  qxtunable.Unset("net");
  if (before) before->Install();
  return lines;
}

TEST(NetBuffer, TracesMaskSecretValues) {
  // "password" = "s3cret", "user" = "bob" and "authToken" = "t0k", in
  // the wire's variable form.
  const char msg[] = "password\0\6\0\0\0s3cret\0user\0\3\0\0\0bob\0authToken\0\3\0\0\0t0k";
  const std::string lines = TracedThrough(std::string(msg, sizeof msg - 1));
  EXPECT_NE(lines.find("NetBuffer snd"), std::string::npos) << lines;
  EXPECT_NE(lines.find("NetBuffer rcv"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("s3cret"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("t0k"), std::string::npos) << lines;
  EXPECT_NE(lines.find("bob"), std::string::npos) << lines;
}

// One variable as the wire lays it out; an argument has no name.
std::string WireVar(const std::string& name, const std::string& value) {
  std::string out = name + '\0';
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value.size() >> (8 * i)) & 0xff));
  return out + value + '\0';
}

// The secrets the logs mask, told by the rest of the message, and no byte
// of another variable taken for one.
TEST(NetBuffer, TracesMaskSecretsAsTheLogsDo) {
  struct Case {
    std::string message;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {WireVar("", "set") + WireVar("", "security.scramblekey=069a1285") + WireVar("client", "ws") +
           WireVar("func", "user-configure"),
       {"security.scramblekey=********<00>client<00><02><00><00><00>ws<00>"},
       {"069a1285"}},
      {WireVar("", "-P") + WireVar("", "Secr3tPw") + WireVar("", "carol") +
           WireVar("func", "user-passwd"),
       {"func<00><0b><00><00><00>user-passwd"},
       {"Secr3tPw"}},
      {WireVar("variableName", "security.scramblekey") + WireVar("variableValue", "069a1285") +
           WireVar("func", "client-Message"),
       {"variableValue<00><08><00><00><00>********<00>"},
       {"069a1285"}},
  };
  for (const Case& c : cases) {
    const std::string lines = TracedThrough(c.message);
    for (const std::string& s : c.shown) EXPECT_NE(lines.find(s), std::string::npos) << lines;
    for (const std::string& h : c.hidden) EXPECT_EQ(lines.find(h), std::string::npos) << lines;
  }
}

}  // namespace
