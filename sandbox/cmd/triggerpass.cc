#include "sandbox/cmd/triggerpass.h"

#include "sandbox/broker/broker.h"
#include "sandbox/records.h"

namespace Cmd {

void TriggerPass::Handle(Sand::Broker& broker) {
  Log::AuditLog::LogUserCommand(broker.AuditLog(), broker.CommandName(),
                                API::Util::RpcArgs(broker.ClientRpc()));
}

}  // namespace Cmd
