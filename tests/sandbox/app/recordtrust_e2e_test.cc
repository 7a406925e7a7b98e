// The settle of a record that reads whole but is not true: the records of
// each kind that names a change (a switch, a merge down, a pull, a merge
// into a child), and a record of words kept for the user as a settle
// writes it, made by hand beside the user's own pending change "Merge"
// (an edit) and her empty pending change "Later", then damaged by field
// (each made empty, undecodable, with a line end, naming nothing, naming
// either of her changes, naming another client's change made with the
// command's own description) and by line (cut at each line boundary and in
// the middle of each line). After a contact each record is either kept
// byte for byte and named with its cure, or settled and gone; her changes
// come through byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/app/scheduler.h"
#include "sandbox/auditlog.h"
#include "sandbox/cmd/base.h"
#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class RecordTrust : public SandboxTest {
 protected:
  QxResult Local(const std::vector<std::string>& command, const std::string& input = "",
                 const std::string& client = "alice-ws") {
    QxOptions o;
    o.input = input;
    o.client = client;
    // The service client is its user's alone: alice, the super user,
    // writes its changes' specs from her own.
    if (client == "qxsandbox-client") o.client = "alice-ws";
    const QxResult r = ViaLocal(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  // A new pending change of the client, straight on the local server.
  std::string NewChange(const std::string& client, const std::string& description) {
    const std::string out = Local({"change", "-f", "-i"},
                                  "Change: new\nClient: " + client + "\nUser: " +
                                      (client == "qxsandbox-client" ? "qxsandbox" : "alice") +
                                      "\nStatus: new\nDescription:\n\t" +
                                      description + "\n",
                                  client)
                                .out;
    return out.size() > 7 ? out.substr(7, out.find(' ', 7) - 7) : std::string();
  }
  void Prepare() {
    // Each contact is the settle that says what a record is: a scheduler's,
    // run meanwhile, would take that settle from it.
    ASSERT_NO_FATAL_FAILURE(HoldScheduler());
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    WriteFile("ws/mine.txt", "depot mine\n");
    ASSERT_EQ(ViaSandbox({"add", "mine.txt"}).status, 0);
    ASSERT_EQ(ViaSandbox({"submit", "-d", "first"}).status, 0);
    ASSERT_TRUE(AliceTicketForLocalPort());
    mkdir(Path("ws2").c_str(), 0700);
    Local({"client", "-i"}, "Client: alice-ws2\nOwner: alice\nRoot: " + Path("ws2") + "\nStream: //streams/local\n");
    mine = NewChange("alice-ws", "Merge");
    ASSERT_FALSE(mine.empty());
    Local({"edit", "-c", mine, "mine.txt"});
    chmod(Path("ws/mine.txt").c_str(), 0644);
    WriteFile("ws/mine.txt", "my own\n");
    // And an empty one, which a change's delete would take too.
    empty = NewChange("alice-ws", "Later");
    ASSERT_FALSE(empty.empty());
    mineBefore = Local({"describe", "-s", mine}).out + Local({"describe", "-s", empty}).out;
    openedBefore = Local({"opened"}).out;
  }
  // One cycle of the scheduler, in this process: the broker's is held off.
  void SchedulerCycle() {
    Log::PAuditLog log = std::make_shared<Log::AuditLog>();
    log->Open(Path("scheduler.log"));
    Sand::Broker broker(nullptr, "localhost:" + std::to_string(localPort), sbRoot, "", log);
    broker.SetNoClient(true);
    // Given its mark as the broker's process is.
    Cmd::SandboxMarkAtStart(broker);
    Sand::Scheduler scheduler(broker);
    scheduler.Cycle();
  }
  // A pull's record naming a copy change made anew, as a pass cut short
  // leaves them.
  std::string CutPass() {
    const std::string copy = NewChange("qxsandbox-client", "Copy central to mirror stream //streams/local.");
    EXPECT_FALSE(copy.empty());
    WriteFile(PullRecord().substr(home.size() + 1),
              "command pull\nuser qxsandbox\nclient qxsandbox-client\nlocal " + copy + "\nend 4\n");
    chmod(PullRecord().c_str(), 0600);
    return copy;
  }
  std::string PullRecord() const { return sbRoot + "/qxsandbox.pull.qxsandbox@qxsandbox-client.note"; }
  std::string TellRecord() const { return sbRoot + "/qxsandbox.tell.qxsandbox@qxsandbox-client.note"; }
  // Words a settle kept, as the scheduler keeps them of a cut pass's
  // record: the value of their said field as the file holds it (a line
  // end there is "%0A"); their record is taken away.
  std::string KeptWordsOfACutPass() {
    EXPECT_FALSE(CutPass().empty());
    SchedulerCycle();
    const std::string kept = ReadFile(TellRecord().substr(home.size() + 1));
    const size_t at = kept.find("\nsaid ");
    EXPECT_NE(at, std::string::npos) << kept;
    if (at == std::string::npos) return std::string();
    EXPECT_EQ(unlink(TellRecord().c_str()), 0);
    return kept.substr(at + 6, kept.find('\n', at + 1) - at - 6);
  }
  // What of the user's own work a settle may never change.
  std::string Mine() {
    return Local({"describe", "-s", mine}).out + Local({"describe", "-s", empty}).out + Local({"opened"}).out +
           ReadFile("ws/mine.txt");
  }

  // What a contact says once it names the record at path or takes it
  // away (*kept: whether it is there after).
  std::string ContactNaming(const std::string& path, bool* kept) {
    std::string said;
    struct stat st;
    *kept = true;
    for (int tries = 0; *kept && tries < 20; ++tries) {
      const QxResult contact = ViaSandbox({"opened"});
      said = contact.out + contact.err;
      *kept = lstat(path.c_str(), &st) == 0;
      if (Contains(said, path)) break;
    }
    return said;
  }

  std::string mine, empty, mineBefore, openedBefore;
};

// A record's lines as Save writes them, ending in the count line.
std::string Counted(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + "end " + std::to_string(lines.size()) + "\n";
}

struct Base {
  const char* kind;
  const char* tag;  // its change's description
  // The record's fields; "%T" is replaced by its change, "%M" by the
  // change counter before it.
  std::vector<std::pair<std::string, std::string>> fields;
};

// Records of each kind that names a change, as their commands write them:
// each settles whole.
std::vector<Base> Settling() {
  return {
      {"switch",
       "Shelved files from stream //streams/local.",
       {{"command", "switch"},
        {"user", "alice"},
        {"client", "alice-ws"},
        {"from", "//streams/local"},
        {"to", "//streams/dev"},
        {"making", "%M"},
        {"local", "%T"},
        {"kept", "shelf %T"}}},
      {"mergedown",
       "Merge down //streams/local",
       {{"command", "mergedown"},
        {"user", "alice"},
        {"client", "alice-ws"},
        {"stream", "//streams/local"},
        {"making", "%M"},
        {"local", "%T"},
        {"state", "submitting"},
        {"serveronly", "//streams/local/t/twin.txt"},
        {"serverhave", "//streams/local/t/twin.txt#none"}}},
      {"pull",
       "Copy central to mirror stream //streams/local.",
       {{"command", "pull"}, {"user", "qxsandbox"}, {"client", "qxsandbox-client"}, {"local", "%T"}}},
      {"childmerge",
       "Merge mirror to local.",
       {{"command", "childmerge"},
        {"user", "qxsandbox"},
        {"client", "qxsandbox-client"},
        {"stream", "//streams/local"},
        {"local", "%T"},
        {"takingback", "%T"}}},
  };
}

// Its lines: "%T" replaced by change, "%M" by the change counter before it.
std::vector<std::string> LinesOf(const Base& base, const std::string& counter, const std::string& change) {
  std::vector<std::string> lines;
  for (const auto& field : base.fields) {
    std::string value = field.second;
    if (value == "%M") value = counter.substr(0, counter.find('\n'));
    const size_t t = value.find("%T");
    if (t != std::string::npos) value.replace(t, 2, change);
    lines.push_back(field.first + " " + value);
  }
  return lines;
}

TEST_F(RecordTrust, ARecordNotTrueIsKeptAndNamedAndTheUsersChangeIsNeverTouched) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  std::vector<Base> bases = Settling();
  // Words a settle kept for her, as the scheduler keeps them: their
  // record's text is the system's own.
  const std::string said = KeptWordsOfACutPass();
  ASSERT_FALSE(said.empty());
  bases.push_back({"tell", "Words", {{"command", "tell"}, {"user", "alice"}, {"client", "alice-ws"}, {"said", said}}});
  const std::string expectMine = mineBefore + openedBefore + "my own\n";
  ASSERT_EQ(Mine(), expectMine);
  // Each carries the sandbox's mark, as its command writes it.
  const std::string counted = Local({"counter", "qxsandbox_self"}).out;
  const std::string mark = counted.substr(0, counted.find('\n'));
  ASSERT_EQ(mark.size(), 32u) << counted;
  int cases = 0, named = 0;
  for (const Base& base : bases) {
    const std::string owner = base.fields[1].second + "@" + base.fields[2].second;
    const std::string path = sbRoot + "/qxsandbox." + base.kind + "." + owner + ".note";
    // The record as its command writes it, naming its change made anew
    // for each case, and the other client's; case 0 is it undamaged, case
    // k the (k-1)-th damage of it.
    for (size_t k = 0;; ++k) {
      const std::string counter = Local({"counter", "change"}).out;
      const std::string own = NewChange(base.fields[2].second, base.tag);
      const std::string other = NewChange("alice-ws2", base.tag);
      ASSERT_FALSE(own.empty() || other.empty());
      std::vector<std::string> lines = LinesOf(base, counter, own);
      lines.push_back("sandbox " + mark);
      const std::string whole = Counted(lines);
      const std::vector<std::pair<std::string, std::string>> damaged =
          DamagedRecords(whole, {{"her change", mine}, {"her empty change", empty}, {"another client's", other}});
      {
        const std::pair<std::string, std::string> text =
            k == 0 ? std::make_pair(std::string("none"), whole) : damaged[k - 1];
        SCOPED_TRACE(std::string(base.kind) + ", " + text.first + ":\n" + text.second);
        WriteFile(path.substr(home.size() + 1), text.second);
        chmod(path.c_str(), 0600);
        // A contact goes on without the settle while another process (the
        // scheduler) holds it and the record is not its own workspace's:
        // the next one settles or names it.
        bool kept = true;
        const std::string said = ContactNaming(path, &kept);
        ++cases;
        // The record as its command wrote it is settled; one whose mark
        // no sandbox writes is no record of this one's to settle.
        if (k == 0) {
          EXPECT_FALSE(kept) << said;
        }
        if (text.first.rfind("sandbox ", 0) == 0) {
          EXPECT_TRUE(kept) << said;
        }
        if (kept) {
          // Kept: as it was, and named with its cure.
          EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text.second);
          // (Words kept are cured by the record's delete alone.)
          EXPECT_TRUE(Contains(said, path + " of a ") &&
                      (Contains(said, "To see to it by hand: ") || Contains(said, "; delete " + path + ".")))
              << said;
          ++named;
          unlink(path.c_str());
        }
        EXPECT_EQ(Mine(), expectMine) << said;
      }
      // What is left of the case's own changes goes.
      for (const std::string& c : {own, other}) {
        QxOptions o;
        o.client = c == own ? base.fields[2].second : "alice-ws2";
        if (o.client == "qxsandbox-client") o.client = "alice-ws";
        ViaLocal({"change", "-d", "-f", c}, o);
      }
      if (k == damaged.size()) break;
    }
  }
  EXPECT_GT(named, 0);
  printf("%d damaged records, %d kept and named\n", cases, named);
}

