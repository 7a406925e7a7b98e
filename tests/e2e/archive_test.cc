// archive, restore and archive -p against a running qxd: submitted files
// moved into an archive depot, printed back after a restore byte for byte,
// and purged for good.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmtfiletype.h"
#include "tests/e2e/e2edepot.h"

namespace {

// Moves submitted revisions between a live depot and an archive depot named arch, then compares
// the client's output, the listed actions and the files under the server root. SetUp writes the
// archive depot's record, SubmitFiles makes revisions through the workspace, and Exists looks at
// storage directly, past the server. Change numbers start at 1 in each test and come back both in
// listings and in storage names such as 1.3, so an extra submit shifts later expectations. The
// steps of a test build on one another and cannot be reordered freely.
class ArchiveTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    // The record goes straight into the tables. Its type is what lets -D accept arch, and its map
    // puts the archived files under arch/ in the server root, where the tests look for them.
    InRoot([&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "arch";
      d.DPtype = kDmDepotArchive;
      d.DPmap = "arch/...";
      dm.PutDepot(d, &e);
    });
  }
  // Files of the workspace added or edited in one change and submitted.
  void SubmitFiles(const std::vector<std::pair<std::string, std::string>>& files, bool edit,
                   const char* type = nullptr) {
    // One change takes the whole list, so each call uses up one change number however many files
    // it is given. An ASSERT that fails in here ends this helper, not the test that called it.
    int c = PendingChange();
    for (auto& f : files) {
      // The order differs by case: edit opens a file the workspace already has before its new
      // content is written, while add comes after the write, once there is a file to add.
      if (edit) {
        ASSERT_EQ(Qx({"edit", "-c", std::to_string(c), f.first}).status, 0);
      }
      WriteFile("ws/" + f.first, f.second);
      if (!edit) {
        std::vector<std::string> add = {"add", "-c", std::to_string(c)};
        if (type) add.insert(add.end(), {"-t", type});
        add.push_back(f.first);
        QxResult r = Qx(add);
        ASSERT_EQ(r.status, 0) << r.err;
      }
    }
    QxResult r = Qx({"submit", "-c", std::to_string(c)});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // The path is relative to the server root. Any failure of stat counts as absent, not just a
  // missing file.
  bool Exists(const std::string& rel) const {
    struct stat st;
    return stat((root + "/" + rel).c_str(), &st) == 0;
  }
  static QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
};

