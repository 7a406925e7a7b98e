/*
 * Plays a server's side of the client's prompt, password, ticket and form exchanges and checks
 * what comes back. A test scripts a peer with the messages it sends and the reply function it
 * awaits; a user object supplies typed text or edits; the fixture connects a client, runs one
 * command and returns the replies of one function. Expected digests are rebuilt here from the same
 * inputs. The peer is started before the client connects and joined before its messages are read,
 * and some tests keep the client to examine the state left in it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "support/charset.h"
#include "support/filesys.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/msgclient.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"

namespace {

// Digest of the two texts joined, so Md5(x, y) is one link of a challenge chain: y follows x in a
// single MD5 run.
std::string Md5(const std::string& a, const std::string& b = "") {
  MD5 m;
  m.Update(a.data(), static_cast<int>(a.size()));
  m.Update(b.data(), static_cast<int>(b.size()));
  StrBuf out;
  m.Final(out);
  return out.Text();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Answers every prompt with a fixed text and remembers the echo wish.
class AnsweringUser : public RecordingUser {
 public:
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error*) override {
    prompts.push_back(msg.Text());
    echo.push_back(!noEcho);
    rsp.Set(answer.c_str());
  }
  void InputData(StrBuf* buf, Error*) override { buf->Set(input.c_str()); }
  // The path is noted before a failure is raised, so a test can look for the temporary file in
  // both outcomes. A success appends to the form and keeps what the server sent.
  void Edit(FileSys* f, Error* e) override {
    editedPath = f->Path()->Text();
    if (failEdit) {
      e->Set(MsgClient::CantEdit) << *f->Path();
      return;
    }
    std::ofstream(editedPath, std::ios::app) << appendOnEdit;
  }
  std::string appendOnEdit;
  std::string editedPath;
  bool failEdit = false;
  std::string answer;
  std::string input;
  std::vector<std::string> prompts;
  std::vector<bool> echo;
};

class PromptTest : public ClientEnvTest {
 protected:
  std::unique_ptr<Client> Connect(ScriptedPeer& peer) {
    auto c = std::make_unique<Client>();
    c->SetPort(peer.Port().c_str());
    // This name decides later whether a ticket is for the client's own user or for another.
    c->SetUser("bob");
    c->SetClient("ws");
    c->SetHost("box");
    Error e;
    c->Init(&e);
    EXPECT_FALSE(e.Test());
    return c;
  }
  // "login" asks the prompt, with the variables added, and awaits its
  // answer "dm-Answer".
  static void AskOnce(ScriptedPeer& peer, const char* prompt, const ScriptedPeer::Vars& extra) {
    ScriptedPeer::Vars vars = {{"data", prompt}, {"confirm", "dm-Answer"}};
    vars.insert(vars.end(), extra.begin(), extra.end());
    peer.On("login").Send("client-Prompt", vars).Await("dm-Answer");
  }
  // Runs one command whose script the caller set, then ends.
  std::vector<ScriptedPeer::Message> RunOne(ScriptedPeer& peer, const char* cmd, const std::string& answerFunc,
                                            AnsweringUser& ui, const char* password = nullptr,
                                            std::unique_ptr<Client>* keep = nullptr) {
    peer.Start();
    auto c = Connect(peer);
    if (password) c->SetPassword(password);
    c->Run(cmd, &ui);
    Error e;
    c->Final(&e);
    peer.Join();
    // Handed over after Final, so the caller sees the state the command left; otherwise the client
    // is destroyed on return.
    if (keep) *keep = std::move(c);
    return peer.Received(answerFunc);
  }
};

TEST_F(PromptTest, PlainPromptsHashWhatLooksLikeAPassword) {
  // An answer is sent as its MD5 if the prompt holds "password" in any letter case or if noecho is
  // present, whose value may be empty. An empty answer stays empty rather than becoming the digest
  // of nothing.
  struct Row {
    ScriptedPeer::Vars extra;
    const char* prompt;
    const char* typed;
    bool hashed;
  } rows[] = {
      {{}, "Enter PassWord: ", "secret", true},
      {{}, "Enter password: ", "", false},
      {{}, "Your name: ", "bob", false},
      {{{"noecho", ""}}, "Your name: ", "bob", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prompt);
    ScriptedPeer peer;
    AskOnce(peer, r.prompt, r.extra);
    AnsweringUser ui;
    ui.answer = r.typed;
    auto got = RunOne(peer, "login", "dm-Answer", ui);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Get("data"), r.hashed ? Md5(r.typed) : r.typed);
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0], r.prompt);
    // Echo follows noecho alone: the "Enter PassWord: " answer is hashed, yet the user is asked
    // for it with echo on.
    EXPECT_EQ(ui.echo[0], r.extra.empty());
  }
}

// An answer that has no text in the server's set is not sent at all: the
// command ends naming it (a secret masked), and what converts goes in the
// server's set.
TEST_F(PromptTest, AnswersWithoutTranslationAreNotSent) {
  const int utf8 = CharSetApi::UTF_8, latin1 = CharSetApi::ISO8859_1;
  const ScriptedPeer::Vars noecho = {{"noecho", ""}}, digest = {{"digest", "TOK"}};
  // The server's set is UTF-8: "j\xe4" in Latin-1 goes out as j, C3 A4. Refused are a byte UTF-8
  // never uses (FF), a cut-off pair (C3), an overlong form (C0 AF), a surrogate (ED A0 80) and 81,
  // which has no character in the client's set. The error gives a plain value in hex, 6AFF for
  // "j\xff", and a secret as six asterisks.
  struct Row {
    int charset;
    ScriptedPeer::Vars extra;
    const char* prompt;
    std::string typed;
    const char* sent;   // null: no answer at all
    const char* shown;  // the value the error names
  } rows[] = {
      {utf8, {}, "Delete all? ", "j\xc3\xa4", "j\xc3\xa4", nullptr},
      {latin1, {}, "Delete all? ", "j\xe4", "j\xc3\xa4", nullptr},
      {utf8, {}, "Delete all? ", "j\xff", nullptr, "6AFF"},
      {utf8, {}, "Delete all? ", "j\xc3", nullptr, "6AC3"},
      {utf8, noecho, "Delete all? ", "j\xff", nullptr, "******"},
      {utf8, {}, "Enter password: ", "pw\xc0\xaf", nullptr, "******"},
      {utf8, digest, "Key: ", "pw\xed\xa0\x80", nullptr, "******"},
      {CharSetApi::WIN_US_ANSI, digest, "Key: ", "pw\x81", nullptr, "******"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    ScriptedPeer peer;
    AskOnce(peer, r.prompt, r.extra);
    peer.Start();
    auto c = Connect(peer);
    c->SetTrans(r.charset);
    AnsweringUser ui;
    ui.answer = r.typed;
    c->Run("login", &ui);
    Error e;
    const int failed = c->Final(&e);
    peer.Join();
    const auto got = peer.Received("dm-Answer");
    if (r.sent) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].Get("data"), r.sent);
      EXPECT_EQ(failed, 0);
      continue;
    }
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(failed, 1);
    const std::string message =
        std::string("No Translation for parameter 'data' value '") + r.shown + "'!";
    ASSERT_EQ(ui.handled.size(), 1u);
    EXPECT_NE(ui.handled[0].find(message), std::string::npos) << ui.handled[0];
    // Nothing of it is kept for a prompt that reuses the last answer.
    EXPECT_EQ(c->GetPromptResponse().Length(), 0);
  }
}

TEST_F(PromptTest, Md5IsTheKnownDigest) {
  EXPECT_EQ(Lower(Md5("secret")), "5eb65d433a752f20d1da4eb86c784c8a");
}

TEST_F(PromptTest, DigestPromptChainsTokenAndPeerFromLevel29) {
  struct Row {
    const char* level;
    bool peerHashed;
  } rows[] = {{"28", false}, {"29", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    ScriptedPeer peer;
    peer.SetProtocol("server2", r.level);
    peer.On("login")
        .Send("client-Prompt", {{"data", "Password: "}, {"confirm", "dm-Login"}, {"digest", "TOK"}, {"noecho", ""}})
        .Await("dm-Login");
    AnsweringUser ui;
    ui.answer = "pw";
    std::unique_ptr<Client> c;
    auto got = RunOne(peer, "login", "dm-Login", ui, nullptr, &c);
    ASSERT_EQ(got.size(), 1u);
    std::string daddr = got[0].Get("daddr");
    // The port is not known beforehand, so just the front of the address is checked; rfind with
    // position 0 is a prefix test.
    EXPECT_EQ(daddr.rfind("127.0.0.1:", 0), 0u) << daddr;
    // Level 28 sends MD5(MD5("pw") + "TOK"). Level 29 hashes that once more with the address the
    // client reports in daddr, which is why the test takes the address from the reply itself.
    std::string expect = Md5(Md5("pw"), "TOK");
    if (r.peerHashed) expect = Md5(expect, daddr);
    EXPECT_EQ(got[0].Get("data"), expect);
    // Kept for the next step of a password change.
    EXPECT_STREQ(c->GetPBuf().Text(), Md5("pw").c_str());
    EXPECT_STREQ(c->GetPromptResponse().Text(), "pw");
  }
}

TEST_F(PromptTest, NopromptReusesTheLastAnswer) {
  ScriptedPeer peer;
  peer.On("passwd")
      .Send("client-Prompt", {{"data", "Name: "}, {"confirm", "dm-One"}})
      .Await("dm-One")
      .Send("client-Prompt", {{"data", "Name again: "}, {"confirm", "dm-Two"}, {"noprompt", ""}})
      .Await("dm-Two");
  AnsweringUser ui;
  ui.answer = "first";
  auto got = RunOne(peer, "passwd", "dm-Two", ui);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Get("data"), "first");
  // The second prompt's text does not reach the user: one prompt is recorded, though two answers
  // went out.
  EXPECT_EQ(ui.prompts.size(), 1u);
}

TEST_F(PromptTest, CryptoAnswersTheChallenge) {
  std::string longPw = "abcdefghijklmnopqrstuvwxyz";
  std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
  // The response is MD5(challenge + password digest), with daddr hashed in at level 29. Truncation
  // comes before hashing: of 26 letters the first 16 count, and without "truncate" all 26 do. A
  // password that is already 32 hex digits stands in for the digest as it is.
  struct Row {
    const char* what;
    const char* level;
    std::string password;
    bool truncate;
    std::string hashed;  // digest of the password that enters the response
    bool peer;
  } rows[] = {
      {"level 28", "28", "pw", false, Md5("pw"), false},
      {"level 29 adds the peer", "29", "pw", false, Md5("pw"), true},
      {"a ticket is not hashed again", "28", ticket, false, ticket, false},
      {"truncate", "28", longPw, true, Md5(longPw.substr(0, 16)), false},
      {"no truncate", "28", longPw, false, Md5(longPw), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptedPeer peer;
    peer.SetProtocol("server2", r.level);
    ScriptedPeer::Vars vars = {{"confirm", "dm-Go"}, {"token", "CHAL"}, {"serverAddress", "KEY"}};
    if (r.truncate) vars.push_back({"truncate", ""});
    peer.On("info").Send("client-Crypto", vars).Await("dm-Go");
    AnsweringUser ui;
    std::unique_ptr<Client> c;
    auto got = RunOne(peer, "info", "dm-Go", ui, r.password.c_str(), &c);
    ASSERT_EQ(got.size(), 1u);
    std::string daddr = got[0].Get("daddr");
    ASSERT_FALSE(daddr.empty());
    std::string expect = Md5("CHAL", r.hashed);
    if (r.peer) expect = Md5(expect, daddr);
    EXPECT_EQ(got[0].Get("token"), expect);
    EXPECT_FALSE(got[0].Has("token2"));
    // Invoked directly: the server's own variables are not sent back.
    EXPECT_FALSE(got[0].Has("serverAddress"));
    EXPECT_STREQ(c->GetServerKey().Text(), "KEY");
  }
}

TEST_F(PromptTest, CryptoWithoutAPasswordSendsAnEmptyToken) {
  ScriptedPeer peer;
  peer.On("info").Send("client-Crypto", {{"confirm", "dm-Go"}, {"token", "CHAL"}}).Await("dm-Go");
  AnsweringUser ui;
  auto got = RunOne(peer, "info", "dm-Go", ui);
  ASSERT_EQ(got.size(), 1u);
  // An empty token is still a sent one, so presence is checked apart from the value.
  EXPECT_TRUE(got[0].Has("token"));
  EXPECT_EQ(got[0].Get("token"), "");
}

TEST_F(PromptTest, SetPasswordOutputOnlyShowsTheTicket) {
  ScriptedPeer peer;
  // With "output" the ticket goes to the user alone: the client's password is unchanged and no
  // ticket file appears.
  peer.On("login").Send("client-SetPassword", {{"data", "TICKETVALUE"}, {"output", ""}, {"data2", "login"}});
  AnsweringUser ui;
  std::unique_ptr<Client> c;
  RunOne(peer, "login", "none", ui, "old", &c);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "TICKETVALUE");
  EXPECT_STREQ(c->GetPassword().Text(), "old");
  std::ifstream tickets(scratch / ".qxtickets");
  EXPECT_FALSE(tickets.good());
}

TEST_F(PromptTest, SetPasswordLoginWritesTheTicket) {
  struct Row {
    const char* user;  // null: no "user"
    const char* ticketUser;
    bool ownPassword;
  } rows[] = {{"bob", "bob", true}, {"alice", "alice", false}, {nullptr, "******", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ticketUser);
    std::string file = scratch / (std::string("tickets-") + (r.user ? r.user : "none"));
    // Each row has its own file, so a ticket written by an earlier row cannot satisfy the search.
    setenv("QXTICKETS", file.c_str(), 1);
    ScriptedPeer peer;
    ScriptedPeer::Vars vars = {{"data", "T123"}, {"data2", "login"}, {"serverAddress", "srvkey"}};
    if (r.user) vars.push_back({"user", r.user});
    peer.On("login").Send("client-SetPassword", vars);
    AnsweringUser ui;
    std::unique_ptr<Client> c;
    RunOne(peer, "login", "none", ui, "old", &c);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string("srvkey=") + r.ticketUser + ":T123"), std::string::npos) << text.str();
    // For "bob", or with no user named, the client notes the server address as its ticket key. A
    // ticket for "alice" goes to the file while the client's own password stays "old".
    if (r.ownPassword) {
      EXPECT_STREQ(c->GetTicketKey().Text(), "srvkey");
    } else {
      EXPECT_STREQ(c->GetPassword().Text(), "old");
    }
    EXPECT_TRUE(ui.handled.empty());
  }
}

TEST_F(PromptTest, SingleSignonRunsTheProgramWithServerValuesAsWholeWords) {
  // The value for %mine% replaces the name inside the program's argument and is not read by a
  // shell: blanks, ";", "$(" and backticks all come out of echo unchanged, without echo's final
  // newline. A failing program reports what it wrote to stderr, or "no error message" if it wrote
  // nothing; one that cannot be started reports an empty text.
  struct Row {
    const char* sso;  // null: unset
    const char* status;
    const char* output;
  } rows[] = {
      {nullptr, "unset", ""},
      {"/bin/echo [%mine%]", "pass", "[a b; $(touch x) `y`]"},
      {"/bin/sh -c \"echo failed >&2; exit 3\"", "fail", "failed"},
      {"/bin/sh -c \"exit 3\"", "fail", "no error message"},
      {"qx-no-such-sso-program", "fail", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sso ? r.sso : "unset");
    if (r.sso) setenv("QXLOGINSSO", r.sso, 1);
    else unsetenv("QXLOGINSSO");
    ScriptedPeer peer;
    peer.On("login")
        .Send("client-SSO", {{"confirm", "dm-SSO"}, {"mine", "a b; $(touch x) `y`"}})
        .Await("dm-SSO");
    AnsweringUser ui;
    auto got = RunOne(peer, "login", "dm-SSO", ui);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Get("status"), r.status);
    // Sent with each status, even "unset", where its text is empty.
    EXPECT_TRUE(got[0].Has("sso"));
    EXPECT_EQ(got[0].Get("sso"), r.output);
  }
}

TEST_F(PromptTest, InputDataSendsWhatTheUserGives) {
  ScriptedPeer peer;
  peer.On("spec").Send("client-InputData", {{"confirm", "dm-Spec"}}).Await("dm-Spec");
  AnsweringUser ui;
  ui.input = "Client: ws\n";
  auto got = RunOne(peer, "spec", "dm-Spec", ui);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Get("data"), "Client: ws\n");
}

TEST_F(PromptTest, EditDataSendsTheEditedFormBack) {
  // Presence of "compare" asks for a verdict, "diff" or "same"; without it none is sent. A failed
  // edit answers through "decline" with empty data, and an edit with no "confirm" named sends
  // nothing.
  struct Row {
    const char* what;
    ScriptedPeer::Vars vars;
    std::string append;
    bool fail;
    const char* answerFunc;  // null: nothing comes back
    const char* compare;     // null: not sent
    std::string data;
  } rows[] = {
      {"changed", {{"confirm", "dm-Ok"}, {"decline", "dm-No"}, {"compare", ""}}, "Extra: x\n", false, "dm-Ok",
       "diff", "Form: 1\nExtra: x\n"},
      {"unchanged", {{"confirm", "dm-Ok"}, {"compare", ""}}, "", false, "dm-Ok", "same", "Form: 1\n"},
      {"no compare", {{"confirm", "dm-Ok"}}, "", false, "dm-Ok", nullptr, "Form: 1\n"},
      {"editor fails", {{"confirm", "dm-Ok"}, {"decline", "dm-No"}}, "", true, "dm-No", nullptr, ""},
      {"no answers", {}, "Extra: x\n", false, nullptr, nullptr, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptedPeer peer;
    ScriptedPeer::Vars vars = {{"data", "Form: 1\n"}};
    vars.insert(vars.end(), r.vars.begin(), r.vars.end());
    auto& script = peer.On("spec").Send("client-EditData", vars);
    // The row with no reply function ends its script after the send, as there is no answer to wait
    // for.
    if (r.answerFunc) script.Await(r.answerFunc);
    AnsweringUser ui;
    ui.appendOnEdit = r.append;
    ui.failEdit = r.fail;
    RunOne(peer, "spec", "x", ui);
    EXPECT_FALSE(ui.editedPath.empty());
    // The temporary form is removed after success and failure alike.
    EXPECT_FALSE(FileSys::FileExists(ui.editedPath.c_str()));
    // Both functions are looked at in each row, so an answer sent to the wrong one, or to both, is
    // caught.
    for (const char* f : {"dm-Ok", "dm-No"}) {
      auto got = peer.Received(f);
      if (!r.answerFunc || std::string(f) != r.answerFunc) {
        EXPECT_TRUE(got.empty()) << f;
        continue;
      }
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].Get("data"), r.data);
      EXPECT_EQ(got[0].Has("compare"), r.compare != nullptr);
      if (r.compare) {
        EXPECT_EQ(got[0].Get("compare"), r.compare);
      }
    }
    EXPECT_EQ(ui.handled.size(), r.fail ? 1u : 0u);
  }
}

// The password-change dialogue as a server plays it: the old password's
// digest is saved, the new one comes back scrambled with a key that holds
// it, and the new ticket arrives masked with it.
TEST_F(PromptTest, PasswordChangeRoundTrips) {
  std::string ticket = Md5("the new ticket");
  std::string salt = Md5("salt");
  std::string oldDigest = Md5("old");
  Mangle m;
  StrBuf mask;
  Error me;
  // The mask is made from the salt and the old digest; XOR with the ticket gives the text sent.
  // XOR undoes itself, so a client that builds the same mask from "digest" and its saved digest
  // gets the ticket back.
  m.DoIt(StrRef(salt.c_str()), StrRef(oldDigest.c_str()), mask, 0, 1, &me);
  m.XOR(mask, StrRef(ticket.c_str()), &me);
  ASSERT_FALSE(me.Test());
  std::string masked = mask.Text();

  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("passwd")
      .Send("client-Prompt", {{"data", "Old password: "}, {"confirm", "dm-Old"}, {"digest", ""}, {"noecho", ""}})
      .Await("dm-Old")
      .Send("client-Prompt",
            {{"data", "New password: "}, {"confirm", "dm-New"}, {"mangle", "M"}, {"user", "bob"}, {"noecho", ""}})
      .Await("dm-New")
      .Send("client-SetPassword", {{"data", masked}, {"digest", salt}, {"user", "bob"}});
  struct TwoAnswers : AnsweringUser {
    void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e) override {
      // The base call records the prompt first, so the size is 1 while the first answer is given
      // and 2 for the second. The answer it sets is then replaced.
      AnsweringUser::Prompt(msg, rsp, noEcho, e);
      rsp.Set(prompts.size() == 1 ? "old" : "newpw");
    }
  } ui;
  std::unique_ptr<Client> c;
  RunOne(peer, "passwd", "x", ui, "old", &c);
  auto old = peer.Received("dm-Old");
  ASSERT_EQ(old.size(), 1u);
  auto fresh = peer.Received("dm-New");
  ASSERT_EQ(fresh.size(), 1u);

  // The scramble key is MD5("M" + "bob" + old digest): the prompt's "mangle" value, its user, and
  // the digest saved by the first prompt. Knowing all three, the test can repeat the client's
  // work.
  StrBuf key, plain;
  MD5 k;
  k.Update(StrRef("M"));
  k.Update(StrRef("bob"));
  k.Update(StrRef(oldDigest.c_str()));
  k.Final(key);
  // The server scrambles what it expects the same way and compares.
  m.In(StrRef("newpw"), key, plain, &me);
  ASSERT_FALSE(me.Test());
  EXPECT_EQ(fresh[0].Get("data"), plain.Text());
  // Unmasked with the saved digest, which is then forgotten.
  EXPECT_STREQ(c->GetPassword().Text(), ticket.c_str());
  EXPECT_EQ(c->GetPBuf().Length(), 0);
  EXPECT_TRUE(ui.handled.empty());
}

TEST_F(PromptTest, SetPasswordUnmasksWithTheCurrentPasswordWithoutASavedDigest) {
  std::string ticket = Md5("another ticket");
  std::string salt = Md5("pepper");
  struct Row {
    const char* password;
    std::string key;
  } rows[] = {{"current", Md5("current")}, {nullptr, ""}};
  // Filled in after the array exists, because the pointer goes into rows[0].key. That string must
  // not change while the loop runs.
  rows[1].password = rows[0].key.c_str();  // already a digest: used as it is
  rows[1].key = rows[0].key;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.password);
    Mangle m;
    StrBuf mask;
    Error me;
    m.DoIt(StrRef(salt.c_str()), StrRef(r.key.c_str()), mask, 0, 1, &me);
    m.XOR(mask, StrRef(ticket.c_str()), &me);
    ASSERT_FALSE(me.Test());
    ScriptedPeer peer;
    peer.On("login").Send("client-SetPassword", {{"data", mask.Text()}, {"digest", salt}});
    AnsweringUser ui;
    std::unique_ptr<Client> c;
    RunOne(peer, "login", "x", ui, r.password, &c);
    // Both rows end in the same key: "current" is hashed first, while its digest is not hashed
    // again.
    EXPECT_STREQ(c->GetPassword().Text(), ticket.c_str());
  }
}

}  // namespace
