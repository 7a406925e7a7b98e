// The form agents against the built qxd: a workspace made in one step and
// refused the second time, a new change saved with the opened files, a job
// fixed by that change, and a workspace deleted and gone from its list.

#include <gtest/gtest.h>

#include <memory>

#include "desktop/agents/formagents.h"
#include "desktop/agents/newformagent.h"
#include "desktop/obj/fixagent.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

// Drives the form agents through the stash and then asks the server about the outcome, mostly with
// separate commands, so an agent's own report is not the only evidence. The helpers share one
// pattern: connect to done, start the agent, wait, and read the agent's results inside the done
// handler. The sent list records the stash's commands and is cleared before a step whose commands
// are compared. Workspace ws1 is the one the stash connects with; ws3 is the one made and deleted.
class FormAgentsAgainstQxdTest : public StashOnQxdTest {
 protected:
  // The workspace is saved before the stash connects, since the connection names it as its client.
  void SetUp() override {
    QxdTest::SetUp();
    QxOptions o = In();
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  // Both the client and the working directory are ws1, so a bare "a.c" in a command means the file
  // in that workspace.
  static QxOptions In() {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    return o;
  }
  // A failed command is recorded but does not stop the test; the output is returned either way, so
  // later checks still run on it.
  std::string Ok(const std::vector<std::string>& command, QxOptions o = In()) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
    return r.out;
  }
  // Runs a single-shot agent through go and waits for its end; its result.
  bool Run(Obj::AgentSingleShot* agent, const std::function<void()>& go, QStringList* messages = nullptr) {
    // Both are set from the done handler, which is connected before go() so that an agent ending
    // at once is noticed. An agent that does not end within 20 seconds fails the test and gives
    // false.
    bool ended = false, ok = false;
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&](bool success, const Obj::Agent&) {
      ended = true;
      ok = success;
    });
    if (messages)
      QObject::connect(agent, &Obj::Agent::message,
                       [messages](const Op::Message& m, const Op::Operation*) { *messages << m.formatted(); });
    go();
    EXPECT_TRUE(QxTest::WaitUntil([&] { return ended; }, 20000));
    return ok;
  }
  struct NewForm {
    bool ok = false;
    bool existed = false;
    QString newName;
  };
  NewForm MakeWorkspace(const QString& name) {
    auto* agent = new Obj::NewFormAgent(stash.get(), Obj::CLIENT);
    agent->setName(name);
    // Root and View are fixed to ws3 whatever name is passed, so the helper suits that one
    // workspace.
    agent->setOverriddenValues({{"Root", QString::fromStdString(Path("ws3"))},
                                {"View", QStringList{"//depot/... //ws3/..."}}});
    NewForm r;
    // Connected before Run adds its own handler; Qt calls handlers in connection order, so the
    // result is filled before the wait can end.
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&r, agent](bool, const Obj::Agent&) {
      r.existed = agent->isFormExisted();
      r.newName = agent->newName();
    });
    r.ok = Run(agent, [agent] { agent->run(); });
    return r;
  }
};

TEST_F(FormAgentsAgainstQxdTest, AWorkspaceIsMadeInOneStepAndOnlyOnce) {
  sent.clear();
  const NewForm first = MakeWorkspace("ws3");
  EXPECT_TRUE(first.ok);
  EXPECT_FALSE(first.existed);
  EXPECT_EQ(first.newName, "ws3");
  // Then the saved workspace fetches itself again.
  EXPECT_EQ(Sent("client").mid(0, 2), (QStringList{"client -o ws3", "client -i"})) << sent.join('\n').toStdString();
  // Exactly one save, counted over the whole list and not just its first two commands.
  EXPECT_EQ(Sent("client").filter(" -i").size(), 1);
  const std::string spec = Ok({"client", "-o", "ws3"});
  EXPECT_NE(spec.find("Root:\t" + Path("ws3")), std::string::npos) << spec;
  EXPECT_NE(spec.find("//depot/... //ws3/..."), std::string::npos) << spec;

  sent.clear();
  const NewForm second = MakeWorkspace("ws3");
  EXPECT_FALSE(second.ok);
  EXPECT_TRUE(second.existed);
  // An existing name is noticed before anything is saved: no "client -i" goes out, so the
  // workspace is not overwritten.
  EXPECT_TRUE(Sent("client").filter(" -i").isEmpty()) << sent.join('\n').toStdString();
}

