// integrate, copy, merge and integrated against a running qxd, as a user
// runs them: a tree branched, submitted, changed on its source and
// integrated again, with the result synced into a second workspace.

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2edepot.h"

namespace {

// Commands run in the workspace ws unless In names another. The second workspace, ws2, takes no
// part in the integrations, so what a sync puts there shows what the submit stored and not what
// was left on disk in ws.
class IntegTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    WholeDepotWorkspace("ws2");
  }
  // The local path of a file under the target tree, in the form that resolve and tagged integrate
  // print it.
  std::string Rel(const std::string& f) const { return Path("ws") + "/rel/" + f; }
};

TEST_F(IntegTest, BranchSubmitChangeIntegrateResolveSubmit) {
  Submit("//depot/main/a", "a1\nshared\n");
  Submit("//depot/main/b", "b1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);

  int c1 = PendingChange();
  QxResult r = Qx({"integrate", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch/sync from //depot/main/a#1\n"
            "//depot/rel/b#1 - branch/sync from //depot/main/b#1\n");
  // The branched file is already in the workspace before the submit, because the integrate itself
  // delivers the source's content.
  EXPECT_EQ(ReadFile("ws/rel/a"), "a1\nshared\n");
  r = Qx({"submit", "-c", std::to_string(c1)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Each file's resolve records became its integration records.
  EXPECT_EQ(Qx({"resolved"}).err, "No file(s) resolved.\n");
  r = Qx({"integrated", "//depot/rel/..."});
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch from //depot/main/a#1\n"
            "//depot/rel/b#1 - branch from //depot/main/b#1\n");

  // Nothing new on main: nothing to do.
  r = Qx({"integrate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - all revision(s) already integrated.\n");

  // Change one file on main: exactly that file is opened, based on what
  // was branched.
  Submit("//depot/main/a", "a2\nshared\n");
  // A numbered change keeps the opened files together, so that the submit below can name exactly
  // them.
  int c2 = PendingChange();
  r = Qx({"integrate", "-o", "-c", std::to_string(c2), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/rel/a#1 - integrate from //depot/main/a#2 using base //depot/main/a#1\n");
  // A second integrate of the same revision adds nothing.
  r = Qx({"integrate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - all revision(s) already integrated in pending changelist.\n");

  // rel/a has not changed since it was branched, so the automatic merge has nothing of its own to
  // keep and takes the source whole. That is why the record checked below says "copy from" and not
  // "merge from".
  r = Qx({"resolve", "-am"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws/rel/a"), "a2\nshared\n");
  r = Qx({"submit", "-c", std::to_string(c2)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  r = Qx({"integrated", "//depot/rel/a"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One record for each integration: revision 1 came from the branch and revision 2 from the
  // second integrate. The unchanged rel/b took no part in the second one.
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch from //depot/main/a#1\n"
            "//depot/rel/a#2 - copy from //depot/main/a#2\n")
      << r.out;

  r = Qx({"sync"}, In("ws2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/rel/a"), "a2\nshared\n");
  EXPECT_EQ(ReadFile("ws2/rel/b"), "b1\n");
}

}  // namespace

namespace {

// A stream depot with a mainline, a development and a release stream
// below it, made through the stream command.
class StreamIntegTest : public IntegTest {
 protected:
  // The specs are loaded in the order they depend on each other: the depot that holds the streams,
  // then the mainline, then the two streams that name it as their parent.
  void SetUp() override {
    IntegTest::SetUp();
    for (const char* spec :
         {"Depot:\tstreams\nOwner:\talice\nDescription:\n\tStreams.\nType:\tstream\n"
          "Map:\tstreams/...\n",
          "Stream:\t//streams/main\nOwner:\talice\nName:\tmain\nParent:\tnone\n"
          "Type:\tmainline\nPaths:\n\tshare ...\n",
          "Stream:\t//streams/dev\nOwner:\talice\nName:\tdev\nParent:\t//streams/main\n"
          "Type:\tdevelopment\nOptions:\ttoparent fromparent\nPaths:\n\tshare ...\n",
          "Stream:\t//streams/rel\nOwner:\talice\nName:\trel\nParent:\t//streams/main\n"
          "Type:\trelease\nOptions:\ttoparent fromparent\nPaths:\n\tshare ...\n"}) {
      QxOptions o;
      o.input = spec;
      // The first letter of the spec picks the command: "Depot:" goes to depot and "Stream:" to
      // stream.
      QxResult r = Qx({spec[0] == 'D' ? "depot" : "stream", "-i"}, o);
      ASSERT_EQ(r.status, 0) << r.err << r.out;
    }
    // Maps both depots into ws, so that these tests can look at stream files on disk while the
    // workspace itself belongs to no stream.
    View({{"//depot/...", "//ws/depot/..."}, {"//streams/...", "//ws/streams/..."}});
  }
  QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
};

// Without -r the stream is integrated into its parent, with -r from it. A development stream
// copies up and merges down; a release stream merges up and copies down. The table asks for the
// wrong operation in each of these four directions, and for a mainline that has no parent to work
// with.
TEST_F(StreamIntegTest, EachStreamTypeGetsItsOperationInEachDirection) {
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"merge", "-S", "//streams/dev"}, "Stream //streams/dev needs 'copy' not 'merge' in this direction.\n"},
      {{"copy", "-S", "//streams/dev", "-r"}, "Stream //streams/dev needs 'merge' not 'copy' in this direction.\n"},
      {{"copy", "-S", "//streams/rel"}, "Stream //streams/rel needs 'merge' not 'copy' in this direction.\n"},
      {{"merge", "-S", "//streams/rel", "-r"}, "Stream //streams/rel needs 'copy' not 'merge' in this direction.\n"},
      {{"copy", "-S", "//streams/main"}, "Stream '//streams/main' is a mainline stream (command not allowed).\n"},
      {{"merge", "-S", "//streams/main"}, "Stream '//streams/main' is a mainline stream (command not allowed).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[2]);
    QxResult r = Qx(c.command);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
  // The expected operations pass the check: nothing is there to integrate.
  for (std::vector<std::string> ok : std::vector<std::vector<std::string>>{
           {"copy", "-S", "//streams/dev"}, {"merge", "-S", "//streams/dev", "-r"},
           {"merge", "-S", "//streams/rel"}, {"copy", "-S", "//streams/rel", "-r"},
           {"copy", "-S", "//streams/main", "-P", "//streams/dev"}}) {
    // The commands may still fail for want of files, so neither the status nor the whole message
    // is checked, just that neither refusal appears. The last command shows that -P gives a
    // mainline the other side it lacks.
    SCOPED_TRACE(ok[0] + " " + ok[2]);
    QxResult r = Qx(ok);
    EXPECT_EQ(r.err.find("needs"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("mainline"), std::string::npos) << r.err;
  }
}

TEST_F(StreamIntegTest, IstatQueriesThenAnswersFromTheCacheUntilTheViewChanges) {
  QxResult r = Qx({"istat", "-a", "//streams/dev"}, Tagged());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("... stream //streams/dev\n... parent //streams/main\n"), std::string::npos)
      << r.out;
  // Both directions start out as false, since no file has been submitted to either stream, and
  // "query" says that the answer was worked out for this call.
  EXPECT_NE(r.out.find("... integToParent false\n... integToParentHow copy\n... toResult query\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("... integFromParent false\n... integFromParentHow merge\n"
                       "... fromResult query\n"),
            std::string::npos)
      << r.out;
  // The same command again with nothing changed in between: the first call stored its answers, and
  // this one must report that it read them back.
  r = Qx({"istat", "-a", "//streams/dev"}, Tagged());
  EXPECT_NE(r.out.find("... toResult cache\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("... fromResult cache\n"), std::string::npos) << r.out;

  // Another view hash: every cached bit and the merge high-water mark go.
  InRoot([&](DmContext& dm, Error& e) {
    // Plants a stored state that a fresh answer must replace: a hash that does not belong to the
    // view, a status of 15 with its four low bits set, and a high-water mark of 99.
    DmrStream s;
    if (!dm.GetStream(StrRef("//streams/dev"), s, 2, &e)) return;
    s.SThash = 12345;
    s.STstatus = 15;
    s.SThighchg = 99;
    dm.PutStreamStatus(s, &e);
  });
  // This call has to come before the -s below: it notices the foreign hash, works both directions
  // out again and stores the new status.
  r = Qx({"istat", "-a", "//streams/dev"}, Tagged());
  EXPECT_NE(r.out.find("... toResult query\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("... fromResult query\n"), std::string::npos) << r.out;
  r = Qx({"istat", "-s", "//streams/dev"}, Tagged());
  // A status of 10 where 15 was planted shows that the old bits were cleared before the new ones
  // were set; had they been kept, 15 would still be there.
  EXPECT_NE(r.out.find("... status 10\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("... mergeHighVal 99\n"), std::string::npos) << r.out;

  // The mainline was made with the parent "none", so there is no operation that would take its
  // work upwards.
  r = Qx({"istat", "//streams/main"}, Tagged());
  EXPECT_NE(r.out.find("... integToParentHow none\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The rows pair flags with commands that do not take them in that form: -r in an integrate without
// -b or -S, -b together with -S, -v for merge, -i for copy, and -P without -S. The short name
// integ answers with the usage of integrate.
TEST_F(IntegTest, UsageErrorsOfEachVariant) {
  struct Case {
    std::vector<std::string> command;
    const char* usage;
  } cases[] = {
      {{"integrate", "-r", "//depot/main/...", "//depot/rel/..."}, "Usage: integrate [ -c"},
      {{"integrate", "//depot/main/..."}, "Usage: integrate [ -c"},
      {{"integ", "//depot/a", "//depot/b", "//depot/c"}, "Usage: integrate [ -c"},
      {{"integrate", "-Dx", "//depot/a", "//depot/b"}, "Usage: integrate [ -c"},
      {{"integrate", "-b", "br", "-S", "//s/x"}, "Usage: integrate [ -c"},
      {{"merge", "-v", "//depot/a", "//depot/b"}, "Usage: merge [ -c"},
      {{"copy", "-i", "//depot/a", "//depot/b"}, "Usage: copy [ -c"},
      {{"copy", "-P", "//s/p", "//depot/a", "//depot/b"}, "Usage: copy [ -c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[1]);
    QxResult r = Qx(c.command);
    EXPECT_NE(r.status, 0);
    // Requires the usage to start the message but leaves its remainder open; the test after this
    // one compares whole messages.
    EXPECT_EQ(r.err.find(c.usage), 0u) << r.err;
  }
}

// A command that checks its argument count again, once its flags are
// known, says what was wrong with the count as well as how to call it.
TEST_F(IntegTest, ACountCheckedAgainNamesTheWrongCount) {
  // Two endings are told apart: a form of shelve that takes no file at all reports unexpected
  // arguments, while the other rows report a missing or wrong number.
  const std::string wrong = "Missing/wrong number of arguments.\n";
  const std::string extra = "Unexpected arguments.\n";
  const std::string integ =
      "Usage: integrate [ -c changelist# -D<flags> -f -h -o -m max -n -r -s from -v ] [ -b branch "
      "to... | from to ] [ -S stream [ -P parent ] files... ]\n";
  const std::string copy =
      "Usage: copy [ -c changelist# -F -m max -n -r -s from -v ] [ -b branch to... | -S stream [ "
      "-P parent ] [ file... ] | from to ]\n";
  const std::string populate =
      "Usage: populate [ -d desc -f -m max -n -o -r -s from ] [ -b branch to... | -S stream [ -P "
      "parent ] [ file... ] | from to ]\n";
  const std::string interchanges =
      "Usage: interchanges -f -l -t -r [ -b branch to... | -S stream [ -P parent ] [ files... ] | "
      "from to ]\n";
  // The usage shown depends on the flags already read, not just on the command: submit with -c
  // names a shorter form than submit without it, and shelve has a text of its own for -r, for -i
  // and for plain files.
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"revert"}, "Usage: revert [ -a -n -k -c changelist# ] files...\n" + wrong},
      {{"revert", "-k"}, "Usage: revert [ -a -n -k -c changelist# ] files...\n" + wrong},
      {{"integrate", "//depot/a"}, integ + wrong},
      {{"integ", "//depot/a", "//depot/b", "//depot/c"}, integ + wrong},
      {{"copy", "//depot/a"}, copy + wrong},
      {{"submit", "-c", "1", "a.txt"}, "Usage: submit [ -r -f option ] -c changelist#\n" + wrong},
      {{"submit", "a.txt", "b.txt"},
       "Usage: submit [ -i -s -r -f option ] [ -c changelist# | -d description ] [file] \n" +
           wrong},
      {{"shelve", "-r", "-c", "1", "a.txt"}, "Usage: shelve -r -c changelist#\n" + extra},
      {{"shelve", "-i", "a.txt"}, "Usage: shelve -i [ -f | -r ]\n" + extra},
      {{"shelve", "a.txt", "b.txt"}, "Usage: shelve [ files ]\n" + wrong},
      {{"populate", "//depot/a"}, populate + wrong},
      {{"interchanges", "//depot/a"}, interchanges + wrong},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_NE(r.status, 0) << c.command[0];
    EXPECT_EQ(r.err, c.err) << c.command[0] << " " << c.command.size();
  }
}

TEST_F(IntegTest, APreviewOpensNothingAndTheEngineFollowsItsSwitches) {
  Submit("//depot/main/u", "u\n");
  Submit("//depot/rel/u", "other\n");
  // main/u and rel/u were added separately, and no integration record joins them. Without -3 such
  // a pair is refused unless -i is given; with -3 the same preview lists it as an integrate.
  QxResult r = Qx({"integrate", "-n", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.out, "//depot/rel/u - can't integrate from //depot/main/u#1 without -i flag\n");
  r = Qx({"integrate", "-n", "-3", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.out, "//depot/rel/u#1 - sync/integrate from //depot/main/u#1\n");
  QxOptions tagged;
  tagged.tagged = true;
  // The tagged form splits the words "sync/integrate" in two: integrate becomes the action and
  // sync the otherAction. The start revision is "none" because nothing was integrated before.
  r = Qx({"integrate", "-n", "-3", "//depot/main/...", "//depot/rel/..."}, tagged);
  EXPECT_EQ(r.out, "... depotFile //depot/rel/u\n... clientFile " + Rel("u") +
                       "\n... workRev 1\n... action integrate\n... ... otherAction sync\n"
                       "... fromFile //depot/main/u\n... startFromRev none\n"
                       "... endFromRev 1\n\n")
      << r.out;
  // The workspace was never synced, so a file here could have come from nothing but one of the
  // previews.
  EXPECT_FALSE(Exists("ws/rel/u"));
  // Looks at the tables themselves: a preview must leave neither an opened file nor a scheduled
  // resolve behind, whichever engine ran it.
  InRoot([&](DmContext& dm, Error&) {
    EXPECT_TRUE(AllRows<DmrWorking>(dm.Tables(), kDmtTabWorking).empty());
    EXPECT_TRUE(AllRows<DmrResolve>(dm.Tables(), kDmtTabResolve).empty());
  });

  // With the tunable at 1 the third generation serves unless -2 asks for
  // the second.
  ASSERT_EQ(QxdMode({"-c", "set dm.integ.engine=1"}).status, 0);
  struct Case {
    const char* flag;
    bool accepted;
  } cases[] = {{"-3", true}, {"-1", true}, {"-2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    r = Qx({"integrate", "-n", c.flag, "//depot/main/...", "//depot/rel/..."});
    // The line "sync/integrate" serves as the sign of the engine: for this unrelated pair the
    // second generation prints its refusal instead, as the first preview above showed.
    EXPECT_EQ(r.out.find("sync/integrate") != std::string::npos, c.accepted) << r.out;
  }
}

// The source became binary since the branch: with either engine the
// target's type is resolved from it, not dropped; -t takes it at once.
TEST_F(IntegTest, ASourceThatChangedItsTypeHasTheTypeResolved) {
  const int kBinary = 0x10003;
  Submit("//depot/main/f", "f1\n");
  ASSERT_EQ(Qx({"integrate", "//depot/main/f", "//depot/rel/f"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "branch"}).status, 0);
  // Changes the content and the type in one revision, so that the content and the type each have
  // something to resolve in the target.
  Submit("//depot/main/f", "f2\n", kBinary);
  struct Case {
    std::vector<std::string> flags;
    const char* opened;    // the type integrate opens the target with
    const char* resolves;  // what resolve -n lists after the content
  } cases[] = {
      {{}, "text", " - resolving filetype from //depot/main/f#2\n"},
      {{"-3"}, "text", " - resolving filetype from //depot/main/f#2\n"},
      {{"-t"}, "binary", ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the row without flags has no first flag to read.
    SCOPED_TRACE(c.flags.empty() ? "default" : c.flags[0]);
    std::vector<std::string> command = {"integrate"};
    command.insert(command.end(), c.flags.begin(), c.flags.end());
    command.insert(command.end(), {"//depot/main/f", "//depot/rel/f"});
    QxResult r = Qx(command);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Without -t the target opens as text and the new type waits for the resolve. With -t it opens
    // as binary at once.
    EXPECT_EQ(Qx({"opened"}).out, std::string("//depot/rel/f#1 - integrate default change (") + c.opened + ")\n");
    r = Qx({"resolve", "-n"});
    // An empty resolves means that there is no second line: with -t the type is settled already
    // and just the content is listed.
    EXPECT_EQ(r.out, Rel("f") + " - vs //depot/main/f#2\n" + (*c.resolves ? Rel("f") + c.resolves : ""));
    // Taking the source's side settles the content and, where it is pending, the type, so the
    // three rows end in the same state: binary, holding f2.
    r = Qx({"resolve", "-at"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Qx({"opened"}).out, "//depot/rel/f#1 - integrate default change (binary)\n");
    EXPECT_EQ(ReadFile("ws/rel/f"), "f2\n");
    // Puts the target back to its submitted revision, so that the next row starts from the same
    // text file with nothing opened.
    ASSERT_EQ(Qx({"revert", "//depot/rel/f"}).status, 0);
  }
}

// bob has an exclusive file open for add; an integrate into it is refused
// however bob spelled its name, on a server that folds case.
TEST_F(IntegTest, AnExclusiveFileOpenedElsewhereIsRefusedUnderAnySpelling) {
  const int kExclusiveText = 0x40;
  QxOptions bob = UserWorkspace("bws", "bob");
  // The first row uses the same spelling on both sides. In the second bob has rel/X open while the
  // integrate asks for rel/x, so a comparison by exact bytes would miss his file.
  struct Case {
    const char* source;
    const char* bobs;
  } cases[] = {{"y", "rel/y"}, {"x", "rel/X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bobs);
    const std::string source = std::string("//depot/main/") + c.source;
    // The source carries the exclusive type, which the branched target would take over; that is
    // what makes bob's open file stand in the way.
    Submit(source, "main\n", kExclusiveText);
    WriteFile(std::string("bws/") + c.bobs, "bob's\n");
    ASSERT_EQ(Qx({"add", "-t", "text+l", c.bobs}, bob).status, 0);
    QxResult r = Qx({"integrate", source, std::string("//depot/rel/") + c.source});
    // The refusal is printed as a line of ordinary output, not as an error, and the check after it
    // confirms that nothing was opened in ws despite it. Bob's file stays open, which is why the
    // rows use different names.
    EXPECT_EQ(r.out, std::string("//depot/rel/") + c.source + " - can't branch exclusive file already opened\n")
        << r.err;
    EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n");
  }
}

TEST_F(IntegTest, OldClientsKeepTheOldResolveRulesAndMoveNames) {
  // rel/b was branched from main/b and deleted; main/b changed since.
  Submit("//depot/main/b", "b1\n");
  int c1 = PendingChange();
  ASSERT_EQ(Qx({"integrate", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  Submit("//depot/rel/b", nullptr);
  Submit("//depot/main/b", "b2\n");
  QxOptions old;
  old.level = "60";
  // The same preview from a client at the default level and from one at level 60. The engine and
  // the files are identical, so a difference between the two outputs comes from the client's
  // level.
  QxResult fresh = Qx({"integrate", "-n", "-3", "//depot/main/...", "//depot/rel/..."});
  QxResult r = Qx({"integrate", "-n", "-3", "//depot/main/...", "//depot/rel/..."}, old);
  EXPECT_EQ(r.out,
            "//depot/rel/b - can't branch from //depot/main/b#2 without -d or -Dt flag\n");
  EXPECT_EQ(fresh.out.find("can't"), std::string::npos) << fresh.out;

  InRoot([&](DmContext&, Error&) {});
  InRoot([&](DmContext& dm, Error& e) {
    // A record of a move written by hand, to see how one stored row is worded for two clients. The
    // revision range is stored as start 0 and end 1, and is printed as #1.
    DmrInteged moved;
    moved.INtfile = "//depot/rel/m";
    moved.INffile = "//depot/rel/b";
    moved.INsfrev = 0;
    moved.INefrev = 1;
    moved.INstrev = 0;
    moved.INetrev = 1;
    moved.INhow = 14;
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabInteged, 2);
    // The row is written only once the lock has been taken; if locking fails, the table stays as
    // it was.
    if (q.LockAll(&e)) t->Put(reinterpret_cast<const char*>(&moved), &e);
  });
  // The older client is told "add" where the current one is told "moved", though both read the
  // same row.
  r = Qx({"integrated", "//depot/rel/m"}, old);
  EXPECT_EQ(r.out, "//depot/rel/m#1 - add from //depot/rel/b#1\n");
  r = Qx({"integrated", "//depot/rel/m"});
  EXPECT_EQ(r.out, "//depot/rel/m#1 - moved from //depot/rel/b#1\n");
  r = Qx({"integrated", "//depot/rel/none"});
  EXPECT_EQ(r.err, "//depot/rel/none - no file(s) integrated.\n");
}

TEST_F(IntegTest, MergeSchedulesDeletesAsResolvesAndBranchesNewFiles) {
  // rel was branched from main; since then main/d was deleted and
  // main/n added, and rel deleted its g, which main then changed.  Merge
  // leaves d to resolve: the deleted source opens the target for
  // integrate, where integrate deletes.  A file new in main is branched by
  // both.  The file rel deleted is opened for delete with a branch resolve
  // pending: rel decides whether it comes back.  The second workspace holds
  // nothing, so every row there syncs first.
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/d", "d1\n");
  Submit("//depot/main/g", "g1\n");
  int c1 = PendingChange();
  ASSERT_EQ(Qx({"integrate", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  ASSERT_EQ(Qx({"delete", "//depot/rel/g"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "rel drops g"}).status, 0);
  Submit("//depot/main/d", nullptr);
  Submit("//depot/main/g", "g2\n");
  Submit("//depot/main/n", "n1\n");
  // Brings ws up to date, so that its rows for d read "delete" and "integrate", where those of the
  // empty ws2 read "sync/delete" and "sync/integrate".
  ASSERT_EQ(Qx({"sync"}).status, 0);
  // Made before the table because the last row and the checks after the loop both use its number.
  const std::string c2 = std::to_string(PendingChange());

  struct Case {
    const char* client;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"ws", {"integrate", "-n"},
       "//depot/rel/d#1 - delete from //depot/main/d#2\n"
       "//depot/rel/g - can't branch from //depot/main/g#2 without -d or -Dt flag\n"
       "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n"},
      {"ws2", {"integrate", "-n"},
       "//depot/rel/d#1 - sync/delete from //depot/main/d#2\n"
       "//depot/rel/g - can't branch from //depot/main/g#2 without -d or -Dt flag\n"
       "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n"},
      {"ws2", {"merge", "-n"},
       "//depot/rel/d#1 - sync/integrate from //depot/main/d#2\n"
       "//depot/rel/g#2 - sync/delete from //depot/main/g#2\n"
       "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n"},
      {"ws", {"merge", "-n"},
       "//depot/rel/d#1 - integrate from //depot/main/d#2\n"
       "//depot/rel/g#2 - sync/delete from //depot/main/g#2\n"
       "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n"},
      // The real merge, last: it says what its preview said.
      {"ws", {"merge", "-c", c2},
       "//depot/rel/d#1 - integrate from //depot/main/d#2\n"
       "//depot/rel/g#2 - sync/delete from //depot/main/g#2\n"
       "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n"},
  };
  // The order of the rows matters: the previews come first and leave nothing opened, so that each
  // finds the same state, and the last row opens the files that the checks below look at.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("//depot/main/...");
    args.push_back("//depot/rel/...");
    SCOPED_TRACE(std::string(c.client) + " " + c.args[0] + " " + c.args[1]);
    QxResult r = Qx(args, In(c.client));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  QxResult r = Qx({"opened"});
  EXPECT_EQ(r.out,
            "//depot/rel/d#1 - integrate change " + c2 + " (text)\n" +
                "//depot/rel/g#2 - delete change " + c2 + " (text)\n" +
                "//depot/rel/n#1 - branch change " + c2 + " (text)\n");
  // Two of the three files need a decision: d, whose source was deleted, and g, which rel deleted
  // itself. The new file n is simply branched and has nothing to resolve.
  r = Qx({"resolve", "-n"});
  EXPECT_EQ(r.out, Rel("d") + " - resolving delete from //depot/main/d#2\n" + Rel("g") +
                       " - resolving branch from //depot/main/g#2\n");

  // Taking the source's side finishes what integrate would have done.
  r = Qx({"resolve", "-at"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"submit", "-c", c2});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The first sync of ws2, so everything found there below comes from the submitted revisions.
  // rel/a was not part of the merge and arrives as it was branched.
  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  EXPECT_FALSE(Exists("ws2/rel/d"));
  EXPECT_EQ(ReadFile("ws2/rel/n"), "n1\n");
  EXPECT_EQ(ReadFile("ws2/rel/g"), "g2\n");
  EXPECT_EQ(ReadFile("ws2/rel/a"), "a1\n");
}

TEST_F(IntegTest, InterchangesListsEachOutstandingChangeOnce) {
  Submit("//depot/main/a", "a1\n");
  int c1 = PendingChange();
  ASSERT_EQ(Qx({"integrate", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  QxResult r = Qx({"interchanges", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - all revision(s) already integrated.\n");
  // Three changes over two files: x adds b, y edits a and z edits b again. File b must therefore
  // appear under two changes, with a different revision in each.
  int x = Submit("//depot/main/b", "b1\n");
  int y = Submit("//depot/main/a", "a2\n");
  int z = Submit("//depot/main/b", "b2\n");
  for (int n : {x, y, z}) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrChange c;
      // The change and its description are separate rows joined by the key, so c and d must carry
      // the same number for the text to be found.
      c.CHchange = c.CHkey = n;
      c.CHclient = "ws";
      c.CHuser = "bob";
      c.CHstatus = 1;
      // Longer than the listing shows, so that the cut is tested too: for a one-digit change the
      // text ends after 31 characters, in the middle of "past".
      c.CHdesc = ("work on " + std::to_string(n) + " and a description past the cut\n").c_str();
      DmrDesc d;
      d.DEkey = n;
      d.DEdesc = c.CHdesc;
      dm.PutChange(c, d, &e);
    });
  }
  r = Qx({"interchanges", "-f", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // With -f each of the three changes has a heading and one file below it, which makes six lines.
  // Change number i has its heading at 2 * i and its file at 2 * i + 1.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::string file[] = {"//depot/main/b#1 add", "//depot/main/a#2 edit",
                              "//depot/main/b#2 edit"};
  int i = 0;
  for (int n : {x, y, z}) {
    SCOPED_TRACE(n);
    const std::string& head = lines[static_cast<size_t>(2 * i)];
    EXPECT_EQ(head.find("Change " + std::to_string(n) + " on "), 0u) << head;
    EXPECT_NE(head.find(" by bob@ws 'work on " + std::to_string(n) + " and a description pas'"),
              std::string::npos)
        << head;
    EXPECT_EQ(lines[static_cast<size_t>(2 * i + 1)], file[i]);
    ++i;
  }
  // Integrated up to y, only z is left.
  int c2 = PendingChange();
  // The limit @y takes in main/b#1 and main/a#2 but stops short of main/b#2, which belongs to z.
  ASSERT_EQ(Qx({"integrate", "-c", std::to_string(c2), "//depot/main/...@" + std::to_string(y),
                "//depot/rel/..."})
                .status,
            0);
  // Needed for rel/a, which existed before and now has content to merge; rel/b is new and is
  // branched.
  ASSERT_EQ(Qx({"resolve", "-am"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c2)}).status, 0);
  r = Qx({"interchanges", "//depot/main/...", "//depot/rel/..."});
  // The listing must begin with z and not mention x, although both changed the same file: b#1 has
  // been integrated, b#2 has not.
  EXPECT_EQ(r.out.find("Change " + std::to_string(z) + " on "), 0u) << r.out;
  EXPECT_EQ(r.out.find("Change " + std::to_string(x)), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST_F(IntegTest, CopyMakesTheTargetsTheSourcesAndRefusesOpenedOnes) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/b", "b1\n");
  int c1 = PendingChange();
  QxResult r = Qx({"copy", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  r = Qx({"copy", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/main/... - file(s) up-to-date.\n");

  Submit("//depot/main/a", "a2\n");
  // The test's own count of head revisions does not include a file made by a client's submit. With
  // it set to 1, the next Submit writes revision 2, which is the one the copy reports below.
  heads["//depot/rel/b"] = 1;  // made by the submit above
  Submit("//depot/rel/b", "rel's own\n");
  int c2 = PendingChange();
  r = Qx({"copy", "-c", std::to_string(c2), "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("//depot/rel/a#1 - sync/integrate from //depot/main/a#2\n"),
            std::string::npos)
      << r.out;
  // rel/b has content of its own that main never had. A merge would weigh the two; copy simply
  // opens it to become main/b#1.
  EXPECT_NE(r.out.find("//depot/rel/b#2 - sync/integrate from //depot/main/b#1\n"),
            std::string::npos)
      << r.out;
  // Opened now, and not yet holding the sources: a second copy refuses.
  Submit("//depot/main/b", "b2\n");
  r = Qx({"copy", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.err, "Can't copy to target path with files already open.\n");
  // A copy leaves nothing to resolve.
  r = Qx({"resolve", "-am"});
  EXPECT_EQ(r.err, "No file(s) to resolve.\n");
  r = Qx({"submit", "-c", std::to_string(c2)});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  EXPECT_EQ(ReadFile("ws2/rel/a"), "a2\n");
  // The result is b1 and not b2: the copy settled on main/b#1 when it opened the file, and the
  // revision submitted to main afterwards does not slip into it.
  EXPECT_EQ(ReadFile("ws2/rel/b"), "b1\n");
}

// A copied file holds the source's content, so the checks that the workspace
// file is still what the server delivered compare it with the source's
// digest: shelve always checks, submit with -t.
TEST_F(IntegTest, ACopiedFileShelvesAndSubmitsUntilItIsChanged) {
  Submit("//depot/main/a", "a1\n");
  int c1 = PendingChange();
  ASSERT_EQ(Qx({"copy", "-c", std::to_string(c1), "//depot/main/...", "//depot/rel/..."}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  heads["//depot/rel/a"] = 1;
  Submit("//depot/main/a", "a2\n");
  Submit("//depot/main/n", "n1\n");

  const std::string c2 = std::to_string(PendingChange());
  QxResult r = Qx({"copy", "-c", c2, "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - sync/integrate from //depot/main/a#2\n"
            "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n");
  EXPECT_EQ(ReadFile("ws/rel/a"), "a2\n");

  r = Qx({"shelve", "-c", c2});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // "@=" with the change number reads the shelved content, so this checks what the shelf stored
  // and not what lies in the workspace.
  EXPECT_EQ(Qx({"print", "-q", "//depot/rel/a@=" + c2}).out, "a2\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/rel/n@=" + c2}).out, "n1\n");
  // Takes the shelf away again, so that the change holds just its opened files when it is shelved
  // and submitted further down.
  ASSERT_EQ(Qx({"shelve", "-d", "-c", c2}).status, 0);

  // Changed after the copy: refused, file by file.
  const std::string tampered = "//ws/rel/a tampered with after resolve - edit or revert.\n";
  // The mode is set first, so that the file can be overwritten whether or not the copy left it
  // read-only.
  chmod(Rel("a").c_str(), 0644);
  WriteFile("ws/rel/a", "changed\n");
  // Either command must name the changed file and leave the untouched rel/n out of its message. As
  // both fail, the change is still pending for the submit below.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"shelve", "-c", c2}, {"submit", "-t", "-c", c2}}) {
    SCOPED_TRACE(command[0]);
    r = Qx(command);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(tampered), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("//ws/rel/n"), std::string::npos) << r.err;
  }

  // As copied again: it goes in as the source's revision.
  WriteFile("ws/rel/a", "a2\n");
  r = Qx({"submit", "-t", "-c", c2});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Qx({"print", "-q", "//depot/rel/a"}).out, "a2\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/rel/n"}).out, "n1\n");
  DmrRev copied = StoredRev("//depot/rel/a", 2), source = StoredRev("//depot/main/a", 2);
  // The submitted target names the same archive file as the revision it was copied from, so the
  // content is shared and not stored a second time.
  EXPECT_EQ(copied.REafile, source.REafile);
  // The digest is an array of raw bytes, so its full size is compared with memcmp; a string
  // comparison would stop at the first zero byte.
  EXPECT_EQ(memcmp(copied.REdigest, source.REdigest, sizeof copied.REdigest), 0);
}

// Only a file open under the target path stands in a copy's way.
TEST_F(IntegTest, CopyRefusesOnlyFilesOpenUnderTheTarget) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/other/x", "x1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  // Must exist on disk before the second row opens it for add; the depot has no such file.
  WriteFile("ws/rel/new", "new\n");
  struct Case {
    std::vector<std::string> open;
    bool refused;
  } cases[] = {
      {{"edit", "other/x"}, false},
      {{"add", "rel/new"}, true},
  };
  // The files opened by earlier rows stay open. In the second row other/x is still being edited,
  // so what tips the copy into a refusal is rel/new.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open[1]);
    ASSERT_EQ(Qx(c.open).status, 0);
    // With -n even the accepted row opens nothing under rel, which keeps the next row's answer
    // dependent on the add alone.
    QxResult r = Qx({"copy", "-n", "//depot/main/...", "//depot/rel/..."});
    if (c.refused) {
      EXPECT_EQ(r.err, "Can't copy to target path with files already open.\n");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out, "//depot/rel/a#1 - branch/sync from //depot/main/a#1\n") << r.err;
    }
  }
}

// However a submit stores a file (the workspace's content, a copy of an
// integration's source, a branch), the workspace keeps it read-only after,
// as after an edit's submit, unless the workspace writes all its files.
TEST_F(IntegTest, ASubmittedFileIsReadOnlyUnlessTheWorkspaceWritesAll) {
  InRoot([&](DmContext& dm, Error& e) {
    DmrDomain c;
    c.DOname = "aw";
    c.DOtype = 'c';
    c.DOowner = "alice";
    c.DOmount = Path("aw").c_str();
    c.DOoptions = 4;  // allwrite
    dm.PutDomain(c, 1, &e);
    // The view is written after the workspace it belongs to, and only if storing that went without
    // an error.
    if (!e.Test()) PutViewLines(dm, "aw", {{"//depot/...", "//aw/..."}}, &e);
  });
  using Steps = std::vector<std::vector<std::string>>;
  // A step is the list of words of one command and a case has a list of steps, so a case can run
  // an integration and then its resolve.
  const struct {
    const char* name;
    const char* client;
    Steps steps;  // in the tree's main and rel, after main changed f and added n
    bool writable;
  } cases[] = {
      {"theirs", "ws", {{"integ", "main/...", "rel/..."}, {"resolve", "-at"}}, false},
      {"merged", "ws", {{"integ", "main/...", "rel/..."}, {"resolve", "-am"}}, false},
      {"copied", "ws", {{"copy", "main/...", "rel/..."}}, false},
      {"newinmerge", "ws", {{"merge", "main/...", "rel/..."}, {"resolve", "-am"}}, false},
      {"allwrite", "aw", {{"integ", "main/...", "rel/..."}, {"resolve", "-at"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works in a tree named after itself, so its files and revisions do not meet those
    // of the cases before it.
    const std::string tree = std::string("//depot/") + c.name + "/";
    const std::string local = std::string(c.client) + "/" + c.name + "/rel/";
    // Puts the tree in front of words that begin with "main" or "rel", so "main/..." becomes
    // "//depot/theirs/main/...". Other words pass unchanged, which means that a description
    // beginning with either would be rewritten too. The list is taken by value, so the table's own
    // steps stay as written.
    auto depot = [&](std::vector<std::string> words) {
      for (std::string& w : words)
        if (w.compare(0, 4, "main") == 0 || w.compare(0, 3, "rel") == 0) w = tree + w;
      return words;
    };
    // A failed command is recorded with its first word, and the case goes on; the result is
    // returned for callers that want to look at the output.
    auto run = [&](const std::vector<std::string>& words) {
      const QxResult r = Qx(depot(words), In(c.client));
      EXPECT_EQ(r.status, 0) << words[0] << ": " << r.out << r.err;
      return r;
    };
    Submit(tree + "main/f", "one\n");
    run({"sync"});
    run({"integ", "main/...", "rel/..."});
    run({"submit", "-d", "branched"});
    // Checks the first way a target comes to be submitted, as a branch, before the case's own
    // steps replace its content.
    EXPECT_EQ(Writable(local + "f"), c.writable);
    Submit(tree + "main/f", "two\n");
    Submit(tree + "main/n", "new\n");
    run({"sync"});
    for (const auto& step : c.steps) run(step);
    // A submit that a change-content trigger refuses leaves the files open,
    // and as writable as they were.
    WriteFile("refuse.sh", "#!/bin/sh\nexit 1\n");
    // The script has to be executable to be run as a trigger; its exit status of 1 is what refuses
    // the submit.
    chmod(Path("refuse.sh").c_str(), 0755);
    SetTrigger("refuse", 1, "//depot/...", Path("refuse.sh"));
    // Submits the default change. The refusal leaves the files in a numbered pending change, which
    // is the one looked up and submitted below.
    EXPECT_NE(Qx({"submit", "-d", "refused"}, In(c.client)).status, 0);
    SetTrigger("refuse", 1, "//depot/...", "");
    // True for either workspace: a file that is still open must stay writable, even where it would
    // become read-only once submitted.
    EXPECT_TRUE(Writable(local + "f"));
    const std::string pending = Qx({"changes", "-s", "pending", "-c", c.client}).out;
    ASSERT_EQ(pending.compare(0, 7, "Change "), 0) << pending;
    // Cuts the number out of the listing: in "Change 12 on" it starts at position 7 and ends
    // before the space at 9, which gives "12". The check above makes sure that the text has this
    // form.
    run({"submit", "-c", pending.substr(7, pending.find(' ', 7) - 7)});
    EXPECT_EQ(ReadFile(local + "f"), "two\n");
    EXPECT_EQ(ReadFile(local + "n"), "new\n");
    // Both files are checked because they reach the depot in different ways: f existed in the
    // target and was updated, while n is new there.
    EXPECT_EQ(Writable(local + "f"), c.writable);
    EXPECT_EQ(Writable(local + "n"), c.writable);
    EXPECT_EQ(Qx({"opened"}, In(c.client)).err, "File(s) not opened on this client.\n");
  }
}

}  // namespace

namespace {

TEST_F(IntegTest, ABranchViewNamesSourcesAndTargetsBothWays) {
  QxOptions spec;
  spec.input = "Branch:\tmr\nOwner:\talice\nView:\n\t//depot/main/... //depot/rel/...\n";
  QxResult r = Qx({"branch", "-i"}, spec);
  ASSERT_EQ(r.status, 0) << r.err;
  Submit("//depot/main/a", "a1\n");
  int c1 = PendingChange();
  // With -b and no files the whole view is integrated from its left side to its right side.
  r = Qx({"integrate", "-c", std::to_string(c1), "-b", "mr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/rel/a#1 - branch/sync from //depot/main/a#1\n");
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);

  // Changed on rel: -r integrates it back into main, one argument at a time.
  heads["//depot/rel/a"] = 1;
  Submit("//depot/rel/a", "a1\nfix\n");
  r = Qx({"interchanges", "-r", "-b", "mr"});
  // The variable changes holds the number that the Submit above used, so the listing must start
  // with the change made on rel.
  EXPECT_EQ(r.out.find("Change " + std::to_string(changes) + " on "), 0u) << r.out << r.err;
  // With -r the roles of the two sides swap, and the files named are still the targets, now under
  // main. The name without a file is reported as an error and does not keep the row for main/a
  // from being printed.
  r = Qx({"integrate", "-n", "-r", "-b", "mr", "//depot/main/a", "//depot/main/none"});
  EXPECT_EQ(r.out, "//depot/main/a#1 - sync/integrate from //depot/rel/a#2\n");
  EXPECT_NE(r.err.find("//depot/main/none"), std::string::npos) << r.err;

  r = Qx({"integrated", "-b", "mr", "//depot/rel/..."});
  EXPECT_EQ(r.out, "//depot/rel/a#1 - branch from //depot/main/a#1\n");
  // Reversing the branch makes main the target side, so a path under rel finds nothing, while the
  // same record is found from main below and is worded "branch into".
  r = Qx({"integrated", "-b", "mr", "-r", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/rel/... - no file(s) integrated.\n");
  r = Qx({"integrated", "-b", "mr", "-r", "//depot/main/..."});
  EXPECT_EQ(r.out, "//depot/main/a#1 - branch into //depot/rel/a#1\n");
}

}  // namespace

namespace {

// Follows one file from the development stream to its parent: istat reports the outstanding work,
// interchanges names its change, and copy opens the file in the mainline.
TEST_F(StreamIntegTest, ADevelopmentStreamCopiesItsWorkToTheMainline) {
  Submit("//streams/dev/f", "dev work\n");
  QxResult r = Qx({"istat", "//streams/dev"}, Tagged());
  EXPECT_NE(r.out.find("... integToParent true\n... integToParentHow copy\n"), std::string::npos)
      << r.out;
  r = Qx({"interchanges", "-S", "//streams/dev"});
  EXPECT_EQ(r.out.find("Change " + std::to_string(changes) + " on "), 0u) << r.out << r.err;

  int c = PendingChange();
  r = Qx({"copy", "-c", std::to_string(c), "-S", "//streams/dev"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No source or target is given: the stream names the source and its parent the target, so dev/f
  // is opened as main/f.
  EXPECT_EQ(r.out, "//streams/main/f#1 - branch/sync from //streams/dev/f#1\n");
  // (A workspace outside the streams cannot submit into them.)
  EXPECT_EQ(ReadFile("ws/streams/main/f"), "dev work\n");
}

}  // namespace

namespace {

// Target files of a branch named one by one, as a pull names its changed
// files: each argument gives its rows and its messages in its turn, as if
// it ran alone after the ones before it.
class ManyTargetsTest : public IntegTest {
 protected:
  // Leaves one file in each state the tests need: a, b and sub/x are changed on main after the
  // copy, d is deleted there, n is new, and sub/y is the same on both sides.
  void SetUp() override {
    IntegTest::SetUp();
    QxOptions spec;
    spec.input = "Branch:\tmr\nOwner:\talice\nView:\n\t//depot/main/... //depot/rel/...\n";
    ASSERT_EQ(Qx({"branch", "-i"}, spec).status, 0);
    for (const char* f : {"a", "b", "d", "sub/x", "sub/y"})
      Submit(std::string("//depot/main/") + f, (std::string(f) + "1\n").c_str());
    const std::string c = std::to_string(PendingChange());
    // Branches the five files by a copy through the view and submits them, which gives every
    // target its revision 1, the number before " - " in the expected lines below.
    ASSERT_EQ(Qx({"copy", "-c", c, "-b", "mr"}).status, 0);
    ASSERT_EQ(Qx({"submit", "-c", c}).status, 0);
    for (const char* f : {"a", "b", "d", "sub/x", "sub/y"})
      heads[std::string("//depot/rel/") + f] = 1;
    for (const char* f : {"a", "b", "sub/x"})
      Submit(std::string("//depot/main/") + f, (std::string(f) + "2\n").c_str());
    Submit("//depot/main/d", nullptr);
    Submit("//depot/main/n", "n1\n");
  }
};

// The lines a copy prints for the fixture's files. The tests join them in the order in which the
// rows should appear, so a changed order fails as well as a changed row.
const char kA[] = "//depot/rel/a#1 - sync/integrate from //depot/main/a#2\n";
const char kB[] = "//depot/rel/b#1 - sync/integrate from //depot/main/b#2\n";
// The newest revision of the source is a delete, so the copy opens the target for delete.
const char kD[] = "//depot/rel/d#1 - sync/delete from //depot/main/d#2\n";
const char kN[] = "//depot/rel/n#1 - branch/sync from //depot/main/n#1\n";
const char kX[] = "//depot/rel/sub/x#1 - sync/integrate from //depot/main/sub/x#2\n";
const char kNone[] = "//depot/rel/none - no such file(s).\n";

// Rows are previews, so a file named by two arguments is printed twice: nothing was opened by the
// first that the second could notice. The argument "..." lists the delete of d ahead of the other
// files, and sub/y, with nothing to copy, is answered by a message.
TEST_F(ManyTargetsTest, EachArgumentPreviewsItsRowsInItsTurn) {
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    std::string out, err;
  } cases[] = {
      {"plain files, not in path order", {"b", "a"}, std::string(kB) + kA, ""},
      {"a wildcard and a plain file", {"sub/...", "a"}, std::string(kX) + kA, ""},
      {"overlapping", {"...", "a"}, std::string(kD) + kA + kB + kN + kX + kA, ""},
      {"overlapping the other way", {"sub/...", "..."}, std::string(kX) + kD + kA + kB + kN + kX,
       ""},
      {"a file in two arguments", {"a", "b", "a"}, std::string(kA) + kB + kA, ""},
      {"a deleted file", {"d", "n"}, std::string(kD) + kN, ""},
      {"an argument matching nothing", {"a", "none", "sub/y", "b"}, std::string(kA) + kB,
       std::string(kNone) + "//depot/rel/sub/y - file(s) up-to-date.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {"copy", "-n", "-b", "mr"};
    // The arguments go out in the order of the table and are not sorted, since the order of the
    // answers is what is being tested.
    for (const std::string& t : c.targets) command.push_back("//depot/rel/" + t);
    QxResult r = Qx(command);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Merge the same way: its own words, its own order.
  QxResult r =
      Qx({"merge", "-n", "-b", "mr", "//depot/rel/sub/x", "//depot/rel/none", "//depot/rel/a"});
  EXPECT_EQ(r.out,
            "//depot/rel/sub/x#1 - integrate from //depot/main/sub/x#2\n"
            "//depot/rel/a#1 - integrate from //depot/main/a#2\n");
  EXPECT_EQ(r.err, kNone);
}

// A copy pairs each source with its target by the target's name, whether
// the view keeps the sources' order or reorders them. A file the client
// deletes comes first, as in every integration.
TEST_F(ManyTargetsTest, CopyPairsSourcesWithTargetsInAnyViewOrder) {
  // In the first view main/a sorts before main/sub/x, but its target zzz sorts after aaa/x.
  // Pairing by position would join main/a with aaa/x. The second view leaves sub/y out and maps n
  // by a line of its own, with the order unchanged.
  struct Case {
    const char* view;
    std::string out;
  } cases[] = {
      {"\t//depot/main/sub/... //depot/new/aaa/...\n\t//depot/main/a //depot/new/zzz\n",
       "//depot/new/aaa/x#1 - branch/sync from //depot/main/sub/x#1,#2\n"
       "//depot/new/aaa/y#1 - branch/sync from //depot/main/sub/y#1\n"
       "//depot/new/zzz#1 - branch/sync from //depot/main/a#1,#2\n"},
      {"\t//depot/main/... //depot/rel/...\n\t-//depot/main/sub/y //depot/rel/sub/y\n"
       "\t//depot/main/n //depot/rel/n\n",
       std::string(kD) + kA + kB + kN + kX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    QxOptions spec;
    spec.input = std::string("Branch:\tother\nOwner:\talice\nView:\n") + c.view;
    // The branch is stored under the same name in both rows, so the second spec takes the place of
    // the first.
    ASSERT_EQ(Qx({"branch", "-i"}, spec).status, 0);
    QxResult r = Qx({"copy", "-n", "-b", "other"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// What each argument opens is what the next one finds: a file opened by
// an earlier argument is skipped by a later one that names it again.
TEST_F(ManyTargetsTest, EachArgumentOpensWhatItAloneWould) {
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    std::string out, err, opened;
  } cases[] = {
      {"apart", {"sub/x", "none", "a", "d"}, std::string(kX) + kA + kD, kNone,
       "//depot/rel/a#1 - integrate default change (text)\n"
       "//depot/rel/d#1 - delete default change (text)\n"
       "//depot/rel/sub/x#1 - integrate default change (text)\n"},
      {"overlapping", {"b", "...", "a"}, std::string(kB) + kD + kA + kN + kX,
       "File(s) up-to-date.\n",
       "//depot/rel/a#1 - integrate default change (text)\n"
       "//depot/rel/b#1 - integrate default change (text)\n"
       "//depot/rel/d#1 - delete default change (text)\n"
       "//depot/rel/n#1 - branch default change (text)\n"
       "//depot/rel/sub/x#1 - integrate default change (text)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {"copy", "-b", "mr"};
    for (const std::string& t : c.targets) command.push_back("//depot/rel/" + t);
    QxResult r = Qx(command);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Shows what was really opened, listed by path and not in the order of the arguments.
    EXPECT_EQ(Qx({"opened"}).out, c.opened);
    EXPECT_EQ(ReadFile("ws/rel/a"), "a2\n");
    // What the copy opens for delete is off the disk, as after delete.
    EXPECT_EQ(Exists("ws/rel/d"), c.opened.find("rel/d#1 - delete") == std::string::npos);
    // Without the revert, the next row would find these files open and skip them.
    ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
  }
}

// A merge of the whole branch reads its targets' records in one pass: it
// finds for each file what a merge of that file alone finds, for files
// merged before and changed since or not, deleted, never merged, and one
// whose target moved.
TEST_F(ManyTargetsTest, AWholeBranchMergeFindsWhatEachFileFindsAlone) {
  // Fetches the workspace's files first, because the edit and the move that follow work on the
  // local copy of rel/sub/y.
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "//depot/rel/sub/y"}).status, 0);
  ASSERT_EQ(Qx({"move", "//depot/rel/sub/y", "//depot/rel/sub/yz"}).status, 0);
  QxResult r = Qx({"submit", "-d", "move"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Comes after the move, so that main/sub/y has a new revision whose target now goes by another
  // name.
  Submit("//depot/main/sub/y", "y2\n");

  QxResult whole = Qx({"merge", "-n", "-b", "mr"});
  EXPECT_EQ(whole.err, "");
  // The moved target lies outside an argument naming its old path alone.
  std::string alone;
  // The whole sub directory is one argument so that the moved file is included, and the names are
  // listed in path order so that the joined outputs can equal that of the single merge.
  for (const char* f : {"a", "b", "d", "n", "sub/..."})
    alone += Qx({"merge", "-n", "-b", "mr", std::string("//depot/rel/") + f}).out;
  EXPECT_EQ(whole.out, alone);
  std::string targets;
  for (size_t at = 0; at < whole.out.size();) {
    size_t end = whole.out.find('\n', at);
    if (end == std::string::npos) end = whole.out.size();
    // Keeps the part of the line before " - ", which is the target with its revision:
    // "//depot/rel/a#1 - integrate from" adds "//depot/rel/a#1" and a space.
    targets += whole.out.substr(at, whole.out.find(" - ", at) - at) + " ";
    at = end + 1;
  }
  // Guards against two outputs that agree but are both incomplete: six targets must be there, and
  // main/sub/y must lead to rel/sub/yz, the name its target was moved to.
  EXPECT_EQ(targets,
            "//depot/rel/a#1 //depot/rel/b#1 //depot/rel/d#1 //depot/rel/n#1 //depot/rel/sub/x#1 "
            "//depot/rel/sub/yz#1 ");
}

}  // namespace
