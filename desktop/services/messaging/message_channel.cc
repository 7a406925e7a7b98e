/*
 * Translates between protobuf messages and the byte strings of a transport channel, in both
 * directions. An incoming frame enters at received, which unpacks the envelope, has getMessage
 * build the typed message from its name and value, offers it to the subscribed listeners and packs
 * the answer or the error into a reply. Sending makes the opposite trip: it wraps a message in a
 * Request and reads the peer's Response through the same getMessage. Failures travel as a returned
 * code together with the thread's current error.
 */
#include "desktop/services/messaging/message_channel.h"

#include <google/protobuf/descriptor.h>

#include "desktop/core/error/qxassert.h"
#include "services/messaging/packet.pb.h"

namespace qxv {
namespace services {

namespace pb = google::protobuf;

MessageChannel::MessageChannel(const ITransportChannelPtr& channel)
    : transportChannel(channel) {}

MessageChannel::~MessageChannel() = default;

qx::ECode MessageChannel::subscribeListener(const std::shared_ptr<IChannelListener>& listener) {
  qx::ECode code = subscribe(listener);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

namespace {

// Whole and complete; the library's own parse would also log every refusal
// of a peer's bytes.
bool parseComplete(pb::Message& message, const std::string& bytes) {
  return message.ParsePartialFromString(bytes) && message.IsInitialized();
}

}  // namespace

qx::ECode MessageChannel::getRequestMessage(const std::string& body, PBMessagePtr& message) {
  message.reset();
  ::services::messaging::Request request;
  if (!parseComplete(request, body)) {
    QX_SET_ERROR(qx::deserializationFailed, "the frame is not a complete request");
    return qx::deserializationFailed;
  }
  qx::ECode code = getMessage(request.name(), request.value(), message);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

qx::ECode MessageChannel::getMessage(const std::string& typeName, std::string bytes,
                                     PBMessagePtr& message) {
  // Cleared first and assigned only after a full parse, so a failure leaves the caller with null,
  // not with a stale or half-read message.
  message.reset();
  // The generated pool finds only types compiled into the program, by full name, which is what
  // send writes. Any other name from the peer ends as notFound.
  const pb::Descriptor* type = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
  if (!type) {
    QX_SET_ERROR(qx::notFound, ("no message type is called " + typeName).c_str());
    return qx::notFound;
  }
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(type);
  // New passes ownership to the caller; the shared pointer frees the message if the parse below
  // fails.
  PBMessagePtr made(prototype ? prototype->New() : nullptr);
  if (!made) {
    QX_SET_ERROR(qx::allocationFailed, ("no message could be made of type " + typeName).c_str());
    return qx::allocationFailed;
  }
  if (!parseComplete(*made, bytes)) {
    QX_SET_ERROR(qx::deserializationFailed, ("the value is no complete " + typeName).c_str());
    return qx::deserializationFailed;
  }
  message = made;
  return qx::ok;
}

qx::ECode MessageChannel::getResponse(const qx::ErrorPtr& error, const PBMessagePtr& pResponse,
                                      std::string& reply) {
  ::services::messaging::Response serviceResponse;
  if (error) {
    *serviceResponse.mutable_error() = *error;
  } else {
    // Success is written out as code ok, because send reads that code to tell an answer from a
    // failure.
    serviceResponse.mutable_error()->set_code(qx::ok);
  }
  QX_ASSERT(!qx::isError(serviceResponse.error().code()) || !pResponse);
  // With no answer, name and value stay unset, and send on the other side reports ok with a null
  // answer.
  if (pResponse) {
    serviceResponse.set_name(pResponse->GetDescriptor()->full_name());
    std::string value;
    // The library does not check required fields when it writes.
    if (!pResponse->SerializePartialToString(&value) || !pResponse->IsInitialized()) {
      QX_SET_ERROR(qx::serializationFailed, "the answer is not complete");
      return qx::serializationFailed;
    }
    serviceResponse.set_value(value);
  }
  if (!serviceResponse.IsInitialized() || !serviceResponse.SerializeToString(&reply)) {
    QX_SET_ERROR(qx::serializationFailed, "the response cannot be written");
    return qx::serializationFailed;
  }
  return qx::ok;
}

qx::ECode MessageChannel::received(const std::string& body, std::string& reply) {
  PBMessagePtr request;
  PBMessagePtr answer;
  qx::ECode code = getRequestMessage(body, request);
  if (code == qx::ok) code = send_received(*request, answer);
  // A failed request does not fail this method: its error becomes the content of the reply. From
  // here code tells only whether the reply could be built.
  qx::ErrorPtr error = qx::handleError(code);
  code = getResponse(error, answer, reply);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

qx::ECode MessageChannel::send_received(const pb::Message& request, PBMessagePtr& answer) {
  // The lambda holds answer by reference, so what a listener sets there reaches received and then
  // getResponse.
  qx::ECode code = findFirstInterested(
      0, [&](IChannelListener* l) { return l->received(request, answer); }, qx::ok);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

qx::ECode MessageChannel::send(const pb::Message& message, PBMessagePtr& answer) {
  std::string value;
  if (!message.SerializePartialToString(&value) || !message.IsInitialized()) {
    QX_SET_ERROR(qx::serializationFailed, "the message is not complete");
    return qx::serializationFailed;
  }
  ::services::messaging::Request request;
  request.set_name(message.GetDescriptor()->full_name());
  request.set_value(value);
  QX_ASSERT(request.IsInitialized());
  std::string wire;
  if (!request.SerializeToString(&wire)) {
    QX_SET_ERROR(qx::serializationFailed, "the request cannot be written");
    return qx::serializationFailed;
  }
  std::string reply;
  qx::ECode code = transportChannel->send(wire, reply);
  if (code != qx::ok) {
    QX_ADD_ERROR_CONTEXT(nullptr);
    return code;
  }
  ::services::messaging::Response response;
  if (!parseComplete(response, reply)) {
    QX_SET_ERROR(qx::deserializationFailed, "the reply is not a complete response");
    return qx::deserializationFailed;
  }
  if (response.error().code() == qx::ok) {
    answer.reset();
    // Both fields are needed to rebuild a message; an ok reply lacking either counts as success
    // without an answer.
    if (response.has_name() && response.has_value()) {
      code = getMessage(response.name(), response.value(), answer);
      if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
      return code;
    }
    return qx::ok;
  }
  // The peer's error becomes this thread's current one, so the caller handles a remote failure
  // like a local one. On this path answer keeps whatever the caller had in it.
  qx::setError(response.error());
  QX_ADD_ERROR_CONTEXT(nullptr);
  return response.error().code();
}

}  // namespace services
}  // namespace qxv