TEST_F(FormAgentsAgainstQxdTest, ANewChangeTakesTheOpenedFilesAndAFixLinksAJobToIt) {
  WriteFile("ws1/a.c", "a\n");
  WriteFile("ws1/b.c", "b\n");
  Ok({"add", "a.c", "b.c"});
  auto* create = new Obj::FormCreateAgent(stash.get());
  // An empty name asks for a new change; the returned form is filled by the run and then handed to
  // the edit agent.
  const Ptr<Obj::Form> change = create->setFormType(Obj::PENDING_CHANGE, QString());
  ASSERT_TRUE(Run(create, [create] { create->run(); }));
  EXPECT_EQ(Sent("change"), QStringList{"change -o"});

  auto* edit = new Obj::FormEditAgent(stash.get());
  edit->setForm(change);
  QString number;
  QObject::connect(edit, &Obj::AgentSingleShot::done, [&number, edit](bool, const Obj::Agent&) {
    number = edit->newName();
  });
  QStringList messages;
  // Only the description is given. The files a.c and b.c come into the change because they are
  // already open.
  ASSERT_TRUE(Run(edit, [edit] { edit->save(QHash<QString, QVariant>{{"Description", "x"}}); }, &messages));
  ASSERT_FALSE(number.isEmpty());
  // toInt gives 0 for text that is no number, so this also rules out a placeholder name.
  EXPECT_GT(number.toInt(), 0) << number.toStdString();
  EXPECT_EQ(messages.size(), 1);
  const std::string opened = Ok({"opened", "-c", number.toStdString()});
  EXPECT_NE(opened.find("//depot/a.c"), std::string::npos) << opened;
  EXPECT_NE(opened.find("//depot/b.c"), std::string::npos) << opened;
  const std::string described = Ok({"change", "-o", number.toStdString()});
  // Form text is indented by a tab, so the description "x" appears as a tab, x and a line end.
  EXPECT_NE(described.find("\tx\n"), std::string::npos) << described;

  QxOptions job = In();
  job.input = "Job: job000001\nStatus: open\nUser: alice\nDescription:\n\tbroken\n";
  Ok({"job", "-i"}, job);
  auto* fix = new Obj::FixAgent(stash.get());
  fix->limitToChangelist(number);
  fix->limitToJobs({"job000001"});
  ASSERT_TRUE(Run(fix, [fix] { fix->run(); }));
  // The link is read back with a second agent, whose second signal argument is compared with the
  // change's number.
  auto* fixes = new Obj::FixesAgent(stash.get());
  fixes->limitToJob("job000001");
  QStringList changes;
  QObject::connect(fixes, &Obj::FixesAgent::jobFix,
                   [&changes](const QString&, const QString& c, const QString&) { changes << c; });
  ASSERT_TRUE(Run(fixes, [fixes] { fixes->run(); }));
  EXPECT_EQ(changes, QStringList{number});
}

TEST_F(FormAgentsAgainstQxdTest, ADeletedWorkspaceNoLongerExistsNorIsListed) {
  ASSERT_TRUE(MakeWorkspace("ws3").ok);
  Ptr<Obj::FormList> list = stash->formListForType(Obj::CLIENT);
  ASSERT_TRUE(list);
  ASSERT_TRUE(Refresh(list.get()));
  ASSERT_TRUE(list->inListCache("ws3"));
  Ptr<Obj::Form> ws3 = list->formForID("ws3");
  ASSERT_TRUE(ws3);
  ASSERT_TRUE(Refresh(ws3.get()));

  auto* agent = new Obj::FormDeleteAgent(stash.get());
  agent->setForm(ws3);
  agent->setForceDelete(true);
  QStringList messages;
  // Cleared after the two refreshes, so the delete is the first command in the list.
  sent.clear();
  EXPECT_TRUE(Run(agent, [agent] { agent->run(); }, &messages));
  // The confirmation is the agent's own business.
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_FALSE(ws3->exists());
  // Force was set on the agent, yet the command is the plain delete. value(0) gives an empty
  // string if nothing was sent, so the check fails without reading past the end.
  EXPECT_EQ(Sent("client").value(0), "client -d ws3");
  // The list fetches itself again and loses the workspace.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return Sent("clients").size() > 0 && list->isValid(); }, 20000))
      << sent.join('\n').toStdString();
  EXPECT_FALSE(list->inListCache("ws3"));
  // ws1 must still be there, so an empty list does not pass for a correct one.
  EXPECT_TRUE(list->inListCache("ws1"));
  EXPECT_EQ(Ok({"clients"}).find("ws3"), std::string::npos);
}

}  // namespace
