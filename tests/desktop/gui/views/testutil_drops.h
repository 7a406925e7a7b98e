// The fixture of the view responder's drop tests: a view of one workspace
// "ws" of alice on the fake context, rooted in a fresh folder, whose rows
// are the targets of the drops, with the commands they run recorded.

#ifndef QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_DROPS_H
#define QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_DROPS_H

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <memory>

#include "desktop/gui/commandids.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_responder.h"

namespace DropTesting {

using Obj::Testing::FormStore;

// Full keys for setting(), which passes them to Prefs::FQ.
constexpr char kDiffSetting[] = "ApplicationSettings.xml:DiffOnFileDragAndDrop";
constexpr char kIntegrateSetting[] = "ApplicationSettings.xml:IntegrateOnDirDragAndDrop";

inline void WriteFile(const QString& path) {
  // Opening a file for writing does not create its folders, so they are made first.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x\n");
}

// A view of one workspace "ws" of alice, rooted in a fresh folder, whose
// rows are the targets of the drops.
class DropTest : public GuiTest::PrefsTest {
 protected:
  // view: the workspace's view lines; stream: the workspace's stream.
  void start(const QStringList& viewLines = {"//depot/... //ws/..."}, const QString& stream = QString()) {
    ASSERT_TRUE(dir.isValid());
    // The temporary folder may lie behind a symbolic link, so its path is resolved once here, and
    // the root comparison and the local paths of files all use the same spelling.
    root = QFileInfo(dir.path()).canonicalFilePath() + "/ws";
    QDir().mkpath(root);
    Op::Configuration c = store.context.configuration();
    c.setClient("ws");
    store.context.setConfiguration(c);
    Op::TagDict row = FormStore::Row({{"Client", "ws"}, {"Root", root}, {"Update", "1"}});
    for (int i = 0; i < viewLines.size(); ++i) row.insert(QStringLiteral("View%1").arg(i), viewLines[i]);
    if (!stream.isEmpty()) row.insert("Stream", stream);
    // The answers must be scripted before the operation that asks for them is scheduled below.
    store.context.script("client -o ws", FakeContext::Answer{{row}, {}});
    store.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Update 302 date", "Root 307 line",
                                                            "Stream 314 word", "View 311 wlist"}));
    // Reads the workspace through the connection, so that the stash learns its root from an
    // answer; the assertion after delivery checks this before anything is built on it.
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", "ws"});
    read->setIsTagged(true);
    store.context.scheduleTask(read);
    store.context.deliver();
    ASSERT_EQ(store.stash->rootDirectoryPath(), root);
    if (Ptr<Obj::Client> ws = store.stash->client()) ws->updateData(row);
    // Taken before release() empties store.stash; the helpers below use this pointer.
    stash = store.stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("drops"), nullptr));
    workspace->setStash(store.stash.release());
    model.reset(new ResponderTest::Model(stash));
    model->appendColumn(QStringLiteral("Name"));
    model->setRootItem(new ResponderTest::NameNode(stash));
    proxy.setSourceModel(model.get());
    view.reset(new ResponderTest::View);
    view->setModel(&proxy);
    // The height leaves room for the rows, since a drop is aimed at the center of its row in the
    // view.
    view->resize(400, 1200);
    view->responder->init(workspace.get());
    view->responder->setModel();
    // Only these commands are recorded in runs.
    for (const StringID* id : {&CMD_INTEGRATE_DRAG_N_DROP, &CMD_DIFF, &CMD_DIFF_DIALOG, &CMD_LABELSYNC, &CMD_EDIT,
                               &CMD_ADD, &CMD_REOPEN})
      handlers.registerHandler(*id, new ResponderTest::RecordingHandler(&runs));
  }
  void TearDown() override {
    view.reset();
    model.reset();
    // The workspace is null when start() was not called or stopped early. Otherwise answers still
    // pending are delivered while it is alive.
    if (workspace) store.context.deliver();
    workspace.reset();
    GuiTest::PrefsTest::TearDown();
  }

  template <class T>
  Ptr<Obj::Object> add(const Ptr<T>& object) {
    // Returns the same object under its base type, the form that at(), drop() and payload() take.
    Ptr<Obj::Object> o(object.get());
    // The count before the insertion is the new last row, and beginInsertRows must name it before
    // createItem adds it.
    const int n = model->rootItem()->children.count();
    model->beginInsertRows(QModelIndex(), n, n);
    model->createItem(o, model->rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    model->endInsertRows();
    return o;
  }
  QModelIndex at(const Ptr<Obj::Object>& o) const { return proxy.mapFromSource(model->index(o, 0)); }
  QPoint pointOf(const Ptr<Obj::Object>& o) const { return view->visualRect(at(o)).center(); }

  // A depot file mapped below the root; open in change when one is named.
  Ptr<Obj::File> file(const QString& name, const QString& change = QString()) {
    // The state is filled in directly, without asking the server, and nothing is written to disk;
    // a test that needs the local file calls WriteFile.
    Ptr<Obj::File> f = stash->createFile("//depot/" + name);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->localPath = root + "/" + name;
    if (!change.isEmpty()) {
      s->change = change;
      s->openAction = Op::FileAction_Edit;
      s->actionOwnerIsCurrent = true;
    }
    return f;
  }
  // Passing another user makes the change someone else's, though still in workspace ws.
  Ptr<Obj::PendingChange> pending(const QString& name, const QString& user = "alice") {
    Ptr<Obj::PendingChange> change = Obj::PendingChange::Create(stash, name);
    change->setValue("User", user);
    change->setValue("Client", "ws");
    return change;
  }
  template <class T>
  Ptr<T> form(Obj::ObjectType type, const QString& name) {
    // A form of another class makes the cast null; the check then fails, and the null pointer is
    // still returned.
    Ptr<T> f(qobject_cast<T*>(stash->formForID(type, name).get()));
    EXPECT_TRUE(f) << name.toStdString();
    return f;
  }
  std::unique_ptr<Gui::QXVMime> payload(const QVector<Ptr<Obj::Object>>& objects) {
    std::unique_ptr<Gui::QXVMime> p(new Gui::QXVMime);
    p->objects = objects;
    p->sourceWorkspace = workspace.get();
    return p;
  }
  bool allowed(const Ptr<Obj::Object>& target, const QVector<Ptr<Obj::Object>>& objects) {
    // The temporary payload lives until the end of the full expression, so the pointer stays valid
    // during the call.
    return view->responder->supportsDrop(payload(objects).get(), at(target));
  }
  // Whether the drop ended accepted.
  bool drop(const Ptr<Obj::Object>& target, const QMimeData* data) {
    QDropEvent event(pointOf(target), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The event is ignored first, so an accepted result can only come from handleDrop.
    event.ignore();
    view->responder->handleDrop(&event);
    return event.isAccepted();
  }
  bool drop(const Ptr<Obj::Object>& target, const QVector<Ptr<Obj::Object>>& objects) {
    return drop(target, payload(objects).get());
  }
  // The server commands sent since the last call that begin with one of
  // the words.
  QStringList sent(const QStringList& words) {
    // Delivery comes first, so commands that follow from an answer are counted too.
    store.context.deliver();
    QStringList out;
    const QStringList lines = store.context.commandLines();
    for (int i = seen; i < lines.size(); ++i)
      for (const QString& w : words)
        if (lines[i] == w || lines[i].startsWith(w + ' ')) out << lines[i];
    // Moves past all lines, also those that matched no word: a later call with other words does
    // not find them. A match is a whole first word, so "edit -c 5" matches "edit" and "edited"
    // would not.
    seen = lines.size();
    return out;
  }
  void setting(const char* key, bool on) { Prefs::SetValue<bool>(Prefs::FQ(key), on); }
  // Every later fstat answers these rows, whatever its flags.
  void answerFstats(const QList<Op::Fstat>& rows) {
    // The answer is scripted at the moment an fstat is being scheduled, under that very command
    // line, which is why the flags need not be known. The rows are captured by value because the
    // connection outlasts this call.
    QObject::connect(&store.context, &Op::Context::schedulingOperation, &store.context,
                     [this, rows](const Op::Operation& op) {
                       if (op.command() == "fstat")
                         store.context.script(FakeContext::CommandLine(op), FakeContext::Answer{{}, {}, rows});
                     });
  }
  // What fstat says of a file of the workspace that is not in the depot.
  Op::Fstat newFileRow(const QString& name) const {
    Op::Fstat r;
    r.depotPath = "//depot/" + name;
    r.clientPath = "//ws/" + name;
    r.localPath = root + "/" + name;
    r.disposition = Op::FileDisp_NotInDepot;
    return r;
  }

  QTemporaryDir dir;
  QString root;
  FormStore store{true, 33, false};
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Gui::Workspace> workspace;
  std::unique_ptr<ResponderTest::Model> model;
  // A plain member, so it outlives the view and the model, which TearDown resets.
  QSortFilterProxyModel proxy;
  std::unique_ptr<ResponderTest::View> view;
  QStringList runs;
  Gui::CommandHandlerMap handlers;
  // The number of command lines that sent() has already gone through.
  int seen = 0;
};

}  // namespace DropTesting

#endif
