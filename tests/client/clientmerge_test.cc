/*
 * Drives the merge classes as a client does: create a driver, open it on a local file, write to
 * it, close it, then resolve by rule or by dialogue. Three-way and no-base tests feed tagged
 * chunks through the fixture, which hands back a closed driver the test must delete; two-way tests
 * send the other side's text whole. A scripted user supplies replies and edits and records what it
 * was asked. Results are judged by file text, digests, chunk counts and the entries left in the
 * workspace directory.
 */
#include "client/clientmerge.h"

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientmerge2.h"
#include "client/clientmerge3.h"
#include "support/md5.h"
#include "support/msgclient.h"
#include "support/strarray.h"
#include "tests/client/testutil_client.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Md5(const std::string& s) {
  MD5 m;
  m.Update(s.data(), static_cast<int>(s.size()));
  StrBuf d;
  m.Final(d);
  return d.Text();
}

// A scan that gives no list yields -1, which no expected count equals. Both the list and the file
// object are deleted here.
int Entries(const std::string& dir) {
  FileSys* f = FileSys::Create(FileBinary);
  f->Set(StrRef(dir.c_str()));
  Error e;
  StrArray* names = f->ScanDir(&e);
  int n = names ? names->Count() : -1;
  delete names;
  delete f;
  return n;
}

// Answers prompts from a list; edits replace the file with the next text.
class DialogUser : public RecordingUser {
 public:
  // The message is recorded before the list is looked at, so a prompt that finds no reply still
  // counts. Running out raises Eof, which the dialogue tests use to end Resolve with CMS_QUIT.
  void Prompt(const StrPtr& msg, StrBuf& rsp, int, Error* e) override {
    prompts.push_back(msg.Text());
    if (replies.empty()) {
      e->Set(MsgClient::Eof);
      return;
    }
    rsp.Set(replies.front().c_str());
    replies.pop_front();
  }
  void Edit(FileSys* f, Error*) override {
    edits.push_back(f->Path()->Text());
    if (!editTexts.empty()) {
      WriteAll(f->Path()->Text(), editTexts.front());
      editTexts.pop_front();
    }
  }
  void Diff(FileSys* a, FileSys* b, int, char*, Error*) override {
    diffs.push_back(std::string(a->Path()->Text()) + "|" + b->Path()->Text());
  }
  void Help(const char* const* help) override {
    for (; *help; ++help) helpLines.push_back(*help);
  }

  std::deque<std::string> replies;
  std::deque<std::string> editTexts;
  std::vector<std::string> prompts, edits, diffs, helpLines;
};

// One chunk for Write. The bits add up: 1 puts the text in base, 2 in theirs, 4 in yours and 8 in
// the merged result, while 16 marks part of a conflict. So 15 is common text, 10 is theirs taken
// into the result (2 + 8), and 28 is the yours leg of a conflict (4 + 8 + 16).
struct Block {
  int bits;
  const char* text;
};

class MergeTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    dir = scratch / "ws";
    mkdir(dir.c_str(), 0755);
    mine = dir + "/file";
    WriteAll(mine, "mine\n");
  }

  // Returns the driver closed but unresolved; the caller owns it. Names and the show-all switch go
  // in before Open, and Close comes before any result file or digest is read.
  ClientMerge* Three(MergeType t, const std::vector<Block>& blocks, bool names = true,
                     bool showAll = false) {
    ClientMerge* m = ClientMerge::Create(&ui, FileText, FileText, t);
    StrRef b("b"), th("t"), y("y");
    if (names) m->SetNames(&b, &th, &y);
    if (showAll) m->SetShowAll();
    StrBuf path(mine.c_str());
    Error e;
    m->Open(&path, &e, nullptr, 0);
    for (const Block& bl : blocks) {
      StrRef data(bl.text);
      StrBuf bits;
      bits << bl.bits;
      m->Write(&data, &bits, &e);
    }
    m->Close(&e);
    EXPECT_FALSE(e.Test()) << RecordingUser::Text(&e);
    return m;
  }

  DialogUser ui;
  std::string dir, mine;
};

