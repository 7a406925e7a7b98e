// The folder tree model and the sync agent against the built qxd holding
// the bench/make-tree.py tree in //depot beside a spec depot "spec", a
// stream depot "streams" and an archive depot "arch": the replication
// page's configuration on "//" offers only //depot, expanding it lists its
// 100 folders with one "dirs", and a preview of two folders into an empty
// workspace goes through an in-memory label, and a workspace tree is
// seeded by a preview and lists a folder's files. Submitting the tree is
// most of the cost and ctest runs each test in a process of its own, so
// the three checks are one test, each on a fresh context and store.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cstdio>
#include <memory>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/agents/syncagent.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/e2e/e2etest.h"

namespace {

const int kFolders = 100;
const int kFilesPerFolder = 100;

class TreeServer : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    if (port.empty() || HasFailure()) return false;
    QxOptions o;
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    if (Qx({"client", "-i"}, o).status != 0) return false;
    o.input = "Client: ws2\nOwner: alice\nRoot: " + Path("ws2") + "\nView:\n\t//depot/... //ws2/...\n";
    if (Qx({"client", "-i"}, o).status != 0) return false;
    for (const char* spec : {"Depot: spec\nType: spec\nMap: spec/...\n", "Depot: streams\nType: stream\nMap: streams/...\n",
                             "Depot: arch\nType: archive\nMap: arch/...\n"}) {
      QxOptions d;
      d.input = spec;
      const QxResult made = Qx({"depot", "-i"}, d);
      if (made.status != 0) {
        std::fprintf(stderr, "%s%s\n", made.out.c_str(), made.err.c_str());
        return false;
      }
    }
    if (!SubmitMakeTree(QX_SOURCE_DIR "/bench/make-tree.py", "ws1", "ws1")) return false;
    QDir().mkpath(QString::fromStdString(Path("ws2")));
    return true;
  }
  void Stop() { TearDown(); }
  using QxdTest::Path;
  using QxdTest::port;
};

class DirectoryTreeOnQxdTest : public QxdSuite<TreeServer> {
 protected:
  void SetUp() override { ASSERT_TRUE(server) << "qxd did not start or the tree was not submitted"; }
  void Fresh() {
    Drop();
    sent.clear();
    context = std::make_unique<Op::Context>();
    QObject::connect(context.get(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
    stash = std::make_unique<Obj::Stash>(QString(), context.get());
    stash->setCheckConnectionAfterConfigChange(false);
  }
  bool Connect(const QString& client) {
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    c.setClient(client);
    stash->setConfiguration(c);
    return stash->checkConnection() == Op::CCS_Ok;
  }
  void TearDown() override { Drop(); }
  void Drop() {
    stash.reset();
    if (context) context->shutdown(20000);
    context.reset();
  }
  QStringList Sent(const QString& word) const {
    QStringList out;
    for (const QString& c : sent)
      if (c.startsWith(word + ' ')) out << c;
    return out;
  }
  static QStringList Rows(const QAbstractItemModel& m, const QModelIndex& parent) {
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r) out << m.data(m.index(r, 0, parent), Qt::DisplayRole).toString();
    return out;
  }

  void TheReplicationPagesTreeOffersTheLocalDepotAndListsItsFolders();
  void AWorkspaceTreeIsSeededByAPreviewAndListsAFoldersFiles();
  void APreviewOfTwoFoldersGoesThroughAnInMemoryLabel();

  std::unique_ptr<Op::Context> context;
  std::unique_ptr<Obj::Stash> stash;
  QStringList sent;
};

void DirectoryTreeOnQxdTest::TheReplicationPagesTreeOffersTheLocalDepotAndListsItsFolders() {
  ASSERT_TRUE(Connect("ws1"));
  // As the wizard's replication page sets it up.
  Obj::DirectoryTreeModel model(stash.get(), Obj::ShowDirs);
  model.setUpdatingText("Updating...");
  model.setListType(Core::DepotPathSyntax);
  model.setShowsUnmapped(Obj::ShowAllDirs);
  model.setShowsDeletedFiles(Obj::HideDeletedFiles);
  for (Obj::DepotType t : {Obj::DEPOT_TYPE_SPEC, Obj::DEPOT_TYPE_REMOTE, Obj::DEPOT_TYPE_STREAM})
    model.hideDepotType(t);
  model.setAnchor("//");
  QSignalSpy updated(&model, &Obj::DirectoryTreeModel::updateDone);
  model.refreshItem(model.anchorIndex());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !updated.isEmpty(); }, 20000));
  EXPECT_TRUE(Sent("dirs").isEmpty()) << sent.join('\n').toStdString();
  ASSERT_EQ(Rows(model, model.anchorIndex()), QStringList({"depot"}));

  const QModelIndex depot = model.index(0, 0, model.anchorIndex());
  model.refreshItem(depot);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return updated.size() == 2; }, 20000));
  EXPECT_EQ(Sent("dirs"), QStringList({"dirs //depot/*"}));
  QStringList folders = Rows(model, depot);
  folders.sort();
  QStringList expected;
  for (int d = 0; d < kFolders; ++d) expected << QString("dir%1").arg(d, 3, 10, QLatin1Char('0'));
  EXPECT_EQ(folders, expected);
}

