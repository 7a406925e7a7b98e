#include "desktop/obj/changejobfixes.h"

#include "desktop/obj/fixagent.h"
#include "desktop/obj/stash.h"

namespace Obj {

ChangeJobFixes::ChangeJobFixes(Stash* stash, QObject* parent) : QObject(parent), stash(stash) {}

void ChangeJobFixes::computeJobs(const Op::QXPath& path, bool includeIntegrated) {
  if (fetching) {
    // Rows that came with a list update during the fetch need their jobs
    // too: the latest request runs when this one ends.
    queued = true;
    queuedPath = path;
    queuedIntegrated = includeIntegrated;
    return;
  }
  fetching = true;
  requestPath = path;
  jobsByChange.clear();
  auto* agent = new FixesAgent(stash);
  agent->setIncludeIntegrated(includeIntegrated);
  agent->addPathArgument(requestPath);
  connect(agent, &FixesAgent::jobFix, this, &ChangeJobFixes::handleJobFix);
  connect(agent, &AgentSingleShot::done, this, &ChangeJobFixes::fixesDone);
  agent->run();
}

void ChangeJobFixes::handleJobFix(const QString& job, const QString& change, const QString&) {
  jobsByChange[change].append(job);
}

void ChangeJobFixes::fixesDone(bool, const Agent&) {
  fetching = false;
  emit jobsFetched(*this);
  if (!queued || fetching) return;
  queued = false;
  computeJobs(queuedPath, queuedIntegrated);
}

}  // namespace Obj
