// The replication page against the built qxd holding the benchmarks' tree
// (100 folders of 100 files) in //depot: the tree lists the depot and its
// folders, checks read back as paths, Next counts their files with
// "sizes -s", and the summary shows the total. One server for the suite.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>
#include <memory>

#include "desktop/obj/directory.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/sandboxdirectoryview.h"
#include "desktop/sandboxconfig/sandboxreplicationpage.h"
#include "desktop/sandboxconfig/sandboxsummarypage.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/e2e/e2etest.h"

namespace {

// Runs the replication page against one server, shared by the suite, that holds a submitted tree,
// a spare depot and four streams. Each test opens its own workspace on it, makes a page with
// Page(), gives it a mode and view lines through update(), and lets initializePage() build the
// tree. Rows are then checked through the tree's model and read back with getPaths();
// validatePage() starts the size count, which a provider hands on to the summary page. Listings
// and counts arrive later through the event loop, so a test has to wait for them before it reads
// rows or totals.
class TreeServer : public QxdTest {
 public:
  // gtest declares this as pure virtual, so the empty body is what lets the fixture be created as
  // a plain object that the suite starts and stops.
  void TestBody() override {}
  bool Start() {
    SetUp();
    // A fatal assertion inside SetUp only leaves SetUp, so its outcome has to be looked up here
    // before the server is used.
    if (port.empty() || HasFailure()) return false;
    QxOptions o;
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    // The tree is submitted from this workspace, so it must exist first. Its view puts
    // //depot/dir000 under ws1/dir000 on disk, which is where the expected byte totals are read
    // from later.
    if (Qx({"client", "-i"}, o).status != 0) return false;
    // A second depot, for the top row's paths.
    o.input = "Depot: spare\nType: local\nMap: spare/...\n";
    if (Qx({"depot", "-i"}, o).status != 0) return false;
    // v2 is virtual on the virtual v1, so its baseParent (base) is not its parent.
    o.input = "Depot: streams\nType: stream\nMap: streams/...\n";
    if (Qx({"depot", "-i"}, o).status != 0) return false;
    o.streams = true;
    // The specs go in parent first, since v1 names base as its parent and v2 names v1. The stream
    // imp stands apart from that chain and brings in a path from another depot.
    for (const char* spec :
         {"Stream: //streams/base\nOwner: alice\nName: base\nParent: none\nType: mainline\nPaths:\n\tshare ...\n",
          "Stream: //streams/v1\nOwner: alice\nName: v1\nParent: //streams/base\nType: virtual\nPaths:\n\tshare ...\n",
          "Stream: //streams/v2\nOwner: alice\nName: v2\nParent: //streams/v1\nType: virtual\nPaths:\n\tshare ...\n",
          "Stream: //streams/imp\nOwner: alice\nName: imp\nParent: none\nType: mainline\nPaths:\n\tshare ...\n"
          "\timport lib/... //depot/lib/...\n"}) {
      o.input = spec;
      if (Qx({"stream", "-i"}, o).status != 0) return false;
    }
    o.streams = false;
    return SubmitMakeTree(QX_SOURCE_DIR "/bench/make-tree.py", "ws1", "ws1");
  }
  void Stop() { TearDown(); }
  using QxdTest::Path;
  using QxdTest::port;
};

// Answers for the wizard to both pages at once. The workspace is set in SetUp and used by the
// replication page. The agent stays null until a test copies it over from that page, which must
// happen before the summary page is initialised. The other answers are fixed.
class Provider : public ISandboxReplicationInputProvider, public ISandboxSummaryInputProvider {
 public:
  QString getCentralServerStringPresentation() override { return "central"; }
  std::shared_ptr<Shell::Workspace> getWorkspace() override { return workspace; }
  QString getStreamName() override { return QString(); }
  bool isCreatingNewSandbox() override { return true; }
  QString getLocalServerStringPresentation() override { return "localhost:1666"; }
  QString getSandboxLocation() override { return "/tmp/ws"; }
  QList<QStringList> getCommandList() override { return {}; }
  std::shared_ptr<TempFileSizesAgent> getFileSizesAgent() override { return agent; }

