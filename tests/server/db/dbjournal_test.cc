/*
 * Tests the journal from both ends: the exact text written for values, records, headers and
 * markers, and the words, numbers and error messages that come from reading it. Written text
 * gathers in Pending until Flush, or a small buffer limit, passes it to Write, so a test looks at
 * Pending or at the blocks SinkJournal captured. TrickleJournal feeds a reader in small pieces.
 * AllRow holds a column of each storage type, and kAllText is its expected text. The last tests
 * send the same row through a dictionary of variables in place of text.
 */
#include "server/db/dbjournal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "server/db/dbjournaldict.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbschema.h"
#include "server/db/dbvtype.h"
#include "support/msgdb.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"

namespace {

// A text journal whose sink keeps every block, or fails on demand.
class SinkJournal : public DbJournalBuf {
 public:
  // Sets errno first because Sys reports the system's error along with the names given. A failing
  // call leaves blocks untouched, so a test can tell that no text arrived.
  void Write(const StrPtr& text, Error* e) override {
    if (fail) {
      errno = ENOSPC;
      e->Sys("write", "journal");
      return;
    }
    blocks.push_back(text.Text());
  }
  int Read(StrBuf*, Error*) override { return -1; }
  void Rewind() override {}

  std::vector<std::string> blocks;
  bool fail = false;
};

// A text journal that hands its input over a few bytes at a time, so that
// no word lies whole in what was read so far.
class TrickleJournal : public DbJournalBuf {
 public:
  // step has to be at least 1: with 0, Read would return 0, which stands for the end of input.
  TrickleJournal(const std::string& t, size_t step) : text(t), step(step) {}
  void Write(const StrPtr&, Error*) override {}
  // Adds to what buf already holds and returns the number of bytes added. Ten bytes with a step of
  // 7 come as 7, then 3, then 0.
  int Read(StrBuf* buf, Error*) override {
    if (at >= text.size()) return 0;
    size_t n = std::min(step, text.size() - at);
    buf->Append(text.data() + at, n);
    at += n;
    return static_cast<int>(n);
  }
  void Rewind() override { at = 0; }

