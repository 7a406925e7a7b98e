// The file sniffer against the built qxd: what an edit, a sync that adds a
// file and a submit leave in the file manager's batches.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "desktop/obj/filemanager.h"
#include "desktop/obj/filesniffer.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Sends commands through a connected stash and checks which batch signals follow from its file
// manager. SetUp creates two workspaces over one depot and submits a.c before connecting; ws2 is
// there to submit files that ws1 does not have yet. Run returns when its operation is done, but
// the batch may be reported later, so the tests wait for the signals separately.
class FileSnifferAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    for (const char* ws : {"ws1", "ws2"}) {
      QxOptions o = In(ws);
      o.input = "Client: " + std::string(ws) + "\nOwner: alice\nRoot: " + Path(ws) + "\nView:\n\t//depot/... //" + ws +
                "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    }
    WriteFile("ws1/a.c", "a\n");
    ASSERT_EQ(Qx({"add", "a.c"}, In("ws1")).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "a"}, In("ws1")).status, 0);
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
    // The folder test compares local paths built from Root(), so the stash has to agree on the
    // root first.
    ASSERT_EQ(stash->rootDirectoryPath(), Root());
  }
  QxOptions In(const std::string& ws) {
    QxOptions o;
    o.client = ws;
    o.dir = ws;
    return o;
  }
  QString Root() const { return QString::fromStdString(Path("ws1")); }
  // Runs the command through the context, as any part of the program would.
  void Run(Op::OperationType type, const QStringList& args) {
    Op::Operation* op = Op::Operation::Create(type);
    op->addArgs(args);
    // A submit reports its files as tagged rows, the others as messages.
    op->setIsTagged(type == Op::OP_SUBMIT);
    bool finished = false;
    // Connected before scheduling, so an operation that ends at once is still noticed.
    QObject::connect(op, &Op::Operation::done, [&finished] { finished = true; });
    context->scheduleTask(op);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return finished; }, 20000));
  }
};

TEST_F(FileSnifferAgainstQxdTest, AnEditAndItsRevertEachDirtyTheFile) {
  // The edit has to come first, since the revert needs an open file. A new spy in each pass keeps
  // the signals of the two commands apart.
  for (const Op::OperationType type : {Op::OP_EDIT, Op::OP_REVERT}) {
    SCOPED_TRACE(type);
    QSignalSpy files(stash->fileManager(), &Obj::FileManager::dirtyFiles);
    Run(type, {"//ws1/a.c"});
    // The signal may already have arrived during Run. Waiting without looking at the count would
    // then wait for a second one.
    ASSERT_TRUE(files.count() > 0 || files.wait(5000));
    // The command named the file by its workspace path, but the batch lists depot paths.
    EXPECT_EQ(files[0][0].toStringList(), QStringList{"//depot/a.c"});
  }
}

TEST_F(FileSnifferAgainstQxdTest, ASyncThatAddsAFileDirtiesAndRefreshesItsFolders) {
  WriteFile("ws2/new/c.c", "c\n");
  ASSERT_EQ(Qx({"add", "new/c.c"}, In("ws2")).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "c"}, In("ws2")).status, 0);
  QSignalSpy dirs(stash->fileManager(), &Obj::FileManager::dirtyDirs);
  Run(Op::OP_SYNC, {"//ws1/..."});
  ASSERT_TRUE(dirs.count() > 0 || dirs.wait(5000));
  // Both lists run from the top folder down: //depot before //depot/new, and the root before its
  // new folder.
  EXPECT_EQ(dirs[0][0].toStringList(), QStringList({"//depot", "//depot/new"}));
  EXPECT_EQ(dirs[0][1].toStringList(), QStringList({Root(), Root() + "/new"}));
}

TEST_F(FileSnifferAgainstQxdTest, ASubmitEndsItsBatchWithFilesSubmitted) {
  Run(Op::OP_EDIT, {"//ws1/a.c"});
  QStringList order;
  auto* adapter = stash->fileManager()->snifferAdapter();
  // Both slots append to one list, which is what makes the order of the two signals visible.
  QObject::connect(adapter, &Obj::FileSnifferContextAdapter::dirtyFiles, [&] { order << "files"; });
  QObject::connect(adapter, &Obj::FileSnifferContextAdapter::filesSubmitted, [&] { order << "submitted"; });
  Run(Op::OP_SUBMIT, {"-d", "edited"});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return order.contains("submitted"); }, 5000)) << order.join(',').toStdString();
  EXPECT_EQ(order.last(), "submitted");
  EXPECT_EQ(order.first(), "files");
}

}  // namespace
