/*
 * Routes an agent's needs through its one link to the agency, which the agency clears on release,
 * so every use of the link tests it first.
 */
#include "desktop/obj/agent.h"

#include "desktop/obj/agency.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

Agent::Agent(Agency* agency) : agencyLink(agency) {
  Q_ASSERT(agency);
  if (agencyLink) agencyLink->addAgent(this);
}

Agent::~Agent() {
  if (agencyLink) agencyLink->removeAgent(this);
}

void Agent::terminate() {
  if (agencyLink) agencyLink->terminateAgent(this);
}

Stash* Agent::stash() const { return agencyLink ? agencyLink->stash() : nullptr; }

Op::Context* Agent::context() const { return agencyLink ? agencyLink->context() : nullptr; }

FileManager* Agent::fileManager() const {
  Stash* s = stash();
  return s ? s->fileManager() : nullptr;
}

Op::ServerProtocol Agent::serverProtocol() const {
  Op::Context* c = context();
  return c ? c->serverProtocol() : Op::ServerProtocol();
}

void AgentSingleShot::finish(bool success) {
  finished = true;
  // Comes before terminate() so that directly connected slots find isFinished() true and the agent
  // not yet marked for deletion.
  emit done(success, *this);
  terminate();
}

}  // namespace Obj
