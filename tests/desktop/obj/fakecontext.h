// An operations context for the model's tests that runs no command: it
// records every operation scheduled on it and answers each through the
// task's own result path (start, the scripted rows and messages, done),
// so the answers reach listeners on the GUI thread as the engine's do, and
// the operation is finished and deleted later as the scheduler would.
// Without a script for its command line an operation answers nothing.

#ifndef QX_TESTS_DESKTOP_OBJ_FAKECONTEXT_H
#define QX_TESTS_DESKTOP_OBJ_FAKECONTEXT_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/op/connectionpool.h"
#include "desktop/op/context.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/scheduler.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/op/tagdict.h"
#include "desktop/op/task.h"
#include "support/error.h"
#include "tests/desktop/core/testing/qttest.h"

class FakeContext : public Op::Context {
 public:
  // What one scheduled operation asked for.
  struct Record {
    Op::OperationType type;
    QString commandLine;  // the command word and its arguments
    QStringList args;
    QHash<QString, QString> inputs;  // the named inputs that were set
    bool tagged;
    bool suppressErrorDialog;
  };
  struct Answer {
    QList<Op::TagDict> rows;
    QList<Op::Message> messages;
    // Parsed fstat records, as an fstat task delivers them.
    QList<Op::Fstat> fstats = {};
  };

  using Op::Context::scheduleTask;
  void scheduleTask(Op::Operation* operation, bool streamsEnabled) override {
    if (!operation) return;
    if (isShutdown()) {
      delete operation;
      return;
    }
    operation->setStreamsEnabled(StreamsFeatureEnabled() && streamsEnabled);
    Record r{operation->type(), CommandLine(*operation), operation->args(), {},
             operation->isTagged(), operation->suppressErrorDialog()};
    for (const char* key : {"inputForm", "password", "oldPassword", "newPassword"}) {
      const QString value = operation->input(QLatin1String(key));
      if (!value.isEmpty()) r.inputs.insert(QLatin1String(key), value);
    }
    records.append(r);
    if (operation->isWatched()) emit schedulingOperation(*operation);
    auto* task = qobject_cast<Op::Task*>(operation);
    if (!task) {
      delete operation;
      return;
    }
    ++inFlight;
    QObject::connect(task, &Op::Task::doneSent, this, [this](Op::Task* t) {
      --inFlight;
      emit t->finished(*t);
      t->deleteLater();
    });
    const Answer a = answers.value(r.commandLine);
    task->postResult(Op::ResultItem(Op::ResultItem::Start));
    for (const Op::TagDict& row : a.rows) {
      Op::ResultItem item(Op::ResultItem::TaggedData);
      item.tags = row;
      task->postResult(item);
    }
    for (const Op::Fstat& f : a.fstats) {
      Op::ResultItem item(Op::ResultItem::FstatData);
      item.fstat = f;
      task->postResult(item);
    }
    for (const Op::Message& m : a.messages) task->postResult(Op::ResultItem(m));
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
  }

  // "spec -o client": the command word and the arguments.
  static QString CommandLine(const Op::Operation& op) {
    return (QStringList(op.command()) + op.args()).join(QLatin1Char(' '));
  }

  // Every later operation with this command line gets the answer.
  void script(const QString& commandLine, const Answer& answer) { answers.insert(commandLine, answer); }

  QStringList commandLines() const {
    QStringList out;
    for (const Record& r : records) out << r.commandLine;
    return out;
  }

  // Delivers events until every scheduled operation has finished.
  bool deliver() { return QxTest::WaitUntil([this] { return inFlight == 0; }); }

  // What the connection pool records, as a finished command leaves it.
  void setServerProtocol(const Op::ServerProtocol& protocol) {
    Op::ConnectionPool* pool = scheduler()->connectionPool();
    Op::Connection* c = pool->connection();
    Op::ConnectionState s = c->state();
    s.setProtocol(protocol);
    c->setState(s);
    pool->recycleConnection(c);
  }

  void setUser(const QString& user) {
    Op::Configuration c = configuration();
    c.setPort(QStringLiteral("127.0.0.1:1"));
    c.setUser(user);
    setConfiguration(c);
  }

  // What a connection check asks ("info", then "protects -m") answered as
  // a server with this address and "ServerID" (none when empty) would,
  // the user's highest permission being permMax.
  void scriptServer(const QString& address, const QString& serverId,
                    const QString& permMax = QStringLiteral("write")) {
    Op::TagDict info;
    info.insert(QStringLiteral("userName"), QStringLiteral("alice"));
    info.insert(QStringLiteral("clientName"), QStringLiteral("*unknown*"));
    if (!address.isEmpty()) info.insert(QStringLiteral("serverAddress"), address);
    if (!serverId.isEmpty()) info.insert(QStringLiteral("ServerID"), serverId);
    script(QStringLiteral("info"), Answer{{info}, {}});
    Op::TagDict protects;
    protects.insert(QStringLiteral("permMax"), permMax);
    script(QStringLiteral("protects -m"), Answer{{protects}, {}});
  }

  // A failure as the command's message.
  static Op::Message Failure(const char* text) {
    Error e;
    e.Set(Op::MsgQXQt::OutputError) << text;
    return Op::Message(&e, StringTranslator());
  }

  QList<Record> records;
  int inFlight = 0;

 private:
  QHash<QString, Answer> answers;
};

#endif
