/*
 * Exercises the TCP transport with real loopback sockets, comparing exact bytes. A frame is five
 * decimal digits and a space followed by that many bytes; a failure is a star, four digits and a
 * space with no body. A connection's first frame goes to the server's listeners, and later frames
 * go to listeners subscribed to that connection's channel. Recorder plays the first part and hands
 * each new channel a ChannelRecorder for the second. The fixture starts and stops the server
 * around each test, and some tests restart it with another thread count.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/error/qxassert.h"
#include "desktop/services/tcp-transport/tcp_helper.h"
#include "desktop/services/tcp-transport/tcp_server.h"
#include "tests/desktop/services/testutil_services.h"

namespace {

using servicestest::Client;
using Answer = std::function<qx::ECode(const std::string& request, std::string& reply)>;

// Answers later frames of one connection; records them.
struct ChannelRecorder : ITransportChannelListener {
  qx::ECode received(const std::string& request, std::string& reply) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(request);
    }
    // A custom answer replaces the default reply entirely; it runs outside the lock, after the
    // request has been noted.
    if (answer) return answer(request, reply);
    reply = "again:" + request;
    return qx::ok;
  }
  std::mutex lock;
  std::vector<std::string> requests;
  Answer answer;
};

// Answers first frames with "re:" and the request, and listens to the
// connection's later frames; records both.
struct Recorder : ITransportListener {
  qx::ECode received(const ITransportChannelPtr& channel, const std::string& request,
                     std::string& reply) override {
    auto later = std::make_shared<ChannelRecorder>();
    // Copied when the first frame arrives, so a test has to set channelAnswer before that; a later
    // change does not reach channels that already exist.
    later->answer = channelAnswer;
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(request);
      channels.push_back(channel);
      if (subscribeChannels) listeners.push_back(later);
    }
    // Subscribing inside the first call ensures that the listener is in place before the client
    // can see the reply and send its next frame.
    if (subscribeChannels && channel->subscribeListener(later) != qx::ok) return qx::unexpected;
    if (answer) return answer(request, reply);
    reply = "re:" + request;
    return qx::ok;
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> guard(lock);
    return requests;
  }
  std::mutex lock;
  std::vector<std::string> requests;
  // Weak on purpose: a recorder that owned its channels would keep closed connections alive, and
  // the test that expects them to be freed would fail.
  std::vector<std::weak_ptr<ITransportChannel>> channels;
  // Entries follow the order in which connections sent their first frames, so index 0 belongs to
  // the first of them.
  std::vector<std::shared_ptr<ChannelRecorder>> listeners;
  bool subscribeChannels = true;
  Answer answer;
  Answer channelAnswer;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { start(1); }
  void TearDown() override {
    stopServer();
    qx::clearError();
  }
  // Can be called again after stopServer. Each start refreshes server and port and subscribes the
  // same recorder, so requests seen before a restart stay recorded.
  void start(size_t threads) {
    ASSERT_TRUE(served.start(threads));
    server = served.server;
    port = served.port;
    server->subscribe(recorder);
  }
  void stopServer() { served.stop(); }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  servicestest::TestServer served;
  tcp::ServerPtr server;
  int port = 0;
};

TEST(TransportHeaderTest, OnlyFiveDigitsAndASpaceWithALengthMakeAHeader) {
  struct Row {
    const char* header;
    qx::ECode code;
    int length;
  };
  // A request must announce 1 to 99999 bytes, so a length of zero is refused although it has the
  // right form. Signs, leading spaces, four digits and a missing final space are refused too, and
  // length then reads 0.
  const Row rows[] = {
      {"00005 ", qx::ok, 5},         {"99999 ", qx::ok, 99999},
      {"00001 ", qx::ok, 1},         {"00000 ", qx::invalidProtocol, 0},
      {"0000a ", qx::invalidProtocol, 0}, {"0005  ", qx::invalidProtocol, 0},
      {"00005x", qx::invalidProtocol, 0}, {"-0005 ", qx::invalidProtocol, 0},
      {" 0005 ", qx::invalidProtocol, 0},
  };
  for (const Row& row : rows) {
    int length = 0;
    EXPECT_EQ(tcp::Helper::ParseHeader(row.header, length), row.code) << row.header;
    EXPECT_EQ(length, row.length) << row.header;
    EXPECT_FALSE(qx::handleError(qx::ok)) << "no record for " << row.header;
  }
}

TEST(TransportHelperTest, TheOwnerOfALoopbackSocketIsFoundBothWays) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t serverPort = ntohs(a.sin_port);
  // Nothing calls accept here. The kernel completes the connection from the listen backlog, and
  // that is enough for the client's socket to have an owner to look up.
  Client client(serverPort);
  ASSERT_TRUE(client.connected);
  sockaddr_in c = {};
  // getsockname overwrites len with the size it used, so it is set again before the second call.
  len = sizeof c;
  getsockname(client.fd, reinterpret_cast<sockaddr*>(&c), &len);
  uint16_t clientPort = ntohs(c.sin_port);
  const uint32_t lo = INADDR_LOOPBACK;

  using Lookup = bool (*)(uint32_t, uint16_t, uint32_t, uint16_t, uid_t&);
  // Both lookups must agree. They take the address and port of the socket in question first and
  // those of its peer second, all in host byte order.
  for (Lookup lookup : {&tcp::Helper::SocketUid, &tcp::Helper::SocketUidFromTable}) {
    uid_t uid = 12345;
    EXPECT_TRUE(lookup(lo, clientPort, lo, serverPort, uid));
    EXPECT_EQ(uid, geteuid());
    // Nothing is connected from the server's port to another one.
    EXPECT_FALSE(lookup(lo, serverPort, lo, static_cast<uint16_t>(clientPort + 1), uid));
    EXPECT_FALSE(lookup(lo + 1, clientPort, lo, serverPort, uid));
  }
  close(listener);
}

TEST_F(TransportTest, AFirstFrameReachesTheServersListenersOnce) {
  Client client(port);
  ASSERT_TRUE(client.connected);
  client.send("00005 hello");
  // "re:" and "hello" make 8 bytes, hence the header 00008.
  EXPECT_EQ(client.readFrame(), "00008 re:hello");
  EXPECT_EQ(recorder->seen(), std::vector<std::string>{"hello"});
}

TEST_F(TransportTest, LaterFramesGoToTheConnectionsListenersAndABadHeaderLeavesItOpen) {
  Client client(port);
  client.sendFrame("one");
  EXPECT_EQ(client.readFrame(), "00006 re:one");
  // Exactly six bytes, as is "0005 x" below. Each bad header is consumed whole, leaving nothing
  // that could be mistaken for the start of the next frame.
  client.send("00000 ");
  EXPECT_EQ(client.readFrame(), "*0110 ");
  client.sendFrame("two");
  EXPECT_EQ(client.readFrame(), "00009 again:two");
  client.send("0005 x");
  EXPECT_EQ(client.readFrame(), "*0110 ");
  client.sendFrame("three");
  EXPECT_EQ(client.readFrame(), "00011 again:three");
  EXPECT_EQ(recorder->seen(), std::vector<std::string>{"one"});
  ASSERT_EQ(recorder->listeners.size(), 1u);
  EXPECT_EQ(recorder->listeners[0]->requests, (std::vector<std::string>{"two", "three"}));
}

TEST_F(TransportTest, TwoConnectionsEachHaveTheirOwnListeners) {
  Client a(port), b(port);
  a.sendFrame("a1");
  // Reading a's reply before b sends fixes the order of recorder->listeners, which the checks at
  // the end index by position.
  EXPECT_EQ(a.readFrame(), "00005 re:a1");
  b.sendFrame("b1");
  EXPECT_EQ(b.readFrame(), "00005 re:b1");
  b.sendFrame("b2");
  EXPECT_EQ(b.readFrame(), "00008 again:b2");
  a.sendFrame("a2");
  EXPECT_EQ(a.readFrame(), "00008 again:a2");
  ASSERT_EQ(recorder->listeners.size(), 2u);
  EXPECT_EQ(recorder->listeners[0]->requests, std::vector<std::string>{"a2"});
  EXPECT_EQ(recorder->listeners[1]->requests, std::vector<std::string>{"b2"});
}

TEST_F(TransportTest, AHeaderInTwoPiecesAndABodyLongerThanOneReadArriveWhole) {
  Client client(port);
  client.send("000");
  // Gives the server the chance to read the first piece on its own; the
  // reply is the same either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.send("05 hello");
  EXPECT_EQ(client.readFrame(), "00008 re:hello");

  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
  Client other(port);
  other.sendFrame(big);
  // The reply is 6 header bytes, "re:" and the 20000 letters echoed, 20009 in all.
  EXPECT_EQ(other.readFrame().size(), 6u + 3u + big.size());
  std::vector<std::string> seen = recorder->seen();
  ASSERT_EQ(seen.size(), 2u);
  // Comparing the content as well catches pieces joined in the wrong order, which the size alone
  // would not show.
  EXPECT_EQ(seen[1], big);
}

TEST_F(TransportTest, RepliesAreFramedUpToTheLongestTheHeaderCanSay) {
  // The request says how long a reply to give.
  recorder->answer = [](const std::string& request, std::string& reply) {
    reply.assign(std::stoul(request), 'r');
    return qx::ok;
  };
  struct Row {
    size_t size;
    std::string header;
  };
  // 99999 is the largest value that five digits can hold. A reply of 100000 bytes is replaced by
  // the failure 0106, neither cut short nor given a longer header. An empty reply is allowed,
  // unlike an empty request.
  const Row rows[] = {{0, "00000 "}, {99999, "99999 "}, {100000, "*0106 "}, {7, "00007 "}};
  for (const Row& row : rows) {
    Client client(port);
    client.sendFrame(std::to_string(row.size));
    std::string frame = client.readFrame();
    EXPECT_EQ(frame.substr(0, 6), row.header) << row.size;
    if (row.header[0] != '*') {
      EXPECT_EQ(frame.size(), 6 + row.size);
    }
  }
}

TEST_F(TransportTest, AnUnansweredOrFailedFrameGetsItsCodeAndTheNextIsStillRead) {
  recorder->subscribeChannels = false;
  recorder->answer = [](const std::string& request, std::string& reply) {
    // Filled in even when the call fails, to show that the text is dropped and just the code is
    // sent.
    reply = "left over";
    if (request == "ok") return qx::ok;
    QX_SET_ERROR(qx::missing, "no such thing");
    return qx::missing;
  };
  for (const char* first : {"ok", "fail"}) {
    Client client(port);
    client.sendFrame(first);
    EXPECT_EQ(client.readFrame(), first == std::string("ok") ? "00009 left over" : "*0115 ");
    client.sendFrame("second");
    // No channel listener was subscribed, so the second frame has nobody to answer it. Getting
    // 0102 also shows that the connection outlived the failure before it.
    EXPECT_EQ(client.readFrame(), "*0102 ") << first;
  }
  // Nobody listening to first frames at all.
  recorder.reset();
  Client client(port);
  client.sendFrame("first");
  EXPECT_EQ(client.readFrame(), "*0102 ");
}

TEST_F(TransportTest, AReplyIsNeverResentByAListenerThatWritesNothing) {
  recorder->channelAnswer = [](const std::string&, std::string&) { return qx::ok; };
  Client client(port);
  client.sendFrame("x");
  EXPECT_EQ(client.readFrame(), "00004 re:x");
  client.sendFrame("y");
  // The channel must start each exchange with an empty reply. A reused buffer would send "re:x" a
  // second time.
  EXPECT_EQ(client.readFrame(), "00000 ");
}

TEST_F(TransportTest, ABrokenPreconditionEndsOnlyItsExchange) {
  recorder->channelAnswer = [](const std::string& request, std::string& reply) {
    // No error is pending at this point, and asking for the record of a failure that left none is
    // a broken precondition. The client sees it as 0116, and the next frame is answered as usual.
    if (request == "break") qx::handleError(qx::notFound);
    reply = "fine";
    return qx::ok;
  };
  Client client(port);
  client.sendFrame("x");
  EXPECT_EQ(client.readFrame(), "00004 re:x");
  client.sendFrame("break");
  EXPECT_EQ(client.readFrame(), "*0116 ");
  client.sendFrame("y");
  EXPECT_EQ(client.readFrame(), "00004 fine");
}

TEST_F(TransportTest, APeerThatClosesMidFrameGetsNoReplyAndItsConnectionIsFreed) {
  // The first piece has a full header but 3 of its 10 body bytes; the second stops inside the
  // header.
  for (const char* partial : {"00010 abc", "000"}) {
    Client client(port);
    client.sendFrame("x");
    EXPECT_EQ(client.readFrame(), "00004 re:x");
    std::weak_ptr<ITransportChannel> channel = recorder->channels.back();
    // The channel is alive although the recorder holds it weakly, so the open connection keeps
    // itself alive.
    EXPECT_FALSE(channel.expired());
    client.send(partial);
    // Closes just the sending half. The server sees the end of input while the client can still
    // read, so any reply sent by mistake would be noticed.
    client.shutdownWrite();
    EXPECT_TRUE(client.closedSilently()) << partial;
    // The socket closes in the connection's destructor, so it is gone by now.
    EXPECT_TRUE(channel.expired()) << partial;
  }
}

TEST_F(TransportTest, InitOnABusyPortIsASystemError) {
  auto second = std::make_shared<tcp::Server>();
  // The fixture's own server holds this port, so binding it again has to fail.
  EXPECT_EQ(second->init(static_cast<uint16_t>(port), 1), qx::systemError);
  qx::ErrorPtr error = qx::handleError(qx::systemError);
  ASSERT_TRUE(error);
  EXPECT_NE(error->location_stack().find("tcp::Server::init"), std::string::npos);
  EXPECT_NE(error->message_stack().find(std::to_string(port)), std::string::npos);
  // A failed init leaves no port behind, and the message names the one that was asked for.
  EXPECT_EQ(second->port(), 0);
}

TEST_F(TransportTest, ChannelsCannotOriginateRequests) {
  Client client(port);
  client.sendFrame("x");
  client.readFrame();
  // Locking works because client is still open and its connection therefore exists. The local
  // pointer then keeps the channel alive for the rest of the test.
  ITransportChannelPtr channel = recorder->channels.back().lock();
  ASSERT_TRUE(channel);
  std::string reply;
  EXPECT_EQ(channel->send("anything", reply), qx::notImplemented);
  EXPECT_TRUE(qx::handleError(qx::notImplemented));
  // The recorder's listener is subscribed already.
  EXPECT_EQ(channel->subscribeListener(recorder->listeners.back()), qx::alreadyExists);
  qx::ErrorPtr error = qx::handleError(qx::alreadyExists);
  ASSERT_TRUE(error);
  EXPECT_NE(error->location_stack().find("tcp::Connection::subscribeListener"), std::string::npos);
}

TEST_F(TransportTest, WithoutIOThreadsRunReturnsAtOnceAndStopEndsRunFromAnotherThread) {
  stopServer();
  // With no I/O threads there is nothing for run to wait on, so its future becomes ready without a
  // call to stop.
  start(0);
  EXPECT_EQ(served.running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  stopServer();

  start(2);
  {
    Client client(port);
    client.sendFrame("x");
    EXPECT_EQ(client.readFrame(), "00004 re:x");
  }
  // A zero timeout only asks for the state: run must still be going after a client has come and
  // gone.
  EXPECT_EQ(served.running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Joining the thread makes sure that stop has returned before the wait, which then checks that
  // run ends as a result.
  std::thread([this] { server->stop(); }).join();
  EXPECT_EQ(served.running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(TransportTest, OnlyTheProgramsOwnUserIsServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  uid_t other = nobody->pw_uid;
  gid_t otherGroup = nobody->pw_gid;
  int serverPort = port;
  // The child has a copy of the calling thread alone, so the server keeps running in the parent
  // and the child acts purely as a client.
  pid_t child = fork();
  if (child == 0) {
    // Exit status: 0 closed without a reply, 1 answered, 2 no drop.
    if (setgid(otherGroup) != 0 || setuid(other) != 0) _exit(2);
    Client client(serverPort);
    // A refused user can still connect, since the kernel accepts before the server looks at the
    // owner. The refusal shows as a close without a reply, not as a failed connect.
    if (!client.connected) _exit(2);
    client.sendFrame("x");
    // _exit skips exit handlers and buffered output inherited from the parent, so the child does
    // not act as a second test run.
    _exit(client.closedSilently() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The foreign request must not reach a listener at all; withholding the reply would not be
  // enough.
  EXPECT_TRUE(recorder->seen().empty());

  // The same server still answers its own user, which rules out that it had simply stopped
  // serving.
  Client own(port);
  own.sendFrame("x");
  EXPECT_EQ(own.readFrame(), "00004 re:x");
}

}  // namespace
