/*
 * Runs the trust command against a scripted SSL peer and checks the questions, the messages, the
 * error count and the text of the trust file. SetUp points the environment at shared credentials
 * and at a trust file in the scratch directory. Connect has to come next, because it fills in the
 * address and label that Put, Notice and the expected texts are built from. Several commands then
 * run on one client, so its error count and the trust file carry over from step to step until End
 * closes the client and then the peer.
 */
#include "client/clienttrust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "net/netsslendpoint.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"
#include "support/ticket.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_ssl.h"

namespace {

// Joins all text output into one string and answers every question with the same preset answer.
// Unless a test sets one, that answer is empty, so tests that expect no question also check that
// the list of questions is empty.
class TrustUser : public RecordingUser {
 public:
  int OutputText(char* data, int length) override {
    text.append(data, length);
    return 0;
  }
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error*) override {
    questions.push_back(msg.Text());
    echo.push_back(noEcho);
    rsp.Set(answer.c_str());
  }
  std::string text;
  std::string answer;
  std::vector<std::string> questions;
  std::vector<int> echo;
};

// A file that cannot be opened reads as an empty string, so a comparison with "" holds both for a
// missing trust file and for an empty one.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ClientTrust : public ClientEnvTest {
 protected:
  static const SharedSslCredentials& Shared() { return SharedSslCredentials::Get(); }

  void SetUp() override {
    ClientEnvTest::SetUp();
    // Comes before Connect, which uses an ssl: port unless told otherwise.
    NetSslEndPoint::Install();
    ASSERT_FALSE(Shared().fingerprint.empty()) << "no credentials in " << Shared().dir;
    ssl = Shared().dir;
    setenv("QXSSLDIR", ssl.c_str(), 1);
    fingerprint = Shared().fingerprint;
    // Keys go to a file of the test's own, so no trust file of the person running the tests is
    // read or changed.
    trust = scratch / "trust";
    setenv("QXTRUST", trust.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QXSSLDIR");
    ClientEnvTest::TearDown();
  }

  // A client connected to a fresh peer on the given prefix.
  std::unique_ptr<Client> Connect(const char* listen = "ssl:127.0.0.1:0") {
    // Port 0 lets the system pick a free port, so the real one is asked of the peer only after
    // Start.
    peer = std::make_unique<ScriptedPeer>(listen);
    peer->Start(1);
    auto c = std::make_unique<Client>();
    c->SetPort(peer->Port().c_str());
    Error e;
    c->Init(&e);
    EXPECT_FALSE(e.Test()) << RecordingUser::Text(&e);
    // The trust file is keyed by this peer address, not by the port setting. Messages show both,
    // as 'setting' (address), which is what label holds.
    address = c->GetPeerAddress(NetTransport::AF_PORT)->Text();
    label = "'" + peer->Port() + "' (" + address + ")";
    return c;
  }
  // The flags become the arguments of the command. The vector is held by value, so the pointers
  // given to SetArgv stay valid until Run returns.
  void Trust(Client* c, TrustUser& ui, std::vector<const char*> flags) {
    c->SetArgv(static_cast<int>(flags.size()), const_cast<char* const*>(flags.data()));
    c->Run("trust", &ui);
  }
  // Writes an entry straight into the trust file, as address=user:value, without the trust
  // command. User "**++**" marks the trusted key and "++++++" a replacement waiting to be used. It
  // needs the address, so Connect must have run.
  void Put(const char* user, const std::string& value) {
    StrBuf path(trust.c_str()), port(address.c_str()), u(user), v(value.c_str());
    Error e;
    Ticket(&path).UpdateTicket(port, u, v, 0, &e);
    ASSERT_FALSE(e.Test());
  }
  // The client is finished and destroyed while its peer still exists; only then does the peer go.
  void End(std::unique_ptr<Client>& c) {
    Error e;
    c->Final(&e);
    c.reset();
    peer.reset();
  }
  std::string Notice() const {
    return "The fingerprint of the server of your QXPORT setting\n" + label +
           " is not known.\nThat fingerprint is " + fingerprint + "\n";
  }

  std::string ssl, trust, fingerprint, address, label;
  std::unique_ptr<ScriptedPeer> peer;
};

