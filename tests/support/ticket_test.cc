/*
 * Checks the ticket file through its class: lookups, listings, updates and removals, mostly
 * compared with the exact bytes left on disk. The helpers build a new Ticket for each call, so one
 * call's result reaches the next through the file in the test's scratch directory. The later tests
 * turn to the rewrite itself: a link at the path, several processes at once, a directory that
 * refuses new files, and a stop signal in the middle.
 */
#include "support/ticket.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/signaler.h"
#include "tests/support/scratch_dir.h"

namespace {

// Binary mode keeps line endings as they are; a file that cannot be opened reads as an empty
// string.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement.
void WriteRaw(const std::string& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The result is copied into a string while t still exists, and a null becomes "<null>" so that a
// missing entry can be compared as text.
std::string Get(const std::string& path, const char* port, const char* user) {
  StrBuf p(path.c_str());
  Ticket t(&p);
  StrRef po(port), us(user);
  char* r = t.GetTicket(po, us);
  return r ? r : "<null>";
}

// The return value must be 0 even when the rewrite fails: that failure is told through e, which
// the caller has to test. A nonzero remove drops the entry, and tkt is then passed empty.
void Update(const std::string& path, const char* port, const char* user, const char* tkt,
            int remove, Error* e) {
  StrBuf p(path.c_str());
  Ticket t(&p);
  StrRef us(user), tk(tkt);
  EXPECT_EQ(t.UpdateTicket(StrRef(port), us, tk, remove, e), 0);
}

TEST(Ticket, BarePortIsLocalhostAndTheFileIsPrivate) {
  ScratchDir d;
  std::string path = d / "tickets";
  EXPECT_EQ(Get(path, "1666", "user"), "<null>");

  Error e;
  Update(path, "1666", "user", "tkt", 0, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(path), "localhost:1666=user:tkt\n");
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(Get(path, "localhost:1666", "user"), "tkt");
  EXPECT_EQ(Get(path, "LOCALHOST:1666", "user"), "tkt");
  EXPECT_EQ(Get(path, "1667", "user"), "<null>");
  EXPECT_EQ(Get(path, "1666", "other"), "<null>");

  // No temporary file is left beside it.
  int entries = 0;
  // Names that start with a dot are not counted, which leaves out "." and "..".
  DIR* dir = ::opendir(d.path().c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* de = ::readdir(dir)) entries += de->d_name[0] != '.';
  ::closedir(dir);
  EXPECT_EQ(entries, 1);
}

TEST(Ticket, ParsingSkipsMalformedLinesAndKeepsColonsInTickets) {
  ScratchDir d;
  std::string path = d / "tickets";
  // The three line ends are mixed on purpose: CR LF, LF and a lone CR. The user ends at the first
  // colon after "=", so bob's ticket is "AB:CD". "junk line" has no "=" and "nocolon=here" no
  // colon after it, so both are skipped. The entry for ****** answers for a user who has none of
  // his own.
  WriteRaw(path,
           "ssl:Host.Example:1666=bob:AB:CD\r\n"
           "junk line\n"
           "nocolon=here\n"
           "1666=******:ANY\r"
           "localhost:1777=ann:T2\n");
  EXPECT_EQ(Get(path, "ssl:host.example:1666", "bob"), "AB:CD");
  EXPECT_EQ(Get(path, "1666", "whoever"), "ANY");
  EXPECT_EQ(Get(path, "1777", "ann"), "T2");

  StrBuf p(path.c_str());
  {
    Ticket t(&p);
    StrBuf out;
    t.List(out);
    EXPECT_EQ(std::string(out.Text()),
              "ssl:Host.Example:1666 (bob) AB:CD\nlocalhost:1666 (******) ANY\n"
              "localhost:1777 (ann) T2\n");
  }
  {
    Ticket t(&p);
    StrBuf out;
    t.ListUser(StrRef("ann"), out);
    EXPECT_EQ(std::string(out.Text()), "localhost:1777 T2\n");
  }

  // Removing a missing entry rewrites without the malformed lines.
  Error e;
  // The removal succeeds though nothing matches. The rewrite also normalizes what it keeps: every
  // line ends in LF and the bare 1666 becomes localhost:1666, while the case of Host.Example
  // stays.
  Update(path, "9999", "nobody", "", 1, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(path),
            "ssl:Host.Example:1666=bob:AB:CD\nlocalhost:1666=******:ANY\n"
            "localhost:1777=ann:T2\n");

  // A real user takes over the wildcard entry.
  Update(path, "1666", "carl", "NEW", 0, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(path),
            "ssl:Host.Example:1666=bob:AB:CD\nlocalhost:1666=carl:NEW\n"
            "localhost:1777=ann:T2\n");
  // The wildcard became carl's entry, so other users no longer find a ticket here.
  EXPECT_EQ(Get(path, "1666", "dave"), "<null>");

  Update(path, "localhost:1777", "ann", "", 1, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(path),
            "ssl:Host.Example:1666=bob:AB:CD\nlocalhost:1666=carl:NEW\n");
}

// Only the name is wanted: the first entry for the port, whoever it is.
TEST(Ticket, TheUserOfAPortIsThatOfItsFirstEntry) {
  ScratchDir d;
  std::string path = d / "tickets";
  // Hosts compare without regard to case, so LOCALHOST:1667 counts as the first entry for
  // localhost:1667 and ann comes before bob.
  WriteRaw(path, "localhost:1668=eve:E\nLOCALHOST:1667=ann:A\nlocalhost:1667=bob:B\n");
  struct Case {
    const char* port;
    const char* user;
  };
  const Case cases[] = {{"localhost:1667", "ann"}, {"1668", "eve"}, {"localhost:1669", "<null>"}};
  for (const Case& c : cases) {
    StrBuf p(path.c_str());
    Ticket t(&p);
    const char* user = t.GetUser(StrRef(c.port));
    EXPECT_STREQ(user ? user : "<null>", c.user) << c.port;
  }
}

// A second address is asked only when the first has no entry for the user.
TEST(Ticket, ASecondAddressIsTheFallbackOfTheFirst) {
  ScratchDir d;
  std::string path = d / "tickets";
  WriteRaw(path, "host:1=svc:BYNAME\n127.0.0.1:1=svc:NUMERIC\n127.0.0.1:1=ann:A\n");
  struct Case {
    const char* port;
    const char* orPort;
    const char* user;
    const char* ticket;
  };
  // In the last row host:1 is in the file, but only for svc, so ann's lookup goes on to the second
  // address and gives "A". An empty second address matches nothing.
  const Case cases[] = {
      {"host:1", "127.0.0.1:1", "svc", "BYNAME"},
      {"other:1", "127.0.0.1:1", "svc", "NUMERIC"},
      {"other:1", "", "svc", "<null>"},
      {"other:1", "other:2", "svc", "<null>"},
      {"host:1", "127.0.0.1:1", "ann", "A"},
  };
  for (const Case& c : cases) {
    StrBuf p(path.c_str());
    Ticket t(&p);
    const char* ticket = t.GetTicket(StrRef(c.port), StrRef(c.orPort), StrRef(c.user));
    EXPECT_STREQ(ticket ? ticket : "<null>", c.ticket) << c.port << " or " << c.orPort;
  }
}

TEST(Ticket, RewriteReplacesALinkInsteadOfWritingThroughIt) {
  ScratchDir d;
  std::string target = d / "victim";
  WriteRaw(target, "precious\n");
  ::chmod(target.c_str(), 0644);
  std::string path = d / "tickets";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

  Error e;
  Update(path, "1666", "u", "t", 0, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(target), "precious\n");
  struct stat st;
  // lstat looks at the path itself; stat would follow a link and report a regular file either way.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadAll(path), "localhost:1666=u:t\n");
}

TEST(Ticket, UpdatesAtOnceKeepEveryEntryAndTheFileIsNeverWritable) {
  ScratchDir d;
  std::string path = d / "tickets";
  // Each writer adds entries of its own, host0:0 to host5:14, so 6 * 15 = 90 lines must remain. An
  // update that overwrote another's work would leave fewer.
  const int kWriters = 6, kEach = 15;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      for (int i = 0; i < kEach; ++i) {
        std::string port = "host" + std::to_string(w) + ":" + std::to_string(i);
        StrBuf p(path.c_str());
        Ticket t(&p);
        StrRef user("u"), tkt("t");
        Error e;
        if (t.UpdateTicket(StrRef(port.c_str()), user, tkt, 0, &e) || e.Test()) _exit(1);
      }
      // _exit keeps the child from running the parent's part of the test and the destructors of
      // objects it inherited, the scratch directory's among them.
      _exit(0);
    }
    writers.push_back(pid);
  }
  // Watch the mode while they write: the file at the path is always the
  // finished, read-only one (or the empty one a first update locks).
  std::set<unsigned> modes;
  int running = kWriters;
  while (running > 0) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) modes.insert(st.st_mode & 0777);
    int status;
    // WNOHANG keeps the loop sampling the mode while the writers run, instead of sleeping until
    // one ends.
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      --running;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  EXPECT_EQ(modes, std::set<unsigned>{0400});
  std::string all = ReadAll(path);
  int lines = 0;
  for (char c : all) lines += c == '\n';
  EXPECT_EQ(lines, kWriters * kEach) << all;
}

