/*
 * Checks the log text that the loggable classes produce for commands, errors, audits, user values,
 * triggers and tracking. A test sends variables and arguments through a real client connection to
 * a probe on the server, which builds the event there and returns its text in five formats. The
 * tests then split the plain text into named fields and compare names, order and escaped values,
 * while the other formats are mostly checked by counting separators. Tracking state outlives a
 * single call: the timer that one command starts is reported by a later one on the same
 * connection.
 */
#include "server/rh/rhloggable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rpc/rpcdispatch.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/msgsupp.h"
#include "support/strarray.h"
#include "tests/server/rh/rhtest.h"

namespace {


// LogProbe() writes one reply variable per code in this list and Log() reads them back by the same
// codes. Log() also expects exactly five texts, so a change to this list must change that count.
const int kFormats[] = {kLogFmtTxt, kLogFmtCsv, kLogFmtXml, kLogFmtJson, kLogFmtJnl};

// Server side: builds the event the message names and returns its text in
// every format as "out1" to "out5".
void LogProbe(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  std::string event = rh->GetVar("event") ? Text(*rh->GetVar("event")) : "";
  // What n means depends on the event: the event kind for "cmd", the revision for "audit", the
  // number of values for "user", the action for "trigger" and the tracking level for "track". It
  // is 0 when not sent, and "error" and "info" ignore it.
  int n = rh->GetVar("n") ? static_cast<int>(rh->GetVar("n")->Atoi64()) : 0;

  // Three messages are set on one Error to show that each gets its own entry. They are set oldest
  // first, and the test expects them back in reverse.
  Error err;
  err.Set(MsgServer::MetaDumpFailed) << "first";
  err.Set(MsgSupp::NoTransVar) << "second" << "two";
  err.Set(MsgServer::SkippedJnls) << "third";
  Error info;
  info.Set(MsgServer::ServerID) << "informed";
  StrRef file("//depot/a b,c.txt");
  std::vector<std::string> store;
  for (int i = 1; i <= 30; ++i) store.push_back("value" + std::to_string(i));
  // Only the first value holds a comma and quotes, so arg_1 shows the escaping while the later
  // ones, such as "value3", show the numbering.
  store[0] = "one, \"two\"";
  std::vector<StrPtr> values;
  for (auto& s : store) values.push_back(StrRef(s.c_str()));
  const char trig[] = "trig.sh %change%, done";

  // The level must be set, and the table touched, before the loop below, because the tracking
  // entries report what has happened up to then.
  if (event == "track") {
    rh->GetServer()->SetTrackingLevel(n);
    if (rh->GetVar("touch")) {
      DbQuery q(rh->GetDm()->Tables());
      // Access mode 1 is what the test later expects to see counted as one read lock on
      // db.counters.
      q.GetDb(kDmtTabCounters, 1);
      Error e;
      q.LockAll(&e);
    }
  }

  // A new loggable is built for each format, so nothing that one Fmt() call changes can leak into
  // the next text.
  for (int f : kFormats) {
    StrBuf out;
    if (event == "cmd") {
      RhLoggable(rh, n).Fmt(out, f);
    } else if (event == "error") {
      RhErrorLoggable(rh, &err).Fmt(out, f);
    } else if (event == "info") {
      RhErrorLoggable(rh, &info).Fmt(out, f);
    } else if (event == "audit") {
      RhAuditLoggable(rh, file, n, rh->GetVar("action")
                                       ? static_cast<int>(rh->GetVar("action")->Atoi64())
                                       : 0)
          .Fmt(out, f);
    } else if (event == "user") {
      // The count goes with a bare pointer, so a test must keep n within the 30 values stored
      // above.
      RhUserLoggable(rh, n, values.data()).Fmt(out, f);
    } else if (event == "trigger") {
      // The length leaves out the terminating null: the array has 23 bytes and 22 are passed.
      RhTriggerLoggable(rh, n, trig, static_cast<int>(sizeof(trig) - 1)).Fmt(out, f);
    } else if (event == "track") {
      RhTrackLoggable t(rh);
      t.Fmt(out, f);
      // One tracking object can write several kinds of entry, and it must be back at the usage
      // kind afterwards. If it is not, this extra text spoils the line counts and the empty-text
      // check in the tracking tests.
      if (t.Type() != kLogTrackUsage) out << "kind left at " << t.Type();
    }
    rh->SetVar(("out" + std::to_string(f)).c_str(), out);
  }
  // The reply carries the variables set so far, so this has to follow the loop. Log() looks for
  // the name "state".
  rh->Invoke("state");
  rh->Release();
}

// Server side: the start and tracking events of a command through two
// configured logs, one taking each kind.
void ServerLogProbe(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  DmServer* server = rh->GetServer();
  const char* const props[][2] = {
      {"serverlog.file.1", "starts.csv"}, {"serverlog.events.1", "command-start"},
      {"serverlog.file.2", "track.txt"},  {"serverlog.events.2", "track"},
  };
  // Both logs are configured before OpenLogs(), which needs the file names and event choices to be
  // there.
  for (auto& p : props) server->SetServerLogProperty(StrRef(p[0]), StrRef(p[1]));
  server->OpenLogs();
  server->SetTrackingLevel(1);
  // Without a started timer no usage entry is written, and track.txt would lack the one line the
  // test looks for.
  rh->TrackStart();
  RhLoggable start(rh, kLogCmdStart);
  server->LogEvent(start);
  RhTrackLoggable track(rh);
  server->LogEvent(track);
  RhLoggable end(rh, kLogCmdEnd);
  // Neither log chose this kind. The test's count of one line in each file shows that the event
  // was dropped by both.
  server->LogEvent(end);
  rh->Invoke("state");
  rh->Release();
}

// Starts the timer in a command of its own, so that a test decides whether the LogProbe() call
// after it finds one running.
void TrackStartProbe(Rpc* rpc, Error*) {
  static_cast<Rh*>(rpc)->TrackStart();
  rpc->Release();
}

// The same probe is registered under several names because the function name itself decides
// whether arguments are hidden.
const RpcDispatch kLogTable[] = {
    {"test-log", LogProbe},         {"user-passwd", LogProbe},
    {"user-password", LogProbe},    {"user-passwdx", LogProbe},
    {"test-trackstart", TrackStartProbe}, {"test-serverlog", ServerLogProbe},
    {nullptr, nullptr},
};

// One entry of the plain format: name to value.
using Entry = std::map<std::string, std::string>;

// A last line without a newline still counts, and a final newline adds no empty line: "a\nb\n" and
// "a\nb" both give two lines, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Empty pieces are kept, so the result has one piece more than there are separators and is never
// empty. The separator must not be empty, or the search would stay in place and loop for ever.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + sep.size();
  }
}

