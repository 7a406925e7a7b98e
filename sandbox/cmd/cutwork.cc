#include "sandbox/cmd/cutwork.h"

#include <exception>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/copyup.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/const.h"
#include "sandbox/file.h"
#include "sandbox/worknote.h"
#include "sandbox/verb.h"

namespace Cmd {

bool HasCutWork(Sand::Broker& broker) {
  const std::string root = broker.SandboxRoot();
  if (root.empty()) return false;
  if (API::File::Exists(API::File::ConcatPaths(root, Const::File::PullMark))) return true;
  const auto var = [&](const char* name) {
    const StrPtr* v = broker.ClientRpc().GetVar(name);
    return v ? std::string(v->Text(), v->Length()) : std::string();
  };
  const std::string user = var("user");
  const std::string client = var("client");
  for (const std::string& kind : {Const::Note::Switch, Const::Note::Copy, Const::Note::MergeDown})
    if (Sand::WorkNote(root, kind, user, client).Exists()) return true;
  return false;
}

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
