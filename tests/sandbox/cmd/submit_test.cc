// The submit command's own pieces: its note and counter forms, its lock
// file, the classification of a change's files (over a local qxd whose
// //streams/mirror is owned by the service user, with the child
// //streams/mdev and the second mirror //streams/other), the success test
// of a central submit, and the trigger callbacks reaching it only with the
// sandbox's trigger secret.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/secrets.h"
#include "support/msgserver.h"
#include "tests/sandbox/broker/rawclient.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

using Cmd::SubmitNote;

std::string Words(const SubmitNote& n) { return n.action + "|" + n.mirr + "|" + n.cent; }

TEST(SubmitNote, CounterValuesReadAsANoteOrTheDefault) {
  EXPECT_EQ(Words(SubmitNote()), "none|-|-");
  const struct {
    const char* value;
    const char* note;
  } cases[] = {
      {"sweep 12 40", "sweep|12|40"},
      {"cleanup+pull 7 -", "cleanup+pull|7|-"},
      {"  cleanup\t7   -  ", "cleanup|7|-"},
      {"sweep 12 40 more", "sweep|12|40"},
      {"cleanup 7", "none|-|-"},
      {"sweep", "none|-|-"},
      {"0", "none|-|-"},
      {"", "none|-|-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(SubmitNote::Parse(c.value)), c.note) << "'" << c.value << "'";
}

TEST(SubmitNote, EmptyWordsAreStoredAndTestedAsTheirDefaults) {
  const struct {
    SubmitNote note;
    const char* stored;
    bool none, noMirror, noCentral, isDefault;
  } cases[] = {
      {SubmitNote(), "none - -", true, true, true, true},
      {SubmitNote("", "", ""), "none - -", true, true, true, true},
      {SubmitNote("cleanup", "5", ""), "cleanup 5 -", false, false, true, false},
      {SubmitNote("sweep", "5", "9"), "sweep 5 9", false, false, false, false},
      {SubmitNote("none", "", "9"), "none - 9", true, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.note.Stored(), c.stored);
    EXPECT_EQ(c.note.IsNoneAction(), c.none) << c.stored;
    EXPECT_EQ(c.note.IsNoMirror(), c.noMirror) << c.stored;
    EXPECT_EQ(c.note.IsNoCentral(), c.noCentral) << c.stored;
    EXPECT_EQ(c.note.IsDefault(), c.isDefault) << c.stored;
    // What is stored reads back as the same note.
    EXPECT_EQ(SubmitNote::Parse(c.note.Stored()).Stored(), c.stored);
  }
}

TEST(SubmitArgs, TheOptionsOfSubmitAreParsedAndOthersRefused) {
  const Cmd::SubmitArgs a = Cmd::ParseSubmitArgs({"-c", "12", "-d", "Fix parser", "-f", "revertunchanged", "-r",
                                                  "-s", "//streams/main/a.c"});
  EXPECT_EQ(a.change, "12");
  EXPECT_EQ(a.description, "Fix parser");
  EXPECT_EQ(a.submitOption, "revertunchanged");
  EXPECT_TRUE(a.r && a.s);
  EXPECT_FALSE(a.i || a.t);
  EXPECT_EQ(a.files, std::vector<std::string>{"//streams/main/a.c"});
  EXPECT_EQ(Cmd::ParseSubmitArgs({}).change, "");
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"-x"}, {"-c"}}) {
    try {
      Cmd::ParseSubmitArgs(bad);
      ADD_FAILURE() << bad[0] << " passed";
    } catch (const PError& e) {
      const std::string text = API::Util::ErrorText(*e);
      EXPECT_EQ(text.rfind("See 'qx help submit' for help with the correct submit syntax.\n", 0), 0u)
          << bad[0] << ": " << text;
    }
  }
}

TEST(SubmitLock, EachUserAndClientHasItsOwnFileWithinTheNameLimit) {
  const std::string root = "/r";
  const std::string longName(1024, 'w');
  const struct {
    std::string user, client;
  } cases[] = {{"alice", "ws"},        {"alice", "ws2"},       {"a_b", "c"},        {"a", "b_c"},
               {"a@b", "c"},          {"a", "b@c"},           {"al ice", "../ws"}, {"alice", longName},
               {"alice", longName + "x"}, {longName, longName}};
  std::set<std::string> paths;
  for (const auto& c : cases) {
    const std::string path = Cmd::SubmitLockPath(root, c.user, c.client);
    ASSERT_EQ(path.compare(0, 3, "/r/"), 0) << path;
    const std::string name = path.substr(3);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(Cmd::SubmitLockPath(root, c.user, c.client), path);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), sizeof cases / sizeof cases[0]);
}