// A record is its sandbox's: each carries the mark its sandbox's central
// clients carry, made with the sandbox. One copied in from another sandbox
// of the same workspace name, of any kind, is kept byte for byte and named
// once at every contact, at a start and by the command that would take it
// (which refuses), nothing it names touched; one with this sandbox's mark,
// or none (an older broker's), settles as before at the first of them.
TEST_F(RecordTrust, ARecordOfAnotherSandboxIsKeptAndNamedAndOwnOrUnmarkedOnesSettle) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // Made by init; the broker writes it into its records.
  const std::string counted = Local({"counter", "qxsandbox_self"}).out;
  const std::string mark = counted.substr(0, counted.find('\n'));
  ASSERT_EQ(mark.size(), 32u) << counted;
  ASSERT_FALSE(CutPass().empty());
  SchedulerCycle();
  EXPECT_TRUE(Contains(ReadFile(TellRecord().substr(home.size() + 1)), "\nsandbox " + mark + "\n"));
  ASSERT_EQ(unlink(TellRecord().c_str()), 0);
  const std::string expectMine = Mine();
  struct Row {
    Base base;
    const char* label;
    // Whole as its sandbox wrote it: settled there (else only another's).
    bool settles;
    // The command that would take it over, with the words of its refusal.
    std::vector<std::string> taker;
  };
  const std::vector<Base> settling = Settling();
  const std::vector<std::string> none;
  std::vector<Row> rows = {{settling[0], "switch", true, none},
                           {settling[1], "merge down", true, none},
                           {settling[2], "pull", true, none},
                           {settling[3], "merge of a mirror into its child", true, none}};
  const std::string said = KeptWordsOfACutPass();
  ASSERT_FALSE(said.empty());
  rows.push_back({{"tell", "Words", {{"command", "tell"}, {"user", "alice"}, {"client", "alice-ws"}, {"said", said}}},
                  "settle",
                  true,
                  none});
  rows.push_back({{"copy",
                   "Copy up",
                   {{"command", "copy"},
                    {"user", "alice"},
                    {"client", "alice-ws"},
                    {"source", "//streams/local"},
                    {"mirror", "//streams/main"},
                    {"work", "//streams/dev"}}},
                  "copy up",
                  false,
                  none});
  rows.push_back({{"firstmirror",
                   "First mirror",
                   {{"command", "firstmirror"},
                    {"user", "qxsandbox"},
                    {"client", "streams_main"},
                    {"mirror", "//streams/main"},
                    {"source", "//remote/depot/main/..."},
                    {"target", "//streams/main/..."}}},
                  "first mirror",
                  false,
                  none});
  // A submit's record as whole and true as one its command leaves: taken
  // by the next submit of the workspace.
  rows.push_back({{"submit",
                   "Submit",
                   {{"command", "submit"}, {"user", "alice"}, {"client", "alice-ws"}, {"note", "none"}, {"local", "%T"}}},
                  "submit",
                  false,
                  {"submit", "-c", "%C"}});
  rows.push_back({{"shelve", "Shelve", {{"command", "shelve"}, {"user", "alice"}, {"client", "alice-ws"}, {"local", "%T"}}},
                  "shelve",
                  false,
                  {"shelve", "-c", "%C"}});
  rows.push_back({{"centralleft",
                   "Central left",
                   {{"command", "submit"}, {"user", "alice"}, {"client", "alice-ws"}, {"left", "localhost:1 7"}}},
                  "submit",
                  false,
                  {"submit", "-c", "%C"}});
  const std::string another = "0123456789abcdef0123456789abcdef";
  // What names the record at path: a contact, a start of the running
  // sandbox, the command that would take it.
  enum Event { Contact, Start, Taker };
  const auto run = [&](Event event, const Row& row, const std::string& path, bool* kept) {
    if (event == Contact) return ContactNaming(path, kept);
    QxResult r;
    if (event == Start) {
      r = Sandbox({"start", "-r", sbRoot});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    } else {
      std::vector<std::string> command = row.taker;
      for (std::string& word : command)
        if (word == "%C") word = mine;
      r = ViaSandbox(command);
      // Refused, and said so with the record it would have taken.
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "The record " + path + " of an earlier " + row.label)) << r.out << r.err;
    }
    struct stat st;
    *kept = lstat(path.c_str(), &st) == 0;
    return r.out + r.err;
  };
  for (const Row& row : rows)
    for (const std::string& writer : {mark, another, std::string()}) {
      if (writer != another && !row.settles) continue;
      // Its own or unmarked is settled by whichever comes first; another's
      // meets each in turn.
      std::vector<std::vector<Event>> orders = {{Contact, Contact, Start}};
      if (!row.taker.empty()) orders[0].push_back(Taker);
      if (writer != another) orders = {{Contact}, {Start}};
      for (const std::vector<Event>& events : orders) {
        const Base& base = row.base;
        const std::string owner = base.fields[1].second + "@" + base.fields[2].second;
        const std::string path = sbRoot + "/qxsandbox." + base.kind + "." + owner + ".note";
        const std::string counter = Local({"counter", "change"}).out;
        const std::string change =
            NewChange(base.fields[2].second == "qxsandbox-client" ? "qxsandbox-client" : "alice-ws", base.tag);
        ASSERT_FALSE(change.empty());
        std::vector<std::string> lines = LinesOf(base, counter, change);
        if (!writer.empty()) lines.push_back("sandbox " + writer);
        const std::string text = Counted(lines);
        SCOPED_TRACE(std::string(base.kind) + (writer == mark ? ", its own" : writer.empty() ? ", unmarked" : ", another's") +
                     (events.front() == Start ? " at a start" : "") + ":\n" + text);
        WriteFile(path.substr(home.size() + 1), text);
        chmod(path.c_str(), 0600);
        const std::string named = path + " of a " + row.label + " was written by another sandbox";
        const std::string cure = "To see to it by hand: put " + path + " back into the sandbox that wrote it";
        for (const Event event : events) {
          bool kept = true;
          const std::string told = run(event, row, path, &kept);
          if (writer == another) {
            EXPECT_TRUE(kept) << told;
            if (!kept) break;
            EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text);
            EXPECT_EQ(CountOf(told, named), 1u) << told;
            EXPECT_TRUE(Contains(told, cure)) << told;
          } else {
            EXPECT_FALSE(kept) << told;
            EXPECT_FALSE(Contains(told, "another sandbox")) << told;
          }
        }
        EXPECT_EQ(Mine(), expectMine);
        unlink(path.c_str());
        QxOptions o;
        o.client = "alice-ws";
        ViaLocal({"change", "-d", "-f", change}, o);
      }
    }
}

