// The file sniffer: parents of paths, the batch one command leaves (dirty
// files, depot folders, local folders), the switch to a full refresh,
// which commands are followed, and batches that close although their
// command never said done.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/filesniffer.h"
#include "desktop/op/operation.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Obj::FileSniffer;

// Feeds hand-made operations and messages to a sniffer, without a server, and records what it
// emits. A test connects an operation first, since that is how the sniffer learns of it, then
// emits its messages or tagged rows, and finally done, which closes the batch once no other
// operation is pending. Batch logs the resulting signals in order. The last test goes through the
// adapter of a fake context instead, to see a changed workspace root reach the sniffer.
Op::Message Msg(const ErrorId& id, std::initializer_list<const char*> args) {
  Error e;
  Error& set = e.Set(id);
  // The arguments fill the message's parameters in the order given, so callers list them as the
  // message expects: depot path, revision, then the local path for a sync or the action for an
  // open.
  for (const char* a : args) set << a;
  return Op::Message(&e, StringTranslator());
}

// The test owns the operation through the returned pointer and can destroy it at a chosen moment,
// which stands for a command that ends without done.
std::unique_ptr<Op::Operation> Op_(Op::OperationType type, const QStringList& args = {}) {
  std::unique_ptr<Op::Operation> op(Op::Operation::Create(type));
  op->addArgs(args);
  return op;
}

// Everything one batch emitted, in order.
struct Batch {
  // The slots capture this, so a batch must stay where it was built and live as long as signals
  // can arrive. The tests declare it after the sniffer and before the operations, which are
  // therefore destroyed first.
  explicit Batch(FileSniffer* s) {
    // The overload has to be picked by its parameters because dirtyFiles also names a getter
    // without any.
    QObject::connect(s, qOverload<const QStringList&>(&FileSniffer::dirtyFiles),
                     [this](const QStringList& f) { events << "files"; files = f; });
    QObject::connect(s, qOverload<const QStringList&, const QStringList&>(&FileSniffer::dirtyDirs),
                     [this](const QStringList& d, const QStringList& r) {
                       events << "dirs";
                       dirty = d;
                       refresh = r;
                     });
    QObject::connect(s, &FileSniffer::refreshAll, [this] { events << "all"; });
    QObject::connect(s, &FileSniffer::filesSubmitted, [this] { events << "submitted"; });
  }
  // The events pile up, while the three path lists hold the latest emission. Clearing events
  // between batches leaves those lists as they were.
  QStringList events, files, dirty, refresh;
};

TEST(FileSnifferTest, ParentsStopAtTheDepotRoot) {
  // The parent of //depot is //, and // has an empty parent, so a walk upwards comes to an end. A
  // bare name without a separator has no parent either.
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {{"//depot", "//"}, {"//", ""}, {"name", ""}, {"//depot/a/b", "//depot/a"}, {"/ws/a", "/ws"}};
  for (const auto& c : cases) EXPECT_EQ(FileSniffer::ParentDir(c.path, '/'), c.parent) << c.path;
}

TEST(FileSnifferTest, AnAddedFileDirtiesItsDepotFoldersAndRefreshesItsLocalOnes) {
  for (const char* root : {"/ws", ""}) {
    FileSniffer sniffer;
    sniffer.setRootDirectory(root);
    Batch batch(&sniffer);
    auto sync = Op_(Op::OP_SYNC);
    sniffer.connectOperation(*sync);
    emit sync->message(*sync, Msg(MsgDm::SyncAdd, {"//depot/a/b/f.c", "#1", "/ws/a/b/f.c"}));
    emit sync->done(*sync);
    EXPECT_EQ(batch.events, QStringList({"files", "dirs"})) << root;
    EXPECT_EQ(batch.files, QStringList{"//depot/a/b/f.c"});
    // Going up from //depot/a/b/f.c gives //depot/a/b, //depot/a and //depot. The bare // is left
    // out, and the list starts at the top.
    EXPECT_EQ(batch.dirty, QStringList({"//depot", "//depot/a", "//depot/a/b"}));
    // Without a root only the file's own folder is refreshed.
    EXPECT_EQ(batch.refresh, *root ? QStringList({"/ws", "/ws/a", "/ws/a/b"}) : QStringList{"/ws/a/b"});
  }
}

