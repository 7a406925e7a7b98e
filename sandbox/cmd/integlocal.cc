/*
 * Runs an integrate between two local streams, one Run per relation: parent and child go through
 * shared Integ helpers, the other two place the client themselves and then call
 * LetSandboxHandleIt.
 */
#include <ostream>

#include "sandbox/cmd/integstrategies.h"
#include "sandbox/debuglog.h"
#include "sandbox/msgbroker.h"

namespace Cmd {

namespace {

void Trace(const char* text) {
  if (Log::IsDebug(2)) Log::Debug() << text << std::endl;
}

}  // namespace

void IntegLocalToLocalParentToChild::Run() {
  Trace("IntegLocalToLocalParentToChild::Run");
  IntegParentToChild();
}

void IntegLocalToLocalChildToParent::Run() { IntegOnTarget("IntegLocalToLocalChildToParent::Run"); }

void IntegLocalToLocalSame::Run() {
  Trace("IntegLocalToLocalSame::Run");
  base.EnsureCurrentStream(ToStreamPath());
  // Previewed after the switch, with the client already on the target stream.
  if (base.IsCheckingCaseConflicts()) base.ThrowIfCaseConflicts(Preview());
  base.LetSandboxHandleIt(true);
}

void IntegLocalToLocalUnrelated::Run() {
  Trace("IntegLocalToLocalUnrelated::Run");
  // One local or client path among the files is enough to skip the switch.
  if (!base.HasLocalOrClientPath(args.files))
    base.EnsureCurrentStream(ToStreamPath());
  else
    base.Broker()->Report(MsgBroker::NoAutoSwitch, ToStreamPath());
  base.LetSandboxHandleIt(true);
}

}  // namespace Cmd
