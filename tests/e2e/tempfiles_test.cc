// Temporary files against a running qxd: every command leaves the
// temporary folders (TEMP) of the server and of the client as it found
// them, when it succeeds and when it fails. The harness gives each server
// a folder of its own and fails the test when anything is left there at
// the server's stop; these cases name what is checked at each step.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class TempFilesTest : public DepotTest {
 protected:
  QxResult Ok(const std::vector<std::string>& cmd, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(cmd, o);
    EXPECT_EQ(r.status, 0) << cmd[0] << ": " << r.out << r.err;
    return r;
  }
  QxOptions Input(const std::string& text) {
    QxOptions o;
    o.input = text;
    return o;
  }
  // big.txt of many lines, submitted: an annotate of it copies the
  // revision into the server's temporary folder before it sends.
  void SubmitManyLines() {
    std::string text;
    for (int i = 0; i < 2000000; ++i) text += "a\n";
    WriteFile("ws/big.txt", text);
    Ok({"add", "big.txt"});
    Ok({"submit", "-d", "many lines"});
  }
  // An annotate of big.txt whose client reads no more than the pipe (the
  // scratch file out) holds, so that its connection waits to send with
  // its copy of the revision made, whatever the machine's speed: the
  // client, or -1 after a failure. *reader, the pipe's reading end, opened
  // first so that the client's open does not wait, is the caller's.
  pid_t HeldAnnotate(const std::string& out, int* reader);
  // A submit of held/f<n>.0 to .2 whose last file's content comes from a
  // pipe the client waits on, written in part: the files before it are in
  // the depot's temporaries, whatever the machine's speed. The client, or
  // -1 after a failure; *writer, the pipe's writing end, is the caller's.
  pid_t HeldSubmit(const std::string& n, int* writer);
  // The process id a temporary's name gives (".../tmp.<pid>.<n>").
  static pid_t TempPid(const std::string& path) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    return static_cast<pid_t>(atol(leaf.c_str() + 4));
  }
};

TEST_F(TempFilesTest, CommandsLeaveNothingInTheTemporaryFolders) {
  WriteFile("ws/a.c", "one\n");
  WriteFile("ws/b.bin", std::string("\0\1\2", 3));
  Ok({"add", "a.c", "b.bin"});
  Ok({"submit", "-d", "first"});
  Ok({"edit", "a.c"});
  WriteFile("ws/a.c", "two\n");
  Ok({"diff", "a.c"});
  Ok({"change", "-i"}, Input("Change:\tnew\nClient:\tws\nUser:\talice\nStatus:\tnew\n"
                            "Description:\n\tshelved\nFiles:\n\t//depot/a.c\n"));
  Ok({"shelve", "-c", "2"});
  Ok({"describe", "-S", "2"});
  Ok({"shelve", "-d", "-c", "2"});
  Ok({"submit", "-c", "2"});
  Ok({"diff2", "//depot/a.c#1", "//depot/a.c#2"});
  Ok({"annotate", "//depot/a.c"});
  Ok({"print", "//depot/a.c"});
}

TEST_F(TempFilesTest, TriggersWithAFormFileAndAFailingSubmitLeaveNothing) {
  const std::string script = Path("trig.sh");
  WriteFile("trig.sh", "#!/bin/sh\nsed -i 's/enter.description.here/Shown/' \"$1\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  Ok({"triggers", "-i"},
     Input("Triggers:\n\tout form-out job \"" + script + " %formfile%\"\n"
           "\tin form-in job \"" + script + " %formfile%\"\n"
           "\tno change-submit //depot/... \"/bin/false\"\n"));
  Ok({"job", "-o"});
  Ok({"job", "-i"}, Input("Job:\tjob000001\nStatus:\topen\nUser:\talice\nDescription:\n\tTyped\n"));
  WriteFile("ws/c.c", "three\n");
  Ok({"add", "c.c"});
  QxResult refused = Qx({"submit", "-d", "refused"});
  EXPECT_NE(refused.status, 0) << refused.out << refused.err;
}

// A live process holds its temporaries by a lock on the byte of its
// process id in the root's "server.temps", as the server's processes do;
// the test process stands for one. The descriptor stays open while the
// holding lasts.
int HoldTemps(const std::string& holdFile) {
  int fd = open(holdFile.c_str(), O_RDWR | O_CREAT, 0600);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = getpid();
  l.l_len = 1;
  EXPECT_EQ(fcntl(fd, F_SETLK, &l), 0);
  return fd;
}

