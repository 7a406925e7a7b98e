#include "sandbox/auditlog.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "support/debug.h"

namespace {

using Log::AuditLog;
using Log::PAuditLog;

struct AuditLogTest : ::testing::Test {
  API::File::TempDir dir;
  std::string path = dir.Path() + "/qxsandbox.audit.log";

  PAuditLog OpenLog() {
    PAuditLog log(new AuditLog);
    log->Open(path);
    return log;
  }
  std::string Content() { return API::File::ReadText(path); }
};

int Mode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
}

// "2012/06/01 14:05:09 ----"
bool IsStamp(const std::string& line) {
  const std::string form = "dddd/dd/dd dd:dd:dd ----";
  if (line.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != form[i])
      return false;
  return true;
}

// The content with every time-stamp line written as "<time>".
std::string Stamped(const std::string& content) {
  std::string out, line;
  std::istringstream in(content);
  while (std::getline(in, line)) out += (IsStamp(line) ? "<time>" : line) + "\n";
  return out;
}

TEST_F(AuditLogTest, EntryLinesAndOwnerOnlyFiles) {
  umask(022);
  PAuditLog log = OpenLog();
  AuditLog::LogUserCommand(log, "sync", {"//depot/main/..."});
  AuditLog::LogUserCommand(log, "sync", {});
  AuditLog::LogCommand(log, "info", {"-s", "x y"}, "svc");
  EXPECT_EQ("\n<time>\nuser qx sync //depot/main/...\n"
            "\n<time>\nuser qx sync \n"
            "\n<time>\nsvc qx info -s x y\n",
            Stamped(Content()));
  EXPECT_EQ(0600, Mode(path));
  EXPECT_EQ(0600, Mode(log->LockPath()));
  EXPECT_EQ(".", API::File::ReadText(log->LockPath()));
}

// An argument is the client's text: it must not be able to start a line
// that reads as an entry of its own.
TEST_F(AuditLogTest, LineEndsInArgumentsStayInTheirLine) {
  PAuditLog log = OpenLog();
  AuditLog::LogUserCommand(log, "edit", {"x\nuser qx obliterate", "a\\nb\r"});
  EXPECT_EQ("\n<time>\nuser qx edit x\\nuser qx obliterate a\\\\nb\\r\n", Stamped(Content()));
}

TEST_F(AuditLogTest, NextEntryTrimsALargeLogAtALineStart) {
  {
    std::ofstream big(path);
    for (int i = 0; big.tellp() < 2500000; ++i) big << "line " << i << " of an old entry\n";
  }
  PAuditLog log = OpenLog();
  AuditLog::LogUserCommand(log, "sync", {"//depot/main/..."});
  std::string content = Stamped(Content());
  const std::string entry = "\n<time>\nuser qx sync //depot/main/...\n";
  ASSERT_GT(content.size(), entry.size());
  std::string kept = content.substr(0, content.size() - entry.size());
  EXPECT_EQ(entry, content.substr(kept.size()));
  EXPECT_LT(kept.size(), 1000000u);
  EXPECT_GT(kept.size(), 999000u);
  EXPECT_EQ(0u, kept.find("line ")) << kept.substr(0, 40);
  EXPECT_EQ(std::string::npos, kept.substr(0, kept.find('\n')).find("line ", 1));
}

TEST_F(AuditLogTest, DeletedLockFileComesBack) {
  PAuditLog log = OpenLog();
  AuditLog::LogUserCommand(log, "a", {});
  ASSERT_EQ(0, unlink(log->LockPath().c_str()));
  AuditLog::LogUserCommand(log, "b", {});
  EXPECT_EQ(".", API::File::ReadText(log->LockPath()));
  EXPECT_NE(std::string::npos, Content().find("user qx b \n"));
}

TEST_F(AuditLogTest, LogWithoutPathDropsEverythingAndMakesNoLockFile) {
  PAuditLog log(new AuditLog);
  AuditLog::LogUserCommand(log, "sync", {"x"});
  Log::AuditLogGuard guard(log);
  guard.Stream() << "dropped" << std::flush;
  EXPECT_EQ("default constructed or no log file yet.", guard.WhyNotLocked());
  EXPECT_TRUE(API::File::ListDir(dir.Path().c_str()).empty());
}

TEST_F(AuditLogTest, SuspendedLogDropsEntriesThenComesBack) {
  PAuditLog log = OpenLog();
  {
    Log::AuditLogSuspend suspend(log);
    EXPECT_EQ("", log->Path());
    AuditLog::LogUserCommand(log, "dropped", {});
  }
  EXPECT_EQ(path, log->Path());
  AuditLog::LogUserCommand(log, "kept", {});
  EXPECT_EQ("\n<time>\nuser qx kept \n", Stamped(Content()));
}

