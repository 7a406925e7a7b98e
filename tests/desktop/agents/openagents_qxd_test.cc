// The open, revert, pending change, shelve, unshelve, opened files and
// password agents against the built qxd, one server for the whole flow in
// the workspace ws1: a wildcard add keeps its folders, an unchanged edit is
// reverted, a saved change is shelved and unshelved back, the opened files
// carry their change, a change submits, and a changed password logs in
// again.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <cstdlib>
#include <functional>

#include "desktop/agents/openagent.h"
#include "desktop/agents/openedfilesagent.h"
#include "desktop/agents/pendingchangeagent.h"
#include "desktop/agents/revertagent.h"
#include "desktop/agents/shelveagents.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/obj/changepasswordagent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Drives the desktop's agents against a running qxd and compares what they signal with what the
// command line client then sees on the same server. SetUp leaves one submitted file and two files
// nobody has added yet, then connects the stash the agents work on. A test creates an agent,
// connects its signals and starts it through Run or RunPlain, which wait for done. The steps of
// the long test build on each other's server state, so they can't be reordered or run alone.
class OpenAgentsAgainstQxdTest : public StashOnQxdTest {
 protected:
  // Calls QxdTest::SetUp by name, so the stash is connected by the last line here, once the ticket
  // path is set and the workspace exists.
  void SetUp() override {
    QxdTest::SetUp();
    // The desktop's own tickets, inside the scratch folder.
    setenv("QXTICKETS", (scratch + "/desktop-tickets").c_str(), 1);
    QxOptions o = In();
    // The view maps the whole depot onto the workspace root, so ws1/new/sub/b.c on disk is
    // //depot/new/sub/b.c on the server. The expected paths in the tests rest on this.
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    WriteFile("ws1/old.c", "old\n");
    Ok({"add", "old.c"});
    Ok({"submit", "-d", "first"});
    // Written but not added, so that the wildcard add has something to find, one file directly in
    // the folder and one a level deeper.
    WriteFile("ws1/new/a.c", "a\n");
    WriteFile("ws1/new/sub/b.c", "b\n");
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  void TearDown() override {
    StashOnQxdTest::TearDown();
    // The variable belongs to the whole process; left set, it would point later tests at this
    // test's scratch folder.
    unsetenv("QXTICKETS");
  }
  static QxOptions In() {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    return o;
  }
  // Runs a command that is expected to succeed. A failure is recorded with the command's output
  // but does not stop the caller, so the returned text can be that of a failed command.
  std::string Ok(const std::vector<std::string>& command) {
    QxResult r = Qx(command, In());
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
    return r.out;
  }
  // Runs a single-shot agent through go; its result once it ended.
  bool Run(Obj::AgentSingleShot* agent, const std::function<void()>& go) {
    // done is connected before go runs, because an agent may finish inside go and its signal would
    // otherwise be missed.
    bool ended = false, ok = false;
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&](bool success, const Obj::Agent&) {
      ended = true;
      ok = success;
    });
    go();
    // After 20 seconds without done the expectation fails and ok is still false, so a hanging
    // agent reads as a failed one.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return ended; }, 20000));
    return ok;
  }
  // Runs an agent that reports done(bool) of its own.
  template <class A>
  bool RunPlain(A* agent, const std::function<void()>& go) {
    // Works like Run, but takes the signal from the agent's own type A, since its done carries
    // just the success flag and not the agent.
    bool ended = false, ok = false;
    QObject::connect(agent, &A::done, [&](bool success) {
      ended = true;
      ok = success;
    });
    go();
    EXPECT_TRUE(QxTest::WaitUntil([&] { return ended; }, 20000));
    return ok;
  }
  // The opened files as "depot path change", sorted.
  QStringList Opened() {
    QxOptions o = In();
    o.tagged = true;
    QxResult r = Qx({"opened"}, o);
    QStringList out;
    QString file;
    for (const QString& line : QString::fromStdString(r.out).split('\n')) {
      // The numbers are the lengths of the prefixes, 14 for "... depotFile " and 11 for "...
      // change ". The path is kept until the change line of the same record arrives, so depotFile
      // has to come first: "//depot/new/a.c" and then "default" give "//depot/new/a.c default".
      if (line.startsWith("... depotFile ")) file = line.mid(14);
      if (line.startsWith("... change ")) out << file + " " + line.mid(11);
    }
    out.sort();
    return out;
  }
};

