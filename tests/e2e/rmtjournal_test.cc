// "rmt-Journal" asked of a real qxd as a replica asks it: the chunks of a
// rotated journal, their variables, table exclusion, the rotation notice,
// the size query and who may ask; the other server-to-server requests'
// refusals; and "rmt-Auth", which gives out a challenge and checks the
// answer to it itself.

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/md5.h"
#include "tests/e2e/e2ejournal.h"
#include "tests/e2e/e2etest.h"

namespace {

using Message = std::map<std::string, std::string>;

std::vector<Message>* received = nullptr;
std::string* failure = nullptr;

void Record(Rpc* rpc, Error*) {
  Message m;
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i)
    m[std::string(var.Text(), var.Length())] = std::string(val.Text(), val.Length());
  received->push_back(m);
}

void Failed(Rpc* rpc, Error*) {
  Error m;
  m.UnMarshall1(*rpc);
  StrBuf text;
  m.Fmt(text);
  *failure += text.Text();
}

const RpcDispatch kReplicaSide[] = {
    {"rpl-JournalXfer", Record},
    {"dmr-Sequence", Record},
    {"dmr-FileFetch", Record},
    {"dmr-Auth", Record},
    {"dmr-DbPipe", Record},
    {"client-Message", Failed},
    {nullptr, nullptr},
};

// Journal 5: one transaction of two db.counters rows and a db.desc row.
const char kJournal5[] =
    "@mx@ 7 1600000000\n"
    "@pv@ 3 @db.counters@ @a@ @1@ \n"
    "@pv@ 3 @db.counters@ @b@ @2@ \n"
    "@pv@ 7 @db.desc@ 1 @two\nlines@ 0 \n"
    "@ex@ 7 1600000000\n";

class RmtJournalTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    // The server writes its start header to the live journal after it
    // listens; the cases write to that journal themselves (a record left
    // half-written among it), so only once the header is there.
    bool started = false;
    for (int i = 0; i < 3000 && !(started = ReadFile("root/journal").find("@nx@ 7 ") != std::string::npos); ++i)
      usleep(10000);
    ASSERT_TRUE(started) << ReadFile("root/journal");
    InRoot([&](DmContext& dm, Error& e) {
      DmrUser svc;
      svc.USuser = "svc";
      svc.UStype = kDmUserService;
      dm.PutUser(svc, 1, 1, &e);
      DmrUser bob;
      bob.USuser = "bob";
      if (!e.Test()) dm.PutUser(bob, 1, 1, &e);
      // Journal 5 is a rotated one: the live journal is number 6.
      if (!e.Test()) dm.SetCounterInt(StrRef("journal"), 6, 1, 0, &e);
    });
    std::string text = kJournal5;
    FILE* f = fopen((root + "/journal.5").c_str(), "w");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  // One request with the variables given; what came back.
  std::vector<Message> Ask(const Message& vars, const char* func = "rmt-Journal") {
    return AskInTurn({[&](const std::vector<Message>&) { return vars; }}, func);
  }

  // Requests one after another on one connection, each made from what
  // came back before it.
  using Step = std::function<Message(const std::vector<Message>&)>;
  // after, when given, gets what had come back once each step was answered:
  // the messages so far and the failures reported so far.
  std::vector<Message> AskInTurn(const std::vector<Step>& steps, const char* func,
                                 std::vector<std::pair<size_t, std::string>>* after = nullptr) {
    std::vector<Message> got;
    received = &got;
    reported.clear();
    failure = &reported;
    Error e;
    RpcService service;
    service.SetEndpoint(port.c_str(), &e);
    service.Dispatcher(kReplicaSide);
    service.SetProtocol(StrRef(QXTag::v_client), StrRef("71"));
    Rpc rpc(&service);
    rpc.Connect(&e);
    EXPECT_FALSE(e.Test());
    if (e.Test()) return got;
    for (const Step& step : steps) {
      for (const char* v : {"os", "cwd", "client"}) rpc.SetVar(v, "");
      rpc.SetVar("prog", "qxd");
      rpc.SetVar("confirm", "rpl-JournalXfer");
      for (const auto& [k, v] : step(got)) rpc.SetVar(k.c_str(), v.c_str());
      rpc.Invoke(func);
      rpc.Dispatch(Rpc::DfComplete, service.GetDispatcher());
      if (after) after->emplace_back(got.size(), reported);
    }
    rpc.ReleaseFinal();
    rpc.FlushTransport();
    received = nullptr;
    failure = nullptr;
    return got;
  }

  std::string reported;
};