const std::vector<Block> kTheirsOnly = {{15, "a\n"}, {10, "t\n"}, {15, "c\n"}};
const std::vector<Block> kYoursOnly = {{15, "a\n"}, {12, "y\n"}, {15, "c\n"}};
const std::vector<Block> kBoth = {{15, "a\n"}, {10, "t\n"}, {15, "b\n"}, {12, "y\n"}, {15, "c\n"}};
// Base leg 17 is 1 + 16 and lacks the result bit, yet its text appears in the merged file under
// the ORIGINAL marker.
const std::vector<Block> kConflict = {
    {15, "a\n"}, {17, "base\n"}, {26, "t\n"}, {28, "y"}, {15, "end\n"}};

TEST_F(MergeTest, ThreeWayAutoResolve) {
  // AUTO takes both sides' changes if nothing conflicts; SAFE skips once both sides changed; FORCE
  // goes on despite conflicts and reports CMS_EDIT. One driver answers all three calls in a row,
  // so an earlier answer must not change a later one.
  struct Case {
    const char* name;
    const std::vector<Block>* blocks;
    MergeStatus automatic, safe, forced;
  } cases[] = {
      {"theirs only", &kTheirsOnly, CMS_THEIRS, CMS_THEIRS, CMS_THEIRS},
      {"yours only", &kYoursOnly, CMS_YOURS, CMS_YOURS, CMS_YOURS},
      {"both, no conflict", &kBoth, CMS_MERGED, CMS_SKIP, CMS_MERGED},
      {"conflict", &kConflict, CMS_SKIP, CMS_SKIP, CMS_EDIT},
  };
  for (const Case& c : cases) {
    ClientMerge* m = Three(CMT_3WAY, *c.blocks);
    EXPECT_EQ(c.automatic, m->AutoResolve(CMF_AUTO)) << c.name;
    EXPECT_EQ(c.safe, m->AutoResolve(CMF_SAFE)) << c.name;
    EXPECT_EQ(c.forced, m->AutoResolve(CMF_FORCE)) << c.name;
    delete m;
  }
  ClientMerge* m = Three(CMT_3WAY, kBoth);
  ui.messages.clear();
  m->AutoResolve(CMF_AUTO);
  ASSERT_EQ(1u, ui.messages.size());
  EXPECT_EQ("Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting", ui.messages[0]);
  delete m;
}

TEST_F(MergeTest, ConflictWritesMarkersAndDigests) {
  ClientMerge* m = Three(CMT_3WAY, kConflict);
  // The newline after "y" is added for the merged file only, as the closing marker needs its own
  // line. In yours the next chunk follows directly, giving "yend", and its digest covers that
  // text.
  EXPECT_EQ("a\n>>>> ORIGINAL b\nbase\n==== THEIRS t\nt\n==== YOURS y\ny\n<<<<\nend\n",
            ReadAll(m->GetResultFile()->Path()->Text()));
  EXPECT_EQ("a\nbase\nend\n", ReadAll(m->GetBaseFile()->Path()->Text()));
  EXPECT_EQ("a\nt\nend\n", ReadAll(m->GetTheirFile()->Path()->Text()));
  EXPECT_EQ(Md5("a\nt\nend\n"), m->GetTheirDigest()->Text());
  EXPECT_EQ(Md5("a\nyend\n"), m->GetYourDigest()->Text());
  EXPECT_EQ(nullptr, m->GetMergeDigest());
  EXPECT_EQ(1, m->GetConflictChunks());
  EXPECT_FALSE(m->IsAcceptable());

  // A line that only starts like a marker is not one.
  WriteAll(m->GetResultFile()->Path()->Text(), "a\n<<<<x\n====\n");
  // IsAcceptable looks at the file's present text, so rewriting it under an open driver changes
  // the answer.
  EXPECT_TRUE(m->IsAcceptable());
  WriteAll(m->GetResultFile()->Path()->Text(), "a\n==== YOURS y\n");
  EXPECT_FALSE(m->IsAcceptable());
  delete m;
  // Every temporary is gone with the driver; your file is untouched.
  EXPECT_EQ(1, Entries(dir));
  EXPECT_EQ("mine\n", ReadAll(mine));
}

