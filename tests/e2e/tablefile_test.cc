// Table files found damaged when the server starts: a file of zeros, as a
// creation cut short leaves and as a disk may, is made again only when the
// journal and its checkpoint hold no row of the table; otherwise the server
// refuses to start, naming the table and the restore that mends it, and
// leaves the file as it found it.

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/e2e/e2etest.h"

namespace {

class TableFileTest : public QxdTest {
 protected:
  // Stops the server as an administrator does.
  void StopCleanly() {
    ASSERT_EQ(Qx({"admin", "stop"}).status, 0);
    ASSERT_EQ(WaitServerExit(), 0);
  }
  void Zero(const std::string& table, size_t bytes) {
    std::ofstream(Path("root/" + table), std::ios::binary | std::ios::trunc)
        << std::string(bytes, '\0');
    unlink(Path("root/" + table + ".inflight").c_str());
  }
};

TEST_F(TableFileTest, AZeroedTableIsMadeAgainOnlyWhenNoRowOfItCanBeLost) {
  // Counters hold rows by now (the change counter); no review was ever made.
  ASSERT_EQ(Qx({"counter", "-f", "change", "7"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(StopCleanly());
  struct Case {
    const char* table;
    size_t bytes;
    bool remade;
  } cases[] = {
      {"db.counters", 16384, false},
      {"db.counters", 8192, false},
      {"db.review", 16384, true},
      {"db.review", 8192, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " of " + std::to_string(c.bytes) + " zero bytes");
    const std::string file = "root/" + std::string(c.table);
    const std::string before = ReadFile(file);
    Zero(c.table, c.bytes);
    QxResult v = QxdMode({"-xv"});
    if (!c.remade) {
      EXPECT_NE(v.status, 0) << v.out << v.err;
      EXPECT_GT(v.status, 0) << "killed by a signal";
      EXPECT_NE(v.err.find(c.table), std::string::npos) << v.err;
      EXPECT_NE(v.err.find("-jr"), std::string::npos) << v.err;
      EXPECT_EQ(ReadFile(file), std::string(c.bytes, '\0'));
      // The server refuses to start on it too, and leaves it as it was.
      QxResult start = QxdMode({"-p", port});
      EXPECT_NE(start.status, 0) << start.out << start.err;
      EXPECT_GT(start.status, 0) << "killed by a signal";
      EXPECT_EQ(ReadFile(file), std::string(c.bytes, '\0'));
      std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << before;
      continue;
    }
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    struct stat st;
    ASSERT_EQ(stat(Path("root/" + std::string(c.table)).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16384) << "not made again";
  }
  // What was refused is whole again once mended: the counter is there.
  RestartServer();
  QxResult r = Qx({"counter", "change"});
  EXPECT_EQ(r.out, "7\n") << r.err;
}

}  // namespace
