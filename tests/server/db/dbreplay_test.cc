/*
 * Feeds hand-built journal text to a replay and then checks three outcomes: the rows left in the
 * tables, the messages in the Error, and the files on disk. Row and Header build the text,
 * ReplayText runs it against a DbTables, and Counters or Rows reads the result back. The
 * checkpoint, dump and restore tests start from rows stored by ReplayText or Fill, then inspect
 * file names, modes, digests and contents. Tables are opened by names relative to the current
 * directory, so a test that needs a second, empty set of tables changes directory or deletes the
 * table files first.
 */
#include "server/db/dbreplay.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbckpfile.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "support/errorlog.h"
#include "support/md5.h"
#include "support/msgdb.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"

namespace {

int Index(const char* name) { return DbTableIndex(name); }
DbSchema* Schema(const char* name) { return DmtTableList()[Index(name)].schema; }

// Every test runs in a fresh directory: table files are named relative to
// the current directory.
class Replay : public DbRootTest {
 protected:
  // Permission bits of a file, or -1 when it cannot be examined, which equals no mode a test
  // expects. Links are followed, so a link reports its target's mode.
  static int Mode(const std::string& name) {
    struct stat sb;
    return stat(name.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
  }
};

// Taken from the live schema so that the rows built here keep matching it when the table's version
// changes.
std::string Version(const char* table) { return std::to_string(Schema(table)->Version()); }

// A counters row as journal text.
std::string Row(const char* op, const char* name, const char* value) {
  // Row("pv", "a", "1") gives "@pv@ N @db.counters@ @a@ @1@ " and a newline, N being the schema
  // version. Names and values go in unescaped, so one that holds an @ would break the record. A
  // newline in a value is kept and makes the record span two lines.
  return std::string("@") + op + "@ " + Version("db.counters") + " @db.counters@ @" + name +
         "@ @" + value + "@ \n";
}

// The counters as "name=value ", in key order.
std::string Counters(DbTables& t) {
  // The lock is taken before the cursor is made, and a failure returns a text no test expects, so
  // it shows up as a mismatch. An empty table gives "".
  DbQuery q(&t);
  DbTable* c = q.GetDb(Index("db.counters"), 1);
  Error e;
  if (!q.LockAll(&e)) return "lock failed";
  DbCursor cur(c);
  cur.Pos(nullptr);
  TestRecord r(*Schema("db.counters"));
  std::string out;
  while (cur.Scan(r.get(), &e))
    out += std::string(r.str("COname")->Text()) + "=" + r.str("COvalue")->Text() + " ";
  return out;
}

// Replays a string as if it were a journal file. Messages call such a journal '-', as the tests
// below expect. The count of applied rows and the batch size matter to a few tests; the default of
// 5000 is larger than any text here, so a batch is then ended by the records themselves or by the
// end of the text.
void ReplayText(DbTables& t, const std::string& text, int flags, Error* e, int* applied = nullptr,
                int batch = 5000) {
  DbJournalStrPtr j{StrRef(text.c_str())};
  t.Replay(&j, flags, batch, applied, e);
}

TEST_F(Replay, APutThenDeleteOfOneKeyAppliesOnlyTheDelete) {
  DbTables t(DmtTableList());
  Error e;
  int applied = 0;
  // Three records but two applied: the delete of a replaces the put of a waiting in the same
  // batch, leaving that delete and the put of b. The delete finds no stored row and still passes,
  // unlike one with no put before it, which fails in AMissingDeleteFailsUnlessForced.
  ReplayText(t, Row("pv", "a", "1") + Row("pv", "b", "2") + Row("dv", "a", "1"), 0, &e, &applied);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counters(t), "b=2 ");
  EXPECT_EQ(applied, 2);
}

// A replay that stops names the line its bad record is on, wherever the
// lines before it end and whatever its own next line is.
TEST_F(Replay, AStopNamesTheLineOfTheBadRecord) {
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {Row("pv", "a", "1") + "junk\n", 2},
      {Row("pv", "a", "1") + "junk\n" + Row("pv", "b", "2"), 2},
      {"junk\n", 1},
      {Row("pv", "a", "1") + "\n\n" + "junk\n", 4},
      {Row("pv", "a", "1") + "@pv@ 1 @db.nosuchtable@ @x@ \n", 2},
      {Row("pv", "a", "multi\nline") + "junk", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DbTables t(DmtTableList());
    Error e;
    ReplayText(t, c.text, 0, &e);
    EXPECT_NE(Messages(e).find("Journal file '-' replay failed at line " + std::to_string(c.line) + "!\n"),
              std::string::npos)
        << Messages(e);
  }
}

TEST_F(Replay, AMissingDeleteFailsUnlessForced) {
  {
    DbTables t(DmtTableList());
    Error e;
    ReplayText(t, Row("pv", "b", "2") + Row("dv", "a", "1"), 0, &e);
    EXPECT_EQ(Messages(e),
              "In table db.counters, the following row was not present or could not be deleted. "
              "It may be possible to use the '-f' flag to proceed beyond this point. Row data: "
              "\"@a@ @1@\"\n"
              "Journal record replay failed!\n"
              "Journal file '-' replay failed at line 2!\n");
  }
  DbTables t(DmtTableList());
  Error e;
  // Under force the failed delete of a is passed over without an error and the put of c, later in
  // key order, is still stored.
  ReplayText(t, Row("pv", "c", "3") + Row("dv", "a", "1"), DbReplayForce, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  // Rows of a batch go in key order: the failed delete of a stopped it
  // before b.
  EXPECT_EQ(Counters(t), "c=3 ");
}

TEST_F(Replay, AVerificationThatDiffersStopsLaterRowsUntilOneMatches) {
  DbTables t(DmtTableList());
  Error e;
  ReplayText(t, Row("pv", "a", "1") + Row("pv", "z", "26"), DbReplayLockAll, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Each verification ends its batch; within a batch rows go in key order.
  ReplayText(t,
             Row("vv", "a", "9") + Row("pv", "b", "2") + Row("vv", "z", "26") +
                 Row("pv", "c", "3"),
             0, &e);
  EXPECT_EQ(Messages(e), "");
  EXPECT_EQ(Counters(t), "a=1 c=3 z=26 ");
  // No check matches after the failing one, so d is dropped and the whole call ends in a warning,
  // not an error.
  ReplayText(t, Row("vv", "a", "9") + Row("pv", "d", "4"), 0, &e);
  EXPECT_TRUE(e.IsWarning());
  EXPECT_EQ(Messages(e), "Journal file '-' skipped (out of sequence).\n");
  EXPECT_EQ(Counters(t), "a=1 c=3 z=26 ");
  // A verification of a row that is missing differs too.
  e.Clear();
  ReplayText(t, Row("vv", "q", "1") + Row("pv", "e", "5"), 0, &e);
  EXPECT_TRUE(e.IsWarning());
  EXPECT_EQ(Counters(t), "a=1 c=3 z=26 ");
}

TEST_F(Replay, MarkersHeadersAndVersionRecordsApplyNothing) {
  DbTables t(DmtTableList());
  Error e;
  int applied = 0;
  // Transaction markers, a header and a table version record carry no table row, so the count of
  // applied rows stays at 0.
  ReplayText(t,
             "@mx@ 5 100 \n@ex@ 5 100 \n@nx@ 9 100 @32@ 0 0 0 0 0 @@ @@ @@ @@ @@ \n"
             "@ver@ @db.counters@ @1@ \n",
             DbReplayXact, &e, &applied);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(applied, 0);
  // A marker whose first number is 0 is refused, even though this call does not ask for
  // transaction handling.
  ReplayText(t, "@ex@ 0 100 \n", 0, &e);
  EXPECT_TRUE(e.CheckId(MsgDb::JnlBadMarker)) << Messages(e);
}

TEST_F(Replay, TransactionsKeepABatchOpenUntilEveryWriterEnded) {
  DbTables t(DmtTableList());
  Error e;
  // Batches of one row, but writer 7's two rows come in one batch with the
  // put superseded: its delete needs no stored row.
  ReplayText(t,
             "@mx@ 7 100 \n" + Row("pv", "a", "1") + "@mx@ 8 100 \n" + Row("pv", "b", "2") +
                 "@ex@ 8 100 \n" + Row("dv", "a", "1") + "@ex@ 7 100 \n",
             DbReplayXact, &e, nullptr, 1);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counters(t), "b=2 ");
}

TEST_F(Replay, ContinuedReplayKeepsAnOpenTransactionForTheNextCall) {
  DbTables t(DmtTableList());
  Error e;
  const int flags = DbReplayXact | DbReplayContinue | DbReplayForce;
  // The text ends with writer 7 still open, so its row is held back: no error, and nothing in the
  // table yet. The held row lives in t, so the same DbTables must serve both calls.
  ReplayText(t, "@mx@ 7 100 \n" + Row("pv", "a", "1"), flags, &e, nullptr, 0);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counters(t), "");
  // This text has no row of its own; the end marker alone releases the row kept from the call
  // before.
  ReplayText(t, "@ex@ 7 100 \n", flags, &e, nullptr, 0);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counters(t), "a=1 ");
}