TEST(Ticket, UnusablePathsDoNothing) {
  ScratchDir d;
  StrBuf empty("");
  StrBuf dir(d.path().c_str());
  // An unusable path gives a nonzero return and leaves e unset, the reverse of a failed rewrite,
  // which returns 0 and sets e.
  for (StrBuf* p : {&empty, &dir}) {
    Ticket t(p);
    StrRef port("1666"), user("u"), tkt("t");
    Error e;
    EXPECT_NE(t.UpdateTicket(port, user, tkt, 0, &e), 0);
    EXPECT_FALSE(e.Test());
    Ticket g(p);
    EXPECT_EQ(g.GetTicket(port, user), nullptr);
    Ticket l(p);
    StrBuf out;
    l.List(out);
    EXPECT_EQ(out.Length(), 0);
  }
  Ticket twice(&dir);
  EXPECT_NE(twice.Init(), 0);
  // The file need not exist for Init to succeed, but a second Init on the same object is refused.
  StrBuf file((d / "f").c_str());
  Ticket once(&file);
  EXPECT_EQ(once.Init(), 0);
  EXPECT_NE(once.Init(), 0);
}

// Mode 0500 takes away the right to create names in the directory, so the rewrite cannot put a new
// file there. The mode is put back afterwards so that the directory's contents can be removed
// again.
TEST(Ticket, FailedRewriteLeavesTheFileAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  ScratchDir d;
  std::string sub = d / "ro";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  std::string path = sub + "/tickets";
  WriteRaw(path, "localhost:1=a:b\n");
  ::chmod(sub.c_str(), 0500);
  Error e;
  Update(path, "2", "c", "d", 0, &e);
  EXPECT_TRUE(e.Test());
  ::chmod(sub.c_str(), 0700);
  EXPECT_EQ(ReadAll(path), "localhost:1=a:b\n");
}

