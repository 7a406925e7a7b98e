// The file layer's fault point: which call fails, with what, and what a
// failed write leaves in the file. Each case runs in a child of its own,
// which counts its calls from the first.

#include "support/iofault.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/faultlayer.h"
#include "tests/support/faultshared.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs body in a child with QX_IO_FAULT set to spec; what it wrote to its
// pipe, and how it ended.
struct ChildRun {
  std::string said;
  int status = 0;
};

ChildRun InChild(const std::string& spec, const std::string& log,
                 const std::function<std::string()>& body, bool exempt = false) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    setenv("QX_IO_FAULT", spec.c_str(), 1);
    setenv("QX_IO_FAULT_LOG", log.c_str(), 1);
    IoFaultEnable();
    if (exempt) IoFaultExempt();
    const std::string s = body();
    ssize_t ignored = write(p[1], s.data(), s.size());
    (void)ignored;
    _exit(0);
  }
  close(p[1]);
  ChildRun r;
  char buf[512];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) r.said.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// What body, run in a child of this process, said.
std::string ChildSays(const std::function<std::string()>& body) {
  int p[2];
  if (pipe(p) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    const std::string said = body();
    ssize_t ignored = write(p[1], said.data(), said.size());
    (void)ignored;
    _exit(0);
  }
  close(p[1]);
  std::string out;
  char buf[128];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(child, nullptr, 0);
  return out;
}

std::string Outcome(ssize_t r) {
  if (r >= 0) return "ok ";
  return std::string(errno == ENOSPC ? "ENOSPC " : errno == EIO ? "EIO " : "other ");
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class IoFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { QX_SKIP_WITHOUT_FAULT_LAYER(); }
  std::string File(const char* name) { return dir / name; }
  ScratchDir dir;
};

