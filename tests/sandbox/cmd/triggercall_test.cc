// A submit into a stream of the local server runs its change triggers, whose
// trigger processes call the in-process broker with the sandbox's trigger
// secret; the same callback from an ordinary client is refused.

#include <string>
#include <vector>

#include "sandbox/conn/connection.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/secrets.h"
#include "tests/sandbox/broker/brokertest.h"

namespace {

class TriggerCallTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    // Kept in a field as well as written to scratch, so that a test can later search the audit for
    // the very value in use.
    secrets = Sand::MakeSecrets();
    Sand::WriteSecrets(scratch, secrets);
  }
  // Connects to the server's own port, not brokerPort, so specs written through it don't pass the
  // broker.
  Conn::PConnection Local(const std::string& user) {
    return Conn::Connection::Create(
        Conn::Connection::FromArgs("sand_p").Port(port).User(user).Client("ws").Streams(true));
  }
  static API::PDict Spec(std::vector<std::pair<std::string, std::string>> fields) {
    API::PDict d(API::PDict::NewDict);
    for (const auto& f : fields) d.Set(f.first.c_str(), f.second);
    return d;
  }
  Sand::Secrets secrets;
};

TEST_F(TriggerCallTest, ASubmitsTriggersReachTheBrokerWithTheSecretOnly) {
  StartBroker();
  // Stored as a server setting because the server starts the trigger processes, and these must
  // find the broker. It has to be in place before the submit below fires them.
  QxResult set = QxdMode({"-c", "set QXSANDBOX#QXPORT=" + brokerPort});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  Conn::PConnection service = Local("qxsandbox");
  API::PDict table(API::PDict::NewDict);
  // Installed before the depot, stream and client are written, so those specs are already saved
  // with the triggers in force. The lines are built with the same scratch folder that holds the
  // secrets.
  table.SetVarList("Triggers", Launch::TriggerTableLines(QXTRIGGER_PROGRAM, scratch));
  service->WriteSpecNoName("triggers", table, "");
  Conn::PConnection alice = Local("alice");
  alice->WriteSpec("depot", "streams", Spec({{"Type", "stream"}, {"Map", "streams/..."}}), "");
  // The depot comes before the stream and the stream before the client, since each names the one
  // before it. Paths0 is the first entry of the list field Paths, numbered from zero.
  alice->WriteSpec("stream", "//streams/main",
                   Spec({{"Type", "mainline"}, {"Parent", "none"}, {"Owner", "alice"},
                         {"Name", "main"}, {"Paths0", "share ..."}}),
                   "");
  alice->WriteSpec("client", "ws", Spec({{"Root", Path("ws")}, {"Stream", "//streams/main"}}), "");

  WriteFile("ws/f", "text\n");
  QxOptions streams;
  streams.streams = true;
  QxResult added = Qx({"add", "f"}, streams);
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  QxResult submitted = Qx({"submit", "-d", "into the stream"}, streams);
  EXPECT_EQ(submitted.status, 0) << submitted.out << submitted.err;
  EXPECT_NE(submitted.out.find("Change 1 submitted."), std::string::npos) << submitted.out;
  const std::string audit = Audit();
  // The newline in the searched text pins the end of the line; without it, "-c 1" would also match
  // a call for change 12.
  EXPECT_NE(audit.find("sand_t qx trigger-change-content -c 1\n"), std::string::npos) << audit;
  // No submit into a mirror left a note to renumber, so the commit trigger
  // leaves the broker out.
  EXPECT_EQ(audit.find("sand_t qx trigger-change-commit -c 1\n"), std::string::npos) << audit;
  // The callback did carry the secret, so this checks that logging the command doesn't copy it
  // into the audit.
  EXPECT_EQ(audit.find(secrets.triggerSecret), std::string::npos);

  // An ordinary client without the secret is refused, and nothing changed.
  QxResult changesBefore = Qx({"changes"}, streams);
  QxResult forged = ViaBroker({"trigger-change-commit", "-c", "1"}, streams);
  EXPECT_NE(forged.status, 0);
  EXPECT_NE((forged.out + forged.err).find("Vostrell password (QXPASSWD) invalid or unset."),
            std::string::npos)
      << forged.out << forged.err;
  EXPECT_EQ(Qx({"changes"}, streams).out, changesBefore.out);
  // Gives the comparison above its weight: two empty or failed listings would be equal too.
  EXPECT_NE(changesBefore.out.find("Change 1 on"), std::string::npos) << changesBefore.out;
}

// StartBroker isn't called here, so the verdict on the form has to come from the trigger without a
// broker's help.
TEST_F(TriggerCallTest, AClientFormWithAltRootsIsRefusedByItsTrigger) {
  Conn::PConnection service = Local("qxsandbox");
  API::PDict table(API::PDict::NewDict);
  table.SetVarList("Triggers", Launch::TriggerTableLines(QXTRIGGER_PROGRAM, scratch));
  service->WriteSpecNoName("triggers", table, "");
  struct Case {
    const char* extra;  // more form fields
    bool saved;
  } cases[] = {{"", true}, {"AltRoots:\n\t/elsewhere\n", false}};
  for (const Case& c : cases) {
    QxOptions in;
    // The extra text goes in between Root and View, so it must end with a newline or the View
    // heading would run into it.
    in.input = "Client: ws2\nOwner: alice\nRoot: " + Path("ws2") + "\n" + c.extra +
               "View:\n\t//depot/... //ws2/...\n";
    QxResult r = Qx({"client", "-i"}, in);
    // Status and message are checked as a pair: a saved form must exit with 0 and not mention
    // AltRoots, while a refused one must fail and give exactly this reason. A failure for some
    // other cause thus doesn't count as the refusal.
    EXPECT_EQ(r.status == 0, c.saved) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("qxsandbox does not permit AltRoots.") != std::string::npos,
              !c.saved)
        << r.out << r.err;
  }
}

}  // namespace
