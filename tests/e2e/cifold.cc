// qx_cifold: a folder that ignores case in names and keeps the case it was
// given, as many desktop disks do, for the end-to-end tests of a workspace
// on such a disk. A FUSE file system over a backing folder: each name is
// looked up exactly, else by folded case among the folder's entries; a new
// name is made as given; a rename onto a name that folds equal replaces
// that entry under the spelling it has, and a rename of an entry onto
// another spelling of its own name respells it. How names fold:
//   ascii    letters in ASCII and in Latin-1 (U+00C0 to U+00DE as UTF-8)
//   unicode  full Unicode case folding of the canonical form, as a folder
//            of a Linux disk with case folding does: "Straße" is
//            "STRASSE", the KELVIN SIGN is "K", "é" precomposed is "e"
//            with a combining acute
// How files are numbered:
//   shared   the backing inode numbers, so two spellings of a name give
//            one number
//   apart    numbers the library gives each spelling looked up, as many
//            FUSE and network folders do
// How new names are stored:
//   given       as the name is given
//   decomposed  in canonical decomposition (NFD), as some desktop disks
//               keep them; a name is then found in either normal form
// Short names:
//   none   a name is found by its own spellings alone
//   short  a long name is found by its 8.3 alias too ("longfilename.txt"
//          by "LONGFI~1.TXT"), as disks that keep such aliases do: the
//          first six letters and digits of the name before its last dot,
//          "~" and its number among the folder's long names of that start
//          and end (in name order), "." and three of the end, in capitals
//
//   qx_cifold [-f ascii|unicode] [-i shared|apart] [-s given|decomposed]
//             [-a none|short] BACKING MOUNTPOINT
//   (runs in the foreground, one thread)

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::string backing;
bool unicodeFold = false;
bool inodesShared = true;
bool decomposed = false;
bool shortNames = false;

// name in canonical composition (nfc) or decomposition.
std::string Normal(const std::string& name, bool nfc) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      nfc ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return name;
  icu::UnicodeString text = form->normalize(icu::UnicodeString::fromUTF8(name), status);
  if (U_FAILURE(status)) return name;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The spelling a new name is stored under.
std::string Stored(const std::string& name) { return decomposed ? Normal(name, false) : name; }

// The canonical caseless form: canonical composition, full case folding,
// and composition again (folding may leave a form that composes).
std::string UnicodeFold(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return name;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  icu::UnicodeString folded = nfc->normalize(text, status);
  folded.foldCase();
  folded = nfc->normalize(folded, status);
  if (U_FAILURE(status)) return name;
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string Fold(const std::string& name) {
  if (unicodeFold) return UnicodeFold(name);
  std::string out = decomposed ? Normal(name, true) : name;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 32);
      ++i;
    }
  }
  return out;
}

// The 8.3 parts of a name: up to max capitals, digits and '_' of part.
std::string ShortPart(const std::string& part, size_t max) {
  std::string out;
  for (char c : part) {
    if (out.size() == max) break;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') out += static_cast<char>(u - 32);
    else if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') out += c;
  }
  return out;
}

// The base and end of a name, split at its last dot.
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const size_t dot = name.rfind('.');
  base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// A name 8.3 holds as it is, needing no alias.
bool IsShort(const std::string& name) {
  std::string base, ext;
  SplitName(name, base, ext);
  return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ShortPart(base, 8) == base &&
         ShortPart(ext, 3) == ext;
}

// The entry of the folder whose 8.3 alias is name, or empty.
std::string AliasOwner(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.' && !IsShort(e->d_name)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::map<std::string, int> numbers;
  for (const std::string& n : names) {
    std::string base, ext;
    SplitName(n, base, ext);
    const std::string start = ShortPart(base, 6), end = ShortPart(ext, 3);
    const int number = ++numbers[start + "." + end];
    std::string alias = start + "~" + std::to_string(number) + (end.empty() ? "" : "." + end);
    if (strcasecmp(alias.c_str(), name.c_str()) == 0) return n;
  }
  return std::string();
}

