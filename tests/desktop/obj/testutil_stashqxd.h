// The object model's tests against the built qxd: a real connection
// context and a store on it, pointed at the fixture's server, with the
// command lines the context scheduled. A test's SetUp prepares the server,
// then calls ConnectStash; the store and its context go before the server
// stops. GUI thread only.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_STASHQXD_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_STASHQXD_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/e2e/e2etest.h"

class StashOnQxdTest : public QxdTest {
 protected:
  // The store as user, in the workspace client when one is named; whether
  // its connection check passed.
  bool ConnectStash(const QString& user, const QString& client = QString()) {
    context = std::make_unique<Op::Context>();
    QObject::connect(context.get(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
    stash = std::make_unique<Obj::Stash>(QString(), context.get());
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser(user);
    if (!client.isEmpty()) c.setClient(client);
    stash->setConfiguration(c);
    return stash->checkConnection() == Op::CCS_Ok;
  }
  // Refreshes the object and waits (bounded) for its answer.
  bool Refresh(Obj::Object* object) {
    object->validate(stash.get(), 0, true);
    return QxTest::WaitUntil([object] { return !object->isUpdating(); }, 20000);
  }
  // The scheduled command lines that are word or begin with it.
  QStringList Sent(const QString& word) const {
    QStringList out;
    for (const QString& c : sent)
      if (c == word || c.startsWith(word + ' ')) out << c;
    return out;
  }
  void TearDown() override {
    stash.reset();
    if (context) context->shutdown(20000);
    context.reset();
    QxdTest::TearDown();
  }

  std::unique_ptr<Op::Context> context;
  std::unique_ptr<Obj::Stash> stash;
  QStringList sent;  // every command line scheduled, in order
};

#endif
