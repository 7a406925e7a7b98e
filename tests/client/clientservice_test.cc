/*
 * Connects a real Client to a ScriptedPeer that answers one named command with chosen client-*
 * calls, then checks what reaches the user object and how many errors the client counts. Each test
 * scripts the peer first, starts it, points the client at its port, runs the command and reads the
 * counts before Final. The fixture's Run does those steps for the shared peer and ui. Tests that
 * need a fresh client for each row, or another user class, repeat them by hand in the same order.
 */
#include "client/clientdispatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/charset.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "support/strdict.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"

namespace {

using Vars = ScriptedPeer::Vars;

// An error in its text wire form.
std::string Wire0(const Error& err) {
  // The length is passed on explicitly, so a zero byte within the form would not cut the string
  // short.
  StrBuf b;
  err.Marshall0(b);
  return std::string(b.Text(), b.Length());
}

class ClientOutputTest : public ClientEnvTest {
 protected:
  // The peer must be scripted before this is called, and its port is read only after Start. A
  // failed connection leaves only this function, as ASSERT does, so the calling test then goes on
  // with both counts at 0.
  void Run(const std::string& cmd) {
    peer.Start();
    Client c;
    c.SetPort(peer.Port().c_str());
    Error e;
    c.Init(&e);
    ASSERT_FALSE(e.Test()) << RecordingUser::Text(&e);
    c.Run(cmd.c_str(), &ui);
    // The client dies with this function, so its counts are copied into the fixture for the test
    // to check.
    errors = c.GetErrors();
    fatals = c.GetFatals();
    c.Final(&e);
    peer.Join();
  }