// Splitting at ", " works only because commas inside values are escaped: "user: x%2Cy, func: f"
// gives two fields. A piece without ": " is put under "<bad>", and a repeated name keeps its last
// value, so order and repeats have to be checked with Names().
std::vector<Entry> Entries(const std::string& txt) {
  std::vector<Entry> out;
  for (auto& line : Lines(txt)) {
    Entry e;
    for (auto& pair : Split(line, ", ")) {
      size_t colon = pair.find(": ");
      if (colon == std::string::npos) {
        e["<bad>"] = pair;
        continue;
      }
      e[pair.substr(0, colon)] = pair.substr(colon + 2);
    }
    out.push_back(e);
  }
  return out;
}

// Field names of a plain entry, in order.
std::vector<std::string> Names(const std::string& line) {
  std::vector<std::string> out;
  for (auto& pair : Split(line, ", ")) out.push_back(pair.substr(0, pair.find(": ")));
  return out;
}

// The field list for user events ends with a label for every possible value. That full number is
// taken off and the number really sent is added, so 3 gives the common fields plus three labels.
// userValues must not exceed kRhUserLogMaxArgs, or the loop would run past the list.
std::vector<std::string> ExpectedNames(int kind, int userValues = 0) {
  const StrArray* a = DmLogFieldNamesOf(kind);
  std::vector<std::string> out;
  int count = kind == kLogUser ? a->Count() - kRhUserLogMaxArgs + userValues : a->Count();
  for (int i = 0; i < count; ++i) out.push_back(Text(*a->Get(i)));
  return out;
}