// The entry of dir whose name folds equal to name: the exact one first,
// then one of another spelling, then one of which it is the alias.
std::string Entry(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  const std::string want = Fold(name);
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (Fold(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (found.empty() && shortNames && name.find('~') != std::string::npos) found = AliasOwner(dir, name);
  return found.empty() ? Stored(name) : found;
}

// The backing path of a path of the mount, each name looked up by case.
std::string Real(const char* path) {
  std::string out = backing;
  std::string p = path;
  size_t at = 0;
  while (at < p.size()) {
    while (at < p.size() && p[at] == '/') ++at;
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    if (end > at) out += "/" + Entry(out, p.substr(at, end - at));
    at = end;
  }
  return out;
}

int Err(int rc) { return rc < 0 ? -errno : rc; }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  return Err(lstat(Real(path).c_str(), st));
}

int ReadLink(const char* path, char* buf, size_t size) {
  ssize_t n = readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* d = opendir(Real(path).c_str());
  if (!d) return -errno;
  while (struct dirent* e = readdir(d)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  closedir(d);
  return 0;
}

int MkDir(const char* path, mode_t mode) { return Err(mkdir(Real(path).c_str(), mode)); }
int Unlink(const char* path) { return Err(unlink(Real(path).c_str())); }
int RmDir(const char* path) { return Err(rmdir(Real(path).c_str())); }
int Symlink(const char* to, const char* path) { return Err(symlink(to, Real(path).c_str())); }
int Link(const char* from, const char* to) { return Err(link(Real(from).c_str(), Real(to).c_str())); }
int Chmod(const char* path, mode_t mode, fuse_file_info*) {
  return Err(chmod(Real(path).c_str(), mode));
}
int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  return Err(lchown(Real(path).c_str(), uid, gid));
}
int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  return Err(fi ? ftruncate(static_cast<int>(fi->fh), size) : truncate(Real(path).c_str(), size));
}
int Utimens(const char* path, const struct timespec ts[2], fuse_file_info*) {
  return Err(utimensat(AT_FDCWD, Real(path).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (flags) return -EINVAL;
  const std::string source = Real(from), target = Real(to);
  // Another spelling of the entry's own name: the entry takes it, as a
  // disk that keeps the case it is given does.
  if (source == target) {
    std::string leaf = to;
    leaf = leaf.substr(leaf.rfind('/') + 1);
    const std::string respelt = source.substr(0, source.rfind('/') + 1) + Stored(leaf);
    if (respelt == source) return 0;
    return Err(rename(source.c_str(), respelt.c_str()));
  }
  return Err(rename(source.c_str(), target.c_str()));
}

int Open(const char* path, fuse_file_info* fi) {
  int fd = open(Real(path).c_str(), fi->flags);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  int fd = open(Real(path).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  return Err(static_cast<int>(pread(static_cast<int>(fi->fh), buf, size, off)));
}

int Write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  return Err(static_cast<int>(pwrite(static_cast<int>(fi->fh), buf, size, off)));
}

int StatFs(const char* path, struct statvfs* st) { return Err(statvfs(Real(path).c_str(), st)); }
int Release(const char*, fuse_file_info* fi) { return Err(close(static_cast<int>(fi->fh))); }
int Fsync(const char*, int, fuse_file_info* fi) { return Err(fsync(static_cast<int>(fi->fh))); }
int Access(const char* path, int mask) { return Err(access(Real(path).c_str(), mask)); }

// The kernel keeps no name or attribute, so every lookup comes here and
// folds.
void* Init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = inodesShared ? 1 : 0;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
  return nullptr;
}

}  // namespace

int Usage() {
  fprintf(stderr,
          "usage: qx_cifold [-f ascii|unicode] [-i shared|apart] [-s given|decomposed] "
          "[-a none|short] BACKING MOUNTPOINT\n");
  return 2;
}

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
    const std::string flag = argv[at], value = argv[at + 1];
    if (flag == "-f" && (value == "ascii" || value == "unicode"))
      unicodeFold = value == "unicode";
    else if (flag == "-i" && (value == "shared" || value == "apart"))
      inodesShared = value == "shared";
    else if (flag == "-s" && (value == "given" || value == "decomposed"))
      decomposed = value == "decomposed";
    else if (flag == "-a" && (value == "none" || value == "short"))
      shortNames = value == "short";
    else
      return Usage();
  }
  if (argc - at != 2) return Usage();
  backing = argv[at];
  fuse_operations ops = {};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.symlink = Symlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.readdir = ReadDir;
  ops.create = Create;
  ops.utimens = Utimens;
  ops.access = Access;
  ops.init = Init;
  char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[at + 1], nullptr};
  return fuse_main(4, args, &ops, nullptr);
}