 private:
  std::string text;
  size_t step, at = 0;
};

// Changes a setting of the whole process for one scope. The destructor also runs when an ASSERT
// leaves the test early, so later tests do not inherit the tiny buffer. It unsets just
// dbjournal.bufsize, so the setting passed in has to be that one.
struct BufSize {
  explicit BufSize(const char* setting) { qxtunable.Set(setting); }
  ~BufSize() { qxtunable.Unset("dbjournal.bufsize"); }
};

// Leaves out the time that ends a marker, since a test cannot know it in advance. For "ex" in
// process 77 this gives "@ex@ 77 ".
std::string Marker(const char* op) {
  return std::string("@") + op + "@ " + std::to_string(getpid()) + " ";
}

// A row of every storage type.
const DbField kAll[] = {
    {"ALkey", DbvTypeKey::Instance(), 1, 0, 0},
    {"ALnum", DbvTypeInt::Instance(), 1, 0, 0},
    {"ALbyte", DbvTypeInt8::Instance(), 1, 0, 0},
    {"ALbig", DbvTypeInt64::Instance(), 1, 0, 0},
    {"ALdig", DbvTypeOctet::Instance(), 1, 0, 0},
    {"ALraw", DbvTypeOctets::Instance(), 1, 0, 0},
    {"ALtext", DbvTypeText::Instance(), 1, 0, 0},
    {"ALrev", DbvTypeRCS::Instance(), 1, 0, 0},
    {"ALcalc", DbvTypeIntR::Instance(), 1, 0, 0},
};

struct AllRow {
  // schema is declared before rec, and so built first, because rec is made from it. The 9 has to
  // match the number of entries in kAll, and 3 is the version that shows up in the written text.
  AllRow() : schema(9, 3, 0, kAll, nullptr, nullptr, nullptr, nullptr), rec(schema) {
    rec.set("ALkey", "//depot/a@b c");
    rec.set("ALnum", "-42");
    rec.set("ALbyte", "255");
    rec.set("ALbig", "-5000000000");
    rec.set("ALdig", "00FF00FF00FF00FF00FF00FF00FF00FA");
    // Set with a length because the value contains a NUL byte, where a plain string would end. It
    // is written as a count and hex digits, "4 010040FE".
    rec.str("ALraw")->Set("\x01\x00@\xfe", 4);
    rec.set("ALtext", "two\nlines");
    rec.set("ALrev", "1.12");
    rec.set("ALcalc", "7");
  }
  DbSchema schema;
  TestRecord rec;
};

// Operation, version and table come first, then the columns in schema order, each word followed by
// a space and the record by a newline. Text is quoted with @ and an inner @ is doubled; a newline
// stays as it is, so one record can span several lines.
const char kAllText[] =
    "@pv@ 3 @db.all@ @//depot/a@@b c@ -42 255 -5000000000 00FF00FF00FF00FF00FF00FF00FF00FA "
    "4 010040FE @two\nlines@ @1.12@ 7 \n";

TEST(DbJournal, StringsRoundTrip) {
  struct Row {
    const char* value;
    const char* written;
  } rows[] = {
      {"plain", "@plain@ "},   {"a@b", "@a@@b@ "},       {"@", "@@@@ "},
      {"@@x", "@@@@@x@ "},     {"", "@@ "},              {"line\nbreak", "@line\nbreak@ "},
      {"tab\tand space", "@tab\tand space@ "},
  };
  // Each inner @ is doubled between the opening and closing ones, so a lone @ is written as four
  // and an empty string as two.
  for (const Row& r : rows) {
    SinkJournal w;
    Error e;
    w.PutString(StrRef(r.value), &e);
    EXPECT_STREQ(w.Pending().Text(), r.written);
    DbJournalStrPtr rd(w.Pending());
    StrBuf back;
    ASSERT_TRUE(rd.GetString(&back, &e)) << r.value << Messages(e);
    EXPECT_STREQ(back.Text(), r.value);
  }
  // Only up to a NUL byte.
  SinkJournal w;
  Error e;
  w.PutString(StrRef("ab\0cd", 5), &e);
  EXPECT_STREQ(w.Pending().Text(), "@ab@ ");
}

TEST(DbJournal, LongQuotedWordsAndLineNumbers) {
  // Both special characters sit deep inside a long word: the @ has to come back single, and the
  // newline has to move the line count from 1 to 2.
  std::string big(1000, 'x');
  big[500] = '@';
  big[700] = '\n';
  SinkJournal w;
  Error e;
  w.PutString(StrRef(big.c_str()), &e);
  w.PutInt(5, &e);
  DbJournalStrPtr rd(w.Pending());
  StrBuf back;
  ASSERT_TRUE(rd.GetString(&back, &e));
  EXPECT_EQ(std::string(back.Text(), back.Length()), big);
  EXPECT_EQ(rd.ParseLine(), 2) << "the newline inside the word counts";
  int n;
  ASSERT_TRUE(rd.GetInt(&n, &e));
  EXPECT_EQ(n, 5);
}

TEST(DbJournal, PlainWords) {
  // An @ quotes only at the start of a word. Inside a plain word it is an ordinary character, so
  // x@@y keeps both, and any run of blanks, tabs and newlines separates words.
  DbJournalStrPtr rd(StrRef("ab@c  x@@y\t\n@q@\n"));
  Error e;
  StrBuf w;
  ASSERT_TRUE(rd.GetString(&w, &e));
  EXPECT_STREQ(w.Text(), "ab@c");
  ASSERT_TRUE(rd.GetString(&w, &e));
  EXPECT_STREQ(w.Text(), "x@@y");
  ASSERT_TRUE(rd.GetString(&w, &e));
  EXPECT_STREQ(w.Text(), "q");
  EXPECT_FALSE(rd.GetString(&w, &e));
  EXPECT_FALSE(e.Test()) << "a clean end of input";
}

TEST(DbJournal, ReadFailures) {
  struct Row {
    const char* input;
    int reads;  // words read successfully first
    std::string messages;
  } rows[] = {
      {"\n\n@abc@x ", 0,
       "Bad quoting in journal file at line 3!\nEnd of input in middle of word!\n"},
      {"@pv@ 3 @db.x@ @abc@", 3, "End of input in middle of word!\n"},
      {"@pv@ plain", 1, "End of input in middle of word!\n"},
      {"@unclosed and more \n", 0, "End of input in middle of word!\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    DbJournalStrPtr rd(StrRef(r.input));
    Error e;
    StrBuf w;
    for (int i = 0; i < r.reads; ++i) ASSERT_TRUE(rd.GetString(&w, &e)) << i;
    EXPECT_FALSE(rd.GetString(&w, &e));
    EXPECT_EQ(Messages(e), r.messages);
  }
}

TEST(DbJournal, Numbers) {
  struct Row {
    const char* input;
    bool ok;
    long long value;
  } rows[] = {
      {"00000000000000000000123 ", true, 123},
      {"123456789012345678901234 ", false, 0},
      {"-17 ", true, -17},
      {"@42@ ", true, 42},
      {"abc ", true, 0},
      {"5000000000 ", true, 5000000000LL},
  };
  // Leading zeros do not count towards the size of a number, so the long word ending in 123 is
  // accepted while 24 significant digits are not. A word without digits reads as 0 and sets no
  // error, so the result alone does not prove that a number was there.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    DbJournalStrPtr rd(StrRef(r.input));
    Error e;
    // Starts at -1 so that a read which succeeds without storing anything is noticed.
    long long v = -1;
    EXPECT_EQ(rd.GetInt64(&v, &e), r.ok);
    if (r.ok) {
      EXPECT_EQ(v, r.value);
    } else {
      EXPECT_EQ(Messages(e), "Word too big for a number!\n");
    }
  }
  DbJournalStrPtr rd(StrRef("5000000001 "));
  Error e;
  int low;
  ASSERT_TRUE(rd.GetInt(&low, &e));
  // GetInt drops the high bits and reports success: 5000000001 - 4294967296 = 705032705.
  EXPECT_EQ(low, 705032705) << "the low 32 bits";
}

TEST(DbJournal, WordsReadInPiecesAreTheSameWords) {
  // What each read gives, its error messages and the line reached after it.
  const std::string input =
      "@pv@ 3 @db.all@ @//depot/a@@b c@ -42   255\t-5000000000 00FF00FF00FF00FF00FF00FF00FF00FA "
      "4 010040FE @two\nlines@ @1.12@\n7\n\n @@ @@@@\nplain@word 0A1B\n0a1 "
      "123456789012345678901234 @x@y @tail@";
  enum { String, Number, Octets2 };
  // Goes through the input word by word and includes words that fail: a short octet word, a number
  // with too many digits and bad quoting. Messages and line numbers after a failure are thus
  // compared too. A change to the input needs a matching change here.
  const int reads[] = {String, Number, String, String, Number, Number, Number, String,
                       Number, String,  String, String, Number, String, String, String,
                       Octets2, Octets2, Number, String, String};
  auto trace = [&](DbJournalBuf& rd) {
    std::vector<std::string> out;
    for (int what : reads) {
      // A fresh Error for each read keeps one failure out of the next entry.
      Error e;
      std::string got;
      if (what == String) {
        StrBuf s;
        got = rd.GetString(&s, &e) ? "s:" + std::string(s.Text(), s.Length()) : "fail";
      } else if (what == Number) {
        long long v = 0;
        got = rd.GetInt64(&v, &e) ? "n:" + std::to_string(v) : "fail";
      } else {
        char b[2] = {0, 0};
        got = rd.GetOctets(b, 2, &e) ? "o:" + std::to_string(b[0]) + "," + std::to_string(b[1])
                                     : "fail";
      }
      out.push_back(got + " " + Messages(e) + " line " + std::to_string(rd.ParseLine()));
    }
    return out;
  };
  // The reader that holds the whole text sets the standard, so no expected words are listed.
  DbJournalStrPtr whole{StrRef(input.c_str())};
  std::vector<std::string> want = trace(whole);
  // A step of 1 splits each doubled @ and each pair of hex digits; 16 can bring several words in
  // one read.
  for (size_t step : {1, 2, 3, 7, 16}) {
    TrickleJournal pieces(input, step);
    EXPECT_EQ(want, trace(pieces)) << "in pieces of " << step;
  }
}

TEST(DbJournal, Octets) {
  struct Row {
    const char* input;
    int len;
    bool ok;
  } rows[] = {
      {"0A1b ", 2, true}, {"0A1 ", 2, false}, {"0G12 ", 2, false},
      {"0A1B2C ", 2, false}, {"@0A1B@ ", 2, true},
  };
  // Two hex digits of either case make a byte, and the word has to give exactly len bytes. Too
  // few, too many, an odd digit and a letter that is not hex all end in the same message.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    DbJournalStrPtr rd(StrRef(r.input));
    Error e;
    char out[4] = {0, 0, 0, 0};
    EXPECT_EQ(rd.GetOctets(out, r.len, &e), r.ok);
    if (r.ok) {
      EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x0A);
      EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x1B);
    } else {
      EXPECT_EQ(Messages(e), "Octet stream size mismatch!\n");
    }
  }
}

