// Files and revisions against the built qxd: a watched workspace file is
// filled by one fstat and shares its record with its depot face, and a
// filelog gives a revision its integration record; a listed workspace folder
// has its files asked about in one fstat; a shelved file refreshes from the
// shelf.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Runs commands against a real server and checks what the client's file objects read back. SetUp
// builds the history the tests depend on: a.c gets three revisions, the third a copy of b.c, and
// the workspace is then taken back to revision 2, so have and head differ. The stash connects once
// that history is in place. The tests refresh an object, wait for it to become valid, then compare
// the commands listed by Sent and the values the object holds.
class FilesAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o = In();
    // The view maps the whole depot onto the workspace root, so //depot/a.c and ws1/a.c are two
    // names of one file.
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    WriteFile("ws1/a.c", "one\n");
    WriteFile("ws1/b.c", "bee\n");
    Ok({"add", "a.c", "b.c"});
    Ok({"submit", "-d", "first"});
    Ok({"edit", "a.c"});
    WriteFile("ws1/a.c", "two\n");
    Ok({"submit", "-d", "second"});
    Ok({"copy", "//depot/b.c", "//depot/a.c"});
    Ok({"submit", "-d", "third"});
    // Leaves have at 2 and head at 3, with the text of the second submit on disk. The digest
    // comparison needs exactly that unchanged copy.
    Ok({"sync", "a.c#2"});
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  QxOptions In() {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    return o;
  }
  void Ok(const std::vector<std::string>& command) {
    QxResult r = Qx(command, In());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
};

TEST_F(FilesAgainstQxdTest, AWatchedWorkspaceFileIsFilledByOneFstat) {
  const QString path = QString::fromStdString(Path("ws1/a.c"));
  Ptr<Obj::File> local = stash->createFile(path);
  // Starting from not valid means the wait below cannot be satisfied by an earlier state of the
  // record.
  local->markValid(false);
  QObject watcher;
  // The slot does nothing. No refresh is asked for here, so the connection to updated is what
  // makes the file count as watched.
  QObject::connect(local.get(), QOverload<>::of(&Obj::Object::updated), &watcher, [] {});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return local->isValid() && local->hasRunFstat(); }, 20000));
  EXPECT_EQ(Sent("fstat"), QStringList{"fstat -Olhp " + path});
  EXPECT_EQ(local->haveRevision(), 2u);
  EXPECT_EQ(local->headRevision(), 3u);
  // The test asked about the local path alone, so the depot face found here comes from that one
  // fstat.
  Ptr<Obj::File> depot = stash->findFile("//depot/a.c");
  ASSERT_TRUE(depot);
  EXPECT_TRUE(depot->isSameFile(local));
  EXPECT_EQ(local->revisionStatus(), "not latest");
  // The workspace copy of the have revision digests as the server does.
  Obj::FileManager* fm = stash->fileManager();
  ASSERT_FALSE(local->depotDigest().isEmpty());
  // The result of this call is dropped: it gets the digest under way, waitForDigests waits for it,
  // and the second call reads the finished value.
  fm->localDigest(path, local->vostrellFiletype().type());
  ASSERT_TRUE(fm->waitForDigests(20000));
  EXPECT_EQ(fm->localDigest(path, local->vostrellFiletype().type()), local->depotDigest());
  EXPECT_FALSE(local->localDiffersFromDepot(stash.get()));
}

TEST_F(FilesAgainstQxdTest, AFilelogGivesTheCopyItsIntegrationRecord) {
  Ptr<Obj::FileRevision> third = stash->createFileRevision("//depot/a.c", "3");
  third->validate(stash.get(), 0, true);
  ASSERT_TRUE(stash->flushQueues(20000));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return third->isValid(); }, 20000));
  EXPECT_EQ(Sent("filelog"), QStringList{"filelog -l -m 1 //depot/a.c#3"});
  const QList<Ptr<Obj::BranchRecord>> records = third->branchRecords();
  ASSERT_EQ(records.size(), 1);
  // The record is seen from a.c: the third submit copied b.c over it, so the other file is b.c and
  // the direction reads "from".
  EXPECT_EQ(records[0]->how, "copy from");
  EXPECT_EQ(records[0]->file, "//depot/b.c");
  EXPECT_EQ(records[0]->direction(), 0);
  EXPECT_GT(third->change(), 0u);
  EXPECT_EQ(third->user(), "alice");
}

TEST_F(FilesAgainstQxdTest, AListedWorkspaceFolderAsksAboutItsFiles) {
  const QString root = QString::fromStdString(Path("ws1"));
  // Lies on disk but is never added, so the test also covers a file the depot knows nothing about.
  WriteFile("ws1/new.c", "not added\n");
  Ptr<Obj::Directory> folder = stash->createDirectory(root);
  folder->dirty(stash.get());
  // The order of the waits matters. The listing names the files to ask about, the flush sends the
  // question, and the empty path queue shows that nothing is left to go out before the fstats are
  // counted.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return folder->isValid(); }, 20000));
  ASSERT_TRUE(stash->flushQueues(20000));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return stash->fileManager()->queuedPathCount() == 0; }, 20000));
  const QStringList fstats = Sent("fstat");
  ASSERT_EQ(fstats.size(), 1) << fstats.join('\n').toStdString();
  for (const char* name : {"a.c", "b.c", "new.c"}) EXPECT_TRUE(fstats[0].contains(root + "/" + name)) << name;
  Ptr<Obj::File> a = stash->createFile(root + "/a.c");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return a->hasRunFstat(); }, 20000));
  EXPECT_EQ(a->haveRevision(), 2u);
  EXPECT_EQ(a->headRevision(), 3u);
}

TEST_F(FilesAgainstQxdTest, AShelvedFileRefreshesFromTheShelf) {
  QxOptions o = In();
  o.input = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\tshelf\n";
  QxResult made = Qx({"change", "-i"}, o);
  ASSERT_EQ(made.status, 0) << made.err;
  // The first run of digits in the server's reply is the new change number. Without a match
  // captured() is empty, and the next check stops the test before an empty number reaches a
  // command.
  const QString change = QRegularExpression("\\d+").match(QString::fromStdString(made.out)).captured();
  ASSERT_FALSE(change.isEmpty()) << made.out;
  Ok({"edit", "-c", change.toStdString(), "b.c"});
  WriteFile("ws1/b.c", "shelved bee\n");
  Ok({"shelve", "-c", change.toStdString()});
  Ptr<Obj::ShelvedFile> shelved = stash->createShelveFile("//depot/b.c", change);
  ASSERT_TRUE(shelved);
  shelved->validate(stash.get(), 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return shelved->isValid(); }, 20000));
  EXPECT_EQ(Sent("fstat"), QStringList{"fstat -Op -Rs -e " + change + " //depot/b.c"});
  EXPECT_EQ(shelved->openAction(), Op::FileAction_Edit);
  // b.c was submitted once, so the shelved edit is based on revision 1.
  EXPECT_EQ(shelved->revision(), 1u);
  EXPECT_EQ(shelved->pendingChange(), change.toUInt());
}

}  // namespace
