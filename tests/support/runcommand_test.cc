/*
 * Checks how argument lists are built and how programs started from them are fed, read, timed and
 * reaped, mostly with small shell scripts as real children. The argument classes hold the words or
 * command text, RunCommand starts and waits for a child, and RunCommandIo moves data to and from
 * it under optional limits. Many tests end by asking whether this process has any child left, so a
 * child leaked earlier can fail a later test. Descriptors that RunChild hands back are closed by
 * the tests themselves, sometimes to end the child's input.
 */
#include "support/runcommand.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/testutil_capture.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Arguments for a small shell script run as the program itself.
void Script(RunArgv& a, const char* script) {
  a.AddArg("/bin/sh");
  a.AddArg("-c");
  a.AddArg(script);
}

// True when this process has no child left, reaped or not.
bool NoChildren() {
  // waitpid gives 0 while a child still runs and a pid for one that had ended, reaping it in
  // passing. Just -1 with ECHILD means there was none.
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A file that cannot be opened gives "<missing>", which the waiting loops below tell apart from an
// empty file.
std::string ReadFileText(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

TEST(RunArgs, LineQuotesArgumentsHoldingSpaces) {
  // A blank is put in only once the line has text: "a" and "" give "a ", but "" and "b" give plain
  // "b". The line thus hides a leading empty argument, and the word list has to keep it.
  struct Case {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"a", "two words"}, "a 'two words'"},
      {{"a", ""}, "a "},
      {{"", "b"}, "b"},
      {{"x y z"}, "'x y z'"},
  };
  for (const Case& c : cases) {
    RunArgs a;
    for (const char* s : c.args) a.AddArg(s);
    EXPECT_STREQ(a.Text().Text(), c.line);
    // The words executed are the arguments as given, not the quoted line.
    ASSERT_EQ(a.Words().Count(), static_cast<int>(c.args.size()));
    for (size_t i = 0; i < c.args.size(); ++i)
      EXPECT_STREQ(a.Words().Get(static_cast<int>(i))->Text(), c.args[i]);
  }
}

TEST(RunArgs, ArgcKeepsSingleQuotesAndGroupsDoubleQuotes) {
  RunArgs a;
  a.AddArg("prog");
  a.AddArg("two words");
  a.AddCmd("\"kept whole\" x");
  char* vec[10];
  // Argc splits the text line again. The single quotes put around "two words" do not group there,
  // so three additions come out as five words, two of them carrying a stray quote; double quotes
  // do group and are taken off.
  int n = a.Argc(vec, 10);
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(vec[0], "prog");
  EXPECT_STREQ(vec[1], "'two");
  EXPECT_STREQ(vec[2], "words'");
  EXPECT_STREQ(vec[3], "kept whole");
  EXPECT_STREQ(vec[4], "x");
}

TEST(RunArgs, SetArgsStartsAfresh) {
  RunArgs a;
  a.AddCmd("old stuff");
  const char* argv[] = {"new", "one two"};
  a.SetArgs(2, argv);
  EXPECT_STREQ(a.Text().Text(), "new 'one two'");
  EXPECT_EQ(a.Words().Count(), 2);
}

TEST(RunArgv, ArgcStopsShortOfTheArraySize) {
  RunArgv a;
  a.AddCmd("1 2 3 4 5");
  // The last slot starts as a non-null pointer, so the null found there afterwards must have been
  // written by Argc.
  char* vec[3] = {nullptr, nullptr, reinterpret_cast<char*>(1)};
  // A size of 3 has room for two words and the closing null; the other three words are left out.
  EXPECT_EQ(a.Argc(vec, 3), 2);
  EXPECT_STREQ(vec[0], "1");
  EXPECT_STREQ(vec[1], "2");
  EXPECT_EQ(vec[2], nullptr);
}