TEST(DbJournal, OctetsLengthFromTheInputIsChecked) {
  // A length the bytes do not back is refused without reserving it.
  for (const char* input : {"2000000000 0A1B ", "-3 0A1B ", "3 0A1B "}) {
    SCOPED_TRACE(input);
    // The braces matter: with parentheses this would declare a function taking a StrRef named
    // input.
    DbJournalStrPtr rd{StrRef(input)};
    Error e;
    StrBuf v;
    // Get reads a length and then one hex word of that many bytes. The StrBuf itself plays the
    // column's storage, so its address is passed as the row pointer.
    EXPECT_FALSE(DbvTypeOctets::Instance()->Get(&rd, reinterpret_cast<char*>(&v), &e));
    EXPECT_TRUE(e.HasId(MsgDb::JnlOctSize));
    EXPECT_LT(v.BufSize(), 1000u);
  }
  DbJournalStrPtr rd(StrRef("0  2 0A1B "));
  Error e;
  StrBuf v;
  ASSERT_TRUE(DbvTypeOctets::Instance()->Get(&rd, reinterpret_cast<char*>(&v), &e));
  EXPECT_EQ(v.Length(), 0) << "length 0 reads no octet word";
  ASSERT_TRUE(DbvTypeOctets::Instance()->Get(&rd, reinterpret_cast<char*>(&v), &e));
  EXPECT_EQ(std::string(v.Text(), v.Length()), "\x0a\x1b");
}