// Results that are needed after an agent has ended are copied out inside its done or its other
// signals, so the test does not touch a finished single-shot agent. Lists are sorted before they
// are compared, because the order in which files are reported is not part of what is checked.
TEST_F(OpenAgentsAgainstQxdTest, FilesGoThroughOpenShelveUnshelveAndSubmit) {
  // A wildcard add keeps the folders below its base.
  auto* add = new Obj::OpenAgent(stash.get(), nullptr);
  Op::QXPath tree = Op::QXPath::FromQXEscapedPath(QString::fromStdString(Path("ws1")) + "/new/...");
  // Gives the files their depot folder. What the wildcard matches below new/ is appended to it, so
  // sub/b.c has to come out as //depot/new/sub/b.c and not as //depot/new/b.c.
  tree.setUnescapedDepotPathForAdd("//depot/new");
  add->setCommand(Obj::OpenAgent::Add);
  add->addPathArgument(tree);
  QStringList checkedOut;
  QObject::connect(add, &Obj::OpenAgent::fileCheckedOut,
                   [&](const QString& f, const QString&, bool) { checkedOut << f; });
  EXPECT_TRUE(Run(add, [add] { add->run(); }));
  checkedOut.sort();
  EXPECT_EQ(checkedOut, QStringList({"//depot/new/a.c", "//depot/new/sub/b.c"}));

  // An unchanged edit is what "revert -a" reverts.
  auto* edit = new Obj::OpenAgent(stash.get(), nullptr);
  edit->setCommand(Obj::OpenAgent::Edit);
  edit->addPathArgument(Op::QXPath::FromUnescapedPath("//depot/old.c"));
  EXPECT_TRUE(Run(edit, [edit] { edit->run(); }));
  Obj::RevertAgent unchanged(stash.get());
  unchanged.limitToUnchanged();
  unchanged.addPathArgument(Op::QXPath::FromUnescapedPath("//depot/old.c"));
  EXPECT_TRUE(RunPlain(&unchanged, [&] { unchanged.run(); }));
  // The whole list is compared, so this also shows that a single revert went out and that it named
  // the path.
  EXPECT_EQ(Sent("revert"), QStringList({"revert -a //depot/old.c"}));
  // old.c is gone from the list while the two adds, which were not named in the revert, are still
  // open.
  EXPECT_EQ(Opened(), QStringList({"//depot/new/a.c default", "//depot/new/sub/b.c default"}));

  // A change saved with the two files holds them.
  auto* save = new Obj::PendingChangeAgent(stash.get(), nullptr);
  save->setDescription("x");
  save->setUnEscapedFiles({"//depot/new/a.c", "//depot/new/sub/b.c"});
  QString number;
  // The name of the new form is the change number, and it reaches the test through this signal
  // alone.
  QObject::connect(save, &Obj::PendingChangeAgent::newChange, [&](Obj::Form* f) { number = f->name(); });
  EXPECT_TRUE(Run(save, [save] { save->save(); }));
  // The listing, shelving, reverting and unshelving below are all tied to this number, so there is
  // no point in going on without it.
  ASSERT_FALSE(number.isEmpty());

  Obj::OpenedFilesAgent* opened = new Obj::OpenedFilesAgent(stash.get());
  QStringList listed, changes;
  QObject::connect(opened, &Obj::OpenedFilesAgent::done, [&](bool, const Obj::Agent&) {
    listed = opened->fileList();
    changes = opened->changeList();
  });
  EXPECT_TRUE(Run(opened, [opened] { opened->run(-1); }));
  listed.sort();
  EXPECT_EQ(listed, QStringList({"//depot/new/a.c", "//depot/new/sub/b.c"}));
  // Two files share the change, yet it is listed once.
  EXPECT_EQ(changes, QStringList({number}));

  // Shelved, reverted, and unshelved into the default change.
  Obj::ShelveAgent shelve(stash.get());
  QStringList shelved;
  QObject::connect(&shelve, &Obj::ShelveAgent::fileShelved,
                   [&](const QString& f, const QString&, const QString&, const QString&) {
                     // Reports without a file name are left out, so the list holds just the files
                     // that were shelved.
                     if (!f.isEmpty()) shelved << f;
                   });
  shelve.setShelvingAction(Obj::ShelveForce);
  shelve.limitToPendingChange(number);
  shelve.addPathArguments(Op::QXPathList::FromUnescaped({"//depot/new/a.c", "//depot/new/sub/b.c"}));
  EXPECT_TRUE(RunPlain(&shelve, [&] { shelve.run(); })) << shelve.shelveErrors().join('\n').toStdString();
  shelved.sort();
  EXPECT_EQ(shelved, QStringList({"//depot/new/a.c", "//depot/new/sub/b.c"}));
  EXPECT_TRUE(shelve.shelveErrors().isEmpty());
  // Emptying the numbered change first means that whatever is open after the unshelve was opened
  // by the unshelve.
  Obj::RevertAgent all(stash.get());
  QStringList reverted;
  QObject::connect(&all, &Obj::RevertAgent::fileReverted,
                   [&](const QString& f, const QString& action) { reverted << f + " " + action; });
  all.limitToPendingChange(number);
  EXPECT_TRUE(RunPlain(&all, [&] { all.run(); }));
  reverted.sort();
  EXPECT_EQ(reverted, QStringList({"//depot/new/a.c add", "//depot/new/sub/b.c add"}));

  auto* unshelve = new Obj::UnshelveAgent(stash.get());
  QStringList unshelved, refused;
  QObject::connect(unshelve, &Obj::UnshelveAgent::fileUnshelved,
                   [&](const QString& f, const QString&, const QString&) { unshelved << f; });
  // Connected before the run so that the refusals are at hand when the expectation below prints
  // them.
  QObject::connect(unshelve, &Obj::UnshelveAgent::done,
                   [&](bool, const Obj::Agent&) { refused = unshelve->unshelveErrors(); });
  // Just the source is named. With no target set the files open in the default change, which
  // Opened confirms below.
  unshelve->setSourcePendingChange(number);
  // The reverted adds left their files behind.
  unshelve->setForceClobber();
  EXPECT_TRUE(Run(unshelve, [unshelve] { unshelve->run(); })) << refused.join('\n').toStdString();
  unshelved.sort();
  EXPECT_EQ(unshelved, QStringList({"//depot/new/a.c", "//depot/new/sub/b.c"}));
  EXPECT_EQ(Opened(), QStringList({"//depot/new/a.c default", "//depot/new/sub/b.c default"}));

  // A new change of the two files submits and names its number.
  auto* again = new Obj::PendingChangeAgent(stash.get(), nullptr);
  again->setDescription("x");
  again->setUnEscapedFiles({"//depot/new/a.c", "//depot/new/sub/b.c"});
  Ptr<Obj::PendingChange> made;
  QObject::connect(again, &Obj::PendingChangeAgent::newChange,
                   [&](Obj::Form* f) { made = Ptr<Obj::PendingChange>(qobject_cast<Obj::PendingChange*>(f)); });
  EXPECT_TRUE(Run(again, [again] { again->save(); }));
  ASSERT_TRUE(made);
  ASSERT_TRUE(Refresh(made.get()));
  QString submitted;
  // Listens on the stash and not on the agent. Three outcomes can be told apart: empty if no
  // signal came, "failed" if the submit was refused, otherwise the submitted number.
  QObject::connect(stash.get(), &Obj::Stash::changeSubmitted,
                   [&](Obj::PendingChange*, const QString& n, bool ok) { submitted = ok ? n : "failed"; });
  auto* submit = new Obj::PendingChangeAgent(stash.get(), nullptr);
  submit->setChange(made);
  submit->setDescription("x");
  submit->setUnEscapedFiles({"//depot/new/a.c", "//depot/new/sub/b.c"});
  QStringList errors;
  QObject::connect(submit, &Obj::PendingChangeAgent::error,
                   [&](const Op::Operation&, const QString& text) { errors << text; });
  EXPECT_TRUE(Run(submit, [submit] { submit->submit(); })) << errors.join('\n').toStdString();
  EXPECT_FALSE(submitted.isEmpty());
  EXPECT_NE(submitted, "failed");
  // Asks the server through the command line client, so the result does not depend on what the
  // desktop believes. Revision #1 of the deeper file shows that its folder survived the whole
  // round trip.
  QxResult files = Qx({"files", "//depot/new/..."}, In());
  EXPECT_NE(files.out.find("//depot/new/sub/b.c#1"), std::string::npos) << files.out;
}

