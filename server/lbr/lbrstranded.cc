/*
 * Walks archive folders for temporaries whose process no longer holds them, and lists or removes
 * them. Replacements held back are only reported, and only when the caller asks for them.
 */
#include "server/lbr/lbrstranded.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "server/db/dbtemps.h"
#include "server/lbr/lbrdurable.h"
#include "support/iofault.h"

namespace {

int Walk(const std::string& dir, bool remove, std::vector<std::string>* found, LbrReplacements* held,
         std::set<long>* holders, int depth, bool deeper) {
  if (depth > kLbrFolderDepth) return 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  std::vector<std::string> below;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    unsigned char type = e->d_type;
    // Some file systems do not give the type in the entry. Whatever is neither folder nor plain
    // file is then marked as a link and passed over.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      below.push_back(dir + "/" + name);
      continue;
    }
    if (type != DT_REG) continue;
    std::string target;
    long pid = 0;
    if (held && LbrDurable::ReplacementOf(name, &target, &pid)) {
      if (pid != static_cast<long>(getpid()) && !DbTempsHeld(pid))
        held->emplace_back(dir + "/" + name, dir + "/" + target);
      continue;
    }
    // A name that yields no process id is some other file and is never touched.
    pid = DbTempPid(name);
    if (!pid || pid == static_cast<long>(getpid())) continue;
    if (DbTempsHeld(pid)) {
      if (holders) holders->insert(pid);
      continue;
    }
    // A file that could not be removed is neither counted nor listed.
    if (remove && IoUnlinkat(dirfd(d), name, 0) != 0) continue;
    ++n;
    if (found) found->push_back(dir + "/" + name);
  }
  // Closed before going down, so a deep tree keeps only one folder open at a time.
  closedir(d);
  if (deeper)
    for (const std::string& b : below) n += Walk(b, remove, found, held, holders, depth + 1, true);
  return n;
}

}  // namespace

int LbrStrandedTemps(const std::string& dir, bool remove, std::vector<std::string>* found,
                     LbrReplacements* held, std::set<long>* holders, bool below) {
  return Walk(dir, remove, found, held, holders, 0, below);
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
