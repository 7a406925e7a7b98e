// The broker's shelve: its arguments, the counter the callback answers
// through, the trace printers and the conditional report, and shelves
// through the broker over a local qxd whose shelve trigger calls the
// broker back with the sandbox's secret. //streams/mirror and
// //streams/other are mirrors (mainlines of the service user); no central
// server is configured.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Cmd::ShelveArgs MakeArgs(const std::string& change, bool d, bool f, bool i, bool r,
                         const std::vector<std::string>& files) {
  Cmd::ShelveArgs a;
  a.change = change;
  a.d = d;
  a.f = f;
  a.i = i;
  a.r = r;
  a.files = files;
  return a;
}

std::string Printed(const Cmd::ShelveArgs& args) {
  std::ostringstream out;
  Cmd::Shelve::FormatShelveArgs(out, args);
  return out.str();
}

TEST(ShelveArgs, ArgvKeepsTheFixedOrderAndThePrintersAddNothing) {
  const struct {
    Cmd::ShelveArgs args;
    std::string printed;
  } cases[] = {
      {MakeArgs("7", true, false, false, true, {"a", "b"}), "-c 7 -d -r a b"},
      {MakeArgs("", true, false, false, true, {"a", "b"}), "-d -r a b"},
      {MakeArgs("12", false, true, true, false, {}), "-c 12 -f -i"},
      {MakeArgs("", false, false, false, false, {}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.args), c.printed);

  Cmd::ShelveNote blank;
  blank.action = blank.central = blank.mirror = "";
  std::ostringstream out;
  Cmd::Shelve::FormatShelveRecord(out, blank);
  EXPECT_EQ(out.str(), "   ");
  Cmd::ShelveNote note;
  note.args = MakeArgs("3", false, false, false, false, {"x"});
  std::ostringstream full;
  Cmd::Shelve::FormatShelveRecord(full, note);
  EXPECT_EQ(full.str(), "act_none - - -c 3 x");

  // Parsed as given, the order of the words left to the parser.
  const Cmd::ShelveArgs parsed = Cmd::ShelveArgs::Parse({"-r", "-c", "9", "-f", "a b.c"});
  EXPECT_EQ(parsed.Argv(), (std::vector<std::string>{"-c", "9", "-f", "-r", "a b.c"}));
  EXPECT_EQ(parsed.all, (std::vector<std::string>{"-r", "-c", "9", "-f", "a b.c"}));
}

TEST(ShelveArgs, AnOptionOutsideTheLettersThrowsTheUsage) {
  std::string thrown;
  try {
    Cmd::ShelveArgs::Parse({"-x", "a.c"});
  } catch (const PError& e) {
    thrown = API::StrOps::TrimEol(API::Util::ErrorText(*e));
  }
  EXPECT_EQ(thrown,
            "Usage: shelve [ -i [ -f | -r ] | -r -c changelist | -c changelist [ -d ] [ -f ] [ file ... ] ] [ files ] "
            "\nInvalid option: -x.");
}

TEST(ShelveNote, WordsArePercentEncodedSoThatBlanksAndPercentsComeBack) {
  Cmd::ShelveNote fresh;
  fresh.args = MakeArgs("12", false, false, false, false, {"//streams/m/a.c"});
  EXPECT_EQ(fresh.Stored(), "act_none - - -c 12 //streams/m/a.c");

  Cmd::ShelveNote note;
  note.action = Cmd::ShelveNote::ActCentral;
  note.central = "40";
  note.mirror = "//streams/my mirror";
  note.args = MakeArgs("12", false, true, false, false, {"a b.c", "100%.c", "tab\there", "%20"});
  const std::string stored = note.Stored();
  EXPECT_EQ(stored, "act_cent 40 //streams/my%20mirror -c 12 -f a%20b.c 100%25.c tab%09here %2520");
  const Cmd::ShelveNote back = Cmd::ShelveNote::Parse(stored);
  EXPECT_TRUE(back.written);
  EXPECT_EQ(back.action, "act_cent");
  EXPECT_EQ(back.central, "40");
  EXPECT_EQ(back.mirror, "//streams/my mirror");
  EXPECT_EQ(back.args.files, note.args.files);
  EXPECT_EQ(back.args.change, "12");
  EXPECT_TRUE(back.args.f);

  // Fewer than three words, or none (a counter never set reads "0").
  for (const char* value : {"", "0", "act_cent 40"}) {
    const Cmd::ShelveNote d = Cmd::ShelveNote::Parse(value);
    EXPECT_FALSE(d.written) << value;
    EXPECT_EQ(d.action, "act_none") << value;
    EXPECT_EQ(d.central, "-") << value;
    EXPECT_EQ(d.mirror, "-") << value;
    EXPECT_TRUE(d.args.Argv().empty()) << value;
  }
  // A stray "%" that starts no code stays as it is.
  EXPECT_EQ(Cmd::DecodeCounterWord("50%x%4"), "50%x%4");
}

class ShelveTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StreamSpec("//streams/mirror", "mainline", "none", Const::ServiceUser);
    StreamSpec("//streams/other", "mainline", "none", Const::ServiceUser);
    secrets = Sand::MakeSecrets();
    Sand::WriteSecrets(scratch, secrets);
    StartBroker();
  }
  Sand::Secrets secrets;
};