// The user u1, without a password yet.
class PasswordAgainstQxdTest : public OpenAgentsAgainstQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    setenv("QXTICKETS", (scratch + "/desktop-tickets").c_str(), 1);
    // The command succeeds for u1 without a login, which gives the refusal after the password
    // change its meaning.
    ASSERT_EQ(Qx({"counters"}, As("u1")).status, 0);
    ASSERT_TRUE(ConnectStash("u1"));
  }
};

// Follows one password change from the command to the login after it, then reads the engine's log
// to see that the new password was not written there.
TEST_F(PasswordAgainstQxdTest, AChangedOwnPasswordLogsInAgain) {
  // Every line the engine logs of its commands, at its most detailed.
  const QString log = QString::fromStdString(scratch + "/engine.log");
  DebugLog::SetPrefixFormat("");
  DebugLog::SetOutputFile(log);
  DebugLog::GetCategory("Op.Task")->setLevel(3);
  DebugLog::Enable(true);
  auto* agent = new Obj::ChangePasswordAgent(stash.get());
  agent->newPassword = "Newpass123";
  QStringList messages;
  QObject::connect(agent, &Obj::Agent::message,
                   [&](const Op::Message& m, const Op::Operation*) { messages << m.formatted(); });
  EXPECT_TRUE(Run(agent, [agent] { agent->run(); })) << messages.join('\n').toStdString();
  // The bare command without arguments shows that the password does not travel on the command
  // line.
  EXPECT_EQ(Sent("passwd"), QStringList({"passwd"}));
  // A store asks for tickets valid on every host unless told otherwise.
  EXPECT_EQ(Sent("login"), QStringList({"login -a"})) << sent.join(", ").toStdString();
  // From now on a command needs a ticket; the login got the desktop one.
  EXPECT_NE(Qx({"opened", "-a"}, As("u1")).status, 0) << "the password is in force";
  // Runs on the stash that has just logged in again, so it should get the answer that the command
  // line client was refused a moment ago.
  auto* next = new Obj::OpenedFilesAgent(stash.get());
  QObject::connect(next, &Obj::Agent::message,
                   [&](const Op::Message& m, const Op::Operation*) { messages << m.formatted(); });
  next->setAllFiles();
  EXPECT_TRUE(Run(next, [next] { next->run(-1); })) << messages.join('\n').toStdString();
  // Both agents append to the same list, so it being empty covers the password change as well as
  // the listing.
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  // Logging is switched off and pointed away from the file before the file is read, and later
  // tests do not inherit the settings.
  DebugLog::Enable(false);
  DebugLog::GetCategory("Op.Task")->setLevel(0);
  DebugLog::SetOutputFile("-");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray lines = f.readAll();
  // Proves that the log did record the command. Without it the next expectation would also hold
  // for an empty log.
  EXPECT_TRUE(lines.contains("passwd")) << lines.toStdString();
  EXPECT_FALSE(lines.contains("Newpass123")) << lines.toStdString();
}

}  // namespace
