// The view responder against the built qxd: copying the row of a workspace
// in a list of the server's workspaces fetches that workspace's spec and
// puts it on the clipboard whole; a new file dropped from another
// application on the default change is opened for add, and a job dropped
// on a pending change is fixed to it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <memory>

#include "desktop/agents/openagent.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Gives the server two workspaces, so that a test has to pick the right row of the list, and
// connects the stash as the first of them. The description and the view line are texts that the
// test looks for in the copied spec.
class ViewResponderAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    for (const char* name : {"ws1", "ws2"}) {
      QxOptions o;
      o.input = std::string("Client: ") + name + "\nOwner: alice\nRoot: " + Path(name) +
                "\nDescription:\n\tcopied whole\nView:\n\t//depot/... //" + name + "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    }
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  // Counts over the whole log, so a caller takes a count before and after and compares the
  // difference. The search is by prefix: a workspace called ws10 would count as ws1 too, which the
  // names used here avoid.
  int SpecFetchesLogged() {
    const std::string log = ReadFile("qxd.log");
    int n = 0;
    for (size_t at = log.find("user-client -o ws1"); at != std::string::npos;
         at = log.find("user-client -o ws1", at + 1))
      ++n;
    return n;
  }
};

TEST_F(ViewResponderAgainstQxdTest, CopyingAWorkspaceRowCopiesItsSpec) {
  // Set before anything is fetched, since the spec fetches are counted from the server's log.
  ASSERT_EQ(QxdMode({"-c", "set server=2"}).status, 0);
  // After release() the fixture's stash is null and the workspace has the object; the code below
  // reaches it through this pointer.
  Obj::Stash* store = stash.get();
  Gui::Workspace workspace(QStringLiteral("views"), nullptr);
  workspace.setStash(stash.release());
  {
    // The block ends the view, the proxy and the model, in that order, while the workspace and its
    // stash still exist.
    Obj::SpecListModel model(store, Obj::CLIENT);
    model.setRootItem(new ResponderTest::NameNode(store));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    ResponderTest::View view;
    view.setModel(&proxy);
    view.responder->init(&workspace);
    // Takes no model: the view must have been given its own before this call.
    view.responder->setModel();
    model.connectToList();
    // Looks the row up anew on every call, because rows arrive while the test waits and an index
    // kept from earlier may no longer fit. An invalid index means that the workspace is not listed
    // yet.
    const auto ws1Row = [&] {
      for (int r = 0; r < proxy.rowCount(); ++r) {
        const QModelIndex i = proxy.index(r, 0);
        Ptr<Obj::Object> o = Gui::RowObject(i);
        if (o && o->name() == "ws1") return i;
      }
      return QModelIndex();
    };
    ASSERT_TRUE(QxTest::WaitUntil([&] { return ws1Row().isValid(); }, 20000)) << proxy.rowCount();
    // Lets the listing's commands finish, so that the count taken next holds nothing of what
    // copy() causes and misses nothing sent earlier.
    ASSERT_TRUE(context->wait(20000));
    const int before = SpecFetchesLogged();

    QClipboard* clipboard = QApplication::clipboard();
    // A known text marks the moment of the copy: copy() returns before the spec has come from the
    // server, and the wait ends when this text is replaced.
    clipboard->setText(QStringLiteral("old"));
    view.setCurrentIndex(ws1Row());
    view.responder->copy();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return clipboard->text() != "old"; }, 20000)) << ReadFile("qxd.log");
    const QString text = clipboard->text();
    EXPECT_TRUE(text.startsWith("Client: ws1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("copied whole")) << text.toStdString();
    EXPECT_TRUE(text.contains("//depot/... //ws1/...")) << text.toStdString();
    // Exactly one fetch: the spec was asked for by the copy, and not twice.
    EXPECT_EQ(SpecFetchesLogged() - before, 1) << ReadFile("qxd.log");
    ASSERT_TRUE(context->wait(20000));
  }
}

// What the program's add command does with files and a pending change
// (the last object): opens the files for add there.
class OpenForAdd : public Gui::CommandHandler {
 public:
  // The counter belongs to the caller and has to outlive the handler and its running agent.
  explicit OpenForAdd(int* finished) : finished(finished) {}
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant&) override {
    QVector<Ptr<Obj::Object>> objects = command.getObjects();
    // Without objects or a workspace the command is left unhandled; the check also protects
    // takeLast(), which must not be called on an empty list.
    if (objects.isEmpty() || !workspace) return false;
    auto* change = qobject_cast<Obj::PendingChange*>(objects.takeLast().get());
    auto* agent = new Obj::OpenAgent(workspace->stash(), nullptr);
    agent->setCommand(Obj::OpenAgent::Add);
    // The default change has no number to limit to, so for it the agent runs without one and the
    // files land in the default change.
    if (change && change->name() != Obj::PendingChange::DefaultName()) agent->limitToPendingChange(change->name());
    // takeLast() has removed the change, so only the files are turned into path arguments.
    agent->addPathArguments(
        Obj::FileSpec::GenerateQXPathList(objects, Op::FileSpecLimit(), Core::Wildcard::NoWildcard));
    // run() only starts the work. The counter goes up when the agent is done, which is what the
    // test waits for.
    QObject::connect(agent, &Obj::OpenAgent::done, [this] { ++*finished; });
    agent->run();
    return true;
  }
  int* finished;
};

class DropsAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    QxOptions o;
    o.client = "ws1";
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    // With the counter at 11 the next change gets number 12, the number the test uses; the output
    // is checked at once, so a different number stops the test here.
    ASSERT_EQ(Qx({"counter", "-f", "change", "11"}, o).status, 0);
    o.input = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\tfix build\n";
    const QxResult made = Qx({"change", "-i"}, o);
    ASSERT_NE(made.out.find("Change 12 created"), std::string::npos) << made.out << made.err;
    o.input = "Job: job000001\nStatus: open\nUser: alice\nDescription:\n\tbroken\n";
    ASSERT_EQ(Qx({"job", "-i"}, o).status, 0);
    // Lies under the root of ws1 and is unknown to the server, which makes it a candidate for add.
    WriteFile("ws1/new.c", "int x;\n");
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
};

TEST_F(DropsAgainstQxdTest, ANewFileIsOpenedForAddAndAJobFixed) {
  int adds = 0;
  Gui::CommandHandlerMap handlers;
  // The file drop ends in the add command, and this map leads it to OpenForAdd in place of the
  // program's own handler.
  handlers.registerHandler(CMD_ADD, new OpenForAdd(&adds));
  Obj::Stash* store = stash.get();
  Gui::Workspace workspace(QStringLiteral("drops"), nullptr);
  workspace.setStash(stash.release());
  {
    ResponderTest::Model model(store);
    model.appendColumn(QStringLiteral("Name"));
    model.setRootItem(new ResponderTest::NameNode(store));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    ResponderTest::View view;
    view.setModel(&proxy);
    view.resize(300, 200);
    view.responder->init(&workspace);
    view.responder->setModel();
    Ptr<Obj::PendingChange> twelve(
        qobject_cast<Obj::PendingChange*>(store->formForID(Obj::PENDING_CHANGE, "12").get()));
    ASSERT_TRUE(twelve);
    // The form for 12 starts without the server's data. Waiting until it can be edited makes sure
    // that the job drop meets a loaded change.
    twelve->validate(store, 0, true);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return twelve->canEdit(); }, 20000));
    const Ptr<Obj::Object> rows[] = {Ptr<Obj::Object>(Obj::PendingChange::Create(store, "default").get()),
                                     Ptr<Obj::Object>(twelve.get())};
    for (const Ptr<Obj::Object>& row : rows) {
      // The count is read for each row, so the rows are announced as 0 and then 1. The item has to
      // be created between begin and end, or the proxy would not learn of it correctly.
      const int n = model.rootItem()->children.count();
      model.beginInsertRows(QModelIndex(), n, n);
      model.createItem(row, model.rootItem(), Obj::TreeObjectModel::AlwaysCreate);
      model.endInsertRows();
    }
    // A drop event carries only a position, and the target is found from it, so the point has to
    // be the middle of the row's cell in the view.
    const auto pointOf = [&](const Ptr<Obj::Object>& o) {
      return view.visualRect(proxy.mapFromSource(model.index(o, 0))).center();
    };

    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("ws1/new.c")))});
    // Plain URLs, with no objects or source workspace attached, are what another application
    // delivers; they have a check of their own beside supportsDrop().
    ASSERT_TRUE(view.responder->supportsExternalDrop(&urls, proxy.mapFromSource(model.index(rows[0], 0))));
    QDropEvent fileDrop(pointOf(rows[0]), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    view.responder->handleDrop(&fileDrop);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return adds == 1; }, 20000)) << ReadFile("qxd.log");
    ASSERT_TRUE(context->wait(20000));

    // A drag from inside the program carries the objects themselves and the workspace they come
    // from, here the same one that receives them.
    Gui::QXVMime jobs;
    jobs.objects << Ptr<Obj::Object>(store->formForID(Obj::JOB, "job000001").get());
    jobs.sourceWorkspace = &workspace;
    ASSERT_TRUE(view.responder->supportsDrop(&jobs, proxy.mapFromSource(model.index(rows[1], 0))));
    QDropEvent jobDrop(pointOf(rows[1]), Qt::CopyAction, &jobs, Qt::LeftButton, Qt::NoModifier);
    view.responder->handleDrop(&jobDrop);
    // First the command has to be sent, then the connection has to finish it; otherwise the query
    // for fixes below could run too early.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !Sent("fix").isEmpty(); }, 20000));
    ASSERT_TRUE(context->wait(20000));
  }

  // The results are read with separate commands, so they show what the server stored and not what
  // the stash believes. By the view, ws1/new.c is //depot/new.c.
  QxOptions o;
  o.client = "ws1";
  const QxResult opened = Qx({"opened"}, o);
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_NE(opened.out.find("//depot/new.c#1 - add default change"), std::string::npos) << opened.out;
  const QxResult fixes = Qx({"fixes", "-c", "12"}, o);
  ASSERT_EQ(fixes.status, 0) << fixes.err;
  EXPECT_NE(fixes.out.find("job000001 fixed by change 12"), std::string::npos) << fixes.out;
}

}  // namespace