void DirectoryTreeOnQxdTest::AWorkspaceTreeIsSeededByAPreviewAndListsAFoldersFiles() {
  ASSERT_TRUE(Connect("ws1"));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return context->isClientValid(); }, 20000));
  Obj::DirectoryTreeModel model(stash.get(), Obj::ShowDirsAndFiles);
  model.setUpdatingText("Updating...");
  model.setListType(Core::ClientPathSyntax);
  model.setAnchor("//ws1");
  // The forced preview of the workspace brings every folder that holds a
  // file; it syncs nothing.
  const QModelIndex anchor = model.anchorIndex();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return model.rowCount(anchor) >= kFolders; }, 60000))
      << model.rowCount(anchor);
  EXPECT_EQ(Sent("sync"), QStringList({"sync -f -n //ws1/..."}));
  QModelIndex folder;
  for (int r = 0; r < model.rowCount(anchor); ++r)
    if (model.data(model.index(r, 0, anchor), Qt::DisplayRole).toString() == "dir007") folder = model.index(r, 0, anchor);
  ASSERT_TRUE(folder.isValid()) << Rows(model, anchor).join(",").toStdString();

  QSignalSpy updated(&model, &Obj::DirectoryTreeModel::updateDone);
  model.refreshItem(folder);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !updated.isEmpty() && model.rowCount(folder) == kFilesPerFolder; }, 20000))
      << Rows(model, folder).join(",").toStdString();
  const QStringList fstats = Sent("fstat");
  ASSERT_FALSE(fstats.isEmpty());
  EXPECT_TRUE(fstats.last().endsWith(" //ws1/dir007/*")) << fstats.last().toStdString();
}

void DirectoryTreeOnQxdTest::APreviewOfTwoFoldersGoesThroughAnInMemoryLabel() {
  ASSERT_TRUE(Connect("ws2"));
  // The connection check has told the store the server's level; labels
  // in memory come with 32.
  ASSERT_GE(context->serverProtocol().serverVersion(), 32);
  auto* agent = new Obj::SyncAgent(stash.get(), nullptr);
  QList<bool> done;
  int added = 0;
  QObject::connect(agent, &Obj::SyncAgent::done, [&](bool ok, const Obj::Agent&) { done << ok; });
  QObject::connect(agent, &Obj::SyncAgent::fileAdded, [&] { ++added; });
  agent->addPathArguments(Op::QXPathList::FromUnescaped({"//depot/dir000/...", "//depot/dir001/..."}));
  agent->preview();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, 60000));
  EXPECT_TRUE(done[0]);
  const QStringList lists = Sent("list");
  ASSERT_EQ(lists, QStringList({"list //depot/dir000/... //depot/dir001/..."}));
  const QStringList syncs = Sent("sync");
  ASSERT_EQ(syncs.size(), 1);
  // The label exists only on the connection that made it: a sync on any
  // other would report no files.
  EXPECT_TRUE(QRegularExpression("^sync -n @(\\S+),\\1$").match(syncs[0]).hasMatch()) << syncs[0].toStdString();
  EXPECT_EQ(added, 2 * kFilesPerFolder);
}

TEST_F(DirectoryTreeOnQxdTest, TheReplicationTreeTheWorkspaceTreeAndAPreviewOfTheSubmittedTree) {
  {
    SCOPED_TRACE("TheReplicationPagesTreeOffersTheLocalDepotAndListsItsFolders");
    Fresh();
    TheReplicationPagesTreeOffersTheLocalDepotAndListsItsFolders();
  }
  {
    SCOPED_TRACE("AWorkspaceTreeIsSeededByAPreviewAndListsAFoldersFiles");
    Fresh();
    AWorkspaceTreeIsSeededByAPreviewAndListsAFoldersFiles();
  }
  {
    SCOPED_TRACE("APreviewOfTwoFoldersGoesThroughAnInMemoryLabel");
    Fresh();
    APreviewOfTwoFoldersGoesThroughAnInMemoryLabel();
  }
}

}  // namespace