TEST(SubmitCentral, ACentralSubmitSucceedsOnItsMessageItsNumberOrFileRecordsAlone) {
  auto message = [](const ErrorId& id) { return API::Util::ErrorIdToDict(id); };
  auto file = [](const char* depotFile) {
    API::PDict d(API::PDict::NewDict);
    d.Set("depotFile", depotFile).Set("action", "edit");
    return d;
  };
  API::PDict renamed(API::PDict::NewDict);
  renamed.Set("submittedChange", "14");
  const struct {
    const char* what;
    VDict output;
    bool success;
  } cases[] = {
      {"complete", {file("//d/a"), message(MsgServer::SubmitComplete)}, true},
      {"renamed", {message(MsgServer::SubmitRenamed)}, true},
      {"numbered", {renamed}, true},
      {"files alone", {file("//d/a"), file("//d/b")}, true},
      {"nothing", {}, false},
      {"no file record", {message(MsgServer::TriggerOutput)}, false},
      {"files and a failure", {file("//d/a"), message(MsgBroker::CentralSubmitFailed)}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::Submit::IsSuccessfulSubmit(c.output), c.success) << c.what;
}

TEST(SubmitSweep, TheMarkMovedOnlyByTheOwnCentralChangeWhenTheMarkBeforeItIsThePulledOne) {
  const std::string pulled = "127.0.0.1:5000 40@1767000000 d1g3st";
  const struct {
    const char* what;
    std::string before;
    std::string now;
    const char* cent;
    bool only;
  } cases[] = {
      {"own change on the pulled mark", pulled, "127.0.0.1:5000 41@1767000100 d1g3st", "41", true},
      {"another change came first", "127.0.0.1:5000 39@1766990000 d1g3st", "127.0.0.1:5000 41@1767000100 d1g3st",
       "41", false},
      {"another change came after", "127.0.0.1:5000 41@1767000100 d1g3st", "127.0.0.1:5000 42@1767000200 d1g3st",
       "41", false},
      {"number that only starts alike", pulled, "127.0.0.1:5000 412@1767000100 d1g3st", "41", false},
      {"views changed", "127.0.0.1:5000 40@1767000000 0ther", "127.0.0.1:5000 41@1767000100 0ther", "41", false},
      {"mark not told", pulled, "", "41", false},
      {"no central change", pulled, "127.0.0.1:5000 41@1767000100 d1g3st", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::MarkMovedOnlyBy(pulled, c.before, c.now, c.cent), c.only) << c.what;
  EXPECT_FALSE(Cmd::MarkMovedOnlyBy("", "", "127.0.0.1:5000 41@1767000100 d1g3st", "41"));
}

TEST(SubmitSweep, RevisionStatesTellContentTypeAndDeletionApartByPath) {
  auto row = [](const char* file, const char* action, const char* type, const char* digest) {
    API::PDict d(API::PDict::NewDict);
    d.Set("depotFile", file).Set("headAction", action).Set("headType", type);
    if (*digest) d.Set("digest", digest);
    return d;
  };
  auto asMirror = [](const std::string& f) {
    return f.rfind("//depot/main/", 0) == 0 ? "//streams/main/" + f.substr(13) : std::string();
  };
  auto same = [](const std::string& f) { return f; };
  const VDict mirror = {row("//streams/main/a.c", "integrate", "text", "AA"),
                        row("//streams/main/gone.c", "delete", "text", "")};
  std::map<std::string, Cmd::RevisionState> local;
  ASSERT_TRUE(Cmd::RevisionStates(mirror, same, &local));
  const struct {
    const char* what;
    VDict central;
    bool mapped;
    bool equal;
  } cases[] = {
      {"same files", {row("//depot/main/a.c", "edit", "text", "AA"), row("//depot/main/gone.c", "delete", "text", "")},
       true, true},
      {"moved away counts as deleted",
       {row("//depot/main/a.c", "edit", "text", "AA"), row("//depot/main/gone.c", "move/delete", "text", "")},
       true, true},
      {"other content",
       {row("//depot/main/a.c", "edit", "text", "BB"), row("//depot/main/gone.c", "delete", "text", "")}, true, false},
      {"other type",
       {row("//depot/main/a.c", "edit", "text+x", "AA"), row("//depot/main/gone.c", "delete", "text", "")}, true,
       false},
      {"kept where the mirror deleted",
       {row("//depot/main/a.c", "edit", "text", "AA"), row("//depot/main/gone.c", "edit", "text", "CC")}, true,
       false},
      {"a file fewer", {row("//depot/main/a.c", "edit", "text", "AA")}, true, false},
      {"a file more",
       {row("//depot/main/a.c", "edit", "text", "AA"), row("//depot/main/gone.c", "delete", "text", ""),
        row("//depot/main/b.c", "add", "text", "DD")},
       true, false},
      {"a file the mirror does not map",
       {row("//depot/main/a.c", "edit", "text", "AA"), row("//depot/lib/x.c", "add", "text", "EE")}, false, false},
  };
  for (const auto& c : cases) {
    std::map<std::string, Cmd::RevisionState> copied;
    EXPECT_EQ(Cmd::RevisionStates(c.central, asMirror, &copied), c.mapped) << c.what;
    if (c.mapped) {
      EXPECT_EQ(copied == local, c.equal) << c.what;
    }
  }
}

TEST(SubmitSweep, ADescribedChangeGivesARowPerFileWithItsActionTypeAndDigest) {
  API::PDict described(API::PDict::NewDict);
  described.Set("change", "41").Set("depotFile0", "//depot/main/a.c").Set("action0", "edit");
  described.Set("type0", "text+x").Set("rev0", "3").Set("digest0", "AA");
  described.Set("depotFile1", "//depot/main/gone.c").Set("action1", "delete").Set("type1", "text");
  described.Set("rev1", "2").Set("depotFile3", "//depot/main/after-a-gap.c");
  std::map<std::string, Cmd::RevisionState> states;
  ASSERT_TRUE(Cmd::RevisionStates(Cmd::DescribedFiles(described), [](const std::string& f) { return f; }, &states));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_FALSE(states["//depot/main/a.c"].deleted);
  EXPECT_EQ(states["//depot/main/a.c"].type, "text+x");
  EXPECT_EQ(states["//depot/main/a.c"].digest, "AA");
  EXPECT_TRUE(states["//depot/main/gone.c"].deleted);
  EXPECT_EQ(states["//depot/main/gone.c"].digest, "");
  EXPECT_TRUE(Cmd::DescribedFiles(API::PDict()).empty());
}

class SubmitTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StreamSpec("//streams/mirror", "mainline", "none", "qxsandbox");
    StreamSpec("//streams/mdev", "development", "//streams/mirror");
    StreamSpec("//streams/other", "mainline", "none", "qxsandbox");
    StartBroker();
  }
  static API::PDict Record(const std::string& action, const std::string& from, const std::string& to,
                           const std::string& type = "text") {
    API::PDict d(API::PDict::NewDict);
    d.Set("action", action).Set("depotFile", to).Set("type", type).Set("path", "/ws" + to.substr(1));
    if (action == "move/add")
      d.Set("movedFile", from);
    else if (!from.empty())
      d.Set("resolveFromFile0", from);
    return d;
  }
  // The files submitted to the mirror, a.c of them edited in a child
  // stream mdev and copied up into the mirror by hand: the newest mirror
  // change, that copy's.
  VDict EditedInDevAndCopiedUp(const std::vector<std::pair<std::string, std::string>>& files) {
    Form("stream", "Stream: //streams/mdev\nOwner: alice\nName: mdev\nParent: //streams/mirror\n"
                   "Type: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n");
    Client("m-ws", "//streams/mirror");
    Client("d-ws", "//streams/mdev");
    Submit(files, "m-ws");
    Run({"populate", "-r", "-S", "//streams/mdev"}, "d-ws");
    Run({"sync", "-f"}, "d-ws");
    Run({"edit", Path("ws/a.c")}, "d-ws");
    WriteFile("ws/a.c", "one in dev\n");
    Run({"submit", "-d", "dev"}, "d-ws");
    Run({"sync", "-f"}, "m-ws");
    Run({"copy", "-S", "//streams/mdev"}, "m-ws");
    Run({"submit", "-d", "up"}, "m-ws");
    return Tagged({"changes", "-m1", "//streams/mirror/..."}, "m-ws");
  }
};

