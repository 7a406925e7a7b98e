#include "client/clientresolve.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgclient.h"
#include "support/strarray.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_run.h"

namespace {

using Vars = ScriptedPeer::Vars;

// Answers prompts from a list; the end of the list is the end of input.
class ReplyingUser : public RecordingUser {
 public:
  using ClientUser::Prompt;
  void Prompt(const StrPtr& msg, StrBuf& rsp, int, Error* e) override {
    prompts.push_back(msg.Text());
    if (prompts.size() == 1 && first) first();
    if (replies.empty()) {
      e->Set(MsgClient::Eof);
      return;
    }
    rsp.Set(replies.front().c_str());
    replies.pop_front();
  }
  std::deque<std::string> replies;
  std::vector<std::string> prompts;
  std::function<void()> first;  // done as the dialog first asks
  // Done once as a choice has been placed over your file.
  void FileChange(const StrPtr&, int done) override {
    if (!done || !placed) return;
    std::function<void()> once;
    once.swap(placed);
    once();
  }
  std::function<void()> placed;
};

std::vector<std::string> Names(const std::string& dir) {
  FileSys* f = FileSys::Create(FileBinary);
  f->Set(StrRef(dir.c_str()));
  Error e;
  StrArray* names = f->ScanDir(&e);
  std::vector<std::string> out;
  for (int i = 0; names && i < names->Count(); ++i) out.push_back(names->Get(i)->Text());
  std::sort(out.begin(), out.end());
  delete names;
  delete f;
  return out;
}

struct Block {
  int bits;
  const char* text;
};

// Base "a b c"; theirs changes b, yours changes c, or both change b.
const std::vector<Block> kTheirsOnly = {{15, "a\n"}, {10, "T\n"}, {15, "c\n"}};
const std::vector<Block> kYoursOnly = {{15, "a\n"}, {12, "Y\n"}, {15, "c\n"}};
const std::vector<Block> kBoth = {{15, "a\n"}, {10, "T\n"}, {12, "Y\n"}, {15, "c\n"}};
const std::vector<Block> kConflict = {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}};

class ResolveTest : public ClientWorkspaceTest {
 protected:
  // A three-way merge of the blocks; close carries the extra variables.
  void Merge3(ScriptedPeer& peer, const std::vector<Block>& blocks, Vars close,
              Vars open = {}) {
    Vars o = {{"path", mine}, {"handle", "m"}, {"type", "0"},
              {"baseName", "b"}, {"theirName", "t"}, {"yourName", "y"}};
    o.insert(o.end(), open.begin(), open.end());
    auto& s = peer.On("resolve").Send("client-OpenMerge3", o);
    for (const Block& b : blocks)
      s.Send("client-WriteMerge", {{"handle", "m"}, {"data", b.text}, {"bits", std::to_string(b.bits)}});
    close.insert(close.begin(), {{"handle", "m"}, {"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NoMerge"}});
    s.Send("client-CloseMerge", close);
  }

};