TEST(DbJournal, RecordRoundTrip) {
  AllRow all;
  SinkJournal w;
  Error e;
  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  EXPECT_EQ(std::string(w.Pending().Text()), kAllText);

  DbJournalStrPtr rd(w.Pending());
  int op;
  ASSERT_TRUE(rd.GetOp(&op, &e));
  EXPECT_EQ(op, DbJnlPv);
  StrBuf table;
  int version;
  // The calls have to follow the order of the text: operation, then table and version, then the
  // columns.
  ASSERT_TRUE(rd.GetTable(op, &table, &version, &e));
  EXPECT_STREQ(table.Text(), "db.all");
  EXPECT_EQ(version, 3);
  TestRecord back(all.schema);
  ASSERT_TRUE(all.schema.ReadJournal(back.get(), &rd, &e)) << Messages(e);
  // The schema also serves as the key order, so all nine columns take part in the comparison.
  EXPECT_EQ(all.schema.Compare(back.get(), all.rec.get(), all.schema), 0);
  EXPECT_FALSE(rd.GetOp(&op, &e));
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(rd.ParseLine(), 3);
}

TEST(DbJournal, OperationsAndTables) {
  DbJournalStrPtr rd(StrRef(
      "@put@ @db.old@ @del@ @db.old@ @ver@ @db.rev@ @9@ @rv@ 2 @db.x@ @zz@ "));
  Error e;
  int op, version;
  StrBuf table;
  ASSERT_TRUE(rd.GetOp(&op, &e));
  EXPECT_EQ(op, DbJnlPut);
  // put and del records carry no version: the table name follows at once, and the version is given
  // as 0.
  ASSERT_TRUE(rd.GetTable(op, &table, &version, &e));
  EXPECT_EQ(version, 0);
  EXPECT_STREQ(table.Text(), "db.old");
  ASSERT_TRUE(rd.GetOp(&op, &e));
  EXPECT_EQ(op, DbJnlDel);
  ASSERT_TRUE(rd.GetTable(op, &table, &version, &e));
  ASSERT_TRUE(rd.GetOp(&op, &e));
  EXPECT_EQ(op, DbJnlVer);
  // False does not mean failure here. The words of the ver record were read, as the next GetOp
  // finds rv, but no columns follow. A caller tells this from a real failure by testing e.
  EXPECT_FALSE(rd.GetTable(op, &table, &version, &e)) << "carries no fields";
  EXPECT_FALSE(e.Test());
  ASSERT_TRUE(rd.GetOp(&op, &e));
  ASSERT_TRUE(rd.GetTable(op, &table, &version, &e));
  EXPECT_EQ(version, 2);
  EXPECT_FALSE(rd.GetOp(&op, &e));
  EXPECT_EQ(Messages(e), "Bad opcode 'zz' journal record!\n");

  struct Row {
    const char* input;
    const char* message;
  } rows[] = {
      {"@pv@ ", "Missing version number in journal record!\n"},
      {"@dv@ 1 ", "Missing table name in journal record!\n"},
      {"@ver@ @db.rev@ ", "Missing table version in journal record!\n"},
  };
  // Each input stops one word short of what its operation needs, and the message names that word.
  for (const Row& r : rows) {
    DbJournalStrPtr j(StrRef(r.input));
    Error e2;
    ASSERT_TRUE(j.GetOp(&op, &e2));
    EXPECT_FALSE(j.GetTable(op, &table, &version, &e2));
    EXPECT_EQ(Messages(e2), r.message) << r.input;
  }
}