TEST_F(ArchiveTest, ArchivedContentComesBackByteForByteAndGoesForGoodWhenPurged) {
  const std::string one = "one\n", two = "one\ntwo\n";
  // The length is explicit because the literal holds a NUL: three bytes, the six letters of
  // "binary" and one last byte make 10. Without it the string would end after two bytes.
  const std::string bin("\x1f\x8b\0binary\xff", 10);
  SubmitFiles({{"a.txt", one}}, false);
  SubmitFiles({{"a.txt", two}}, true);
  SubmitFiles({{"b.bin", bin}}, false, "binary");
  QxResult r = Qx({"files", "//depot/..."});
  ASSERT_EQ(r.out, "//depot/a.txt#2 - edit change 2 (text)\n//depot/b.bin#1 - add change 3 (binary)\n");

  // Shared by the preview and the real run, which must report the same rows: files in name order,
  // and within a file the newest revision first.
  const std::string archiving =
      "Archiving //depot/a.txt#2 to //arch/depot/a.txt.\n"
      "Archiving //depot/a.txt#1 to //arch/depot/a.txt.\n"
      "Archiving //depot/b.bin#1 to //arch/depot/b.bin.\n";
  // A preview reports and changes nothing.
  r = Qx({"archive", "-D", "arch", "-n", "-t", "//depot/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, archiving);
  // Revision 1 can still be printed from its own depot, so the preview moved no content.
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt#1"}).out, one);

  // Text kept as deltas is refused without -t (before any other reason),
  // heads with -h.
  r = Qx({"archive", "-D", "arch", "-h", "//depot/..."});
  // a.txt#2 is a head as well, but its row gives the delta reason, which shows the order of the
  // two checks. With every row refused, the command also reports on stderr that nothing can be
  // archived.
  EXPECT_EQ(r.out,
            "Not archiving //depot/a.txt#2: stored in delta format (+D).\n"
            "Not archiving //depot/a.txt#1: stored in delta format (+D).\n"
            "Not archiving //depot/b.bin#1: head revision.\n");
  EXPECT_EQ(r.err, "//depot/... - no revisions can be archived.\n");

  r = Qx({"archive", "-D", "arch", "-t", "//depot/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, archiving);
  // The revisions stay, archived; their content is gone from their depot.
  r = Qx({"files", "-a", "//depot/..."});
  // Only the action turns to archive; revision, change and type stay as submitted.
  EXPECT_EQ(r.out,
            "//depot/a.txt#2 - archive change 2 (text)\n"
            "//depot/a.txt#1 - archive change 1 (text)\n"
            "//depot/b.bin#1 - archive change 3 (binary)\n");
  r = Qx({"print", "//depot/a.txt#1"});
  EXPECT_EQ(r.out, "");
  // Meanwhile the archive depot serves every revision of it.
  r = Qx({"print", "-A", "-q", "//arch/depot/a.txt"});
  // Revisions print newest first, so the expected text is "one\ntwo\n" followed by "one\n".
  EXPECT_EQ(r.out, two + one) << r.err;
  EXPECT_EQ(Qx({"files", "-A", "//arch/..."}).out,
            "//arch/depot/a.txt#2 - edit change 2 (text)\n"
            "//arch/depot/a.txt#1 - add change 1 (text)\n"
            "//arch/depot/b.bin#1 - add change 3 (binary)\n");
  // Both revisions of a.txt have moved, so its RCS file is gone altogether. The archive depot
  // keeps the same relative name under arch/, and b.bin's 1.3 comes from its change, 3.
  EXPECT_FALSE(Exists("depot/a.txt,v"));
  EXPECT_TRUE(Exists("arch/depot/a.txt,v"));
  EXPECT_FALSE(Exists("depot/b.bin,d/1.3.gz"));
  EXPECT_TRUE(Exists("arch/depot/b.bin,d/1.3.gz"));
  // Nothing is left to archive.
  r = Qx({"archive", "-D", "arch", "-t", "//depot/..."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "//depot/... - no revisions can be archived.\n");

  r = Qx({"restore", "-D", "arch", "//depot/a.txt", "//depot/b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Restoring //depot/a.txt#2 from //arch/depot/a.txt.\n"
            "Restoring //depot/a.txt#1 from //arch/depot/a.txt.\n"
            "Restoring //depot/b.bin#1 from //arch/depot/b.bin.\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt#1"}).out, one);
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.txt#2"}).out, two);
  EXPECT_EQ(Qx({"print", "-q", "//depot/b.bin"}).out, bin);
  // The actions are edit and add again, not archive, so a restore brings back each revision's
  // original action along with its content.
  EXPECT_EQ(Qx({"files", "//depot/..."}).out,
            "//depot/a.txt#2 - edit change 2 (text)\n//depot/b.bin#1 - add change 3 (binary)\n");
  // Restoring moves the content rather than copying it, which is why a second restore of a.txt
  // finds nothing.
  EXPECT_FALSE(Exists("arch/depot/a.txt,v"));
  EXPECT_FALSE(Exists("arch/depot/b.bin,d/1.3.gz"));
  r = Qx({"restore", "-D", "arch", "//depot/a.txt"});
  EXPECT_EQ(r.err, "//depot/a.txt - no revisions can be restored.\n");

  // Archived again, then purged: the revision stays as purged, its content
  // is nowhere.
  ASSERT_EQ(Qx({"archive", "-D", "arch", "//depot/b.bin"}).status, 0);
  // The file argument names the live depot's path although the content removed lies in arch, as
  // the reported path shows.
  r = Qx({"archive", "-D", "arch", "-p", "//depot/b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Purged //arch/depot/b.bin#1.\n");
  EXPECT_EQ(Qx({"files", "-a", "//depot/b.bin"}).out, "//depot/b.bin#1 - purge change 3 (binary)\n");
  EXPECT_FALSE(Exists("arch/depot/b.bin,d/1.3.gz"));
  EXPECT_FALSE(Exists("depot/b.bin,d/1.3.gz"));
  r = Qx({"archive", "-D", "arch", "-p", "//depot/b.bin"});
  EXPECT_EQ(r.err, "//depot/b.bin - no revisions can be purged.\n");
}

TEST_F(ArchiveTest, TaggedRowsAndRefusals) {
  // Binary revisions are stored singly, so this test needs no -t, and -h alone decides what is
  // skipped: revision 2, the head.
  SubmitFiles({{"a.bin", "a"}}, false, "binary");
  SubmitFiles({{"a.bin", "b"}}, true);
  QxResult r = Qx({"archive", "-D", "arch", "-n", "-h", "//depot/a.bin"}, Tagged());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("... depotFile //depot/a.bin\n... rev 2\n... archiveFile //arch/depot/a.bin\n"
                       "... lbrFile //depot/a.bin\n... lbrRev 1.2\n... lbrType binary\n"
                       "... status skipped\n... reason head\n"),
            std::string::npos)
      << r.out;
  // The status reads archived even under -n, so a tagged row tells what would be done and not that
  // it has been.
  EXPECT_NE(r.out.find("... rev 1\n... archiveFile //arch/depot/a.bin\n... lbrFile //depot/a.bin\n"
                       "... lbrRev 1.1\n... lbrType binary\n... status archived\n"),
            std::string::npos)
      << r.out;
  // -q drops the skipped rows.
  r = Qx({"archive", "-D", "arch", "-n", "-h", "-q", "//depot/a.bin"});
  EXPECT_EQ(r.out, "Archiving //depot/a.bin#1 to //arch/depot/a.bin.\n");

  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"archive", "//depot/a.bin"}, "Usage: archive -D depot [-n -h -p -q -t ] files...\n"},
      {{"restore", "-D", "arch"}, "Usage: restore -D depot [-n] files...\n"},
      {{"archive", "-D", "depot", "//depot/a.bin"}, "depot is not an archive depot.\n"},
      {{"restore", "-D", "nosuch", "//depot/a.bin"}, "nosuch is not an archive depot.\n"},
      {{"archive", "-D", "arch", "//depot/none"}, "//depot/none - no such file(s).\n"},
  };
  // The expected text is searched for within stderr, so further lines around it, such as one
  // following a usage message, do not fail a case.
  for (const Case& c : cases) {
    r = Qx(c.command);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command[0] << ": " << r.err;
  }
  // Archiving needs admin access.
  InRoot([&](DmContext& dm, Error& e) {
    // The two rows differ just in user and PRperm, so bob's refusal comes from his level and not
    // from a path or host. They are written after the cases above, which therefore run without
    // this table.
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    for (auto& l : std::vector<std::pair<const char*, int>>{{"alice", 0xff}, {"bob", 0x1f}}) {
      DmrProtect p;
      p.PRuser = l.first;
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.second);
      p.PRdfile = "//...";
      rows.Add(reinterpret_cast<const char*>(&p));
    }
    dm.PutProtections(rows, &e);
  });
  QxOptions bob;
  bob.user = "bob";
  r = Qx({"archive", "-D", "arch", "//depot/a.bin"}, bob);
  EXPECT_EQ(r.err, "You don't have permission for this operation.\n");
  // Nothing was archived by any of them.
  EXPECT_EQ(Qx({"print", "-q", "//depot/a.bin#1"}).out, "a");
}

