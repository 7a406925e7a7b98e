// A main list of workspaces for the form and list tests: "clients" with the
// row limit, the name and user filters, building plain forms; and a store
// on a fake context with a port, so that it has a server to hold its lists.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_FORMS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_FORMS_H

#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "desktop/op/protectssniffer.h"
#include "tests/desktop/obj/fakecontext.h"

namespace Obj {
namespace Testing {

class TestClientList : public FormList {
  Q_OBJECT
 public:
  explicit TestClientList(Stash* stash) : FormList(CLIENT, new FormListMgr(nullptr, QStringLiteral("client")), stash) {}

  Op::Operation* buildOperation() const override {
    Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
    manager()->addLimit(op);
    manager()->addUserFilter(op);
    manager()->addNameFilter(op);
    return op;
  }
  Ptr<Form> buildForm(const QString& name) const override {
    auto* f = new Form(CLIENT, stash());
    f->setName(name);
    return Ptr<Form>(f);
  }
  static Ptr<FormList> Make(Stash* stash) { return Ptr<FormList>(new TestClientList(stash)); }
};

// Workspaces of one owner, from the main list.
class TestOwnedClientList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit TestOwnedClientList(Stash* stash)
      : FormListSelfDirtying(CLIENT, new FormListMgr(nullptr, QStringLiteral("client")), stash) {}
  Op::Operation* buildOperation() const override {
    Op::Operation* op = Op::Operation::Create(Op::OP_CLIENTS);
    manager()->addUserFilter(op);
    return op;
  }
};

// Notes each in-list answer as "<name>:<0 or 1>".
class InListAnswers : public QObject {
  Q_OBJECT
 public slots:
  void result(bool in, const QString& name) { got << QStringLiteral("%1:%2").arg(name).arg(in); }

 public:
  QStringList got;
};

// A store whose server holds the test's workspace list.
struct FormStore {
  // stubClients puts the test's plain workspace list in place of the
  // model's own.
  explicit FormStore(bool caseSensitive = true, int level = 31, bool stubClients = true) {
    // A new port forgets the protocol, so the port comes first.
    context.setUser(QStringLiteral("alice"));
    Op::ServerProtocol p;
    p.setServerVersion(level);
    p.setIsCaseSensitive(caseSensitive);
    context.setServerProtocol(p);
    stash.reset(new Stash(QString(), &context));
    stash->setCheckConnectionAfterConfigChange(false);
    if (stubClients) Server::SetFormListMaker(CLIENT, &TestClientList::Make);
  }
  ~FormStore() {
    Server::SetFormListMaker(CLIENT, nullptr);
    context.deliver();
  }
  // The scheduled command lines that begin with word.
  QStringList commands(const QString& word) const {
    QStringList out;
    for (const QString& c : context.commandLines())
      if (c == word || c.startsWith(word + QLatin1Char(' '))) out << c;
    return out;
  }
  // A "spec -o <form>" answer with the fields given as "name code type".
  static FakeContext::Answer Spec(const QStringList& fields) {
    Op::TagDict row;
    for (int i = 0; i < fields.size(); ++i) {
      const QStringList w = fields[i].split(QLatin1Char(' '));
      row.insert(QStringLiteral("Fields%1").arg(i), w[1] + " " + w[0] + " " + w[2] + " 64 optional");
    }
    return FakeContext::Answer{{row}, {}};
  }
  // Makes the workspace ws on the root valid, as its "client -o" would;
  // on names the stash when this store's own was handed to a workspace.
  void workspace(const QString& root, const QString& stream = QString(), Stash* on = nullptr) {
    Op::Configuration c = context.configuration();
    c.setClient("ws");
    context.setConfiguration(c);
    Op::TagDict row = Row({{"Client", "ws"}, {"Root", root}, {"View0", "//depot/... //ws/..."}, {"Update", "1"}});
    if (!stream.isEmpty()) row.insert("Stream", stream);
    context.script("client -o ws", FakeContext::Answer{{row}, {}});
    context.script("spec -o client", Spec({"Client 301 word", "Update 302 date", "Root 307 line", "Stream 314 word",
                                           "View 311 wlist"}));
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", "ws"});
    read->setIsTagged(true);
    context.scheduleTask(read);
    context.deliver();
    Stash* target = on ? on : stash.get();
    if (Ptr<Obj::Client> ws = target->client()) ws->updateData(row);
  }
  void setMaxPerm(Op::MaxPerm perm) { context.findChild<Op::ProtectsSniffer*>()->setMaxPerm(perm); }
  static Op::TagDict Row(std::initializer_list<std::pair<const char*, QString>> tags) {
    Op::TagDict row;
    for (const auto& t : tags) row.insert(QLatin1String(t.first), t.second);
    return row;
  }

  FakeContext context;
  std::unique_ptr<Stash> stash;
};

}  // namespace Testing
}  // namespace Obj

#endif