TEST_F(ClientTrust, FirstConnectionAsksAndRecords) {
  auto c = Connect();
  // Commands are refused until the key is trusted.
  TrustUser cmd;
  // The connection itself succeeded in Connect; it is the first command that is refused, with the
  // fingerprint in the message.
  c->Run("info", &cmd);
  ASSERT_EQ(cmd.messages.size(), 1u);
  EXPECT_TRUE(cmd.messageErrors[0].CheckId(MsgRpc::HostKeyUnknown));
  EXPECT_NE(cmd.messages[0].find(fingerprint + "\nTo allow connection use the 'qx trust' command."),
            std::string::npos)
      << cmd.messages[0];
  EXPECT_EQ(c->GetErrors(), 1);

  // A capital letter is no yes.
  TrustUser no;
  no.answer = "Yes";
  Trust(c.get(), no, {});
  EXPECT_EQ(no.text, Notice());
  ASSERT_EQ(no.questions.size(), 1u);
  EXPECT_EQ(no.questions[0], "Are you sure you want to establish trust (yes/no)? ");
  EXPECT_EQ(no.echo[0], 0);
  // The count adds up over the commands of one client: 1 for the refused info, 2 after the
  // declined trust. The accepted trust below leaves it at 2.
  EXPECT_EQ(c->GetErrors(), 2);
  EXPECT_EQ(ReadText(trust), "");

  TrustUser yes;
  yes.answer = "yes";
  Trust(c.get(), yes, {});
  EXPECT_EQ(yes.text, Notice() + "Added trust for QXPORT " + label + "\n");
  EXPECT_EQ(c->GetErrors(), 2);
  EXPECT_NE(ReadText(trust).find(address + "=**++**:" + fingerprint), std::string::npos);

  // Known and matching, whatever the flags.
  for (std::vector<const char*> flags : {std::vector<const char*>{}, {"-y"}, {"-f"}}) {
    TrustUser again;
    Trust(c.get(), again, flags);
    EXPECT_EQ(again.text, "Trust already established.\n");
    EXPECT_TRUE(again.questions.empty());
  }
  End(c);
}

TEST_F(ClientTrust, MismatchNeedsForce) {
  auto c = Connect();
  Put("**++**", "AA:BB:CC");
  TrustUser ui;
  // The flag -y answers the question in advance but does not override a stored key that differs,
  // so the old entry must still be in the file.
  Trust(c.get(), ui, {"-y"});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messageErrors[0].CheckId(MsgRpc::HostKeyMismatch));
  EXPECT_EQ(ui.text, "Can't trust mismatched QXPORT key without the '-f' force option.\n");
  EXPECT_EQ(c->GetErrors(), 1);
  EXPECT_NE(ReadText(trust).find("=**++**:AA:BB:CC"), std::string::npos);

  TrustUser force;
  // With -f the new key replaces the old entry instead of joining it, and -y keeps the question
  // from being asked.
  Trust(c.get(), force, {"-f", "-y"});
  EXPECT_TRUE(force.questions.empty());
  EXPECT_EQ(force.text, "Added trust for QXPORT " + label + "\n");
  EXPECT_NE(ReadText(trust).find(address + "=**++**:" + fingerprint), std::string::npos);
  EXPECT_EQ(ReadText(trust).find("AA:BB:CC"), std::string::npos);
  End(c);
}