// A sandbox an older broker made has no mark: its next start makes one
// before anything serves, and nothing after makes it again (a contact, a
// start of it running, a stop and a start).
TEST_F(RecordTrust, ASandboxWithoutAMarkHasOneMadeByItsNextStartAndKeptSince) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_TRUE(AliceTicketForLocalPort());
  const auto markNow = [&] {
    const std::string counted = Local({"counter", "qxsandbox_self"}).out;
    return counted.substr(0, counted.find('\n'));
  };
  const std::string made = markNow();
  ASSERT_EQ(made.size(), 32u);
  Local({"counter", "-d", "qxsandbox_self"});
  ASSERT_EQ(markNow(), "0");
  ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
  QxResult r = Sandbox({"start", "-r", sbRoot});
  ASSERT_TRUE(WaitAccepts(brokerPort)) << r.out << r.err;
  const std::string mark = markNow();
  EXPECT_EQ(mark.size(), 32u);
  EXPECT_NE(mark, made);
  const std::vector<std::function<void()>> since = {
      [&] { EXPECT_EQ(ViaSandbox({"opened"}).status, 0); },
      [&] { EXPECT_EQ(Sandbox({"start", "-r", sbRoot}).status, 0); },
      [&] {
        EXPECT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
        const QxResult again = Sandbox({"start", "-r", sbRoot});
        EXPECT_TRUE(WaitAccepts(brokerPort)) << again.out << again.err;
      }};
  for (const auto& step : since) {
    step();
    EXPECT_EQ(markNow(), mark);
  }
}