// A process ended by a stop while it rewrites the file leaves nothing of
// the rewrite beside it. Stopped at many points of a loop of rewrites,
// some stops land between the temporary's creation and its rename.
TEST(Ticket, AStopDuringARewriteLeavesNoTemporaryBesideTheFile) {
  ScratchDir d;
  const std::string path = d / "tickets";
  // The old file is unlinked first, so the wait below sees a file made by this round's child. The
  // extra delay is round * 97 % 1000 microseconds: 97 in round 1, 970 in round 10, 67 in round 11.
  for (int round = 0; round < 30; ++round) {
    ::unlink(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Under the default action SIGTERM would end the child at once, with no clean-up run. The
      // loop below has no exit of its own, so the signal is what ends it.
      signaler.CatchTermination();
      StrBuf p(path.c_str());
      for (unsigned i = 0;; ++i) {
        Ticket t(&p);
        StrRef user("user");
        const std::string value = "ticket" + std::to_string(i);
        StrRef ticket(value.c_str());
        Error e;
        t.UpdateTicket(StrRef("1666"), user, ticket, 0, &e);
      }
    }
    // Stopped once it has written at least once, at a point that moves
    // from round to round.
    for (int i = 0; i < 5000 && ::access(path.c_str(), F_OK) != 0; ++i) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(round * 97 % 1000));
    ::kill(child, SIGTERM);
    int status = 0;
    // The child must be gone before the directory is read, or a temporary still in use could be
    // taken for one left behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    DIR* dir = ::opendir(d.path().c_str());
    ASSERT_NE(dir, nullptr);
    // rfind with position 0 tests only the start of the name, so it gives 0 just for names that
    // begin with "tmp.".
    while (dirent* entry = ::readdir(dir))
      EXPECT_NE(std::string(entry->d_name).rfind("tmp.", 0), 0u) << "round " << round << ": " << entry->d_name;
    ::closedir(dir);
  }
}

}  // namespace