  ScriptedPeer peer;
  RecordingUser ui;
  int errors = 0;
  int fatals = 0;
};

// RecordingUser notes each line as level, colon, text. A call without a level counts as level 0,
// and client-OutputData lands in the same list as client-OutputInfo, in the order sent.
TEST_F(ClientOutputTest, InfoAndDataLinesCarryTheirLevel) {
  peer.On("info")
      .Send("client-OutputInfo", {{"data", "plain"}})
      .Send("client-OutputInfo", {{"data", "deep"}, {"level", "2"}})
      .Send("client-OutputData", {{"data", "same"}, {"level", "1"}});
  Run("info");
  EXPECT_EQ(ui.info, (std::vector<std::string>{"0:plain", "2:deep", "1:same"}));
  EXPECT_EQ(errors, 0);
}

// The first call has a level but no data, which is fatal. The second call is well formed, so the
// empty info list shows that nothing after the fatal error was carried out.
TEST_F(ClientOutputTest, MissingDataEndsTheCommand) {
  peer.On("info")
      .Send("client-OutputInfo", {{"level", "1"}})
      .Send("client-OutputInfo", {{"data", "never shown"}});
  Run("info");
  ASSERT_EQ(ui.handled.size(), 1u);
  EXPECT_NE(ui.handled[0].find("Required parameter 'data' not set!"), std::string::npos) << ui.handled[0];
  EXPECT_NE(ui.handled[0].find("Fatal client error; disconnecting!"), std::string::npos) << ui.handled[0];
  EXPECT_TRUE(ui.info.empty());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(fatals, 1);
}

// A tagged record arrives as info lines, depotFile at level 1 and otherOpen0 one deeper at level
// 2. Neither func, which names the call, nor specFormatted makes a line.
TEST_F(ClientOutputTest, TaggedRecordsSkipFunc) {
  peer.On("fstat").Send("client-FstatInfo",
                        {{"depotFile", "x"}, {"otherOpen0", "y"}, {"specFormatted", ""}});
  Run("fstat");
  EXPECT_EQ(ui.info, (std::vector<std::string>{"1:depotFile x", "2:otherOpen0 y"}));
}

TEST_F(ClientOutputTest, OnlyFailuresAndUnmarkedErrorsCount) {
  Error warn, failed;
  // Has the same wording as NoSuchFile but warning severity, so the paired rows below show that
  // severity, not text, decides what is counted.
  const ErrorId warnId{ErrorCode(E_WARN, 1, GenericClientSide, 8, 35), "%file% - file does not exist."};
  warn.Set(warnId) << "w";
  failed.Set(MsgClient::NoSuchFile) << "f";
  struct Case {
    const char* func;
    Vars vars;
    int counted;
  } cases[] = {
      {"client-Message", ScriptedPeer::Marshalled(warn), 0},
      {"client-Message", ScriptedPeer::Marshalled(failed), 1},
      {"client-OutputError", {{"data", "e1\n"}, {"warning", ""}}, 0},
      {"client-OutputError", {{"data", "e2\n"}}, 1},
      {"client-HandleError", {{"data", Wire0(warn)}}, 0},
      {"client-HandleError", {{"data", Wire0(failed)}}, 1},
  };
  // A new peer and client serve each row, so the count starts at zero and is the row's own 0 or 1.
  for (const Case& c : cases) {
    ScriptedPeer p;
    p.On("cmd").Send(c.func, c.vars);
    p.Start();
    Client cl;
    cl.SetPort(p.Port().c_str());
    Error e;
    cl.Init(&e);
    RecordingUser u;
    cl.Run("cmd", &u);
    EXPECT_EQ(cl.GetErrors(), c.counted) << c.func << " " << c.vars.size();
    cl.Final(&e);
    p.Join();
    // The recorder keeps client-Message results in messages and client-HandleError results in
    // handled. Rows for client-OutputError are judged by the count alone.
    const std::vector<std::string>& shown =
        std::string(c.func) == "client-Message" ? u.messages : u.handled;
    if (std::string(c.func) != "client-OutputError") {
      ASSERT_EQ(shown.size(), 1u) << c.func;
      // The warning was built with "w" and the failure with "f", so the first letter also proves
      // that the argument survived the trip.
      EXPECT_EQ(shown[0], c.counted ? "f - file does not exist." : "w - file does not exist.");
    }
  }
}

// A fix a server confirms is no failure, whichever of its messages says so;
// a job it could not fix is.
TEST_F(ClientOutputTest, FixConfirmationsAreNotCountedAsFailures) {
  struct Case {
    const ErrorId* id;
    std::vector<const char*> args;
    const char* shown;
    int counted;
  } cases[] = {
      {&MsgDm::FixAddDefault, {"job000001", "change 3"}, "job000001 fixed by change 3.", 0},
      {&MsgDm::FixAdd, {"job000001", "change 3", "closed"},
       "job000001 fixed by change 3 (closed).", 0},
      {&MsgDm::FixDelete, {"job000001", "change 3"}, "Deleted fix job000001 by change 3.", 0},
      {&MsgDm::NoSuchJob, {"job000009"}, "Job 'job000009' doesn't exist.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Error msg;
    msg.Set(*c.id);
    // Arguments fill the message's parameters in order, so for FixAdd the third, "closed", becomes
    // the part in brackets.
    for (const char* a : c.args) msg << a;
    ScriptedPeer p;
    p.On("fix").Send("client-Message", ScriptedPeer::Marshalled(msg));
    p.Start();
    Client cl;
    cl.SetPort(p.Port().c_str());
    Error e;
    cl.Init(&e);
    RecordingUser u;
    cl.Run("fix", &u);
    EXPECT_EQ(cl.GetErrors(), c.counted);
    cl.Final(&e);
    p.Join();
    ASSERT_EQ(u.messages.size(), 1u);
    EXPECT_EQ(u.messages[0], c.shown);
  }
}

// Records raw text output.
class TextUser : public RecordingUser {
 public:
  using ClientUser::OutputText;
  // Each call becomes one entry, cut by the given length, so the translation of every call can be
  // compared by itself.
  int OutputText(char* data, int length) override {
    texts.push_back(std::string(data, static_cast<size_t>(length)));
    return 0;
  }
  std::vector<std::string> texts;
};

// In UTF-8 the last letter is the two bytes c3 a9, in Latin-1 the single byte e9. Only the exact
// value "no" lets the two bytes through; "NO" is translated like a call with no trans at all.
TEST_F(ClientOutputTest, TextIsTranslatedUnlessTransIsExactlyNo) {
  peer.On("print")
      .Send("client-OutputText", {{"data", "caf\xc3\xa9"}})
      .Send("client-OutputText", {{"data", "caf\xc3\xa9"}, {"trans", "no"}})
      .Send("client-OutputText", {{"data", "caf\xc3\xa9"}, {"trans", "NO"}})
      .Send("client-OutputInfo", {{"data", "\xe2\x82\xac sign"}})
      .Send("client-OutputInfo", {{"data", "after"}});
  peer.Start();
  Client c;
  c.SetPort(peer.Port().c_str());
  Error e;
  c.Init(&e);
  // Run has no place for a character set or for a TextUser, which is why this test connects by
  // hand. The set is chosen after Init and before the command.
  c.SetTrans(CharSetApi::ISO8859_1);
  TextUser tu;
  c.Run("print", &tu);
  int counted = c.GetErrors();
  c.Final(&e);
  peer.Join();
  EXPECT_EQ(tu.texts, (std::vector<std::string>{"caf\xe9", "caf\xc3\xa9", "caf\xe9"}));
  // The euro sign has no Latin-1 form: a counted warning, then output goes on.
  ASSERT_EQ(tu.handled.size(), 1u);
  EXPECT_NE(tu.handled[0].find("No Translation for parameter"), std::string::npos) << tu.handled[0];
  EXPECT_EQ(tu.info, std::vector<std::string>{"0:after"});
  EXPECT_EQ(counted, 1);
}

// The existing writable file makes the noclobber open fail, and that failure is kept under handle
// "h". The ack naming "h" is therefore withheld, while one with an unknown handle and one with no
// handle are both answered.
TEST_F(ClientOutputTest, AckAnswersByTheHandleRecord) {
  std::string mine = scratch / "mine";
  FILE* f = fopen(mine.c_str(), "w");
  fputs("edits", f);
  fclose(f);
  peer.On("sync")
      .Send("client-OpenFile", {{"path", mine}, {"handle", "h"}, {"type", "1"}, {"noclobber", ""}})
      .Send("client-CloseFile", {{"handle", "h"}, {"commit", ""}})
      .Send("client-Ack", {{"handle", "h"}, {"confirm", "dm-Unseen"}})
      .Send("client-Ack", {{"handle", "other"}, {"confirm", "dm-Fine"}})
      .Send("client-Ack", {{"confirm", "dm-Last"}})
      .Await("dm-Last");
  Run("sync");
  EXPECT_EQ(ui.handled, std::vector<std::string>{"Can't clobber writable file " + mine});
  // The script ends by awaiting dm-Last, the last ack asked for, so a dm-Unseen answer would have
  // been sent before it.
  EXPECT_EQ(peer.Received("dm-Unseen").size(), 0u);
  EXPECT_EQ(peer.Received("dm-Fine").size(), 1u);
  EXPECT_EQ(peer.Received("dm-Last").size(), 1u);
}

}  // namespace
