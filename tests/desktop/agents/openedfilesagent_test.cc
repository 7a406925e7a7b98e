// The opened files agent against the fake context: its flags by option and
// server level, the user filter of old servers, the changes seen once each,
// and the detailed signal only on request.

#include "desktop/agents/openedfilesagent.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::OpenedFilesAgent;
using Obj::Testing::FormStore;

namespace {

// Runs one opened files agent against a fake context and keeps copies of everything it reported
// when done arrived. A test scripts the server's answer on the store, sets the limits on the
// agent, runs it, waits with finished and then compares the copies and the commands the context
// recorded. The script has to be in place before the run, and the server level is fixed when the
// Lister is made.
struct Lister {
  explicit Lister(int level = 33) : store(true, level, false) {
    agent = new OpenedFilesAgent(store.stash.get());
    QObject::connect(agent, &OpenedFilesAgent::done, &guard, [this](bool ok, const Obj::Agent&) {
      done << ok;
      files = agent->fileList();
      changes = agent->changeList();
      // A null entry becomes the text "null", so that it shows up as a mismatch in the comparison
      // instead of crashing the test.
      for (const Ptr<Obj::File>& f : agent->fileVector()) objects << (f ? f->property("depotPath").toString() : "null");
      for (const Ptr<Obj::PendingChange>& c : agent->pendingChangeVector()) forms << (c ? c->name() : "null");
    });
  }
  // False if no done came within five seconds. The copied lists mean something only after this
  // returned true.
  bool finished() { return QxTest::WaitUntil([&] { return !done.isEmpty(); }, 5000); }

  FormStore store;
  OpenedFilesAgent* agent;
  QList<bool> done;
  QStringList files, changes, objects, forms;
  // Context object of the connections. Declared last, it is destroyed first, which cuts the
  // connections before the lists they write to go away.
  QObject guard;
};

// The client file is the same in each row and holds an escaped @ as %40, so a test can see whether
// the agent unescapes it.
Op::TagDict Row(const char* file, const char* change, const char* user) {
  return FormStore::Row({{"depotFile", file}, {"clientFile", "//ws/a%40b.c"},
                         {"action", "edit"}, {"Change", change}, {"User", user}, {"Client", "ws"}});
}

// The rows for levels 26 and 27 sit on both sides of the step at which -u is sent: with 26 the
// user is dropped from the command, with 27 it is passed on. A maximum of 0 or -1 means no limit
// and sends no -m.
TEST(OpenedFilesAgentTest, FlagsFollowTheOptionsAndTheServerLevel) {
  const struct {
    int level;
    bool all;
    const char* user;
    const char* client;
    const char* change;
    int max;
    const char* sent;
  } cases[] = {
      {33, false, "", "", "", 0, "opened //depot/..."},
      {33, false, "", "", "", -1, "opened //depot/..."},
      {33, true, "bob", "ws2", "12", 10, "opened -a -u bob -C ws2 -c 12 -m 10 //depot/..."},
      {26, false, "bob", "", "", 1, "opened -m 1 //depot/..."},
      {27, false, "bob", "", "", 0, "opened -u bob //depot/..."},
  };
  for (const auto& c : cases) {
    Lister l(c.level);
    if (c.all) l.agent->setAllFiles();
    // Called with an empty string in some rows, as is the client limit below; the expected
    // commands show that this adds no flag.
    l.agent->limitToUser(c.user);
    l.agent->limitToClient(c.client);
    if (*c.change) l.agent->limitToPendingChange(c.change);
    l.agent->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/..."));
    l.agent->run(c.max);
    ASSERT_TRUE(l.finished()) << c.sent;
    // Compares the complete list, so the order of the flags counts and a second command would fail
    // the test.
    EXPECT_EQ(l.store.commands("opened"), QStringList(c.sent));
  }
}

// The same five rows go to an old and a new server. At level 26 the agent compares the user
// itself: bob's row goes, and so does ALICE's, as the case differs. At level 33 it takes the rows
// as they came.
TEST(OpenedFilesAgentTest, OldServersAreFilteredByUserAndChangesAreEnteredOnce) {
  for (int level : {26, 33}) {
    Lister l(level);
    // The context answers an exact command line, so the script has to leave out -u just where the
    // agent does.
    const QString sent = level == 26 ? "opened -c 7" : "opened -u alice -c 7";
    l.store.context.script(sent, FakeContext::Answer{{Row("//depot/a%40b.c", "12", "alice"),
                                                      Row("//depot/b.c", "12", "bob"),
                                                      Row("//depot/c.c", "default", "alice"),
                                                      FormStore::Row({{"Change", "13"}, {"User", "alice"}}),
                                                      Row("//depot/d.c", "12", "ALICE")},
                                                     {}});
    // fileOpened is overloaded; this picks the form with just the path, which is expected once for
    // each listed file.
    QSignalSpy plain(l.agent, qOverload<const QString&>(&OpenedFilesAgent::fileOpened));
    l.agent->limitToUser("alice");
    l.agent->limitToPendingChange("7");
    l.agent->run(-1);
    ASSERT_TRUE(l.finished());
    EXPECT_TRUE(l.done[0]);
    // The old server sent everyone's; a new one filtered them itself.
    const QStringList expected = level == 26 ? QStringList{"//depot/a@b.c", "//depot/c.c"}
                                             : QStringList{"//depot/a@b.c", "//depot/b.c", "//depot/c.c",
                                                           "//depot/d.c"};
    EXPECT_EQ(l.files, expected) << level;
    EXPECT_EQ(plain.size(), expected.size());
    // 7 comes first although no row names it, so it stems from the limit set above. 12 is in
    // several rows and is entered once.
    EXPECT_EQ(l.changes, QStringList({"7", "12", "default"})) << level;
    // The file objects match the plain paths one for one and in the same order.
    EXPECT_EQ(l.objects, expected);
    EXPECT_EQ(l.forms, QStringList({"7", "12", "default"}));
  }
}

TEST(OpenedFilesAgentTest, TheDetailedSignalComesOnlyOnRequest) {
  for (bool detailed : {false, true}) {
    // A fresh Lister for each pass, so that the request made in one cannot carry over to the
    // other.
    Lister l;
    l.store.context.script("opened", FakeContext::Answer{{Row("//depot/a.c", "12", "alice")}, {}});
    QList<QStringList> full;
    QObject::connect(l.agent,
                     qOverload<const QString&, const QString&, Op::FileOpenAction, const QString&, const QString&>(
                         &OpenedFilesAgent::fileOpened),
                     &l.guard,
                     [&full](const QString& d, const QString& c, Op::FileOpenAction a, const QString& u,
                             const QString& w) { full << QStringList{d, c, QString::number(a), u, w}; });
    if (detailed) l.agent->setSendPathsAndAction();
    l.agent->run(-1);
    ASSERT_TRUE(l.finished());
    // An assertion and not an expectation, because full[0] is read next.
    ASSERT_EQ(full.size(), detailed ? 1 : 0);
    if (detailed) {
      EXPECT_EQ(full[0], QStringList({"//depot/a.c", "//ws/a@b.c", QString::number(Op::FileAction_Edit), "alice",
                                      "ws"}));
    }
  }
}

}  // namespace