TEST_F(ResolveTest, AutomaticThreeWayAnswers) {
  struct Case {
    const char* name;
    const std::vector<Block>* blocks;
    const char* mode;
    const char* level;
    const char* how;  // null: declined
    const char* force;
    const char* digestOf;  // null: no digest in the answer
    const char* after;     // your file afterwards
  } cases[] = {
      {"theirs only, safe", &kTheirsOnly, "safe", "33", "theirs", "theirs", "a\nT\nc\n", "a\nT\nc\n"},
      {"yours only, auto", &kYoursOnly, "auto", "33", "yours", nullptr, "a\nY\nc\n", "mine\n"},
      {"both, auto", &kBoth, "auto", "33", "merged", nullptr, "a\nT\nY\nc\n", "a\nT\nY\nc\n"},
      {"both, force", &kBoth, "force", "33", "merged", nullptr, "a\nT\nY\nc\n", "a\nT\nY\nc\n"},
      {"both, safe", &kBoth, "safe", "33", nullptr, nullptr, nullptr, "mine\n"},
      {"conflict, auto", &kConflict, "auto", "33", nullptr, nullptr, nullptr, "mine\n"},
      {"conflict, safe", &kConflict, "safe", "33", nullptr, nullptr, nullptr, "mine\n"},
      {"conflict, force", &kConflict, "force", "33", "edit", nullptr, nullptr,
       "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\nc\n"},
      // An old server hears of an edit as a merge, without a digest while
      // markers are in the file.
      {"conflict, force, level 10", &kConflict, "force", "10", "merged", nullptr, nullptr,
       "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\nc\n"},
      {"both, auto, level 10", &kBoth, "auto", "10", "merged", nullptr, "a\nT\nY\nc\n", "a\nT\nY\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(mine, "mine\n");
    ScriptedPeer peer;
    peer.SetProtocol("server2", c.level);
    Merge3(peer, *c.blocks, {{"mergeAuto", c.mode}});
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "resolve", &ui));
    auto yes = peer.Received("dm-Merged");
    auto no = peer.Received("dm-NoMerge");
    if (c.how) {
      ASSERT_EQ(1u, yes.size());
      EXPECT_TRUE(no.empty());
      EXPECT_EQ(c.how, yes[0].Get("mergeHow"));
      EXPECT_EQ(c.force != nullptr, yes[0].Has("force"));
      if (c.force) {
        EXPECT_EQ(c.force, yes[0].Get("force"));
      }
      EXPECT_EQ(c.digestOf != nullptr, yes[0].Has("digest"));
      if (c.digestOf) {
        EXPECT_EQ(Md5Of(c.digestOf), yes[0].Get("digest"));
      }
    } else {
      EXPECT_TRUE(yes.empty());
      ASSERT_EQ(1u, no.size());
      EXPECT_FALSE(no[0].Has("mergeHow"));
    }
    EXPECT_EQ(c.after, ReadFileText(mine));
    // The driver's temporaries are gone.
    EXPECT_EQ(std::vector<std::string>{"file"}, Names(ws));
  }
}

TEST_F(ResolveTest, TwoWayUsesTheBaseDigestFromLevel16) {
  struct Case {
    const char* level;
    const char* how;
    const char* message;
  } cases[] = {
      {"16", "theirs", "Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting"},
      // Too old for the digest: the files are compared, and they differ.
      {"15", nullptr, "Must resolve manually."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    WriteFileText(mine, "mine");
    ScriptedPeer peer;
    peer.SetProtocol("server2", c.level);
    peer.On("resolve")
        .Send("client-OpenMerge2", {{"path", mine}, {"handle", "m"}, {"type", "1"},
                                    {"digest", Md5Of("mine")}})
        .Send("client-WriteMerge", {{"handle", "m"}, {"data", "theirs"}})
        .Send("client-CloseMerge", {{"handle", "m"}, {"mergeConfirm", "dm-Merged"},
                                    {"mergeDecline", "dm-NoMerge"}, {"mergeAuto", "auto"}});
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "resolve", &ui));
    EXPECT_EQ(std::vector<std::string>{c.message}, ui.messages);
    auto yes = peer.Received("dm-Merged");
    if (c.how) {
      ASSERT_EQ(1u, yes.size());
      EXPECT_EQ(c.how, yes[0].Get("mergeHow"));
      EXPECT_EQ("theirs", yes[0].Get("force"));
      EXPECT_EQ(Md5Of("theirs"), yes[0].Get("digest"));
      EXPECT_EQ("theirs", ReadFileText(mine));
    } else {
      EXPECT_TRUE(yes.empty());
      EXPECT_EQ(1u, peer.Received("dm-NoMerge").size());
      EXPECT_EQ("mine", ReadFileText(mine));
    }
    EXPECT_EQ(std::vector<std::string>{"file"}, Names(ws));
  }
}