// Three writes of ten bytes each to one file.
TEST_F(IoFaultTest, TheCallNamedFailsAndAFailedWriteLeavesItsFirstHalf) {
  struct Case {
    const char* spec;
    const char* outcomes;
    size_t bytes;  // what the file holds afterwards
  } cases[] = {
      {"2", "ok ENOSPC ok ", 25},
      {"2:EIO", "ok EIO ok ", 25},
      {"2+", "ok ENOSPC ENOSPC ", 20},
      {"2+:EIO", "ok EIO EIO ", 20},
      // Cut short: half its bytes, told as written, the call after failing;
      // with that call named too, as the plan names it.
      {"1:SHORT", "ok ENOSPC ok ", 20},
      {"1:SHORT,2:EIO", "ok EIO ok ", 20},
      {"0", "ok ok ok ", 30},
      {"9", "ok ok ok ", 30},
      {"", "ok ok ok ", 30},
      {"nonsense", "ok ok ok ", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::string path = File("three");
    unlink(path.c_str());
    ChildRun r = InChild(c.spec, File("log"), [&] {
      std::string out;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      for (int i = 0; i < 3; ++i) out += Outcome(IoWrite(fd, "0123456789", 10, "three"));
      close(fd);
      return out;
    });
    EXPECT_EQ(r.said, c.outcomes);
    EXPECT_EQ(Content(path).size(), c.bytes);
  }
}

// The call after a short write is the writer's own retry, named by number
// or, with a shared file, after a call named by its kind: another thread's
// call that comes between (and takes the next number), or a child's the
// writer forked meanwhile, meets nothing, and the retry meets what the plan
// names. After a call named by its kind the
// plan's other faults count from it.
TEST_F(IoFaultTest, TheCallAfterAShortWriteIsTheWritersNextWhateverComesBetween) {
  struct Case {
    const char* spec;
    const char* kind;      // the call named by its kind (empty: by number)
    // The write, another thread's mkdir, the write of the rest, a mkdir.
    const char* outcomes;
    bool killed;
    const char* held;
    bool child = false;  // a child's mkdir after the other thread's
  } cases[] = {
      {"1:SHORT", "", "5 other:ok ENOSPC ok ", false, "0123456"},
      {"1:SHORT,2:EIO", "", "5 other:ok EIO ok ", false, "0123456"},
      {"1:SHORT,2:KILL", "", "", true, "01234"},
      {"1:SHORT", "write short", "5 other:ok ENOSPC ok ", false, "0123456"},
      {"7:SHORT,8:EIO", "write short", "5 other:ok EIO ok ", false, "0123456"},
      {"1:SHORT,2:KILL", "write short", "", true, "01234"},
      {"7:SHORT,9+:EIO", "write short", "5 other:ok ENOSPC EIO ", false, "0123456"},
      {"4:EIO,7:ENOSPC", "write short", "EIO other:ok ok ENOSPC ", false, "012340123456789"},
      {"1:SHORT,2:EIO", "", "5 other:ok child:ok EIO ok ", false, "0123456", true},
      {"7:SHORT,8:EIO", "write short", "5 other:ok child:ok EIO ok ", false, "0123456", true},
  };
  const std::string words = File("shared-short");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " " + c.kind);
    const std::string path = File("short"), other = File("other"), last = File("last"), forked = File("forked");
    unlink(path.c_str());
    for (const std::string& d : {other, last, forked}) rmdir(d.c_str());
    if (*c.kind) {
      ASSERT_TRUE(MakeSharedFaultFile(words));
      ASSERT_TRUE(NameSharedFaultKind(words, c.kind, 1, 0));
      setenv("QX_IO_FAULT_SHARED", words.c_str(), 1);
    }
    ChildRun r = InChild(c.spec, File("log"), [&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      const ssize_t w = IoWrite(fd, "0123456789", 10, "short");
      std::string out = w < 0 ? Outcome(w) : std::to_string(w) + " ";
      std::thread([&] { out += "other:" + Outcome(IoMkdir(other.c_str(), 0700)); }).join();
      if (c.child) {
        const pid_t pid = fork();
        if (pid == 0) _exit(IoMkdir(forked.c_str(), 0700) == 0 ? 0 : 1);
        int status = -1;
        waitpid(pid, &status, 0);
        out += std::string("child:") + (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok " : "failed ");
      }
      const size_t done = w > 0 ? static_cast<size_t>(w) : 0;
      out += Outcome(IoWrite(fd, "0123456789" + done, 10 - done, "short"));
      close(fd);
      return out + Outcome(IoMkdir(last.c_str(), 0700));
    });
    unsetenv("QX_IO_FAULT_SHARED");
    EXPECT_EQ(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL, c.killed);
    EXPECT_EQ(r.said, c.outcomes);
    EXPECT_EQ(Content(path), c.held);
    // The other thread's call went through before the writer died.
    struct stat st;
    EXPECT_EQ(stat(other.c_str(), &st), 0);
  }
}

// A full disk takes what it has room for: overwrites pass, growth and holes
// fail, and the calls that take no space pass.
TEST_F(IoFaultTest, AFullDiskRefusesOnlyWhatTakesNewSpace) {
  const std::string path = File("full");
  ChildRun r = InChild("3:FULL", File("log"), [&] {
    std::string out;
    const int fd = IoOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);  // call 1
    out += Outcome(IoPwrite(fd, "0123456789", 10, 0, "full"));              // 2: before the fault
    out += Outcome(IoPwrite(fd, "abcdefghij", 10, 0, "full"));              // 3: in place
    out += Outcome(IoPwrite(fd, "ABCDEFGHIJ", 10, 5, "full"));              // 4: half grows
    out += Outcome(IoFtruncate(fd, 1 << 20, "full"));                       // 5: sparse growth
    out += Outcome(IoPwrite(fd, "x", 1, 1 << 19, "full"));                  // 6: into the hole
    out += Outcome(IoSync(fd, true, "full"));                               // 7
    out += Outcome(IoRename(path.c_str(), (path + ".moved").c_str()));      // 8
    close(fd);
    return out;
  });
  EXPECT_EQ(r.said, "ok ok ENOSPC ok ENOSPC ok ok ");
  const std::string held = Content(path + ".moved");
  ASSERT_EQ(held.size(), size_t(1) << 20);
  // The write that would grow the file put in only what fitted before its
  // end.
  EXPECT_EQ(held.substr(0, 10), "abcdeABCDE");
  EXPECT_EQ(held[1 << 19], '\0');
}

