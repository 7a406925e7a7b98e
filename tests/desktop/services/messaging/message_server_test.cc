/*
 * Runs a MessageServer behind a real TCP server and checks what a client reads back for each kind
 * of request. The fixture subscribes the message server to the transport, and each test subscribes
 * handshake listeners to the message server. A connection's first request goes to those listeners;
 * later ones go to the channel's own listeners, provided that somebody kept the channel. Replies
 * come in two shapes: a framed Response, which may carry an error record, or a bare failure frame
 * of a star, four digits and a space. Tests look at a recorder after reading the reply, when the
 * listener's call is over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/services/messaging/message_channel.h"
#include "desktop/services/messaging/message_server.h"
#include "services/messaging/packet.pb.h"
#include "services/protocol/interfaces/difference.pb.h"
#include "services/protocol/interfaces/help.pb.h"
#include "tests/desktop/services/testutil_services.h"

namespace {

using qxv::services::IChannelListener;
using qxv::services::IHandshakeListener;
using qxv::services::IMessageChannelPtr;
using qxv::services::MessageServer;
using servicestest::Client;
namespace interfaces = services::protocol::interfaces;

using Handler =
    std::function<qx::ECode(const PBMessagePtr&, const IMessageChannelPtr&, PBMessagePtr&)>;

// Records what it is offered, answers through handler (ok without an answer
// when there is none), and may keep the channel.
struct HandshakeRecorder : IHandshakeListener {
  // The lock covers just the bookkeeping and is released before handler runs, so a slow handler
  // does not hold up another thread's recording. Set keepChannels and handler before the client
  // sends, since they are read without the lock.
  qx::ECode received(const PBMessagePtr& request, const IMessageChannelPtr& channel,
                     PBMessagePtr& answer) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(request);
      if (keepChannels) kept.push_back(channel);
    }
    return handler ? handler(request, channel, answer) : qx::ok;
  }
  std::mutex lock;
  std::vector<PBMessagePtr> requests;
  std::vector<IMessageChannelPtr> kept;
  // Decides whether the connection can serve a second request: without a kept pointer the channel
  // ends after its first answer.
  bool keepChannels = false;
  Handler handler;
};

struct ChannelRecorder : IChannelListener {
  // Always answers with a complete HelpResponse, whose text "later" differs from what handshake
  // handlers send.
  qx::ECode received(const google::protobuf::Message& request, PBMessagePtr& answer) override {
    names.push_back(request.GetDescriptor()->full_name());
    auto response = std::make_shared<interfaces::HelpResponse>();
    response->set_helpmessage("later");
    answer = response;
    return qx::ok;
  }
  std::vector<std::string> names;
};

// Wraps a message under its own type name. The payload is serialized partially so that tests can
// send one that lacks required fields; the outer Request has both of its fields set and is
// serialized normally.
std::string requestBody(const google::protobuf::Message& message) {
  services::messaging::Request request;
  request.set_name(message.GetDescriptor()->full_name());
  request.set_value(message.SerializePartialAsString());
  return request.SerializeAsString();
}

// Takes name and value as they are, for unknown types and payloads that do not parse.
std::string rawRequest(const std::string& name, const std::string& value) {
  services::messaging::Request request;
  request.set_name(name);
  request.set_value(value);
  return request.SerializeAsString();
}

// The Response of a reply frame; fails the test for a failure frame.
services::messaging::Response responseOf(const std::string& frame) {
  services::messaging::Response response;
  EXPECT_NE(frame.substr(0, 1), "*") << frame;
  EXPECT_GE(frame.size(), 6u);
  // The expectations above do not stop the function, and substr(6) throws on a shorter string. A
  // frame of exactly six bytes is allowed and parses as an empty body. After a failure the caller
  // gets whatever was parsed, possibly a default Response.
  if (frame.size() >= 6) {
    EXPECT_TRUE(response.ParseFromString(frame.substr(6))) << frame;
  }
  return response;
}

class MessageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(served.start(1));
    served.server->subscribe(messages);
  }
  void TearDown() override {
    served.stop();
    qx::clearError();
  }

  // One full round trip. Waiting for the reply also means that the server has dealt with the
  // request before the test goes on.
  std::string exchange(Client& client, const std::string& body) {
    client.sendFrame(body);
    return client.readFrame();
  }

  std::shared_ptr<MessageServer> messages = std::make_shared<MessageServer>();
  servicestest::TestServer served;
};

TEST_F(MessageServerTest, ABodyThatIsNoRequestIsAFailureFrameFirstAndAResponseLater) {
  auto listener = std::make_shared<HandshakeRecorder>();
  listener->keepChannels = true;
  messages->subscribe(listener);
  Client client(served.port);
  // The body cannot parse: its first byte 'n' is 0x6E, which is field 13 with wire type 6, and
  // protobuf has no such type. No channel has been set up by this request, so the failure goes out
  // as a bare transport frame.
  EXPECT_EQ(exchange(client, "not a request"), "*0107 ");

  Client kept(served.port);
  services::messaging::Response first =
      responseOf(exchange(kept, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(first.error().code(), qx::ok);
  // The same body on a kept channel is answered by the channel itself, which can wrap the error
  // record, location included, in a Response.
  services::messaging::Response later = responseOf(exchange(kept, "not a request"));
  EXPECT_EQ(later.error().code(), qx::deserializationFailed);
  EXPECT_NE(later.error().location_stack().find("getRequestMessage"), std::string::npos);
  EXPECT_FALSE(later.has_name());
}

TEST_F(MessageServerTest, FirstFramesAreDecodedByTheTypeTheyName) {
  auto listener = std::make_shared<HandshakeRecorder>();
  messages->subscribe(listener);
  services::messaging::Request inner;
  inner.set_name("some.Type");
  inner.set_value("v");
  struct Row {
    std::string body;
    std::string failure;  // the failure frame, or empty for a Response
  };
  // The second row's inner Request has the name "x" but no value, and the last row's handshake
  // lacks its required parts, so both give 0107. An unknown type name gives 0102 whatever its
  // value.
  const Row rows[] = {
      {rawRequest("services.messaging.Request", inner.SerializeAsString()), ""},
      {rawRequest("services.messaging.Request", "\x0a\x01x"), "*0107 "},
      {rawRequest("services.protocol.interfaces.NoSuchRequest", ""), "*0102 "},
      {rawRequest("services.protocol.interfaces.DifferenceHandshakeRequest", ""), "*0107 "},
  };
  for (const Row& row : rows) {
    Client client(served.port);
    std::string frame = exchange(client, row.body);
    if (row.failure.empty()) {
      EXPECT_EQ(responseOf(frame).error().code(), qx::ok);
    } else {
      EXPECT_EQ(frame, row.failure);
    }
  }
  // Four connections were made but one request was decoded, so the refused bodies never reached
  // the listener.
  ASSERT_EQ(listener->requests.size(), 1u);
  const auto* request =
      dynamic_cast<const services::messaging::Request*>(listener->requests[0].get());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->name(), "some.Type");
  EXPECT_EQ(request->value(), "v");
}

TEST_F(MessageServerTest, NobodyListeningIsAResponseOfNotFoundFromFind) {
  Client client(served.port);
  // The body decodes properly here, so the missing listener is reported as a record inside a
  // Response, unlike the bare 0102 for an unknown type.
  services::messaging::Response response =
      responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(response.error().code(), qx::notFound);
  EXPECT_NE(response.error().location_stack().find("MessageServer::find"), std::string::npos);
}

TEST_F(MessageServerTest, AListenerThatDiscontinuesIsNotAskedOnAnyConnection) {
  auto quitter = std::make_shared<HandshakeRecorder>();
  // Returning discontinue takes this listener off the server's list. Its record must not leak into
  // the reply, which the second listener decides with ok.
  quitter->handler = [](const PBMessagePtr&, const IMessageChannelPtr&, PBMessagePtr&) {
    QX_SET_ERROR(qx::discontinue, nullptr);
    return qx::discontinue;
  };
  auto second = std::make_shared<HandshakeRecorder>();
  messages->subscribe(quitter);
  messages->subscribe(second);
  for (int i = 0; i < 3; ++i) {
    Client client(served.port);
    EXPECT_EQ(responseOf(exchange(client, requestBody(interfaces::HelpRequest()))).error().code(),
              qx::ok);
  }
  // The first connection asks both listeners and the other two ask just the second: 1 call against
  // 3.
  EXPECT_EQ(quitter->requests.size(), 1u);
  EXPECT_EQ(second->requests.size(), 3u);
}

TEST_F(MessageServerTest, AnAnswerIsSentWholeOrNotAtAll) {
  auto listener = std::make_shared<HandshakeRecorder>();
  // Captured by reference and changed between the two exchanges, once the first reply has been
  // read and the handler has returned.
  bool complete = true;
  listener->handler = [&complete](const PBMessagePtr&, const IMessageChannelPtr&,
                                  PBMessagePtr& answer) {
    auto response = std::make_shared<interfaces::HelpResponse>();
    if (complete) response->set_helpmessage("help:Print");
    answer = response;
    return qx::ok;
  };
  messages->subscribe(listener);
  Client client(served.port);
  services::messaging::Response response =
      responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(response.name(), "services.protocol.interfaces.HelpResponse");
  interfaces::HelpResponse help;
  ASSERT_TRUE(help.ParseFromString(response.value()));
  EXPECT_EQ(help.helpmessage(), "help:Print");

  complete = false;
  Client other(served.port);
  // Without its required helpmessage the answer cannot be serialized. The client gets the bare
  // code and neither a partial answer nor an ok Response.
  EXPECT_EQ(exchange(other, requestBody(interfaces::HelpRequest())), "*0106 ");
}

TEST_F(MessageServerTest, AFailingListenerSendsItsRecordAndABrokenContractEndsTheExchange) {
  auto listener = std::make_shared<HandshakeRecorder>();
  bool alsoAnswer = false;
  listener->handler = [&alsoAnswer](const PBMessagePtr&, const IMessageChannelPtr&,
                                    PBMessagePtr& answer) {
    QX_SET_ERROR(qx::invalidArgument, "no such workspace");
    // A failure together with an answer violates the assertion in MessageChannel::getResponse. The
    // exchange then ends with 0116 instead of the listener's own code, and its message is not
    // sent.
    if (alsoAnswer) answer = std::make_shared<interfaces::HelpResponse>();
    return qx::invalidArgument;
  };
  messages->subscribe(listener);
  Client client(served.port);
  services::messaging::Response response =
      responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(response.error().code(), qx::invalidArgument);
  EXPECT_EQ(response.error().message_stack(), "no such workspace");

  alsoAnswer = true;
  Client other(served.port);
  EXPECT_EQ(exchange(other, requestBody(interfaces::HelpRequest())), "*0116 ");
}

TEST_F(MessageServerTest, AChannelNobodyKeptEndsWithItsFirstAnswer) {
  auto listener = std::make_shared<HandshakeRecorder>();
  messages->subscribe(listener);
  Client client(served.port);
  EXPECT_EQ(responseOf(exchange(client, requestBody(interfaces::HelpRequest()))).error().code(),
            qx::ok);
  // The connection is still open, but no channel listens on it any more. The body is not decoded
  // either: "anything" does not parse as a Request, yet it gets 0102 and not 0107.
  EXPECT_EQ(exchange(client, requestBody(interfaces::HelpRequest())), "*0102 ");
  EXPECT_EQ(exchange(client, "anything"), "*0102 ");
}

TEST_F(MessageServerTest, AKeptChannelServesLaterRequestsToItsOwnListeners) {
  auto listener = std::make_shared<HandshakeRecorder>();
  listener->keepChannels = true;
  messages->subscribe(listener);
  Client client(served.port);
  // This first exchange hands the channel to the listener, which stores it in kept; everything
  // below depends on that pointer.
  responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  ASSERT_EQ(listener->kept.size(), 1u);

  // Nobody listens to the channel yet: ok, with the notifier's location.
  services::messaging::Response none =
      responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(none.error().code(), qx::ok);
  EXPECT_FALSE(none.has_name());
  EXPECT_FALSE(none.has_value());
  EXPECT_NE(none.error().location_stack().find("findFirstInterested"), std::string::npos);

  auto later = std::make_shared<ChannelRecorder>();
  ASSERT_EQ(listener->kept[0]->subscribeListener(later), qx::ok);
  // Subscribing the same listener twice is refused, and the first subscription still serves the
  // next request.
  EXPECT_EQ(listener->kept[0]->subscribeListener(later), qx::alreadyExists);
  qx::clearError();
  services::messaging::Response answered =
      responseOf(exchange(client, requestBody(interfaces::HelpRequest())));
  EXPECT_EQ(answered.error().code(), qx::ok);
  EXPECT_EQ(answered.name(), "services.protocol.interfaces.HelpResponse");
  // One entry shows that the request sent before the subscription was not held back and delivered
  // later.
  EXPECT_EQ(later->names, std::vector<std::string>{"services.protocol.interfaces.HelpRequest"});

  // This side cannot originate requests over the TCP transport.
  PBMessagePtr answer;
  EXPECT_EQ(listener->kept[0]->send(interfaces::HelpRequest(), answer), qx::notImplemented);
  qx::ErrorPtr error = qx::handleError(qx::notImplemented);
  ASSERT_TRUE(error);
  EXPECT_NE(error->location_stack().find("MessageChannel::send"), std::string::npos);
  // The message is serialized before the transport is asked, so an incomplete one fails as
  // serializationFailed and not as notImplemented.
  EXPECT_EQ(listener->kept[0]->send(interfaces::HelpResponse(), answer), qx::serializationFailed);
  qx::clearError();
}

TEST_F(MessageServerTest, ADifferenceRequestWithoutItsRequiredPartsIsRefusedFirst) {
  auto listener = std::make_shared<HandshakeRecorder>();
  messages->subscribe(listener);
  interfaces::DifferenceHandshakeRequest whole;
  whole.mutable_connection()->mutable_server()->set_magic_string("127.0.0.1:1666");
  whole.mutable_connection()->mutable_user()->set_name("ann");
  whole.mutable_workspace()->set_name("ann-ws");
  // Both variants are copies of the complete request with one part removed, so each refusal can be
  // traced to that part. The missing user lies one level down, inside the connection.
  interfaces::DifferenceHandshakeRequest noUser = whole;
  noUser.mutable_connection()->clear_user();
  interfaces::DifferenceHandshakeRequest noWorkspace = whole;
  noWorkspace.clear_workspace();
  for (const auto* bad : {&noUser, &noWorkspace}) {
    Client client(served.port);
    EXPECT_EQ(exchange(client, requestBody(*bad)), "*0107 ");
  }
  Client client(served.port);
  EXPECT_EQ(responseOf(exchange(client, requestBody(whole))).error().code(), qx::ok);
  // Only the complete request reached the listener; the two others were refused while decoding.
  ASSERT_EQ(listener->requests.size(), 1u);
  EXPECT_EQ(listener->requests[0]->GetDescriptor(),
            interfaces::DifferenceHandshakeRequest::descriptor());
}

}  // namespace
