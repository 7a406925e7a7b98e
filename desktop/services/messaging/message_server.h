// MessageServer: the transport listener of the companion port. It decodes
// the first frame of each connection into the message its envelope names,
// offers it to its handshake listeners, answers with an encoded Response,
// and attaches a MessageChannel to the connection for the later frames.
// One per program; its listener list is safe from any thread.

#ifndef QX_DESKTOP_SERVICES_MESSAGING_MESSAGE_SERVER_H
#define QX_DESKTOP_SERVICES_MESSAGING_MESSAGE_SERVER_H

#include <string>

#include "desktop/core/notifier/notifier.h"
#include "desktop/services/messaging/i_messaging.h"
#include "desktop/services/tcp-transport/i_transport.h"

namespace qxv {
namespace services {

class MessageServer : public ITransportListener, public Notifier<IHandshakeListener> {
 public:
  MessageServer();
  ~MessageServer() override;

  // A body that does not decode fails with its code, which the transport
  // sends as its failure frame; any outcome of the listeners is a Response.
  qx::ECode received(const ITransportChannelPtr& channel, const std::string& request,
                     std::string& reply) override;
  // notFound when no listener took the request.
  qx::ECode find(const PBMessagePtr& request, const IMessageChannelPtr& channel,
                 PBMessagePtr& answer);
};

}  // namespace services
}  // namespace qxv

#endif
