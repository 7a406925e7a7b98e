/*
 * Builds steps as flat string lists and reads server steps back into fields. Both directions walk
 * the same option table, so the order written is the order parsed.
 */
#include "desktop/sandboxconfig/commandstep.h"

const QString CommandStep::BrokerKind = QStringLiteral("qxsandbox");
const QString CommandStep::ServerKind = QStringLiteral("qx");

namespace {

struct Option {
  const char* flag;
  QString CommandStep::ServerCommand::*value;
};

// The connection options of a "qx" step, in the one order they come in.
const Option kOptions[] = {{"-p", &CommandStep::ServerCommand::port},
                           {"-u", &CommandStep::ServerCommand::user},
                           {"-c", &CommandStep::ServerCommand::client},
                           {"-C", &CommandStep::ServerCommand::charset}};

}  // namespace

QStringList CommandStep::Broker(const QString& label, const QStringList& args) {
  return QStringList{label, BrokerKind} + args;
}

QStringList CommandStep::Server(const QString& label, const ServerCommand& command) {
  QStringList step{label, ServerKind};
  for (const Option& o : kOptions)
    if (!(command.*o.value).isEmpty()) step << QLatin1String(o.flag) << command.*o.value;
  step << command.command << command.args;
  return step;
}

CommandStep::ServerCommand CommandStep::ParseServer(const QStringList& step) {
  ServerCommand parsed;
  QStringList rest = Arguments(step);
  // One pass without going back: for "-p 1 -c ws info", "-p" is taken, "-u" passed over, "-c"
  // taken, and "info" is left as the command.
  for (const Option& o : kOptions) {
    // A flag with nothing after it stays in the list and becomes the command word.
    if (rest.size() < 2 || rest.first() != QLatin1String(o.flag)) continue;
    parsed.*o.value = rest.at(1);
    rest = rest.mid(2);
  }
  // With nothing left, value() and mid() give an empty command and no arguments.
  parsed.command = rest.value(0);
  parsed.args = rest.mid(1);
  return parsed;
}