TEST_F(SubmitTest, EachFileOfAMirrorChangeGetsItsCentralActionOrAMark) {
  const std::string mirror = "//streams/mirror/";
  const std::string mdev = "//streams/mdev/";
  const struct {
    API::PDict record;
    int action;
    std::string source, target, mark;
  } cases[] = {
      {Record("integrate", mdev + "a.c", mirror + "a.c"), Cmd::ActionEdit, "", mirror + "a.c", ""},
      {Record("branch", mdev + "n.c", mirror + "n.c"), Cmd::ActionAdd, "", "/ws/streams/mirror/n.c", ""},
      {Record("delete", mdev + "d.c", mirror + "d.c"), Cmd::ActionDelete, "", mirror + "d.c", ""},
      {Record("move/add", mirror + "old.c", mirror + "new.c"), Cmd::ActionNone, "", "", "not local-to-mirror"},
      {Record("move/delete", mdev + "old.c", mirror + "old.c"), Cmd::ActionNone, "", "", ""},
      {Record("edit", "", mirror + "a.c"), Cmd::ActionNone, "", "", "action not copyable"},
      {Record("add", "", mirror + "a.c"), Cmd::ActionNone, "", "", "action not copyable"},
      {Record("integrate", "//streams/other/a.c", mirror + "a.c"), Cmd::ActionNone, "", "", "not local-to-mirror"},
      {Record("integrate", "//streams/local/a.c", "//streams/dev/a.c"), Cmd::ActionNone, "", "", "not local-to-mirror"},
      {Record("", mdev + "a.c", mirror + "a.c"), Cmd::ActionNone, "", "", ""},
  };
  // A moved file: the move/add half names its source in movedFile and
  // still came from the child.
  API::PDict moved = Record("move/add", mirror + "old.c", mirror + "new.c");
  moved.Set("resolveFromFile0", mdev + "new.c");
  std::vector<std::string> failures;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Submit submit(&b);
    for (const auto& c : cases) {
      const Cmd::FileAction row = submit.ClassifyFile(c.record);
      const std::string what = c.record.Get("action") + " " + c.record.Get("depotFile");
      EXPECT_EQ(row.action, c.action) << what;
      EXPECT_EQ(row.source, c.source) << what;
      EXPECT_EQ(row.target, c.target) << what;
      EXPECT_EQ(c.record.Get("_Uncopyable"), c.mark) << what;
      EXPECT_EQ(Cmd::Submit::HasUncopyableMark(c.record), !c.mark.empty()) << what;
      EXPECT_EQ(row.type, row.action == Cmd::ActionNone ? "" : "text") << what;
    }
    const Cmd::FileAction move = submit.ClassifyFile(moved);
    EXPECT_EQ(move.action, Cmd::ActionMove);
    EXPECT_EQ(move.source, mirror + "old.c");
    EXPECT_EQ(move.target, mirror + "new.c");
    try {
      submit.ClassifyFile(Record("archive", mdev + "a.c", mirror + "a.c"));
      ADD_FAILURE() << "archive classified";
    } catch (const PError& e) {
      failures.push_back(API::StrOps::TrimEol(API::Util::ErrorText(*e)));
    }

    // Groups by action and type, binary before text; a mark sets the flag.
    const Cmd::ActionMap map = submit.BuildActionMap(
        {Record("branch", mdev + "t.c", mirror + "t.c"), Record("branch", mdev + "b.gif", mirror + "b.gif", "binary"),
         Record("branch", mdev + "u.c", mirror + "u.c"), Record("integrate", mdev + "a.c", mirror + "a.c")});
    std::vector<std::string> types;
    for (const auto& group : map.OfAction(Cmd::ActionAdd)) types.push_back(group.first);
    EXPECT_EQ(types, (std::vector<std::string>{"binary", "text"}));
    EXPECT_EQ(map.Pairs(Cmd::ActionAdd, "text"),
              (Cmd::ActionMap::PairList{{"", "/ws/streams/mirror/t.c"}, {"", "/ws/streams/mirror/u.c"}}));
    EXPECT_EQ(map.Pairs(Cmd::ActionEdit, "text"), (Cmd::ActionMap::PairList{{"", mirror + "a.c"}}));
    EXPECT_TRUE(map.Pairs(Cmd::ActionEdit, "binary").empty());
    EXPECT_FALSE(map.HasUncopyable());
    EXPECT_TRUE(submit.BuildActionMap({Record("integrate", mdev + "a.c", mirror + "a.c"), Record("edit", "", mirror + "e.c")})
                    .HasUncopyable());
    const Cmd::ActionMap halves = submit.BuildActionMap({Record("move/delete", mdev + "o.c", mirror + "o.c")});
    EXPECT_TRUE(halves.IsEmpty());
    EXPECT_FALSE(halves.HasUncopyable());
  });
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(failures,
            std::vector<std::string>{"Unsupported action 'archive'; allowed: add, branch, delete, edit, integ, move."});
}