// Messages reported to the assertion log while it lives.
class LogCapture {
 public:
  // Registers this object's address with the shared AssertLog, so keep one alive at a time and let
  // it die before the test ends. The hook gets the address back as self and appends each message
  // to text.
  LogCapture() { AssertLog.SetHook(this, Hook); }
  ~LogCapture() { AssertLog.UnsetHook(); }
  static void Hook(void* self, const Error* e) {
    static_cast<LogCapture*>(self)->text += Messages(*e);
  }
  std::string text;
};

// A header record with five numbers and five strings, of which the caller picks the first two
// numbers and the first string. The tests here use type 2 for a journal header and 12 for a table
// checksum.
std::string Header(int type, int i1, int i2, const char* s1) {
  return "@nx@ " + std::to_string(type) + " 100 @32@ " + std::to_string(i1) + " " +
         std::to_string(i2) + " 0 0 0 @" + s1 + "@ @@ @@ @@ @@ \n";
}

TEST_F(Replay, ChecksumHeadersAreReportedAndReplayGoesOn) {
  // The word follows from two facts: whether the header's checksum is 0 and whether the table has
  // rows. With both 0 and no rows it is "empty"; a zero on one side alone is "unknown"; two
  // nonzero sums that disagree, as 12345 does with the row's own sum, give "DIFFER".
  struct {
    int expected;
    bool rows;
    const char* word;
  } cases[] = {
      {0, false, "empty"},
      {0, true, "unknown (master)"},
      {12345, false, "unknown (replica)"},
      {12345, true, "DIFFER"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.word);
    DbTables t(DmtTableList());
    Error e;
    if (c.rows) ReplayText(t, Row("pv", "a", "1"), 0, &e);
    // Created after the row is stored, so text holds just what the replay of the header reports.
    LogCapture log;
    ReplayText(t, Header(12, 1, c.expected, "db.counters") + Row("pv", "b", "2"), 0, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_NE(log.text.find(std::string("Table db.counters checksums ") + c.word + ". "),
              std::string::npos)
        << log.text;
    EXPECT_NE(Counters(t).find("b=2"), std::string::npos);
    // The next case opens its tables in this same directory. Without the removal the row of the
    // second case would still be there in the third, which needs an empty table.
    std::string cmd = "rm -f db.*";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
}

TEST_F(Replay, AJournalOfAnotherCaseModeStopsTheReplay) {
  DbTables t(DmtTableList());
  Error e;
  // The header holds flag bits, not a caseUse value, so the numbers do not line up: flag 1 is the
  // one that clashes with a caseUse of 1, and flag 2 with the others. The 8 added below is what
  // puts UNICODE in the message.
  int other = StrPtr::caseUse == 1 ? 1 : 2;
  // The header comes before the row, so the stop leaves the table empty.
  ReplayText(t, Header(2, other | 8, 0, "") + Row("pv", "a", "1"), 0, &e);
  EXPECT_TRUE(e.CheckId(MsgDb::JnlCaseUsageBad)) << Messages(e);
  EXPECT_NE(Messages(e).find("but journal flags are "), std::string::npos);
  EXPECT_NE(Messages(e).find(",UNICODE!"), std::string::npos) << Messages(e);
  EXPECT_EQ(Counters(t), "");
}

std::string Md5Of(const std::string& text) {
  MD5 m;
  m.Update(text.data(), static_cast<int>(text.size()));
  StrBuf hex;
  m.Final(hex);
  return hex.Text();
}

TEST_F(Replay, CheckpointWritesItsDigestAndRotatesTheJournal) {
  StrBuf path("journal");
  DbJournalFile jnl(path, FileAppend);
  Error e;
  jnl.Open(OpenWrite, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DbTables t(DmtTableList());
  t.SetJournal(&jnl);
  // With a journal set on the tables, the replayed rows are written to it as well, which gives the
  // rotation below something to carry over.
  ReplayText(t, Row("pv", "journal", "7") + Row("pv", "x", "y"), DbReplayLockAll, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string before = Contents("journal");
  ASSERT_NE(before.find("@x@ @y@"), std::string::npos) << before;

  DbCheckpointOptions o;
  o.quiet = 1;
  // Number 8 names the new checkpoint; the journal that led up to it is rotated under the number
  // before, 7.
  DbCheckpointFiles(&t, StrRef(dir.c_str()), path, StrRef(""), 8, o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_TRUE(Exists("checkpoint.8"));
  ASSERT_TRUE(Exists("journal.7"));
  std::string ckp = Contents("checkpoint.8");
  EXPECT_NE(ckp.find("@db.counters@ @x@ @y@"), std::string::npos) << ckp;
  // The digest covers the file's exact bytes, and its line names the file without its directory.
  EXPECT_EQ(Contents("checkpoint.8.md5"), "MD5 (checkpoint.8) = " + Md5Of(ckp) + "\n");
  // Read-only once whole, as the rotated journal.
  EXPECT_EQ(Mode("checkpoint.8"), 0400);
  EXPECT_EQ(Mode("checkpoint.8.md5"), 0400);
  EXPECT_EQ(Mode("journal.7") & 077, 0);
  // The old journal ends with the checkpoint's header, the new one starts
  // with a journal header.
  EXPECT_NE(Contents("journal.7").find("@x@ @y@"), std::string::npos);
  EXPECT_NE(Contents("journal.7").find("@nx@ 3 "), std::string::npos);
  EXPECT_EQ(Contents("journal").find("@nx@ 2 "), 0u) << Contents("journal");
  jnl.Close(&e);
}

// A reader of the live journal when a rotation compresses it goes on
// reading exactly what it had, to its end, whatever is written after the
// rotation: the new journal is another file.
TEST_F(Replay, ACompressedRotationLeavesAReaderOfTheOldJournalItsBytes) {
  StrBuf path("journal");
  DbJournalFile jnl(path, FileAppend | FileModPrivate);
  jnl.File()->perms = PermReadWrite;
  Error e;
  jnl.Open(OpenWrite, &e);
  DbTables t(DmtTableList());
  t.SetJournal(&jnl);
  std::string rows;
  // About 30 bytes a row makes some 6000 in all, so much of the journal is still unread after the
  // first 1000 bytes are taken.
  for (int i = 0; i < 200; ++i) rows += Row("pv", ("k" + std::to_string(i)).c_str(), "v");
  ReplayText(t, rows, DbReplayLockAll, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The reader opens it, as the journal's streamer does, and reads a part.
  FILE* reader = fopen("journal", "r");
  ASSERT_TRUE(reader);
  struct stat held;
  // Keeps the old file's inode number for the comparison at the end.
  ASSERT_EQ(fstat(fileno(reader), &held), 0);
  std::string read(1000, '\0');
  ASSERT_EQ(fread(&read[0], 1, read.size(), reader), read.size());

  DbCheckpointOptions o;
  o.quiet = 1;
  o.gzJournal = 1;
  o.gzCheckpoint = 1;
  DbCheckpointFiles(&t, StrRef(dir.c_str()), path, StrRef(""), 8, o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The journal goes on in its new file.
  ReplayText(t, Row("pv", "after", "the rotation"), DbReplayLockAll, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, reader)) > 0;) read.append(block, n);
  fclose(reader);
  EXPECT_NE(read.find("@k199@"), std::string::npos);
  EXPECT_NE(read.find("@nx@ 3 "), std::string::npos) << "the old journal's end is missing";
  EXPECT_EQ(read.find("@after@"), std::string::npos);
  // What it read is what the rotated journal holds, and only that.
  StrBuf rotated;
  {
    // Reading through the gzip file type gives the uncompressed bytes, which can be compared with
    // the reader's copy directly.
    FileSys* gz = FileSys::Create(FileGzip);
    gz->Set(StrRef("journal.7.gz"));
    gz->ReadFile(&rotated, &e);
    delete gz;
  }
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(rotated.Text() == read) << rotated.Text();
  EXPECT_FALSE(Exists("journal.7")) << "the uncompressed rotated journal stays";
  struct stat now;
  ASSERT_EQ(stat("journal", &now), 0);
  // The new journal was made while the reader still had the old one open, so the old inode number
  // could not have been given out again.
  EXPECT_NE(now.st_ino, held.st_ino) << "the live journal was emptied in place";
  EXPECT_NE(Contents("journal").find("@after@"), std::string::npos);
  jnl.Close(&e);
}

// Every name written holds a link to a file that must stay as it is.
TEST_F(Replay, CheckpointsDumpsAndRotatedJournalsArePrivateAndReplaceALink) {
  // Under this mask a plainly created file would be readable by everyone, so the private modes
  // below must come from the code that writes the files.
  mode_t old = umask(022);
  for (const char* name : {"checkpoint.8", "journal.7", "dump", "dump.gz", "journal.8.gz"})
    ASSERT_EQ(symlink("victim", name), 0) << name;
  std::ofstream("victim") << "keep\n";

  StrBuf path("journal");
  // The live journal as the server opens it.
  DbJournalFile jnl(path, FileAppend | FileModPrivate);
  jnl.File()->perms = PermReadWrite;
  Error e;
  jnl.Open(OpenWrite, &e);
  DbTables t(DmtTableList());
  t.SetJournal(&jnl);
  ReplayText(t, Row("pv", "journal", "7") + Row("pv", "x", "y"), DbReplayLockAll, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DbCheckpointOptions o;
  o.quiet = 1;
  DbCheckpointFiles(&t, StrRef(dir.c_str()), path, StrRef(""), 8, o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // A second round with checkpoint off rotates the journal alone: number 9 yields journal.8.gz and
  // no checkpoint.9.
  o.gzJournal = 1;
  o.checkpoint = 0;
  DbCheckpointFiles(&t, StrRef(dir.c_str()), path, StrRef(""), 9, o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  o.gzJournal = 0;
  DbDumpFile(&t, StrRef("dump"), StrRef(dir.c_str()), -1, 0, nullptr, o, &e);
  o.gzCheckpoint = 1;
  DbDumpFile(&t, StrRef("dump.gz"), StrRef(dir.c_str()), -1, 0, nullptr, o, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  jnl.Close(&e);
  umask(old);

  struct {
    const char* name;
    int mode;
  } files[] = {{"checkpoint.8", 0400}, {"checkpoint.8.md5", 0400}, {"journal.7", 0400},
               {"journal.8.gz", 0400}, {"dump", 0600},              {"dump.gz", 0600},
               {"journal", 0600}};
  for (auto& f : files) {
    struct stat sb;
    // Looks at the name itself; stat would follow a link that was left in place and report the
    // victim instead.
    ASSERT_EQ(lstat(f.name, &sb), 0) << f.name;
    EXPECT_TRUE(S_ISREG(sb.st_mode)) << f.name;
    EXPECT_EQ(static_cast<int>(sb.st_mode & 0777), f.mode) << f.name;
  }
  EXPECT_EQ(Contents("victim"), "keep\n");
  EXPECT_NE(Contents("checkpoint.8").find("@x@ @y@"), std::string::npos);
  EXPECT_NE(Contents("dump").find("@x@ @y@"), std::string::npos);
  // Nothing of the temporary files is left beside them (nor the tables).
  std::set<std::string> names;
  DIR* d = opendir(".");
  while (dirent* ent = readdir(d))
    if (ent->d_name[0] != '.' && strncmp(ent->d_name, "db.", 3)) names.insert(ent->d_name);
  closedir(d);
  // A dump's digest is named by adding .md5 to the full name, so dump.gz has dump.gz.md5, while a
  // compressed checkpoint drops the .gz. Rotated journals get no digest.
  EXPECT_EQ(names, (std::set<std::string>{"checkpoint.8", "checkpoint.8.md5", "dump", "dump.gz",
                                          "dump.gz.md5", "dump.md5", "journal", "journal.7",
                                          "journal.8.gz", "victim"}));
}

TEST_F(Replay, ADumpToStandardOutputWritesNoDigest) {
  DbTables t(DmtTableList());
  Error e;
  DbCheckpointOptions o;
  o.quiet = 1;
  // The name "-" means standard output, so there is no file for a digest to sit beside.
  DbDumpFile(&t, StrRef("-"), StrRef(dir.c_str()), -1, 0, "db.counters", o, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(Exists("-.md5"));
  DbDumpFile(&t, StrRef("dump"), StrRef(dir.c_str()), -1, 0, "db.counters", o, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Contents("dump.md5"), "MD5 (dump) = " + Md5Of(Contents("dump")) + "\n");
  // Level 29 or below: no headers.
  DbDumpFile(&t, StrRef("old"), StrRef(dir.c_str()), 28, 0, nullptr, o, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Contents("old").find("@nx@"), std::string::npos) << Contents("old");
}

void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

TEST_F(Replay, RestoreCountsTheFilesSkippedOutOfSequence) {
  WriteFile("one", Row("pv", "a", "1"));
  WriteFile("two", Row("vv", "a", "9") + Row("pv", "b", "2"));
  WriteFile("three", Row("pv", "c", "3"));
  DbTables t(DmtTableList());
  Error e;
  const char* files[] = {"one", "two", "three"};
  // Returns the number of files skipped. In "two" the check of a against 9 differs from the stored
  // 1, so b is dropped. "three" starts afresh and is applied although the file before it was out
  // of sequence.
  EXPECT_EQ(DbRestoreFiles(&t, 3, files, DbReplayLockAll, 5000, 0, 1, &e), 1);
  EXPECT_EQ(Messages(e), "1 out of sequence journals were not replayed\n");
  EXPECT_EQ(Counters(t), "a=1 c=3 ");
}

// Fills a few tables with rows of every column kind; each column's value
// depends on the row and the column, so keys differ.
void Fill(DbTables& t, const std::vector<const char*>& names, int rows) {
  Error e;
  for (const char* name : names) {
    DbQuery q(&t);
    DbTable* table = q.GetDb(Index(name), 2);
    ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
    const DbSchema& s = *Schema(name);
    for (int i = 0; i < rows; ++i) {
      TestRecord r(s);
      for (int f = 0; f < s.Count(); ++f) {
        const DbField& fd = s.GetField(f);
        // Row 2, column 3 gives 2 * 37 + 3 = 77, or "v77 x@y" in a string column. Within a column
        // each row differs by a multiple of 37, so no two rows share a key. The space and the @
        // are there because journal text uses both as delimiters.
        std::string v = std::to_string(i * 37 + f);
        if (fd.type->IsString()) v = "v" + v + " x@y";
        fd.type->Parse(StrRef(v.c_str()), r.get() + fd.offset);
      }
      table->Put(r.get(), &e);
      ASSERT_FALSE(e.Test()) << name << ": " << Messages(e);
    }
  }
}

// Every row of the tables, table by table, as journal text without the
// headers and markers (they carry times and checksums).
std::string Rows(DbTables& t, const std::vector<const char*>& names) {
  std::string out;
  for (const char* name : names) {
    StrBuf text;
    Error e;
    {
      // The inner scope ends the writer before its text is read.
      DbJournalStrBuf j(&text);
      t.Checkpoint(&j, 0, &e, 0, name);
    }
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::istringstream in(text.Text());
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, 4, "@nx@") && line.compare(0, 4, "@ex@")) out += line + "\n";
  }
  return out;
}

TEST_F(Replay, CheckpointRestoresIntoAnEmptyRootRowByRow) {
  const std::vector<const char*> names = {"db.counters", "db.user", "db.rev", "db.view",
                                          "db.change", "db.protect"};
  std::string want;
  {
    DbTables t(DmtTableList());
    Fill(t, names, 25);
    // Taken before the checkpoint, from the tables themselves, so the later comparison does not
    // depend on the checkpoint file.
    want = Rows(t, names);
    Error e;
    DbCheckpointOptions o;
    o.quiet = 1;
    DbCheckpointFiles(&t, StrRef(dir.c_str()), StrRef(""), StrRef(""), 1, o, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Guards the comparison below, which two empty results would also pass.
  ASSERT_GT(want.size(), 1000u);
  ASSERT_EQ(mkdir("empty", 0700), 0);
  ASSERT_EQ(chdir("empty"), 0);
  DbTables t(DmtTableList());
  Error e;
  // An absolute path, since the current directory is now the empty one.
  std::string ckp = dir + "/checkpoint.1";
  const char* files[] = {ckp.c_str()};
  EXPECT_EQ(DbRestoreFiles(&t, 1, files, DbReplayLockAll, 5000, 0, 1, &e), 0);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Rows(t, names), want);
  EXPECT_EQ(chdir(dir.c_str()), 0);
}

// A checkpoint or dump that is not as it was written is refused before
// anything is restored, naming the file and the cure: one that no longer
// matches the digest file beside it, or, without one, one that lacks its
// end record. Journals have neither and are restored as they are.
TEST_F(Replay, RestoreRefusesACheckpointThatIsNotAsItWasWritten) {
  {
    DbTables t(DmtTableList());
    Error e;
    ReplayText(t, Row("pv", "build", "12345") + Row("pv", "x", "y"), DbReplayLockAll, &e);
    DbCheckpointOptions o;
    o.quiet = 1;
    DbCheckpointFiles(&t, StrRef(dir.c_str()), StrRef(""), StrRef(""), 1, o, &e);
    o.gzCheckpoint = 1;
    DbCheckpointFiles(&t, StrRef(dir.c_str()), StrRef(""), StrRef(""), 2, o, &e);
    o.gzCheckpoint = 0;
    DbDumpFile(&t, StrRef("dump"), StrRef(dir.c_str()), -1, 0, nullptr, o, &e);
    // A journal buffer smaller than a record: each goes with a marker of
    // its own, the end header too, before the file's end marker.
    qxtunable.Set("dbjournal.bufsize=1");
    DbCheckpointFiles(&t, StrRef(dir.c_str()), StrRef(""), StrRef(""), 3, o, &e);
    // Tunables are shared by the whole process, so the tiny buffer must not outlast this one
    // checkpoint.
    qxtunable.Unset("dbjournal.bufsize");
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::ofstream("journal") << Row("pv", "build", "12345") << Row("pv", "x", "y");
  const std::string restored = "build=12345 x=y ";
  // Replaces the first match, which must exist, since a failed find would make replace throw.
  // 12945 is as long as 12345, so the record stays well formed and the digest alone can tell.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // Up to the end header: whole records, and the last table's marker.
  auto cut = [](std::string text) { return text.substr(0, text.rfind("@nx@ ")); };
  auto keep = [](std::string text) { return text; };
  struct Case {
    const char* name;
    const char* file;
    int gz;
    std::function<std::string(std::string)> damage;
    bool keepDigest;
    std::string refusal;  // empty: restored
  } cases[] = {
      {"intact", "checkpoint.1", 0, keep, true, ""},
      {"intact, compressed", "checkpoint.2.gz", 1, keep, true, ""},
      {"intact, no digest", "checkpoint.1", 0, keep, false, ""},
      {"intact, a marker after each record, no digest", "checkpoint.3", 0, keep, false, ""},
      {"a digit changed", "checkpoint.1", 0,
       [&](std::string t) { return replace(t, "12345", "12945"); }, true,
       "/checkpoint.1 does not match its digest in " + dir + "/checkpoint.1.md5"},
      {"cut at a record boundary", "checkpoint.1", 0, cut, true, "does not match its digest"},
      {"cut at a record boundary, no digest", "checkpoint.1", 0, cut, false,
       "/checkpoint.1 ends without its end record: it was cut short. Nothing was restored."},
      {"a dump cut, no digest", "dump", 0, cut, false, "/dump ends without its end record"},
      {"a digest file without a digest", "checkpoint.1", 0, keep, true,
       "its digest file " + dir + "/checkpoint.1.md5 holds no digest"},
      // The system's reason, and no advice to restore unchecked.
      {"a digest file that cannot be read", "checkpoint.1", 0, keep, true,
       "Is a directory\n" + dir + "/checkpoint.1 could not be checked: its digest file " + dir +
           "/checkpoint.1.md5 could not be read (the reason is above). Nothing was restored."},
      {"a journal", "journal", 0, keep, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.file;
    // The digest's name drops .gz: checkpoint.2.gz goes with checkpoint.2.md5. A name without .gz
    // is kept whole, as find then returns npos.
    const std::string digest = dir + "/" + std::string(c.file).substr(0, std::string(c.file).find(".gz")) + ".md5";
    // Both files are read before the damage and written back after the restore, so each case
    // starts from intact files.
    const std::string text = Contents(file), digestText = Contents(digest);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.damage(text);
    if (!c.keepDigest) unlink(digest.c_str());
    if (!strcmp(c.name, "a digest file without a digest")) std::ofstream(digest) << "MD5 (x) = \n";
    const bool unreadable = !strcmp(c.name, "a digest file that cannot be read");
    if (unreadable) {
      unlink(digest.c_str());
      // A directory in the digest's place fails to read for every user, whereas permission bits
      // would not stop root.
      ASSERT_EQ(mkdir(digest.c_str(), 0700), 0);
    }

    const std::string into = dir + "/into";
    ASSERT_EQ(system(("rm -rf " + into + " && mkdir " + into).c_str()), 0);
    ASSERT_EQ(chdir(into.c_str()), 0);
    std::string got;
    Error e;
    {
      // The tables live in the fresh directory and are closed before the test changes back, so no
      // case sees rows of another.
      DbTables t(DmtTableList());
      const char* files[] = {file.c_str()};
      DbRestoreFiles(&t, 1, files, DbReplayLockAll, 5000, c.gz, 1, &e);
      got = Counters(t);
    }
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The directory must go first, or the digest file could not be written back under that name.
    if (unreadable) rmdir(digest.c_str());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // An empty text means there was no digest, as for the journal; writing it would leave an empty
    // digest file behind.
    if (!digestText.empty()) std::ofstream(digest, std::ios::binary | std::ios::trunc) << digestText;
    if (c.refusal.empty()) {
      EXPECT_FALSE(e.Test()) << Messages(e);
      EXPECT_EQ(got, restored);
      continue;
    }
    EXPECT_NE(Messages(e).find(c.refusal), std::string::npos) << Messages(e);
    if (unreadable) {
      EXPECT_EQ(Messages(e).find("-F"), std::string::npos) << Messages(e);
    }
    // Even the records before the damage must not have been stored: the file is checked before the
    // first row goes in.
    EXPECT_EQ(got, "");
  }
}

TEST(DbCheckJournalPrefix, ClientPrefixesStayUnderTheRootOrTheJournalPrefix) {
  // Paths are judged by whole components. "a..b" is an ordinary name, but ".." in "a/../../b"
  // climbs out of the root, and "/srv/qxother" merely begins like "/srv/qx". For the journal
  // prefix "/backups/qx" its directory counts, so "/backups/other" is accepted.
  struct {
    const char* prefix;
    bool ok;
  } cases[] = {
      {"", true},
      {"backup/nightly", true},
      {"../elsewhere", false},
      {"a/../../b", false},
      {"a..b", true},
      {"/srv/qx/ckp", true},
      {"/srv/qxother/ckp", false},
      {"/etc/passwd", false},
      {"/backups/qx", true},
      {"/backups/other", true},
      {"/backups/../etc/x", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    Error e;
    EXPECT_EQ(DbCheckJournalPrefix(StrRef(c.prefix), StrRef("/srv/qx"), StrRef("/backups/qx"), &e),
              c.ok);
    // The result and the error must agree: a refusal always sets one, an acceptance never does.
    EXPECT_EQ(e.Test() != 0, !c.ok);
  }
}

TEST(DbCheckpointFileNames, NumbersAndSuffixes) {
  // Called with 8, so journals carry 7. Without a prefix the names are journal and checkpoint;
  // with one they become prefix.jnl and prefix.ckp. The two compression flags act separately, and
  // neither changes the digest's name.
  struct {
    const char* prefix;
    int gzJournal, gzCheckpoint;
    const char *journal, *checkpoint, *digest;
  } cases[] = {
      {"", 0, 0, "journal.7", "checkpoint.8", "checkpoint.8.md5"},
      {"", 1, 1, "journal.7.gz", "checkpoint.8.gz", "checkpoint.8.md5"},
      {"bk/qx", 0, 1, "bk/qx.jnl.7", "bk/qx.ckp.8.gz", "bk/qx.ckp.8.md5"},
  };
  for (auto& c : cases) {
    DbCheckpointNames n;
    DbCheckpointFileNames(StrRef(c.prefix), 8, c.gzJournal, c.gzCheckpoint, &n);
    EXPECT_STREQ(n.journal.Text(), c.journal);
    EXPECT_STREQ(n.checkpoint.Text(), c.checkpoint);
    EXPECT_STREQ(n.digest.Text(), c.digest);
  }
}

TEST_F(Replay, CopyJournalSkipsVersionRecordsAndKeepsMarkers) {
  DbTables t(DmtTableList());
  std::string in = "@ver@ @db.counters@ @1@ \n" + Row("pv", "a", "1") + "@ex@ 5 100 \n";
  DbJournalStrPtr r{StrRef(in.c_str())};
  StrBuf out;
  Error e;
  {
    DbJournalStrBuf w(&out);
    t.CopyJournal(&r, &w, 0, &e);
    // Flushed before out is read, so the copied text is complete.
    w.Flush(&e);
  }
  EXPECT_FALSE(e.Test()) << Messages(e);
  std::string text = out.Text();
  // Position 0 proves two things: the version record ahead of the row is gone, and the row itself
  // is copied unchanged.
  EXPECT_EQ(text.find(Row("pv", "a", "1")), 0u) << text;
  EXPECT_NE(text.find("@ex@ 5 100"), std::string::npos) << text;
}

}  // namespace