TEST(FileSnifferTest, TooManyFilesOrAnObliterateEndInAFullRefreshAlone) {
  FileSniffer sniffer;
  Batch batch(&sniffer);
  auto edit = Op_(Op::OP_EDIT);
  sniffer.connectOperation(*edit);
  // Probes the edge of the limit: with 501 files the batch still keeps their names, and the next
  // message, for //depot/last, turns it into a full refresh.
  for (int i = 0; i < 501; ++i) {
    const QByteArray path = "//depot/f" + QByteArray::number(i);
    emit edit->message(*edit, Msg(MsgDm::OpenSuccess, {path.constData(), "#1", "edit"}));
  }
  EXPECT_EQ(sniffer.dirtyFiles().size(), 501);
  EXPECT_FALSE(sniffer.isRefreshAll());
  emit edit->message(*edit, Msg(MsgDm::OpenSuccess, {"//depot/last", "#1", "edit"}));
  EXPECT_TRUE(sniffer.isRefreshAll());
  emit edit->done(*edit);
  // The collected names are not reported as well; the full refresh stands in for them.
  EXPECT_EQ(batch.events, QStringList{"all"});

  batch.events.clear();
  auto obliterate = Op_(Op::OP_OBLITERATE, {"-y", "//depot/x"});
  sniffer.connectOperation(*obliterate);
  // No message was emitted for this operation, so the full refresh follows from the operation
  // itself.
  emit obliterate->done(*obliterate);
  EXPECT_EQ(batch.events, QStringList{"all"});
  // The next batch starts clean.
  batch.events.clear();
  auto edit2 = Op_(Op::OP_EDIT);
  sniffer.connectOperation(*edit2);
  emit edit2->message(*edit2, Msg(MsgDm::OpenSuccess, {"//depot/a", "#1", "edit"}));
  emit edit2->done(*edit2);
  EXPECT_EQ(batch.events, QStringList{"files"});
}

TEST(FileSnifferTest, PreviewsAreNotFollowedExceptAReopen) {
  FileSniffer sniffer;
  auto edit = Op_(Op::OP_EDIT, {"-n", "//depot/a"});
  // Makes sure that -n is recognised as a preview, so the count of 0 below is due to that and not
  // to some other reason.
  ASSERT_TRUE(edit->isPreview());
  sniffer.connectOperation(*edit);
  EXPECT_EQ(sniffer.pendingOperations(), 0);
  auto reopen = Op_(Op::OP_REOPEN, {"-n", "//depot/a"});
  sniffer.connectOperation(*reopen);
  EXPECT_EQ(sniffer.pendingOperations(), 1);
  auto info = Op_(Op::OP_INFO);
  // An info command is not followed either, so the count stays at the 1 left by the reopen.
  sniffer.connectOperation(*info);
  EXPECT_EQ(sniffer.pendingOperations(), 1);
}

TEST(FileSnifferTest, ASubmitEndsWithFilesThenFoldersThenSubmitted) {
  FileSniffer sniffer;
  Batch batch(&sniffer);
  auto submit = Op_(Op::OP_SUBMIT);
  sniffer.connectOperation(*submit);
  // A submit describes its files in tagged rows, and the action tells what became of each one. The
  // added b.c brings in its folders, //depot and //depot/new.
  Op::TagDict edited, added;
  edited.insert("depotFile", "//depot/a.c");
  edited.insert("action", "edit");
  added.insert("depotFile", "//depot/new/b.c");
  added.insert("action", "add");
  emit submit->taggedData(*submit, edited);
  emit submit->taggedData(*submit, added);
  emit submit->done(*submit);
  EXPECT_EQ(batch.events, QStringList({"files", "dirs", "submitted"}));
  EXPECT_EQ(batch.files, QStringList({"//depot/a.c", "//depot/new/b.c"}));
  EXPECT_EQ(batch.dirty, QStringList({"//depot", "//depot/new"}));
}