  std::shared_ptr<Shell::Workspace> workspace;
  std::shared_ptr<TempFileSizesAgent> agent;
};

// The server outlives the single test, but the settings directory, workspace and wizard are made
// anew for each. The config directory, preferences manager, application key and connection map
// belong to the whole process, so what SetUp changes there TearDown has to put back or clear for
// the next test.
class ReplicationPageOnQxdTest : public QxdSuite<TreeServer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server) << "qxd did not start or the tree was not submitted";
    ASSERT_TRUE(settings.isValid());
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    // Read before the switch on the next line, so that TearDown can restore the key that was in
    // force.
    appKey = Platform::getAppKey();
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    const Shell::WorkspaceScopeName scope(c);
    provider.workspace = std::make_shared<Shell::Workspace>(scope, nullptr);
    provider.workspace->setFeatureEnabled("QXApplets", false);
    ASSERT_EQ(provider.workspace->init(c, false), Op::CCS_Ok);
    provider.workspace->stash()->setSpecListFetchMode(0);
  }
  void TearDown() override {
    // The wizard goes first because its page keeps a pointer to the provider and works on its
    // workspace. The agent follows, then the context is given up to 20 seconds to shut down before
    // the workspace is released.
    wizard.reset();
    provider.agent.reset();
    // gtest runs TearDown even when an ASSERT stopped SetUp early, so the workspace may still be
    // null here.
    if (provider.workspace && provider.workspace->context()) provider.workspace->context()->shutdown(20000);
    provider.workspace.reset();
    Platform::SetApplication(appKey);
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
    XMLManager::setConfigDir(QString());
  }
  // The wizard owns the page returned. A second call replaces the wizard and destroys the earlier
  // page with its tree, so pointers and indexes from before must not be used after it. The page
  // starts as a new replication with no paths and no schedule, and has no tree until it is
  // initialised.
  SandboxReplicationPage* Page() {
    wizard = std::make_unique<QWizard>();
    auto* page = new SandboxReplicationPage(&provider, wizard.get());
    page->init();
    page->update(ReplicationViewModes::vm_NewReplication, {}, QString());
    wizard->addPage(page);
    return page;
  }
  // Compares the shown text exactly and looks only at direct children, so a deeper row is reached
  // one level at a time: the server row, then a depot, then a folder. A row that is not listed yet
  // gives an invalid index, which lets callers poll with it.
  static QModelIndex Row(const QAbstractItemModel* m, const QModelIndex& parent, const QString& text) {
    for (int r = 0; r < m->rowCount(parent); ++r)
      if (m->index(r, 0, parent).data().toString() == text) return m->index(r, 0, parent);
    return QModelIndex();
  }
  // Whether the page made its tree and the tree's first listing came in.
  static ::testing::AssertionResult Listed(SandboxReplicationPage* page) {
    if (!page->tree()) return ::testing::AssertionFailure() << "the page made no tree";
    if (!QxTest::WaitUntil([&] { return page->isComplete(); }, 60000))
      return ::testing::AssertionFailure() << "the tree's first listing never came";
    return ::testing::AssertionSuccess();
  }
  // Expands //depot and waits for its folders.
  QModelIndex OpenDepot(SandboxReplicationPage* page) {
    SandboxDirectoryView* tree = page->tree();
    if (!tree) return QModelIndex();
    // This only asks for the folder to be opened; its rows come in while the wait below runs the
    // event loop.
    tree->ensureDir("//depot/", Gui::eh_ForceExpand);
    const QAbstractItemModel* m = tree->model();
    QModelIndex depot;
    QxTest::WaitUntil(
        [&] {
          // Looked up anew at each poll, because an index taken before a listing arrives may no
          // longer be right after it. The 100 rows waited for are the tree's folders; the depot's
          // files row comes on top of them.
          depot = Row(m, m->index(0, 0), "depot");
          return depot.isValid() && m->rowCount(depot) >= 100;
        },
        60000);
    return depot;
  }
  static qint64 BytesIn(const QString& dir, bool below) {
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files, below ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    return total;
  }

  QTemporaryDir settings;
  Provider provider;
  std::unique_ptr<QWizard> wizard;
  Platform::AppKey appKey = Platform::NoAppKey;
};