TEST_F(RmtJournalTest, ChunksFollowTablesAndMarkersAndEndWithARotationNotice) {
  std::vector<Message> got = Ask({{"user", "svc"}, {"counter", "5"}, {"token", "0"}});
  ASSERT_EQ(got.size(), 5u) << reported;
  const std::vector<std::string> data = {
      "@mx@ 7 1600000000\n",
      "@pv@ 3 @db.counters@ @a@ @1@ \n@pv@ 3 @db.counters@ @b@ @2@ \n",
      "@pv@ 7 @db.desc@ 1 @two\nlines@ 0 \n",
      "@ex@ 7 1600000000\n",
  };
  const std::vector<std::string> tables = {"", "db.counters", "db.desc", ""};
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(got[i]["data"], data[i]) << i;
    EXPECT_EQ(got[i]["digest"], Md5Hex(data[i])) << i;
    EXPECT_EQ(got[i]["sequence"], std::to_string(i + 1)) << i;
    EXPECT_EQ(got[i]["token"], "0") << i;
    EXPECT_EQ(got[i].count("table") ? got[i]["table"] : "", tables[i]) << i;
    // Only the end of the transaction is a place to stop.
    EXPECT_EQ(got[i].count("complete"), i == 3 ? 1u : 0u) << i;
  }
  EXPECT_EQ(got[3]["pos"], "5/" + std::to_string(std::string(kJournal5).size()));
  EXPECT_EQ(got[4].count("data"), 0u);
  EXPECT_EQ(got[4]["counter"], "6");
}

TEST_F(RmtJournalTest, ExcludedTablesAreLeftOutAndNoTokenMeansNoSequence) {
  std::vector<Message> got =
      Ask({{"user", "svc"}, {"counter", "5"}, {"tableexcludelist", "db.desc db.have"}});
  ASSERT_EQ(got.size(), 4u) << reported;
  EXPECT_EQ(got[1]["data"], "@pv@ 3 @db.counters@ @a@ @1@ \n@pv@ 3 @db.counters@ @b@ @2@ \n");
  EXPECT_EQ(got[2]["data"], "@ex@ 7 1600000000\n");
  for (auto& m : got) {
    EXPECT_NE(m["table"], "db.desc");
    EXPECT_EQ(m.count("token") + m.count("sequence"), 0u);
  }
}

TEST_F(RmtJournalTest, AnOffsetStartsMidJournal) {
  std::string first = "@mx@ 7 1600000000\n";
  std::vector<Message> got =
      Ask({{"user", "svc"}, {"counter", "5"}, {"sequence", std::to_string(first.size())}});
  ASSERT_EQ(got.size(), 4u) << reported;
  EXPECT_EQ(got[0]["table"], "db.counters");
  // The end marker of a transaction begun before the offset still closes it.
  EXPECT_EQ(got[2].count("complete"), 1u);
}