TEST_F(SubmitTest, TheArgumentsAreTheCommandsOwnAndTheChangeArgACopy) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Submit submit(&b);
    EXPECT_EQ(submit.ChangeArg(), "");
    std::string copy = submit.ChangeArg();
    copy = "99";
    EXPECT_EQ(submit.ChangeArg(), "");
    submit.Args().change = "7";
    EXPECT_EQ(submit.ChangeArg(), "7");
    // An empty change has no files and runs nothing.
    submit.Args().change.clear();
    EXPECT_TRUE(submit.ChangeFiles().empty());
  });
  EXPECT_TRUE(shown.empty()) << shown.front();
}

// The files of a submitted mirror change: each added file gets the path
// the user's client maps it to (one where for all of them), a file the
// client does not map gets none and the others keep theirs.
TEST_F(SubmitTest, TheAddedFilesOfASubmittedChangeGetTheirWorkspacePaths) {
  Client("alice-ws", "//streams/mirror");
  Submit({{"a.c", "one\n"}});
  Run({"edit", Path("ws/a.c")});
  WriteFile("ws/a.c", "two\n");
  WriteFile("ws/n1.c", "new\n");
  WriteFile("ws/sub/n2.c", "new too\n");
  Run({"add", Path("ws/n1.c"), Path("ws/sub/n2.c")});
  Run({"submit", "-d", "adds"});
  const VDict last = Tagged({"changes", "-m1", "//streams/mirror/..."});
  ASSERT_EQ(last.size(), 1u);
  const std::string change = last[0].Get("change");

  const struct {
    const char* what;
    const char* stream;
    const char* mark;
    std::map<std::string, std::string> paths;
  } cases[] = {
      {"on the mirror", "//streams/mirror", "on-mirror",
       {{"//streams/mirror/a.c", ""},
        {"//streams/mirror/n1.c", Path("ws/n1.c")},
        {"//streams/mirror/sub/n2.c", Path("ws/sub/n2.c")}}},
      {"on another stream", "//streams/other", "on-other",
       {{"//streams/mirror/a.c", ""}, {"//streams/mirror/n1.c", ""}, {"//streams/mirror/sub/n2.c", ""}}},
  };
  for (const auto& c : cases) {
    Run({"client", "-f", "-s", "-S", c.stream, "alice-ws"});
    std::map<std::string, std::string> got;
    const auto shown = AsAlice([&](Sand::Broker& b) {
      Cmd::Submit submit(&b);
      const std::string mark = Mark(submit, c.mark);
      submit.Args().change = change;
      for (const API::PDict& d : submit.ChangeFiles()) got[d.Get("depotFile")] = d.Get("path");
      const std::vector<std::string> asked = LinesAfter(mark, "sand_u");
      EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                              [](const std::string& l) { return l.rfind("qx -ztag where ", 0) == 0; }),
                1)
          << c.what;
    });
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown.front();
    EXPECT_EQ(got, c.paths) << c.what;
  }
}