TEST_F(ReplicationPageOnQxdTest, CheckedRowsReadBackAndNextCountsTheirFiles) {
  SandboxReplicationPage* page = Page();
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  const QModelIndex depot = OpenDepot(page);
  ASSERT_TRUE(depot.isValid());
  const QAbstractItemModel* m = page->tree()->model();
  QStringList folders;
  // The depot's files row is a child too, with a text that starts with "Files", so the prefix
  // keeps it out of the folder count.
  for (int r = 0; r < m->rowCount(depot); ++r) {
    const QString t = m->index(r, 0, depot).data().toString();
    if (t.startsWith("dir")) folders << t;
  }
  ASSERT_EQ(folders.size(), 100);
  folders.sort();
  EXPECT_EQ(folders.first(), "dir000");
  EXPECT_EQ(folders.last(), "dir099");

  Obj::Stash* stash = provider.workspace->stash();
  page->tree()->setCheckState(Ptr<Obj::Object>(stash->createDirectory("//depot/dir000")), Qt::Checked, 0);
  page->tree()->ensureDir("//depot/dir001/", Gui::eh_ForceExpand);
  SandboxDirectoryModel* model = page->tree()->sandboxModel();
  QModelIndex files;
  ASSERT_TRUE(QxTest::WaitUntil(
      [&] {
        const QModelIndexList hit = model->match(QModelIndex(), 0, "//depot/dir001/*");
        if (hit.isEmpty()) return false;
        files = hit.first();
        return true;
      },
      60000));
  // As a click on its box does.
  auto* proxy = qobject_cast<QAbstractProxyModel*>(page->tree()->model());
  ASSERT_TRUE(proxy);
  // The match came from the source model, while the view shows a proxy over it. An index is only
  // good for its own model, so it has to be mapped before flags() and setData() can take it.
  const QModelIndex shown = proxy->mapFromSource(files);
  ASSERT_TRUE(shown.isValid());
  EXPECT_TRUE(proxy->flags(shown) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(proxy->setData(shown, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(page->getPaths(), (QStringList{"//depot/dir000/...", "//depot/dir001/*"}));

  ASSERT_TRUE(page->validatePage());
  // Validating the page started the count. The summary page asks the provider for the agent, so it
  // is handed over here, and the wait below makes sure the totals are final before the summary
  // reads them.
  provider.agent = page->getFileSizesAgent();
  ASSERT_TRUE(provider.agent);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return provider.agent->state() == TempFileSizesAgent::st_Done; }, 60000));
  SandboxSummaryPage summary(&provider);
  summary.init();
  summary.initializePage();
  const QString root = QString::fromStdString(server->Path("ws1"));
  // Both folders hold 100 files, which gives the 200 expected below. The second is summed without
  // its subfolders because only its files row was checked.
  const qint64 bytes = BytesIn(root + "/dir000", true) + BytesIn(root + "/dir001", false);
  EXPECT_EQ(provider.agent->fileCount(), 200u);
  EXPECT_EQ(provider.agent->size(), bytes);
  EXPECT_EQ(summary.files(), 200);
  EXPECT_TRUE(summary.findChild<QLabel*>("centralServerFilesSummaryValueLabel")->text().startsWith("200 Files ("));
  EXPECT_TRUE(provider.agent->holdsFiles(Op::QXPath::FromUnescapedPath("//depot/dir001/*")));

  // The depot's own files row holds nothing: the count tells, and the
  // wizard then copies only what holds files.
  TempFileSizesAgent rows(provider.workspace->stash());
  for (const char* p : {"//depot/*", "//depot/dir002/*", "//depot/dir003/..."})
    rows.addPathArgument(Op::QXPath::FromUnescapedPath(p));
  rows.run();
  EXPECT_TRUE(rows.holdsFiles(Op::QXPath::FromUnescapedPath("//depot/*")));
  // Waits for the calculation to end in whatever way, so that a failed count is reported at once
  // by the next line and does not use up the full minute.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rows.state() != TempFileSizesAgent::st_Calculating; }, 60000));
  ASSERT_EQ(rows.state(), TempFileSizesAgent::st_Done);
  EXPECT_FALSE(rows.holdsFiles(Op::QXPath::FromUnescapedPath("//depot/*")));
  EXPECT_TRUE(rows.holdsFiles(Op::QXPath::FromUnescapedPath("//depot/dir002/*")));
  EXPECT_TRUE(rows.holdsFiles(Op::QXPath::FromUnescapedPath("//depot/dir003/...")));
  // The depot's own files row adds 0 and the two folders 100 each.
  EXPECT_EQ(rows.fileCount(), 200u);
}

