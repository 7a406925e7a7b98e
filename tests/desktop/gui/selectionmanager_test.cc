// The selection manager: what views read while a selection is delivered,
// reports made from inside a delivery, the reporting view left out, the
// show-in commands and the opening of a spec once its object is valid.

#include "desktop/gui/selectionmanager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/shell/workspace.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

// A store on a fake context with a port, so that it has a server.
struct FormStore {
  FormStore() {
    context.setUser(QStringLiteral("alice"));
    Op::ServerProtocol p;
    p.setServerVersion(31);
    p.setIsCaseSensitive(true);
    context.setServerProtocol(p);
    stash.reset(new Obj::Stash(QString(), &context));
    stash->setCheckConnectionAfterConfigChange(false);
  }
  // The body runs while both members still exist, so whatever the context still holds is delivered
  // before stash and then context are destroyed.
  ~FormStore() { context.deliver(); }
  // Matches whole words: "client" takes "client" and "client -o ws2" but would leave out
  // "clients".
  QStringList commands(const QString& word) const {
    QStringList out;
    for (const QString& c : context.commandLines())
      if (c == word || c.startsWith(word + QLatin1Char(' '))) out << c;
    return out;
  }
  // Declared before stash, which is given its address: members go in reverse order, so the store
  // is destroyed first.
  FakeContext context;
  std::unique_ptr<Obj::Stash> stash;
};

// A workspace that takes over the fake store and notes the specs it is
// asked to open.
class SpecWorkspace : public Gui::Workspace {
  Q_OBJECT
 public:
  // Ownership moves with release(): store.stash is null from here on, and a test has to use
  // ws.stash() instead. The context stays in the FormStore, which must therefore outlive the
  // workspace.
  explicit SpecWorkspace(FormStore& store) : Workspace(QStringLiteral("s"), nullptr) {
    setStash(store.stash.release());
  }
  QList<Obj::Object*> opened;

 public slots:
  void onOpenValidSpec(Obj::Object* object) { opened << object; }
};

// A view that notes each itemSelected it hears and what it read then.
class View : public QObject {
  Q_OBJECT
 public:
  explicit View(Gui::SelectionManager* manager, bool listen = true) : manager(manager) {
    // The string form of connect is matched at run time: a renamed slot would still compile, print
    // a warning and leave heard at 0.
    if (listen) connect(manager, SIGNAL(itemSelected()), this, SLOT(itemSelected()));
  }
  int heard = 0;
  QVector<Ptr<Obj::Object>> read;
  Ptr<Obj::Object> reportInside;

 public slots:
  void itemSelected() {
    ++heard;
    // Read before the nested report, so that read holds what the delivery offered and not what the
    // report might change.
    read = manager->currentObjects();
    if (reportInside) manager->itemChanged(reportInside, this, nullptr, {reportInside});
  }

 private:
  Gui::SelectionManager* manager;
};

struct Store : FormStore {
  Ptr<Obj::Object> object(const Ptr<Obj::FileSpec>& f) { return Ptr<Obj::Object>(f.get()); }
};

TEST(SelectionManagerTest, TheReportIsReadableWhileDeliveredAndTheSelectionStays) {
  Store store;
  Gui::SelectionManager manager;
  View view(&manager);
  const Ptr<Obj::Object> a = store.object(store.stash->createFile("//depot/a.c"));
  const Ptr<Obj::Object> b = store.object(store.stash->createFile("//depot/b.c"));
  view.reportInside = b;
  // No source view is named, so view hears this. Its handler then reports b, and that inner report
  // must neither call the handler again nor replace a as the selected object.
  manager.itemChanged(a, nullptr, nullptr, {a, b});
  EXPECT_EQ(view.heard, 1) << "the report from inside the handler is ignored";
  EXPECT_EQ(view.read, (QVector<Ptr<Obj::Object>>{a, b}));
  // The list lasts only as long as the delivery, while the selected object stays until reset().
  EXPECT_TRUE(manager.currentObjects().isEmpty());
  EXPECT_EQ(manager.selectedObject(), a);
  EXPECT_EQ(manager.selectionModel(), nullptr);
  manager.reset();
  EXPECT_FALSE(manager.selectedObject());
}

TEST(SelectionManagerTest, TheReportingViewIsNotToldOfItsOwnSelectionAndStaysConnected) {
  Store store;
  Gui::SelectionManager manager;
  View reporter(&manager), other(&manager), unconnected(&manager, false);
  QObject plain;
  const Ptr<Obj::Object> a = store.object(store.stash->createFile("//depot/a.c"));
  manager.itemChanged(a, &reporter, nullptr, {a});
  EXPECT_EQ(reporter.heard, 0);
  EXPECT_EQ(other.heard, 1);
  // The roles are swapped: reporter hears this one, so it was left out for its own report alone
  // and not cut off for good.
  manager.itemChanged(a, &other, nullptr, {a});
  EXPECT_EQ(reporter.heard, 1) << "connected again";
  EXPECT_EQ(other.heard, 1);
  // Sources that never listened are not connected afterwards.
  manager.itemChanged(a, &unconnected, nullptr, {a});
  manager.itemChanged(a, &plain, nullptr, {a});
  manager.itemChanged(a, nullptr, nullptr, {a});
  EXPECT_EQ(unconnected.heard, 0);
  // Both views stood at 1 after the first two reports, and the last three come from neither of
  // them: 1 + 3 = 4.
  EXPECT_EQ(reporter.heard, 4);
  EXPECT_EQ(other.heard, 4);
}