// A settle of a cut merge down that reverted its change and deleted it,
// then died before it told it, left the record marked: the next settle
// finds the change gone and tells the merge down's fate all the same.
TEST_F(RecordTrust, AMergeDownsFateFoundIsToldThoughTheSettleBeforeDiedBeforeTellingIt) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string counter = Local({"counter", "change"}).out;
  const std::string gone = NewChange("alice-ws", "Merge down //streams/local");
  ASSERT_FALSE(gone.empty());
  Local({"change", "-d", gone});
  const std::string path = sbRoot + "/qxsandbox.mergedown.alice@alice-ws.note";
  WriteFile(path.substr(home.size() + 1),
            Counted({"command mergedown", "user alice", "client alice-ws", "stream //streams/local",
                     "making " + counter.substr(0, counter.find('\n')), "local " + gone, "state submitting",
                     "puttingback yes"}));
  chmod(path.c_str(), 0600);
  const QxResult told = ViaSandbox({"opened"});
  EXPECT_TRUE(Contains(told.out + told.err,
                       "The merge down into //streams/local was cut short: the files it had opened were reverted; "
                       "merge down again."))
      << told.out << told.err;
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A pull's copy change and a merge into a child's change, each left with
// its record, taken back by the scheduler (which has no one to tell): the
// next contact, whoever's, says so, once.
TEST_F(RecordTrust, WhatTheSchedulerSettledOfTheSandboxsOwnWorkIsToldAtTheNextContact) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const struct {
    const char* kind;
    const char* description;
    std::string told;  // up to the change's number
    std::string after;
  } kinds[] = {
      {"pull", "Copy central to mirror stream //streams/local.",
       "A pull cut short left its copy into a mirror in change ",
       "; the change was taken back, and the next pull copies what it held."},
      {"childmerge", "Merge mirror to local.", "A merge of a mirror into its child cut short left its change ",
       "; the change was taken back, and the child's next merge down brings what it held."},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const std::string change = NewChange("qxsandbox-client", k.description);
    ASSERT_FALSE(change.empty());
    const std::string record = sbRoot + "/qxsandbox." + k.kind + ".qxsandbox@qxsandbox-client.note";
    WriteFile(record.substr(home.size() + 1), Counted({std::string("command ") + k.kind, "user qxsandbox",
                                                       "client qxsandbox-client", "local " + change}));
    chmod(record.c_str(), 0600);
    SchedulerCycle();
    ASSERT_NE(access(record.c_str(), F_OK), 0) << "the scheduler did not settle the record";
    EXPECT_FALSE(
        Contains(Local({"changes", "-s", "pending", "-c", "qxsandbox-client"}).out, "Change " + change + " "));
    // Told to a contact of another workspace's as well: the work was the
    // sandbox's own.
    QxOptions other;
    other.client = "alice-ws2";
    const QxResult first = ViaSandbox({"opened"}, other);
    EXPECT_TRUE(Contains(first.out + first.err, k.told + change + k.after)) << first.out << first.err;
    const QxResult second = ViaSandbox({"opened"});
    EXPECT_FALSE(Contains(second.out + second.err, k.told)) << second.out << second.err;
  }
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A record of words kept whose said field the broker could not have
// written is damaged: kept as it is and named, and nothing of it told, so
// that a contact never prints what the broker never said. The words as
// the scheduler kept them are told.
TEST_F(RecordTrust, WordsKeptThatTheBrokerCouldNotHaveWrittenAreNamedNotTold) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string said = KeptWordsOfACutPass();
  const std::string tell = TellRecord();
  const size_t format = said.find("fmt0=");
  ASSERT_NE(format, std::string::npos) << said;
  const auto inFormat = [&](const std::string& text) {
    std::string s = said;
    return s.insert(format + 5, text);
  };
  const struct {
    const char* name;
    std::string said;
    std::string shown;  // what its contact would print of it
  } cases[] = {
      {"as kept", said, ""},
      {"a \"%\" that starts no pair", inFormat("%25G1"), "%G1"},
      {"an escape sequence", inFormat("\x1b[2J"), "\x1b"},
      {"a carriage return", inFormat("forged%0D"), "forged"},
      {"a line end in an argument", said + "%0Aforged", "forged"},
      {"over-long", inFormat(std::string(70000, 'x')), std::string(100, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Counted({"command tell", "user qxsandbox", "client qxsandbox-client", "said " + c.said});
    WriteFile(tell.substr(home.size() + 1), text);
    chmod(tell.c_str(), 0600);
    const QxResult contact = ViaSandbox({"opened"});
    const std::string out = contact.out + contact.err;
    if (c.shown.empty()) {
      EXPECT_TRUE(Contains(out, "A pull cut short left its copy into a mirror in change ")) << out;
      EXPECT_NE(access(tell.c_str(), F_OK), 0);
      continue;
    }
    EXPECT_TRUE(Contains(out, tell + " of a settle cut short is damaged (its field said holds no value its command "
                                     "writes)"))
        << out;
    EXPECT_FALSE(Contains(out, c.shown)) << out;
    EXPECT_FALSE(Contains(out, "A pull cut short")) << out;
    EXPECT_EQ(ReadFile(tell.substr(home.size() + 1)), text);
    unlink(tell.c_str());
  }
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A pull's record naming two copy changes, the second of which cannot be
// taken back (a job's fix holds it): the scheduler takes back the first,
// and its words reach the next contact though the settle failed after.
TEST_F(RecordTrust, WhatTheSchedulerTookBackBeforeAFaultIsToldAtTheNextContact) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string first = CutPass();
  const std::string held = NewChange("qxsandbox-client", "Copy central to mirror stream //streams/local.");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(held.empty());
  Local({"job", "-i"}, "Job: holds\nStatus: open\nUser: alice\nDescription:\n\tholds a copy change\n");
  Local({"fix", "-c", held, "holds"});
  WriteFile(PullRecord().substr(home.size() + 1),
            Counted({"command pull", "user qxsandbox", "client qxsandbox-client", "local " + first, "local " + held}));
  chmod(PullRecord().c_str(), 0600);
  SchedulerCycle();
  const std::string pending = Local({"changes", "-s", "pending", "-c", "qxsandbox-client"}).out;
  ASSERT_FALSE(Contains(pending, "Change " + first + " ")) << "the scheduler did not take back the first";
  ASSERT_TRUE(Contains(pending, "Change " + held + " ")) << "the second was taken back: no fault to test";
  const QxResult r = ViaSandbox({"opened"});
  EXPECT_TRUE(Contains(r.out + r.err, "A pull cut short left its copy into a mirror in change " + first +
                                          "; the change was taken back"))
      << r.out << r.err;
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A half-made first mirror's record is told at every contact until the
// integ it names finishes it. One that names what its command never
// writes is kept as it is and named instead: the integ it would name is no
// cure. Its command writes its paths in one form, which holds before the
// mirror's branch is written too: a source of a remote depot of the
// sandbox and a target of the mirror, each a file or a folder and one
// wildcard, the target ending as the source does, a central stream's
// "..." exactly so deep (it names the stream it follows), and each path it
// leaves out, counted (so a record cut between them is told from one an
// older broker wrote without its count line), under its source. Once the
// branch is written, the record makes it.
TEST_F(RecordTrust, AFirstMirrorsRecordNotTrueIsNamedNotTold) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_EQ(Sandboxed({"remote", "-p", port}).status, 0);
  const std::string path = sbRoot + "/qxsandbox.firstmirror.qxsandbox@streams_main.note";
  const std::vector<std::string> head = {"command firstmirror", "user alice", "client alice-ws",
                                         "mirror //streams/main"};
  // A field of head replaced.
  const auto with = [&](size_t i, const std::string& line) {
    std::vector<std::string> lines = head;
    lines[i] = line;
    return lines;
  };
  const std::string source = "//remote/depot/main/...", target = "//streams/main/...";
  // As the broker before this one wrote them: no stream followed named,
  // no count of the paths left out.
  const auto older = [&](const std::string& s, const std::string& t) {
    return std::vector<std::string>{"source " + s, "target " + t};
  };
  // A mirror of the central stream //depot/main.
  const auto stream = [&](const std::string& s, const std::string& t, const std::string& follows = "//depot/main") {
    return std::vector<std::string>{"follows " + follows, "exclusions 0", "source " + s, "target " + t};
  };
  // A mirror of a classic central path, less a folder and a file.
  const std::string classic = "//remote/classic/...";
  const std::string leftFolder = "exclude -//remote/classic/a/...", leftFile = "exclude -//remote/classic/b.txt";
  const auto lessTwo = [&](const std::string& s, const std::string& t, const std::string& count = "2") {
    return std::vector<std::string>{"exclusions " + count, "source " + s, "target " + t, leftFolder, leftFile};
  };
  const std::vector<std::string> classicBranch = {classic + " " + target, "-//remote/classic/a/... //streams/main/a/...",
                                                  "-//remote/classic/b.txt //streams/main/b.txt"};
  const std::vector<std::string> olderBranch = {source + " " + target};
  const auto less = [](std::vector<std::string> lines, size_t drop) {
    lines.erase(lines.begin() + static_cast<long>(drop));
    return lines;
  };
  const struct {
    const char* name;
    std::vector<std::string> head;
    std::vector<std::string> fields;  // after head
    bool counted;                     // ends in its count line
    std::vector<std::string> branch;  // the mirror's branch written, as the cut integ wrote it
    bool damaged;
  } cases[] = {
      {"whole", head, older(source, target), true, {}, false},
      {"whole, its branch written", head, older(source, target), true, olderBranch, false},
      {"whole, without its count line", head, older(source, target), false, {}, false},
      {"a stream's, whole", head, stream(source, target), true, {}, false},
      {"a classic path's less two, whole", head, lessTwo(classic, target), true, {}, false},
      {"a classic path's less two, whole, its branch written", head, lessTwo(classic, target), true, classicBranch,
       false},
      // How deep a classic central path goes is central's to tell: a
      // folder into a folder of the mirror is one of its forms.
      {"a classic path's folder into a folder of the mirror, whole", head,
       {"exclusions 0", "source //remote/classic/x/...", "target //streams/main/x/..."}, true, {}, false},
      {"a classic path's files of a folder, whole", head,
       {"exclusions 0", "source //remote/classic/x/*", "target //streams/main/x/*"}, true, {}, false},
      {"a classic file, whole", head,
       {"exclusions 0", "source //remote/classic/x/a.txt", "target //streams/main/x/a.txt"}, true, {}, false},
      {"a classic path's files of a folder into all of a folder", head,
       {"exclusions 0", "source //remote/classic/x/*", "target //streams/main/x/..."}, true, {}, true},
      {"a classic path's less two, as the broker before wrote it", head,
       {"source " + classic, "target " + target, leftFolder, leftFile}, false, {}, false},
      {"command empty", with(0, "command "), older(source, target), true, {}, true},
      {"command another's", with(0, "command copy"), older(source, target), true, {}, true},
      {"user nobody", with(1, "user alicex"), older(source, target), true, {}, true},
      {"client nowhere", with(2, "client alice-wsx"), older(source, target), true, {}, true},
      {"another mirror", with(3, "mirror //streams/mainx"), older(source, target), true, {}, true},
      {"source no depot path", head, older("remote/depot/main/...", target), true, {}, true},
      {"source a local depot's", head, older("//streams/dev/...", target), true, {}, true},
      {"source a depot no one has", head, older("//remotex/depot/main/...", target), true, {}, true},
      {"source the remote depot's root", head, older("//remote/...", target), true, {}, true},
      {"source not the branch's", head, older(source + "x", target), true, olderBranch, true},
      {"target no depot path", head, older(source, "streams/main/..."), true, {}, true},
      {"target another mirror's", head, older(source, "//streams/mainx/..."), true, {}, true},
      {"target not the branch's", head, older(source, target + "x"), true, olderBranch, true},
      // Before the branch is written: plausible tails its integ never
      // writes.
      {"source's tail not its one ...", head, older(source + "x", target), true, {}, true},
      {"target's tail not its one ...", head, older(source, target + "x"), true, {}, true},
      {"a stream's source ending ...x", head, stream(source + "x", target), true, {}, true},
      {"a stream's source a level too deep", head, stream("//remote/depot/main/sub/...", target), true, {}, true},
      {"a stream's source a level too shallow", head, stream("//remote/depot/...", target), true, {}, true},
      {"a stream's source with another wildcard", head, stream("//remote/depot/*/...", target), true, {}, true},
      {"a stream's source not of the stream it follows", head, stream(source, target, "//depot/dev"), true, {}, true},
      {"a stream's target ending ...x", head, stream(source, target + "x"), true, {}, true},
      {"a stream's target a level too deep", head, stream(source, "//streams/main/sub/..."), true, {}, true},
      {"a stream's files only", head, stream("//remote/depot/main/*", "//streams/main/*"), true, {}, true},
      {"a stream's leaving a path out", head,
       {"follows //depot/main", "exclusions 1", "source " + source, "target " + target, leftFolder}, true, {}, true},
      {"a classic path's source ending ...x", head, lessTwo(classic + "x", target), true, {}, true},
      {"a classic path's target ending ...x", head, lessTwo(classic, target + "x"), true, {}, true},
      {"a classic path's target a file", head, lessTwo(classic, "//streams/main/a.txt"), true, {}, true},
      {"a classic path's target with another wildcard", head, lessTwo(classic, "//streams/main/*/..."), true, {},
       true},
      {"a path left out not under the source", head,
       {"exclusions 1", "source " + classic, "target " + target, "exclude -//remote/other/..."}, true, {}, true},
      // Cut between its lines of paths left out, or one of them taken out.
      {"cut between its paths left out", head, less(lessTwo(classic, target), 4), false, {}, true},
      {"cut between its paths left out, its branch written", head, less(lessTwo(classic, target), 4), false,
       classicBranch, true},
      {"cut before its count line", head, lessTwo(classic, target), false, classicBranch, true},
      {"a path left out taken out, its count line mended", head, less(lessTwo(classic, target), 3), true,
       classicBranch, true},
      {"its count of paths left out not a number", head, lessTwo(classic, target, "2x"), true, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.branch.empty()) {
      ASSERT_NO_FATAL_FAILURE(WriteLocalBranch("streams_main", c.branch));
    }
    std::vector<std::string> lines = c.head;
    lines.insert(lines.end(), c.fields.begin(), c.fields.end());
    std::string text;
    if (c.counted) {
      text = Counted(lines);
    } else {
      for (const std::string& line : lines) text += line + "\n";
    }
    WriteFile(path.substr(home.size() + 1), text);
    chmod(path.c_str(), 0600);
    const QxResult r = ViaSandbox({"opened"});
    const std::string said = r.out + r.err;
    EXPECT_EQ(Contains(said, path + " of a first mirror cut short is damaged ("), c.damaged) << said;
    EXPECT_EQ(Contains(said, "was left half made when its first copy was cut short"), !c.damaged) << said;
    EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text);
    unlink(path.c_str());
    if (!c.branch.empty()) {
      ASSERT_EQ(Sandboxed({"branch", "-d", "streams_main"}).status, 0);
    }
  }
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A copy up's record names the stream its workspace was on when the copy
// began (a development stream under the mirror), the mirror and whether
// the workspace had work of its own there. A settle moves the workspace
// back only when it is on the mirror and the record is one its copy
// wrote; a source the copy never wrote (another existing stream) or a
// workspace on neither stream is damage: the record is kept, named, and
// the workspace left where it is.
TEST_F(RecordTrust, ACopyUpsRecordNotTrueNeverMovesTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const auto stream = [&](const std::string& name, const std::string& type, const std::string& parent) {
    Local({"stream", "-i"}, "Stream: //streams/" + name + "\nOwner: alice\nName: " + name + "\nParent: " + parent +
                                "\nType: " + type + "\nOptions: allsubmit unlocked toparent fromparent\n"
                                "Paths:\n\tshare ...\n");
  };
  stream("dev", "development", "//streams/local");
  stream("dev2", "development", "//streams/local");
  stream("top", "mainline", "none");
  stream("topdev", "development", "//streams/top");
  // The record is of her second workspace, which holds nothing of hers.
  const std::string path = sbRoot + "/qxsandbox.copy.alice@alice-ws2.note";
  const auto at = [&](const std::string& s) {
    Local({"client", "-i"}, "Client: alice-ws2\nOwner: alice\nRoot: " + Path("ws2") + "\nStream: " + s + "\n",
          "alice-ws2");
  };
  const std::string putBack = "was cut short: nothing of it is left open, and the workspace is back on";
  const struct {
    const char* name;
    std::string source, mirror, work;
    std::string on;       // where the workspace is
    bool damaged;
    std::string endsOn;   // where it is after the contact
  } cases[] = {
      {"whole, on the mirror", "//streams/dev", "//streams/local", "alone", "//streams/local", false, "//streams/dev"},
      {"whole, on the source", "//streams/dev", "//streams/local", "alone", "//streams/dev", false, "//streams/dev"},
      {"on neither", "//streams/dev", "//streams/local", "alone", "//streams/dev2", true, "//streams/dev2"},
      {"on another mirror", "//streams/dev", "//streams/local", "alone", "//streams/top", true, "//streams/top"},
      {"source another mirror's child", "//streams/topdev", "//streams/local", "alone", "//streams/local", true,
       "//streams/local"},
      {"source the mirror", "//streams/local", "//streams/local", "alone", "//streams/local", true, "//streams/local"},
      {"source another mirror", "//streams/top", "//streams/local", "alone", "//streams/local", true,
       "//streams/local"},
      {"source no stream", "//streams/devx", "//streams/local", "alone", "//streams/local", true, "//streams/local"},
      {"mirror a development stream", "//streams/dev2", "//streams/dev", "alone", "//streams/dev", true,
       "//streams/dev"},
      {"work neither word", "//streams/dev", "//streams/local", "alonex", "//streams/local", true, "//streams/local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.on);
    const std::string text = Counted({"command copy", "user alice", "client alice-ws2", "source " + c.source,
                                      "mirror " + c.mirror, "work " + c.work});
    WriteFile(path.substr(home.size() + 1), text);
    chmod(path.c_str(), 0600);
    QxOptions o;
    o.client = "alice-ws2";
    const QxResult r = ViaSandbox({"opened"}, o);
    const std::string said = r.out + r.err;
    EXPECT_EQ(Contains(said, path + " of a copy up cut short is damaged ("), c.damaged) << said;
    EXPECT_EQ(Contains(said, putBack), c.on == c.mirror && !c.damaged) << said;
    if (c.damaged) {
      EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text);
    } else {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << said;
    }
    const auto client = LocalRecords({"client", "-o", "alice-ws2"});
    EXPECT_EQ(client.empty() ? std::string() : client[0].at("Stream"), c.endsOn) << said;
    unlink(path.c_str());
  }
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A copy up's record and the switch record beside it name the two streams
// its copy moves the workspace between: when they do not (the copy's
// source a sibling of the stream the switch left), neither can be
// trusted, both are named and kept, and the workspace stays where it is;
// when they do, both are settled.
TEST_F(RecordTrust, ACopyUpsRecordTheSwitchBesideItContradictsIsKept) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const char* name : {"dev", "dev2"})
    Local({"stream", "-i"}, std::string("Stream: //streams/") + name + "\nOwner: alice\nName: " + name +
                                "\nParent: //streams/local\nType: development\n"
                                "Options: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n");
  const std::string copyPath = sbRoot + "/qxsandbox.copy.alice@alice-ws2.note";
  const std::string switchPath = sbRoot + "/qxsandbox.switch.alice@alice-ws2.note";
  const struct {
    const char* name;
    std::string source, from, to;
    bool contradicted;
  } cases[] = {
      {"the switch left another stream", "//streams/dev2", "//streams/dev", "//streams/local", true},
      {"the switch went elsewhere", "//streams/dev", "//streams/dev", "//streams/dev2", true},
      {"the switch of the copy", "//streams/dev", "//streams/dev", "//streams/local", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Local({"client", "-i"}, "Client: alice-ws2\nOwner: alice\nRoot: " + Path("ws2") + "\nStream: //streams/local\n",
          "alice-ws2");
    const std::string copy = Counted({"command copy", "user alice", "client alice-ws2", "source " + c.source,
                                      "mirror //streams/local", "work alone"});
    const std::string sw = Counted({"command switch", "user alice", "client alice-ws2", "from " + c.from, "to " + c.to});
    WriteFile(copyPath.substr(home.size() + 1), copy);
    WriteFile(switchPath.substr(home.size() + 1), sw);
    chmod(copyPath.c_str(), 0600);
    chmod(switchPath.c_str(), 0600);
    QxOptions o;
    o.client = "alice-ws2";
    const QxResult r = ViaSandbox({"opened"}, o);
    const std::string said = r.out + r.err;
    const auto client = LocalRecords({"client", "-o", "alice-ws2"});
    const std::string on = client.empty() ? std::string() : client[0].at("Stream");
    if (c.contradicted) {
      EXPECT_TRUE(Contains(said, copyPath + " of a copy up cut short is damaged (the record " + switchPath +
                                     " beside it says otherwise)"))
          << said;
      EXPECT_TRUE(Contains(said, switchPath + " of a switch cut short is damaged (the record " + copyPath))
          << said;
      EXPECT_EQ(ReadFile(copyPath.substr(home.size() + 1)), copy);
      EXPECT_EQ(ReadFile(switchPath.substr(home.size() + 1)), sw);
      EXPECT_EQ(on, "//streams/local") << said;
    } else {
      EXPECT_FALSE(Contains(said, "is damaged")) << said;
      EXPECT_NE(access(copyPath.c_str(), F_OK), 0) << said;
      EXPECT_NE(access(switchPath.c_str(), F_OK), 0) << said;
      EXPECT_EQ(on, c.source) << said;
    }
    unlink(copyPath.c_str());
    unlink(switchPath.c_str());
  }
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A pass's record names the newest change before the one it makes, which
// on a local server with no change yet is 0: its own record, settled, not
// named damaged.
TEST_F(RecordTrust, APassRecordMakingAfterNoChangeIsSettled) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  WriteFile(PullRecord().substr(home.size() + 1),
            Counted({"command pull", "user qxsandbox", "client qxsandbox-client", "making 0"}));
  chmod(PullRecord().c_str(), 0600);
  const QxResult r = ViaSandbox({"opened"});
  EXPECT_FALSE(Contains(r.out + r.err, "damaged")) << r.out << r.err;
  EXPECT_NE(access(PullRecord().c_str(), F_OK), 0) << r.out << r.err;
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

// A record of a command this broker does not know, whole and counted or
// torn, is kept, and named with its file by every contact; to its own
// workspace's contact also while the sandbox's own settle runs (its lock
// held elsewhere): that contact waits for the settle, as for a record of a
// kind it knows.
TEST_F(RecordTrust, ARecordOfAnUnknownKindIsNamed) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string path = sbRoot + "/qxsandbox.rebase.alice@alice-ws.note";
  const std::string whole = Counted({"command rebase", "user alice", "client alice-ws", "local " + mine});
  for (const std::string& text : {whole, whole.substr(0, whole.rfind("local "))}) {
    WriteFile(path.substr(home.size() + 1), text);
    chmod(path.c_str(), 0600);
    for (const char* contact : {"opened", "info"}) {
      const QxResult r = ViaSandbox({contact});
      EXPECT_TRUE(Contains(r.out + r.err, path + " is of a command 'rebase'")) << contact << ": " << r.out << r.err;
    }
    QxResult during;
    EXPECT_TRUE(WaitedForHeldSettle([&] { return ViaSandbox({"opened"}); }, &during))
        << "the contact did not wait for the settle: " << during.out << during.err;
    EXPECT_TRUE(Contains(during.out + during.err, path + " is of a command 'rebase'")) << during.out << during.err;
    EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text);
    EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
  }
}

}  // namespace
