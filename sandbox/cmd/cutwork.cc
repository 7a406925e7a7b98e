#include "sandbox/cmd/cutwork.h"

#include <exception>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/copyup.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/file.h"
#include "sandbox/verb.h"

namespace Cmd {

void FinishCutWork(Sand::Broker& broker) {
  // A trigger's callback serves a command that is running, not a workspace.
  if (API::IsTriggerVerb(broker.CommandVerb())) return;
  Sand::SeverityCapScope cap(broker, E_WARN);
  try {
    Base base(&broker, false);
    if (API::File::Exists(base.PullMarkPath())) base.DropCutCopies(false);
    Switch::SettleLeft(base);
    base.SettleCutCopy(false);
    MergeDown::SettleCut(base);
  } catch (...) {
    broker.ReportCaught(std::current_exception());
  }
}

}  // namespace Cmd
