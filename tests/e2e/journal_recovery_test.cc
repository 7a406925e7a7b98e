// Recovery that meets damage says so: a torn last journal record is cut
// off at start and reported with its cure, and a restore refuses a
// checkpoint that no longer matches its digest or was cut short, unless
// asked to take it as it is.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class JournalRecoveryTest : public DepotTest {
 protected:
  // A restore into a fresh root named by tag: its result and its tables.
  QxResult RestoreInto(const std::string& tag, const std::vector<std::string>& args,
                       std::string* tables) {
    const std::string into = Path("restored-" + tag);
    mkdir(into.c_str(), 0755);
    std::string saved = root;
    root = into;
    QxResult r = QxdMode(args);
    root = saved;
    *tables = Dump(into, Path("restored-" + tag + ".dump"));
    return r;
  }
};

TEST_F(JournalRecoveryTest, ATornLastRecordIsReportedAtStartWithItsCure) {
  ASSERT_EQ(Qx({"counter", "first", "5"}).status, 0);
  ASSERT_EQ(Qx({"counter", "second", "6"}).status, 0);
  KillServer();
  // The last record loses its end, as a failing disk may leave it: the
  // tables hold the counter, the journal no longer does.
  const std::string journal = ReadFile("root/journal");
  const size_t last = journal.rfind("@pv@");
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(journal.find("@second@", last), std::string::npos) << journal.substr(last);
  ASSERT_EQ(truncate(Path("root/journal").c_str(), static_cast<off_t>(last + 12)), 0);
  RestartServer();
  // Served once the start has written its header, and said what it cut.
  EXPECT_EQ(Qx({"counter", "second"}).out, "6\n");

  const std::string said = "ended in a torn record: its last 12 bytes, from offset " +
                           std::to_string(last) + ", were cut off";
  for (const char* where : {"qxd.log", "qxd.err"}) {
    const std::string text = ReadFile(where);
    EXPECT_NE(text.find(said), std::string::npos) << where << ": " << text;
    EXPECT_NE(text.find("Take a checkpoint now"), std::string::npos) << where << ": " << text;
  }
  // The start's own header follows the last whole record.
  EXPECT_EQ(ReadFile("root/journal").compare(last, 7, "@nx@ 7 "), 0) << ReadFile("root/journal");

  // The cure given works: the checkpoint and the journal after it give the
  // live tables, the counter the journal lost among them.
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  std::string tables;
  QxResult r = RestoreInto("cured", {"-jr", root + "/checkpoint.1", root + "/journal"}, &tables);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(tables, Dump(root, Path("live.dump")));
  EXPECT_NE(tables.find("@second@ @6@"), std::string::npos) << tables;
}

TEST_F(JournalRecoveryTest, ARestoreRefusesADamagedCheckpointUnlessAskedToTakeIt) {
  ASSERT_EQ(Qx({"counter", "build", "12345"}).status, 0);
  ASSERT_EQ(Qx({"admin", "checkpoint"}).status, 0);
  const std::string ckp = root + "/checkpoint.1";
  const std::string digest = ReadFile("root/checkpoint.1.md5");
  ASSERT_NE(digest.find("MD5 (checkpoint.1) = "), std::string::npos) << digest;
  const std::string whole = ReadFile("root/checkpoint.1");

  struct Case {
    const char* name;
    std::string text;
    bool keepDigest;
    std::string refusal;
    std::string forced;  // the counter's row that -F restores
  } cases[] = {
      {"a digit changed", whole.substr(0, whole.find("12345")) + "12945" +
                              whole.substr(whole.find("12345") + 5),
       true, ckp + " does not match its digest in " + ckp + ".md5", "@build@ @12945@"},
      {"cut at a record boundary", whole.substr(0, whole.rfind("@nx@ ")), false,
       ckp + " ends without its end record: it was cut short.", "@build@ @12345@"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(++n);
    // Read-only once whole: made writable to be altered.
    chmod(Path("root/checkpoint.1").c_str(), 0600);
    std::ofstream(Path("root/checkpoint.1"), std::ios::binary | std::ios::trunc) << c.text;
    if (!c.keepDigest) unlink(Path("root/checkpoint.1.md5").c_str());

    std::string tables;
    QxResult refused = RestoreInto("refused" + tag, {"-jr", ckp}, &tables);
    EXPECT_GT(refused.status, 0) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was restored"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("-F"), std::string::npos) << refused.err;
    EXPECT_EQ(tables.find("@build@"), std::string::npos) << tables;

    QxResult forced = RestoreInto("forced" + tag, {"-jr", "-F", ckp}, &tables);
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_NE(tables.find(c.forced), std::string::npos) << tables;

    chmod(Path("root/checkpoint.1.md5").c_str(), 0600);
    std::ofstream(Path("root/checkpoint.1"), std::ios::binary | std::ios::trunc) << whole;
    std::ofstream(Path("root/checkpoint.1.md5"), std::ios::binary | std::ios::trunc) << digest;
  }
}

}  // namespace