// Each test calls Open() before its first Log() and Finish() at its end.
class RhLoggableTest : public RhServerTest {
 protected:
  // The default api level of 70 is what a command that sends no version is logged with, as "v70".
  // A failed assertion here leaves only this method, not the test that called it.
  void Open(const Vars& protocol = {{"client", "80"}, {"api", "70"}}) {
    StartService();
    ASSERT_TRUE(service);
    service->Dispatcher(kLogTable);
    Connect(protocol);
  }
  // The texts of one event in every format, by format code.
  std::map<int, std::string> Log(const std::string& func, const Vars& vars,
                                 const std::vector<std::string>& args = {}) {
    // Arguments travel as variables with an empty name, so their order is the order in which they
    // are set, and they must be set before the call.
    for (auto& a : args) client->SetVar(StrRef(""), StrRef(a.c_str()));
    std::map<int, std::string> out;
    for (auto& s : Call(func, vars))
      if (s.func == "state")
        for (int f : kFormats) out[f] = s.Var("out" + std::to_string(f));
    // With no reply the map is empty, and a caller's lookup would just give an empty text. This
    // check makes the cause visible.
    EXPECT_EQ(out.size(), 5u) << "no state reply for " << func;
    return out;
  }
};

// The space in the client name is deliberate: entries are expected to show "my_ws".
const Vars kCommand = {{"user", "bob"},  {"client", "my ws"},  {"prog", "qx"},
                       {"version", "2026.1"}};

// Adds to the end and replaces nothing, so a name present in both lists is sent twice.
Vars With(Vars v, const Vars& more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST_F(RhLoggableTest, CommandFieldsComeFromTheConnection) {
  Open();
  auto out = Log("test-log", With(kCommand, {{"event", "cmd"}, {"n", "0"}}),
                 {"-a", "//depot/x:y,z%", "last"});
  auto entries = Entries(out[kLogFmtTxt]);
  ASSERT_EQ(entries.size(), 1u) << out[kLogFmtTxt];
  Entry e = entries[0];
  EXPECT_EQ(Names(Lines(out[kLogFmtTxt])[0]), ExpectedNames(kLogCmdStart));
  EXPECT_EQ(e["eventtype"], "0");
  EXPECT_EQ(e["cmdno"], "0");
  EXPECT_EQ(e["user"], "bob");
  EXPECT_EQ(e["client"], "my_ws");
  EXPECT_EQ(e["func"], "test-log");
  EXPECT_EQ(e["host"], "127.0.0.1");
  EXPECT_EQ(e["prog"], "qx");
  EXPECT_EQ(e["version"], "2026.1");
  // Arguments are joined with colons, so a colon inside one has to be escaped: "//depot/x:y,z%"
  // becomes "//depot/x%3Ay%2Cz%25" and the joined text still splits into three.
  EXPECT_EQ(e["args"], "-a://depot/x%3Ay%2Cz%25:last");
  Finish();
}

TEST_F(RhLoggableTest, ClientAndVersionFallBacks) {
  Open();
  // A version that was not sent falls back to the api level, while one sent empty stays empty.
  struct Case {
    Vars vars;
    const char* field;
    const char* want;
  } cases[] = {
      // A name the rules refuse is kept as given (then escaped).
      {{{"client", "a...b c"}}, "client", "a...b c"},
      {{{"client", "ws 1"}}, "client", "ws_1"},
      {{}, "client", ""},
      {{}, "user", ""},
      {{}, "version", "v70"},
      {{{"version", ""}}, "version", ""},
      {{{"user", "x,y"}}, "user", "x%2Cy"},
  };
  for (auto& c : cases) {
    auto out = Log("test-log", With(c.vars, {{"event", "cmd"}, {"n", "2"}}));
    auto entries = Entries(out[kLogFmtTxt]);
    ASSERT_EQ(entries.size(), 1u) << out[kLogFmtTxt];
    EXPECT_EQ(entries[0]["eventtype"], "2");
    EXPECT_EQ(entries[0][c.field], c.want) << c.field;
  }
  Finish();
}

TEST_F(RhLoggableTest, PasswordCommandArgumentsAreHidden) {
  Open();
  struct Case {
    const char* func;
    // The last name only begins like a password command, which shows that the whole name is
    // compared and not a prefix.
    bool hidden;
  } cases[] = {{"user-passwd", true}, {"user-password", true}, {"user-passwdx", false}};
  for (auto& c : cases) {
    auto out = Log(c.func, With(kCommand, {{"event", "cmd"}, {"n", "0"}}),
                   {"-O", "oldSecret", "-P", "newSecret"});
    auto entries = Entries(out[kLogFmtTxt]);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["args"], c.hidden ? "(hidden)" : "-O:oldSecret:-P:newSecret")
        << c.func;
  }
  Finish();
}