TEST_F(ResolveTest, NoBaseMakesTheDriverWithoutBase) {
  struct Case {
    Vars open;
    const char* message;
  } cases[] = {
      {{{"noBase", ""}}, "Diff chunks: 1 between yours and theirs (no common base)"},
      {{}, "Diff chunks: 0 yours + 1 theirs + 0 both + 0 conflicting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteFileText(mine, "mine\n");
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    Merge3(peer, kTheirsOnly, {{"mergeAuto", "force"}}, c.open);
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "resolve", &ui));
    EXPECT_EQ(std::vector<std::string>{c.message}, ui.messages);
    EXPECT_EQ(1u, peer.Received("dm-Merged").size());
  }
}

TEST_F(ResolveTest, InteractiveChoices) {
  struct Case {
    const char* name;
    const std::vector<Block>* blocks;
    std::vector<std::string> replies;
    const char* how;
    const char* force;
    int errors;
  } cases[] = {
      {"skip", &kBoth, {"s"}, nullptr, nullptr, 0},
      // The end of input quits; it is reported.
      {"end of input", &kBoth, {}, nullptr, nullptr, 1},
      {"default", &kBoth, {""}, "merged", nullptr, 0},
      // Theirs over your changes needs a confirmation and tells the server.
      {"theirs over yours", &kBoth, {"at", "y"}, "theirs", "yes", 0},
      {"theirs alone", &kTheirsOnly, {"at"}, "theirs", "theirs", 0},
      {"yours", &kTheirsOnly, {"ay"}, "yours", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(mine, "mine\n");
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    Merge3(peer, *c.blocks, {});
    ReplyingUser ui;
    ui.replies.assign(c.replies.begin(), c.replies.end());
    EXPECT_EQ(c.errors, RunScripted(peer, "resolve", &ui));
    EXPECT_FALSE(ui.prompts.empty());
    auto yes = peer.Received("dm-Merged");
    if (c.how) {
      ASSERT_EQ(1u, yes.size());
      EXPECT_EQ(c.how, yes[0].Get("mergeHow"));
      EXPECT_EQ(c.force ? c.force : "", yes[0].Get("force"));
    } else {
      EXPECT_TRUE(yes.empty());
      EXPECT_EQ(1u, peer.Received("dm-NoMerge").size());
      EXPECT_EQ("mine\n", ReadFileText(mine));
    }
  }
}

TEST_F(ResolveTest, FailedChoiceIsAskedAgainAndLeavesNoValues) {
  // Your "file" is a directory that holds something: the merged file cannot
  // be renamed onto it.
  mkdir(mine.c_str(), 0755);
  WriteFileText(mine + "/inside", "x");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  Merge3(peer, kBoth, {});
  ReplyingUser ui;
  ui.replies = {"am", "s"};
  EXPECT_EQ(1, RunScripted(peer, "resolve", &ui));
  EXPECT_EQ(2u, ui.prompts.size());
  EXPECT_EQ(1u, ui.handled.size());
  EXPECT_TRUE(peer.Received("dm-Merged").empty());
  auto no = peer.Received("dm-NoMerge");
  ASSERT_EQ(1u, no.size());
  EXPECT_FALSE(no[0].Has("mergeHow"));
  EXPECT_FALSE(no[0].Has("digest"));
  EXPECT_EQ(std::vector<std::string>{"file"}, Names(ws));
}

TEST_F(ResolveTest, AutomaticFailureDeclines) {
  mkdir(mine.c_str(), 0755);
  WriteFileText(mine + "/inside", "x");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  Merge3(peer, kTheirsOnly, {{"mergeAuto", "auto"}});
  RecordingUser ui;
  EXPECT_EQ(1, RunScripted(peer, "resolve", &ui));
  EXPECT_TRUE(peer.Received("dm-Merged").empty());
  EXPECT_EQ(1u, peer.Received("dm-NoMerge").size());
  EXPECT_EQ(std::vector<std::string>{"file"}, Names(ws));
}

TEST_F(ResolveTest, FailedOpenDeclinesWithoutAsking) {
  // No directory for the temporaries.
  mine = ws + "/nodir/file";
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  Merge3(peer, kBoth, {});
  ReplyingUser ui;
  ui.replies = {"am"};
  EXPECT_EQ(1, RunScripted(peer, "resolve", &ui));
  EXPECT_TRUE(ui.prompts.empty());
  EXPECT_EQ(1u, ui.handled.size());
  EXPECT_TRUE(peer.Received("dm-Merged").empty());
  EXPECT_EQ(1u, peer.Received("dm-NoMerge").size());
}

TEST_F(ResolveTest, PermissionsAndAnswerlessClose) {
  // mergePerms sets the mode of the file resolved.
  WriteFileText(mine, "mine\n", 0444);
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  Merge3(peer, kYoursOnly, {{"mergeAuto", "auto"}, {"mergePerms", "rw"}});
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "resolve", &ui));
  EXPECT_EQ(1u, peer.Received("dm-Merged").size());
  EXPECT_NE(0, FileMode(mine) & 0200);

  // Without mergeConfirm nothing is resolved or answered.
  WriteFileText(mine, "mine\n", 0444);
  ScriptedPeer quiet;
  quiet.SetProtocol("server2", "33");
  auto& s = quiet.On("resolve").Send("client-OpenMerge3", {{"path", mine}, {"handle", "m"}});
  for (const Block& b : kTheirsOnly)
    s.Send("client-WriteMerge", {{"handle", "m"}, {"data", b.text}, {"bits", std::to_string(b.bits)}});
  s.Send("client-CloseMerge", {{"handle", "m"}, {"mergeDecline", "dm-NoMerge"}, {"mergeAuto", "force"}});
  EXPECT_EQ(0, RunScripted(quiet, "resolve", &ui));
  for (const auto& m : quiet.Received()) EXPECT_NE(0, m.func.compare(0, 3, "dm-")) << m.func;
  EXPECT_EQ("mine\n", ReadFileText(mine));
  EXPECT_EQ(std::vector<std::string>{"file"}, Names(ws));
}