// The live journal may end in part of a record while a writer appends it
// (or as a writer killed inside it left it): what is sent ends with the
// last whole record, and the position with it.
TEST_F(RmtJournalTest, ARecordIsSentWholeOrNotAtAll) {
  const std::string whole =
      "@mx@ 9 1600000001\n@pv@ 3 @db.counters@ @w@ @1@ \n@ex@ 9 1600000001\n";
  const struct {
    const char* name;
    std::string part;
    std::string sent;  // of the part: its whole records
  } cases[] = {
      {"a line cut short", "@pv@ 3 @db.counters@ @c@ @3", ""},
      {"a record of two lines cut after its first",
       "@mx@ 9 1600000002\n@pv@ 7 @db.desc@ 2 @three\n", "@mx@ 9 1600000002\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    ASSERT_EQ(stat((root + "/journal").c_str(), &st), 0);
    const long long from = st.st_size;
    {
      std::ofstream live(root + "/journal", std::ios::binary | std::ios::app);
      live << whole << c.part;
    }
    std::vector<Message> got =
        Ask({{"user", "svc"}, {"counter", "6"}, {"sequence", std::to_string(from)}});
    std::string data, pos;
    for (Message& m : got) {
      data += m["data"];
      if (m.count("pos")) pos = m["pos"];
    }
    EXPECT_EQ(data, whole + c.sent) << reported;
    EXPECT_EQ(pos, "6/" + std::to_string(from + static_cast<long long>(whole.size())));
    // The journal as whole records again, for the next case.
    ASSERT_EQ(truncate((root + "/journal").c_str(), static_cast<off_t>(from + whole.size())), 0);
  }
}

TEST_F(RmtJournalTest, SizeQueryReportsTheLiveJournal) {
  std::vector<Message> got = Ask({{"user", "svc"}, {"counter", "0"}, {"fileSize", ""}});
  ASSERT_EQ(got.size(), 1u) << reported;
  EXPECT_EQ(got[0]["counter"], "6");
  struct stat st;
  ASSERT_EQ(stat((root + "/journal").c_str(), &st), 0);
  EXPECT_EQ(got[0]["sequence"], std::to_string(st.st_size));
  got = Ask({{"user", "svc"}, {"counter", "5"}, {"fileSize", ""}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["sequence"], std::to_string(std::string(kJournal5).size()));
}

TEST_F(RmtJournalTest, OnlyServiceUsersReadTheJournalAndOnlyTheServersOwnFiles) {
  const struct {
    Message vars;
    const char* message;
  } refused[] = {
      {{{"user", "bob"}, {"counter", "5"}}, "Only a service user"},
      {{{"user", "remote"}, {"counter", "5"}}, "Only a service user"},
      {{{"user", "svc"}, {"counter", "5"}, {"file", "../outside"}}, "must lie under the server root"},
      {{{"user", "svc"}, {"counter", "5"}, {"file", "OUTSIDE"}}, "must lie under the server root"},
  };
  // A journal outside the root, there to be read if nothing stopped it.
  WriteFile("outside.jnl.5", kJournal5);
  for (auto c : refused) {
    if (c.vars.count("file") && c.vars["file"] == "OUTSIDE") c.vars["file"] = Path("outside");
    std::vector<Message> got = Ask(c.vars);
    EXPECT_TRUE(got.empty()) << c.vars.at("user");
    EXPECT_NE(reported.find(c.message), std::string::npos) << reported;
    EXPECT_FALSE(reported.empty());
  }
}

TEST_F(RmtJournalTest, ChangeNumbersComeFromTheChangeCounterAlone) {
  std::vector<Message> got =
      Ask({{"user", "svc"}, {"counter", "job"}, {"confirm", "dmr-Sequence"}}, "rmt-Sequence");
  ASSERT_EQ(got.size(), 1u) << reported;
  EXPECT_EQ(got[0]["token1"], "1");
  got = Ask({{"user", "svc"}, {"counter", "change"}, {"value", "1"}, {"confirm", "dmr-Sequence"}},
            "rmt-Sequence");
  ASSERT_EQ(got.size(), 1u) << reported;
  EXPECT_EQ(got[0]["token1"], "1") << "a value equal to the counter leaves it";
  got = Ask({{"user", "svc"}, {"counter", "change"}, {"value", "9"}, {"confirm", "dmr-Sequence"}},
            "rmt-Sequence");
  EXPECT_TRUE(got.empty());
  EXPECT_NE(reported.find("Sequence error:  local 'change' counter '1' vs remote '9'!"),
            std::string::npos)
      << reported;
  got = Ask({{"user", "bob"}, {"counter", "change"}, {"confirm", "dmr-Sequence"}}, "rmt-Sequence");
  EXPECT_TRUE(got.empty());
  EXPECT_NE(reported.find("Only a service user"), std::string::npos) << reported;
}

// A remote depot's server asks as the user it names, who need not be a
// service user for revision rows; users, groups and protections are for
// service users alone.
TEST_F(RmtJournalTest, RevisionRowsGoToAnyUserAndTheUserTablesToServiceUsers) {
  const struct {
    const char* user;
    const char* table;
    const char* refusal;  // null: served
  } cases[] = {
      {"bob", "db.rev", nullptr},
      {"bob", "db.user", "Only a service user"},
      {"bob", "db.group", "Only a service user"},
      {"bob", "db.protect", "Only a service user"},
      {"svc", "db.user", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<Message> got = Ask(
        {{"user", c.user}, {"table", c.table}, {"keyVal", ""}, {"confirm", "dmr-DbPipe"}},
        "rmt-DbPipe");
    if (c.refusal) {
      EXPECT_TRUE(got.empty()) << c.user << " " << c.table;
      EXPECT_NE(reported.find(c.refusal), std::string::npos) << c.user << " " << c.table << reported;
    } else {
      EXPECT_EQ(reported, "") << c.user << " " << c.table;
    }
  }
  // The service user got the rows of bob and itself.
  std::vector<Message> users = Ask(
      {{"user", "svc"}, {"table", "db.user"}, {"keyVal", ""}, {"confirm", "dmr-DbPipe"}}, "rmt-DbPipe");
  EXPECT_EQ(users.size(), 2u) << reported;
}

TEST_F(RmtJournalTest, FileFetchReachesOnlyArchivesThatReadableRevisionsName) {
  // An archive file in the root that no revision names.
  FILE* f = fopen((root + "/stray,v").c_str(), "w");
  ASSERT_TRUE(f);
  fputs("secret\n", f);
  fclose(f);
  // Neither is served; at a path it may read the caller is told that no
  // revision has it.
  const struct {
    const char* file;
    const char* refusal;
  } cases[] = {
      {"//depot/stray", "//depot/stray 1.1 is the archive of no revision this server has"},
      {"//depot/../stray", "You don't have permission for this operation."},
  };
  for (const auto& c : cases) {
    std::vector<Message> got = Ask({{"user", "remote"},
                                    {"lbrFile", c.file},
                                    {"lbrRev", "1.1"},
                                    {"lbrType", "1"},
                                    {"confirm", "dmr-FileFetch"}},
                                   "rmt-FileFetch");
    EXPECT_TRUE(got.empty()) << c.file;
    EXPECT_NE(reported.find(c.refusal), std::string::npos) << c.file << ": " << reported;
  }
}

// A server reading through a remote depot fetches every revision on one
// connection, and this server keeps what that connection proved for the
// fetch before: the keeping must never outlive a change to who may read.
TEST_F(RmtJournalTest, FetchesOnOneConnectionFollowEachChangeToWhoMayRead) {
  QxOptions form;
  form.input = "Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, form).status, 0);
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b/x.txt", "xray\n");
  QxResult r = Qx({"add", "a.txt", "b/x.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Qx({"submit", "-d", "two"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto protect = [&](const std::string& lines) {
    QxOptions o;
    o.input = "Protections:\n\tsuper user alice * //...\n" + lines;
    ASSERT_EQ(Qx({"protect", "-i"}, o).status, 0);
  };
  auto group = [&](const std::string& users) {
    QxOptions o;
    o.input = "Group: readers\nUsers:\n" + users;
    ASSERT_EQ(Qx({"group", "-i"}, o).status, 0);
  };
  const char kAll[] = "\tread user remote * //depot/...\n";
  // The refusals: a file outside what the user may read, and a user who
  // may read nothing.
  const char kNoPerms[] = "You don't have permission for this operation.";
  const char kNone[] = "Access for user 'remote' has not been enabled by 'qx protect'.";
  // A path it may read that no revision has: said so, not refused.
  const char kNoRevision[] =
      "//depot/gone.txt 1.1 is the archive of no revision this server has: whoever asks for it "
      "(a replica) holds a history this server does not.";
  const struct {
    std::function<void()> change;  // made by another connection first
    const char* file;
    const char* content;  // null: refused with refusal
    const char* refusal = nullptr;
    const char* user = "remote";
  } steps[] = {
      {[&] { protect(kAll); }, "//depot/a.txt", "alpha\n"},
      {nullptr, "//depot/a.txt", "alpha\n"},
      {nullptr, "//depot/b/x.txt", "xray\n"},
      {nullptr, "//depot/gone.txt", nullptr, kNoRevision},
      {[&] { protect("\tread user remote * //depot/b/...\n"); }, "//depot/a.txt", nullptr, kNoPerms},
      {nullptr, "//depot/gone.txt", nullptr, kNoPerms},
      {nullptr, "//depot/b/x.txt", "xray\n"},
      {[&] { protect(kAll); }, "//depot/a.txt", "alpha\n"},
      {[&] { protect("\tread group readers * //depot/...\n"); }, "//depot/a.txt", nullptr, kNone},
      {[&] { group("\tremote\n"); }, "//depot/a.txt", "alpha\n"},
      {[&] { group("\tbob\n"); }, "//depot/b/x.txt", nullptr, kNone},
      // Another user on the same connection has protections of his own.
      {nullptr, "//depot/b/x.txt", "xray\n", nullptr, "bob"},
      {nullptr, "//depot/b/x.txt", nullptr, kNone},
  };
  std::vector<Step> asks;
  for (const auto& step : steps)
    asks.push_back([&step](const std::vector<Message>&) {
      if (step.change) step.change();
      return Message{{"user", step.user}, {"lbrFile", step.file}, {"lbrRev", "1.1"},
                     {"lbrType", "0"}, {"confirm", "dmr-FileFetch"}};
    });
  std::vector<std::pair<size_t, std::string>> after;
  std::vector<Message> got = AskInTurn(asks, "rmt-FileFetch", &after);
  ASSERT_EQ(after.size(), std::size(steps));
  size_t messages = 0, failures = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string failed = after[i].second.substr(failures);
    if (steps[i].content) {
      ASSERT_EQ(after[i].first, messages + 1) << failed;
      EXPECT_NE(got[messages]["data"].find(steps[i].content), std::string::npos)
          << got[messages]["data"];
      EXPECT_EQ(failed, "");
    } else {
      EXPECT_EQ(after[i].first, messages);
      EXPECT_EQ(failed, steps[i].refusal);
    }
    messages = after[i].first;
    failures = after[i].second.size();
  }
}

TEST_F(RmtJournalTest, AuthHandsOutTheChallengeAndChecksTheAnswerItself) {
  const char kPassword[] = "Secret123";
  QxOptions o;
  o.answers = std::string(kPassword) + "\n" + kPassword + "\n";
  ASSERT_EQ(Qx({"counters"}).status, 0);
  ASSERT_EQ(Qx({"passwd"}, o).status, 0);
  const Message ask = {{"user", "alice"}, {"peer", "10.0.0.7"}, {"client", "ws"},
                       {"getFlag", "use"}, {"confirm", "dmr-Auth"}, {"serviceUser", "svc"}};
  // The answer a client that knows the password gives to the challenge.
  auto answer = [&](const std::vector<Message>& got) {
    Message m = ask;
    std::string token = got.empty() ? "" : got[0].at("token0");
    m["response"] = Md5Hex(token + Md5Hex(kPassword));
    return m;
  };
  auto wrong = [&](const std::vector<Message>&) {
    Message m = ask;
    m["response"] = Md5Hex("guess");
    return m;
  };
  auto first = [&](const std::vector<Message>&) { return ask; };

  std::vector<Message> got = AskInTurn({first, answer, answer}, "rmt-Auth");
  ASSERT_EQ(got.size(), 3u) << reported;
  EXPECT_EQ(got[0]["token0"].size(), 32u);
  EXPECT_EQ(got[0]["usertype"], "standard");
  for (const char* secret : {"token1", "ticket1", "ticket2"})
    EXPECT_EQ(got[0].count(secret), 0u) << secret;
  EXPECT_EQ(got[1]["authState"], "1");
  // One answer per challenge.
  EXPECT_EQ(got[2]["authState"], "0");

  got = AskInTurn({first, wrong, answer}, "rmt-Auth");
  ASSERT_EQ(got.size(), 3u) << reported;
  EXPECT_EQ(got[1]["authState"], "0");
  EXPECT_EQ(got[2]["authState"], "0");

  // The caller proves itself as a service user; the user asked about is
  // not the caller.
  const struct {
    const char* caller;
    const char* message;
  } refused[] = {
      {"bob", "Only a service user"},
      {"alice", "password (QXPASSWD) invalid or unset."},
      {"", "Only a service user"},
  };
  for (const auto& c : refused) {
    Message m = ask;
    m["serviceUser"] = c.caller;
    EXPECT_TRUE(Ask(m, "rmt-Auth").empty()) << c.caller;
    EXPECT_NE(reported.find(c.message), std::string::npos) << c.caller << reported;
  }
}

}  // namespace