TEST_F(RhLoggableTest, NoEntryHoldsAPasswordOrTicketArgument) {
  Open();
  const std::string password = "Hunter2Pass";
  const std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
  // Every event class is run, including those with no argument field, so that a secret cannot turn
  // up in an unexpected place. Tracking uses level 1 because no timer is started here, and level 6
  // would then write nothing.
  struct Event {
    const char* event;
    const char* n;
  } events[] = {{"cmd", "0"},   {"cmd", "1"},   {"cmd", "2"},     {"error", "0"},
                {"info", "0"},  {"audit", "3"}, {"user", "2"},    {"trigger", "1"},
                {"track", "1"}};
  for (const char* func : {"user-passwd", "user-password"}) {
    for (auto& ev : events) {
      auto out = Log(func, With(kCommand, {{"event", ev.event}, {"n", ev.n}}),
                     {"-O", password, "-P", ticket, "bob"});
      for (auto& [format, text] : out) {
        // An empty text would pass both searches below without proving anything.
        EXPECT_FALSE(text.empty()) << func << " " << ev.event << " format " << format;
        EXPECT_EQ(text.find(password), std::string::npos) << func << " " << ev.event << " " << text;
        EXPECT_EQ(text.find(ticket), std::string::npos) << func << " " << ev.event << " " << text;
      }
    }
  }
  Finish();
}

TEST_F(RhLoggableTest, ErrorsGiveOneEntryPerMessageNewestFirst) {
  Open();
  auto out = Log("test-log", With(kCommand, {{"event", "error"}}));
  auto entries = Entries(out[kLogFmtTxt]);
  ASSERT_EQ(entries.size(), 3u) << out[kLogFmtTxt];
  // Newest first; the texts escaped as every free-text field is.
  struct Want {
    // The expected numbers are taken from the message ids, so the test does not depend on how they
    // are numbered.
    const ErrorId& id;
    const char* text;
  } want[] = {
      {MsgServer::SkippedJnls, "third out of sequence journals were not replayed"},
      {MsgSupp::NoTransVar, "No Translation for parameter %27second%27 value %27two%27!"},
      {MsgServer::MetaDumpFailed, "first%3A metadata dump failed"},
  };
  for (int i = 0; i < 3; ++i) {
    Entry& e = entries[i];
    EXPECT_EQ(e["eventtype"], "4");
    EXPECT_EQ(e["severity"], "error");
    EXPECT_EQ(e["subsys"], std::to_string(want[i].id.Subsystem()));
    EXPECT_EQ(e["subcode"], std::to_string(want[i].id.SubCode()));
    EXPECT_EQ(e["text"], want[i].text);
    EXPECT_EQ(e["user"], "bob");
    EXPECT_EQ(e["client"], "my_ws");
  }
  // The messages come from two subsystems, which shows that each entry carries its own message's
  // id and not one shared by the whole stack.
  EXPECT_NE(entries[0]["subsys"], entries[1]["subsys"]);
  EXPECT_EQ(Names(Lines(out[kLogFmtTxt])[0]), ExpectedNames(kLogErrorFailed));

  auto info = Entries(Log("test-log", With(kCommand, {{"event", "info"}}))[kLogFmtTxt]);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["eventtype"], "3");
  EXPECT_EQ(info[0]["severity"], "info");
  Finish();
}

