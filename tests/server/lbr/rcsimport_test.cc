// The RCS import records: their exact layout, the walk of trunk, branches
// and symbols over small hand-made trees, archives that our own checkin
// and the standard RCS tools write, and damaged files, which leave no
// records at all.

#include "server/lbr/rcsimport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/lbr/lbr.h"
#include "support/msglbr.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/server/lbr/rcstest.h"

namespace {

// Keeps what is written to it.
class CaptureFile : public MemFile {
 public:
  CaptureFile() : MemFile("") {}
  // Appends and never reports an error, so an error seen in a test comes from the import itself.
  void Write(const char* buf, int len, Error*) override { data.append(buf, static_cast<size_t>(len)); }
  const std::string& Bytes() const { return data; }
};

// One line per record, the fields that tell the walk apart: the kind and,
// for a rev, its depot path, depot revision, tip, action and RCS revision;
// labels and integs whole but for the date.
std::vector<std::string> Walked(const std::vector<RcsRecord>& records) {
  std::vector<std::string> out;
  for (const RcsRecord& r : records) {
    std::string line = r[0];
    // The record "@rev@ @//depot/main/a.c@ 2 1 1 ... @1.2@ ..." becomes "rev //depot/main/a.c 2 1
    // 1 1.2". Fields 5, 8 and 9, the date, checksum and author, are left out here and checked
    // against the change record instead.
    if (r[0] == "rev") line += " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4] + " " + r[7];
    if (r[0] == "label") line += " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4];
    if (r[0] == "integ")
      for (size_t i = 1; i < r.size(); ++i) line += " " + r[i];
    // Change records are dropped because the walk test checks them by their place before each rev.
    if (r[0] != "change") out.push_back(line);
  }
  return out;
}

// One revision of a hand-made ",v" file.
struct Rev {
  std::string number;
  // The next older revision on the trunk, but the next newer one on a branch; empty at the end.
  std::string next;
  std::string branches;  // blank-separated
  // "dead" marks a revision that deletes the file.
  std::string state = "Exp";
  std::string author = "al";
};

// A ",v" file of those revisions, symbols written as "name:rev ...".
std::string RcsText(const std::string& head, const std::string& symbols, const std::vector<Rev>& revs) {
  // Symbols go in as given, so an empty string gives a file without any.
  std::string t = "head " + head + ";\naccess;\nsymbols " + symbols + ";\nlocks; strict;\ncomment @# @;\n\n";
  int day = 1;
  for (const Rev& r : revs) {
    // Dates follow the order of the list, not of the revisions: with the head listed first, it
    // gets January 1 and older revisions get later days. The tests therefore show that the walk
    // goes by the tree and not by date.
    t += r.number + "\ndate 2020.01." + (day < 10 ? "0" : "") + std::to_string(day) + ".00.00.00; author " +
         r.author + "; state " + r.state + ";\nbranches " + r.branches + ";\nnext " + r.next + ";\n\n";
    ++day;
  }
  t += "desc\n@@\n";
  // The log names its revision, which lets the walk test tell whose change record it is looking
  // at. The text is only a filler line such as "a1.1", and no expectation rests on it.
  for (const Rev& r : revs) t += "\n" + r.number + "\nlog\n@log of " + r.number + "\n@\ntext\n@a" + r.number + "\n@\n";
  return t;
}

// Runs each test in the directory LbrRoot sets up, so file names are relative, and pins the time
// zone for the length of the test.
class RcsImportTest : public LbrRoot {
 protected:
  void SetUp() override {
    LbrRoot::SetUp();
    // RCS dates are read as local time; the expectations are in UTC.
    const char* tz = getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer getenv returned. hadTz keeps an
    // unset TZ apart from an empty one, which mean different things to the C library.
    savedTz = tz ? tz : "";
    hadTz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the old zone until it is told to look at TZ again.
    tzset();
    LbrRoot::TearDown();
  }

  // What one import left behind: the raw records, the remarks written to the notes stream, and the
  // error text, empty on success.
  struct Outcome {
    std::string out;
    std::string notes;
    std::string error;
  };