TEST_F(IoFaultTest, EveryKindOfCallCounts) {
  const std::string a = File("a"), b = File("b");
  ChildRun r = InChild("0", File("log"), [&] {
    const int fd = IoOpen(a.c_str(), O_WRONLY | O_CREAT, 0600);
    IoWrite(fd, "x", 1, "a");
    IoSync(fd, false, "a");
    IoFchmod(fd, 0600, "a");
    IoFtruncate(fd, 0, "a");
    close(fd);
    IoChmod(a.c_str(), 0644);
    IoLink(a.c_str(), b.c_str());
    IoUnlink(b.c_str());
    IoRename(a.c_str(), b.c_str());
    IoMkdir(File("d").c_str(), 0700);
    // A read-only open changes nothing: not a call.
    close(IoOpen(b.c_str(), O_RDONLY, 0));
    IoRmdir(File("d").c_str());
    IoSymlink("b", File("s").c_str());
    const int dir = open(File("").c_str(), O_RDONLY | O_DIRECTORY);
    IoUnlinkat(dir, "s", 0);
    close(dir);
    std::string temp = File("t.XXXXXX");
    const int t = IoMkostemp(&temp[0], O_CLOEXEC);
    IoSyncFileRange(t, 0, 0, SYNC_FILE_RANGE_WRITE, "t");
    // A stream's writes are the layer's writes.
    FILE* f = IoFdopen(t, "t");
    std::fputs("streamed", f);
    std::fclose(f);
    return std::string();
  });
  std::istringstream log(Content(File("log")));
  std::string ops;
  for (std::string pid, n, op, name, fault; log >> pid >> n >> op >> name >> fault;) ops += op + " ";
  EXPECT_EQ(ops, "create write fdatasync chmod truncate chmod link unlink rename mkdir rmdir create unlink "
                 "create sync write ");
}

// A write through a stream fails as the layer's write fails: the stream
// says so when it is flushed.
TEST_F(IoFaultTest, AStreamsWriteFailsAsTheLayersWrite) {
  const std::string path = File("stream");
  ChildRun r = InChild("2", File("log"), [&] {
    const int fd = IoOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);  // call 1
    FILE* f = IoFdopen(fd, "stream");
    std::fputs("0123456789", f);
    const bool failed = std::fflush(f) != 0 && errno == ENOSPC;  // call 2
    std::fclose(f);
    return std::string(failed ? "failed" : "written");
  });
  EXPECT_EQ(r.said, "failed");
  EXPECT_EQ(Content(path), "01234") << "a failed write keeps its first half";
}

