/*
 * Runs the journal and database maintenance commands in process and checks the files they write,
 * the text they print and the counters they leave. The Mode helper parses the flags, captures
 * standard output around the call and returns it, while errors come back through the caller's
 * Error. Counters are written and read through contexts that live for one helper call. Replay
 * tests build journal text by hand with Row, and a round trip test fills the journalled tables,
 * takes a checkpoint and restores it in an empty directory.
 */
#include "server/dm/dmmaint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbckpfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/md5.h"
#include "support/msgsupp.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/strdict.h"
#include "tests/server/dm/dmtest.h"

namespace {

class Maint : public DmRootTest {
 protected:
  // Runs a -j mode with the given flags ("-z", "-p", "28" ...) and
  // arguments; returns what it printed.
  std::string Journal(const char* option, std::vector<const char*> flags,
                      std::vector<const char*> args, Error* e, int fromClient = 0) {
    return Mode(true, option, flags, args, e, fromClient);
  }
  std::string Database(const char* option, std::vector<const char*> args, Error* e) {
    return Mode(false, option, {}, args, e, 0);
  }
  std::string Mode(bool journalMode, const char* option, std::vector<const char*> flags,
                   std::vector<const char*> args, Error* e, int fromClient) {
    // Only the flags pass through the option parser; args reach the command unparsed. A flag with
    // a value takes two elements, such as "-p" and "28".
    std::vector<char*> argv;
    for (const char* f : flags) argv.push_back(const_cast<char*>(f));
    int argc = static_cast<int>(argv.size());
    char** av = argv.data();
    Options opts;
    opts.Parse(argc, av, "b:fmp:qszZ", Options::OPT_ANY, MsgSupp::Usage, e);
    // ASSERT macros need a void function, so a bad flag is reported here and the command still
    // runs. The caller's Error should be clean on entry, as option and command errors share it.
    EXPECT_FALSE(e->Test()) << Messages(*e);
    StrBuf jnl("journal");
    // Capture starts after the option check, so its failure text stays visible. One capture can be
    // active at a time, so nothing may return before it is collected below.
    testing::internal::CaptureStdout();
    if (journalMode)
      JournalMaintenance(&jnl, &server, StrRef(option), opts, StrRef(dir.c_str()),
                         static_cast<int>(args.size()), args.data(), e, 0, fromClient);
    else
      DatabaseMaintenance(&jnl, StrRef(option), &server, opts, StrRef(dir.c_str()),
                          static_cast<int>(args.size()), args.data(), e);
    return testing::internal::GetCapturedStdout();
  }
  void SetCounter(const char* name, const char* value) {
    DmContext dm(DmtTableList());
    DmrCounters c;
    c.COname = name;
    c.COvalue = value;
    PutRow(dm.Tables(), kDmtTabCounters, c);
  }
  std::string Counter(const char* name) {
    DmContext dm(DmtTableList());
    for (const DmrCounters& c : AllRows<DmrCounters>(dm.Tables(), kDmtTabCounters))
      if (c.COname == name) return c.COvalue.Text();
    // A marker rather than an empty string, so a deleted counter can be told from one with an
    // empty value.
    return "(none)";
  }
  // Returns the nine permission bits, or -1 when the file can't be examined, which matches no
  // expected mode.
  static int Mode(const std::string& name) {
    struct stat sb;
    return stat(name.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
  }
  static std::string Md5Of(const std::string& text) {
    MD5 m;
    m.Update(StrRef(text.c_str(), static_cast<int>(text.size())));
    StrBuf hex;
    m.Final(hex);
    return hex.Text();
  }
  static void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete when a
    // command opens it.
    std::ofstream(name, std::ios::binary) << text;
  }
  // A counters row as journal text.
  static std::string Row(const char* op, const char* name, const char* value) {
    // The version is taken from the current schema, so handwritten records keep matching the
    // table. Row("pv", "k", "1") gives @pv@, the version, @db.counters@, @k@ and @1@.
    std::string v = std::to_string(DmtTableList()[kDmtTabCounters].schema->Version());
    return std::string("@") + op + "@ " + v + " @db.counters@ @" + name + "@ @" + value + "@ \n";
  }

