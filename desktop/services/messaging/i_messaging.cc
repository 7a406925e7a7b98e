/*
 * Defines the interfaces' destructors and the one default handler, which declines the handshake.
 */
#include "desktop/services/messaging/i_messaging.h"

namespace qxv {
namespace services {

IChannelListener::~IChannelListener() = default;

IMessageChannel::~IMessageChannel() = default;

IHandshakeListener::~IHandshakeListener() = default;

qx::ECode IHandshakeListener::received(const PBMessagePtr&, const IMessageChannelPtr&,
                                       PBMessagePtr&) {
  // The error carries the returned code, as the listener contract demands; answer stays untouched.
  QX_SET_ERROR(qx::discontinue, nullptr);
  return qx::discontinue;
}

}  // namespace services
}  // namespace qxv
