/*
 * Checks how loggable events turn into text lines in each log format, how a log file takes its
 * format and event set from its name, writes and rotates, and how a reader turns the lines back
 * into rows. The Loggable tests format into a buffer and touch no file. The Logs tests set a file
 * name and options, open the log, then write or rotate, and look at what is left on disk. The
 * header carries the process id and a timestamp, so expected lines are compared in pieces around
 * them.
 */
#include "server/dm/serverlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "server/dm/dmloggable.h"
#include "server/dm/dmrows.h"
#include "server/dm/logreader.h"
#include "support/strdict.h"
#include "support/strarray.h"
#include "tests/server/dm/dmtest.h"

namespace {

// The part of a formatted event after the common header fields.
std::string AfterPid(const std::string& line, const std::string& pidField) {
  // The last match counts, because an earlier header number may start with the same digits as the
  // pid. With no match the whole line comes back, so the failed comparison shows what was
  // formatted.
  size_t at = line.rfind(pidField);
  return at == std::string::npos ? "(no pid) " + line : line.substr(at + pidField.size());
}

std::string Pid() { return std::to_string(getpid()); }

TEST(Loggable, EventInEachFormat) {
  struct Case {
    int format;
    const char* prefix;
    std::string pid;
    const char* rest;
  } cases[] = {
      {kLogFmtTxt, "eventtype: 12, timestamp: ", "pid: " + Pid(),
       ", eventCode: 3, eventInfo: startup\n"},
      {kLogFmtCsv, "12,", "," + Pid(), ",3,startup\n"},
      {kLogFmtXml, "<logEntry eventtype=\"12\" ", "pid=\"" + Pid() + "\"",
       " eventCode=\"3\" eventInfo=\"startup\"/>\n"},
      {kLogFmtJson, "JSON:12,", "," + Pid(), ",3,startup\n"},
      {kLogFmtJnl, "JNL:@12@ ", "@" + Pid() + "@", " @3@ @startup@\n"},
  };
  for (const Case& c : cases) {
    DmEventLoggable ev(kLogEvStartup, StrRef("startup"));
    StrBuf b;
    ev.Fmt(b, c.format);
    std::string line = b.Text();
    // The text between the prefix and the pid differs from run to run and is left unchecked.
    EXPECT_EQ(line.compare(0, strlen(c.prefix), c.prefix), 0) << line;
    EXPECT_EQ(AfterPid(line, c.pid), c.rest) << line;
  }
  DmEventLoggable ev(kLogEvStartup, StrRef("x"));
  StrBuf b;
  // Fmt has no Error parameter, so the complaint about an unknown format lands in the buffer as
  // text.
  ev.Fmt(b, 9);
  EXPECT_NE(std::string(b.Text()).find("Don't know how to format a header for log type 9"),
            std::string::npos);
}

TEST(Loggable, ClientTextCannotBreakTheLine) {
  // Each format escapes what would split its own fields: CSV turns a comma into %2C, the journal
  // format doubles @, and XML uses entities for < and & but %22 for a double quote.
  struct Case {
    int format;
    const char* value;
    const char* field;
  } cases[] = {
      {kLogFmtCsv, "a,b", "a%2Cb"},
      {kLogFmtCsv, "line1\nx,y", "line1%0Ax%2Cy"},
      {kLogFmtTxt, "a: b", "a%3A b"},
      {kLogFmtXml, "<x a=\"1\"/> & more", "&lt;x a=%221%22/> &amp; more"},
      {kLogFmtJnl, "me@host", "me@@host"},
      {kLogFmtJson, "it's", "it%27s"},
  };
  for (const Case& c : cases) {
    // The empty Fmt lets the loop format one field alone, without a header around it.
    struct One : DmLoggable {
      One() : DmLoggable(kLogUser) {}
      void Fmt(StrBuf&, int) override {}
    } one;
    StrBuf b;
    one.FmtQuotedField(b, c.format, "arg_1", StrRef(c.value));
    std::string s = b.Text();
    EXPECT_NE(s.find(c.field), std::string::npos) << c.format << ": " << s;
    EXPECT_EQ(s.find('\n'), std::string::npos) << s;
  }
  // Unquoted fields still keep the line and the field whole.
  struct One : DmLoggable {
    One() : DmLoggable(kLogUser) {}
    void Fmt(StrBuf&, int) override {}
  } one;
  StrBuf b;
  // A raw quote would end the attribute early, so it becomes &quot;, and CR LF becomes %0D%0A; the
  // > stays as it is.
  one.FmtField(b, kLogFmtXml, "f", StrRef("\"/><forged x=\"\r\n"));
  EXPECT_EQ(std::string(b.Text()), "f=\"&quot;/>&lt;forged x=&quot;%0D%0A\"");
}

TEST(Loggable, RevisionAudit) {
  DmrRev rev;
  rev.REdfile = "//depot/a,b";
  rev.RErev = 4;
  StrRef action("sync");
  DmRevLoggable ev(&rev, &action);
  StrBuf b;
  ev.Fmt(b, kLogFmtCsv);
  EXPECT_EQ(AfterPid(b.Text(), "," + Pid()), ",sync,//depot/a%2Cb,#4\n");
}

TEST(Loggable, FieldNames) {
  std::unique_ptr<StrArray> user(DmLogFieldNames(kLogUser));
  ASSERT_TRUE(user);
  // Indexes 0 to 4 are header names, so a type's own names start at 5: 5 + 8 + 25 = 38 here, and 5
  // + 2 = 7 for kLogEvent below.
  EXPECT_EQ(user->Count(), 5 + 8 + 25);
  EXPECT_EQ(*user->Get(0), "eventtype");
  EXPECT_EQ(*user->Get(5), "cmdno");
  EXPECT_EQ(*user->Get(user->Count() - 1), "arg_25");
  std::unique_ptr<StrArray> ev(DmLogFieldNames(kLogEvent));
  EXPECT_EQ(ev->Count(), 7);
  EXPECT_EQ(*ev->Get(5), "eventCode");
  std::unique_ptr<StrArray> db(DmLogFieldNames(kLogTrackDb));
  EXPECT_EQ(*db->Get(db->Count() - 1), "deletes");
  EXPECT_EQ(DmLogFieldNames(14), nullptr);
  EXPECT_EQ(DmLogFieldNames(-1), nullptr);
}

TEST(Loggable, EventWords) {
  // One word may set several bits: errors-failed gives bits 4 and 5, errors only bit 5. Blanks
  // around a word are dropped and an unknown word adds nothing. The full set 0x3fff ends at bit
  // 13, which fits type 14 having no field names.
  struct Case {
    const char* list;
    unsigned bits;
  } cases[] = {
      {"command-start", 0x1}, {" errors-failed , user ", 0x30 | 0x400},
      {"errors", 0x20},       {"audit", 0x40 | 0x2000},
      {"all", 0x3fff},        {"nonsense,track", 0x380},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DmLogEventBits(StrRef(c.list)), c.bits) << c.list;
}

class Logs : public DmRootTest {
 protected:
  void Touch(const char* name) { std::ofstream(name) << "x"; }
};

TEST_F(Logs, DefaultsFromTheFileName) {
  // The base name picks the events and the extension the format, with CSV when there is no
  // extension. A file named errors gets 0x30, while the word errors in an event list gives 0x20,
  // so the two mappings must not be merged.
  struct Case {
    const char* file;
    int format;
    unsigned events;
  } cases[] = {
      {"logs/commands.csv", kLogFmtCsv, 0x7},
      {"audit", kLogFmtCsv, 0x40 | 0x2000},
      {"logs/errors.xml", kLogFmtXml, 0x30},
      {"other.txt", kLogFmtTxt, 0},
  };
  for (const Case& c : cases) {
    ServerLog log;
    log.SetFile(StrRef(c.file));
    log.Open();
    EXPECT_TRUE(log.Enabled());
    EXPECT_EQ(log.Format(), c.format) << c.file;
    EXPECT_EQ(log.Events(), c.events) << c.file;
  }
  ServerLog log;
  // Only the last dot starts the extension, so track.a stays whole.
  log.SetFile(StrRef("/var/x/track.a.jnl"));
  EXPECT_EQ(log.Directory(), "/var/x");
  EXPECT_EQ(log.BaseName(), "track.a");
  EXPECT_EQ(log.Extension(), "jnl");
  // An unknown format name leaves the earlier choice alone, and an explicit json beats the jnl
  // extension.
  log.SetFormat(StrRef("nope"));
  log.SetFormat(StrRef("json"));
  log.SetFormat(StrRef("nope"));
  log.Open();
  EXPECT_EQ(log.Format(), kLogFmtJson);

  ServerLog none;
  none.Open();
  EXPECT_FALSE(none.Enabled());
  // A megabyte counts as 1,000,000 bytes here, and the product does not fit in 32 bits.
  none.SetMaxMb(5000);
  EXPECT_EQ(none.SizeLimit(), 5000000000LL);
}

TEST_F(Logs, WritesOnlyChosenEvents) {
  ServerLog log;
  log.SetFile(StrRef("events.csv"));
  log.Open();
  DmEventLoggable ev(kLogEvShutdown, StrRef("shutdown"));
  log.Write(ev);
  DmrRev rev;
  StrRef act("x");
  DmRevLoggable audit(&rev, &act);
  log.Write(audit);
  std::string text = Contents("events.csv");
  EXPECT_EQ(text.find("12,"), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find(",4,shutdown\n"), std::string::npos) << text;
}

TEST_F(Logs, RotationKeepsRetainGenerations) {
  ServerLog log;
  log.SetFile(StrRef("commands.csv"));
  // By its name this log would take only events 0x7, which leaves out type 12; nothing would be
  // written and each rotation would find an empty log.
  log.SetEvents(StrRef("event"));
  log.SetRetain(3);
  log.Open();
  Error e;
  log.Rotate(&e);  // empty: nothing to rotate
  EXPECT_FALSE(Exists("commands-1.csv"));
  for (int i = 0; i < 4; ++i) {
    DmEventLoggable ev(kLogEvRestart, StrRef("restart"));
    log.Write(ev);
    log.Rotate(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Four rotations make generations 1 to 4. Numbers keep rising instead of shifting, so keeping
  // three drops the lowest.
  EXPECT_FALSE(Exists("commands-1.csv"));
  EXPECT_TRUE(Exists("commands-2.csv"));
  EXPECT_TRUE(Exists("commands-3.csv"));
  EXPECT_TRUE(Exists("commands-4.csv"));
  EXPECT_FALSE(Exists("commands.csv"));
}

TEST_F(Logs, GenerationsWithoutExtension) {
  Touch("commands-12");
  Touch("commands-3");
  Touch("commands-x");
  Touch("commands-99.csv");
  ServerLog log;
  log.SetFile(StrRef("commands"));
  // Suffixes compare as numbers, so 12 beats 3 and the next is 13. The names ending in x and in
  // 99.csv do not count for a log without an extension.
  EXPECT_EQ(log.NextGeneration(), 13);
  EXPECT_TRUE(Exists("commands-3"));
  // With a retain count set, asking for the next number also deletes old files.
  log.SetRetain(2);
  EXPECT_EQ(log.NextGeneration(), 13);
  // Generations 3 to 11 give way so two remain with the next one.
  EXPECT_FALSE(Exists("commands-3"));
  EXPECT_TRUE(Exists("commands-12"));
}

TEST_F(Logs, ReaderGivesTaggedRows) {
  ServerLog log;
  log.SetFile(StrRef("all.csv"));
  log.Open();
  DmEventLoggable ev(kLogEvDatabase, StrRef("xtab\there"));
  log.Write(ev);
  std::ofstream("all.csv", std::ios::app) << "14,1,2,3\n";
  DmEventLoggable ev2(kLogEvStartup, StrRef("startup"));
  log.Write(ev2);

  Error e;
  LogReader r(StrRef("all.csv"), 0, nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  StrBufDict row;
  ASSERT_TRUE(r.ReadRow(&row, &e));
  EXPECT_EQ(*row.GetVar("f_eventtype"), "12");
  EXPECT_EQ(*row.GetVar("f_eventCode"), "2");
  EXPECT_EQ(*row.GetVar("f_eventInfo"), "xtab\there");
  EXPECT_EQ(*row.GetVar("f_pid"), std::to_string(getpid()).c_str());
  std::string first = Contents("all.csv");
  std::string offset = std::to_string(first.find('\n') + 1);
  // The offset is where the next line starts, not where this row began, so a later reader can
  // resume from it.
  EXPECT_EQ(*row.GetVar("f_offset"), offset.c_str());

  StrBufDict bad;
  // False comes back both for a line of unknown type and at the end of the file, with the error
  // clear in both cases. After the bad line the reader has moved on, so the next call gets the
  // startup row.
  EXPECT_FALSE(r.ReadRow(&bad, &e));
  EXPECT_EQ(bad.GetVar("f_eventtype"), nullptr);
  StrBufDict last;
  ASSERT_TRUE(r.ReadRow(&last, &e));
  EXPECT_EQ(*last.GetVar("f_eventInfo"), "startup");
  StrBufDict none;
  EXPECT_FALSE(r.ReadRow(&none, &e));
  EXPECT_FALSE(e.Test());

  // Raw reading from an offset keeps escapes.
  StrRef at(offset.c_str());
  LogReader r2(StrRef("all.csv"), 1, &at, &e);
  EXPECT_FALSE(r2.ReadRow(&none, &e));  // the line of type 14
  ASSERT_TRUE(r2.ReadRow(&last, &e));
  EXPECT_EQ(*last.GetVar("f_eventCode"), "3");
  LogReader r3(StrRef("all.csv"), 1, nullptr, &e);
  StrBufDict rawRow;
  ASSERT_TRUE(r3.ReadRow(&rawRow, &e));
  EXPECT_EQ(std::string(rawRow.GetVar("f_eventInfo")->Text()), "xtab%09here");
}

}  // namespace