TEST_F(ResolveTest, UnknownHandleEndsTheCommand) {
  std::string outside = scratch / "outside";
  WriteFileText(outside, "x");
  setenv("QXCLIENTPATH", ws.c_str(), 1);
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  // The refused path installs nothing, so the write finds no handle.
  peer.On("resolve")
      .Send("client-OpenMerge3", {{"path", outside}, {"handle", "m"}})
      .Send("client-WriteMerge", {{"handle", "m"}, {"data", "x\n"}, {"bits", "15"}})
      .Send("client-CloseMerge", {{"handle", "m"}, {"mergeConfirm", "dm-Merged"}});
  RecordingUser ui;
  RunScripted(peer, "resolve", &ui);
  ASSERT_EQ(2u, ui.handled.size());
  EXPECT_NE(std::string::npos, ui.handled[0].find("not inside permitted")) << ui.handled[0];
  EXPECT_NE(std::string::npos, ui.handled[1].find("m: no such handle!")) << ui.handled[1];
  EXPECT_TRUE(peer.Received("dm-Merged").empty());
  EXPECT_EQ("x", ReadFileText(outside));
}

// Messages of the action dialog in their wire form.
std::string Wire(const char* fmt, int args = 0) {
  Error m;
  m.Set(ErrorId{ErrorCode(E_INFO, args, 0, 8, 901), fmt});
  StrBuf out;
  m.Marshall2(out);
  return std::string(out.Text(), static_cast<size_t>(out.Length()));
}

Vars ActionVars(Vars extra) {
  Vars v = {{"rActionType", Wire("filetype")},
            {"rActionTheirs", Wire("binary")},
            {"rActionYours", Wire("text")},
            {"rPromptTheirs", Wire("theirs: %a%", 1)},
            {"rPromptYours", Wire("yours: %a%", 1)},
            {"rPromptType", Wire("resolve %a%", 1)},
            {"rOptTheirs", Wire("at")},
            {"rOptYours", Wire("ay")},
            {"rOptMerge", Wire("am")},
            {"rOptSkip", Wire("s")},
            {"rOptAuto", Wire("a")},
            {"rOptHelp", Wire("?")},
            {"rUserPrompt", Wire("choose (%d%): ", 1)},
            {"rUserError", Wire("no %r%", 1)},
            {"rUserHelp", Wire("help for %t%", 1)}};
  v.insert(v.end(), extra.begin(), extra.end());
  return v;
}