TEST_F(ReplicationPageOnQxdTest, OnScreenShowsTheServerAndAFolderWithItsFilesRow) {
  SandboxReplicationPage* page = Page();
  // Showing the wizard makes it start its first page and initialise it, so this test does not call
  // initializePage() itself.
  wizard->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
  ASSERT_TRUE(Listed(page));
  const QModelIndex depot = OpenDepot(page);
  ASSERT_TRUE(depot.isValid());
  page->tree()->ensureDir("//depot/dir000/", Gui::eh_ForceExpand);
  const QAbstractItemModel* m = page->tree()->model();
  const QModelIndex dir000 = Row(m, depot, "dir000");
  ASSERT_TRUE(dir000.isValid());
  // A folder's files row comes with that folder's own listing, which is separate from the depot's
  // and needs its own wait.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Row(m, dir000, "Files in folder \"dir000\"").isValid(); }, 60000));
  EXPECT_FALSE(GuiTest::SaveGrab(wizard.get()).isEmpty());
  EXPECT_EQ(m->index(0, 0).data().toString(), QString::fromStdString(server->port));
  // Row() stops at the first match and would hide a second files row, so they are counted.
  int filesRows = 0;
  for (int r = 0; r < m->rowCount(dir000); ++r)
    if (m->index(r, 0, dir000).data().toString().startsWith("Files in folder")) ++filesRows;
  EXPECT_EQ(filesRows, 1);
  EXPECT_FALSE(m->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
  EXPECT_FALSE(Row(m, dir000, "Files in folder \"dir000\"").data(Qt::DecorationRole).value<QPixmap>().isNull());
  // With a single page in the wizard, that page is also the last one and may offer Finish in place
  // of Next, so either button will do.
  EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled() || wizard->button(QWizard::FinishButton)->isEnabled());
}

}  // namespace

