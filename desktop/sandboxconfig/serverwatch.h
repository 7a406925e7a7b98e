// Watches a command that may rightly run long without a word (a copy of
// many files): once nothing was heard of it for a third of the wizard's
// wait limit (ServerWait::LimitMs), each watched server is asked "info" on
// a context of its own; when every one answers the watch starts again,
// and one that says nothing in the rest of the limit is silent: silent()
// names it, once the limit has passed since the command's last word, the
// wait its text states. A server that refuses the connection answers: the
// command then fails by itself. Owned by its QObject parent; GUI thread
// only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SERVERWATCH_H
#define QX_DESKTOP_SANDBOXCONFIG_SERVERWATCH_H

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace Op {
class Context;
}

class ServerWatch : public QObject {
  Q_OBJECT

 public:
  explicit ServerWatch(QObject* parent = nullptr);
  ~ServerWatch() override;

  // The servers asked when the command is quiet ("host:port" each).
  void setServers(const QStringList& ports);
  // A command starts, or was heard of: the limit starts again.
  void start();
  void heard();
  void stop();
  // How long the command has said nothing (since start() or heard()).
  qint64 quietForMs() const { return lastWord.isValid() ? lastWord.elapsed() : 0; }

 signals:
  // The text of the wizard's timeout, naming the server.
  void silent(const QString& text);
  // The servers are being asked, as nothing was heard of the command for
  // a while; resumed() once they answered or the command spoke.
  void waiting(const QStringList& ports);
  void resumed();

 private:
  void ask();
  void answered(const QString& port);
  void gaveUp();
  // The quiet time before the servers are asked.
  int quietMs() const { return limitMs / 3; }

  QStringList servers;
  QMap<QString, std::shared_ptr<Op::Context>> contexts;
  QSet<QString> unanswered;
  QTimer quiet;
  QTimer asking;
  QElapsedTimer lastWord;
  int limitMs = 0;
  // Which asking the answers belong to: one of an earlier one is none.
  int round = 0;
};

#endif