TEST_F(ResolveTest, ActionResolveAnswers) {
  const Vars answers = {{"confirm", "dm-Yes"}, {"decline", "dm-No"}};
  struct Case {
    const char* name;
    Vars extra;
    std::vector<std::string> replies;
    const char* answer;  // null: nothing answered
    const char* result;
    std::vector<std::string> prompts;
  } cases[] = {
      {"theirs word", {{"rAutoResult", "rOptYours"}}, {"at"}, "dm-Yes", "rOptTheirs", {"choose (ay): "}},
      {"default", {{"rAutoResult", "rOptYours"}}, {""}, "dm-Yes", "rOptYours", {"choose (ay): "}},
      // The merge action was not offered; the automatic word is not taken
      // while the suggestion is to skip.
      {"not offered", {{"rAutoResult", "none"}}, {"am", "a", ""}, "dm-No", "rOptSkip",
       {"choose (s): ", "choose (s): ", "choose (s): "}},
      {"end of input", {{"rAutoResult", "rOptTheirs"}}, {}, "dm-No", "rOptSkip", {"choose (at): "}},
      {"preview", {{"rAutoResult", "rOptTheirs"}, {"preview", ""}}, {}, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vars v = ActionVars(c.extra);
    v.insert(v.end(), answers.begin(), answers.end());
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    peer.On("resolve").Send("client-ActionResolve", v);
    ReplyingUser ui;
    ui.replies.assign(c.replies.begin(), c.replies.end());
    EXPECT_EQ(0, RunScripted(peer, "resolve", &ui));
    EXPECT_EQ(c.prompts, ui.prompts);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ("resolve filetype", ui.messages[0]);
    EXPECT_EQ("theirs: binary", ui.messages[1]);
    EXPECT_EQ("yours: text", ui.messages[2]);
    auto yes = peer.Received("dm-Yes");
    auto no = peer.Received("dm-No");
    if (!c.answer) {
      EXPECT_TRUE(yes.empty());
      EXPECT_TRUE(no.empty());
      EXPECT_EQ(3u, ui.messages.size());
      continue;
    }
    auto& got = std::string(c.answer) == "dm-Yes" ? yes : no;
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(1u, yes.size() + no.size());
    EXPECT_EQ(c.result, got[0].Get("rUserResult"));
  }
}

TEST_F(ResolveTest, ActionResolveNeedsBothAnswers) {
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("resolve").Send("client-ActionResolve",
                          ActionVars({{"rAutoResult", "rOptYours"}, {"confirm", "dm-Yes"}}));
  ReplyingUser ui;
  ui.replies = {"ay"};
  EXPECT_EQ(1, RunScripted(peer, "resolve", &ui));
  EXPECT_EQ(std::vector<std::string>{"Required parameter 'confirm/decline' not set!"}, ui.handled);
  EXPECT_TRUE(ui.prompts.empty());
  EXPECT_TRUE(peer.Received("dm-Yes").empty());
}

}  // namespace

