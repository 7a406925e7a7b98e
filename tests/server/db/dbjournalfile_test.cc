/*
 * Writes journals to a temporary directory and reads them back, checking which counter rows
 * survive appends, limited reads, a full disk and a torn tail. Writing tests hand rows to
 * PutRecord and push them out with Flush; reading tests open another journal object on the same
 * path and let CounterNames turn it into a string such as "a;c;d;". Names stand in that string in
 * file order, so one comparison finds lost, repeated and misplaced rows. The fixture owns the
 * directory and undoes the tunable that some tests set.
 */
#include "server/db/dbjournalfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "server/db/dbtableinfo.h"
#include "support/errorlog.h"
#include "support/md5.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"
#include "tests/support/filetest.h"

namespace {

class JournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qx-dbjournal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The tunable outlives the fixture object; left set, it would change how later tests in the
    // process read.
    qxtunable.Unset("dbjournal.wordsize");
    std::remove(Path("journal").c_str());
    // rmdir removes a directory only when it is empty, so a test that creates a file other than
    // "journal" has to delete it itself, as the torn-record test does with "log".
    rmdir(dir.c_str());
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // A file that cannot be opened comes back as an empty string, not as a failure. The torn-record
  // test relies on this in the cases where no log file is made.
  std::string Contents(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const char* name, const std::string& text) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
  }

  std::string dir;
};

// Reads every counter row of the journal and returns their names in order.
std::string CounterNames(DbJournal* j) {
  DbSchema* s = DmtTableList()[DbTableIndex("db.counters")].schema;
  std::string names;
  Error e;
  int op;
  // The op decides what has to be read next: a marker carries the two numbers GetMarker takes,
  // while a row needs GetTable and then ReadJournal. Leaving out a step would start the next GetOp
  // in the middle of an entry.
  while (j->GetOp(&op, &e)) {
    if (op == DbJnlEx || op == DbJnlMx) {
      int w, t;
      EXPECT_TRUE(j->GetMarker(&w, &t, &e));
      continue;
    }
    StrBuf table;
    int version;
    EXPECT_TRUE(j->GetTable(op, &table, &version, &e)) << Messages(e);
    TestRecord rec(*s);
    // The row is decoded by the schema version stored in the journal, which need not be the
    // current one.
    EXPECT_TRUE(s->FindVersion(version)->ReadJournal(rec.get(), j, &e)) << Messages(e);
    names += rec.str("COname")->Text();
    names += ";";
  }
  // The loop stops on a false GetOp whatever the cause, so this check is what tells a clean end of
  // the journal from a failed read.
  EXPECT_FALSE(e.Test()) << Messages(e);
  return names;
}

