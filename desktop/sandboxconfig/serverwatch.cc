/*
 * Two single-shot timers carry the state: quiet runs while the command is left alone, asking while
 * probes are out, and the two never run together. When quiet fires, ask() sends one probe per
 * server. A full set of answers, or a word from the command through heard(), leads back to quiet,
 * while gaveUp() ends the watch. setServers() comes before start(), which arms nothing for an
 * empty list.
 */
#include "desktop/sandboxconfig/serverwatch.h"

#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "desktop/sandboxconfig/serverwait.h"

namespace {

// How long a probe stuck on a silent server may hold the watch's end.
constexpr int kShutdownMs = 1000;

}  // namespace

ServerWatch::ServerWatch(QObject* parent) : QObject(parent) {
  quiet.setSingleShot(true);
  asking.setSingleShot(true);
  // The wait the timeout's text states is never cut short (a coarse timer
  // may end 5% early).
  quiet.setTimerType(Qt::PreciseTimer);
  asking.setTimerType(Qt::PreciseTimer);
  connect(&quiet, &QTimer::timeout, this, &ServerWatch::ask);
  connect(&asking, &QTimer::timeout, this, &ServerWatch::gaveUp);
}

ServerWatch::~ServerWatch() {
  stop();
  for (const auto& c : contexts) c->shutdown(kShutdownMs);
}

void ServerWatch::setServers(const QStringList& ports) {
  servers.clear();
  for (const QString& p : ports)
    if (!p.isEmpty() && !servers.contains(p)) servers << p;
}

void ServerWatch::start() {
  stop();
  limitMs = ServerWait::LimitMs();
  lastWord.start();
  if (!servers.isEmpty()) quiet.start(quietMs());
}

void ServerWatch::heard() {
  lastWord.start();
  if (quiet.isActive()) {
    quiet.start(quietMs());
    return;
  }
  // With neither timer running, after stop() or without servers, only the elapsed time is reset.
  if (!asking.isActive()) return;
  // The command spoke: its servers answered it.
  ++round;
  asking.stop();
  unanswered.clear();
  quiet.start(quietMs());
  emit resumed();
}

void ServerWatch::stop() {
  // Raised before the tasks are cancelled, so a probe that finishes because of the cancel no
  // longer matches its number and is ignored.
  ++round;
  quiet.stop();
  asking.stop();
  unanswered.clear();
  for (const auto& c : contexts) c->cancelTasks();
}

void ServerWatch::ask() {
  unanswered.clear();
  const int asked = ++round;
  for (const QString& port : servers) {
    std::shared_ptr<Op::Context>& context = contexts[port];
    if (!context) {
      context = std::make_shared<Op::Context>();
      Op::Configuration configuration;
      configuration.setPort(port);
      context->setConfiguration(configuration);
    }
    unanswered.insert(port);
    Op::Operation* info = Op::Operation::Create(Op::OP_INFO);
    info->setLogInfo(false);
    connect(info, &Op::Operation::finished, this, [this, port, asked] {
      if (asked == round) answered(port);
    });
    context->scheduleTask(info);
  }
  // Both waits add up to the limit exactly, whatever the division drops: 10000 ms gives 3333 quiet
  // and 6667 asking.
  asking.start(limitMs - quietMs());
  emit waiting(servers);
}

void ServerWatch::answered(const QString& port) {
  if (!unanswered.remove(port) || !unanswered.isEmpty() || !asking.isActive()) return;
  asking.stop();
  // lastWord is left alone: a server's answer is no word of the command, so quietForMs() goes on
  // counting.
  quiet.start(quietMs());
  emit resumed();
}

void ServerWatch::gaveUp() {
  QString port;
  // The list is walked, not the unordered set, so the server named is the first silent one in the
  // order given. It must be picked before stop(), which empties unanswered.
  for (const QString& p : servers)
    if (unanswered.contains(p)) {
      port = p;
      break;
    }
  stop();
  if (!port.isEmpty()) emit silent(ServerWait::TimeoutText(port, limitMs));
}
