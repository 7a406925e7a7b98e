// The settle of a record that reads whole but is not true: the records of
// each kind that names a change (a switch, a merge down, a pull, a merge
// into a child) made by hand beside the user's own pending change "Merge"
// (an edit) and her empty pending change "Later", then damaged by field
// (each made empty, undecodable, with a line end, naming nothing, naming
// either of her changes, naming another client's change made with the
// command's own description) and by line (cut at each line boundary and in
// the middle of each line). After a contact each record is either kept
// byte for byte and named with its cure, or settled and gone; her changes
// come through byte for byte.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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
  // What of the user's own work a settle may never change.
  std::string Mine() {
    return Local({"describe", "-s", mine}).out + Local({"describe", "-s", empty}).out + Local({"opened"}).out +
           ReadFile("ws/mine.txt");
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

TEST_F(RecordTrust, ARecordNotTrueIsKeptAndNamedAndTheUsersChangeIsNeverTouched) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::vector<Base> bases = {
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
        {"state", "submitting"}}},
      {"pull",
       "Copy central to mirror stream //streams/local.",
       {{"command", "pull"}, {"user", "qxsandbox"}, {"client", "qxsandbox-client"}, {"local", "%T"}}},
      {"childmerge",
       "Merge mirror to local.",
       {{"command", "childmerge"},
        {"user", "qxsandbox"},
        {"client", "qxsandbox-client"},
        {"stream", "//streams/local"},
        {"local", "%T"}}},
  };
  const std::string expectMine = mineBefore + openedBefore + "my own\n";
  ASSERT_EQ(Mine(), expectMine);
  int cases = 0, named = 0;
  for (const Base& base : bases) {
    const std::string owner = base.fields[1].second + "@" + base.fields[2].second;
    const std::string path = sbRoot + "/qxsandbox." + base.kind + "." + owner + ".note";
    // Each damage: the field (or -1 for a cut of the lines) and how.
    struct Damage {
      std::string what;
      int field;
      std::string value;  // "%O": the other client's change, "%U": hers
    };
    std::vector<Damage> damages;
    damages.push_back({"none", -1, ""});
    for (size_t i = 0; i < base.fields.size(); ++i) {
      const std::string& name = base.fields[i].first;
      const std::string& value = base.fields[i].second;
      const bool number = value == "%T" || value == "%M";
      const int f = static_cast<int>(i);
      damages.push_back({name + " empty", f, ""});
      damages.push_back({name + " undecodable", f, value.substr(0, 1) + "%G1" + value.substr(1)});
      damages.push_back({name + " with a line end", f, value + "%0Aextra"});
      damages.push_back({name + " naming nothing", f, number ? "99999" : value + "x"});
      if (number) {
        damages.push_back({name + " naming her change", f, "%U"});
        damages.push_back({name + " naming her empty change", f, "%E"});
        damages.push_back({name + " naming another client's", f, "%O"});
      }
    }
    // Cuts of the whole record's text.
    damages.push_back({"cut", -2, ""});
    for (size_t d = 0; d < damages.size(); ++d) {
      const Damage damage = damages[d];
      // Its change and the other client's, made anew for each case.
      const std::string counter = Local({"counter", "change"}).out;
      const std::string own = NewChange(base.fields[2].second, base.tag);
      const std::string other = NewChange("alice-ws2", base.tag);
      ASSERT_FALSE(own.empty() || other.empty());
      std::vector<std::string> lines;
      for (size_t i = 0; i < base.fields.size(); ++i) {
        std::string value = base.fields[i].second;
        if (static_cast<int>(i) == damage.field) value = damage.value;
        for (const auto& r : std::vector<std::pair<std::string, std::string>>{
                 {"%T", own}, {"%M", counter.substr(0, counter.find('\n'))}, {"%O", other}, {"%U", mine},
                 {"%E", empty}})
          for (size_t at = value.find(r.first); at != std::string::npos; at = value.find(r.first))
            value.replace(at, r.first.size(), r.second);
        lines.push_back(base.fields[i].first + " " + value);
      }
      const std::string whole = Counted(lines);
      std::vector<std::pair<std::string, std::string>> texts;  // what, the record's text
      if (damage.field == -2) {
        // Cut at each line boundary and in the middle of each line.
        size_t start = 0;
        for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1) {
          const size_t end = whole.find('\n', at);
          texts.push_back({"cut before line " + std::to_string(++start), whole.substr(0, at)});
          texts.push_back({"cut in line " + std::to_string(start), whole.substr(0, at + (end - at + 1) / 2)});
        }
      } else {
        texts.push_back({damage.what, whole});
      }
      for (const auto& text : texts) {
        SCOPED_TRACE(std::string(base.kind) + ", " + text.first + ":\n" + text.second);
        WriteFile(path.substr(home.size() + 1), text.second);
        chmod(path.c_str(), 0600);
        const QxResult contact = ViaSandbox({"opened"});
        const std::string said = contact.out + contact.err;
        ++cases;
        struct stat st;
        const bool kept = lstat(path.c_str(), &st) == 0;
        // The record as its command wrote it is settled.
        if (damage.what == "none") {
          EXPECT_FALSE(kept) << said;
        }
        if (kept) {
          // Kept: as it was, and named with its cure.
          EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text.second);
          EXPECT_TRUE(Contains(said, path + " of a ") && Contains(said, "To see to it by hand: ")) << said;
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
    }
  }
  // The whole records settle; every damage of a field that names a change
  // is kept.
  EXPECT_GT(named, 0);
  printf("%d damaged records, %d kept and named\n", cases, named);
}

// A whole, counted record of a command this broker does not know is kept,
// and named with its file by every contact.
TEST_F(RecordTrust, ARecordOfAnUnknownKindIsNamed) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string path = sbRoot + "/qxsandbox.rebase.alice@alice-ws.note";
  const std::string text = Counted({"command rebase", "user alice", "client alice-ws", "local " + mine});
  WriteFile(path.substr(home.size() + 1), text);
  chmod(path.c_str(), 0600);
  for (const char* contact : {"opened", "info"}) {
    const QxResult r = ViaSandbox({contact});
    EXPECT_TRUE(Contains(r.out + r.err, path + " is of a command 'rebase'")) << contact << ": " << r.out << r.err;
  }
  EXPECT_EQ(ReadFile(path.substr(home.size() + 1)), text);
  EXPECT_EQ(Mine(), mineBefore + openedBefore + "my own\n");
}

}  // namespace
