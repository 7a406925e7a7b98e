// The sandbox queries against the built qxd, whose workspaces, counters,
// changes and logins are made with qxrun as their users would; the server
// stands where a sandbox's broker port would be.

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/desktop/sandboxconfig/testutil_qxd.h"

namespace {

// Each test puts data on a running server through the qxrun helpers, calls one static query of
// QXSandboxExecutor, and checks the returned bool together with the values and error text written
// to its out arguments. SetUp copies the server's port into a SandboxInfo, which most queries
// take, while the user query takes the port string itself. Passing "dev" as the last argument
// names the user outright. The login test leaves it out, so there the user and ticket must come
// from the tickets file.
class QueriesAgainstQxdTest : public SandboxQxdTest {
 protected:
  void SetUp() override {
    SandboxQxdTest::SetUp();
    sandbox.brokerPort = portNumber;
  }

  SandboxInfo sandbox;
};

TEST_F(QueriesAgainstQxdTest, TheDefaultUserIsTheOneOwnerBesideTheServiceUser) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> workspaces;  // name, owner
    bool ok;
    QString user, client, error;
  };
  const Case cases[] = {
      {"service user and dev",
       {{"qxsandbox-client", "qxsandbox"}, {"dev_ws", "dev"}, {"w2", "dev"}}, true, "dev", "dev_ws", ""},
      {"three owners", {{"qxsandbox-client", "qxsandbox"}, {"dev_ws", "dev"}, {"ann_ws", "ann"}},
       false, "", "", "Error - too many users."},
      {"two people", {{"dev_ws", "dev"}, {"ann_ws", "ann"}}, false, "", "", "Error - too many users."},
      {"only the service user", {{"qxsandbox-client", "qxsandbox"}}, true, "", "", ""},
  };
  // The cases share one server, so each makes its workspaces here and deletes them at the end of
  // its round. An ann_ws left behind by the third case would give the last one a second owner, and
  // its expected success would become a failure.
  for (const Case& c : cases) {
    for (const auto& w : c.workspaces) Client(w.first, w.second, "");
    // The "x" values show that a success with no user writes empty strings, as the last case
    // expects, and does not just leave the arguments alone.
    QString user = "x", client = "x", error;
    EXPECT_EQ(QXSandboxExecutor::defaultUserClient(brokerPort, user, client, error, "dev"), c.ok)
        << c.name << ": " << Str(error);
    if (c.ok) {
      EXPECT_EQ(user, c.user) << c.name;
      EXPECT_EQ(client, c.client) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    for (const auto& w : c.workspaces) Ok({"client", "-d", w.first}, At(w.second, w.first));
  }
}

TEST_F(QueriesAgainstQxdTest, TheScheduleIsNullUnlessTheCounterHoldsOne) {
  struct Step {
    const char* set;  // null: never set
    QString cron;
    bool null;
  };
  // The counter is not cleared between steps, so the step that never sets it has to come first. A
  // counter of "0" reads back like an unset one, while "4" comes back as the same text.
  const Step steps[] = {{nullptr, "", true}, {"0", "", true}, {"4", "4", false}};
  for (const Step& s : steps) {
    if (s.set) Ok({"counter", "qxsandbox_schedule_copy", s.set}, At("dev", "dev_ws"));
    QString cron = "x", error;
    EXPECT_TRUE(QXSandboxExecutor::scheduleCopyCronExpresion(sandbox, cron, error, "dev"))
        << Str(error);
    EXPECT_EQ(cron, s.cron) << (s.set ? s.set : "never set");
    // A null QString compares equal to an empty one, so the comparison above cannot tell them
    // apart and needs this check beside it.
    EXPECT_EQ(cron.isNull(), s.null);
  }
}

TEST_F(QueriesAgainstQxdTest, ChangesAreSeenOnceOneIsSubmitted) {
  // Starts as true so that the false expected from the empty server must have been written by the
  // query.
  bool changes = true;
  QString error;
  EXPECT_TRUE(QXSandboxExecutor::hasChanges(sandbox, changes, error, "dev")) << Str(error);
  EXPECT_FALSE(changes);

  Depot("depot");
  Client("dev_ws", "dev", "//depot/... //dev_ws/...");
  WriteFile("dev_ws/a", "a\n");
  Ok({"add", "a"}, At("dev", "dev_ws"));
  Ok({"submit", "-d", "first"}, At("dev", "dev_ws"));
  EXPECT_TRUE(QXSandboxExecutor::hasChanges(sandbox, changes, error, "dev")) << Str(error);
  EXPECT_TRUE(changes);
}