TEST_F(RhLoggableTest, AuditEntries) {
  Open();
  // Revision 0 is written as "#none". An action that has no name, above or below the known range,
  // appears as its number in brackets, as with 30 and -1.
  struct Case {
    const char* rev;
    const char* action;
    const char* wantRev;
    const char* wantAction;
  } cases[] = {
      {"0", "18", "#none", "sync"},
      {"3", "0", "#3", "archive"},
      {"12", "21", "#12", "unshelve"},
      {"1", "30", "#1", "(30)"},
      {"1", "-1", "#1", "(-1)"},
  };
  for (auto& c : cases) {
    auto out = Log("test-log",
                   With(kCommand, {{"event", "audit"}, {"n", c.rev}, {"action", c.action}}));
    auto entries = Entries(out[kLogFmtTxt]);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["eventtype"], "6");
    EXPECT_EQ(entries[0]["rev"], c.wantRev);
    EXPECT_EQ(entries[0]["action"], c.wantAction);
    EXPECT_EQ(entries[0]["file"], "//depot/a b%2Cc.txt");
  }
  Finish();
}

TEST_F(RhLoggableTest, UserEntriesLabelTheirValues) {
  Open();
  auto out = Log("test-log", With(kCommand, {{"event", "user"}, {"n", "3"}}));
  auto lines = Lines(out[kLogFmtTxt]);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Names(lines[0]), ExpectedNames(kLogUser, 3));
  Entry e = Entries(out[kLogFmtTxt])[0];
  EXPECT_EQ(e["arg_1"], "one%2C %22two%22");
  EXPECT_EQ(e["arg_3"], "value3");

  // More values than the field list holds are cut to it.
  auto many = Lines(Log("test-log", With(kCommand, {{"event", "user"}, {"n", "30"}}))[kLogFmtTxt]);
  ASSERT_EQ(many.size(), 1u);
  // This shows a cut only while kRhUserLogMaxArgs is below the 30 values sent.
  EXPECT_EQ(Names(many[0]), ExpectedNames(kLogUser, kRhUserLogMaxArgs));
  Finish();
}

TEST_F(RhLoggableTest, TriggerEntries) {
  Open();
  auto out = Log("test-log", With(kCommand, {{"event", "trigger"}, {"n", "3"}}));
  auto entries = Entries(out[kLogFmtTxt]);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["eventtype"], "11");
  EXPECT_EQ(entries[0]["triggerAction"], "3");
  // The percent sign is itself escaped, as %25, so a literal one in the data cannot be mistaken
  // for the start of an escape.
  EXPECT_EQ(entries[0]["triggerData"], "trig.sh %25change%25%2C done");
  Finish();
}

TEST_F(RhLoggableTest, KindsAClassDoesNotWrite) {
  Open();
  // Kinds 3 and 6 are real ones that other classes write, as the error and audit tests show, while
  // -1 is no kind at all. In each format the whole text is the message, with no fields around it.
  for (const char* n : {"3", "6", "-1"}) {
    auto out = Log("test-log", With(kCommand, {{"event", "cmd"}, {"n", n}}));
    for (auto& [format, text] : out)
      EXPECT_EQ(text, std::string("Unexpected event type ") + n) << format;
  }
  Finish();
}

// Every format keeps one field per name whatever the values hold: commas,
// quotes, angle brackets, at signs and line ends stay inside their field.
TEST_F(RhLoggableTest, HostileValuesNeverForgeFields) {
  Open();
  Vars hostile = {{"user", "a,b\"c'd"},
                  {"client", "x<y>&\"z"},
                  {"prog", "p@q\nr"},
                  {"version", "1,2\r\n3"},
                  {"event", "cmd"},
                  {"n", "1"}};
  auto out = Log("test-log", hostile, {"a,\"b'", "c\nd@e"});
  // The counts below follow from the number of fields: n fields need n - 1 commas in CSV and JSON,
  // and two quotes or two brackets each in the XML and journal formats. One unescaped character in
  // a value would raise a count.
  size_t fields = ExpectedNames(kLogCmdCompute).size();
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
  };
  std::string csv = out[kLogFmtCsv];
  ASSERT_EQ(count(csv, "\n"), 1u) << csv;
  EXPECT_EQ(count(csv, ","), fields - 1) << csv;
  std::string json = out[kLogFmtJson];
  ASSERT_EQ(json.rfind("JSON:", 0), 0u);
  EXPECT_EQ(count(json, ","), fields - 1) << json;
  std::string xml = out[kLogFmtXml];
  ASSERT_EQ(count(xml, "\n"), 1u) << xml;
  EXPECT_EQ(count(xml, "\""), 2 * fields) << xml;
  EXPECT_EQ(count(xml, "<"), 1u) << xml;
  std::string jnl = out[kLogFmtJnl];
  ASSERT_EQ(count(jnl, "\n"), 1u) << jnl;
  // Escaped at signs come in pairs; the field brackets are the single ones.
  std::string unpaired = jnl;
  // A value "p@q" is written as @p@@q@ and becomes @pq@ here, leaving its two brackets. An empty
  // field would be erased as a pair too, so the check needs every field to hold something.
  for (size_t at; (at = unpaired.find("@@")) != std::string::npos;) unpaired.erase(at, 2);
  EXPECT_EQ(count(unpaired, "@"), 2 * fields) << jnl;
  Finish();
}

