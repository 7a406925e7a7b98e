// ITransportChannel: one connection of a transport, held by shared
// pointers; ITransportChannelListener: what its later frames (after the
// first reply) are offered to. Listeners are held weakly by the channel.
// Called on the transport's I/O thread.

#ifndef QX_DESKTOP_SERVICES_TCP_TRANSPORT_I_TRANSPORT_CHANNEL_H
#define QX_DESKTOP_SERVICES_TCP_TRANSPORT_I_TRANSPORT_CHANNEL_H

#include <memory>
#include <string>

#include "desktop/core/error/qxerror.h"

class ITransportChannelListener;
using ITransportChannelListenerPtr = std::shared_ptr<ITransportChannelListener>;

class ITransportChannel {
 public:
  virtual ~ITransportChannel();
  // ok, or alreadyExists for a listener subscribed before.
  virtual qx::ECode subscribeListener(const ITransportChannelListenerPtr& listener) = 0;
  // A request from this side to the peer, its answer in reply.
  virtual qx::ECode send(const std::string& request, std::string& reply) = 0;
};

using ITransportChannelPtr = std::shared_ptr<ITransportChannel>;

class ITransportChannelListener {
 public:
  virtual ~ITransportChannelListener();
  // The default answers discontinue.
  virtual qx::ECode received(const std::string& request, std::string& reply);
};

#endif