// A delete of a key that changed removes it, warns, and succeeds.
TEST_F(ClientTrust, DeleteOfAChangedKeySucceeds) {
  auto c = Connect();
  Put("**++**", "AA:BB:CC");
  TrustUser d;
  Trust(c.get(), d, {"-d"});
  // The warning about the changed key comes as plain text, so no message is recorded and no error
  // is counted.
  EXPECT_TRUE(d.messages.empty());
  EXPECT_NE(d.text.find("Removed trust for QXPORT " + label + "\n"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find(fingerprint), std::string::npos) << d.text;
  EXPECT_EQ(c->GetErrors(), 0);
  EXPECT_EQ(ReadText(trust).find("AA:BB:CC"), std::string::npos);
  End(c);
}

TEST_F(ClientTrust, ReplacementListInstallAndDelete) {
  auto c = Connect();
  Put("**++**", "AA:BB:CC");
  // -r with the new key records the replacement entry only.
  TrustUser r;
  Trust(c.get(), r, {"-r", "-f", "-y"});
  EXPECT_EQ(r.text, "Added trust for QXPORT " + label + "\n");

  TrustUser l;
  Trust(c.get(), l, {"-l", "-r"});
  EXPECT_EQ(l.text, address + " " + fingerprint + "\n");
  TrustUser lt;
  // The trusted entry still holds the old key here, since -r wrote only under the replacement
  // user.
  Trust(c.get(), lt, {"-l"});
  EXPECT_EQ(lt.text, address + " AA:BB:CC\n");

  // The next key check promotes the replacement.
  TrustUser check;
  // The peer's key does not match the trusted entry but matches the replacement, which moves into
  // its place. The replacement list is then empty, and -d removes the promoted key.
  Trust(c.get(), check, {});
  EXPECT_EQ(check.text, "Trust already established.\n");
  TrustUser lr;
  Trust(c.get(), lr, {"-l", "-r"});
  EXPECT_EQ(lr.text, "");

  TrustUser d;
  Trust(c.get(), d, {"-d"});
  EXPECT_EQ(d.text, "Removed trust for QXPORT " + label + "\n");
  EXPECT_EQ(ReadText(trust).find(fingerprint), std::string::npos);

  TrustUser i;
  // The notice shows the fingerprint the server presented, while the file receives the one given
  // with -i, stored as a replacement because of -r.
  Trust(c.get(), i, {"-i", "11:22", "-r", "-f"});
  EXPECT_EQ(i.text, Notice() + "Added trust for QXPORT " + label + "\n");
  EXPECT_NE(ReadText(trust).find(address + "=++++++:11:22"), std::string::npos);
  End(c);
}

TEST_F(ClientTrust, FlagCombinations) {
  auto c = Connect();
  // Covers pairs that exclude each other, and -h alone. Although -h is not in the list that the
  // error prints, it may not be joined with -d either.
  struct Row {
    std::vector<const char*> flags;
    bool refused;
  } rows[] = {
      {{"-y", "-n"}, true},
      {{"-i", "AA", "-l"}, true},
      {{"-d", "-h"}, true},
      {{"-h"}, false},
  };
  for (const Row& r : rows) {
    TrustUser ui;
    Trust(c.get(), ui, r.flags);
    ASSERT_EQ(ui.messages.size(), 1u);
    if (r.refused) {
      // The refusal holds more than one message, so the test looks for the id among them and then
      // for both texts.
      EXPECT_TRUE(ui.messageErrors[0].HasId(MsgSupp::TooMany));
      EXPECT_NE(ui.messages[0].find("Too many options on command!"), std::string::npos);
      EXPECT_NE(ui.messages[0].find("\tOnly one of -y -n -d -l -i is allowed."),
                std::string::npos)
          << ui.messages[0];
    } else {
      EXPECT_EQ(ui.messages[0].find("\n\ttrust -- Establish trust of an SSL connection\n\n"), 0u)
          << ui.messages[0];
    }
    EXPECT_EQ(ui.text, "");
  }
  End(c);
}

// Without SSL there is no key to trust, so even -y gets only a message.
TEST_F(ClientTrust, ClearTextNeedsNoTrust) {
  auto c = Connect("127.0.0.1:0");
  TrustUser ui;
  Trust(c.get(), ui, {"-y"});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "Only SSL connections require trust");
  End(c);
}

}  // namespace
