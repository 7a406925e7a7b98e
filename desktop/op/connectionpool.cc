/*
 * Lends connections from a stack of idle ones: connection() takes one out, making it first if none
 * is there, and recycleConnection() puts it back and restarts the timer that closes idle links. A
 * lent connection is absent from the idle list, so a flush cannot cut off a running task.
 */
#include "desktop/op/connectionpool.h"

#include <atomic>

namespace Op {

ConnectionPool::ConnectionPool(QObject* parent) : QObject(parent), idleTimer(this) {
  // A coarse timer may fire up to 5% early; links are promised 5 s.
  idleTimer.setTimerType(Qt::PreciseTimer);
  connect(&idleTimer, &QTimer::timeout, this, &ConnectionPool::idleTimeout);
}

ConnectionPool::~ConnectionPool() {
  for (Connection* c : idle) c->dropConnection();
}

Connection* ConnectionPool::connection() {
  used = true;
  if (lent >= maxLent) return nullptr;
  if (idle.isEmpty()) {
    auto* c = new Connection(this);
    connect(c, &Connection::connected, this, &ConnectionPool::onConnected);
    connect(c, &Connection::disconnected, this, &ConnectionPool::onDisconnected);
    connect(c, &Connection::unicodeEnabled, this, &ConnectionPool::unicodeEnabled);
    idle.append(c);
  }
  Connection* c = idle.takeLast();
  ++lent;
  // Settings may have changed while it lay idle, so the pool's current state is applied at each
  // lending.
  c->setState(state);
  return c;
}

void ConnectionPool::recycleConnection(Connection* c) {
  --lent;
  // Keeps the protocol the returned connection holds, so the next one lent starts with it.
  state.setProtocol(c->state().protocol());
  idle.append(c);
  idleTimer.start(IdleTimeout);
}

void ConnectionPool::flushConnections() {
  for (Connection* c : idle) c->dropConnection();
}

void ConnectionPool::setOnlyOneConnection(bool force) {
  if (!used || force) maxLent = 1;
}

void ConnectionPool::resetMaxConnections(bool force) {
  if (!used || force) maxLent = DefaultLimit;
}

namespace {
std::atomic<int> linksOpened{0};
}  // namespace

int ConnectionPool::LinksOpenedInProcess() { return linksOpened; }

void ConnectionPool::onConnected() {
  ++linksOpened;
  emit connected(++links);
}

void ConnectionPool::onDisconnected() { emit disconnected(--links); }

}  // namespace Op