// The asynchronous page writes: each queued write is judged as a write of
// its own, in order; those before a refused one go, it leaves what a failed
// or short write leaves, none after it does.
TEST_F(IoFaultTest, AQueueOfWritesStopsAtTheWriteRefused) {
  struct Case {
    const char* spec;
    long sent;
    int refused;
    const char* held;  // the file's bytes, one letter per written block
  } cases[] = {
      {"0", 3, 0, "aaaabbbbcccc"},
      {"2", 1, ENOSPC, "aaaabb"},
      {"2:EIO", 1, EIO, "aaaabb"},
      {"3:SHORT", 2, ENOSPC, "aaaabbbbcc"},
      {"1", 0, ENOSPC, "aa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::string path = File("queued");
    unlink(path.c_str());
    ChildRun r = InChild(c.spec, File("log"), [&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
      aio_context_t ctx = 0;
      if (IoAioSetup(4, &ctx) < 0) return std::string("no queue");
      static const char blocks[3][5] = {"aaaa", "bbbb", "cccc"};
      iocb cbs[3] = {};
      iocb* list[3];
      for (int i = 0; i < 3; ++i) {
        cbs[i].aio_lio_opcode = IOCB_CMD_PWRITE;
        cbs[i].aio_fildes = static_cast<uint32_t>(fd);
        cbs[i].aio_buf = reinterpret_cast<uintptr_t>(blocks[i]);
        cbs[i].aio_nbytes = 4;
        cbs[i].aio_offset = 4 * i;
        list[i] = &cbs[i];
      }
      int refused = -1;
      const long sent = IoAioSubmitWrites(ctx, 3, list, "queued", &refused);
      io_event ev[3];
      long got = 0;
      while (got < sent) {
        const long n = IoAioGetevents(ctx, sent - got, sent - got, ev + got, nullptr);
        if (n <= 0) break;
        got += n;
      }
      IoAioDestroy(ctx);
      close(fd);
      return std::to_string(sent) + " " + std::to_string(refused) + " " + std::to_string(got);
    });
    EXPECT_EQ(r.said, std::to_string(c.sent) + " " + std::to_string(c.refused) + " " + std::to_string(c.sent));
    EXPECT_EQ(Content(path), c.held);
  }
}

// QX_IO_FAULT_START: the listening server counts its start's calls, and
// once its start is done neither it nor a process it forks counts.
TEST_F(IoFaultTest, AStartThatAsksForFaultsCountsUntilItIsDone) {
  ChildRun r = InChild("1+", File("log"), [&] {
    setenv("QX_IO_FAULT_START", "1", 1);
    std::string out = IoFaultAtStart() ? "at-start " : "not-asked ";
    out += Outcome(IoMkdir(File("during").c_str(), 0700));
    IoFaultStartDone();
    out += Outcome(IoMkdir(File("after").c_str(), 0700));
    const pid_t child = fork();
    if (child == 0) _exit(IoMkdir(File("child").c_str(), 0700) == 0 ? 0 : 7);
    int status = 0;
    waitpid(child, &status, 0);
    out += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "child-ok" : "child-failed";
    return out;
  });
  EXPECT_EQ(r.said, "at-start ENOSPC ok child-ok");
}

// A kill stops a write between memory pages, never inside one.
TEST_F(IoFaultTest, AKillStopsTheProcessAtTheCallWithTheWholePagesBeforeItsMiddle) {
  struct Case {
    const char* name;
    size_t before;  // written by the call before, at the start of the file
    size_t killed;  // the write the kill cuts, after it
    size_t kept;    // what the file holds then
  } cases[] = {
      {"a write inside one page", 10, 10, 10},
      {"a write of three pages", 0, 3 * 4096, 4096},
      {"a write from the middle of a page", 100, 3 * 4096, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("killed");
    unlink(path.c_str());
    ChildRun r = InChild("2:KILL", File("log"), [&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string first(c.before, 'a'), second(c.killed, 'b');
      IoWrite(fd, first.data(), first.size(), "killed");
      IoWrite(fd, second.data(), second.size(), "killed");
      return std::string("survived");
    });
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL);
    EXPECT_EQ(r.said, "");
    EXPECT_EQ(Content(path).size(), c.kept);
  }
}

// Each way of ending the process at the named call ends it so, the fault
// log naming it: a kill keeps the whole pages before the write's middle,
// an exit or an abort (the process's own call, before the write) none.
TEST_F(IoFaultTest, EachEndKindEndsTheProcessThatWayAtTheCall) {
  struct Case {
    const char* kind;
    int signal;  // 0: exited with status
    int status;
    size_t kept;
  } cases[] = {
      {"KILL", SIGKILL, 0, 4096},
      {"EXIT", 0, 1, 0},
      {"ABORT", SIGABRT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = File("ended"), log = File("ended-log");
    unlink(path.c_str());
    unlink(log.c_str());
    ChildRun r = InChild(std::string("2:") + c.kind, log, [&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string pages(3 * 4096, 'b');
      IoWrite(fd, "", 0, "ended");
      IoWrite(fd, pages.data(), pages.size(), "ended");
      return std::string("survived");
    });
    if (c.signal)
      EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signal) << r.status;
    else
      EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.status) << r.status;
    EXPECT_EQ(r.said, "");
    EXPECT_EQ(Content(path).size(), c.kept);
    EXPECT_NE(Content(log).find(std::string(" 2 write ended ") + c.kind + "\n"), std::string::npos)
        << Content(log);
  }
}

