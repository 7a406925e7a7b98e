/*
 * Checks the bytes and error codes of the messaging envelope by calling MessageChannel's static
 * functions directly, with no server or socket. A request names its payload's protobuf type and
 * carries the serialized payload; getRequestMessage and getMessage turn that into a typed message.
 * getResponse goes the other way and writes an error record followed, after a success, by the name
 * and bytes of an answer. A failed call can leave a pending error record, which the tests take
 * with handleError or drop with clearError.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/core/error/qxassert.h"
#include "desktop/services/messaging/message_channel.h"
#include "services/messaging/packet.pb.h"
#include "services/protocol/interfaces/help.pb.h"

namespace {

using qxv::services::MessageChannel;
namespace interfaces = services::protocol::interfaces;

const std::string kHelpName = "services.protocol.interfaces.HelpRequest";

// Builds the string value by value, so zero bytes are kept; a literal converted to std::string
// would end at the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(EnvelopeTest, AHelpRequestAndAPlainOkResponseHaveTheirWireForm) {
  services::messaging::Request request;
  request.set_name(interfaces::HelpRequest::descriptor()->full_name());
  request.set_value(interfaces::HelpRequest().SerializeAsString());
  // 0x0A opens field 1 and 0x12 field 2, both length-delimited. The name has 40 characters (0x28)
  // and the value none, so the total is 2 + 40 + 2 = 44 bytes. The empty value still costs its two
  // bytes because it was set.
  EXPECT_EQ(request.SerializeAsString(), bytes({0x0A, 0x28}) + kHelpName + bytes({0x12, 0x00}));
  EXPECT_EQ(request.ByteSizeLong(), 44u);

  std::string reply;
  ASSERT_EQ(MessageChannel::getResponse(nullptr, nullptr, reply), qx::ok);
  // Field 1 is a two-byte record whose own field 1 is the varint 0x64, so ok travels as an
  // explicit 100.
  EXPECT_EQ(reply, bytes({0x0A, 0x02, 0x08, 0x64}));
}

TEST(EnvelopeTest, AnEmptyValueIsAnEmptyMessageButAMissingValueIsRefused) {
  services::messaging::Request request;
  request.set_name(kHelpName);
  request.set_value("");
  PBMessagePtr message;
  ASSERT_EQ(MessageChannel::getRequestMessage(request.SerializeAsString(), message), qx::ok);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetDescriptor(), interfaces::HelpRequest::descriptor());
  EXPECT_FALSE(qx::handleError(qx::ok));

  request.clear_value();
  // Partial serialization skips the check for required fields, so the gap reaches the parser under
  // test. message still holds the object from the successful call and must come back empty.
  EXPECT_EQ(MessageChannel::getRequestMessage(request.SerializePartialAsString(), message),
            qx::deserializationFailed);
  EXPECT_FALSE(message);
  qx::ErrorPtr error = qx::handleError(qx::deserializationFailed);
  ASSERT_TRUE(error);
  EXPECT_NE(error->location_stack().find("getRequestMessage"), std::string::npos);
}

TEST(EnvelopeTest, AnAnswerFollowsTheErrorInFieldOrder) {
  auto answer = std::make_shared<interfaces::HelpResponse>();
  answer->set_helpmessage("help:text");
  std::string reply;
  ASSERT_EQ(MessageChannel::getResponse(nullptr, answer, reply), qx::ok);
  const std::string name = "services.protocol.interfaces.HelpResponse";
  const std::string value = answer->SerializeAsString();
  // Each length is written as one byte, which works only below 128, where varints grow to two
  // bytes. The name has 41 characters, so its prefix is 0x29.
  EXPECT_EQ(reply, bytes({0x0A, 0x02, 0x08, 0x64, 0x12, static_cast<int>(name.size())}) + name +
                       bytes({0x1A, static_cast<int>(value.size())}) + value);
}

TEST(EnvelopeTest, AFailureCarriesItsRecordAndNeverAnAnswer) {
  auto error = std::make_shared<qx::Error>();
  error->set_code(qx::missing);
  error->set_location_stack("a:1: @ f");
  error->set_message_stack("gone");
  std::string reply;
  ASSERT_EQ(MessageChannel::getResponse(error, nullptr, reply), qx::ok);
  services::messaging::Response response;
  ASSERT_TRUE(response.ParseFromString(reply));
  EXPECT_EQ(response.error().code(), qx::missing);
  EXPECT_EQ(response.error().location_stack(), "a:1: @ f");
  EXPECT_EQ(response.error().message_stack(), "gone");
  EXPECT_FALSE(response.has_name());
  EXPECT_FALSE(response.has_value());

  // A handler that fails and still answers breaks the listener contract.
  try {
    MessageChannel::getResponse(error, std::make_shared<interfaces::HelpResponse>(), reply);
    FAIL() << "no assertion";
  } catch (const qx::AssertionFailure& failure) {
    // rfind limited to position 0 can match only at the start, so the failure text must begin with
    // the broken condition.
    EXPECT_EQ(std::string(failure.what()).rfind(
                  "!qx::isError(serviceResponse.error().code()) || !pResponse", 0),
              0u);
  }
}

TEST(EnvelopeTest, AnIncompleteAnswerIsNotWritten) {
  std::string reply = "untouched";
  // HelpResponse requires its helpmessage, so a fresh one cannot be serialized; the caller's
  // buffer must then keep what it held.
  EXPECT_EQ(MessageChannel::getResponse(nullptr, std::make_shared<interfaces::HelpResponse>(),
                                        reply),
            qx::serializationFailed);
  EXPECT_EQ(reply, "untouched");
  EXPECT_TRUE(qx::handleError(qx::serializationFailed));
}

TEST(EnvelopeTest, TypesAreFoundByTheirFullNamesOnly) {
  struct Row {
    std::string name;
    std::string value;
    qx::ECode code;
  };
  services::messaging::Request inner;
  inner.set_name("x");
  inner.set_value("y");
  qx::Error record;
  record.set_code(qx::ok);
  // An empty value fails as deserializationFailed where the type has required fields. A name that
  // is no message's exact full name is notFound instead: the short name, a leading dot, other
  // letter case and a bare package all miss.
  const Row rows[] = {
      {"services.messaging.Request", inner.SerializeAsString(), qx::ok},
      {"qx.Error", record.SerializeAsString(), qx::ok},
      {"services.protocol.interfaces.NeedTimeResponse", "\x08\x05", qx::ok},
      {"services.protocol.objects.CharsetRef", "\x0a\x04utf8", qx::ok},
      {"services.messaging.Request", "", qx::deserializationFailed},
      {"qx.Error", "", qx::deserializationFailed},
      {"HelpRequest", "", qx::notFound},
      {".services.protocol.interfaces.HelpRequest", "", qx::notFound},
      {"services.protocol.interfaces.helprequest", "", qx::notFound},
      {"services.protocol.objects", "", qx::notFound},
  };
  for (const Row& row : rows) {
    PBMessagePtr message;
    EXPECT_EQ(MessageChannel::getMessage(row.name, row.value, message), row.code) << row.name;
    if (row.code == qx::ok) {
      ASSERT_TRUE(message);
      EXPECT_EQ(message->GetDescriptor()->full_name(), row.name);
      EXPECT_EQ(message->SerializeAsString(), row.value);
    }
    // Drops whatever a refused row left pending, so that the next row starts without a record.
    qx::clearError();
  }
}

}  // namespace
