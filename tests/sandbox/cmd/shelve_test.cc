// The broker's shelve: its arguments, the record the callback answers
// through (and an older broker's counter), the trace printers and the conditional report, and shelves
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
#include "sandbox/submitfiles.h"
#include "sandbox/worknote.h"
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

// The note read back holds what was written.
void ExpectSameNote(const Cmd::ShelveNote& back, const Cmd::ShelveNote& written) {
  EXPECT_TRUE(back.written);
  EXPECT_EQ(back.action, written.action);
  EXPECT_EQ(back.central, written.central);
  EXPECT_EQ(back.mirror, written.mirror);
  EXPECT_EQ(back.args.files, written.args.files);
  EXPECT_EQ(back.args.change, written.args.change);
  EXPECT_EQ(back.args.f, written.args.f);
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
  ExpectSameNote(back, note);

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

// The record's fields carry the same words through a blank or a "%", the
// change as "local N", the twin as "central PORT N".
TEST(ShelveNote, TheRecordsFieldsGiveTheNoteBack) {
  Cmd::ShelveNote note;
  note.action = Cmd::ShelveNote::ActCentral;
  note.central = "40";
  note.mirror = "//streams/my mirror";
  note.args = MakeArgs("12", false, true, false, false, {"a b.c", "100%.c"});
  Sand::WorkFields record;
  record.Set("command", "shelve");
  note.Into(&record, "127.0.0.1:1666");
  EXPECT_EQ(record.Get("local"), "12");
  EXPECT_EQ(record.Get("central"), "127.0.0.1:1666 40");
  EXPECT_EQ(record.Get("mirror"), "//streams/my mirror");
  Sand::WorkFields read;
  std::vector<std::string> lines;
  std::istringstream text(record.Text());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_TRUE(Sand::WorkFields::Parse(lines, &read));
  const Cmd::ShelveNote back = Cmd::ShelveNote::Of(read);
  ExpectSameNote(back, note);

  // A shelve into a new change: no change yet, no twin; no record at all.
  Cmd::ShelveNote fresh;
  Sand::WorkFields made;
  made.Set("command", "shelve");
  fresh.Into(&made, "");
  EXPECT_FALSE(made.Has("local"));
  EXPECT_FALSE(made.Has("central"));
  EXPECT_FALSE(made.Has("mirror"));
  const Cmd::ShelveNote none = Cmd::ShelveNote::Of(Sand::WorkFields());
  EXPECT_FALSE(none.written);
  EXPECT_EQ(none.mirror, "-");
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
  // Its record is gone; the local server kept no counter of it.
  EXPECT_FALSE(Has(audit, "counter qxsandbox_shelve_")) << audit;
  EXPECT_FALSE(Sand::WorkNote(scratch, Sand::ShelveRecordKind, "alice", "alice-ws").Exists());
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
  Sand::WorkNote note(scratch, Sand::ShelveRecordKind, "alice", "alice-ws");
  const struct {
    bool record;   // a shelve's record is there
    bool running;  // its command holds the workspace's lock
    std::string args;
    int change;
    bool refused;
  } cases[] = {
      {false, true, "", theirs, false},                         // no shelve of this client runs
      {true, false, "-c " + std::to_string(theirs), mine, false},  // a cut shelve's record only
      {true, true, "", mine, false},                            // a shelve into a new change
      {true, true, "", theirs, true},                           // another client's change
      {true, true, "-c " + std::to_string(theirs), mine, true},  // not the change being shelved
      {true, true, "", 999, true},                              // no such change
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.record) + std::to_string(c.running) + " " + c.args + " " +
                              std::to_string(c.change);
    note.Remove();
    if (c.record) {
      Sand::WorkFields fields;
      fields.Set("command", "shelve").Set("user", "alice").Set("client", "alice-ws").Set("args", c.args);
      ASSERT_TRUE(note.Save(fields));
    }
    const int lock = open(Cmd::SubmitLockPath(scratch, "alice", "alice-ws").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    if (c.running) {
      ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    RawClient client(brokerPort, {{"client", "57"}});
    const RawClient::Vars vars = {{"user", "alice"},
                                  {"client", "alice-ws"},
                                  {"cwd", Path("ws")},
                                  {Const::Var::TriggerSecret, secrets.triggerSecret}};
    const auto texts =
        RawClient::Messages(client.Run("user-trigger-shelve-submit", {"-c", std::to_string(c.change)}, vars));
    close(lock);
    if (c.refused) {
      EXPECT_EQ(texts, std::vector<std::string>{"Change " + std::to_string(c.change) +
                                                " is not being shelved by this client."})
          << label;
    } else {
      EXPECT_TRUE(texts.empty()) << label << ": " << texts.front();
    }
    // An accepted callback of a running shelve tells it the change; a cut
    // shelve's record is left as it is.
    const Sand::WorkFields now = note.Load();
    if (!c.record) {
      EXPECT_TRUE(now.Empty()) << label;
    } else if (c.running && !c.refused) {
      EXPECT_EQ(now.Get("local"), std::to_string(c.change)) << label;
    } else {
      EXPECT_FALSE(now.Has("local")) << label;
      EXPECT_EQ(now.Get("args"), c.args) << label;
    }
  }
  note.Remove();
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