TEST(DbJournal, FlushWritesBlocksWithOneMarker) {
  AllRow all;
  SinkJournal w;
  Error e;
  w.Flush(&e);
  EXPECT_TRUE(w.blocks.empty()) << "a transaction that wrote nothing writes nothing";

  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  w.PutRecord("db.all", &all.schema, DbJnlDv, all.rec.get(), &e);
  EXPECT_TRUE(w.blocks.empty());
  // Both records go out as a single block with one end marker.
  w.Flush(&e);
  ASSERT_EQ(w.blocks.size(), 1u);
  std::string block = w.blocks[0];
  std::string marker = Marker("ex");
  ASSERT_NE(block.find(marker), std::string::npos);
  // The time is checked by its number of digits, as the value may move on between the flush and
  // this line. Since marker, digits and newline have to reach the end of the block exactly,
  // nothing can follow them.
  EXPECT_EQ(block.find(marker) + marker.size() + std::to_string(time(nullptr)).size() + 1,
            block.size());
  EXPECT_EQ(block.back(), '\n');
  EXPECT_NE(block.find("@dv@ 3 @db.all@"), std::string::npos);
  w.Flush(&e);
  EXPECT_EQ(w.blocks.size(), 1u);
  EXPECT_FALSE(e.Test());
}

TEST(DbJournal, FlushAfterEverythingWasWrittenStillEnds) {
  AllRow all;
  BufSize small("dbjournal.bufsize=1");
  SinkJournal w;
  Error e;
  // With a limit of 1 the record is already over it, so PutRecord writes at once and closes the
  // block with an mx marker. The transaction is still open, which is why Flush has to add ex even
  // though nothing is pending.
  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].find(kAllText), 0u);
  EXPECT_NE(w.blocks[0].find(Marker("mx")), std::string::npos);
  EXPECT_EQ(w.Pending().Length(), 0);
  w.Flush(&e);
  ASSERT_EQ(w.blocks.size(), 2u);
  EXPECT_EQ(w.blocks[1].find(Marker("ex")), 0u) << "a lone end marker";
  w.Flush(&e);
  EXPECT_EQ(w.blocks.size(), 2u);
}

// A transaction whose text could not be written never reaches the
// journal later, in part or whole: its owner undoes it instead.
TEST(DbJournal, AFailedWriteIsNeverRetried) {
  AllRow all;
  SinkJournal w;
  Error e;
  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  w.fail = true;
  w.Flush(&e);
  EXPECT_TRUE(e.Test());
  std::string msgs = Messages(e);
  // Two messages are expected, the system error from the sink and the journal's own.
  EXPECT_NE(msgs.find("write: journal: "), std::string::npos) << msgs;
  EXPECT_NE(msgs.find("Error updating journal file!"), std::string::npos) << msgs;
  EXPECT_STREQ(w.Pending().Text(), kAllText) << "records stay, without the marker";
  EXPECT_TRUE(w.Failed());

  // The sink works again from here, so if blocks stays empty it is the journal that refuses. It
  // keeps its first error and reports it into the new Error object.
  w.fail = false;
  Error again;
  w.Flush(&again);
  EXPECT_NE(Messages(again).find("write: journal: "), std::string::npos) << Messages(again);
  EXPECT_TRUE(w.blocks.empty());

  // Forget drops both the pending text and the failed state, and so makes the journal usable for
  // the next transaction. The block then starts with the dv record and holds a single ex marker,
  // with nothing left of the pv record.
  w.Forget();
  Error next;
  w.PutRecord("db.all", &all.schema, DbJnlDv, all.rec.get(), &next);
  w.Flush(&next);
  EXPECT_FALSE(next.Test());
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].find("@dv@"), 0u);
  EXPECT_EQ(w.blocks[0].find("@ex@", w.blocks[0].find("@ex@") + 1), std::string::npos);
}