// A merge's choice goes over your file, and your file's mode is changed,
// through its folder as it is when each is done, under the root the
// merge's open held: the folder made a link to one outside, or the root
// swapped for one, between the open and the close or while the dialog
// asks, and the choice (theirs, merged, yours) is refused by name and
// declined, nothing outside written or changed in mode; under pinned roots
// your file made a hard link to one outside keeps that one's mode (a
// choice placed over it then replaces only your name).
TEST_F(ResolveTest, AChoiceIsPlacedThroughYourFoldersAsTheyAreWhenPlaced) {
  const std::string outside = scratch / "outside", d = ws + "/d";
  using Change = DiskChange;
  const struct {
    const char* name;
    Change change;
  } changes[] = {{"folder made a link", Change::kLink}, {"root swapped", Change::kRoot}, {"hard link", Change::kHardLink}};
  const struct {
    const char* mode;  // null: the dialog, answered reply
    const std::vector<Block>* blocks;
    const char* reply;
  } choices[] = {{"force", &kTheirsOnly, nullptr},
                 {"auto", &kBoth, nullptr},
                 {nullptr, &kBoth, "am"},
                 {nullptr, &kTheirsOnly, "ay"}};
  const auto tree = [&] {
    std::string out;
    for (const std::string& dir : {outside, outside + "/d"})
      for (const std::string& n : Names(dir)) {
        struct stat st;
        lstat((dir + "/" + n).c_str(), &st);
        out += dir + "/" + n + " " + std::to_string(st.st_mode & 07777) + ";";
      }
    return out;
  };
  for (const bool pinned : {false, true}) {
    for (const auto& c : changes) {
      if (c.change == Change::kHardLink && !pinned) continue;
      for (const auto& choice : choices) {
        for (const bool inDialog : {false, true}) {
          if (inDialog && choice.mode) continue;
          SCOPED_TRACE(std::string(pinned ? "pinned, " : "") + c.name + ", " + (choice.mode ? choice.mode : choice.reply) +
                       (inDialog ? ", in the dialog" : ""));
          ASSERT_EQ(system(("rm -rf '" + ws + "' '" + outside + "' '" + scratch / "ws-was" + "'").c_str()), 0);
          for (const std::string& dir : {ws, d, outside, outside + "/d"}) mkdir(dir.c_str(), 0755);
          mine = d + "/file";
          WriteFileText(mine, "a\nb\nc\n", 0644);
          WriteFileText(outside + "/d/file", "VICTIM\n", 0600);
          WriteFileText(outside + "/secret", "SECRET\n", 0600);
          const std::string before = tree();
          const auto change = [&] {
            ChangeDisk(c.change, ws, scratch / "ws-was", d, outside, outside + "/d", mine, outside + "/secret");
          };
          ScriptedPeer peer;
          peer.SetProtocol("server2", "33");
          auto& s = peer.On("resolve").Send(
              "client-OpenMerge3", {{"path", mine}, {"handle", "m"}, {"type", "0"}, {"clientRoot", ws}});
          for (const Block& b : *choice.blocks)
            s.Send("client-WriteMerge", {{"handle", "m"}, {"data", b.text}, {"bits", std::to_string(b.bits)}});
          if (!inDialog) s.Send("flush1", {{"fseq", "1"}}).Await("flush2").Do(change);
          Vars close = {{"handle", "m"}, {"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NoMerge"}, {"mergePerms", "rw"}};
          if (choice.mode) close.push_back({"mergeAuto", choice.mode});
          s.Send("client-CloseMerge", close);
          ReplyingUser ui;
          if (choice.reply) ui.replies = {choice.reply};
          if (inDialog) ui.first = change;
          const std::vector<std::string> pins = {ws};
          RunScripted(peer, "resolve", &ui, pinned ? &pins : nullptr);
          EXPECT_EQ(tree(), before);
          EXPECT_EQ(ReadFileText(outside + "/d/file"), "VICTIM\n");
          EXPECT_EQ(ReadFileText(outside + "/secret"), "SECRET\n");
          // Over a hard link made in the dialog a choice placed replaces
          // your name alone: nothing to refuse.
          const bool placedOverLink = inDialog && c.change == Change::kHardLink && std::string(choice.reply) == "am";
          EXPECT_EQ(peer.Received("dm-Merged").size(), placedOverLink ? 1u : 0u);
          EXPECT_EQ(peer.Received("dm-NoMerge").size(), placedOverLink ? 0u : 1u);
          // A choice refused in the dialog is told, and so is the mode your
          // file is then refused for the next.
          const size_t rows = placedOverLink ? 0 : inDialog && std::string(choice.reply) == "am" ? 2 : 1;
          EXPECT_EQ(ui.handled.size(), rows);
          for (const std::string& row : ui.handled) EXPECT_EQ(row.rfind("File " + mine + " refused: ", 0), 0u) << row;
          if (placedOverLink) {
            EXPECT_EQ(ReadFileText(mine), "a\nT\nY\nc\n");
          }
        }
      }
    }
  }
  ASSERT_EQ(system(("rm -rf '" + ws + "'").c_str()), 0);
  mkdir(ws.c_str(), 0755);
}

