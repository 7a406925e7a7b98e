#include "server/lbr/lbrstranded.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

// "tmp." digits "." digits, as temporary names are made.
bool IsTempName(const char* n) {
  if (std::strncmp(n, "tmp.", 4) != 0) return false;
  const char* p = n + 4;
  for (int part = 0; part < 2; ++part) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (part == 0 && *p++ != '.') return false;
  }
  return *p == '\0';
}

int Walk(const std::string& dir, time_t before, bool remove, std::vector<std::string>* found,
         int depth) {
  // Archive folders are a few levels deep; a loop of bind mounts is not
  // followed for ever.
  if (depth > 256) return 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  std::vector<std::string> below;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    const std::string path = dir + "/" + name;
    unsigned char type = e->d_type;
    const bool temp = IsTempName(name);
    struct stat st;
    if (type == DT_UNKNOWN || temp) {
      if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      below.push_back(path);
      continue;
    }
    if (!temp || type != DT_REG || st.st_mtime >= before) continue;
    if (remove && unlinkat(dirfd(d), name, 0) != 0) continue;
    ++n;
    if (found) found->push_back(path);
  }
  closedir(d);
  for (const std::string& b : below) n += Walk(b, before, remove, found, depth + 1);
  return n;
}

}  // namespace

int LbrStrandedTemps(const std::string& dir, time_t before, bool remove,
                     std::vector<std::string>* found) {
  return Walk(dir, before, remove, found, 0);
}

std::string LbrDepotFolder(const std::string& map) {
  const std::string suffix = "/...";
  if (map.size() <= suffix.size() || map.compare(map.size() - suffix.size(), suffix.size(), suffix))
    return "";
  const std::string dir = map.substr(0, map.size() - suffix.size());
  // A map with wildcards inside names no single folder.
  if (dir.find("...") != std::string::npos || dir.find('*') != std::string::npos) return "";
  return dir;
}