TEST(RunArgv, AddCmdKeepsEmptyArgumentsAndTextQuotes) {
  RunArgv a;
  a.AddCmd("a  b");
  a.AddArg("c d");
  // Two blanks in a row enclose an empty argument, so the command text gives "a", "" and "b", and
  // AddArg adds a fourth that is not split.
  ASSERT_EQ(a.Args().Count(), 4);
  EXPECT_STREQ(a.Args().Get(1)->Text(), "");
  StrBuf t;
  EXPECT_STREQ(a.Text(t).Text(), "a  b 'c d'");
}

TEST(RunCommand, MissingProgramFailsToExecuteAndLeavesNoChild) {
  const char* name = "/nonexistent/qx-no-such-program";
  struct Case {
    int flags;
  } cases[] = {{RUN_CAPTURE}, {RUN_SOCKETPAIR}, {RUN_NO_OUTPUT}, {RUN_STDOUT_ONLY}, {RUN_DETACHED}};
  for (const Case& c : cases) {
    RunArgs a;
    a.AddArg(name);
    a.AddArg("x");
    RunCommand rc;
    // Neither slot starts at -1, so the values checked below show that RunChild reset them on
    // failure.
    int fds[2] = {7, 7};
    Error e;
    // The failed exec has to come back as an error from this call, not later as an exit status of
    // the child.
    rc.RunChild(a, c.flags, fds, &e);
    EXPECT_TRUE(e.Test());
    std::string msg = Fmt(e);
    EXPECT_NE(msg.find("Execution Failed"), std::string::npos) << msg;
    EXPECT_NE(msg.find(std::string(name) + " x"), std::string::npos) << msg;
    EXPECT_NE(msg.find(strerror(ENOENT)), std::string::npos) << msg;
    EXPECT_EQ(fds[0], -1);
    EXPECT_EQ(fds[1], -1);
    EXPECT_EQ(rc.Pid(), 0);
    // rc is still alive here, so the failed child was reaped by RunChild and not by the
    // destructor.
    EXPECT_TRUE(NoChildren());
  }
}

TEST(RunCommand, MissingProgramThroughRunAndRunCommandIo) {
  RunArgv v;
  v.AddArg("qx-no-such-program-on-the-path");
  Error e;
  // -1 cannot be mistaken for a program's own exit status, which is 0 or more.
  EXPECT_EQ(RunCommand().Run(v, &e), -1);
  EXPECT_NE(Fmt(e).find("Execution Failed"), std::string::npos);

  RunArgs a;
  a.AddArg("qx-no-such-program-on-the-path");
  Error e2;
  StrBuf out;
  EXPECT_EQ(RunCommandIo().Run(a, StrRef(""), out, &e2), -1);
  EXPECT_NE(Fmt(e2).find("Execution Failed"), std::string::npos);
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommandIo, PipesBothWaysWithStatusAndOutput) {
  struct Case {
    const char* script;
    std::string input;
    int status;
    // Run drops the line end after the output, whether LF or CR LF, and joins error output to it.
    // A child that fails without a word gets a fixed text, while one that succeeds in silence
    // gives an empty result.
    std::string output;
  } cases[] = {
      {"cat", "hello\n", 0, "hello"},
      {"cat; echo oops >&2; exit 4", "in", 4, "in" "oops"},
      {"exit 3", "", 3, "no error message"},
      {"printf 'a\\r\\n'", "", 0, "a"},
      // A child that does not read its input and ends at once.
      {"exit 0", std::string(300000, 'x'), 0, ""},
      // Answering before all input is read must not block either side.
      {"cat", std::string(500000, 'y'), 0, std::string(500000, 'y')},
  };
  for (const Case& c : cases) {
    RunArgv a;
    Script(a, c.script);
    RunCommandIo io;
    Error e;
    StrBuf out;
    EXPECT_EQ(io.Run(a, StrRef(c.input.data(), static_cast<int>(c.input.size())), out, &e), c.status)
        << c.script;
    // A non-zero exit status is a result and not an error. Nor is it an error when the child ends
    // with most of its input unwritten, as in the 300000 byte row.
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(std::string(out.Text(), out.Length()), c.output) << c.script;
  }
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommandIo, ErrorAlreadySetRunsNothing) {
  ScratchDir dir;
  std::string marker = dir / "ran";
  RunArgv a;
  a.AddArg("/bin/sh");
  a.AddArg("-c");
  a.AddArg("touch \"$1\"");
  a.AddArg("sh");
  a.AddArg(marker.c_str());
  RunCommandIo io;
  Error e;
  e.Sys("earlier", "step");
  StrBuf out;
  EXPECT_EQ(io.ProcessRunResults(StrRef(""), out, &e), -1);
  EXPECT_EQ(access(marker.c_str(), F_OK), -1);
}

