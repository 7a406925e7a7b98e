// ITransportListener: what a transport offers the first frame of each
// connection to. The listener fills reply; the transport frames it.
// Called on the transport's I/O thread.

#ifndef QX_DESKTOP_SERVICES_TCP_TRANSPORT_I_TRANSPORT_H
#define QX_DESKTOP_SERVICES_TCP_TRANSPORT_I_TRANSPORT_H

#include <string>

#include "desktop/services/tcp-transport/i_transport_channel.h"

class ITransportListener {
 public:
  virtual ~ITransportListener();
  // channel: the connection, for listening to its later frames. The default
  // answers discontinue, so a listener that does not serve first frames is
  // not asked again.
  virtual qx::ECode received(const ITransportChannelPtr& channel, const std::string& request,
                             std::string& reply);
};

#endif