// The commit callback asks only where a submitted change went: its describe
// tells that, and the filelog its sources need comes only when asked for,
// with the describe not read again.
TEST_F(SubmitTest, ASubmittedChangesTargetComesFromItsDescribeAndItsSourcesFromOneFilelog) {
  const VDict up = EditedInDevAndCopiedUp({{"a.c", "one\n"}});
  ASSERT_EQ(up.size(), 1u);

  std::vector<std::string> toLines, fromLines;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Submit submit(&b);
    submit.Args().change = up[0].Get("change");
    const std::string to = Mark(submit, "to");
    EXPECT_EQ(submit.ToStream(), "//streams/mirror");
    const std::string from = Mark(submit, "from");
    EXPECT_EQ(submit.FromStream(), "//streams/mdev");
    toLines = LinesAfter(to, "sand_u");
    fromLines = LinesAfter(from, "sand_u");
  });
  EXPECT_TRUE(shown.empty()) << shown.front();
  auto count = [](const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind("qx -ztag " + start, 0) == 0; });
  };
  ASSERT_GE(toLines.size(), fromLines.size());
  toLines.resize(toLines.size() - fromLines.size());
  EXPECT_EQ(count(toLines, "describe -s "), 1);
  EXPECT_EQ(count(toLines, "filelog "), 0);
  EXPECT_EQ(count(fromLines, "describe -s "), 0);
  EXPECT_EQ(count(fromLines, "filelog "), 1);
}

