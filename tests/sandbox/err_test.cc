/*
 * Checks the broker's error and trace output by capturing stdout, reading back the log files and
 * comparing exact text. The error log, the error text mode and the debug log file belong to the
 * whole process, so the fixture resets them around each test and gives it a scratch directory for
 * its files. Errors are built from MsgBroker ids and either emitted or thrown as a PError, whose
 * formatted text is then compared. Trace levels are set through qxdebug and observed through
 * Log::IsDebug.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/testutil_capture.h"

namespace {

// A file that cannot be opened reads as an empty string. The mode test relies on this for the rows
// that run without a log file and look for zero occurrences.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The process-wide output state as start-up leaves it. The error log is
// made fresh each time: once it has had a file it keeps writing there.
class BrokerOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantServer);
    Reset();
  }
  void TearDown() override { Reset(); }
  // Runs before and after a test, so that no test inherits a log file or the text mode from the
  // one before it.
  static void Reset() {
    AssertLog.init();
    SetErrorTextMode(false);
    Log::SetDebugLogFile("");
  }
  ScratchDir dir;
};

// Without a log file each mode falls back to stdout. With one, mode 1 writes to the file alone,
// mode 2 to stdout alone and mode 3 to both.
TEST_F(BrokerOutput, EachModeShowsTheErrorOnceWhereItSays) {
  Error e;
  e.Set(MsgBroker::NoSandboxDir) << "/x/sb";
  const std::string text = "Cannot find qxsandbox directory /x/sb.";
  struct Case {
    bool logFile;
    int mode;
    int onStdout;
    int inFile;
  } cases[] = {
      {false, 1, 1, 0}, {false, 2, 1, 0}, {false, 3, 1, 0},
      {true, 1, 0, 1},  {true, 2, 1, 0},  {true, 3, 1, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets a path of its own (err0.log, err1.log and so on), so text logged by an earlier
    // row is not counted again.
    const std::string path = dir / ("err" + std::to_string(n++) + ".log");
    Reset();
    SetErrorLogFile(c.logFile ? path : "");
    const std::string out = CaptureStdout([&] { EmitError(e, c.mode); });
    EXPECT_EQ(Occurrences(out, text), c.onStdout) << c.logFile << " mode " << c.mode;
    EXPECT_EQ(Occurrences(ReadFile(path), text), c.inFile) << c.logFile << " mode " << c.mode;
  }
}

// One Error holds both ids here, and the text mode adds a code line for each after the plain text,
// in the order they were set.
TEST_F(BrokerOutput, ErrorTextModeSpellsOutEveryCode) {
  Error e;
  e.Set(MsgBroker::UnknownCommand) << "frob";
  e.Set(MsgBroker::InvalidUsage);
  StrBuf plain;
  e.Fmt(plain);
  SetErrorTextMode(true);
  const std::string out = CaptureStdout([&] { EmitErrorBoth(e); });
  EXPECT_EQ(out, "error: " + std::string(plain.Text()) +
                     "\n822162653 (ES_BROKER 221 E_FAILED EV_USAGE 1)"
                     "\n805385449 (ES_BROKER 233 E_FAILED EV_USAGE 0)\n\n");
}

TEST_F(BrokerOutput, ThrowIfErrorFromWarningsUp) {
  struct Case {
    const ErrorId* id;
    bool throws;
  } cases[] = {
      {nullptr, false},
      {&MsgBroker::KillingZombies, false},
      {&MsgBroker::CannotOpenLog, true},
      {&MsgBroker::UnknownError, true},
  };
  for (const Case& c : cases) {
    PError e = std::make_shared<Error>();
    if (c.id) e->Set(*c.id);
    try {
      Err::ThrowIfError(e);
      EXPECT_FALSE(c.throws) << (c.id ? c.id->fmt : "empty");
    } catch (const PError& thrown) {
      EXPECT_TRUE(c.throws) << c.id->fmt;
      // Compares the shared pointers, so the very object passed in must be thrown, not a copy with
      // the same text.
      EXPECT_EQ(thrown, e);
    }
  }
}

TEST_F(BrokerOutput, ThrownArgumentsFillPlaceholdersInOrder) {
  auto textOf = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const PError& e) {
      StrBuf text;
      e->Fmt(text);
      return std::string(text.Text());
    }
    // A call that does not throw yields this text, so it shows up as a readable mismatch in the
    // comparison.
    return std::string("nothing thrown");
  };
  EXPECT_EQ(textOf([] { Err::Throw(MsgBroker::UnknownValue, std::string("-j"), "7"); }),
            "Unknown value for -j: 7.");
  EXPECT_EQ(textOf([] { Err::Throw(MsgBroker::NoFreePort, 20000, 20099); }),
            "Cannot open port for qxd, tried localhost:20000 through localhost:20099.");
  EXPECT_EQ(textOf([] { Conn::AssertFailed("n > 0", "file.cc", 12); }),
            "Broker error: assertion failure at file.cc:12 n > 0");
  EXPECT_EQ(textOf([] { Err::ThrowId(MsgBroker::UnknownError); }), "Broker error: unknown error.");
}

TEST_F(BrokerOutput, UnopenableDebugLogIsReportedOnceAndTurnsTracesOff) {
  // Level 3 would let a level 1 trace through, so the false IsDebug(1) below comes from the failed
  // open. The open fails because the directory "missing" is never made.
  qxdebug.SetLevel("ob=3");
  const std::string path = dir / "missing/qxsandbox.log";
  const std::string out = CaptureStdout([&] { Log::SetDebugLogFile(path.c_str()); });
  EXPECT_EQ(out, "Cannot open QXLOG " + path + "\nNo such file or directory\n");
  EXPECT_FALSE(Log::IsDebug(1));
  EXPECT_EQ(ErrorLogFile(), "");

  Error e;
  e.Set(MsgBroker::UnknownError);
  // With no error log set, the next error goes to stdout, and the complaint about the log is not
  // repeated there.
  EXPECT_EQ(CaptureStdout([&] { EmitErrorBoth(e); }), "Broker error: unknown error.\n");
}

TEST_F(BrokerOutput, DebugLogFileTakesTracesAndTheErrorLog) {
  qxdebug.SetLevel("ob=2");
  const std::string path = dir / "qxsandbox.log";
  Error e;
  e.Set(MsgBroker::UnknownError);
  const std::string out = CaptureStdout([&] {
    Log::SetDebugLogFile(path.c_str());
    if (Log::IsDebug(2)) Log::Debug() << "Base::ServiceUser() shown" << std::endl;
    if (Log::IsDebug(3)) Log::Debug() << "Base::ServiceUser() hidden" << std::endl;
    EmitErrorToLog(e);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadFile(path), "Base::ServiceUser() shown\nBroker error: unknown error.\n");
}

// The cap acts as a minimum: level 5 under a cap of 3 traces up to 3, while level 2 under the same
// cap stays at 2 and is not raised.
TEST_F(BrokerOutput, LevelCapHoldsOnlyWhileItLives) {
  qxdebug.SetLevel("ob=5");
  {
    Log::DebugLevelCap cap(3);
    EXPECT_TRUE(Log::IsDebug(3));
    EXPECT_FALSE(Log::IsDebug(4));
  }
  EXPECT_TRUE(Log::IsDebug(5));

  qxdebug.SetLevel("ob=2");
  {
    Log::DebugLevelCap cap(3);
    EXPECT_TRUE(Log::IsDebug(2));
    EXPECT_FALSE(Log::IsDebug(3));
  }
  EXPECT_TRUE(Log::IsDebug(2));
}

}  // namespace
