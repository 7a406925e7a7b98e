// Temporary files against a running qxd: every command leaves the
// temporary folders (TEMP) of the server and of the client as it found
// them, when it succeeds and when it fails. The harness gives each server
// a folder of its own and fails the test when anything is left there at
// the server's stop; these cases name what is checked at each step.

#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>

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

// What a submit killed during its transfer leaves beside the archives is
// removed at the next start when it is older than that start; a file of a
// writer still running (here: newer) and the archives stay.
TEST_F(TempFilesTest, AStartRemovesTemporaryArchivesOlderThanItself) {
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  KillServer();
  const std::string old1 = "root/depot/tmp.4242.17", old2 = "root/depot/sub/tmp.1.999999";
  const std::string fresh = "root/depot/tmp.4243.5", kept = "root/depot/tmp.1.2,v";
  for (const std::string& f : {old1, old2, fresh, kept}) WriteFile(f, "whole content\n");
  const time_t now = time(nullptr);
  for (const std::string& f : {old1, old2, kept}) {
    const timespec t[2] = {{now - 3600, 0}, {now - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(f).c_str(), t, 0), 0);
  }
  const timespec later[2] = {{now + 3600, 0}, {now + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path(fresh).c_str(), later, 0), 0);
  RestartServer();
  struct stat st;
  EXPECT_NE(stat(Path(old1).c_str(), &st), 0);
  EXPECT_NE(stat(Path(old2).c_str(), &st), 0);
  EXPECT_EQ(stat(Path(fresh).c_str(), &st), 0);
  EXPECT_EQ(stat(Path(kept).c_str(), &st), 0);
  EXPECT_EQ(Ok({"print", "-q", "//depot/a.c"}).out, "one\n");
}

// verify names a temporary archive no command will rename in: one from
// before the server's start, or of a process that is gone; not one of a
// command still running.
TEST_F(TempFilesTest, VerifyReportsTemporaryArchivesLeftBehind) {
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  EXPECT_EQ(Qx({"verify", "-q", "//depot/..."}).status, 0);
  const std::string old = "root/depot/tmp.1.2", gone = "root/depot/sub/tmp.999999999.7";
  const std::string running = "root/depot/tmp." + std::to_string(getpid()) + ".3";
  for (const std::string& f : {old, gone, running}) WriteFile(f, "whole content\n");
  const time_t now = time(nullptr);
  const timespec t[2] = {{now - 3600, 0}, {now - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path(old).c_str(), t, 0), 0);
  QxResult r = Qx({"verify", "-q", "//depot/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("depot/tmp.1.2 - temporary archive left by an interrupted command STRANDED!\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("depot/sub/tmp.999999999.7 - temporary"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("tmp." + std::to_string(getpid())), std::string::npos) << r.err;
  for (const std::string& f : {old, gone, running}) unlink(Path(f).c_str());
}

}  // namespace
