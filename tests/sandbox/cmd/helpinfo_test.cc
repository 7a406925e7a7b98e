// help and info through the broker: the sandbox's topics beside the local
// server's help, the broker's lines in info, for clients of every level and
// either unicode mode.

#include <string>
#include <vector>

#include "sandbox/cmd/helpinfo.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HelpInfoTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
  }
  std::string LocalSays(const std::vector<std::string>& command) { return Said(Qx(command, Alice())); }
  // The help commands the broker sent the local server since the mark.
  std::vector<std::string> LocalHelps(const std::string& mark) {
    std::vector<std::string> helps;
    for (const std::string& l : LinesAfter(mark, "sand_u"))
      if (l.compare(0, 7, "qx help") == 0) helps.push_back(l);
    return helps;
  }
};

TEST_F(HelpInfoTest, SandboxTopicsComeFirstOrAlone) {
  const std::string serverPull = LocalSays({"help", "pull"});
  const std::string serverPlain = LocalSays({"help"});
  ASSERT_TRUE(Has(serverPull, "pull -- Copy journal or archives")) << serverPull;
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> inOrder;  // texts the output holds, in this order
    std::string absent;
    size_t localHelps;
  } cases[] = {
      {{"help", "copyup"}, {"copyup -- Copy change from current stream to parent"}, "No help for", 0},
      {{"help", "copyup", "mergedown"},
       {"copyup -- Copy change from current stream to parent", "mergedown -- Merge change from parent to current stream"},
       "No help for", 0},
      {{"help", "pull"},
       {"pull -- Copy recent changes from central server to mirror stream.", "pull -- Copy journal or archives"}, "", 1},
      {{"help"}, {"qxsandbox extension:", "'qx help sandbox' prints the sandbox help.", serverPlain.substr(0, 40)}, "", 1},
      {{"help", "admin"}, {"qxsandbox extension:", "'qx admin stop' also stops the QXSandbox server.", "admin --"}, "", 1},
      // Words compare exactly: another case is the local server's.
      {{"help", "Copyup"}, {LocalSays({"help", "Copyup"})}, "Copy change from current stream", 1},
  };
  for (const auto& c : cases) {
    const QxResult r = Sandbox(c.command);
    const std::string said = Said(r);
    size_t at = 0;
    for (const std::string& part : c.inOrder) {
      const size_t found = said.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in " << said;
      if (found != std::string::npos) at = found + part.size();
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(Has(said, c.absent)) << said;
    }
  }
  // Only the combined and unknown words asked the local server.
  const std::vector<std::string> asked = LocalHelps("");
  EXPECT_EQ(asked, (std::vector<std::string>{"qx help pull", "qx help", "qx help admin", "qx help Copyup"}))
      << ::testing::PrintToString(asked);
}

TEST_F(HelpInfoTest, InfoNamesTheBrokerToEveryClient) {
  const std::string version = Cmd::BrokerVersionString();
  ASSERT_EQ(version.compare(0, 10, "QXSANDBOX/"), 0) << version;
  QxResult r = Sandbox({"info"});
  EXPECT_EQ(r.status, 0) << Said(r);
  const std::string tail = "QXSandbox broker version: " + version + "\nQXSandbox broker port: " + brokerPort + "\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_TRUE(Has(r.out, "Server address:")) << r.out;

  // Info sends no file: it reads no client spec for a root first.
  auto specReads = [&] {
    size_t n = 0;
    for (const std::string& l : LinesAfter("", "sand_p"))
      if (Has(l, "client -o") || Has(l, "clients -e")) ++n;
    return n;
  };
  const size_t readsBefore = specReads();
  r = Sandbox({"info"}, Alice(true));
  EXPECT_EQ(specReads(), readsBefore);
  EXPECT_TRUE(Has(r.out, "... qxsandboxBrokerVersion " + version + "\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "... qxsandboxBrokerPort " + brokerPort + "\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "QXSandbox broker version:")) << r.out;

  // A client of level 0, and one in unicode mode against this local
  // server, hear help and info; other commands refuse both.
  const RawClient::Vars vars = {{"user", "alice"}, {"client", "alice-ws"}, {"cwd", Path("ws")},
                                {"os", "UNIX"},    {"host", "h"},          {"prog", "test"}};
  const struct {
    RawClient::Vars protocol;
    std::string refusal;
  } clients[] = {
      {{{"client", "0"}}, "Unsupported client version."},
      {{{"client", "57"}, {"unicode", ""}}, "Unicode clients require a unicode enabled server."},
  };
  for (const auto& c : clients) {
    RawClient client(brokerPort, c.protocol);
    std::vector<std::string> said = RawClient::Messages(client.Run("user-info", {}, vars));
    ASSERT_GE(said.size(), 2u) << c.refusal;
    EXPECT_EQ(said.back(), "QXSandbox broker port: " + brokerPort) << c.refusal;
    said = RawClient::Messages(client.Run("user-help", {"copyup"}, vars));
    ASSERT_EQ(said.size(), 1u) << c.refusal;
    EXPECT_TRUE(Has(said[0], "copyup -- Copy change")) << said[0];
    said = RawClient::Messages(client.Run("user-help", {"pull"}, vars));
    ASSERT_EQ(said.size(), 1u) << c.refusal;
    EXPECT_TRUE(Has(said[0], "pull -- Copy journal")) << said[0];
    said = RawClient::Messages(client.Run("user-status", {}, vars));
    ASSERT_FALSE(said.empty()) << c.refusal;
    EXPECT_TRUE(Has(said[0], c.refusal)) << said[0];
  }
}

}  // namespace