// Lines appended while the log is held reach the file in the order they
// were made, before any entry that follows them, and none is lost when the
// hold ends, when it nests or when the held text passes its limit.
TEST_F(AuditLogTest, HeldLinesKeepTheirOrderAmongEntries) {
  PAuditLog log = OpenLog();
  AuditLog::Append(log, "resp before\n");
  {
    Log::AuditLogHold hold(log);
    AuditLog::Append(log, "resp one\n");
    {
      Log::AuditLogHold inner(log);
      AuditLog::Append(log, "resp two\n");
    }
    // Still held by the outer hold: nothing new on disk yet.
    EXPECT_EQ("resp before\n", Content());
    AuditLog::LogUserCommand(log, "status", {});
    AuditLog::Append(log, "resp three\n");
  }
  AuditLog::Append(log, "resp after\n");
  EXPECT_EQ("resp before\nresp one\nresp two\n\n<time>\nuser qx status \nresp three\nresp after\n",
            Stamped(Content()));

  // Past the limit the held lines go out while the hold lasts.
  std::string big(1000, 'x');
  std::string expected = Content();
  {
    Log::AuditLogHold hold(log);
    for (unsigned long i = 0; i * big.size() <= AuditLog::HeldLimit; ++i) {
      AuditLog::Append(log, "resp " + std::to_string(i) + big + "\n");
      expected += "resp " + std::to_string(i) + big + "\n";
    }
    EXPECT_GT(Content().size(), AuditLog::HeldLimit);
  }
  EXPECT_EQ(expected, Content());
}

TEST_F(AuditLogTest, HeldLinesOfALogWithoutPathAreDropped) {
  PAuditLog log(new AuditLog);
  {
    Log::AuditLogHold hold(log);
    AuditLog::Append(log, "resp dropped\n");
  }
  log->Open(path);
  AuditLog::Append(log, "resp kept\n");
  EXPECT_EQ("resp kept\n", Content());
}

// At debug level 4 a log also copies what it writes to the debug output; a
// log without a file writes there alone, or nowhere below level 4. Run in a
// child: the debug settings are the whole process's.
TEST_F(AuditLogTest, DebugLevelFourCopiesToTheDebugOutput) {
  std::string debug = dir.Path() + "/debug.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log::SetDebugLogFile(debug.c_str());
    qxdebug.SetLevel("ob=3");
    PAuditLog quiet(new AuditLog);
    quiet->Open(std::string());
    quiet->Stream() << "dropped at three" << std::flush;
    qxdebug.SetLevel("ob=4");
    quiet->Open(std::string());
    quiet->Stream() << "shown at four\n" << std::flush;
    PAuditLog log = OpenLog();
    AuditLog::LogUserCommand(log, "sync", {"//depot/tee/..."});
    Log::Debug().flush();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_EQ(0, WEXITSTATUS(status));
  std::string traces = API::File::ReadText(debug);
  EXPECT_EQ(std::string::npos, traces.find("dropped at three"));
  EXPECT_NE(std::string::npos, traces.find("shown at four\n"));
  EXPECT_NE(std::string::npos, traces.find("\nuser qx sync //depot/tee/...\n")) << traces;
  EXPECT_EQ("\n<time>\nuser qx sync //depot/tee/...\n", Stamped(Content()));
}

// Writers in several processes while the log passes the trim limit once:
// every entry must come out whole, and none may be lost, not even one
// appended while another process trims.
TEST_F(AuditLogTest, ConcurrentWritersLeaveOnlyWholeEntries) {
  const int kWriters = 4, kEntries = 300;
  {
    std::ofstream old(path);
    while (old.tellp() < 1990000) old << "\n2012/06/01 14:05:09 ----\nuser qx old \n";
  }
  std::string longArg(50, 'a');
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PAuditLog log = OpenLog();
      for (int i = 0; i < kEntries; ++i)
        AuditLog::LogUserCommand(log, "w" + std::to_string(w), {std::to_string(i), longArg});
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_EQ(0, WEXITSTATUS(status));
  }
  std::istringstream in(Content());
  std::string line, stamp, command;
  // A trim starts the file at a line start, maybe inside an entry.
  while (std::getline(in, line) && !line.empty()) {
  }
  std::vector<int> next(kWriters, -1);
  do {
    ASSERT_EQ("", line);
    ASSERT_TRUE(std::getline(in, stamp) && IsStamp(stamp)) << stamp.substr(0, 80);
    ASSERT_TRUE(std::getline(in, command)) << "entry cut short";
    if (command == "user qx old ") continue;
    int w = command.size() > 9 ? command[9] - '0' : -1;
    ASSERT_TRUE(command.compare(0, 9, "user qx w") == 0 && w >= 0 && w < kWriters) << command;
    size_t blank = command.find(' ', 11);
    ASSERT_NE(std::string::npos, blank) << command.substr(0, 80);
    int i = std::stoi(command.substr(11, blank - 11));
    EXPECT_EQ(next[w] + 1, i) << command.substr(0, 20);
    next[w] = i;
    EXPECT_EQ(longArg, command.substr(blank + 1)) << command.substr(0, 20);
  } while (std::getline(in, line));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(kEntries - 1, next[w]) << "writer " << w;
}

// A trim that cannot rewrite the file reports the failure, but the log must
// stay on its file: before, every later entry of the process was dropped.
TEST_F(AuditLogTest, FailedTrimKeepsTheLogOpen) {
  {
    std::ofstream big(path);
    big << std::string(2500000, 'x') << "\n";
    for (int i = 0; i < 20000; ++i) big << "line " << i << "\n";
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    PAuditLog log = OpenLog();
    bool threw = false;
    try {
      AuditLog::LogUserCommand(log, "sync", {});
    } catch (const PError&) {
      threw = true;
    }
    _exit(!threw ? 3 : log->Path() != path ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
