/*
 * Checks how a replica's position in its master's journal is parsed, ordered and read back from a
 * state file, and how the reason for being apart from the master is kept and dropped. The position
 * checks run over tables of cases, and the state file test gives each case a file name of its own.
 * The test of the apart reason works on a file named relative to the current directory, so it
 * moves into a scratch directory first and back at the end.
 */
#include "server/rh/rpljournal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "support/error.h"
#include "support/msgserver.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ReplicaPosition, TextFormAndOrder) {
  const struct {
    const char* text;
    int journal;
    long long offset;
    const char* mark;
  } cases[] = {
      {"12/34567", 12, 34567, ""},
      {"12", 12, 0, ""},
      {"3/8589934592\n", 3, 8589934592LL, ""},
      {"0/0", 0, 0, ""},
      // The master's mark follows the position; its own slashes are not
      // the position's.
      {"2/558106 2/558106/16384/0123ABCD\n", 2, 558106, "2/558106/16384/0123ABCD"},
      {"3/0 2/9000/9000/FF", 3, 0, "2/9000/9000/FF"},
  };
  for (const auto& c : cases) {
    ReplicaPosition p;
    p.Parse(StrRef(c.text));
    EXPECT_EQ(p.journal, c.journal) << c.text;
    EXPECT_EQ(p.offset, c.offset) << c.text;
    EXPECT_STREQ(p.mark.Text(), c.mark) << c.text;
  }
  // Order goes by the journal first and by the offset only within one journal: 12/501 comes before
  // 13/0 although its offset is larger. A position is not before itself.
  ReplicaPosition a{12, 500}, b{12, 501}, c{13, 0};
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.Before(c));
  EXPECT_FALSE(c.Before(a));
  EXPECT_FALSE(a.Before(a));
  StrBuf text;
  c.Fmt(text);
  EXPECT_STREQ(text.Text(), "13/0");
}

TEST(ReplicaPosition, StateFileCountsAsMissingWhenEmpty) {
  ScratchDir dir;
  const struct {
    const char* content;  // null: no file
    bool found;
    int journal;
    long long offset;
  } cases[] = {
      {"12/34567\n", true, 12, 34567},
      {"7\n", true, 7, 0},
      {"", false, 0, 0},
      {"\n5/5\n", false, 0, 0},
      {nullptr, false, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = dir / ("state" + std::to_string(n++));
    // Null content leaves the file uncreated, so that a missing file, an empty one and one whose
    // first line is blank are all held to the same false.
    if (c.content) std::ofstream(name) << c.content;
    ReplicaPosition p;
    // Starts at -1 so that the check for a value above 0 shows that the read has filled it in.
    long long modTime = -1;
    EXPECT_EQ(ReadStateFile(StrRef(name.c_str()), p, &modTime), c.found) << name;
    if (!c.found) continue;
    EXPECT_EQ(p.journal, c.journal);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_GT(modTime, 0);
  }
}

// What a failed round or fetch puts the replica apart with is kept in the
// root; a round that goes well removes it, but for an archive the master
// refused, which stays until a restore. Which one it is goes by the
// message, whatever the text it carries says.
TEST(ReplicaApart, AGoodRoundRemovesAllButTheArchivesRefusal) {
  ScratchDir dir;
  char was[4096];
  ASSERT_NE(getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string archiveLead = "The master refused an archive that this replica's tables name (";
  const struct {
    const char* name;
    const ErrorId* id;
    std::string arg;
    bool staysAfterAGoodRound;
  } cases[] = {
      {"the archive refused", &MsgServer::ArchiveOfNoRevision, "//depot/a.txt", true},
      {"ahead", &MsgServer::ReplicaAheadOfMaster, "3/100", false},
      {"apart", &MsgServer::ReplicaApartFromMaster, "3/100", false},
      {"apart, saying what the archive's refusal says", &MsgServer::ReplicaApartFromMaster, archiveLead,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error failed;
    failed.Set(*c.id) << c.arg.c_str() << c.arg.c_str() << c.arg.c_str();
    RplNoteHistory(&failed);
    StrBuf why;
    ASSERT_TRUE(RplApart(why));
    EXPECT_NE(std::string(why.Text()).find(c.arg), std::string::npos) << why.Text();
    // Null reports a round without a failure, after which the reason goes or, for the archive's
    // refusal, stays.
    RplNoteHistory(nullptr);
    EXPECT_EQ(RplApart(why), c.staysAfterAGoodRound) << why.Text();
    RplForgetHistory();
    EXPECT_FALSE(RplApart(why));
  }
  {
    SCOPED_TRACE("written by an older server, naming no kind");
    // The file holds only the message's text, with nothing that tells its kind. Such a reason has
    // to outlast a good round, and its text has to come back.
    FILE* f = fopen(kReplicaApartFile, "w");
    ASSERT_NE(f, nullptr);
    fputs((archiveLead + "//depot/a.txt)\n").c_str(), f);
    fclose(f);
    RplNoteHistory(nullptr);
    StrBuf why;
    EXPECT_TRUE(RplApart(why));
    EXPECT_NE(std::string(why.Text()).find(archiveLead), std::string::npos) << why.Text();
    RplForgetHistory();
  }
  ASSERT_EQ(chdir(was), 0);
}

}  // namespace