TEST_F(MergeTest, AConflictAtTheEndIsClosedToo) {
  // No chunk follows the last one, so nothing else would write its end
  // marker; an unterminated last line of yours still leaves it a line of
  // its own.
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    const char* result;
  } cases[] = {
      {"whole file", {{15, ""}, {17, "a\n"}, {26, "T\n"}, {28, "Y\n"}},
       ">>>> ORIGINAL b\na\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\n"},
      {"yours unterminated", {{15, "x\n"}, {15, ""}, {17, "a\n"}, {26, "T\n"}, {28, "b"}},
       "x\n>>>> ORIGINAL b\na\n==== THEIRS t\nT\n==== YOURS y\nb\n<<<<\n"},
      {"an empty side last", {{15, ""}, {17, "a\n"}, {26, "T\n"}, {28, ""}},
       ">>>> ORIGINAL b\na\n==== THEIRS t\nT\n==== YOURS y\n<<<<\n"},
  };
  for (const Case& c : cases) {
    ClientMerge* m = Three(CMT_3WAY, c.blocks);
    EXPECT_EQ(c.result, ReadAll(m->GetResultFile()->Path()->Text())) << c.name;
    EXPECT_EQ(1, m->GetConflictChunks()) << c.name;
    EXPECT_FALSE(m->IsAcceptable()) << c.name;
    delete m;
  }
  // With every chunk shown, a last chunk of one side is closed as well.
  ClientMerge* m = Three(CMT_3WAY, {{15, "a\n"}, {15, ""}, {5, ""}, {10, "t\n"}}, false, true);
  // Chunk 5 is base and yours (1 + 4), the text theirs replaced; it is empty, so ORIGINAL has no
  // body. No YOURS marker follows, and unset names leave a space after the titles.
  EXPECT_EQ("a\n>>>> ORIGINAL \n==== THEIRS \nt\n<<<<\n", ReadAll(m->GetResultFile()->Path()->Text()));
  delete m;
}

// A marker ends a line the merged file left open once, and only a line
// the merged file holds: after an empty side no empty line follows, and
// a side's text kept out of the merged file leaves its line as it was.
TEST_F(MergeTest, AMarkerEndsOnlyTheMergedFilesOpenLine) {
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    const char* result;
  } cases[] = {
      {"theirs empty after an open base line", {{15, "a\n"}, {15, ""}, {17, "b"}, {26, ""}, {28, "B"}},
       "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\n==== YOURS y\nB\n<<<<\n"},
      {"both legs empty", {{15, ""}, {17, "b"}, {26, ""}, {28, ""}},
       ">>>> ORIGINAL b\nb\n==== THEIRS t\n==== YOURS y\n<<<<\n"},
      {"theirs' open text kept out", {{15, ""}, {13, "a\n"}, {2, "a\r"}, {15, ""}, {17, "b\n"}, {26, ""}, {28, "b"}},
       "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\n==== YOURS y\nb\n<<<<\n"},
  };
  for (const Case& c : cases) {
    ClientMerge* m = Three(CMT_3WAY, c.blocks);
    // First row: "b" is open, so THEIRS adds one newline; theirs is empty, so YOURS adds none.
    // Third row: "a\r" carries only bit 2 and stays out of the merged file, whose last line is
    // already closed.
    EXPECT_EQ(c.result, ReadAll(m->GetResultFile()->Path()->Text())) << c.name;
    delete m;
  }
}

TEST_F(MergeTest, MergedWithoutMarkersHasMergeDigest) {
  ClientMerge* m = Three(CMT_3WAY, kBoth);
  ASSERT_NE(nullptr, m->GetMergeDigest());
  EXPECT_EQ(Md5("a\nt\nb\ny\nc\n"), m->GetMergeDigest()->Text());
  EXPECT_TRUE(m->IsAcceptable());
  delete m;
}

