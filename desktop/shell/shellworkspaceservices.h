// The companion services as a workspace sees them: a handshake listener is
// offered each first request of a companion connection together with the
// workspace the request names (found, or opened for it). GUI thread.

#ifndef QX_DESKTOP_SHELL_SHELLWORKSPACESERVICES_H
#define QX_DESKTOP_SHELL_SHELLWORKSPACESERVICES_H

#include <memory>

#include "desktop/core/error/qxerror.h"

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// As the messaging layer names them.
using PBMessagePtr = std::shared_ptr<google::protobuf::Message>;
namespace qxv {
namespace services {
class IMessageChannel;
using IMessageChannelPtr = std::shared_ptr<IMessageChannel>;
}  // namespace services
}  // namespace qxv

namespace Shell {

class Workspace;

namespace services {

class IHandshakeListener {
 public:
  virtual ~IHandshakeListener();
  // A listener answers ok (and may set response) or its own code with a
  // current error of that code. The default declines with discontinue, so
  // that it is not asked again.
  virtual qx::ECode received(Shell::Workspace* workspace, const PBMessagePtr& request,
                             const qxv::services::IMessageChannelPtr& channel, PBMessagePtr& response);
};

}  // namespace services
}  // namespace Shell

#endif