TEST(DbJournal, AFailedBufferWriteFailsTheFlush) {
  AllRow all;
  BufSize small("dbjournal.bufsize=1");
  SinkJournal w;
  w.fail = true;
  Error e;
  // The limit of 1 makes PutRecord itself try to write, so the failure appears here, before any
  // Flush.
  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  EXPECT_TRUE(e.Test());
  EXPECT_TRUE(w.Undoable()) << "no text of it was written";
  w.fail = false;
  Error retry;
  // The flush has to fail although the sink would now accept text, or the caller would take the
  // transaction as recorded.
  w.Flush(&retry);
  EXPECT_TRUE(retry.Test());
  EXPECT_TRUE(w.blocks.empty());
}

TEST(DbJournal, MarkersHeadersAndLibrarianRecords) {
  SinkJournal w;
  Error e;
  // Fields left unset are written too, as 0 or an empty quoted word, so a header has the same
  // number of words each time.
  DbJournalHeader h;
  h.type = 7;
  h.i1 = -1;
  h.s1 = "localhost:1666";
  h.s4 = "edge";
  w.PutHeader(&h, &e);
  DbJournalLbr lbr;
  lbr.file = "//depot/a,v";
  lbr.rev = "1.3";
  lbr.type = 0x10001;
  lbr.action = "specpurge";
  w.PutLbr(&lbr, &e);
  // A first argument of 0 gives an mx marker, here with an explicit writer and time.
  w.PutMarker(0, &e, 77, 12345);
  std::string text = w.Pending().Text();
  EXPECT_EQ(text.find("@nx@ 7 "), 0u);
  // The search starts after the time, which is not known in advance. The type 0x10001 appears in
  // decimal, as 65537.
  EXPECT_NE(text.find(" @32@ -1 0 0 0 0 @localhost:1666@ @@ @@ @edge@ @@ \n"), std::string::npos);
  EXPECT_NE(text.find("@dl@ @//depot/a,v@ @1.3@ 65537 @specpurge@ @@ \n"), std::string::npos);
  EXPECT_NE(text.find("@mx@ 77 12345\n"), std::string::npos);

  DbJournalStrPtr rd(w.Pending());
  int op;
  ASSERT_TRUE(rd.GetOp(&op, &e));
  ASSERT_EQ(op, DbJnlNx);
  DbJournalHeader back;
  ASSERT_TRUE(rd.GetHeader(&back, &e));
  EXPECT_EQ(back.type, 7);
  EXPECT_GE(back.time, static_cast<int>(time(nullptr)) - 5) << "time 0 is written as now";
  EXPECT_STREQ(back.version.Text(), "32");
  EXPECT_EQ(back.i1, -1);
  EXPECT_STREQ(back.s1.Text(), "localhost:1666");
  EXPECT_STREQ(back.s4.Text(), "edge");
  ASSERT_TRUE(rd.GetOp(&op, &e));
  ASSERT_EQ(op, DbJnlDl);
  DbJournalLbr lback;
  ASSERT_TRUE(rd.FetchLbr(op, &lback, &e));
  EXPECT_STREQ(lback.file.Text(), "//depot/a,v");
  EXPECT_EQ(lback.type, 0x10001);
  EXPECT_STREQ(lback.action.Text(), "specpurge");
  ASSERT_TRUE(rd.GetOp(&op, &e));
  ASSERT_EQ(op, DbJnlMx);
  int writer, when;
  ASSERT_TRUE(rd.GetMarker(&writer, &when, &e));
  EXPECT_EQ(writer, 77);
  EXPECT_EQ(when, 12345);
  EXPECT_FALSE(e.Test());
}

