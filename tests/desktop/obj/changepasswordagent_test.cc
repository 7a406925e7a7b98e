// The password change agent against the fake context: the commands it
// sends for the connection's own password and another user's, the named
// inputs that carry the passwords, and what reaches its listeners.

#include "desktop/obj/changepasswordagent.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

Op::Message Info(const char* text) {
  Error e;
  e.Set(Op::MsgQXQt::OutputInfo) << text;
  return Op::Message(&e, StringTranslator());
}

struct Outcome {
  bool finished = false;
  bool success = false;
  QStringList messages;
};

// Runs an agent with the passwords on the store; user names a user spec
// (empty: none).
Outcome RunAgent(Obj::Stash& stash, const QString& user) {
  Outcome out;
  auto* agent = new Obj::ChangePasswordAgent(&stash);
  if (!user.isEmpty()) {
    auto* spec = new Obj::Form(Obj::USER, &stash);
    spec->setName(user);
    agent->setUser(Ptr<Obj::Form>(spec));
  }
  agent->oldPassword = QStringLiteral("Old12345");
  agent->newPassword = QStringLiteral("New12345");
  agent->setSuppressErrorDialog(true);
  QObject::connect(agent, &Obj::ChangePasswordAgent::done, [&out](bool success, const Obj::Agent&) {
    out.finished = true;
    out.success = success;
  });
  QObject::connect(agent, &Obj::Agent::message, [&out](const Op::Message& m, const Op::Operation*) {
    out.messages << m.formatted().trimmed();
  });
  agent->run();
  // Handed over: nothing of either password stays in the agent.
  EXPECT_TRUE(agent->oldPassword.isEmpty());
  EXPECT_TRUE(agent->newPassword.isEmpty());
  EXPECT_TRUE(QxTest::WaitUntil([&out] { return out.finished; }));
  return out;
}

TEST(ChangePasswordAgentTest, OwnPasswordLogsInAgainAnotherUsersDoesNot) {
  struct Case {
    const char* what;
    const char* user;  // the user spec set; empty: none
    bool allHosts;
    QStringList commands;
  } cases[] = {
      {"own password", "", false, {"passwd", "login"}},
      {"own password, tickets for all hosts", "", true, {"passwd", "login -a"}},
      {"a spec of the connection's own user", "alice", false, {"passwd", "login"}},
      {"another user", "u2", false, {"passwd u2"}},
  };
  for (const Case& c : cases) {
    FakeContext context;
    context.setUser(QStringLiteral("alice"));
    Obj::Stash stash(QString(), &context);
    // The store sets it from the settings.
    context.setUseAllHostTicket(c.allHosts);
    const Outcome out = RunAgent(stash, QString::fromLatin1(c.user));
    EXPECT_TRUE(out.success) << c.what;
    ASSERT_EQ(context.commandLines(), c.commands) << c.what;
    const FakeContext::Record& passwd = context.records[0];
    EXPECT_EQ(passwd.inputs.value("oldPassword"), "Old12345") << c.what;
    EXPECT_EQ(passwd.inputs.value("newPassword"), "New12345") << c.what;
    EXPECT_TRUE(passwd.suppressErrorDialog) << c.what;
    if (c.commands.size() > 1) {
      EXPECT_EQ(context.records[1].inputs, (QHash<QString, QString>{{"password", "New12345"}})) << c.what;
    }
    context.deliver();
  }
}

TEST(ChangePasswordAgentTest, ARefusedChangeEndsWithoutLoginAndOnlyBadMessagesPassOn) {
  FakeContext context;
  context.setUser(QStringLiteral("alice"));
  context.script(QStringLiteral("passwd"),
                 FakeContext::Answer{{}, {Info("Enter old password:"), FakeContext::Failure("Password invalid.")}});
  Obj::Stash stash(QString(), &context);
  const Outcome out = RunAgent(stash, QString());
  EXPECT_FALSE(out.success);
  EXPECT_EQ(context.commandLines(), QStringList({"passwd"}));
  EXPECT_EQ(out.messages, QStringList({"Password invalid."}));
  context.deliver();
}

TEST(ChangePasswordAgentTest, AFailedLoginAfterTheChangeIsAFailure) {
  FakeContext context;
  context.setUser(QStringLiteral("alice"));
  context.script(QStringLiteral("passwd"), FakeContext::Answer{{}, {Info("Password updated.")}});
  context.script(QStringLiteral("login"), FakeContext::Answer{{}, {FakeContext::Failure("Password invalid.")}});
  Obj::Stash stash(QString(), &context);
  context.setUseAllHostTicket(false);
  const Outcome out = RunAgent(stash, QString());
  EXPECT_FALSE(out.success);
  EXPECT_EQ(context.commandLines(), QStringList({"passwd", "login"}));
  EXPECT_EQ(out.messages, QStringList({"Password invalid."}));
  context.deliver();
}

TEST(ChangePasswordAgentTest, WithoutPortOrUserNothingIsSent) {
  for (const char* user : {"", "alice"}) {
    FakeContext context;
    Op::Configuration c;
    c.setUser(QString::fromLatin1(user));
    context.setConfiguration(c);
    Obj::Stash stash(QString(), &context);
    const Outcome out = RunAgent(stash, QString());
    EXPECT_FALSE(out.success) << user;
    EXPECT_TRUE(context.records.isEmpty()) << user;
  }
}

}  // namespace
