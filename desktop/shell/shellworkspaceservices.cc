#include "desktop/shell/shellworkspaceservices.h"

namespace Shell {
namespace services {

IHandshakeListener::~IHandshakeListener() = default;

qx::ECode IHandshakeListener::received(Shell::Workspace*, const PBMessagePtr&,
                                       const qxv::services::IMessageChannelPtr&, PBMessagePtr&) {
  // The location the companion sees names the interface, not this file.
  qx::setError(qx::discontinue, __PRETTY_FUNCTION__, "shell/ShellWorkspaceServices", "31", nullptr);
  return qx::discontinue;
}

}  // namespace services
}  // namespace Shell
