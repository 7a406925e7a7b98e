#include "desktop/services/tcp-transport/i_transport.h"

ITransportListener::~ITransportListener() = default;

qx::ECode ITransportListener::received(const ITransportChannelPtr&, const std::string&,
                                       std::string&) {
  QX_SET_ERROR(qx::discontinue, nullptr);
  return qx::discontinue;
}

ITransportChannel::~ITransportChannel() = default;

ITransportChannelListener::~ITransportChannelListener() = default;

qx::ECode ITransportChannelListener::received(const std::string&, std::string&) {
  QX_SET_ERROR(qx::discontinue, nullptr);
  return qx::discontinue;
}