  DmServer server;
};

// With the counter at 7, the checkpoint takes the next number, 8, while the journal being closed
// keeps 7. The counter then reads 8, the number of the new journal.
TEST_F(Maint, CheckpointNumbersFollowTheJournalCounter) {
  SetCounter("journal", "7");
  SetCounter("x", "y");
  Error e;
  std::string out = Journal("c", {}, {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_TRUE(Exists("checkpoint.8"));
  ASSERT_TRUE(Exists("journal.7"));
  std::string ckp = Contents("checkpoint.8");
  EXPECT_NE(ckp.find("@db.counters@ @x@ @y@"), std::string::npos);
  EXPECT_EQ(Contents("checkpoint.8.md5"), "MD5 (checkpoint.8) = " + Md5Of(ckp) + "\n");
  EXPECT_NE(out.find("Checkpointing to checkpoint.8...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Rotating journal to journal.7...\n"), std::string::npos) << out;
  EXPECT_EQ(Counter("journal"), "8");
  EXPECT_NE(Counter("lastCheckpointAction").find(") checkpoint completed"), std::string::npos);
  // Read-only once whole, as the rotated journal.
  EXPECT_EQ(Mode("checkpoint.8"), 0400);
  EXPECT_EQ(Mode("checkpoint.8.md5"), 0400);
  // Tests just that group and others have no access; the owner's bits are left open.
  EXPECT_EQ(Mode("journal.7") & 077, 0);
  // The new journal starts with its header and the journal counter.
  std::string jnl = Contents("journal");
  // A position of 0 means that the header is the very first thing in the file.
  EXPECT_EQ(jnl.find("@nx@ 2 "), 0u) << jnl;
  EXPECT_NE(jnl.find("@vv@ "), std::string::npos) << jnl;
  EXPECT_NE(jnl.find("@journal@ @8@"), std::string::npos) << jnl;
}

TEST_F(Maint, CompressedNamesAndDigestOfTheUncompressedText) {
  SetCounter("journal", "7");
  Error e;
  Journal("c", {"-z", "-q"}, {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(Exists("checkpoint.8.gz"));
  EXPECT_TRUE(Exists("journal.7.gz"));
  // The digest file drops the .gz and names checkpoint.8, because the digest covers the text
  // before compression.
  EXPECT_TRUE(Exists("checkpoint.8.md5"));
  EXPECT_EQ(Contents("checkpoint.8.md5").find("MD5 (checkpoint.8) = "), 0u);
  Error both;
  Journal("c", {"-z", "-Z"}, {}, &both);
  EXPECT_EQ(Messages(both), "Must not use both 'z' and 'Z' flags\n");
}

// Rotation alone advances the counter from 3 to 4 and writes pfx.jnl.3, but no checkpoint
// pfx.ckp.4.
TEST_F(Maint, JournalRotationWithAPrefix) {
  SetCounter("journal", "3");
  Error e;
  Journal("j", {"-q"}, {"pfx"}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(Exists("pfx.jnl.3"));
  EXPECT_FALSE(Exists("pfx.ckp.4"));
  EXPECT_EQ(Counter("journal"), "4");
  // A prefix sent by a client stays under the root.
  for (const char* bad : {"../up", "/etc/qx"}) {
    Error c;
    Journal("j", {"-q"}, {bad}, &c, 1);
    EXPECT_TRUE(c.Test()) << bad;
  }
  // The refused calls must not use up a journal number, which is why the accepted one below still
  // writes number 4.
  EXPECT_EQ(Counter("journal"), "4");
  Error ok;
  // An absolute prefix is accepted from a client when it lies under the root; its directory is
  // made beforehand.
  std::string inside = dir + "/ckp/x";
  ASSERT_EQ(mkdir((dir + "/ckp").c_str(), 0700), 0);
  Journal("j", {"-q"}, {inside.c_str()}, &ok, 1);
  EXPECT_FALSE(ok.Test()) << Messages(ok);
  EXPECT_TRUE(Exists(inside + ".jnl.4"));
}

TEST_F(Maint, DumpsByNameTableAndLevel) {
  SetCounter("x", "y");
  Error e;
  std::string out = Journal("d", {}, {"-"}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  // A dash sends the dump to standard output, where no digest file goes with it.
  EXPECT_FALSE(Exists("-.md5"));
  EXPECT_NE(out.find("@db.counters@ @x@ @y@"), std::string::npos) << out;
  Journal("d", {"-q"}, {"dump", "db.counters"}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  std::string dump = Contents("dump");
  EXPECT_EQ(dump.find("@nx@ 2 "), 0u);
  EXPECT_NE(dump.find("@nx@ 3 "), std::string::npos);
  EXPECT_EQ(Contents("dump.md5"), "MD5 (dump) = " + Md5Of(dump) + "\n");
  // A dump for level 28 carries no @nx@ records, unlike the default one above.
  Journal("d", {"-q", "-p", "28"}, {"old"}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Contents("old").find("@nx@"), std::string::npos);

  Error none;
  Journal("d", {}, {}, &none);
  EXPECT_EQ(Messages(none), "Must specify dump file.\n");
  Error bad;
  Journal("q", {}, {}, &bad);
  EXPECT_EQ(Messages(bad), "Unknown journaling flag.  Try 'c', 'd', 'j' or 'r'.\n");
}

TEST_F(Maint, ReplayOrderForceAndSkippedJournals) {
  // Records must be applied in file order: k is put and then deleted, so it ends up absent, while
  // m stays.
  Write("pd", Row("pv", "k", "1") + Row("dv", "k", "1") + Row("pv", "m", "2"));
  Error e;
  Journal("r", {"-q"}, {"pd"}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counter("k"), "(none)");
  EXPECT_EQ(Counter("m"), "2");

  // Deleting a row that isn't there stops a plain replay; with -f the same file passes.
  Write("missing", Row("dv", "nothere", "1"));
  Error strict;
  Journal("r", {"-q"}, {"missing"}, &strict);
  EXPECT_NE(Messages(strict).find("Journal record replay failed!"), std::string::npos)
      << Messages(strict);
  Error forced;
  Journal("r", {"-q", "-f"}, {"missing"}, &forced);
  EXPECT_FALSE(forced.Test()) << Messages(forced);

  Write("one", Row("pv", "a", "1"));
  // The vv record states that counter a holds 9, but journal one set it to 1. The whole of two is
  // therefore skipped, b included, and three is still replayed. The skip is reported as an error
  // although the other journals took effect.
  Write("two", Row("vv", "a", "9") + Row("pv", "b", "2"));
  Write("three", Row("pv", "c", "3"));
  Error skipped;
  Journal("r", {"-q"}, {"one", "two", "three"}, &skipped);
  EXPECT_EQ(Messages(skipped), "1 out of sequence journals were not replayed\n");
  EXPECT_EQ(Counter("a"), "1");
  EXPECT_EQ(Counter("b"), "(none)");
  EXPECT_EQ(Counter("c"), "3");

  Error none;
  Journal("r", {}, {}, &none);
  EXPECT_EQ(Messages(none), "Must specify checkpoint/journal files.\n");
}

// Rows of every journalled table, as a checkpoint of each writes them.
std::string TableRows(DbTables& t, const char* table) {
  StrBuf text;
  Error e;
  {
    DbJournalStrBuf j(&text);
    t.Checkpoint(&j, 0, &e, 0, table);
  }
  EXPECT_FALSE(e.Test()) << Messages(e);
  std::istringstream in(text.Text());
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 4, "@nx@") && line.compare(0, 4, "@ex@")) out += line + "\n";
  return out;
}

TEST_F(Maint, ACheckpointRestoresEveryTableRowByRow) {
  // Indexed by table number, so tables that are skipped while filling still need their entry, an
  // empty string.
  std::vector<std::string> want;
  {
    DmContext dm(DmtTableList());
    DbTables& t = *dm.Tables();
    for (int i = 0; i < t.Count(); ++i) {
      DbTableInfo* info = t.Info(i);
      if (info->levelObsolete || (info->flags & DbTableNoJournal)) continue;
      DbQuery q(&t);
      DbTable* table = q.GetDb(i, 2);
      Error e;
      ASSERT_TRUE(q.LockAll(&e)) << Messages(e);
      const DbSchema& s = *info->schema;
      for (int r = 0; r < 5; ++r) {
        TestRecord rec(s);
        for (int f = 0; f < s.Count(); ++f) {
          const DbField& fd = s.GetField(f);
          // Within a field, rows differ by 37, so keys built from these values don't collide:
          // field 0 gets 1, 38, 75, 112 and 149. No value is 0, so a column lost in the round trip
          // would show.
          std::string v = std::to_string(r * 37 + f + 1);
          // The blank and the @ make the text depend on correct quoting, since @ is also the
          // journal's delimiter.
          if (fd.type->IsString()) v = "//v" + v + " @x";
          fd.type->Parse(StrRef(v.c_str()), rec.get() + fd.offset);
        }
        table->Put(rec.get(), &e);
        ASSERT_FALSE(e.Test()) << info->name << ": " << Messages(e);
      }
    }
    for (int i = 0; i < t.Count(); ++i) want.push_back(TableRows(t, t.Info(i)->name));
  }
  Error e;
  Journal("c", {"-q"}, {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string ckp;
  // The counters table was filled with made-up values, so the number is looked up rather than
  // assumed. The path is made absolute because the directory changes before the restore.
  for (int n = 1; n < 100 && ckp.empty(); ++n)
    if (Exists("checkpoint." + std::to_string(n))) ckp = dir + "/checkpoint." + std::to_string(n);
  ASSERT_FALSE(ckp.empty());

  ASSERT_EQ(mkdir("empty", 0700), 0);
  ASSERT_EQ(chdir("empty"), 0);
  Journal("r", {"-q"}, {ckp.c_str()}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(Counter("lastCheckpointAction").find(") checkpoint restored"), std::string::npos);
  DmContext dm(DmtTableList());
  DbTables& t = *dm.Tables();
  int compared = 0;
  for (int i = 0; i < t.Count(); ++i) {
    std::string got = TableRows(t, t.Info(i)->name);
    if (!std::strcmp(t.Info(i)->name, "db.counters")) continue;  // the checkpoint counters moved on
    EXPECT_EQ(got, want[i]) << t.Info(i)->name;
    compared += !want[i].empty();
  }
  // Two empty strings also compare equal, so this makes sure that enough tables really held rows.
  EXPECT_GT(compared, 40);
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

// The steps build on each other: "o" prints its notice while the upgrade is still to be done, and
// prints nothing once "u" has set the upgrade counter.
TEST_F(Maint, DatabaseModes) {
  Error e;
  std::string out = Database("o", {}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(out.find("db files in '" + dir + "' will be created if missing...\n"),
            std::string::npos)
      << out;

  out = Database("u", {}, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(out.find("...upgrades done\n"), std::string::npos);
  EXPECT_EQ(Counter("upgrade"), "23");
  EXPECT_EQ(Database("o", {}, &e), "") << "no notice once upgraded";

  Error unknown;
  Database("f", {"99"}, &unknown);
  EXPECT_EQ(Messages(unknown), "Unknown journaling flag.  Try 'c', 'd', 'j' or 'r'.\n");
  Error letter;
  Database("q", {}, &letter);
  EXPECT_EQ(Messages(letter), "Unknown -x operation.  Try 'f', 'i', 'u', 'v', or 'x'.\n");

  out = Database("f", {"925"}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Deleted 0 extra and synthesized 0 missing lock records.\n");
  EXPECT_NE(Contents("journal").find("@nx@ 10 "), std::string::npos);

  out = Database("i", {}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, "Server switched to Unicode mode.\n");
  // Opened after the switch to Unicode mode, to read the counter that the command stored and the
  // header flag that follows from it.
  DmContext dm(DmtTableList());
  EXPECT_EQ(dm.GetCounterInt(StrRef("unicode"), 0, &e), 1);
  EXPECT_EQ(JournalHeaderFlags(&dm, &e), DbJournalHeaderFlags(1));

  Database("x", {"db.have"}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(Exists("jnl.fix"));

  Database("v", {}, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(Maint, ServerIdIsSetOnce) {
  Error e;
  Database("D", {}, &e);
  EXPECT_EQ(Messages(e), "Server does not yet have a server ID.\n");
  Error set;
  Database("D", {"alpha"}, &set);
  EXPECT_EQ(Messages(set), "Server ID: alpha\n");
  Error read;
  // The ID was stored by the command, so the server object reads it back before it is compared.
  server.ReadServerId(&read);
  ASSERT_FALSE(read.Test()) << Messages(read);
  EXPECT_EQ(server.ServerId(), "alpha");
  // A second ID is refused even though it differs, and the message shows the one that stays.
  Error again;
  Database("D", {"beta"}, &again);
  EXPECT_EQ(Messages(again), "Server already has a server ID: alpha\n");
  Error usage;
  Database("D", {"a", "b"}, &usage);
  EXPECT_EQ(Messages(usage), "Usage: qxd -xD [ serverID ]\n");
}

TEST_F(Maint, ARunLockedCommandReportsItsExitStatus) {
  Error e;
  // The quoted part must reach sh as one argument. The result is the exit code 3 itself, not the
  // raw wait status, which would be 768.
  EXPECT_EQ(RunLockedCommand(StrRef("sh -c \"exit 3\""), &e), 3);
}

}  // namespace

namespace {

TEST_F(Maint, LocalizedFormatsOfAnErrorsMessages) {
  DmContext dm(DmtTableList());
  DmrMessage m;
  m.MSlang = "fr";
  m.MSid = MsgServer::NoCkptName.UniqueCode();
  m.MSmsg = "Fichiers manquants.";
  PutRow(dm.Tables(), kDmtTabMessage, m);
  Error shown;
  shown.Set(MsgServer::NoDumpName);  // no translation: no variable
  // The variable number is the message's position in the Error, so this second message gives lfmt1
  // even though lfmt0 is left out.
  shown.Set(MsgServer::NoCkptName);
  DmrMessage row;
  row.MSlang = "fr";
  StrBufDict out;
  Error e;
  LoadMessageFormats(&dm, row, &out, shown, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out.GetVar("lfmt0"), nullptr);
  ASSERT_NE(out.GetVar("lfmt1"), nullptr);
  EXPECT_EQ(*out.GetVar("lfmt1"), "Fichiers manquants.");
}

}  // namespace
