/*
 * Turns calls on one context into work for its scheduler, connection pool and sniffers, and passes
 * their notices on as its own signals. An operation enters through scheduleTask, which stamps it
 * with the streams setting and the server's time zone, announces it if it is watched, and queues
 * it. What the server said is read back from the sniffers. The flag shut is set once, by shutdown;
 * from then on new operations are deleted and several accessors give empty or null results.
 */
#include "desktop/op/context.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/infosniffer.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/task.h"

namespace Op {

namespace {

[[maybe_unused]] DebugLog::Category* const contextLog = DebugLog::GetCategory("Op.Context");

bool streamsFeature = true;

}  // namespace

Context::Context(QObject* parent)
    : QObject(parent),
      sched(new Scheduler(this)),
      rootSniffer(new ClientRootSniffer(this)),
      infoSniffer(new InfoSniffer(this)),
      protectsSniffer(new ProtectsSniffer(this)),
      maxThreads(Scheduler::MaxThreadCount()) {
  connect(sched, &Scheduler::beginBusy, this, &Context::beginBusy);
  // Slots run in the order they were connected, so this must stay ahead of the next line: a
  // listener to the context's endBusy then finds idleClock already restarted.
  connect(sched, &Scheduler::endBusy, this, [this] { mIdleClock.start(); });
  connect(sched, &Scheduler::endBusy, this, &Context::endBusy);
  ConnectionPool* pool = sched->connectionPool();
  connect(pool, &ConnectionPool::connected, this, &Context::connected);
  connect(pool, &ConnectionPool::disconnected, this, &Context::disconnected);
  connect(pool, &ConnectionPool::unicodeEnabled, this, &Context::unicodeEnabled);
  connect(sched, &Scheduler::statusChanged, this, &Context::statusChanged);
  connect(sched, &Scheduler::configurationChanged, this, &Context::configurationChanging);
  connect(rootSniffer, &ClientRootSniffer::clientChanged, this, &Context::onClientChanged);
}

bool Context::StreamsFeatureEnabled() { return streamsFeature; }

void Context::SetStreamsFeatureEnabled(bool on) { streamsFeature = on; }

void Context::scheduleTask(Operation* operation, bool streamsEnabled) {
  if (!operation) return;
  if (shut) {
    delete operation;
    return;
  }
  // Both must agree: the process-wide switch overrides a caller that asks for streams.
  operation->setStreamsEnabled(streamsFeature && streamsEnabled);
  operation->setServerTimeZoneOffset(serverTimeZoneOffset());
  if (Task* task = qobject_cast<Task*>(operation)) {
    // Listeners hear of a watched task before the scheduler has it, so they can attach to it
    // before it starts.
    if (operation->isWatched()) connectTask(task);
    sched->schedule(task);
  }
}

void Context::connectTask(Task* task) { emit schedulingOperation(*task); }

void Context::onClientChanged(const ClientChangeEvent& event) {
  emit clientChanged(event);
  if (event.rootsDifferent()) sched->setRootDirectory(clientView().rootDirectory());
  const bool client = event.clientsDifferent();
  // A root that goes from empty to a path, with the client unchanged, updates the scheduler above
  // but leaves this flag false.
  const bool root = event.rootsDifferentAndNeitherEmpty();
  const bool view = event.viewsDifferentAndNeitherEmpty();
  if (client || root || view) emit clientChanged(client, root, view);
}

// The 0 passed to wait means no time limit, so this blocks, delivering events, until the
// scheduler's work is done. After shutdown the logout is deleted instead of sent.
void Context::runLogoff() {
  scheduleTask(Operation::Create(OP_LOGOUT));
  wait(0);
}

QString Context::host() const { return infoSniffer->host(); }

QHash<QString, QString> Context::info() const { return infoSniffer->info(); }

int Context::serverTimeZoneOffset() const { return infoSniffer->serverTimeZoneOffset(); }

bool Context::isServerTimeZone() const { return infoSniffer->isServerTimeZone(); }

void Context::setServerTimeZone(bool on) { infoSniffer->setServerTimeZone(on); }

MaxPerm Context::maximumPermission() const { return protectsSniffer->maximumPermission(); }

QString Context::PortStringToServerAddress(const QString& port) {
  return InfoSniffer::PortStringToServerAddress(port);
}

bool Context::isSandbox() const { return !infoSniffer->sandboxVersion().isEmpty(); }

bool Context::isTalkingToReplica() const { return !infoSniffer->masterServer().isEmpty(); }

bool Context::isServerCaseSenstive() const {
  const int reported = infoSniffer->caseSensitive();
  // The server's own report wins; while it is CaseUnknown, the protocol decides.
  if (reported != InfoSniffer::CaseUnknown) return reported == InfoSniffer::CaseSensitive;
  return serverProtocol().isCaseSensitive();
}

int Context::compareSpecNames(const QString& a, const QString& b) const {
  return QString::compare(a, b,
                          serverProtocol().isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

ClientView Context::clientView() const {
  if (shut || status() == CS_Unavailable) return ClientView();
  return rootSniffer->clientView();
}

// Reuses the sniffer's handling of a configuration change, with an empty configuration as one side
// of it, to make it forget its view.
void Context::resetClientView() { rootSniffer->configurationChanging(Configuration(), configuration()); }

QHash<QString, QVariant> Context::querySubstitutionVariables() const {
  const Configuration c = configuration();
  QHash<QString, QVariant> vars;
  vars.insert(QStringLiteral("QXUSER"), c.user());
  vars.insert(QStringLiteral("QXHOST"), host());
  vars.insert(QStringLiteral("QXPORT"), c.port());
  vars.insert(QStringLiteral("QXCHARSET"), c.charset());
  // The client view is empty after shutdown or while the server is unavailable, so QXCLIENT is
  // then left out even if the configuration names a client.
  if (isClientValid()) vars.insert(QStringLiteral("QXCLIENT"), c.client());
  return vars;
}

void Context::cancelTasks() { sched->cancelTasks(); }

void Context::cancelTask(Operation* operation) {
  if (auto* task = qobject_cast<Task*>(operation)) sched->cancelTask(task);
}

bool Context::isBusy() const { return sched->isBusy(); }

bool Context::wait(int ms) { return sched->wait(ms); }

bool Context::shutdown(int ms) {
  if (shut) return true;
  // Set before cancelling, so that an operation scheduled in reaction to a cancelled task, or
  // during the wait, is deleted and cannot prolong the wait. A repeated call returns true at once,
  // whatever the first one returned.
  shut = true;
  cancelTasks();
  return wait(ms);
}

QList<Task*> Context::runningTaskList() const { return sched->runningTaskList(); }

void Context::workConnected() { sched->workConnected(); }

void Context::workDisconnected() { sched->workDisconnected(); }

void Context::resetMaxConnections(bool force) { sched->connectionPool()->resetMaxConnections(force); }

void Context::setOnlyOneConnection(bool force) { sched->connectionPool()->setOnlyOneConnection(force); }

Configuration Context::configuration() const { return sched->configuration(); }

void Context::setConfiguration(const Configuration& c) {
  if (!shut) sched->setConfiguration(c);
}

void Context::enqueueConfiguration(const Configuration& c) { sched->enqueueConfiguration(c); }

ConnectionStatus Context::status() const { return shut ? CS_Shutdown : sched->status(); }

ServerProtocol Context::serverProtocol() const { return sched->connectionPool()->protocol(); }

void Context::setStreamsEnabled(bool on) {
  if (!streamsFeature) {
    // Clears the stored choice, so turning the feature on later does not bring streams back until
    // this is called again.
    streams = false;
    return;
  }
  const ServerProtocol p = serverProtocol();
  // With a server version of 0 the capability is not consulted and the request stands. With any
  // other version, streams stay on only if the protocol is stream capable.
  streams = on && !(p.serverVersion() != 0 && !p.isStreamCapable());
}

ErrorPrompter* Context::errorPrompter() const { return shut ? nullptr : sched->errorPrompter(); }

bool Context::isAskingUser() const { return sched->isAskingUser(); }

qint64 Context::askedUserMs() const { return sched->askedMs(); }

ErrorPrompter* Context::setErrorPrompter(ErrorPrompter* prompter) {
  if (shut) return nullptr;
  return sched->setErrorPrompter(prompter);
}

bool Context::useAllHostTicket() const { return sched->useAllHostTicket(); }

void Context::setUseAllHostTicket(bool on) { sched->setUseAllHostTicket(on); }

}  // namespace Op