TEST_F(ShelveTest, ReportIfSendsTheMessageOnlyWhenAsked) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Cmd::Shelve::ReportIf(base, false, MsgBroker::MirrorShelfDeleted, "5", "");
    Cmd::Shelve::ReportIf(base, false, MsgBroker::SweepingRemovedFiles, "5", "9");
    Cmd::Shelve::ReportIf(base, true, MsgBroker::SweepingRemovedFiles, "5", "9");
    Cmd::Shelve::ReportIf(base, true, MsgBroker::MirrorShelfDeleted, "6", "carried");
  });
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Removing shelved files from mirror changelist 5 that are\nno longer in central server "
                       "changelist 9...",
                       "Shelved mirror changelist 6 deleted."}));
}

// The broker of this fixture serves one connection at a time, so the
// local server's trigger cannot call it back while it forwards a shelve:
// the callback is tried on its own below, the two together end to end.
TEST_F(ShelveTest, AShelveInALocalStreamIsTheLocalServersAndLeavesNoLink) {
  Submit({{"a.c", "one\n"}, {"b c.txt", "two\n"}});
  Run({"edit", "a.c", "b c.txt"});
  const int change = NewChange("local work");
  Run({"reopen", "-c", std::to_string(change), "//streams/local/..."});
  WriteFile("ws/b c.txt", "two edited\n");
  const std::string n = std::to_string(change);
  QxResult r = Sandbox({"shelve", "-c", n, "b c.txt", "a.c"});
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Change " + n + " files shelved.")) << Said(r);
  const std::string audit = Audit();
  // The note was written with the blank encoded, read and removed.
  EXPECT_TRUE(Has(audit, "qx counter qxsandbox_shelve_alice_alice-ws act_none - - -c " + n + " " +
                             Path("ws") + "/b%20c.txt " + Path("ws") + "/a.c\n"))
      << audit;
  EXPECT_TRUE(Has(audit, " counter -d qxsandbox_shelve_alice_alice-ws\n")) << audit;
  EXPECT_EQ(Description(change), "local work\n");
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"files", "//...@=" + n}), "depotFile"),
            (std::vector<std::string>{"//streams/local/a.c", "//streams/local/b c.txt"}));
  EXPECT_TRUE(LinesAfter("", "cent").empty());

  // "shelve -d" without a change: nothing central, the local server's
  // answer as it is.
  const std::string direct = Said(Qx({"shelve", "-d"}, Alice()));
  EXPECT_EQ(Said(Sandbox({"shelve", "-d"})), direct);
  EXPECT_TRUE(LinesAfter("", "cent").empty());
}