TEST(SelectionManagerTest, ShowInCommandsAskForTheRightFaceOfAFile) {
  Store store;
  const Ptr<Obj::File> depot = store.stash->createFile("//depot/a.c");
  const Ptr<Obj::File> local = store.stash->createFile("/ws/a.c");
  // One state with both paths is stored under both keys, so that the depot file and the local file
  // can each lead to the other.
  Ptr<Obj::FileState> shared(new Obj::FileState);
  shared->depotPath = "//depot/a.c";
  shared->localPath = "/ws/a.c";
  store.stash->fileManager()->setState(depot->key(), shared);
  store.stash->fileManager()->setState(local->key(), shared);
  const Ptr<Obj::Object> revision(store.stash->createFileRevision("//depot/a.c#1").get());
  const Ptr<Obj::Object> folder(store.stash->createDirectory("//depot/d").get());
  const Ptr<Obj::Object> asLocal(local.get());
  // A null change or pending means that the signal must not be sent; otherwise the very same
  // object is expected, compared by address. A revision leads to its file and not to itself:
  // "//depot/a.c#1" gives /ws/a.c for the workspace and //depot/a.c for the depot. A folder is
  // passed on as it is, but asking for it in pending sends nothing.
  const struct {
    const char* what;
    const StringID& command;
    Ptr<Obj::Object> object;
    Obj::Object* change;   // itemChangeRequested
    Obj::Object* pending;  // pendingSelectionRequested
  } cases[] = {
      {"workspace of a revision", CMD_SHOW_IN_WORKSPACE, revision, local.get(), nullptr},
      {"depot of a revision", CMD_SHOW_IN_DEPOT, revision, depot.get(), nullptr},
      {"depot of a local file", CMD_SHOW_IN_DEPOT, asLocal, depot.get(), nullptr},
      {"pending of a local file", CMD_SHOW_IN_PENDING, asLocal, nullptr, depot.get()},
      {"depot of a folder", CMD_SHOW_IN_DEPOT, folder, folder.get(), nullptr},
      {"workspace of a folder", CMD_SHOW_IN_WORKSPACE, folder, folder.get(), nullptr},
      {"pending of a folder", CMD_SHOW_IN_PENDING, folder, nullptr, nullptr},
      {"another command", CMD_OPEN_SPEC, asLocal, nullptr, nullptr},
      {"no object", CMD_SHOW_IN_DEPOT, Ptr<Obj::Object>(), nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Gui::SelectionManager manager;
    QSignalSpy change(&manager, &Gui::SelectionManager::itemChangeRequested);
    QSignalSpy pending(&manager, &Gui::SelectionManager::pendingSelectionRequested);
    manager.handleObjectCommand(c.command, c.object);
    // ASSERT leaves the test here, so change[0] and pending[0] below are not read from an empty
    // spy.
    ASSERT_EQ(change.count(), c.change ? 1 : 0) << c.what;
    ASSERT_EQ(pending.count(), c.pending ? 1 : 0) << c.what;
    if (c.change) {
      EXPECT_EQ(change[0][0].value<Obj::Object*>(), c.change) << c.what;
    }
    if (c.pending) {
      EXPECT_EQ(pending[0][0].value<Obj::Object*>(), c.pending) << c.what;
    }
  }
}

TEST(SelectionManagerTest, OpenSpecWaitsForTheObjectToBeValid) {
  Store store;
  // Made after store so that it is destroyed first, while the context its stash works on still
  // exists.
  SpecWorkspace ws(store);
  Gui::SelectionManager* manager = ws.selectionManager();
  // Outside a workspace, or without an object, nothing happens.
  Gui::SelectionManager alone;
  Ptr<Obj::Form> valid(new Obj::Form(Obj::CLIENT, ws.stash()));
  valid->setName("ws1");
  valid->markValid(true);
  alone.handleObjectCommand(CMD_OPEN_SPEC, Ptr<Obj::Object>(valid.get()));
  manager->handleObjectCommand(CMD_OPEN_SPEC, Ptr<Obj::Object>());
  EXPECT_TRUE(ws.opened.isEmpty());

  manager->handleObjectCommand(CMD_OPEN_SPEC, Ptr<Obj::Object>(valid.get()));
  EXPECT_EQ(ws.opened, QList<Obj::Object*>{valid.get()}) << "at once";

  Ptr<Obj::Form> invalid(new Obj::Form(Obj::CLIENT, ws.stash()));
  invalid->setName("ws2");
  manager->handleObjectCommand(CMD_OPEN_SPEC, Ptr<Obj::Object>(invalid.get()));
  EXPECT_EQ(ws.opened.size(), 1) << "not before its refresh";
  // Nothing has been delivered up to here. Now the refresh is answered, and the event loop gets a
  // turn for whatever that has queued.
  store.context.deliver();
  QCoreApplication::processEvents();
  EXPECT_EQ(ws.opened, (QList<Obj::Object*>{valid.get(), invalid.get()}));
  // Just the invalid form was fetched, and just once: the valid one was opened without asking the
  // server.
  EXPECT_EQ(store.commands("client"), QStringList{"client -o ws2"});
}

}  // namespace

#include "selectionmanager_test.moc"
