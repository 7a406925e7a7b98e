// The interfaces of the request handlers of the companion services. A
// handshake listener is offered the first request of each connection, with
// the channel of that connection; channel listeners the later requests.
// A listener answers with its code and, on ok only, may set the answer; it
// leaves the thread's current error consistent with its code: none or one
// of code ok for ok, one of exactly its code otherwise.
// Called on the transport's I/O thread.

#ifndef QX_DESKTOP_SERVICES_MESSAGING_I_MESSAGING_H
#define QX_DESKTOP_SERVICES_MESSAGING_I_MESSAGING_H

#include <memory>

#include <google/protobuf/message.h>

#include "desktop/core/error/qxerror.h"

using PBMessagePtr = std::shared_ptr<google::protobuf::Message>;

namespace qxv {
namespace services {

class IChannelListener {
 public:
  virtual ~IChannelListener();
  virtual qx::ECode received(const google::protobuf::Message& request, PBMessagePtr& answer) = 0;
};

// One conversation with the peer over one connection.
class IMessageChannel {
 public:
  virtual ~IMessageChannel();
  virtual qx::ECode send(const google::protobuf::Message& message, PBMessagePtr& answer) = 0;
  virtual qx::ECode subscribeListener(const std::shared_ptr<IChannelListener>& listener) = 0;
};

using IMessageChannelPtr = std::shared_ptr<IMessageChannel>;

class IHandshakeListener {
 public:
  virtual ~IHandshakeListener();
  // Keeping channel keeps the conversation open for later requests. The
  // default answers discontinue, so the listener is not asked again.
  virtual qx::ECode received(const PBMessagePtr& request, const IMessageChannelPtr& channel,
                             PBMessagePtr& answer);
};

}  // namespace services
}  // namespace qxv

#endif