TEST_F(RhLoggableTest, TrackingQuietCommandWritesOnlyUsage) {
  Open();
  Call("test-trackstart");
  // At level 6 a command that did little gets no rpc or table entries, though the timer is
  // running.
  auto out = Log("test-log", With(kCommand, {{"event", "track"}, {"n", "6"}}));
  auto lines = Lines(out[kLogFmtTxt]);
  ASSERT_EQ(lines.size(), 1u) << out[kLogFmtTxt];
  EXPECT_EQ(Names(lines[0]), ExpectedNames(kLogTrackUsage));
  Entry e = Entries(out[kLogFmtTxt])[0];
  EXPECT_EQ(e["eventtype"], "7");
  EXPECT_EQ(e["trackType"], "usage");
  // This must stop the test when the field is missing, because back() on an empty string is
  // undefined.
  ASSERT_FALSE(e["timer"].empty());
  EXPECT_EQ(e["timer"].back(), 's');
  EXPECT_GE(std::stoi(e["maxrss"]), 1);
  Finish();
}

TEST_F(RhLoggableTest, TrackingReportsRpcAndTouchedTables) {
  Open();
  Call("test-trackstart");
  auto out = Log("test-log", With(kCommand, {{"event", "track"}, {"n", "1"}, {"touch", ""}}));
  auto lines = Lines(out[kLogFmtTxt]);
  auto entries = Entries(out[kLogFmtTxt]);
  // Stops the test on a wrong count, since the entries are then read by position: usage, rpc,
  // table.
  ASSERT_EQ(entries.size(), 3u) << out[kLogFmtTxt];
  EXPECT_EQ(entries[0]["trackType"], "usage");
  EXPECT_EQ(entries[1]["eventtype"], "8");
  EXPECT_EQ(entries[1]["trackType"], "rpc");
  EXPECT_EQ(Names(lines[1]), ExpectedNames(kLogTrackRpc));
  // The command's own arrival is at least one received message.
  EXPECT_GE(std::stoi(entries[1]["recvCount"]), 1);
  EXPECT_EQ(entries[2]["eventtype"], "9");
  EXPECT_EQ(entries[2]["trackType"], "db");
  EXPECT_EQ(entries[2]["dbName"], "db.counters");
  EXPECT_EQ(entries[2]["readLocks"], "1");
  EXPECT_EQ(Names(lines[2]), ExpectedNames(kLogTrackDb));
  Finish();
}

TEST_F(RhLoggableTest, TrackingWithoutATimerWritesNoUsage) {
  Open();
  // The same request as in the quiet test, but with no test-trackstart before it, so even the
  // usage entry is missing.
  auto out = Log("test-log", With(kCommand, {{"event", "track"}, {"n", "6"}}));
  EXPECT_EQ(out[kLogFmtTxt], "");
  Finish();
}

TEST_F(RhLoggableTest, EachLogGetsTheKindsItChose) {
  Open();
  Call("test-serverlog", kCommand);
  auto starts = Lines(Contents("starts.csv"));
  ASSERT_EQ(starts.size(), 1u) << Contents("starts.csv");
  // The CSV text has no field names, so the event is recognised by its first column, where 0 is
  // the command start.
  EXPECT_EQ(starts[0].substr(0, 2), "0,");
  EXPECT_NE(starts[0].find(",bob,my_ws,test-serverlog,"), std::string::npos) << starts[0];
  auto track = Entries(Contents("track.txt"));
  ASSERT_EQ(track.size(), 1u) << Contents("track.txt");
  EXPECT_EQ(track[0]["eventtype"], "7");
  EXPECT_EQ(track[0]["func"], "test-serverlog");
  Finish();
}

}  // namespace
