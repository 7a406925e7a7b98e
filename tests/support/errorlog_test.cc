/*
 * Sends reports and raw writes through ErrorLog and compares the exact bytes that arrive in a
 * file, on standard output or on standard error. Tests that need log files work in a scratch
 * directory made for that one test and read the file back right after the call, so a write must
 * have reached the file by the time the call returns. Standard streams are captured only around
 * the call being checked, and the calls that may end the process run in a child. The last test
 * uses the global AssertLog instead of a log of its own.
 */
#include "support/errorlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/error.h"
#include "support/msgsupp.h"
#include "tests/support/testutil_capture.h"

namespace {

namespace fs = std::filesystem;

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array and dir_ can
    // be set only after the call.
    char name[] = "/tmp/qx-errorlog-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& leaf) const { return dir_ + "/" + leaf; }

  // A file that cannot be opened reads as "", so an empty result does not prove that the file
  // exists.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

// An error whose older message is the invalid date, newer the usage text.
Error TwoMessages() {
  Error e;
  // The order of the two calls matters: a report prints the newest message first, so Usage comes
  // out above the invalid date.
  e.Set(MsgSupp::InvalidDate) << "x";
  e.Set(MsgSupp::Usage) << "y";
  return e;
}

// last is kept only to compare addresses; it does not own the error.
struct HookCalls {
  int count = 0;
  const Error* last = nullptr;
};

void CountHook(void* context, const Error* e) {
  HookCalls* calls = static_cast<HookCalls*>(context);
  ++calls->count;
  calls->last = e;
}

TEST_F(ErrorLogTest, TaggedReportToAFileInANewDirectory) {
  ErrorLog log;
  std::string path = Path("a/b/server.log");
  // Neither a nor a/b exists yet, so the text can arrive only if the log makes both directories.
  log.SetLog(path.c_str());
  EXPECT_EQ(log.GetLogType(), ErrorLog::LogToFile);
  ASSERT_NE(log.Name(), nullptr);
  EXPECT_EQ(std::string(log.Name()), path);

  HookCalls calls;
  log.SetHook(&calls, CountHook);
  Error e = TwoMessages();
  log.Report(&e);
  EXPECT_EQ(Slurp(path), "Error error:\n\tUsage: y\n\tInvalid date 'x'.\n");
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.last, &e);

  log.SetTag("trust");
  // With flags 0 the tag line and the tabs are left out, so the tag set just above does not show
  // in the text.
  log.Report(&e, 0);
  EXPECT_EQ(Slurp(path),
            "Error error:\n\tUsage: y\n\tInvalid date 'x'.\nUsage: y\nInvalid date 'x'.\n");

  Error empty;
  log.Report(&empty);
  // The two reports of e account for the count of 2; the empty error in between adds neither a
  // call nor any text.
  EXPECT_EQ(calls.count, 2);
  EXPECT_GT(log.Size(), 0);
  EXPECT_EQ(log.Size(), static_cast<long long>(Slurp(path).size()));
}

TEST_F(ErrorLogTest, TagLineNamesTheSeverity) {
  struct Case {
    ErrorId id;
    const char* firstLine;
  } cases[] = {
      {MsgSupp::PartialChar, "Error info:\n"},
      {MsgSupp::NoUnixReg, "Error warning:\n"},
      {MsgSupp::Usage, "Error error:\n"},
      {MsgSupp::TooMany, "Error error:\n"},
  };
  // A new log has no destination set, so each report goes to standard error. The search from
  // position 0 matches only at the start of the output.
  for (const Case& c : cases) {
    ErrorLog log;
    Error e;
    e.Set(c.id);
    std::string out = CaptureStderr([&] { log.Report(&e); });
    EXPECT_EQ(out.rfind(c.firstLine, 0), 0u) << out;
  }
}

TEST_F(ErrorLogTest, StandardStreamsAndTheirNames) {
  ErrorLog log;
  Error e = TwoMessages();
  std::string err = CaptureStderr([&] { log.Report(&e, 0); });
  EXPECT_EQ(err, "Usage: y\nInvalid date 'x'.\n");

  log.SetLog("stdout");
  EXPECT_EQ(log.GetLogType(), ErrorLog::LogToStdout);
  std::string out = CaptureStdout([&] { log.LogWrite("as is"); });
  EXPECT_EQ(out, "as is");

  log.SetLog("syslog");
  std::string none = CaptureStdout([&] { log.LogWrite("dropped"); }) +
                     CaptureStderr([&] { log.LogWrite("dropped"); });
  // After the switch to syslog a raw write shows on neither stream; size and name stay 0 and null
  // because this log never had a file.
  EXPECT_EQ(none, "");
  EXPECT_EQ(log.Size(), 0);
  EXPECT_EQ(log.Name(), nullptr);
}

