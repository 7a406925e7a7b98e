/*
 * Keeps a map from agent to live flag and deletes in two steps: terminateAgent() only turns the
 * flag to false and starts the timer, and cleanup() later unlinks the agent, schedules its
 * deletion and drops the entry. Because the link is cut first, the agent's destructor does not
 * call back into removeAgent() for an entry that is already gone.
 */
#include "desktop/obj/agency.h"

#include <QTimer>
#include <QtDebug>

#include "desktop/obj/agent.h"

namespace Obj {

namespace {

const char* ClassOf(const Agent* agent) { return agent->metaObject()->className(); }

}  // namespace

Agency::Agency() = default;

Agency::~Agency() {
  // Releases the marked agents first, so that only live ones are left to be reported below.
  cleanup();
  if (agents.isEmpty()) return;
  qWarning("Renegade agents detected:");
  for (auto it = agents.cbegin(); it != agents.cend(); ++it) {
    qWarning("\t%s", ClassOf(it.key()));
    // Their later destruction must not reach this agency.
    it.key()->agencyLink = nullptr;
  }
  agents.clear();
}

void Agency::addAgent(Agent* agent) {
  if (!agent) return;
  if (agents.contains(agent)) {
    qWarning("Attempt to add agent twice %s (%p)", ClassOf(agent), static_cast<void*>(agent));
    return;
  }
  agents.insert(agent, true);
}

void Agency::removeAgent(Agent* agent) {
  if (!agent) return;
  if (!agents.remove(agent))
    qWarning("Attempt to remove unknown agent %s (%p)", ClassOf(agent), static_cast<void*>(agent));
}

void Agency::terminateAgent(Agent* agent) {
  if (!agent) return;
  auto it = agents.find(agent);
  if (it == agents.end()) {
    qWarning("Attempt to terminate unknown agent %s (%p)", ClassOf(agent), static_cast<void*>(agent));
    return;
  }
  if (!it.value()) {
    qWarning("Attempt to mark agent for termination twice %s (%p)", ClassOf(agent),
             static_cast<void*>(agent));
    return;
  }
  it.value() = false;
  startCleanupTimer();
}

void Agency::startCleanupTimer() {
  if (!cleanupTimer) {
    cleanupTimer = new QTimer(this);
    cleanupTimer->setInterval(CleanupIntervalMs);
    connect(cleanupTimer, &QTimer::timeout, this, &Agency::cleanup);
  }
  // A running timer is left alone: starting it again would put the tick off by a full interval
  // with each termination.
  if (!cleanupTimer->isActive()) cleanupTimer->start();
}

void Agency::cleanup() {
  for (auto it = agents.begin(); it != agents.end();) {
    if (it.value()) {
      ++it;
      continue;
    }
    Agent* agent = it.key();
    agent->agencyLink = nullptr;
    agent->deleteLater();
    // erase() returns the next entry; the old iterator is dead by then.
    it = agents.erase(it);
  }
}

}  // namespace Obj