TEST(FileSnifferTest, AnOperationGoneWithoutDoneClosesItsPartOfTheBatch) {
  FileSniffer sniffer;
  Batch batch(&sniffer);
  auto sync = Op_(Op::OP_SYNC);
  auto edit = Op_(Op::OP_EDIT);
  sniffer.connectOperation(*sync);
  sniffer.connectOperation(*edit);
  emit edit->message(*edit, Msg(MsgDm::OpenSuccess, {"//depot/a", "#1", "edit"}));
  // Destroying the edit takes the count from 2 to 1. Nothing is emitted yet, because the sync
  // still holds the batch open.
  edit.reset();
  EXPECT_EQ(sniffer.pendingOperations(), 1);
  EXPECT_TRUE(batch.events.isEmpty());
  // The last pending operation closes the batch, which still holds the file reported by the edit
  // before it was destroyed.
  emit sync->done(*sync);
  EXPECT_EQ(batch.events, QStringList{"files"});
  // Done and then gone counts once.
  sync.reset();
  EXPECT_EQ(sniffer.pendingOperations(), 0);
}

TEST(FileSnifferTest, TheAdaptersLocalWalkFollowsAWorkspaceSwitch) {
  QTemporaryDir dirs;
  ASSERT_TRUE(dirs.isValid());
  const QString ws1 = dirs.path() + "/ws1", ws2 = dirs.path() + "/ws2";
  ASSERT_TRUE(QDir().mkpath(ws1) && QDir().mkpath(ws2));
  FakeContext context;
  // Created once, before either workspace is configured, so the right root at the end can only
  // come from following the context.
  auto* adapter = new Obj::FileSnifferContextAdapter(&context);
  for (const auto& ws : {std::make_pair(QString("ws1"), ws1), std::make_pair(QString("ws2"), ws2)}) {
    Op::Configuration c = context.configuration();
    c.setPort("127.0.0.1:1");
    c.setUser("alice");
    c.setClient(ws.first);
    context.setConfiguration(c);
    Op::TagDict row;
    row.insert("Client", ws.first);
    row.insert("Root", ws.second);
    row.insert("View0", "//depot/... //" + ws.first + "/...");
    // Scripted before the read is scheduled. The Root in this row is what tells the context where
    // the workspace lies; the configuration gives just its name.
    context.script("client -o " + ws.first, FakeContext::Answer{{row}, {}});
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArgs({"-o", ws.first});
    read->setIsTagged(true);
    context.scheduleTask(read);
    ASSERT_TRUE(context.deliver());
  }
  // Checks that the context itself has switched, so that a failure further down points to the
  // adapter.
  ASSERT_EQ(context.clientView().rootDirectory(), ws2);
  QStringList refresh;
  QObject::connect(adapter, &Obj::FileSnifferContextAdapter::dirtyDirs,
                   [&](const QStringList&, const QStringList& r) { refresh = r; });
  auto sync = Op_(Op::OP_SYNC);
  adapter->connectOperation(*sync);
  const QByteArray local = (ws2 + "/a/f.c").toUtf8();
  emit sync->message(*sync, Msg(MsgDm::SyncAdd, {"//depot/a/f.c", "#1", local.constData()}));
  emit sync->done(*sync);
  // The walk up from ws2/a/f.c stops at ws2. With ws1 kept as the root, the path would lie outside
  // it and the list would differ.
  EXPECT_EQ(refresh, QStringList({ws2, ws2 + "/a"}));
}

}  // namespace
