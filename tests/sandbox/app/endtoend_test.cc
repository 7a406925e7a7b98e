// A sandbox as its user meets it: made with init beside a central server,
// used through the broker port with qxrun, stopped with stop.

#include <sys/stat.h>

#include <string>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class EndToEnd : public SandboxTest {};

TEST_F(EndToEnd, CommandsReachTheLocalServerThroughTheBroker) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  EXPECT_NE(last.out.find("Vostrell sandbox broker starting on localhost:" +
                          std::to_string(brokerPort) + " ..."),
            std::string::npos)
      << last.out;

  const struct {
    std::vector<std::string> command;
    const char* shows;
  } reads[] = {
      {{"info"}, "Server root: "},
      {{"depots"}, "Depot streams "},
      {{"streams"}, "Stream //streams/local mainline none"},
  };
  for (const auto& c : reads) {
    const QxResult r = ViaSandbox(c.command);
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.command[0] << ": " << r.out;
  }
  // info answers from the local server, not the central one.
  const QxResult info = ViaSandbox({"info"});
  EXPECT_NE(info.out.find("Server root: " + sbRoot), std::string::npos) << info.out;

  WriteFile("ws/a.txt", "one\n");
  QxResult r = ViaSandbox({"add", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = ViaSandbox({"submit", "-d", "first"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 1 submitted."), std::string::npos) << r.out;
  r = ViaSandbox({"files", "//streams/local/..."});
  EXPECT_NE(r.out.find("//streams/local/a.txt#1 - add change 1"), std::string::npos) << r.out;
}

TEST_F(EndToEnd, TheUserRunsWithoutAPromptAndOthersAreRefused) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  // No answers file: any prompt would fail the command.
  QxResult r = ViaSandbox({"opened"});
  EXPECT_NE(r.err.find("not opened"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("password"), std::string::npos) << r.err;
  r = ViaSandbox({"counter", "-f", "qxsandbox_schedule_copy", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = ViaSandbox({"counter", "qxsandbox_schedule_copy"});
  EXPECT_EQ(r.out, "2\n") << r.err;

  // Without her ticket the local server refuses her, and so does the
  // broker that asks it; another local user has no rights at all.
  const struct {
    const char* what;
    std::string tickets;
    const char* user;
  } refused[] = {
      {"alice without her tickets file", "QXTICKETS=" + home + "/none", "alice"},
      {"bob", "", "bob"},
  };
  for (const auto& c : refused) {
    const std::vector<std::string> saved = environment;
    if (!c.tickets.empty()) environment.push_back(c.tickets);
    const QxResult direct = ViaLocal({"opened"}, As(c.user));
    const QxResult via = ViaSandbox({"opened"}, As(c.user));
    environment = saved;
    EXPECT_NE(direct.status, 0) << c.what;
    EXPECT_NE(via.status, 0) << c.what;
    EXPECT_EQ(via.err.find("not opened"), std::string::npos) << c.what << ": " << via.err;
  }
}

// The owner ends her ticket with a logout through the broker: nobody knows
// the sandbox's password, so a login cannot help. Every command is refused
// and says how to get back in: a start, with the sandbox running or after
// a stop, files her a new ticket, and the next command runs. A start that
// finds her ticket good files none.
TEST_F(EndToEnd, AfterALogoutAStartLetsTheOwnerBackIn) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string filed = "A new ticket of user alice for localhost:" + std::to_string(brokerPort) + " was filed";
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "after a stop" : "while running");
    QxResult r = ViaSandbox({"logout"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Forwarded, and the broker's own.
    for (const char* command : {"opened", "switch"}) {
      r = ViaSandbox({command});
      EXPECT_NE(r.status, 0) << command;
      EXPECT_NE(r.err.find("qxsandbox start"), std::string::npos) << command << ": " << r.out << r.err;
    }
    if (stopped) {
      r = Sandbox({"stop", "-r", sbRoot});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      ASSERT_TRUE(WaitRefuses(brokerPort));
      ASSERT_TRUE(WaitRefuses(localPort));
    }
    r = Sandbox({"start", "-r", sbRoot});
    EXPECT_NE((r.out + r.err).find(filed), std::string::npos) << r.out << r.err;
    ASSERT_TRUE(WaitAccepts(brokerPort));
    r = ViaSandbox({"opened"});
    EXPECT_NE(r.err.find("not opened"), std::string::npos) << r.out << r.err;
    r = Sandbox({"start", "-r", sbRoot});
    EXPECT_EQ((r.out + r.err).find(filed), std::string::npos) << r.out << r.err;
  }
}

TEST_F(EndToEnd, AnOldClientIsToldTheLevelItNeeds) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const struct {
    const char* level;
    bool runs;
  } cases[] = {{"56", false}, {"57", true}};
  for (const auto& c : cases) {
    QxOptions o;
    o.level = c.level;
    const QxResult r = ViaSandbox({"counters"}, o);
    EXPECT_EQ(r.status == 0, c.runs) << c.level << ": " << r.err;
    if (!c.runs) {
      EXPECT_NE(r.err.find("QXSandbox requires client version"), std::string::npos) << r.err;
    }
  }
}

TEST_F(EndToEnd, StopLeavesNoProcessOfTheSandbox) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  EXPECT_FALSE(SandboxProcesses().empty());
  const QxResult r = Sandbox({"stop", "-r", sbRoot});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(WaitRefuses(brokerPort));
  EXPECT_TRUE(WaitRefuses(localPort));
  for (int i = 0; i < 1500 && !SandboxProcesses().empty(); ++i) usleep(20000);
  EXPECT_TRUE(SandboxProcesses().empty());
  const QxResult again = Sandbox({"stop", "-r", sbRoot});
  EXPECT_NE(again.out.find("QXSandbox already stopped."), std::string::npos) << again.out;
}

}  // namespace