TEST_F(ShelveTest, ACallbackActsOnlyForAPendingChangeOfTheShelvingClient) {
  Submit({{"a.c", "one\n"}});
  const int mine = NewChange("mine");
  Client("alice-ws2", "//streams/local", "ws2");
  const int theirs = NewChange("theirs", "alice-ws2");
  const std::string counter = "qxsandbox_shelve_alice_alice-ws";
  const struct {
    std::string counterValue;  // empty: no shelve running
    int change;
    bool refused;
  } cases[] = {
      {"", theirs, false},                                        // no shelve of this client runs
      {"act_none - -", mine, false},                              // a shelve into a new change
      {"act_none - -", theirs, true},                             // another client's change
      {"act_none - - -c " + std::to_string(theirs), mine, true},  // not the change being shelved
      {"act_none - -", 999, true},                                // no such change
  };
  for (const auto& c : cases) {
    // Only the first case runs without a counter.
    if (!c.counterValue.empty()) Run({"counter", counter, c.counterValue});
    RawClient client(brokerPort, {{"client", "57"}});
    const RawClient::Vars vars = {{"user", "alice"},
                                  {"client", "alice-ws"},
                                  {"cwd", Path("ws")},
                                  {Const::Var::TriggerSecret, secrets.triggerSecret}};
    const auto texts =
        RawClient::Messages(client.Run("user-trigger-shelve-submit", {"-c", std::to_string(c.change)}, vars));
    if (c.refused) {
      EXPECT_EQ(texts, std::vector<std::string>{"Change " + std::to_string(c.change) +
                                                " is not being shelved by this client."})
          << c.counterValue << " " << c.change;
    } else {
      EXPECT_TRUE(texts.empty()) << c.counterValue << " " << c.change << ": " << texts.front();
    }
    // An accepted callback of a running shelve tells it the change.
    const std::string now = Qx({"counter", counter}, Alice()).out;
    if (c.counterValue == "act_none - -" && !c.refused) {
      EXPECT_EQ(now, "act_none - - -c " + std::to_string(c.change) + "\n");
    } else if (!c.counterValue.empty()) {
      EXPECT_EQ(now, c.counterValue + "\n");
    }
  }
  EXPECT_TRUE(LinesAfter("", "cent").empty());
}

TEST_F(ShelveTest, AShelfOfTwoMirrorsIsRefusedBeforeTheLocalServerSeesTheDelete) {
  // A workspace of its own view sees both mirrors; the test's connections
  // send files from "ws" only.
  Form("client", "Client: wide\nOwner: alice\nRoot: " + Path("ws/wide") + "\nView:\n\t//streams/... //wide/...\n");
  Conn::PConnection wide = Direct("wide");
  WriteFile("ws/wide/mirror/m.c", "m\n");
  WriteFile("ws/wide/other/o.c", "o\n");
  wide->Run("add", Path("ws/wide/mirror/m.c"), Path("ws/wide/other/o.c"));
  const int change = NewChange("both", "wide");
  const std::string n = std::to_string(change);
  wide->Run("reopen -c", n, "//...");
  wide->Run("shelve -c", n);
  ASSERT_EQ(API::Util::ValuesOf(Tagged({"files", "//...@=" + n}, "wide"), "depotFile").size(), 2u);
  QxOptions o = Alice();
  o.client = "wide";
  o.dir = "ws/wide";
  const QxResult r = Sandbox({"shelve", "-d", "-c", n}, o);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r), "Shelves can touch no more than one mirror stream at a time.")) << Said(r);
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"files", "//...@=" + n}, "wide"), "depotFile").size(), 2u);
}

TEST_F(ShelveTest, ASecondShelveOfOneUserAndClientIsRefusedWhileTheFirstRuns) {
  const std::string running =
      "A submit or shelve by user alice through client alice-ws is already running in this sandbox; shelve again "
      "when it has ended.";
  const int held = open(Cmd::SubmitLockPath(scratch, "alice", "alice-ws").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"shelve"}, std::vector<std::string>{"shelve", "-d", "-c", "1"}}) {
    const QxResult r = Sandbox(command);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Has(Said(r), running)) << Said(r);
  }
  close(held);
  const QxResult r = Sandbox({"shelve"});
  EXPECT_FALSE(Has(Said(r), running)) << Said(r);
  EXPECT_TRUE(Has(Said(r), "No files to shelve")) << Said(r);
}

}  // namespace