// A choice undone (your file's mode refused once it was placed) puts your
// file back, with its mode, in the very folder it was taken from and
// placed in: that folder made a link to one outside, or the root swapped
// for one, once the choice is placed, and your file is whole again in its
// folder, nothing outside written and the copy gone; under pinned roots
// your file's name made a hard link to one outside alike.
// Each file a resolve replaces is kept as it was until the command ends,
// and an undo puts back the one file it names: of two merged, or two given
// an accepted revision, either undone gets its own text back while the
// other keeps its choice; an undo that names no file kept puts back none.
TEST_F(ResolveTest, AnUndoPutsBackTheOneFileItNames) {
  const std::vector<std::string> files = {ws + "/a", ws + "/b"};
  const std::string yours = "a\nb\nc\n";
  const struct {
    const char* name;
    bool merge;
    const char* answer;  // the answer that names what each file's choice kept
    std::string result;
  } ways[] = {{"merge", true, "dm-Merged", "a\nT\nY\nc\n"}, {"accepted revision", false, "dm-ResolvedFile", "theirs\n"}};
  for (const auto& way : ways) {
    for (const int undone : {0, 1, -1}) {
      SCOPED_TRACE(std::string(way.name) + ", undo of " + (undone < 0 ? "no file" : files[undone]));
      for (const std::string& f : files) {
        unlink(f.c_str());
        WriteFileText(f, yours, 0444);
      }
      ScriptedPeer peer;
      peer.SetProtocol("server2", "33");
      ScriptedPeer::Script& s = peer.On("resolve");
      for (size_t i = 0; i < files.size(); ++i) {
        const std::string h = "h" + std::to_string(i);
        if (way.merge) {
          s.Send("client-OpenMerge3", {{"path", files[i]}, {"handle", h}, {"type", "0"}, {"baseName", "b"},
                                       {"theirName", "t"}, {"yourName", "y"}});
          for (const Block& b : kBoth)
            s.Send("client-WriteMerge", {{"handle", h}, {"data", b.text}, {"bits", std::to_string(b.bits)}});
          s.Send("client-CloseMerge", {{"handle", h}, {"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NoMerge"},
                                       {"mergeAuto", "auto"}});
        } else {
          s.Send("client-OpenFile", {{"path", files[i]}, {"handle", h}, {"type", "0"}, {"keepReplaced", ""}})
              .Send("client-WriteFile", {{"handle", h}, {"data", way.result}})
              .Send("client-CloseFile", {{"handle", h}, {"commit", ""}})
              .Send("client-Ack", {{"handle", h}, {"mergeKept", ""}, {"confirm", "dm-ResolvedFile"},
                                   {"decline", "dm-Failed"}});
        }
      }
      // Both choices made before the server finds a record that did not
      // stand, and names back what its answer named.
      s.Send("flush1", {{"fseq", "1"}}).Await("flush2");
      s.Send("client-UndoMerge", [&] {
        const auto answers = peer.Received(way.answer);
        return undone < 0 || answers.size() != files.size()
                   ? ScriptedPeer::Vars{}
                   : ScriptedPeer::Vars{{"mergeKept", answers[undone].Get("mergeKept")}};
      });
      ReplyingUser ui;
      RunScripted(peer, "resolve", &ui);
      EXPECT_TRUE(ui.handled.empty()) << ui.handled[0];
      EXPECT_EQ(peer.Received(way.answer).size(), files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const bool back = static_cast<int>(i) == undone;
        EXPECT_EQ(ReadFileText(files[i]), back ? yours : way.result);
        if (back) {
          EXPECT_EQ(FileMode(files[i]), 0444);
        }
      }
      // Nothing kept is left beside them once the command ends.
      EXPECT_EQ(Names(ws), (std::vector<std::string>{"a", "b"}));
    }
  }
}

