// Shelve trigger callbacks reach the stand-in class only with the
// sandbox's trigger secret, and it answers them with success.

#include <string>
#include <vector>

#include "sandbox/broker/broker.h"
#include "sandbox/const.h"
#include "sandbox/secrets.h"
#include "tests/sandbox/broker/brokertest.h"
#include "tests/sandbox/broker/rawclient.h"

namespace {

class TriggerPassTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    secrets = Sand::MakeSecrets();
    // A fixed value replaces the generated one so that the case table can hold it as a literal,
    // next to a shortened form of it. It must be set before WriteSecrets, and must stay equal to
    // the literal in the table.
    secrets.triggerSecret = "s3cret-of-this-sandbox";
    // An exception becomes a fatal failure that shows its message format; a fatal failure in SetUp
    // keeps the test body from running.
    try {
      Sand::WriteSecrets(scratch, secrets);
    } catch (const PError& e) {
      FAIL() << e->GetId(0)->fmt;
    }
  }
  Sand::Secrets secrets;
};

TEST_F(TriggerPassTest, CallbacksWithTheSecretSucceedOthersAreRefused) {
  StartBroker();
  const char* const verbs[] = {"trigger-shelve-submit", "trigger-shelve-commit",
                               "trigger-shelve-delete"};
  // A null secret leaves the variable out altogether. The shortened secret is a true prefix of the
  // right one, so a comparison that stopped at the shorter length would let it pass and fail this
  // test.
  const struct {
    const char* secret;  // null: none sent
    bool passes;
  } cases[] = {{"s3cret-of-this-sandbox", true}, {nullptr, false}, {"s3cret", false},
               {"", false}};
  int connections = 0;
  for (const char* verb : verbs) {
    for (const auto& c : cases) {
      // A new client for each case, so no case can profit from a secret sent earlier on the same
      // connection.
      RawClient client(brokerPort, {{"client", "57"}});
      RawClient::Vars vars = {{"user", "alice"}, {"client", "ws"}};
      if (c.secret) vars.emplace_back(Const::Var::TriggerSecret, c.secret);
      const auto texts = RawClient::Messages(client.Run(std::string("user-") + verb, {"12"}, vars));
      if (c.passes) EXPECT_TRUE(texts.empty()) << verb << ": " << (texts.empty() ? "" : texts[0]);
      else
        EXPECT_EQ(texts, std::vector<std::string>{"Vostrell password (QXPASSWD) invalid or unset."})
            << verb << " " << (c.secret ? c.secret : "(none)");
      ++connections;
    }
    EXPECT_NE(Audit().find(std::string("user qx ") + verb + " 12\n"), std::string::npos) << Audit();
  }
  // Three verbs with four cases each make 12 connections, and each must be released exactly once,
  // refused ones included.
  for (int n : Releases(connections)) EXPECT_EQ(n, 1);
  // The secret itself is never written down.
  EXPECT_EQ(Audit().find(secrets.triggerSecret), std::string::npos);
}

}  // namespace