TEST_F(JournalFiles, AppendThenReadInBlocksAndLines) {
  DbSchema* s = DmtTableList()[DbTableIndex("db.counters")].schema;
  StrBuf path;
  path.Set(Path("journal").c_str());
  // Declared outside the writer's block because the writer is given its address and Final is
  // called after the writer is gone.
  MD5 digest;
  {
    DbJournalFile w(path, FileAppend);
    w.SetDigest(&digest);
    Error e;
    w.Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // The middle name contains both the line end and the quote character of the format, so a
    // reader that split on either one would return wrong names.
    for (const char* name : {"change", "long name with\nnewline and @ sign", "job"}) {
      TestRecord rec(*s);
      rec.set("COname", name);
      rec.set("COvalue", "1");
      w.PutRecord("db.counters", s, DbJnlPv, rec.get(), &e);
    }
    w.Flush(&e);
    w.Close(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_TRUE(w.Written());
  }
  std::string text = Contents("journal");
  MD5 check;
  check.Update(StrRef(text.c_str(), static_cast<int>(text.size())));
  StrBuf d1, d2;
  digest.Final(d1);
  check.Final(d2);
  EXPECT_STREQ(d1.Text(), d2.Text()) << "every written block feeds the digest";

  const std::string want = "change;long name with\nnewline and @ sign;job;";
  // Two word sizes in two modes make four reads, and each must give the same names. In line mode
  // the value with the newline spans two lines of the file and still has to come back as one.
  for (const char* wordsize : {"dbjournal.wordsize=1", "dbjournal.wordsize=4096"}) {
    qxtunable.Set(wordsize);
    for (int lineMode = 0; lineMode < 2; ++lineMode) {
      SCOPED_TRACE(std::string(wordsize) + (lineMode ? " lines" : " blocks"));
      DbJournalFile r(path, FileText);
      r.SetLineMode(lineMode);
      Error e;
      r.Open(OpenRead, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      EXPECT_STREQ(r.Name(), path.Text());
      EXPECT_EQ(CounterNames(&r), want);
      r.Close(&e);
    }
  }
}

TEST_F(JournalFiles, LimitedReadStopsAtTheEndOffset) {
  // Each of these records is 30 bytes long, so they start at offsets 0, 30 and 60.
  const std::string first = "@pv@ 1 @db.counters@ @a@ @1@ \n";
  const std::string second = "@pv@ 1 @db.counters@ @b@ @2@ \n";
  const std::string third = "@pv@ 1 @db.counters@ @c@ @3@ \n";
  WriteFile("journal", first + second + third);
  StrBuf path;
  path.Set(Path("journal").c_str());
  struct Row {
    // Byte offsets; a record that begins at end or later is not read. From 30 to 60 gives just b.
    // In line mode an end of 31 still lets in b, which begins at 30, while an end of 30 stops
    // after a.
    long long start, end;
    int lineMode;
    const char* wordsize;
    std::string names;
  } rows[] = {
      {0, static_cast<long long>(first.size() + second.size()), 0, "dbjournal.wordsize=7", "a;b;"},
      {static_cast<long long>(first.size()), static_cast<long long>((first + second).size()), 0,
       "dbjournal.wordsize=4096", "b;"},
      // A line that starts before the end offset is read whole.
      {0, static_cast<long long>(first.size() + 1), 1, "dbjournal.wordsize=4096", "a;b;"},
      {0, static_cast<long long>(first.size()), 1, "dbjournal.wordsize=4096", "a;"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.names);
    qxtunable.Set(r.wordsize);
    DbJournalFileLimited j(path, FileText);
    j.SetLineMode(r.lineMode);
    Error e;
    j.Open(OpenRead, &e);
    j.SetRange(r.start, r.end, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(CounterNames(&j), r.names);
  }

  // Cut inside a record: the reader sees the input end in the middle.
  DbJournalFileLimited j(path, FileText);
  Error e;
  j.Open(OpenRead, &e);
  // The end is 30 - 4 = 26, right after the "@" that opens the value. Op and table name are
  // complete, so GetOp and GetTable succeed and ReadJournal is the call that must fail.
  j.SetRange(0, static_cast<long long>(first.size()) - 4, &e);
  int op;
  StrBuf table;
  int version;
  ASSERT_TRUE(j.GetOp(&op, &e));
  ASSERT_TRUE(j.GetTable(op, &table, &version, &e));
  DbSchema* s = DmtTableList()[DbTableIndex("db.counters")].schema;
  TestRecord rec(*s);
  EXPECT_FALSE(s->ReadJournal(rec.get(), &j, &e));
  EXPECT_TRUE(e.Test());
}

// Leaves e unchecked; callers test it after Flush, which is where the rows have to reach the file.
void PutCounter(DbJournal* j, const char* name, Error* e) {
  DbSchema* s = DmtTableList()[DbTableIndex("db.counters")].schema;
  TestRecord rec(*s);
  rec.set("COname", name);
  rec.set("COvalue", "1");
  j->PutRecord("db.counters", s, DbJnlPv, rec.get(), e);
}

// The disk fills up after part of a block reached the journal: the part is
// cut off again, and once there is room the next transaction follows the
// last whole one.
TEST_F(JournalFiles, AFailedBlockLeavesNothingOfItInTheJournal) {
  StrBuf path;
  path.Set(Path("journal").c_str());
  // Each record of the block is 30 bytes; its end marker follows the third.
  for (int room : {0, 1, 29, 30, 89, 90, 95}) {
    // room is the number of bytes of the block that still fit: 29 and 30 lie on either side of the
    // first record's end, 90 takes all three records but no marker, and 95 cuts the marker itself.
    // Whole records have to go too when their marker is missing.
    SCOPED_TRACE(room);
    std::remove(Path("journal").c_str());
    DbJournalFile w(path, FileAppend);
    Error e;
    w.Open(OpenWrite, &e);
    PutCounter(&w, "before", &e);
    w.Flush(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    long long size = static_cast<long long>(Contents("journal").size());

    for (const char* name : {"a", "b", "c"}) PutCounter(&w, name, &e);
    {
      // The limit lasts for this Flush alone; the closing brace ends it, which gives the retry its
      // room.
      FileSizeLimit full(size + room);
      w.Flush(&e);
    }
    ASSERT_TRUE(e.Test());
    EXPECT_NE(Messages(e).find("Error updating journal file!"), std::string::npos);

    // Forget gives up the failed transaction, so that a, b and c do not go out together with d.
    // The retry takes a fresh Error because e still holds the failure.
    w.Forget();
    Error retry;
    PutCounter(&w, "d", &retry);
    w.Flush(&retry);
    w.Close(&retry);
    ASSERT_FALSE(retry.Test()) << Messages(retry);

    DbJournalFile r(path, FileText);
    r.Open(OpenRead, &retry);
    EXPECT_EQ(CounterNames(&r), "before;d;");
  }
}

// A torn last record is cut off before the next append, and said with its
// cure: on the error log, and on standard error as well when the log is a
// file. So are whole records after the last marker (an append cut short
// whose cut-back failed leaves them): none of a block without its marker
// stays. A journal that ends whole says nothing.
TEST_F(JournalFiles, ATornLastRecordIsCutOffAndReported) {
  const std::string whole = "@pv@ 1 @db.counters@ @a@ @1@ \n@ex@ 1 1\n";
  const std::string partial = "@pv@ 1 @db.counters@ @b@ @";
  const std::string unmarked = "@pv@ 1 @db.counters@ @b@ @2@ \n@pv@ 1 @db.counters@ @b2@ @3@ \n";
  StrBuf path;
  path.Set(Path("journal").c_str());
  struct Case {
    const std::string* tail;
    bool logToFile;
  } cases[] = {{&partial, false}, {&partial, true}, {&unmarked, false},
               {&unmarked, true}, {nullptr, false}, {nullptr, true}};
  for (const Case& c : cases) {
    const std::string torn = c.tail ? *c.tail : "";
    // For the partial tail this says "its last 26 bytes, from offset 39", as the record (30) and
    // its marker (9) stay. For the unmarked tail the count is 30 + 31 = 61.
    const std::string said = "Journal '" + std::string(path.Text()) +
                             "' ended in a torn record: its last " + std::to_string(torn.size()) +
                             " bytes, from offset " + std::to_string(whole.size()) + ", were cut off";
    SCOPED_TRACE(std::string(c.tail == &partial ? "torn" : c.tail ? "unmarked" : "whole") +
                 (c.logToFile ? ", log file" : ""));
    WriteFile("journal", whole + torn);
    // A log left by the previous case would have its message counted again here.
    std::remove(Path("log").c_str());
    if (c.logToFile) AssertLog.SetLog(Path("log").c_str());
    testing::internal::CaptureStderr();
    {
      DbJournalFile w(path, FileAppend);
      // The next case's WriteFile opens the same path for output, so the journal has to be left
      // writable.
      w.File()->perms = PermReadWrite;
      Error e;
      w.Open(OpenWrite, &e);
      PutCounter(&w, "c", &e);
      w.Flush(&e);
      PutCounter(&w, "d", &e);
      w.Flush(&e);
      w.Close(&e);
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    AssertLog.init();
    const std::string log = Contents("log");

    DbJournalFile r(path, FileText);
    Error e;
    r.Open(OpenRead, &e);
    EXPECT_EQ(CounterNames(&r), "a;c;d;");
    auto count = [&](const std::string& text) {
      size_t n = 0;
      // Searching again from one past each hit counts repeats. Two blocks are appended per case,
      // so a report made at each Flush would give 2 and fail.
      for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
      return n;
    };
    const size_t once = c.tail ? 1 : 0;
    EXPECT_EQ(count(err), once) << err;
    EXPECT_EQ(count(log), c.logToFile ? once : 0) << log;
    if (c.tail) {
      EXPECT_NE(err.find("Take a checkpoint now"), std::string::npos) << err;
    }
  }
  std::remove(Path("log").c_str());
}

TEST_F(JournalFiles, OpenFailureIsReported) {
  StrBuf path;
  // The directory "missing" is never created, so the open cannot succeed.
  path.Set(Path("missing/journal").c_str());
  DbJournalFile r(path, FileText);
  Error e;
  r.Open(OpenRead, &e);
  EXPECT_TRUE(e.Test());
}

}  // namespace