TEST_F(ResolveTest, AChoiceUndoneIsPutBackInTheFolderItWasTakenFrom) {
  const std::string outside = scratch / "outside", d = ws + "/d", wsWas = scratch / "ws-was";
  using Change = DiskChange;
  const struct {
    const char* name;
    Change change;
    std::string folderAfter;  // where your folder is then
  } changes[] = {{"folder made a link", Change::kLink, d + "-was"},
                 {"root swapped", Change::kRoot, wsWas + "/d"},
                 {"hard link", Change::kHardLink, d}};
  for (const bool noProc : {false, true}) {
    for (const bool pinned : {false, true}) {
      for (const auto& c : changes) {
        if (c.change == Change::kHardLink && !pinned) continue;
        SCOPED_TRACE(std::string(noProc ? "without /proc, " : "") + (pinned ? "pinned, " : "") + c.name);
        if (unlink(ws.c_str()) != 0) {
          ASSERT_EQ(system(("rm -rf '" + ws + "'").c_str()), 0);
        }
        ASSERT_EQ(system(("rm -rf '" + outside + "' '" + wsWas + "'").c_str()), 0);
        for (const std::string& dir : {ws, d, outside, outside + "/d"}) mkdir(dir.c_str(), 0755);
        mine = d + "/file";
        WriteFileText(mine, "a\nb\nc\n", 0444);
        WriteFileText(outside + "/d/file", "VICTIM\n", 0600);
        WriteFileText(outside + "/secret", "SECRET\n", 0600);
        ScriptedPeer peer;
        peer.SetProtocol("server2", "33");
        Merge3(peer, kBoth, {{"mergeAuto", "auto"}, {"mergePerms", "rw"}}, {{"clientRoot", ws}});
        ReplyingUser ui;
        ui.placed = [&] {
          ChangeDisk(c.change, ws, wsWas, d, outside, outside + "/d", mine, outside + "/secret");
        };
        const std::vector<std::string> pins = {ws};
        const WithoutProc without(noProc);
        RunScripted(peer, "resolve", &ui, pinned ? &pins : nullptr);
        const std::string yours = c.folderAfter + "/file";
        EXPECT_EQ(ReadFileText(yours), "a\nb\nc\n");
        EXPECT_EQ(FileMode(yours), 0444);
        // The copy kept is gone: no other name there holds your text.
        for (const std::string& n : Names(c.folderAfter)) {
          if (n == "file") continue;
          EXPECT_NE(ReadFileText(c.folderAfter + "/" + n), "a\nb\nc\n") << n;
        }
        EXPECT_EQ(Names(outside + "/d"), std::vector<std::string>{"file"});
        EXPECT_EQ(ReadFileText(outside + "/d/file"), "VICTIM\n");
        EXPECT_EQ(FileMode(outside + "/d/file"), 0600);
        EXPECT_EQ(ReadFileText(outside + "/secret"), "SECRET\n");
        EXPECT_EQ(FileMode(outside + "/secret"), 0600);
        EXPECT_TRUE(peer.Received("dm-Merged").empty());
        EXPECT_EQ(peer.Received("dm-NoMerge").size(), 1u);
        EXPECT_EQ(ui.handled.size(), 1u);
        for (const std::string& row : ui.handled) EXPECT_EQ(row.rfind("File " + mine + " refused: ", 0), 0u) << row;
      }
    }
  }
  if (unlink(ws.c_str()) != 0) {
    ASSERT_EQ(system(("rm -rf '" + ws + "'").c_str()), 0);
  }
  mkdir(ws.c_str(), 0755);
}