namespace {

TEST_F(ReplicationPageOnQxdTest, TheIntervalBoxKeepsOneCustomEntry) {
  SandboxReplicationPage* page = Page();
  QComboBox* box = page->intervalBox();
  // Counted before any schedule is given. A value with no entry of its own, such as "3", adds one
  // custom entry; "5" then takes that entry's place, so the count stays at one above stock; "12"
  // has its own entry, so the custom one goes.
  const int stock = box->count();
  page->update(ReplicationViewModes::vm_NewReplication, {}, "3");
  EXPECT_EQ(box->count(), stock + 1);
  EXPECT_EQ(box->currentText(), "custom <3>");
  // A custom entry gives an invalid value, while "never" further down gives a valid but empty one.
  // Callers must test isValid() first, since both read as an empty string.
  EXPECT_FALSE(page->getScheduleCopyCronExpresion().isValid());
  page->update(ReplicationViewModes::vm_NewReplication, {}, "5");
  EXPECT_EQ(box->count(), stock + 1);
  EXPECT_EQ(box->currentText(), "custom <5>");
  page->update(ReplicationViewModes::vm_NewReplication, {}, "12");
  EXPECT_EQ(box->count(), stock);
  EXPECT_EQ(box->currentText(), "every 12 hours");
  EXPECT_EQ(page->getScheduleCopyCronExpresion().toString(), "12");
  page->update(ReplicationViewModes::vm_NewReplication, {}, QString());
  EXPECT_EQ(box->currentText(), "never");
  EXPECT_TRUE(page->getScheduleCopyCronExpresion().isValid());
  EXPECT_EQ(page->getScheduleCopyCronExpresion().toString(), "");
}

TEST_F(ReplicationPageOnQxdTest, AStreamHasNoTreeAndKeepsItsPaths) {
  SandboxReplicationPage* page = Page();
  // None of the server's streams has this name, so the page must take the path as given, without
  // looking it up or waiting for a listing.
  page->update(ReplicationViewModes::vm_Stream, {"//streams/main/..."}, QString());
  page->initializePage();
  EXPECT_FALSE(page->tree());
  EXPECT_TRUE(page->isComplete());
  EXPECT_TRUE(page->findChild<QLabel*>("selectionLabel")->isHidden());
  EXPECT_EQ(page->getPaths(), QStringList{"//streams/main/..."});
}

TEST_F(ReplicationPageOnQxdTest, AnExistingReplicationKeepsItsRowsAndAddsOnlyNewOnes) {
  struct Case {
    ReplicationViewModes::EViewMode mode;
    bool mappedEnabled;
    QStringList afterCheckingDir001;
  };
  // The same mapping is loaded in both modes. For an existing replication dir000 is shown checked
  // but disabled, and getPaths() leaves it out because only additions are returned. For a new one
  // it is an ordinary checked row and is returned with the rest.
  const Case cases[] = {
      {ReplicationViewModes::vm_ExistingReplication, false, {"//depot/dir001/..."}},
      {ReplicationViewModes::vm_NewReplication, true, {"//depot/dir000/...", "//depot/dir001/..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SandboxReplicationPage* page = Page();
    // A view line has a depot side and a workspace side. Only the depot side picks rows, and only
    // that side appears in the paths read back.
    page->update(c.mode, {"//depot/dir000/... //ws/dir000/..."}, QString());
    EXPECT_FALSE(page->isComplete());
    page->initializePage();
    // The depot opens by itself on the way to dir000.
    ASSERT_TRUE(Listed(page));
    const QAbstractItemModel* m = page->tree()->model();
    const QModelIndex depot = Row(m, m->index(0, 0), "depot");
    ASSERT_TRUE(depot.isValid());
    const QModelIndex dir000 = Row(m, depot, "dir000");
    ASSERT_TRUE(dir000.isValid());
    EXPECT_EQ(m->data(dir000, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(bool(m->flags(dir000) & Qt::ItemIsEnabled), c.mappedEnabled);
    EXPECT_EQ(page->getPaths(), c.mode == ReplicationViewModes::vm_NewReplication
                                    ? QStringList{"//depot/dir000/..."}
                                    : QStringList());
    const QModelIndex dir001 = Row(m, depot, "dir001");
    ASSERT_TRUE(dir001.isValid());
    EXPECT_TRUE(page->tree()->model()->setData(dir001, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(page->getPaths(), c.afterCheckingDir001);
    // Only here is the mapped row enabled, so only here can it be unchecked again.
    if (c.mode == ReplicationViewModes::vm_NewReplication) {
      EXPECT_TRUE(page->tree()->model()->setData(dir000, Qt::Unchecked, Qt::CheckStateRole));
      EXPECT_EQ(page->getPaths(), QStringList{"//depot/dir001/..."});
    }
    // The same mode and paths keep the tree and its checks.
    SandboxDirectoryView* tree = page->tree();
    const QStringList before = page->getPaths();
    page->update(c.mode, {"//depot/dir000/... //ws/dir000/..."}, QString());
    // Going back in a wizard and forward again initialises the page a second time, so this call
    // must not build a new tree and lose what was checked.
    page->initializePage();
    EXPECT_EQ(page->tree(), tree);
    EXPECT_EQ(page->getPaths(), before);
  }
}

}  // namespace

namespace {

TEST_F(ReplicationPageOnQxdTest, CheckingEveryNewRowBesideAReplicatedOneNeverGivesTheirParent) {
  SandboxReplicationPage* page = Page();
  page->update(ReplicationViewModes::vm_ExistingReplication, {"//depot/dir000/... //ws/dir000/..."}, QString());
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  QAbstractItemModel* m = page->tree()->model();
  const QModelIndex depot = Row(m, m->index(0, 0), "depot");
  ASSERT_TRUE(depot.isValid());
  int checked = 0;
  // When all rows of a folder are checked, its paths could be shortened to the folder itself. Here
  // that would give //depot/..., which also takes in dir000, so the rows must stay listed one by
  // one.
  for (int r = 0; r < m->rowCount(depot); ++r) {
    const QModelIndex row = m->index(r, 0, depot);
    if (row.data().toString() == "dir000") continue;
    // Only rows that accept the check are counted, so a refused one shows up as a wrong total.
    if (m->setData(row, Qt::Checked, Qt::CheckStateRole)) ++checked;
  }
  EXPECT_EQ(checked, 100);  // dir001 to dir099 and the files row of //depot
  const QStringList paths = page->getPaths();
  EXPECT_EQ(paths.size(), 100);
  EXPECT_FALSE(paths.contains("//depot/..."));
  EXPECT_TRUE(paths.contains("//depot/dir099/..."));
  EXPECT_TRUE(paths.contains("//depot/*"));
  EXPECT_FALSE(paths.contains("//depot/dir000/..."));
}

}  // namespace

namespace {

TEST_F(ReplicationPageOnQxdTest, AFolderListedAgainKeepsOneFilesRowAndItsCheck) {
  SandboxReplicationPage* page = Page();
  page->initializePage();
  EXPECT_FALSE(page->isComplete());
  ASSERT_TRUE(Listed(page));
  const QModelIndex depot = OpenDepot(page);
  ASSERT_TRUE(depot.isValid());
  SandboxDirectoryView* tree = page->tree();
  tree->ensureDir("//depot/dir000/", Gui::eh_ForceExpand);
  QAbstractItemModel* m = tree->model();
  const QString text = "Files in folder \"dir000\"";
  const QModelIndex dir000 = Row(m, depot, "dir000");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Row(m, dir000, text).isValid(); }, 60000));
  ASSERT_TRUE(m->setData(Row(m, dir000, text), Qt::Checked, Qt::CheckStateRole));
  const QModelIndex files = tree->sandboxModel()->match(QModelIndex(), 0, "//depot/dir000/%%1").value(0);
  ASSERT_TRUE(files.isValid());
  Obj::Object* row = static_cast<Obj::ObjectTreeItem*>(files.internalPointer())->rawObject();
  EXPECT_EQ(row->hashKey(), "//depot/dir000TE//XT");
  EXPECT_EQ(page->getPaths(), QStringList{"//depot/dir000/*"});

  // The spy is attached before the refresh so that an early signal is not missed. The wait also
  // asks for an idle context, since other requests could still change the rows after the first
  // signal.
  QSignalSpy done(tree->sandboxModel(), &Obj::DirectoryTreeModel::updateDone);
  tree->refreshItem(dir000);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty() && !provider.workspace->context()->isBusy(); }, 60000));
  // The refresh may have replaced the rows, so the folder is looked up again and the old index is
  // not reused.
  const QModelIndex again = Row(m, depot, "dir000");
  int filesRows = 0;
  for (int r = 0; r < m->rowCount(again); ++r)
    if (m->index(r, 0, again).data().toString() == text) ++filesRows;
  EXPECT_EQ(filesRows, 1);
  const QModelIndex after = tree->sandboxModel()->match(QModelIndex(), 0, "//depot/dir000/*").value(0);
  ASSERT_TRUE(after.isValid());
  // Whether the listing made a new row or kept it, its check is there.
  EXPECT_EQ(m->data(Row(m, again, text), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(page->getPaths(), QStringList{"//depot/dir000/*"});
}

}  // namespace

namespace {

TEST_F(ReplicationPageOnQxdTest, AFilesMappingOpensItsFolderUncheckedWithTheFilesRowChecked) {
  SandboxReplicationPage* page = Page();
  page->update(ReplicationViewModes::vm_NewReplication, {"//depot/dir000/* //ws/dir000/*"}, QString());
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  const QAbstractItemModel* m = page->tree()->model();
  const QModelIndex depot = Row(m, m->index(0, 0), "depot");
  ASSERT_TRUE(depot.isValid());
  const QModelIndex dir000 = Row(m, depot, "dir000");
  ASSERT_TRUE(dir000.isValid());
  EXPECT_TRUE(page->tree()->isExpanded(dir000));
  // Not taken in whole: only its checked files row marks it, partly.
  EXPECT_EQ(m->data(dir000, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  const QModelIndex files = Row(m, dir000, "Files in folder \"dir000\"");
  ASSERT_TRUE(files.isValid());
  EXPECT_EQ(m->data(files, Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(page->getPaths(), QStringList{"//depot/dir000/*"});
}

// A view that excludes a subfolder takes the depot in only partly: the
// excluded folder is left unchecked and no path that holds it is copied;
// the depot's files row, which stands for no files, is left unchecked too.
TEST_F(ReplicationPageOnQxdTest, AnExcludedSubfolderLeavesItsDepotPartlyCheckedAndOutOfThePaths) {
  SandboxReplicationPage* page = Page();
  // A leading minus takes the path out of what the lines before it mapped, so the order of the two
  // entries matters.
  page->update(ReplicationViewModes::vm_NewReplication,
               {"//depot/... //ws/...", "-//depot/dir001/... //ws/dir001/..."}, QString());
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  const QAbstractItemModel* m = page->tree()->model();
  const QModelIndex depot = OpenDepot(page);
  ASSERT_TRUE(depot.isValid());
  EXPECT_EQ(m->data(depot, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(m->data(Row(m, depot, "dir000"), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(m->data(Row(m, depot, "dir001"), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const QModelIndex files = Row(m, depot, "Files in folder \"depot\"");
  ASSERT_TRUE(files.isValid());
  EXPECT_EQ(m->data(files, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // With one folder left out, //depot/... would take in too much, so the paths name the other
  // folders one by one. The first and last of them stand for the rest here.
  const QStringList paths = page->getPaths();
  EXPECT_FALSE(paths.contains("//depot/*")) << Str(paths.join(' '));
  EXPECT_TRUE(paths.contains("//depot/dir000/...")) << Str(paths.join(' '));
  EXPECT_TRUE(paths.contains("//depot/dir099/...")) << Str(paths.join(' '));
  for (const QString& p : paths)
    EXPECT_FALSE(p == "//depot/..." || p.startsWith("//depot/dir001/")) << Str(p);
}

// A file excluded from a folder the view takes in leaves the folder's
// files row checked for the other files, and the paths name those files
// so that the excluded one is not copied.
TEST_F(ReplicationPageOnQxdTest, AnExcludedFileLeavesItsFolderFilesRowCheckedForTheOthers) {
  SandboxReplicationPage* page = Page();
  page->update(ReplicationViewModes::vm_NewReplication,
               {"//depot/dir002/... //ws/dir002/...", "-//depot/dir002/file000.c //ws/dir002/file000.c"}, QString());
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  const QAbstractItemModel* m = page->tree()->model();
  const QModelIndex depot = Row(m, m->index(0, 0), "depot");
  ASSERT_TRUE(depot.isValid());
  const QModelIndex dir002 = Row(m, depot, "dir002");
  ASSERT_TRUE(dir002.isValid());
  const QModelIndex files = Row(m, dir002, "Files in folder \"dir002\"");
  ASSERT_TRUE(files.isValid());
  EXPECT_EQ(m->data(files, Qt::CheckStateRole).toInt(), Qt::Checked);
  QStringList expected;
  // Starts at 1 because file000.c is the excluded one, which leaves 99 names from file001.c to
  // file099.c. The padding to three digits makes number order the same as text order, so only the
  // page's list needs sorting.
  for (int f = 1; f < 100; ++f) expected << QString::asprintf("//depot/dir002/file%03d.c", f);
  QStringList paths = page->getPaths();
  paths.sort();
  EXPECT_EQ(paths, expected);
}

TEST_F(ReplicationPageOnQxdTest, MatchFindsAFilesRowByEitherFormAndNothingForAnUnlistedFolder) {
  SandboxReplicationPage* page = Page();
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  ASSERT_TRUE(OpenDepot(page).isValid());
  SandboxDirectoryModel* model = page->tree()->sandboxModel();
  page->tree()->ensureDir("//depot/dir007/", Gui::eh_ForceExpand);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !model->match(QModelIndex(), 0, "//depot/dir007/*").isEmpty(); }, 60000));
  struct Case {
    const char* value;
    bool found;
  };
  // The folder dir008 is in the depot but was not opened, so it has no files row yet, and nosuch
  // is not there at all. Both must give an empty result, not an invalid index in the list.
  for (const Case& c : {Case{"//depot/dir007/*", true}, Case{"//depot/dir007/%%1", true},
                        Case{"//depot/dir008/*", false}, Case{"//depot/nosuch/%%1", false}}) {
    SCOPED_TRACE(c.value);
    const QModelIndexList hit = model->match(QModelIndex(), 0, c.value);
    // Fatal on a wrong count, because the checks below take the first element.
    ASSERT_EQ(hit.size(), c.found ? 1 : 0);
    if (!c.found) continue;
    EXPECT_TRUE(model->isFilesCheckbox(hit.first()));
    EXPECT_EQ(hit.first().data().toString(), "Files in folder \"dir007\"");
  }
}

TEST_F(ReplicationPageOnQxdTest, APreCheckedFolderUncheckedBeforeItOpensGetsUncheckedChildren) {
  SandboxReplicationPage* page = Page();
  page->update(ReplicationViewModes::vm_NewReplication, {"//depot/... //ws/..."}, QString());
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  QAbstractItemModel* m = page->tree()->model();
  const QModelIndex top = Row(m, m->index(0, 0), "depot");
  ASSERT_TRUE(top.isValid());
  // The rest depends on this: a depot mapped whole is checked without being opened, so its
  // children are not loaded yet when it is unchecked.
  ASSERT_FALSE(page->tree()->isExpanded(top));
  EXPECT_EQ(m->data(top, Qt::CheckStateRole).toInt(), Qt::Checked);
  ASSERT_TRUE(m->setData(top, Qt::Unchecked, Qt::CheckStateRole));
  // The children arrive only now and must follow the depot's present state. Taking it from the
  // mapping given to update() would bring all of them back checked.
  const QModelIndex depot = OpenDepot(page);
  ASSERT_TRUE(depot.isValid());
  int checked = 0;
  // Compared with Unchecked so that a partly checked row counts as well.
  for (int r = 0; r < m->rowCount(depot); ++r)
    if (m->index(r, 0, depot).data(Qt::CheckStateRole).toInt() != Qt::Unchecked) ++checked;
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(m->data(depot, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(page->getPaths(), QStringList());
}

TEST_F(ReplicationPageOnQxdTest, TheTopRowHasNoFilesRowAndReadsBackOnePathPerDepot) {
  SandboxReplicationPage* page = Page();
  page->initializePage();
  ASSERT_TRUE(Listed(page));
  QAbstractItemModel* m = page->tree()->model();
  const QModelIndex top = m->index(0, 0);
  // The depots may not be in yet when the page first reports complete, so the two needed below are
  // waited for by name before the top row is checked.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Row(m, top, "spare").isValid() && Row(m, top, "depot").isValid(); },
                                60000));
  for (int r = 0; r < m->rowCount(top); ++r)
    EXPECT_FALSE(m->index(r, 0, top).data().toString().startsWith("Files in folder")) << r;
  ASSERT_TRUE(m->setData(top, Qt::Checked, Qt::CheckStateRole));
  QStringList paths = page->getPaths();
  paths.sort();
  // Checking the server row gives a path for each depot and not one path for the whole server. The
  // streams depot made at the start adds none.
  EXPECT_EQ(paths, (QStringList{"//depot/...", "//spare/..."}));
}

}  // namespace

namespace {

// The central page has fetched the chosen stream into the shared workspace
// by the time this page is left; the cases do the same. What a stream
// imports is counted with it: a count of no files leaves its copies out.
TEST_F(ReplicationPageOnQxdTest, AVirtualStreamIsMeasuredAtItsBaseParent) {
  struct Case {
    const char* stream;
    QStringList measured;
  };
  // The chain runs from v2 to v1 to base, and both virtual streams must end at base, so taking the
  // direct parent of v2 would give v1 and fail. The last case keeps its own path and adds the
  // imported one after it.
  for (const Case& c : {Case{"//streams/v2", {"//streams/base/..."}}, Case{"//streams/v1", {"//streams/base/..."}},
                        Case{"//streams/base", {"//streams/base/..."}},
                        Case{"//streams/imp", {"//streams/imp/...", "//depot/lib/..."}}}) {
    SCOPED_TRACE(c.stream);
    Obj::Stash* stash = provider.workspace->stash();
    const Ptr<Obj::Form> form = stash->formForID(Obj::STREAM, c.stream);
    ASSERT_TRUE(form);
    // Asks the server for the stream's spec, which arrives later. Without the wait the page would
    // have no parent or import paths to work from.
    form->validate(stash, 0, true);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return form->isValid(); }, 60000));
    SandboxReplicationPage* page = Page();
    page->update(ReplicationViewModes::vm_Stream, {QString(c.stream) + "/..."}, QString());
    page->initializePage();
    ASSERT_TRUE(page->validatePage());
    const std::shared_ptr<TempFileSizesAgent> agent = page->getFileSizesAgent();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->arguments(), QStringList{"-s"} + c.measured);
    // Only the count is moved to the base; the paths still name the stream that was chosen.
    EXPECT_EQ(page->getPaths(), QStringList{QString(c.stream) + "/..."});
    // Lets the count end before the next round, where Page() destroys this page and its wizard.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return agent->state() != TempFileSizesAgent::st_Calculating; }, 60000));
  }
}

}  // namespace