// With -A the listing is the usual one and the archive depots' revisions
// besides: a live file is still there, an archived one shows in both
// places.
TEST_F(ArchiveTest, ArchivedRevisionsJoinTheUsualListing) {
  SubmitFiles({{"a.bin", "a"}}, false, "binary");
  SubmitFiles({{"b.txt", "b\n"}}, false);
  ASSERT_EQ(Qx({"archive", "-D", "arch", "//depot/a.bin"}).status, 0);
  // In the last case "ab\n" is "a", which has no newline, from //arch/depot/a.bin, then "b\n" from
  // b.txt; the archived //depot/a.bin adds nothing between them. A pattern under //depot leaves
  // the arch rows out even with -A.
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"files", "-A", "//depot/b.txt"}, "//depot/b.txt#1 - add change 2 (text)\n"},
      {{"files", "-A", "//..."},
       "//arch/depot/a.bin#1 - add change 1 (binary)\n//depot/a.bin#1 - archive change 1 "
       "(binary)\n//depot/b.txt#1 - add change 2 (text)\n"},
      {{"files", "-A", "-a", "//depot/..."},
       "//depot/a.bin#1 - archive change 1 (binary)\n//depot/b.txt#1 - add change 2 (text)\n"},
      {{"print", "-A", "-q", "//depot/b.txt"}, "b\n"},
      {{"print", "-A", "-q", "//..."}, "ab\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[0] << " " << c.command.back();
  }
}