// The source stream of a submitted change comes from a filelog of its
// first file alone, and of every file when that one was moved (a moved
// file names no source of its own).
TEST_F(SubmitTest, ASubmittedChangesSourceIsItsFirstFilesUnlessThatOneMoved) {
  Form("stream", "Stream: //streams/mdev\nOwner: alice\nName: mdev\nParent: //streams/mirror\n"
                 "Type: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n");
  Client("m-ws", "//streams/mirror");
  Client("d-ws", "//streams/mdev");
  Submit({{"b.c", "two\n"}, {"c.c", "three\n"}, {"d.c", "four\n"}}, "m-ws");
  Run({"populate", "-r", "-S", "//streams/mdev"}, "d-ws");
  auto upFromDev = [&](const std::vector<std::vector<std::string>>& steps,
                       const std::vector<std::string>& edited) {
    Run({"sync", "-f"}, "d-ws");
    for (const auto& step : steps) Run(step, "d-ws");
    for (const std::string& file : edited) WriteFile("ws/" + file, file + " in dev\n");
    Run({"submit", "-d", "dev"}, "d-ws");
    Run({"sync", "-f"}, "m-ws");
    Run({"copy", "-S", "//streams/mdev"}, "m-ws");
    Run({"submit", "-d", "up"}, "m-ws");
    const VDict newest = Tagged({"changes", "-m1", "//streams/mirror/..."}, "m-ws");
    return newest.empty() ? std::string() : newest[0].Get("change");
  };
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> edited;
    size_t filesLogged;  // file arguments of the filelogs, in all
  } cases[] = {
      {"two edits", {{"edit", Path("ws/c.c"), Path("ws/d.c")}}, {"c.c", "d.c"}, 1},
      // a.c sorts first: the file b.c moved to.
      {"the first file moved",
       {{"edit", Path("ws/b.c")}, {"move", Path("ws/b.c"), Path("ws/a.c")}},
       {"a.c"},
       3},
  };
  for (const auto& c : cases) {
    const std::string change = upFromDev(c.steps, c.edited);
    ASSERT_FALSE(change.empty()) << c.what;
    std::string from;
    std::vector<std::string> lines;
    const auto shown = AsAlice([&](Sand::Broker& b) {
      Cmd::Submit submit(&b);
      submit.Args().change = change;
      const std::string mark = Mark(submit, std::string("from ") + c.what);
      from = submit.FromStream();
      lines = LinesAfter(mark, "sand_u");
    });
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown.front();
    EXPECT_EQ(from, "//streams/mdev") << c.what;
    size_t logged = 0;
    for (const std::string& line : lines)
      if (line.rfind("qx -ztag filelog ", 0) == 0)
        logged += static_cast<size_t>(std::count(line.begin(), line.end(), '@'));
    EXPECT_EQ(logged, c.filesLogged) << c.what;
  }
}