TEST_F(QueriesAgainstQxdTest, ABranchViewIsRead) {
  // The form's two tab-indented view lines come back in order, one string each, with the tab gone
  // and both sides still joined by a space.
  Ok({"branch", "-i"}, At("dev", "dev_ws",
                          "Branch:\tmirror\nOwner:\tdev\nDescription:\n\tm\nView:\n\t//depot/main/... "
                          "//depot/mirror/...\n\t//depot/rel/... //depot/mrel/...\n"));
  QStringList view;
  QString error;
  EXPECT_TRUE(QXSandboxExecutor::view(sandbox, "mirror", view, error, "dev")) << Str(error);
  EXPECT_EQ(view, QStringList({"//depot/main/... //depot/mirror/...", "//depot/rel/... //depot/mrel/..."}));
}

// The sandbox's user logs in with the ticket in its own tickets file; a
// ticket the server refuses gives the server's own message.
TEST_F(QueriesAgainstQxdTest, TheLoginIsTheTicketOfTheTicketsFile) {
  Client("dev_ws", "dev", "");
  Qx({"counters"}, At("dev", "dev_ws"));
  QxResult set = Qx({"passwd"}, [] {
    QxOptions o = At("dev", "dev_ws");
    o.answers = "Secret123\nSecret123\n";
    return o;
  }());
  ASSERT_EQ(set.status, 0) << set.err;
  QxOptions login = At("dev", "dev_ws");
  login.answers = "Secret123\n";
  QxResult in = Qx({"login"}, login);
  ASSERT_EQ(in.status, 0) << in.err;
  // Raised only after the login above, so the commands and queries that follow run with a ticket
  // already issued.
  Ok({"configure", "set", "security=3"}, At("dev", "dev_ws"));
  // qxrun keeps its ticket under the address it used; the sandbox's
  // tickets file has it under the broker port's.
  const std::string kept = ReadFile(".tickets");
  // An entry reads address=user:ticket, and the address may hold a colon too, so the search starts
  // after the equals sign. In "localhost:1666=dev:AB" that sign is at 14 and the colon found is at
  // 18, which leaves "AB".
  const size_t colon = kept.find(':', kept.find('=') + 1);
  ASSERT_NE(colon, std::string::npos) << kept;
  std::string ticket = kept.substr(colon + 1);
  ticket.erase(ticket.find_last_not_of("\r\n") + 1);
  const std::string key = Str(brokerPort);

  QString user, client, error;
  Tickets(key + "=dev:" + ticket + "\n");
  // No user is passed, so "dev" can only come from the tickets file written just before.
  EXPECT_TRUE(QXSandboxExecutor::defaultUserClient(brokerPort, user, client, error)) << Str(error);
  EXPECT_EQ(user + " " + client, "dev dev_ws");

  const std::string bad = "0123456789ABCDEF0123456789ABCDEF";
  Tickets(key + "=dev:" + bad + "\n");
  EXPECT_FALSE(QXSandboxExecutor::defaultUserClient(brokerPort, user, client, error));
  // What the server tells a command-line client with the same ticket.
  WriteFile(".tickets", kept.substr(0, kept.find('=')) + "=dev:" + bad + "\n");
  // The same bad ticket now stands in qxrun's own file under the address it used, so both refusals
  // come from the same server for the same cause and their texts can be compared, apart from line
  // ends.
  const QxResult refused = Qx({"clients"}, At("dev", "dev_ws"));
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(Str(error.trimmed()), refused.err.substr(0, refused.err.find_last_not_of('\n') + 1));

  // With no entry for the port the error is the query's own text, which names the port, and not a
  // message from the server.
  Tickets("");
  EXPECT_FALSE(QXSandboxExecutor::defaultUserClient(brokerPort, user, client, error));
  EXPECT_EQ(error, "No login for the sandbox at " + brokerPort +
                       " was found. Start qxsandbox-config with -u and the sandbox's user.");
}

}  // namespace
