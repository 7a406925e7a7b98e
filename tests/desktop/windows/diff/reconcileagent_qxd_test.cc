// The reconcile agent against the built qxd, one server for the whole flow
// in the workspace ws: one file edited, one created and one deleted by hand
// are listed by a preview that opens nothing, then opened for edit, add and
// delete in a numbered change; a file another workspace holds exclusively
// fails the run with one fileLocked.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <functional>

#include "desktop/obj/object.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/windows/diff/reconcileagent.h"
#include "desktop/windows/diff/reconcilemodel.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Two clients, ws and ws2, map the same depot, and the stash is connected as alice in ws. A test
// changes files of ws on disk, runs the agent through Reconcile and then asks the server with
// Opened, so what the agent reports and what the server holds are checked apart from each other.
class ReconcileAgentOnQxdTest : public StashOnQxdTest {
 protected:
  // The stash is connected last, when client ws exists and the first change is submitted.
  void SetUp() override {
    QxdTest::SetUp();
    // The variable belongs to the whole process, so TearDown has to take it back.
    setenv("QXTICKETS", (scratch + "/desktop-tickets").c_str(), 1);
    for (const char* ws : {"ws", "ws2"}) {
      // Both views map the whole depot onto the client's own root: ws/a.c and ws2/a.c are two
      // copies of //depot/a.c.
      QxOptions o = In(ws);
      o.input = std::string("Client: ") + ws + "\nOwner: alice\nRoot: " + Path(ws) + "\nView:\n\t//depot/... //" +
                ws + "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    }
    WriteFile("ws/a.c", "a\n");
    WriteFile("ws/b.c", "b\n");
    WriteFile("ws/x.c", "x\n");
    Ok({"add", "a.c", "b.c"});
    // x.c alone gets the type text+l, which lets one workspace at a time open it; the exclusive
    // test depends on that.
    Ok({"add", "-t", "text+l", "x.c"});
    // Submitting leaves nothing opened, so whatever Opened finds later comes from the test itself.
    Ok({"submit", "-d", "first"});
    ASSERT_TRUE(ConnectStash("alice", "ws"));
  }
  void TearDown() override {
    StashOnQxdTest::TearDown();
    unsetenv("QXTICKETS");
  }
  // The client's name is also its directory, so a command can name a file simply as a.c.
  static QxOptions In(const char* ws = "ws") {
    QxOptions o;
    o.client = ws;
    o.dir = ws;
    return o;
  }
  // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value; a
  // failed command is noted and the test goes on.
  std::string Ok(const std::vector<std::string>& command, const char* ws = "ws") {
    QxResult r = Qx(command, In(ws));
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
    return r.out;
  }
  // Replaces a synced (read-only) file's content.
  void Change(const std::string& rel, const std::string& text) {
    // No command is sent here: the server does not hear of the edit, which is what leaves it for
    // the reconcile to find.
    QFile::setPermissions(QString::fromStdString(Path(rel)), QFile::ReadOwner | QFile::WriteOwner);
    WriteFile(rel, text);
  }
  // The opened files of ws as "depot path action change", sorted.
  QStringList Opened() {
    QxOptions o = In();
    o.tagged = true;
    QxResult r = Qx({"opened"}, o);
    QStringList out;
    // Both are carried from line to line until a change line completes the entry, so a record's
    // depotFile and action have to come before its change. The lines "... depotFile //depot/a.c",
    // "... action edit" and "... change default" give "//depot/a.c edit default".
    QString file, action;
    for (const QString& line : QString::fromStdString(r.out).split('\n')) {
      // The prefix "... depotFile " is 14 characters long, the two below are 11; mid() keeps what
      // follows.
      if (line.startsWith("... depotFile ")) file = line.mid(14);
      if (line.startsWith("... action ")) action = line.mid(11);
      if (line.startsWith("... change ")) out << file + " " + action + " " + line.mid(11);
    }
    out.sort();
    return out;
  }
  Op::QXPath Local(const char* rel) { return Op::QXPath::FromUnescapedPath(QString::fromStdString(Path(rel))); }
  // One agent on the three files, run through go; its result.
  struct Outcome {
    // Set by the done signal; ok means nothing until this is true.
    bool ended = false;
    bool ok = false;
    QStringList opened;
    // Counts the signals, not the files, so a test can tell one report from several.
    int locked = 0;
  };
  Outcome Reconcile(const Op::QXPathList& paths, const Op::QXPathList& adds, const QString& change, bool preview) {
    // The null second argument means no handler: the agent has nobody to put a question to.
    auto* agent = new Obj::ReconcileAgent(stash.get(), nullptr);
    Outcome out;
    // The signals are connected before the agent starts, so that an early one is not missed.
    QObject::connect(agent, &Obj::ReconcileAgent::done, [&](bool ok, const Obj::Agent&) {
      out.ended = true;
      out.ok = ok;
    });
    QObject::connect(agent, &Obj::ReconcileAgent::fileCheckedOut,
                     [&](const QString& f, const QString&, bool) { out.opened << f; });
    QObject::connect(agent, &Obj::ReconcileAgent::fileLocked, [&] { ++out.locked; });
    agent->addPathArguments(paths);
    agent->addAddPathArguments(adds);
    // With an empty change no -c is sent, and the files land in the default change.
    agent->limitToPendingChange(change);
    if (preview)
      agent->preview();
    else
      agent->run();
    // The result comes through the event loop; the wait ends with done, or after 20 seconds as a
    // failure.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return out.ended; }, 20000));
    out.opened.sort();
    return out;
  }
};

TEST_F(ReconcileAgentOnQxdTest, WorkDoneByHandIsPreviewedThenOpenedInTheChange) {
  Change("ws/a.c", "a, changed\n");
  ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("ws/b.c"))));
  WriteFile("ws/new.c", "new\n");
  // b.c is named by its depot path and a.c by its local one, so one run has to cope with both
  // forms.
  const Op::QXPathList paths(QList<Op::QXPath>{Local("ws/a.c"), Op::QXPath::FromUnescapedPath("//depot/b.c")});
  const Op::QXPathList adds(Local("ws/new.c"));

  Outcome preview = Reconcile(paths, adds, QString(), true);
  EXPECT_TRUE(preview.ok);
  // The 21 characters reach up to and including the blank after -n, which leaves the paths out of
  // the comparison. value(0) yields an empty string if nothing was sent, so the line fails without
  // reading past the list.
  EXPECT_EQ(Sent("reconcile").value(0).left(21), "reconcile -ead -f -n ");
  EXPECT_EQ(preview.opened.size(), 3) << preview.opened.join(", ").toStdString();
  EXPECT_TRUE(Opened().isEmpty()) << Opened().join(", ").toStdString();

  QxOptions o = In();
  o.input = "Change: new\nClient: ws\nUser: alice\nStatus: new\nDescription:\n\tReconciled offline work\n";
  QxResult made = Qx({"change", "-i"}, o);
  ASSERT_EQ(made.status, 0) << made.err;
  // The second word of the reply is the number: "Change 2 created." would give "2".
  const QString number = QString::fromStdString(made.out).section(' ', 1, 1);
  ASSERT_FALSE(number.isEmpty()) << made.out;

  Outcome real = Reconcile(paths, adds, number, false);
  EXPECT_TRUE(real.ok);
  EXPECT_EQ(real.locked, 0);
  // Opened sorts its entries, so the order here is that of the paths.
  EXPECT_EQ(Opened(), QStringList({"//depot/a.c edit " + number, "//depot/b.c delete " + number,
                                   "//depot/new.c add " + number}));
}