// The merge of the mirror into the child after a submit up: a change the
// mirror got meanwhile (as a pull brings one) reaches the child, and the
// service client keeps no have list, opened file, change or file of it.
TEST_F(SubmitTest, TheMirrorsNewerChangeReachesTheChildAndTheServiceClientKeepsNothing) {
  const VDict up = EditedInDevAndCopiedUp({{"a.c", "one\n"}, {"b.c", "two\n"}, {"sub/c.c", "three\n"}});
  ASSERT_EQ(up.size(), 1u);
  const std::string mirrorChange = up[0].Get("change");
  Run({"edit", Path("ws/b.c")}, "m-ws");
  WriteFile("ws/b.c", "two from central\n");
  Run({"submit", "-d", "pulled"}, "m-ws");

  size_t had = 99, opened = 99;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Submit submit(&b);
    submit.Args().change = mirrorChange;
    ASSERT_EQ(submit.FromStream(), "//streams/mdev");
    submit.IntegMirrorToLocal();
    // Only the service user may use its locked client.
    Conn::PConnection service = submit.ServiceConn();
    service->Run(1, "have");
    had = service->AllTagged().size();
    service->Run(1, "opened");
    opened = service->AllTagged().size();
  });
  EXPECT_TRUE(shown.empty()) << shown.front();
  Run({"sync", "-f"}, "d-ws");
  EXPECT_EQ(ReadFile("ws/b.c"), "two from central\n");
  EXPECT_EQ(ReadFile("ws/a.c"), "one in dev\n");
  const VDict merged = Tagged({"changes", "-m1", "-l", "//streams/mdev/..."}, "d-ws");
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].Get("desc"), "Merge mirror to local.\n");
  EXPECT_EQ(had, 0u);
  EXPECT_EQ(opened, 0u);
  EXPECT_EQ(PendingChanges(Const::ServiceClient), std::vector<int>{});
  const VDict service = Tagged({"client", "-o", Const::ServiceClient});
  ASSERT_EQ(service.size(), 1u);
  for (const char* file : {"/b.c", "/a.c", "/sub/c.c"})
    EXPECT_NE(access((service[0].Get("Root") + file).c_str(), F_OK), 0) << file;
}