// The names of the temporaries directly in dir.
std::vector<std::string> Temps(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (!strncmp(e->d_name, "tmp.", 4)) names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

// The temporaries below dir, through every folder (not links), by their
// paths from dir.
std::vector<std::string> TempsUnder(const std::string& dir, const std::string& rel = "") {
  std::vector<std::string> found;
  DIR* d = opendir((dir + rel).c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((dir + rel + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& t : TempsUnder(dir, rel + "/" + name)) found.push_back(t);
    } else if (!name.compare(0, 4, "tmp.")) {
      found.push_back(rel + "/" + name);
    }
  }
  if (d) closedir(d);
  return found;
}

pid_t TempFilesTest::HeldAnnotate(const std::string& out, int* reader) {
  const std::string pipe = Path(out);
  *reader = -1;
  if (mkfifo(pipe.c_str(), 0600) != 0 || (*reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK)) < 0) {
    ADD_FAILURE() << "no pipe " << pipe;
    return -1;
  }
  const pid_t client =
      StartIn({QXRUN_PROGRAM, "-p", port, "-u", "alice", "-c", "ws", "annotate", "//depot/big.txt"}, "ws", out);
  const std::string temp = TempOf("qxd");
  bool copied = false;
  for (int i = 0; client > 0 && i < 120000 && !copied; ++i) {
    copied = !Temps(temp).empty();
    if (!copied) usleep(1000);
  }
  if (!copied) ADD_FAILURE() << "no temporary seen in " << temp;
  return client;
}

// What a submit killed during its transfer leaves beside the archives is
// removed at the next start, however new it is, when no live process holds
// it; a file of a writer still running and the archives stay.
pid_t TempFilesTest::HeldSubmit(const std::string& n, int* writer) {
  *writer = -1;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 3; ++i) {
    WriteFile("ws/held/f" + n + "." + std::to_string(i), "held content " + n + "\n");
    add.push_back("held/f" + n + "." + std::to_string(i));
  }
  if (Ok(add).status != 0) return -1;
  const std::string last = Path("ws/held/f" + n + ".2");
  if (unlink(last.c_str()) != 0 || mkfifo(last.c_str(), 0600) != 0) {
    ADD_FAILURE() << "no pipe " << last;
    return -1;
  }
  const pid_t client = QxStart({"submit", "-d", "held " + n});
  for (int i = 0; i < 120000 && *writer < 0; ++i) {
    *writer = open(last.c_str(), O_WRONLY | O_NONBLOCK);
    if (*writer < 0) usleep(1000);
  }
  if (*writer < 0) {
    ADD_FAILURE() << "the client never read the last file";
    return client;
  }
  // Part of its content, and then nothing more.
  const std::string part(256 * 1024, 'p');
  size_t sent = 0;
  while (sent < part.size()) {
    pollfd p = {*writer, POLLOUT, 0};
    if (poll(&p, 1, 60000) != 1) {
      ADD_FAILURE() << "the client stopped reading the last file";
      return client;
    }
    const ssize_t k = write(*writer, part.data() + sent, part.size() - sent);
    if (k > 0) sent += static_cast<size_t>(k);
  }
  const std::string depot = Path("root/depot");
  for (int i = 0; i < 120000 && TempsUnder(depot).empty(); ++i) usleep(1000);
  if (TempsUnder(depot).empty()) ADD_FAILURE() << "the submit made no temporary";
  return client;
}