TEST(DbJournal, RewindStartsOver) {
  DbJournalStrPtr rd(StrRef("@a@\n@b@ "));
  Error e;
  StrBuf w;
  ASSERT_TRUE(rd.GetString(&w, &e));
  ASSERT_TRUE(rd.GetString(&w, &e));
  // Runs into the end first, so Rewind has to undo the end of input as well as the position and
  // the line count.
  EXPECT_FALSE(rd.GetString(&w, &e));
  rd.Rewind();
  EXPECT_EQ(rd.ParseLine(), 1);
  ASSERT_TRUE(rd.GetString(&w, &e));
  EXPECT_STREQ(w.Text(), "a");
}

TEST(DbJournal, StrBufJournalAppendsFlushedBlocks) {
  AllRow all;
  StrBuf out;
  // Text already in the buffer would be lost if Flush replaced it and did not append.
  out.Append("earlier\n");
  DbJournalStrBuf w(&out);
  Error e;
  w.PutRecord("db.all", &all.schema, DbJnlRv, all.rec.get(), &e);
  w.Flush(&e);
  std::string text = out.Text();
  EXPECT_EQ(text.find("earlier\n@rv@ 3 @db.all@"), 0u);
  EXPECT_NE(text.find(Marker("ex")), std::string::npos);
}

TEST(DbJournalDict, RecordsAsVariables) {
  AllRow all;
  StrBufDict d;
  DbJournalDict w(&d, 0);
  Error e;
  w.PutRecord("db.all", &all.schema, DbJnlPv, all.rec.get(), &e);
  // Each column becomes a variable under its field name, with no quoting: op is plain "pv", and
  // the newline in ALtext stays as it is.
  ASSERT_NE(d.GetVar("op"), nullptr);
  EXPECT_STREQ(d.GetVar("op")->Text(), "pv");
  EXPECT_STREQ(d.GetVar("table")->Text(), "db.all");
  EXPECT_STREQ(d.GetVar("version")->Text(), "3");
  EXPECT_STREQ(d.GetVar("ALnum")->Text(), "-42");
  EXPECT_STREQ(d.GetVar("ALbig")->Text(), "-5000000000");
  EXPECT_STREQ(d.GetVar("ALtext")->Text(), "two\nlines");

  DbJournalDict rd(&d, 0);
  int op, version;
  StrBuf table;
  ASSERT_TRUE(rd.GetOp(&op, &e));
  EXPECT_EQ(op, DbJnlPv);
  ASSERT_TRUE(rd.GetTable(op, &table, &version, &e));
  EXPECT_EQ(version, 3);
  TestRecord back(all.schema);
  ASSERT_TRUE(all.schema.ReadJournal(back.get(), &rd, &e));
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(all.schema.Compare(back.get(), all.rec.get(), all.schema), 0);
}

TEST(DbJournalDict, MissingVariablesAndMarkers) {
  StrBufDict d;
  d.SetVar("op", "pv");
  d.SetVar("version", "3");
  d.SetVar("table", "db.all");
  // ALnum is the one column supplied; the others are missing on purpose.
  d.SetVar("ALnum", "9");
  AllRow all;
  DbJournalDict rd(&d, 0);
  Error e;
  // The row starts out filled, which shows that a missing column keeps its old value. ReadJournal
  // returns true even so, and a caller has to test e to learn that ALkey was not there.
  EXPECT_TRUE(all.schema.ReadJournal(all.rec.get(), &rd, &e)) << "a missing field is not fatal";
  EXPECT_EQ(all.rec.i("ALnum"), 9);
  EXPECT_STREQ(all.rec.str("ALtext")->Text(), "two\nlines") << "left as it was";
  EXPECT_NE(Messages(e).find("Required parameter 'ALkey' not set!"), std::string::npos)
      << Messages(e);

  StrBufDict m;
  DbJournalDict w(&m, 0);
  // A first argument of 1 gives an ex marker. The zeros for writer and time are replaced by this
  // process's id and the current time.
  w.PutMarker(1, &e, 0, 0);
  EXPECT_STREQ(m.GetVar("op")->Text(), "ex");
  EXPECT_EQ(m.GetVar("state")->Atoi(), static_cast<int>(getpid()));
  EXPECT_GT(m.GetVar("time")->Atoi(), 0);

  StrBufDict bad;
  bad.SetVar("op", "xx");
  DbJournalDict rb(&bad, 0);
  Error e2;
  int op;
  EXPECT_FALSE(rb.GetOp(&op, &e2));
  EXPECT_EQ(Messages(e2), "Bad opcode 'xx' journal record!\n");
}

}  // namespace
