// The sweep of a shared temporary folder (TEMP) after connections ended:
// only the files named for those very processes go, and only while no
// process of that id runs again.

#include "server/db/dbtemps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// A process that has ended and been collected: its id names no process.
pid_t AnEndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

enum class SweptEntry { kFile, kLink, kFolder };

TEST(DbTemps, ASharedFolderLosesOnlyTheTemporariesOfTheProcessesThatEnded) {
  ScratchDir scratch;
  const std::string dir = scratch / "temp";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const pid_t ended = AnEndedProcess(), other = AnEndedProcess();
  // Named as ended, but its id runs again (this process stands for one
  // that took it since).
  const pid_t running = getppid();
  auto name = [](pid_t pid, const std::string& rest) { return "tmp." + std::to_string(pid) + rest; };
  const struct {
    std::string name;
    SweptEntry kind;
    bool removed;
  } kEntries[] = {
      {name(ended, ".1"), SweptEntry::kFile, true},
      {name(ended, ".2"), SweptEntry::kLink, false},    // a link is never followed or taken
      {name(ended, ".3"), SweptEntry::kFolder, false},  // nor a folder
      {name(ended, ".4,v"), SweptEntry::kFile, false},  // not a temporary's name
      {name(running, ".5"), SweptEntry::kFile, false},  // its id runs
      {name(other, ".6"), SweptEntry::kFile, false},    // another program's: not one that ended here
  };
  for (const auto& e : kEntries) {
    const std::string path = dir + "/" + e.name;
    if (e.kind == SweptEntry::kFile) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << path;
      close(fd);
    } else if (e.kind == SweptEntry::kLink) {
      ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
  }
  // The sweep reads who holds temporaries in the working folder, as the
  // server does in its root.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  std::vector<std::string> removed;
  const int n = DbRemoveTempsOf(dir, {static_cast<long>(ended), static_cast<long>(running)}, &removed);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(removed, std::vector<std::string>{dir + "/" + name(ended, ".1")});
  for (const auto& e : kEntries) {
    struct stat st;
    EXPECT_EQ(lstat((dir + "/" + e.name).c_str(), &st) != 0, e.removed) << e.name;
  }
  EXPECT_EQ(DbRemoveTempsOf(dir, {}, nullptr), 0);
}

}  // namespace
