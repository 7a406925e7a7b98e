// Test helpers: a fresh temporary directory removed with everything in it,
// the names a directory lists, and a guard that restores environment
// variables when it goes away.

#ifndef QX_TESTS_SUPPORT_SCRATCH_DIR_H
#define QX_TESTS_SUPPORT_SCRATCH_DIR_H

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    if (mkdtemp(&tmpl[0])) path_ = tmpl;
  }
  ~ScratchDir() {
    if (!path_.empty())
      nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
           16, FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }

 private:
  std::string path_;
};

// The names a directory lists ("." and ".." aside), sorted; none for a
// directory that cannot be read.
inline std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* ent = readdir(d))
      if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..") out.push_back(ent->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class EnvGuard {
 public:
  explicit EnvGuard(std::vector<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
    }
  }
  ~EnvGuard() {
    for (const auto& s : saved_) {
      if (s.second.first)
        setenv(s.first.c_str(), s.second.second.c_str(), 1);
      else
        unsetenv(s.first.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

#endif