// The server that listens is exempt; a process it forks counts anew.
TEST_F(IoFaultTest, AnExemptProcessNeverFailsButItsChildrenCount) {
  const std::string path = File("exempt");
  ChildRun r = InChild("1", File("log"), [&] {
    std::string out = Outcome(IoUnlink(path.c_str()) < 0 && errno == ENOENT ? 0 : -1);
    const pid_t child = fork();
    if (child == 0) _exit(IoMkdir(File("sub").c_str(), 0700) < 0 && errno == ENOSPC ? 7 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    out += WIFEXITED(status) && WEXITSTATUS(status) == 7 ? "child-failed " : "child-passed ";
    return out;
  }, true);
  EXPECT_EQ(r.said, "ok child-failed ");
}

// With a shared file the processes count as one, and the call named is
// read from the file as they run: a child's first call can be the third.
TEST_F(IoFaultTest, ProcessesSharingACountFailTheCallTheFileNamesAsTheyRun) {
  const std::string words = File("shared");
  auto set = [&](long long count, long long at) {
    const long long w[2] = {count, at};
    std::ofstream(words, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(w), sizeof w);
  };
  setenv("QX_IO_FAULT_SHARED", words.c_str(), 1);
  struct Case {
    long long at;
    const char* outcomes;  // the parent's two calls, its child's two, the parent's next
  };
  const Case cases[] = {
      {3, "ok ok child:ENOSPC child:ok ok "},
      {5, "ok ok child:ok child:ok ENOSPC "},
      {-1, "ok ok child:ok child:ok ok "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    set(0, c.at);
    ChildRun r = InChild("1", File("log"), [&] {
      std::string out;
      for (int i = 0; i < 2; ++i) out += Outcome(IoMkdir(File(("p" + std::to_string(i)).c_str()).c_str(), 0700));
      out += ChildSays([&] {
        std::string mine;
        for (int i = 0; i < 2; ++i)
          mine += "child:" + Outcome(IoMkdir(File(("c" + std::to_string(i)).c_str()).c_str(), 0700));
        return mine;
      });
      return out + Outcome(IoMkdir(File("p2").c_str(), 0700));
    });
    EXPECT_EQ(r.said, c.outcomes);
    for (const char* d : {"p0", "p1", "p2", "c0", "c1"}) rmdir(File(d).c_str());
  }
  unsetenv("QX_IO_FAULT_SHARED");
}

// A call named by its kind: the k-th call of an op on a file once the
// count has passed a mark, counted by every process together, whichever
// call number that is; calls before the mark, of another op or of another
// file (one whose name only ends the same) do not count.
TEST_F(IoFaultTest, ACallNamedByItsKindIsTheKthOfThatOpAndFileAfterTheMark) {
  const std::string words = File("shared-kind");
  setenv("QX_IO_FAULT_SHARED", words.c_str(), 1);
  struct Case {
    long long from;  // the mark: calls numbered after it count
    long long nth;
    const char* kind;
    const char* outcomes;  // the parent's four calls, its child's two, the parent's last
  };
  // The calls, in order: mkdir d/a, mkdir d/b, rmdir d/b, mkdir d/xa, the
  // child's mkdir d/c and rmdir d/c, the parent's mkdir d/a again.
  const Case cases[] = {
      {0, 2, "mkdir d/a", "ok ok ok ok child:ok child:ok ENOSPC "},
      {0, 1, "mkdir d/a", "ENOSPC ok ok ok child:ok child:ok ok "},
      {1, 1, "mkdir d/a", "ok ok ok ok child:ok child:ok ENOSPC "},
      // "xa" ends in "a" but is not the file "a".
      {0, 2, "mkdir a", "ok ok ok ok child:ok child:ok ENOSPC "},
      {0, 1, "rmdir d/b", "ok ok ENOSPC ok child:ok child:ok ok "},
      {0, 1, "rmdir d/c", "ok ok ok ok child:ok child:ENOSPC ok "},
      {-1, 1, "mkdir d/a", "ok ok ok ok child:ok child:ok ok "},
      {0, 3, "mkdir d/a", "ok ok ok ok child:ok child:ok ok "},
  };
  mkdir(File("d").c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " #" + std::to_string(c.nth) + " from " + std::to_string(c.from));
    std::string text(512, '\0');
    const long long w[5] = {0, -1, c.from, c.nth, 0};
    memcpy(&text[0], w, sizeof w);
    memcpy(&text[40], c.kind, strlen(c.kind));
    std::ofstream(words, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
    ChildRun r = InChild("0", File("log"), [&] {
      std::string out;
      out += Outcome(IoMkdir(File("d/a").c_str(), 0700));
      out += Outcome(IoMkdir(File("d/b").c_str(), 0700));
      out += Outcome(IoRmdir(File("d/b").c_str()));
      out += Outcome(IoMkdir(File("d/xa").c_str(), 0700));
      rmdir(File("d/a").c_str());
      out += ChildSays([&] {
        std::string mine = "child:" + Outcome(IoMkdir(File("d/c").c_str(), 0700));
        return mine + "child:" + Outcome(IoRmdir(File("d/c").c_str()));
      });
      return out + Outcome(IoMkdir(File("d/a").c_str(), 0700));
    });
    EXPECT_EQ(r.said, c.outcomes);
    for (const char* d : {"d/a", "d/b", "d/c", "d/xa"}) rmdir(File(d).c_str());
  }
  unsetenv("QX_IO_FAULT_SHARED");
}

// Reads fail only as QX_IO_FAULT_READ names them, the N-th (or from the
// N-th on) of the file named, counted apart: the other calls keep their
// numbers (the second write is the one QX_IO_FAULT names, whatever reads
// came between), and a forked child counts its own reads anew.
TEST_F(IoFaultTest, AReadNamedByItsFileFailsAndLeavesTheOtherCallsNumbers) {
  const std::string one = File("db.one"), other = File("db.t12");
  std::ofstream(one) << "one";
  std::ofstream(other) << "other";
  struct Case {
    const char* plan;
    const char* outcomes;  // read one, read other, write, read one, read one, a child's read one, write
  } cases[] = {
      {"2 db.one", "ok ok ok EBADF ok child:ok ENOSPC "},
      {"1 db.one", "EBADF ok ok ok ok child:EBADF ENOSPC "},
      {"2+:EIO db.one", "ok ok ok EIO EIO child:ok ENOSPC "},
      {"1+ db.t*", "ok EBADF ok ok ok child:ok ENOSPC "},
      // Its path's end after a '/' names it as well.
      {"1:EBADF db.one", "EBADF ok ok ok ok child:EBADF ENOSPC "},
      {"1 one", "ok ok ok ok ok child:ok ENOSPC "},
      {"1:EPERM db.one", "ok ok ok ok ok child:ok ENOSPC "},
      {"db.one", "ok ok ok ok ok child:ok ENOSPC "},
      {"", "ok ok ok ok ok child:ok ENOSPC "},
  };
  auto read = [](const std::string& path, const char* name) {
    const int fd = open(path.c_str(), O_RDONLY);
    char buf[8];
    const ssize_t r = IoPread(fd, buf, sizeof buf, 0, name);
    const int saved = errno;
    close(fd);
    if (r >= 0) return std::string("ok ");
    return std::string(saved == EBADF ? "EBADF " : saved == EIO ? "EIO " : "other ");
  };
  const std::string written = File("written");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    ChildRun r = InChild("2", File("log"), [&] {
      setenv("QX_IO_FAULT_READ", c.plan, 1);
      std::string out = read(one, one.c_str());
      out += read(other, "db.t12");
      const int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      out += Outcome(IoWrite(fd, "ab", 2, "written"));
      out += read(one, "db.one");
      out += read(one, "db.one");
      out += ChildSays([&] { return "child:" + read(one, "db.one"); });
      out += Outcome(IoWrite(fd, "ab", 2, "written"));
      close(fd);
      return out;
    });
    EXPECT_EQ(r.said, c.outcomes);
  }
}

}  // namespace