// A revision whose content cannot be copied keeps its place and content;
// the others go on.
TEST_F(ArchiveTest, AFailedCopyLeavesThatRevisionUnarchived) {
  Submit("//depot/c", "c", kFtStorageFull);
  Submit("//depot/d", "d", kFtStorageFull);
  // The content of c, submitted in change 1 and so stored as 1.1, is removed behind the server's
  // back while its revision record stays. That makes the copy of c fail and leaves d unaffected.
  ASSERT_EQ(unlink((root + "/depot/c,d/1.1").c_str()), 0);
  QxResult r = Qx({"archive", "-D", "arch", "//depot/..."});
  EXPECT_NE(r.err.find("depot/c,d/1.1"), std::string::npos) << r.err;
  EXPECT_EQ(Qx({"files", "//depot/..."}).out,
            "//depot/c#1 - add change 1 (ltext)\n//depot/d#1 - archive change 2 (ltext)\n");
  // The failed copy must not leave a file behind in the archive depot either.
  EXPECT_FALSE(Exists("arch/depot/c,d/1.1"));
  ASSERT_EQ(Qx({"restore", "-D", "arch", "//depot/..."}).status, 0);
  EXPECT_EQ(Qx({"print", "-q", "//depot/d"}).out, "d");
}

// Older revisions go into and come back from an RCS file whose head stays.
TEST_F(ArchiveTest, OlderRevisionsOfADeltaFileComeBackBesideItsHead) {
  // Each text extends the one before it, so a revision rebuilt from the wrong delta would differ
  // from its entry here.
  const std::vector<std::string> texts = {"a\n", "a\nb\n", "a\nb\nc\n"};
  SubmitFiles({{"f.txt", texts[0]}}, false);
  SubmitFiles({{"f.txt", texts[1]}}, true);
  SubmitFiles({{"f.txt", texts[2]}}, true);
  // -t admits the delta-stored text, -h holds back revision 3 as the head, and -q hides the row
  // for it, which leaves rows for 2 and 1.
  QxResult r = Qx({"archive", "-D", "arch", "-t", "-h", "-q", "//depot/f.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Archiving //depot/f.txt#2 to //arch/depot/f.txt.\n"
            "Archiving //depot/f.txt#1 to //arch/depot/f.txt.\n");
  // The head must stay readable once the older revisions have been taken out of the RCS file it
  // shares with them.
  EXPECT_EQ(Qx({"print", "-q", "//depot/f.txt"}).out, texts[2]);
  r = Qx({"restore", "-D", "arch", "//depot/f.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The head is checked again as well, since the restore writes into the file that holds it. Index
  // 0 is revision #1, hence i + 1.
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(Qx({"print", "-q", "//depot/f.txt#" + std::to_string(i + 1)}).out, texts[i]) << i;
}

}  // namespace