TEST_F(ErrorLogTest, AFileSetEarlierKeepsReceivingWrites) {
  ErrorLog log;
  std::string path = Path("kept.log");
  log.SetLog(path.c_str());
  log.SetLog("stdout");
  std::string out = CaptureStdout([&] { log.LogWrite("line\n"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(Slurp(path), "line\n");
}

TEST_F(ErrorLogTest, UnwritableNewLogKeepsThePreviousDestination) {
  ErrorLog log;
  std::string good = Path("good.log");
  log.SetLog(good.c_str());
  // A regular file in the middle of the path makes mkdir fail whatever rights the user running the
  // test has.
  std::ofstream(Path("plain")) << "not a directory";
  std::string bad = Path("plain/sub/bad.log");

  // The complaint about the new path goes to standard error, not into good.log, which later holds
  // only the line written to it.
  std::string complaint = CaptureStderr([&] { log.SetLog(bad.c_str()); });
  EXPECT_NE(complaint.find("mkdir"), std::string::npos) << complaint;
  EXPECT_EQ(complaint.rfind("Error error:\n\t", 0), 0u) << complaint;
  EXPECT_EQ(std::string(log.Name()), good);
  EXPECT_EQ(log.GetLogType(), ErrorLog::LogToFile);

  log.LogWrite("still here\n");
  EXPECT_EQ(Slurp(good), "still here\n");
  EXPECT_FALSE(fs::exists(bad));

  // Without any file yet, a failed switch leaves standard error in force.
  ErrorLog fresh;
  CaptureStderr([&] { fresh.SetLog(bad.c_str()); });
  EXPECT_EQ(fresh.GetLogType(), ErrorLog::LogToStderr);
  EXPECT_EQ(fresh.Name(), nullptr);
}

TEST_F(ErrorLogTest, CopyWritesToTheSamePathWithoutTheHook) {
  ErrorLog log;
  std::string path = Path("shared.log");
  log.SetLog(path.c_str());
  log.SetTag("tagged");
  HookCalls calls;
  log.SetHook(&calls, CountHook);

  ErrorLog copy(&log);
  EXPECT_STREQ(copy.GetTag(), "tagged");
  ASSERT_NE(copy.Name(), nullptr);
  // This compares addresses, not text: the copy has the same path in a string of its own.
  EXPECT_NE(copy.Name(), log.Name());
  Error e;
  e.Set(MsgSupp::Usage) << "z";
  copy.Report(&e);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(Slurp(path), "tagged error:\n\tUsage: z\n");
}

TEST_F(ErrorLogTest, RenameRotatesAndTheNextWriteStartsANewLog) {
  ErrorLog log;
  std::string path = Path("rotate.log");
  log.SetLog(path.c_str());
  log.LogWrite("old\n");
  Error e;
  std::string rotated = Path("rotate.log.1");
  log.Rename(rotated.c_str(), &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(Slurp(rotated), "old\n");
  EXPECT_FALSE(fs::exists(path));
  // Rename leaves nothing at the old path; the file is made again by this write, and the rotated
  // one no longer grows.
  log.LogWrite("new\n");
  EXPECT_EQ(Slurp(path), "new\n");
  EXPECT_EQ(Slurp(rotated), "old\n");
}

TEST_F(ErrorLogTest, AbortEndsTheProcessOnlyForAWarningOrWorse) {
  std::string path = Path("abort.log");
  ChildResult info = RunChild([&](int) {
    ErrorLog log;
    log.SetLog(path.c_str());
    Error e;
    e.Set(MsgSupp::PartialChar);
    log.Abort(&e);
  });
  EXPECT_TRUE(info.exited);
  EXPECT_EQ(info.status, 0);
  // Nothing was logged for the info error, and the child came back from Abort to end with status
  // 0.
  EXPECT_EQ(Slurp(path), "");

  ChildResult warn = RunChild([&](int) {
    ErrorLog log;
    log.SetLog(path.c_str());
    Error e;
    e.Set(MsgSupp::NoUnixReg);
    log.Abort(&e);
    // If Abort returned, this line would show up in the file compared below.
    log.LogWrite("not reached\n");
  });
  EXPECT_TRUE(warn.exited);
  EXPECT_EQ(warn.status, 255);
  EXPECT_EQ(Slurp(path), "Error warning:\n\tCan't set registry on UNIX.\n");
}

TEST(AssertLog, ReportsToStandardErrorByDefault) {
  Error e;
  e.Set(MsgSupp::Usage) << "w";
  std::string out = CaptureStderr([&] { AssertLog.Report(&e); });
  EXPECT_EQ(out, "Error error:\n\tUsage: w\n");
}

}  // namespace
