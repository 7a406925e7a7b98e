// The command steps that the wizard builds on Finish, the summary page
// lists and the step dialog runs. A step is a QStringList: its label (shown
// while it runs), its kind, then its arguments. A "qxsandbox" step holds
// the broker's command line, mode word first; a "qx" step holds the
// connection options first, each a pair at most once and always in the
// order -p, -u, -c, -C, then the command word and its arguments. Values.

#ifndef QX_DESKTOP_SANDBOXCONFIG_COMMANDSTEP_H
#define QX_DESKTOP_SANDBOXCONFIG_COMMANDSTEP_H

#include <QString>
#include <QStringList>

struct CommandStep {
  static const QString BrokerKind;  // "qxsandbox"
  static const QString ServerKind;  // "qx"

  // The connection and command of a "qx" step.
  struct ServerCommand {
    QString port, user, client, charset;
    QString command;
    QStringList args;
  };

  static QStringList Broker(const QString& label, const QStringList& args);
  // Empty connection values are left out.
  static QStringList Server(const QString& label, const ServerCommand& command);

  static QString Label(const QStringList& step) { return step.value(0); }
  static QString Kind(const QStringList& step) { return step.value(1); }
  static QStringList Arguments(const QStringList& step) { return step.mid(2); }
  // Takes the option pairs off the front in their order only; whatever
  // follows them (even an option out of order) is the command word.
  static ServerCommand ParseServer(const QStringList& step);
};

#endif