TEST_F(MergeTest, DefaultNamesAndShowAll) {
  ClientMerge* m = Three(CMT_3WAY, kTheirsOnly, false, true);
  EXPECT_EQ("a\n==== THEIRS \nt\n<<<<\nc\n", ReadAll(m->GetResultFile()->Path()->Text()));
  // Show-all puts markers round a change that does not conflict, so a forced resolve reports
  // CMS_EDIT, where the same chunks without it give CMS_THEIRS.
  EXPECT_EQ(CMS_EDIT, m->AutoResolve(CMF_FORCE));
  delete m;
}

// With no base, a difference cannot be laid to one side. Equal files give CMS_THEIRS at each
// force; with one differing chunk AUTO and SAFE skip, and FORCE takes theirs instead of a merged
// file.
TEST_F(MergeTest, NoBaseAutoResolve) {
  std::vector<Block> same = {{15, "a\n"}};
  std::vector<Block> differ = {{15, "a\n"}, {10, "t\n"}, {15, "c\n"}};
  ClientMerge* m = Three(CMT_NOBASE, same);
  for (MergeForce f : {CMF_AUTO, CMF_SAFE, CMF_FORCE}) EXPECT_EQ(CMS_THEIRS, m->AutoResolve(f));
  delete m;
  ui.messages.clear();
  m = Three(CMT_NOBASE, differ);
  EXPECT_EQ(CMS_SKIP, m->AutoResolve(CMF_AUTO));
  EXPECT_EQ(CMS_SKIP, m->AutoResolve(CMF_SAFE));
  EXPECT_EQ(CMS_THEIRS, m->AutoResolve(CMF_FORCE));
  EXPECT_EQ("Diff chunks: 1 between yours and theirs (no common base)", ui.messages[0]);
  delete m;
}

// Select replaces your file with the merged text for both CMS_MERGED and CMS_EDIT, and with theirs
// for CMS_THEIRS, where the "y" chunk (12 = 4 + 8) is missing for lack of bit 2.
TEST_F(MergeTest, SelectMovesChosenTextOntoYourFile) {
  struct Case {
    MergeStatus status;
    const char* want;
  } cases[] = {
      {CMS_MERGED, "a\nt\nb\ny\nc\n"}, {CMS_EDIT, "a\nt\nb\ny\nc\n"},
      {CMS_THEIRS, "a\nt\nb\nc\n"},    {CMS_YOURS, "mine\n"},
      {CMS_SKIP, "mine\n"},
  };
  for (const Case& c : cases) {
    WriteAll(mine, "mine\n");
    ClientMerge* m = Three(CMT_3WAY, kBoth);
    Error e;
    m->Select(c.status, &e);
    EXPECT_FALSE(e.Test());
    // The temporaries go with the driver, so the entry count holds only after this delete.
    delete m;
    EXPECT_EQ(c.want, ReadAll(mine)) << c.status;
    EXPECT_EQ(1, Entries(dir)) << c.status;
  }
}

// With no base digest the driver can tell only whether the files are equal. Equal ones count as
// one "both" chunk and give CMS_THEIRS; different ones are skipped even under CMF_FORCE, which
// changes just the notice.
TEST_F(MergeTest, TwoWayWithoutDigestComparesFiles) {
  struct Case {
    const char* theirs;
    MergeForce force;
    MergeStatus want;
    const char* notice;
  } cases[] = {
      {"mine\n", CMF_AUTO, CMS_THEIRS, "Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting"},
      {"other", CMF_AUTO, CMS_SKIP, "Must resolve manually."},
      {"other", CMF_SAFE, CMS_SKIP, "Must resolve manually."},
      {"other", CMF_FORCE, CMS_SKIP, "Non-text file merge."},
  };
  for (const Case& c : cases) {
    ClientMerge* m = ClientMerge::Create(&ui, FileBinary, FileBinary, CMT_BINARY);
    StrBuf path(mine.c_str());
    Error e;
    m->Open(&path, &e, nullptr, 0);
    StrRef data(c.theirs);
    m->Write(&data, nullptr, &e);
    m->Close(&e);
    ASSERT_FALSE(e.Test());
    ui.messages.clear();
    EXPECT_EQ(c.want, m->AutoResolve(c.force)) << c.theirs;
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ(c.notice, ui.messages[0]);
    delete m;
    EXPECT_EQ(1, Entries(dir));
  }
}

