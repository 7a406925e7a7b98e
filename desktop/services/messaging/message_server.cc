#include "desktop/services/messaging/message_server.h"

#include <memory>

#include "desktop/core/error/qxassert.h"
#include "desktop/services/messaging/message_channel.h"

namespace qxv {
namespace services {

MessageServer::MessageServer() = default;

MessageServer::~MessageServer() = default;

qx::ECode MessageServer::received(const ITransportChannelPtr& channel, const std::string& body,
                                  std::string& reply) {
  QX_ASSERT(channel);
  auto messageChannel = std::make_shared<MessageChannel>(channel);
  PBMessagePtr request;
  qx::ECode code = MessageChannel::getRequestMessage(body, request);
  if (code != qx::ok) {
    QX_ADD_ERROR_CONTEXT(nullptr);
    return code;
  }
  PBMessagePtr answer;
  code = find(request, messageChannel, answer);
  qx::ErrorPtr error = qx::handleError(code);
  code = MessageChannel::getResponse(error, answer, reply);
  if (code != qx::ok) {
    QX_ADD_ERROR_CONTEXT(nullptr);
    return code;
  }
  // Held weakly by the connection: later frames reach the channel only
  // while a handler keeps it.
  code = channel->subscribeListener(messageChannel);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

qx::ECode MessageServer::find(const PBMessagePtr& request, const IMessageChannelPtr& channel,
                              PBMessagePtr& answer) {
  qx::ECode code = findFirstInterested(
      0, [&](IHandshakeListener* l) { return l->received(request, channel, answer); },
      qx::notFound);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

}  // namespace services
}  // namespace qxv