TEST_F(TempFilesTest, AStartRemovesTemporaryArchivesNoLiveProcessHolds) {
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  KillServer();
  const int held = HoldTemps(Path("root/server.temps"));
  const std::string old1 = "root/depot/tmp.4242.17", old2 = "root/depot/sub/tmp.1.999999";
  const std::string fresh = "root/depot/tmp.4243.5", kept = "root/depot/tmp.1.2,v";
  const std::string running = "root/depot/tmp." + std::to_string(getpid()) + ".8";
  for (const std::string& f : {old1, old2, fresh, kept, running}) WriteFile(f, "whole content\n");
  const time_t now = time(nullptr);
  for (const std::string& f : {old1, old2, kept}) {
    const timespec t[2] = {{now - 3600, 0}, {now - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(f).c_str(), t, 0), 0);
  }
  // Written in the second the server starts again, as after a prompt
  // restart.
  const timespec later[2] = {{now + 3600, 0}, {now + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path(fresh).c_str(), later, 0), 0);
  RestartServer();
  struct stat st;
  EXPECT_NE(stat(Path(old1).c_str(), &st), 0);
  EXPECT_NE(stat(Path(old2).c_str(), &st), 0);
  EXPECT_NE(stat(Path(fresh).c_str(), &st), 0);
  EXPECT_EQ(stat(Path(kept).c_str(), &st), 0);
  EXPECT_EQ(stat(Path(running).c_str(), &st), 0);
  EXPECT_EQ(Ok({"print", "-q", "//depot/a.c"}).out, "one\n");
  close(held);
  unlink(Path(running).c_str());
}