// The submit's check that the child has nothing of the mirror to merge
// down trusts the copy's own preview only while neither stream has taken a
// change since: a mirror change not yet in the child is refused as before.
TEST_F(SubmitTest, TheSubmitPreviewsAgainUnlessNeitherStreamMovedSinceTheCopysPreview) {
  const VDict up = EditedInDevAndCopiedUp({{"a.c", "one\n"}, {"b.c", "two\n"}});
  ASSERT_EQ(up.size(), 1u);
  const std::string mirrorChange = up[0].Get("change");
  const std::string preview = "qx -ztag merge -nm1 -r -S //streams/mdev";
  const std::string refusal = "//streams/mdev - must merge from parent stream before this operation.";
  enum Record { kNone, kNewest, kOtherChild };
  const struct {
    const char* what;
    Record record;
    const char* then;  // the client that submits to its stream after the record
    bool previewed;
    bool refused;
  } cases[] = {
      {"no record", kNone, "", true, false},
      {"neither stream moved", kNewest, "", false, false},
      {"a record of another child", kOtherChild, "", true, false},
      {"the child took a change", kNewest, "d-ws", true, false},
      {"the mirror took a change", kNewest, "m-ws", true, true},
      // Narrowed past the mirror's unmerged file: previewed, found nothing.
      {"the child's paths changed", kNewest, "paths", true, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    if (c.record != kNone) {
      const auto shown = AsAlice([&](Sand::Broker& b) {
        Cmd::Base base(&b, true);
        const std::string child = c.record == kOtherChild ? "//streams/dev" : "//streams/mdev";
        Cmd::RecordChildInStep(base, "//streams/mirror", child,
                               Cmd::ChildInStepMark(base, "//streams/mirror", "//streams/mdev"));
      });
      EXPECT_TRUE(shown.empty()) << c.what << ": " << shown.front();
    }
    if (std::string(c.then) == "paths") {
      Form("stream", "Stream: //streams/mdev\nOwner: alice\nName: mdev\nParent: //streams/mirror\n"
                     "Type: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare a.c\n");
    } else if (*c.then) {
      const std::string file = std::string(c.then) == "m-ws" ? "ws/b.c" : "ws/a.c";
      Run({"sync", "-f"}, c.then);
      Run({"edit", Path(file)}, c.then);
      WriteFile(file, std::string("changed in ") + c.then + "\n");
      Run({"submit", "-d", c.what}, c.then);
    }
    size_t previews = 99;
    std::string said;
    const auto shown = AsAlice([&](Sand::Broker& b) {
      Cmd::Submit submit(&b);
      const std::string mark = Mark(submit, "case" + std::to_string(++round));
      submit.Args().change = mirrorChange;
      try {
        submit.VerifyLocalIsClean();
      } catch (const PError& e) {
        said = API::Util::ErrorText(*e);
      }
      const auto lines = LinesAfter(mark, "sand_p");
      previews = static_cast<size_t>(std::count(lines.begin(), lines.end(), preview));
    });
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown.front();
    EXPECT_EQ(previews, c.previewed ? 1u : 0u) << c.what;
    EXPECT_EQ(said.find(refusal) != std::string::npos, c.refused) << c.what << ": " << said;
  }
}

TEST_F(SubmitTest, ASecondSubmitOfOneUserAndClientIsRefusedWhileTheFirstRuns) {
  Client("alice-ws2", "//streams/local", "ws2");
  const std::string running =
      "A submit by user alice through client alice-ws is already running in this sandbox; submit again when it "
      "has ended.";
  const std::string nothing = "No files to submit from the default changelist.";
  const int held = open(Cmd::SubmitLockPath(scratch, "alice", "alice-ws").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  QxOptions other = Alice();
  other.client = "alice-ws2";
  other.dir = "ws2";
  const struct {
    QxOptions opts;
    bool locked;
    std::string said;
  } cases[] = {{Alice(), true, running}, {other, true, nothing}, {Alice(), false, nothing}};
  for (const auto& c : cases) {
    if (!c.locked) close(held);
    const QxResult r = Sandbox({"submit", "-d", "x"}, c.opts);
    EXPECT_NE(Said(r).find(c.said), std::string::npos) << c.opts.client << " " << c.locked << ": " << Said(r);
    if (c.said == nothing) {
      EXPECT_EQ(Said(r).find(running), std::string::npos) << Said(r);
    }
  }
}

class SubmitCallbackTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    secrets = Sand::MakeSecrets();
    secrets.triggerSecret = "s3cret-of-this-sandbox";
    Sand::WriteSecrets(scratch, secrets);
  }
  Sand::Secrets secrets;
};

TEST_F(SubmitCallbackTest, ChangeCallbacksWithTheSecretReachSubmitOthersAreRefused) {
  StartBroker();
  const char* const verbs[] = {"trigger-change-content", "trigger-change-commit"};
  const struct {
    const char* secret;  // null: none sent
    bool passes;
  } cases[] = {{"s3cret-of-this-sandbox", true}, {nullptr, false}, {"s3cret", false}, {"", false}};
  int connections = 0;
  for (const char* verb : verbs) {
    for (const auto& c : cases) {
      RawClient client(brokerPort, {{"client", "57"}});
      RawClient::Vars vars = {{"user", "alice"}, {"client", "ws"}};
      if (c.secret) vars.emplace_back(Const::Var::TriggerSecret, c.secret);
      const auto texts = RawClient::Messages(client.Run(std::string("user-") + verb, {"-c", "12"}, vars));
      if (c.passes) {
        EXPECT_TRUE(texts.empty()) << verb << ": " << (texts.empty() ? "" : texts[0]);
      } else {
        EXPECT_EQ(texts, std::vector<std::string>{"Vostrell password (QXPASSWD) invalid or unset."})
            << verb << " " << (c.secret ? c.secret : "(none)");
      }
      ++connections;
    }
    // Logged as the trigger's, once: the refused ones never got that far.
    const std::string audit = Audit();
    const std::string line = std::string("sand_t qx ") + verb + " -c 12\n";
    EXPECT_NE(audit.find(line), std::string::npos) << audit;
    EXPECT_EQ(audit.find(line, audit.find(line) + 1), std::string::npos) << audit;
  }
  for (int n : Releases(connections)) EXPECT_EQ(n, 1);
  EXPECT_EQ(Audit().find(secrets.triggerSecret), std::string::npos);
}

}  // namespace