  // Runs one import with a fresh output and Error, so that cases in a loop cannot affect each
  // other.
  static Outcome Import(const std::string& name) {
    CaptureFile out;
    char* notes = nullptr;
    size_t notesSize = 0;
    FILE* nf = open_memstream(&notes, &notesSize);
    Error e;
    RcsImport(&out, nf).Import(StrRef(name.c_str()), &e);
    // open_memstream sets the buffer and its size only on a flush or close, so this must come
    // before notes is read. The buffer then belongs to the caller, who frees it after the copy.
    fclose(nf);
    Outcome o{out.Bytes(), std::string(notes, notesSize), e.Test() ? RcsErrorText(e) : ""};
    free(notes);
    return o;
  }

  // Makes every directory above the file, outermost first: "d/Attic/a.c" gives "d", then
  // "d/Attic". Results are ignored since a directory may exist from an earlier case.
  static void MakeDirFor(const std::string& path) {
    for (size_t s = path.find('/'); s != std::string::npos; s = path.find('/', s + 1))
      mkdir(path.substr(0, s).c_str(), 0755);
  }

  std::string savedTz;
  bool hadTz = false;
};

// The archive lists the newest revision first, but the records come oldest first, each rev after
// its change. An "@" in a log stays doubled in the output.
TEST_F(RcsImportTest, TwoTrunkRevisionsGiveTheirRecordsInExactLayout) {
  Spit("a.c,v",
       "head 1.2;\naccess;\nsymbols;\nlocks; strict;\ncomment @# @;\n\n"
       "1.2\ndate 2024.03.04.05.06.07; author bob; state Exp;\nbranches;\nnext 1.1;\n\n"
       "1.1\ndate 99.01.02.03.04.05; author al; state Exp;\nbranches;\nnext ;\n\n"
       "desc\n@@\n\n"
       "1.2\nlog\n@second @@ log\n@\ntext\n@two\n@\n\n"
       "1.1\nlog\n@first\n@\ntext\n@d1 1\na1 1\none\n@\n");
  Outcome o = Import("a.c,v");
  ASSERT_EQ(o.error, "");
  // Checksums and dates worked out independently; 99 is 1999.
  EXPECT_EQ(o.out,
            "@change@ 915246245 -2106563372 @al@ @first\n@\n"
            "@rev@ @//depot/main/a.c@ 1 0 0 915246245 @//depot/IMPORT/a.c@ @1.1@ -2106563372 @al@ \n"
            "@change@ 1709528767 2137957628 @bob@ @second @@ log\n@\n"
            "@rev@ @//depot/main/a.c@ 2 1 1 1709528767 @//depot/IMPORT/a.c@ @1.2@ 2137957628 @bob@ \n");
  EXPECT_EQ(o.notes, "");
  // The name may come without ",v".
  EXPECT_EQ(Import("a.c").out, o.out);
}

TEST_F(RcsImportTest, TheWalkFollowsTrunkBranchesAndSymbols) {
  struct Case {
    const char* what;
    std::string file;
    std::string text;
    std::vector<std::string> walked;
    // A branch that no symbol names gives a note and no records; it is not an error.
    std::string notes = "";
  } cases[] = {
      {"an attic file ends in a delete",
       "d/Attic/a.c",
       RcsText("1.2", "", {{"1.2", "1.1", ""}, {"1.1", "", ""}}),
       {"rev //depot/main/d/a.c 1 0 0 1.1", "rev //depot/main/d/a.c 2 1 2 1.2"}},
      {"a dead revision is a delete and the next an add again",
       "a.c",
       RcsText("1.3", "", {{"1.3", "1.2", ""}, {"1.2", "1.1", "", "dead"}, {"1.1", "", ""}}),
       {"rev //depot/main/a.c 1 0 0 1.1", "rev //depot/main/a.c 2 0 2 1.2", "rev //depot/main/a.c 3 1 0 1.3"}},
      {"a symbol on a revision labels it right after its rev",
       "a.c",
       RcsText("1.2", "REL:1.1 LONGER:1.2", {{"1.2", "1.1", ""}, {"1.1", "", ""}}),
       {"rev //depot/main/a.c 1 0 0 1.1", "label REL //REL/main/a.c //depot/main/a.c 1",
        "rev //depot/main/a.c 2 1 1 1.2", "label LONGER //LONGER/main/a.c //depot/main/a.c 2"}},
      {"a branch named in its 0 form",
       "a.c",
       RcsText("1.2", "B:1.1.0.2",
               {{"1.2", "1.1", ""}, {"1.1", "", "1.1.2.1"}, {"1.1.2.1", "1.1.2.2", ""}, {"1.1.2.2", "", ""}}),
       {"rev //depot/main/a.c 1 0 0 1.1", "rev //depot/B/a.c 1 0 3 1.1", "rev //depot/B/a.c 2 0 1 1.1.2.1",
        "rev //depot/B/a.c 3 1 1 1.1.2.2",
        "integ //depot/B/a.c //depot/main/a.c 0 1 1 2 1 1 0",
        "integ //depot/main/a.c //depot/B/a.c 0 1 1 3 1 1 0", "rev //depot/main/a.c 2 1 1 1.2"}},
      {"a branch of a branch, and one no symbol names",
       "a.c",
       RcsText("1.2", "C:1.2.1.1.1 B:1.2.1",
               {{"1.2", "1.1", "1.2.1.1 1.2.3.1"},
                {"1.1", "", ""},
                {"1.2.1.1", "", "1.2.1.1.1.1"},
                {"1.2.1.1.1.1", "", ""},
                {"1.2.3.1", "", ""}}),
       {"rev //depot/main/a.c 1 0 0 1.1", "rev //depot/main/a.c 2 1 1 1.2", "rev //depot/B/a.c 1 0 3 1.2",
        "rev //depot/B/a.c 2 1 1 1.2.1.1", "rev //depot/C/a.c 1 0 3 1.2.1.1",
        "rev //depot/C/a.c 2 1 1 1.2.1.1.1.1", "integ //depot/C/a.c //depot/B/a.c 0 2 1 2 1 1 0",
        "integ //depot/B/a.c //depot/C/a.c 0 1 2 3 1 1 0", "integ //depot/B/a.c //depot/main/a.c 0 2 1 2 1 1 0",
        "integ //depot/main/a.c //depot/B/a.c 0 1 2 3 1 1 0"},
       "a.c/1.2.3.1 has no branch\n"},
      {"an archive without revisions describes nothing", "a.c", RcsText("", "", {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDirFor(c.file);
    Spit(c.file + ",v", c.text);
    Outcome o = Import(c.file);
    ASSERT_EQ(o.error, "");
    // Parsing the output undoes the "@" quoting, so fields compare as plain text.
    std::vector<RcsRecord> records = RcsImportRecords(o.out);
    EXPECT_EQ(Walked(records), c.walked);
    EXPECT_EQ(o.notes, c.notes);
    // Every rev follows the change record of the same revision.
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i][0] != "rev") continue;
      // Also keeps i - 1 from wrapping around when a rev comes first.
      ASSERT_GT(i, 0u);
      const RcsRecord& ch = records[i - 1];
      ASSERT_EQ(ch.size(), 5u);
      EXPECT_EQ(ch[0], "change");
      EXPECT_EQ(ch[1], records[i][5]);
      EXPECT_EQ(ch[2], records[i][8]);
      EXPECT_EQ(ch[3], records[i][9]);
      // Holds for branch points too: the first revision on B carries RCS revision 1.1 and with it
      // the log of 1.1.
      EXPECT_EQ(ch[4], "log of " + records[i][7] + "\n");
    }
  }
}

TEST_F(RcsImportTest, OurCheckinsImportWithTheirDatesAndAuthor) {
  const long long times[] = {1000000000, 1100000000, 1200000000};
  for (int i = 0; i < 3; ++i) {
    std::string rev = "1." + std::to_string(i + 1);
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, "depot/x.c", rev.c_str());
    // Set before the store, so that the checkin records this time and not the present one.
    a->ModTime(times[i]);
    Error e;
    Store(a.get(), "text " + rev + "\n", &e);
    ASSERT_FALSE(e.Test()) << RcsErrorText(e);
  }
  Outcome o = Import("depot/x.c,v");
  ASSERT_EQ(o.error, "");
  std::vector<RcsRecord> records = RcsImportRecords(o.out);
  // One change and one rev for each of three checkins; the indexing below relies on it.
  ASSERT_EQ(records.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    const RcsRecord& rev = records[2 * i + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(rev[0], "rev");
    // The whole name goes below //depot/main, so its own "depot" directory appears a second time.
    EXPECT_EQ(rev[1], "//depot/main/depot/x.c");
    EXPECT_EQ(rev[2], std::to_string(i + 1));
    EXPECT_EQ(rev[5], std::to_string(times[i]));
    EXPECT_EQ(rev[6], "//depot/IMPORT/depot/x.c");
    EXPECT_EQ(rev[7], "1." + std::to_string(i + 1));
    EXPECT_EQ(rev[9], "qx");
    // An empty log sums to 0.
    EXPECT_EQ(rev[8], "0");
  }
}

// rlog's account of every revision: number to "date author", the date
// in seconds.
std::map<std::string, std::string> RlogRevisions(const std::string& rlog) {
  std::map<std::string, std::string> out;
  std::istringstream in(rlog);
  std::string line, rev;
  while (std::getline(in, line)) {
    // The number ends at a blank or tab, as anything may follow it on the line. With nothing after
    // it, the count is still huge and substr stops at the end.
    if (line.rfind("revision ", 0) == 0) rev = line.substr(9, line.find_first_of(" \t", 9) - 9);
    // Takes only the first date after a revision line; rev is cleared once used, so a log line
    // that begins with "date: " cannot replace it.
    if (line.rfind("date: ", 0) != 0 || rev.empty()) continue;
    int y, mo, d, h, mi, s;
    char author[64];
    // The width 63 leaves room for the final null in author. All seven fields must be read, or the
    // line is passed over.
    if (sscanf(line.c_str(), "date: %d/%d/%d %d:%d:%d;  author: %63[^;];", &y, &mo, &d, &h, &mi, &s, author) != 7)
      continue;
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm takes the fields as UTC whatever TZ says. Years count from 1900 and months from 0, so
    // 2024/03 becomes 124 and 2.
    out[rev] = std::to_string(static_cast<long long>(timegm(&tm))) + " " + author;
    rev.clear();
  }
  return out;
}

TEST_F(RcsImportTest, ATreeTheRcsToolsWroteImportsEveryRevisionRlogLists) {
  std::string why = RcsToolsMissing();
  ASSERT_TRUE(why.empty()) << why;
  mkdir("src", 0755);
  // Raised for each checkin, giving every revision its own date.
  int second = 0;
  auto ci = [&](const std::string& text, const std::string& rev, const std::string& author,
                const std::string& lock) { RcsToolCheckin("src/a.c", text, rev, author, lock, ++second); };
  ci("one\n", "1.1", "al", "");
  ci("two\n", "1.2", "bob", "1.1");
  ci("three\n", "1.3", "al", "1.2");
  ci("on b\n", "1.2.1.1", "cy", "1.2");
  ci("on b again\n", "1.2.1.2", "cy", "1.2.1.1");
  ci("on m\n", "1.1.2.1", "dee", "1.1");
  ASSERT_EQ(RunRcsTool({"rcs", "-q", "-nREL:1.3", "-nOLD:1.1", "-nB:1.2.1", "-nM:1.1.0.2", "src/a.c,v"}, nullptr),
            0);
  std::string rlog;
  ASSERT_EQ(RunRcsTool({"rlog", "src/a.c,v"}, &rlog), 0);
  std::map<std::string, std::string> listed = RlogRevisions(rlog);
  // Three revisions on the trunk, two on B and one on M.
  ASSERT_EQ(listed.size(), 6u) << rlog;

  Outcome o = Import("src/a.c,v");
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.notes, "");
  std::vector<RcsRecord> records = RcsImportRecords(o.out);
  std::map<std::string, std::string> imported;  // the walked revisions, not the branch points
  // Multisets, so that a record written twice shows up as a difference.
  std::multiset<std::string> labels, integs;
  for (const RcsRecord& r : records) {
    // A branch point repeats the RCS number of the revision it copies, so M's first revision is
    // 1.1 again. Counting it would trip the check for duplicates.
    if (r[0] == "rev" && r[4] != "3") {
      EXPECT_EQ(imported.count(r[7]), 0u) << r[7];
      imported[r[7]] = r[5] + " " + r[9];
    }
    if (r[0] == "label") labels.insert(r[1] + " " + r[3] + "#" + r[4]);
    // Field 4 is the revision of the second path and field 5 that of the first. B leaves the trunk
    // at 1.2, so its pair reads "B main 2 1" and "main B 1 2".
    if (r[0] == "integ") integs.insert(r[1] + " " + r[2] + " " + r[4] + " " + r[5]);
  }
  EXPECT_EQ(imported, listed);
  // OLD is on 1.1, which is both revision 1 of the trunk and the branch point of M, so it labels
  // two files.
  EXPECT_EQ(labels, (std::multiset<std::string>{"OLD //depot/main/src/a.c#1", "OLD //depot/M/src/a.c#1",
                                                 "REL //depot/main/src/a.c#3"}));
  EXPECT_EQ(integs, (std::multiset<std::string>{
                        "//depot/B/src/a.c //depot/main/src/a.c 2 1", "//depot/main/src/a.c //depot/B/src/a.c 1 2",
                        "//depot/M/src/a.c //depot/main/src/a.c 1 1", "//depot/main/src/a.c //depot/M/src/a.c 1 1"}));
}

