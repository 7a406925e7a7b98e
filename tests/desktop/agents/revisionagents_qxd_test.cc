// The revision agents and models against the built qxd holding //depot/a.c
// at three revisions (the third copied from //depot/b.c), the label L on
// a.c#2, a first change of three files, and ws1 with a.c open for edit: a
// labelled path validates to its revision, a fixed revision prints once
// and is reused, the diff query of the workspace file against the depot
// verifies and prints, the integrations of a.c#3 show the copy, and the
// folder files model lists the change. ctest runs each test in a process
// of its own, so the server's setup (most of the time: a dozen client
// commands) is shared by one test of checks.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <memory>

#include "desktop/agents/diffquery.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/agents/pathvalidateagent.h"
#include "desktop/agents/printtofileagent.h"
#include "desktop/obj/change.h"
#include "desktop/obj/integrationsmodel.h"
#include "desktop/obj/text.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Milliseconds for one wait. The fake context's tests get by with 5000, but here a real server
// answers.
const int kWaitMs = 20000;

class RevisionAgentsOnQxdTest : public StashOnQxdTest {
 protected:
  // The order of the submits fixes the numbers that the test relies on: "first" is change 1 with
  // all three files at #1, "second" makes a.c#2 and "third" makes a.c#3.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o;
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    WriteFile("ws1/a.c", "one\n");
    WriteFile("ws1/b.c", "bee\n");
    WriteFile("ws1/c.c", "sea\n");
    Ok({"add", "a.c", "b.c", "c.c"});
    Ok({"submit", "-d", "first"});
    Ok({"edit", "a.c"});
    WriteFile("ws1/a.c", "two\n");
    Ok({"submit", "-d", "second"});
    QxOptions l = In();
    l.input = "Label: L\nOwner: alice\nView:\n\t//depot/...\n";
    Ok({"label", "-i"}, l);
    // Only a.c goes into the label, at an explicit #2, so a.c@L has to come out as a.c#2 although
    // the head ends up at #3.
    Ok({"labelsync", "-l", "L", "//depot/a.c#2"});
    // Gives a.c#3 the text of b.c, "bee", and the integration record that the test reads later.
    Ok({"copy", "//depot/b.c", "//depot/a.c"});
    Ok({"submit", "-d", "third"});
    // The open edit makes the workspace file differ from a.c#3, which stays the revision ws1 has.
    Ok({"edit", "a.c"});
    WriteFile("ws1/a.c", "edited\n");
    // Connected last, so the stash starts out with the finished state of the server.
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  // For a command that also needs input: the caller fills in that member, and Ok leaves it alone.
  QxOptions In() {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    return o;
  }
  // Returns nothing because ASSERT_EQ needs a void function. The options come by value, so client
  // and directory are set on a copy. After a failure here googletest does not run the test body.
  void Ok(const std::vector<std::string>& command, QxOptions o = QxOptions()) {
    o.client = "ws1";
    o.dir = "ws1";
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }
  static QString Read(const QString& path) {
    // A file that can't be opened reads as empty text, which matches none of the contents expected
    // below.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

TEST_F(RevisionAgentsOnQxdTest, AgentsAndModelsReadTheServersRevisions) {
  {
    SCOPED_TRACE("a labelled path validates to its revision");
    auto* agent = new Obj::PathValidateAgent(stash.get());
    agent->setMatchesFile(true);
    agent->setMatchesDepot(true);
    QString request;
    bool seen = false;
    // The path and the object are read inside the handler, while the agent is sure to exist; the
    // request is copied out for the check after the wait.
    QObject::connect(agent, &Obj::PathValidateAgent::done, [&](bool, const Obj::Agent&) {
      seen = true;
      request = agent->getRequestPath().qxEscapedPath();
      const Ptr<Obj::Object> o = agent->getDepotObject();
      EXPECT_TRUE(o && o->objectType() == Obj::FILE_REVISION);
    });
    agent->run(Op::QXPath::FromQXEscapedPathWithLimit("//depot/a.c@L"));
    ASSERT_TRUE(QxTest::WaitUntil([&] { return seen; }, kWaitMs));
    EXPECT_EQ(request, "//depot/a.c#2");
  }
  {
    SCOPED_TRACE("a fixed revision prints once");
    const Op::QXPath a2 = Op::QXPath::FromQXEscapedPathWithLimit("//depot/a.c#2");
    // A file left at this path could be reused at once, and the count of print commands below
    // would then be 0 and not 1.
    QFile::remove(Obj::PrintToFileAgent::CreateOutputFile(a2, context.get()));
    QStringList paths;
    // Two separate agents ask for the same revision, and the second has to give the same file
    // without another print command.
    for (int i = 0; i < 2; ++i) {
      auto* print = new Obj::PrintToFileAgent(stash.get());
      print->addPathArgument(a2);
      bool seen = false;
      QObject::connect(print, &Obj::PrintToFileAgent::done, [&](bool ok, const Obj::Agent&) {
        seen = true;
        EXPECT_TRUE(ok);
        paths << print->getPath();
      });
      print->run();
      ASSERT_TRUE(QxTest::WaitUntil([&] { return seen; }, kWaitMs));
    }
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], paths[1]);
    // The revision goes between the base name and the extension, so the printed file keeps its .c
    // ending.
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), "a#2.c");
    EXPECT_EQ(Read(paths[0]), "two\n");
    EXPECT_EQ(Sent("print").size(), 1);
  }
  {
    SCOPED_TRACE("the workspace file against the depot");
    Ptr<Obj::DiffQuery> local(new Obj::DiffQuery(stash.get()));
    local->setPath(QString::fromStdString(Path("ws1/a.c")));
    local->setMatchesLocal(true);
    local->setMatchesFile(true);
    Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(stash.get()));
    depot->setPath("//depot/a.c");
    depot->setMatchesFile(true);
    // Limits the path to the revision the workspace has. That is a.c#3, since ws1 submitted it and
    // only has an open edit on top.
    depot->mLimit = Op::FileSpecLimit::Have;
    // Both queries are verified the same way, each with its own spy made before verify(), so that
    // an answer given at once is counted too.
    for (const Ptr<Obj::DiffQuery>& q : {local, depot}) {
      QSignalSpy done(q.get(), &Obj::DiffQuery::verificationDone);
      q->verify();
      ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, kWaitMs));
      EXPECT_EQ(q->statusCode(), Obj::Diff::ERROR_NONE) << q->mStatus.toString().toStdString();
      EXPECT_EQ(q->diffType(), Obj::Diff::FILE);
    }
    EXPECT_EQ(local->localPath(), QString::fromStdString(Path("ws1/a.c")));
    EXPECT_EQ(depot->depotPath(), "//depot/a.c");
    ASSERT_TRUE(depot->mRevision);
    EXPECT_EQ(depot->mRevision->nameRevision(), "//depot/a.c#3");
    QSignalSpy ready(depot.get(), &Obj::DiffQuery::printReady);
    // Verifying found the revision; printing it is a step of its own, after which localPath()
    // names the printed file.
    depot->requestPrint();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !ready.isEmpty(); }, kWaitMs));
    EXPECT_EQ(depot->statusCode(), Obj::Diff::ERROR_NONE);
    EXPECT_EQ(Read(depot->localPath()), "bee\n");
    // Root can write a file whatever its mode says, so the check only counts for other users.
    EXPECT_FALSE(QFileInfo(depot->localPath()).isWritable() && getuid() != 0);
    EXPECT_EQ(depot->bestDescriptor(), "//depot/a.c#3 (have rev)");
  }
  {
    SCOPED_TRACE("the integrations of the copy");
    Obj::IntegrationsModel model(stash.get());
    model.setRootItem(new Obj::ObjectTreeItem(stash.get()));
    model.setSourcesText("Sources");
    model.setTargetsText("Targets");
    QSignalSpy ready(&model, &Obj::IntegrationsModel::dataReady);
    model.setRevision(stash->createFileRevision("//depot/a.c", "3"));
    model.showRevisions();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !ready.isEmpty(); }, kWaitMs));
    // There is one source, b.c, and nothing was integrated from a.c#3. The model therefore has a
    // single top row, Sources, and no row for Targets although its text was set.
    EXPECT_EQ(ready[0][0].toInt(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex sources = model.index(0, 0);
    EXPECT_EQ(dynamic_cast<Obj::Text*>(model.object(sources, nullptr).get())->text(), "Sources");
    ASSERT_EQ(model.rowCount(sources), 1);
    // The record sits one level down, under the Sources row: column 2 tells how it was integrated
    // and column 0 holds the other file's revision.
    EXPECT_EQ(model.data(model.index(0, 2, sources), Qt::DisplayRole).toString(), "copy from");
    EXPECT_EQ(qobject_cast<Obj::FileRevision*>(model.object(model.index(0, 0, sources), nullptr).get())->depotPath(),
              "//depot/b.c");
  }
  {
    SCOPED_TRACE("the folder files of the change of three");
    Obj::FolderFilesModel model(stash.get());
    for (Obj::ObjectType t : {Obj::FILE_REVISION, Obj::TEXT})
      model.registerObjectHandler(t, new Obj::ObjectTreeItem(stash.get()));
    model.setForm(Ptr<Obj::Form>(new Obj::Change(stash.get(), "1")));
    QSignalSpy done(&model, &Obj::FolderFilesModel::done);
    model.findRevisions();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !done.isEmpty(); }, kWaitMs));
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
      rows << qobject_cast<Obj::FileRevision*>(model.object(r).get())->nameRevision();
    // The rows show the revisions that change 1 made, so a.c is at #1 here even though its head is
    // #3.
    EXPECT_EQ(rows, QStringList({"//depot/a.c#1", "//depot/b.c#1", "//depot/c.c#1"}));
  }
}

}  // namespace
