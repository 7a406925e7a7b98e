// MessageChannel: the conversation over one connection of the transport,
// made by MessageServer for a connection's first request. Later frames of
// that connection are decoded and offered to the channel's own listeners.
// Held by shared pointers only; it keeps its connection alive, while the
// connection holds it weakly, so the channel lives as long as its creator's
// call or a handler that kept it. The static members encode and decode
// envelopes and are safe from any thread.

#ifndef QX_DESKTOP_SERVICES_MESSAGING_MESSAGE_CHANNEL_H
#define QX_DESKTOP_SERVICES_MESSAGING_MESSAGE_CHANNEL_H

#include <string>

#include "desktop/core/notifier/notifier.h"
#include "desktop/services/messaging/i_messaging.h"
#include "desktop/services/tcp-transport/i_transport_channel.h"

namespace qxv {
namespace services {

class MessageChannel : public IMessageChannel,
                       public Notifier<IChannelListener>,
                       public ITransportChannelListener {
 public:
  explicit MessageChannel(const ITransportChannelPtr& transportChannel);
  ~MessageChannel() override;

  // Over the TCP transport the connection cannot send: notImplemented.
  qx::ECode send(const google::protobuf::Message& message, PBMessagePtr& answer) override;
  qx::ECode subscribeListener(const std::shared_ptr<IChannelListener>& listener) override;
  // A later frame of the connection; reply gets the encoded Response, also
  // for a body that does not decode.
  qx::ECode received(const std::string& request, std::string& reply) override;
  qx::ECode send_received(const google::protobuf::Message& request, PBMessagePtr& answer);

  // A frame body (an encoded Request) to the message it carries:
  // deserializationFailed, notFound for a type the program does not know,
  // or allocationFailed.
  static qx::ECode getRequestMessage(const std::string& body, PBMessagePtr& message);
  static qx::ECode getMessage(const std::string& typeName, std::string bytes,
                              PBMessagePtr& message);
  // The encoded Response of an outcome: error may be empty (ok), answer
  // too. serializationFailed for an answer that cannot be encoded whole.
  // Requires: no answer with an error code.
  static qx::ECode getResponse(const qx::ErrorPtr& error, const PBMessagePtr& answer,
                               std::string& reply);

 private:
  ITransportChannelPtr transportChannel;
};

}  // namespace services
}  // namespace qxv

#endif
