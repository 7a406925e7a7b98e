// Helpers of the file tests: a fresh temporary directory removed with
// everything in it, raw reads and writes that bypass the classes under test,
// and a child process whose exit status carries its verdict.

#ifndef QX_TESTS_SUPPORT_FILETEST_H
#define QX_TESTS_SUPPORT_FILETEST_H

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/filesys.h"

class FileTestDir {
 public:
  FileTestDir() {
    char tmpl[] = "/tmp/qxfiletest.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made) dir_ = made;
  }
  ~FileTestDir() {
    if (dir_.empty()) return;
    // Make everything removable again, then remove it depth first.
    nftw(dir_.c_str(), [](const char* p, const struct stat*, int flag, struct FTW*) {
      if (flag != FTW_SL && flag != FTW_SLN) chmod(p, 0700);
      return 0;
    }, 16, FTW_PHYS);
    nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) {
      return remove(p);
    }, 16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& leaf) const { return dir_ + "/" + leaf; }

 private:
  std::string dir_;
};

inline void WriteRaw(const std::string& path, const std::string& bytes, int mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  chmod(path.c_str(), mode);
}

inline std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int ModeOf(const std::string& path) {
  struct stat sb;
  if (lstat(path.c_str(), &sb) < 0) return -1;
  return static_cast<int>(sb.st_mode & 07777);
}

inline bool Exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

inline std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Runs body in a child process; the child's exit status is body's result
// (0 for success). Returns the status, or -1 when the child did not exit.
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While it lives, no write makes a file of this process larger than bytes:
// a write that crosses the limit stops there, the next one fails, as on a
// full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved_;
    r.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  sighandler_t oldHandler_;
};

using FilePtr = std::unique_ptr<FileSys>;

inline FilePtr MakeFile(FileSysType type, const std::string& path) {
  FilePtr f(FileSys::Create(type));
  if (f) f->Set(StrRef(path.c_str()));
  return f;
}

#endif