// PollChild tells a running child from an ended one without blocking past
// its limit, and the ended one's status still reaches WaitChild.
TEST(RunCommand, PollChildSeesTheEnd) {
  RunArgv a;
  // The shell blocks in read until its input ends, so the test decides when the child exits.
  Script(a, "read x; exit 7");
  RunCommand rc;
  int fds[2];
  Error e;
  rc.RunChild(a, RUN_CAPTURE, fds, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(rc.PollChild(0), 0);
  EXPECT_EQ(rc.PollChild(30), 0);
  // Ends the child's input: read gives up and the script goes on to exit 7.
  close(fds[1]);
  EXPECT_EQ(rc.PollChild(10000), 1);
  // Asking again gives the same answer, because PollChild does not use up the status.
  EXPECT_EQ(rc.PollChild(0), 1);
  EXPECT_EQ(rc.WaitChild(), 7);
  // Once the status is collected there is no child, and the answer is 0 again. So 0 alone does not
  // prove that a child is running.
  EXPECT_EQ(rc.PollChild(0), 0);
  close(fds[0]);
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommand, WaitChildTwiceAndSignalDeath) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {
      {"exit 3", 3},
      {"exit 0", 0},
      // A killed program must not look like a success.
      {"kill -9 $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    RunArgv a;
    Script(a, c.script);
    RunCommand rc;
    int fds[2];
    Error e;
    rc.RunChild(a, RUN_CAPTURE, fds, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    close(fds[1]);
    // Death by a signal is reported as the shell does it: signal 9 gives 128 + 9 = 137.
    EXPECT_EQ(rc.WaitChild(), c.status) << c.script;
    // The status is handed out once. A second call finds no child and gives 0, which looks like
    // success, so callers must keep the first result.
    EXPECT_EQ(rc.WaitChild(), 0);
    close(fds[0]);
  }
  EXPECT_TRUE(NoChildren());
}

// The inner block ends without a WaitChild, which leaves the reaping to the destructor of rc. The
// outer check can only pass if that destructor waits for the child.
TEST(RunCommand, DestructorReapsTheChild) {
  {
    RunArgv a;
    Script(a, "exit 1");
    RunCommand rc;
    int fds[2];
    Error e;
    rc.RunChild(a, RUN_CAPTURE, fds, &e);
    ASSERT_FALSE(e.Test());
    close(fds[0]);
    close(fds[1]);
  }
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommand, SocketPairCarriesBothDirections) {
  RunArgv a;
  Script(a, "read line; echo \"got $line\"");
  RunCommand rc;
  int fds[2];
  Error e;
  rc.RunChild(a, RUN_SOCKETPAIR | RUN_STDOUT_ONLY, fds, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  // Two different numbers even for a socket pair, so each can be closed on its own.
  ASSERT_NE(fds[0], fds[1]);
  ASSERT_EQ(write(fds[1], "ping\n", 5), 5);
  // The loop below reads up to the end of the stream. That end must come when the child exits,
  // although this process still holds fds[1] open.
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "got ping\n");
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(rc.WaitChild(), 0);
}

TEST(RunCommand, StandardErrorReachesTheParent) {
  struct Case {
    int flags;
  } cases[] = {{RUN_STDOUT_ONLY}, {RUN_NO_OUTPUT}, {RUN_SOCKETPAIR | RUN_STDOUT_ONLY}};
  for (const Case& c : cases) {
    std::string childOut;
    // The child inherits this process's standard error, so capturing it here shows what the child
    // wrote there directly. RunChild must not send it into the pipe or socket in these modes.
    std::string err = CaptureStderr([&] {
      RunArgv a;
      Script(a, "echo to-stderr >&2; echo to-stdout");
      RunCommand rc;
      int fds[2];
      Error e;
      rc.RunChild(a, c.flags, fds, &e);
      ASSERT_FALSE(e.Test());
      // With RUN_NO_OUTPUT there is no descriptor to read from, and childOut stays empty.
      if (fds[0] >= 0) {
        char buf[64];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) childOut.append(buf, static_cast<size_t>(n));
        close(fds[0]);
      }
      // Avoids closing one descriptor twice if both slots hold the same number.
      if (fds[1] != fds[0]) close(fds[1]);
      rc.WaitChild();
    });
    EXPECT_EQ(err, "to-stderr\n") << c.flags;
    EXPECT_EQ(childOut, c.flags & RUN_NO_OUTPUT ? "" : "to-stdout\n");
  }
}

TEST(RunCommandIo, ReadErrorKeepsOutputPendingForRead) {
  RunArgv a;
  // Writes 4096 times a and then 904 times b. The change of letter shows whether bytes that
  // ReadError had to look at were lost, repeated or moved.
  Script(a, "head -c 4096 /dev/zero | tr '\\0' a; head -c 904 /dev/zero | tr '\\0' b");
  RunCommandIo io;
  Error e;
  io.Start(a, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  // Null means the child has not failed. ReadError may have taken in output to find that out, and
  // the reads below must still deliver it.
  EXPECT_EQ(io.ReadError(&e), nullptr);
  std::string got;
  // Smaller than the 5000 bytes to come, so pending output has to survive several calls.
  char buf[1000];
  int n;
  while ((n = io.Read(StrRef(buf, sizeof buf), &e)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(got, std::string(4096, 'a') + std::string(904, 'b'));
  EXPECT_EQ(io.WaitChild(), 0);
}

TEST(RunCommandIo, ReadErrorGivesTheTextOfAFailedChild) {
  struct Case {
    const char* script;
    // An empty text differs from null: "exit 1" failed without saying anything, while null means
    // no failure. No fixed message is filled in here, unlike in Run.
    const char* text;  // null: no error text
  } cases[] = {
      {"echo bad thing >&2; exit 2", "bad thing"},
      {"echo fine", nullptr},
      {"exit 1", ""},
  };
  for (const Case& c : cases) {
    RunArgv a;
    Script(a, c.script);
    RunCommandIo io;
    Error e;
    io.Start(a, &e);
    ASSERT_FALSE(e.Test());
    StrBuf* text = io.ReadError(&e);
    if (!c.text) {
      EXPECT_EQ(text, nullptr) << c.script;
      char buf[64];
      int n = io.Read(StrRef(buf, sizeof buf), &e);
      // The line end is kept, as Read passes the bytes on as they are. The test on n keeps a
      // negative result from becoming a huge length.
      EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "fine\n");
    } else {
      ASSERT_NE(text, nullptr) << c.script;
      EXPECT_STREQ(text->Text(), c.text);
    }
  }
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommandIo, WriteThenReadClosesTheInputFirst) {
  RunArgv a;
  Script(a, "tr a-z A-Z");
  RunCommandIo io;
  Error e;
  io.Start(a, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(io.Write(StrRef("shout"), &e), 5);
  std::string got;
  char buf[64];
  int n;
  // tr only ends when its input does: Read must close it.
  while ((n = io.Read(buf, sizeof buf, &e)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "SHOUT");
  // Reading on after the end gives 0 again, not an error.
  EXPECT_EQ(io.Read(buf, sizeof buf, &e), 0);
}

TEST(RunCommand, RunPassesArgumentsWithoutAShell) {
  ScratchDir dir;
  std::string out = dir / "out";
  std::string pwned = dir / "pwned";
  // Command substitution in both spellings, a pipe and a redirection. If a shell took this text as
  // code, the touch would leave a file behind.
  std::string hostile = "$(touch " + pwned + "); `touch " + pwned + "` | x > y";
  RunArgs a;
  a.AddArg("/bin/sh");
  a.AddArg("-c");
  // The word after the script becomes $0, so the text arrives as $1 and the output path as $2.
  // printf %s adds no line end, which allows an exact comparison.
  a.AddArg("printf %s \"$1\" > \"$2\"; exit 5");
  a.AddArg("sh");
  a.AddArg(hostile.c_str());
  a.AddArg(out.c_str());
  Error e;
  EXPECT_EQ(RunCommand().Run(a, &e), 5);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(ReadFileText(out), hostile);
  EXPECT_EQ(access(pwned.c_str(), F_OK), -1);
}

TEST(RunCommand, RunFeedsAPipelineStageByStage) {
  ScratchDir dir;
  std::string out = dir / "out";
  RunArgs a;
  a.AddCmd("printf \"two words\"");
  a.AddPipe();
  a.AddCmd("tr a-z A-Z");
  a.AddPipe();
  // AddPipe ends a stage, so these arguments form the third command and are not added to tr.
  a.AddArg("/bin/sh");
  a.AddArg("-c");
  a.AddArg("cat > \"$1\"; exit 6");
  a.AddArg("sh");
  a.AddArg(out.c_str());
  Error e;
  // The status is that of the last stage.
  EXPECT_EQ(RunCommand().Run(a, &e), 6);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ReadFileText(out), "TWO WORDS");
  EXPECT_TRUE(NoChildren());

  RunArgs bad;
  bad.AddCmd("printf x");
  bad.AddPipe();
  bad.AddArg("qx-no-such-pager");
  Error e2;
  // The last program does not exist, yet the printf stage before it must not be left behind
  // either, as the check for children below shows.
  EXPECT_EQ(RunCommand().Run(bad, &e2), -1);
  EXPECT_NE(Fmt(e2).find("Execution Failed"), std::string::npos);
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommand, ADetachedChildHasNullStreamsNoPipesAndNoParentAndItsPidIsKnown) {
  ScratchDir dir;
  std::string out = dir.path() + "/streams";
  // The shell's own streams, parent and pid, written once it is done so no
  // partial file is read.
  std::string script = "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$s\" > " +
                       out + ".tmp; echo $PPID >> " + out + ".tmp; echo $$ >> " + out + ".tmp; mv " + out +
                       ".tmp " + out;
  RunArgv a;
  Script(a, script.c_str());
  RunCommand rc;
  int fds[2] = {7, 7};
  Error e;
  rc.RunChild(a, RUN_DETACHED, fds, &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(fds[0], -1);
  EXPECT_EQ(fds[1], -1);
  EXPECT_EQ(rc.Pid(), 0);
  // Passes while the script may still be running: a detached program is not a child of this
  // process, so there is nothing to wait for and Pid stays 0.
  EXPECT_TRUE(NoChildren());
  std::string got;
  // Waits up to ten seconds. The script renames its finished file into place, so the first
  // successful read sees all of it.
  for (int i = 0; i < 1000 && (got = ReadFileText(out)) == "<missing>"; ++i) usleep(10000);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(got.substr(at, nl - at));
  // Three stream targets, then the parent's pid, then the shell's own pid.
  ASSERT_EQ(lines.size(), 5u) << got;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], "/dev/null");
  EXPECT_NE(lines[3], std::to_string(getpid()));
  EXPECT_GT(rc.DetachedPid(), 0);
  // The number reported is that of the program itself and not of a helper process in between.
  EXPECT_EQ(lines[4], std::to_string(rc.DetachedPid()));
}

TEST(RunCommand, RunInWindowDetachesOnlyWithADisplay) {
  EnvGuard env({"DISPLAY"});
  struct Case {
    const char* display;  // null: unset
    bool runs;
  } cases[] = {{nullptr, false}, {"", false}, {":0", true}};
  // An empty DISPLAY counts as unset. Without a display the call still returns 0 and sets no
  // error; the program is just not run.
  for (const Case& c : cases) {
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    // The program inherits the write end and says hello through it.
    int p[2];
    // Plain pipe() leaves close-on-exec off, so the write end stays open in the program under the
    // same number.
    ASSERT_EQ(pipe(p), 0);
    std::string script = "echo hello >&" + std::to_string(p[1]);
    RunArgv a;
    Script(a, script.c_str());
    Error e;
    EXPECT_EQ(RunCommand().RunInWindow(a, &e), 0);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    // While this copy is open the read end would never report its end. In the rows that run
    // nothing it is the last one, and the loop below stops at once with no text.
    close(p[1]);
    std::string got;
    struct pollfd pf = {p[0], POLLIN, 0};
    char buf[64];
    // The limit of ten seconds keeps a program that holds the pipe open without writing from
    // hanging the test.
    while (poll(&pf, 1, 10000) > 0) {
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    EXPECT_EQ(got, c.runs ? "hello\n" : "") << (c.display ? c.display : "unset");
  }
  setenv("DISPLAY", ":0", 1);
  RunArgs missing;
  missing.AddArg("qx-no-such-viewer");
  Error e;
  RunCommand().RunInWindow(missing, &e);
  EXPECT_NE(Fmt(e).find("Execution Failed"), std::string::npos);
  EXPECT_TRUE(NoChildren());
}

}  // namespace

namespace {

// Whether the process is gone (or only a zombie nobody here can reap),
// waiting at most five seconds for it: a killed process takes a moment to
// be collected by whoever adopted it.
bool GoneWithin5s(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    if (stat == "<missing>") return true;
    // The program name stands in parentheses and may hold a ')' itself, so the last one is taken.
    // In "12 (sleep) Z 1" the state letter is two places after it.
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
      return true;
    usleep(10000);
  }
  return false;
}

long long MsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s is 1000 - 800
  // = 200 ms.
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

TEST(RunCommandIo, OutputBeyondTheLimitIsReadAndDropped) {
  RunArgv a;
  // Far more than a pipe holds: the child would hang if the rest stayed unread.
  Script(a, "head -c 300000 /dev/zero | tr '\\0' z; echo; exit 3");
  RunCommandIo io;
  // The first limit is on the bytes of output kept, the second on seconds; 0 switches a limit off.
  io.SetLimits(1000, 0);
  Error e;
  StrBuf out;
  // The child's own status still comes back, since going over the output limit is not an error.
  EXPECT_EQ(io.Run(a, StrRef(""), out, &e), 3);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(std::string(out.Text(), out.Length()), std::string(1000, 'z'));
  EXPECT_TRUE(NoChildren());
}

TEST(RunCommandIo, AChildPastTheTimeLimitIsStoppedWithWhatItStarted) {
  ScratchDir dir;
  std::string pidFile = dir / "pid";
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"still writing", "echo partial; sleep 30 & echo $! > " + pidFile + "; wait"},
      // Its output closed, only its exit is left to wait for.
      {"output closed", "echo partial; exec >&- 2>&-; sleep 30 & echo $! > " + pidFile + "; wait"},
  };
  for (const Case& c : cases) {
    // Otherwise the second row could read the pid written by the first.
    unlink(pidFile.c_str());
    RunArgv a;
    Script(a, c.script.c_str());
    RunCommandIo io;
    io.SetLimits(0, 1);
    Error e;
    StrBuf out;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(io.Run(a, StrRef(""), out, &e), -1) << c.what;
    // Far less than the 30 seconds of the sleep, so the call did not simply wait for it to finish.
    EXPECT_LT(MsSince(start), 10000) << c.what;
    EXPECT_NE(Fmt(e).find("took longer than 1 seconds and was stopped."), std::string::npos)
        << c.what << ": " << Fmt(e);
    // Output that arrived before the stop is still handed over.
    EXPECT_EQ(std::string(out.Text(), out.Length()), "partial") << c.what;
    // atoi turns "<missing>" into 0, so the next check also catches a pid file that was not
    // written.
    pid_t sleeper = atoi(ReadFileText(pidFile).c_str());
    ASSERT_GT(sleeper, 0) << c.what;
    // The sleep was started by the shell and not by this process, so stopping the direct child
    // alone would leave it running.
    EXPECT_TRUE(GoneWithin5s(sleeper)) << c.what;
    EXPECT_TRUE(NoChildren()) << c.what;
  }
}

TEST(RunCommandIo, TheTimeLimitBoundsEachWaitOfAStreamedChild) {
  struct Case {
    const char* what;
    const char* script;
    bool write;
  } cases[] = {
      {"silent reader", "sleep 30", false},
      {"input never read", "sleep 30", true},
  };
  for (const Case& c : cases) {
    RunArgv a;
    Script(a, c.script);
    RunCommandIo io;
    io.SetLimits(0, 1);
    Error e;
    io.Start(a, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (c.write) {
      // 1 MiB is more than a pipe holds by default, so Write has to wait for a child that does not
      // read.
      std::string big(1 << 20, 'w');
      EXPECT_EQ(io.Write(StrRef(big.data(), static_cast<int>(big.size())), &e), -1) << c.what;
    } else {
      char buf[64];
      EXPECT_EQ(io.Read(buf, sizeof buf, &e), -1) << c.what;
    }
    EXPECT_LT(MsSince(start), 10000) << c.what;
    EXPECT_NE(Fmt(e).find("was stopped"), std::string::npos) << c.what << ": " << Fmt(e);
    // No WaitChild was called: running into the limit both stops the child and reaps it.
    EXPECT_TRUE(NoChildren()) << c.what;
  }
  // Within the limit a streamed child works as without one.
  RunArgv a;
  Script(a, "tr a-z A-Z");
  RunCommandIo io;
  io.SetLimits(0, 5);
  Error e;
  io.Start(a, &e);
  EXPECT_EQ(io.Write(StrRef("quiet"), &e), 5);
  EXPECT_EQ(io.ReadError(&e), nullptr);
  char buf[64];
  int n = io.Read(StrRef(buf, sizeof buf), &e);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "QUIET");
  EXPECT_FALSE(e.Test()) << Fmt(e);
}

// The template is split into words before the values go in, so blanks, semicolons and quotes
// inside a value cannot start a new argument. The list variable standing alone is the exception:
// "job1 job2" becomes two arguments, but "x%jobs%" stays one.
TEST(RunExpandArgs, ValuesAreFilledInAfterTheSplit) {
  StrBufDict vars;
  vars.SetVar("file", "//depot/a b;rm -rf x");
  vars.SetVar("quoted", "say \"hi\"");
  vars.SetVar("jobs", "job1 job2");
  // A value that is just a double quote, which the template can use for grouping in place of a
  // literal one.
  vars.SetVar("quote", "\"");
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"check %file% done", {"check", "//depot/a b;rm -rf x", "done"}},
      {"check %quoted%", {"check", "say \"hi\""}},
      // Quotes of the template group; so does "%quote%".
      {"check \"two words\" %quote%three more%quote%", {"check", "two words", "three more"}},
      {"check pre-%file%-post", {"check", "pre-//depot/a b;rm -rf x-post"}},
      // One argument per job only for the list variable standing alone.
      {"fix %jobs% end", {"fix", "job1", "job2", "end"}},
      {"fix x%jobs%", {"fix", "xjob1 job2"}},
      // Unset names give empty arguments, so later ones keep their places.
      {"check %nothing% %file%", {"check", "", "//depot/a b;rm -rf x"}},
      {"check 100%% %%file%%", {"check", "100%", "%file%"}},
  };
  for (const Case& c : cases) {
    RunArgv a;
    RunExpandArgs(a, StrRef(c.text), vars, "jobs");
    std::vector<std::string> got;
    for (int i = 0; i < a.Args().Count(); ++i) got.push_back(a.Args().Get(i)->Text());
    EXPECT_EQ(got, c.want) << c.text;
  }
  StrBufDict none;
  RunArgv a;
  RunExpandArgs(a, StrRef("fix %jobs%"), none, "jobs");
  // An unset list variable gives no argument at all, so only "fix" is left, whereas other unset
  // names leave an empty one.
  EXPECT_EQ(a.Args().Count(), 1);
}