// verify names a temporary archive no command will rename in, which no
// live process holds; not one of a command still running.
TEST_F(TempFilesTest, VerifyReportsTemporaryArchivesLeftBehind) {
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  EXPECT_EQ(Qx({"verify", "-q", "//depot/..."}).status, 0);
  const int held = HoldTemps(Path("root/server.temps"));
  const std::string old = "root/depot/tmp.1.2", gone = "root/depot/sub/tmp.999999999.7";
  const std::string running = "root/depot/tmp." + std::to_string(getpid()) + ".3";
  for (const std::string& f : {old, gone, running}) WriteFile(f, "whole content\n");
  QxResult r = Qx({"verify", "-q", "//depot/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("depot/tmp.1.2 - temporary archive left by an interrupted command STRANDED!\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("depot/sub/tmp.999999999.7 - temporary"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("tmp." + std::to_string(getpid())), std::string::npos) << r.err;
  close(held);
  for (const std::string& f : {old, gone, running}) unlink(Path(f).c_str());
}

// A submit's connection killed during its transfer: the server removes
// what it held before the next command, so verify finds nothing stranded;
// the whole server killed there and started again at once leaves nothing
// either.
TEST_F(TempFilesTest, AKilledTransferLeavesNoTemporaryToTheNextCommandOrStart) {
  const std::string big(256 * 1024, 'x');
  const std::string depot = Path("root/depot");
  for (bool wholeServer : {false, true}) {
    SCOPED_TRACE(wholeServer ? "the server killed" : "the connection killed");
    const std::string prefix = wholeServer ? "g" : "f";
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < 200; ++i) {
      WriteFile("ws/" + prefix + std::to_string(i), big + std::to_string(i));
      add.push_back(prefix + std::to_string(i));
    }
    Ok(add);
    pid_t client = QxStart({"submit", "-d", "big"});
    // The connection's first temporary names its process.
    long conn = 0;
    for (int i = 0; i < 20000 && !conn; ++i) {
      for (const std::string& t : Temps(depot)) conn = atol(t.c_str() + 4);
      if (!conn) usleep(500);
    }
    ASSERT_GT(conn, 0) << "no temporary seen";
    if (wholeServer) {
      KillServer();
      RestartServer();
    } else {
      ASSERT_EQ(kill(static_cast<pid_t>(conn), SIGKILL), 0);
    }
    // The client learns of the end only once the server has collected the
    // killed child and settled what it left.
    waitpid(client, nullptr, 0);
    if (!wholeServer) {
      EXPECT_NE(kill(static_cast<pid_t>(conn), 0), 0) << "not collected";
    }
    QxResult v = Qx({"verify", "-q", "//depot/..."});
    EXPECT_EQ(v.err.find("STRANDED"), std::string::npos) << v.err;
    EXPECT_EQ(Temps(depot), std::vector<std::string>());
    EXPECT_EQ(Qx({"opened"}).status, 0);
  }
}

// A stop of the server ends every connection still running a command;
// what the command had copied into the server's temporary folder goes
// with it (left there, nothing would remove it: the folder is not the
// server's alone). The annotate's client reads no more than a pipe holds, so its
// connection waits to send with its copy of the revision made, whatever
// the machine's speed, until the stop.
TEST_F(TempFilesTest, AStopRemovesTheTemporariesOfTheCommandsItEnds) {
  SubmitManyLines();
  int reader = -1;
  const pid_t client = HeldAnnotate("annotate.out", &reader);
  ASSERT_GT(client, 0);
  const std::string temp = TempOf("qxd");
  ASSERT_FALSE(Temps(temp).empty());
  // A stop asked for by a command ends the others as the server's own stop
  // does, by a termination signal.
  Ok({"admin", "stop"});
  EXPECT_EQ(WaitServerExit(), 0);
  EXPECT_EQ(Temps(temp), std::vector<std::string>());
  kill(-client, SIGKILL);
  waitpid(client, nullptr, 0);
  close(reader);
}

// A restart ends the connections still running a command: a hang-up sent
// to the server's whole process group ends them outright, as a kill ends
// one; "admin restart" signals the listening server alone, which ends
// them by a termination signal. What their commands had made, in the
// server's temporary folder and beside the archives, is gone once the
// server answers again, and what the user had open is still open. Each command
// is held where it has made them, whatever the machine's speed: the
// annotate by a client reading nothing of a pipe, the submit by a file
// whose content comes from a pipe the test stops writing.
TEST_F(TempFilesTest, ARestartRemovesTheTemporariesOfTheCommandsItEnds) {
  SubmitManyLines();
  const std::string temp = TempOf("qxd"), depot = Path("root/depot");
  enum Held { kAnnotate, kSubmit };
  enum Ended { kGroupHangUp, kAdminRestart, kKilled };
  const struct {
    const char* name;
    Held held;
    Ended ended;
  } kCases[] = {
      {"annotate, SIGHUP to the group", kAnnotate, kGroupHangUp},
      {"annotate, admin restart", kAnnotate, kAdminRestart},
      {"annotate, its connection killed", kAnnotate, kKilled},
      {"submit, admin restart", kSubmit, kAdminRestart},
      {"submit, SIGHUP to the group", kSubmit, kGroupHangUp},
      {"submit, its connection killed", kSubmit, kKilled},
  };
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(++round);
    // What an earlier case left is not this one's.
    for (const std::string& t : Temps(temp)) unlink((temp + "/" + t).c_str());
    for (const std::string& t : TempsUnder(depot)) unlink((depot + t).c_str());
    int reader = -1;
    pid_t client = -1;
    if (c.held == kAnnotate) {
      client = HeldAnnotate("annotate.out." + n, &reader);
      ASSERT_GT(client, 0);
      ASSERT_FALSE(Temps(temp).empty());
    } else {
      client = HeldSubmit(n, &reader);
      ASSERT_GT(client, 0);
    }
    if (c.ended == kKilled) {
      // The connection named by its temporaries.
      const std::vector<std::string> made = c.held == kAnnotate ? Temps(temp) : TempsUnder(depot);
      ASSERT_FALSE(made.empty());
      const pid_t conn = TempPid(made[0]);
      ASSERT_GT(conn, 0) << made[0];
      ASSERT_EQ(kill(conn, SIGKILL), 0);
      // Collected by the server; the next connection it takes is after
      // it has settled that end.
      for (int i = 0; i < 60000 && kill(conn, 0) == 0; ++i) usleep(1000);
      ASSERT_NE(kill(conn, 0), 0) << "not collected";
    } else {
      const std::string said = ServerOutput();
      if (c.ended == kAdminRestart) {
        Qx({"admin", "restart"});  // its own connection ends with the others
      } else {
        ASSERT_EQ(kill(-ServerPid(), SIGHUP), 0);
      }
      std::string now = said;
      for (int i = 0; i < 60000 && now.find("Server re-starting...") == std::string::npos; ++i) {
        now += ServerOutput();
        if (now.find("Server re-starting...") == std::string::npos) usleep(1000);
      }
      ASSERT_NE(now.find("Server re-starting..."), std::string::npos) << now;
    }
    Ok({"info"});
    EXPECT_EQ(Temps(temp), std::vector<std::string>());
    EXPECT_EQ(TempsUnder(depot), std::vector<std::string>());
    QxResult v = Qx({"verify", "-q", "//depot/..."});
    EXPECT_EQ(v.err.find("STRANDED"), std::string::npos) << v.err;
    if (c.held == kSubmit) {
      // Not submitted: the files are still open in the workspace, in the
      // change the submit numbered.
      QxResult files = Qx({"files", "//depot/held/f" + n + ".*"});
      EXPECT_EQ(files.out, "") << files.out << files.err;
      QxResult opened = Ok({"opened", "//depot/held/f" + n + ".*"});
      for (int i = 0; i < 3; ++i)
        EXPECT_NE(opened.out.find("//depot/held/f" + n + "." + std::to_string(i) + "#1 - add change"),
                  std::string::npos)
            << opened.out;
    }
    kill(-client, SIGKILL);
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    if (reader >= 0) close(reader);
  }
}