TEST_F(RcsImportTest, ADamagedFileIsRefusedBeforeAnyRecord) {
  std::string good = RcsText("1.2", "B:1.1.1", {{"1.2", "1.1", ""}, {"1.1", "", "1.1.1.1"}, {"1.1.1.1", "", ""}});
  struct Case {
    const char* what;
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"cut short", "a.c", good.substr(0, good.size() - 10), "RCS EOF in @ block!"},
      {"a next that is missing", "a.c",
       RcsText("1.2", "", {{"1.2", "1.1", ""}, {"1.1", "1.0", ""}}), "RCS no such revision 1.0!"},
      // The trunk is described before the branch would be reached.
      {"a branch that is missing", "a.c",
       RcsText("1.2", "B:1.1.1", {{"1.2", "1.1", ""}, {"1.1", "", "1.1.1.1"}}), "RCS no such revision 1.1.1.1!"},
      {"a next that leads back up", "a.c",
       RcsText("1.2", "", {{"1.2", "1.1", ""}, {"1.1", "1.2", ""}}), "RCS loop in revision tree at 1.2!"},
      {"a branch that loops back", "a.c",
       RcsText("1.2", "B:1.1.1", {{"1.2", "1.1", ""}, {"1.1", "", "1.1.1.1"}, {"1.1.1.1", "1.1", ""}}),
       "RCS loop in revision tree at 1.1!"},
      {"a branch list naming the trunk", "a.c",
       RcsText("1.2", "B:1", {{"1.2", "1.1", ""}, {"1.1", "", "1.2"}}), "RCS loop in revision tree at 1.2!"},
      {"a missing file", "none.c", "", "none.c,v"},
      // Checked before the file is opened.
      {"a depot path over 255 bytes", "d/Attic/" + std::string(254, 'x') + ".c", "", "longer than 255 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases share a name, and an empty text means no file, so nothing may remain from an
    // earlier case.
    unlink((c.name + ",v").c_str());
    if (!c.text.empty()) Spit(c.name + ",v", c.text);
    Outcome o = Import(c.name);
    // Only a part of the message is looked for, since the full text may have more around it.
    EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
    EXPECT_EQ(o.out, "");
  }
  // Just at the limit is fine.
  std::string longest = std::string(100, 'y') + "/" + std::string(100, 'y') + "/" + std::string(51, 'y') + ".c";
  ASSERT_EQ(longest.size(), 255u);
  MakeDirFor(longest);
  Spit(longest + ",v", good);
  Outcome o = Import(longest);
  EXPECT_EQ(o.error, "");
  EXPECT_NE(o.out.find("@//depot/main/" + longest + "@"), std::string::npos);
}

}  // namespace
