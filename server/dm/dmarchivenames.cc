/*
 * Finds out how a disk treats similar names by making one and looking up the other, and writes
 * depot paths so that such a disk keeps their archives apart. The probing calls work in a folder
 * from ProbeFolder and remove it before they return; a folder or name that can't be made counts as
 * no folding. DmArchivePath escapes a path first, when asked, and then puts it through the map.
 */
#include "server/dm/dmarchivenames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/iofault.h"
#include "support/maptable.h"
#include "support/strops.h"

const char kDmArchiveNamesCounter[] = "archiveNames";

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Whether a name made as made is found as other.
bool Folds(const std::string& dir, const char* made, const char* other) {
  const std::string path = dir + "/" + made;
  // O_EXCL makes a name that is already there fail instead of being reused. The unlink below
  // empties the folder again for the next pair and for IoRmdir.
  const int fd = IoOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  const bool found = Exists(dir + "/" + other);
  IoUnlink(path.c_str());
  return found;
}

// A folder of this process's own under dir, for names made and looked up;
// empty when none can be made. Each call its own: two looks of one process
// never share one.
std::string ProbeFolder(const std::string& dir) {
  static std::atomic<unsigned> calls{0};
  const std::string probe =
      dir + "/.qxfold." + std::to_string(static_cast<long>(getpid())) + "." + std::to_string(calls++);
  return IoMkdir(probe.c_str(), 0700) == 0 ? probe : std::string();
}

// Empty parts are kept, so "a//b" gives "a", "" and "b": one more name than there are slashes.
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  size_t from = 0;
  for (size_t at; (at = path.find('/', from)) != std::string::npos; from = at + 1)
    names.push_back(path.substr(from, at - from));
  names.push_back(path.substr(from));
  return names;
}

}  // namespace

bool DmDiskTakesForOne(const std::string& dir, const std::string& a, const std::string& b) {
  const std::vector<std::string> as = Names(a), bs = Names(b);
  if (as.size() != bs.size() || a == b) return false;
  const std::string probe = ProbeFolder(dir);
  if (probe.empty()) return false;
  bool one = true;
  // For Docs/a and docs/a only the first pair goes to the disk, since the second is equal as text.
  // The first pair the disk tells apart ends the loop, and an empty name matches only another
  // empty one.
  for (size_t i = 0; one && i < as.size(); ++i)
    one = as[i] == bs[i] || (!as[i].empty() && !bs[i].empty() && Folds(probe, as[i].c_str(), bs[i].c_str()));
  IoRmdir(probe.c_str());
  return one;
}

unsigned DmProbeFolding(const std::string& dir) {
  const std::string probe = ProbeFolder(dir);
  if (probe.empty()) return 0;
  // A disk that folds case in and beyond ASCII, and nothing else, gives 1 | 2 = 3, which
  // DmFoldingText words as "ASCII case, case beyond ASCII".
  unsigned folding = 0;
  if (Folds(probe, "a", "A")) folding |= kDmFoldsAsciiCase;
  if (Folds(probe, "\xc3\xa9", "\xc3\x89") || Folds(probe, "\xd0\xb6", "\xd0\x96"))
    folding |= kDmFoldsOtherCase;  // é É, ж Ж
  if (Folds(probe, "\xc3\xa9", "e\xcc\x81")) folding |= kDmFoldsNormalForm;
  if (Folds(probe, "\xc3\x9f", "ss")) folding |= kDmFoldsSpelledOut;
  if (Folds(probe, "longfilename.txt", "LONGFI~1.TXT")) folding |= kDmFoldsShortNames;
  IoRmdir(probe.c_str());
  return folding;
}

std::string DmFoldingText(unsigned folding) {
  static const struct {
    unsigned bit;
    const char* text;
  } kWords[] = {{kDmFoldsAsciiCase, "ASCII case"},
                {kDmFoldsOtherCase, "case beyond ASCII"},
                {kDmFoldsNormalForm, "Unicode normal form"},
                {kDmFoldsSpelledOut, "full case folding (\xc3\x9f as ss)"},
                {kDmFoldsShortNames, "8.3 short names"}};
  std::string out;
  for (const auto& w : kWords) {
    if (!(folding & w.bit)) continue;
    if (!out.empty()) out += ", ";
    out += w.text;
  }
  return out;
}

void DmEscapeArchivePath(const StrPtr& depotFile, StrBuf& out) {
  // Cleared before depotFile is read, so the two must not share a buffer.
  out.Clear();
  StrBuf folded(depotFile);
  if (StrPtr::caseUse == StrPtr::ST_WINDOWS) StrOps::Lower(folded);
  const char* p = folded.Text();
  const char* end = p + folded.Length();
  // "//name/" stays: the depot's map matches it.
  int slashes = 0;
  while (p < end && slashes < 3) {
    if (*p == '/') ++slashes;
    out.Extend(*p++);
  }
  static const char kHex[] = "0123456789abcdef";
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // "//depot/Main/a~1" becomes "//depot/%4dain/a%7e1", unless the lower-casing above already
    // made the M an m. Escaping '%' as well keeps a file really named "%4dain" apart, as that one
    // becomes "%254dain".
    if ((c >= 'A' && c <= 'Z') || c >= 0x80 || c == '%' || c == '~') {
      out.Extend('%');
      out.Extend(kHex[c >> 4]);
      out.Extend(kHex[c & 15]);
    } else {
      out.Extend(static_cast<char>(c));
    }
  }
  out.Terminate();
}

bool DmArchivePath(MapTable* map, bool escape, const StrPtr& depotFile, StrBuf& out) {
  if (!escape) return map->Translate(LHS, depotFile, out);
  StrBuf escaped;
  DmEscapeArchivePath(depotFile, escaped);
  return map->Translate(LHS, escaped, out);
}