// A submit whose client ends during its transfer (killed, interrupted, told
// to stop) leaves its change pending and nothing staged: the connection's
// process removes what it held for its commit as it ends, so the running
// server needs no restart before verify finds nothing stranded.
TEST_F(TempFilesTest, ASubmitWhoseClientEndsMidTransferLeavesNothingStaged) {
  const std::string depot = Path("root/depot");
  const struct {
    const char* name;
    int signal;
  } kCases[] = {{"the client killed", SIGKILL}, {"Ctrl-C", SIGINT}, {"the client told to stop", SIGTERM}};
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(++round);
    int writer = -1;
    const pid_t client = HeldSubmit(n, &writer);
    ASSERT_GT(client, 0);
    const std::vector<std::string> made = TempsUnder(depot);
    ASSERT_FALSE(made.empty());
    const pid_t conn = TempPid(made[0]);
    ASSERT_GT(conn, 0) << made[0];
    ASSERT_EQ(kill(client, c.signal), 0);
    waitpid(client, nullptr, 0);
    // The connection's process sees its client gone and ends of itself.
    for (int i = 0; i < 60000 && kill(conn, 0) == 0; ++i) usleep(1000);
    ASSERT_NE(kill(conn, 0), 0) << "the connection's process never ended";
    EXPECT_EQ(TempsUnder(depot), std::vector<std::string>());
    QxResult v = Qx({"verify", "-q", "//depot/..."});
    EXPECT_EQ(v.err.find("STRANDED"), std::string::npos) << v.err;
    EXPECT_EQ(Qx({"files", "//depot/held/f" + n + ".*"}).out, "");
    QxResult opened = Ok({"opened", "//depot/held/f" + n + ".*"});
    for (int i = 0; i < 3; ++i)
      EXPECT_NE(opened.out.find("//depot/held/f" + n + "." + std::to_string(i) + "#1 - add change"),
                std::string::npos)
          << opened.out;
    close(writer);
  }
}

// A connection orphaned by a kill of its listener, killed in its turn under
// the server started after: the new server did not start it and hears of
// no end, but it looks again at the holders of the temporaries it found
// at its start, and removes what that one left before its next command.
TEST_F(TempFilesTest, AnOrphanedConnectionKilledUnderANewServerLeavesNothingStranded) {
  const std::string depot = Path("root/depot");
  int writer = -1;
  const pid_t client = HeldSubmit("orphan", &writer);
  ASSERT_GT(client, 0);
  const std::vector<std::string> made = TempsUnder(depot);
  ASSERT_FALSE(made.empty());
  const pid_t conn = TempPid(made[0]);
  ASSERT_GT(conn, 0) << made[0];
  const pid_t group = KillListenerAlone();
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  // Its start leaves what a live process holds.
  EXPECT_FALSE(TempsUnder(depot).empty());
  ASSERT_EQ(kill(conn, SIGKILL), 0);
  // Ended: its hold on its temporaries goes with it, collected or not.
  bool free = false;
  for (int i = 0; i < 60000 && !free; ++i) {
    const int fd = open(Path("root/server.temps").c_str(), O_RDWR);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = conn;
    l.l_len = 1;
    free = fd >= 0 && fcntl(fd, F_GETLK, &l) == 0 && l.l_type == F_UNLCK;
    if (fd >= 0) close(fd);
    if (!free) usleep(1000);
  }
  ASSERT_TRUE(free) << "the orphan never let go of its temporaries";
  QxResult v = Qx({"verify", "-q", "//depot/..."});
  EXPECT_EQ(v.err.find("STRANDED"), std::string::npos) << v.err;
  EXPECT_EQ(TempsUnder(depot), std::vector<std::string>());
  kill(-group, SIGKILL);
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  close(writer);
}

}  // namespace