TEST_F(ReconcileAgentOnQxdTest, AFileHeldExclusivelyElsewhereFailsTheRunOnce) {
  // ws2 needs its own copy of x.c before it can open it for edit.
  Ok({"sync"}, "ws2");
  Ok({"edit", "x.c"}, "ws2");
  Change("ws/x.c", "x, changed\n");
  Change("ws/a.c", "a, changed\n");
  Outcome run = Reconcile(Op::QXPathList(QList<Op::QXPath>{Local("ws/x.c"), Local("ws/a.c")}), {}, QString(), false);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.locked, 1);
  // The refusal of x.c does not keep a.c from being opened, though the run as a whole has failed.
  EXPECT_EQ(Opened(), QStringList({"//depot/a.c edit default"}));
}

// The three lists keep their files while the work is offline and let each
// go once the reconcile has opened it.
TEST_F(ReconcileAgentOnQxdTest, TheListsLetGoOfTheFilesTheReconcileOpened) {
  Change("ws/a.c", "a, changed\n");
  ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("ws/b.c"))));
  WriteFile("ws/new.c", "new\n");
  // Declared before the models and so destroyed after them, the order Qt needs when a parent and
  // its children both live on the stack.
  QObject parent;
  ReconcileModel edit(stash.get(), &parent, Obj::OpenAgent::Edit);
  ReconcileModel add(stash.get(), &parent, Obj::OpenAgent::Add);
  ReconcileModel del(stash.get(), &parent, Obj::OpenAgent::Delete);
  edit.addObjectToRoot(Ptr<Obj::Object>(stash->createFile(QString::fromStdString(Path("ws/a.c")))));
  add.addObjectToRoot(Ptr<Obj::Object>(stash->createFile(QString::fromStdString(Path("ws/new.c")))));
  // The file is gone from the disk, so it is named by its depot path.
  del.addObjectToRoot(Ptr<Obj::Object>(stash->createFile("//depot/b.c")));
  auto refresh = [&] {
    // Lives for one call only; the connections that count into it by reference are therefore cut
    // again below.
    int ended = 0;
    for (ReconcileModel* m : {&edit, &add, &del}) {
      QObject::connect(m, &ReconcileModel::updateDone, &parent, [&] { ++ended; });
      m->refreshData(ReconcileModel::RefreshListed);
    }
    EXPECT_TRUE(QxTest::WaitUntil([&] { return ended == 3; }, 20000));
    for (ReconcileModel* m : {&edit, &add, &del})
      QObject::disconnect(m, &ReconcileModel::updateDone, &parent, nullptr);
  };
  // Nothing is opened yet, so a refresh must not drop a row.
  refresh();
  EXPECT_EQ(edit.rowCount(), 1);
  EXPECT_EQ(add.rowCount(), 1);
  EXPECT_EQ(del.rowCount(), 1);

  const Op::QXPathList paths(QList<Op::QXPath>{Local("ws/a.c"), Op::QXPath::FromUnescapedPath("//depot/b.c")});
  Outcome run = Reconcile(paths, Op::QXPathList(Local("ws/new.c")), QString(), false);
  EXPECT_TRUE(run.ok);
  // The lists are not told of the run; asking again is what makes them see the opened files.
  refresh();
  EXPECT_EQ(edit.rowCount(), 0);
  EXPECT_EQ(add.rowCount(), 0);
  EXPECT_EQ(del.rowCount(), 0);
  for (ReconcileModel* m : {&edit, &add, &del}) EXPECT_FALSE(m->specialCase()) << m->category();
}

}  // namespace