// Yours is "mine\n" in each row. Only theirs differs from base: CMS_THEIRS. Only yours differs:
// CMS_YOURS. Theirs equals yours but not base: the same change on both sides, counted as "both".
// All three differ: a conflict, skipped. All equal: no count is raised and CMS_THEIRS is given.
TEST_F(MergeTest, TwoWayDigestsTellTheSides) {
  struct Case {
    const char* base;
    const char* theirs;
    MergeStatus want;
    int y, t, b, c;
  } cases[] = {
      {"mine\n", "new", CMS_THEIRS, 0, 1, 0, 0},
      {"mine\n", "mine\n", CMS_THEIRS, 0, 0, 0, 0},
      {"old", "old", CMS_YOURS, 1, 0, 0, 0},
      {"old", "mine\n", CMS_THEIRS, 0, 0, 1, 0},
      {"old", "new", CMS_SKIP, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ClientMerge* m = ClientMerge::Create(&ui, FileBinary, FileBinary, CMT_BINARY);
    StrBuf digest(Md5(c.base).c_str());
    Error e;
    m->CopyDigest(&digest, &e);
    StrBuf path(mine.c_str());
    m->Open(&path, &e, nullptr, 0);
    StrRef data(c.theirs);
    m->Write(&data, nullptr, &e);
    m->Close(&e);
    EXPECT_EQ(c.want, m->AutoResolve(CMF_AUTO)) << c.base << "/" << c.theirs;
    EXPECT_EQ(c.y, m->GetYourChunks());
    EXPECT_EQ(c.t, m->GetTheirChunks());
    EXPECT_EQ(c.b, m->GetBothChunks());
    EXPECT_EQ(c.c, m->GetConflictChunks());
    EXPECT_EQ(Md5(c.theirs), m->GetTheirDigest()->Text());
    EXPECT_EQ(Md5("mine\n"), m->GetYourDigest()->Text());
    if (c.want == CMS_THEIRS) {
      m->Select(CMS_THEIRS, &e);
      EXPECT_FALSE(e.Test());
    }
    delete m;
    EXPECT_EQ(c.want == CMS_THEIRS ? c.theirs : "mine\n", ReadAll(mine));
    WriteAll(mine, "mine\n");
  }
}

TEST_F(MergeTest, TwoWayDialogReplies) {
  // Replies are used in order until one settles the merge: "dx" is refused as an unknown flag and
  // "ay" then accepts yours, while "d" and "?" lead back to the prompt. A badFlags of 0 leaves the
  // count unchecked.
  struct Case {
    std::vector<std::string> replies;
    MergeStatus want;
    int badFlags;
  } cases[] = {
      {{"atx"}, CMS_THEIRS, 0},
      {{"dx", "ay"}, CMS_YOURS, 1},
      {{"d", "s"}, CMS_SKIP, 0},
      {{"?", "s"}, CMS_SKIP, 0},
      {{}, CMS_QUIT, 0},
  };
  for (const Case& c : cases) {
    ui.replies.assign(c.replies.begin(), c.replies.end());
    ui.messages.clear();
    ClientMerge* m = ClientMerge::Create(&ui, FileText, FileText, CMT_BINARY);
    StrBuf path(mine.c_str());
    Error e;
    m->Open(&path, &e, nullptr, 0);
    StrRef data("theirs\n");
    m->Write(&data, nullptr, &e);
    m->Close(&e);
    Error re;
    MergeStatus got = m->Resolve(&re);
    EXPECT_EQ(c.want, got) << c.replies.size();
    int bad = 0;
    for (const std::string& msg : ui.messages) bad += msg == "Unknown flag.  Try ? for help.";
    if (c.badFlags) {
      EXPECT_EQ(c.badFlags, bad);
    }
    delete m;
  }
  // Prompts and help lines pile up over the loop: index 0 is the first row's prompt, and the 18
  // lines come from the one row that replies "?".
  EXPECT_EQ("Accept (at/ay) Edit (et/ey) Skip (s) Help (?) []: ", ui.prompts[0]);
  ASSERT_EQ(18u, ui.helpLines.size());
  EXPECT_EQ("            d               Diff their file against yours->", ui.helpLines[7]);
}

TEST_F(MergeTest, ThreeWayDialog) {
  // Only theirs changed: "at" needs no confirmation.
  {
    ui.replies = {"at"};
    ClientMerge* m = Three(CMT_3WAY, kTheirsOnly);
    Error e;
    EXPECT_EQ(CMS_THEIRS, m->Resolve(&e));
    EXPECT_EQ(1u, ui.prompts.size());
    EXPECT_EQ("Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [at]: ", ui.prompts[0]);
    delete m;
  }
  // Local changes: "at" asks, a "n" asks the main question again.
  {
    ui.prompts.clear();
    // "x" is neither yes nor no, so the same confirmation is put again; "n" returns to the main
    // prompt and "am" settles it.
    ui.replies = {"at", "x", "n", "am"};
    ClientMerge* m = Three(CMT_3WAY, kBoth);
    Error e;
    EXPECT_EQ(CMS_MERGED, m->Resolve(&e));
    ASSERT_EQ(4u, ui.prompts.size());
    EXPECT_EQ("This overrides your changes: confirm accept (y/n)? ", ui.prompts[1]);
    EXPECT_EQ(ui.prompts[1], ui.prompts[2]);
    EXPECT_EQ("Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [am]: ", ui.prompts[3]);
    delete m;
  }
}

TEST_F(MergeTest, ThreeWayEditIsDetected) {
  struct Case {
    const char* edited;
    const char* nextDefault;
  } cases[] = {
      {"a\nyend\n", ") [ae]: "},    // equal to yours: accepted as an edit
      {"a\nt\nend\n", ") [at]: "},  // equal to theirs
      {"a\nsomething\n", ") [ae]: "},  // markers gone
      {"a\n<<<<\n", ") [e]: "},      // markers still there
  };
  for (const Case& c : cases) {
    ui.prompts.clear();
    // One reply runs the editor, then the second prompt finds the list empty and ends the
    // dialogue. Its bracketed default, recorded before that, shows how the edited file was judged.
    ui.replies = {"e"};
    ui.editTexts = {c.edited};
    ClientMerge* m = Three(CMT_3WAY, kConflict);
    Error e;
    EXPECT_EQ(CMS_QUIT, m->Resolve(&e));
    ASSERT_EQ(2u, ui.prompts.size()) << c.edited;
    EXPECT_NE(std::string::npos, ui.prompts[0].find(") [e]: "));
    EXPECT_NE(std::string::npos, ui.prompts[1].find(c.nextDefault)) << c.edited << ui.prompts[1];
    delete m;
  }
  // With markers left, the empty reply edits again; "ae" then confirms them.
  ui.prompts.clear();
  ui.edits.clear();
  ui.replies = {"", "ae", "y"};
  ui.editTexts = {"a\n<<<<\n"};
  ClientMerge* m = Three(CMT_3WAY, kConflict);
  Error e;
  EXPECT_EQ(CMS_EDIT, m->Resolve(&e));
  EXPECT_EQ(1u, ui.edits.size());
  EXPECT_EQ("There are still change markers: confirm accept (y/n)? ", ui.prompts[2]);
  delete m;
}

}  // namespace
